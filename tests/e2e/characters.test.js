// The main road in Chromium against the test host's real command bodies and the engine
// stand-in, by clicks and typing only: create a character with images, the Unsaved
// Changes guard, save, find its card, the quick view, the details page and a first reply;
// then editing, deleting, GIF cards and hostile text. Screenshots are kept under
// build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  freshHome, libraryFile, pngImage, saveScreenshot, startHostWithEngine, waitFor,
} from './support.js';
import { openPage } from './suite-browser.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001', creatorId: 'Quill' };
const LOREBOOK = { id: 'lorebook-harbour', name: 'Harbour Lore', entries: [{ id: 'entry-1', name: 'Quay', keywords: 'quay', details: 'The quay floods at high tide.', priority: 1 }] };
const HOSTILE = '<img src=x onerror="window.__hostile=1">';
// A one-frame GIF: enough for the card to treat it as animated and keep it still.
const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';

function imageFile(home, name, colour) {
  const file = path.join(home, name);
  fs.writeFileSync(file, pngImage(48, 48, () => colour));
  return file;
}

// Starts the host with the stand-in engine and the given library, and opens the page. Dialogs
// are answered from `app.answers` (true accepts, false dismisses; accepted when empty) and
// recorded.
async function openApp(t, library) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign({ profile: PROFILE }, library)));
  const control = path.join(home, 'engine-control.json');
  const url = await startHostWithEngine(t, home, { MIRROWVALE_STANDIN_CONTROL: control });
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, home, file, url, dialogs: [], answers: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push({ type: dialog.type(), message: dialog.message() });
    const answer = app.answers.length ? app.answers.shift() : true;
    if (answer === false) await dialog.dismiss();
    else await dialog.accept();
  });
  app.steer = (settings) => fs.writeFileSync(control, JSON.stringify(settings));
  app.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  app.waitForDialog = (count) => waitFor(() => app.dialogs.length >= count, 'dialog ' + count);
  app.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  return app;
}

// Types a detail field through its pop-up editor, as the user does.
async function writeDetail(page, key, text) {
  await page.click(`[data-character-detail-row="${key}"]`);
  await page.waitForSelector('#characterDetailModal.is-open');
  await page.fill('#characterDetailModalTextarea', text);
  await page.getByRole('button', { name: 'Save Field', exact: true }).click();
  await page.waitForSelector('#characterDetailModal:not(.is-open)', { state: 'attached' });
}

const visibleCardNames = (page) =>
  page.$$eval('#page .character-card', (cards) => cards.filter((card) => card.offsetParent !== null).map((card) => card.querySelector('h3, h2, .character-card-name').textContent.trim()));

test('a new character is created by clicks, guarded while unsaved, found in the library and chats', async (t) => {
  const app = await openApp(t, {
    characters: [{ name: 'Bram', gender: 'Male', contentRating: 'NSFW', tags: ['sailor'], publicDescription: 'A ferryman.' }],
    chats: [null],
    lorebooks: [LOREBOOK],
  });
  const { page } = app;

  await app.rail('create');
  await page.waitForSelector('#characterName');
  assert.equal(await page.textContent('#characterEditorSaveState'), 'All changes saved');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#characterImage')]);
  assert.equal(chooser.isMultiple(), true);
  await chooser.setFiles([imageFile(app.home, 'one.png', [200, 60, 60]), imageFile(app.home, 'two.png', [60, 60, 200])]);
  await page.waitForSelector('#characterImageManager img >> nth=1');
  assert.match(await page.textContent('#characterImageManager'), /Main Card Image[\s\S]*Card Gallery 2/);
  await page.fill('#characterName', 'Ava');
  await page.fill('#characterTags', 'detective, harbour,  night   shift ');
  await page.selectOption('#characterGender', 'Female');
  await page.selectOption('#contentRating', 'SFW');
  await page.check('#characterLorebookEnabled');
  await page.selectOption('#characterLorebookId', LOREBOOK.id);
  await writeDetail(page, 'publicDescription', 'A *quiet* detective of the harbour.');
  await writeDetail(page, 'personalityProfile', 'Calm, patient, notices everything.');
  await writeDetail(page, 'greeting', 'Evening. The lamps are lit along the quay.');
  assert.equal(await page.textContent('#characterEditorSaveState'), 'Unsaved changes');
  saveScreenshot('character-editor.png', await page.screenshot({ fullPage: true }));
  await app.button('Preview Character Card').click();
  await page.waitForSelector('#characterCardPreviewModal.is-open .character-card');
  assert.equal(await page.textContent('#characterCardPreviewModal .character-card-name'), 'Ava');
  saveScreenshot('character-card-preview.png', await page.screenshot());
  await page.click('#characterCardPreviewModal', { position: { x: 10, y: 10 } });
  await page.waitForSelector('#characterCardPreviewModal:not(.is-open)', { state: 'attached' });

  // Leaving by the rail asks first; Keep Editing stays.
  await app.rail('characters');
  await page.waitForSelector('#characterUnsavedModal.is-open');
  assert.match(await page.textContent('#characterUnsavedModal'), /Your character has changes that have not been saved\./);
  saveScreenshot('character-unsaved-dialog.png', await page.screenshot());
  await app.button('Keep Editing').click();
  assert.equal(await page.isVisible('#characterUnsavedModal.is-open'), false);
  assert.equal(await page.inputValue('#characterName'), 'Ava');

  // Reloading asks the browser's leave-page question; declining keeps the draft.
  app.answers.push(false);
  await page.evaluate(() => setTimeout(() => location.reload(), 0));
  await waitFor(() => app.dialogs.some((dialog) => dialog.type === 'beforeunload'), 'the leave-page question');
  assert.equal(await page.inputValue('#characterName'), 'Ava');

  await app.button('Save Character').click();
  await waitFor(() => app.dialogs.some((dialog) => dialog.message === 'Ava was saved!'), 'the saved alert');
  await page.waitForSelector('#page h2:has-text("Ava"), #page h1:has-text("Ava")');
  const saved = app.stored().characters[1];
  assert.equal(saved.name, 'Ava');
  assert.deepEqual(saved.tags, ['detective', 'harbour', 'night shift']);
  assert.equal(saved.imageDataList.length, 2);
  assert.equal(saved.imageData, saved.imageDataList[0]);
  assert.match(saved.imageData, /^data:image\/png;base64,/);
  assert.equal(saved.lorebookId, LOREBOOK.id);
  assert.equal(saved.creatorProfileId, 'profile-harbour-0001');
  assert.equal(saved.creatorId, 'Quill');
  assert.equal(app.stored().chats.length, 2);
  assert.equal(app.stored().chats[1], null, 'a new character starts with an empty chats slot');

  // The details page: budget, linked lorebook, the six sections.
  const details = await page.textContent('#page');
  assert.match(details, /Character AI Budget/);
  assert.match(details, /Harbour Lore is enabled\. Up to three matching entries are silently provided to the AI per reply\./);
  for (const section of ['Public Description', 'Physical Description', 'Personality Profile', 'Scenario', 'Greeting', 'Extra Details']) {
    assert.ok(await page.isVisible(`#page summary:has-text("${section}")`), section);
  }
  saveScreenshot('character-details.png', await page.screenshot({ fullPage: true }));

  // The library: library order, search, filters and a favourite that is saved.
  await app.button('Back to Characters').click();
  await page.waitForSelector('#page .character-card');
  assert.deepEqual(await visibleCardNames(page), ['Bram', 'Ava']);
  assert.match(await page.textContent('#page'), /Showing 2 of 2 characters\./);
  saveScreenshot('character-library.png', await page.screenshot());
  await page.fill('#page input[type="search"]', 'harb');
  assert.deepEqual(await visibleCardNames(page), ['Ava']);
  assert.match(await page.textContent('#page'), /Showing 1 of 2 characters\./);
  assert.equal(await page.evaluate(() => document.activeElement.type), 'search');
  await page.fill('#page input[type="search"]', '');
  await page.selectOption('#characterLibraryGenderFilter', 'male');
  assert.deepEqual(await visibleCardNames(page), ['Bram']);
  await page.selectOption('#characterLibraryGenderFilter', 'all');
  await page.selectOption('#characterLibraryContentRatingFilter', 'sfw');
  assert.deepEqual(await visibleCardNames(page), ['Ava']);
  await page.selectOption('#characterLibraryContentRatingFilter', 'all');
  await page.getByRole('button', { name: 'Add to Favorites' }).nth(1).click();
  await waitFor(() => app.stored().characters[1].isFavorite === true, 'the favourite on disk');
  await page.selectOption('#characterLibraryFavoritesFilter', 'favorites');
  assert.deepEqual(await visibleCardNames(page), ['Ava']);
  await page.selectOption('#characterLibraryFavoritesFilter', 'all');

  // The quick view: the pager wraps, arrow keys step, Escape closes.
  await page.click('#page .character-card >> nth=1');
  await page.waitForSelector('#characterQuickViewModal.is-open');
  assert.equal(await page.textContent('#characterQuickViewImageCount'), '1 / 2');
  await page.getByRole('button', { name: 'Show next character image' }).click();
  assert.equal(await page.textContent('#characterQuickViewImageCount'), '2 / 2');
  await page.getByRole('button', { name: 'Show next character image' }).click();
  assert.equal(await page.textContent('#characterQuickViewImageCount'), '1 / 2');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.textContent('#characterQuickViewImageCount'), '2 / 2');
  saveScreenshot('character-quick-view.png', await page.screenshot());
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#characterQuickViewModal.is-open'), false);
  await page.click('#page .character-card >> nth=1');
  await page.waitForSelector('#characterQuickViewModal.is-open');
  await app.button('View Full Character').click();
  await page.waitForSelector('#page .ai-budget-panel');

  // Start Chat from the details page and get a reply from the engine.
  app.steer({ reply: 'She looks up from the ledger. **Sit down.**' });
  await app.button('Start Chat').click();
  await page.waitForSelector('#page .chat-page');
  await page.fill('#chatInput', 'Good evening, detective.');
  await page.click('#sendChatButton');
  await page.waitForSelector('.chat-message.character:last-child strong:has-text("Sit down.")', { timeout: 60000 });
  await waitFor(() => {
    const chats = app.stored().chats[1];
    return chats && chats.conversations[0].messages.length === 3;
  }, 'the reply on disk');
  assert.equal(app.stored().chats[0].conversations[0].messages.length, 1, 'the other character keeps its own chats');

  // The chat page's Character button leads back to the details page.
  await page.click('[data-chat-action="showCharacterDetails"]');
  await page.waitForSelector('#page .ai-budget-panel');
  assert.equal(await page.textContent('#page h2'), 'Ava');
});

function storedChats(id, title) {
  return { activeChatId: id, conversations: [{ id, title, modelId: 'casual', messages: [{ role: 'character', text: title }], lastMemoryLogUpdateAtMessageCount: 1 }] };
}

test('deleting a character moves every later character down with its own chats', async (t) => {
  const app = await openApp(t, {
    characters: ['Ann', 'Bo', 'Cy'].map((name) => ({ name })),
    chats: ['Ann', 'Bo', 'Cy'].map((name) => storedChats('chat-' + name, 'Chat with ' + name)),
  });
  const { page } = app;
  await app.rail('characters');
  await page.waitForSelector('#page .character-card');
  await page.click('#page .character-card >> nth=1 >> summary');
  saveScreenshot('character-card-menu.png', await page.screenshot());
  await page.locator('#page .character-card').nth(1).getByRole('button', { name: 'Delete', exact: true }).click();
  await waitFor(() => app.dialogs.some((dialog) => dialog.message === 'Bo was deleted.'), 'the deleted alert');
  assert.equal(app.dialogs[0].message, 'Are you sure you want to delete Bo?');
  assert.deepEqual(await visibleCardNames(page), ['Ann', 'Cy']);
  await waitFor(() => app.stored().characters.length === 2, 'the deletion on disk');
  assert.deepEqual(app.stored().chats.map((entry) => entry.conversations[0].title), ['Chat with Ann', 'Chat with Cy']);

  // The chat button of Cy's card opens Cy's own chat.
  await page.locator('#page .character-card').nth(1).getByRole('button', { name: 'Open chat with Cy' }).click();
  await page.waitForSelector('#page .chat-page');
  assert.deepEqual(await page.$$eval('#chatMessages .chat-message-text', (nodes) => nodes.map((node) => node.textContent.trim())), ['Chat with Cy']);
});

test('a GIF card shows a still until the pointer is on it', async (t) => {
  const app = await openApp(t, { characters: [{ name: 'Flicker', imageDataList: [GIF] }] });
  const { page } = app;
  await app.rail('characters');
  await page.waitForSelector('#page .character-card-gif-still');
  const shown = () => page.$eval('#page .character-card', (card) => ({
    image: getComputedStyle(card.querySelector('img.character-card-image')).visibility !== 'hidden' && !card.querySelector('img.character-card-image').hidden,
    still: !card.querySelector('canvas.character-card-gif-still').hidden && getComputedStyle(card.querySelector('canvas.character-card-gif-still')).display !== 'none',
  }));
  assert.deepEqual(await shown(), { image: false, still: true });
  await page.hover('#page .character-card');
  assert.deepEqual(await shown(), { image: true, still: false });
  await page.mouse.move(5, 5);
  assert.deepEqual(await shown(), { image: false, still: true });
});

test('editing keeps the record to its members, clears an approval and rolls back a failed save', async (t) => {
  const first = 'data:image/png;base64,' + pngImage(8, 8, () => [10, 200, 10]).toString('base64');
  const second = 'data:image/png;base64,' + pngImage(8, 8, () => [200, 200, 10]).toString('base64');
  const app = await openApp(t, {
    characters: [{
      name: 'Ava', tags: ['detective'], imageData: first, imageDataList: [first, second], publicDescription: 'Old text.',
      personalityProfile: 'Calm.', greeting: 'Hello.', isFavorite: true, totalChats: 3, totalInteractions: 12.7,
      creatorProfileId: 'profile-other', creatorId: 'Someone', publicCharacterId: 'pub-1', publicationStatus: 'approved',
      moderationReason: 'old note', sourcePublicCharacterId: 'pub-0', favorite: true, images: [first], stray: 'kept nowhere',
    }],
    chats: [storedChats('chat-1', 'Harbour')],
  });
  const { page } = app;
  await app.rail('characters');
  await page.click('#page .character-card >> summary');
  await page.locator('#page .character-card').first().getByRole('button', { name: 'Edit', exact: true }).click();
  await page.waitForSelector('#characterName');
  assert.equal(await page.textContent('#characterEditorSaveState'), 'All changes saved');
  await page.fill('#characterName', 'Ava Marsh');

  // A folder in the library file's place makes the native save fail.
  fs.rmSync(app.file);
  fs.mkdirSync(app.file);
  await app.button('Save Changes').click();
  await waitFor(() => app.dialogs.length >= 1, 'the failure alert');
  assert.match(app.dialogs[0].message, /^Mirrowvale could not save this character to its library file\. No changes were kept\.\n\n\S/);
  assert.equal(await page.textContent('#characterEditorSaveState'), 'Unsaved changes');
  const inMemory = await page.evaluate(async () => (await import('/scripts/library/library-state.js')).characters[0]);
  assert.equal(inMemory.name, 'Ava');
  assert.equal(inMemory.stray, 'kept nowhere');

  fs.rmSync(app.file, { recursive: true });
  await page.click('#characterImageManager [aria-label="Remove image 2"]');
  await app.button('Save Changes').click();
  await waitFor(() => app.dialogs.some((dialog) => dialog.message === 'Ava Marsh was updated!'), 'the updated alert');
  const saved = app.stored().characters[0];
  const record = await page.evaluate(async () => (await import('/scripts/library/library-state.js')).characters[0]);
  assert.deepEqual(Object.keys(saved).sort(), Object.keys(record).sort());
  assert.deepEqual(Object.keys(record), [
    'name', 'tags', 'imageData', 'imageDataList', 'publicDescription', 'gender', 'contentRating', 'isFavorite',
    'totalChats', 'totalInteractions', 'usageStatsVersion', 'physicalDescription', 'personalityProfile', 'scenario',
    'greeting', 'extraDetails', 'lorebookEnabled', 'lorebookId', 'creatorProfileId', 'creatorId', 'publicCharacterId',
    'publicationStatus', 'moderationReason',
  ]);
  assert.deepEqual(saved.imageDataList, [first]);
  assert.equal(saved.isFavorite, true);
  assert.equal(saved.totalInteractions, 12);
  assert.equal(saved.creatorProfileId, 'profile-other');
  assert.equal(saved.publicCharacterId, 'pub-1');
  assert.equal(saved.publicationStatus, '');
  assert.equal(saved.moderationReason, '');
  assert.equal(app.stored().chats[0].conversations[0].title, 'Harbour');
});

test('hostile names, tags and descriptions stay text on every character page', async (t) => {
  const app = await openApp(t, {
    characters: [{
      name: HOSTILE, tags: [HOSTILE, '"><script>window.__hostile=2</script>'], publicDescription: HOSTILE + ' **bold**',
      physicalDescription: HOSTILE, greeting: HOSTILE, imageDataList: ['data:image/png;base64,x" onerror="window.__hostile=3'],
    }],
  });
  const { page } = app;
  await app.rail('characters');
  await page.waitForSelector('#page .character-card');
  assert.match(await page.textContent('#page .character-card'), /<img src=x onerror/);
  await page.click('#page .character-card');
  await page.waitForSelector('#characterQuickViewModal.is-open');
  assert.match(await page.textContent('#characterQuickViewDialog'), /<img src=x onerror/);
  await app.button('View Full Character').click();
  await page.waitForSelector('#page .ai-budget-panel');
  assert.match(await page.textContent('#page'), /<img src=x onerror/);
  await app.button('Edit Character').click();
  await page.waitForSelector('#characterName');
  assert.equal(await page.inputValue('#characterName'), HOSTILE);
  assert.equal(await page.$$eval('img[src="x"], script:not([src])', (nodes) => nodes.length), 0);
  assert.equal(await page.evaluate(() => window.__hostile), undefined);
});
