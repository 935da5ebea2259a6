// Change tracking of the character editor and every way out of it. While the draft
// differs from what was loaded or last saved, leaving the editor (its Cancel button, the
// navigation rail, closing the window) waits behind the Unsaved Changes dialog.

import { callPageFunction } from '../../../shell/page-functions.js';
import { refreshCharacterDetailRows } from './character-detail-rows.js';
import { ensureCharacterEditorModals, setCharacterEditorModalOpen } from './character-editor-dialogs.js';
import {
  isCharacterEditorDraftChanged,
  markCharacterEditorClean,
  updateCharacterEditorSaveState,
} from './character-editor-snapshot.js';
import {
  characterEditorDirty,
  editingCharacterIndex,
  findEditedCharacter,
  pendingCharacterEditorNavigation,
  setCharacterEditorDirty,
  setPendingCharacterEditorNavigation,
} from './character-editor-state.js';
import { saveCharacter } from './character-save.js';

function getCharacterEditorMain() {
  return document.querySelector('#page .character-editor-main');
}

// A dirty flag left behind by an editor that another page has replaced guards nothing:
// only a draft still on screen can be lost.
function hasUnsavedCharacterDraft() {
  return characterEditorDirty && Boolean(getCharacterEditorMain());
}

export function handleCharacterEditorChanged() {
  setCharacterEditorDirty(isCharacterEditorDraftChanged());
  updateCharacterEditorSaveState();
  refreshCharacterDetailRows();
}

// Each render puts a new main column into the page, so the listeners bound here go with
// it. Only the main column counts: the pop-up dialogs and a Test Chat beside it do not
// change the draft.
export function initializeCharacterEditorTracking() {
  markCharacterEditorClean();
  const main = getCharacterEditorMain();
  if (!main) return;
  main.addEventListener('input', handleCharacterEditorChanged);
  main.addEventListener('change', handleCharacterEditorChanged);
}

function requestCharacterEditorNavigation(callback) {
  if (!hasUnsavedCharacterDraft()) {
    callback();
    return;
  }
  ensureCharacterEditorModals();
  setPendingCharacterEditorNavigation(callback);
  setCharacterEditorModalOpen('characterUnsavedModal', true);
}

export function closeCharacterUnsavedModal() {
  setPendingCharacterEditorNavigation(null);
  setCharacterEditorModalOpen('characterUnsavedModal', false);
}

// Only the flag changes: the page is left right after, and with it the draft.
export function discardCharacterChangesAndContinue() {
  const navigation = pendingCharacterEditorNavigation;
  setPendingCharacterEditorNavigation(null);
  setCharacterEditorDirty(false);
  setCharacterEditorModalOpen('characterUnsavedModal', false);
  if (navigation) navigation();
}

// A refused or failed save has told the user why with its own alert; the dialog stays
// open with the navigation still pending, so they can keep editing and try again.
export async function saveCharacterChangesAndContinue() {
  const saved = await saveCharacter(true);
  if (!saved) return false;
  const navigation = pendingCharacterEditorNavigation;
  setPendingCharacterEditorNavigation(null);
  setCharacterEditorModalOpen('characterUnsavedModal', false);
  if (navigation) navigation();
  return true;
}

// The character is found when the navigation runs, where it stands then: a save from the
// dialog may have come first. One that has left the library leaves for the library.
export function cancelCharacterEditor() {
  requestCharacterEditorNavigation(() => {
    const found = editingCharacterIndex === null ? null : findEditedCharacter();
    if (found) callPageFunction('showCharacterDetails', found.position);
    else callPageFunction('showCharacters');
  });
}

// Rail buttons that open a page or the import file chooser. Collapsing the rail, the
// Terms window and the bug-report link leave the editor where it is.
function isNavigatingRailButton(button) {
  const action = button.getAttribute('data-page-click') || '';
  return /^show[A-Z]/.test(action) || action === 'triggerImport';
}

// Runs before every other click listener of the page. The click that the navigation
// repeats comes once the draft is clean (discarded or saved), so it passes through.
function guardRailClick(event) {
  if (!hasUnsavedCharacterDraft()) return;
  const target = event.target;
  const button = target && typeof target.closest === 'function' ? target.closest('.sidebar-nav-button') : null;
  if (!button || button.closest('.character-editor-main') || !isNavigatingRailButton(button)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  requestCharacterEditorNavigation(() => button.click());
}

// How the confirmation looks is the web view's own.
function guardUnload(event) {
  if (!hasUnsavedCharacterDraft()) return undefined;
  event.preventDefault();
  event.returnValue = '';
  return '';
}

export function installCharacterEditorGuards(documentRoot, windowRoot) {
  documentRoot.addEventListener('click', guardRailClick, true);
  windowRoot.addEventListener('beforeunload', guardUnload);
}
