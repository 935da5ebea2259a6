// Saving and deleting scenarios: the record that reaches the library file, the refusals,
// the undo of a failed save, repeated starts, and the references a deletion clears.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const IMAGE = 'data:image/png;base64,iVBORw0KGgo=';
const CABIN = { id: 'scenario-cabin', name: 'Snowbound Cabin', imageData: IMAGE, details: 'Deep snow.', legacy: 'dropped' };
const OFFICE = { id: 'scenario-office', name: 'Office After Hours', imageData: '', details: 'Late shift.' };
const SAVE_FAILURE = 'Mirrowvale could not save this scenario to its library file. No changes were kept.\n\n';

async function openScenarios({ scenarios = [CABIN, OFFICE], ...library } = {}) {
  const studio = await openCharacterStudio(library);
  studio.page.setScenarios(JSON.parse(JSON.stringify(scenarios)));
  studio.saves = () => studio.calls.filter((call) => call.name === 'save_app_data').length;
  return studio;
}

// A save that waits until the test lets it finish, as the file write of the app does.
function heldSave(studio) {
  const held = {};
  studio.saveAnswer = () => new Promise((resolve, reject) => Object.assign(held, { resolve, reject }));
  return held;
}

test('refused saves name the first problem, save nothing and leave the editor as it was', async () => {
  const cases = [
    { name: 'blank name', values: ['   ', 'Details.'], alert: 'Please enter a scenario name first.' },
    { name: 'blank name and details', values: ['', ''], alert: 'Please enter a scenario name first.' },
    { name: 'blank details', values: ['Cabin', ' \n\t '], alert: 'Please add Scenario Details before saving.' },
    {
      name: 'details too long',
      values: ['Cabin', 'x'.repeat(8001)],
      alert: 'Scenario Details are too long for Mirrowvale.\n\nScenario Details are 8,001 / 8,000 characters.',
    },
  ];
  for (const { name, values, alert } of cases) {
    for (const open of ['create', 'edit']) {
      const studio = await openScenarios();
      if (open === 'create') studio.page.showCreateScenario();
      else studio.page.showEditScenario(0);
      studio.type('#scenarioName', values[0]);
      studio.type('#scenarioDetails', values[1]);
      studio.click('#scenarioSaveButton');
      await studio.settle();
      assert.deepEqual(studio.alerts, [alert], `${name}, ${open}`);
      assert.equal(studio.saves(), 0);
      assert.deepEqual(studio.page.scenarios.map((scenario) => scenario.id), ['scenario-cabin', 'scenario-office']);
      assert.equal(studio.$('#scenarioName').value, values[0]);
      assert.equal(studio.$('#scenarioDetails').value, values[1]);
      assert.equal(studio.$('#scenarioSaveButton').disabled, false);
    }
  }
});

test('a new scenario is saved with exactly its four members, trimmed, and its details page opens', async () => {
  const studio = await openScenarios();
  studio.page.showCreateScenario();
  studio.page.setSelectedScenarioImageData(IMAGE);
  studio.type('#scenarioName', `  ${HOSTILE}  `);
  studio.type('#scenarioDetails', '\n  ## Premise\nA *storm* closes the pass.  \n');
  studio.click('#scenarioSaveButton');
  await studio.settle();

  const saved = studio.page.scenarios[2];
  assert.deepEqual(Object.keys(saved), ['id', 'name', 'imageData', 'details']);
  assert.match(saved.id, /^scenario-[0-9a-z]+-[0-9a-z]{1,7}$/);
  assert.deepEqual({ ...saved, id: '' }, { id: '', name: HOSTILE, imageData: IMAGE, details: '## Premise\nA *storm* closes the pass.' });
  assert.deepEqual(studio.savedLibraries().at(-1).scenarios[2], saved);
  assert.deepEqual(studio.alerts, [`${HOSTILE} was saved!`]);
  assert.equal(studio.page.editingScenarioIndex, null);
  assert.equal(studio.$('.scenario-details-page').getAttribute('data-scenario-index'), '2');
  assert.equal(studio.$('#page h2').textContent, HOSTILE);
  assert.equal(studio.document.querySelectorAll('#page [onerror]').length, 0);
});

test('an edited scenario keeps its id, place and image when none is chosen, and drops members it does not define', async () => {
  const studio = await openScenarios();
  studio.page.showEditScenario(0);
  studio.type('#scenarioName', 'Snowbound Lodge');
  studio.type('#scenarioDetails', 'Deeper snow.');
  studio.clickText('#page button', 'Save Changes');
  await studio.settle();

  assert.deepEqual(studio.page.scenarios, [
    { id: 'scenario-cabin', name: 'Snowbound Lodge', imageData: IMAGE, details: 'Deeper snow.' },
    OFFICE,
  ]);
  assert.deepEqual(studio.savedLibraries().at(-1).scenarios, studio.page.scenarios);
  assert.deepEqual(studio.alerts, ['Snowbound Lodge was updated!']);
  assert.equal(studio.$('.scenario-details-page').getAttribute('data-scenario-index'), '0');
});

test('a failed save takes back exactly its own record; a scenario added meanwhile stays', async () => {
  const cases = [
    { open: 'create', expected: ['scenario-phone', 'scenario-cabin', 'scenario-office'], stored: null },
    { open: 'edit', expected: ['scenario-phone', 'scenario-cabin', 'scenario-office'], stored: CABIN },
  ];
  for (const { open, expected, stored } of cases) {
    const studio = await openScenarios();
    if (open === 'create') studio.page.showCreateScenario();
    else studio.page.showEditScenario(0);
    studio.type('#scenarioName', 'Harbour Night');
    studio.type('#scenarioDetails', 'Fog on the quay.');
    const held = heldSave(studio);
    studio.click('#scenarioSaveButton');
    await studio.settle();
    // Another change lands while the file is written: a scenario put in front of the list.
    studio.page.scenarios.unshift({ id: 'scenario-phone', name: 'From the phone', imageData: '', details: 'x' });
    held.reject('The disk is full.');
    await studio.settle();

    assert.deepEqual(studio.page.scenarios.map((scenario) => scenario.id), expected, open);
    if (stored) assert.deepEqual(studio.page.scenarios[1], stored);
    assert.deepEqual(studio.alerts, [SAVE_FAILURE + 'The disk is full.']);
    assert.equal(studio.$('#scenarioName').value, 'Harbour Night');
    assert.equal(studio.$('#scenarioSaveButton').disabled, false);
  }
});

test('a second click while the save runs adds nothing: one record, one save, the button disabled meanwhile', async () => {
  const studio = await openScenarios({ scenarios: [] });
  studio.page.showCreateScenario();
  studio.type('#scenarioName', 'Pride Festival');
  studio.type('#scenarioDetails', 'Music and crowds.');
  const held = heldSave(studio);
  studio.click('#scenarioSaveButton');
  await studio.settle();
  assert.equal(studio.$('#scenarioSaveButton').disabled, true);
  studio.page.saveScenario();
  await studio.settle();
  held.resolve(null);
  await studio.settle();

  assert.deepEqual(studio.page.scenarios.map((scenario) => scenario.name), ['Pride Festival']);
  assert.equal(studio.saves(), 1);
  assert.deepEqual(studio.alerts, ['Pride Festival was saved!']);
});

// Two characters' conversations, an older plain message list, a missing slot and a
// collection without conversations, all around the scenario that goes.
const CHATS = [
  {
    activeChatId: 'chat-a1',
    conversations: [
      { id: 'chat-a1', title: 'One', messages: [], scenarioId: 'scenario-cabin' },
      { id: 'chat-a2', title: 'Two', messages: [], scenarioId: 'scenario-office' },
    ],
  },
  { activeChatId: 'chat-b1', conversations: [{ id: 'chat-b1', title: 'Three', messages: [], scenarioId: 'scenario-cabin' }] },
  [{ role: 'user', text: 'older list' }],
  null,
  { activeChatId: '' },
];
const CHARACTERS = CHATS.map((_, index) => ({ name: `Character ${index}` }));

test('deleting asks first; declining changes nothing and saves nothing', async () => {
  const studio = await openScenarios({ characters: CHARACTERS, chats: CHATS });
  studio.page.showScenarioDetails(0);
  studio.confirmAnswer = false;
  studio.clickText('#page button', 'Delete Scenario');

  assert.deepEqual(studio.confirms, [
    'Delete the scenario "Snowbound Cabin"? Chats using it will return to that character\'s built-in Scenario. This cannot be undone.',
  ]);
  assert.equal(studio.page.scenarios.length, 2);
  assert.equal(studio.page.chats[0].conversations[0].scenarioId, 'scenario-cabin');
  assert.equal(studio.saves(), 0);
  assert.equal(studio.$('#page h2').textContent, 'Snowbound Cabin');
});

// Deletes the cabin (index 0) while the Profile's default and the Test Chat name `inUse`.
async function deleteCabinWhileUsing(inUse) {
  const studio = await openScenarios({
    characters: CHARACTERS,
    chats: CHATS,
    profile: { profileId: 'profile-current-user-0001', defaultScenarioId: inUse },
  });
  const testChat = { scenarioId: inUse, messages: [] };
  studio.page.setCharacterEditorTestChat(testChat);
  studio.page.deleteScenario('0');
  await studio.settle();
  return { studio, testChat, saved: studio.savedLibraries() };
}

test('deleting clears every reference to the scenario in one save and shows the library', async () => {
  const { studio, testChat, saved } = await deleteCabinWhileUsing('scenario-cabin');

  assert.equal(saved.length, 1, 'one save for the whole deletion');
  const [library] = saved;
  assert.deepEqual(library.scenarios, [OFFICE]);
  assert.deepEqual(library.chats[0].conversations.map((conversation) => conversation.scenarioId), ['', 'scenario-office']);
  assert.equal(library.chats[1].conversations[0].scenarioId, '');
  assert.deepEqual(library.chats.slice(2), CHATS.slice(2));
  assert.equal(library.profile.defaultScenarioId, '');
  assert.equal(library.profile.profileId, 'profile-current-user-0001');
  assert.equal(testChat.scenarioId, '');
  assert.deepEqual(studio.alerts, ['Snowbound Cabin was deleted.']);
  assert.equal(studio.$('#page h2').textContent, 'Scenario Library');
  assert.deepEqual(studio.$$('.scenario-card h3').map((heading) => heading.textContent), ['Office After Hours']);
});

test('deleting one scenario keeps the selections and the default that name another', async () => {
  const { testChat, saved: [library] } = await deleteCabinWhileUsing('scenario-office');
  assert.equal(library.profile.defaultScenarioId, 'scenario-office');
  assert.equal(library.chats[0].conversations[1].scenarioId, 'scenario-office');
  assert.equal(testChat.scenarioId, 'scenario-office');
});

test('a failed deletion save leaves the scenario deleted in the page', async () => {
  const studio = await openScenarios();
  studio.saveAnswer = () => Promise.reject('The disk is full.');
  studio.page.deleteScenario(1);
  await studio.settle();
  assert.deepEqual(studio.page.scenarios.map((scenario) => scenario.id), ['scenario-cabin']);
  assert.deepEqual(studio.alerts, ['Office After Hours was deleted.']);
});
