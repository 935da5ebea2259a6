// Markup pieces the library views share. Every value goes through esc.
import { esc } from './escape.js';

export function emptyPanel(text) {
  return `<div class="panel empty-panel">${esc(text)}</div>`;
}

// A card's or a detail's picture, or the words that stand in for it.
export function imageBlock(source, missingText) {
  if (!source) return `<div class="no-image">${esc(missingText)}</div>`;
  return `<img class="item-image" src="${esc(source)}" alt="">`;
}

export function viewHeading(title, text) {
  return `<div class="view-heading"><h1>${esc(title)}</h1><p class="muted">${esc(text)}</p></div>`;
}

// A collapsible section; its text keeps its line breaks (the style sheet's pre-wrap).
export function textSection(title, text, open) {
  return (
    `<details class="section"${open ? ' open' : ''}><summary>${esc(title)}</summary>`
    + `<div class="section-text">${esc(text)}</div></details>`
  );
}

export function badge(text) {
  return `<span class="badge">${esc(text)}</span>`;
}

export function setContent(markup) {
  const content = document.getElementById('content');
  content.innerHTML = markup;
  content.scrollTop = 0;
  return content;
}
