// Generating on the Image Studio page: the checks before a generation, the progress from
// the app's events and from ComfyUI's messages the app relays, the elapsed counter, the
// image joining the right character's gallery, every failure with its clean-up, Delete
// and the full-size view, and a generation that outlives the page or its character.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { describeImageStudioSampling } from '../../ui/desktop/scripts/studio/comfyui-progress.js';
import { findImageStudioCharacterAgain, rememberImageStudioCharacter } from '../../ui/desktop/scripts/studio/generation-character.js';
import { formatImageStudioElapsed } from '../../ui/desktop/scripts/studio/result-panel.js';
import { character, imageOf, openImageStudio } from './support/image-studio-fixture.js';
import { settle } from './support/waits.js';

const RESULT = imageOf('result');
const PROMPT = 'Same face, a red winter coat, snowy street at dusk.';
const SAMPLING = 'Image Studio is actively generating the image...';

const galleryOf = (studio, index) => studio.page.characters[index].imageDataList;
const savedGalleryOf = (studio, name) => studio.saves.at(-1).characters.find((entry) => entry.name === name).imageDataList;
const generateButton = (studio) => studio.byId('imageStudioGenerateButton');
const message = (studio) => studio.document.querySelector('#imageStudioResult .image-studio-message');

// The page with Ava (two images) chosen, the instructions typed and Generate pressed;
// returns the generation the app was asked for.
async function startGeneration(studio, prompt = `  ${PROMPT}  `) {
  studio.type('imageStudioPrompt', prompt);
  studio.click('Generate Image');
  const job = await studio.nextGeneration();
  await settle();
  return job;
}

async function studioWithAva(options = {}) {
  return openImageStudio({ characters: [character('Ava', ['ava-1', 'ava-2']), character('Bram', ['bram-1'])], ...options });
}

test('the elapsed time reads minutes and seconds and never folds into hours', () => {
  for (const [seconds, shown] of [[0, '00:00'], [75, '01:15'], [7500, '125:00'], ['soon', '00:00'], [-4, '00:00']]) {
    assert.equal(formatImageStudioElapsed(seconds), shown, String(seconds));
  }
});

const GENERATE_CHECKS = [
  { name: 'no character', characters: [], prompt: PROMPT, alert: 'Choose a character first.' },
  { name: 'no image, even without instructions', characters: [character('Ava')], prompt: '', alert: 'This character needs at least one reference image first.' },
  { name: 'instructions of spaces', characters: [character('Ava', ['a'])], prompt: '   ', alert: 'Describe the image you want Image Studio to generate.' },
];

for (const c of GENERATE_CHECKS) {
  test(`Generate checks the character, its reference image and the instructions first: ${c.name}`, async () => {
    const studio = await openImageStudio({ characters: c.characters });
    studio.type('imageStudioPrompt', c.prompt);
    studio.click('Generate Image');
    await settle();
    assert.deepEqual(studio.alerts, [c.alert], c.name);
    assert.deepEqual(studio.commandArgs('generate_image_studio_image'), [], c.name);
    assert.equal(studio.resultText().includes('Generated images will appear here.'), true, c.name);
  });
}

test('a generation shows its stages with the job id, sends the chosen reference and adds the image to the gallery', async () => {
  const studio = await studioWithAva();
  studio.document.querySelectorAll('.image-studio-reference-thumb')[1].click();
  const job = await startGeneration(studio);
  assert.deepEqual(studio.commandArgs('generate_image_studio_image'), [{ request: { prompt: PROMPT, referenceImageData: imageOf('ava-2') } }]);
  assert.equal(generateButton(studio).disabled, true);
  assert.equal(generateButton(studio).textContent, 'Generating...');
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Preparing image generation...');
  assert.equal(message(studio).textContent, 'Preparing generation...');
  assert.ok(message(studio).classList.contains('is-generating'));
  assert.equal(studio.byId('image-studio-elapsed-value').textContent, '00:00');
  assert.match(studio.resultText(), /Image generation runs locally and may take a couple of minutes, especially while the model is loading\./);

  const stages = [
    [{ stage: 'accepted', message: 'ComfyUI accepted the job p-7.', promptId: 'p-7' }, 'ComfyUI accepted the job p-7.'],
    [{ stage: 'queued', message: 'Waiting in the queue...', promptId: 'p-7' }, 'Waiting in the queue...\n\nJob ID: p-7'],
    [{ stage: 'running', message: '', promptId: '' }, 'Generating image locally...'],
  ];
  for (const [payload, shown] of stages) {
    studio.emitProgress(payload);
    assert.equal(message(studio).textContent, shown, payload.stage);
    assert.equal(studio.byId('imageStudioStatus').textContent, payload.message || 'Generating image locally...', payload.stage);
  }
  // ComfyUI's own messages, relayed by the app: sampling progress rewrites the message
  // with its step; anything else redraws or is ignored.
  for (const relayed of ['{"type":"progress"}', null, { type: 'executing', data: { node: '3', prompt_id: 'p-7' } }, { type: 'status', data: {} }]) {
    studio.emitComfyMessage(relayed);
    assert.equal(message(studio).textContent, 'Generating image locally...', JSON.stringify(relayed));
  }
  studio.emitComfyMessage({ type: 'progress', data: { value: 3, max: 20, prompt_id: 'p-7', node: '3' } });
  assert.equal(message(studio).textContent, `${SAMPLING} Step 3 of 20.`);
  assert.ok(message(studio).classList.contains('is-generating'));

  job.resolve({ imageData: RESULT });
  await settle();
  assert.deepEqual(galleryOf(studio, 0), [imageOf('ava-1'), imageOf('ava-2'), RESULT]);
  assert.deepEqual(savedGalleryOf(studio, 'Ava'), [imageOf('ava-1'), imageOf('ava-2'), RESULT]);
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image generated successfully and added to the character gallery.');
  assert.equal(studio.document.querySelector('.image-studio-result-image img').getAttribute('src'), RESULT);
  assert.equal(studio.document.querySelector('.image-studio-result-image').getAttribute('aria-label'), 'View generated image full size');
  assert.ok(studio.button('Delete') && studio.button('Generate Again'));
  assert.equal(studio.byId('imageStudioCharacterPreview').querySelector('span').textContent, '3 gallery images');
  assert.equal(studio.byId('imageStudioReference').options[2].textContent, 'Gallery Image 3');
  assert.equal(generateButton(studio).disabled, false);
  assert.equal(generateButton(studio).textContent, 'Generate Image');
  // A stage that arrives after the outcome belongs to no generation any more.
  studio.emitProgress({ stage: 'complete', message: 'Generation complete. Preview loaded.', promptId: 'p-7' });
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image generated successfully and added to the character gallery.');
  assert.ok(studio.button('Delete'));
  studio.emitComfyMessage({ type: 'progress', data: { value: 20, max: 20 } });
  assert.ok(studio.button('Delete'), 'nor does a relayed message');
  assert.deepEqual(studio.sockets, [], 'the page opens no socket of its own');
  assert.deepEqual(studio.alerts, []);
  assert.deepEqual(studio.commandArgs('delete_image_studio_output'), []);
});

test('the elapsed counter ticks each second while generating without rebuilding the panel', async () => {
  mock.timers.enable({ apis: ['setInterval'] });
  try {
    const studio = await studioWithAva();
    const job = await startGeneration(studio);
    const loader = studio.document.querySelector('.image-studio-loader');
    mock.timers.tick(75000);
    assert.equal(studio.byId('image-studio-elapsed-value').textContent, '01:15');
    assert.equal(studio.document.querySelector('.image-studio-loader'), loader);
    job.resolve({ imageData: RESULT });
    await settle();
    mock.timers.tick(5000);
    assert.equal(studio.page.imageStudioElapsedSeconds, 75, 'the counter stops with the outcome');
  } finally {
    mock.timers.reset();
  }
});

const GENERATION_FAILURES = [
  {
    name: 'the command fails',
    finish: (job) => job.reject('Mirrowvale received an invalid reference image.'),
    text: 'Mirrowvale received an invalid reference image.',
    deleted: [],
  },
  {
    name: 'the reply holds no image',
    finish: (job) => job.resolve({ imageData: '' }),
    text: 'Error: Image Studio finished without returning an image.',
    deleted: [],
  },
  {
    name: 'the library save fails',
    prepare: (studio) => { studio.saveFails = 'Mirrowvale could not write the library file: disk full'; },
    finish: (job) => job.resolve({ imageData: RESULT }),
    text: 'Error: The image was generated, but Mirrowvale could not add it to the character gallery: Mirrowvale could not write the library file: disk full',
    deleted: [{ imageData: RESULT }],
  },
];

for (const c of GENERATION_FAILURES) {
  test(`every failure shows its text in the panel, the status line and an alert, and leaves no output copy behind: ${c.name}`, async () => {
    const studio = await studioWithAva();
    if (c.prepare) c.prepare(studio);
    const job = await startGeneration(studio);
    c.finish(job);
    await settle();
    assert.equal(message(studio).textContent, 'Generation failed.\n\n' + c.text, c.name);
    assert.ok(message(studio).classList.contains('is-error'), c.name);
    assert.equal(studio.byId('imageStudioStatus').textContent, 'Image generation failed: ' + c.text, c.name);
    assert.deepEqual(studio.alerts, ['Image Studio could not generate this image.\n\n' + c.text], c.name);
    assert.deepEqual(galleryOf(studio, 0), [imageOf('ava-1'), imageOf('ava-2')], c.name);
    assert.deepEqual(studio.commandArgs('delete_image_studio_output'), c.deleted, c.name);
    assert.equal(generateButton(studio).disabled, false, c.name);
    assert.equal(studio.button('Delete'), undefined, c.name);
  });
}

test('a timeout event turns the panel to an error before the call ends with its own message', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  studio.emitProgress({ stage: 'timeout', message: 'Image Studio took too long.', promptId: 'p-9' });
  assert.equal(message(studio).textContent, 'Image Studio took too long.\n\nJob ID: p-9');
  assert.ok(message(studio).classList.contains('is-error'));
  job.reject('Image Studio timed out waiting for ComfyUI.');
  await settle();
  assert.equal(message(studio).textContent, 'Generation failed.\n\nImage Studio timed out waiting for ComfyUI.');
});

test('an image already in the gallery is not added twice, and Delete then only removes the output copy', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  job.resolve({ imageData: imageOf('ava-2') });
  await settle();
  assert.deepEqual(galleryOf(studio, 0), [imageOf('ava-1'), imageOf('ava-2')]);
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image generated successfully and added to the character gallery.');
  const savesBefore = studio.saves.length;
  studio.click('Delete');
  await settle();
  assert.deepEqual(galleryOf(studio, 0), [imageOf('ava-1'), imageOf('ava-2')]);
  assert.equal(studio.saves.length, savesBefore);
  assert.deepEqual(studio.commandArgs('delete_image_studio_output'), [{ imageData: imageOf('ava-2') }]);
  assert.match(studio.resultText(), /Generated images will appear here\./);
});

test('Delete removes an added image from its gallery and the disk; a failed save keeps it shown for another try', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  job.resolve({ imageData: RESULT });
  await settle();
  studio.saveFails = 'Mirrowvale could not write the library file: disk full';
  const logged = [];
  const error = console.error;
  console.error = (...args) => logged.push(args.join(' '));
  try {
    studio.click('Delete');
    await settle();
  } finally {
    console.error = error;
  }
  assert.ok(logged.length > 0);
  assert.deepEqual(galleryOf(studio, 0), [imageOf('ava-1'), imageOf('ava-2')]);
  assert.deepEqual(studio.commandArgs('delete_image_studio_output'), []);
  assert.ok(studio.button('Delete'), 'the image and its Delete button stay');

  studio.saveFails = '';
  studio.click('Delete');
  await settle();
  assert.deepEqual(savedGalleryOf(studio, 'Ava'), [imageOf('ava-1'), imageOf('ava-2')]);
  assert.deepEqual(studio.commandArgs('delete_image_studio_output'), [{ imageData: RESULT }]);
  assert.equal(studio.byId('imageStudioCharacterPreview').querySelector('span').textContent, '2 gallery images');
  assert.match(studio.resultText(), /Generated images will appear here\./);
});

test('the image joins the character the generation started with, even after the library was reordered', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  // The user deletes a character in front of Ava and adds one: Ava moves to another index.
  studio.page.setCharacters([studio.page.characters[1], studio.page.characters[0], character('Cora', ['cora-1'])]);
  job.resolve({ imageData: RESULT });
  await settle();
  assert.deepEqual(studio.page.characters.map((entry) => entry.imageDataList.length), [1, 3, 1]);
  assert.deepEqual(galleryOf(studio, 1), [imageOf('ava-1'), imageOf('ava-2'), RESULT]);
  assert.deepEqual(savedGalleryOf(studio, 'Bram'), [imageOf('bram-1')]);
  // Delete finds the same record again, wherever it stands now.
  studio.page.setCharacters([studio.page.characters[1], studio.page.characters[0], studio.page.characters[2]]);
  studio.click('Delete');
  await settle();
  assert.deepEqual(savedGalleryOf(studio, 'Ava'), [imageOf('ava-1'), imageOf('ava-2')]);
  assert.deepEqual(savedGalleryOf(studio, 'Bram'), [imageOf('bram-1')]);
});

const ava = character('Ava', ['ava-1', 'ava-2']);
const bram = character('Bram', ['bram-1']);
const cora = character('Cora', ['cora-1']);
const avaCopy = { ...ava };
const reference = imageOf('ava-2');
const edited = (changes) => ({ ...ava, ...changes });
const CHARACTER_FINDS = [
  { name: 'the same record where it was', now: () => [ava, bram], found: ava },
  { name: 'the same record moved', now: () => [cora, bram, ava], found: ava },
  { name: 'saved in its editor', now: (avaSaved) => [avaSaved, bram], saved: edited({ greeting: 'Hello.' }), found: 'saved' },
  { name: 'saved under another name', now: (avaSaved) => [avaSaved, bram], saved: edited({ name: 'Ava Grey' }), found: 'saved' },
  { name: 'saved without the reference image', now: (avaSaved) => [avaSaved, bram], saved: edited({ imageDataList: [imageOf('ava-1')] }), found: null },
  { name: 'deleted, and the next character moved up', now: () => [bram, cora], found: null },
  { name: 'deleted, and a copy of it moved up', from: () => [ava, avaCopy], now: () => [avaCopy], found: null },
  { name: 'deleted, and a new character made in its place', now: () => [character('Dara', ['dara-1']), bram], found: null },
  { name: 'deleted as the last one', now: () => [bram], found: null },
];

for (const c of CHARACTER_FINDS) {
  test(`a generation finds its character again as a record, or as the record its editor saved in its place: ${c.name}`, () => {
    const library = c.from ? c.from() : [ava, bram];
    const origin = rememberImageStudioCharacter(library, ava, reference);
    const found = findImageStudioCharacterAgain(c.now(c.saved), origin);
    assert.equal(found, c.found === 'saved' ? c.saved : c.found, c.name);
  });
}

test('an image whose character was saved in its editor during the generation joins the saved character', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  studio.page.showEditCharacter(0);
  studio.type('characterName', 'Ava Grey');
  studio.click('Save Changes');
  await settle();
  assert.deepEqual(studio.alerts, ['Ava Grey was updated!']);
  job.resolve({ imageData: RESULT });
  await settle();
  assert.deepEqual(galleryOf(studio, 0), [imageOf('ava-1'), imageOf('ava-2'), RESULT]);
  assert.deepEqual(savedGalleryOf(studio, 'Ava Grey'), [imageOf('ava-1'), imageOf('ava-2'), RESULT]);
  assert.deepEqual(savedGalleryOf(studio, 'Bram'), [imageOf('bram-1')]);
  assert.deepEqual(studio.commandArgs('delete_image_studio_output'), []);
  assert.deepEqual(studio.alerts, ['Ava Grey was updated!']);
  await studio.openPage();
  assert.equal(studio.byId('imageStudioCharacterPreview').textContent.includes('3 gallery images'), true);
});

test('when the character was deleted during the generation the image goes nowhere and its output copy is deleted', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  studio.page.setCharacters([studio.page.characters[1]]);
  job.resolve({ imageData: RESULT });
  await settle();
  assert.deepEqual(galleryOf(studio, 0), [imageOf('bram-1')]);
  assert.deepEqual(studio.saves, []);
  assert.deepEqual(studio.commandArgs('delete_image_studio_output'), [{ imageData: RESULT }]);
  assert.equal(studio.alerts.length, 1);
  assert.match(studio.alerts[0], /^Image Studio could not generate this image\.\n\nError: The image was generated, but its character is no longer in your library\.$/);
});

test('Generate stays disabled during a generation and a second call sends nothing', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  studio.click('Generating...');
  await studio.page.generateImageStudioImage();
  assert.equal(studio.commandArgs('generate_image_studio_image').length, 1);
  job.resolve({ imageData: RESULT });
  await settle();
  assert.equal(generateButton(studio).disabled, false);
  assert.equal(generateButton(studio).textContent, 'Generate Image');
});

test('a page opened again during a generation leaves the ComfyUI queue alone and shows the generation until its outcome', async () => {
  mock.timers.enable({ apis: ['setInterval'] });
  try {
    const studio = await studioWithAva({ status: { installed: true, running: true, message: 'Image Studio is ready.' } });
    assert.equal(studio.commandArgs('prepare_image_studio_session').length, 1, 'the first opening clears the queue');
    const job = await startGeneration(studio);
    studio.emitProgress({ stage: 'running', message: 'Sampling...', promptId: 'p-1' });
    mock.timers.tick(5000);
    // Away to another page and back, and the rail entry of the page itself.
    const characterLibrary = studio.document.querySelector('[data-sidebar-page="characters"]');
    for (const leave of [() => characterLibrary.click(), () => {}]) {
      leave();
      await studio.openPage();
      assert.equal(studio.commandArgs('prepare_image_studio_session').length, 1, 'no interrupt, no clearing');
      assert.equal(message(studio).textContent, 'Sampling...\n\nJob ID: p-1');
      assert.ok(message(studio).classList.contains('is-generating'));
      assert.equal(studio.byId('image-studio-elapsed-value').textContent, '00:05');
      assert.equal(generateButton(studio).disabled, true);
      assert.equal(generateButton(studio).textContent, 'Generating...');
      assert.equal(studio.byId('imageStudioStatus').textContent, 'Sampling...', 'the status line keeps the stage');
      assert.equal(studio.byId('imageStudioStartButton').textContent, 'Image Studio Running');
    }
    mock.timers.tick(2000);
    assert.equal(studio.byId('image-studio-elapsed-value').textContent, '00:07', 'the counter goes on');
    studio.emitComfyMessage({ type: 'progress', data: { value: 12, max: 20 } });
    assert.equal(message(studio).textContent, `${SAMPLING} Step 12 of 20.`);

    job.resolve({ imageData: RESULT });
    await settle();
    assert.equal(studio.document.querySelector('.image-studio-result-image img').getAttribute('src'), RESULT);
    assert.equal(studio.byId('imageStudioStatus').textContent, 'Image generated successfully and added to the character gallery.');
    assert.equal(generateButton(studio).disabled, false);
    assert.deepEqual(galleryOf(studio, 0).at(-1), RESULT);
    assert.deepEqual(studio.alerts, []);
    // With the generation over, the next opening clears the queue again and starts idle.
    await studio.openPage();
    assert.equal(studio.commandArgs('prepare_image_studio_session').length, 2);
    assert.match(studio.resultText(), /Generated images will appear here\./);
  } finally {
    mock.timers.reset();
  }
});

test('a generation that ends while the reopened page checks the runtime keeps its outcome on the status line and the queue', async () => {
  let answerStatus = null;
  const studio = await studioWithAva({ status: { installed: true, running: true, message: 'Image Studio is ready.' } });
  const job = await startGeneration(studio);
  studio.status = () => new Promise((resolve) => { answerStatus = resolve; });
  await studio.openPage();
  job.resolve({ imageData: RESULT });
  await settle();
  answerStatus({ installed: true, running: true, message: 'Image Studio is ready.' });
  await settle();
  assert.equal(studio.commandArgs('prepare_image_studio_session').length, 1);
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image generated successfully and added to the character gallery.');
  assert.equal(generateButton(studio).disabled, false);
});

test('choosing another character mid-generation clears the display but the image still goes to the first one', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  studio.page.chooseImageStudioCharacter(1);
  assert.match(studio.resultText(), /Generated images will appear here\./);
  job.resolve({ imageData: RESULT });
  await settle();
  assert.deepEqual(galleryOf(studio, 0).at(-1), RESULT);
  assert.deepEqual(galleryOf(studio, 1), [imageOf('bram-1')]);
  assert.equal(studio.byId('imageStudioCharacterPreview').querySelector('strong').textContent, 'Bram');
});

test('a sampling message names the step only when ComfyUI gives both numbers', () => {
  const cases = [
    ['step and steps', { value: 3, max: 20, prompt_id: 'p-1', node: '3' }, `${SAMPLING} Step 3 of 20.`],
    ['the first step', { value: 0, max: 8 }, `${SAMPLING} Step 0 of 8.`],
    ['numbers as text', { value: '3', max: '20' }, SAMPLING],
    ['no number of steps', { value: 3 }, SAMPLING],
    ['not a number', { value: NaN, max: 20 }, SAMPLING],
    ['no data', undefined, SAMPLING],
    ['data that is not a record', 'value 3 of 20', SAMPLING],
  ];
  for (const [name, data, expected] of cases) assert.equal(describeImageStudioSampling(data), expected, name);
});

test('relayed messages are dropped while no generation runs and after a stage turned the panel to an error', async () => {
  const studio = await studioWithAva();
  const first = await startGeneration(studio);
  first.resolve({ imageData: RESULT });
  await settle();
  studio.emitComfyMessage({ type: 'progress', data: { value: 1, max: 20 } });
  assert.ok(studio.button('Delete'), 'no generation runs');

  studio.click('Generate Again');
  const second = await studio.nextGeneration();
  await settle();
  studio.emitProgress({ stage: 'timeout', message: 'Image Studio took too long.', promptId: 'p-9' });
  studio.emitComfyMessage({ type: 'progress', data: { value: 2, max: 20 } });
  assert.equal(message(studio).textContent, 'Image Studio took too long.\n\nJob ID: p-9');
  assert.ok(message(studio).classList.contains('is-error'));
  second.reject('stop');
  await settle();
  assert.equal(studio.listening('image-studio-progress'), 1, 'one progress listener serves every generation');
  assert.equal(studio.listening('image-studio-comfyui-message'), 1, 'one relay listener serves every generation');
});

test('a relay listener that cannot be registered is tried again at the next generation, which goes ahead without it', async () => {
  const studio = await studioWithAva();
  const listen = studio.page.window.__MIRROWVALE__.event.listen;
  let refusals = 1;
  studio.page.window.__MIRROWVALE__.event.listen = (name, handler) => {
    if (name === 'image-studio-comfyui-message' && refusals-- > 0) return Promise.reject('The bridge is busy.');
    return listen(name, handler);
  };
  const warned = [];
  const warn = console.warn;
  console.warn = (...args) => warned.push(args.join(' '));
  try {
    const first = await startGeneration(studio);
    assert.equal(studio.listening('image-studio-comfyui-message'), 0);
    studio.emitProgress({ stage: 'running', message: 'Sampling...', promptId: 'p-3' });
    assert.equal(message(studio).textContent, 'Sampling...\n\nJob ID: p-3');
    first.resolve({ imageData: RESULT });
    await settle();
    assert.deepEqual(warned, ['Mirrowvale could not listen for the Image Studio event image-studio-comfyui-message. The bridge is busy.']);
  } finally {
    console.warn = warn;
  }
  studio.click('Generate Again');
  const second = await studio.nextGeneration();
  await settle();
  assert.equal(studio.listening('image-studio-comfyui-message'), 1);
  studio.emitComfyMessage({ type: 'progress', data: { value: 5, max: 9 } });
  assert.equal(message(studio).textContent, `${SAMPLING} Step 5 of 9.`);
  second.reject('stop');
  await settle();
});

test('the full-size view opens from the result, stays open on the picture and closes beside it or by ×', async () => {
  const studio = await studioWithAva();
  const job = await startGeneration(studio);
  job.resolve({ imageData: RESULT });
  await settle();
  const overlay = studio.byId('imageStudioLightbox');
  const picture = studio.byId('imageStudioLightboxImage');
  for (const close of [() => overlay.click(), () => studio.document.querySelector('.image-studio-lightbox-close').click()]) {
    studio.document.querySelector('.image-studio-result-image').click();
    assert.ok(overlay.classList.contains('is-open'));
    assert.equal(overlay.getAttribute('aria-hidden'), 'false');
    assert.equal(picture.getAttribute('src'), RESULT);
    assert.equal(picture.alt, 'Full-size generated Image Studio result');
    picture.click();
    assert.ok(overlay.classList.contains('is-open'));
    close();
    assert.equal(overlay.classList.contains('is-open'), false);
    assert.equal(overlay.getAttribute('aria-hidden'), 'true');
    assert.equal(picture.hasAttribute('src'), false);
  }
  // Without a result nothing opens.
  studio.click('Delete');
  await settle();
  studio.page.openImageStudioLightbox();
  assert.equal(overlay.classList.contains('is-open'), false);
});
