// Library changes sent from the paired phone: chats created, renamed, deleted and set up,
// their memories and story tools replaced, and a character's favourite flag. Every limit
// of a phone change is applied here, with the normalisers the desktop's own pages use,
// because the server passes the change on as it came. A chat page of the changed
// character is drawn again at once, so what the user sees there, and acts on next, is the
// phone's change; the page keeps the chat it showed and the user's unsent text.

import { rerenderChatIfShowing } from '../chat/chat-page.js';
import { generatingConversationIds } from '../chat/chat-state.js';
import { formatCharacterCount } from '../chat/text-budgets.js';
import { normalizeChatLustScale, normalizeChatModelId, normalizeReasoningEnabled } from '../library/chat-catalogs.js';
import { createConversation, getChatCollection } from '../library/conversations.js';
import { characters } from '../library/library-state.js';
import { looseFlag, looseText } from '../library/loose-values.js';
import { getPersonaById, getScenarioById } from '../library/record-lookups.js';
import { saveCharactersToStorage, saveChatsToStorage } from '../library/save-queue.js';
import { keepExistingRecordId, normalizeCanonLocks, normalizeSceneCast } from '../library/story-tools.js';
import {
  MEMORY_LOG_CHARACTER_LIMIT,
  PINNED_MEMORIES_CHARACTER_LIMIT,
  STORY_NOTE_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { describeError } from '../shell/error-text.js';
import { cutToCharacterLimit } from '../shell/text-cut.js';
import { sendRemoteCompletion } from './remote-completion.js';
import { checkRemoteCharacterIdentity, checkRemoteChatBasis, claimRemoteRequest } from './remote-request-checks.js';

// The phone's chat names are held to the length of the desktop's own chat names.
const REMOTE_CHAT_TITLE_CHARACTER_LIMIT = 120;

const CHARACTER_UNAVAILABLE_MESSAGE = 'The selected character is no longer available on this PC.';
const CHAT_UNAVAILABLE_MESSAGE = 'The selected chat is no longer available on this PC.';
const CHAT_GENERATING_MESSAGE = 'Wait for the current reply to finish before changing this chat from your phone.';
const EMPTY_CHAT_NAME_MESSAGE = 'Chat names cannot be empty.';
const UNKNOWN_ACTION_MESSAGE = 'Mirrowvale received an unknown phone companion action.';

// A title as the phone sent it, trimmed and cut; the cut never splits a character that
// takes two code units, so the library stays valid text.
function remoteChatTitle(value) {
  return cutToCharacterLimit(looseText(value).trim(), REMOTE_CHAT_TITLE_CHARACTER_LIMIT);
}

// The five chat settings as the phone sent them. Only the lust scale falls back, when
// the phone sent none, to the value the chat already holds.
function applyRemoteChatSettings(conversation, request) {
  conversation.modelId = normalizeChatModelId(request.modelId);
  conversation.reasoningEnabled = normalizeReasoningEnabled(request.reasoningEnabled, request.modelId);
  conversation.personaId = keepExistingRecordId(request.personaId, getPersonaById);
  conversation.scenarioId = keepExistingRecordId(request.scenarioId, getScenarioById);
  const lustScale =
    request.lustScale === undefined || request.lustScale === null || request.lustScale === ''
      ? conversation.lustScale
      : request.lustScale;
  conversation.lustScale = normalizeChatLustScale(lustScale);
}

function createRemoteChat(index, collection, request) {
  const title = remoteChatTitle(request.title) || 'Chat ' + (collection.conversations.length + 1);
  const conversation = createConversation(characters[index], title);
  applyRemoteChatSettings(conversation, request);
  collection.conversations.push(conversation);
  collection.activeChatId = conversation.id;
}

function renameRemoteChat(conversation, request) {
  const title = remoteChatTitle(request.title);
  if (!title) throw new Error(EMPTY_CHAT_NAME_MESSAGE);
  conversation.title = title;
}

// The chat before the removed one becomes the active one, whichever was active before;
// a character left without chats gets a fresh one the next time its chats are read.
function deleteRemoteChat(collection, conversation) {
  const position = collection.conversations.indexOf(conversation);
  collection.conversations.splice(position, 1);
  const next = collection.conversations[Math.max(0, position - 1)];
  collection.activeChatId = next ? next.id : '';
}

function replaceRemoteStoryTools(conversation, request) {
  conversation.canonLocks = normalizeCanonLocks(request.canonLocks);
  conversation.sceneCast = normalizeSceneCast(request.sceneCast);
}

function overLimitMessage(subject, limit) {
  return `${subject} over the ${formatCharacterCount(limit)}-character limit.`;
}

// The texts are kept as typed, blanks included. A text over its limit refuses the whole
// change, so nothing is stored in part.
function replaceRemoteChatMemory(conversation, request) {
  const storyNote = looseText(request.storyNote);
  const pinnedMemories = looseText(request.pinnedMemories);
  const memoryLog = looseText(request.memoryLog);
  if (storyNote.length > STORY_NOTE_CHARACTER_LIMIT) {
    throw new Error(overLimitMessage('Story Note is', STORY_NOTE_CHARACTER_LIMIT));
  }
  if (pinnedMemories.length > PINNED_MEMORIES_CHARACTER_LIMIT) {
    throw new Error(overLimitMessage('Pinned Memories are', PINNED_MEMORIES_CHARACTER_LIMIT));
  }
  if (memoryLog.length > MEMORY_LOG_CHARACTER_LIMIT) {
    throw new Error(overLimitMessage('Memory Log is', MEMORY_LOG_CHARACTER_LIMIT));
  }
  conversation.storyNoteEnabled = looseFlag(request.storyNoteEnabled);
  conversation.storyNote = storyNote;
  conversation.pinnedMemories = pinnedMemories;
  conversation.memoryLog = memoryLog;
}

function changeRemoteChat(action, collection, conversation, request) {
  switch (action) {
    case 'rename-chat':
      return renameRemoteChat(conversation, request);
    case 'delete-chat':
      return deleteRemoteChat(collection, conversation);
    case 'chat-settings':
      return applyRemoteChatSettings(conversation, request);
    case 'chat-memory':
      return replaceRemoteChatMemory(conversation, request);
    case 'story-tools':
      return replaceRemoteStoryTools(conversation, request);
    default:
      throw new Error(UNKNOWN_ACTION_MESSAGE);
  }
}

// Makes the change in memory, in full, before anything waits, so two changes never mix;
// returns the save that writes it. Characters have no id: the phone names one by its
// position, and whichever character holds that position now is the one changed, unless
// the phone also sent the fingerprint of the character it meant and this one differs.
function applyRemoteLibraryChange(request) {
  const index = Number(request.characterIndex);
  const action = looseText(request.action).trim();
  if (!Number.isInteger(index) || !characters[index]) throw new Error(CHARACTER_UNAVAILABLE_MESSAGE);
  checkRemoteCharacterIdentity(request, characters[index]);

  if (action === 'toggle-character-favorite') {
    characters[index].isFavorite = looseFlag(request.isFavorite);
    return saveCharactersToStorage;
  }
  const collection = getChatCollection(index);
  if (action === 'create-chat') {
    createRemoteChat(index, collection, request);
    return saveChatsToStorage;
  }

  const conversationId = looseText(request.conversationId);
  const conversation = collection.conversations.find((entry) => entry.id === conversationId);
  if (!conversation) throw new Error(CHAT_UNAVAILABLE_MESSAGE);
  // A running Memory Log update does not block the change: the phone's memory form
  // replaces the log whole, as the desktop's own memory fields do.
  if (generatingConversationIds.has(conversation.id)) throw new Error(CHAT_GENERATING_MESSAGE);
  checkRemoteChatBasis(request, conversation);
  changeRemoteChat(action, collection, conversation, request);
  return saveChatsToStorage;
}

// A failed save is reported in its own words; the change stays in the page's library,
// and the next save that succeeds writes it.
function describeSaveFailure(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// Tells the server's waiting request the outcome. The change stands whatever becomes of
// this call, and the phone hears of a lost answer through the server's time-out.
async function completeRemoteMutation(requestId, ok, error) {
  await sendRemoteCompletion('remote_access_complete_mutation', { requestId, ok: Boolean(ok), error: error || null });
}

export async function handleRemoteLibraryMutation(payload) {
  const request = payload && typeof payload === 'object' ? payload : {};
  const requestId = looseText(request.requestId);
  // A change the server no longer holds for this page is not applied and not answered.
  if (!(await claimRemoteRequest(requestId))) return;
  let save;
  try {
    save = applyRemoteLibraryChange(request);
  } catch (error) {
    await completeRemoteMutation(requestId, false, describeError(error));
    return;
  }
  rerenderChatIfShowing(Number(request.characterIndex), { keepScroll: true });
  try {
    await save();
  } catch (error) {
    await completeRemoteMutation(requestId, false, describeSaveFailure(error));
    return;
  }
  await completeRemoteMutation(requestId, true, '');
}
