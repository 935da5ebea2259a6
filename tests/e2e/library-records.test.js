// A library written by an older version, or edited by hand, loads into clean records in
// the real page; the boot saves them once, and loading the saved file again changes nothing.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, startTestHost, waitFor } from './support.js';
import { openContext } from './suite-browser.js';

const OLDER_LIBRARY = {
  characters: [
    { name: '  Ava  ', tags: 'noir, Noir, detective', imageData: 'data:image/png;base64,AAA', totalChats: '3' },
    null,
    { name: 'Brin <b>bold</b>', imageDataList: ['data:image/png;base64,BBB', ''], isFavorite: 'yes' },
    'not a character',
  ],
  chats: [
    { activeChatId: 'chat-1', conversations: [{ id: 'chat-1', title: 'First', messages: [{ role: 'user', text: 'Hi' }], personaId: 'persona-gone', modelId: 'enhanced' }] },
  ],
  personas: [
    { id: 'persona-1', name: 'Me', gender: 'female', details: 'Tall' },
    { id: 'persona-1', name: 'Copy of me' },
    { id: '', name: 'No id' },
    { name: '' },
    7,
  ],
  scenarios: [{ id: 'scenario-1', name: 'Rain', details: 'Night.' }, { id: 'scenario-2' }],
  lorebooks: [{ id: 'lorebook-1', name: 'World', entries: [{ name: 'City', keywords: 'city', details: 'Big', priority: '5' }, null] }, 3],
  profile: { defaultModelId: 'roleplay', runMode: 'CPU', profileId: 'profile-abcdefghijkl', legacyKey: true },
};

async function bootOnce(t, home) {
  const host = await startTestHost(t, home);
  const context = await openContext(null);
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  await context.close();
  await host.process.stop();
}

test('an older library loads into normalised records and a second load changes nothing', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(OLDER_LIBRARY));

  await bootOnce(t, home);
  const first = fs.readFileSync(file, 'utf8');
  const library = JSON.parse(first);

  // Characters are repaired in place: their texts stay as typed.
  assert.deepEqual(library.characters.map((c) => c.name), ['  Ava  ', 'Brin <b>bold</b>']);
  assert.equal(library.chats.length, library.characters.length);
  assert.ok(library.chats.every((collection) => collection && Array.isArray(collection.conversations)));
  assert.deepEqual(library.personas.map((p) => p.name), ['Me', 'Copy of me', 'No id']);
  assert.equal(new Set(library.personas.map((p) => p.id)).size, 3, 'repeated and empty ids were replaced');
  assert.deepEqual(library.scenarios.map((s) => s.name), ['Rain']);
  assert.deepEqual(library.lorebooks.map((l) => l.name), ['World']);
  assert.equal(library.profile.defaultModelId, 'echo');
  assert.equal(library.profile.runMode, 'cpu');
  assert.equal(library.profile.legacyKey, undefined);

  await bootOnce(t, home);
  assert.equal(fs.readFileSync(file, 'utf8'), first);
});
