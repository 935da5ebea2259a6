// Saving the scenario editor's draft: the controls become a `Scenario` record of exactly
// four members, the record goes into the library, and the whole library is saved. A failed
// save takes exactly that record out again.

import { getScenarioDetailsProblemMessage, getScenarioDetailsValidation } from '../../chat/text-budgets.js';
import { scenarios } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { makeScenarioId } from '../../library/personas-scenarios.js';
import { placeAndSave } from '../../library/record-placement.js';
import { describeError } from '../../shell/error-text.js';
import { describeGoneRecord } from '../common/edited-record.js';
import { getEditorValue } from '../common/editor-value.js';
import { showScenarioDetails } from './scenario-details.js';
import { editingScenario, selectedScenarioImageData, setEditedScenario } from './scenario-editor-state.js';
import { showScenarios } from './scenario-library.js';
import { findEditedScenario } from './scenario-lookup.js';

// True while a save waits for the library file. A second start in that time (a double
// click) is refused at once, so a new scenario is never added twice; the button shows it.
let scenarioSaveRunning = false;

function setSaveButtonBusy(isBusy) {
  const button = document.getElementById('scenarioSaveButton');
  if (button) button.disabled = isBusy;
}

// The id stays on edit, so every chat that selected the scenario uses the new details from
// its next reply on.
function buildScenarioRecord(stored, name, details) {
  return {
    id: (stored && looseText(stored.id)) || makeScenarioId(),
    name: name,
    imageData: selectedScenarioImageData,
    details: details,
  };
}

export async function saveScenario() {
  if (scenarioSaveRunning) return;
  const name = getEditorValue('scenarioName').trim();
  const details = getEditorValue('scenarioDetails').trim();
  if (!name) {
    alert('Please enter a scenario name first.');
    return;
  }
  if (!details) {
    alert('Please add Scenario Details before saving.');
    return;
  }

  // An edit replaces the scenario it opened, wherever that scenario stands now. One that
  // left the library meanwhile is neither brought back nor replaced by another, and the
  // draft stays in the editor.
  const found = findEditedScenario();
  if (editingScenario && !found) {
    alert(describeGoneRecord(editingScenario, name));
    return;
  }
  const stored = found ? found.record : null;
  const record = buildScenarioRecord(stored, name, details);
  const validation = getScenarioDetailsValidation(record);
  if (!validation.isValid) {
    alert('Scenario Details are too long for Mirrowvale.\n\n' + getScenarioDetailsProblemMessage(validation));
    return;
  }

  scenarioSaveRunning = true;
  setSaveButtonBusy(true);
  try {
    await placeAndSave(scenarios, record, stored);
  } catch (error) {
    alert('Mirrowvale could not save this scenario to its library file. No changes were kept.\n\n' + describeError(error));
    return;
  } finally {
    scenarioSaveRunning = false;
    setSaveButtonBusy(false);
  }

  alert(name + (stored ? ' was updated!' : ' was saved!'));
  setEditedScenario(null, null);
  const savedIndex = scenarios.indexOf(record);
  if (savedIndex === -1) showScenarios();
  else showScenarioDetails(savedIndex);
}
