// A page with a small local library and a scripted Shared Library service in place of the
// network: `service.route('GET /api/public', handler)` answers a request to the service's
// address (a handler returns { status, body } or { status, text }, or throws to fail as
// the network would), `service.image(url, { status, type })` answers a picture's address,
// and every request is recorded with its method, address, headers and parsed body.
//
//   const app = await openSharedLibrary({ characters, routes: { 'GET /api/public': () => ({ body: {...} }) } });
//   app.page.showHome(); await app.settle();
import { fakeBridge } from './fake-bridge.js';
import { loadPage } from './page.js';
import { copy, settle } from './waits.js';

export const PROFILE = { profileId: 'profile-harbour-0001', creatorId: 'Quill', ageVerificationConfirmed: true };
export const PNG_BYTES = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

function fakeLibraryService() {
  const requests = [];
  const routes = new Map();
  const images = new Map();
  let base = '';
  const reply = ({ status = 200, body, text, type }) => new Response(text !== undefined ? text : JSON.stringify(body === undefined ? {} : body), {
    status,
    headers: { 'Content-Type': type || (text !== undefined ? 'text/html' : 'application/json') },
  });
  async function fetch(address, options = {}) {
    const url = String(address);
    const method = options.method || 'GET';
    requests.push({ url, method, headers: options.headers, body: options.body === undefined ? undefined : JSON.parse(options.body) });
    if (base && url.startsWith(base + '/')) {
      const handler = routes.get(method + ' ' + url.slice(base.length));
      if (!handler) return reply({ status: 404, body: { ok: false, error: 'Not found.' } });
      return reply(await handler(requests.at(-1)));
    }
    const image = images.get(url);
    if (!image) throw new TypeError('Failed to fetch');
    if (image.fail) throw new TypeError('Failed to fetch');
    return new Response(image.bytes || PNG_BYTES, { status: image.status || 200, headers: { 'Content-Type': image.type || 'image/png' } });
  }
  return {
    requests,
    fetch,
    setBase: (value) => { base = value; },
    route: (key, handler) => routes.set(key, handler),
    image: (url, answer = {}) => images.set(url, answer),
    // Requests to the service, as "METHOD /path".
    calls: () => requests.filter((request) => request.url.startsWith(base + '/')).map((request) => request.method + ' ' + request.url.slice(base.length)),
  };
}

export async function openSharedLibrary({ characters = [], profile = PROFILE, routes = {}, answers = [], failSave = false } = {}) {
  const saves = [];
  const dialogs = [];
  const warnings = [];
  const service = fakeLibraryService();
  const bridge = fakeBridge({
    save_app_data: (args) => {
      if (app.failSave) throw 'The disk is full.';
      saves.push(copy(args.data));
      return null;
    },
  });
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.alert = (text) => dialogs.push(String(text));
      window.confirm = (text) => {
        dialogs.push(String(text));
        return answers.length ? answers.shift() : true;
      };
      globalThis.fetch = service.fetch;
    },
  });
  service.setBase(page.MIRROWVALE_LIBRARY_API_BASE);
  // A quiet service unless the test says otherwise: an empty list and no submissions.
  const quiet = {
    'GET /api/public': () => ({ body: { characters: [] } }),
    ['GET /api/profiles/' + encodeURIComponent(profile.profileId || '') + '/submissions']: () => ({ body: { submissions: [] } }),
  };
  for (const [key, handler] of Object.entries(Object.assign(quiet, routes))) service.route(key, handler);
  page.setProfilePreferences(copy(profile));
  page.setCharacters(copy(characters));
  page.setChats([]);
  page.openDesktopStorageSaveQueue();
  const document = page.document;
  const app = {
    page,
    document,
    service,
    saves,
    dialogs,
    warnings,
    failSave,
    settle,
    $: (selector) => document.querySelector(selector),
    $$: (selector) => [...document.querySelectorAll(selector)],
    click(element) {
      element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
    },
    button(text, scope = document) {
      return [...scope.querySelectorAll('button')].find((button) => button.textContent.trim() === text) || null;
    },
    cardNames: () => [...document.querySelectorAll('#publicLibraryContent .public-library-card .character-card-name')].map((name) => name.textContent),
    type(field, text) {
      field.value = text;
      field.dispatchEvent(new page.window.Event('input', { bubbles: true }));
    },
    choose(select, value) {
      select.value = value;
      select.dispatchEvent(new page.window.Event('change', { bubbles: true }));
    },
  };
  return app;
}
