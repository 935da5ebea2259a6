// The page's boot load and save queue in Chromium against the real library store.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, startTestHost, waitFor, saveScreenshot, pngSize } from './support.js';
import { openContext } from './suite-browser.js';

async function openPage(t, home, prepare) {
  const host = await startTestHost(t, home);
  const page = await (await openContext(t, { viewport: { width: 1400, height: 900 } })).newPage();
  // The intro would cover the page in every screenshot; the cached preference skips it.
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  if (prepare) await page.addInitScript(prepare);
  return { page, url: host.url + '/' };
}

const libraryJson = (home) => JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));

// The copies of the library file that a start-up keeps before it rewrites the file.
const startupCopies = (home) => fs.readdirSync(path.dirname(libraryFile(home)))
  .filter((name) => name.startsWith('mirrowvale-library.before-start-'));

// A library as an older or newer version may have left it: a lorebook past the page's
// 100 entries, and keys the page does not know at the top and inside a character.
function olderLibraryText() {
  const entries = Array.from({ length: 150 }, (_, i) => ({
    id: 'entry-' + i, name: 'Entry ' + i, keywords: 'word' + i, details: 'Detail ' + i, priority: 1,
  }));
  return JSON.stringify({
    characters: [{ id: 'character-1', name: 'Ava', moodFromNewerVersion: { calm: true } }],
    chats: [null],
    lorebooks: [{ id: 'lorebook-1', name: 'World', entries }],
    settingsFromNewerVersion: { theme: 'dusk' },
  }, null, 1) + '\n';
}

// One start of the app up to Home, ended before the next one begins.
async function startOnce(t, home) {
  const host = await startTestHost(t, home);
  const context = await openContext(null);
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  await context.close();
  await host.process.stop();
}

test('first start shows the loading text, then Home, and writes the normalised empty library', async (t) => {
  const home = freshHome(t);
  const { page, url } = await openPage(t, home, () => {
    window.pageTexts = [];
    new MutationObserver(() => {
      const area = document.getElementById('page');
      if (area) window.pageTexts.push(area.textContent);
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  await page.goto(url);
  await page.waitForSelector('#page .home-page');
  const texts = await page.evaluate(() => window.pageTexts);
  assert.ok(texts.includes('Loading your Mirrowvale library...'), JSON.stringify(texts));

  const library = libraryJson(home);
  assert.deepEqual([library.characters, library.chats, library.personas, library.scenarios, library.lorebooks], [[], [], [], [], []]);
  assert.equal(fs.statSync(libraryFile(home)).mode & 0o777, 0o600);
  assert.deepEqual(startupCopies(home), []);
  assert.match(library.profile.profileId, /^profile-/);
  assert.equal(library.profile.defaultModelId, 'casual');

  const shot = await page.screenshot();
  saveScreenshot('page-shell-1400x900.png', shot);
  assert.deepEqual(pngSize(shot), { width: 1400, height: 900 });
});

test('older browser storage is imported once into a new library file and left unchanged', async (t) => {
  const home = freshHome(t);
  const { page, url } = await openPage(t, home, () => {
    if (!localStorage.getItem('tallowickCharacters')) localStorage.setItem('tallowickCharacters', '[{"name":"Brin"}]');
  });
  await page.goto(url);
  await page.waitForSelector('#page .home-page');
  assert.deepEqual(libraryJson(home).characters.map((c) => c.name), ['Brin']);
  assert.equal(await page.evaluate(() => localStorage.getItem('tallowickCharacters')), '[{"name":"Brin"}]');
  assert.equal(await page.evaluate(() => localStorage.getItem('mirrowvaleCharacters')), null);
});

test('an unreadable library file is reported, kept byte for byte, and loads after repair with Try Again', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const broken = '{"characters": [{"name": "Cai"}]}\n}';
  fs.writeFileSync(file, broken);
  const { page, url } = await openPage(t, home);
  await page.goto(url);
  await page.waitForSelector('#page h2');
  assert.equal(await page.textContent('#page h2'), 'Mirrowvale Could Not Open Its Library');
  assert.equal(await page.textContent('#page .context-limit-warning'),
    "Mirrowvale's saved library file is unreadable. It was not changed: trailing characters at line 2 column 1");
  assert.equal(await page.evaluate(async () => (await import('/scripts/library/save-queue.js'))
    .saveMirrowvaleData().then(() => 'saved', (e) => String(e))),
    'Error: Mirrowvale has not loaded your library yet, so nothing was saved.');
  assert.equal(fs.readFileSync(file, 'utf8'), broken);

  fs.writeFileSync(file, '{"characters": [{"name": "Cai"}]}');
  await page.click('#page button');
  await page.waitForSelector('#page .home-page');
  assert.deepEqual(libraryJson(home).characters.map((character) => character.name), ['Cai']);
});

test('three saves in one burst reach the store in order and a failed one stops none', async (t) => {
  const home = freshHome(t);
  const { page, url } = await openPage(t, home);
  await page.goto(url);
  await page.waitForSelector('#page .home-page');
  const results = await page.evaluate(async () => {
    const { setCharacters } = await import('/scripts/library/library-state.js');
    const queue = await import('/scripts/library/save-queue.js');
    const outcome = (promise) => promise.then(() => 'saved', (error) => String(error));
    setCharacters([{ name: 'first' }]);
    const first = outcome(queue.saveMirrowvaleData());
    setCharacters(null); // the store refuses a library whose characters are not a list
    const second = outcome(queue.saveCharactersToStorage());
    setCharacters([{ name: 'third' }]);
    const third = outcome(queue.saveChatsToStorage());
    return Promise.all([first, second, third]);
  });
  assert.deepEqual(results, [
    'saved',
    'invalid args `data` for command `save_app_data`: invalid type: null, expected a sequence',
    'saved',
  ]);
  await waitFor(() => libraryJson(home).characters[0]?.name === 'third', 'the last save');
});

test('without the desktop bridge the page says its storage is unavailable', async (t) => {
  const home = freshHome(t);
  const { page, url } = await openPage(t, home, () => {
    // Takes the bridge's place before it is installed, so the page runs without one.
    Object.defineProperty(window, '__MIRROWVALE__', { value: undefined, writable: false, configurable: false });
  });
  await page.goto(url);
  await page.waitForSelector('#page h2');
  assert.equal(await page.textContent('#page h2'), 'Desktop Storage Unavailable');
  assert.equal(await page.$('#page button'), null);
  assert.equal(fs.existsSync(libraryFile(home)), false);
});

test('an older library opens, its file is kept byte for byte beside it, and a second start keeps nothing', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const older = olderLibraryText();
  fs.writeFileSync(file, older);
  fs.chmodSync(file, 0o640);

  await startOnce(t, home);
  const library = libraryJson(home);
  assert.deepEqual(library.characters.map((character) => character.name), ['Ava']);
  assert.equal(library.lorebooks[0].entries.length, 100);
  assert.equal('settingsFromNewerVersion' in library, false);
  assert.equal(fs.statSync(file).mode & 0o777, 0o640);
  const copies = startupCopies(home);
  assert.equal(copies.length, 1, JSON.stringify(copies));
  assert.match(copies[0], /^mirrowvale-library\.before-start-\d{8}-\d{6}\.json$/);
  const copy = path.join(path.dirname(file), copies[0]);
  assert.ok(fs.readFileSync(copy).equals(Buffer.from(older)));
  assert.equal(fs.statSync(copy).mode & 0o777, 0o600);

  // The second start saves what it read; the new inode shows that its save happened.
  const firstSave = fs.statSync(file).ino;
  const normalised = fs.readFileSync(file);
  await startOnce(t, home);
  assert.notEqual(fs.statSync(file).ino, firstSave);
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), JSON.parse(normalised));
  assert.deepEqual(startupCopies(home), copies);
});

test('a library file that is a symbolic link is updated at its target and stays a link', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  const target = path.join(home, 'synced', 'library.json');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, '{"characters": [{"name": "Brin"}]}');
  fs.symlinkSync('../../../synced/library.json', file);

  await startOnce(t, home);
  assert.ok(fs.lstatSync(file).isSymbolicLink());
  assert.equal(fs.readlinkSync(file), '../../../synced/library.json');
  const library = JSON.parse(fs.readFileSync(target, 'utf8'));
  assert.deepEqual(library.characters.map((character) => character.name), ['Brin']);
  assert.match(library.profile.profileId, /^profile-/);
  assert.deepEqual(fs.readdirSync(path.dirname(target)), ['library.json']);
  assert.equal(startupCopies(home).length, 1);
});
