// The chats of each character: `chats[i]` holds the conversations of `characters[i]` and
// which of them is active. Collections of every age are repaired on each access rather
// than only at start-up, because the phone, imports and older files can leave any shape
// behind at any time.

import { formatLocaleNumber } from '../shell/number-format.js';
import { getStarterChatMessages } from './characters.js';
import { normalizeChatLustScale, normalizeChatModelId, normalizeReasoningEnabled } from './chat-catalogs.js';
import { characters, chats } from './library-state.js';
import { looseFlag, looseNumber, looseText, randomBase36 } from './loose-values.js';
import { getNewChatDefaults } from './profile.js';
import { getPersonaById, getScenarioById } from './record-lookups.js';
import { saveChatsToStorage, saveMirrowvaleData } from './save-queue.js';
import {
  isStoredRecord,
  keepExistingRecordId,
  normalizeCanonLocks,
  normalizeCheckpoints,
  normalizeSceneCast,
} from './story-tools.js';

export function makeChatId() {
  return 'chat-' + Date.now().toString(36) + '-' + randomBase36(7);
}

// A fresh conversation record with its own settings and empty story tools.
function buildNewConversation(title, messages, settings) {
  return {
    id: makeChatId(),
    title: title,
    messages: messages,
    modelId: settings.modelId,
    reasoningEnabled: settings.reasoningEnabled,
    personaId: settings.personaId,
    scenarioId: settings.scenarioId,
    lustScale: settings.lustScale,
    storyNoteEnabled: false,
    storyNote: '',
    pinnedMemories: '',
    memoryLog: '',
    lastMemoryLogUpdateAtMessageCount: messages.length,
    canonLocks: [],
    sceneCast: [],
    checkpoints: [],
    branchOf: null,
  };
}

export function createConversation(character, title) {
  const defaults = getNewChatDefaults();
  return buildNewConversation(looseText(title) || 'New Chat', getStarterChatMessages(character), {
    modelId: defaults.defaultModelId,
    reasoningEnabled: defaults.defaultReasoningEnabled,
    personaId: defaults.defaultPersonaId,
    scenarioId: defaults.defaultScenarioId,
    lustScale: defaults.defaultLustScale,
  });
}

// Drops the entries of a stored message list that are not message records (null, numbers,
// texts, lists): a hand-edited or damaged file can hold them, and the chat page and the
// prompt read every message as a record (a null stops the chat from opening).
// The list is changed in place, never copied, because every record of the chat shares it;
// real messages keep their order.
function dropUnreadableMessages(messages) {
  let kept = 0;
  for (let position = 0; position < messages.length; position += 1) {
    const message = messages[position];
    if (!isStoredRecord(message)) continue;
    if (kept !== position) messages[kept] = message;
    kept += 1;
  }
  messages.length = kept;
  return messages;
}

// The oldest releases kept one chat per character as a bare list of messages. Those chats
// predate per-chat settings, so they get the plain settings of that time rather than the
// Profile's defaults, and the Memory Log starts after the messages already there instead
// of summarising the whole old chat at once.
function convertLegacyMessageList(character, storedMessages) {
  dropUnreadableMessages(storedMessages);
  const messages = storedMessages.length > 0 ? storedMessages : getStarterChatMessages(character);
  return buildNewConversation('Chat 1', messages, {
    modelId: 'casual',
    reasoningEnabled: false,
    personaId: '',
    scenarioId: '',
    lustScale: 'default',
  });
}

function normalizeBranchOrigin(value) {
  if (!isStoredRecord(value)) return null;
  return {
    sourceChatId: looseText(value.sourceChatId),
    sourceCheckpointId: looseText(value.sourceCheckpointId),
    sourceCheckpointName: looseText(value.sourceCheckpointName),
  };
}

// `position` counts every stored entry, skipped ones included, so a chat keeps the
// default title it was shown with even when an entry before it is unreadable. The message
// list is handed over as it is: senders that hold an older record of this chat still add
// their messages to the library through it.
function normalizeStoredConversation(character, stored, position) {
  const messages = Array.isArray(stored.messages) ? dropUnreadableMessages(stored.messages) : getStarterChatMessages(character);
  const memoryMark = looseNumber(stored.lastMemoryLogUpdateAtMessageCount);
  return {
    id: looseText(stored.id) || makeChatId(),
    title: looseText(stored.title) || 'Chat ' + (position + 1),
    messages: messages,
    modelId: normalizeChatModelId(stored.modelId),
    reasoningEnabled: normalizeReasoningEnabled(stored.reasoningEnabled, stored.modelId),
    personaId: keepExistingRecordId(stored.personaId, getPersonaById),
    scenarioId: keepExistingRecordId(stored.scenarioId, getScenarioById),
    lustScale: normalizeChatLustScale(stored.lustScale),
    storyNoteEnabled: looseFlag(stored.storyNoteEnabled),
    storyNote: looseText(stored.storyNote),
    pinnedMemories: looseText(stored.pinnedMemories),
    memoryLog: looseText(stored.memoryLog),
    lastMemoryLogUpdateAtMessageCount: Number.isFinite(memoryMark)
      ? Math.min(Math.max(0, Math.floor(memoryMark)), messages.length)
      : messages.length,
    canonLocks: normalizeCanonLocks(stored.canonLocks),
    sceneCast: normalizeSceneCast(stored.sceneCast),
    checkpoints: normalizeCheckpoints(stored.checkpoints),
    branchOf: normalizeBranchOrigin(stored.branchOf),
  };
}

// Repairs the collection in place and never saves: the repair reaches the file with the
// next save of any kind.
function normalizeChatCollection(index) {
  const character = characters[index];
  if (!character) return;
  const stored = chats[index];

  if (Array.isArray(stored)) {
    const conversation = convertLegacyMessageList(character, stored);
    chats[index] = { activeChatId: conversation.id, conversations: [conversation] };
    return;
  }
  if (!isStoredRecord(stored) || !Array.isArray(stored.conversations)) {
    const conversation = createConversation(character, 'Chat 1');
    chats[index] = { activeChatId: conversation.id, conversations: [conversation] };
    return;
  }

  const conversations = [];
  for (let position = 0; position < stored.conversations.length; position += 1) {
    const entry = stored.conversations[position];
    if (isStoredRecord(entry)) conversations.push(normalizeStoredConversation(character, entry, position));
  }
  if (conversations.length === 0) conversations.push(createConversation(character, 'Chat 1'));
  stored.conversations = conversations;

  const activeChatId = looseText(stored.activeChatId);
  const isKnown = conversations.some((conversation) => conversation.id === activeChatId);
  stored.activeChatId = isKnown ? activeChatId : conversations[0].id;
}

// The start-up pass: runs after characters, personas and scenarios have been repaired, so
// persona and scenario choices are checked against the repaired lists.
export function migrateSavedChats() {
  for (let index = 0; index < characters.length; index += 1) {
    normalizeChatCollection(index);
  }
  if (chats.length > characters.length) chats.length = characters.length;
  saveChatsToStorage();
}

export function getChatCollection(index) {
  normalizeChatCollection(index);
  return chats[index];
}

// Each call hands out freshly built conversation records that share only the message list
// with earlier ones. Code that waits between getting a conversation and changing it looks
// it up again by id.
export function getActiveConversation(index) {
  if (!characters[index]) return null;
  const collection = getChatCollection(index);
  return collection.conversations.find((conversation) => conversation.id === collection.activeChatId);
}

// Conversation records are handed out fresh by every lookup, so work that waited finds
// its conversation again by id; a deleted chat or character yields nothing.
export function findConversationById(index, conversationId) {
  if (!characters[index]) return null;
  return getChatCollection(index).conversations.find((conversation) => conversation.id === conversationId) || null;
}

// A usage counter as a whole number of 0 or more, whatever older data stored.
export function getCharacterUsageStat(character, fieldName) {
  const value = isStoredRecord(character) ? looseNumber(character[fieldName]) : NaN;
  return Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;
}

export function formatCharacterUsageStat(value) {
  const number = looseNumber(value);
  return formatLocaleNumber(Number.isNaN(number) ? 0 : Math.max(0, number));
}

export function incrementCharacterUsageStat(index, fieldName, amount) {
  const character = characters[index];
  if (!character) return;
  const step = looseNumber(amount);
  const increment = Number.isFinite(step) && step > 0 ? Math.floor(step) : 0;
  character[fieldName] = getCharacterUsageStat(character, fieldName) + increment;
  character.usageStatsVersion = 1;
  saveMirrowvaleData();
}
