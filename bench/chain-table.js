// The library chain benchmark's table: one column per chain, the goal beside each figure.
import { median } from './statistics.js';

const GOALS = { startMs: 2000, saveMs: 1500, blockedMs: 50, memoryTimesFile: 4 };

const milliseconds = (value) => (value === null || value === undefined ? '-' : `${Math.round(value)} ms`);
const megabytes = (value) => (value === null || value === undefined ? '-' : `${value.toFixed(0)} MB`);
const times = (value, floor) => `${milliseconds(value)} (${(value / floor).toFixed(1)}x floor)`;
const share = (value, whole) => (value === null || value === undefined ? '' : ` (${(value / whole).toFixed(1)}x file)`);

// The rows as [label, window figure, Chromium figure, goal]; `pick` turns one chain's
// figures into its cell.
function rows(libraryBytes, saves) {
  const file = libraryBytes / 1e6;
  return [
    ['start -> boot save replaced the file', (c) => times(c.start, c.floors.read), `< ${GOALS.startMs} ms`],
    ['  floor: plain read of the file', (c) => milliseconds(c.floors.read), ''],
    [`one save from the page -> resolved (median of ${saves})`, (c) => times(median(c.saves), c.floors.write),
      `< ${GOALS.saveMs} ms`],
    ['  floor: write + fsync of the same bytes', (c) => milliseconds(c.floors.write), ''],
    ['  each save', (c) => c.saves.map((value) => Math.round(value)).join(' / ') + ' ms', ''],
    ['window thread blocked, longest: start', (c) => (c.blocked ? milliseconds(c.blocked.start) : 'n/a'),
      `<= ${GOALS.blockedMs} ms`],
    ['window thread blocked, longest: saves', (c) => (c.blocked ? milliseconds(c.blocked.saves) : 'n/a'),
      `<= ${GOALS.blockedMs} ms`],
    ['  window there (first ping), after start', (c) => (c.blocked ? milliseconds(c.firstPing) : 'n/a'), ''],
    ['page longest task (longtask): load', (c) => (c.longestTask ? milliseconds(c.longestTask.start) : 'n/a'), ''],
    ['page longest task (longtask): saves', (c) => (c.longestTask ? milliseconds(c.longestTask.saves) : 'n/a'), ''],
    ['RSS after load: app / test host', (c) => megabytes(c.memory.app), ''],
    ['RSS after load: web process / renderer',
      (c) => megabytes(c.memory.web) + share(c.memory.web, file),
      `< ${GOALS.memoryTimesFile}x file (${(GOALS.memoryTimesFile * file).toFixed(0)} MB)`],
  ];
}

// `load` is the system's load average before the run: other work on the machine slows both
// chains, so it belongs beside the figures.
export function printChainTable(libraryBytes, saves, load, chains) {
  const columns = [['', 'window (WebKitGTK)', 'Chromium + test host', 'goal']];
  for (const [label, pick, goal] of rows(libraryBytes, saves)) {
    const cell = (chain) => (chain.error ? 'failed' : pick(chain));
    columns.push([label, cell(chains.window), cell(chains.chromium), goal]);
  }
  const widths = columns[0].map((_, i) => Math.max(...columns.map((row) => row[i].length)));
  console.log(`Library chain with a ${(libraryBytes / 1e6).toFixed(1)} MB library file, load average ` +
    `${load.map((value) => value.toFixed(1)).join(' ')} before the run; figures only, goals beside them`);
  for (const row of columns) console.log(row.map((text, i) => text.padEnd(widths[i])).join('  ').trimEnd());
  for (const [name, chain] of Object.entries(chains)) {
    if (chain.error) console.log(`${name} chain failed: ${chain.error}`);
  }
}
