'use strict';

// Finds a persona, scenario or lorebook of the library by its id; null when there is none. Ids are
// compared as text, and entries that are not records never match.
function findRecordById(records, id) {
  const key = id ? String(id) : '';
  if (!key || !Array.isArray(records)) return null;
  return records.find((record) => record && typeof record === 'object' && record.id === key) || null;
}

function getPersonaById(id) {
  return findRecordById(personas, id);
}

function getScenarioById(id) {
  return findRecordById(scenarios, id);
}

function getLorebookById(id) {
  return findRecordById(lorebooks, id);
}
