// Runs in a display of its own: it needs no fixed port.
// A close that meets a question, in the real window under Xvfb with a large library: a
// message box the page shows is answered as its Cancel would be and the close goes on; a
// save a listener of the close starts is waited for; and a close from the window manager
// asks first when the character editor holds unsaved changes, as leaving the page would.
// WebKit asks nothing while a WebDriver session is live, so the question's tests find where
// to click under WebDriver once, then start the app without it and use the mouse and the
// keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { PROGRAMS, homeEnv, libraryFile, startProgram, waitFor } from './support.js';
import { desktopFolders, isRunning, webProcessOf } from './window-session.js';
import { CLOSE_BOUND_MS, EXIT_MARGIN_MS, LOAD_WAIT_MS, closeAndWaitForExit, exitStatusOf, homeWithLargeLibrary, openLarge } from './window-close-fixture.js';
import { centresOnDisplay, openCharacters, starOf } from './window-stars.js';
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
  // A page that has just drawn the cards may not take the first click yet.
  for (let attempt = 1; ; attempt += 1) {
    await xdotool('mousemove', '--sync', menu.x, menu.y, 'click', '1');
    if (await waitFor(menuOpen, 'the card\'s menu', 3000).catch(() => attempt === 5 && Promise.reject(new Error('the card\'s menu never opened')))) break;
  }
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
  // Usually the second star's save waits behind the question; on a busy machine both may
  // have landed before it showed.
  const behind = favourites(home).filter(Boolean).length < 2;
  console.log(`when the question showed, the second star's save was ${behind ? 'waiting behind it' : 'on disk'}`);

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
  // The save of the large library is what takes the time; the close saw it through rather
  // than running out its bound, which it would have said.
  assert.equal(await exitStatusOf(window), 0, window.driver.stderrText);
  assert.deepEqual(favourites(home), [false, true, false]);
  assert.equal(window.driver.stderrText.match(/^Mirrowvale closed/m), null, window.driver.stderrText);
  assert.ok(waited < CLOSE_BOUND_MS, `${waited} ms`);
});

// Where the rail's Create Character entry and the editor's name field lie in the window, the
// colour of the empty field's right end while the editor is open, and spots where a typed
// name's first letters fall, found once under WebDriver: the window and the page lay out
// the same in every run.
let editorPlaces = null;
async function findEditorPlaces(t) {
  const { window } = await openLarge(t);
  const box = (css) => window.run(`const element = document.querySelector(${JSON.stringify(css)});
    const box = element.getBoundingClientRect(), style = getComputedStyle(element);
    return { x: box.x, y: box.y, width: box.width, height: box.height,
      textStart: box.x + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) };`);
  const centre = (b) => ({ x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) });
  const rail = centre(await box('.sidebar-nav-button[data-sidebar-page="create"]'));
  await window.click('.sidebar-nav-button[data-sidebar-page="create"]');
  await waitFor(() => window.run('return Boolean(document.getElementById("characterName"));'), 'the editor');
  const field = await box('#characterName');
  const name = centre(field);
  const fieldEnd = { x: Math.round(field.x + field.width - 12), y: name.y };
  await sleep(500);
  const origin = await windowOrigin(await waitForWindow('Mirrowvale'));
  const [fieldColour] = await pixelsAt(origin.x + fieldEnd.x, origin.y + fieldEnd.y);
  const letters = Array.from({ length: 10 }, (_, i) => ({ x: Math.round(field.textStart + 2 + 3 * i), y: name.y }));
  await window.end();
  return { rail, name, fieldEnd, fieldColour: fieldColour.join(' '), letters };
}

// Does `step` until `done` holds: a page that is still busy drawing after its start may let a
// click or a few keys go by on a loaded machine.
async function untilItTakes(what, step, done) {
  for (let attempt = 1; attempt <= 5; attempt += 1) {
    await step();
    if (await waitFor(done, what, 20000).catch(() => false)) return;
  }
  throw new Error(`${what}: not seen after five tries`);
}

// The app started without WebDriver, since WebKit asks nothing while a WebDriver session is
// live, showing the Create Character editor with a name typed by the keyboard. The page has
// loaded the library once it has saved it after its start; the editor is open once the
// field's colour shows where it lies, and the name is in the field once the spots where its
// letters fall have changed.
async function draftWithoutDriver(t) {
  editorPlaces ??= await findEditorPlaces(t);
  const home = homeWithLargeLibrary(t);
  const file = libraryFile(home);
  const placed = fs.statSync(file).ino;
  const app = startProgram(t, PROGRAMS.app, [], Object.assign(homeEnv(home), desktopFolders(home)));
  await waitFor(() => fs.statSync(file).ino !== placed, 'the page to load the library', LOAD_WAIT_MS);
  const saved = fs.readFileSync(file);
  const origin = await windowOrigin(await waitForWindow('Mirrowvale'));
  const { rail, name, fieldEnd, fieldColour, letters } = editorPlaces;
  const colourAt = async (spot) => (await pixelsAt(origin.x + spot.x, origin.y + spot.y))[0].join(' ');
  await untilItTakes('the editor',
    () => xdotool('mousemove', '--sync', origin.x + rail.x, origin.y + rail.y, 'click', '1'),
    async () => (await colourAt(fieldEnd)) === fieldColour);
  let empty = [];
  await untilItTakes('the typed name', async () => {
    await xdotool('mousemove', '--sync', origin.x + name.x, origin.y + name.y, 'click', '1');
    await sleep(300);
    empty = await Promise.all(letters.map(colourAt));
    await xdotool('type', '--delay', '30', 'Wren');
  }, async () => (await Promise.all(letters.map(colourAt))).filter((colour, i) => colour !== empty[i]).length >= 3);
  await screenshotDisplay('window-close-draft.png');
  return { home, app, saved };
}

// How the app ended, once it has within the close's bound; what it said if not.
function exitWithinBound(app) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`the app did not end\n${app.stderrText}`)), CLOSE_BOUND_MS + EXIT_MARGIN_MS);
  });
  return Promise.race([app.exited, late]).finally(() => clearTimeout(timer));
}

// WebKit shows the question inside the window, in a light box over the middle of the
// page's dark ground.
async function middleIsLight() {
  const origin = await windowOrigin(await waitForWindow('Mirrowvale'));
  const [[r, g, b]] = await pixelsAt(origin.x + 700, origin.y + 440);
  return Math.min(r, g, b) > 200;
}

async function questionShown(app, picture) {
  await waitFor(middleIsLight, 'the question');
  await sleep(1000);
  assert.ok(isRunning(app.pid), 'the app waits for the answer');
  await screenshotDisplay(picture);
}

// WebKit gives the page 50 ms to take a close, and again after the user's answer, and takes
// a busy page's silence for consent. In the second row the page's process is held for a
// moment after the close and after each answer, as a busy machine holds it.
test('a close asks before it drops a draft: Stay keeps the window and the draft, Leave ends the app, however slow the page is', { timeout: 600000 }, async (t) => {
  for (const slow of [false, true]) {
    await t.test(slow ? 'a page slow to answer' : 'a page that answers at once', async (caseContext) => {
      const { home, app, saved } = await draftWithoutDriver(caseContext);
      const held = async (action) => {
        if (!slow) return action();
        const web = webProcessOf(app.pid);
        process.kill(web, 'SIGSTOP');
        try {
          await action();
          await sleep(300);
        } finally {
          // A page the window has closed meanwhile has gone with it; the next step says so.
          if (isRunning(web)) process.kill(web, 'SIGCONT');
        }
      };
      const picture = (name) => `window-close-${name}${slow ? '-slow' : ''}.png`;

      await held(closeByWindowManager);
      await questionShown(app, picture('leave-question'));
      await held(() => xdotool('key', 'Escape')); // Stay on Page
      await sleep(3000);
      if (!isRunning(app.pid)) assert.fail(`Stay ended the app: ${JSON.stringify(await app.exited)}\n${app.stderrText}`);
      assert.equal(await middleIsLight(), false, 'the question has gone');
      await screenshotDisplay(picture('stayed'));

      // The draft is still unsaved, so the next close asks again.
      await held(closeByWindowManager);
      await questionShown(app, picture('leave-question-again'));
      const left = Date.now();
      await held(() => xdotool('key', 'Return')); // Leave Page
      assert.deepEqual(await exitWithinBound(app), { code: 0, signal: null }, app.stderrText);
      console.log(`the app ended ${Date.now() - left} ms after Leave`);
      assert.ok(fs.readFileSync(libraryFile(home)).equals(saved), 'the draft was dropped; the library is as it was');
    });
  }
});

test('a signal asks nothing, and answers a leave question already open', { timeout: 360000 }, async (t) => {
  for (const askedFirst of [false, true]) {
    await t.test(askedFirst ? 'with the question open' : 'with a draft', async (caseContext) => {
      const { app } = await draftWithoutDriver(caseContext);
      if (askedFirst) {
        await closeByWindowManager();
        await questionShown(app, 'window-close-question-before-signal.png');
      }
      const signalled = Date.now();
      process.kill(app.pid, 'SIGTERM');
      assert.deepEqual(await app.exited, { code: 0, signal: null }, app.stderrText);
      console.log(`the app ended ${Date.now() - signalled} ms after SIGTERM`);
    });
  }
});
