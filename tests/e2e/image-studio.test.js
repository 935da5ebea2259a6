// Image Studio in Chromium against the test host's real commands, with the ComfyUI
// stand-in as the add-on's interpreter on the fixed port 8188: the picker, the reference
// choice, Start, a generation with its stages, job id, elapsed time and socket frames,
// the image joining the gallery and Delete; a failing job; and a ComfyUI started outside
// the app, which refuses the page's socket. Screenshots are kept under build/screenshots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, launchChromium, libraryFile, saveScreenshot, startTestHost, waitFor } from './support.js';
import {
  comfyEnv, comfyEvents, guardComfyPort, installStudioAddon, outputImages, paintedImage, startOutsideComfy,
} from './studio-addon.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-studio-0001' };
const AVA_IMAGES = [paintedImage([200, 90, 60]), paintedImage([60, 140, 220])];
const PROMPT = 'Keep her face and hair. A red winter coat, a snowy street at dusk.';
const READY = 'Image Studio is ready. Generation stays on this PC.';
const SUCCESS = 'Image generated successfully and added to the character gallery.';
const SOCKET_PROGRESS = 'Image Studio is actively generating the image...';

const LIBRARY = {
  profile: PROFILE,
  characters: [
    { name: 'beta', tags: [], imageDataList: [paintedImage([90, 200, 90])] },
    { name: 'Ava', tags: [], imageDataList: AVA_IMAGES, publicDescription: 'A harbour detective.' },
    { name: 'alpine Guide', tags: [], imageDataList: [] },
    { name: '<img src=x onerror="window.__hostile=1">', tags: [], imageDataList: [] },
  ],
  chats: [null, null, null, null],
};

// The host running in a folder that holds the add-on, its library, and the page opened
// on Image Studio. `beforeHost(addon)` runs before the host starts. Dialogs are recorded
// and accepted.
async function openStudio(t, comfySettings = {}, beforeHost = async () => {}) {
  const home = freshHome(t);
  const addon = installStudioAddon(home);
  await guardComfyPort();
  await beforeHost(addon);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  const host = await startTestHost(t, home, comfyEnv(addon, comfySettings), home);
  const browser = await launchChromium(t);
  const page = await browser.newPage({ viewport: { width: 1400, height: 1280 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const studio = { page, home, addon, file, dialogs: [] };
  page.on('dialog', async (dialog) => {
    studio.dialogs.push(dialog.message());
    await dialog.accept();
  });
  studio.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  studio.text = (id) => page.$eval(`#${id}`, (element) => element.textContent);
  studio.waitForStatus = (text) => page.waitForFunction((expected) => document.getElementById('imageStudioStatus').textContent === expected, text, { timeout: 20000 });
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  await page.click('.sidebar-nav-button[data-sidebar-page="image-studio"]');
  await page.waitForSelector('#imageStudioStatus');
  // Every message the result panel shows, in order, as the user would have seen them.
  await page.evaluate(() => {
    window.__studioMessages = [];
    new MutationObserver(() => {
      const message = document.querySelector('#imageStudioResult .image-studio-message');
      const text = message ? message.textContent : '';
      if (text && window.__studioMessages.at(-1) !== text) window.__studioMessages.push(text);
    }).observe(document.getElementById('page'), { childList: true, subtree: true, characterData: true });
  });
  studio.messages = () => page.evaluate(() => window.__studioMessages.slice());
  return studio;
}

// Chooses Ava through the picker's search, her second image as the reference, and types
// the instructions.
async function prepareAva(studio) {
  const { page } = studio;
  await page.click('#imageStudioCharacterSearch');
  await page.fill('#imageStudioCharacterSearch', 'ava');
  await page.click('#imageStudioCharacterDropdown .image-studio-picker-option');
  await page.click('#imageStudioReferenceThumbnails .image-studio-reference-thumb:nth-child(2)');
  await page.fill('#imageStudioPrompt', PROMPT);
}

const generatedSource = (page) => page.$eval('#imageStudioResult .image-studio-result-image img', (image) => image.getAttribute('src'));

test('a character and reference are chosen, Start brings ComfyUI up and a generation joins the gallery until deleted', async (t) => {
  const studio = await openStudio(t);
  const { page } = studio;
  await studio.waitForStatus('Image Studio is installed and ready to start.');

  // The picker: sorted by name without regard to case, searched, hostile names as text.
  await page.click('#imageStudioCharacterSearch');
  assert.deepEqual(await page.$$eval('#imageStudioCharacterDropdown .image-studio-picker-name', (names) => names.map((name) => name.textContent)),
    ['<img src=x onerror="window.__hostile=1">', 'alpine Guide', 'Ava', 'beta']);
  await page.fill('#imageStudioCharacterSearch', '  AL ');
  assert.deepEqual(await page.$$eval('#imageStudioCharacterDropdown .image-studio-picker-name', (names) => names.map((name) => name.textContent)), ['alpine Guide']);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#imageStudioCharacterSearch', (field) => field.value), 'beta');
  assert.equal(await page.evaluate(() => window.__hostile), undefined);

  await prepareAva(studio);
  assert.equal(await page.$eval('#imageStudioCharacterPreview strong', (name) => name.textContent), 'Ava');
  assert.equal(await page.$eval('#imageStudioReference', (list) => list.value), '1');
  await page.mouse.move(5, 5);
  await page.waitForTimeout(300);
  saveScreenshot('image-studio-idle.png', await page.screenshot());

  await page.click('#imageStudioStartButton');
  await studio.waitForStatus(READY);
  assert.equal(await studio.text('imageStudioStartButton'), 'Image Studio Running');
  const launched = comfyEvents(studio.addon).find((entry) => entry.event === 'start');
  assert.ok(launched.argv.includes('--enable-cors-header'), 'the app allows its page on the socket');

  await page.click('#imageStudioGenerateButton');
  await page.waitForFunction(() => {
    const message = document.querySelector('#imageStudioResult .image-studio-message');
    return message && /\n\nJob ID: \S+$/.test(message.textContent);
  }, null, { timeout: 30000 });
  assert.equal(await page.$eval('#imageStudioGenerateButton', (button) => button.disabled), true);
  assert.equal(await studio.text('imageStudioGenerateButton'), 'Generating...');
  await page.waitForFunction(() => document.getElementById('image-studio-elapsed-value').textContent !== '00:00', null, { timeout: 10000 });
  assert.match(await studio.text('image-studio-elapsed-value'), /^\d\d:\d\d$/);
  await page.mouse.move(5, 5);
  saveScreenshot('image-studio-generating.png', await page.screenshot());

  await studio.waitForStatus(SUCCESS);
  const messages = await studio.messages();
  const accepted = messages.find((text) => text.startsWith('Generation accepted by Image Studio. Job ID: '));
  assert.ok(accepted, messages.join(' | '));
  assert.ok(!accepted.includes('\n'), 'the accepted stage names its job itself');
  const jobId = accepted.slice('Generation accepted by Image Studio. Job ID: '.length);
  assert.ok(messages.includes(`${SOCKET_PROGRESS}\n\nJob ID: ${jobId}`), 'the app reports the running job');
  assert.ok(messages.includes(SOCKET_PROGRESS), 'the socket frames redraw the progress');
  assert.ok(comfyEvents(studio.addon).some((entry) => entry.event === 'socket_opened'));

  const image = await generatedSource(page);
  assert.match(image, /^data:image\/png;base64,/);
  const request = comfyEvents(studio.addon).find((entry) => entry.event === 'request' && entry.path === '/prompt');
  assert.ok(request.body.includes('A red winter coat'), 'the instructions reach ComfyUI');
  assert.deepEqual(studio.stored().characters[1].imageDataList, [...AVA_IMAGES, image]);
  assert.equal(await page.$eval('#imageStudioCharacterPreview span', (count) => count.textContent), '3 gallery images');
  assert.equal(outputImages(studio.addon).length, 1);
  assert.equal(await page.$eval('#imageStudioGenerateButton', (button) => button.disabled), false);
  await page.waitForTimeout(300);
  saveScreenshot('image-studio-result.png', await page.screenshot());

  // The full-size view, then Delete.
  await page.click('#imageStudioResult .image-studio-result-image');
  await page.waitForSelector('#imageStudioLightbox.is-open');
  await page.click('.image-studio-lightbox-close');
  await page.waitForSelector('#imageStudioLightbox:not(.is-open)', { state: 'attached' });
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.waitForSelector('#imageStudioResult .image-studio-placeholder');
  await waitFor(() => studio.stored().characters[1].imageDataList.length === 2, 'the saved gallery without the image');
  assert.deepEqual(studio.stored().characters[1].imageDataList, AVA_IMAGES);
  await waitFor(() => outputImages(studio.addon).length === 0, 'the output copy deleted');
  assert.deepEqual(studio.dialogs, []);
});

test('a failing job alerts, shows the failure and leaves the gallery and the output folder as they were', async (t) => {
  const studio = await openStudio(t, { MIRROWVALE_COMFY_FAIL: 'execution_error', MIRROWVALE_COMFY_FAIL_MESSAGE: 'CUDA out of memory' });
  const { page } = studio;
  await prepareAva(studio);
  await page.click('#imageStudioGenerateButton');
  await waitFor(() => studio.dialogs.length > 0, 'the failure alert', 60000);
  assert.match(studio.dialogs[0], /^Image Studio could not generate this image\.\n\n.*CUDA out of memory/s);
  const text = studio.dialogs[0].split('\n\n').slice(1).join('\n\n');
  await page.waitForSelector('#imageStudioResult .image-studio-message.is-error');
  assert.equal(await page.$eval('#imageStudioResult .image-studio-message', (message) => message.textContent), 'Generation failed.\n\n' + text);
  assert.equal(await studio.text('imageStudioStatus'), 'Image generation failed: ' + text);
  assert.deepEqual(studio.stored().characters[1].imageDataList, AVA_IMAGES);
  assert.deepEqual(outputImages(studio.addon), []);
  assert.equal(await page.$eval('#imageStudioGenerateButton', (button) => button.disabled), false);
});

test('a ComfyUI started outside the app refuses the page socket, and the generation still finishes from the app events', async (t) => {
  // It runs before the page opens, so the page finds it running.
  const studio = await openStudio(t, {}, (addon) => startOutsideComfy(t, addon));
  const { page } = studio;
  await studio.waitForStatus(READY);
  await prepareAva(studio);
  await page.click('#imageStudioGenerateButton');
  await studio.waitForStatus(SUCCESS);
  const messages = await studio.messages();
  assert.ok(comfyEvents(studio.addon).some((entry) => entry.event === 'socket_refused'), 'the socket was refused');
  assert.ok(messages.some((text) => /\n\nJob ID: /.test(text)), messages.join(' | '));
  assert.ok(!messages.includes(SOCKET_PROGRESS), 'no socket frame arrived');
  assert.ok(messages.every((text) => !text.startsWith('Generation failed.')));
  assert.deepEqual(studio.dialogs, []);
  assert.equal(studio.stored().characters[1].imageDataList.length, 3);
});
