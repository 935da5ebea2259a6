// The story tools every conversation carries: Canon Locks, the Scene Cast and checkpoints.
// Each access to a conversation rebuilds them from whatever is stored, so the limits below
// hold for every reader, whether the record came from this page, the phone or an old file.

import { cutToCharacterLimit } from '../shell/text-cut.js';
import { normalizeChatLustScale, normalizeChatModelId, normalizeReasoningEnabled } from './chat-catalogs.js';
import { looseFlag, looseNumber, looseText, randomBase36 } from './loose-values.js';
import { getPersonaById, getScenarioById } from './record-lookups.js';
import {
  CANON_LOCK_MAX_COUNT,
  CANON_LOCK_TEXT_CHARACTER_LIMIT,
  CANON_LOCK_TOTAL_CHARACTER_LIMIT,
  CHECKPOINT_MAX_COUNT,
  CHECKPOINT_NAME_CHARACTER_LIMIT,
  SCENE_CAST_MAX_COUNT,
  SCENE_CAST_NAME_CHARACTER_LIMIT,
  SCENE_CAST_NOTES_CHARACTER_LIMIT,
  SCENE_CAST_TOTAL_CHARACTER_LIMIT,
} from './text-limits.js';

export const CANON_LOCK_CATEGORIES = Object.freeze([
  'Identity',
  'Relationship',
  'Location',
  'Object',
  'Injury',
  'Secret',
  'Promise',
  'World Rule',
  'Other',
]);
export const SCENE_CAST_STATUSES = Object.freeze(['Present', 'Offscreen', 'Background', 'Expected']);

// Stored records are plain objects; null, lists and other values count as no record.
export function isStoredRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function makeStoryToolId(prefix) {
  return (looseText(prefix) || 'story') + '-' + Date.now().toString(36) + '-' + randomBase36(8);
}

function cloneStoryToolValue(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A stored choice counts only with its exact letters, so a category or status that an
// older release or the phone spelt differently falls back to the neutral choice.
function pickStoryToolChoice(value, choices, fallback) {
  const choice = (looseText(value) || fallback).trim();
  return choices.includes(choice) ? choice : fallback;
}

export function normalizeCanonLock(lock) {
  const stored = isStoredRecord(lock) ? lock : {};
  return {
    id: looseText(stored.id) || makeStoryToolId('canon'),
    category: pickStoryToolChoice(stored.category, CANON_LOCK_CATEGORIES, 'Other'),
    text: cutToCharacterLimit(looseText(stored.text).trim(), CANON_LOCK_TEXT_CHARACTER_LIMIT),
    createdAt: looseText(stored.createdAt) || new Date().toISOString(),
  };
}

export function normalizeSceneCastMember(member) {
  const stored = isStoredRecord(member) ? member : {};
  return {
    id: looseText(stored.id) || makeStoryToolId('npc'),
    name: cutToCharacterLimit(looseText(stored.name).trim(), SCENE_CAST_NAME_CHARACTER_LIMIT),
    status: pickStoryToolChoice(stored.status, SCENE_CAST_STATUSES, 'Present'),
    notes: cutToCharacterLimit(looseText(stored.notes).trim(), SCENE_CAST_NOTES_CHARACTER_LIMIT),
  };
}

// Walks a stored list in order and keeps each usable entry that still fits the count and
// the running character total. An entry over the total is left out whole rather than
// shortened, and a later, shorter entry may still fit.
function keepStoryToolsWithinLimits(entries, normalize, isUsable, sizeOf, maxCount, totalLimit) {
  if (!Array.isArray(entries)) return [];
  const kept = [];
  let total = 0;
  for (const entry of entries) {
    if (kept.length >= maxCount) break;
    const record = normalize(entry);
    if (!isUsable(record)) continue;
    const size = sizeOf(record);
    if (total + size > totalLimit) continue;
    kept.push(record);
    total += size;
  }
  return kept;
}

export function normalizeCanonLocks(locks) {
  return keepStoryToolsWithinLimits(
    locks,
    normalizeCanonLock,
    (lock) => lock.text !== '',
    (lock) => lock.text.length,
    CANON_LOCK_MAX_COUNT,
    CANON_LOCK_TOTAL_CHARACTER_LIMIT
  );
}

export function normalizeSceneCast(cast) {
  return keepStoryToolsWithinLimits(
    cast,
    normalizeSceneCastMember,
    (member) => member.name !== '',
    (member) => member.name.length + member.notes.length,
    SCENE_CAST_MAX_COUNT,
    SCENE_CAST_TOTAL_CHARACTER_LIMIT
  );
}

export function getConversationCanonLocks(conversation) {
  return normalizeCanonLocks(isStoredRecord(conversation) ? conversation.canonLocks : null);
}

export function getConversationSceneCast(conversation) {
  return normalizeSceneCast(isStoredRecord(conversation) ? conversation.sceneCast : null);
}

// A persona or scenario chosen in a chat may have been deleted since; such an id reads as
// no selection.
export function keepExistingRecordId(value, findRecord) {
  const id = looseText(value);
  return findRecord(id) ? id : '';
}

// Works on a live conversation and on a stored snapshot alike. The copy shares nothing
// with its source, so later turns of the chat never change a saved checkpoint.
export function makeCheckpointSnapshot(conversation) {
  const source = isStoredRecord(conversation) ? conversation : {};
  const messageCount = looseNumber(source.lastMemoryLogUpdateAtMessageCount);
  return {
    messages: Array.isArray(source.messages) ? cloneStoryToolValue(source.messages) : [],
    modelId: normalizeChatModelId(source.modelId),
    reasoningEnabled: normalizeReasoningEnabled(source.reasoningEnabled, source.modelId),
    personaId: keepExistingRecordId(source.personaId, getPersonaById),
    scenarioId: keepExistingRecordId(source.scenarioId, getScenarioById),
    lustScale: normalizeChatLustScale(source.lustScale),
    storyNoteEnabled: looseFlag(source.storyNoteEnabled),
    storyNote: looseText(source.storyNote),
    pinnedMemories: looseText(source.pinnedMemories),
    memoryLog: looseText(source.memoryLog),
    lastMemoryLogUpdateAtMessageCount: Number.isFinite(messageCount) ? Math.max(0, Math.floor(messageCount)) : 0,
    canonLocks: getConversationCanonLocks(source),
    sceneCast: getConversationSceneCast(source),
  };
}

function normalizeCheckpoint(checkpoint) {
  const stored = isStoredRecord(checkpoint) ? checkpoint : {};
  const name = cutToCharacterLimit((looseText(stored.name) || 'Checkpoint').trim(), CHECKPOINT_NAME_CHARACTER_LIMIT);
  return {
    id: looseText(stored.id) || makeStoryToolId('checkpoint'),
    name: name || 'Checkpoint',
    createdAt: looseText(stored.createdAt) || new Date().toISOString(),
    snapshot: makeCheckpointSnapshot(stored.snapshot),
  };
}

export function normalizeCheckpoints(checkpoints) {
  if (!Array.isArray(checkpoints)) return [];
  return Array.from(checkpoints.slice(0, CHECKPOINT_MAX_COUNT), normalizeCheckpoint);
}

export function buildCanonLockReference(conversation) {
  const locks = getConversationCanonLocks(conversation);
  if (locks.length === 0) return 'No Canon Locks are active.';
  return locks.map((lock) => '- [' + lock.category + '] ' + lock.text).join('\n');
}

export function buildSceneCastReference(conversation) {
  const cast = getConversationSceneCast(conversation);
  if (cast.length === 0) return 'No additional scene cast is active.';
  return cast
    .map((member) => '- ' + member.name + ' \u2014 ' + member.status + (member.notes ? ': ' + member.notes : ''))
    .join('\n');
}
