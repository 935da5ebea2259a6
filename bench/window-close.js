// Prints how long a close of the real window waits with the benchmarks' larger library
// (about 170 MB, written by bench-write-large-library --larger): right after two favourite
// marks, when the close waits for both saves, and with nothing left to save. Each figure
// runs from the window manager's close request to the window's going and to the app's end,
// over several runs (minimum, median, maximum). Figures only. The script runs itself under
// xvfb-run, so the window has a bare X server of its own.
//   MIRROWVALE_BUILD=build node bench/window-close.js [RUNS]
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { PROGRAMS, freshHome, libraryFile, waitFor } from '../tests/e2e/support.js';
import { placeLibrary } from '../tests/e2e/dialogue-library.js';
import { isRunning, startSession } from '../tests/e2e/window-session.js';
import { markTwoFavourites, openCharacters } from '../tests/e2e/window-stars.js';
import { waitForWindow, windowGone } from '../tests/e2e/x11.js';
import { benchProgram } from './process-figures.js';
import { median } from './statistics.js';
import { cleanupScope, runInOwnDisplay } from './window-bench-run.js';

const RUNS = Number(process.argv[2]) || 3;
const LOAD_WAIT_MS = 300000;

// Polls `check` every 5 ms, for closer figures than the tests' waits give.
async function closely(check, what, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return performance.now();
}

// One run in a fresh home: the app with the library, showing the Characters page, then
// `before` (the two marks, or nothing), then the close. Milliseconds from the close request.
async function measureClose(library, before) {
  const scope = cleanupScope();
  try {
    const home = freshHome(scope);
    const file = libraryFile(home);
    placeLibrary(library, file);
    const window = await startSession(scope, home);
    await waitFor(() => window.run(
      'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
      'return Boolean(document.querySelector("#page .home-page"));').catch(() => false), 'Home', LOAD_WAIT_MS);
    await openCharacters(window);
    const id = await waitForWindow('Mirrowvale');
    await before(window);
    const asked = performance.now();
    await promisify(execFile)(PROGRAMS.closeWindow, ['Mirrowvale']);
    const gone = await closely(() => windowGone(id), 'the window to go', 60000);
    const ended = await closely(() => !isRunning(window.app), 'the app to end', 60000);
    const saved = JSON.parse(fs.readFileSync(file, 'utf8')).characters.slice(0, 2).every((c) => c.isFavorite);
    return { gone: gone - asked, ended: ended - asked, saved };
  } finally {
    await scope.close();
  }
}

function summary(values) {
  const min = Math.min(...values);
  const max = Math.max(...values);
  return `${Math.round(min)} / ${Math.round(median(values))} / ${Math.round(max)}`;
}

async function main() {
  const scope = cleanupScope();
  try {
    const folder = freshHome(scope);
    const larger = path.join(folder, 'larger-library.json');
    execFileSync(benchProgram('bench-write-large-library'), [larger, '--larger'], { stdio: 'inherit', timeout: 60000 });
    const megabytes = (fs.statSync(larger).size / 1e6).toFixed(0);
    const cases = [
      ['right after two favourite marks', markTwoFavourites, true],
      ['with nothing left to save', async () => {}, false],
    ];
    console.log(`A close of the window with a library of ${megabytes} MB, ${RUNS} runs each`);
    console.log('(ms from the close request, min / median / max)');
    for (const [name, before, marks] of cases) {
      const runs = [];
      for (let run = 0; run < RUNS; run += 1) runs.push(await measureClose(larger, before));
      const kept = marks ? `; both marks on disk in ${runs.filter((run) => run.saved).length} of ${RUNS}` : '';
      console.log(`  ${name}: window gone ${summary(runs.map((run) => run.gone))}, app ended ` +
        `${summary(runs.map((run) => run.ended))}${kept}`);
    }
    return 0;
  } finally {
    await scope.close();
  }
}

runInOwnDisplay(import.meta.url, main, 3600 * 1000);
