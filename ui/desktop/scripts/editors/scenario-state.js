// What the scenario pages share: the editor's page state, how a page control's index
// finds its scenario, and the first steps of every scenario page.

import { scenarios } from '../library/library-state.js';
import { isStoredRecord } from '../library/story-tools.js';
import { setSidebarActivePage } from '../shell/navigation-rail.js';
import { clearCharacterEditorTestChat, setCharacterEditorMode } from './editor-mode.js';

// The index in `scenarios` of the scenario in the editor, or null while one is created.
export let editingScenarioIndex = null;
// The editor's image as a data URL, or the empty text: an image can be replaced but never
// removed, so this only ever changes to another image.
export let selectedScenarioImageData = '';

export function setEditingScenarioIndex(index) {
  editingScenarioIndex = index;
}

export function setSelectedScenarioImageData(imageData) {
  selectedScenarioImageData = imageData;
}

// Controls pass the index as text. Only a whole position holding a record names a
// scenario, so an empty or fractional index never lands on some other scenario.
export function findScenarioAt(index) {
  const isBlank = index === null || index === undefined || String(index).trim() === '';
  const position = isBlank ? NaN : Number(index);
  const scenario = Number.isInteger(position) && position >= 0 ? scenarios[position] : undefined;
  return isStoredRecord(scenario) ? { position, scenario } : null;
}

// Every scenario page belongs to the rail's Scenarios entry and leaves the character
// editor's layout and its Test Chat behind.
export function enterScenarioPage() {
  setSidebarActivePage('scenarios');
  setCharacterEditorMode(false);
  clearCharacterEditorTestChat();
}
