// The boot load: the library file through load_app_data, or, before there is one, the
// library an earlier version kept in browser storage; then the start-up passes, the first
// save, and the rest of the start-up. A failure shows a page with the reason and Try Again.

import { migrateSavedCharacters } from '../library/characters.js';
import { migrateSavedChats } from '../library/conversations.js';
import {
  setCharacters,
  setChats,
  setLorebooks,
  setPersonas,
  setProfilePreferences,
  setScenarios,
} from '../library/library-state.js';
import { migrateSavedLorebooks } from '../library/lorebooks.js';
import { migrateSavedPersonas, migrateSavedScenarios } from '../library/personas-scenarios.js';
import { normalizeProfilePreferences } from '../library/profile.js';
import { openDesktopStorageSaveQueue, saveMirrowvaleData } from '../library/save-queue.js';
import { showHome } from '../online/home.js';
import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { escapeHtml } from '../shell/markdown.js';
import { callPageFunction } from '../shell/page-functions.js';
import { markAgeVerificationStorageReady, requestAgeVerificationAfterStartup } from './age-verification.js';
import { applySavedStartupAnimationPreference } from './startup-preference.js';

const LEGACY_STORAGE_KEYS = {
  characters: ['mirrowvaleCharacters', 'tallowickCharacters'],
  chats: ['mirrowvaleChats', 'tallowickChats'],
  personas: ['mirrowvalePersonas', 'tallowickPersonas'],
  scenarios: ['mirrowvaleScenarios', 'tallowickScenarios'],
  lorebooks: ['mirrowvaleLorebooks', 'tallowickLorebooks'],
};

// The value an earlier version kept in browser storage; read only, never written.
/** @internal Exported for its tests. */
export function loadStoredData(currentKey, legacyKey) {
  const readKey = (key) => {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  };
  let text = readKey(currentKey);
  if (text === null) text = readKey(legacyKey);
  if (text === null) return [];
  try {
    return JSON.parse(text);
  } catch {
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
    '<h2>Desktop Storage Unavailable</h2>'
    + '<p>Mirrowvale needs to be opened through its desktop app so it can store your character library on disk.</p>';
}

function showLibraryLoadFailure(page, error) {
  page.innerHTML =
    '<h2>Mirrowvale Could Not Open Its Library</h2>'
    + '<p>Mirrowvale could not load or create its library file on this computer.</p>'
    + '<p class="context-limit-warning">'
    + escapeHtml(describeBootError(error))
    + '</p>'
    + '<button type="button" data-page-click="initializeMirrowvaleStorage">Try Again</button>';
}

export async function initializeMirrowvaleStorage() {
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
      setCharacters(asList(loaded.characters));
      setChats(asList(loaded.chats));
      setPersonas(asList(loaded.personas));
      setScenarios(asList(loaded.scenarios));
      setLorebooks(asList(loaded.lorebooks));
      setProfilePreferences(normalizeProfilePreferences(loaded.profile));
    } else {
      setCharacters(asList(loadStoredData(...LEGACY_STORAGE_KEYS.characters)));
      setChats(asList(loadStoredData(...LEGACY_STORAGE_KEYS.chats)));
      setPersonas(asList(loadStoredData(...LEGACY_STORAGE_KEYS.personas)));
      setScenarios(asList(loadStoredData(...LEGACY_STORAGE_KEYS.scenarios)));
      setLorebooks(asList(loadStoredData(...LEGACY_STORAGE_KEYS.lorebooks)));
      setProfilePreferences(normalizeProfilePreferences(undefined));
    }
    // The chat pass comes last: it checks persona and scenario ids against the migrated
    // lists and sizes the chat collections to the migrated characters. Lorebooks are
    // normalised too, so lorebook activation always meets normalised entries.
    migrateSavedCharacters();
    migrateSavedPersonas();
    migrateSavedScenarios();
    migrateSavedLorebooks();
    migrateSavedChats();
    openDesktopStorageSaveQueue();
    await saveMirrowvaleData();
    markAgeVerificationStorageReady();
    showHome();
    applySavedStartupAnimationPreference();
    requestAgeVerificationAfterStartup();
    callPageFunction('maybeRunMirrowvaleStartupUpdateCheck');
  } catch (error) {
    console.error('Mirrowvale could not initialize desktop storage.', error);
    showLibraryLoadFailure(page, error);
  }
}
