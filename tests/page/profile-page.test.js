// The Profile page as the user meets it: the rail opens it with the stored values in its
// controls, Save Defaults stores what the controls say (or refuses oversized defaults),
// and the export folder buttons store at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { MIRROWVALE_VERSION } from '../support/version.js';
import { copy, settle } from './support/waits.js';

const HOSTILE = '<img src=x onerror=alert(1)>';

const PERSONAS = [
  { id: 'persona-ava', name: 'Ava', physicalDescription: 'Tall.' },
  { id: 'persona-huge', name: 'Huge', personalityBackground: 'x'.repeat(8000) },
  { id: 'persona-hostile', name: HOSTILE },
];
const SCENARIOS = [
  { id: 'scenario-quay', name: 'The Quay', details: 'Fog over the harbour.' },
  { id: 'scenario-huge', name: 'Epic', details: 'y'.repeat(8001) },
];
const PROFILE = {
  defaultModelId: 'wild',
  defaultReasoningEnabled: true,
  defaultPersonaId: 'persona-ava',
  defaultScenarioId: 'scenario-quay',
  defaultLustScale: 'high',
  modelPackage: 'lite',
  contextMode: 'performance',
  runMode: 'cpu',
  exportFolderPath: '/home/ava/exports',
  startupAnimationEnabled: false,
  checkForUpdatesOnLaunch: false,
  profileId: 'profile-harbour-000001',
  creatorId: 'Quill',
  ageVerificationConfirmed: true,
  ageVerificationConfirmedAt: '2026-01-01T00:00:00.000Z',
};

// A page holding a small library whose bridge answers the export folder picker with
// `app.folderAnswer` and saves with `app.saveAnswer` (a throw or a rejection fails it).
async function openProfileApp({ profile = PROFILE, personas = PERSONAS, scenarios = SCENARIOS, bridge = true } = {}) {
  const app = {
    alerts: [],
    errors: [],
    saveAnswer: () => null,
    folderAnswer: () => Promise.reject('Command choose_export_folder not found'),
  };
  const shell = fakeBridge({
    save_app_data: () => app.saveAnswer(),
    choose_export_folder: () => app.folderAnswer(),
  });
  app.calls = shell.calls;
  const page = await loadPage({
    markup: true,
    setup(window) {
      if (bridge) shell.install(window);
      window.alert = (text) => app.alerts.push(String(text));
    },
  });
  page.setPersonas(copy(personas));
  page.setScenarios(copy(scenarios));
  page.setProfilePreferences(copy(profile));
  page.openDesktopStorageSaveQueue();
  const { document, window } = page;
  Object.assign(app, {
    page,
    document,
    $: (selector) => document.querySelector(selector),
    click(selector) {
      const element = document.querySelector(selector);
      if (!element) throw new Error(`Nothing to click at ${selector}.`);
      element.click();
    },
    clickText(text) {
      const button = Array.from(document.querySelectorAll('#page button')).find((element) => element.textContent.trim() === text);
      if (!button) throw new Error(`No button reads "${text}".`);
      button.click();
    },
    choose(selector, value) {
      const field = document.querySelector(selector);
      if (field.type === 'checkbox') field.checked = value;
      else field.value = value;
      field.dispatchEvent(new window.Event(field.tagName === 'SELECT' || field.type === 'checkbox' ? 'change' : 'input', { bubbles: true }));
    },
    openFromRail: () => app.click('.sidebar-nav-button[data-sidebar-page="profile"]'),
    savedProfiles: () => shell.saves.map((data) => data.profile),
    status: (id) => document.getElementById(id).textContent,
    selectedText: (id) => document.getElementById(id).selectedOptions[0].textContent,
    settle,
  });
  return app;
}

test('the rail opens the Profile page with every stored value in its control', async () => {
  const app = await openProfileApp();
  app.document.body.classList.add('character-editor-mode');
  app.openFromRail();
  const text = app.$('#page').textContent;
  for (const line of [
    'Mirrowvale Settings',
    'Set how new chats begin, choose your local AI runtime, manage exports, and control Mirrowvale startup and update preferences.',
    'These settings stay local to your Mirrowvale installation.',
    'Installed Version',
    'Profile settings',
    'Changes are saved when you press Save Defaults.',
  ]) assert.ok(text.includes(line), line);
  assert.equal(app.$('#page h2').textContent, 'Profile');
  assert.ok(app.$('.sidebar-nav-button[data-sidebar-page="profile"]').classList.contains('is-active'));
  assert.equal(app.document.body.classList.contains('character-editor-mode'), false);

  const cards = Array.from(app.document.querySelectorAll('.profile-card')).map((card) => [
    card.querySelector('h3').textContent, card.querySelector('.profile-card-kicker').textContent, card.classList.contains('profile-card-wide'),
  ]);
  assert.deepEqual(cards, [
    ['Creator Identity', 'Characters', true],
    ['New Chat Defaults', 'New chats', true],
    ['AI Runtime', 'Local AI', false],
    ['Export Settings', 'Files', false],
    ['App Preferences', 'Experience', false],
    ['Version & Updates', 'Optional', false],
  ]);

  const shown = {
    creator: app.$('#profileCreatorId').value,
    creatorLimit: app.$('#profileCreatorId').maxLength,
    model: app.$('#profileDefaultModel').value,
    reasoning: app.$('#profileDefaultReasoning').value,
    lust: app.$('#profileDefaultLustScale').value,
    persona: app.$('#profileDefaultPersona').value,
    scenario: app.$('#profileDefaultScenario').value,
    modelPackage: app.selectedText('profileModelPackage'),
    contextMode: app.selectedText('profileContextMode'),
    runMode: app.selectedText('profileRunMode'),
    folder: app.$('#profileExportFolderPath').value,
    startup: app.$('#profileStartupAnimationEnabled').checked,
    updates: app.$('#profileCheckForUpdatesOnLaunch').checked,
  };
  assert.deepEqual(shown, {
    creator: 'Quill', creatorLimit: 64, model: 'wild', reasoning: 'on', lust: 'high', persona: 'persona-ava',
    scenario: 'scenario-quay', modelPackage: 'Mirrowvale Lite', contextMode: 'Performance Mode \u2014 16K Context',
    runMode: 'CPU Mode', folder: '/home/ava/exports', startup: false, updates: false,
  });
  // The persona list shows a hostile name as text, in library order after "none".
  const personaOptions = Array.from(app.$('#profileDefaultPersona').options).map((option) => option.textContent);
  assert.deepEqual(personaOptions, ['No Persona / Play as Yourself', 'Ava', 'Huge', HOSTILE]);
  assert.equal(app.document.querySelector('#page img'), null);
  assert.equal(app.$('#profileInstalledVersion').textContent, MIRROWVALE_VERSION);
  assert.equal(app.$('.profile-version-chip-value').textContent, MIRROWVALE_VERSION);
  for (const id of ['profileExportFolderStatus', 'profileUpdateCheckStatus']) assert.equal(app.status(id), '', id);
  // The update check itself is tested with the rest of the update flow.
  assert.equal(app.$('[data-page-click="manualMirrowvaleUpdateCheck"]').textContent, 'Check for Updates Now');
  assert.ok(Object.hasOwn(app.page.PAGE_FUNCTIONS, 'manualMirrowvaleUpdateCheck'));
});

test('the version on the page is the one the rail shows once the app has reported it', async () => {
  const app = await openProfileApp();
  app.$('#appVersionIndicator').setAttribute('data-compact-version', 'v1.2.3');
  app.page.showProfile();
  assert.equal(app.$('#profileInstalledVersion').textContent, '1.2.3');
});

test('Save Defaults stores what the controls say and keeps what the page does not show', async () => {
  const app = await openProfileApp();
  app.page.showProfile();
  app.choose('#profileCreatorId', '   ' + 'Q'.repeat(70) + '  ');
  app.choose('#profileDefaultModel', 'echo');
  app.choose('#profileDefaultReasoning', 'off');
  app.choose('#profileDefaultLustScale', 'low');
  app.choose('#profileDefaultPersona', '');
  app.choose('#profileDefaultScenario', '');
  app.choose('#profileModelPackage', 'standard');
  app.choose('#profileContextMode', 'default');
  app.choose('#profileRunMode', 'gpu');
  app.choose('#profileExportFolderPath', '  /srv/exports  ');
  app.choose('#profileStartupAnimationEnabled', true);
  app.choose('#profileCheckForUpdatesOnLaunch', true);
  app.clickText('Save Defaults');
  await app.settle();

  const expected = {
    defaultModelId: 'echo', defaultReasoningEnabled: false, defaultPersonaId: '', defaultScenarioId: '',
    defaultLustScale: 'low', modelPackage: 'standard', contextMode: 'default', runMode: 'gpu',
    exportFolderPath: '/srv/exports', startupAnimationEnabled: true, checkForUpdatesOnLaunch: true,
    profileId: PROFILE.profileId, creatorId: 'Q'.repeat(64), ageVerificationConfirmed: true,
    ageVerificationConfirmedAt: PROFILE.ageVerificationConfirmedAt,
  };
  assert.deepEqual(app.savedProfiles(), [expected]);
  assert.deepEqual(app.page.profilePreferences, expected);
  assert.equal(app.page.window.localStorage.getItem('mirrowvaleStartupAnimationEnabled'), 'true');
  assert.equal(app.status('profileSaveStatus'),
    'Saved. New-chat defaults apply to new chats. Runtime package and context settings apply the next time Mirrowvale loads a model.');
  assert.deepEqual(app.alerts, []);
});

test('defaults chosen on the page reach the next new conversation', async () => {
  const app = await openProfileApp({ profile: { profileId: PROFILE.profileId } });
  app.page.showProfile();
  app.choose('#profileDefaultModel', 'wild');
  app.choose('#profileDefaultReasoning', 'on');
  app.choose('#profileDefaultLustScale', 'high');
  app.choose('#profileDefaultPersona', 'persona-ava');
  app.choose('#profileDefaultScenario', 'scenario-quay');
  app.choose('#profileStartupAnimationEnabled', false);
  app.clickText('Save Defaults');
  await app.settle();
  const conversation = app.page.createConversation({ name: 'Bram', greeting: 'Ahoy.' }, 'First');
  assert.deepEqual(
    [conversation.modelId, conversation.reasoningEnabled, conversation.personaId, conversation.scenarioId, conversation.lustScale],
    ['wild', true, 'persona-ava', 'scenario-quay', 'high'],
  );
  assert.equal(app.page.window.localStorage.getItem('mirrowvaleStartupAnimationEnabled'), 'false');
});

const OVERSIZED_DEFAULTS = [
  {
    name: 'persona over 8000 characters',
    control: '#profileDefaultPersona',
    value: 'persona-huge',
    alert: "That default Persona is too large for Mirrowvale's included local AI.\n\nPersona Total is 8,017 / 8,000 characters.",
  },
  {
    name: 'scenario details over 8000 characters',
    control: '#profileDefaultScenario',
    value: 'scenario-huge',
    alert: 'That default Scenario is too large for Mirrowvale.\n\nScenario Details are 8,001 / 8,000 characters.',
  },
];

for (const c of OVERSIZED_DEFAULTS) {
  test(`an oversized default persona or scenario refuses the whole save: ${c.name}`, async () => {
    const app = await openProfileApp();
    app.page.showProfile();
    app.choose('#profileCreatorId', 'Someone Else');
    app.choose('#profileRunMode', 'gpu');
    app.choose(c.control, c.value);
    app.clickText('Save Defaults');
    await app.settle();
    assert.deepEqual(app.alerts, [c.alert], c.name);
    assert.deepEqual(app.savedProfiles(), [], c.name);
    assert.equal(app.page.profilePreferences.creatorId, 'Quill', c.name);
    assert.equal(app.page.profilePreferences.runMode, 'cpu', c.name);
    assert.equal(app.status('profileSaveStatus'), 'Changes are saved when you press Save Defaults.', c.name);
    assert.equal(app.$('#profileCreatorId').value, 'Someone Else', c.name);
  });
}

test('a failed save is reported and the new values stay in effect in memory', async () => {
  const app = await openProfileApp();
  app.saveAnswer = () => Promise.reject('Mirrowvale could not write its library file: disk full');
  app.page.showProfile();
  app.choose('#profileCreatorId', 'Marin');
  app.clickText('Save Defaults');
  await app.settle();
  assert.deepEqual(app.alerts, ['Mirrowvale could not save your Profile defaults.\n\nMirrowvale could not write its library file: disk full']);
  assert.equal(app.page.profilePreferences.creatorId, 'Marin');
  assert.equal(app.status('profileSaveStatus'), 'Changes are saved when you press Save Defaults.');
  assert.equal(app.$('#profileSaveButton').disabled, false);
});

test('pressing Save Defaults again while a save runs starts no second save', async () => {
  const app = await openProfileApp();
  let finish;
  app.saveAnswer = () => new Promise((resolve) => { finish = resolve; });
  app.page.showProfile();
  app.clickText('Save Defaults');
  await app.settle();
  assert.equal(app.$('#profileSaveButton').disabled, true);
  await app.page.saveProfileDefaults();
  assert.equal(app.savedProfiles().length, 1);
  finish(null);
  await app.settle();
  assert.equal(app.$('#profileSaveButton').disabled, false);
  app.clickText('Save Defaults');
  await app.settle();
  assert.equal(app.savedProfiles().length, 2);
});

test('controls missing from the page save as their defaults, the folder and Creator ID as stored', async () => {
  const app = await openProfileApp();
  app.page.showProfile();
  for (const element of Array.from(app.document.querySelectorAll('#page input, #page select'))) element.remove();
  app.clickText('Save Defaults');
  await app.settle();
  assert.deepEqual(app.savedProfiles()[0], {
    ...PROFILE,
    defaultModelId: 'casual', defaultReasoningEnabled: false, defaultPersonaId: '', defaultScenarioId: '',
    defaultLustScale: 'default', modelPackage: 'standard', contextMode: 'default', runMode: 'gpu',
    startupAnimationEnabled: true, checkForUpdatesOnLaunch: true,
  });
});

test('a default scenario or persona deleted after it was chosen shows as "none" next time', async () => {
  const app = await openProfileApp();
  app.page.setScenarios([]);
  app.page.setPersonas(PERSONAS.slice(1));
  app.page.showProfile();
  assert.equal(app.selectedText('profileDefaultScenario'), 'Character Scenario');
  assert.equal(app.selectedText('profileDefaultPersona'), 'No Persona / Play as Yourself');
  assert.equal(app.page.profilePreferences.defaultScenarioId, '');
});

const FOLDER_PICKS = [
  {
    name: 'a folder is picked',
    answer: () => '/media/exports',
    status: 'Export folder saved.',
    folder: '/media/exports',
    saves: 1,
    alerts: [],
  },
  {
    name: 'the picker is cancelled',
    answer: () => null,
    status: 'No export folder selected.',
    folder: '/home/ava/exports',
    saves: 0,
    alerts: [],
  },
  {
    name: 'the command is missing',
    answer: () => Promise.reject('Command choose_export_folder not found'),
    status: 'Mirrowvale could not choose an export folder.',
    folder: '/home/ava/exports',
    saves: 0,
    alerts: ['Command choose_export_folder not found'],
  },
];

for (const c of FOLDER_PICKS) {
  test(`Choose Folder stores the picked folder at once, or says why it did not: ${c.name}`, async () => {
    const app = await openProfileApp();
    app.folderAnswer = c.answer;
    app.page.showProfile();
    app.choose('#profileCreatorId', 'Not saved by the picker');
    app.clickText('Choose Folder');
    await app.settle();
    assert.equal(app.status('profileExportFolderStatus'), c.status, c.name);
    assert.equal(app.page.profilePreferences.exportFolderPath, c.folder, c.name);
    assert.equal(app.$('#profileExportFolderPath').value, c.folder, c.name);
    assert.equal(app.savedProfiles().length, c.saves, c.name);
    if (c.saves) assert.equal(app.savedProfiles()[0].exportFolderPath, c.folder, c.name);
    assert.equal(app.page.profilePreferences.creatorId, 'Quill', c.name);
    assert.deepEqual(app.alerts, c.alerts, c.name);
  });
}

test('Choose Folder outside the desktop app explains that it needs the app', async () => {
  const app = await openProfileApp({ bridge: false });
  app.page.showProfile();
  app.clickText('Choose Folder');
  await app.settle();
  assert.deepEqual(app.alerts, ['Mirrowvale could not open the folder picker. Make sure you are using the Mirrowvale desktop app.']);
  assert.equal(app.status('profileExportFolderStatus'), '');
});

test('Reset returns exports to downloads and saves, and reports a failed save', async () => {
  const app = await openProfileApp();
  app.page.showProfile();
  app.clickText('Reset');
  await app.settle();
  assert.equal(app.$('#profileExportFolderPath').value, '');
  assert.equal(app.savedProfiles()[0].exportFolderPath, '');
  assert.equal(app.status('profileExportFolderStatus'), 'Export folder reset. Mirrowvale will use the normal download behavior.');

  const failing = await openProfileApp();
  failing.saveAnswer = () => Promise.reject('Mirrowvale could not write its library file: read-only');
  failing.page.showProfile();
  failing.clickText('Reset');
  await failing.settle();
  assert.equal(failing.page.profilePreferences.exportFolderPath, '');
  assert.equal(failing.status('profileExportFolderStatus'), 'Mirrowvale could not reset the export folder.');
  assert.deepEqual(failing.alerts, ['Mirrowvale could not write its library file: read-only']);
});
