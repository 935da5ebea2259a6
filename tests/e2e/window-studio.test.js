// Image Studio in the real window under Xvfb, driven through WebKitGTK's WebDriver: the
// app, installed beside an add-on folder whose interpreter is the ComfyUI stand-in, opens
// the page from the rail, chooses a character and its reference by clicks and typing,
// starts Image Studio, generates, keeps the image in the gallery and deletes it again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAMS, freshHome, libraryFile, saveScreenshot, waitFor } from './support.js';
import { startSession } from './window-session.js';
import { comfyEnv, comfyEvents, guardComfyPort, installStudioAddon, outputImages, paintedImage } from './studio-addon.js';

const AVA_IMAGES = [paintedImage([200, 90, 60]), paintedImage([60, 140, 220])];
const LIBRARY = {
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  characters: [
    { name: 'Bram', tags: [], imageDataList: [paintedImage([90, 200, 90])] },
    { name: 'Ava', tags: [], imageDataList: AVA_IMAGES },
  ],
  chats: [null, null],
};

// A copy of the app in `home`/bin, so the add-on in `home` is found beside the program.
function installApp(home) {
  const copy = path.join(home, 'bin', path.basename(PROGRAMS.app));
  fs.mkdirSync(path.dirname(copy), { recursive: true });
  fs.copyFileSync(PROGRAMS.app, copy);
  fs.chmodSync(copy, 0o755);
  return copy;
}

test('the window starts Image Studio, generates into a character gallery and deletes the result', async (t) => {
  const home = freshHome(t);
  const addon = installStudioAddon(home);
  await guardComfyPort();
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  const window = await startSession(t, home, installApp(home), comfyEnv(addon));
  const text = (css) => window.run(`const element = document.querySelector(${JSON.stringify(css)}); return element ? element.textContent : "";`);
  const statusIs = (expected) => waitFor(async () => (await text('#imageStudioStatus')) === expected, `the status "${expected}"`, 30000);
  const gallery = () => JSON.parse(fs.readFileSync(file, 'utf8')).characters[1].imageDataList;

  await waitFor(() => window.run(
    'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
    'return Boolean(document.querySelector("#page .home-page"));'),
  'Home');
  await window.click('.sidebar-nav-button[data-sidebar-page="image-studio"]');
  await statusIs('Image Studio is installed and ready to start.');

  // The field shows the chosen name; the user clears it before typing a search.
  await window.call('POST', `/element/${await window.find('#imageStudioCharacterSearch')}/clear`, {});
  await window.type('#imageStudioCharacterSearch', 'av');
  await waitFor(async () => (await text('#imageStudioCharacterDropdown')) === 'Ava2 images', 'the search to find Ava');
  await window.click('#imageStudioCharacterDropdown .image-studio-picker-option');
  assert.equal(await text('#imageStudioCharacterPreview strong'), 'Ava');
  await window.click('#imageStudioReferenceThumbnails .image-studio-reference-thumb:nth-child(2)');
  await window.type('#imageStudioPrompt', 'Keep her face. A red winter coat in the snow.');

  await window.click('#imageStudioStartButton');
  await statusIs('Image Studio is ready. Generation stays on this PC.');
  await window.click('#imageStudioGenerateButton');
  await waitFor(async () => /Job ID: /.test(await text('#imageStudioResult .image-studio-message')), 'a stage with its job id', 30000);
  await statusIs('Image generated successfully and added to the character gallery.');
  assert.ok(comfyEvents(addon).some((entry) => entry.event === 'socket_opened'), 'the window\'s page may use the socket');
  const image = await window.run('return document.querySelector("#imageStudioResult .image-studio-result-image img").getAttribute("src");');
  await waitFor(() => gallery().length === 3, 'the saved gallery with the image');
  assert.deepEqual(gallery(), [...AVA_IMAGES, image]);
  assert.equal(outputImages(addon).length, 1);
  await new Promise((resolve) => setTimeout(resolve, 300)); // painted before the picture
  saveScreenshot('window-image-studio.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));

  await window.click('#imageStudioResult [data-page-click="deleteImageStudioResult"]');
  await waitFor(() => gallery().length === 2, 'the saved gallery without the image');
  await waitFor(() => outputImages(addon).length === 0, 'the output copy deleted');
  assert.equal(await window.alertText(), null);
});
