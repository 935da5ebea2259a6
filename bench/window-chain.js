// The library chain in the real window: `mirrowvale --automation` started by WebKitGTK's
// WebDriver on the X server the benchmark runs under, its window pinged from outside the
// whole time (see window-ping.js).
import fs from 'node:fs';
import path from 'node:path';
import { libraryFile, waitFor } from '../tests/e2e/support.js';
import { childrenOf, isRunning, startSession, webProcessOf } from '../tests/e2e/window-session.js';
import { measureFloors, watchReplacement } from './file-figures.js';
import { isHomeShown, pageThreadSpans, timeOneSave, watchPageThread } from './page-probes.js';
import { monotonicMs, processStartMs, rssMegabytes } from './process-figures.js';
import { longestSpan } from './statistics.js';
import { startWindowPing } from './window-ping.js';

const TITLE = 'Mirrowvale';

// Closes the app's window and waits until the app and its web view processes have ended.
async function closeApp(window) {
  const processes = [window.app, ...childrenOf(window.app)];
  await window.stop();
  await waitFor(() => processes.every((pid) => !isRunning(pid)), 'the app and its web view processes to end', 30000);
}

// The library file as an earlier run of the app left it: readable by its owner only.
function copyAsTheAppWritesIt(library, file) {
  fs.copyFileSync(library, file);
  fs.chmodSync(file, 0o600);
}

// A page still busy with the library may not answer the driver in time; it is asked again.
function homeShown(window) {
  return window.run(`return (${isHomeShown})();`).catch(() => false);
}

// The resident memory of the window's web process, or null when it has none (yet).
function webProcessMegabytes(window) {
  const webProcess = webProcessOf(window.app);
  return webProcess ? rssMegabytes(webProcess) : null;
}

// A first run in `home` with a library of just the profile: the page keeps the profile's
// start-up video switch in its browser storage, so the measured run boots straight to Home
// as a returning user's does, with the program and WebKit already in the page cache.
async function firstRun(scope, file, home, timeoutMs) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } }));
  const window = await startSession(scope, home);
  await waitFor(() => homeShown(window), 'Home in the first run', timeoutMs);
  await closeApp(window);
}

// Measures the library at `library` in a window whose data lives in `home`; every process
// and watcher is undone by `scope`. Times in milliseconds, memory in megabytes.
export async function measureWindowChain(scope, home, library, { saves, floorRuns, timeoutMs, chainSeconds }) {
  const file = libraryFile(home);
  await firstRun(scope, file, home, timeoutMs);
  copyAsTheAppWritesIt(library, file);
  const floors = measureFloors(file, floorRuns);

  const replacement = watchReplacement(file, timeoutMs);
  scope.after(replacement.stop);
  const ping = startWindowPing(scope, TITLE, chainSeconds);
  const window = await startSession(scope, home);
  const started = processStartMs(window.app);
  const replaced = await replacement.replaced;
  await waitFor(() => homeShown(window), 'Home', timeoutMs);
  const loaded = monotonicMs();
  const memory = { app: rssMegabytes(window.app), web: webProcessMegabytes(window) };

  const savesFrom = monotonicMs();
  await window.run(`(${watchPageThread})();`);
  const saveSpans = [];
  for (let run = 0; run < saves; run += 1) saveSpans.push(await window.run(`return (${timeOneSave})();`));
  const pageSpans = (await window.run(`return (${pageThreadSpans})();`)).map(([start, duration]) => ({ start, duration }));
  const savesTo = monotonicMs();
  const pings = await ping.finish();
  await closeApp(window);
  return {
    floors,
    start: replaced.at - started,
    saves: saveSpans.map(({ start, end }) => end - start),
    memory,
    blocked: { start: longestSpan(pings, started, loaded), saves: longestSpan(pings, savesFrom, savesTo) },
    firstPing: pings.length ? pings[0].start - started : null,
    pageBlocked: { saves: longestSpan(pageSpans, saveSpans[0].start, saveSpans[saveSpans.length - 1].end) ?? 0 },
  };
}

// The start of a window whose data lives in `home` on the library at `library`, as a new
// user's first start is: no earlier run, nothing in the web view's storage. Milliseconds
// from the process's start until the boot save has replaced the library file, and the web
// process's resident memory in megabytes once Home is shown.
export async function measureWindowStart(scope, home, library, { timeoutMs }) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  copyAsTheAppWritesIt(library, file);
  const replacement = watchReplacement(file, timeoutMs);
  scope.after(replacement.stop);
  const window = await startSession(scope, home);
  const started = processStartMs(window.app);
  const replaced = await replacement.replaced;
  await waitFor(() => homeShown(window), 'Home', timeoutMs);
  const web = webProcessMegabytes(window);
  await closeApp(window);
  return { ms: replaced.at - started, web };
}
