// The settings each chat carries (persona, scenario, Chat Style, reasoning, lust scale,
// Story Note switch) and its three memory text fields, changed from the chat page's
// controls on the chat the page shows. A refusal or a cancel renders the page again,
// which also puts the selector back to the stored value. Selector changes ask for a save
// without waiting for it; the save queue shows a failure on the page and the next save writes the change.

import { normalizeChatLustScale, normalizeChatModelId, normalizeReasoningEnabled } from '../library/chat-catalogs.js';
import { getConversationPersona, getConversationScenario } from '../library/personas-scenarios.js';
import { getPersonaById, getScenarioById } from '../library/record-lookups.js';
import { saveChatsToStorage } from '../library/save-queue.js';
import { showChat } from './chat-page.js';
import {
  chatMemorySaveTimers,
  editingChatMessage,
  generatingConversationIds,
  regeneratingConversationIds,
  updatingMemoryConversationIds,
} from './chat-state.js';
import { updateChatMemoryCounters } from './field-counters.js';
import { findShownChat, mayStoreMemoryField, noteMemoryFieldStored } from './shown-chat.js';
import {
  getPersonaAiBudget,
  getPersonaBudgetProblemMessage,
  getScenarioDetailsProblemMessage,
  getScenarioDetailsValidation,
} from './text-budgets.js';

// Typing in a memory field only changes the chat in memory; the whole-library write waits
// for this long without input, because a write per keystroke would pile up snapshots of
// the whole library, images included.
/** @internal Exported for its tests. */
export const CHAT_MEMORY_SAVE_DEBOUNCE_MS = 650;

export const CHAT_MEMORY_FIELD_NAMES = Object.freeze(['storyNote', 'pinnedMemories', 'memoryLog']);

// A chat with work running on it, or with a saved message open in the inline editor.
/** @internal Exported for its tests. */
export function isConversationBusy(conversation) {
  if (!conversation) return false;
  const id = conversation.id;
  return (
    generatingConversationIds.has(id)
    || regeneratingConversationIds.has(id)
    || updatingMemoryConversationIds.has(id)
    || Boolean(editingChatMessage && editingChatMessage.conversationId === id)
  );
}

// More than the starter message: the story has moved on, so changing who takes part in it
// is asked about first.
function hasStoryProgress(conversation) {
  return Array.isArray(conversation.messages) && conversation.messages.length > 1;
}

// Persona and scenario choices follow the same steps and differ only in these details.
const PERSONA_CHOICE = Object.freeze({
  field: 'personaId',
  kind: 'persona',
  noneName: 'No Persona / Play as Yourself',
  unavailableMessage: 'That persona is no longer available.',
  consequence:
    'This changes who the character believes it is speaking with going forward. It does not rewrite earlier messages or the Memory Log.',
  findCurrent: (conversation) => getConversationPersona(conversation),
  findRequested: (id) => getPersonaById(id),
  describeSizeProblem(persona) {
    const budget = getPersonaAiBudget(persona);
    if (budget.isValid) return '';
    return "That persona is too large for Mirrowvale's included local AI.\n\n" + getPersonaBudgetProblemMessage(budget);
  },
});

const SCENARIO_CHOICE = Object.freeze({
  field: 'scenarioId',
  kind: 'scenario',
  noneName: 'Character Scenario',
  unavailableMessage: 'That scenario is no longer available.',
  consequence:
    'This changes the Scenario Details the AI uses for future replies. It does not rewrite earlier messages or the Memory Log.',
  findCurrent: (conversation) => getConversationScenario(conversation),
  findRequested: (id) => getScenarioById(id),
  describeSizeProblem(scenario) {
    const validation = getScenarioDetailsValidation(scenario);
    if (validation.isValid) return '';
    return 'That scenario is too large for Mirrowvale.\n\n' + getScenarioDetailsProblemMessage(validation);
  },
});

// Busy chats may still change persona and scenario: a running reply was built from the
// settings it started with, and the new choice applies from the next reply on.
function changeConversationRecordChoice(index, conversationId, requestedId, choice) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return;
  const previous = choice.findCurrent(conversation);
  const requested = choice.findRequested(requestedId);
  const nextId = requested ? requested.id : '';
  if (conversation[choice.field] === nextId) return;

  if (requestedId && !requested) {
    alert(choice.unavailableMessage);
    showChat(index, conversation.id);
    return;
  }
  const sizeProblem = requested ? choice.describeSizeProblem(requested) : '';
  if (sizeProblem) {
    alert(sizeProblem);
    showChat(index, conversation.id);
    return;
  }
  if (hasStoryProgress(conversation)) {
    const previousName = previous ? previous.name : choice.noneName;
    const nextName = requested ? requested.name : choice.noneName;
    const question = `Change this chat's ${choice.kind} from ${previousName} to ${nextName}?\n\n${choice.consequence}`;
    if (!confirm(question)) {
      showChat(index, conversation.id);
      return;
    }
  }

  conversation[choice.field] = nextId;
  saveChatsToStorage();
  showChat(index, conversation.id);
}

export function changeConversationPersona(index, conversationId, requestedPersonaId) {
  changeConversationRecordChoice(index, conversationId, requestedPersonaId, PERSONA_CHOICE);
}

export function changeConversationScenario(index, conversationId, requestedScenarioId) {
  changeConversationRecordChoice(index, conversationId, requestedScenarioId, SCENARIO_CHOICE);
}

// Chat Style, reasoning and lust scale are refused while the chat is busy, since the page
// also disables their selectors then; the render puts the selector back.
function changeBusyGuardedSetting(index, conversationId, field, requestedValue, normalizeStored) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return;
  if (isConversationBusy(conversation)) {
    showChat(index, conversation.id);
    return;
  }
  if (normalizeStored(conversation[field]) === requestedValue) return;
  conversation[field] = requestedValue;
  saveChatsToStorage();
  showChat(index, conversation.id);
}

export function changeConversationModel(index, conversationId, requestedModelId) {
  changeBusyGuardedSetting(index, conversationId, 'modelId', normalizeChatModelId(requestedModelId), normalizeChatModelId);
}

export function changeConversationReasoning(index, conversationId, requestedMode) {
  changeBusyGuardedSetting(index, conversationId, 'reasoningEnabled', requestedMode === 'on', normalizeReasoningEnabled);
}

export function changeConversationLustScale(index, conversationId, requestedLustScale) {
  const lustScale = normalizeChatLustScale(requestedLustScale);
  changeBusyGuardedSetting(index, conversationId, 'lustScale', lustScale, normalizeChatLustScale);
}

// Switching the Story Note off keeps its text, so switching it on again brings it back.
export function setStoryNoteEnabled(index, conversationId, enabled) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return;
  conversation.storyNoteEnabled = Boolean(enabled);
  saveChatsToStorage();
  showChat(index, conversation.id);
}

function getChatMemorySaveKey(index, conversationId) {
  return String(index) + ':' + conversationId;
}

// The page may have been rendered anew, or replaced by another page, since the save began,
// so the status line is looked up at the moment it changes.
function setChatMemorySaveStatus(text) {
  const status = document.getElementById('memorySaveStatus');
  if (status) status.textContent = text;
}

// The text is kept exactly as typed: the text areas themselves stop typing at the limits.
// A box stores only over the text it was filled with: when the phone replaced that text
// meanwhile, the page shows the phone's text instead and the keystroke is not stored.
export function saveChatMemoryField(index, conversationId, fieldName, value) {
  if (!CHAT_MEMORY_FIELD_NAMES.includes(fieldName)) return;
  const conversation = findShownChat(index, conversationId);
  if (!conversation || !mayStoreMemoryField(index, conversation, fieldName)) return;
  const text = value === undefined || value === null ? '' : String(value);
  conversation[fieldName] = text;
  noteMemoryFieldStored(conversation, fieldName, text);
  updateChatMemoryCounters(index, conversation.id);
  setChatMemorySaveStatus('Saving...');

  if (chatMemorySavesAtOnce) {
    flushChatMemorySave(index, conversation.id);
    return;
  }
  const key = getChatMemorySaveKey(index, conversation.id);
  clearTimeout(chatMemorySaveTimers.get(key));
  chatMemorySaveTimers.set(
    key,
    setTimeout(() => {
      chatMemorySaveTimers.delete(key);
      flushChatMemorySave(index, conversation.id);
    }, CHAT_MEMORY_SAVE_DEBOUNCE_MS)
  );
}

// Returns the save itself, so a caller that waits sees its failure; the status line and
// the console are told here either way.
export function flushChatMemorySave(index, conversationId) {
  const key = getChatMemorySaveKey(index, conversationId);
  clearTimeout(chatMemorySaveTimers.get(key));
  chatMemorySaveTimers.delete(key);
  setChatMemorySaveStatus('Saving...');

  const save = saveChatsToStorage();
  save.then(
    () => setChatMemorySaveStatus('Saved'),
    (error) => {
      console.error('Mirrowvale could not save Story Memory.', error);
      setChatMemorySaveStatus('Save failed');
    }
  );
  return save;
}

// Set once the window is closing, which never stops.
let chatMemorySavesAtOnce = false;

// A closing window waits for the saves the page has asked for, not for the typing to pause:
// memory text typed a moment before the close is saved now, with one save for every chat,
// and text that still reaches a field afterwards (a keystroke on its way) is saved at once.
export function flushPendingChatMemorySaves() {
  chatMemorySavesAtOnce = true;
  if (!chatMemorySaveTimers.size) return;
  for (const timer of chatMemorySaveTimers.values()) clearTimeout(timer);
  chatMemorySaveTimers.clear();
  saveChatsToStorage().catch((error) => console.error('Mirrowvale could not save Story Memory.', error));
}
