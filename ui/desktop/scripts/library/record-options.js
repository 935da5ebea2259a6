// Option lists of the persona and scenario selectors: the Profile's new-chat defaults and
// a conversation's own choice read them alike, first "none", then the library in order.

import { escapeHtml } from '../shell/markdown.js';
import { personas, scenarios } from './library-state.js';
import { looseText } from './loose-values.js';
import { getPersonaById, getScenarioById } from './record-lookups.js';

// The record found for the chosen id is the one selected, so an id that names nothing any
// more (a deleted persona or scenario) leaves the "none" option selected; entries that are
// not records cannot be chosen and are not listed.
function buildRecordOptions(noneText, records, chosen) {
  const none = `<option value=""${chosen ? '' : ' selected'}>${escapeHtml(noneText)}</option>`;
  const listed = (Array.isArray(records) ? records : [])
    .filter((record) => record && typeof record === 'object')
    .map((record) => {
      const selectedAttribute = record === chosen ? ' selected' : '';
      return `<option value="${escapeHtml(looseText(record.id))}"${selectedAttribute}>${escapeHtml(looseText(record.name))}</option>`;
    });
  return none + listed.join('');
}

export function buildProfilePersonaOptions(selectedPersonaId) {
  return buildRecordOptions('No Persona / Play as Yourself', personas, getPersonaById(selectedPersonaId));
}

export function buildProfileScenarioOptions(selectedScenarioId) {
  return buildRecordOptions('Character Scenario', scenarios, getScenarioById(selectedScenarioId));
}
