// The shell's bridge (ui/shell/bridge.js) preparing a call: on the library channel the
// arguments are written a part at a time, and the parts make exactly JSON.stringify's text;
// elsewhere the text goes to the bridge's address when the call is sent. A closing window
// learns from the bridge when every library save prepared so far has been answered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { JSDOM } from 'jsdom';

const BRIDGE = fs.readFileSync(new URL('../../ui/shell/bridge.js', import.meta.url), 'utf8');

// A window with the bridge installed over a stand-in of the extension's channel, which
// records each call it opens ({ token, command, writes, sent, dropped }) and answers a send
// with `answer` (a value, or a function of the call that returns its promise); posts to the
// bridge's address are recorded and answered as the window does.
function bridgeWindow({ channel = true, answer = null } = {}) {
  const dom = new JSDOM('', { url: 'https://mirrowvale.test/', runScripts: 'outside-only' });
  const window = dom.window;
  const calls = [];
  const posts = [];
  window.fetch = (address, options) => {
    posts.push(options.body);
    const headers = { get: (name) => (name === 'X-Mirrowvale-Outcome' ? 'resolved' : null) };
    return Promise.resolve({ headers, text: () => Promise.resolve('"posted"') });
  };
  if (channel) {
    window.__mirrowvaleLibraryChannel = (token, command) => {
      const call = { token, command, writes: [], sent: 0, dropped: 0 };
      calls.push(call);
      return {
        write: (text) => call.writes.push(text),
        send: () => {
          call.sent += 1;
          return typeof answer === 'function' ? answer(call) : Promise.resolve(answer);
        },
        drop: () => {
          call.dropped += 1;
        },
      };
    };
  }
  window.eval(BRIDGE);
  window.__mirrowvaleBridgeKit.install('run-token', 'window-scripts');
  posts.length = 0; // the bridge's "ready"
  return { window, core: window.__MIRROWVALE__.core, calls, posts };
}

// Values made in the page's own realm, as the page's are.
const CASES = [
  ['a library', `({ data: { characters: [{ name: 'Ava', imageData: 'data:image/png;base64,AAAA' }, { name: '日本語 🙂' }],
      chats: [{ activeChatId: 'c1', conversations: [{ id: 'c1', messages: [{ role: 'user', text: 'hi' }] }] }],
      personas: [], scenarios: [], lorebooks: [], profile: { ageVerificationConfirmed: true } } })`],
  ['members JSON leaves out, near the top and deeper', `({ gone: undefined, fn() {}, sym: Symbol('s'), kept: 1,
      data: { gone: undefined, fn() {}, kept: [undefined, function () {}, Symbol('s'), 2], deep: { a: { gone: undefined, b: 1 } } } })`],
  ['an array with holes', `({ data: [1, , 3, [ , 5]] })`],
  ['toJSON near the top and deeper', `({ data: { when: new Date(0), custom: { toJSON(key) { return 'custom:' + key; } },
      gone: { toJSON() { return undefined; } }, list: [{ toJSON() { return undefined; } }, { toJSON(key) { return 'at ' + key; } }] },
      deeper: { a: { b: { c: { toJSON(key) { return key; } } } } } })`],
  ['a member named __proto__', `JSON.parse('{"data": {"__proto__": {"x": 1}, "list": [{"__proto__": 2}]}}')`],
  ['a top-level toJSON', `({ toJSON() { return { replaced: true }; }, data: 1 })`],
  ['containers without the plain prototype', `({ data: { bare: Object.assign(Object.create(null), { x: 1 }),
      instance: new (class Record { constructor() { this.y = 2; } })(),
      boxed: [new Number(3), new String('s'), new Boolean(false)] } })`],
  ['keys and texts that need escapes', `({ data: { '"quoted"\\n': '\\u2028\\u0001', '\\ud800': 'lone \\udc00 halves' } })`],
  ['numbers JSON writes as null or plainly', `({ data: [NaN, Infinity, -0, 1e21, 0.1] })`],
  ['empty containers', `({ data: {}, list: [], nested: { a: {}, b: [] } })`],
  ['getters', `({ get data() { return { get value() { return 5; } }; } })`],
  ['arrays at the top', `[[[[1, [2]]]], {}]`],
];

for (const [name, source] of CASES) {
  test(`a save's arguments written in parts make JSON.stringify's text: ${name}`, async () => {
    const { window, core, calls } = bridgeWindow();
    const value = window.eval(source);
    const send = core.prepareCall('save_app_data', value);
    assert.equal(calls.length, 1);
    assert.equal(calls[0].writes.join(''), window.JSON.stringify(value));
    assert.equal(calls[0].sent, 0, 'nothing is sent before the call is');
    await send();
    assert.equal(calls[0].sent, 1);
    assert.equal(calls[0].token, 'run-token');
  });
}

test('a library is written a record at a time, never as one text', () => {
  const { window, core, calls } = bridgeWindow();
  const library = window.eval(`({ data: { characters: [{ name: 'A', imageData: 'a'.repeat(5000) }, { name: 'B', imageData: 'b'.repeat(4000) }],
    chats: [{ activeChatId: 'c', conversations: [] }] } })`);
  core.prepareCall('save_app_data', library);
  const writes = calls[0].writes;
  const longest = writes.reduce((a, b) => (b.length > a.length ? b : a));
  assert.equal(longest, window.JSON.stringify(library.data.characters[0]));
  assert.ok(writes.includes(window.JSON.stringify(library.data.chats[0])));
});

test('arguments JSON has no text for throw where the call is prepared, and nothing is sent', () => {
  const { window, core, calls, posts } = bridgeWindow();
  const cases = {
    'a BigInt': `({ data: { characters: [{ count: 10n }] } })`,
    'a cycle near the top': `(() => { const a = { data: {} }; a.data.self = a; return a; })()`,
    'a cycle in a record': `(() => { const r = { name: 'R' }; r.again = r; return { data: { characters: [r] } }; })()`,
  };
  for (const [name, source] of Object.entries(cases)) {
    assert.throws(() => core.prepareCall('save_app_data', window.eval(source)), (error) => error instanceof window.TypeError, name);
    assert.throws(() => core.prepareCall('get_mirrowvale_version', window.eval(source)), (error) => error instanceof window.TypeError, name);
  }
  assert.ok(calls.every((call) => call.sent === 0));
  assert.ok(calls.every((call) => call.dropped === 1), 'each channel call that failed let its memory go');
  assert.deepEqual(posts, []);
});

test('a prepared call outside the library channel goes to the bridge\'s address with the text written when it was prepared', async () => {
  const { window, core, calls, posts } = bridgeWindow();
  const args = window.eval(`({ which: 'first' })`);
  const send = core.prepareCall('get_mirrowvale_version', args);
  args.which = 'changed';
  assert.equal(await send(), 'posted');
  assert.deepEqual(posts, ['{"kind":"invoke","cmd":"get_mirrowvale_version","args":{"which":"first"}}']);
  assert.equal(calls.length, 0);

  const withoutChannel = bridgeWindow({ channel: false });
  await withoutChannel.core.prepareCall('save_app_data', withoutChannel.window.eval(`({ data: { characters: [] } })`))();
  assert.deepEqual(withoutChannel.posts, ['{"kind":"invoke","cmd":"save_app_data","args":{"data":{"characters":[]}}}']);
});

// A promise the test settles by hand.
function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settled = async (promise) => {
  let done = false;
  promise.then(() => { done = true; }, () => { done = true; });
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
  return done;
};

test('a closing window hears when every library save prepared so far, and meanwhile, has been answered', async () => {
  const answers = [];
  const { window, core } = bridgeWindow({ answer: () => { const answer = deferred(); answers.push(answer); return answer.promise; } });
  const receive = window.__mirrowvaleReceive;
  assert.equal(await receive.settleSaves(), 0, 'no save, nothing to wait for');

  const save = (name) => core.prepareCall('save_app_data', window.eval(`({ data: { characters: [{ name: '${name}' }] } })`));
  const first = save('first');
  const second = save('second'); // prepared, not sent yet: the page's queue sends it later
  first().catch(() => {});
  const closing = receive.settleSaves();
  assert.equal(await settled(closing), false);

  answers[0].reject('Mirrowvale could not write its library file: disk full');
  assert.equal(await settled(closing), false, 'a failed save has ended; the next one has not');
  const sent = second();
  const third = save('third'); // asked for while the close waits
  answers[1].resolve(null);
  await sent;
  assert.equal(await settled(closing), false, 'a save asked for meanwhile is waited for too');
  third();
  answers[2].resolve(null);
  assert.equal(await closing, 3, 'the number of saves the page has prepared');
});

test('the page hears that its window is closing before the bridge looks for unfinished saves', async () => {
  const { window, core } = bridgeWindow({ answer: null });
  let asked = 0;
  await window.__MIRROWVALE__.event.listen('window-closing', () => {
    asked += 1;
    core.prepareCall('save_app_data', window.eval('({ data: {} })'))();
  });
  const closing = window.__mirrowvaleReceive.settleSaves();
  assert.equal(asked, 1);
  assert.equal(await closing, 1);
  await window.__mirrowvaleReceive.settleSaves();
  assert.equal(asked, 1, 'the page hears of the close once, however often the window asks');
});

// Polls `check` until it holds, for work the page does on its own timers.
async function until(check, what) {
  const deadline = Date.now() + 2000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// Saves the page asks for while its window closes, however they come. The window asks the
// bridge until an answer gives the number of saves the answer before gave; each case's save
// is held unanswered until the test lets it land, and the close must wait for it.
const SAVES_DURING_THE_CLOSE = [
  ['by a listener of the closing event, at once', { listener: (save) => { save(); } }],
  ['by a listener, in work it returns that ends 50 ms later', {
    listener: (save, window) => new window.Promise((resolve) => window.setTimeout(() => { save(); resolve(); }, 50)),
  }],
  ['after the page answered (a reply came), and again once that save has landed', {
    afterFirstAnswer: (save) => save().then(() => save()),
    saves: 2,
  }],
];

for (const [name, c] of SAVES_DURING_THE_CLOSE) {
  test(`a save asked for during the close is waited for: ${name}`, async () => {
    const answers = [];
    const { window, core, calls } = bridgeWindow({ answer: () => { const answer = deferred(); answers.push(answer); return answer.promise; } });
    const save = () => core.prepareCall('save_app_data', window.eval('({ data: {} })'))();
    if (c.listener) await window.__MIRROWVALE__.event.listen('window-closing', () => c.listener(save, window));
    const receive = window.__mirrowvaleReceive;
    let asks = 0;
    const closing = (async () => {
      let last = null;
      for (;;) {
        const count = await receive.settleSaves();
        asks += 1;
        if (count === last) return count;
        last = count;
        if (asks === 1 && c.afterFirstAnswer) c.afterFirstAnswer(save);
      }
    })();
    const saves = c.saves || 1;
    for (let landed = 0; landed < saves; landed += 1) {
      await until(() => answers.length > landed, `save ${landed + 1}`);
      assert.equal(await settled(closing), false, `the close waits for save ${landed + 1}`);
      answers[landed].resolve(null);
    }
    assert.equal(await closing, saves);
    assert.deepEqual(calls.map((call) => call.sent), Array(saves).fill(1));
    assert.ok(asks >= 2 && asks <= 4, `${asks} asks`);
  });
}

test('other calls than library saves are never waited for', async () => {
  const { window, core } = bridgeWindow({ answer: () => new Promise(() => {}) });
  core.prepareCall('load_app_data', window.eval('({})'))();
  core.prepareCall('get_mirrowvale_version', window.eval('({})'));
  assert.equal(await window.__mirrowvaleReceive.settleSaves(), 0);
});
