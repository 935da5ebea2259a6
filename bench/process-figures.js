// What the library chain benchmark reads about programs, time and processes: where the
// benchmark programs are, one monotonic clock (the one bench-window-ping prints), when a
// process started on it, and resident memory.
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAMS } from '../tests/e2e/support.js';
import { childrenOf } from '../tests/e2e/window-session.js';

// Linux counts a process's start in clock ticks since boot; this is sysconf(_SC_CLK_TCK)
// on every Linux architecture node runs on.
const CLOCK_TICKS_PER_SECOND = 100;

// A benchmark program: they are built beside the app, in the build folder's bench/.
export function benchProgram(name) {
  return path.join(path.dirname(PROGRAMS.app), '..', '..', 'bench', name);
}

// Milliseconds on CLOCK_MONOTONIC, the clock of the C++ steady_clock.
export function monotonicMs() {
  return Number(process.hrtime.bigint()) / 1e6;
}

// A wall-clock time (a file's ctime, Date.now()) on the monotonic clock.
export function wallToMonotonic(wallMs) {
  return wallMs - Date.now() + monotonicMs();
}

// When `pid` started, on the monotonic clock: its start in ticks since boot (field 22 of
// /proc/<pid>/stat) against the seconds since boot of /proc/uptime, which is exact to
// about 10 ms.
export function processStartMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptimeSeconds = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return monotonicMs() - (uptimeSeconds - startTicks / CLOCK_TICKS_PER_SECOND) * 1000;
}

// Resident memory (VmRSS) in megabytes of 10^6 bytes.
export function rssMegabytes(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]) * 1024 / 1e6;
}

// The command line as one text: Chromium rewrites its own into a single argument.
export function commandLineText(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
  } catch {
    return '';
  }
}

// Every process below `pid`, children first.
export function descendantsOf(pid) {
  return childrenOf(pid).flatMap((child) => [child, ...descendantsOf(child)]);
}
