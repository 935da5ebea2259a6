// The web view's own behaviour in the real window, beside the page's flows: the theme's
// colour from the first frame, a context menu that offers only what works in a window of
// one page, and no permission the page could be granted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAMS, freshHome, homeEnv, libraryFile, startProgram, waitFor } from './support.js';
import { startSession } from './window-session.js';
import { pixelsAt, screenshotDisplay, visibleWindows, waitForWindow, windowOrigin, xdotool } from './x11.js';
import { writeExchangeLibrary } from './exchange-fixture.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('the window shows the theme\'s dark ground from its first frame, never a white one', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: { ageVerificationConfirmed: true } }));
  startProgram(t, PROGRAMS.app, [], homeEnv(home));
  const id = await waitForWindow('Mirrowvale');
  const origin = await windowOrigin(id);
  // The bottom-right corner lies on the page's dark ground (or the intro's) once it has
  // painted; before that it shows whatever the window and the view paint first.
  const samples = await pixelsAt(origin.x + 1390, origin.y + 890, 2500);
  assert.ok(samples.length > 20, `only ${samples.length} samples`);
  const bright = samples.filter((rgb) => rgb.some((channel) => channel > 60));
  assert.deepEqual(bright, [], `${bright.length} of ${samples.length} samples were bright`);
});

test('the context menu offers what works here and no menu where nothing does', async (t) => {
  const home = freshHome(t);
  writeExchangeLibrary(home);
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  await window.click('.sidebar-nav-button[data-sidebar-page="characters"]');
  await sleep(700);
  const origin = await windowOrigin(await waitForWindow('Mirrowvale'));
  const picture = await window.call('GET', `/element/${await window.find('#page .character-card img')}/rect`);
  const rightClick = async (x, y) => {
    const before = new Set(await visibleWindows());
    await xdotool('mousemove', '--sync', Math.round(origin.x + x), Math.round(origin.y + y));
    await xdotool('click', '3');
    await sleep(700);
    return (await visibleWindows()).filter((id) => !before.has(id));
  };

  // A picture can be copied, and its menu offers nothing else.
  const menus = await rightClick(picture.x + picture.width / 2, picture.y + picture.height / 2);
  assert.ok(menus.length > 0, 'the picture\'s menu');
  await screenshotDisplay('window-context-menu.png');
  await xdotool('key', 'Escape');
  await sleep(300);
  // The page's ground has nothing to offer (no back, forward or reload of the app's page).
  assert.deepEqual(await rightClick(1200, 850), [], 'no menu on the page\'s ground');
});

test('the page is granted no permission it might ask for', async (t) => {
  const home = freshHome(t);
  writeExchangeLibrary(home);
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  const answers = await window.run(`
    const settle = (promise) => promise.then(() => 'granted', (error) => error.name || String(error));
    return Promise.all([
      Notification.requestPermission(),
      new Promise((resolve) => navigator.geolocation.getCurrentPosition(() => resolve('granted'), (error) => resolve('denied ' + error.code), { timeout: 5000 })),
      settle(navigator.clipboard.readText()),
      settle(navigator.mediaDevices.getUserMedia({ audio: true })),
    ]);`);
  assert.equal(answers[0], 'denied');
  assert.equal(answers[1], 'denied 1');
  assert.equal(answers[2], 'NotAllowedError');
  assert.notEqual(answers[3], 'granted');
});
