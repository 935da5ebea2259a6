// The library chain in Chromium: the test host serves the real page and runs the real
// commands, as the page benchmarks do (browser-page.js).
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, libraryFile, startTestHost } from '../tests/e2e/support.js';
import { measureFloors, watchReplacement } from './file-figures.js';
import { isHomeShown, observeLongTasks, skipStartupVideo, timeOneSave } from './page-probes.js';
import { commandLineText, descendantsOf, monotonicMs, rssMegabytes } from './process-figures.js';
import { longestSpan } from './statistics.js';

// The renderer that holds the page: the largest, since a spare one may be waiting beside
// it. Playwright starts Chromium as a child of this process.
function rendererMegabytes() {
  const renderers = descendantsOf(process.pid).filter((pid) => commandLineText(pid).includes(' --type=renderer '));
  return renderers.length ? Math.max(...renderers.map(rssMegabytes)) : null;
}

// Measures the library at `library` with the test host's data in `home`; every process
// and watcher is undone by `scope`. Times in milliseconds, memory in megabytes.
export async function measureChromiumChain(scope, home, library, { saves, floorRuns, timeoutMs }) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.copyFileSync(library, file);
  const floors = measureFloors(file, floorRuns);

  const host = await startTestHost(scope, home);
  const browser = await launchChromium(scope);
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.addInitScript(skipStartupVideo);
  await page.addInitScript(observeLongTasks);
  const replacement = watchReplacement(file, timeoutMs);
  scope.after(replacement.stop);
  const started = monotonicMs();
  await page.goto(host.url + '/', { timeout: timeoutMs });
  const replaced = await replacement.replaced;
  await page.waitForFunction(isHomeShown, null, { timeout: timeoutMs });
  const loaded = await page.evaluate(() => performance.now());
  const memory = { app: rssMegabytes(host.process.pid), web: rendererMegabytes() };

  const saveSpans = [];
  for (let run = 0; run < saves; run += 1) saveSpans.push(await page.evaluate(timeOneSave));
  const tasks = (await page.evaluate(() => window.__benchLongTasks))
    .map(([start, duration]) => ({ start, duration }));
  return {
    floors,
    start: replaced.at - started,
    saves: saveSpans.map(({ start, end }) => end - start),
    memory,
    longestTask: {
      start: longestSpan(tasks, 0, loaded),
      saves: longestSpan(tasks, saveSpans[0].start, saveSpans[saveSpans.length - 1].end),
    },
  };
}
