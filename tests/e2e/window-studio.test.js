// Image Studio in the real window under Xvfb, driven through WebKitGTK's WebDriver: the
// app, installed beside an add-on folder whose interpreter is the ComfyUI stand-in, opens
// the page from the rail, chooses a character and its reference by clicks and typing,
// starts Image Studio, generates while ComfyUI's steps come through the app's own socket
// and ComfyUI's guard refuses a web page's post, keeps the image in the gallery and
// deletes it again. A second generation joins the character while the user has its editor
// open; the editor's save, with one of the loaded images removed, keeps the joined image
// and its output copy and deletes only the removed image's copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, saveScreenshot, waitFor } from './support.js';
import { startSession } from './window-session.js';
import {
  comfyEnv, comfyEvents, dataUrlOf, guardComfyPort, heldGenerations, installAppBesideAddon, installStudioAddon,
  outputImages, paintedImage, releaseGenerations,
} from './studio-addon.js';

const AVA_IMAGES = [paintedImage([200, 90, 60]), paintedImage([60, 140, 220])];
const LIBRARY = {
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  characters: [
    { name: 'Bram', tags: [], imageDataList: [paintedImage([90, 200, 90])] },
    { name: 'Ava', tags: [], imageDataList: AVA_IMAGES },
  ],
  chats: [null, null],
};

// The app installed beside the add-on, on a library holding Ava, with Image Studio
// started from its page for Ava and her second image as the reference, chosen by clicks
// and typing. `steering` adds to the stand-in's, or gives that for the add-on.
async function startStudioForAva(t, steering = {}) {
  const home = freshHome(t);
  const addon = installStudioAddon(home);
  await guardComfyPort();
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  const extra = typeof steering === 'function' ? steering(addon) : steering;
  const window = await startSession(t, home, installAppBesideAddon(home), comfyEnv(addon, extra));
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
  return { window, addon, file, text, statusIs, gallery };
}

test('the window starts Image Studio, generates into a character gallery and deletes the result', async (t) => {
  const { window, addon, text, statusIs, gallery } = await startStudioForAva(t);
  // ComfyUI's relayed sampling steps replace a stage that names the job within a moment,
  // so the page notes whether one was ever shown.
  await window.run('window.__jobShown = false; window.__steps = []; new MutationObserver(() => {' +
    ' const message = document.querySelector("#imageStudioResult .image-studio-message");' +
    ' if (message && /Job ID: /.test(message.textContent)) window.__jobShown = true;' +
    ' const step = message && /Step (\\d+) of (\\d+)\\.$/.exec(message.textContent);' +
    ' if (step && window.__steps.at(-1) !== step[0]) window.__steps.push(step[0]);' +
    ' }).observe(document.getElementById("page"), { childList: true, subtree: true, characterData: true }); return true;');
  await window.click('#imageStudioGenerateButton');
  await waitFor(() => window.run('return window.__jobShown;'), 'a stage with its job id', 30000);
  // While the app's ComfyUI runs, its own guard stands: a web page's post is refused.
  const foreign = await fetch('http://127.0.0.1:8188/prompt', {
    method: 'POST', headers: { Origin: 'https://pages.example', 'Content-Type': 'application/json' }, body: '{"prompt":{}}',
  });
  assert.equal(foreign.status, 403);
  await statusIs('Image generated successfully and added to the character gallery.');
  // ComfyUI's sampling steps reached the page through the app's own socket, which asked
  // with no origin: the page opens none.
  const steps = await window.run('return window.__steps;');
  assert.ok(steps.length > 5 && steps.at(-1) === 'Step 25 of 25.', JSON.stringify(steps));
  const sockets = comfyEvents(addon).filter((entry) => entry.event === 'socket_opened');
  assert.ok(sockets.length >= 1 && sockets.every((entry) => entry.origin === null), JSON.stringify(sockets));
  assert.ok(comfyEvents(addon).some((entry) => entry.event === 'request_refused' && entry.origin === 'https://pages.example'));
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

// The images whose output copies the page asks the app to delete, each with whether its
// call has been answered, recorded from the bridge's posts as the page sends them.
const RECORD_OUTPUT_DELETIONS = `
  window.__outputDeletions = [];
  const post = window.fetch;
  window.fetch = function (address, options) {
    const body = options && typeof options.body === 'string' ? options.body : '';
    const sent = post.apply(this, arguments);
    if (body.includes('"cmd":"delete_image_studio_output"')) {
      const deletion = { image: JSON.parse(body).args.imageData, answered: false };
      window.__outputDeletions.push(deletion);
      sent.finally(() => { deletion.answered = true; }).catch(() => {});
    }
    return sent;
  };
  return true;`;

test('an image that joins the character while its editor is open in the window survives the editor\'s save, and only the removed image\'s copy goes', async (t) => {
  const { window, addon, file, text, gallery } = await startStudioForAva(t, heldGenerations);
  await window.click('#imageStudioGenerateButton');
  // The job holds before its first step, so the stage naming it stays on the page.
  await waitFor(async () => /Job ID: /.test(await text('#imageStudioResult .image-studio-message'))
    && comfyEvents(addon).some((entry) => entry.path === '/prompt'), 'a running job', 30000);
  // Ava's first image is an older result of Image Studio, whose copy ComfyUI still keeps.
  const olderCopy = path.join(addon.output, 'mirrowvale_older_00001_.png');
  fs.writeFileSync(olderCopy, Buffer.from(AVA_IMAGES[0].split(',')[1], 'base64'));

  await window.click('.sidebar-nav-button[data-sidebar-page="characters"]');
  const card = '//div[contains(concat(" ", @class, " "), " character-card ")][.//h3[normalize-space()="Ava"]]';
  await window.clickXpath(`${card}//summary`);
  await window.clickXpath(`${card}//button[normalize-space()="Edit"]`);
  const editorImages = () => window.run('return document.querySelectorAll(".character-image-item").length;');
  await waitFor(async () => (await editorImages()) === 2, 'the editor with Ava\'s images');
  await window.run(RECORD_OUTPUT_DELETIONS);

  releaseGenerations(addon);
  await waitFor(() => gallery().length === 3, 'the generated image in the saved gallery', 60000);
  const image = gallery()[2];
  assert.match(image, /^data:image\/png;base64,/);
  assert.equal(await editorImages(), 2, 'the open editor still shows the images it loaded');
  const joinedCopy = outputImages(addon).find((name) => dataUrlOf(fs.readFileSync(path.join(addon.output, name))) === image);
  assert.ok(joinedCopy, 'ComfyUI keeps a copy of the joined image');

  await window.click('.character-image-item button[aria-label="Remove image 1"]');
  assert.equal(await editorImages(), 1);
  assert.equal(await window.alertAfter(() => window.clickButton('Save Changes')), 'Ava was updated!');
  await waitFor(() => !fs.existsSync(olderCopy), 'the removed image\'s copy deleted');
  // A deletion of the joined image's copy would follow the first once the page has read
  // that one's answer, a moment after its reply came in.
  await waitFor(() => window.run('return window.__outputDeletions.every((deletion) => deletion.answered);'), 'the deletions answered');
  await new Promise((resolve) => setTimeout(resolve, 300));

  const saved = JSON.parse(fs.readFileSync(file, 'utf8')).characters[1];
  assert.deepEqual(saved.imageDataList, [AVA_IMAGES[1], image]);
  assert.equal(saved.imageData, AVA_IMAGES[1]);
  assert.deepEqual(await window.run('return window.__outputDeletions.map((deletion) => deletion.image);'), [AVA_IMAGES[0]]);
  assert.deepEqual(outputImages(addon), [joinedCopy], 'the joined image keeps its copy');
  assert.equal(await window.alertText(), null);

  // The save leaves the editor for Ava's details; opened again, it shows what was kept.
  await window.clickButton('Edit Character');
  await waitFor(async () => (await editorImages()) === 2, 'the editor opened again');
  assert.deepEqual(await window.run('return [...document.querySelectorAll(".character-image-preview")].map((image) => image.getAttribute("src"));'),
    [AVA_IMAGES[1], image]);
  await window.run('document.getElementById("characterImageManager").scrollIntoView({ block: "center" }); return true;');
  await new Promise((resolve) => setTimeout(resolve, 300)); // painted before the picture
  saveScreenshot('window-studio-editor-kept.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));
});
