// The six long text fields of the character editor. Their text lives in hidden fields of
// the main column, changed only through the pop-up detail editor; the page shows one
// button row per field with a short preview of its text.

import { escapeHtml, stripMarkdown } from '../../../shell/markdown.js';
import { CHARACTER_DETAIL_FIELDS } from './character-editor-state.js';

function fieldValue(values, key) {
  const value = values ? values[key] : '';
  return typeof value === 'string' ? value : '';
}

// The preview is cut to two lines by the layout, so the whole plain text goes in.
function previewOf(field, text) {
  const plain = stripMarkdown(text);
  const isEmpty = text.trim() === '';
  return { text: plain || field.emptyText, isEmpty };
}

function buildPreviewMarkup(field, text) {
  const preview = previewOf(field, text);
  return `<span class="character-detail-row-preview${preview.isEmpty ? ' is-empty' : ''}">${escapeHtml(preview.text)}</span>`;
}

export function buildCharacterDetailRows(values) {
  return CHARACTER_DETAIL_FIELDS.map((field) => {
    const badge = field.badge ? ` <span class="character-detail-row-badge">${escapeHtml(field.badge)}</span>` : '';
    return (
      `<button type="button" class="character-detail-row" data-character-detail-row="${field.key}" data-page-click="openCharacterDetailEditor" data-page-argument="${field.key}" aria-label="Edit ${escapeHtml(field.title)}">`
      + '<span class="character-detail-row-heading">'
      + `<span class="character-detail-row-title">${escapeHtml(field.title)}${badge}</span>`
      + '<span class="character-detail-row-edit" aria-hidden="true">\u270E</span>'
      + '</span>'
      + buildPreviewMarkup(field, fieldValue(values, field.key))
      + '</button>'
    );
  }).join('');
}

// The parser drops one line feed right after an opening textarea tag; the one written
// here keeps a value that starts with a blank line intact.
export function buildCharacterHiddenFields(values) {
  const fields = CHARACTER_DETAIL_FIELDS.map(
    (field) =>
      `<textarea id="${field.key}" maxlength="${field.limit}" tabindex="-1" aria-hidden="true">\n${escapeHtml(fieldValue(values, field.key))}</textarea>`
  );
  return `<div class="character-editor-hidden-fields" hidden>${fields.join('')}</div>`;
}

export function refreshCharacterDetailRows() {
  for (const field of CHARACTER_DETAIL_FIELDS) {
    const hidden = document.getElementById(field.key);
    const row = document.querySelector(`[data-character-detail-row="${field.key}"]`);
    const preview = row && row.querySelector('.character-detail-row-preview');
    if (!hidden || !preview) continue;
    const next = previewOf(field, hidden.value);
    preview.textContent = next.text;
    preview.classList.toggle('is-empty', next.isEmpty);
  }
}
