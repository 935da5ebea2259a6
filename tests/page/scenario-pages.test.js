// The scenario pages as the user meets them: the Scenario Library with its cards, the
// details page with its budget panel, and the editor with its image preview, live budget
// panel and counter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const IMAGE = 'data:image/png;base64,iVBORw0KGgo=';

const CABIN = { id: 'scenario-cabin', name: 'Snowbound Cabin', imageData: IMAGE, details: '## Setting\nA *cabin* in deep snow.' };
const OFFICE = { id: 'scenario-office', name: 'Office After Hours', imageData: '', details: '' };

async function openScenarioPages(scenarios) {
  const studio = await openCharacterStudio();
  studio.page.setScenarios(JSON.parse(JSON.stringify(scenarios)));
  studio.text = () => studio.$('#page').textContent.replace(/\s+/g, ' ').trim();
  return studio;
}

function keydown(studio, element, key) {
  const event = new studio.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  element.dispatchEvent(event);
  return event;
}

test('the library marks its rail entry, leaves the editor layout and Test Chat, and explains scenarios when empty', async () => {
  const studio = await openScenarioPages([]);
  studio.document.body.classList.add('character-editor-mode');
  studio.page.setCharacterEditorTestChat({ scenarioId: '' });
  studio.click('.sidebar-nav-button[data-sidebar-page="scenarios"]');

  assert.ok(studio.$('.sidebar-nav-button[data-sidebar-page="scenarios"]').classList.contains('is-active'));
  assert.equal(studio.document.body.classList.contains('character-editor-mode'), false);
  assert.equal(studio.page.characterEditorTestChat, null);
  assert.equal(studio.$('#page h2').textContent, 'Scenario Library');
  assert.match(studio.text(), /Reusable story setups for any character\. When a custom scenario is selected in a chat, Mirrowvale sends only its Scenario Details to the AI/);
  assert.deepEqual(studio.$$('#page p').slice(1).map((line) => line.textContent), [
    'No custom scenarios have been created yet.',
    "Scenarios are reusable story setups. Select one inside any chat to replace that character's built-in Scenario field for future AI replies.",
  ]);
  assert.equal(studio.$$('.scenario-card').length, 0);
  // Import belongs to the exchange files, which are not built yet: the button is there and does nothing.
  studio.clickText('#page button', 'Import Scenario');
  assert.ok(studio.byText('#page button', 'Import Scenario').classList.contains('secondary'));
  studio.clickText('#page button', 'Create Scenario');
  assert.equal(studio.$('#page h2').textContent, 'Create Scenario');
});

test('cards follow library order with image or placeholder, a plain summary cut to 160 characters, and hostile text as text', async () => {
  const long = '**' + 'word '.repeat(60) + '**';
  const studio = await openScenarioPages([
    CABIN,
    OFFICE,
    { id: 'scenario-hostile', name: HOSTILE, imageData: 'javascript:alert(1)', details: long },
  ]);
  studio.page.showScenarios();

  const cards = studio.$$('.scenario-card');
  assert.deepEqual(cards.map((card) => card.querySelector('h3').textContent), ['Snowbound Cabin', 'Office After Hours', HOSTILE]);
  assert.deepEqual(cards.map((card) => card.getAttribute('aria-label')),
    ['Open Snowbound Cabin scenario', 'Open Office After Hours scenario', `Open ${HOSTILE} scenario`]);
  assert.ok(cards.every((card) => card.getAttribute('role') === 'button' && card.tabIndex === 0));
  assert.equal(cards[0].querySelector('img').getAttribute('src'), IMAGE);
  assert.equal(cards[0].querySelector('p').textContent, 'Setting A cabin in deep snow.');
  assert.equal(cards[1].querySelector('img'), null);
  assert.match(cards[1].textContent, /No image added/);
  assert.equal(cards[1].querySelector('p').textContent, 'No Scenario Details added yet.');
  // Only data URLs of images reach the markup.
  assert.equal(cards[2].querySelector('img'), null);
  const summary = cards[2].querySelector('p').textContent;
  assert.equal(summary, 'word '.repeat(32).slice(0, 160).trim() + '...');
  assert.equal(studio.document.querySelectorAll('#page [onerror]').length, 0);
  assert.equal(studio.page.buildScenarioCard(3), '');
  assert.equal(studio.page.buildScenarioCard(''), '');
});

test('a card opens its details page by click, Enter or Space, and the key does not scroll the page', async () => {
  const cases = [
    { name: 'click', open: (studio, card) => studio.click(card) },
    { name: 'Enter', open: (studio, card) => assert.equal(keydown(studio, card, 'Enter').defaultPrevented, true) },
    { name: 'Space', open: (studio, card) => assert.equal(keydown(studio, card, ' ').defaultPrevented, true) },
  ];
  for (const { name, open } of cases) {
    const studio = await openScenarioPages([CABIN, OFFICE]);
    studio.page.showScenarios();
    open(studio, studio.$$('.scenario-card')[1]);
    assert.equal(studio.$('#page h2').textContent, 'Office After Hours', name);
  }
  const studio = await openScenarioPages([CABIN]);
  studio.page.showScenarios();
  const other = keydown(studio, studio.$('.scenario-card'), 'a');
  assert.equal(other.defaultPrevented, false);
  assert.equal(studio.$('#page h2').textContent, 'Scenario Library');
});

test('the details page shows the image, the budget, the rendered details and its four buttons', async () => {
  const studio = await openScenarioPages([CABIN, OFFICE]);
  studio.page.showScenarioDetails('0');

  assert.ok(studio.$('.sidebar-nav-button[data-sidebar-page="scenarios"]').classList.contains('is-active'));
  assert.equal(studio.$('#page h2').textContent, 'Snowbound Cabin');
  assert.equal(studio.$('#page img').getAttribute('src'), IMAGE);
  const panel = studio.$('.ai-budget-panel');
  assert.equal(panel.querySelector('.ai-budget-title').textContent, 'Scenario Details Budget');
  assert.equal(panel.querySelector('.ai-budget-total').textContent, `${CABIN.details.length} / 8,000 characters`);
  assert.equal(panel.querySelector('.ai-budget-help').textContent,
    'Only Scenario Details are sent to the AI when this scenario is selected. The name and image are library-only.');
  assert.equal(panel.className, 'ai-budget-panel');
  const section = studio.$('details.markdown-section');
  assert.equal(section.open, true);
  assert.equal(section.querySelector('summary').textContent, 'Scenario Details');
  assert.equal(section.querySelector('em').textContent, 'cabin');
  assert.deepEqual(studio.$$('#page button').map((button) => button.textContent),
    ['Edit Scenario', 'Export Scenario', 'Delete Scenario', 'Back to Scenarios']);
  // Export belongs to the exchange files, which are not built yet.
  studio.clickText('#page button', 'Export Scenario');
  assert.equal(studio.$('#page h2').textContent, 'Snowbound Cabin');

  studio.clickText('#page button', 'Back to Scenarios');
  assert.equal(studio.$('#page h2').textContent, 'Scenario Library');
  studio.page.showScenarioDetails(1);
  assert.match(studio.text(), /No scenario image added yet\./);
  assert.match(studio.text(), /No Scenario Details added yet\./);
});

test('the details budget panel is near the limit from 85 % on and over it past 8,000 characters', async () => {
  const cases = [
    { length: 6799, className: 'ai-budget-panel', help: /The name and image are library-only\./ },
    { length: 6800, className: 'ai-budget-panel is-near-limit', help: /The name and image are library-only\./ },
    { length: 8000, className: 'ai-budget-panel is-near-limit', help: /The name and image are library-only\./ },
    { length: 8001, className: 'ai-budget-panel is-over-limit', help: /^Too large for Mirrowvale\. Edit this scenario before selecting it in a chat\.$/ },
  ];
  for (const { length, className, help } of cases) {
    const studio = await openScenarioPages([{ ...CABIN, details: 'x'.repeat(length) }]);
    studio.page.showScenarioDetails(0);
    assert.equal(studio.$('.ai-budget-panel').className, className, String(length));
    assert.match(studio.$('.ai-budget-help').textContent, help, String(length));
  }
});

test('an index without a scenario shows the library instead of a details or editor page', async () => {
  for (const open of ['showScenarioDetails', 'showEditScenario', 'deleteScenario']) {
    for (const index of [5, -1, '', '0.5', 'abc', undefined]) {
      const studio = await openScenarioPages([CABIN]);
      studio.page[open](index);
      assert.equal(studio.$('#page h2').textContent, 'Scenario Library', `${open}(${index})`);
      assert.equal(studio.confirms.length, 0);
    }
  }
});

test('the create page starts empty with its fields, limits, placeholder, hidden preview and a live panel at zero', async () => {
  const studio = await openScenarioPages([CABIN]);
  studio.page.showScenarioDetails(0);
  studio.page.showCreateScenario();

  assert.equal(studio.page.editingScenarioIndex, null);
  assert.equal(studio.page.selectedScenarioImageData, '');
  assert.equal(studio.$('#page h2').textContent, 'Create Scenario');
  assert.match(studio.text(), /Scenario Name and Scenario Image help people identify this scenario in the library and chat selector\. Only Scenario Details are sent to the AI\./);
  assert.doesNotMatch(studio.text(), /Choose a new image only/);
  const picker = studio.$('#scenarioImage');
  assert.equal(picker.type, 'file');
  assert.equal(picker.accept, 'image/*');
  assert.equal(picker.multiple, false);
  const preview = studio.$('#scenarioImagePreview');
  assert.equal(preview.hidden, true);
  assert.equal(preview.alt, 'Scenario image preview');
  assert.equal(preview.getAttribute('width'), '250');
  const name = studio.$('#scenarioName');
  assert.equal(name.maxLength, 80);
  assert.equal(name.placeholder, 'Example: Snowbound Cabin, Office After Hours, Pride Festival');
  const details = studio.$('#scenarioDetails');
  assert.equal(details.maxLength, 8000);
  assert.equal(details.rows, 14);
  assert.equal(details.value, '');
  assert.equal(details.placeholder,
    'Write the setting, relationship context, premise, conflict, important NPCs, rules, and story direction. Markdown is supported.');
  assert.equal(details.closest('details').open, true);
  assert.equal(studio.$('#scenarioBudgetTotal').textContent, '0 / 8,000 characters');
  assert.equal(studio.$('#scenarioDetailsCounter').textContent, '0 / 8,000 characters');
  assert.equal(studio.$('#scenarioBudgetHelp').textContent,
    'Only Scenario Details are sent to the AI when this scenario is selected. Scenario Name and Scenario Image are never sent to the model.');
  assert.deepEqual(studio.$$('#page button').map((button) => button.textContent), ['Preview', 'Save Scenario', 'Cancel']);
  studio.clickText('#page button', 'Cancel');
  assert.equal(studio.$('#page h2').textContent, 'Scenario Library');
  assert.equal(studio.confirms.length, 0);
});

test('the live panel and counter follow typing: near the limit from 6,800 characters', async () => {
  const studio = await openScenarioPages([]);
  studio.page.showCreateScenario();
  const panel = studio.$('#scenarioBudgetPanel');
  const steps = [
    { length: 12, total: '12 / 8,000 characters', near: false },
    { length: 6800, total: '6,800 / 8,000 characters', near: true },
    { length: 6799, total: '6,799 / 8,000 characters', near: false },
  ];
  for (const { length, total, near } of steps) {
    studio.type('#scenarioDetails', 'y'.repeat(length));
    assert.equal(studio.$('#scenarioBudgetTotal').textContent, total);
    assert.equal(studio.$('#scenarioDetailsCounter').textContent, total);
    assert.equal(panel.classList.contains('is-near-limit'), near, String(length));
    assert.equal(panel.classList.contains('is-over-limit'), false);
  }
});

test('the edit page holds the stored values and image; older details past the limit show over it at once', async () => {
  const stored = { ...CABIN, name: HOSTILE, details: 'z'.repeat(8001) };
  const studio = await openScenarioPages([OFFICE, stored]);
  studio.page.showEditScenario('1');

  assert.equal(studio.page.editingScenarioIndex, 1);
  assert.equal(studio.page.selectedScenarioImageData, IMAGE);
  assert.equal(studio.$('#page h2').textContent, 'Edit Scenario');
  assert.match(studio.text(), /Only Scenario Details are sent to the AI\. The Scenario Name and Scenario Image are library-only and help users select this scenario\./);
  assert.match(studio.text(), /Choose a new image only if you want to replace the current one\./);
  assert.equal(studio.$('#scenarioImagePreview').hidden, false);
  assert.equal(studio.$('#scenarioImagePreview').getAttribute('src'), IMAGE);
  assert.equal(studio.$('#scenarioName').value, HOSTILE);
  assert.equal(studio.$('#scenarioDetails').value, stored.details);
  assert.equal(studio.$('#scenarioBudgetTotal').textContent, '8,001 / 8,000 characters');
  assert.equal(studio.$('#scenarioDetailsCounter').textContent, '8,001 / 8,000 characters');
  assert.ok(studio.$('#scenarioDetailsCounter').classList.contains('is-over-limit'));
  assert.equal(studio.$('#scenarioBudgetPanel').className, 'ai-budget-panel is-over-limit');
  assert.equal(studio.$('#scenarioBudgetHelp').textContent, 'Too large for Mirrowvale. Scenario Details are 8,001 / 8,000 characters.');
  assert.deepEqual(studio.$$('#page button').map((button) => button.textContent), ['Preview', 'Save Changes', 'Cancel']);
  studio.clickText('#page button', 'Cancel');
  assert.equal(studio.$('.scenario-details-page').getAttribute('data-scenario-index'), '1');
});

test('choosing an image shows it and replaces the draft image; an unreadable or non-image file changes nothing', async () => {
  const studio = await openScenarioPages([CABIN]);
  studio.page.showEditScenario(0);
  const pick = async (files) => {
    const picker = studio.$('#scenarioImage');
    Object.defineProperty(picker, 'files', { value: files, configurable: true });
    picker.dispatchEvent(new studio.window.Event('change', { bubbles: true }));
    await studio.settle();
  };

  await pick([]);
  assert.equal(studio.page.selectedScenarioImageData, IMAGE);
  await pick([studio.imageFile('notes.txt', 'plain words', 'text/plain')]);
  assert.equal(studio.page.selectedScenarioImageData, IMAGE);
  await pick([{ name: 'broken.png' }]);
  assert.equal(studio.page.selectedScenarioImageData, IMAGE);
  assert.deepEqual(studio.alerts, []);

  await pick([studio.imageFile('new.png', 'new picture'), studio.imageFile('second.png', 'ignored')]);
  const chosen = studio.page.selectedScenarioImageData;
  assert.match(chosen, /^data:image\/png;base64,/);
  assert.equal(Buffer.from(chosen.split(',')[1], 'base64').toString(), 'new picture');
  assert.equal(studio.$('#scenarioImagePreview').getAttribute('src'), chosen);
  assert.equal(studio.$('#scenarioImagePreview').hidden, false);
});

test('an image read that ends after the editor was left does not reach the next draft', async () => {
  const studio = await openScenarioPages([]);
  studio.page.showCreateScenario();
  const picker = studio.$('#scenarioImage');
  Object.defineProperty(picker, 'files', { value: [studio.imageFile('late.png', 'late')], configurable: true });
  picker.dispatchEvent(new studio.window.Event('change', { bubbles: true }));
  studio.page.showCreateScenario();
  await studio.settle();
  assert.equal(studio.page.selectedScenarioImageData, '');
  assert.equal(studio.$('#scenarioImagePreview').hidden, true);
});
