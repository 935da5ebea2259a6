// Two prompt pieces that bring the current moment of the story into the prompt: the
// Immediate Continuity Check that replaces the newest user turn, and the lorebook entries
// whose keywords occur in the latest messages.

import { looseFlag, looseNumber, looseText } from '../library/loose-values.js';
import { getActiveContinuityCharacterBudget, getActiveContinuityMessageCount } from '../library/profile.js';
import { getLorebookById } from '../library/record-lookups.js';
import { LOREBOOK_ACTIVE_CHARACTER_BUDGET, LOREBOOK_ACTIVE_ENTRY_LIMIT } from '../library/text-limits.js';
import { selectNewestMessagesWithinCharacterBudget } from './history-selection.js';
import { countCharacters } from './text-budgets.js';

// How many of the newest stored messages the lorebook keywords are looked for in.
const LOREBOOK_SCAN_MESSAGE_COUNT = 8;

const IMMEDIATE_CONTINUITY_RULE_LINES = Object.freeze([
  '## Immediate Continuity Check',
  'This is silent internal reference, not dialogue. Read the recent roleplay excerpt and preserve only facts explicitly established there that still apply now.',
  'When relevant, track location, who is present, recent actions and who performed them, current position or distance, clothing or object changes, injuries or restraints, plans, discoveries, and emotional shifts.',
  'Do not invent facts for categories that are not established. Do not assume touching, undressing, a sexual situation, a body position, an injury, an object, or a relationship detail unless the recent roleplay explicitly establishes it.',
  'If the excerpt conflicts, the newest explicit user-authored fact controls. An earlier assistant contradiction or mistake does not create a valid change of scene state.',
  'The newest user message below is already completed. Preserve its actor, target, outcome, and immediate consequences exactly. Do not reverse, mirror, or reassign its action.',
  'Do not mention this continuity check or summarize it in the reply.',
]);

function continuityMessageText(message) {
  return message && typeof message === 'object' ? looseText(message.text) : '';
}

// The text of the newest user turn: the newest message itself wrapped in the continuity
// rules and an excerpt of the messages before it. The model is told to take the user's
// newest action as done, so it does not undo or re-perform it.
export function buildImmediateContinuityUserMessage(recentMessages) {
  const list = Array.isArray(recentMessages) ? recentMessages : [];
  const kept = list.filter((message) => continuityMessageText(message).trim() !== '');
  if (kept.length === 0) return '';
  const newest = kept[kept.length - 1];
  if (newest.role !== 'user') return continuityMessageText(newest);

  const messageCount = getActiveContinuityMessageCount();
  const characterBudget = getActiveContinuityCharacterBudget();
  const newestKept = kept.slice(Math.max(0, kept.length - messageCount));
  const excerpt = selectNewestMessagesWithinCharacterBudget(newestKept, characterBudget)
    .map((message) => {
      const speaker = message.role === 'character' ? '{{char}}' : '{{user}}';
      return speaker + ':\n' + continuityMessageText(message).trim();
    })
    .join('\n\n');

  return [
    ...IMMEDIATE_CONTINUITY_RULE_LINES,
    '',
    `### Recent Roleplay Excerpt (up to ${messageCount} newest messages)`,
    excerpt,
    '',
    '### Newest User Message (already completed)',
    continuityMessageText(newest),
  ].join('\n');
}

// Case folding of ASCII letters only, as every pattern match on user text does.
function lowerCaseAscii(text) {
  return text.replace(/[A-Z]+/g, (letters) => letters.toLowerCase());
}

// A keyword of ASCII letters and digits matches whole words only, so "sword" does not fire
// on "swords"; any other keyword is taken literally as a substring.
/** @internal Exported for its tests. */
export function doesLorebookKeywordMatch(text, keyword) {
  const needle = lowerCaseAscii(looseText(keyword).trim());
  const haystack = lowerCaseAscii(looseText(text));
  if (needle === '' || haystack === '') return false;
  if (!/^[a-z0-9]+(?:\s+[a-z0-9]+)*$/.test(needle)) return haystack.includes(needle);
  const words = needle.split(/\s+/);
  return new RegExp('(?:^|[^a-z0-9])' + words.join('\\s+') + '(?![a-z0-9])').test(haystack);
}

function splitLorebookKeywords(keywords) {
  return looseText(keywords)
    .split(/[\r\n,;|]+/)
    .map((keyword) => keyword.trim())
    .filter((keyword) => keyword !== '');
}

function lorebookEntryPriority(entry) {
  const priority = looseNumber(entry.priority);
  return Number.isFinite(priority) ? priority : 0;
}

// The entries of the character's lorebook to place in this prompt: keyword matches in the
// latest messages, highest priority first, within the entry count and the details budget.
/** @internal Exported for its tests. */
export function getActiveLorebookEntries(character, conversation) {
  if (!character || typeof character !== 'object' || !looseFlag(character.lorebookEnabled)) return [];
  const lorebook = getLorebookById(character.lorebookId);
  if (!lorebook || !Array.isArray(lorebook.entries)) return [];

  const messages = conversation && Array.isArray(conversation.messages) ? conversation.messages : [];
  const scanText = messages
    .slice(Math.max(0, messages.length - LOREBOOK_SCAN_MESSAGE_COUNT))
    .map(continuityMessageText)
    .join('\n');

  // Array sort is stable, so matches of equal priority keep their lorebook order.
  const matches = Array.from(lorebook.entries)
    .filter((entry) => entry && typeof entry === 'object')
    .filter((entry) => splitLorebookKeywords(entry.keywords).some((keyword) => doesLorebookKeywordMatch(scanText, keyword)))
    .sort((first, second) => lorebookEntryPriority(second) - lorebookEntryPriority(first));

  // An entry too long for what is left is passed over, so a shorter one further down
  // can still use the remaining room.
  const chosen = [];
  let usedCharacters = 0;
  for (const entry of matches) {
    if (chosen.length >= LOREBOOK_ACTIVE_ENTRY_LIMIT) break;
    const details = looseText(entry.details).trim();
    const length = countCharacters(details);
    if (details === '' || usedCharacters + length > LOREBOOK_ACTIVE_CHARACTER_BUDGET) continue;
    chosen.push(entry);
    usedCharacters += length;
  }
  return chosen;
}

// The body of the prompt section "## Active Lorebook Entries".
export function buildActiveLorebookReference(character, conversation) {
  const entries = getActiveLorebookEntries(character, conversation);
  if (entries.length === 0) return 'No Lorebook entries are currently relevant.';
  return entries
    .map((entry) => '### ' + (looseText(entry.name).trim() || 'Unnamed Entry') + '\n' + looseText(entry.details))
    .join('\n\n');
}
