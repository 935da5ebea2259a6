// Scenario exchange files: the Export Scenario button of the details page and the Import
// Scenario button of the Scenario Library with the chooser it opens.

import { getScenarioDetailsProblemMessage, getScenarioDetailsValidation } from '../../chat/text-budgets.js';
import {
  buildExchangeFileText,
  buildPortableScenario,
  EXCHANGE_MEDIA_TYPE,
  formatExportTime,
  getExchangeFileName,
  normalizeImportedScenario,
  parseExchangeFileText,
  readScenarioExchangeMember,
  SCENARIO_EXCHANGE,
} from '../../library/exchange-formats.js';
import { writeExportAndReport } from '../../library/export-writer.js';
import { scenarios } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { placeAndSave } from '../../library/record-placement.js';
import { describeError } from '../../shell/error-text.js';
import { openExchangeChooser, runExchangeImport } from '../common/exchange-import.js';
import { showScenarioDetails } from './scenario-details.js';
import { findScenarioOrShowLibrary } from './scenario-library.js';

export async function exportScenario(index) {
  const found = findScenarioOrShowLibrary(index);
  if (!found) return;
  const { scenario } = found;
  const name = looseText(scenario.name).trim();
  if (!name) {
    alert('This scenario needs a name before it can be exported.');
    return;
  }
  const validation = getScenarioDetailsValidation(scenario);
  if (!validation.isValid) {
    alert(
      "This scenario's Details are too long for Mirrowvale and cannot be exported until they are shortened.\n\n"
        + getScenarioDetailsProblemMessage(validation)
    );
    return;
  }
  const file = {
    name: getExchangeFileName(SCENARIO_EXCHANGE, scenario.name),
    contents: buildExchangeFileText(SCENARIO_EXCHANGE, buildPortableScenario(scenario), formatExportTime()),
    mediaType: EXCHANGE_MEDIA_TYPE,
  };
  await writeExportAndReport(
    file,
    name + ' was exported. Chats using this scenario were not included.',
    'Mirrowvale could not export this scenario.'
  );
}

function findImportProblem(record) {
  if (!record.name) return 'Scenario name is missing.';
  if (!record.details.trim()) return 'Scenario Details are missing.';
  const validation = getScenarioDetailsValidation(record);
  if (!validation.isValid) return 'This scenario is too large for Mirrowvale. ' + getScenarioDetailsProblemMessage(validation);
  return null;
}

async function importScenarioText(text) {
  const record = normalizeImportedScenario(readScenarioExchangeMember(parseExchangeFileText(text)));
  const problem = findImportProblem(record);
  if (problem) throw new Error(problem);
  try {
    await placeAndSave(scenarios, record);
  } catch (error) {
    throw new Error(
      'Mirrowvale could not save this scenario to its library file on disk. The scenario was not added.\n\n'
        + describeError(error)
    );
  }
  alert(record.name + ' was imported!');
  showScenarioDetails(scenarios.indexOf(record));
}

export function importScenario(event) {
  return runExchangeImport(
    event,
    {
      readFailure: 'Mirrowvale could not read that scenario file.',
      fallback: 'That file is not a valid Mirrowvale scenario file.',
    },
    importScenarioText
  );
}

export function triggerScenarioImport() {
  openExchangeChooser('importScenarioFile');
}
