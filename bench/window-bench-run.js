// What the benchmarks of the real window share: a scope that undoes what a run started, and
// main() run on a bare X server of its own.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const INSIDE_XVFB = 'MIRROWVALE_BENCH_XVFB';

// Stands in for a test context: what support.js and the measurements hand to `after` is
// undone, the last first, by `close()`, also after a failure. A measurement that ran out of
// time goes on in the background until its next step fails; whatever it still starts is
// undone at once.
export function cleanupScope() {
  const steps = [];
  let closed = false;
  return {
    after: (step) => {
      if (closed) Promise.resolve().then(step).catch(() => {});
      else steps.push(step);
    },
    close: async () => {
      closed = true;
      for (const step of steps.reverse()) {
        try {
          await step();
        } catch (error) {
          console.warn('clean-up: ' + error.message);
        }
      }
    },
  };
}

// The script at `scriptUrl` starts itself again under xvfb-run, `timeoutMs` at most, which
// only guards against a hung X server; there `main()` runs and its result is the exit code.
// Everything is cleaned up when main() ends; a measurement that ran out of time may still
// hold a timer, which must not keep the run going.
export function runInOwnDisplay(scriptUrl, main, timeoutMs) {
  if (process.env[INSIDE_XVFB]) {
    main().then((code) => process.exit(code), (error) => {
      console.error(error);
      process.exit(1);
    });
    return;
  }
  const run = spawnSync('xvfb-run', ['-a', process.execPath, fileURLToPath(scriptUrl), ...process.argv.slice(2)], {
    stdio: 'inherit',
    env: Object.assign({}, process.env, { [INSIDE_XVFB]: '1' }),
    timeout: timeoutMs,
  });
  process.exitCode = run.status ?? 1;
}
