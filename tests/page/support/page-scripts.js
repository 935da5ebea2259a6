'use strict';
// Runs the page's real script files in a jsdom window, so page tests call the page's own
// global functions.
//
//   const { loadPageScripts } = require('./support/page-scripts');
//   const window = loadPageScripts(['shell/markdown.js']);
//   window.renderMarkdown('# Title');
//
//   // With the markup of ui/desktop/index.html, inline handlers (onclick="...") live,
//   // and a stub of the desktop bridge put in place before any script runs:
//   const window = loadPageScripts(['library/desktop-bridge.js', 'shell/boot.js'], {
//     page: true,
//     inlineHandlers: true,
//     setup(window) { window.__MIRROWVALE__ = { core: { invoke: fakeInvoke } }; },
//   });
//
// Script paths are relative to ui/desktop/scripts. They run in the order given, each as a
// classic script like a <script> tag of the page: top-level functions become globals and
// top-level const and let are shared between the scripts. The page's own script elements
// are left out of its markup, and nothing is fetched.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');

const DESKTOP_UI = path.resolve(__dirname, '..', '..', '..', 'ui', 'desktop');
const SCRIPTS = path.join(DESKTOP_UI, 'scripts');

function loadPageScripts(scripts, options = {}) {
  // The page's script elements are dropped so that only the scripts named here run.
  const markup = options.page
    ? fs.readFileSync(path.join(DESKTOP_UI, 'index.html'), 'utf8').replace(/<script\b[\s\S]*?<\/script>/gi, '')
    : '';
  const dom = new JSDOM(markup, {
    url: 'http://localhost/',
    // Only 'dangerously' compiles inline handler attributes such as onclick.
    runScripts: options.inlineHandlers ? 'dangerously' : 'outside-only',
  });
  if (options.setup) options.setup(dom.window);
  const context = dom.getInternalVMContext();
  for (const script of scripts) {
    const file = path.join(SCRIPTS, script);
    new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file }).runInContext(context);
  }
  return dom.window;
}

// The script files of ui/desktop/index.html, in the page's own order, as paths for
// loadPageScripts.
function pageScriptFiles() {
  const markup = fs.readFileSync(path.join(DESKTOP_UI, 'index.html'), 'utf8');
  return Array.from(markup.matchAll(/<script src="scripts\/([^"]+)"><\/script>/g), (match) => match[1]);
}

module.exports = { loadPageScripts, pageScriptFiles };
