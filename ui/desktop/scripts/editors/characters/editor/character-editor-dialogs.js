// The character editor's three pop-up dialogs: the detail editor for the six long text
// fields, the card preview and the Unsaved Changes question. They are added to the end of
// the document once and stay there across pages, dimmed over everything else; the
// editor's pages only fill and open them.

import { formatCharacterCount } from '../../../chat/text-budgets.js';
import { normalizeCharacterGender, normalizeContentRating, parseTags } from '../../../library/characters.js';
import { getCharacterUsageStat } from '../../../library/conversations.js';
import { characters } from '../../../library/library-state.js';
import { buildCharacterCard } from '../character-cards.js';
import { readCharacterEditorControl } from './character-editor-snapshot.js';
import {
  findEditedCharacter,
  getCharacterDetailField,
  openCharacterDetailFieldId,
  openCharacterDetailOriginalValue,
  selectedCharacterImages,
  setOpenCharacterDetailField,
} from './character-editor-state.js';

const CHARACTER_DETAIL_MODAL_MARKUP = `
<div id="characterDetailModal" class="character-editor-modal" aria-hidden="true" data-page-dismiss="requestCloseCharacterDetailEditor">
  <div class="character-editor-dialog character-detail-dialog" role="dialog" aria-modal="true" aria-labelledby="characterDetailModalTitle">
    <div class="character-editor-dialog-header">
      <div>
        <h2 id="characterDetailModalTitle"></h2>
        <p id="characterDetailModalHelp" class="character-editor-dialog-help"></p>
      </div>
      <button type="button" class="character-editor-dialog-close" title="Close" aria-label="Close" data-page-click="requestCloseCharacterDetailEditor">\u00D7</button>
    </div>
    <textarea id="characterDetailModalTextarea" class="character-detail-modal-textarea" rows="16" aria-labelledby="characterDetailModalTitle" data-page-input="updateCharacterDetailModalCounter"></textarea>
    <p id="characterDetailModalCounter" class="field-character-counter"></p>
    <div class="character-editor-dialog-actions">
      <button type="button" class="character-editor-secondary-button" data-page-click="requestCloseCharacterDetailEditor">Cancel</button>
      <button type="button" data-page-click="saveCharacterDetailEditor">Save Field</button>
    </div>
  </div>
</div>`;

// The card is drawn for looking only: `inert` and the styles keep every pointer and
// keyboard action away from its buttons.
const CHARACTER_CARD_PREVIEW_MODAL_MARKUP = `
<div id="characterCardPreviewModal" class="character-editor-modal" aria-hidden="true" data-page-dismiss="closeCharacterCardPreview">
  <div class="character-editor-dialog character-card-preview-dialog" role="dialog" aria-modal="true" aria-labelledby="characterCardPreviewTitle">
    <div class="character-editor-dialog-header">
      <h2 id="characterCardPreviewTitle">Character Card Preview</h2>
      <button type="button" class="character-editor-dialog-close" title="Close" aria-label="Close Character Card Preview" data-page-click="closeCharacterCardPreview">\u00D7</button>
    </div>
    <div id="characterCardPreviewContent" class="character-card-preview-content" inert></div>
  </div>
</div>`;

const CHARACTER_UNSAVED_MODAL_MARKUP = `
<div id="characterUnsavedModal" class="character-editor-modal character-unsaved-modal" aria-hidden="true" data-page-dismiss="closeCharacterUnsavedModal">
  <div class="character-editor-dialog character-unsaved-dialog" role="alertdialog" aria-modal="true" aria-labelledby="characterUnsavedModalTitle" aria-describedby="characterUnsavedModalBody">
    <h2 id="characterUnsavedModalTitle">Unsaved Changes</h2>
    <p class="character-unsaved-line">Your character has changes that have not been saved.</p>
    <p id="characterUnsavedModalBody">Leaving this page will discard those changes. What would you like to do?</p>
    <div class="character-editor-dialog-actions">
      <button type="button" class="character-editor-secondary-button" data-page-click="closeCharacterUnsavedModal">Keep Editing</button>
      <button type="button" class="character-editor-danger-button" data-page-click="discardCharacterChangesAndContinue">Discard Changes</button>
      <button type="button" id="characterUnsavedSaveButton" data-page-click="saveCharacterChangesAndContinue">Save Changes</button>
    </div>
  </div>
</div>`;

export function ensureCharacterEditorModals() {
  if (document.getElementById('characterDetailModal')) return;
  document.body.insertAdjacentHTML(
    'beforeend',
    CHARACTER_DETAIL_MODAL_MARKUP + CHARACTER_CARD_PREVIEW_MODAL_MARKUP + CHARACTER_UNSAVED_MODAL_MARKUP
  );
}

export function setCharacterEditorModalOpen(modalId, isOpen) {
  const modal = document.getElementById(modalId);
  if (!modal) return;
  modal.classList.toggle('is-open', Boolean(isOpen));
  modal.setAttribute('aria-hidden', isOpen ? 'false' : 'true');
}

// Focus moves only once the dialog is drawn; a hidden text area cannot take it.
function focusWhenDrawn(element) {
  const schedule =
    typeof window.requestAnimationFrame === 'function'
      ? (callback) => window.requestAnimationFrame(callback)
      : (callback) => setTimeout(callback, 0);
  schedule(() => element.focus());
}

function detailModalTextarea() {
  return document.getElementById('characterDetailModalTextarea');
}

export function openCharacterDetailEditor(fieldId) {
  const field = getCharacterDetailField(String(fieldId));
  const hiddenField = field && document.getElementById(field.key);
  if (!hiddenField) return;
  ensureCharacterEditorModals();
  setOpenCharacterDetailField(field.key, hiddenField.value);
  document.getElementById('characterDetailModalTitle').textContent = field.title;
  document.getElementById('characterDetailModalHelp').textContent = field.help + ' Markdown is supported.';
  const textArea = detailModalTextarea();
  // The limit stops typing only: an older value that is already longer shows whole.
  textArea.maxLength = field.limit;
  textArea.value = hiddenField.value;
  updateCharacterDetailModalCounter();
  setCharacterEditorModalOpen('characterDetailModal', true);
  focusWhenDrawn(textArea);
}

export function updateCharacterDetailModalCounter() {
  const field = getCharacterDetailField(openCharacterDetailFieldId);
  const textArea = detailModalTextarea();
  const counter = document.getElementById('characterDetailModalCounter');
  if (!field || !textArea || !counter) return;
  counter.textContent = `${formatCharacterCount(textArea.value.length)} / ${formatCharacterCount(field.limit)} characters`;
  counter.classList.toggle('is-over-limit', textArea.value.length > field.limit);
}

export function requestCloseCharacterDetailEditor() {
  const textArea = detailModalTextarea();
  const changed = Boolean(openCharacterDetailFieldId) && textArea && textArea.value !== openCharacterDetailOriginalValue;
  if (changed && !confirm('Discard the unsaved changes in this field?')) return;
  closeCharacterDetailEditor();
}

function closeCharacterDetailEditor() {
  setCharacterEditorModalOpen('characterDetailModal', false);
  setOpenCharacterDetailField('', '');
}

// The hidden field takes the text and announces it with an input event that bubbles up
// to the main column, where the change check runs and the row previews follow. Nothing
// is written to the library: only the draft changes.
export function saveCharacterDetailEditor() {
  const hiddenField = openCharacterDetailFieldId ? document.getElementById(openCharacterDetailFieldId) : null;
  const textArea = detailModalTextarea();
  if (hiddenField && textArea) {
    hiddenField.value = textArea.value;
    hiddenField.dispatchEvent(new window.Event('input', { bubbles: true }));
  }
  closeCharacterDetailEditor();
}

// The draft as the library card would show it; nothing else of the draft goes in.
/** @internal Exported for its tests. */
export function getCurrentCharacterPreviewData() {
  const found = findEditedCharacter();
  const stored = found ? found.record : null;
  const images = selectedCharacterImages.slice();
  return {
    name: readCharacterEditorControl('characterName').trim() || 'Unnamed Character',
    tags: parseTags(readCharacterEditorControl('characterTags')),
    imageData: images.length > 0 ? images[0] : '',
    imageDataList: images,
    publicDescription: readCharacterEditorControl('publicDescription'),
    contentRating: normalizeContentRating(readCharacterEditorControl('contentRating')),
    gender: normalizeCharacterGender(readCharacterEditorControl('characterGender')),
    totalChats: stored ? getCharacterUsageStat(stored, 'totalChats') : 0,
    totalInteractions: stored ? getCharacterUsageStat(stored, 'totalInteractions') : 0,
    isFavorite: stored ? Boolean(stored.isFavorite) : false,
  };
}

// The card builder addresses characters by library index, so the preview record sits at
// the end of the library for the build alone. It is taken out again before anything else
// can run, also when the build fails, and nothing is saved.
function buildPreviewCard(preview) {
  characters.push(preview);
  try {
    return buildCharacterCard(characters.length - 1, 'characters');
  } finally {
    const position = characters.lastIndexOf(preview);
    if (position !== -1) characters.splice(position, 1);
  }
}

export function openCharacterCardPreview() {
  ensureCharacterEditorModals();
  const cardMarkup = buildPreviewCard(getCurrentCharacterPreviewData());
  document.getElementById('characterCardPreviewContent').innerHTML = cardMarkup;
  setCharacterEditorModalOpen('characterCardPreviewModal', true);
}

export function closeCharacterCardPreview() {
  setCharacterEditorModalOpen('characterCardPreviewModal', false);
  const content = document.getElementById('characterCardPreviewContent');
  if (content) content.innerHTML = '';
}
