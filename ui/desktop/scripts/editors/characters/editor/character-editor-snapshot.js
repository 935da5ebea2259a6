// Whether the character editor's draft differs from what was loaded or last saved. The
// answer comes from comparing snapshots of the controls, never from which events ran, so
// undoing an edit by hand makes the draft clean again.

import {
  CHARACTER_DETAIL_FIELDS,
  characterEditorDirty,
  characterEditorInitialSnapshot,
  selectedCharacterImages,
  setCharacterEditorDirty,
  setCharacterEditorInitialSnapshot,
} from './character-editor-state.js';

// The raw value of one of the editor's controls; a control the page lacks reads as empty.
export function readCharacterEditorControl(id) {
  const control = document.getElementById(id);
  return control ? control.value : '';
}

// Values are taken untrimmed: a trailing blank the user typed counts as a change until
// they remove it again.
function getCharacterEditorSnapshot() {
  if (!document.getElementById('characterName')) return '';
  const lorebookSwitch = document.getElementById('characterLorebookEnabled');
  const snapshot = {
    name: readCharacterEditorControl('characterName'),
    tags: readCharacterEditorControl('characterTags'),
    gender: readCharacterEditorControl('characterGender'),
    rating: readCharacterEditorControl('contentRating'),
    lorebookEnabled: Boolean(lorebookSwitch && lorebookSwitch.checked),
    lorebookId: readCharacterEditorControl('characterLorebookId'),
    images: selectedCharacterImages.slice(),
  };
  for (const field of CHARACTER_DETAIL_FIELDS) snapshot[field.key] = readCharacterEditorControl(field.key);
  return JSON.stringify(snapshot);
}

export function updateCharacterEditorSaveState() {
  const label = document.getElementById('characterEditorSaveState');
  if (!label) return;
  label.textContent = characterEditorDirty ? 'Unsaved changes' : 'All changes saved';
  label.classList.toggle('is-dirty', characterEditorDirty);
}

// The draft as it is now becomes the state that later changes are compared with.
export function markCharacterEditorClean() {
  setCharacterEditorInitialSnapshot(getCharacterEditorSnapshot());
  setCharacterEditorDirty(false);
  updateCharacterEditorSaveState();
}

export function isCharacterEditorDraftChanged() {
  return getCharacterEditorSnapshot() !== characterEditorInitialSnapshot;
}
