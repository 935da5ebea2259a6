// The start-up update check: once per run, 650 ms after the last of the library load, the
// end of the intro and the age confirmation, and never when the user turned it off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { settle } from './support/waits.js';
import { MIRROWVALE_VERSION } from '../support/version.js';

const NEWER = { currentVersion: MIRROWVALE_VERSION, latestExecutableVersion: '0.1.0', updateAvailable: true, downloadPage: '' };

// The app as it starts, with `profile` in its library (null: a first run with no library)
// and the intro playing unless `intro` is false.
async function startApp({ profile, intro = true }) {
  const bridge = fakeBridge({
    load_app_data: { exists: Boolean(profile), characters: [], chats: [], personas: [], scenarios: [], lorebooks: [], profile },
    check_for_mirrowvale_update: NEWER,
    get_mirrowvale_version: MIRROWVALE_VERSION,
  }, { otherwise: null, prepareCall: true });
  const page = await loadPage({
    markup: true,
    boot: true,
    setup(window) {
      if (!intro) window.localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false');
      bridge.install(window);
      window.fetch = () => Promise.reject(new TypeError('offline'));
    },
  });
  const $ = (id) => page.document.getElementById(id);
  return {
    page,
    $,
    checks: () => bridge.names().filter((name) => name === 'check_for_mirrowvale_update').length,
    dialogShown: () => Boolean($('mirrowvaleUpdateOverlay')) && $('mirrowvaleUpdateOverlay').classList.contains('is-visible'),
  };
}

test('the check starts once, 650 ms after the intro ends last, and shows the dialog', async (t) => {
  const app = await startApp({ profile: { ageVerificationConfirmed: true } });
  await settle();
  assert.equal(app.page.desktopStorageReady, true, 'the library has loaded');
  assert.equal(app.checks(), 0, 'not while the intro plays');
  t.mock.timers.enable({ apis: ['setTimeout'] });
  app.$('startupIntroOverlay').click();
  t.mock.timers.tick(649);
  await settle();
  assert.equal(app.checks(), 0, 'not before 650 ms');
  t.mock.timers.tick(1);
  await settle();
  assert.equal(app.checks(), 1);
  assert.equal(app.dialogShown(), true);
  // Later calls from the other start-up steps start nothing more.
  app.page.maybeRunMirrowvaleStartupUpdateCheck();
  app.page.maybeRunMirrowvaleStartupUpdateCheck();
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(app.checks(), 1);
});

test('on a first run the check waits for the age confirmation as well', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const app = await startApp({ profile: null, intro: false });
  // The intro never played and the library loads; the age dialog comes 370 ms later.
  await settle();
  assert.equal(app.$('ageVerificationOverlay').classList.contains('is-visible'), false, 'not before 370 ms');
  t.mock.timers.tick(370);
  assert.equal(app.$('ageVerificationOverlay').classList.contains('is-visible'), true);
  assert.equal(app.checks(), 0);
  app.$('ageVerificationConfirmButton').click();
  await settle();
  assert.equal(app.page.isAgeVerificationConfirmed(), true);
  t.mock.timers.tick(649);
  await settle();
  assert.equal(app.checks(), 0);
  t.mock.timers.tick(1);
  await settle();
  assert.equal(app.checks(), 1);
});

test('with checking at start-up off no check runs, but the Profile button still checks', async (t) => {
  const app = await startApp({ profile: { ageVerificationConfirmed: true, checkForUpdatesOnLaunch: false }, intro: false });
  await settle();
  assert.equal(app.page.desktopStorageReady, true, 'the library has loaded');
  t.mock.timers.enable({ apis: ['setTimeout'] });
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(app.page.mirrowValeStartupUpdateCheckCompleted, true);
  assert.equal(app.checks(), 0);
  app.page.showProfile();
  Array.from(app.page.document.querySelectorAll('button')).find((button) => button.textContent === 'Check for Updates Now').click();
  await settle();
  assert.equal(app.checks(), 1);
  assert.equal(app.dialogShown(), true);
  assert.equal(app.$('profileUpdateCheckStatus').textContent, 'Version 0.1.0 is available.');
});
