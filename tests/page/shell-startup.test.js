// What the user meets first: the intro, the age confirmation and the navigation rail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MIRROWVALE_VERSION } from '../support/version.js';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { settle, until } from './support/waits.js';

// The age dialog's delay after the load and the intro, and the one before a declined app
// closes its window; the tests that reach them run the page's clock themselves.
const AGE_DIALOG_DELAY_MS = 370;
const CLOSE_DELAY_MS = 100;

// The page with a fake bridge that records commands; `library` is what load_app_data finds.
async function openPage({ library = null, storage = {}, saveFails = false, boot = true } = {}) {
  const bridge = fakeBridge({
    load_app_data: library
      ? Object.assign({ exists: true, characters: [], chats: [], personas: [], scenarios: [], lorebooks: [] }, library)
      : { exists: false, characters: [], chats: [], personas: [], scenarios: [], lorebooks: [], profile: null },
    save_app_data: () => (saveFails ? Promise.reject('Mirrowvale could not write its temporary library file: No space left on device (os error 28)') : null),
    get_mirrowvale_version: MIRROWVALE_VERSION,
  }, { otherwise: null });
  let closed = 0;
  const page = await loadPage({
    markup: true,
    boot,
    setup(w) {
      Object.entries(storage).forEach(([key, value]) => w.localStorage.setItem(key, value));
      bridge.install(w);
      w.close = () => { closed += 1; };
    },
  });
  return { page, window: page.window, commands: bridge.calls, closedCount: () => closed, $: (id) => page.document.getElementById(id) };
}

const isShown = (element) => element.classList.contains('is-visible') && element.getAttribute('aria-hidden') === 'false';
const savedProfiles = (commands) => commands.filter((c) => c.name === 'save_app_data').map((c) => c.args.data.profile);

test('the age dialog comes 370 ms after both the library load and the end of the intro', async (t) => {
  const page = await openPage();
  await settle();
  assert.equal(isShown(page.$('startupIntroOverlay')), true, 'the intro still plays');
  assert.equal(isShown(page.$('ageVerificationOverlay')), false, 'nothing over the video');
  // The page's clock stands still from here, so a busy machine cannot stretch the wait.
  t.mock.timers.enable({ apis: ['setTimeout'] });
  page.$('startupIntroOverlay').click();
  assert.equal(isShown(page.$('startupIntroOverlay')), false);
  t.mock.timers.tick(369);
  assert.equal(isShown(page.$('ageVerificationOverlay')), false, 'not before 370 ms');
  t.mock.timers.tick(1);
  assert.equal(isShown(page.$('ageVerificationOverlay')), true);
  assert.equal(page.window.document.activeElement, page.$('ageVerificationConfirmButton'));
});

// The dialog's exact delay is the test above's; this one runs on the real clock, since a
// clock mocked before the page boots does not reach every timer of its start.
test('with the cached intro preference off the intro never shows and the dialog follows the load', async () => {
  const page = await openPage({ storage: { mirrowvaleStartupAnimationEnabled: 'false' } });
  assert.equal(isShown(page.$('startupIntroOverlay')), false);
  await until(() => isShown(page.$('ageVerificationOverlay')), 'the age dialog', 5000);
});

const INTRO_SWITCHES = [
  { name: 'switch off, nothing cached', storage: {}, profile: { startupAnimationEnabled: false }, cached: 'false', introShown: false },
  { name: 'switch on, cached off', storage: { mirrowvaleStartupAnimationEnabled: 'false' }, profile: {}, cached: 'true', introShown: false },
];

for (const c of INTRO_SWITCHES) {
  test(`the Profile switch updates the cached intro preference after the load: ${c.name}`, async () => {
    const page = await openPage({ storage: c.storage, library: { profile: Object.assign({ ageVerificationConfirmed: true }, c.profile) } });
    await settle();
    assert.equal(page.window.localStorage.getItem('mirrowvaleStartupAnimationEnabled'), c.cached, c.name);
    assert.equal(isShown(page.$('startupIntroOverlay')), c.introShown, c.name);
  });
}

test('confirming stores the age fields once, and a confirmed age never asks again', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const page = await openPage({ storage: { mirrowvaleStartupAnimationEnabled: 'false' } });
  await settle();
  t.mock.timers.tick(AGE_DIALOG_DELAY_MS);
  assert.equal(isShown(page.$('ageVerificationOverlay')), true);
  page.$('ageVerificationConfirmButton').click();
  page.$('ageVerificationConfirmButton').click();
  await settle();
  const confirmations = savedProfiles(page.commands).filter((profile) => profile.ageVerificationConfirmed);
  assert.equal(confirmations.length, 1);
  assert.match(confirmations[0].ageVerificationConfirmedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(isShown(page.$('ageVerificationOverlay')), false);

  const again = await openPage({ storage: { mirrowvaleStartupAnimationEnabled: 'false' }, library: { profile: confirmations[0] } });
  await settle();
  t.mock.timers.tick(AGE_DIALOG_DELAY_MS);
  assert.equal(isShown(again.$('ageVerificationOverlay')), false);
});

test('a confirmation that cannot be saved leaves the age unconfirmed and says why', async () => {
  const page = await openPage({ storage: { mirrowvaleStartupAnimationEnabled: 'false' }, library: { profile: {} }, saveFails: true });
  await settle();
  page.page.markAgeVerificationStorageReady();
  page.page.dismissStartupIntro();
  page.page.showAgeVerificationAfterStartup();
  await page.page.confirmAgeVerification();
  const status = page.$('ageVerificationStatus');
  assert.equal(status.textContent, 'Mirrowvale could not save your verification. Please try again. Mirrowvale could not write its temporary library file: No space left on device (os error 28)');
  assert.equal(status.classList.contains('is-error'), true);
  assert.equal(page.$('ageVerificationConfirmButton').disabled, false);
  assert.equal(page.page.isAgeVerificationConfirmed(), false);
  assert.equal(page.page.profilePreferences.ageVerificationConfirmedAt, '');
});

test('declining stores nothing and closes the window 100 ms later', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const page = await openPage({ storage: { mirrowvaleStartupAnimationEnabled: 'false' } });
  await settle();
  t.mock.timers.tick(AGE_DIALOG_DELAY_MS);
  assert.equal(isShown(page.$('ageVerificationOverlay')), true);
  const savesBefore = savedProfiles(page.commands).length;
  page.$('ageVerificationDeclineButton').click();
  assert.equal(page.$('ageVerificationStatus').textContent,
    'Mirrowvale cannot be used unless the age requirement is confirmed. Closing Mirrowvale…');
  assert.equal(page.$('ageVerificationConfirmButton').disabled, true);
  assert.equal(page.closedCount(), 0);
  t.mock.timers.tick(CLOSE_DELAY_MS - 1);
  assert.equal(page.closedCount(), 0, 'not before 100 ms');
  t.mock.timers.tick(1);
  assert.equal(page.closedCount(), 1);
  assert.equal(savedProfiles(page.commands).length, savesBefore);
});

const RAIL_STATES = [
  { name: 'nothing stored', stored: undefined, collapsed: false },
  { name: 'stored collapsed', stored: 'true', collapsed: true },
  { name: 'an unknown value stored', stored: 'yes', collapsed: false },
];

for (const c of RAIL_STATES) {
  test(`the rail starts as it was left and tells assistive technology: ${c.name}`, async () => {
    const page = await openPage({ storage: c.stored === undefined ? {} : { mirrowvaleSidebarCollapsed: c.stored } });
    assert.equal(page.$('appSidebar').classList.contains('is-collapsed'), c.collapsed, String(c.stored));
    assert.equal(page.$('sidebarToggle').getAttribute('aria-expanded'), c.collapsed ? 'false' : 'true');
  });
}

test('the rail remembers its collapsed state and tells assistive technology', async () => {
  const page = await openPage();
  page.$('sidebarToggle').click();
  assert.equal(page.window.localStorage.getItem('mirrowvaleSidebarCollapsed'), 'true');
  assert.equal(page.$('sidebarToggle').getAttribute('aria-label'), 'Expand navigation');
  page.window.document.querySelector('.sidebar-logo-button').click();
  assert.equal(page.window.localStorage.getItem('mirrowvaleSidebarCollapsed'), 'false');
  assert.equal(page.$('sidebarToggle').getAttribute('title'), 'Collapse navigation');
});

test('changing pages sends exactly the stop commands of the AI surfaces', async () => {
  const page = await openPage({ boot: false });
  const { window } = page;
  const visit = (surface, pageName) => {
    if (surface) page.page.setMirrowvaleAiSurfaceTarget(surface);
    page.page.setSidebarActivePage(pageName);
  };
  const steps = [
    { name: 'home to home', surface: null, page: 'home', sent: [] },
    { name: 'into the chat page', surface: 'chat', page: 'characters', sent: ['stop_image_studio_runtime'] },
    { name: 'chat page drawn again', surface: 'chat', page: 'characters', sent: [] },
    { name: 'chat page to Image Studio', surface: 'image-studio', page: 'image-studio', sent: ['stop_local_chat_model'] },
    { name: 'Image Studio to chat', surface: 'chat', page: 'characters', sent: ['stop_image_studio_runtime'] },
    { name: 'chat to the library', surface: null, page: 'characters', sent: ['stop_local_chat_model'] },
    { name: 'two ordinary pages', surface: null, page: 'personas', sent: [] },
    { name: 'Image Studio to Profile', surface: 'image-studio', page: 'image-studio', sent: ['stop_local_chat_model'] },
    { name: 'leaving Image Studio', surface: null, page: 'profile', sent: ['stop_image_studio_runtime'] },
  ];
  for (const step of steps) {
    const before = page.commands.length;
    visit(step.surface, step.page);
    assert.deepEqual(page.commands.slice(before).map((c) => c.name), step.sent, step.name);
    const marked = Array.from(window.document.querySelectorAll('.sidebar-item.is-active'), (e) => e.getAttribute('data-sidebar-page'));
    assert.deepEqual(marked, [step.page], step.name);
  }
  page.page.setSidebarActivePage('import-nothing');
  assert.equal(window.document.querySelectorAll('.sidebar-item.is-active').length, 0);
});

test('a running Image Studio generation defers the stop of leaving its page until it ends, but not the chat\'s', async () => {
  const page = await openPage({ boot: false });
  const visit = (surface, pageName) => {
    if (surface) page.page.setMirrowvaleAiSurfaceTarget(surface);
    page.page.setSidebarActivePage(pageName);
  };
  const sent = (step) => {
    const before = page.commands.length;
    step();
    return page.commands.slice(before).map((c) => c.name);
  };
  visit('image-studio', 'image-studio');
  let release = page.page.holdImageStudioRuntime();
  assert.deepEqual(sent(() => visit(null, 'profile')), [], 'leaving while it generates stops nothing yet');
  assert.deepEqual(sent(() => release()), ['stop_image_studio_runtime'], 'the end of the generation stops it');
  assert.deepEqual(sent(() => release()), [], 'a release counts once');

  visit('image-studio', 'image-studio');
  release = page.page.holdImageStudioRuntime();
  visit(null, 'characters');
  visit('image-studio', 'image-studio');
  assert.deepEqual(sent(() => release()), [], 'back on the page before the end: nothing to stop');

  release = page.page.holdImageStudioRuntime();
  assert.deepEqual(sent(() => visit('chat', 'characters')), ['stop_image_studio_runtime'], 'the chat stops it at once');
  assert.deepEqual(sent(() => release()), []);
});

test('without the desktop bridge page changes send nothing and log nothing', async (t) => {
  const warn = t.mock.method(console, 'warn');
  const page = await loadPage({ markup: true });
  page.setMirrowvaleAiSurfaceTarget('chat');
  page.setSidebarActivePage('characters');
  page.setSidebarActivePage('home');
  assert.equal(page.mirrowvaleAiSurfaceCurrent, 'none');
  assert.equal(warn.mock.callCount(), 0);
});

test('the intro plays the video from a blob: address of its bytes, fetched once', async () => {
  const fetched = [];
  const page = await openPage({ boot: false });
  const pageFetch = globalThis.fetch;
  globalThis.fetch = (address) => { fetched.push(String(address)); return pageFetch(address); };
  page.page.initializeStartupIntro();
  page.page.beginStartupIntroImmediately();
  const video = page.$('startupIntroVideo');
  await until(() => video.getAttribute('src'), 'the video\'s address');
  assert.match(video.getAttribute('src'), /^blob:/);
  assert.deepEqual(fetched, ['video/mirrowvale-startup.mp4']);
  assert.equal(video.muted, true);
  assert.equal(isShown(page.$('startupIntroOverlay')), true);
});

test('an intro video that cannot be fetched is reported and the intro steps aside', async (t) => {
  const error = t.mock.method(console, 'error', () => {});
  const page = await openPage({ boot: false });
  globalThis.fetch = () => Promise.resolve(new Response('', { status: 404 }));
  page.page.initializeStartupIntro();
  await until(() => page.page.startupIntroDismissed, 'the intro to step aside');
  assert.equal(isShown(page.$('startupIntroOverlay')), false);
  assert.equal(page.page.startupIntroDismissed, true);
  assert.deepEqual(error.mock.calls.map((call) => call.arguments[0]),
    ['Mirrowvale could not play video/mirrowvale-startup.mp4. Confirm the file exists in src\\video\\mirrowvale-startup.mp4.']);
});
