// Exchange files in Chromium against the test host, by clicks only: a character with four
// images, a scenario and a lorebook are exported as downloads and through the Profile's
// export folder, then imported back through the file choosers and compared with the
// originals in the library file on disk. Screenshots are kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, launchChromium, pngImage, saveScreenshot, startTestHost, waitFor } from './support.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001', creatorId: 'Quill' };
const pngData = (colour) => 'data:image/png;base64,' + pngImage(24, 24, () => colour).toString('base64');
const IMAGES = [[200, 60, 60], [60, 200, 60], [60, 60, 200], [200, 200, 60]].map(pngData);
const AVA = {
  name: 'Ava Marlow',
  tags: ['detective', 'harbour'],
  imageData: IMAGES[0],
  imageDataList: IMAGES,
  publicDescription: 'A *quiet* detective of the harbour.',
  gender: 'Female',
  contentRating: 'SFW',
  isFavorite: true,
  totalChats: 2,
  totalInteractions: 9,
  usageStatsVersion: 1,
  physicalDescription: 'Grey coat.',
  personalityProfile: 'Calm, patient.',
  scenario: 'The docks at night.',
  greeting: 'Evening.',
  extraDetails: '## Notes\nKeeps a ledger.',
  lorebookEnabled: true,
  lorebookId: 'lorebook-harbour',
  creatorProfileId: PROFILE.profileId,
  creatorId: '',
};
const CABIN = { id: 'scenario-cabin', name: 'Snowbound Cabin', imageData: IMAGES[1], details: '## Premise\nA storm closes the pass — café lights flicker.' };
const HARBOUR = {
  id: 'lorebook-harbour',
  name: 'Harbour Lore',
  imageData: IMAGES[2],
  entries: [
    { id: 'entry-1', name: 'Quay', keywords: 'quay', details: 'The quay floods at high tide.', priority: 1 },
    { id: 'entry-2', name: 'Lighthouse', keywords: 'light, lamp', details: 'Kept by <b>Old Tom</b>.', priority: 5 },
  ],
};

const CHATS = {
  activeChatId: 'chat-docks',
  conversations: [{
    id: 'chat-docks',
    title: 'Night at the docks',
    messages: [
      { role: 'character', text: 'Evening.' },
      { role: 'user', text: 'Who runs the quay?\r\nAnd the lamp?' },
      { role: 'character', text: 'Old Tom.' },
    ],
  }],
};

async function openApp(t) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE, characters: [AVA], chats: [CHATS], scenarios: [CABIN], lorebooks: [HARBOUR] }));
  const { url } = await startTestHost(t, home);
  const browser = await launchChromium(t);
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, home, dialogs: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push(dialog.message());
    await dialog.accept();
  });
  app.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  app.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  // Clicks and waits for the alert the click ends in; returns its message.
  app.clickForDialog = async (click) => {
    const count = app.dialogs.length;
    await click();
    await waitFor(() => app.dialogs.length > count, 'an alert');
    return app.dialogs[count];
  };
  // Clicks a button that starts a download and keeps the file under its offered name.
  app.download = async (name) => {
    const [download] = await Promise.all([page.waitForEvent('download'), app.button(name).click()]);
    const target = path.join(home, 'downloads', download.suggestedFilename());
    fs.mkdirSync(path.dirname(target), { recursive: true });
    await download.saveAs(target);
    return target;
  };
  app.importFile = async (click, file) => {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), click()]);
    const count = app.dialogs.length;
    await chooser.setFiles(file);
    await waitFor(() => app.dialogs.length > count, 'the import alert');
    return app.dialogs[count];
  };
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  return app;
}

async function openCharacterDetails(app, nth) {
  await app.rail('characters');
  await app.page.click(`#page .character-card >> nth=${nth}`);
  await app.page.waitForSelector('#characterQuickViewModal.is-open');
  await app.button('View Full Character').click();
  await app.page.waitForSelector('#page .ai-budget-panel');
}

async function exportAll(app, write) {
  const { page } = app;
  await openCharacterDetails(app, 0);
  const character = await write('Export Character');
  await app.rail('scenarios');
  await page.click('#page .scenario-card >> nth=0');
  const scenario = await write('Export Scenario');
  await app.rail('lorebooks');
  await page.click('#page .lorebook-card >> nth=0');
  const lorebook = await write('Export Lorebook');
  return { character, scenario, lorebook };
}

function readExchange(file) {
  const text = fs.readFileSync(file, 'utf8');
  assert.equal(text.charCodeAt(0) === 0xfeff, false, 'no byte order mark');
  assert.equal(text.endsWith('\n'), false, 'no final line break');
  return JSON.parse(text);
}

async function importAllAndCompare(app, files) {
  const { page } = app;
  assert.equal(await app.importFile(() => app.rail('import'), files.character), 'Ava Marlow was imported!');
  await page.waitForSelector('#page .ai-budget-panel');
  saveScreenshot('exchange-imported-character.png', await page.screenshot({ fullPage: true }));
  await app.rail('scenarios');
  assert.equal(await app.importFile(() => app.button('Import Scenario').click(), files.scenario), 'Snowbound Cabin was imported!');
  await app.rail('lorebooks');
  assert.equal(await app.importFile(() => app.button('Import Lorebook').click(), files.lorebook), 'Harbour Lore was imported!');

  const stored = app.stored();
  assert.deepEqual(stored.characters[1], { ...AVA, totalChats: 0, totalInteractions: 0, creatorId: 'Quill', isFavorite: false });
  assert.equal(stored.chats[1], null);
  assert.equal(stored.chats[0].conversations[0].messages.length, 3, 'the exported character keeps its chats');
  assert.deepEqual({ ...stored.scenarios[1], id: CABIN.id }, CABIN);
  assert.notEqual(stored.scenarios[1].id, CABIN.id);
  const lorebook = stored.lorebooks[1];
  assert.notEqual(lorebook.id, HARBOUR.id);
  assert.deepEqual(lorebook.entries.map(({ id, ...entry }) => entry), HARBOUR.entries.map(({ id, ...entry }) => entry));
  assert.equal(lorebook.entries.some((entry) => ['entry-1', 'entry-2'].includes(entry.id)), false);
}

test('exports are downloads without an export folder and import back by the file choosers', async (t) => {
  const app = await openApp(t);
  const files = await exportAll(app, async (name) => {
    const count = app.dialogs.length;
    const file = await app.download(name);
    await waitFor(() => app.dialogs.length > count, 'the export alert');
    return file;
  });
  assert.deepEqual(app.dialogs, [
    'Ava Marlow was exported. Chats were not included in the export.',
    'Snowbound Cabin was exported. Chats using this scenario were not included.',
    'Harbour Lore was exported.',
  ]);
  assert.deepEqual(Object.values(files).map((file) => path.basename(file)), ['Ava_Marlow.mirrowvale', 'Snowbound_Cabin.mirrowscenario', 'Harbour_Lore.mirrowlore']);
  const character = readExchange(files.character);
  assert.deepEqual(Object.keys(character), ['format', 'version', 'exportedAt', 'character']);
  assert.equal(character.format, 'MirrowvaleCharacter');
  assert.deepEqual(character.character.imageDataList, IMAGES);
  assert.equal(Object.hasOwn(character.character, 'isFavorite'), false);
  assert.equal(character.character.creatorId, 'Quill');
  assert.deepEqual(readExchange(files.scenario).scenario, { name: CABIN.name, imageData: CABIN.imageData, details: CABIN.details });
  assert.deepEqual(readExchange(files.lorebook).lorebook.entries[1], { name: 'Lighthouse', keywords: 'light, lamp', details: 'Kept by <b>Old Tom</b>.', priority: 5 });

  await importAllAndCompare(app, files);
  saveScreenshot('exchange-imported-lorebook.png', await app.page.screenshot({ fullPage: true }));

  // The chat page's Export Chat writes the transcript of the active conversation.
  const { page } = app;
  await openCharacterDetails(app, 0);
  await app.button('Start Chat').click();
  await page.waitForSelector('#page .chat-page');
  await page.click('[data-chat-action="toggleChatActionsMenu"]');
  const transcript = await app.download('Export Chat');
  assert.equal(path.basename(transcript), 'Ava_Marlow_Night_at_the_docks.txt');
  assert.deepEqual(
    fs.readFileSync(transcript),
    Buffer.from('\uFEFF(Character) Ava Marlow\nEvening.\r\n\r\n(User) User\nWho runs the quay?\nAnd the lamp?\r\n\r\n(Character) Ava Marlow\nOld Tom.')
  );
  await waitFor(() => app.dialogs.at(-1) === 'Chat was exported.', 'the chat export alert');
});

test('with an export folder typed on the Profile page the files are written there and name their path', async (t) => {
  const app = await openApp(t);
  const { page } = app;
  const folder = path.join(app.home, 'exports');
  fs.mkdirSync(folder);
  await app.rail('profile');
  await page.fill('#profileExportFolderPath', folder);
  await app.button('Save Defaults').click();
  await waitFor(() => app.stored().profile.exportFolderPath === folder, 'the folder on disk');
  await page.evaluate(() => document.getElementById('profileExportFolderPath').scrollIntoView({ block: 'center' }));
  saveScreenshot('exchange-profile-folder.png', await page.screenshot());

  const files = await exportAll(app, async (name) => {
    const message = await app.clickForDialog(() => app.button(name).click());
    const saved = message.split('\n\nSaved to:\n');
    assert.equal(saved.length, 2, message);
    return saved[1];
  });
  assert.deepEqual(files, {
    character: path.join(folder, 'Ava_Marlow.mirrowvale'),
    scenario: path.join(folder, 'Snowbound_Cabin.mirrowscenario'),
    lorebook: path.join(folder, 'Harbour_Lore.mirrowlore'),
  });
  assert.deepEqual(readExchange(files.character).character.imageDataList, IMAGES);
  assert.equal(app.dialogs[0], `Ava Marlow was exported. Chats were not included in the export.\n\nSaved to:\n${files.character}`);

  await importAllAndCompare(app, files);
});
