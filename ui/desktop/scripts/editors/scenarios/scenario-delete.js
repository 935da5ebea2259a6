// Deleting a scenario. Everything that named it falls back to the character's own
// scenario: the conversations that selected it, the Profile's default for new chats and
// the character editor's Test Chat. All of it is cleared before the one save, so the
// library file never holds a reference to a scenario it no longer has.

import { chats, profilePreferences, scenarios, setProfilePreferences } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { normalizeProfilePreferences } from '../../library/profile.js';
import { saveScenariosToStorage } from '../../library/save-queue.js';
import { isStoredRecord } from '../../library/story-tools.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { findScenarioOrShowLibrary, showScenarios } from './scenario-library.js';

// Missing chat slots, older plain message lists and collections without a conversation
// list hold no scenario choice.
function clearConversationScenario(scenarioId) {
  for (const collection of Array.isArray(chats) ? chats : []) {
    if (!isStoredRecord(collection) || !Array.isArray(collection.conversations)) continue;
    for (const conversation of collection.conversations) {
      if (isStoredRecord(conversation) && conversation.scenarioId === scenarioId) conversation.scenarioId = '';
    }
  }
}

// The scenario is already gone from the list, so the normal form of the Profile drops a
// default that named it.
function clearProfileDefaultScenario() {
  setProfilePreferences(normalizeProfilePreferences(profilePreferences));
}

export function deleteScenario(index) {
  const found = findScenarioOrShowLibrary(index);
  if (!found) return;
  const { position, scenario } = found;
  const name = looseText(scenario.name);
  const question = `Delete the scenario "${name}"? Chats using it will return to that character's built-in Scenario. This cannot be undone.`;
  if (!confirm(question)) return;

  scenarios.splice(position, 1);
  const scenarioId = looseText(scenario.id);
  if (scenarioId) {
    clearConversationScenario(scenarioId);
    callPageFunction('forgetCharacterEditorTestChatScenario', scenarioId);
  }
  clearProfileDefaultScenario();
  // The deletion does not wait for the file: a failed save is reported by the save queue,
  // and the scenario stays deleted in the page.
  saveScenariosToStorage();
  alert(`${name} was deleted.`);
  showScenarios();
}
