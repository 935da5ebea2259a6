// Personas (the roles the user plays) and Scenarios (reusable situations for the prompt):
// their records, ids, start-up repair, lookups from a conversation and card texts.

import { stripMarkdown } from '../shell/markdown.js';
import { shortenText } from '../shell/text-cut.js';
import { keepDataImageSource } from './image-sources.js';
import { personas, scenarios, setPersonas, setScenarios } from './library-state.js';
import { looseText, randomBase36 } from './loose-values.js';
import { getPersonaById, getScenarioById } from './record-lookups.js';
import { savePersonasToStorage, saveScenariosToStorage } from './save-queue.js';

const PERSONA_GENDERS = ['male', 'female', 'custom'];

export function makePersonaId() {
  return 'persona-' + Date.now().toString(36) + '-' + randomBase36(7);
}

export function makeScenarioId() {
  return 'scenario-' + Date.now().toString(36) + '-' + randomBase36(7);
}

// The stored fields of a record; anything that is not an object has none.
function storedPersonaOrScenarioFields(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

// Ids are opaque, so any stored form is kept as text; only an empty one is replaced.
function normalizePersonaOrScenarioId(value, makeId) {
  return looseText(value).trim() || makeId();
}

export function normalizePersonaGender(value) {
  const gender = looseText(value).trim().toLowerCase();
  return PERSONA_GENDERS.includes(gender) ? gender : '';
}

/** @internal Exported for its tests. */
export function normalizePersona(persona) {
  const stored = storedPersonaOrScenarioFields(persona);
  const gender = normalizePersonaGender(stored.gender);
  return {
    id: normalizePersonaOrScenarioId(stored.id, makePersonaId),
    name: looseText(stored.name).trim(),
    imageData: keepDataImageSource(stored.imageData),
    gender: gender,
    // A custom gender text left over from an earlier choice must not outlive it.
    customGender: gender === 'custom' ? looseText(stored.customGender).trim() : '',
    pronouns: looseText(stored.pronouns).trim(),
    physicalDescription: looseText(stored.physicalDescription),
    personalityBackground: looseText(stored.personalityBackground),
    extraDetails: looseText(stored.extraDetails),
  };
}

/** @internal Exported for its tests. */
export function normalizeScenario(scenario) {
  const stored = storedPersonaOrScenarioFields(scenario);
  return {
    id: normalizePersonaOrScenarioId(stored.id, makeScenarioId),
    name: looseText(stored.name).trim(),
    imageData: keepDataImageSource(stored.imageData),
    details: looseText(stored.details),
  };
}

// Rebuilds a stored list: unnamed records go, and a repeated id is given up by the later
// record, so whatever already referred to that id keeps finding the first one.
function migratePersonaOrScenarioList(stored, normalize, makeId) {
  const kept = [];
  const usedIds = new Set();
  for (const entry of Array.isArray(stored) ? stored : []) {
    const record = normalize(entry);
    if (!record.name) continue;
    while (usedIds.has(record.id)) record.id = makeId();
    usedIds.add(record.id);
    kept.push(record);
  }
  return kept;
}

export function migrateSavedPersonas() {
  setPersonas(migratePersonaOrScenarioList(personas, normalizePersona, makePersonaId));
  savePersonasToStorage();
}

export function migrateSavedScenarios() {
  setScenarios(migratePersonaOrScenarioList(scenarios, normalizeScenario, makeScenarioId));
  saveScenariosToStorage();
}

export function getConversationPersona(conversation) {
  return conversation ? getPersonaById(conversation.personaId) : null;
}

export function getConversationScenario(conversation) {
  return conversation ? getScenarioById(conversation.scenarioId) : null;
}

function describePersonaGender(persona, unselectedText) {
  const stored = storedPersonaOrScenarioFields(persona);
  const gender = normalizePersonaGender(stored.gender);
  if (gender === 'male') return 'Male';
  if (gender === 'female') return 'Female';
  if (gender === 'custom') return looseText(stored.customGender).trim() || 'Custom gender not specified';
  return unselectedText;
}

export function getPersonaGenderForPrompt(persona) {
  return describePersonaGender(persona, 'Not specified');
}

export function getPersonaGenderDisplay(persona) {
  return describePersonaGender(persona, 'Gender not selected');
}

// Descriptions are stored as typed, so a text of blanks counts as written and is chosen.
export function getPersonaCardDescription(persona) {
  const stored = storedPersonaOrScenarioFields(persona);
  const description = [stored.physicalDescription, stored.personalityBackground, stored.extraDetails]
    .map((value) => looseText(value))
    .find((value) => value !== '');
  return shortenText(stripMarkdown(description || 'No persona details added yet.'), 130);
}

export function getScenarioCardDescription(scenario) {
  const details = looseText(storedPersonaOrScenarioFields(scenario).details);
  return shortenText(stripMarkdown(details || 'No Scenario Details added yet.'), 160);
}
