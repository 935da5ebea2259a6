// The lorebook editor's list of entries: one card of four fields per entry, the line under
// each card that says what the entry still lacks, the count, and adding and removing
// entries. The cards are the draft: every change is read back from them, so the list is
// drawn again from what the user typed, never from an older copy.

import { formatCharacterCount } from '../../chat/text-budgets.js';
import { looseText } from '../../library/loose-values.js';
import { getLorebookEntryPriority, getLorebookEntryValidation } from '../../library/lorebook-validation.js';
import { makeLorebookEntryId } from '../../library/lorebooks.js';
import { LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT, LOREBOOK_MAX_ENTRIES } from '../../library/text-limits.js';
import { escapeHtml } from '../../shell/markdown.js';

const ENTRY_NAME_INPUT_LIMIT = 120;
const ENTRY_KEYWORDS_INPUT_LIMIT = 500;
const NO_ENTRIES_NOTE = 'No entries yet. Add one when you are ready.';

function entryCards() {
  const list = document.getElementById('lorebookEntries');
  return list ? Array.from(list.querySelectorAll('.lorebook-entry-editor[data-lorebook-entry-id]')) : [];
}

function entryField(card, field) {
  return card.querySelector(`[data-lorebook-entry-field="${field}"]`);
}

function buildEntryField(label, control, extraClass) {
  return `<label class="lorebook-field${extraClass || ''}"><span class="lorebook-field-label">${label}</span>${control}</label>`;
}

// A priority of 0 is what an empty field reads as, so it comes back empty.
function priorityFieldValue(entry) {
  const priority = getLorebookEntryPriority(entry);
  return Number.isFinite(priority) && priority !== 0 ? String(priority) : '';
}

function buildLorebookEntryEditor(entry, index) {
  const record = entry && typeof entry === 'object' ? entry : {};
  const name =
    `<input type="text" data-lorebook-entry-field="name" maxlength="${ENTRY_NAME_INPUT_LIMIT}"`
    + ` placeholder="Example: Ravenmoor City" value="${escapeHtml(looseText(record.name))}">`;
  const priority =
    '<input type="number" data-lorebook-entry-field="priority" min="1" max="100" step="1"'
    + ` value="${escapeHtml(priorityFieldValue(record))}">`;
  const keywords =
    `<input type="text" data-lorebook-entry-field="keywords" maxlength="${ENTRY_KEYWORDS_INPUT_LIMIT}"`
    + ` placeholder="Ravenmoor, Old District, Raven Street" value="${escapeHtml(looseText(record.keywords))}">`;
  // The parser drops one line feed right after the opening tag; this one keeps details
  // that start with a blank line intact.
  const details =
    `<textarea data-lorebook-entry-field="details" rows="5" maxlength="${LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT}"`
    + ' placeholder="Information Mirrowvale should silently use when this entry becomes relevant.">\n'
    + `${escapeHtml(looseText(record.details))}</textarea>`;
  return (
    `<div class="lorebook-entry-editor" data-lorebook-entry-id="${escapeHtml(looseText(record.id))}">`
    + `<h4 class="lorebook-entry-title">Entry ${Number(index) + 1}</h4>`
    + '<div class="lorebook-entry-row">'
    + buildEntryField('Entry Name', name, ' lorebook-entry-name-field')
    + buildEntryField('Priority (1–100)', priority, ' lorebook-entry-priority-field')
    + '</div>'
    + buildEntryField('Keywords', keywords)
    + buildEntryField('Details', details)
    + '<div class="lorebook-entry-footer">'
    + '<p class="lorebook-entry-validation" aria-live="polite"></p>'
    + '<button type="button" class="secondary" data-page-click="removeLorebookEntry">Remove Entry</button>'
    + '</div></div>'
  );
}

export function renderLorebookEntryEditors(entries) {
  const list = document.getElementById('lorebookEntries');
  if (!list) return;
  const records = Array.isArray(entries) ? entries : [];
  list.innerHTML =
    records.length > 0
      ? records.map(buildLorebookEntryEditor).join('')
      : `<p class="lorebook-entries-empty">${NO_ENTRIES_NOTE}</p>`;
  updateLorebookEntryValidation();
}

export function collectLorebookEntriesFromEditor() {
  return entryCards().map((card) => ({
    id: card.getAttribute('data-lorebook-entry-id'),
    name: entryField(card, 'name').value.trim(),
    keywords: entryField(card, 'keywords').value.trim(),
    details: entryField(card, 'details').value.trim(),
    priority: Number(entryField(card, 'priority').value),
  }));
}

// The editor speaks to the one entry in front of the user, so its sentences name no entry
// number; the save names them, since its alert lists every entry at once.
function describeEntryProblems(validation) {
  const problems = [];
  if (!validation.validName) problems.push('Entry Name is required.');
  if (!validation.validKeywords) problems.push('Add at least one Keyword.');
  if (!validation.validDetails) {
    problems.push(
      `Details are required and must be ${formatCharacterCount(LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT)} characters or fewer.`
    );
  }
  if (!validation.validPriority) problems.push('Priority must be a whole number from 1 to 100.');
  else if (validation.duplicatePriority) {
    problems.push(`Priority ${validation.priority} is already used. Choose a different number.`);
  }
  return problems;
}

// Returns whether every entry of the editor passes its checks.
export function updateLorebookEntryValidation() {
  const entries = collectLorebookEntriesFromEditor();
  const cards = entryCards();
  let allValid = true;
  entries.forEach((entry, index) => {
    const validation = getLorebookEntryValidation(entry, entries, index);
    const problems = describeEntryProblems(validation);
    if (problems.length > 0) allValid = false;
    const line = cards[index].querySelector('.lorebook-entry-validation');
    line.textContent =
      `${formatCharacterCount(validation.detailsCount)} / ${formatCharacterCount(LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT)} characters`
      + (problems.length > 0 ? ' — ' + problems.join(' ') : '');
    line.classList.toggle('is-error', problems.length > 0);
  });
  const count = document.getElementById('lorebookEntryCount');
  if (count) count.textContent = `${entries.length} / ${LOREBOOK_MAX_ENTRIES} entries`;
  const addButton = document.getElementById('addLorebookEntryButton');
  if (addButton) addButton.disabled = entries.length >= LOREBOOK_MAX_ENTRIES;
  return allValid;
}

export function addLorebookEntry() {
  const entries = collectLorebookEntriesFromEditor();
  if (entries.length >= LOREBOOK_MAX_ENTRIES) {
    alert(`A Lorebook can contain no more than ${LOREBOOK_MAX_ENTRIES} entries.`);
    return;
  }
  entries.push({ id: makeLorebookEntryId(), name: '', keywords: '', details: '', priority: '' });
  renderLorebookEntryEditors(entries);
  // The new card may lie below the fold; the cursor in its first field brings it into view.
  const cards = entryCards();
  const nameField = cards.length > 0 ? entryField(cards[cards.length - 1], 'name') : null;
  if (nameField) nameField.focus();
}

// The Remove Entry button carries no id of its own: it hands over itself, and its card
// names the entry. A caller that knows the id passes it instead.
export function removeLorebookEntry(entryId, control) {
  let id = entryId === undefined || entryId === null ? null : String(entryId);
  if (id === null) {
    const card = control && typeof control.closest === 'function' ? control.closest('[data-lorebook-entry-id]') : null;
    if (!card) return;
    id = card.getAttribute('data-lorebook-entry-id');
  }
  renderLorebookEntryEditors(collectLorebookEntriesFromEditor().filter((entry) => entry.id !== id));
}
