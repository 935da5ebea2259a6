// The library chain benchmark's table: one column per chain, the goal beside each figure.
import { median } from './statistics.js';

const GOALS = { startMs: 3000, saveMs: 1200, blockedMs: 50, memoryTimesFile: 4, largerStartTimesTiny: 2.5 };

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
    ['page thread blocked, longest (late timer): saves', (c) => (c.pageBlocked ? milliseconds(c.pageBlocked.saves) : 'n/a'), ''],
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
    const cell = (chain) => (chain.leftOut ? 'left out' : chain.error ? 'failed' : pick(chain));
    columns.push([label, cell(chains.window), cell(chains.chromium), goal]);
  }
  const widths = columns[0].map((_, i) => Math.max(...columns.map((row) => row[i].length)));
  console.log(`Library chain with a ${(libraryBytes / 1e6).toFixed(1)} MB library file, load average ` +
    `${load.map((value) => value.toFixed(1)).join(' ')} before the run; figures only, goals beside them`);
  for (const row of columns) console.log(row.map((text, i) => text.padEnd(widths[i])).join('  ').trimEnd());
  for (const [name, chain] of Object.entries(chains)) {
    if (chain.error && !chain.leftOut) console.log(`${name} chain failed: ${chain.error}`);
  }
}

// The window's first start on the larger library against its first start on a tiny one,
// measured in turns in the same run.
export function printStartTable(largerBytes, starts) {
  if (starts.error) {
    console.log(`start comparison failed: ${starts.error}`);
    return;
  }
  const startTimes = (list) => list.map((start) => start.ms);
  const tiny = median(startTimes(starts.tiny));
  const larger = median(startTimes(starts.larger));
  const each = (values) => values.map((value) => Math.round(value)).join(' / ') + ' ms';
  const tinyWeb = median(starts.tiny.map((start) => start.web));
  const largerWeb = median(starts.larger.map((start) => start.web));
  const libraryWeb = tinyWeb === null || largerWeb === null ? null : largerWeb - tinyWeb;
  const lines = [
    ['tiny library (profile only)', `${milliseconds(tiny)}  (each: ${each(startTimes(starts.tiny))})`],
    [`larger library (${(largerBytes / 1e6).toFixed(1)} MB)`, `${milliseconds(larger)}  (each: ${each(startTimes(starts.larger))})`],
    ['larger / tiny', `${(larger / tiny).toFixed(2)}x  (goal <= ${GOALS.largerStartTimesTiny}x)`],
    ['  floor: plain read of the larger file', `${milliseconds(starts.floors.read)}  (larger start ${(larger / starts.floors.read).toFixed(1)}x)`],
    ['  floor: write + fsync of the same bytes', milliseconds(starts.floors.write)],
    // The web process of a tiny library already holds WebKit's own libraries, fonts and
    // heap; what the larger library adds to it is the library's share.
    ['web process RSS after load: tiny / larger', `${megabytes(tinyWeb)} / ${megabytes(largerWeb)}`],
    ['  the larger library\'s share', megabytes(libraryWeb) + share(libraryWeb, largerBytes / 1e6)],
  ];
  const width = Math.max(...lines.map(([label]) => label.length));
  console.log(`\nA new user's first start in the window, start -> boot save replaced the file (median of ${starts.tiny.length}):`);
  for (const [label, value] of lines) console.log(`  ${label.padEnd(width)}  ${value}`);
}
