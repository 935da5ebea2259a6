// One headless Chromium for a whole suite file, and a browser context of its own for
// each test. Node runs every suite file in a process of its own, so the browser is
// started when a test of the file first needs it and closed after the file's last test.
// A context shares no cookie, storage, cache or permission with another, so a test still
// meets a browser that has seen nothing of the tests before it; only the start of the
// browser itself, which is most of a short test's time, is paid once.
import { after } from 'node:test';
import { chromium } from 'playwright-core';
import { CHROMIUM_LAUNCH } from './support.js';

// The browsers of this file by their extra arguments: a suite that needs a switch of its
// own (media that plays without a gesture) gets one browser with it.
const browsers = new Map();

function suiteBrowser(extraArgs) {
  const key = extraArgs.join(' ');
  if (!browsers.has(key)) {
    const launched = chromium.launch({ ...CHROMIUM_LAUNCH, args: [...CHROMIUM_LAUNCH.args, ...extraArgs] });
    browsers.set(key, launched);
    // A browser that could not start, or that went away, is started afresh for the next
    // test rather than failing every test after it.
    const forget = () => { if (browsers.get(key) === launched) browsers.delete(key); };
    launched.then((browser) => browser.on('disconnected', forget), forget);
  }
  return browsers.get(key);
}

after(async () => {
  const launched = [...browsers.values()];
  browsers.clear();
  await Promise.all(launched.map((browser) => browser.then((open) => open.close(), () => {})));
});

// A fresh context of the suite's browser, closed when the test ends (or by the caller
// when `t` is null). `extraArgs` are the browser's own command-line switches.
export async function openContext(t, options = {}, extraArgs = []) {
  const context = await (await suiteBrowser(extraArgs)).newContext(options);
  if (t) t.after(() => context.close());
  return context;
}

// A page in a fresh context, as browser.newPage() gives one.
export async function openPage(t, options = {}) {
  return (await openContext(t, options)).newPage();
}
