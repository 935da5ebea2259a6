// The library file's side of the library chain benchmark: the moment the store replaces
// the file, and the floors a load and a save of those bytes cannot beat.
import fs from 'node:fs';
import path from 'node:path';
import { monotonicMs, wallToMonotonic } from './process-figures.js';
import { median } from './statistics.js';

const POLL_MS = 5;

// Watches for the store to replace `file` (a save renames a new file over it, so the inode
// changes). `replaced` resolves with the moment of the rename on the monotonic clock: a
// rename sets the moved file's ctime, exact to a kernel clock tick, where polling would
// add its own interval and any delay of this process's event loop.
export function watchReplacement(file, timeoutMs) {
  const inode = fs.statSync(file).ino;
  const deadline = monotonicMs() + timeoutMs;
  let timer;
  const replaced = new Promise((resolve, reject) => {
    timer = setInterval(() => {
      let stat = null;
      try {
        stat = fs.statSync(file);
      } catch {
        // Between two steps of a replace the name can be missing for a moment.
      }
      if (stat && stat.ino !== inode) {
        clearInterval(timer);
        resolve({ at: wallToMonotonic(stat.ctimeMs), bytes: stat.size });
      } else if (monotonicMs() > deadline) {
        clearInterval(timer);
        reject(new Error(`${file} was not replaced within ${timeoutMs / 1000} s`));
      }
    }, POLL_MS);
  });
  replaced.catch(() => {});
  return { replaced, stop: () => clearInterval(timer) };
}

function timed(work) {
  const start = monotonicMs();
  work();
  return monotonicMs() - start;
}

// The medians over `runs` of a plain read of `file` and of a write + fsync of its bytes
// into a file beside it, which is removed again.
export function measureFloors(file, runs) {
  const bytes = fs.readFileSync(file);
  const copy = path.join(path.dirname(file), 'floor-copy.json');
  const reads = [];
  const writes = [];
  try {
    for (let run = 0; run < runs; run += 1) {
      reads.push(timed(() => fs.readFileSync(file)));
      writes.push(timed(() => {
        const fd = fs.openSync(copy, 'w', 0o600);
        try {
          for (let written = 0; written < bytes.length;) written += fs.writeSync(fd, bytes, written);
          fs.fsyncSync(fd);
        } finally {
          fs.closeSync(fd);
        }
      }));
    }
  } finally {
    fs.rmSync(copy, { force: true });
  }
  return { read: median(reads), write: median(writes) };
}
