// The persona pages in Chromium against the test host's real command bodies, by clicks
// and typing only: create a persona with an image and a custom gender while the live
// budget panel follows, a refused over-budget save, the card, quick view and details
// page, an edit, and a deletion that clears a chat's persona and the Profile's default in
// one save of the library file. Hostile text stays text. Screenshots are kept under
// build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, pngImage, saveScreenshot, startTestHost, waitFor } from './support.js';
import { openPage } from './suite-browser.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001', creatorId: 'Quill' };
const HOSTILE = '<img src=x onerror="window.__hostile=1">';
const MAE = {
  id: 'persona-mae', name: 'Mae', imageData: '', gender: 'female', customGender: '', pronouns: 'she/her',
  physicalDescription: 'Short, *freckled*, always in a green coat.', personalityBackground: '', extraDetails: '',
};
const SHADE = {
  id: 'persona-shade', name: HOSTILE, imageData: 'data:image/png;base64,x" onerror="window.__hostile=2', gender: 'custom',
  customGender: HOSTILE, pronouns: '"><script>window.__hostile=3</script>', physicalDescription: HOSTILE + ' **bold**',
  personalityBackground: '', extraDetails: '',
};

// Starts the host with the given library and opens the page. Dialogs are accepted and
// recorded.
async function openApp(t, library) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign({ profile: PROFILE }, library)));
  const { url } = await startTestHost(t, home);
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, home, file, dialogs: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push({ type: dialog.type(), message: dialog.message() });
    await dialog.accept();
  });
  app.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  app.alerted = (message) => waitFor(() => app.dialogs.some((dialog) => dialog.message === message), `the alert "${message}"`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  await page.click('.sidebar-nav-button[data-sidebar-page="personas"]');
  await page.waitForSelector('#page .persona-library-page');
  return app;
}

const panelState = (page) => page.$eval('#personaBudgetPanel', (panel) => ({
  total: panel.querySelector('.ai-budget-total').textContent,
  near: panel.classList.contains('is-near-limit'),
  over: panel.classList.contains('is-over-limit'),
}));
const cardNames = (page) => page.$$eval('#page .persona-card .character-card-name', (names) => names.map((name) => name.textContent));

test('a persona is created with its image and budget, viewed three ways and edited', async (t) => {
  const app = await openApp(t, { personas: [MAE, SHADE] });
  const { page } = app;
  assert.equal(await page.textContent('.persona-library-count'), '2 personas');

  await app.button('Create Persona').click();
  await page.waitForSelector('#personaName');
  assert.equal(await page.isVisible('#personaImagePreview'), false);
  const image = path.join(app.home, 'rin.png');
  fs.writeFileSync(image, pngImage(240, 320, (x, y) => [40 + Math.floor(x * 0.8), 90, 60 + Math.floor(y * 0.6)]));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#personaImage')]);
  assert.equal(chooser.isMultiple(), false);
  await chooser.setFiles(image);
  await page.waitForSelector('#personaImagePreview[src^="data:image/png;base64,"]', { state: 'visible' });

  await page.fill('#personaName', 'Rin Vale');
  assert.equal(await page.isVisible('#personaCustomGender'), false);
  await page.selectOption('#personaGender', 'custom');
  await page.waitForSelector('#personaCustomGender', { state: 'visible' });
  await page.fill('#personaCustomGender', 'Nonbinary');
  await page.fill('#personaPronouns', 'they/them');
  await page.fill('#personaPhysicalDescription', 'A **tall** courier with a scar over one eye.');
  await page.click('summary:has-text("Personality / Background")');
  await page.fill('#personaPersonalityBackground', 'Grew up on the docks; trusts nobody at first.');
  await page.click('summary:has-text("Extra Details")');
  // Name, gender, pronouns and the two texts so far.
  const counted = 'Rin Vale'.length + 'Nonbinary'.length + 'they/them'.length
    + 'A **tall** courier with a scar over one eye.'.length + 'Grew up on the docks; trusts nobody at first.'.length;
  assert.deepEqual(await panelState(page), { total: `${counted} / 8,000 characters`, near: false, over: false });

  await page.fill('#personaExtraDetails', 'x'.repeat(6800 - counted - 1));
  assert.deepEqual(await panelState(page), { total: '6,799 / 8,000 characters', near: false, over: false });
  await page.type('#personaExtraDetails', 'x');
  assert.deepEqual(await panelState(page), { total: '6,800 / 8,000 characters', near: true, over: false });
  assert.equal(await page.textContent('#personaExtraDetailsCounter'), `${(6800 - counted).toLocaleString('en-US')} characters`);
  await page.fill('#personaExtraDetails', 'x'.repeat(8001 - counted));
  assert.deepEqual(await panelState(page), { total: '8,001 / 8,000 characters', near: false, over: true });
  assert.equal(await page.textContent('#personaBudgetHelp'),
    "Too large for Mirrowvale's included local AI. Persona Total is 8,001 / 8,000 characters.");
  saveScreenshot('persona-editor-over-budget.png', await page.screenshot({ fullPage: true }));

  await app.button('Save Persona').click();
  await app.alerted("This persona is too large for Mirrowvale's included local AI.\n\nPersona Total is 8,001 / 8,000 characters.");
  assert.equal(app.stored().personas.length, 2, 'nothing was saved');
  assert.equal(await page.inputValue('#personaName'), 'Rin Vale', 'the editor stays as it was');

  await page.fill('#personaExtraDetails', 'Speaks *softly*.');
  await app.button('Save Persona').click();
  await app.alerted('Rin Vale was saved!');
  await page.waitForSelector('#page .persona-details-page');
  const saved = app.stored().personas[2];
  // The library file writes its keys in sorted order.
  assert.deepEqual(Object.keys(saved).sort(),
    ['customGender', 'extraDetails', 'gender', 'id', 'imageData', 'name', 'personalityBackground', 'physicalDescription', 'pronouns']);
  assert.match(saved.id, /^persona-/);
  assert.match(saved.imageData, /^data:image\/png;base64,/);
  assert.deepEqual([saved.name, saved.gender, saved.customGender, saved.pronouns, saved.extraDetails],
    ['Rin Vale', 'custom', 'Nonbinary', 'they/them', 'Speaks *softly*.']);

  // The details page.
  assert.equal(await page.textContent('#page h2'), 'Rin Vale');
  assert.equal(await page.getAttribute('#page .profile-image', 'src'), saved.imageData);
  assert.match(await page.textContent('#page .ai-budget-panel'), /Persona AI Budget.*Safe for Mirrowvale's included local AI\./);
  assert.ok(await page.isVisible('#page .markdown-section[open] strong:has-text("tall")'));
  saveScreenshot('persona-details.png', await page.screenshot({ fullPage: true }));

  // The card and the quick view, by click and by keyboard.
  await app.button('Back to Personas').click();
  await page.waitForSelector('#page .persona-card');
  assert.deepEqual(await cardNames(page), ['Mae', HOSTILE, 'Rin Vale']);
  assert.equal(await page.textContent('.persona-library-count'), '3 personas');
  saveScreenshot('persona-library.png', await page.screenshot({ fullPage: true }));
  await page.click('#page .persona-card >> nth=2');
  await page.waitForSelector('#personaQuickViewModal.is-open');
  assert.equal(await page.textContent('#personaQuickViewTitle'), 'Rin Vale');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close persona quick view');
  assert.match(await page.textContent('#personaQuickViewDialog'), /GenderNonbinary.*Pronounsthey\/them/);
  saveScreenshot('persona-quick-view.png', await page.screenshot());
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#personaQuickViewModal'), false);
  await page.focus('#page .persona-card >> nth=0');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#personaQuickViewModal.is-open');
  assert.equal(await page.textContent('#personaQuickViewTitle'), 'Mae');
  await page.click('#personaQuickViewModal', { position: { x: 10, y: 10 } });
  assert.equal(await page.isVisible('#personaQuickViewModal'), false);
  await page.click('#page .persona-card >> nth=2');
  await app.button('View Full Persona').click();
  await page.waitForSelector('#page .persona-details-page');
  assert.equal(await page.isVisible('#personaQuickViewModal'), false);

  // An edit through the quick view: Female drops the custom gender.
  await page.click('.sidebar-nav-button[data-sidebar-page="personas"]');
  await page.click('#page .persona-card >> nth=2');
  await app.button('Edit Persona').click();
  await page.waitForSelector('#personaName');
  assert.equal(await page.textContent('#page h2'), 'Edit Persona');
  assert.equal(await page.inputValue('#personaCustomGender'), 'Nonbinary');
  await page.selectOption('#personaGender', 'female');
  assert.equal(await page.isVisible('#personaCustomGender'), false);
  await page.fill('#personaPronouns', 'she/they');
  await app.button('Save Changes').click();
  await app.alerted('Rin Vale was updated!');
  await page.waitForSelector('#page .persona-details-page');
  const edited = app.stored().personas[2];
  assert.deepEqual([edited.id, edited.gender, edited.customGender, edited.pronouns, edited.imageData],
    [saved.id, 'female', '', 'she/they', saved.imageData]);
  assert.equal(await page.evaluate(() => window.__hostile), undefined);
});

test('hostile names and texts stay text on the card, quick view, details page and editor', async (t) => {
  const app = await openApp(t, { personas: [SHADE] });
  const { page } = app;
  assert.deepEqual(await cardNames(page), [HOSTILE]);
  await page.click('#page .persona-card');
  await page.waitForSelector('#personaQuickViewModal.is-open');
  assert.equal(await page.textContent('#personaQuickViewTitle'), HOSTILE);
  assert.match(await page.textContent('#personaQuickViewDialog'), /<img src=x onerror="window.__hostile=1"> bold/);
  await app.button('View Full Persona').click();
  await page.waitForSelector('#page .persona-details-page');
  assert.equal(await page.textContent('#page h2'), HOSTILE);
  await app.button('Edit Persona').click();
  await page.waitForSelector('#personaName');
  assert.equal(await page.inputValue('#personaName'), HOSTILE);
  assert.equal(await page.inputValue('#personaPronouns'), SHADE.pronouns);
  assert.equal(await page.evaluate(() => window.__hostile), undefined);
  assert.equal(await page.$$eval('[onerror]', (found) => found.length), 0);
  assert.equal(await page.$$eval('script', (found) => found.filter((script) => script.textContent.includes('__hostile')).length), 0);
});

test('deleting a persona clears the chat that used it and the Profile default in one save', async (t) => {
  const rin = { ...MAE, id: 'persona-rin', name: 'Rin' };
  const app = await openApp(t, {
    profile: { ...PROFILE, defaultPersonaId: 'persona-rin' },
    personas: [MAE, rin],
    characters: [{ name: 'Ava', greeting: 'Evening.' }],
    chats: [{
      activeChatId: 'chat-a',
      conversations: [
        { id: 'chat-a', title: 'Chat 1', messages: [{ role: 'character', text: 'Evening.' }], personaId: 'persona-rin' },
        { id: 'chat-b', title: 'Chat 2', messages: [{ role: 'character', text: 'Evening.' }], personaId: 'persona-mae' },
      ],
    }],
  });
  const { page } = app;
  // The start-up save has written the library; from here on every save renames a finished
  // file over it once.
  await waitFor(() => app.stored().profile.defaultPersonaId === 'persona-rin', 'the start-up save');
  let saves = 0;
  const watcher = fs.watch(path.dirname(app.file), (kind, name) => {
    if (kind === 'rename' && name === path.basename(app.file)) saves += 1;
  });
  t.after(() => watcher.close());

  await page.click('#page .persona-card >> nth=1 >> .character-card-options summary');
  await page.click('#page .persona-card >> nth=1 >> button:has-text("Delete")');
  await app.alerted('Rin was deleted.');
  assert.ok(app.dialogs.some((dialog) => dialog.type === 'confirm'
    && dialog.message === 'Delete the persona "Rin"? Chats using it will switch to No Persona. This cannot be undone.'));
  await page.waitForSelector('.persona-library-count:has-text("1 persona")');
  await waitFor(() => app.stored().personas.length === 1, 'the deletion on disk');
  // Time for a second save to land, were there one.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const stored = app.stored();
  assert.deepEqual(stored.personas.map((persona) => persona.id), ['persona-mae']);
  assert.deepEqual(stored.chats[0].conversations.map((conversation) => conversation.personaId), ['', 'persona-mae']);
  assert.equal(stored.profile.defaultPersonaId, '');
  assert.equal(saves, 1);
});
