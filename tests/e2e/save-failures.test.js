// Saves that fail on a real file system, through the real page, the test host's library
// store and the engine stand-in. The library folder is a small tmpfs of its own, made
// read-only or filled up while an action runs. Every action that saves, whether it waits
// for its save or not, then shows the library save notice with the store's message; once
// the fault is lifted, the next action's save clears the notice and the file holds what
// the page shows. Mounting needs root and a kernel that lets this process mount: without
// them the table is skipped.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { libraryFile, saveScreenshot, startHostWithEngine, waitFor } from './support.js';
import { openPage } from './suite-browser.js';

const NOTICE_SENTENCE =
  'Mirrowvale could not save your library. What you see here is not on disk yet; Mirrowvale tries again with your next change.';
const GREETING = 'Evening. The lamps are lit along the quay.';
// Each chat holds enough messages for every edit and deletion the table makes.
const MESSAGES = [GREETING, 'First question?', 'First answer.', 'Second question?', 'Second answer.']
  .map((text, n) => ({ role: n % 2 ? 'user' : 'character', text }));

function runQuietly(command, args) {
  execFileSync(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// Why this machine cannot run the table, or null when it can: one tmpfs mounted and
// unmounted in a temporary folder.
function mountRefusal() {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) return 'mounting a tmpfs needs root';
  const probe = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-mount-probe-'));
  try {
    runQuietly('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'mirrowvale-probe', probe]);
  } catch (error) {
    fs.rmdirSync(probe);
    return 'this machine does not allow mounting a tmpfs: ' + String(error.stderr || error.message).trim();
  }
  runQuietly('umount', [probe]);
  fs.rmdirSync(probe);
  return null;
}
const MOUNT_REFUSAL = mountRefusal();

// The two faults: each is set up once on the tmpfs, then applied and lifted around every
// action. `cause` is how the system names the failure at the end of the store's message.
const FAULTS = [
  {
    name: 'a read-only library folder',
    size: '4m',
    cause: ': Read-only file system (os error 30)',
    apply: (folder) => runQuietly('mount', ['-o', 'remount,ro', folder]),
    lift: (folder) => runQuietly('mount', ['-o', 'remount,rw', folder]),
  },
  {
    name: 'a full disk',
    size: '256k',
    cause: ': No space left on device (os error 28)',
    apply: fillFolder,
    lift: (folder) => fs.rmSync(path.join(folder, 'filler'), { force: true }),
  },
];

// Writes a filler file until the tmpfs refuses more; the loop ends at the tmpfs's size.
function fillFolder(folder) {
  const chunk = Buffer.alloc(16 * 1024, 0x2e);
  const file = fs.openSync(path.join(folder, 'filler'), 'w');
  try {
    for (let written = 0; written <= 1024 * 1024; written += chunk.length) fs.writeSync(file, chunk);
    throw new Error('the library folder took a megabyte without filling up');
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  } finally {
    fs.closeSync(file);
  }
}

// A fresh HOME whose library folder is a tmpfs of `size` holding `library`. One hook
// unmounts and removes it when the test ends, however it ends: a mount left behind would
// break the machine's later tests.
function homeWithMountedLibrary(t, size, library) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-e2e-'));
  const file = libraryFile(home);
  const folder = path.dirname(file);
  fs.mkdirSync(folder, { recursive: true });
  t.after(() => {
    try {
      runQuietly('umount', [folder]);
    } catch {
      try {
        runQuietly('umount', ['--lazy', folder]);
      } catch (error) {
        console.warn(`could not unmount ${folder}: ${String(error.stderr || error.message).trim()}`);
      }
    }
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  });
  runQuietly('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0700`, 'mirrowvale-library', folder]);
  fs.writeFileSync(file, JSON.stringify(library));
  return { home, file, folder };
}

function conversation(id, title) {
  return { id, title, modelId: 'casual', reasoningEnabled: false, messages: MESSAGES, lastMemoryLogUpdateAtMessageCount: MESSAGES.length };
}

const LIBRARY = {
  characters: [{ name: 'Ava', personalityProfile: 'Calm detective.', greeting: GREETING }],
  chats: [{ activeChatId: 'chat-1', conversations: [conversation('chat-1', 'Harbour'), conversation('chat-2', 'Market')] }],
  personas: [],
  scenarios: [],
  lorebooks: [],
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
};

// The host with the engine stand-in, and Chromium on a page that is not opened yet. Dialogs
// are accepted, prompts filled from `app.answers`, and every dialog recorded. The store's
// answer to every save is recorded as it crosses the bridge; model calls wait while
// `app.holdModel` is set, until `app.releaseModel()`.
async function startApp(t, home) {
  const control = path.join(home, 'engine-control.json');
  fs.writeFileSync(control, JSON.stringify({ reply: 'The tide is out.' }));
  const url = await startHostWithEngine(t, home, { MIRROWVALE_STANDIN_CONTROL: control });
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, url, dialogs: [], answers: [], held: [], holdModel: false, saveAnswers: [], savesRunning: 0 };
  page.on('dialog', async (dialog) => {
    app.dialogs.push(dialog.message());
    await dialog.accept(app.answers.length ? app.answers.shift() : undefined);
  });
  await page.route('**/__bridge', async (route) => {
    const message = JSON.parse(route.request().postData() || '{}');
    if (app.holdModel && message.cmd === 'send_to_local_model') {
      await new Promise((resolve) => app.held.push(resolve));
    }
    if (message.cmd !== 'save_app_data') {
      await route.continue();
      return;
    }
    app.savesRunning += 1;
    try {
      const response = await route.fetch();
      app.saveAnswers.push({ resolved: response.headers()['x-mirrowvale-outcome'] === 'resolved', value: await response.json() });
      await route.fulfill({ response });
    } finally {
      app.savesRunning -= 1;
    }
  });
  app.releaseModel = () => {
    app.holdModel = false;
    app.held.splice(0).forEach((resolve) => resolve());
  };
  app.messageTexts = () => page.$$eval('#chatMessages .chat-message-text', (nodes) => nodes.map((node) => node.textContent.trim()));
  return app;
}

// The library as the page holds it, in the form a save writes it.
function pageLibrary(page) {
  return page.evaluate(async () => {
    const state = await import('/scripts/library/library-state.js');
    return JSON.parse(JSON.stringify({
      characters: state.characters, chats: state.chats, personas: state.personas,
      scenarios: state.scenarios, lorebooks: state.lorebooks, profile: state.profilePreferences,
    }));
  });
}

// The notice's lines while it shows, null while it is hidden.
function noticeLines(page) {
  return page.$eval('#librarySaveNotice', (notice) => (notice.hidden ? null : Array.from(notice.children, (line) => line.textContent)));
}

async function activeChat(page) {
  return page.evaluate(async () => {
    const { getActiveConversation } = await import('/scripts/library/conversations.js');
    return JSON.parse(JSON.stringify(getActiveConversation(0)));
  });
}

// Picks the first chat of the selector that is not showing and returns its title.
async function switchToAnotherChat(page) {
  const other = await page.$eval('#chatSelector', (select) => {
    const option = Array.from(select.options).find((entry) => !entry.selected);
    return { id: option.value, title: option.textContent };
  });
  await page.selectOption('#chatSelector', other.id);
  await page.waitForFunction((id) => document.getElementById('chatSelector').value === id, other.id);
  return other.title;
}

const openStoryTools = (page) => page.$$eval('.story-tools-section', (sections) => sections.forEach((section) => { section.open = true; }));

// Each action runs while the fault is applied (the reply case applies it itself, after
// the user's message is on disk) and returns what the page must show afterwards.
const ACTIONS = [
  {
    name: 'send',
    async run({ page }) {
      await page.fill('#chatInput', 'Sent while the library cannot be written.');
      await page.press('#chatInput', 'Enter');
      await page.waitForSelector('#sendChatButton:has-text("Send")');
      return { lastTexts: ['Sent while the library cannot be written.', 'The tide is out.'] };
    },
  },
  {
    name: 'the reply',
    faultInside: true,
    async run({ page, app, file, fault, folder }) {
      app.holdModel = true;
      await page.fill('#chatInput', 'Saved before the reply came.');
      await page.press('#chatInput', 'Enter');
      await waitFor(() => fs.readFileSync(file, 'utf8').includes('Saved before the reply came.'), 'the user message on disk');
      await waitFor(() => app.held.length > 0, 'the model call');
      fault.apply(folder);
      app.releaseModel();
      await page.waitForSelector('#sendChatButton:has-text("Send")');
      return { lastTexts: ['Saved before the reply came.', 'The tide is out.'] };
    },
  },
  {
    name: 'New Chat',
    async run({ page, app }) {
      app.answers.push('Made under fault');
      await page.click('[data-chat-action="createNewChat"]');
      await page.waitForSelector('.chat-header-title:has-text("Made under fault")');
      return { title: 'Made under fault' };
    },
  },
  {
    name: 'rename',
    async run({ page, app }) {
      app.answers.push('Renamed under fault');
      await page.click('.chat-actions-menu-button');
      await page.click('[data-chat-action="renameActiveChat"]');
      await page.waitForSelector('.chat-header-title:has-text("Renamed under fault")');
      return { title: 'Renamed under fault' };
    },
  },
  {
    name: 'switch chat',
    async run({ page }) {
      return { title: await switchToAnotherChat(page) };
    },
  },
  {
    name: 'edit message',
    async run({ page, app }) {
      const before = await app.messageTexts();
      const alerts = app.dialogs.length;
      await page.click('[data-chat-action="beginChatMessageEdit"][data-message-index="1"]');
      await page.fill('#chatMessageEditor', 'Edited under fault.');
      await page.click('[data-chat-action="saveChatMessageEdit"]');
      await waitFor(() => app.dialogs.length > alerts, 'the edit alert');
      assert.match(app.dialogs.at(-1), /^Mirrowvale could not save this chat edit\. The original message was restored\.\n\n/);
      return { texts: before };
    },
  },
  {
    name: 'delete message',
    async run({ page, app }) {
      const before = await app.messageTexts();
      const dialogs = app.dialogs.length;
      await page.click('[data-chat-action="deleteChatMessage"][data-message-index="1"]');
      await waitFor(() => app.dialogs.length >= dialogs + 2, 'the question and the alert');
      assert.match(app.dialogs.at(-1), /^Mirrowvale could not delete that message\. It was restored\.\n\n/);
      return { texts: before };
    },
  },
  {
    name: 'a Canon Lock',
    async run({ page }) {
      await openStoryTools(page);
      await page.fill('#canonLockText', 'The lighthouse is dark.');
      await page.click('[data-chat-action="addCanonLock"]');
      await page.waitForSelector('#librarySaveNotice:not([hidden])');
      return { canonLock: 'The lighthouse is dark.' };
    },
  },
];

// The page after an action: what the action says it shows, and the conversation in the
// page's memory.
async function assertPageShows(page, app, shows) {
  const texts = await app.messageTexts();
  if (shows.lastTexts) assert.deepEqual(texts.slice(-shows.lastTexts.length), shows.lastTexts);
  if (shows.texts) assert.deepEqual(texts, shows.texts);
  if (shows.title) assert.equal(await page.textContent('.chat-header-title'), shows.title);
  if (shows.canonLock) assert.ok((await activeChat(page)).canonLocks.some((lock) => lock.text === shows.canonLock));
}

// Once the saves have finished, the last of them failed for the fault, and the notice
// shows the store's message for it above the page content, without covering it. An action
// may show its result before its save is even asked for, so the wait starts with the
// notice, which a failed save puts up and only a later successful one takes down.
async function assertNoticeShows(page, app, fault) {
  await page.waitForSelector('#librarySaveNotice:not([hidden])');
  await waitFor(() => app.savesRunning === 0 && app.saveAnswers.length > 0, 'the saves to finish');
  const last = app.saveAnswers.at(-1);
  assert.equal(last.resolved, false, 'the last save failed');
  assert.ok(typeof last.value === 'string' && last.value.startsWith('Mirrowvale could not ') && last.value.endsWith(fault.cause),
    'the store names the fault: ' + JSON.stringify(last.value));
  // The page hears of the last answer a moment after it crossed the bridge.
  const expected = [NOTICE_SENTENCE, last.value];
  await waitFor(async () => isDeepStrictEqual(await noticeLines(page), expected), 'the notice').catch(() => {});
  assert.deepEqual(await noticeLines(page), expected);
  assert.equal(await page.getAttribute('#librarySaveNotice', 'role'), 'alert');
  // Wherever the page is scrolled to, the notice is on screen.
  const notice = await page.$eval('#librarySaveNotice', (node) => node.getBoundingClientRect().toJSON());
  const height = await page.evaluate(() => window.innerHeight);
  assert.ok(notice.top >= 0 && notice.bottom <= height && notice.height > 0, `the notice is in view: ${JSON.stringify(notice)}`);
}

// After the fault is lifted: the next save clears the notice and the file catches up.
async function assertLevelWithPage(page, file) {
  await page.waitForSelector('#librarySaveNotice', { state: 'hidden' });
  const stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  await waitFor(async () => isDeepStrictEqual(stored(), await pageLibrary(page)), 'the file level with the page');
}

for (const fault of FAULTS) {
  test(`every save under ${fault.name} shows the notice until a later save succeeds`, async (t) => {
    if (MOUNT_REFUSAL) {
      t.skip(MOUNT_REFUSAL);
      return;
    }
    const { home, file, folder } = homeWithMountedLibrary(t, fault.size, LIBRARY);
    const app = await startApp(t, home);
    const { page } = app;

    await t.test('the boot', async () => {
      fault.apply(folder);
      await page.goto(app.url + '/');
      await page.waitForSelector('#page h2:has-text("Mirrowvale Could Not Open Its Library")');
      await assertNoticeShows(page, app, fault);
      saveScreenshot(`save-failure-boot-${FAULTS.indexOf(fault)}.png`, await page.screenshot());
      fault.lift(folder);
      await page.click('#page button');
      await page.waitForSelector('#page .home-page');
      await assertLevelWithPage(page, file);
    });

    await page.evaluate(async () => (await import('/scripts/chat/character-chats.js')).startChat(0));
    await page.waitForSelector('#page .chat-page');
    for (const action of ACTIONS) {
      await t.test(action.name, async () => {
        if (!action.faultInside) fault.apply(folder);
        let shows;
        try {
          shows = await action.run({ page, app, file, fault, folder });
          await assertNoticeShows(page, app, fault);
          if (action.name === 'send') {
            await page.$eval('#librarySaveNotice', (notice) => notice.scrollIntoView());
            saveScreenshot(`save-failure-chat-${FAULTS.indexOf(fault)}.png`, await page.screenshot());
          }
        } finally {
          fault.lift(folder);
        }
        await assertPageShows(page, app, shows);
        await switchToAnotherChat(page);
        await assertLevelWithPage(page, file);
      });
    }
  });
}
