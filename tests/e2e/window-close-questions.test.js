// Runs in a display of its own: it needs no fixed port.
// A close that meets a question, in the real window under Xvfb with a large library: a
// message box the page shows is answered as its Cancel would be and the close goes on; a
// save a listener of the close starts is waited for; and a close from the window manager
// asks first when the character editor holds unsaved changes, as leaving the page would.
// WebKit asks nothing while a WebDriver session is live, so the question's test ends the
// driver once it has found where to click, and goes on with the mouse and the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { PROGRAMS, libraryFile, waitFor } from './support.js';
import { isRunning } from './window-session.js';
import { closeAndWaitForExit, exitStatusOf, openLarge } from './window-close-fixture.js';
import { centresOnDisplay, markTwoFavourites, openCharacters, starOf } from './window-stars.js';
import { pixelsAt, screenshotDisplay, waitForWindow, windowOrigin, xdotool } from './x11.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const favourites = (home, count = 3) =>
  JSON.parse(fs.readFileSync(libraryFile(home), 'utf8')).characters.slice(0, count).map((character) => Boolean(character.isFavorite));
const closeByWindowManager = () => promisify(execFile)(PROGRAMS.closeWindow, ['Mirrowvale']);

// Two stars clicked, then a card's Delete question shown before the page has sent the second
// star's save, which waits behind the question; then the window manager's close.
test('a close while a card\'s Delete question is open answers it as Cancel and keeps both stars', { timeout: 240000 }, async (t) => {
  const { home, window } = await openLarge(t, { recordExit: true });
  await openCharacters(window, 2);
  // Where the third card's options menu (⋮) and its Delete lie, found with the menu open once.
  const card = '#characterLibraryResults .character-card[data-character-index="2"]';
  const menuOpen = () => window.run(`return document.querySelector('${card} .character-card-options').open;`);
  const [menu] = await centresOnDisplay(window, [`${card} .character-card-options-toggle`]);
  await xdotool('mousemove', '--sync', menu.x, menu.y, 'click', '1');
  await waitFor(menuOpen, 'the card\'s menu');
  const [deleteButton] = await centresOnDisplay(window, [`${card} button[data-page-click="deleteCharacter"]`]);
  await xdotool('click', '1');
  await waitFor(async () => !(await menuOpen()), 'the card\'s menu to close');

  const [first, second] = await centresOnDisplay(window, [starOf(0), starOf(1)]);
  await xdotool('mousemove', '--sync', first.x, first.y, 'click', '1', 'sleep', '0.1',
    'mousemove', '--sync', second.x, second.y, 'click', '1',
    'mousemove', '--sync', menu.x, menu.y, 'click', '1', 'sleep', '0.1',
    'mousemove', '--sync', deleteButton.x, deleteButton.y, 'click', '1');
  assert.equal(await waitFor(window.alertText, 'the Delete question'), 'Are you sure you want to delete Character 2?');
  await screenshotDisplay('window-close-delete-question.png');
  assert.notDeepEqual(favourites(home), [true, true, false], 'the second star\'s save waits behind the question');

  const waited = await closeAndWaitForExit(window);
  console.log(`the close with the Delete question open took ${waited} ms`);
  assert.ok(waited < 10000, `${waited} ms`);
  assert.equal(await exitStatusOf(window), 0, window.driver.stderrText);
  const library = JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));
  assert.deepEqual(favourites(home), [true, true, false]);
  assert.equal(library.characters.length, 200, 'Cancel deletes nothing');
  assert.equal(library.characters[2].name, 'Character 2');
});

// The listener's work shows a message box of each kind first, which the close answers at
// once as its Cancel would; the star is marked only when each answer was Cancel's.
test('a save a listener of the close starts a moment later reaches the file', { timeout: 240000 }, async (t) => {
  const { home, window } = await openLarge(t, { recordExit: true });
  await openCharacters(window);
  await window.run(`window.__MIRROWVALE__.event.listen('window-closing', () => new Promise((resolve) => {
    setTimeout(() => {
      const answers = [alert('Closing.'), confirm('Mark Character 1?'), prompt('Its name:', 'Character 1')];
      if (answers[0] === undefined && answers[1] === false && answers[2] === null)
        document.querySelector(${JSON.stringify(starOf(1))}).click();
      resolve();
    }, 50);
  })); return true;`);
  const waited = await closeAndWaitForExit(window);
  console.log(`the close with a listener's save took ${waited} ms`);
  assert.ok(waited < 10000, `${waited} ms`);
  assert.equal(await exitStatusOf(window), 0, window.driver.stderrText);
  assert.deepEqual(favourites(home), [false, true, false]);
  assert.equal(window.driver.stderrText.match(/^Mirrowvale closed/m), null, window.driver.stderrText);
});

// The Create Character editor with a name typed by the keyboard, and the WebDriver session
// ended without closing the app.
async function draftWithoutDriver(t) {
  const { home, window } = await openLarge(t, { recordExit: true });
  await window.click('.sidebar-nav-button[data-sidebar-page="create"]');
  await waitFor(() => window.run('return Boolean(document.getElementById("characterName"));'), 'the editor');
  const [name] = await centresOnDisplay(window, ['#characterName']);
  await xdotool('mousemove', '--sync', name.x, name.y, 'click', '1');
  await xdotool('type', '--delay', '30', 'Wren');
  await waitFor(() => window.run('return document.getElementById("characterEditorSaveState").textContent === "Unsaved changes";'), 'the draft');
  const saved = fs.readFileSync(libraryFile(home));
  window.driver.kill('SIGKILL');
  await window.driver.exited;
  return { home, window, saved };
}

// WebKit shows the question inside the window, in a light box over the middle of the
// page's dark ground.
async function middleIsLight() {
  const origin = await windowOrigin(await waitForWindow('Mirrowvale'));
  const [[r, g, b]] = await pixelsAt(origin.x + 700, origin.y + 440);
  return Math.min(r, g, b) > 200;
}

async function questionShown(window, picture) {
  await waitFor(middleIsLight, 'the question');
  await sleep(1000);
  assert.ok(isRunning(window.app), 'the app waits for the answer');
  await screenshotDisplay(picture);
}

test('a close asks before it drops a draft: Stay keeps the window and the draft, Leave ends the app', { timeout: 240000 }, async (t) => {
  const { home, window, saved } = await draftWithoutDriver(t);

  await closeByWindowManager();
  await questionShown(window, 'window-close-leave-question.png');
  await xdotool('key', 'Escape'); // Stay on Page
  await sleep(3000);
  assert.ok(isRunning(window.app), 'Stay keeps the app');
  assert.equal(await middleIsLight(), false, 'the question has gone');
  await screenshotDisplay('window-close-stayed.png');

  // The draft is still unsaved, so the next close asks again.
  await closeByWindowManager();
  await questionShown(window, 'window-close-leave-question-again.png');
  const left = Date.now();
  await xdotool('key', 'Return'); // Leave Page
  assert.equal(await exitStatusOf(window), 0);
  console.log(`the app ended ${Date.now() - left} ms after Leave`);
  assert.ok(fs.readFileSync(libraryFile(home)).equals(saved), 'the draft was dropped; the library is as it was');
});

test('a signal asks nothing, and answers a leave question already open', { timeout: 240000 }, async (t) => {
  for (const askedFirst of [false, true]) {
    await t.test(askedFirst ? 'with the question open' : 'with a draft', async (caseContext) => {
      const { window } = await draftWithoutDriver(caseContext);
      if (askedFirst) {
        await closeByWindowManager();
        await questionShown(window, 'window-close-question-before-signal.png');
      }
      const signalled = Date.now();
      process.kill(window.app, 'SIGTERM');
      assert.equal(await exitStatusOf(window), 0);
      console.log(`the app ended ${Date.now() - signalled} ms after SIGTERM`);
    });
  }
});
