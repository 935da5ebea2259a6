// What the window tests of the app's close share: the large library written once per suite,
// the app started on a copy of it and showing Home, and the three ways a close comes.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { PROGRAMS, freshHome, libraryFile, waitFor } from './support.js';
import { isRunning, startSession } from './window-session.js';
import { placeLibrary, writeDialogueLibrary } from './dialogue-library.js';

// The longest a close waits for the page's saves, and time for the app to end after it.
export const CLOSE_BOUND_MS = 30000;
export const EXIT_MARGIN_MS = 15000;
// A library of this size takes seconds to load on a busy machine.
export const LOAD_WAIT_MS = 120000;

let library = null;
// The suite's large library, written the first time a test asks for it and kept until the
// suite's process ends.
function largeLibrary() {
  if (!library) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-close-'));
    process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
    library = writeDialogueLibrary(folder);
  }
  return library;
}

// A fresh home with a copy of the large library.
export function homeWithLargeLibrary(t) {
  const home = freshHome(t);
  placeLibrary(largeLibrary(), libraryFile(home));
  return home;
}

// The app with the large library, showing Home; `sessionOptions` go to startSession.
export async function openLarge(t, sessionOptions = {}) {
  const home = homeWithLargeLibrary(t);
  const window = await startSession(t, home, undefined, {}, sessionOptions);
  await waitFor(() => window.run(
    'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
    'return Boolean(document.querySelector("#page .home-page"));').catch(() => false), 'Home', LOAD_WAIT_MS);
  return { home, window };
}

// The three ways a close comes: the window manager's close button, the page's own
// window.close(), and the end of a WebDriver session.
export const CLOSES = {
  'the window manager': () => promisify(execFile)(PROGRAMS.closeWindow, ['Mirrowvale']),
  'the page': (window) => window.run('setTimeout(() => window.close(), 0); return true;'),
  'the end of the WebDriver session': (window) => window.end(),
};

// The exit status of an app started with `recordExit`, once it has ended within the close's
// bound.
export function exitStatusOf(window) {
  return waitFor(() => window.exitStatus() !== null, 'the app to exit', CLOSE_BOUND_MS + EXIT_MARGIN_MS).then(() => window.exitStatus());
}

// Asks the window to close and waits for the app to end; how long that took.
export async function closeAndWaitForExit(window, how = 'the window manager') {
  const asked = Date.now();
  await CLOSES[how](window);
  await waitFor(() => !isRunning(window.app), 'the app to exit', CLOSE_BOUND_MS + EXIT_MARGIN_MS);
  return Date.now() - asked;
}
