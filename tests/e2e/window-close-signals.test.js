// Runs in a display of its own: it needs no fixed port.
// SIGTERM, SIGINT and SIGHUP (the desktop session ending, kill, the terminal closing) close
// the app as its window's close does, in the real window under Xvfb with a large library:
// the page's saves reach the file and the app ends with code 0. A second signal while that
// close waits ends the app at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { libraryFile, waitFor } from './support.js';
import { childrenOf, isRunning, webProcessOf } from './window-session.js';
import { exitStatusOf, openLarge } from './window-close-fixture.js';
import { centresOnDisplay, markTwoFavourites, openCharacters } from './window-stars.js';
import { xdotool } from './x11.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const library = (home) => JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));

// Each signal right after two edits, as soon as the page shows both: ten times SIGTERM to
// the app, as kill sends it; SIGHUP and SIGINT to every process of the app (its web
// processes too), as a closing terminal and Ctrl+C send them to the whole process group.
const SIGNAL_CLOSES = [
  ['SIGTERM', 10, false],
  ['SIGHUP', 2, true],
  ['SIGINT', 2, true],
];

// The app and every process below it.
const processesOf = (pid) => [pid, ...childrenOf(pid).flatMap(processesOf)];

test('a signal right after two edits keeps both and ends the app with code 0, every time', { timeout: 20 * 240000 }, async (t) => {
  for (const [signal, tries, toEveryProcess] of SIGNAL_CLOSES) {
    const to = toEveryProcess ? 'every process of the app' : 'the app';
    const waits = [];
    for (let attempt = 1; attempt <= tries; attempt += 1) {
      await t.test(`${signal} to ${to}, try ${attempt}`, async (tryContext) => {
        const { home, window } = await openLarge(tryContext, { recordExit: true });
        await openCharacters(window);
        await markTwoFavourites(window);
        const web = webProcessOf(window.app);
        const signalled = Date.now();
        for (const pid of toEveryProcess ? processesOf(window.app) : [window.app]) process.kill(pid, signal);
        assert.equal(await exitStatusOf(window), 0, window.driver.stderrText);
        waits.push(Date.now() - signalled);
        assert.deepEqual(library(home).characters.slice(0, 3).map((character) => Boolean(character.isFavorite)), [true, true, false]);
        assert.doesNotMatch(window.driver.stderrText, /^Mirrowvale (closed|'s page stopped)/m);
        await waitFor(() => !isRunning(web), 'the page\'s web process to end with the app', 5000);
      });
    }
    console.log(`closes by ${signal} to ${to} after two edits took ${waits.join(', ')} ms`);
  }
});

// Typed into the Memory Log, whose save otherwise waits for a pause in typing, then a signal:
// to the app, or to every process of the app as Ctrl+C in a terminal sends it, when the
// page's own process must outlive it to save. After SIGTERM to the app the test types on:
// nothing typed once the close has begun reaches the page, since the window takes no more
// input. (WebDriver ends its session once the app's network process has gone with Ctrl+C,
// so that case can't look.)
const MEMORY_CLOSES = [
  ['SIGTERM to the app', 'SIGTERM', false],
  ['Ctrl+C', 'SIGINT', true],
];

for (const [name, signal, toEveryProcess] of MEMORY_CLOSES) {
  test(`memory text typed just before ${name} is on disk`, { timeout: 240000 }, async (t) => {
    const { home, window } = await openLarge(t, { recordExit: true });
    await openCharacters(window);
    await window.click('#characterLibraryResults .character-card[data-character-index="0"] .character-card-chat');
    await waitFor(() => window.run('return Boolean(document.getElementById("memoryLog"));'), 'the chat page');
    // The close waits for a listener's work for three seconds, long enough to type into it.
    await window.run(`window.__MIRROWVALE__.event.listen('window-closing', () => new Promise((resolve) => setTimeout(resolve, 3000)));
      return true;`);
    const [field] = await centresOnDisplay(window, ['#memoryLog']);
    await xdotool('mousemove', '--sync', field.x, field.y, 'click', '1');
    await xdotool('type', '--delay', '20', 'They met at the gate.');
    // The keys are sent; on a busy machine the page may show the last of them a moment later,
    // and what the field never showed is not the user's text.
    await waitFor(() => window.run('return document.getElementById("memoryLog").value === "They met at the gate.";'), 'the typed text');
    for (const pid of toEveryProcess ? processesOf(window.app) : [window.app]) process.kill(pid, signal);
    if (!toEveryProcess) {
      await sleep(500);
      await xdotool('type', '--delay', '20', ' Later.');
      assert.equal(await window.run('return document.getElementById("memoryLog").value;'), 'They met at the gate.');
    }
    assert.equal(await exitStatusOf(window), 0, window.driver.stderrText);
    assert.equal(library(home).chats[0].conversations[0].memoryLog, 'They met at the gate.');
  });
}

test('a second signal while the close waits for a frozen page ends the app at once', { timeout: 240000 }, async (t) => {
  const { window } = await openLarge(t, { recordExit: true });
  await window.run('setTimeout(() => { for (;;) {} }, 50); return true;');
  await sleep(300);
  process.kill(window.app, 'SIGTERM');
  await sleep(2000);
  assert.ok(isRunning(window.app), 'the close waits for the frozen page');
  const again = Date.now();
  process.kill(window.app, 'SIGTERM');
  assert.equal(await exitStatusOf(window), 128 + 15, 'ended by the second SIGTERM');
  const took = Date.now() - again;
  console.log(`the app ended ${took} ms after the second SIGTERM`);
  assert.ok(took < 10000, `${took} ms`);
});
