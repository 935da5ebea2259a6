// Runs the page's real ES modules in node for page tests, on a jsdom document.
//
//   import { loadPage } from './support/page.js';
//   const page = await loadPage({ markup: true, setup(window) { window.__MIRROWVALE__ = bridge; } });
//   page.showChat(0);                       // every export of every page module
//   page.document.querySelector('#chatInput');
//
// Each loadPage is a fresh page: a new document (the markup of ui/desktop/index.html with
// `markup: true`, else an empty one) and a fresh instance of every page module, linked to
// each other as in the browser, with its initial state. As the entry module does, the page
// functions that lower layers call by name are provided from its table and the delegated
// listeners of the page's controls are bound; `boot: true` runs the entry module itself
// instead, which also starts the page. `setup(window)` runs before any module: put stubs
// of the desktop bridge, dialogs and media there. `standIns` replaces single exports of a
// module for every module that imports it:
//   loadPage({ standIns: { 'chat/prompt-assembly.js': { buildModelMessages: record } } })
//
// The modules see the document through the globals `window`, `document`, `localStorage`,
// `alert`, `confirm` and `prompt`, which loadPage points at the new page; `fetch` of a
// page-relative address reads the file from ui/desktop, as the app's own scheme serves it.
// Pure functions need none of this: import them from their module directly.
//
// The fresh instances are node's vm modules (node --experimental-vm-modules, which
// `npm test` and scripts/test.sh pass): a page's 45 modules link in a few milliseconds,
// where fresh imports through node's loader take ten times as long.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { JSDOM } from 'jsdom';
import { MIRROWVALE_VERSION } from '../../support/version.js';

export const DESKTOP_UI = fileURLToPath(new URL('../../../ui/desktop/', import.meta.url));
export const SCRIPTS = path.join(DESKTOP_UI, 'scripts');
const PAGE_URL = 'http://localhost/';

// Every page module but the entry module, which runs only when a test boots the page, by
// its path below scripts/ (folders hold folders: editors/characters/editor/).
export function pageModuleFiles() {
  const files = fs.readdirSync(SCRIPTS, { recursive: true })
    .map((file) => file.split(path.sep).join('/'))
    .filter((file) => file.endsWith('.js'))
    .sort();
  return files.filter((file) => file !== 'boot/main.js');
}

// The page's markup as the build embeds it, without its script element.
export function pageMarkup() {
  return fs.readFileSync(path.join(DESKTOP_UI, 'index.html'), 'utf8')
    .replaceAll('@MIRROWVALE_VERSION@', MIRROWVALE_VERSION)
    .replace(/<script\b[\s\S]*?<\/script>/gi, '');
}

function pageFetch(address) {
  const url = new URL(String(address), PAGE_URL);
  const file = path.join(DESKTOP_UI, decodeURIComponent(url.pathname));
  if (url.origin !== new URL(PAGE_URL).origin || !file.startsWith(DESKTOP_UI) || !fs.existsSync(file)) {
    return Promise.resolve(new Response('', { status: 404 }));
  }
  return Promise.resolve(new Response(fs.readFileSync(file)));
}

const PAGE_GLOBALS = ['window', 'document', 'localStorage', 'alert', 'confirm', 'prompt'];

function installDocument(markup, setup) {
  const dom = new JSDOM(markup, { url: PAGE_URL });
  const { window } = dom;
  // jsdom has no media playback and no layout: a video that never starts playing, and
  // scrolling that does nothing.
  window.HTMLMediaElement.prototype.play = () => new Promise(() => {});
  window.HTMLMediaElement.prototype.pause = () => {};
  window.HTMLElement.prototype.scrollIntoView = () => {};
  for (const name of PAGE_GLOBALS) globalThis[name] = name === 'window' ? window : window[name];
  globalThis.fetch = pageFetch;
  if (setup) setup(window);
  // A stub set on the window in setup is what the page's globals reach.
  for (const name of PAGE_GLOBALS.slice(2)) globalThis[name] = window[name];
  return window;
}

if (typeof vm.SourceTextModule !== 'function') {
  throw new Error('Page tests need node --experimental-vm-modules (npm test passes it).');
}

// Sources and V8's compiled code of each module, shared by every page of the process.
const compiled = new Map();

function moduleOf(file) {
  let entry = compiled.get(file);
  if (!entry) {
    entry = { source: fs.readFileSync(path.join(SCRIPTS, file), 'utf8') };
    compiled.set(file, entry);
  }
  const module = new vm.SourceTextModule(entry.source, { identifier: path.join(SCRIPTS, file), cachedData: entry.code });
  if (!entry.code) entry.code = module.createCachedData();
  return module;
}

// The real module with some exports replaced: every other export passes through.
function standInModule(file, replaced, real) {
  const names = Object.keys(replaced);
  const own = new vm.SyntheticModule(names, function setStandIns() {
    for (const name of names) this.setExport(name, replaced[name]);
  }, { identifier: `stand-ins of ${file}` });
  const module = new vm.SourceTextModule(
    `export * from 'real'; export { ${names.join(', ')} } from 'stand-ins';`,
    { identifier: `${file} with stand-ins` },
  );
  return { module, parts: { real, 'stand-ins': own } };
}

// One page's instances of the modules, each made once and linked by relative address.
function pageModules(standIns) {
  const modules = new Map();
  const partsOf = new Map();
  const get = (file) => {
    if (!modules.has(file)) {
      const real = moduleOf(file);
      if (standIns[file]) {
        const { module, parts } = standInModule(file, standIns[file], real);
        partsOf.set(module, parts);
        modules.set(file, module);
      } else {
        modules.set(file, real);
      }
    }
    return modules.get(file);
  };
  const link = (specifier, referencing) => {
    const parts = partsOf.get(referencing);
    if (parts) return parts[specifier];
    const from = path.dirname(path.relative(SCRIPTS, referencing.identifier));
    return get(path.join(from, specifier));
  };
  return { get, link };
}

export async function loadPage({ markup = false, boot = false, setup, standIns = {} } = {}) {
  const window = installDocument(markup ? pageMarkup() : '', setup);
  const graph = pageModules(standIns);
  const files = pageModuleFiles().concat(boot ? ['boot/main.js'] : []);
  const roots = files.map(graph.get);
  for (const module of roots) if (module.status === 'unlinked') await module.link(graph.link);
  for (const module of roots) await module.evaluate();
  // Names are read from the modules at each access, so state such as `characters` is
  // always the module's current value, as for an import.
  const owners = new Map();
  for (const module of roots) for (const name of Object.keys(module.namespace)) owners.set(name, module.namespace);
  const page = new Proxy({ window, document: window.document }, {
    get(own, name) {
      if (Object.hasOwn(own, name)) return own[name];
      // Not a thenable, so an async function can hand the page out.
      if (typeof name === 'symbol' || name === 'then') return undefined;
      const owner = owners.get(name);
      if (!owner) throw new Error(`No page module exports ${String(name)}.`);
      return owner[name];
    },
  });
  // What the entry module does before its boot steps.
  if (!boot) page.setUpPage(window.document);
  return page;
}
