// Prints what the whole library chain costs with the benchmarks' large library (about
// 96 MB, written by bench-write-large-library), in the real window and in Chromium against
// the test host: the start until the boot save has replaced the library file, one save
// from the page until it resolves, how long the window thread (pinged from outside) or the
// page's main thread was blocked, and resident memory; each beside the floor of the same
// bytes (a plain read, a write + fsync), and the goals beside the figures. Then a new
// user's first start in the window on the larger library (about 170 MB) against one on a
// tiny library, in turns. Figures only. The script runs itself under xvfb-run, so the
// window has a bare X server of its own; with the argument `window` it leaves Chromium out.
//   MIRROWVALE_BUILD=build-bench node bench/library-chain.js [window]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freshHome } from '../tests/e2e/support.js';
import { printChainTable, printStartTable } from './chain-table.js';
import { measureChromiumChain } from './chromium-chain.js';
import { measureFloors } from './file-figures.js';
import { benchProgram } from './process-figures.js';
import { cleanupScope, runInOwnDisplay } from './window-bench-run.js';
import { measureWindowChain, measureWindowStart } from './window-chain.js';

// A single wait (a load, the first window) gives up after `timeoutMs`, and each chain, its
// set-up included, after `chainSeconds`. Chromium uploads a 96 MB save slowly, at about
// 8 MB/s, and slower still while Playwright watches its network, so its chain needs minutes
// on a busy machine.
const SETTINGS = { saves: 3, floorRuns: 3, timeoutMs: 300000, chainSeconds: 480, startTurns: 2 };
const WINDOW_ONLY = process.argv.includes('window');
const TINY_LIBRARY = { profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false } };

// Runs one chain in its own fresh home; resolves with its figures or { error }.
async function runChain(measure, library) {
  const scope = cleanupScope();
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`it took longer than ${SETTINGS.chainSeconds} s`)),
      SETTINGS.chainSeconds * 1000);
  });
  const measuring = measure(scope, freshHome(scope), library, SETTINGS);
  measuring.catch(() => {});
  try {
    return await Promise.race([measuring, expired]);
  } catch (error) {
    return { error: error.message };
  } finally {
    clearTimeout(timer);
    await scope.close();
  }
}

// The tiny and the larger library's first starts, in turns, each in a fresh home.
async function measureStarts(tiny, larger) {
  const starts = { tiny: [], larger: [], floors: measureFloors(larger, SETTINGS.floorRuns) };
  for (let turn = 0; turn < SETTINGS.startTurns; turn += 1) {
    for (const [name, library] of [['tiny', tiny], ['larger', larger]]) {
      const start = await runChain(measureWindowStart, library);
      if (start.error) return start;
      starts[name].push(start);
    }
  }
  return starts;
}

async function main() {
  const load = os.loadavg();
  const scope = cleanupScope();
  try {
    const folder = freshHome(scope);
    const library = path.join(folder, 'large-library.json');
    const larger = path.join(folder, 'larger-library.json');
    const tiny = path.join(folder, 'tiny-library.json');
    execFileSync(benchProgram('bench-write-large-library'), [library], { stdio: 'inherit', timeout: 60000 });
    execFileSync(benchProgram('bench-write-large-library'), [larger, '--larger'], { stdio: 'inherit', timeout: 60000 });
    fs.writeFileSync(tiny, JSON.stringify(TINY_LIBRARY));
    const libraryBytes = fs.statSync(library).size;
    const window = await runChain(measureWindowChain, library);
    const chromium = WINDOW_ONLY ? { leftOut: true } : await runChain(measureChromiumChain, library);
    printChainTable(libraryBytes, SETTINGS.saves, load, { window, chromium });
    const starts = await measureStarts(tiny, larger);
    printStartTable(fs.statSync(larger).size, starts);
    return window.error || chromium.error || starts.error ? 1 : 0;
  } finally {
    await scope.close();
  }
}

// Both chains together stay inside the limit.
runInOwnDisplay(import.meta.url, main, (2 * SETTINGS.chainSeconds + 120) * 1000);
