'use strict';

// The page is the only writer of the library file. Every change ends with a request to
// write the whole library; the requests run strictly one after another, each with a copy
// of the library as it was when it was requested.

const DESKTOP_STORAGE_MISSING_MESSAGE =
  'Mirrowvale could not access its desktop storage connection. Make sure you are using the Mirrowvale desktop app.';
const LIBRARY_NOT_LOADED_MESSAGE = 'Mirrowvale has not loaded your library yet, so nothing was saved.';

const LEGACY_STORAGE_KEYS = {
  characters: ['mirrowvaleCharacters', 'tallowickCharacters'],
  chats: ['mirrowvaleChats', 'tallowickChats'],
  personas: ['mirrowvalePersonas', 'tallowickPersonas'],
  scenarios: ['mirrowvaleScenarios', 'tallowickScenarios'],
  lorebooks: ['mirrowvaleLorebooks', 'tallowickLorebooks'],
};

// A deep copy through JSON text, so the copy holds exactly what the file will hold and
// later edits never reach a save that was already requested.
function getMirrowvaleLibrarySnapshot() {
  return JSON.parse(JSON.stringify({
    characters: characters,
    chats: chats,
    personas: personas,
    scenarios: scenarios,
    lorebooks: lorebooks,
    profile: profilePreferences,
  }));
}

// A failed promise that nobody has to handle: callers that save in passing ignore it,
// callers that wait for the save see the failure.
function failedSave(message) {
  const failure = Promise.reject(new Error(message));
  failure.catch(() => {});
  return failure;
}

function saveMirrowvaleData() {
  // Before the library has loaded nothing may be written over the file, and a change
  // made now would be replaced by the load: a caller that waits is told so.
  if (!desktopStorageReady) return failedSave(LIBRARY_NOT_LOADED_MESSAGE);
  const invoke = getDesktopInvoke();
  if (!invoke) return failedSave(DESKTOP_STORAGE_MISSING_MESSAGE);
  const snapshot = getMirrowvaleLibrarySnapshot();
  const save = desktopStorageSaveQueue.then(() => invoke('save_app_data', { data: snapshot }));
  desktopStorageSaveQueue = save.catch((error) => {
    console.error('Mirrowvale could not save its library file.', error);
  });
  return save;
}

function saveCharactersToStorage() {
  return saveMirrowvaleData();
}

function saveChatsToStorage() {
  return saveMirrowvaleData();
}

function savePersonasToStorage() {
  return saveMirrowvaleData();
}

function saveScenariosToStorage() {
  return saveMirrowvaleData();
}

function saveLorebooksToStorage() {
  return saveMirrowvaleData();
}

// The value an earlier version kept in browser storage; read only, never written.
function loadStoredData(currentKey, legacyKey) {
  const readKey = (key) => {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      return null;
    }
  };
  let text = readKey(currentKey);
  if (text === null) text = readKey(legacyKey);
  if (text === null) return [];
  try {
    return JSON.parse(text);
  } catch (error) {
    return [];
  }
}

function asList(value) {
  return Array.isArray(value) ? value : [];
}

function describeBootError(error) {
  if (typeof error === 'string') return error;
  if (error && error.message !== undefined) return (error.name || 'Error') + ': ' + error.message;
  return String(error);
}

function showDesktopStorageUnavailable(page) {
  page.innerHTML =
    '<h2>Desktop Storage Unavailable</h2>' +
    '<p>Mirrowvale needs to be opened through its desktop app so it can store your character library on disk.</p>';
}

function showLibraryLoadFailure(page, error) {
  page.innerHTML =
    '<h2>Mirrowvale Could Not Open Its Library</h2>' +
    '<p>Mirrowvale could not load or create its library file on this computer.</p>' +
    '<p class="context-limit-warning">' + escapeHtml(describeBootError(error)) + '</p>' +
    '<button type="button" onclick="initializeMirrowvaleStorage()">Try Again</button>';
}

async function initializeMirrowvaleStorage() {
  const page = document.getElementById('page');
  page.innerHTML = '<p>Loading your Mirrowvale library...</p>';
  const invoke = getDesktopInvoke();
  if (!invoke) {
    showDesktopStorageUnavailable(page);
    return;
  }
  try {
    const loaded = await invoke('load_app_data');
    if (loaded && loaded.exists === true) {
      characters = asList(loaded.characters);
      chats = asList(loaded.chats);
      personas = asList(loaded.personas);
      scenarios = asList(loaded.scenarios);
      lorebooks = asList(loaded.lorebooks);
      profilePreferences = normalizeProfilePreferences(loaded.profile);
    } else {
      characters = asList(loadStoredData(...LEGACY_STORAGE_KEYS.characters));
      chats = asList(loadStoredData(...LEGACY_STORAGE_KEYS.chats));
      personas = asList(loadStoredData(...LEGACY_STORAGE_KEYS.personas));
      scenarios = asList(loadStoredData(...LEGACY_STORAGE_KEYS.scenarios));
      lorebooks = asList(loadStoredData(...LEGACY_STORAGE_KEYS.lorebooks));
      profilePreferences = normalizeProfilePreferences(undefined);
    }
    // The chat pass comes last: it checks persona and scenario ids against the migrated
    // lists and sizes the chat collections to the migrated characters. Lorebooks are
    // normalised too, so lorebook activation always meets normalised entries.
    runBootStep('migrateSavedCharacters');
    runBootStep('migrateSavedPersonas');
    runBootStep('migrateSavedScenarios');
    runBootStep('migrateSavedLorebooks');
    runBootStep('migrateSavedChats');
    desktopStorageReady = true;
    await saveMirrowvaleData();
    ageVerificationStorageReady = true;
    runBootStep('showHome');
    runBootStep('applySavedStartupAnimationPreference');
    runBootStep('requestAgeVerificationAfterStartup');
    runBootStep('maybeRunMirrowvaleStartupUpdateCheck');
  } catch (error) {
    console.error('Mirrowvale could not initialize desktop storage.', error);
    showLibraryLoadFailure(page, error);
  }
}
