// The phone page's modules in node: a jsdom document holding the markup of
// ui/phone/page.html at the phone's address, stubbed dialogs, and a scripted server
// behind fetch that records every request.
//
//   const phone = openPhonePage({ library, answer(request) { ... } });
//   phone.requests      // [{ path, method, headers, body }], the body parsed from JSON
//   phone.dialogs       // alert texts; set phone.promptAnswers / phone.confirmAnswers first
//
// The modules are imported once per test file and read the document, fetch and the
// dialogs through globals at call time, so each openPhonePage is a fresh page for them;
// startPhonePage() resets the page's state as a page load does.
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { startPhonePage } from '../../../ui/phone/scripts/phone-app.js';
import { settle, trackAnswer } from './waits.js';

const PAGE = fileURLToPath(new URL('../../../ui/phone/page.html', import.meta.url));
export const PAIRING_KEY = 'token-1';

// The document as the build assembles it, without its style and script.
export function phoneMarkup() {
  return fs.readFileSync(PAGE, 'utf8')
    .replace('@PHONE_STYLE@', '')
    .replace(/<script>@PHONE_SCRIPT@<\/script>/, '');
}

export function emptyLibrary() {
  return { characters: [], chats: [], lorebooks: [], personas: [], profile: {}, scenarios: [] };
}

// The property descriptor of a local storage the browser refuses, the way browsers do.
function refusedStorage(window, fault) {
  const refusal = (message, name) => new window.DOMException(message, name);
  if (fault === 'blocked') {
    return { configurable: true, get() { throw refusal('The operation is insecure.', 'SecurityError'); } };
  }
  const real = window.localStorage;
  const full = {
    getItem: (name) => real.getItem(name),
    setItem() { throw refusal('The quota has been exceeded.', 'QuotaExceededError'); },
    removeItem: (name) => real.removeItem(name),
  };
  return { configurable: true, writable: true, value: full };
}

function jsonAnswer(status, value) {
  return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
}

// The server a test scripts: `answer(request)` returns { status, body } (a value sent as
// JSON, or a text sent as it is), or nothing for the default answers: the library on
// GET /api/library and {"ok":true} elsewhere. An `answer` that throws is a request that
// got no answer at all: fetch rejects with what it threw. `address` opens the page at an
// address of the test's own instead of the pairing link with `key`. `storage` holds what
// local storage starts with; `storageFault` makes the browser refuse it: 'blocked' (reading
// localStorage throws, as where the site's storage is blocked) or 'full' (every write
// throws, as at a full quota).
export function openPhonePage({
  library = emptyLibrary(), answer = () => undefined, key = PAIRING_KEY, address, storage = {}, storageFault,
} = {}) {
  const link = key === null ? 'http://192.168.1.20:8181/' : `http://192.168.1.20:8181/?key=${encodeURIComponent(key)}`;
  const url = address || link;
  const dom = new JSDOM(phoneMarkup(), { url });
  const { window } = dom;
  for (const [name, value] of Object.entries(storage)) window.localStorage.setItem(name, value);
  const phone = { window, document: window.document, requests: [], dialogs: [], promptAnswers: [], confirmAnswers: [], library };
  window.alert = (text) => phone.dialogs.push(text);
  window.prompt = (text, fallback) => {
    phone.dialogs.push(text);
    return phone.promptAnswers.length ? phone.promptAnswers.shift() : fallback;
  };
  window.confirm = (text) => {
    phone.dialogs.push(text);
    return phone.confirmAnswers.length ? phone.confirmAnswers.shift() : true;
  };
  for (const name of ['window', 'document', 'localStorage', 'location', 'history', 'navigator', 'alert', 'confirm', 'prompt']) {
    const value = name === 'window' ? window : window[name];
    // Newer node versions have a navigator of their own, with a getter only.
    Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
  }
  if (storageFault) Object.defineProperty(globalThis, 'localStorage', refusedStorage(window, storageFault));
  globalThis.fetch = (path, options = {}) => trackAnswer(serve(path, options));
  async function serve(path, options) {
    const headers = Object.fromEntries(new Headers(options.headers).entries());
    const request = { path, method: options.method || 'GET', headers, body: options.body === undefined ? undefined : JSON.parse(options.body) };
    phone.requests.push(request);
    const scripted = await answer(request);
    if (scripted) {
      if (typeof scripted.body === 'string') return new Response(scripted.body, { status: scripted.status });
      return jsonAnswer(scripted.status, scripted.body);
    }
    if (path === '/api/library') return jsonAnswer(200, phone.library);
    return jsonAnswer(200, { ok: true });
  }
  startPhonePage();
  phone.byId = (id) => window.document.getElementById(id);
  phone.click = (target) => {
    const element = typeof target === 'string' ? phone.byId(target) : target;
    element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  };
  phone.type = (id, text) => {
    const field = phone.byId(id);
    field.value = text;
    field.dispatchEvent(new window.Event('input', { bubbles: true }));
  };
  phone.choose = (id, value) => {
    const select = phone.byId(id);
    select.value = value;
    select.dispatchEvent(new window.Event('change', { bubbles: true }));
  };
  // Pairs and waits for the first library load, as the Pair button does.
  phone.pairNow = async () => {
    phone.click('pairButton');
    await settle();
  };
  phone.mutations = () => phone.requests.filter((request) => request.path === '/api/mutate').map((request) => request.body);
  phone.text = (id) => phone.byId(id).textContent;
  return phone;
}
