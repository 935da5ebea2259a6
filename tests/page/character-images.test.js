// The character editor's image list: picking files, the order that decides the card image,
// and removing images, all before anything is saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';

const IMAGE_1 = 'data:image/png;base64,MQ==';
const IMAGE_2 = 'data:image/png;base64,Mg==';
const IMAGE_3 = 'data:image/png;base64,Mw==';

const badges = (studio) => studio.$$('.character-image-badge').map((badge) => badge.textContent);
const sources = (studio) => studio.$$('.character-image-preview').map((image) => image.getAttribute('src'));

test('the list marks the main card image, the card gallery and the further gallery images', async () => {
  const images = ['1', '2', '3', '4', '5', '6'].map((n) => `data:image/png;base64,${btoa(n)}`);
  const studio = await openCharacterStudio({ characters: [{ name: 'Ava', imageDataList: images }] });
  studio.page.showEditCharacter(0);

  assert.deepEqual(badges(studio), ['Main Card Image', 'Card Gallery 2', 'Card Gallery 3', 'Card Gallery 4', 'Gallery 5', 'Gallery 6']);
  const items = studio.$$('.character-image-item');
  assert.deepEqual(items.map((item) => item.classList.contains('is-card-image')), [true, false, false, false, false, false]);
  assert.deepEqual(items.map((item) => item.classList.contains('is-card-gallery-image')), [true, true, true, true, false, false]);
  assert.equal(studio.$$('.character-image-preview')[2].alt, 'Character image 3 preview');
  const buttons = (label) => studio.$$(`.character-image-item button[title="${label}"]`);
  assert.deepEqual(buttons('Move image left').map((button) => button.disabled), [true, false, false, false, false, false]);
  assert.deepEqual(buttons('Move image right').map((button) => button.disabled), [false, false, false, false, false, true]);
  assert.deepEqual(buttons('Remove image').map((button) => button.getAttribute('aria-label')).slice(0, 2), ['Remove image 1', 'Remove image 2']);
  assert.equal(buttons('Move image right')[1].getAttribute('aria-label'), 'Move image 2 right');
});

test('picked files are appended in order; the same image picked twice is added once', async () => {
  const studio = await openCharacterStudio();
  studio.page.showCreateCharacter();
  await studio.pickFiles([studio.imageFile('a.png', 'one'), studio.imageFile('b.png', 'two'), studio.imageFile('a-copy.png', 'one')]);

  assert.deepEqual(studio.page.selectedCharacterImages, ['data:image/png;base64,b25l', 'data:image/png;base64,dHdv']);
  assert.deepEqual(sources(studio), studio.page.selectedCharacterImages);
  assert.deepEqual(studio.alerts, []);
  assert.equal(studio.$('#characterImage').value, '', 'the picker is cleared for the next pick');
  assert.equal(studio.saveState(), 'Unsaved changes');

  // Picking one of them again changes nothing.
  await studio.pickFiles([studio.imageFile('b-again.png', 'two')]);
  assert.equal(studio.page.selectedCharacterImages.length, 2);
});

test('a file that cannot be read stops the reading with one alert and keeps the images read before it', async () => {
  const cases = [
    { name: 'unreadable', third: () => ({ name: 'broken.png' }), message: 'Mirrowvale could not read broken.png.' },
    // A file picked through "All files" is read, but it is no image.
    { name: 'no image', third: (studio) => studio.imageFile('notes.txt', 'plain words', 'text/plain'), message: 'Mirrowvale could not read notes.txt.' },
  ];
  for (const { name, third, message } of cases) {
    const studio = await openCharacterStudio();
    studio.page.showCreateCharacter();
    await studio.pickFiles([
      studio.imageFile('1.png', '1'),
      studio.imageFile('2.png', '2'),
      third(studio),
      studio.imageFile('4.png', '4'),
      studio.imageFile('5.png', '5'),
    ]);
    assert.deepEqual(studio.alerts, [message], name);
    assert.deepEqual(studio.page.selectedCharacterImages, [IMAGE_1, IMAGE_2], name);
    assert.deepEqual(sources(studio), [IMAGE_1, IMAGE_2], name);
    assert.equal(studio.saveState(), 'Unsaved changes', name);
  }
});

test('a pick without files changes nothing', async () => {
  const studio = await openCharacterStudio();
  studio.page.showCreateCharacter();
  await studio.pickFiles([]);
  assert.deepEqual(studio.page.selectedCharacterImages, []);
  assert.equal(studio.saveState(), 'All changes saved');
});

test('moving image 2 left makes it the main card image; moving it back makes the draft clean again', async () => {
  const studio = await openCharacterStudio({ characters: [{ name: 'Ava', imageDataList: [IMAGE_1, IMAGE_2, IMAGE_3] }] });
  studio.page.showEditCharacter(0);

  studio.click('.character-image-item:nth-child(2) button[title="Move image left"]');
  assert.deepEqual(sources(studio), [IMAGE_2, IMAGE_1, IMAGE_3]);
  assert.equal(studio.$('.is-card-image .character-image-preview').getAttribute('src'), IMAGE_2);
  assert.equal(studio.saveState(), 'Unsaved changes');

  studio.click('.character-image-item:nth-child(1) button[title="Move image right"]');
  assert.deepEqual(sources(studio), [IMAGE_1, IMAGE_2, IMAGE_3]);
  assert.equal(studio.saveState(), 'All changes saved');
});

test('moves and removals outside the list are ignored', async () => {
  const studio = await openCharacterStudio({ characters: [{ name: 'Ava', imageDataList: [IMAGE_1, IMAGE_2] }] });
  studio.page.showEditCharacter(0);
  for (const [index, direction] of [['0', -1], ['1', 1], ['7', -1], ['x', 1], ['0', 2]]) studio.page.moveCharacterImage(index, direction);
  for (const index of ['-1', '2', 'x']) studio.page.removeCharacterImage(index);
  assert.deepEqual(studio.page.selectedCharacterImages, [IMAGE_1, IMAGE_2]);
  assert.equal(studio.saveState(), 'All changes saved');
});

test('removing an image takes it out of the draft only', async () => {
  const studio = await openCharacterStudio({ characters: [{ name: 'Ava', imageDataList: [IMAGE_1, IMAGE_2, IMAGE_3] }] });
  studio.page.showEditCharacter(0);
  studio.click('.character-image-item:nth-child(1) .character-image-remove');

  assert.deepEqual(sources(studio), [IMAGE_2, IMAGE_3]);
  assert.deepEqual(badges(studio), ['Main Card Image', 'Card Gallery 2']);
  assert.deepEqual(studio.page.characters[0].imageDataList, [IMAGE_1, IMAGE_2, IMAGE_3]);
  assert.deepEqual(studio.bridgeNames(), []);

  studio.click('.character-image-remove');
  studio.click('.character-image-remove');
  assert.equal(studio.$('#characterImageManager').textContent, 'No images added yet.');
});

test('an image source from an imported file is escaped in the list', async () => {
  const hostile = 'data:image/png;base64,AA=="><img src=x onerror=alert(1)>';
  const studio = await openCharacterStudio({ characters: [{ name: 'Ava', imageDataList: [hostile] }] });
  studio.page.showEditCharacter(0);
  assert.equal(studio.$$('#characterImageManager img').length, 1);
  assert.equal(studio.$('.character-image-preview').getAttribute('src'), hostile);
});
