// The scenario pages address a scenario by its place in the library, given by a page
// control (as text) or by code (as a number); the editor finds the scenario it opened by
// its id.

import { scenarios } from '../../library/library-state.js';
import { isStoredRecord } from '../../library/story-tools.js';
import { findEditedRecord } from '../common/edited-record.js';
import { editingScenario, editingScenarioIndex } from './scenario-editor-state.js';

// Only a whole position holding a record names a scenario, so an empty or fractional
// index never lands on some other scenario.
export function findScenarioAt(index) {
  const isBlank = index === null || index === undefined || String(index).trim() === '';
  const position = isBlank ? NaN : Number(index);
  const scenario = Number.isInteger(position) && position >= 0 ? scenarios[position] : undefined;
  return isStoredRecord(scenario) ? { position, scenario } : null;
}

// The scenario in the editor where it stands now, as { position, record }; null while
// creating and once it has left the library.
export function findEditedScenario() {
  return findEditedRecord(scenarios, editingScenarioIndex, editingScenario, { byId: true });
}
