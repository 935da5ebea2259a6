// The update dialog in the real window under Xvfb, driven through WebKitGTK's WebDriver:
// the start-up check finds a newer version at the stand-in download server and shows the
// dialog; Go to Download Page hands the app's own download page (never the manifest's) to
// the desktop's default handler, here a fake browser; with no handler at all the page
// says so and names the address to type, the dialog stays until Not Now, and the page's
// own opener names the address and the cause. The app's desktop folders lie under the
// test's HOME (window-session.js), so no real browser can open. A screenshot of the dialog
// is kept under build/screenshots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAMS, freshHome, libraryFile, saveScreenshot, waitFor } from './support.js';
import { installFakeBrowser, startSession } from './window-session.js';
import { startUpdateServer } from './update-standin.js';
import { MIRROWVALE_DOWNLOAD_PAGE_URL } from '../../ui/desktop/scripts/online/service-addresses.js';
import { MIRROWVALE_VERSION } from '../support/version.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false };
const GO_TO_DOWNLOAD_PAGE = '#mirrowvaleUpdateOverlay [data-page-click="openMirrowvaleDownloadPage"]';
const NOT_NOW = '#mirrowvaleUpdateOverlay [data-page-click="dismissMirrowvaleUpdateDialog"]';
const DIALOG_SHOWN = 'return document.getElementById("mirrowvaleUpdateOverlay")?.getAttribute("aria-hidden") === "false";';

// The window after its start-up check found 0.1.0 at the stand-in, with the update
// dialog showing. The manifest names a page elsewhere, which the app must never open.
async function windowOfferingUpdate(t, { fakeBrowser }) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE }));
  const received = fakeBrowser ? installFakeBrowser(home) : null;
  const server = await startUpdateServer(t, home);
  await server.setManifest({ body: JSON.stringify({ executableVersion: '0.1.0', downloadPage: 'https://elsewhere.example/get' }) });
  const downloadPage = server.origin + '/downloads/mirrowvale#download';
  const window = await startSession(t, home, PROGRAMS.app, {
    MIRROWVALE_UPDATE_MANIFEST_URL: server.origin + '/latest-version.json',
    MIRROWVALE_DOWNLOAD_PAGE_URL: downloadPage,
    MIRROWVALE_VENDOR_SITE_PREFIX: server.origin + '/',
    MIRROWVALE_TEST_CA_FILE: server.caFile,
  });
  // The check runs once the start-up intro is gone; a user skips the intro with a click.
  await waitFor(() => window.run(
    'const intro = document.getElementById("startupIntroOverlay");' +
    'if (intro && intro.classList.contains("is-visible")) intro.click();' + DIALOG_SHOWN),
  'the update dialog');
  return { window, downloadPage, received };
}

test('Go to Download Page hands the app\'s own download page to the desktop\'s browser', async (t) => {
  const { window, downloadPage, received } = await windowOfferingUpdate(t, { fakeBrowser: true });
  assert.equal(await window.run('return document.getElementById("mirrowvaleUpdateTitle").textContent;'), 'Mirrowvale Update Available');
  assert.deepEqual(await window.run('return [...document.querySelectorAll(".mirrowvale-update-version-value")].map((value) => value.textContent);'),
    [MIRROWVALE_VERSION, '0.1.0']);
  await new Promise((resolve) => setTimeout(resolve, 500)); // painted before the picture
  saveScreenshot('window-update-dialog.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));

  await window.click(GO_TO_DOWNLOAD_PAGE);
  const handed = await waitFor(() => {
    const text = fs.existsSync(received) ? fs.readFileSync(received, 'utf8') : '';
    return text.endsWith('\n') ? text : null;
  }, 'the fake browser');
  assert.equal(handed, downloadPage + '\n');
  assert.equal(await window.alertText(), null, 'no alert');
  assert.equal(await window.run(DIALOG_SHOWN), true, 'the dialog stays open');
});

test('without a browser the page names the download page to type, and Not Now closes the dialog', async (t) => {
  const { window } = await windowOfferingUpdate(t, { fakeBrowser: false });
  await window.click(GO_TO_DOWNLOAD_PAGE);
  // The page names its own built-in address, the one a user can type in a browser.
  assert.equal(await waitFor(window.alertText, 'the alert'),
    'Mirrowvale could not open the website automatically.\n\n' + MIRROWVALE_DOWNLOAD_PAGE_URL);
  await window.acceptAlert();
  assert.equal(await window.run(DIALOG_SHOWN), true, 'the dialog stays open');

  await window.click(NOT_NOW);
  await waitFor(async () => !(await window.run(DIALOG_SHOWN)), 'the dialog to close');

  // The page's own opener (the bug-report link's) names the address and the cause.
  const refused = await window.run(
    'return window.__MIRROWVALE__.opener.openUrl("https://127.0.0.1:9/report").then(() => "opened", (e) => String(e));');
  assert.equal(refused, 'Mirrowvale could not open https://127.0.0.1:9/report: no application is set up to open https: addresses');
});
