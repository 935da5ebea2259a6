// Exchange files in Chromium against the test host, by clicks only: a character with four
// images, a scenario and a lorebook are exported as downloads and through the Profile's
// export folder, then imported back through the file choosers and compared with the
// originals in the library file on disk. Screenshots are kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { saveScreenshot, waitFor } from './support.js';
import { AVA, CABIN, HARBOUR, IMAGES, exportAll, openApp, openCharacterDetails, readExchange } from './exchange-fixture.js';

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
