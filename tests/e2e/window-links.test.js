// The navigation rail's Bug Report in the real window: the desktop's browser gets the
// address, and where the desktop has none the user is shown the address to type in, once
// the page's own fallback (a new window) has failed too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { freshHome, waitFor } from './support.js';
import { installFakeBrowser, startSession } from './window-session.js';
import { writeExchangeLibrary } from './exchange-fixture.js';
import { BUG_REPORT_URL } from '../../ui/desktop/scripts/shell/terms.js';

const BUG_REPORT = '.sidebar-nav-button[data-page-click="openBugReport"]';

async function openWindow(t, { fakeBrowser }) {
  const home = freshHome(t);
  writeExchangeLibrary(home);
  const received = fakeBrowser ? installFakeBrowser(home) : null;
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  return { window, received };
}

test('Bug Report hands its address to the desktop\'s browser once', async (t) => {
  const { window, received } = await openWindow(t, { fakeBrowser: true });
  await window.click(BUG_REPORT);
  await waitFor(() => fs.existsSync(received), 'the browser');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(fs.readFileSync(received, 'utf8'), BUG_REPORT_URL + '\n');
  assert.equal(await window.alertText(), null);
});

test('without a browser on the desktop, Bug Report shows its address', async (t) => {
  const { window } = await openWindow(t, { fakeBrowser: false });
  await window.click(BUG_REPORT);
  assert.equal(await waitFor(window.alertText, 'the alert'),
    `Mirrowvale could not open the website automatically.\n\n${BUG_REPORT_URL}`);
  await window.acceptAlert();
  assert.match(await window.call('GET', '/url'), /^mirrowvale:\/\/localhost\//);
});
