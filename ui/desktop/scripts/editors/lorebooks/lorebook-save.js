// Saving the lorebook editor's draft: the controls become a `Lorebook` record of exactly
// four members, the record goes into the library if it passes the lorebook rules, and the
// whole library is saved. A failed save takes exactly that record out again.

import { lorebooks } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { getLorebookValidation } from '../../library/lorebook-validation.js';
import { makeLorebookId } from '../../library/lorebooks.js';
import { placeAndSave } from '../../library/record-placement.js';
import { describeError } from '../../shell/error-text.js';
import { describeGoneRecord } from '../common/edited-record.js';
import { getEditorValue } from '../common/editor-value.js';
import { showLorebookDetails } from './lorebook-details.js';
import { editingLorebook, selectedLorebookImageData, setEditedLorebook } from './lorebook-editor-state.js';
import { collectLorebookEntriesFromEditor } from './lorebook-entries.js';
import { showLorebooks } from './lorebook-library.js';
import { findEditedLorebook, getLorebookDisplayName } from './lorebook-lookup.js';

// True while a save waits for the library file. A second start in that time (a double
// click) is refused at once, so a new lorebook is never added twice.
let lorebookSaveRunning = false;

function setSaveButtonBusy(isBusy) {
  const button = document.getElementById('lorebookSaveButton');
  if (button) button.disabled = isBusy;
}

// The id stays the same through every edit, so the characters that link the lorebook
// use its new entries from their next reply on.
function buildLorebookRecord(stored) {
  return {
    id: (stored && looseText(stored.id)) || makeLorebookId(),
    name: getEditorValue('lorebookName').trim(),
    imageData: selectedLorebookImageData,
    entries: collectLorebookEntriesFromEditor(),
  };
}

export async function saveLorebook() {
  if (lorebookSaveRunning) return;
  // An edit replaces the lorebook it opened, wherever that lorebook stands now. One that
  // left the library meanwhile is neither brought back nor replaced by another, and the
  // draft stays in the editor.
  const found = findEditedLorebook();
  const stored = found ? found.record : null;
  const record = buildLorebookRecord(stored);
  if (editingLorebook && !found) {
    alert(describeGoneRecord(editingLorebook, getLorebookDisplayName(record)));
    return;
  }
  const validation = getLorebookValidation(record);
  if (!validation.isValid) {
    alert('Mirrowvale could not save this Lorebook:\n\n' + validation.errors.join('\n'));
    return;
  }

  lorebookSaveRunning = true;
  setSaveButtonBusy(true);
  try {
    await placeAndSave(lorebooks, record, stored);
  } catch (error) {
    alert('Mirrowvale could not save this Lorebook. No changes were kept.\n\n' + describeError(error));
    return;
  } finally {
    lorebookSaveRunning = false;
    setSaveButtonBusy(false);
  }

  setEditedLorebook(null, null);
  alert(record.name + (stored ? ' was updated!' : ' was saved!'));
  const savedIndex = lorebooks.indexOf(record);
  if (savedIndex === -1) showLorebooks();
  else showLorebookDetails(savedIndex);
}
