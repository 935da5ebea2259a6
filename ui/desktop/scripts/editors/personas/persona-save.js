// Saving the persona editor's draft: the controls become a `Persona` record with a fixed
// list of members, the record goes into the library, and the whole library is saved. A
// failed save takes exactly that record out again.

import { getPersonaAiBudget, getPersonaBudgetProblemMessage } from '../../chat/text-budgets.js';
import { personas } from '../../library/library-state.js';
import { makePersonaId, normalizePersonaGender } from '../../library/personas-scenarios.js';
import { placeAndSave } from '../../library/record-placement.js';
import { describeError } from '../../shell/error-text.js';
import { getEditorValue } from '../common/editor-value.js';
import { showPersonaDetails } from './persona-details.js';
import {
  editingPersonaId,
  editingPersonaIndex,
  selectedPersonaImageData,
  setEditingPersonaIndex,
} from './persona-editor-state.js';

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

// Where the edited persona is now: at its index, unless the personas before it changed
// while the editor was open; -1 while creating, or when the persona has gone. A persona
// that went away comes back as a new one rather than replacing whichever persona has
// taken its place.
function findEditedPersonaPosition() {
  if (editingPersonaIndex === null) return -1;
  const atIndex = personas[editingPersonaIndex];
  if (atIndex && atIndex.id === editingPersonaId) return editingPersonaIndex;
  return personas.findIndex((persona) => persona && persona.id === editingPersonaId);
}

export async function savePersona() {
  if (personaSaveRunning) return false;
  const draft = readPersonaDraft();
  const problem = findDraftProblem(draft);
  if (problem) {
    alert(problem);
    return false;
  }

  const position = findEditedPersonaPosition();
  const stored = position === -1 ? null : personas[position];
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
  setEditingPersonaIndex(null);
  showPersonaDetails(personas.indexOf(record));
  return true;
}
