// The real window at its minimum inner size of 1000 x 700, driven under Xvfb through
// WebKitGTK's WebDriver: every rail entry and the version can be scrolled into view, a
// long chat opens with its newest message, the composer and Send in view together, and
// the character editor's save button is on screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, waitFor, saveScreenshot } from './support.js';
import { startSession } from './window-session.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false };
const RAIL_TERMS = '.sidebar-nav-button[data-page-click="openTermsModal"]';
const RAIL_HOME = '.sidebar-nav-button[data-sidebar-page="home"]';

function writeLibrary(home, library) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign({ profile: PROFILE }, library)));
}

// Starts the app on Home and brings its window down to the smallest size it allows;
// `beforeResize` looks at the window at its opening size first.
async function startAtMinimumSize(t, home, beforeResize = async () => {}) {
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  await beforeResize(window);
  await window.call('POST', '/window/rect', { width: 1000, height: 700 });
  await waitFor(() => window.run('return innerWidth === 1000 && innerHeight === 700;'), 'the resize to 1000 x 700');
  // Two frames later the web view has drawn the new size, and its scrolling follows it.
  await window.run('return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));');
  return window;
}

// The web view paints a change a moment after the DOM holds it.
const settle = () => new Promise((resolve) => setTimeout(resolve, 700));

async function screenshot(window, name) {
  saveScreenshot(name, Buffer.from(await window.call('GET', '/screenshot'), 'base64'));
}

// What of `selector` a user can see: where it lies in the window, and whether the point at
// its middle belongs to it, so nothing lies over it. `clip` names the scrolling box it must
// also lie inside.
function sight(window, selector, clip = null) {
  return window.run(`
    const element = document.querySelector(${JSON.stringify(selector)});
    if (!element) return null;
    const rect = element.getBoundingClientRect();
    const box = ${clip ? `document.querySelector(${JSON.stringify(clip)}).getBoundingClientRect()` : 'null'};
    const hit = document.elementFromPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return {
      top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right,
      clip: box && { top: box.top, bottom: box.bottom, left: box.left, right: box.right },
      window: { width: innerWidth, height: innerHeight },
      uncovered: Boolean(hit && (hit === element || element.contains(hit))),
    };`);
}

function isFullyInView(seen) {
  if (!seen) return false;
  const inWindow = seen.top >= 0 && seen.left >= 0 && seen.bottom <= seen.window.height && seen.right <= seen.window.width;
  return inWindow && (!seen.clip || (seen.top >= seen.clip.top - 0.5 && seen.bottom <= seen.clip.bottom + 0.5));
}

async function assertFullyInView(window, selector, what, clip = null) {
  const seen = await sight(window, selector, clip);
  assert.ok(isFullyInView(seen), `${what} lies inside the window${clip ? ' and ' + clip : ''}: ${JSON.stringify(seen)}`);
  assert.ok(seen.uncovered, `nothing lies over ${what}: ${JSON.stringify(seen)}`);
}

// Turns the mouse wheel once over the rail's entries, as a user reaches the rail's lower
// ones. The turn is one step: the driver's spread-out steps sometimes arrive reversed.
async function turnWheelOverRail(window, deltaY) {
  await window.call('POST', '/actions', {
    actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: 30, y: 400, deltaX: 0, deltaY, duration: 0 }] }],
  });
  await window.call('DELETE', '/actions');
}

test('at 1000 x 700 the rail scrolls every entry and the version into view, wide and collapsed; at 1400 x 900 it does not scroll', async (t) => {
  const home = freshHome(t);
  writeLibrary(home, {});
  const window = await startAtMinimumSize(t, home, async (large) => {
    const overflow = await large.run(
      'const rail = document.getElementById("appSidebar"); const nav = rail.querySelector(".sidebar-nav");' +
      'return [rail.scrollHeight - rail.clientHeight, nav.scrollHeight - nav.clientHeight];');
    assert.deepEqual(overflow, [0, 0], 'at 1400 x 900 the whole rail fits and nothing in it scrolls');
  });

  for (const rail of [{ name: 'wide', width: 248 }, { name: 'collapsed', width: 76 }]) {
    if (rail.width === 76) {
      await window.click('#sidebarToggle');
      await waitFor(() => window.run('return document.getElementById("appSidebar").getBoundingClientRect().width === 76;'), 'the collapsed rail');
    }
    // The web view scrolls on a thread of its own: the page sees where a turn took the rail
    // a moment later.
    await turnWheelOverRail(window, 2000);
    await waitFor(() => sight(window, RAIL_TERMS, '.sidebar-nav').then(isFullyInView), `Terms after a turn down in the ${rail.name} rail`);
    await settle();
    await screenshot(window, rail.width === 76 ? 'window-min-home-collapsed.png' : 'window-min-home.png');
    await assertFullyInView(window, RAIL_TERMS, `Terms in the ${rail.name} rail`, '.sidebar-nav');
    await assertFullyInView(window, '#appVersionIndicator', `the version in the ${rail.name} rail`, '#appSidebar');

    await turnWheelOverRail(window, -2000);
    await waitFor(() => sight(window, RAIL_HOME, '.sidebar-nav').then(isFullyInView), `Home after a turn up in the ${rail.name} rail`);
    await assertFullyInView(window, RAIL_HOME, `Home in the ${rail.name} rail`, '.sidebar-nav');
    assert.equal(await window.run('return document.getElementById("appSidebar").getBoundingClientRect().width;'), rail.width);
  }
});

test('at 1000 x 700 a chat of 40 messages opens with its newest message, the composer and Send in view together', async (t) => {
  const home = freshHome(t);
  const messages = Array.from({ length: 40 }, (unused, n) => ({
    role: n % 2 ? 'user' : 'character',
    text: `Message ${n + 1}. ` + 'The lamps are lit along the harbour road. '.repeat(1 + (n % 3)),
  }));
  writeLibrary(home, {
    characters: [{ name: 'Ava', greeting: 'Evening.' }],
    chats: [{ activeChatId: 'chat-1', conversations: [{ id: 'chat-1', title: 'Harbour', messages }] }],
  });
  const window = await startAtMinimumSize(t, home);

  await window.click('.sidebar-nav-button[data-sidebar-page="characters"]');
  await window.click('#page .character-card .character-card-chat');
  await waitFor(() => window.run('return document.querySelectorAll("#chatMessages .chat-message").length === 40;'), 'the chat page');
  await settle();
  await screenshot(window, 'window-min-chat.png');

  const last = '#chatMessages .chat-message:last-child';
  assert.match(await window.run(`return document.querySelector(${JSON.stringify(last)}).textContent;`), /Message 40\./);
  await assertFullyInView(window, last, 'the newest message', '#chatMessages');
  await assertFullyInView(window, '#chatInput', 'the chat input');
  await assertFullyInView(window, '#sendChatButton', 'the Send button');
});

test('at 1000 x 700 the character editor shows its save button', async (t) => {
  const home = freshHome(t);
  writeLibrary(home, {});
  const window = await startAtMinimumSize(t, home);

  await window.click('.sidebar-nav-button[data-sidebar-page="create"]');
  await waitFor(() => window.run('return Boolean(document.getElementById("characterSaveButton"));'), 'the character editor');
  await settle();
  await screenshot(window, 'window-min-editor.png');
  await assertFullyInView(window, '#characterSaveButton', 'the save button');
});
