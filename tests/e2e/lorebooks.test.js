// The lorebook pages in Chromium against the test host's real library file, by clicks and
// typing only: create a lorebook with three entries while the validation lines follow the
// typing, a refused and then an accepted save, the details page, an edit, a deletion that
// clears the characters linked to it, the entry limit, and hostile text. Screenshots are
// kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  freshHome, libraryFile, pngImage, saveScreenshot, startTestHost, waitFor,
} from './support.js';
import { openPage } from './suite-browser.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001' };
const HOSTILE = '<img src=x onerror="window.__hostile=1">';

// Starts the host with the given library and opens the page. Dialogs are answered from
// `app.answers` (true accepts, false dismisses; accepted when empty) and recorded.
async function openApp(t, library) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign({ profile: PROFILE }, library)));
  const host = await startTestHost(t, home);
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, home, file, dialogs: [], answers: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push({ type: dialog.type(), message: dialog.message() });
    const answer = app.answers.length ? app.answers.shift() : true;
    if (answer === false) await dialog.dismiss();
    else await dialog.accept();
  });
  app.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  app.waitForDialog = (message) => waitFor(() => app.dialogs.some((dialog) => dialog.message === message), `the dialog "${message}"`);
  app.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  app.card = (number) => page.locator('#lorebookEntries .lorebook-entry-editor').nth(number - 1);
  app.field = (number, name) => app.card(number).locator(`[data-lorebook-entry-field="${name}"]`);
  app.line = (number) => app.card(number).locator('.lorebook-entry-validation').textContent();
  app.titles = () => page.$$eval('#lorebookEntries .lorebook-entry-title', (titles) => titles.map((title) => title.textContent));
  app.hostileNodes = () => page.$$eval('img[src="x"], [onerror], script:not([src])', (nodes) => nodes.length);
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  return app;
}

const RANGE = 'Priority must be a whole number from 1 to 100.';
const REPEAT_5 = 'Priority 5 is already used. Choose a different number.';

test('a lorebook with three entries is created by typing, refused while invalid, saved, viewed and edited', async (t) => {
  const app = await openApp(t, {});
  const { page } = app;
  await app.rail('lorebooks');
  await page.waitForSelector('#page .lorebook-library-page');
  assert.match(await page.textContent('#page'), /No Lorebooks have been created yet\./);
  await app.button('Create Lorebook').click();
  await page.waitForSelector('#lorebookName');
  assert.equal(await page.textContent('#lorebookEntryCount'), '0 / 100 entries');

  const imageFile = path.join(app.home, 'map.png');
  fs.writeFileSync(imageFile, pngImage(64, 40, (x, y) => [40 + x * 2, 90, 120 + y * 2]));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#lorebookImage')]);
  assert.equal(chooser.isMultiple(), false);
  await chooser.setFiles(imageFile);
  await page.waitForSelector('#lorebookImagePreview:not([hidden])');

  await app.button('Add Entry').click();
  assert.equal(await page.textContent('#lorebookEntryCount'), '1 / 100 entries');
  // The new entry's name field has the cursor.
  await page.keyboard.type('Ravenmoor City');
  for (let count = 2; count <= 3; count += 1) {
    await app.button('Add Entry').click();
    assert.equal(await page.textContent('#lorebookEntryCount'), `${count} / 100 entries`);
  }
  assert.deepEqual(await app.titles(), ['Entry 1', 'Entry 2', 'Entry 3']);
  assert.equal(await app.field(1, 'name').inputValue(), 'Ravenmoor City', 'what was typed survives the new cards');
  await app.field(1, 'priority').pressSequentially('5');
  await app.field(1, 'keywords').pressSequentially('Ravenmoor, Old Walls');
  await app.field(1, 'details').pressSequentially('A walled city under **constant fog**.');
  assert.equal(await app.line(1), '37 / 2,000 characters');

  await app.field(2, 'name').pressSequentially('Old District');
  assert.match(await app.line(2), /^0 \/ 2,000 characters — Add at least one Keyword\./);
  await app.field(2, 'priority').pressSequentially('5');
  await app.field(2, 'keywords').fill('Old District; Raven Street');
  await app.field(2, 'details').fill('Narrow lanes and shuttered shops.');
  assert.equal(await app.line(1), '37 / 2,000 characters — ' + REPEAT_5);
  assert.equal(await app.line(2), '33 / 2,000 characters — ' + REPEAT_5);

  await app.field(3, 'name').pressSequentially('The Lighthouse');
  await app.field(3, 'keywords').pressSequentially('lighthouse | beacon');
  await app.field(3, 'details').pressSequentially('Its lamp has been dark for years.');
  assert.ok((await app.line(3)).endsWith(' — ' + RANGE), 'an empty priority');
  await app.field(3, 'priority').pressSequentially('101');
  assert.ok((await app.line(3)).endsWith(' — ' + RANGE), 'priority 101');
  assert.ok(await app.card(3).locator('.lorebook-entry-validation.is-error').isVisible());
  // A window as tall as the editor, so the fixed rail stays beside it in the picture.
  await page.setViewportSize({ width: 1400, height: await page.evaluate(() => document.documentElement.scrollHeight) });
  saveScreenshot('lorebook-editor.png', await page.screenshot());
  await page.setViewportSize({ width: 1400, height: 900 });

  // Without a name, with a repeated and an invalid priority: every problem in one alert.
  await app.button('Save Lorebook').click();
  await app.waitForDialog('Mirrowvale could not save this Lorebook:\n\nLorebook name is required.\n'
    + 'Entry 1 repeats Priority 5. Each entry must use a different Priority.\n'
    + 'Entry 2 repeats Priority 5. Each entry must use a different Priority.\n'
    + 'Entry 3 needs a Priority from 1 to 100.');
  assert.deepEqual(app.stored().lorebooks, []);

  // Removing entry 2 renumbers the lighthouse as entry 2 and ends the repeat.
  await app.card(2).getByRole('button', { name: 'Remove Entry' }).click();
  assert.deepEqual(await app.titles(), ['Entry 1', 'Entry 2']);
  assert.equal(await app.field(2, 'name').inputValue(), 'The Lighthouse');
  assert.equal(await app.line(1), '37 / 2,000 characters');
  assert.equal(await page.textContent('#lorebookEntryCount'), '2 / 100 entries');
  assert.equal(await app.button('Add Entry').isEnabled(), true);

  await app.field(2, 'priority').fill('7');
  await page.fill('#lorebookName', '  Ravenmoor  ');
  await app.button('Save Lorebook').click();
  await app.waitForDialog('Ravenmoor was saved!');
  await page.waitForSelector('#page .lorebook-details-page');
  const saved = await waitFor(() => app.stored().lorebooks[0], 'the lorebook on disk');
  // The library file writes keys in byte order.
  assert.deepEqual(Object.keys(saved), ['entries', 'id', 'imageData', 'name']);
  assert.equal(saved.name, 'Ravenmoor');
  assert.match(saved.imageData, /^data:image\/png;base64,/);
  assert.deepEqual(saved.entries.map((entry) => [entry.name, entry.keywords, entry.priority]), [
    ['Ravenmoor City', 'Ravenmoor, Old Walls', 5],
    ['The Lighthouse', 'lighthouse | beacon', 7],
  ]);

  // The details page: count, closed entries, Markdown details once opened.
  assert.equal(await page.textContent('.lorebook-entry-count'), '2 / 100');
  assert.equal(await page.isVisible('.lorebook-details-keywords'), false);
  await page.click('.lorebook-details-entry summary >> nth=0');
  assert.equal(await page.textContent('.lorebook-details-entry >> nth=0 >> strong >> nth=1'), 'constant fog');
  assert.match(await page.textContent('.lorebook-details-entry >> nth=1 >> summary'), /The Lighthouse\s*Priority 7/);
  saveScreenshot('lorebook-details.png', await page.screenshot({ fullPage: true }));

  await app.button('Edit Lorebook').click();
  await page.waitForSelector('#lorebookName');
  assert.equal(await page.inputValue('#lorebookName'), 'Ravenmoor');
  assert.equal(await page.getAttribute('#lorebookImagePreview', 'src'), saved.imageData);
  await page.fill('#lorebookName', 'Ravenmoor Nights');
  await app.button('Add Entry').click();
  await page.keyboard.type('Harbour Gate');
  await app.field(3, 'priority').fill('12');
  await app.field(3, 'keywords').fill('gate');
  await app.field(3, 'details').fill('Closed after dark.');
  await app.button('Save Changes').click();
  await app.waitForDialog('Ravenmoor Nights was updated!');
  await waitFor(() => app.stored().lorebooks[0].name === 'Ravenmoor Nights', 'the edit on disk');
  const edited = app.stored().lorebooks;
  assert.equal(edited.length, 1);
  assert.equal(edited[0].id, saved.id);
  assert.deepEqual(edited[0].entries.slice(0, 2).map((entry) => entry.id), saved.entries.map((entry) => entry.id));
  assert.equal(edited[0].entries[2].name, 'Harbour Gate');

  await app.button('Back to Lorebooks').click();
  await page.waitForSelector('#page .lorebook-card');
  assert.equal(await page.textContent('.lorebook-card-name'), 'Ravenmoor Nights');
  assert.equal(await page.textContent('.lorebook-card-count'), '3 / 100 entries');
  saveScreenshot('lorebook-library.png', await page.screenshot());
  await page.focus('.lorebook-card');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#page .lorebook-details-page');
});

const HARBOUR = {
  id: 'lorebook-harbour',
  name: 'Harbour Lore',
  imageData: '',
  entries: [{ id: 'entry-quay', name: 'Quay', keywords: 'quay', details: 'The quay floods at high tide.', priority: 1 }],
};
const OTHER = { id: 'lorebook-other', name: 'Other Lore', imageData: '', entries: [] };

test('deleting a lorebook linked by two characters clears both links in the library file', async (t) => {
  const app = await openApp(t, {
    characters: [
      { name: 'Ava', lorebookEnabled: true, lorebookId: HARBOUR.id },
      { name: 'Bram', lorebookEnabled: false, lorebookId: HARBOUR.id },
      { name: 'Cy', lorebookEnabled: true, lorebookId: OTHER.id },
    ],
    chats: [null, null, null],
    lorebooks: [HARBOUR, OTHER],
  });
  const { page } = app;
  await app.rail('lorebooks');
  await page.click('.lorebook-card:has-text("Harbour Lore")');
  await page.waitForSelector('#page .lorebook-details-page');
  await app.button('Delete Lorebook').click();
  await app.waitForDialog('Harbour Lore was deleted.');
  assert.equal(app.dialogs[0].message,
    'Delete the Lorebook "Harbour Lore"? Characters linked to it will have their Lorebook toggle turned off. This cannot be undone.');
  await page.waitForSelector('#page .lorebook-library-page');
  assert.deepEqual(await page.$$eval('.lorebook-card-name', (names) => names.map((name) => name.textContent)), ['Other Lore']);

  await waitFor(() => app.stored().lorebooks.length === 1, 'the deletion on disk');
  const stored = app.stored();
  assert.deepEqual(stored.lorebooks.map((lorebook) => lorebook.id), [OTHER.id]);
  assert.deepEqual(stored.characters.map((character) => [character.name, character.lorebookEnabled, character.lorebookId]), [
    ['Ava', false, ''],
    ['Bram', false, ''],
    ['Cy', true, OTHER.id],
  ]);

  // The character editor no longer offers the deleted lorebook.
  await app.rail('characters');
  await page.click('#page .character-card >> nth=0 >> summary');
  await page.locator('#page .character-card').first().getByRole('button', { name: 'Edit', exact: true }).click();
  await page.waitForSelector('#characterLorebookId');
  assert.equal(await page.isChecked('#characterLorebookEnabled'), false);
  assert.deepEqual(await page.$$eval('#characterLorebookId option', (options) => options.map((option) => option.textContent)),
    ['Select a Lorebook', 'Other Lore']);
});

test('hostile text stays text, an entry id with quotes still removes its entry, and 100 entries disable Add Entry', async (t) => {
  const quotedId = 'entry-"><img src=x onerror="window.__hostile=2">\'';
  const fillers = Array.from({ length: 98 }, (_, index) => ({
    id: `entry-${index}`, name: `Place ${index + 2}`, keywords: `place${index + 2}`, details: 'Somewhere.', priority: index + 2,
  }));
  const app = await openApp(t, {
    lorebooks: [{
      id: 'lorebook-hostile',
      name: HOSTILE,
      imageData: 'data:image/png;base64,AA" onerror="window.__hostile=3',
      entries: [{ id: quotedId, name: HOSTILE, keywords: HOSTILE, details: HOSTILE + ' **bold**', priority: 1 }, ...fillers],
    }],
  });
  const { page } = app;
  await app.rail('lorebooks');
  await page.waitForSelector('#page .lorebook-card');
  assert.equal(await page.textContent('.lorebook-card-name'), HOSTILE);
  await page.click('.lorebook-card');
  await page.waitForSelector('#page .lorebook-details-page');
  assert.equal(await page.textContent('.lorebook-details-name'), HOSTILE);
  await page.click('.lorebook-details-entry summary >> nth=0');
  assert.equal(await page.textContent('.lorebook-details-keywords >> nth=0'), 'Keywords: ' + HOSTILE);
  assert.equal(await app.hostileNodes(), 0);

  await app.button('Edit Lorebook').click();
  await page.waitForSelector('#lorebookName');
  assert.equal(await page.inputValue('#lorebookName'), HOSTILE);
  assert.equal(await app.card(1).getAttribute('data-lorebook-entry-id'), quotedId);
  assert.equal(await page.textContent('#lorebookEntryCount'), '99 / 100 entries');
  await app.button('Add Entry').click();
  assert.equal(await page.textContent('#lorebookEntryCount'), '100 / 100 entries');
  assert.equal(await app.button('Add Entry').isDisabled(), true);
  await app.card(100).getByRole('button', { name: 'Remove Entry' }).click();
  assert.equal(await app.button('Add Entry').isEnabled(), true);
  await app.card(1).getByRole('button', { name: 'Remove Entry' }).click();
  assert.equal(await page.textContent('#lorebookEntryCount'), '98 / 100 entries');
  assert.equal(await app.field(1, 'name').inputValue(), 'Place 2');
  assert.equal(await app.hostileNodes(), 0);

  await app.button('Save Changes').click();
  await app.waitForDialog(HOSTILE + ' was updated!');
  await waitFor(() => app.stored().lorebooks[0].entries.length === 98, 'the removal on disk');
  assert.equal(app.stored().lorebooks[0].entries.some((entry) => entry.id === quotedId), false);
  assert.equal(await app.hostileNodes(), 0);
  assert.equal(await page.evaluate(() => window.__hostile), undefined);
});
