// Runs bench-window-ping beside the app: it pings the app's window every 5 ms and prints
// how long each answer took, which is how long the window thread was blocked.
import { spawn } from 'node:child_process';
import { benchProgram } from './process-figures.js';

// Starts pinging the window titled `title` as soon as it appears, for at most `seconds`;
// `scope.after` stops it whatever happens. `finish()` ends the pinging and resolves with
// every ping as { start, duration }: when it was sent and how long its answer took, in
// milliseconds on the monotonic clock.
export function startWindowPing(scope, title, seconds) {
  const child = spawn(benchProgram('bench-window-ping'), [title, String(seconds)], { stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  scope.after(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await exited;
    }
  });
  const finish = async () => {
    child.stdin.end();
    const code = await exited;
    if (code !== 0) throw new Error(`bench-window-ping ended with ${code}: ${errors.trim()}`);
    return output.split('\n').filter((line) => /^\d/.test(line)).map((line) => {
      const [start, duration] = line.split(' ').map(Number);
      return { start, duration };
    });
  };
  return { finish };
}

