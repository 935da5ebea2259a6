// Image Studio in Chromium against the test host's real commands, with the ComfyUI
// stand-in as the add-on's interpreter on a free port: the picker, the reference
// choice, Start, a generation with its stages, job id, elapsed time and ComfyUI's relayed
// messages, the page opened again mid-way, the image joining the gallery and Delete; a
// failing job; a generation that goes on while the user visits other pages, even the
// character's own editor, after which Image Studio stops; an image that joins while that
// editor is open and outlasts its save; and the content policy, which refuses the page
// any socket to ComfyUI. Screenshots are kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, freshHome, libraryFile, request, saveScreenshot, startTestHost, waitFor } from './support.js';
import { openPage } from './suite-browser.js';
import { isRunning } from './window-session.js';
import {
  comfyEnv, comfyEvents, heldGenerations, installStudioAddon, outputImages, paintedImage, releaseGenerations,
} from './studio-addon.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-studio-0001' };
const AVA_IMAGES = [paintedImage([200, 90, 60]), paintedImage([60, 140, 220])];
const PROMPT = 'Keep her face and hair. A red winter coat, a snowy street at dusk.';
const READY = 'Image Studio is ready. Generation stays on this PC.';
const SUCCESS = 'Image generated successfully and added to the character gallery.';
const SAMPLING = 'Image Studio is actively generating the image...';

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
// on Image Studio. `comfySettings` steers the stand-in, or gives its steering for the
// add-on. `beforeHost(addon)` runs before the host starts. Dialogs are recorded and
// accepted; the sockets the page opens and what the content policy refuses are recorded too.
async function openStudio(t, comfySettings = {}, beforeHost = async () => {}) {
  const home = freshHome(t);
  const addon = installStudioAddon(home, await freePort());
  await beforeHost(addon);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  const steering = typeof comfySettings === 'function' ? comfySettings(addon) : comfySettings;
  const host = await startTestHost(t, home, comfyEnv(addon, steering), home);
  const page = await openPage(t, { viewport: { width: 1400, height: 1280 } });
  await page.addInitScript(() => {
    localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false');
    window.__sockets = [];
    window.__violations = [];
    const PageSocket = window.WebSocket;
    window.WebSocket = class RecordedSocket extends PageSocket {
      constructor(url, protocols) {
        window.__sockets.push(String(url));
        super(url, protocols);
      }
    };
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
    });
  });
  const studio = { page, home, addon, file, host, dialogs: [] };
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
  studio.sockets = () => page.evaluate(() => window.__sockets.slice());
  studio.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  // Lets a held generation go on to its end.
  studio.release = () => releaseGenerations(addon);
  // Sends one message as the app's relay of ComfyUI's socket does.
  studio.relay = (message) => request(host.url + '/__emit', {
    method: 'POST', body: JSON.stringify({ event: 'image-studio-comfyui-message', payload: message }),
  });
  return studio;
}

// The job id of the running generation, once the page has shown it. ComfyUI's relayed
// messages may replace the stage that named it at once, so every message shown counts.
async function waitForJob(studio) {
  return waitFor(async () => {
    const named = (await studio.messages()).map((text) => /\n\nJob ID: (\S+)$/.exec(text)).find(Boolean);
    return named ? named[1] : null;
  }, 'a stage with its job id', 30000);
}

// Requests that would stop or drop ComfyUI's jobs, made after the generation's job was
// submitted: the generation clears the queue itself before it submits.
function queueClearingAfterSubmission(addon) {
  const requests = comfyEvents(addon).filter((entry) => entry.event === 'request');
  const submitted = requests.findIndex((entry) => entry.path === '/prompt');
  assert.ok(submitted >= 0, 'the job was submitted');
  return requests.slice(submitted + 1).filter((entry) => entry.method === 'POST' && (entry.path === '/interrupt' || entry.path === '/queue'));
}

// The page as it shows a running generation: the generating panel, the elapsed counter
// under way and the Generate button disabled.
async function assertGenerating(studio) {
  const { page } = studio;
  await page.waitForSelector('#imageStudioResult .image-studio-message.is-generating');
  await page.waitForFunction(() => document.getElementById('image-studio-elapsed-value').textContent !== '00:00', null, { timeout: 10000 });
  assert.equal(await page.$eval('#imageStudioGenerateButton', (button) => button.disabled), true);
  assert.equal(await studio.text('imageStudioGenerateButton'), 'Generating...');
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

// A ComfyUI the app started with its Start button, and a generation for Ava under way on
// it, held until the test releases it: the user can leave the page and come back, or edit
// the character, before the job ends.
async function generateWithAppComfy(t) {
  const studio = await openStudio(t, heldGenerations);
  await studio.waitForStatus('Image Studio is installed and ready to start.');
  await prepareAva(studio);
  await studio.page.click('#imageStudioStartButton');
  await studio.waitForStatus(READY);
  await studio.page.click('#imageStudioGenerateButton');
  await waitForJob(studio);
  return studio;
}

// Whether the ComfyUI the app started has been stopped (it is killed, so it logs no exit).
const comfyStopped = (addon) => {
  const started = comfyEvents(addon).find((entry) => entry.event === 'listening');
  return Boolean(started) && !isRunning(started.pid);
};

test('a character and reference are chosen, Start brings ComfyUI up and a generation joins the gallery until deleted', async (t) => {
  const studio = await openStudio(t, heldGenerations);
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

  await page.click('#imageStudioGenerateButton');
  const runningJob = await waitForJob(studio);
  await assertGenerating(studio);
  assert.match(await studio.text('image-studio-elapsed-value'), /^\d\d:\d\d$/);
  // ComfyUI's messages come relayed by the app; a sampling step shows with its number.
  await studio.relay({ type: 'progress', data: { value: 7, max: 99, prompt_id: runningJob, node: '3' } });
  await waitFor(async () => (await studio.messages()).includes(`${SAMPLING} Step 7 of 99.`), 'the relayed sampling step');
  await page.mouse.move(5, 5);
  saveScreenshot('image-studio-generating.png', await page.screenshot());

  // The page's own rail entry opens it again: the generation goes on, shown as running.
  await studio.rail('image-studio');
  await assertGenerating(studio);

  studio.release();
  await studio.waitForStatus(SUCCESS);
  const messages = await studio.messages();
  const accepted = messages.find((text) => text.startsWith('Generation accepted by Image Studio. Job ID: '));
  assert.ok(accepted, messages.join(' | '));
  assert.ok(!accepted.includes('\n'), 'the accepted stage names its job itself');
  const jobId = accepted.slice('Generation accepted by Image Studio. Job ID: '.length);
  assert.equal(jobId, runningJob);
  assert.ok(messages.includes(`${SAMPLING}\n\nJob ID: ${jobId}`), 'the app reports the running job');
  assert.deepEqual(queueClearingAfterSubmission(studio.addon), [], 'opening the page again left the job alone');
  assert.deepEqual(await studio.sockets(), [], 'the page opens no socket of its own');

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

test('a generation goes on while the user visits another page and ends in the gallery', async (t) => {
  const studio = await generateWithAppComfy(t);
  const { page } = studio;

  await studio.rail('characters');
  await page.waitForSelector('#page .character-card');
  await studio.rail('image-studio');
  await assertGenerating(studio);
  await page.mouse.move(5, 5);
  saveScreenshot('image-studio-reopened.png', await page.screenshot());

  studio.release();
  await studio.waitForStatus(SUCCESS);
  const image = await generatedSource(page);
  assert.deepEqual(studio.stored().characters[1].imageDataList, [...AVA_IMAGES, image]);
  assert.deepEqual(queueClearingAfterSubmission(studio.addon), [], 'opening the page again left the job alone');
  assert.equal(await page.$eval('#imageStudioGenerateButton', (button) => button.disabled), false);
  assert.deepEqual(studio.dialogs, []);
  assert.equal(comfyStopped(studio.addon), false, 'back on the page, Image Studio keeps running');
});

test('an image whose character is saved in its editor during the generation joins the saved character, and Image Studio stops after it', async (t) => {
  const studio = await generateWithAppComfy(t);
  const { page } = studio;

  await studio.rail('characters');
  const card = page.locator('#page .character-card').filter({ has: page.locator('.character-card-name', { hasText: /^Ava$/ }) });
  await card.locator('summary').click();
  await card.getByRole('button', { name: 'Edit', exact: true }).click();
  await page.fill('#characterName', 'Ava Marsh');
  await page.getByRole('button', { name: 'Save Changes', exact: true }).click();
  await waitFor(() => studio.dialogs.includes('Ava Marsh was updated!'), 'the updated alert');
  assert.ok(!comfyEvents(studio.addon).some((entry) => entry.event === 'job_done'), 'the save came before the job ended');

  studio.release();
  await waitFor(() => studio.stored().characters[1].imageDataList.length === 3, 'the saved gallery with the image', 60000);
  const saved = studio.stored().characters[1];
  assert.equal(saved.name, 'Ava Marsh');
  assert.deepEqual(saved.imageDataList.slice(0, 2), AVA_IMAGES);
  assert.match(saved.imageDataList[2], /^data:image\/png;base64,/);
  assert.equal(outputImages(studio.addon).length, 1, 'the output copy stays with the kept image');
  assert.deepEqual(studio.dialogs, ['Ava Marsh was updated!']);
  // The user left the page during the generation: its end stops Image Studio.
  await waitFor(() => comfyStopped(studio.addon), 'Image Studio to stop after the generation', 10000);

  await studio.rail('image-studio');
  await page.waitForSelector('#imageStudioCharacterPreview strong');
  assert.equal(await page.$eval('#imageStudioCharacterPreview strong', (name) => name.textContent), 'Ava Marsh');
  assert.equal(await page.$eval('#imageStudioCharacterPreview span', (count) => count.textContent), '3 gallery images');
});

// The images whose ComfyUI output copies the page asks the app to delete, each with
// whether its call has been answered, as the page's bridge sends them.
function recordOutputDeletions(page) {
  const deletions = new Map();
  const isDeletion = (request) => request.url().endsWith('/__bridge') && (request.postData() || '').includes('"cmd":"delete_image_studio_output"');
  page.on('request', (request) => {
    if (isDeletion(request)) deletions.set(request, { image: JSON.parse(request.postData()).args.imageData, answered: false });
  });
  for (const ending of ['requestfinished', 'requestfailed']) {
    page.on(ending, (request) => {
      if (deletions.has(request)) deletions.get(request).answered = true;
    });
  }
  return () => [...deletions.values()];
}

test('an image that joins the character while its editor is open survives the editor\'s save, and only the removed image\'s copy goes', async (t) => {
  const studio = await generateWithAppComfy(t);
  const { page } = studio;
  // Ava's first image is an older result of Image Studio, whose copy ComfyUI still keeps.
  const olderCopy = path.join(studio.addon.output, 'mirrowvale_older_00001_.png');
  fs.writeFileSync(olderCopy, Buffer.from(AVA_IMAGES[0].split(',')[1], 'base64'));
  const deletions = recordOutputDeletions(page);

  await studio.rail('characters');
  const card = page.locator('#page .character-card').filter({ has: page.locator('.character-card-name', { hasText: /^Ava$/ }) });
  await card.locator('summary').click();
  await card.getByRole('button', { name: 'Edit', exact: true }).click();
  await page.waitForSelector('.character-image-item');

  studio.release();
  await waitFor(() => studio.stored().characters[1].imageDataList.length === 3, 'the generated image in the saved gallery', 60000);
  const image = studio.stored().characters[1].imageDataList[2];
  assert.equal(await page.locator('.character-image-item').count(), 2, 'the open editor still shows the images it loaded');

  await page.locator('.character-image-item').first().getByRole('button', { name: 'Remove image 1', exact: true }).click();
  await page.getByRole('button', { name: 'Save Changes', exact: true }).click();
  await waitFor(() => studio.dialogs.includes('Ava was updated!'), 'the updated alert');
  await waitFor(() => !fs.existsSync(olderCopy), 'the removed image\'s copy deleted');
  // A deletion of the joined image's copy would be sent as soon as the first is answered.
  await waitFor(() => deletions().every((entry) => entry.answered), 'the deletions answered');
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));

  const saved = studio.stored().characters[1];
  assert.deepEqual(saved.imageDataList, [AVA_IMAGES[1], image]);
  assert.equal(saved.imageData, AVA_IMAGES[1]);
  assert.deepEqual(deletions().map((entry) => entry.image), [AVA_IMAGES[0]]);
  assert.equal(outputImages(studio.addon).length, 1, 'the joined image keeps its copy');
  assert.deepEqual(studio.dialogs, ['Ava was updated!']);
});

test('the content policy refuses the page a socket to ComfyUI', async (t) => {
  const studio = await openStudio(t);
  const { page } = studio;
  await page.evaluate((port) => {
    try {
      new WebSocket(`ws://127.0.0.1:${port}/ws?clientId=mirrowvale`);
    } catch (error) {
      window.__violations.push('thrown ' + error.name);
    }
  }, studio.addon.port);
  const violations = await waitFor(async () => {
    const seen = await page.evaluate(() => window.__violations.slice());
    return seen.length > 0 && seen;
  }, 'the refusal');
  assert.ok(violations.some((text) => text.startsWith(`connect-src ws://127.0.0.1:${studio.addon.port}`)), JSON.stringify(violations));
});
