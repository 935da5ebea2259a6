// The lorebook editor, for a new lorebook or one of the library. The draft lives in the
// page's controls and in the chosen image until it is saved; each opening starts afresh
// from the stored record, so leaving the editor simply drops the draft.

import { keepDataImageSource } from '../../library/image-sources.js';
import { looseText } from '../../library/loose-values.js';
import { getLorebookEntryList } from '../../library/lorebook-validation.js';
import { makeLorebookEntryId } from '../../library/lorebooks.js';
import { LOREBOOK_MAX_ENTRIES } from '../../library/text-limits.js';
import { escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { describeUnreadableFile } from '../common/image-file.js';
import { readPickedRecordImage, showRecordImagePreview } from '../common/record-image-choice.js';
import { showLorebookDetails } from './lorebook-details.js';
import { selectedLorebookImageData, setEditedLorebook, setSelectedLorebookImageData } from './lorebook-editor-state.js';
import { renderLorebookEntryEditors } from './lorebook-entries.js';
import { showLorebooks } from './lorebook-library.js';
import { findEditedLorebook, findLorebookAt } from './lorebook-lookup.js';

const LOREBOOK_NAME_INPUT_LIMIT = 100;
const EDITOR_HELP =
  'The Lorebook name and image help users organize their library. Only Details from matching entries are silently sent to the AI.';
const ENTRIES_HELP =
  'Each entry requires a unique Priority from 1–100. Mirrowvale selects the three highest-priority entries whose Keywords match recent chat text.';

function buildImageSection(isEdit) {
  const replaceHelp = isEdit
    ? '<p class="lorebook-field-help">Choose a new image only if you want to replace the current one.</p>'
    : '';
  const image = keepDataImageSource(selectedLorebookImageData);
  return (
    '<section class="lorebook-editor-section">'
    + '<label class="lorebook-field-label" for="lorebookImage">Lorebook Image:</label>'
    + '<input type="file" id="lorebookImage" class="lorebook-image-picker" accept="image/*" data-page-change="previewLorebookImage">'
    + replaceHelp
    + `<img id="lorebookImagePreview" class="lorebook-image-preview" alt="Lorebook image preview" width="250"`
    + (image ? ` src="${escapeHtml(image)}">` : ' hidden>')
    + '</section>'
  );
}

function buildNameSection(name) {
  return (
    '<section class="lorebook-editor-section">'
    + '<label class="lorebook-field-label" for="lorebookName">Lorebook Name:</label>'
    + `<input type="text" id="lorebookName" maxlength="${LOREBOOK_NAME_INPUT_LIMIT}"`
    + ` placeholder="Example: Ravenmoor Horror Setting" value="${escapeHtml(name)}">`
    + '</section>'
  );
}

// Any input in the list reaches the validation through the list itself, so the cards,
// drawn again on every add and remove, need no handler of their own.
function buildEntriesSection() {
  return (
    '<section class="lorebook-editor-section lorebook-entries-section">'
    + '<div class="lorebook-entries-heading">'
    + '<h3>Lorebook Entries</h3>'
    + `<span id="lorebookEntryCount" class="lorebook-entry-counter">0 / ${LOREBOOK_MAX_ENTRIES} entries</span>`
    + '</div>'
    + `<p class="lorebook-field-help">${ENTRIES_HELP}</p>`
    + '<div id="lorebookEntries" class="lorebook-entry-list" data-page-input="updateLorebookEntryValidation"></div>'
    + '<button type="button" id="addLorebookEntryButton" class="secondary" data-page-click="addLorebookEntry">Add Entry</button>'
    + '</section>'
  );
}

function buildActions(isEdit) {
  return (
    '<div class="lorebook-page-actions lorebook-editor-actions">'
    + `<button type="button" id="lorebookSaveButton" data-page-click="saveLorebook">${isEdit ? 'Save Changes' : 'Save Lorebook'}</button>`
    + '<button type="button" class="secondary" data-page-click="cancelLorebookEditor">Cancel</button>'
    + '</div>'
  );
}

// Entries of older data may lack an id; the editor finds a card's entry by its id, so
// each gets one here and keeps it when saved.
function editorEntries(existing) {
  return getLorebookEntryList(existing).map((entry) => ({ ...entry, id: looseText(entry.id) || makeLorebookEntryId() }));
}

// `existing` is the stored lorebook being edited, or null for a new one.
function buildLorebookEditor(existing) {
  const page = document.getElementById('page');
  if (!page) return;
  const isEdit = Boolean(existing);
  page.innerHTML =
    '<section class="lorebook-page lorebook-editor-page">'
    + '<header class="lorebook-editor-header">'
    + `<h2>${isEdit ? 'Edit Lorebook' : 'Create Lorebook'}</h2>`
    + `<p class="lorebook-page-intro">${EDITOR_HELP}</p>`
    + '</header>'
    + buildImageSection(isEdit)
    + buildNameSection(isEdit ? looseText(existing.name) : '')
    + buildEntriesSection()
    + buildActions(isEdit)
    + '</section>';
  renderLorebookEntryEditors(isEdit ? editorEntries(existing) : []);
}

export function showCreateLorebook() {
  if (!document.getElementById('page')) return;
  setSidebarActivePage('lorebooks');
  setEditedLorebook(null, null);
  setSelectedLorebookImageData('');
  buildLorebookEditor(null);
}

export function showEditLorebook(index) {
  if (!document.getElementById('page')) return;
  setSidebarActivePage('lorebooks');
  const found = findLorebookAt(index);
  if (!found) {
    showLorebooks();
    return;
  }
  setEditedLorebook(found.position, found.lorebook);
  setSelectedLorebookImageData(keepDataImageSource(found.lorebook.imageData));
  buildLorebookEditor(found.lorebook);
}

// Cancel leaves without asking: to the details page of the edited lorebook where it
// stands now, or to the library for a new lorebook and for one that has left the library.
export function cancelLorebookEditor() {
  const found = findEditedLorebook();
  if (found) showLorebookDetails(found.position);
  else showLorebooks();
}

// A file that cannot be read, or that is no image, is named in an alert and leaves the
// image as it was.
export async function previewLorebookImage(event) {
  const picked = await readPickedRecordImage(event);
  if (picked.outcome === 'unreadable') alert(describeUnreadableFile(picked.file));
  if (picked.outcome !== 'read') return;
  setSelectedLorebookImageData(picked.source);
  showRecordImagePreview('lorebookImagePreview', picked.source);
}
