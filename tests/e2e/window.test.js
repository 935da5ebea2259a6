// The real mirrowvale program in a real window under Xvfb, driven the way a person would
// through WebKitGTK's WebDriver, plus a plain start-and-close run for the exit code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  PROGRAMS, freshHome, homeEnv, libraryFile, startProgram, waitFor, saveScreenshot, pngSize, installWithEngine,
} from './support.js';
import { childrenOf, isRunning, startSession } from './window-session.js';

test('the window boots the page, saves the library and closes cleanly', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);

  await waitFor(() => fs.existsSync(libraryFile(home)), 'the boot save');
  const loaded = await window.run('return window.__MIRROWVALE__.core.invoke("load_app_data");');
  assert.equal(loaded.exists, true);
  assert.match(await window.call('GET', '/url'), /^mirrowvale:\/\/localhost\//);

  const app = window.app;
  assert.ok(app, 'the app is running');
  const helpers = childrenOf(app);
  await window.end();
  await waitFor(() => !isRunning(app), 'the app to exit');
  await waitFor(() => helpers.every((pid) => !isRunning(pid)), 'the web view processes to end');
});

test('a library value nested 125 deep loads and saves in the window, and a deeper one is refused with the reason', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  // The library, its character list and the character itself hold the value, so the file
  // nests 128 deep: as deep as the store reads. The save carries it inside the call's own
  // message and arguments, which add levels of their own.
  const deep = JSON.parse('['.repeat(125) + '"bottom"' + ']'.repeat(125));
  const written = JSON.stringify({
    characters: [{ name: 'Deep', keepsake: deep }],
    profile: { ageVerificationConfirmed: true },
  });
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, written);

  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home after the boot save');
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.notEqual(fs.readFileSync(file, 'utf8'), written, 'the boot save rewrote the file');
  assert.equal(saved.characters[0].name, 'Deep');
  assert.deepEqual(saved.characters[0].keepsake, deep);

  // A value deeper than the store reads is refused with the reason, and the file stays.
  const refused = await window.run(
    'const deeper = JSON.parse("[".repeat(200) + "]".repeat(200));' +
    'return window.__MIRROWVALE__.core.invoke("save_app_data", { data: { characters: [deeper] } })' +
    '  .then(() => "saved", (error) => String(error));');
  assert.match(refused, /^Mirrowvale could not read the call save_app_data from its page: recursion limit exceeded at line 1 column \d+$/);
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), saved);
});

test('the window\'s bridge address answers only posts that carry this run\'s token', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);
  await waitFor(() => fs.existsSync(libraryFile(home)), 'the boot save');
  const before = fs.readFileSync(libraryFile(home), 'utf8');
  const statuses = await window.run(`
    const body = JSON.stringify({ kind: 'invoke', cmd: 'save_app_data', args: { data: { characters: [{ name: 'Intruder' }] } } });
    const post = (headers, method = 'POST') => fetch('/__bridge', method === 'POST' ? { method, headers, body } : { method, headers })
      .then((response) => response.status + ' ' + (response.headers.get('X-Mirrowvale-Outcome') || '-'), (error) => 'failed ' + error);
    return Promise.all([
      post({ 'Content-Type': 'application/json' }),
      post({ 'Content-Type': 'application/json', 'X-Mirrowvale-Token': '0123456789ABCDEF0123456789ABCDEF' }),
      post({ 'X-Mirrowvale-Token': 'x' }, 'GET'),
    ]);`);
  assert.deepEqual(statuses, ['403 -', '403 -', '405 -']);
  // The page's own bridge still gets through, and nothing above reached the library.
  const loaded = await window.run('return window.__MIRROWVALE__.core.invoke("load_app_data");');
  assert.deepEqual(loaded.characters, []);
  assert.equal(fs.readFileSync(libraryFile(home), 'utf8'), before);
});

test('the window opens at 1400 x 900 and does not shrink below 1000 x 700', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);
  await waitFor(() => window.run(
    'const intro = document.getElementById("startupIntroOverlay"); intro.click();' +
    'return !intro.classList.contains("is-visible") && Boolean(document.querySelector(".home-page"));'),
  'the page after its intro');

  const initial = await window.call('GET', '/window/rect');
  assert.deepEqual([initial.width, initial.height], [1400, 900]);
  const large = Buffer.from(await window.call('GET', '/screenshot'), 'base64');
  saveScreenshot('window-1400x900.png', large);
  assert.deepEqual(pngSize(large), { width: 1400, height: 900 });

  await window.call('POST', '/window/rect', { width: 1000, height: 700 });
  await waitFor(async () => (await window.call('GET', '/window/rect')).width === 1000, 'the resize');
  const small = Buffer.from(await window.call('GET', '/screenshot'), 'base64');
  saveScreenshot('window-1000x700.png', small);
  assert.deepEqual(pngSize(small), { width: 1000, height: 700 });

  await window.call('POST', '/window/rect', { width: 600, height: 400 }).catch(() => {});
  const smallest = await window.call('GET', '/window/rect');
  assert.ok(smallest.width >= 1000 && smallest.height >= 700, JSON.stringify(smallest));
});

test('the intro video plays in the window from a blob: address of the embedded bytes', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);
  // The video is three seconds long; its played ranges stay after it has ended.
  const source = await waitFor(() => window.run(
    'const video = document.getElementById("startupIntroVideo");' +
    'return video.played.length > 0 && video.played.end(0) > 0.3 ? video.src : false;'),
  'the intro video to play', 20000);
  assert.match(source, /^blob:/);
  saveScreenshot('window-intro.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));
  await waitFor(() => window.run('return document.getElementById("startupIntroOverlay").getAttribute("aria-hidden") === "true";'),
    'the intro to end by itself', 20000);
});

test('hostile library text forced into the window\'s markup runs nothing and the policy reports it', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  const hostileName = '<img src=x onerror="window.__pwned=1">';
  const hostileMessage = 'Hello <script>window.__pwned=2</script> there';
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({
    characters: [{ name: hostileName, greeting: hostileMessage }],
    chats: [{ activeChatId: 'chat-1', conversations: [{ id: 'chat-1', title: 'One', messages: [{ role: 'character', text: hostileMessage }] }] }],
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  }));
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  await window.run(
    'window.__violations = [];' +
    'document.addEventListener("securitypolicyviolation", (event) => window.__violations.push(event.effectiveDirective || event.violatedDirective));' +
    'return import("/scripts/library/library-state.js").then(({ characters, chats }) => {' +
    '  const area = document.getElementById("page");' +
    '  area.innerHTML = characters[0].name;' +
    '  area.append(document.createRange().createContextualFragment(chats[0].conversations[0].messages[0].text));' +
    '  return true;' +
    '});');
  const violations = await waitFor(() => window.run(
    'return window.__violations.filter((directive) => directive.startsWith("script-src")).length >= 2 && window.__violations;'),
  'the policy violations');
  assert.ok(violations.length >= 2, JSON.stringify(violations));
  assert.equal(await window.run('return String(window.__pwned);'), 'undefined');

  await window.run('return import("/scripts/chat/character-chats.js").then((chats) => { chats.startChat(0); return true; });');
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .chat-page"));'), 'the chat page');
  assert.equal(await window.run('return document.querySelector(".chat-header-name").textContent;'), hostileName);
  assert.match(await window.run('return document.querySelector("#chatMessages .chat-message-text").textContent;'),
    /<script>window\.__pwned=2<\/script>/);
  assert.equal(await window.run('return String(window.__pwned);'), 'undefined');
  // The app is still saving the opened chat; it ends before its home folder goes.
  await window.end();
  await waitFor(() => !isRunning(window.app), 'the app to exit');
});

test('browser storage written in one run is there in the next', async (t) => {
  const home = freshHome(t);
  const first = await startSession(t, home);
  await first.run('localStorage.setItem("mirrowvaleSidebarCollapsed", "true"); return true;');
  await first.end();
  await waitFor(() => !isRunning(first.app), 'the first run to end');

  const second = await startSession(t, home);
  assert.equal(await second.run('return localStorage.getItem("mirrowvaleSidebarCollapsed");'), 'true');
});

test('the window stays on the app page and its opener refuses local files', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);
  const refused = await window.run(
    'return window.__MIRROWVALE__.opener.openUrl("file:///etc/passwd").then(() => "opened", (e) => String(e));');
  assert.match(refused, /^Mirrowvale could not open file:\/\/\/etc\/passwd: only mailto:/);

  await window.run('window.location.href = "file:///etc/passwd"; return true;');
  await window.run('window.location.href = "https://example.com/"; return true;');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.match(await window.call('GET', '/url'), /^mirrowvale:\/\/localhost\//);
});

test('closing the window ends the program with exit code 0', async (t) => {
  const home = freshHome(t);
  const app = startProgram(t, PROGRAMS.app, [], homeEnv(home));
  await waitFor(() => fs.existsSync(libraryFile(home)), 'the boot save');
  const helpers = childrenOf(app.pid);
  await promisify(execFile)(PROGRAMS.closeWindow, ['Mirrowvale']);
  const { code, signal } = await app.exited;
  assert.equal(signal, null, app.stderrText);
  assert.equal(code, 0, app.stderrText);
  await waitFor(() => helpers.every((pid) => !isRunning(pid)), 'the web view processes to end');
});

test('a window that cannot be opened ends the program with exit code 101', async (t) => {
  const home = freshHome(t);
  const env = homeEnv(home);
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const app = startProgram(t, PROGRAMS.app, [], env);
  const { code } = await app.exited;
  assert.equal(code, 101);
  assert.match(app.stderrText, /^error while running Mirrowvale: failed to initialize GTK/m);
  assert.equal(fs.existsSync(libraryFile(home)), false);
});

test('declining the age confirmation closes the window and ends the program', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);
  await waitFor(() => window.run(
    'document.getElementById("startupIntroOverlay").click();' +
    'return document.getElementById("ageVerificationOverlay").classList.contains("is-visible");'),
  'the age dialog');
  await window.run('document.getElementById("ageVerificationDeclineButton").click(); return true;');
  await waitFor(() => !isRunning(window.app), 'the program to end');
  const library = JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));
  assert.equal(library.profile.ageVerificationConfirmed, false);
});

test('a character made by clicks in the window chats with the engine, which closing stops', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: { ageVerificationConfirmed: true } }));
  const log = path.join(home, 'engine.log');
  const app = installWithEngine(home, PROGRAMS.app);
  const window = await startSession(t, home, app, {
    MIRROWVALE_STANDIN_LOG: log,
    MIRROWVALE_STANDIN_REPLY: 'She smiles. **Welcome back.**',
  });
  await waitFor(() => window.run(
    'document.getElementById("startupIntroOverlay").click();' +
    'return Boolean(document.querySelector("#page .home-page"));'),
  'Home after the intro');

  await window.click('.sidebar-nav-button[data-sidebar-page="create"]');
  await window.type('#characterName', 'Ava');
  await window.click('[data-character-detail-row="greeting"]');
  await window.type('#characterDetailModalTextarea', 'Evening. The *lamps* are lit.');
  await window.click('#characterDetailModal [data-page-click="saveCharacterDetailEditor"]');
  await window.click('#characterSaveButton');
  assert.equal(await waitFor(window.alertText, 'the saved alert'), 'Ava was saved!');
  await window.acceptAlert();
  await waitFor(() => window.run('return document.querySelector("#page h2") && document.querySelector("#page h2").textContent === "Ava";'), 'the details page');
  await window.click('.sidebar-nav-button[data-sidebar-page="characters"]');
  await window.click('#page .character-card .character-card-chat');
  await window.type('#chatInput', 'Hello again?');
  await window.click('#sendChatButton');
  await waitFor(() => window.run(
    'const button = document.getElementById("sendChatButton");' +
    'return document.querySelectorAll("#chatMessages .chat-message").length === 3 && button.textContent === "Send";'),
  'the reply', 60000);
  assert.equal(await window.run('return document.querySelector(".chat-message:last-child strong").textContent;'), 'Welcome back.');
  // The web view paints the new page a moment after the DOM holds it.
  await new Promise((resolve) => setTimeout(resolve, 700));
  saveScreenshot('window-chat.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));
  await waitFor(() => JSON.parse(fs.readFileSync(file, 'utf8')).chats[0].conversations[0].messages.length === 3, 'the reply on disk');

  await window.end();
  await waitFor(() => !isRunning(window.app), 'the app to exit', 30000);
  const starts = fs.readFileSync(log, 'utf8').trim().split('\n').map((line) => JSON.parse(line))
    .filter((event) => event.event === 'start');
  assert.equal(starts.length, 1);
  assert.equal(isRunning(starts[0].pid), false, 'closing the window stopped the engine');
});
