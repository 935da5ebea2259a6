// The start-up update check: once per run, 650 ms after the last of the library load, the
// end of the intro and the age confirmation, and never when the user turned it off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { MIRROWVALE_VERSION } from '../support/version.js';

const NEWER = { currentVersion: MIRROWVALE_VERSION, latestExecutableVersion: '0.1.0', updateAvailable: true, downloadPage: '' };
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Lets answered promises run while the page's clock stands still.
const flush = async () => { for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setImmediate(resolve)); };

// The app as it starts, with `profile` in its library (null: a first run with no library)
// and the intro playing unless `intro` is false.
async function startApp({ profile, intro = true }) {
  const calls = [];
  const invoke = async (name, args) => {
    calls.push(name);
    if (name === 'load_app_data') {
      return { exists: Boolean(profile), characters: [], chats: [], personas: [], scenarios: [], lorebooks: [], profile };
    }
    if (name === 'check_for_mirrowvale_update') return NEWER;
    if (name === 'get_mirrowvale_version') return MIRROWVALE_VERSION;
    return null;
  };
  const page = await loadPage({
    markup: true,
    boot: true,
    setup(window) {
      if (!intro) window.localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false');
      window.__MIRROWVALE__ = { core: { invoke, invokeWithArgumentsText: (name, text) => invoke(name, JSON.parse(text)) } };
      window.fetch = () => Promise.reject(new TypeError('offline'));
    },
  });
  const $ = (id) => page.document.getElementById(id);
  return {
    page,
    $,
    checks: () => calls.filter((name) => name === 'check_for_mirrowvale_update').length,
    dialogShown: () => Boolean($('mirrowvaleUpdateOverlay')) && $('mirrowvaleUpdateOverlay').classList.contains('is-visible'),
  };
}

test('the check starts once, 650 ms after the intro ends last, and shows the dialog', async (t) => {
  const app = await startApp({ profile: { ageVerificationConfirmed: true } });
  await wait(50);
  assert.equal(app.page.desktopStorageReady, true, 'the library has loaded');
  assert.equal(app.checks(), 0, 'not while the intro plays');
  t.mock.timers.enable({ apis: ['setTimeout'] });
  app.$('startupIntroOverlay').click();
  t.mock.timers.tick(649);
  await flush();
  assert.equal(app.checks(), 0, 'not before 650 ms');
  t.mock.timers.tick(1);
  await flush();
  assert.equal(app.checks(), 1);
  assert.equal(app.dialogShown(), true);
  // Later calls from the other start-up steps start nothing more.
  app.page.maybeRunMirrowvaleStartupUpdateCheck();
  app.page.maybeRunMirrowvaleStartupUpdateCheck();
  t.mock.timers.tick(5000);
  await flush();
  assert.equal(app.checks(), 1);
});

test('on a first run the check waits for the age confirmation as well', async (t) => {
  const app = await startApp({ profile: null, intro: false });
  // The intro never played and the library loads; the age dialog comes 370 ms later.
  await wait(450);
  assert.equal(app.$('ageVerificationOverlay').classList.contains('is-visible'), true);
  assert.equal(app.checks(), 0);
  t.mock.timers.enable({ apis: ['setTimeout'] });
  app.$('ageVerificationConfirmButton').click();
  await flush();
  assert.equal(app.page.isAgeVerificationConfirmed(), true);
  t.mock.timers.tick(649);
  await flush();
  assert.equal(app.checks(), 0);
  t.mock.timers.tick(1);
  await flush();
  assert.equal(app.checks(), 1);
});

test('with checking at start-up off no check runs, but the Profile button still checks', async (t) => {
  const app = await startApp({ profile: { ageVerificationConfirmed: true, checkForUpdatesOnLaunch: false }, intro: false });
  await wait(50);
  t.mock.timers.enable({ apis: ['setTimeout'] });
  t.mock.timers.tick(5000);
  await flush();
  assert.equal(app.page.mirrowValeStartupUpdateCheckCompleted, true);
  assert.equal(app.checks(), 0);
  app.page.showProfile();
  Array.from(app.page.document.querySelectorAll('button')).find((button) => button.textContent === 'Check for Updates Now').click();
  await flush();
  assert.equal(app.checks(), 1);
  assert.equal(app.dialogShown(), true);
  assert.equal(app.$('profileUpdateCheckStatus').textContent, 'Version 0.1.0 is available.');
});
