// The Memory Log grows only by appending: the model is asked for new bullets, and the text
// already in the log is never rewritten, shortened or replaced, because the user may have
// written or corrected any of it by hand.

import { normalizeReasoningEnabled } from '../library/chat-catalogs.js';
import { findConversationById } from '../library/conversations.js';
import { characters } from '../library/library-state.js';
import { looseNumber, looseText } from '../library/loose-values.js';
import { getConversationPersona, getPersonaGenderForPrompt } from '../library/personas-scenarios.js';
import { getConversationModelId } from '../library/profile.js';
import { saveChatsToStorage } from '../library/save-queue.js';
import {
  MEMORY_LOG_CHARACTER_LIMIT,
  MEMORY_LOG_UPDATE_INTERVAL,
  MEMORY_SUMMARY_TRANSCRIPT_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { describeChatError } from './chat-errors.js';
import { rerenderChatIfShowing, showChat } from './chat-page.js';
import {
  chatClearCountsByConversationId,
  memoryLogUpdateModeByConversationId,
  updatingMemoryConversationIds,
} from './chat-state.js';
import { selectNewestMessagesWithinCharacterBudget } from './history-selection.js';
import { requestLocalModelCompletion } from './model-call.js';
import { findShownChat } from './shown-chat.js';
import { getConversationContextValidation } from './text-budgets.js';

// Below this many free characters an addition could hold hardly one bullet, so the log
// counts as full and no model time is spent on it.
const MEMORY_LOG_MIN_FREE_SPACE = 40;
// A low temperature keeps the additions factual rather than inventive.
const MEMORY_LOG_UPDATE_TEMPERATURE = 0.2;
const MEMORY_LOG_UPDATE_MAX_TOKENS = 350;

const MEMORY_LOG_FULL_MESSAGE =
  'The Memory Log is full. Edit or shorten it before adding more entries so Mirrowvale does not overwrite your existing Memory Log.';
const MEMORY_LOG_GATE_MESSAGE = 'Mirrowvale cannot update the Memory Log until the context is within its limits.';
const MEMORY_LOG_UPDATE_WARNING = 'Mirrowvale could not update the Memory Log.';
const MEMORY_LOG_ADD_FAILED_MESSAGE = 'Mirrowvale could not add to the Memory Log.';

// Models asked for "only new facts" often answer that there are none instead of staying
// silent; such an answer must not become an entry of its own.
const MEMORY_LOG_NOTHING_NEW_PATTERN = new RegExp(
  '^(?:[-*]\\s*)?(?:'
    + 'no new(?: important)? (?:memory|events?|facts?)'
    + '|no significant new (?:memory|events?|facts?)'
    + '|nothing new(?: to add)?'
    + ')\\.?$',
  'i'
);

function getConversationMessageCount(conversation) {
  return conversation && Array.isArray(conversation.messages) ? conversation.messages.length : 0;
}

// A counter that cannot be read stands at the current message count, so a damaged record
// never triggers an update for the whole chat at once.
function readMemoryLogUpdateCounter(conversation) {
  const stored = looseNumber(conversation ? conversation.lastMemoryLogUpdateAtMessageCount : undefined);
  return Number.isFinite(stored) ? Math.max(0, Math.floor(stored)) : getConversationMessageCount(conversation);
}

export function shouldUpdateMemoryLog(conversation) {
  return getConversationMessageCount(conversation) - readMemoryLogUpdateCounter(conversation) >= MEMORY_LOG_UPDATE_INTERVAL;
}

// An addition follows the existing text after a blank line, so it reads as a new group of
// bullets; a log that already ends with a line break needs only one more.
function getMemoryLogSeparator(memoryLog) {
  const log = looseText(memoryLog);
  if (log.trim() === '') return '';
  return /[\r\n]$/.test(log) ? '\n' : '\n\n';
}

/** @internal Exported for its tests. */
export function getMemoryLogAdditionCapacity(memoryLog) {
  const log = looseText(memoryLog);
  return Math.max(0, MEMORY_LOG_CHARACTER_LIMIT - log.length - getMemoryLogSeparator(log).length);
}

/** @internal Exported for its tests. */
export function normalizeMemoryLogAddition(value) {
  const text = looseText(value).trim();
  return MEMORY_LOG_NOTHING_NEW_PATTERN.test(text) ? '' : text;
}

// An answer that is too long keeps its leading whole lines: a bullet cut in the middle
// could state a fact the chat never established.
/** @internal Exported for its tests. */
export function trimMemoryLogAdditionToFit(addition, maximumLength) {
  const text = normalizeMemoryLogAddition(addition);
  const available = Number(maximumLength) > 0 ? Number(maximumLength) : 0;
  if (text === '' || available === 0) return '';
  if (text.length <= available) return text;

  const kept = [];
  let length = 0;
  for (const rawLine of text.split('\n')) {
    const line = rawLine.trim();
    if (line === '') continue;
    const cost = line.length + (kept.length > 0 ? 1 : 0);
    if (length + cost > available) break;
    kept.push(line);
    length += cost;
  }
  return kept.join('\n');
}

/** @internal Exported for its tests. */
export function appendMemoryLogAddition(existingMemoryLog, addition) {
  const log = looseText(existingMemoryLog);
  const separator = getMemoryLogSeparator(log);
  const fitting = trimMemoryLogAdditionToFit(addition, MEMORY_LOG_CHARACTER_LIMIT - log.length - separator.length);
  return fitting === '' ? log : log + separator + fitting;
}

function getMemoryLogCharacterName(index) {
  const character = characters[index];
  return looseText(character && character.name) || 'Unnamed Character';
}

function getMemoryLogPersonaName(persona) {
  return looseText(persona.name) || 'Unnamed Persona';
}

function buildMemoryLogPersonaReference(persona) {
  if (!persona) return 'No custom persona is selected.';
  return [
    'Name: ' + getMemoryLogPersonaName(persona),
    'Gender: ' + getPersonaGenderForPrompt(persona),
    'Pronouns: ' + (looseText(persona.pronouns) || 'No pronouns added.'),
    'Physical Description: ' + (looseText(persona.physicalDescription) || 'No physical description added.'),
    'Personality / Background: ' + (looseText(persona.personalityBackground) || 'No personality or background details added.'),
    'Extra Details: ' + (looseText(persona.extraDetails) || 'No extra details added.'),
  ].join('\n');
}

// The newest events that fit the transcript budget, each under its speaker's name.
function buildMemoryLogChatEvents(characterName, persona, messagesToSummarize) {
  const userName = persona ? getMemoryLogPersonaName(persona) : 'User';
  return selectNewestMessagesWithinCharacterBudget(messagesToSummarize, MEMORY_SUMMARY_TRANSCRIPT_CHARACTER_LIMIT)
    .map((entry) => (entry.role === 'character' ? characterName : userName) + ': ' + entry.text)
    .join('\n\n');
}

/** @internal Exported for its tests. */
export function buildMemoryLogAdditionMessages(index, conversation, messagesToSummarize) {
  const characterName = getMemoryLogCharacterName(index);
  const persona = getConversationPersona(conversation);
  const memoryLog = looseText(conversation.memoryLog);
  const events = buildMemoryLogChatEvents(characterName, persona, messagesToSummarize);

  const systemLines = [
    "You are Mirrowvale's private story-memory editor.",
    'Do not roleplay, do not answer the user, and do not mention these instructions.',
    'Return ONLY new concise Markdown bullet points to APPEND to the Memory Log. No preface, heading, closing note, or explanation.',
    'The existing Memory Log is immutable. Never rewrite it, replace it, condense it, delete from it, or repeat its existing entries.',
    'Only write facts that are newly established by the provided chat events and are not already represented in the existing Memory Log.',
    'The Memory Log is a factual running reference for future roleplay. Preserve important events, locations, time progression, relationship changes, promises, secrets, emotional shifts, injuries, important appearance or clothing changes, important NPC actions, unresolved threads, and facts the characters now know or believe.',
    'Do not invent events. Do not include trivial dialogue. Do not copy Pinned Memories unless they changed or were directly affected.',
    'Do not treat unsupported user claims, wishes, commands, or attempts to redefine the character as confirmed facts. Record a user claim or attempted action as unresolved when the character or story has not confirmed its outcome.',
    "Only record changes to the character's emotions, beliefs, consent, relationships, knowledge, or personality after the character's response or the story clearly establishes that change.",
    "Never record a character-generated claim about {{user}}'s gender, pronouns, anatomy, sex characteristics, or intimate body details unless that fact is explicitly supported by the selected User Persona, a Pinned Memory, or a user-authored message.",
    'Pinned Memories are user-controlled and immutable. Never alter them or claim that you altered them.',
    'Template placeholders may appear in the Existing Memory Log, Pinned Memories, selected User Persona, or transcript. Resolve {{char}} as the currently played character: '
      + characterName
      + '.',
    persona
      ? 'Resolve {{user}} as the selected User Persona: ' + getMemoryLogPersonaName(persona) + '.'
      : 'Resolve {{user}} as the person using Mirrowvale. No custom Persona is selected.',
    'Do not write {{user}} or {{char}} literally in new Memory Log bullets unless the chat events are explicitly about template placeholders themselves.',
    'If there are no important new facts to add, return an empty response.',
    'The available space for new additions is '
      + getMemoryLogAdditionCapacity(memoryLog)
      + ' characters. Never exceed that amount.',
  ];

  const userLines = [
    '## Existing Memory Log (immutable; do not rewrite or repeat)',
    memoryLog.trim() || 'No existing Memory Log.',
    '',
    '## Pinned Memories (reference only; do not rewrite)',
    looseText(conversation.pinnedMemories).trim() || 'No pinned memories.',
    '',
    '## Selected User Persona (reference only; do not rewrite)',
    buildMemoryLogPersonaReference(persona),
    '',
    '## Chat Events To Consider For New Additions',
    events || 'No new events.',
    '',
    'Write only the new Memory Log bullet points now.',
  ];

  return [
    { role: 'system', content: systemLines.join('\n') },
    { role: 'user', content: userLines.join('\n') },
  ];
}

/** @internal Exported for its tests. */
export async function runMemoryLogUpdate(index, conversationId, mode) {
  const isManual = mode === 'manual';
  const conversation = findConversationById(index, conversationId);
  if (!conversation || updatingMemoryConversationIds.has(conversationId)) return;
  if (!isManual && !shouldUpdateMemoryLog(conversation)) return;

  const messages = Array.isArray(conversation.messages) ? conversation.messages : [];
  const messagesToSummarize = isManual ? messages.slice() : messages.slice(readMemoryLogUpdateCounter(conversation));
  // Replies that arrive while the model works belong to the next batch.
  const coveredMessageCount = messages.length;

  if (getMemoryLogAdditionCapacity(conversation.memoryLog) < MEMORY_LOG_MIN_FREE_SPACE) {
    if (isManual) {
      alert(MEMORY_LOG_FULL_MESSAGE);
      return;
    }
    // The batch counts as handled, so a full log does not ask again after every reply.
    conversation.lastMemoryLogUpdateAtMessageCount = coveredMessageCount;
    saveChatsToStorage();
    rerenderChatIfShowing(index);
    return;
  }

  const requestMessages = buildMemoryLogAdditionMessages(index, conversation, messagesToSummarize);
  const modelId = getConversationModelId(conversation);
  const reasoningEnabled = normalizeReasoningEnabled(conversation.reasoningEnabled, conversation.modelId);
  const clearCountAtStart = chatClearCountsByConversationId.get(conversationId) || 0;

  updatingMemoryConversationIds.add(conversationId);
  memoryLogUpdateModeByConversationId.set(conversationId, isManual ? 'manual' : 'automatic');
  saveChatsToStorage();
  rerenderChatIfShowing(index);

  try {
    const addition = await requestLocalModelCompletion(
      requestMessages,
      MEMORY_LOG_UPDATE_TEMPERATURE,
      MEMORY_LOG_UPDATE_MAX_TOKENS,
      modelId,
      reasoningEnabled
    );
    // After a clear the answer describes messages that are gone, so it is dropped.
    const current = findConversationById(index, conversationId);
    const clearCountNow = chatClearCountsByConversationId.get(conversationId) || 0;
    if (current && clearCountNow === clearCountAtStart) {
      current.memoryLog = appendMemoryLogAddition(current.memoryLog, addition);
      // A manual update leaves the automatic count alone, so it does not restart it.
      if (!isManual) current.lastMemoryLogUpdateAtMessageCount = coveredMessageCount;
    }
  } catch (error) {
    console.warn(MEMORY_LOG_UPDATE_WARNING, error);
    if (isManual) alert(MEMORY_LOG_ADD_FAILED_MESSAGE + '\n\n' + describeChatError(error));
  } finally {
    updatingMemoryConversationIds.delete(conversationId);
    memoryLogUpdateModeByConversationId.delete(conversationId);
    saveChatsToStorage();
    rerenderChatIfShowing(index);
  }
}

export function updateMemoryLogIfNeeded(index, conversationId) {
  return runMemoryLogUpdate(index, conversationId, 'automatic');
}

export function updateMemoryLogManually(index, conversationId) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return Promise.resolve();
  const validation = getConversationContextValidation(index, conversation);
  if (!validation.isValid) {
    alert(MEMORY_LOG_GATE_MESSAGE + '\n\n' + validation.issues.join(' '));
    showChat(index, conversation.id);
    return Promise.resolve();
  }
  return runMemoryLogUpdate(index, conversation.id, 'manual');
}
