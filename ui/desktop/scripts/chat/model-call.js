// The page's one road to the local model, and the soft guard that asks again when a
// character reply repeats the character's latest replies.

import { normalizeChatModelId, normalizeReasoningEnabled } from '../library/chat-catalogs.js';
import { looseNumber, looseText } from '../library/loose-values.js';
import { getActiveContextMode, getActiveModelPackage, getActiveRunMode, getConversationModelId } from '../library/profile.js';
import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { buildModelMessages } from './prompt-assembly.js';

const DESKTOP_AI_CONNECTION_MISSING_MESSAGE =
  'Mirrowvale could not access its desktop AI connection. Make sure you are using the Mirrowvale desktop app, not the old browser prototype.';
const INVALID_MODEL_REPLY_MESSAGE = 'Mirrowvale received an invalid reply from the local AI model.';
const NO_USABLE_MODEL_REPLY_MESSAGE = 'Mirrowvale did not receive a usable reply from the local model.';

const CHARACTER_REPLY_MAX_TOKENS = 700;
const CHARACTER_REPLY_FIRST_TEMPERATURE = 0.8;
const CHARACTER_REPLY_TEMPERATURE_STEP = 0.05;
const CHARACTER_REPLY_DEFAULT_TEMPERATURE = 0.8;

// The repetition guard asks up to three times, comparing with the latest two replies.
const RESPONSE_REPEAT_MAX_ATTEMPTS = 3;
const RESPONSE_REPEAT_HISTORY_COUNT = 2;
const RESPONSE_REPEAT_ACCEPTABLE_SIMILARITY = 0.66;

// Short words ("a", "is", "he") say nothing about repetition, and short replies such as
// the ready line of a chat without a greeting are too small to judge.
const COMPARISON_MIN_WORD_LENGTH = 3;
const COMPARISON_MIN_WORD_COUNT = 12;
const SIMILARITY_RUN_WEIGHT = 0.62;
const SIMILARITY_OVERLAP_WEIGHT = 0.38;
// Only an exact duplicate scores 1.
const SIMILARITY_SCORE_CAP = 0.99;

function modelCallText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// Every model call of the page goes through here, so the Profile's engine settings are
// read at the moment of each call and every reply is cleaned the same way.
export async function requestLocalModelCompletion(messages, temperature, maxTokens, modelId, reasoningEnabled) {
  const invoke = getDesktopInvoke();
  if (!invoke) throw new Error(DESKTOP_AI_CONNECTION_MISSING_MESSAGE);
  const request = {
    messages,
    temperature,
    maxTokens,
    modelId: normalizeChatModelId(modelId),
    reasoningEnabled: normalizeReasoningEnabled(reasoningEnabled),
    modelPackage: getActiveModelPackage(),
    contextMode: getActiveContextMode(),
    runMode: getActiveRunMode(),
  };
  // A rejection of the native command reaches the caller unchanged.
  const reply = await invoke('send_to_local_model', { request });
  if (!reply || typeof reply.content !== 'string') throw new Error(INVALID_MODEL_REPLY_MESSAGE);
  return removeEmDashesFromModelReply(reply.content);
}

// The prompt forbids em dashes; this is the last safeguard. Line breaks around a dash
// stay, and a comma left in front of other punctuation gives way to it.
/** @internal Exported for its tests. */
export function removeEmDashesFromModelReply(text) {
  return modelCallText(text)
    .replace(/[ \t]*(?:\u2014|&mdash;)[ \t]*/gi, ', ')
    .replace(/,\s*([,.;:!?])/g, '$1')
    .trim();
}

/** @internal Exported for its tests. */
export function normalizeResponseTextForComparison(text) {
  return modelCallText(text)
    .toLowerCase()
    .replace(/[^a-z0-9'\s]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** @internal Exported for its tests. */
export function getResponseWordsForComparison(text) {
  const form = normalizeResponseTextForComparison(text);
  if (!form) return [];
  return form.split(' ').filter((word) => word.length >= COMPARISON_MIN_WORD_LENGTH);
}

// Longest common run of consecutive words, keeping two rows of the table only.
/** @internal Exported for its tests. */
export function longestSharedWordRun(firstWords, secondWords) {
  if (!Array.isArray(firstWords) || !Array.isArray(secondWords)) return 0;
  if (!firstWords.length || !secondWords.length) return 0;
  let previousRow = new Array(secondWords.length + 1).fill(0);
  let currentRow = new Array(secondWords.length + 1).fill(0);
  let longest = 0;
  for (let i = 1; i <= firstWords.length; i += 1) {
    for (let j = 1; j <= secondWords.length; j += 1) {
      currentRow[j] = firstWords[i - 1] === secondWords[j - 1] ? previousRow[j - 1] + 1 : 0;
      if (currentRow[j] > longest) longest = currentRow[j];
    }
    [previousRow, currentRow] = [currentRow, previousRow];
  }
  return longest;
}

/** @internal Exported for its tests. */
export function getResponseWordOverlapRatio(firstWords, secondWords) {
  const firstSet = new Set(Array.isArray(firstWords) ? firstWords : []);
  const secondSet = new Set(Array.isArray(secondWords) ? secondWords : []);
  if (!firstSet.size || !secondSet.size) return 0;
  let shared = 0;
  for (const word of firstSet) {
    if (secondSet.has(word)) shared += 1;
  }
  return shared / Math.min(firstSet.size, secondSet.size);
}

// User turns in between are passed over, so they do not shorten the look back.
/** @internal Exported for its tests. */
export function getRecentCharacterRepliesForRepeatCheck(conversation) {
  const messages = conversation && Array.isArray(conversation.messages) ? conversation.messages : [];
  const replies = [];
  for (let i = messages.length - 1; i >= 0 && replies.length < RESPONSE_REPEAT_HISTORY_COUNT; i -= 1) {
    const message = messages[i];
    if (!message || message.role !== 'character') continue;
    const text = looseText(message.text).trim();
    if (text) replies.push(text);
  }
  return replies;
}

// A copied run of words weighs more than shared vocabulary, which any two replies of the
// same scene have.
/** @internal Exported for its tests. */
export function getResponseSimilarityScore(candidateReply, previousReplies) {
  const candidate = modelCallText(candidateReply).trim();
  const candidateWords = getResponseWordsForComparison(candidate);
  const result = { score: 0, exactDuplicate: false };
  if (candidateWords.length < COMPARISON_MIN_WORD_COUNT) return result;
  const candidateForm = normalizeResponseTextForComparison(candidate);
  for (const previous of Array.isArray(previousReplies) ? previousReplies : []) {
    const reference = modelCallText(previous).trim();
    const referenceWords = getResponseWordsForComparison(reference);
    if (referenceWords.length < COMPARISON_MIN_WORD_COUNT) continue;
    if (normalizeResponseTextForComparison(reference) === candidateForm) {
      result.exactDuplicate = true;
      result.score = 1;
      continue;
    }
    const runRatio =
      longestSharedWordRun(candidateWords, referenceWords) / Math.min(candidateWords.length, referenceWords.length);
    const overlap = getResponseWordOverlapRatio(candidateWords, referenceWords);
    const score = Math.min(SIMILARITY_SCORE_CAP, SIMILARITY_RUN_WEIGHT * runRatio + SIMILARITY_OVERLAP_WEIGHT * overlap);
    if (score > result.score) result.score = score;
  }
  return result;
}

// Rounded, so that the request carries 0.85 rather than 0.8500000000000001.
/** @internal Exported for its tests. */
export function getCharacterReplyTemperature(attempt) {
  return Number((CHARACTER_REPLY_FIRST_TEMPERATURE + CHARACTER_REPLY_TEMPERATURE_STEP * attempt).toFixed(2));
}

// Asks for drafts, each at the next temperature, while a draft repeats the `references`
// or an earlier draft, but never refuses: without a clear winner the least similar draft is
// returned (copies last, then the lowest score, then the earliest). `requestDraft(attempt,
// temperature)` asks for one draft; a failed request ends the search with its failure.
export async function requestLeastRepeatedReply(requestDraft, references) {
  const candidates = [];
  for (let attempt = 0; attempt < RESPONSE_REPEAT_MAX_ATTEMPTS; attempt += 1) {
    const reply = await requestDraft(attempt, getCharacterReplyTemperature(attempt));
    const similarity = getResponseSimilarityScore(reply, references.concat(candidates.map((candidate) => candidate.reply)));
    candidates.push({ reply, score: similarity.score, exactDuplicate: similarity.exactDuplicate });
    if (!similarity.exactDuplicate && similarity.score < RESPONSE_REPEAT_ACCEPTABLE_SIMILARITY) return reply;
  }
  // The sort is stable, so of two equal drafts the earlier one wins.
  const ranked = candidates
    .slice()
    .sort((first, second) => Number(first.exactDuplicate) - Number(second.exactDuplicate) || first.score - second.score);
  if (!ranked.length) throw new Error(NO_USABLE_MODEL_REPLY_MESSAGE);
  return ranked[0].reply;
}

// Rejected drafts are not fed back into the prompt.
export async function requestFreshCharacterReply(index, conversation, options) {
  const settings = options && typeof options === 'object' ? options : {};
  const blockedDrafts = Array.isArray(settings.blockedDrafts) ? settings.blockedDrafts : [];
  const references = getRecentCharacterRepliesForRepeatCheck(conversation).concat(blockedDrafts);
  const continueStory = Boolean(settings.continueStory);
  return requestLeastRepeatedReply(
    (attempt, temperature) =>
      requestLocalModelReply(index, conversation, {
        blockedDrafts: attempt === 0 ? blockedDrafts : [],
        continueStory,
        temperature,
      }),
    references
  );
}

/** @internal Exported for its tests. */
export async function requestLocalModelReply(index, conversation, options) {
  const settings = options && typeof options === 'object' ? options : {};
  const requested = looseNumber(settings.temperature);
  const temperature = Number.isFinite(requested) ? requested : CHARACTER_REPLY_DEFAULT_TEMPERATURE;
  const messages = buildModelMessages(index, conversation, { ...settings, temperature });
  return requestLocalModelCompletion(
    messages,
    temperature,
    CHARACTER_REPLY_MAX_TOKENS,
    getConversationModelId(conversation),
    normalizeReasoningEnabled(conversation && conversation.reasoningEnabled, conversation && conversation.modelId)
  );
}
