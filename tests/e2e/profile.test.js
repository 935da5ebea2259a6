// The Profile page in Chromium against the test host, by clicks and typing only: Save
// Defaults writes the chosen defaults and runtime options into the library file, an
// oversized default persona or scenario refuses the whole save, and a new chat started
// afterwards (the chat page's New Chat) carries the defaults into the conversation, the model's system prompt and
// the engine's command line. A screenshot of the page is kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  freshHome, libraryFile, saveScreenshot, startHostWithEngine, startTestHost, waitFor,
} from './support.js';
import { openPage } from './suite-browser.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001' };
const PERSONAS = [
  { id: 'persona-marin', name: 'Marin', gender: 'female', pronouns: 'she/her', physicalDescription: 'Salt-grey coat and a brass compass.' },
  { id: 'persona-huge', name: 'Huge', personalityBackground: 'x'.repeat(8000) },
];
const SCENARIOS = [
  { id: 'scenario-lighthouse', name: 'The Lighthouse', details: 'A storm has cut the lighthouse off from the mainland for three nights.' },
  { id: 'scenario-epic', name: 'Epic', details: 'y'.repeat(8001) },
];
const SAVED_STATUS = 'Saved. New-chat defaults apply to new chats. Runtime package and context settings apply the next time Mirrowvale loads a model.';

// Opens the page over a prepared library; dialogs are accepted and recorded.
async function openApp(t, home, url) {
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, dialogs: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push(dialog.message());
    await dialog.accept();
  });
  app.stored = () => JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));
  app.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  app.waitForDialog = (count) => waitFor(() => app.dialogs.length >= count, 'dialog ' + count);
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  return app;
}

function prepareLibrary(home, library) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign({ profile: PROFILE, personas: PERSONAS, scenarios: SCENARIOS }, library)));
}

// The choices of the page, by the labels the user reads.
async function chooseDefaults(page) {
  await page.fill('#profileCreatorId', '  Harbour Quill  ');
  await page.selectOption('#profileDefaultModel', { label: 'Wild' });
  await page.selectOption('#profileDefaultReasoning', { label: 'Reasoning' });
  await page.selectOption('#profileDefaultLustScale', { label: 'High' });
  await page.selectOption('#profileDefaultPersona', { label: 'Marin' });
  await page.selectOption('#profileDefaultScenario', { label: 'The Lighthouse' });
  await page.selectOption('#profileModelPackage', { label: 'Mirrowvale Lite' });
  await page.selectOption('#profileContextMode', { label: 'Performance Mode \u2014 16K Context' });
  await page.selectOption('#profileRunMode', { label: 'CPU Mode' });
}

async function saveDefaults(app) {
  await app.button('Save Defaults').click();
  await waitFor(async () => (await app.page.textContent('#profileSaveStatus')) === SAVED_STATUS, 'the saved status');
}

test('Save Defaults writes the chosen defaults, an oversized default refuses the whole save, and Choose Folder stores the folder the dialog gives', async (t) => {
  const home = freshHome(t);
  prepareLibrary(home, {});
  const picked = path.join(home, 'picked.txt');
  const exports = path.join(home, 'exports');
  fs.mkdirSync(exports);
  const picker = path.join(home, 'folder-picker');
  fs.writeFileSync(picker, [
    '#!/bin/sh',
    `answer=$(cat '${picked}')`,
    'if [ "$answer" = fail ]; then echo "no display to show the dialog on" >&2; exit 1; fi',
    'printf "%s\\n" "$answer"',
  ].join('\n') + '\n', { mode: 0o755 });
  const { url } = await startTestHost(t, home, { MIRROWVALE_FOLDER_PICKER: picker });
  const app = await openApp(t, home, url);
  const { page } = app;

  await app.rail('profile');
  await page.waitForSelector('#page .profile-page');
  assert.equal(await page.textContent('#profileSaveStatus'), 'Changes are saved when you press Save Defaults.');
  assert.equal(await page.isChecked('#profileStartupAnimationEnabled'), false);
  assert.equal(await page.isVisible('.profile-switch-off'), true);
  assert.equal(await page.isVisible('.profile-switch-on'), false);
  await chooseDefaults(page);
  await page.check('#profileStartupAnimationEnabled');
  assert.equal(await page.isVisible('.profile-switch-on'), true, 'the word beside the box follows it');
  await page.uncheck('#profileCheckForUpdatesOnLaunch');
  saveScreenshot('profile.png', await page.screenshot({ fullPage: true }));
  await saveDefaults(app);

  const saved = app.stored().profile;
  assert.deepEqual(saved, {
    defaultModelId: 'wild', defaultReasoningEnabled: true, defaultPersonaId: 'persona-marin',
    defaultScenarioId: 'scenario-lighthouse', defaultLustScale: 'high', modelPackage: 'lite', contextMode: 'performance',
    runMode: 'cpu', exportFolderPath: '', startupAnimationEnabled: true, checkForUpdatesOnLaunch: false,
    profileId: PROFILE.profileId, creatorId: 'Harbour Quill', ageVerificationConfirmed: true, ageVerificationConfirmedAt: '',
  });
  assert.equal(await page.evaluate(() => localStorage.getItem('mirrowvaleStartupAnimationEnabled')), 'true');
  assert.deepEqual(app.dialogs, []);

  // Each oversized default refuses the save, unrelated changes on the page included.
  const refusals = [
    ['#profileDefaultPersona', 'Huge', "That default Persona is too large for Mirrowvale's included local AI.\n\nPersona Total is 8,017 / 8,000 characters."],
    ['#profileDefaultScenario', 'Epic', 'That default Scenario is too large for Mirrowvale.\n\nScenario Details are 8,001 / 8,000 characters.'],
  ];
  for (const [control, label, message] of refusals) {
    await app.rail('profile');
    await page.waitForSelector('#page .profile-page');
    await page.fill('#profileCreatorId', 'Someone Else');
    await page.selectOption('#profileRunMode', { label: 'GPU Mode' });
    await page.selectOption(control, { label });
    const before = app.dialogs.length;
    await app.button('Save Defaults').click();
    await app.waitForDialog(before + 1);
    assert.equal(app.dialogs[before], message);
    assert.deepEqual(app.stored().profile, saved, label);
    assert.equal(await page.inputValue('#profileCreatorId'), 'Someone Else', 'the page keeps what was typed');
  }

  // The folder picker is the system's dialog, here a stand-in program that answers as the
  // file PICKED says: a folder, nothing for a cancel, or a failure with its reason.
  const answer = (text) => fs.writeFileSync(picked, text);
  await app.rail('profile');
  await page.waitForSelector('#page .profile-page');
  answer('fail');
  let before = app.dialogs.length;
  await app.button('Choose Folder').click();
  await app.waitForDialog(before + 1);
  assert.equal(app.dialogs[before], 'Mirrowvale could not open the export folder picker: no display to show the dialog on');
  assert.equal(await page.textContent('#profileExportFolderStatus'), 'Mirrowvale could not choose an export folder.');
  assert.deepEqual(app.stored().profile, saved);

  answer('');
  await app.button('Choose Folder').click();
  await waitFor(async () => (await page.textContent('#profileExportFolderStatus')) === 'No export folder selected.', 'the cancel');
  assert.deepEqual(app.stored().profile, saved);

  answer(exports);
  before = app.dialogs.length;
  await app.button('Choose Folder').click();
  await waitFor(async () => (await page.textContent('#profileExportFolderStatus')) === 'Export folder saved.', 'the choice');
  assert.equal(await page.inputValue('#profileExportFolderPath'), exports);
  assert.deepEqual(app.stored().profile, Object.assign({}, saved, { exportFolderPath: exports }));
  assert.equal(app.dialogs.length, before, 'a chosen folder is stored without a message');
});

function engineEvents(log, kind) {
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line))
    .filter((event) => event.event === kind);
}

// The value after each option of an engine command line, and the options without one.
function engineOptions(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 1) {
    if (!argv[i].startsWith('--')) continue;
    const hasValue = i + 1 < argv.length && !argv[i + 1].startsWith('--');
    options[argv[i]] = hasValue ? argv[i + 1] : true;
    if (hasValue) i += 1;
  }
  return options;
}

// The conversation the character's chat page shows.
function activeConversation(app, index) {
  const collection = app.stored().chats[index];
  return collection && collection.conversations.find((conversation) => conversation.id === collection.activeChatId);
}

// Opens the character's chat from its card, as the user does; with `newChat` the chat
// page's New Chat button then starts a conversation of its own (its title prompt is
// accepted as offered). One message is sent and its reply awaited on disk.
async function chatOnce(app, cardIndex, characterName, text, { newChat = false } = {}) {
  const { page } = app;
  await app.rail('characters');
  await page.waitForSelector('#page .character-card');
  await page.locator('#page .character-card').nth(cardIndex).getByRole('button', { name: `Open chat with ${characterName}` }).click();
  await page.waitForSelector('#page .chat-page');
  if (newChat) {
    const count = app.stored().chats[cardIndex].conversations.length;
    await app.button('New Chat').click();
    await waitFor(() => app.stored().chats[cardIndex].conversations.length === count + 1, 'the new chat on disk');
  }
  await page.fill('#chatInput', text);
  await page.click('#sendChatButton');
  await waitFor(() => {
    const conversation = activeConversation(app, cardIndex);
    return conversation && conversation.messages.length === 3;
  }, `the reply to ${characterName} on disk`, 60000);
  return activeConversation(app, cardIndex);
}

test('a new chat after Save Defaults carries the defaults to the conversation, the prompt and the engine', async (t) => {
  const home = freshHome(t);
  prepareLibrary(home, {
    characters: [
      { name: 'Bram', personalityProfile: 'A ferryman.', greeting: 'Ahoy.' },
      { name: 'Ava', personalityProfile: 'A calm detective.', scenario: 'A quiet office above the harbour.', greeting: 'Evening.' },
    ],
    chats: [null, null],
  });
  const log = path.join(home, 'engine.log');
  const url = await startHostWithEngine(t, home, { MIRROWVALE_STANDIN_LOG: log });
  // The Lite package loads its own smaller model, which an installation keeps beside the standard one.
  fs.writeFileSync(path.join(home, 'bin', 'resources', 'models', 'Qwen3-4B-Q4_K_M.gguf'), '');
  const app = await openApp(t, home, url);

  // A first chat with the built-in defaults gives the command line to compare against.
  await chatOnce(app, 0, 'Bram', 'Which way to the quay?');
  const firstStart = engineEvents(log, 'start')[0];
  assert.ok(firstStart, 'the engine started for the first chat');

  await app.rail('profile');
  await app.page.waitForSelector('#page .profile-page');
  await chooseDefaults(app.page);
  await saveDefaults(app);

  const conversation = await chatOnce(app, 1, 'Ava', 'Who else is in the lighthouse?', { newChat: true });
  assert.deepEqual(
    [conversation.modelId, conversation.reasoningEnabled, conversation.personaId, conversation.scenarioId, conversation.lustScale],
    ['wild', true, 'persona-marin', 'scenario-lighthouse', 'high'],
  );
  const older = app.stored().chats[1].conversations[0];
  assert.deepEqual([older.modelId, older.personaId, older.scenarioId], ['casual', '', ''], 'a chat made before the save keeps its settings');
  assert.ok(app.dialogs.includes('Give this new chat a name:'));

  const request = JSON.parse(engineEvents(log, 'request').at(-1).body);
  const system = request.messages[0].content;
  assert.equal(request.model, 'wild');
  assert.match(system, /Marin/);
  assert.match(system, /Salt-grey coat and a brass compass\./);
  assert.match(system, /A storm has cut the lighthouse off from the mainland for three nights\./);
  assert.doesNotMatch(system, /A quiet office above the harbour\./, 'the chosen scenario replaces the character\'s own');
  assert.match(system, /Active scale: High\./);

  const starts = engineEvents(log, 'start');
  assert.ok(starts.length >= 2, 'the engine started again for the new options');
  const before = engineOptions(firstStart.argv);
  const after = engineOptions(starts.at(-1).argv);
  assert.deepEqual(
    { model: path.basename(before['--model']), layers: before['--n-gpu-layers'], context: before['--ctx-size'],
      cacheK: before['--cache-type-k'], cacheV: before['--cache-type-v'], reasoning: before['--reasoning'] },
    { model: 'Qwen3-14B-Q4_K_M.gguf', layers: '999', context: '32768', cacheK: 'q8_0', cacheV: 'q8_0', reasoning: 'off' },
  );
  assert.deepEqual(
    { model: path.basename(after['--model']), layers: after['--n-gpu-layers'], context: after['--ctx-size'],
      cacheK: after['--cache-type-k'], cacheV: after['--cache-type-v'], reasoning: after['--reasoning'] },
    { model: 'Qwen3-4B-Q4_K_M.gguf', layers: '0', context: '16384', cacheK: undefined, cacheV: undefined, reasoning: 'on' },
  );
  assert.deepEqual([after['--host'], after['--port']], [before['--host'], before['--port']], 'nothing else changes');
});
