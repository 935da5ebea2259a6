// Character exchange files: the Export Character button of the details page, the rail's
// Import Character entry and the chooser it opens.

import { findCharacterLimitProblem } from '../../chat/text-budgets.js';
import { findCharacterAt, normalizeImportedCharacter } from '../../library/characters.js';
import {
  buildExchangeFileText,
  buildPortableCharacter,
  CHARACTER_EXCHANGE,
  EXCHANGE_MEDIA_TYPE,
  formatExportTime,
  getExchangeFileName,
  parseExchangeFileText,
  readCharacterExchangeMember,
} from '../../library/exchange-formats.js';
import { writeExportAndReport } from '../../library/export-writer.js';
import { characters } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { getNewChatDefaults } from '../../library/profile.js';
import { placeAndSave } from '../../library/record-placement.js';
import { describeError } from '../../shell/error-text.js';
import { openExchangeChooser, runExchangeImport } from '../common/exchange-import.js';
import { showCharacterDetails } from './character-details.js';

// A character over a limit could not chat in the library that imports it either, so
// export and import refuse the same characters.
const EXPORT_REFUSALS = {
  publicDescription:
    "This character's Public Description is too long for Mirrowvale and cannot be exported until it is shortened.",
  extraDetails:
    "This character's Extra Details is too large for Mirrowvale's extended knowledge system and cannot be exported until it is shortened.",
  budget: "This character is too large for Mirrowvale's included local AI and cannot be exported until it is shortened.",
};

const IMPORT_REFUSALS = {
  publicDescription: "This character's Public Description is too long for Mirrowvale.",
  extraDetails: "This character's Extra Details exceeds Mirrowvale's extended knowledge limit.",
  budget: "This character is too large for Mirrowvale's included local AI.",
};

export async function exportCharacter(index) {
  const found = findCharacterAt(index);
  if (!found) return;
  const { character } = found;
  const refusal = findCharacterLimitProblem(character, EXPORT_REFUSALS, '\n\n');
  if (refusal) {
    alert(refusal);
    return;
  }
  const portable = buildPortableCharacter(character, getNewChatDefaults());
  const file = {
    name: getExchangeFileName(CHARACTER_EXCHANGE, character.name),
    contents: buildExchangeFileText(CHARACTER_EXCHANGE, portable, formatExportTime()),
    mediaType: EXCHANGE_MEDIA_TYPE,
  };
  await writeExportAndReport(
    file,
    looseText(character.name) + ' was exported. Chats were not included in the export.',
    'Mirrowvale could not export this character.'
  );
}

async function importCharacterText(text) {
  const record = normalizeImportedCharacter(readCharacterExchangeMember(parseExchangeFileText(text)));
  if (!record.name) throw new Error('Character name is missing.');
  const problem = findCharacterLimitProblem(record, IMPORT_REFUSALS, ' ');
  if (problem) throw new Error(problem);
  try {
    await placeAndSave(characters, record);
  } catch (error) {
    throw new Error(
      'Mirrowvale could not save this import to its library file on disk. The character was not added.\n\n' + describeError(error)
    );
  }
  alert(record.name + ' was imported!');
  showCharacterDetails(characters.indexOf(record));
}

export function importCharacter(event) {
  return runExchangeImport(
    event,
    { readFailure: 'Mirrowvale could not read that file.', fallback: 'That file is not a valid Mirrowvale character file.' },
    importCharacterText
  );
}

export function triggerImport() {
  openExchangeChooser('importCharacterFile');
}
