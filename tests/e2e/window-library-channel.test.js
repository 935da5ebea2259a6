// Runs in a display of its own: it needs no fixed port.
// The library channel in the real window under Xvfb, driven through WebKitGTK's WebDriver:
// a library of a hundred megabytes goes from the file to the page and back through the
// web process extension byte for byte, no frame but the app page's main frame ever holds
// the channel, and a window whose extension is missing or broken says so once and carries
// the library over the page bridge instead.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, waitFor } from './support.js';
import { startSession, webProcessOf } from './window-session.js';

const CHANNEL = '__mirrowvaleLibraryChannel';
const FALLBACK = /Mirrowvale could not open its library channel \(([^)]*)\), so the library travels over the page bridge/g;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// A library of this size takes seconds each way even on the channel, more on a busy machine.
const LARGE_WAIT_MS = 180000;

// Texts that test the road's UTF-8 and JSON escapes: accents, CJK, an emoji, a line
// separator, quotes, backslashes and control characters.
const UNUSUAL_TEXT = 'Éclair 日本語 🙂 \u2028 "quoted" \\ back\tslash\n\u0001';

// About `megabytes` of library in the store's own format: characters with image data URLs
// of random bytes, and chats with messages of unusual text.
function largeLibrary(megabytes) {
  const imageBytes = 384 * 1024;
  const count = Math.ceil((megabytes * 1e6) / (imageBytes * 4 / 3));
  const characters = [];
  const chats = [];
  for (let i = 0; i < count; i += 1) {
    characters.push({
      imageData: 'data:image/png;base64,' + crypto.randomBytes(imageBytes).toString('base64'),
      name: `Character ${i} ${UNUSUAL_TEXT}`,
    });
    chats.push({ activeChatId: `chat-${i}`, conversations: [{ id: `chat-${i}`, messages: [{ role: 'user', text: UNUSUAL_TEXT }] }] });
  }
  const profile = { ageVerificationConfirmed: true, startupAnimationEnabled: false };
  return { characters, chats, personas: [], scenarios: [], lorebooks: [], profile };
}

function writeLibrary(home, library) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(library, null, 2));
  return file;
}

// Counts the bridge's posts to its address of the three calls the round trip makes, so a
// test sees which road each took: a call on the channel posts nothing. The page's own calls
// meanwhile (its start-up update check, say) are not the test's.
const COUNT_BRIDGE_POSTS = `
  window.__testBridgePosts = {};
  const counted = new Set(['load_app_data', 'save_app_data', 'get_mirrowvale_version']);
  const post = window.fetch;
  window.fetch = function (address, options) {
    const body = options && typeof options.body === 'string' ? options.body : '';
    const call = /"cmd":"([^"]*)"/.exec(body);
    if (call && counted.has(call[1])) window.__testBridgePosts[call[1]] = (window.__testBridgePosts[call[1]] || 0) + 1;
    return post.apply(this, arguments);
  };`;

// Loads the library, saves exactly what was loaded, and asks for the version: two calls
// for the channel and one for the bridge's address.
const ROUND_TRIP = `
  ${COUNT_BRIDGE_POSTS}
  const core = window.__MIRROWVALE__.core;
  const loaded = await core.invoke('load_app_data');
  const { characters, chats, personas, scenarios, lorebooks, profile } = loaded;
  await core.prepareCall('save_app_data', { data: { characters, chats, personas, scenarios, lorebooks, profile } })();
  await core.invoke('get_mirrowvale_version');
  return { posts: window.__testBridgePosts, characters: characters.length };`;

// Runs the round trip in the page and waits for its end, which with a large library on a
// busy machine can take longer than one WebDriver call may.
async function roundTrip(window, timeoutMs) {
  await window.run(`window.__testRoundTrip = null;
    (async () => { ${ROUND_TRIP} })().then((done) => { window.__testRoundTrip = { done }; },
      (error) => { window.__testRoundTrip = { failed: String(error) }; });`);
  const ended = await waitFor(() => window.run('return window.__testRoundTrip;').catch(() => null), 'the round trip', timeoutMs);
  assert.equal(ended.failed, undefined);
  return ended.done;
}

function homeShown(window) {
  return window.run('return Boolean(document.querySelector("#page .home-page"));').catch(() => false);
}

function fallbackReasons(window) {
  return [...window.driver.stderrText.matchAll(FALLBACK)].map((match) => match[1]);
}

test('a library of a hundred megabytes goes from the file to the page and back through the channel byte for byte', { timeout: 600000 }, async (t) => {
  const home = freshHome(t);
  const library = largeLibrary(100);
  // Readable by its owner only, as the app leaves it: the boot save, which fills in what the
  // records lack, keeps the file's bytes as the run's start-up copy.
  const original = writeLibrary(home, library);
  fs.chmodSync(original, 0o600);
  const originalBytes = fs.readFileSync(original);

  const window = await startSession(t, home);
  await waitFor(() => homeShown(window), 'Home after the boot save', LARGE_WAIT_MS);
  const booted = fs.readFileSync(libraryFile(home));
  assert.ok(booted.length > 100e6, `the library file holds ${booted.length} bytes`);

  const trip = await roundTrip(window, LARGE_WAIT_MS);
  assert.equal(trip.characters, library.characters.length);
  assert.deepEqual(trip.posts, { get_mirrowvale_version: 1 }, 'only the version call posted to the bridge');
  assert.ok(fs.readFileSync(libraryFile(home)).equals(booted), 'the saved file is the loaded one, byte for byte');
  const saved = JSON.parse(booted.toString('utf8'));
  assert.equal(saved.characters[0].name, library.characters[0].name);
  assert.equal(saved.characters.at(-1).imageData, library.characters.at(-1).imageData);

  await window.end();
  assert.deepEqual(fallbackReasons(window), []);
  const folder = path.dirname(libraryFile(home));
  const copies = fs.readdirSync(folder).filter((name) => name.startsWith('mirrowvale-library.before-start-'));
  assert.equal(copies.length, 1, `start-up copies: ${copies.join(', ')}`);
  assert.ok(fs.readFileSync(path.join(folder, copies[0])).equals(originalBytes), 'the copy holds the file as it was');
});

// A call the window rejects reaches the page as the rejection's value, as over the bridge's
// address: a load of an unreadable file shows the failure page with the reason, and a save
// the store refuses rejects with the store's message and leaves the file as it was.
test('a rejected call on the channel reaches the page as its message', async (t) => {
  const home = freshHome(t);
  const file = writeLibrary(home, { profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } });
  fs.writeFileSync(file, '{"characters": [}');
  const window = await startSession(t, home);
  const failure = await waitFor(() => window.run('return document.querySelector("#page").textContent;')
    .then((text) => text.includes('Could Not Open Its Library') && text, () => false), 'the failure page');
  assert.match(failure, /Mirrowvale's saved library file is unreadable\. It was not changed: /);

  writeLibrary(home, { characters: [{ name: 'Ava' }], profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } });
  await window.run('document.querySelector("[data-page-click=initializeMirrowvaleStorage]").click();');
  await waitFor(() => homeShown(window), 'Home after Try Again');
  const before = fs.readFileSync(libraryFile(home), 'utf8');
  const rejected = await window.run(`
    return window.__MIRROWVALE__.core.prepareCall('save_app_data', { data: { characters: 5 } })()
      .then(() => 'saved', (message) => message);`);
  assert.equal(typeof rejected, 'string');
  assert.match(rejected, /save_app_data/);
  assert.equal(fs.readFileSync(libraryFile(home), 'utf8'), before);
  assert.deepEqual(fallbackReasons(window), []);
});

// The shared memory of the page's channel calls, as the web process holds them now.
function channelCallMemories(window) {
  const web = webProcessOf(window.app);
  return fs.readdirSync(`/proc/${web}/fd`).filter((fd) => {
    try {
      return fs.readlinkSync(`/proc/${web}/fd/${fd}`).startsWith('/memfd:mirrowvale-library-call');
    } catch {
      return false;
    }
  }).length;
}

// A save whose arguments JSON has no text for (a BigInt) fails before it is sent; the
// memory its first records went into goes at once, not when the page's collector runs.
test('a save whose writing fails lets its shared memory go at once', async (t) => {
  const home = freshHome(t);
  writeLibrary(home, { profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } });
  const window = await startSession(t, home);
  await waitFor(() => homeShown(window), 'Home after the boot save');
  const failures = await window.run(`
    const failures = [];
    window.__testCalls = [];
    for (let i = 0; i < 3; i += 1) {
      try {
        window.__testCalls.push(window.__MIRROWVALE__.core.prepareCall('save_app_data',
          { data: { characters: [{ name: 'a'.repeat(200000) }], chats: [1n] } }));
      } catch (error) {
        failures.push(String(error));
      }
    }
    return failures;`);
  assert.equal(failures.length, 3);
  assert.match(failures[0], /BigInt/);
  assert.equal(channelCallMemories(window), 0);
});

// The channel turns long texts into UTF-8 in pieces of 2^20 UTF-16 units. A record whose
// text has a character of two units on either side of a piece's end, or across it, arrives
// whole.
test('a character across the end of one of the channel\'s pieces arrives whole', async (t) => {
  const home = freshHome(t);
  writeLibrary(home, { profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } });
  const window = await startSession(t, home);
  await waitFor(() => homeShown(window), 'Home after the boot save');
  const profile = JSON.parse(fs.readFileSync(libraryFile(home), 'utf8')).profile;
  const piece = 1 << 20;
  // A record is written on its own, from its opening brace: {"name":"…
  const prefix = '{"name":"'.length;
  for (const shift of [-2, -1, 0, 1]) {
    // The emoji's first unit lands at `shift` units from the piece's last one.
    const name = 'a'.repeat(piece - 1 - prefix + shift) + '🙂 é';
    const answer = await window.call('POST', '/execute/sync', {
      script: `const args = { data: { characters: [{ name: arguments[0] }], profile: arguments[1] } };
        return window.__MIRROWVALE__.core.invoke('save_app_data', args).then(() => 'saved', (message) => 'failed: ' + message);`,
      args: [name, profile],
    });
    assert.equal(answer, 'saved', `shifted by ${shift}`);
    const saved = JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));
    assert.ok(saved.characters[0].name === name, `shifted by ${shift}: the name arrived whole`);
  }
});

// Only the app page's main frame gets the channel, and its bridge takes it away before the
// page's own scripts run. Frames the page makes, of its own origin or an opaque one, find it
// nowhere, and what is left to them, the bridge's address without the token, is refused.
test('no frame but the app page\'s main frame ever holds the library channel, and a frame\'s save is refused', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);
  await waitFor(() => homeShown(window), 'Home after the boot save');
  const before = fs.readFileSync(libraryFile(home), 'utf8');
  assert.equal(await window.run(`return ${JSON.stringify(CHANNEL)} in window;`), false);

  await window.run(`
    const frames = { blank: {}, written: { srcdoc: '<p>written</p>' }, opaque: { sandbox: 'allow-scripts', srcdoc: '<p>opaque</p>' } };
    for (const [name, properties] of Object.entries(frames)) {
      const frame = document.createElement('iframe');
      frame.id = 'test-frame-' + name;
      if (properties.sandbox) frame.setAttribute('sandbox', properties.sandbox);
      if (properties.srcdoc) frame.srcdoc = properties.srcdoc;
      document.body.appendChild(frame);
    }
    return new Promise((resolve) => setTimeout(resolve, 500));`);
  const cases = [
    { frame: 'blank', origin: 'mirrowvale://localhost', save: 'status 403' },
    { frame: 'written', origin: 'mirrowvale://localhost', save: 'status 403' },
    { frame: 'opaque', origin: 'null', save: /^failed / },
  ];
  for (const c of cases) {
    await window.call('POST', '/frame', { id: { [ELEMENT]: await window.find('#test-frame-' + c.frame) } });
    const found = await window.run(`
      let parentChannel = 'unreachable';
      try { parentChannel = typeof parent[${JSON.stringify(CHANNEL)}]; } catch (error) {}
      return { origin: self.origin, own: typeof window[${JSON.stringify(CHANNEL)}], parentChannel };`);
    assert.deepEqual(found, { origin: c.origin, own: 'undefined', parentChannel: c.origin === 'null' ? 'unreachable' : 'undefined' }, c.frame);
    const save = await window.run(`
      const body = JSON.stringify({ kind: 'invoke', cmd: 'save_app_data', args: { data: { characters: [{ name: 'Intruder' }] } } });
      return fetch('mirrowvale://localhost/__bridge', { method: 'POST', body })
        .then((response) => 'status ' + response.status, (error) => 'failed ' + error);`);
    if (typeof c.save === 'string') assert.equal(save, c.save, c.frame);
    else assert.match(save, c.save, c.frame);
    await window.call('POST', '/frame/parent', {});
  }
  assert.equal(fs.readFileSync(libraryFile(home), 'utf8'), before);
});

// WebKitGTK ends the whole program when the window asks for the body of a post made with a
// Blob, so the bridge's address reads no body before the token shows the page's own bridge.
test('a script\'s Blob posts to the bridge\'s address are refused unread and the window lives on', async (t) => {
  const home = freshHome(t);
  const window = await startSession(t, home);
  await waitFor(() => homeShown(window), 'Home after the boot save');
  const before = fs.readFileSync(libraryFile(home), 'utf8');
  const statuses = await window.run(`
    const save = JSON.stringify({ kind: 'invoke', cmd: 'save_app_data', args: { data: { characters: [{ name: 'Intruder' }] } } });
    const form = new FormData();
    form.append('file', new Blob([save]), 'save.json');
    const post = (headers, body) => fetch('/__bridge', { method: 'POST', headers, body })
      .then((response) => response.status, (error) => 'failed ' + error);
    return Promise.all([
      post({}, new Blob([save.repeat(200)])),
      post({ 'X-Mirrowvale-Token': '0123456789ABCDEF0123456789ABCDEF' }, new Blob([save], { type: 'application/json' })),
      post({ 'X-Mirrowvale-Token': 'x' }, form),
    ]);`);
  assert.deepEqual(statuses, [403, 403, 403]);
  const loaded = await window.run('return window.__MIRROWVALE__.core.invoke("load_app_data");');
  assert.deepEqual(loaded.characters, []);
  assert.equal(fs.readFileSync(libraryFile(home), 'utf8'), before);
});

test('a window without its extension says so once and carries the library over the page bridge', async (t) => {
  const home = freshHome(t);
  const missing = path.join(home, 'no-extension');
  const broken = path.join(home, 'broken-extension');
  fs.mkdirSync(missing);
  fs.mkdirSync(broken);
  fs.writeFileSync(path.join(broken, 'mirrowvale-web-extension.so'), 'not a module');
  const cases = [
    { name: 'no extension in its folder', folder: missing, reason: `no mirrowvale-web-extension.so in ${missing}` },
    { name: 'an extension that does not load', folder: broken, reason: 'the web process did not load mirrowvale-web-extension.so' },
  ];
  for (const c of cases) {
    writeLibrary(home, { characters: [{ name: 'Ava' }], profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } });
    const window = await startSession(t, home, undefined, { MIRROWVALE_TEST_WEB_EXTENSIONS_FOLDER: c.folder });
    await waitFor(() => homeShown(window), `Home after the boot save (${c.name})`);
    const trip = await roundTrip(window, 30000);
    assert.deepEqual(trip.posts, { load_app_data: 1, save_app_data: 1, get_mirrowvale_version: 1 }, c.name);
    assert.equal(JSON.parse(fs.readFileSync(libraryFile(home), 'utf8')).characters[0].name, 'Ava');
    await window.end();
    assert.deepEqual(fallbackReasons(window), [c.reason], c.name);
  }
});
