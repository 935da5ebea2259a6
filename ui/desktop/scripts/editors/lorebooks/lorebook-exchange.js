// Lorebook exchange files: the Export Lorebook button of the details page and the Import
// Lorebook button of the Lorebook Library with the chooser it opens.

import {
  buildExchangeFileText,
  buildPortableLorebook,
  EXCHANGE_MEDIA_TYPE,
  formatExportTime,
  getExchangeFileName,
  LOREBOOK_EXCHANGE,
  normalizeImportedLorebook,
  parseExchangeFileText,
  readLorebookExchangeMember,
} from '../../library/exchange-formats.js';
import { writeExportAndReport } from '../../library/export-writer.js';
import { lorebooks } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { getLorebookValidation } from '../../library/lorebook-validation.js';
import { placeAndSave } from '../../library/record-placement.js';
import { describeError } from '../../shell/error-text.js';
import { openExchangeChooser, runExchangeImport } from '../common/exchange-import.js';
import { showLorebookDetails } from './lorebook-details.js';
import { showLorebooks } from './lorebook-library.js';
import { findLorebookAt } from './lorebook-lookup.js';

export async function exportLorebook(index) {
  const found = findLorebookAt(index);
  if (!found) {
    showLorebooks();
    return;
  }
  const { lorebook } = found;
  const validation = getLorebookValidation(lorebook);
  if (!validation.isValid) {
    alert('This Lorebook cannot be exported until it is corrected:\n\n' + validation.errors.join('\n'));
    return;
  }
  const file = {
    name: getExchangeFileName(LOREBOOK_EXCHANGE, lorebook.name),
    contents: buildExchangeFileText(LOREBOOK_EXCHANGE, buildPortableLorebook(lorebook), formatExportTime()),
    mediaType: EXCHANGE_MEDIA_TYPE,
  };
  await writeExportAndReport(file, looseText(lorebook.name) + ' was exported.', 'Mirrowvale could not export this lorebook.');
}

async function importLorebookText(text) {
  const record = normalizeImportedLorebook(readLorebookExchangeMember(parseExchangeFileText(text)));
  const validation = getLorebookValidation(record);
  if (!validation.isValid) throw new Error(validation.errors.join('\n'));
  try {
    await placeAndSave(lorebooks, record);
  } catch (error) {
    throw new Error('Mirrowvale could not save this import to its library file.\n\n' + describeError(error));
  }
  alert(record.name + ' was imported!');
  showLorebookDetails(lorebooks.indexOf(record));
}

export function importLorebook(event) {
  return runExchangeImport(
    event,
    { readFailure: 'Mirrowvale could not read that Lorebook file.', fallback: 'That file is not a valid Mirrowvale Lorebook.' },
    importLorebookText
  );
}

export function triggerLorebookImport() {
  openExchangeChooser('importLorebookFile');
}
