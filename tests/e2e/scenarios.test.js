// The scenario pages in Chromium against the test host, by clicks and typing only: create a
// scenario with an image through the file chooser while the live budget panel follows the
// details, the refusals, the cards and the details page, editing, and deleting a scenario
// that chats of two characters and the Profile's default still use, checked in the library
// file on disk. Screenshots are kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, pngImage, saveScreenshot, startTestHost, waitFor } from './support.js';
import { openPage } from './suite-browser.js';

const HOSTILE = '<img src=x onerror="window.__hostile=1">';
const IMAGE = 'data:image/png;base64,' + pngImage(8, 8, () => [40, 120, 200]).toString('base64');
const HARBOUR = { id: 'scenario-harbour', name: 'Harbour Night', imageData: IMAGE, details: 'Fog rolls over the **quay**.' };
const EPIC = { id: 'scenario-epic', name: 'Old Epic', imageData: '', details: 'An older saga. '.repeat(533) + 'Finis.' };
const PROFILE = {
  ageVerificationConfirmed: true,
  startupAnimationEnabled: false,
  profileId: 'profile-harbour-0001',
  defaultScenarioId: HARBOUR.id,
};

function conversation(id, scenarioId) {
  return { id, title: id, messages: [{ role: 'character', text: 'Evening.' }], scenarioId };
}

// Ava's first chat and Bram's chat use the harbour; Ava's second chat uses the epic.
const LIBRARY = {
  profile: PROFILE,
  characters: [{ name: 'Ava', greeting: 'Evening.' }, { name: 'Bram', greeting: 'Ahoy.' }],
  chats: [
    { activeChatId: 'chat-ava-1', conversations: [conversation('chat-ava-1', HARBOUR.id), conversation('chat-ava-2', EPIC.id)] },
    { activeChatId: 'chat-bram-1', conversations: [conversation('chat-bram-1', HARBOUR.id)] },
  ],
  scenarios: [HARBOUR, EPIC],
};

// A realistic Markdown setup, repeated to the wanted length.
function detailsOfLength(length) {
  const block = '## Setting\nA snowbound cabin high in the pass, cut off by the *storm*.\n\n- The radio is dead.\n- Firewood for three nights.\n\n';
  return block.repeat(Math.ceil(length / block.length)).slice(0, length);
}

// Starts the host with the library and opens the page. Dialogs are answered from
// `app.answers` (true accepts, false dismisses; accepted when empty) and recorded.
async function openApp(t) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  const host = await startTestHost(t, home);
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, home, dialogs: [], answers: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push(dialog.message());
    if (app.answers.length && app.answers.shift() === false) await dialog.dismiss();
    else await dialog.accept();
  });
  app.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  app.button = (name) => page.getByRole('button', { name, exact: true });
  // Clicks and waits for the dialog the click raises; returns its message.
  app.clickForDialog = async (name) => {
    const count = app.dialogs.length;
    await app.button(name).click();
    await waitFor(() => app.dialogs.length > count, `the dialog after ${name}`);
    return app.dialogs[count];
  };
  app.panelState = () => page.$eval('#scenarioBudgetPanel', (panel) => ({
    near: panel.classList.contains('is-near-limit'),
    over: panel.classList.contains('is-over-limit'),
    total: panel.querySelector('.ai-budget-total').textContent,
    help: panel.querySelector('.ai-budget-help').textContent,
  }));
  app.cardNames = () => page.$$eval('#page .scenario-card h3', (names) => names.map((name) => name.textContent));
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  await page.click('.sidebar-nav-button[data-sidebar-page="scenarios"]');
  await page.waitForSelector('#page .scenario-library-page');
  return app;
}

test('a scenario is created with an image, refused while incomplete, and the live panel follows the details', async (t) => {
  const app = await openApp(t);
  const { page } = app;
  assert.deepEqual(await app.cardNames(), ['Harbour Night', 'Old Epic']);
  assert.ok(await page.isVisible('.sidebar-nav-button[data-sidebar-page="scenarios"].is-active'));

  await app.button('Create Scenario').click();
  await page.waitForSelector('#scenarioName');
  assert.equal(await page.isVisible('#scenarioImagePreview'), false);
  const picture = path.join(app.home, 'cabin.png');
  fs.writeFileSync(picture, pngImage(64, 40, (x, y) => [30 + x * 3, 60 + y * 2, 160]));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#scenarioImage')]);
  assert.equal(chooser.isMultiple(), false);
  await chooser.setFiles(picture);
  await page.waitForSelector('#scenarioImagePreview:not([hidden])');

  assert.equal(await app.clickForDialog('Save Scenario'), 'Please enter a scenario name first.');
  await page.fill('#scenarioName', HOSTILE);
  await page.fill('#scenarioDetails', '   ');
  assert.equal(await app.clickForDialog('Save Scenario'), 'Please add Scenario Details before saving.');

  await page.fill('#scenarioDetails', detailsOfLength(6799));
  assert.deepEqual(await app.panelState(), {
    near: false,
    over: false,
    total: '6,799 / 8,000 characters',
    help: 'Only Scenario Details are sent to the AI when this scenario is selected. Scenario Name and Scenario Image are never sent to the model.',
  });
  await page.focus('#scenarioDetails');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('!');
  const near = await app.panelState();
  assert.equal(near.total, '6,800 / 8,000 characters');
  assert.equal(near.near, true);
  assert.equal(near.over, false);
  assert.equal(await page.textContent('#scenarioDetailsCounter'), '6,800 / 8,000 characters');
  // The field takes no more than the limit, whatever is typed.
  await page.keyboard.insertText('x'.repeat(1300));
  assert.equal((await page.inputValue('#scenarioDetails')).length, 8000);
  assert.equal((await app.panelState()).total, '8,000 / 8,000 characters');
  await page.fill('#scenarioDetails', detailsOfLength(6900));
  await page.evaluate(() => window.scrollTo(0, 0));
  const shot = saveScreenshot('scenario-editor.png', await page.screenshot({ fullPage: true }));
  assert.ok(fs.statSync(shot).size > 0);

  assert.equal(await app.clickForDialog('Save Scenario'), `${HOSTILE} was saved!`);
  await page.waitForSelector('#page .scenario-details-page');
  assert.equal(await page.textContent('#page h2'), HOSTILE);
  const saved = app.stored().scenarios[2];
  // The file's writer orders the keys; the record holds these four and nothing else.
  assert.deepEqual(Object.keys(saved).sort(), ['details', 'id', 'imageData', 'name']);
  assert.match(saved.id, /^scenario-[0-9a-z]+-[0-9a-z]{1,7}$/);
  assert.equal(saved.name, HOSTILE);
  assert.equal(saved.details, detailsOfLength(6900).trim());
  assert.equal(Buffer.from(saved.imageData.split(',')[1], 'base64').equals(fs.readFileSync(picture)), true);
  assert.equal(await page.getAttribute('#page .scenario-details-image', 'src'), saved.imageData);
  assert.ok(await page.isVisible('#page .ai-budget-panel.is-near-limit'));

  await app.button('Back to Scenarios').click();
  await page.waitForSelector('#page .scenario-card >> nth=2');
  assert.deepEqual(await app.cardNames(), ['Harbour Night', 'Old Epic', HOSTILE]);
  saveScreenshot('scenario-library.png', await page.screenshot());
  assert.equal(await page.evaluate(() => window.__hostile), undefined, 'hostile text stays text');
});

test('cards open by click and by Space, the details page shows the scenario, and editing keeps id and image', async (t) => {
  const app = await openApp(t);
  const { page } = app;

  await page.click('#page .scenario-card >> nth=1');
  await page.waitForSelector('#page .scenario-details-page');
  assert.equal(await page.textContent('#page h2'), 'Old Epic');
  assert.ok(await page.isVisible('#page .ai-budget-panel.is-over-limit'));
  assert.match(await page.textContent('#page .ai-budget-help'), /^Too large for Mirrowvale\. Edit this scenario before selecting it in a chat\.$/);
  assert.match(await page.textContent('#page'), /No scenario image added yet\./);
  await app.button('Back to Scenarios').click();

  // A short window, so the page could scroll if Space did what it does by default.
  await page.setViewportSize({ width: 1400, height: 600 });
  await page.waitForSelector('#page .scenario-card');
  await page.focus('#page .scenario-card >> nth=0');
  const scrolled = await page.evaluate(() => window.scrollY);
  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight + window.scrollY));
  await page.keyboard.press('Space');
  await page.waitForSelector('#page .scenario-details-page');
  assert.equal(await page.evaluate(() => window.scrollY), scrolled, 'Space does not scroll the page');
  await page.setViewportSize({ width: 1400, height: 900 });
  assert.equal(await page.textContent('#page h2'), 'Harbour Night');
  assert.equal(await page.textContent('#page details.markdown-section[open] strong'), 'quay');
  assert.equal(await page.getAttribute('#page .scenario-details-image', 'src'), IMAGE);
  saveScreenshot('scenario-details.png', await page.screenshot({ fullPage: true }));

  await app.button('Edit Scenario').click();
  await page.waitForSelector('#scenarioName');
  assert.equal(await page.getAttribute('#scenarioImagePreview', 'src'), IMAGE);
  assert.equal(await page.isVisible('#scenarioImagePreview'), true);
  await page.fill('#scenarioName', 'Harbour Nights');
  await page.fill('#scenarioDetails', 'Fog rolls over the **quay**, and the lamps are lit.');
  assert.equal(await app.clickForDialog('Save Changes'), 'Harbour Nights was updated!');
  await page.waitForSelector('#page .scenario-details-page');
  assert.deepEqual(app.stored().scenarios[0], {
    id: HARBOUR.id, name: 'Harbour Nights', imageData: IMAGE, details: 'Fog rolls over the **quay**, and the lamps are lit.',
  });
  assert.equal(app.stored().chats[1].conversations[0].scenarioId, HARBOUR.id, 'chats keep the edited scenario');

  // Older details past the limit: over the limit in the editor and refused until shortened.
  await page.click('.sidebar-nav-button[data-sidebar-page="scenarios"]');
  await page.click('#page .scenario-card >> nth=1');
  await app.button('Edit Scenario').click();
  await page.waitForSelector('#scenarioDetails');
  const over = await app.panelState();
  assert.deepEqual(over, {
    near: false,
    over: true,
    total: '8,001 / 8,000 characters',
    help: 'Too large for Mirrowvale. Scenario Details are 8,001 / 8,000 characters.',
  });
  assert.ok(await page.isVisible('#scenarioDetailsCounter.is-over-limit'));
  assert.equal(await app.clickForDialog('Save Changes'),
    'Scenario Details are too long for Mirrowvale.\n\nScenario Details are 8,001 / 8,000 characters.');
  assert.equal(app.stored().scenarios[1].details, EPIC.details);
  await page.focus('#scenarioDetails');
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Backspace');
  const shortened = await app.panelState();
  assert.equal(shortened.over, false);
  assert.equal(shortened.near, true);
  assert.equal(await app.clickForDialog('Save Changes'), 'Old Epic was updated!');
  await page.waitForSelector('#page .scenario-details-page');
  assert.equal(app.stored().scenarios[1].details, EPIC.details.slice(0, 8000).trim());
  assert.equal(app.stored().scenarios[1].id, EPIC.id);
});

test('deleting a scenario used by two characters\' chats and the Profile default clears them in the file', async (t) => {
  const app = await openApp(t);
  const { page } = app;
  await page.click('#page .scenario-card >> nth=0');
  await page.waitForSelector('#page .scenario-details-page');

  const question = 'Delete the scenario "Harbour Night"? Chats using it will return to that character\'s built-in Scenario. This cannot be undone.';
  app.answers.push(false);
  assert.equal(await app.clickForDialog('Delete Scenario'), question);
  assert.equal(await page.textContent('#page h2'), 'Harbour Night');
  assert.equal(app.stored().scenarios.length, 2);

  assert.equal(await app.clickForDialog('Delete Scenario'), question);
  await waitFor(() => app.dialogs.length === 3, 'the deleted alert');
  assert.equal(app.dialogs[2], 'Harbour Night was deleted.');
  await page.waitForSelector('#page .scenario-library-page');
  assert.deepEqual(await app.cardNames(), ['Old Epic']);

  const stored = await waitFor(() => {
    const library = app.stored();
    return library.scenarios.length === 1 ? library : null;
  }, 'the deletion on disk');
  assert.deepEqual(stored.scenarios.map((scenario) => scenario.id), [EPIC.id]);
  assert.deepEqual(stored.chats[0].conversations.map((chat) => chat.scenarioId), ['', EPIC.id]);
  assert.equal(stored.chats[1].conversations[0].scenarioId, '');
  assert.equal(stored.profile.defaultScenarioId, '');
  assert.equal(stored.profile.profileId, PROFILE.profileId);
});
