// The rules a lorebook must meet before it is saved, exported or imported. They are pure
// functions of the record, so the editor, the exchange files and the chat judge a lorebook
// the same way, and a stored lorebook from older data can be shown with its problems
// instead of being refused.

import { looseNumber, looseText } from './loose-values.js';
import { LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT, LOREBOOK_MAX_ENTRIES } from './text-limits.js';
import { formatLocaleWholeNumber } from '../shell/number-format.js';

const LOWEST_PRIORITY = 1;
const HIGHEST_PRIORITY = 100;

// A record without an entry list (older data, a hand-edited file) is treated as one with
// no entries; a hole or a value that is no record counts as an empty entry.
export function getLorebookEntryList(lorebook) {
  const entries = lorebook && typeof lorebook === 'object' && Array.isArray(lorebook.entries) ? lorebook.entries : [];
  return Array.from(entries, (entry) => (entry && typeof entry === 'object' ? entry : {}));
}

// The priority as the chat orders entries by it: an empty field reads as 0, which no valid
// entry uses.
export function getLorebookEntryPriority(entry) {
  return looseNumber(entry && typeof entry === 'object' ? entry.priority : undefined);
}

function isFilled(value) {
  return looseText(value).trim() !== '';
}

// `entries` is the whole list the entry belongs to, and `entryIndex` the entry's own place
// in it, so an entry never counts as repeating its own priority.
export function getLorebookEntryValidation(entry, entries, entryIndex) {
  const record = entry && typeof entry === 'object' ? entry : {};
  const details = looseText(record.details);
  const priority = getLorebookEntryPriority(record);
  const others = Array.isArray(entries) ? entries : [];
  return {
    validName: isFilled(record.name),
    validKeywords: isFilled(record.keywords),
    detailsCount: details.length,
    validDetails: details.trim() !== '' && details.length <= LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT,
    priority: priority,
    validPriority: Number.isInteger(priority) && priority >= LOWEST_PRIORITY && priority <= HIGHEST_PRIORITY,
    duplicatePriority: others.some((other, index) => index !== entryIndex && getLorebookEntryPriority(other) === priority),
  };
}

function entryErrors(validation, number) {
  const errors = [];
  if (!validation.validName) errors.push(`Entry ${number} needs an Entry Name.`);
  if (!validation.validKeywords) errors.push(`Entry ${number} needs at least one Keyword.`);
  if (!validation.validDetails) {
    errors.push(
      `Entry ${number} needs Details within ${formatLocaleWholeNumber(LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT)} characters.`
    );
  }
  // A priority that is out of range is wrong whether or not another entry shares it, so
  // the repeat is only named for a priority that would otherwise be fine.
  if (!validation.validPriority) {
    errors.push(`Entry ${number} needs a Priority from ${LOWEST_PRIORITY} to ${HIGHEST_PRIORITY}.`);
  } else if (validation.duplicatePriority) {
    errors.push(`Entry ${number} repeats Priority ${validation.priority}. Each entry must use a different Priority.`);
  }
  return errors;
}

export function getLorebookValidation(lorebook) {
  const name = lorebook && typeof lorebook === 'object' ? lorebook.name : '';
  const entries = getLorebookEntryList(lorebook);
  const errors = [];
  if (!isFilled(name)) errors.push('Lorebook name is required.');
  if (entries.length > LOREBOOK_MAX_ENTRIES) {
    errors.push(`A Lorebook can contain no more than ${LOREBOOK_MAX_ENTRIES} entries.`);
  }
  entries.forEach((entry, index) => {
    errors.push(...entryErrors(getLorebookEntryValidation(entry, entries, index), index + 1));
  });
  return { isValid: errors.length === 0, errors: errors };
}
