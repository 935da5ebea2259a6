// Lorebook records: a named set of entries, each a piece of world knowledge that reaches
// the prompt when one of its keywords occurs in the recent chat.

import { keepDataImageSource } from './image-sources.js';
import { lorebooks, setLorebooks } from './library-state.js';
import { looseNumber, looseText, randomBase36 } from './loose-values.js';
import { LOREBOOK_MAX_ENTRIES } from './text-limits.js';

export function makeLorebookId() {
  return 'lorebook-' + Date.now().toString(36) + '-' + randomBase36(7);
}

export function makeLorebookEntryId() {
  return 'entry-' + Date.now().toString(36) + '-' + randomBase36(5);
}

function isLorebookObject(value) {
  return typeof value === 'object' && value !== null;
}

// The normalisers only give every field its type. The limits of a saved lorebook are
// checked by the editor and the import before they store one, so nothing is cut or
// dropped here.
/** @internal Exported for its tests. */
export function normalizeLorebookEntry(entry) {
  const stored = isLorebookObject(entry) ? entry : {};
  const priority = looseNumber(stored.priority);
  return {
    id: looseText(stored.id) || makeLorebookEntryId(),
    name: looseText(stored.name).trim(),
    keywords: looseText(stored.keywords).trim(),
    details: looseText(stored.details).trim(),
    priority: Number.isInteger(priority) ? priority : 1,
  };
}

export function normalizeLorebook(lorebook) {
  const stored = isLorebookObject(lorebook) ? lorebook : {};
  // Array.from rather than map, so a hole in a stored list becomes an empty entry too.
  const entries = Array.isArray(stored.entries)
    ? Array.from(stored.entries.slice(0, LOREBOOK_MAX_ENTRIES), normalizeLorebookEntry)
    : [];
  return {
    id: looseText(stored.id) || makeLorebookId(),
    name: looseText(stored.name).trim(),
    imageData: keepDataImageSource(stored.imageData),
    entries: entries,
  };
}

// Lorebooks written by this app are already normalised; this pass repairs the ones that
// came from browser storage or were edited by hand.
export function migrateSavedLorebooks() {
  const stored = Array.isArray(lorebooks) ? lorebooks : [];
  setLorebooks(stored.filter(isLorebookObject).map(normalizeLorebook));
}
