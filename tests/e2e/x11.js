// The X display of the window tests as a person sees and uses it: pictures of the whole
// display (the app's dialogs and the system's file chooser included, which WebDriver's
// screenshots leave out), and the mouse and keyboard through xdotool, for windows that
// WebDriver cannot reach.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { PROGRAMS, screenshotFile, waitFor } from './support.js';

const run = promisify(execFile);

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args.map(String), { timeout: 15000 });
  return stdout.trim();
}

// Saves a picture of the whole display under build/screenshots/; its path.
export async function screenshotDisplay(name) {
  const file = screenshotFile(name);
  await run(PROGRAMS.screenshot, [file], { timeout: 15000 });
  return file;
}

// The first window whose title is exactly `title`, once one is shown. A window the app
// opens at its start can take tens of seconds to show on a busy machine.
export function waitForWindow(title, timeout = 60000) {
  const pattern = '^' + title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$';
  return waitFor(async () => {
    try {
      return (await xdotool('search', '--onlyvisible', '--name', pattern)).split('\n')[0] || false;
    } catch {
      return false;
    }
  }, `the window "${title}"`, timeout);
}

export async function windowGone(id) {
  try {
    await xdotool('getwindowname', id);
    return false;
  } catch {
    return true;
  }
}

// The window's top-left corner on the display.
export async function windowOrigin(id) {
  const geometry = await xdotool('getwindowgeometry', '--shell', id);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, 'm').exec(geometry)[1]);
  return { x: value('X'), y: value('Y') };
}

export async function clickAt(x, y) {
  await xdotool('mousemove', '--sync', Math.round(x), Math.round(y));
  await xdotool('click', '1');
}

// Types into the system's file chooser the way a keyboard user does: the location field
// (Ctrl+L), a path, Enter. A file's path picks it; a folder's opens the folder.
export async function chooseFile(chooserId, file) {
  await xdotool('windowfocus', '--sync', chooserId);
  await xdotool('key', '--clearmodifiers', 'ctrl+l');
  await xdotool('type', '--delay', '15', file);
  await xdotool('key', 'Return');
}

// The colours the display shows at x, y, as [r, g, b], once every 20 ms for `ms`
// milliseconds (once when `ms` is 0).
export async function pixelsAt(x, y, ms = 0) {
  const { stdout } = await run(PROGRAMS.screenshot, ['--pixel', String(Math.round(x)), String(Math.round(y)), String(ms)],
    { timeout: ms + 15000 });
  return stdout.trim().split('\n').map((line) => line.split(' ').map(Number));
}

// The ids of the windows the display shows now (menus and dialogs included).
export async function visibleWindows() {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', '')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}
