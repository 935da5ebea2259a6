// The Image Studio page: what it shows when opened, the character picker (sorting,
// searching, opening and closing), the chosen character's card, the reference choice,
// the runtime status line with its Start button, and the output-copy clean-up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { character, imageOf, openImageStudio } from './support/image-studio-fixture.js';
import { settle } from './support/waits.js';

const HOSTILE = '<img src=x onerror=alert(1)>';

const dropdownNames = (studio) =>
  Array.from(studio.document.querySelectorAll('#imageStudioCharacterDropdown .image-studio-picker-name')).map((name) => name.textContent);
const listOptions = (studio, id) =>
  Array.from(studio.byId(id).options).map((option) => [option.value, option.textContent]);
const isOpen = (studio) => studio.byId('imageStudioCharacterDropdown').classList.contains('is-open');

function focusSearch(studio) {
  studio.byId('imageStudioCharacterSearch').focus();
}

test('the rail opens the page with its texts, marks its entry and unloads the chat model', async () => {
  const studio = await openImageStudio({
    characters: [character('Ava', ['ava-1'])],
    status: { installed: true, running: false, message: 'Image Studio is installed and ready to start.' },
  });
  const text = studio.byId('page').textContent;
  for (const expected of [
    'LOCAL CREATIVE STUDIO', 'Image Studio',
    'Choose a character and reference image, then describe the new image you want to create.',
    'Local Anime Image Generator', 'PREVIEW', 'Generated Image', 'Click a finished image to view full size',
    'REFERENCE SETUP', 'Character & Image', 'Reference Image', 'Select a thumbnail',
    'The selected gallery image is used as the visual reference for generation.',
    'PROMPT', 'Generation Instructions', 'Be direct about what should stay, change, or be replaced.',
    'Detailed instructions usually give better results. Generation is local and free, so experiment as much as you like.',
    'Generated images will appear here.',
  ]) assert.ok(text.includes(expected), expected);
  assert.ok(studio.document.querySelector('[data-sidebar-page="image-studio"]').classList.contains('is-active'));
  assert.ok(studio.bridge.names().includes('stop_local_chat_model'));
  assert.equal(studio.byId('imageStudioCharacterSearch').placeholder, 'Search characters...');
  assert.equal(studio.byId('imageStudioPrompt').rows, 8);
  assert.equal(studio.byId('imageStudioPrompt').placeholder,
    'Describe what must stay the same, what should change, the outfit, pose, setting, lighting, expression, and other important details.');
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image Studio is installed and ready to start.');
  assert.equal(studio.byId('imageStudioStartButton').textContent, 'Start Image Studio');
  assert.equal(studio.byId('imageStudioStartButton').disabled, false);
  assert.equal(studio.byId('imageStudioGenerateButton').disabled, false);
  assert.equal(studio.byId('imageStudioLightbox').classList.contains('is-open'), false);
});

test('an empty library shows the empty list, picker, card, reference list and thumbnails', async () => {
  const studio = await openImageStudio({ characters: [] });
  assert.deepEqual(listOptions(studio, 'imageStudioCharacter'), [['', 'No characters in your library']]);
  focusSearch(studio);
  assert.equal(studio.byId('imageStudioCharacterDropdown').textContent, 'No characters found.');
  assert.match(studio.byId('imageStudioCharacterPreview').textContent, /No Character.*No character selected.*Create or import a character before using Image Studio\./);
  assert.deepEqual(listOptions(studio, 'imageStudioReference'), [['', 'Choose a character first']]);
  assert.equal(studio.byId('imageStudioReference').disabled, true);
  assert.equal(studio.byId('imageStudioReferenceThumbnails').textContent, 'No reference images available.');
});

test('characters are listed by name, ignoring case and keeping library order for equal names', async () => {
  const studio = await openImageStudio({ characters: [character('beta'), character('Alpha', ['a']), character('alpha', ['b', 'c']), character('')] });
  assert.deepEqual(listOptions(studio, 'imageStudioCharacter'), [['1', 'Alpha'], ['2', 'alpha'], ['0', 'beta'], ['3', 'Unnamed Character']]);
  focusSearch(studio);
  assert.ok(isOpen(studio));
  assert.deepEqual(dropdownNames(studio), ['Alpha', 'alpha', 'beta', 'Unnamed Character']);
  const counts = Array.from(studio.document.querySelectorAll('.image-studio-picker-count')).map((count) => count.textContent);
  assert.deepEqual(counts, ['1 image', '2 images', '0 images', '0 images']);
  // The first character in library order is chosen at first, not the first by name.
  assert.equal(studio.byId('imageStudioCharacterSearch').value, 'beta');
  assert.ok(studio.document.querySelector('.image-studio-picker-option.is-selected').textContent.startsWith('No Imagebeta'));
});

test('typing searches names in any case, and no match says so', async () => {
  const studio = await openImageStudio({ characters: [character('Ava'), character('Alpine Guide'), character('Calpurnia'), character('Bram')] });
  focusSearch(studio);
  studio.type('imageStudioCharacterSearch', '  ALP ');
  assert.deepEqual(dropdownNames(studio), ['Alpine Guide', 'Calpurnia']);
  studio.type('imageStudioCharacterSearch', 'zzz');
  assert.equal(studio.byId('imageStudioCharacterDropdown').textContent, 'No characters found.');
});

test('the drop-down lists everyone while the field shows the chosen name, and closes by Escape, outside click or toggle', async () => {
  const studio = await openImageStudio({ characters: [character('Ava'), character('Bram'), character('Cora')] });
  const search = studio.byId('imageStudioCharacterSearch');
  const cases = [
    ['Escape', () => search.dispatchEvent(new studio.page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))],
    ['a click outside the picker', () => studio.byId('imageStudioPrompt').click()],
    ['the toggle', () => studio.document.querySelector('.image-studio-picker-toggle').click()],
  ];
  for (const [way, close] of cases) {
    focusSearch(studio);
    assert.deepEqual(dropdownNames(studio), ['Ava', 'Bram', 'Cora'], way);
    studio.type('imageStudioCharacterSearch', 'br');
    assert.deepEqual(dropdownNames(studio), ['Bram'], way);
    close();
    assert.equal(isOpen(studio), false, way);
    assert.equal(studio.byId('imageStudioCharacterDropdown').getAttribute('aria-hidden'), 'true', way);
    assert.equal(search.value, 'Ava', way);
    search.blur();
  }
  // The toggle opens a closed drop-down and puts the focus into the search field.
  studio.document.querySelector('.image-studio-picker-toggle').click();
  assert.ok(isOpen(studio));
  assert.equal(studio.document.activeElement, search);
  // Other keys are left to the field.
  const other = new studio.page.window.KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
  search.dispatchEvent(other);
  assert.equal(other.defaultPrevented, false);
  assert.ok(isOpen(studio));
});

test('choosing a character from the drop-down shows its card and its images as references', async () => {
  const studio = await openImageStudio({ characters: [character('Ava', ['ava-1']), character('Bram', ['bram-1', 'bram-2', 'bram-3'])] });
  focusSearch(studio);
  studio.type('imageStudioCharacterSearch', 'bra');
  studio.document.querySelector('.image-studio-picker-option').click();
  assert.equal(isOpen(studio), false);
  assert.equal(studio.byId('imageStudioCharacterSearch').value, 'Bram');
  assert.equal(studio.byId('imageStudioCharacter').value, '1');
  const card = studio.byId('imageStudioCharacterPreview');
  assert.equal(card.querySelector('strong').textContent, 'Bram');
  assert.equal(card.querySelector('span').textContent, '3 gallery images');
  assert.equal(card.querySelector('img').getAttribute('src'), imageOf('bram-1'));
  assert.deepEqual(listOptions(studio, 'imageStudioReference'), [['0', 'Main Card Image'], ['1', 'Gallery Image 2'], ['2', 'Gallery Image 3']]);
  const thumbs = Array.from(studio.document.querySelectorAll('.image-studio-reference-thumb'));
  assert.deepEqual(thumbs.map((thumb) => thumb.textContent), ['Main', '2', '3']);
  assert.deepEqual(thumbs.map((thumb) => thumb.title), ['Main Card Image', 'Gallery Image 2', 'Gallery Image 3']);
  assert.deepEqual(thumbs.map((thumb) => thumb.querySelector('img').alt), ['Reference image 1', 'Reference image 2', 'Reference image 3']);
  assert.ok(thumbs[0].classList.contains('is-selected'));
  // The hidden list leads to the same choice.
  studio.type('imageStudioCharacter', '0', 'change');
  assert.equal(studio.byId('imageStudioCharacterPreview').querySelector('span').textContent, '1 gallery image');
});

test('a character without images has a disabled reference list and a card without image', async () => {
  const studio = await openImageStudio({ characters: [character('Ava')] });
  assert.match(studio.byId('imageStudioCharacterPreview').textContent, /^No ImageAva0 gallery images$/);
  assert.deepEqual(listOptions(studio, 'imageStudioReference'), [['', 'This character has no images']]);
  assert.equal(studio.byId('imageStudioReference').disabled, true);
});

test('the chosen reference survives a redraw while it exists and falls back to the card image', async () => {
  const studio = await openImageStudio({ characters: [character('Ava', ['a1', 'a2'])] });
  studio.document.querySelectorAll('.image-studio-reference-thumb')[1].click();
  assert.equal(studio.byId('imageStudioReference').value, '1');
  assert.ok(studio.document.querySelectorAll('.image-studio-reference-thumb')[1].classList.contains('is-selected'));
  studio.page.characters[0].imageDataList.push(imageOf('a3'));
  studio.page.refreshImageStudioReferenceOptions();
  assert.equal(studio.byId('imageStudioReference').value, '1');
  studio.page.characters[0].imageDataList = [imageOf('a1')];
  studio.page.refreshImageStudioReferenceOptions();
  assert.equal(studio.byId('imageStudioReference').value, '0');
  // Choosing in the list itself redraws the thumbnails.
  studio.page.characters[0].imageDataList = [imageOf('a1'), imageOf('a2')];
  studio.page.refreshImageStudioReferenceOptions();
  studio.type('imageStudioReference', '1', 'change');
  assert.ok(studio.document.querySelectorAll('.image-studio-reference-thumb')[1].classList.contains('is-selected'));
});

test('a chosen index that names no character any more falls back to the first character', async () => {
  const studio = await openImageStudio({ characters: [character('Ava'), character('Bram'), character('Cora')] });
  studio.page.selectImageStudioCharacter('2');
  await studio.openPage();
  assert.equal(studio.byId('imageStudioCharacterSearch').value, 'Cora');
  studio.page.setCharacters(studio.page.characters.slice(0, 2));
  await studio.openPage();
  assert.equal(studio.byId('imageStudioCharacterSearch').value, 'Ava');
  assert.equal(studio.byId('imageStudioCharacter').value, '0');
});

test('names, counts and images from the library stay text in every part of the page', async () => {
  const studio = await openImageStudio({ characters: [character(HOSTILE, ['x'])] });
  focusSearch(studio);
  assert.equal(studio.document.querySelectorAll('#page img[src="x"]').length, 0);
  assert.deepEqual(dropdownNames(studio), [HOSTILE]);
  assert.equal(studio.document.querySelector('.image-studio-picker-option').title, HOSTILE);
  assert.equal(studio.byId('imageStudioCharacterPreview').querySelector('strong').textContent, HOSTILE);
  assert.equal(studio.byId('imageStudioCharacter').options[0].textContent, HOSTILE);
  assert.equal(studio.byId('imageStudioCharacterSearch').value, HOSTILE);
});

test('with Image Studio running the queue is cleared at each opening, and a failed clean-up is retried', async () => {
  let prepareFails = true;
  let finishPrepare = null;
  const studio = await openImageStudio({
    characters: [character('Ava', ['a'])],
    status: { installed: true, running: true, message: 'Image Studio is ready.' },
    commands: {
      prepare_image_studio_session: () => {
        if (prepareFails) throw 'Image Studio is not running yet.';
        return new Promise((resolve) => { finishPrepare = resolve; });
      },
    },
  });
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image Studio is running, but queue cleanup failed: Image Studio is not running yet.');
  prepareFails = false;
  const refreshed = studio.page.refreshImageStudioStatus();
  await settle();
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image Studio is running. Clearing any stale generation queue...');
  finishPrepare(null);
  await refreshed;
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image Studio is ready. Generation stays on this PC.');
  await studio.page.refreshImageStudioStatus();
  assert.equal(studio.commandArgs('prepare_image_studio_session').length, 2, 'a prepared session is not cleared again');
  studio.openPage();
  await settle();
  finishPrepare(null);
  await settle();
  assert.equal(studio.commandArgs('prepare_image_studio_session').length, 3);
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image Studio is ready. Generation stays on this PC.');
  assert.equal(studio.byId('imageStudioStartButton').textContent, 'Image Studio Running');
  assert.equal(studio.byId('imageStudioStartButton').disabled, true);
  assert.equal(studio.byId('imageStudioGenerateButton').disabled, false);
});

const RUNTIME_STATES = [
  { name: 'add-on missing with its message', status: { installed: false, running: false, message: 'Image Studio is missing: /x/python' }, line: 'Image Studio is missing: /x/python', start: true, generate: true },
  { name: 'add-on missing without a message', status: { installed: false, running: false, message: '' }, line: 'Image Studio add-on was not found.', start: true, generate: true },
  { name: 'installed, stopped, no message', status: { installed: true, running: false, message: '' }, line: 'Image Studio is installed but not running.', start: false, generate: false },
  { name: 'the status cannot be read', status: () => { throw 'lock failed'; }, line: 'Mirrowvale could not check Image Studio: lock failed', start: false, generate: true },
];

for (const c of RUNTIME_STATES) {
  test(`the status line and buttons follow the runtime state: ${c.name}`, async () => {
    const studio = await openImageStudio({ characters: [character('Ava', ['a'])], status: c.status });
    assert.equal(studio.byId('imageStudioStatus').textContent, c.line, c.name);
    assert.equal(studio.byId('imageStudioStartButton').disabled, c.start, c.name);
    assert.equal(studio.byId('imageStudioGenerateButton').disabled, c.generate, c.name);
  });
}

test('Start starts the runtime and clears its queue, and a failed start says why and can be retried', async () => {
  let startFails = true;
  const studio = await openImageStudio({
    characters: [character('Ava', ['a'])],
    commands: {
      start_image_studio: () => {
        if (startFails) throw 'Image Studio started, but ComfyUI did not become ready within 90 seconds.';
        studio.status = { installed: true, running: true, message: 'Image Studio is ready.' };
        return null;
      },
    },
  });
  studio.click('Start Image Studio');
  assert.equal(studio.byId('imageStudioStartButton').textContent, 'Starting...');
  assert.equal(studio.byId('imageStudioStartButton').disabled, true);
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Starting Image Studio. The first launch can take a moment...');
  await settle();
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image Studio could not start: Image Studio started, but ComfyUI did not become ready within 90 seconds.');
  assert.equal(studio.byId('imageStudioStartButton').textContent, 'Start Image Studio');
  assert.equal(studio.byId('imageStudioStartButton').disabled, false);
  assert.deepEqual(studio.alerts, []);
  startFails = false;
  studio.click('Start Image Studio');
  await settle();
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Image Studio is ready. Generation stays on this PC.');
  assert.equal(studio.byId('imageStudioStartButton').textContent, 'Image Studio Running');
  assert.deepEqual(studio.bridge.names().slice(-3), ['start_image_studio', 'image_studio_status', 'prepare_image_studio_session']);
});

test('outside the app the page shows its choice but asks nothing', async () => {
  const studio = await openImageStudio({ characters: [character('Ava', ['a'])], open: false });
  delete studio.page.window.__MIRROWVALE__;
  await studio.openPage();
  assert.equal(studio.byId('imageStudioStatus').textContent, 'Checking Image Studio add-on...');
  assert.equal(studio.byId('imageStudioCharacterSearch').value, 'Ava');
});

test('the output-copy clean-up sends the image, skips an empty one and never fails its caller', async () => {
  const studio = await openImageStudio({ commands: { delete_image_studio_output: () => { throw 'Mirrowvale could not delete Image Studio output /o/x.png: busy'; } } });
  const logged = [];
  const error = console.error;
  console.error = (...args) => logged.push(args.join(' '));
  try {
    await studio.page.deleteImageStudioOutputCopy('');
    assert.deepEqual(studio.commandArgs('delete_image_studio_output'), []);
    await studio.page.deleteImageStudioOutputCopy(imageOf('x'));
  } finally {
    console.error = error;
  }
  assert.deepEqual(studio.commandArgs('delete_image_studio_output'), [{ imageData: imageOf('x') }]);
  assert.deepEqual(logged, ['Mirrowvale could not clean up the matching Image Studio output file: Mirrowvale could not delete Image Studio output /o/x.png: busy']);
});
