// The character editor's link to one lorebook of the library: a switch and a selector.
// The chat consults the linked lorebook before each reply; the save refuses a switch that
// is on without an existing lorebook chosen.

import { lorebooks } from '../../../library/library-state.js';
import { looseText } from '../../../library/loose-values.js';
import { getLorebookById } from '../../../library/record-lookups.js';
import { escapeHtml } from '../../../shell/markdown.js';
import { handleCharacterEditorChanged } from './character-editor-tracking.js';

const LOREBOOK_HELP_INITIAL =
  "When enabled, Mirrowvale silently checks this character's selected Lorebook before each reply and adds only the three highest-priority matching entries.";

function libraryLorebooks() {
  return Array.isArray(lorebooks) ? lorebooks.filter((lorebook) => lorebook && typeof lorebook === 'object') : [];
}

function lorebookLabel(lorebook) {
  return looseText(lorebook.name).trim() || 'Unnamed Lorebook';
}

// A linked id that no longer exists selects nothing, so "Select a Lorebook" shows.
function buildLorebookOptions(selectedLorebookId) {
  const selected = looseText(selectedLorebookId);
  const options = libraryLorebooks().map((lorebook) => {
    const id = looseText(lorebook.id);
    const isSelected = selected !== '' && id === selected;
    return `<option value="${escapeHtml(id)}"${isSelected ? ' selected' : ''}>${escapeHtml(lorebookLabel(lorebook))}</option>`;
  });
  return '<option value="">Select a Lorebook</option>' + options.join('');
}

export function buildCharacterLorebookSelector(isEnabled, selectedLorebookId) {
  const enabled = isEnabled === true;
  const emptyHint =
    libraryLorebooks().length === 0
      ? '<p class="character-editor-help character-lorebook-empty-hint">Create a Lorebook from the Lorebooks page before linking one to this character.</p>'
      : '';
  return (
    '<div class="character-lorebook-link">'
    + '<label class="character-lorebook-switch">'
    + `<input type="checkbox" id="characterLorebookEnabled" data-page-change="toggleCharacterLorebookSelector"${enabled ? ' checked' : ''}>`
    + '<span>Enable Lorebook for this character</span>'
    + '</label>'
    + `<select id="characterLorebookId" aria-label="Lorebook" data-page-change="updateCharacterLorebookSelectionHelp"${enabled ? '' : ' disabled'}>`
    + buildLorebookOptions(selectedLorebookId)
    + '</select>'
    + `<p id="characterLorebookSelectionHelp" class="character-editor-help">${escapeHtml(LOREBOOK_HELP_INITIAL)}</p>`
    + emptyHint
    + '</div>'
  );
}

export function updateCharacterLorebookSelectionHelp() {
  const help = document.getElementById('characterLorebookSelectionHelp');
  if (!help) return;
  const lorebookSwitch = document.getElementById('characterLorebookEnabled');
  const selector = document.getElementById('characterLorebookId');
  if (!lorebookSwitch || !lorebookSwitch.checked) {
    help.textContent = 'Turn this on to attach one saved Lorebook to the character.';
    return;
  }
  const lorebook = selector ? getLorebookById(selector.value) : null;
  help.textContent = lorebook
    ? `"${lorebookLabel(lorebook)}" will silently provide up to three relevant entries per reply.`
    : 'Choose a Lorebook to use for this character.';
}

export function toggleCharacterLorebookSelector() {
  const lorebookSwitch = document.getElementById('characterLorebookEnabled');
  const selector = document.getElementById('characterLorebookId');
  if (selector) selector.disabled = !(lorebookSwitch && lorebookSwitch.checked);
  updateCharacterLorebookSelectionHelp();
  handleCharacterEditorChanged();
}
