// The update check on the page: the Profile page's manual check and its status line, the
// update dialog with its two buttons, and the version shown in the rail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { MIRROWVALE_VERSION } from '../support/version.js';
import { MIRROWVALE_DOWNLOAD_PAGE_URL } from '../../ui/desktop/scripts/online/service-addresses.js';
import { settle, until } from './support/waits.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const NEWER = { currentVersion: MIRROWVALE_VERSION, latestExecutableVersion: '0.1.0', updateAvailable: true, downloadPage: 'https://elsewhere.example/' };
const CURRENT = { currentVersion: MIRROWVALE_VERSION, latestExecutableVersion: MIRROWVALE_VERSION, updateAvailable: false, downloadPage: 'https://elsewhere.example/' };
const FAILED_STATUS = 'Mirrowvale could not check for updates. The app will continue to work normally.';

// A page with a loaded library whose bridge answers the update commands from `answers`
// (a value, or a function returning a value or a promise; a throw rejects the call).
async function openUpdatePage(t, { answers = {}, bridge = true } = {}) {
  const shell = fakeBridge({ save_app_data: null, ...answers });
  const app = { calls: shell.calls, alerts: [], errors: [] };
  const page = await loadPage({
    markup: true,
    setup(window) {
      if (bridge) shell.install(window);
      window.alert = (text) => app.alerts.push(String(text));
      window.fetch = () => Promise.reject(new TypeError('offline'));
    },
  });
  page.setProfilePreferences(page.normalizeProfilePreferences({ ageVerificationConfirmed: true }));
  page.openDesktopStorageSaveQueue();
  const { document, window } = page;
  // The page's modules write to this process's console; the test's mock ends with it.
  t.mock.method(console, 'error', (...parts) => app.errors.push(parts.map(String).join(' ')));
  Object.assign(app, {
    page,
    document,
    $: (id) => document.getElementById(id),
    buttonReading: (text) => Array.from(document.querySelectorAll('button')).find((button) => button.textContent.trim() === text),
    dialogShown: () => {
      const overlay = document.getElementById('mirrowvaleUpdateOverlay');
      return Boolean(overlay) && overlay.classList.contains('is-visible') && overlay.getAttribute('aria-hidden') === 'false';
    },
    commandCount: (name) => app.calls.filter((call) => call.name === name).length,
    settle,
  });
  return app;
}

const CHECK_RESULTS = [
  { name: 'a newer version', answer: () => NEWER, status: 'Version 0.1.0 is available.', dialog: true, logged: 0 },
  { name: 'the current version', answer: () => CURRENT, status: `Mirrowvale ${MIRROWVALE_VERSION} is the current executable version.`, dialog: false, logged: 0 },
  { name: 'a failed check', answer: () => { throw 'Mirrowvale could not reach the update server: the connection could not be made'; }, status: FAILED_STATUS, dialog: false, logged: 1 },
  { name: 'an unreadable version', answer: () => { throw 'Mirrowvale received an invalid version number: 1.x'; }, status: FAILED_STATUS, dialog: false, logged: 1 },
];

for (const c of CHECK_RESULTS) {
  test(`Check for Updates Now reports what the check found on the Profile page: ${c.name}`, async (t) => {
    const app = await openUpdatePage(t, { answers: { check_for_mirrowvale_update: c.answer } });
    app.page.showProfile();
    app.buttonReading('Check for Updates Now').click();
    assert.equal(app.$('profileUpdateCheckStatus').textContent, 'Checking the Current Mirrowvale Executable version…', c.name);
    await app.settle();
    assert.equal(app.$('profileUpdateCheckStatus').textContent, c.status, c.name);
    assert.equal(app.dialogShown(), c.dialog, c.name);
    assert.equal(app.errors.length, c.logged, c.name);
    if (c.logged) assert.match(app.errors[0], /^Mirrowvale could not complete its update check\. Mirrowvale/, c.name);
    assert.equal(app.page.mirrowValeUpdateCheckInProgress, false, c.name);
  });
}

test('without the desktop app a manual check says it could not check', async (t) => {
  const app = await openUpdatePage(t, { bridge: false });
  app.page.showProfile();
  app.buttonReading('Check for Updates Now').click();
  await app.settle();
  assert.equal(app.$('profileUpdateCheckStatus').textContent, FAILED_STATUS);
  assert.match(app.errors[0], /Desktop connection unavailable\./);
});

test('a second check while one waits for its answer does nothing, not even a status', async (t) => {
  let answer;
  const app = await openUpdatePage(t, { answers: { check_for_mirrowvale_update: () => new Promise((resolve) => { answer = resolve; }) } });
  app.page.performMirrowvaleUpdateCheck({ manual: false });
  app.page.showProfile();
  app.buttonReading('Check for Updates Now').click();
  assert.equal(app.$('profileUpdateCheckStatus').textContent, '');
  assert.equal(app.commandCount('check_for_mirrowvale_update'), 1);
  await until(() => answer, 'the held check to reach the bridge');
  answer(CURRENT);
  await app.settle();
  // The start-up check found nothing new: nothing on screen changed.
  assert.equal(app.$('profileUpdateCheckStatus').textContent, '');
  assert.equal(app.dialogShown(), false);
  app.buttonReading('Check for Updates Now').click();
  await app.settle();
  assert.equal(app.commandCount('check_for_mirrowvale_update'), 2);
});

const DIALOG_VERSIONS = [
  { name: 'markup as the newer version, no installed one', result: { ...NEWER, latestExecutableVersion: HOSTILE, currentVersion: '' }, installed: MIRROWVALE_VERSION, available: HOSTILE },
  { name: 'no newer version', result: { ...NEWER, latestExecutableVersion: '' }, installed: MIRROWVALE_VERSION, available: 'Unknown' },
];

for (const c of DIALOG_VERSIONS) {
  test(`the dialog shows both versions as text, Unknown for an empty one: ${c.name}`, async (t) => {
    const app = await openUpdatePage(t);
    app.page.showMirrowvaleUpdateDialog(c.result);
    const values = Array.from(app.document.querySelectorAll('.mirrowvale-update-version-value')).map((element) => element.textContent);
    assert.deepEqual(values, [c.installed, c.available]);
    assert.equal(app.document.querySelector('#mirrowvaleUpdateOverlay img'), null);
    assert.equal(app.$('mirrowvaleUpdateTitle').textContent, 'Mirrowvale Update Available');
    assert.equal(app.$('mirrowvaleUpdateDisableNotifications').checked, false);
  });
}

test('Not Now with the box ticked stops the start-up check and the Profile shows it off', async (t) => {
  const app = await openUpdatePage(t, { answers: { check_for_mirrowvale_update: NEWER } });
  await app.page.performMirrowvaleUpdateCheck({ manual: false });
  assert.equal(app.dialogShown(), true);
  app.$('mirrowvaleUpdateDisableNotifications').checked = true;
  app.buttonReading('Not Now').click();
  await app.settle();
  assert.equal(app.dialogShown(), false);
  const saved = app.calls.filter((call) => call.name === 'save_app_data').map((call) => call.args.data.profile);
  assert.equal(saved.length, 1);
  assert.equal(saved[0].checkForUpdatesOnLaunch, false);
  app.page.showProfile();
  assert.equal(app.$('profileCheckForUpdatesOnLaunch').checked, false);

  // Shown again, the box starts unticked, and Not Now alone saves nothing.
  await app.page.performMirrowvaleUpdateCheck({ manual: true });
  assert.equal(app.$('mirrowvaleUpdateDisableNotifications').checked, false);
  app.buttonReading('Not Now').click();
  await app.settle();
  assert.equal(app.dialogShown(), false);
  assert.equal(app.commandCount('save_app_data'), 1);
});

test('a stop-checking choice that cannot be saved still holds for this run', async (t) => {
  const app = await openUpdatePage(t, { answers: { save_app_data: () => { throw 'disk full'; } } });
  app.page.showMirrowvaleUpdateDialog(NEWER);
  app.$('mirrowvaleUpdateDisableNotifications').checked = true;
  app.buttonReading('Not Now').click();
  await app.settle();
  assert.equal(app.dialogShown(), false);
  assert.equal(app.page.profilePreferences.checkForUpdatesOnLaunch, false);
  assert.match(app.errors.join('\n'), /Mirrowvale could not save the update-notification preference\./);
});

const DOWNLOAD_PAGE_OPENINGS = [
  { name: 'opened', bridge: true, open: () => null, alerts: [] },
  { name: 'refused', bridge: true, open: () => { throw 'Mirrowvale could not open the download page: no browser'; },
    alerts: ['Mirrowvale could not open the website automatically.\n\n' + MIRROWVALE_DOWNLOAD_PAGE_URL] },
  { name: 'outside the app', bridge: false, open: () => null, alerts: ['Mirrowvale could not open the download page.'] },
];

for (const c of DOWNLOAD_PAGE_OPENINGS) {
  test(`Go to Download Page asks the app to open its own page and leaves the dialog open: ${c.name}`, async (t) => {
    const app = await openUpdatePage(t, { bridge: c.bridge, answers: { open_mirrowvale_download_page: c.open } });
    app.page.showMirrowvaleUpdateDialog(NEWER);
    // Ticking the box has effect only through Not Now.
    app.$('mirrowvaleUpdateDisableNotifications').checked = true;
    app.buttonReading('Go to Download Page').click();
    await app.settle();
    assert.deepEqual(app.alerts, c.alerts, c.name);
    assert.equal(app.dialogShown(), true, c.name);
    assert.equal(app.commandCount('save_app_data'), 0, c.name);
    if (c.bridge) assert.deepEqual(app.calls.filter((call) => call.name === 'open_mirrowvale_download_page').map((call) => call.args), [{}], c.name);
  });
}

const REPORTED_VERSIONS = [
  { name: 'a version', reported: '1.2.3', shown: '1.2.3' },
  { name: 'an empty text', reported: '', shown: MIRROWVALE_VERSION },
  { name: 'null', reported: null, shown: MIRROWVALE_VERSION },
];

for (const c of REPORTED_VERSIONS) {
  test(`the rail and the Profile pill show the version the app reports, keeping it when the answer is empty: ${c.name}`, async (t) => {
    const app = await openUpdatePage(t, { answers: { get_mirrowvale_version: c.reported } });
    app.page.showProfile();
    await app.page.initializeMirrowvaleVersionIndicator();
    assert.equal(app.$('appVersionIndicator').textContent, 'Mirrowvale v' + c.shown, String(c.reported));
    assert.equal(app.$('appVersionIndicator').getAttribute('data-compact-version'), 'v' + c.shown);
    assert.equal(app.$('profileInstalledVersion').textContent, c.shown);
    assert.equal(app.page.mirrowValeInstalledVersion, c.shown);
  });
}

test('the rail keeps its own version and logs why when the app cannot report one', async (t) => {
  const failing = await openUpdatePage(t, { answers: { get_mirrowvale_version: () => { throw 'no version'; } } });
  await failing.page.initializeMirrowvaleVersionIndicator();
  assert.equal(failing.$('appVersionIndicator').textContent, 'Mirrowvale v' + MIRROWVALE_VERSION);
  assert.match(failing.errors[0], /^Mirrowvale could not read its installed version\. no version$/);
});
