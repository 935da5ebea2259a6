// A close of a page that can't answer, in the real window under Xvfb with a large library:
// a frozen page holds the close for the close's bound, a crashed one not at all, and either
// way the app ends and the library file keeps what the page last saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { libraryFile, waitFor } from './support.js';
import { isRunning, webProcessOf } from './window-session.js';
import { CLOSE_BOUND_MS, EXIT_MARGIN_MS, closeAndWaitForExit, openLarge } from './window-close-fixture.js';

const NOT_SEEN_THROUGH =
  /^Mirrowvale closed without waiting longer for its page, which had not seen its library saves through after 30 s; saves it had not sent yet are lost\.$/m;

// A frozen page never answers; a crashed one has nothing left to answer with.
test('a close of a frozen or a crashed page ends the app within the bound', { timeout: 600000 }, async (t) => {
  const cases = [
    {
      name: 'frozen',
      stop: (window) => window.run('setTimeout(() => { for (;;) {} }, 50); return true;'),
      waits: [CLOSE_BOUND_MS, CLOSE_BOUND_MS + EXIT_MARGIN_MS],
      says: NOT_SEEN_THROUGH,
    },
    {
      name: 'crashed',
      stop: async (window) => process.kill(webProcessOf(window.app), 'SIGKILL'),
      waits: [0, EXIT_MARGIN_MS],
      says: null,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (caseContext) => {
      const { home, window } = await openLarge(caseContext);
      const saved = fs.readFileSync(libraryFile(home));
      const web = webProcessOf(window.app);
      await c.stop(window);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const waited = await closeAndWaitForExit(window);
      console.log(`the close of the ${c.name} page took ${waited} ms`);
      assert.ok(waited >= c.waits[0] && waited <= c.waits[1], `${waited} ms`);
      const stderr = window.driver.stderrText;
      if (c.says) assert.match(stderr, c.says);
      else assert.doesNotMatch(stderr, NOT_SEEN_THROUGH);
      assert.ok(fs.readFileSync(libraryFile(home)).equals(saved), 'the library file is as the page last saved it');
      await waitFor(() => !isRunning(web), 'the page\'s web process to end', 5000);
    });
  }
});
