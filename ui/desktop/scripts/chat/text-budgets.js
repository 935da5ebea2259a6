// Character counts, the size checks of everything that reaches the model, their
// user-facing messages, and the context gate that every model request of a chat passes
// first. Every result is computed afresh from the library at the moment of the call.

import { characters } from '../library/library-state.js';
import { getConversationPersona, getConversationScenario, getPersonaGenderForPrompt } from '../library/personas-scenarios.js';
import { getActiveContextModeInfo, getActivePromptCharacterBudget } from '../library/profile.js';
import { getConversationCanonLocks, getConversationSceneCast } from '../library/story-tools.js';
import {
  CHARACTER_FIELD_LIMITS,
  CHARACTER_TOTAL_CHARACTER_LIMIT,
  EXTRA_DETAILS_RAG_CHARACTER_LIMIT,
  LOREBOOK_ACTIVE_CHARACTER_BUDGET,
  MEMORY_LOG_CHARACTER_LIMIT,
  PERSONA_TOTAL_CHARACTER_LIMIT,
  PINNED_MEMORIES_CHARACTER_LIMIT,
  PUBLIC_DESCRIPTION_CHARACTER_LIMIT,
  SCENARIO_DETAILS_CHARACTER_LIMIT,
  STORY_NOTE_CHARACTER_LIMIT,
} from '../library/text-limits.js';
import { formatLocaleWholeNumber } from '../shell/number-format.js';

// Room kept free for the fixed parts of the system prompt that no budget counts.
export const PERMANENT_PROMPT_CHARACTER_RESERVE = 12000;

const CHARACTER_FIELD_LABELS = Object.freeze({
  physicalDescription: 'Physical Description',
  personalityProfile: 'Personality Profile',
  scenario: 'Scenario',
  greeting: 'Greeting',
  extraDetails: 'Extra Details',
});

export const CONTEXT_LIMIT_WARNING_PREFIX = "AI chat is paused until this context is within Mirrowvale's limits. ";

// Length in UTF-16 code units, the unit of every limit.
export function countCharacters(value) {
  if (value === undefined || value === null) return 0;
  return String(value).length;
}

// Numbers in limit messages follow the user's locale, so 40000 reads 40,000 in English.
export function formatCharacterCount(value) {
  const number = Number(value);
  const whole = Number.isFinite(number) ? Math.round(number) || 0 : 0;
  return formatLocaleWholeNumber(whole);
}

/** @internal Exported for its tests. */
export function characterFieldLabel(field) {
  return Object.prototype.hasOwnProperty.call(CHARACTER_FIELD_LABELS, field) ? CHARACTER_FIELD_LABELS[field] : String(field);
}

function budgetRecordFields(value) {
  return value && typeof value === 'object' ? value : {};
}

function buildTextLimitValidation(value, limit) {
  const count = countCharacters(value);
  return { count, limit, isValid: count <= limit };
}

// Only the four fields sent with every prompt count; Extra Details is retrieved in pieces
// and has a limit of its own.
export function getCharacterAiBudget(character) {
  const record = budgetRecordFields(character);
  const fieldCounts = {};
  const fieldProblems = [];
  let total = 0;
  for (const field of Object.keys(CHARACTER_FIELD_LIMITS)) {
    const count = countCharacters(record[field]);
    const limit = CHARACTER_FIELD_LIMITS[field];
    fieldCounts[field] = count;
    total += count;
    if (count > limit) fieldProblems.push({ field, count, limit });
  }
  return {
    fieldCounts,
    total,
    totalLimit: CHARACTER_TOTAL_CHARACTER_LIMIT,
    fieldProblems,
    isValid: fieldProblems.length === 0 && total <= CHARACTER_TOTAL_CHARACTER_LIMIT,
  };
}

/** @internal Exported for its tests. */
export function getPublicDescriptionValidation(character) {
  return buildTextLimitValidation(budgetRecordFields(character).publicDescription, PUBLIC_DESCRIPTION_CHARACTER_LIMIT);
}

/** @internal Exported for its tests. */
export function getExtraDetailsRagValidation(character) {
  return buildTextLimitValidation(budgetRecordFields(character).extraDetails, EXTRA_DETAILS_RAG_CHARACTER_LIMIT);
}

export function getScenarioDetailsValidation(scenario) {
  return buildTextLimitValidation(budgetRecordFields(scenario).details, SCENARIO_DETAILS_CHARACTER_LIMIT);
}

// The gender counts as the prompt writes it, so an unset gender still costs its fallback.
export function getPersonaAiBudget(persona) {
  const record = budgetRecordFields(persona);
  const total = [
    record.name,
    getPersonaGenderForPrompt(persona),
    record.pronouns,
    record.physicalDescription,
    record.personalityBackground,
    record.extraDetails,
  ].reduce((sum, value) => sum + countCharacters(value), 0);
  return { total, totalLimit: PERSONA_TOTAL_CHARACTER_LIMIT, isValid: total <= PERSONA_TOTAL_CHARACTER_LIMIT };
}

// The Story Note counts even while it is switched off: switching it on must not be able to
// push a running chat over its limits.
export function getConversationMemoryBudget(conversation) {
  const record = budgetRecordFields(conversation);
  return {
    storyNote: countCharacters(record.storyNote),
    pinnedMemories: countCharacters(record.pinnedMemories),
    memoryLog: countCharacters(record.memoryLog),
    canonLocks: getConversationCanonLocks(conversation).reduce((sum, lock) => sum + countCharacters(lock.text), 0),
    sceneCast: getConversationSceneCast(conversation).reduce(
      (sum, member) => sum + countCharacters(member.name) + countCharacters(member.notes),
      0
    ),
  };
}

function describeCharacterLimit(subject, count, limit) {
  return `${subject} ${formatCharacterCount(count)} / ${formatCharacterCount(limit)} characters.`;
}

export function getCharacterBudgetProblemMessage(budget) {
  const sentences = budget.fieldProblems.map((problem) =>
    describeCharacterLimit(`${characterFieldLabel(problem.field)} is`, problem.count, problem.limit)
  );
  if (budget.total > budget.totalLimit) {
    sentences.push(describeCharacterLimit('Character Profile Total is', budget.total, budget.totalLimit));
  }
  return sentences.join(' ');
}

export function getPersonaBudgetProblemMessage(budget) {
  return describeCharacterLimit('Persona Total is', budget.total, budget.totalLimit);
}

export function getScenarioDetailsProblemMessage(validation) {
  return describeCharacterLimit('Scenario Details are', validation.count, validation.limit);
}

/** @internal Exported for its tests. */
export function getPublicDescriptionProblemMessage(validation) {
  return describeCharacterLimit('Public Description is', validation.count, validation.limit);
}

/** @internal Exported for its tests. */
export function getExtraDetailsRagProblemMessage(validation) {
  return (
    describeCharacterLimit('Extra Details is', validation.count, validation.limit)
    + ' Extra Details is retrieved as extended knowledge and does not count toward the Character AI Budget.'
  );
}

// The gate: the chat may ask the model for a reply only while every record it sends is
// within its limit and the permanent part of the prompt fits the active context mode.
export function getConversationContextValidation(index, conversation) {
  const characterBudget = getCharacterAiBudget(characters[index]);
  const persona = getConversationPersona(conversation);
  const personaBudget = persona ? getPersonaAiBudget(persona) : null;
  const scenario = getConversationScenario(conversation);
  const scenarioValidation = scenario ? getScenarioDetailsValidation(scenario) : null;
  const memory = getConversationMemoryBudget(conversation);

  const issues = [];
  if (!characterBudget.isValid) {
    issues.push('Character profile: ' + getCharacterBudgetProblemMessage(characterBudget));
  }
  if (personaBudget && !personaBudget.isValid) {
    issues.push('Selected persona: ' + getPersonaBudgetProblemMessage(personaBudget));
  }
  if (scenarioValidation && !scenarioValidation.isValid) {
    issues.push('Selected custom scenario: ' + getScenarioDetailsProblemMessage(scenarioValidation));
  }
  if (memory.storyNote > STORY_NOTE_CHARACTER_LIMIT) {
    issues.push(describeCharacterLimit('Story Note is', memory.storyNote, STORY_NOTE_CHARACTER_LIMIT));
  }
  if (memory.pinnedMemories > PINNED_MEMORIES_CHARACTER_LIMIT) {
    issues.push(describeCharacterLimit('Pinned Memories are', memory.pinnedMemories, PINNED_MEMORIES_CHARACTER_LIMIT));
  }
  if (memory.memoryLog > MEMORY_LOG_CHARACTER_LIMIT) {
    issues.push(describeCharacterLimit('Memory Log is', memory.memoryLog, MEMORY_LOG_CHARACTER_LIMIT));
  }

  // The character's own scenario field stays counted although custom details replace it
  // in the prompt; the lorebook room is kept whether or not the character has one.
  const estimate =
    characterBudget.total
    + (personaBudget ? personaBudget.total : 0)
    + (scenarioValidation ? scenarioValidation.count : 0)
    + memory.storyNote
    + memory.pinnedMemories
    + memory.memoryLog
    + memory.canonLocks
    + memory.sceneCast
    + LOREBOOK_ACTIVE_CHARACTER_BUDGET
    + PERMANENT_PROMPT_CHARACTER_RESERVE;
  const promptBudget = getActivePromptCharacterBudget();
  if (estimate > promptBudget) {
    issues.push(
      `${getActiveContextModeInfo().label} AI Budget is approximately ${formatCharacterCount(estimate)} / `
        + `${formatCharacterCount(promptBudget)} characters. Switch to Default Mode or reduce the selected `
        + 'character, scenario, persona, lorebook, or story memory.'
    );
  }

  return { isValid: issues.length === 0, issues };
}

// The first size limit a character breaks, as its heading and problem text joined by
// `separator`, or null. The editor's save, export and import all refuse on it, each with
// its own headings (`publicDescription`, `extraDetails`, `budget`).
export function findCharacterLimitProblem(character, headings, separator) {
  const publicDescription = getPublicDescriptionValidation(character);
  if (!publicDescription.isValid) {
    return headings.publicDescription + separator + getPublicDescriptionProblemMessage(publicDescription);
  }
  const extraDetails = getExtraDetailsRagValidation(character);
  if (!extraDetails.isValid) return headings.extraDetails + separator + getExtraDetailsRagProblemMessage(extraDetails);
  const budget = getCharacterAiBudget(character);
  if (!budget.isValid) return headings.budget + separator + getCharacterBudgetProblemMessage(budget);
  return null;
}
