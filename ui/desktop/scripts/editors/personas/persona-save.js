// Saving the persona editor's draft: the controls become a `Persona` record with a fixed
// list of members, the record goes into the library, and the whole library is saved. A
// failed save takes exactly that record out again.

import { getPersonaAiBudget, getPersonaBudgetProblemMessage } from '../../chat/text-budgets.js';
import { personas } from '../../library/library-state.js';
import { makePersonaId, normalizePersonaGender } from '../../library/personas-scenarios.js';
import { placeAndSave } from '../../library/record-placement.js';
import { describeError } from '../../shell/error-text.js';
import { describeGoneRecord } from '../common/edited-record.js';
import { getEditorValue } from '../common/editor-value.js';
import { showPersonaDetails } from './persona-details.js';
import { clearEditedPersona, editingPersona, selectedPersonaImageData } from './persona-editor-state.js';
import { findEditedPersona } from './persona-lookup.js';

const SAVE_BUTTON_ID = 'personaSaveButton';

// True while a save waits for the library file. A second start in that time (a double
// click) is refused at once, so a new persona is never added twice.
let personaSaveRunning = false;

function setSaveButtonBusy(isBusy) {
  const button = document.getElementById(SAVE_BUTTON_ID);
  if (button) button.disabled = isBusy;
}

function readPersonaDraft() {
  return {
    name: getEditorValue('personaName').trim(),
    gender: normalizePersonaGender(getEditorValue('personaGender')),
    customGender: getEditorValue('personaCustomGender').trim(),
    pronouns: getEditorValue('personaPronouns').trim(),
    physicalDescription: getEditorValue('personaPhysicalDescription').trim(),
    personalityBackground: getEditorValue('personaPersonalityBackground').trim(),
    extraDetails: getEditorValue('personaExtraDetails').trim(),
  };
}

// The first refusal the draft earns, or null.
function findDraftProblem(draft) {
  if (!draft.name) return 'Please enter a persona name first.';
  if (!draft.gender) return "Please select this persona's gender.";
  if (draft.gender === 'custom' && !draft.customGender) return 'Please enter a custom gender for this persona.';
  return null;
}

function buildPersonaRecord(draft, id) {
  return {
    id: id,
    name: draft.name,
    imageData: selectedPersonaImageData,
    gender: draft.gender,
    customGender: draft.gender === 'custom' ? draft.customGender : '',
    pronouns: draft.pronouns,
    physicalDescription: draft.physicalDescription,
    personalityBackground: draft.personalityBackground,
    extraDetails: draft.extraDetails,
  };
}

export async function savePersona() {
  if (personaSaveRunning) return false;
  const draft = readPersonaDraft();
  const problem = findDraftProblem(draft);
  if (problem) {
    alert(problem);
    return false;
  }

  // An edit replaces the persona it opened, wherever that persona stands now. One that
  // left the library meanwhile is neither brought back nor replaced by another, and the
  // draft stays in the editor.
  const found = findEditedPersona();
  if (editingPersona && !found) {
    alert(describeGoneRecord(editingPersona, draft.name));
    return false;
  }
  const stored = found ? found.record : null;
  const record = buildPersonaRecord(draft, stored ? stored.id : makePersonaId());
  const budget = getPersonaAiBudget(record);
  if (!budget.isValid) {
    alert("This persona is too large for Mirrowvale's included local AI.\n\n" + getPersonaBudgetProblemMessage(budget));
    return false;
  }

  personaSaveRunning = true;
  setSaveButtonBusy(true);
  try {
    await placeAndSave(personas, record, stored);
  } catch (error) {
    alert('Mirrowvale could not save this persona to its library file. No changes were kept.\n\n' + describeError(error));
    return false;
  } finally {
    personaSaveRunning = false;
    setSaveButtonBusy(false);
  }

  alert(draft.name + (stored ? ' was updated!' : ' was saved!'));
  clearEditedPersona();
  showPersonaDetails(personas.indexOf(record));
  return true;
}
