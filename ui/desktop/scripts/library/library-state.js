// The library as the page holds it: the five record lists and the Profile. The save queue
// writes them whole; every page reads them through these names. Records are changed in
// place; a whole list is replaced only by the boot load, the start-up passes and the
// Profile's normaliser, through the setters below.

export let characters = [];
export let chats = [];
export let personas = [];
export let scenarios = [];
export let lorebooks = [];

// What every Profile reader sees until the library has loaded.
export let profilePreferences = {
  defaultModelId: 'casual',
  defaultReasoningEnabled: false,
  defaultPersonaId: '',
  defaultScenarioId: '',
  defaultLustScale: 'default',
  modelPackage: 'standard',
  contextMode: 'default',
  runMode: 'gpu',
  exportFolderPath: '',
  ageVerificationConfirmed: false,
  ageVerificationConfirmedAt: '',
  checkForUpdatesOnLaunch: true,
};

export function setCharacters(list) {
  characters = list;
}

export function setChats(list) {
  chats = list;
}

export function setPersonas(list) {
  personas = list;
}

export function setScenarios(list) {
  scenarios = list;
}

export function setLorebooks(list) {
  lorebooks = list;
}

export function setProfilePreferences(profile) {
  profilePreferences = profile;
}
