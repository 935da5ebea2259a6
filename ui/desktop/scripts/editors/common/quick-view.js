// What the character and persona quick views share: dialogs over the current page whose
// overlay and dialog are static elements of the page, opened and closed the same way and
// built from the same parts. Only one quick view is ever open: opening one closes the
// others first, each through its own page function, which also forgets that view's state.

import { looseText } from '../../library/loose-values.js';
import { escapeHtml, renderMarkdown } from '../../shell/markdown.js';
import { callPageFunction } from '../../shell/page-functions.js';

const QUICK_VIEWS = Object.freeze({
  character: { modalId: 'characterQuickViewModal', dialogId: 'characterQuickViewDialog', close: 'closeCharacterQuickView' },
  persona: { modalId: 'personaQuickViewModal', dialogId: 'personaQuickViewDialog', close: 'closePersonaQuickView' },
});

// The overlay and dialog of one quick view ("character" or "persona"), or null on a page
// without them.
export function findQuickView(kind) {
  const view = QUICK_VIEWS[kind];
  const modal = document.getElementById(view.modalId);
  const dialog = document.getElementById(view.dialogId);
  return modal && dialog ? { modal, dialog } : null;
}

// The close button takes the focus, so Escape and Enter act on the dialog at once.
export function openQuickView(kind, elements, markup) {
  for (const [other, view] of Object.entries(QUICK_VIEWS)) {
    if (other !== kind) callPageFunction(view.close);
  }
  elements.dialog.innerHTML = markup;
  elements.modal.classList.add('is-open');
  elements.modal.setAttribute('aria-hidden', 'false');
  const closeButton = elements.dialog.querySelector('.character-quick-view-close');
  if (closeButton) closeButton.focus();
}

// The page below is never scrolled or locked by a quick view, so closing leaves the user
// where they were. False when the quick view was not open, and nothing changed.
export function closeQuickView(kind) {
  const elements = findQuickView(kind);
  if (!elements || !elements.modal.classList.contains('is-open')) return false;
  elements.modal.classList.remove('is-open');
  elements.modal.setAttribute('aria-hidden', 'true');
  elements.dialog.innerHTML = '';
  return true;
}

export function closeEveryQuickView() {
  for (const view of Object.values(QUICK_VIEWS)) callPageFunction(view.close);
}

// `headingExtra` is markup shown under the title (the character's rating).
export function buildQuickViewHeader(eyebrow, titleId, title, closeLabel, closeAction, headingExtra = '') {
  return (
    '<header class="character-quick-view-header">'
    + '<div class="character-quick-view-heading">'
    + `<p class="character-quick-view-eyebrow">${escapeHtml(eyebrow)}</p>`
    + `<h2 id="${titleId}">${escapeHtml(title)}</h2>`
    + headingExtra
    + '</div>'
    + `<button type="button" class="character-quick-view-close" aria-label="${escapeHtml(closeLabel)}" title="Close"`
    + ` data-page-click="${closeAction}">×</button>`
    + '</header>'
  );
}

export function buildQuickViewSection(title, text, emptyMessage) {
  const content = looseText(text).trim();
  const body = content ? renderMarkdown(content) : `<p class="markdown-empty">${escapeHtml(looseText(emptyMessage))}</p>`;
  return (
    '<section class="character-quick-view-section">'
    + `<h3>${escapeHtml(looseText(title))}</h3>`
    + `<div class="character-quick-view-description">${body}</div>`
    + '</section>'
  );
}

export function buildQuickViewStat(label, value, extraClass = '') {
  return (
    `<div class="character-quick-view-stat${extraClass ? ' ' + extraClass : ''}">`
    + `<dt>${label}</dt><dd>${escapeHtml(value)}</dd></div>`
  );
}

export function buildQuickViewWithoutImage(message) {
  return (
    '<div class="character-quick-view-media is-empty">' + `<p class="character-quick-view-no-image">${message}</p>` + '</div>'
  );
}
