// One Mirrowvale at a time on a data folder: a second start hands over to the running app
// without touching the library, and a killed app leaves nothing behind that blocks the next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAMS, freshHome, homeEnv, libraryFile, startProgram, waitFor } from './support.js';
import { startSession } from './window-session.js';
import { screenshotDisplay, waitForWindow, xdotool } from './x11.js';

const LOCK_FILE = 'mirrowvale-instance.lock';

// The library file as the disk has it: its bytes and its time of change, to the nanosecond.
function libraryState(home) {
  const file = libraryFile(home);
  return { bytes: fs.readFileSync(file), mtime: fs.statSync(file, { bigint: true }).mtimeNs };
}

// The copies of the library file a start-up keeps before it rewrites the file.
const startupCopies = (home) => fs.readdirSync(path.dirname(libraryFile(home)))
  .filter((name) => name.startsWith('mirrowvale-library.before-start-')).sort();

function writeLibrary(home) {
  fs.mkdirSync(path.dirname(libraryFile(home)), { recursive: true });
  fs.writeFileSync(libraryFile(home), JSON.stringify({ profile: { ageVerificationConfirmed: true } }));
}

// A second start is never meant to keep running: one that does fails the test, not the run.
async function exitOf(program) {
  let timer;
  const hung = new Promise((resolve) => { timer = setTimeout(() => resolve({ hung: true }), 15000); });
  try {
    return await Promise.race([program.exited, hung]);
  } finally {
    clearTimeout(timer);
  }
}

test('a second start brings the running window to the front and leaves the library alone', async (t) => {
  const home = freshHome(t);
  writeLibrary(home);
  const written = libraryState(home);
  const window = await startSession(t, home);
  await waitFor(() => !libraryState(home).bytes.equals(written.bytes), 'the boot save');
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  const before = libraryState(home);
  const copies = startupCopies(home);

  const second = startProgram(t, PROGRAMS.app, [], homeEnv(home));
  const { code, signal, hung } = await exitOf(second);
  assert.equal(hung, undefined, 'the second start kept running');
  assert.equal(signal, null, second.stderrText);
  assert.equal(code, 0, second.stderrText);
  assert.equal(second.stderrText, 'Mirrowvale is already running; its window was brought to the front.\n');

  assert.deepEqual(libraryState(home), before);
  assert.deepEqual(startupCopies(home), copies);
  const loaded = await window.run('return window.__MIRROWVALE__.core.invoke("load_app_data");');
  assert.equal(loaded.exists, true);
  assert.equal(loaded.profile.ageVerificationConfirmed, true);
});

test('an app killed with SIGKILL does not keep the next start out', async (t) => {
  const home = freshHome(t);
  const first = startProgram(t, PROGRAMS.app, [], homeEnv(home));
  await waitFor(() => fs.existsSync(libraryFile(home)), 'the first app\'s boot save');
  first.kill('SIGKILL');
  assert.equal((await first.exited).signal, 'SIGKILL');
  // The lock file stays in the folder; only the lock on it went with the process.
  assert.ok(fs.existsSync(path.join(path.dirname(libraryFile(home)), LOCK_FILE)));
  const killed = libraryState(home);

  const window = await startSession(t, home);
  await waitFor(() => libraryState(home).mtime !== killed.mtime, 'the new start\'s boot save');
  const loaded = await window.run('return window.__MIRROWVALE__.core.invoke("load_app_data");');
  assert.equal(loaded.exists, true);
});

test('a second start that cannot reach the running app tells the user it is running', async (t) => {
  const home = freshHome(t);
  writeLibrary(home);
  const written = libraryState(home);
  // A holder of the lock that listens for nothing, as an app would be that cannot be reached.
  const lock = path.join(path.dirname(libraryFile(home)), LOCK_FILE);
  fs.writeFileSync(lock, '');
  const holder = startProgram(t, 'flock', ['--exclusive', '--no-fork', lock, 'sleep', '600'], homeEnv(home));
  await waitFor(() => fs.readFileSync('/proc/locks', 'utf8').includes(':' + fs.statSync(lock).ino + ' '),
    'the lock to be held');

  const second = startProgram(t, PROGRAMS.app, [], homeEnv(home));
  const dialog = await waitForWindow('Mirrowvale');
  assert.equal(second.stderrText, 'Mirrowvale is already running.\n');
  await screenshotDisplay('window-instance-already-running.png');
  await xdotool('windowfocus', '--sync', dialog);
  await xdotool('key', 'Return');
  const { code, hung } = await exitOf(second);
  assert.equal(hung, undefined, 'the dialog did not close');
  assert.equal(code, 0, second.stderrText);

  assert.deepEqual(libraryState(home), written);
  assert.deepEqual(startupCopies(home), []);
  assert.equal(holder.exitCode, null, 'the holder of the lock was left alone');
});
