// Save Defaults on the Profile page: the page's controls laid over the stored Profile,
// checked, stored and saved with the whole library.

import {
  getPersonaAiBudget,
  getPersonaBudgetProblemMessage,
  getScenarioDetailsProblemMessage,
  getScenarioDetailsValidation,
} from '../../chat/text-budgets.js';
import { setProfilePreferences } from '../../library/library-state.js';
import { getNewChatDefaults, normalizeCreatorId, normalizeProfilePreferences } from '../../library/profile.js';
import { getPersonaById, getScenarioById } from '../../library/record-lookups.js';
import { saveMirrowvaleData } from '../../library/save-queue.js';
import { describeError } from '../../shell/error-text.js';
import { cacheStartupAnimationPreference } from '../../shell/startup-intro.js';

const PROFILE_SAVED_MESSAGE =
  'Saved. New-chat defaults apply to new chats. '
  + 'Runtime package and context settings apply the next time Mirrowvale loads a model.';

// True while a save waits for the library file; a second press in that time is refused,
// so one press is one save.
let profileSaveRunning = false;

// A control missing from the page stands for its default, so a page drawn without one
// still saves a whole Profile.
function readSelect(id, fallback) {
  const control = document.getElementById(id);
  return control ? control.value : fallback;
}

function readSwitch(id) {
  const control = document.getElementById(id);
  return control ? control.checked : true;
}

function readText(id) {
  const control = document.getElementById(id);
  return control ? control.value : null;
}

function readProfileControls(current) {
  const exportFolder = readText('profileExportFolderPath');
  const creatorId = readText('profileCreatorId');
  return {
    defaultModelId: readSelect('profileDefaultModel', 'casual'),
    defaultReasoningEnabled: readSelect('profileDefaultReasoning', 'off') === 'on',
    defaultPersonaId: readSelect('profileDefaultPersona', ''),
    defaultScenarioId: readSelect('profileDefaultScenario', ''),
    defaultLustScale: readSelect('profileDefaultLustScale', 'default'),
    modelPackage: readSelect('profileModelPackage', 'standard'),
    contextMode: readSelect('profileContextMode', 'default'),
    runMode: readSelect('profileRunMode', 'gpu'),
    exportFolderPath: exportFolder === null ? current.exportFolderPath : exportFolder.trim(),
    creatorId: creatorId === null ? current.creatorId : normalizeCreatorId(creatorId),
    startupAnimationEnabled: readSwitch('profileStartupAnimationEnabled'),
    checkForUpdatesOnLaunch: readSwitch('profileCheckForUpdatesOnLaunch'),
  };
}

// The refusal of a default that would not fit the model, or null. A default that names
// no record is no refusal: the normaliser drops it.
function findDefaultSizeProblem(values) {
  const persona = getPersonaById(values.defaultPersonaId);
  if (persona) {
    const budget = getPersonaAiBudget(persona);
    if (!budget.isValid) {
      return "That default Persona is too large for Mirrowvale's included local AI.\n\n" + getPersonaBudgetProblemMessage(budget);
    }
  }
  const scenario = getScenarioById(values.defaultScenarioId);
  if (scenario) {
    const validation = getScenarioDetailsValidation(scenario);
    if (!validation.isValid) {
      return 'That default Scenario is too large for Mirrowvale.\n\n' + getScenarioDetailsProblemMessage(validation);
    }
  }
  return null;
}

function setSaveButtonBusy(isBusy) {
  const button = document.getElementById('profileSaveButton');
  if (button) button.disabled = isBusy;
}

// A failed save keeps the new values in memory: the next save that succeeds writes them.
export async function saveProfileDefaults() {
  if (profileSaveRunning) return;
  const current = getNewChatDefaults();
  const values = readProfileControls(current);
  const problem = findDefaultSizeProblem(values);
  if (problem) {
    alert(problem);
    return;
  }
  const profile = normalizeProfilePreferences({ ...current, ...values });
  setProfilePreferences(profile);
  cacheStartupAnimationPreference(profile.startupAnimationEnabled);
  profileSaveRunning = true;
  setSaveButtonBusy(true);
  try {
    await saveMirrowvaleData();
    const status = document.getElementById('profileSaveStatus');
    if (status) status.textContent = PROFILE_SAVED_MESSAGE;
  } catch (error) {
    alert('Mirrowvale could not save your Profile defaults.\n\n' + describeError(error));
  } finally {
    profileSaveRunning = false;
    setSaveButtonBusy(false);
  }
}
