// The page is the only writer of the library file. Every change ends with a request to
// write the whole library; the requests run strictly one after another, each with the
// library as it was when it was requested. Whatever the caller does with its own
// save, a failed save shows the library save notice until a later save succeeds.

import { getDesktopCallPreparer } from '../shell/desktop-bridge.js';
import { clearLibrarySaveFailure, showLibrarySaveFailure } from '../shell/library-save-notice.js';
import { characters, chats, lorebooks, personas, profilePreferences, scenarios } from './library-state.js';

const DESKTOP_STORAGE_MISSING_MESSAGE =
  'Mirrowvale could not access its desktop storage connection. Make sure you are using the Mirrowvale desktop app.';
const LIBRARY_NOT_LOADED_MESSAGE = 'Mirrowvale has not loaded your library yet, so nothing was saved.';

// Closed until the boot load has put the loaded library into the page; set once, never
// cleared. The queue's tail completes when the last requested save has finished, and
// never fails.
export let desktopStorageReady = false;
let desktopStorageSaveQueue = Promise.resolve();

// The boot load opens the queue once the migrated library is in the page.
export function openDesktopStorageSaveQueue() {
  desktopStorageReady = true;
}

// The save's arguments. They are written when the save is requested: what was written is
// the snapshot, so later edits never reach a save that was already requested.
function getMirrowvaleLibraryArguments() {
  return {
    data: {
      characters: characters,
      chats: chats,
      personas: personas,
      scenarios: scenarios,
      lorebooks: lorebooks,
      profile: profilePreferences,
    },
  };
}

// A failed promise that nobody has to handle: callers that save in passing ignore it,
// callers that wait for the save see the failure.
function failedSave(message) {
  const failure = Promise.reject(new Error(message));
  failure.catch(() => {});
  return failure;
}

export function saveMirrowvaleData() {
  // Before the library has loaded nothing may be written over the file, and a change
  // made now would be replaced by the load: a caller that waits is told so. Nothing the
  // user sees is lost by it, so the notice stays as it is.
  if (!desktopStorageReady) return failedSave(LIBRARY_NOT_LOADED_MESSAGE);
  const prepare = getDesktopCallPreparer();
  if (!prepare) {
    showLibrarySaveFailure(DESKTOP_STORAGE_MISSING_MESSAGE);
    return failedSave(DESKTOP_STORAGE_MISSING_MESSAGE);
  }
  let send;
  try {
    send = prepare('save_app_data', getMirrowvaleLibraryArguments());
  } catch (error) {
    showLibrarySaveFailure(error);
    return failedSave(String((error && error.message) || error));
  }
  const save = desktopStorageSaveQueue.then(() => send());
  // Saves finish in request order, so the notice follows the latest finished save. The
  // tail reacts before the caller does: a caller that waited finds the notice in place.
  desktopStorageSaveQueue = save.then(
    () => clearLibrarySaveFailure(),
    (error) => {
      console.error('Mirrowvale could not save its library file.', error);
      showLibrarySaveFailure(error);
    }
  );
  return save;
}

export function saveCharactersToStorage() {
  return saveMirrowvaleData();
}

export function saveChatsToStorage() {
  return saveMirrowvaleData();
}

export function savePersonasToStorage() {
  return saveMirrowvaleData();
}

export function saveScenariosToStorage() {
  return saveMirrowvaleData();
}

export function saveLorebooksToStorage() {
  return saveMirrowvaleData();
}
