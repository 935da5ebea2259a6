// Closing the real window while Image Studio waits on ComfyUI ends the program about at
// once: the close stops every wait of Image Studio's (a generation following its job, a
// start waiting for ComfyUI to answer) instead of leaving a process without a window until
// the wait runs out. The window is closed as a user closes it, through the X display.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { PROGRAMS, freshHome, libraryFile, saveScreenshot, waitFor } from './support.js';
import { isRunning, startSession } from './window-session.js';
import {
  comfyEnv, comfyEvents, guardComfyPort, installAppBesideAddon, installStudioAddon, paintedImage, startOutsideComfy,
} from './studio-addon.js';

const LIBRARY = {
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  characters: [{ name: 'Ava', tags: [], imageDataList: [paintedImage([200, 90, 60])] }],
  chats: [null],
};

// One sampler step lasts ten minutes, so no job ends while a test runs.
const ENDLESS = { MIRROWVALE_COMFY_STEP_MS: '600000' };

// Far below what the waits would last without the close's cancel: 15 minutes for a job on
// a ComfyUI started outside the app, 90 seconds for a start. (With the app's own ComfyUI a
// generation would end anyway at its next look at the job, 2 seconds on, once the close
// has stopped that ComfyUI.)
const CLOSE_LIMIT_MS = 3000;

// The page names the accepted job, which ComfyUI then runs.
const jobRunning = async (window, addon) => /Job ID: /.test(await window.run(
  'const message = document.querySelector("#imageStudioResult .image-studio-message"); return message ? message.textContent : "";'))
  && comfyEvents(addon).some((entry) => entry.path === '/prompt');

const cases = [
  {
    name: 'a generation following a job on the ComfyUI the app started',
    env: ENDLESS,
    control: '#imageStudioGenerateButton',
    waiting: jobRunning,
  },
  {
    name: 'a generation following a job on a ComfyUI started outside the app',
    outside: ENDLESS,
    control: '#imageStudioGenerateButton',
    waiting: jobRunning,
  },
  {
    name: 'a start waiting for a ComfyUI that never answers',
    env: { MIRROWVALE_COMFY_NEVER_LISTEN: '1' },
    control: '#imageStudioStartButton',
    waiting: (window, addon) => comfyEvents(addon).some((entry) => entry.event === 'start'),
  },
];

for (const c of cases) {
  test(`closing the window during ${c.name} ends the program at once`, async (t) => {
    const home = freshHome(t);
    const addon = installStudioAddon(home);
    await guardComfyPort();
    const outside = c.outside ? await startOutsideComfy(t, addon, c.outside) : null;
    const file = libraryFile(home);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, JSON.stringify(LIBRARY));
    const window = await startSession(t, home, installAppBesideAddon(home), comfyEnv(addon, c.env));

    await waitFor(() => window.run(
      'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
      'return Boolean(document.querySelector("#page .home-page"));'),
    'Home');
    await window.click('.sidebar-nav-button[data-sidebar-page="image-studio"]');
    await window.click('#imageStudioReferenceThumbnails .image-studio-reference-thumb:nth-child(1)');
    await window.type('#imageStudioPrompt', 'Keep her face. A red winter coat in the snow.');
    await window.click(c.control);
    await waitFor(() => c.waiting(window, addon), 'Image Studio to wait on ComfyUI', 30000);
    saveScreenshot(`window-studio-close-${cases.indexOf(c) + 1}.png`, Buffer.from(await window.call('GET', '/screenshot'), 'base64'));
    const started = comfyEvents(addon).find((entry) => entry.event === 'start' && entry.pid !== outside?.pid);

    await promisify(execFile)(PROGRAMS.closeWindow, ['Mirrowvale']);
    await waitFor(() => !isRunning(window.app), 'the program to end', CLOSE_LIMIT_MS);
    if (outside) {
      assert.equal(outside.exitCode, null, 'a ComfyUI started outside the app is left running');
    } else {
      assert.ok(started, 'the app started its ComfyUI');
      assert.equal(isRunning(started.pid), false, 'the ComfyUI the app started ended with it');
    }
  });
}
