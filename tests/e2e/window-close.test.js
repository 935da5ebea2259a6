// Runs in a display of its own: it needs no fixed port.
// The whole app's close in the real window under Xvfb with a large library: a close that
// comes right after two edits waits until both have reached the file, however it comes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { libraryFile } from './support.js';
import { closeAndWaitForExit, openLarge } from './window-close-fixture.js';
import { markTwoFavourites, openCharacters } from './window-stars.js';

// Each way of closing right after two edits, as soon as the page shows both: ten times by
// the window manager's close button, which is how a user closes.
const TWO_EDIT_CLOSES = [
  ['the window manager', 10],
  ['the page', 2],
  ['the end of the WebDriver session', 2],
];

test('a close right after two edits keeps both, every time', { timeout: 20 * 240000 }, async (t) => {
  for (const [how, tries] of TWO_EDIT_CLOSES) {
    const waits = [];
    for (let attempt = 1; attempt <= tries; attempt += 1) {
      await t.test(`closed by ${how}, try ${attempt}`, async (tryContext) => {
        const { home, window } = await openLarge(tryContext);
        await openCharacters(window);
        await markTwoFavourites(window);
        waits.push(await closeAndWaitForExit(window, how));
        const saved = JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));
        assert.deepEqual(saved.characters.slice(0, 3).map((character) => Boolean(character.isFavorite)), [true, true, false]);
      });
    }
    console.log(`closes by ${how} after two edits took ${waits.join(', ')} ms`);
  }
});
