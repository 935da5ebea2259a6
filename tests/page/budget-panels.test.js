// The AI budget panels: the static panel of the details pages and the live panels that
// follow the persona and scenario editors while the user types.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';

const HOSTILE = '<img src=x onerror=alert(1)>';

async function panelPage(markup = '') {
  const page = await loadPage({ markup: true });
  page.document.getElementById('page').innerHTML = markup;
  return page;
}

function readPanel(page, selector = '.ai-budget-panel') {
  const panel = page.document.querySelector(selector);
  return {
    total: panel.querySelector('.ai-budget-total').textContent,
    help: panel.querySelector('.ai-budget-help').textContent,
    near: panel.classList.contains('is-near-limit'),
    over: panel.classList.contains('is-over-limit'),
  };
}

function type(page, id, text) {
  const field = page.document.getElementById(id);
  field.value = text;
  field.dispatchEvent(new page.window.Event('input', { bubbles: true }));
}

function readCounter(page, id) {
  const counter = page.document.getElementById(id);
  return { text: counter.textContent, over: counter.classList.contains('is-over-limit') };
}

for (const c of [
  { name: '6,800 of 8,000 is exactly 85 % and near the limit', used: 6800, limit: 8000, valid: true, total: '6,800 / 8,000 characters', near: true, over: false },
  { name: '6,799 of 8,000 is not near the limit', used: 6799, limit: 8000, valid: true, total: '6,799 / 8,000 characters', near: false, over: false },
  { name: 'an invalid record is over the limit even at a low ratio', used: 100, limit: 8000, valid: false, total: '100 / 8,000 characters', near: false, over: true },
  { name: 'an invalid record above 85 % is over the limit and not near it', used: 7900, limit: 8000, valid: false, total: '7,900 / 8,000 characters', near: false, over: true },
  { name: 'a limit of zero counts as an empty budget', used: 50, limit: 0, valid: true, total: '50 / 0 characters', near: false, over: false },
]) {
  test(`static panel: ${c.name}`, async () => {
    const page = await panelPage();
    page.document.getElementById('page').innerHTML = page.buildStaticBudgetPanel('Persona AI Budget', c.used, c.limit, 'Help.', c.valid);
    assert.deepEqual(readPanel(page), { total: c.total, help: 'Help.', near: c.near, over: c.over });
    assert.equal(page.document.querySelector('.ai-budget-heading').textContent, 'Persona AI Budget' + c.total);
  });
}

test('static panel: a hostile title and help text stay text', async () => {
  const page = await panelPage();
  page.document.getElementById('page').innerHTML = page.buildStaticBudgetPanel(HOSTILE, 1, 10, HOSTILE, true);
  assert.equal(page.document.querySelector('#page img'), null);
  assert.equal(page.document.querySelector('.ai-budget-heading h3').textContent, HOSTILE);
  assert.equal(page.document.querySelector('.ai-budget-help').textContent, HOSTILE);
});

test('getEditorValue reads a control by id and gives empty text for a missing one or a non-control', async () => {
  const page = await panelPage('<input id="a" value="typed"><select id="b"><option value="male" selected>M</option></select><div id="c">text</div>');
  assert.deepEqual(['a', 'b', 'c', 'missing'].map((id) => page.getEditorValue(id)), ['typed', 'male', '', '']);
});

// The persona editor as it will be built: simple controls for the name, gender and
// pronouns, and Markdown editor sections with the panel's options for the three details.
const PERSONA_DETAIL_FIELDS = ['personaPhysicalDescription', 'personaPersonalityBackground', 'personaExtraDetails'];

async function personaEditorPage({ withPanel = true } = {}) {
  const page = await panelPage();
  const sections = PERSONA_DETAIL_FIELDS.map((id) =>
    page.buildMarkdownEditorSection(id, id, '', 4, '', true, page.getPersonaEditorOptions(id))).join('');
  page.document.getElementById('page').innerHTML = (withPanel ? page.buildPersonaEditorBudgetPanel() : '')
    + '<input id="personaName"><input id="personaPronouns"><input id="personaCustomGender">'
    + '<select id="personaGender"><option value="">Not set</option><option value="male">Male</option>'
    + '<option value="custom">Custom</option></select>'
    + sections;
  return page;
}

test('persona panel: starts at zero with its introduction, then follows the typed fields', async () => {
  const page = await personaEditorPage();
  assert.deepEqual(readPanel(page, '#personaBudgetPanel'), {
    total: '0 / 8,000 characters',
    help: 'Persona name, gender, pronouns, and all persona detail fields count toward this total whenever the persona is selected in a chat.',
    near: false,
    over: false,
  });
  assert.equal(page.document.querySelector('#personaBudgetPanel h3').textContent, 'Persona AI Budget');

  page.updatePersonaBudget();
  // An unset gender still costs the words "Not specified".
  assert.equal(readPanel(page, '#personaBudgetPanel').total, '13 / 8,000 characters');

  type(page, 'personaName', 'Rin');
  type(page, 'personaPronouns', 'she/her');
  type(page, 'personaPhysicalDescription', 'x'.repeat(1200));
  assert.deepEqual(readPanel(page, '#personaBudgetPanel'), {
    total: '1,223 / 8,000 characters',
    help: "Safe for Mirrowvale's included local AI. Name, gender, and pronouns are included in this total.",
    near: false,
    over: false,
  });
  assert.deepEqual(readCounter(page, 'personaPhysicalDescriptionCounter'), { text: '1,200 characters', over: false });
  assert.deepEqual(readCounter(page, 'personaExtraDetailsCounter'), { text: '0 characters', over: false });

  const gender = page.document.getElementById('personaGender');
  gender.value = 'custom';
  type(page, 'personaCustomGender', 'Nonbinary');
  page.updatePersonaBudget();
  assert.equal(readPanel(page, '#personaBudgetPanel').total, '1,219 / 8,000 characters');
});

test('persona panel: near the limit at 85 %, over it past 8,000, with the problem text', async () => {
  const page = await personaEditorPage();
  type(page, 'personaPhysicalDescription', 'x'.repeat(6800 - 13));
  assert.deepEqual([readPanel(page, '#personaBudgetPanel').near, readPanel(page, '#personaBudgetPanel').over], [true, false]);

  type(page, 'personaPersonalityBackground', 'y'.repeat(1300));
  assert.deepEqual(readPanel(page, '#personaBudgetPanel'), {
    total: '8,100 / 8,000 characters',
    help: "Too large for Mirrowvale's included local AI. Persona Total is 8,100 / 8,000 characters.",
    near: false,
    over: true,
  });
  // Each field alone is within 8,000, so no counter is marked.
  assert.deepEqual(PERSONA_DETAIL_FIELDS.map((id) => readCounter(page, id + 'Counter').over), [false, false, false]);
});

test('persona panel: only a single field above 8,000 by itself marks its counter', async () => {
  const page = await personaEditorPage();
  page.document.getElementById('personaExtraDetails').value = 'z'.repeat(8001);
  page.updatePersonaBudget();
  assert.deepEqual(readCounter(page, 'personaExtraDetailsCounter'), { text: '8,001 characters', over: true });
  assert.deepEqual(readCounter(page, 'personaPhysicalDescriptionCounter'), { text: '0 characters', over: false });
});

test('persona editor options: the limit, the counter beside the field and the update by name', async () => {
  const page = await personaEditorPage();
  assert.deepEqual({ ...page.getPersonaEditorOptions('personaExtraDetails') }, {
    maxLength: 8000, counterId: 'personaExtraDetailsCounter', inputAction: 'updatePersonaBudget',
  });
  assert.equal(page.document.getElementById('personaExtraDetails').getAttribute('maxlength'), '8000');
});

test('persona panel: with only the panel on the page, missing controls count as empty', async () => {
  const page = await panelPage();
  page.document.getElementById('page').innerHTML = page.buildPersonaEditorBudgetPanel();
  page.updatePersonaBudget();
  assert.equal(readPanel(page, '#personaBudgetPanel').total, '13 / 8,000 characters');
});

async function scenarioEditorPage(details, { withPanel = true } = {}) {
  const page = await panelPage();
  page.document.getElementById('page').innerHTML = (withPanel ? page.buildScenarioEditorBudgetPanel() : '')
    + page.buildMarkdownEditorSection('Scenario Details', 'scenarioDetails', details, 8, '', true, page.getScenarioEditorOptions());
  return page;
}

test('scenario panel: starts at zero with its introduction', async () => {
  const page = await scenarioEditorPage('');
  assert.deepEqual(readPanel(page, '#scenarioBudgetPanel'), {
    total: '0 / 8,000 characters',
    help: 'Only Scenario Details are sent to the AI. The Scenario Name and Scenario Image stay in your Mirrowvale library for your own reference.',
    near: false,
    over: false,
  });
  assert.equal(page.document.querySelector('#scenarioBudgetPanel h3').textContent, 'Scenario Details Budget');
  assert.equal(page.document.getElementById('scenarioDetails').getAttribute('maxlength'), '8000');
});

test('scenario panel: older details of 8,001 characters show over the limit, and typing brings them back', async () => {
  const page = await scenarioEditorPage('z'.repeat(8001));
  page.updateScenarioBudget();
  assert.deepEqual(readCounter(page, 'scenarioDetailsCounter'), { text: '8,001 / 8,000 characters', over: true });
  assert.deepEqual(readPanel(page, '#scenarioBudgetPanel'), {
    total: '8,001 / 8,000 characters',
    help: 'Too large for Mirrowvale. Scenario Details are 8,001 / 8,000 characters.',
    near: false,
    over: true,
  });

  type(page, 'scenarioDetails', 'z'.repeat(6800));
  assert.deepEqual(readCounter(page, 'scenarioDetailsCounter'), { text: '6,800 / 8,000 characters', over: false });
  assert.deepEqual(readPanel(page, '#scenarioBudgetPanel'), {
    total: '6,800 / 8,000 characters',
    help: 'Only Scenario Details are sent to the AI when this scenario is selected. Scenario Name and Scenario Image are never sent to the model.',
    near: true,
    over: false,
  });

  type(page, 'scenarioDetails', 'A harbour town.');
  assert.deepEqual([readPanel(page, '#scenarioBudgetPanel').near, readPanel(page, '#scenarioBudgetPanel').over], [false, false]);
});

test('scenario panel: a missing details field counts as empty', async () => {
  const page = await panelPage();
  page.document.getElementById('page').innerHTML = page.buildScenarioEditorBudgetPanel() + '<p id="scenarioDetailsCounter"></p>';
  page.updateScenarioBudget();
  assert.equal(readPanel(page, '#scenarioBudgetPanel').total, '0 / 8,000 characters');
  assert.equal(readCounter(page, 'scenarioDetailsCounter').text, '0 / 8,000 characters');
});

for (const c of [
  { name: 'persona', open: () => personaEditorPage({ withPanel: false }), update: 'updatePersonaBudget', counter: 'personaExtraDetailsCounter' },
  { name: 'scenario', open: () => scenarioEditorPage('z'.repeat(9000), { withPanel: false }), update: 'updateScenarioBudget', counter: 'scenarioDetailsCounter' },
]) {
  test(`${c.name} panel: its update on a page without the panel changes nothing`, async () => {
    const page = await c.open();
    const before = page.document.getElementById('page').innerHTML;
    assert.doesNotThrow(() => page[c.update]());
    assert.equal(page.document.getElementById('page').innerHTML, before);
    assert.equal(page.document.getElementById(c.counter).textContent, '');

    const empty = await panelPage();
    assert.doesNotThrow(() => empty[c.update]());
  });
}
