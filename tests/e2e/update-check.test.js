// The update check in Chromium against the test host and the stand-in download server
// over HTTPS: the start-up check finds a newer version and shows the dialog, Go to
// Download Page opens the app's own download page (never the manifest's), Not Now with
// the box ticked stores the choice, and the Profile page's manual check reports the
// current version and a server error. A screenshot of the dialog is kept under
// build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  freshHome, libraryFile, request, saveScreenshot, startTestHost, waitFor,
} from './support.js';
import { openContext } from './suite-browser.js';
import { startUpdateServer } from './update-standin.js';
import { MIRROWVALE_VERSION } from '../support/version.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001' };

test('the start-up check offers a newer version, opens only the built-in page, and the Profile check reports', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE }));
  const server = await startUpdateServer(t, home);
  // The manifest names a page elsewhere; the app must neither report nor open it.
  await server.setManifest({ body: JSON.stringify({ executableVersion: '0.1.0', downloadPage: 'https://elsewhere.example/get' }) });
  const downloadPage = server.origin + '/downloads/mirrowvale#download';
  const host = await startTestHost(t, home, {
    MIRROWVALE_UPDATE_MANIFEST_URL: server.origin + '/latest-version.json',
    MIRROWVALE_DOWNLOAD_PAGE_URL: downloadPage,
    MIRROWVALE_VENDOR_SITE_PREFIX: server.origin + '/',
    MIRROWVALE_TEST_CA_FILE: server.caFile,
  });

  const context = await openContext(t, { viewport: { width: 1280, height: 820 }, ignoreHTTPSErrors: true });
  // Nothing in this test may leave the machine.
  await context.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const alerts = [];
  page.on('dialog', async (dialog) => { alerts.push(dialog.message()); await dialog.accept(); });
  await page.goto(host.url + '/');

  const overlay = page.locator('#mirrowvaleUpdateOverlay');
  await overlay.waitFor({ state: 'visible', timeout: 15000 });
  assert.equal(await overlay.getAttribute('aria-hidden'), 'false');
  assert.equal(await page.textContent('#mirrowvaleUpdateTitle'), 'Mirrowvale Update Available');
  assert.deepEqual(await page.$$eval('.mirrowvale-update-version-value', (values) => values.map((value) => value.textContent)),
    [MIRROWVALE_VERSION, '0.1.0']);
  assert.equal(await page.textContent('#appVersionIndicator'), 'Mirrowvale v' + MIRROWVALE_VERSION);
  const shot = saveScreenshot('update-dialog.png', await page.screenshot());
  assert.ok(fs.statSync(shot).size > 0);

  const requests = (await server.control('GET', '/__requests')).body.filter((entry) => entry.path === '/latest-version.json');
  assert.equal(requests.length, 1, 'one start-up check');
  assert.equal(requests[0].userAgent, 'Mirrowvale/' + MIRROWVALE_VERSION);
  assert.equal(requests[0].cacheControl, 'no-cache');

  await page.getByRole('button', { name: 'Go to Download Page', exact: true }).click();
  const opened = await waitFor(async () => {
    const urls = (await request(host.url + '/__opened-urls')).body.ok;
    return urls.length ? urls : null;
  }, 'the opened address');
  assert.deepEqual(opened, [downloadPage]);
  assert.deepEqual(alerts, []);
  assert.equal(await overlay.isVisible(), true, 'the dialog stays open');

  await page.check('#mirrowvaleUpdateDisableNotifications');
  await page.getByRole('button', { name: 'Not Now', exact: true }).click();
  await overlay.waitFor({ state: 'hidden' });
  await waitFor(() => JSON.parse(fs.readFileSync(file, 'utf8')).profile.checkForUpdatesOnLaunch === false, 'the stored choice');

  // The Profile page shows the choice and checks on demand.
  await page.click('.sidebar-nav-button[data-sidebar-page="profile"]');
  assert.equal(await page.isChecked('#profileCheckForUpdatesOnLaunch'), false);
  const cases = [
    { manifest: { body: JSON.stringify({ executableVersion: ` ${MIRROWVALE_VERSION} ` }) }, status: `Mirrowvale ${MIRROWVALE_VERSION} is the current executable version.` },
    { manifest: { status: 404, body: JSON.stringify({ executableVersion: '9.9.9' }) }, status: 'Mirrowvale could not check for updates. The app will continue to work normally.' },
  ];
  for (const c of cases) {
    await server.setManifest(c.manifest);
    await page.evaluate(() => { document.getElementById('profileUpdateCheckStatus').textContent = ''; });
    await page.getByRole('button', { name: 'Check for Updates Now', exact: true }).click();
    await waitFor(async () => (await page.textContent('#profileUpdateCheckStatus')) === c.status, c.status);
  }
  assert.equal(await overlay.isVisible(), false);
});
