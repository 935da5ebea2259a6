// Finds a persona, scenario or lorebook of the library by its id; null when there is none. Ids are
// compared as text, and entries that are not records never match.

import { lorebooks, personas, scenarios } from './library-state.js';

function findRecordById(records, id) {
  const key = id ? String(id) : '';
  if (!key || !Array.isArray(records)) return null;
  return records.find((record) => record && typeof record === 'object' && record.id === key) || null;
}

export function getPersonaById(id) {
  return findRecordById(personas, id);
}

export function getScenarioById(id) {
  return findRecordById(scenarios, id);
}

export function getLorebookById(id) {
  return findRecordById(lorebooks, id);
}
