// A crash of the page's web process in the real window under Xvfb: the page comes back from
// the library file and takes edits again, and a page that keeps crashing is not loaded over
// and over: a message says so, and where the library file is, and closing it ends the app.
// WebDriver ends its session when the page crashes, so what follows a crash is done with the
// mouse and the keyboard and seen in the library file and on the display.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PROGRAMS, freshHome, homeEnv, libraryFile, startProgram, waitFor } from './support.js';
import { desktopFolders, isRunning, startSession, webProcessOf } from './window-session.js';
import { placeLibrary, writeDialogueLibrary } from './dialogue-library.js';
import { openCharacters, starOf } from './window-stars.js';
import { screenshotDisplay, waitForWindow, windowOrigin, xdotool } from './x11.js';

const RELOADED = /^Mirrowvale's page stopped \(its web process crashed\), so Mirrowvale loads it again from the library file; what it had not saved is lost\.$/gm;
const GIVEN_UP = /^Mirrowvale's page stopped again \(its web process crashed\), 3 times within a minute, so Mirrowvale does not load it again\.$/gm;
// A library of this size takes seconds to load on a busy machine.
const LOAD_WAIT_MS = 120000;

const shared = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-crash-'));
test.after(() => fs.rmSync(shared, { recursive: true, force: true }));

// The library file as it is now; a save replaces it with a new one.
const fileIdentity = (file) => fs.statSync(file).ino;

// Clicks the Characters rail entry, then the star at `star`, until a click has saved the
// library, a few times at most. A page that has just loaded the library may not take the
// first clicks yet (one that came before the page had drawn what lies there changes
// nothing), so each try opens the list again before the star. A try waits long enough for
// a save of the whole library on a busy machine, so a star that did take is not clicked
// back.
async function clickUntilSaved(file, rail, star) {
  for (let attempt = 0; attempt < 6; attempt += 1) {
    const before = fileIdentity(file);
    await xdotool('mousemove', Math.round(rail.x), Math.round(rail.y), 'click', '1');
    await new Promise((resolve) => setTimeout(resolve, 500));
    await xdotool('mousemove', Math.round(star.x), Math.round(star.y), 'click', '1');
    const saved = await waitFor(() => fileIdentity(file) !== before, 'a save', 15000).catch(() => false);
    if (saved) return;
  }
  throw new Error('no click saved the library');
}

test('after its web process is killed the page is back with the library, and an edit made then is saved', { timeout: 300000 }, async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  placeLibrary(writeDialogueLibrary(shared), file);
  const window = await startSession(t, home);
  t.after(() => isRunning(window.app) && process.kill(window.app, 'SIGKILL'));
  await waitFor(() => window.run(
    'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
    'return Boolean(document.querySelector("#page .home-page"));').catch(() => false), 'Home', LOAD_WAIT_MS);

  // Where the user clicks after the crash, found while WebDriver still sees the page.
  const origin = await windowOrigin(await waitForWindow('Mirrowvale'));
  const centreOf = async (css) => {
    const box = await window.run(`const box = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };`);
    return { x: origin.x + box.x, y: origin.y + box.y };
  };
  const railAt = await centreOf('.sidebar-nav-button[data-sidebar-page="characters"]');
  await openCharacters(window, 0);
  const starAt = await centreOf(starOf(0));
  await window.click('.sidebar-nav-button[data-sidebar-page="home"]');

  const before = fileIdentity(file);
  const crashed = Date.now();
  process.kill(webProcessOf(window.app), 'SIGKILL');
  // The page that comes back loads the library and saves it once it is in the page.
  await waitFor(() => fileIdentity(file) !== before, 'the page to load the library again', LOAD_WAIT_MS);
  console.log(`the page was back with the library ${Date.now() - crashed} ms after the crash`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await screenshotDisplay('window-crash-page-back.png');
  assert.equal([...window.driver.stderrText.matchAll(RELOADED)].length, 1, window.driver.stderrText);

  await clickUntilSaved(file, railAt, starAt);
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(saved.characters.slice(0, 2).map((character) => Boolean(character.isFavorite)), [true, false]);
  await screenshotDisplay('window-crash-edit-after.png');
});

test('a page that crashes three times in a minute is not loaded again: a message says where the library is', { timeout: 120000 }, async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ characters: [{ name: 'Ava' }], profile: { ageVerificationConfirmed: true } }));
  const written = fileIdentity(file);
  const app = startProgram(t, PROGRAMS.app, [], Object.assign(homeEnv(home), desktopFolders(home)));
  await waitFor(() => fileIdentity(file) !== written, 'the boot save');
  const mainWindow = await waitForWindow('Mirrowvale');

  // Each page crashes once it has loaded the library, which it saves then.
  for (let crash = 1; crash <= 3; crash += 1) {
    const web = webProcessOf(app.pid);
    const loaded = fileIdentity(file);
    process.kill(web, 'SIGKILL');
    await waitFor(() => !isRunning(web), 'the web process to end');
    if (crash < 3) await waitFor(() => fileIdentity(file) !== loaded, `the page to load the library again after crash ${crash}`);
  }
  const message = await waitFor(async () => {
    const shown = (await xdotool('search', '--onlyvisible', '--name', '^Mirrowvale$').catch(() => '')).split('\n');
    return shown.find((id) => id && id !== mainWindow);
  }, 'the message beside the window');
  await screenshotDisplay('window-crash-keeps-failing.png');
  // No page is loaded again, however long one waits.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.equal(webProcessOf(app.pid), undefined);
  assert.equal([...app.stderrText.matchAll(RELOADED)].length, 2, app.stderrText);
  assert.equal([...app.stderrText.matchAll(GIVEN_UP)].length, 1, app.stderrText);

  // Closing the message ends the app.
  await xdotool('windowfocus', '--sync', message);
  await xdotool('key', 'Return');
  const { code, signal } = await app.exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderrText);
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).characters[0].name, 'Ava');
});
