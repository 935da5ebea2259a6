// Persona and Scenario records: normalisers, start-up repair, lookups and card texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
// The pure record functions, read by name from the tables below.
import * as records from '../../ui/desktop/scripts/library/personas-scenarios.js';
import { copy, settle } from './support/waits.js';
import { fakeBridge } from './support/fake-bridge.js';

const PERSONA_ID = /^persona-[0-9a-z]+-[0-9a-z]{1,7}$/;
const SCENARIO_ID = /^scenario-[0-9a-z]+-[0-9a-z]{1,7}$/;

// Compares a record with its expected JSON, keys in order; an expected id given as a
// pattern stands for a freshly made id.
function assertRecord(actual, expected, message) {
  const record = copy(actual);
  assert.deepEqual(Object.keys(record), Object.keys(expected), message);
  if (expected.id instanceof RegExp) {
    assert.match(record.id, expected.id, message);
    assert.deepEqual({ ...record, id: null }, { ...expected, id: null }, message);
  } else {
    assert.deepEqual(record, expected, message);
  }
}

// Picture sources a record must not keep: showing one would make the page fetch or run it.
const FOREIGN_IMAGE_SOURCES = [
  'http://example.com/ava.png', 'https://example.com/ava.png', 'file:///home/ava/ava.png', 'images/ava.png',
  '../ava.png', 'javascript:alert(1)', ' JAVASCRIPT:alert(1)', 'data:text/html,<script>alert(1)</script>',
];
const UPPER_CASE_IMAGE = 'DATA:IMAGE/PNG;BASE64,AA';

const EMPTY_PERSONA = {
  id: PERSONA_ID, name: '', imageData: '', gender: '', customGender: '', pronouns: '',
  physicalDescription: '', personalityBackground: '', extraDetails: '',
};

test('normalizePersona rebuilds every stored shape as the nine persona keys', () => {
  const rows = [
    ['a current record keeps its values; unknown keys are dropped',
      { extra: true, id: 'persona-abc-123', name: 'Ava', imageData: 'data:image/png;base64,AA', gender: 'female',
        customGender: '', pronouns: 'she/her', physicalDescription: ' Tall.\n', personalityBackground: 'Calm',
        extraDetails: 'Likes tea' },
      { id: 'persona-abc-123', name: 'Ava', imageData: 'data:image/png;base64,AA', gender: 'female',
        customGender: '', pronouns: 'she/her', physicalDescription: ' Tall.\n', personalityBackground: 'Calm',
        extraDetails: 'Likes tea' }],
    ['custom gender in capitals keeps its trimmed text; names and pronouns are trimmed, descriptions not',
      { id: '  x  ', name: '  Rowan ', gender: ' CUSTOM ', customGender: '  nonbinary  ', pronouns: ' they ',
        extraDetails: '  spaced  ' },
      { ...EMPTY_PERSONA, id: 'x', name: 'Rowan', gender: 'custom', customGender: 'nonbinary', pronouns: 'they',
        extraDetails: '  spaced  ' }],
    ['a custom gender text is dropped unless the gender is custom',
      { id: 'p1', name: 'Max', gender: 'male', customGender: 'demiboy' },
      { ...EMPTY_PERSONA, id: 'p1', name: 'Max', gender: 'male' }],
    ['an unknown gender reads as none',
      { id: 'p2', name: 'Kit', gender: 'other', customGender: 'x' },
      { ...EMPTY_PERSONA, id: 'p2', name: 'Kit' }],
    ['a numeric id and name keep their text form; wrong-typed fields read loosely',
      { id: 42, name: 7, imageData: 5, gender: true, pronouns: 0, physicalDescription: 12,
        personalityBackground: false, extraDetails: null },
      { ...EMPTY_PERSONA, id: '42', name: '7', physicalDescription: '12' }],
    ['fields under older names are not carried over',
      { title: 'Old', description: 'old text', avatar: 'data:x' },
      EMPTY_PERSONA],
    ...FOREIGN_IMAGE_SOURCES.map((source) => [`a picture that is not a data image is dropped: ${source}`,
      { id: 'p3', name: 'Ava', imageData: source }, { ...EMPTY_PERSONA, id: 'p3', name: 'Ava' }]),
    ['a data image in capitals is kept', { id: 'p3', name: 'Ava', imageData: UPPER_CASE_IMAGE },
      { ...EMPTY_PERSONA, id: 'p3', name: 'Ava', imageData: UPPER_CASE_IMAGE }],
    ['a blank id is replaced', { id: '   ', name: 'Ava' }, { ...EMPTY_PERSONA, name: 'Ava' }],
    ['zero as an id is replaced', { id: 0, name: 'Ava' }, { ...EMPTY_PERSONA, name: 'Ava' }],
    ['missing', undefined, EMPTY_PERSONA],
    ['null', null, EMPTY_PERSONA],
    ['text', 'Ava', EMPTY_PERSONA],
    ['a list', ['Ava', 'female'], EMPTY_PERSONA],
  ];
  for (const [name, stored, expected] of rows) {
    assertRecord(records.normalizePersona(stored), expected, name);
  }
});

const EMPTY_SCENARIO = { id: SCENARIO_ID, name: '', imageData: '', details: '' };

test('normalizeScenario rebuilds every stored shape as the four scenario keys', () => {
  const rows = [
    ['a current record keeps its values; details stay untrimmed',
      { id: 'scenario-1', name: ' Tavern ', imageData: 'data:image/png;base64,AA', details: '\n**Night** {{user}}\n',
        tags: ['x'] },
      { id: 'scenario-1', name: 'Tavern', imageData: 'data:image/png;base64,AA', details: '\n**Night** {{user}}\n' }],
    ['wrong-typed fields read loosely', { id: 3.5, name: true, imageData: {}, details: 0 },
      { id: '3.5', name: 'true', imageData: '', details: '' }],
    ...FOREIGN_IMAGE_SOURCES.map((source) => [`a picture that is not a data image is dropped: ${source}`,
      { id: 's1', name: 'Inn', imageData: source }, { ...EMPTY_SCENARIO, id: 's1', name: 'Inn' }]),
    ['a data image in capitals is kept', { id: 's1', name: 'Inn', imageData: UPPER_CASE_IMAGE },
      { ...EMPTY_SCENARIO, id: 's1', name: 'Inn', imageData: UPPER_CASE_IMAGE }],
    ['fields under older names are not carried over', { title: 'Inn', description: 'rain' }, EMPTY_SCENARIO],
    ['an empty id is replaced', { id: '', name: 'Inn' }, { ...EMPTY_SCENARIO, name: 'Inn' }],
    ['a number entry', 12, EMPTY_SCENARIO],
    ['null', null, EMPTY_SCENARIO],
  ];
  for (const [name, stored, expected] of rows) {
    assertRecord(records.normalizeScenario(stored), expected, name);
  }
});

test('fresh ids carry their kind, the time in base 36 and a random part, and differ', () => {
  for (const [make, pattern] of [['makePersonaId', PERSONA_ID], ['makeScenarioId', SCENARIO_ID]]) {
    const before = Date.now();
    const ids = Array.from({ length: 50 }, () => records[make]());
    const after = Date.now();
    for (const id of ids) {
      assert.match(id, pattern);
      const time = parseInt(id.split('-')[1], 36);
      assert.ok(time >= before && time <= after, id);
    }
    assert.equal(new Set(ids).size, ids.length);
  }
});

test('persona gender reads as male, female or custom, in lower case', () => {
  const rows = [
    [' Female ', 'female'], ['MALE', 'male'], ['Custom', 'custom'], ['other', ''], ['', ''], [null, ''],
    [1, ''],
  ];
  for (const [value, expected] of rows) {
    assert.equal(records.normalizePersonaGender(value), expected, JSON.stringify(value));
  }
});

test('persona gender texts for the prompt and for cards', () => {
  const rows = [
    [{ gender: 'male' }, 'Male', 'Male'],
    [{ gender: 'female', customGender: 'ignored' }, 'Female', 'Female'],
    [{ gender: 'custom', customGender: '  agender ' }, 'agender', 'agender'],
    [{ gender: 'custom', customGender: '   ' }, 'Custom gender not specified', 'Custom gender not specified'],
    [{ gender: '' }, 'Not specified', 'Gender not selected'],
    [null, 'Not specified', 'Gender not selected'],
  ];
  for (const [persona, forPrompt, display] of rows) {
    assert.equal(records.getPersonaGenderForPrompt(persona), forPrompt, JSON.stringify(persona));
    assert.equal(records.getPersonaGenderDisplay(persona), display, JSON.stringify(persona));
  }
});

test('card descriptions: first text present, Markdown removed, shortened with "..."', () => {
  const a130 = 'a'.repeat(130);
  const rows = [
    ['getPersonaCardDescription', 'only extra details, without Markdown',
      { physicalDescription: '', personalityBackground: null, extraDetails: '## Notes\n**Loves** _rain_' },
      'Notes Loves rain'],
    ['getPersonaCardDescription', 'a description of blanks is the first text present, so the card text is empty',
      { physicalDescription: '', personalityBackground: '  \n ', extraDetails: 'Loves rain' }, ''],
    ['getPersonaCardDescription', 'physical description comes first',
      { physicalDescription: 'Tall', personalityBackground: 'Calm', extraDetails: 'x' }, 'Tall'],
    ['getPersonaCardDescription', 'no details', { name: 'Ava' }, 'No persona details added yet.'],
    ['getPersonaCardDescription', 'exactly 130 characters are shown whole', { extraDetails: a130 }, a130],
    ['getPersonaCardDescription', '131 characters are cut to 130', { extraDetails: a130 + 'b' }, a130 + '...'],
    ['getPersonaCardDescription', 'the cut text is trimmed before "..."',
      { extraDetails: 'a'.repeat(129) + ' bb' }, 'a'.repeat(129) + '...'],
    ['getPersonaCardDescription', 'a cut never splits an emoji',
      { extraDetails: 'a'.repeat(129) + '😀b' }, 'a'.repeat(129) + '...'],
    ['getScenarioCardDescription', 'empty details', { name: 'Inn', details: '' }, 'No Scenario Details added yet.'],
    ['getScenarioCardDescription', 'missing details', { name: 'Inn' }, 'No Scenario Details added yet.'],
    ['getScenarioCardDescription', 'details of blanks are not empty', { details: ' \n ' }, ''],
    ['getScenarioCardDescription', 'details without Markdown', { details: '> *Rain* at the `inn`' }, 'Rain at the inn'],
    ['getScenarioCardDescription', '161 characters are cut to 160',
      { details: 'd'.repeat(161) }, 'd'.repeat(160) + '...'],
  ];
  for (const [fn, name, record, expected] of rows) {
    assert.equal(records[fn](record), expected, `${fn}: ${name}`);
  }
});

test('lookups by id compare ids as text and skip entries that are not records', async () => {
  const page = await loadPage();
  page.setPersonas([null, 'persona-a', 7, { id: 'persona-a', name: 'First' }, { id: 'persona-a', name: 'Second' },
    { id: '42', name: 'Numbered' }]);
  page.setScenarios([[], { id: 'scenario-a', name: 'Inn' }]);
  const name = (record) => (record ? record.name : null);
  const rows = [
    ['getPersonaById', 'persona-a', 'First'],
    ['getPersonaById', 42, 'Numbered'],
    ['getPersonaById', 'persona-b', null],
    ['getPersonaById', '', null],
    ['getPersonaById', undefined, null],
    ['getScenarioById', 'scenario-a', 'Inn'],
    ['getScenarioById', null, null],
    ['getConversationPersona', { personaId: 'persona-a' }, 'First'],
    ['getConversationPersona', { personaId: '' }, null],
    ['getConversationPersona', null, null],
    ['getConversationScenario', { scenarioId: 'scenario-a' }, 'Inn'],
    ['getConversationScenario', { scenarioId: 'scenario-gone' }, null],
    ['getConversationScenario', undefined, null],
  ];
  for (const [fn, argument, expected] of rows) {
    assert.equal(name(page[fn](argument)), expected, `${fn}(${JSON.stringify(argument)})`);
  }
});

test('start-up pass over personas: unnamed dropped, repeated ids renamed, first keeps its id', async () => {
  const page = await loadPage();
  page.setPersonas([
    { id: 'persona-a', name: 'First', gender: 'FEMALE', notes: 'dropped' },
    'not a record',
    { id: 'persona-a', name: 'Second' },
    { id: 'persona-gone', name: '   ' },
    { id: 9, name: 'Numbered' },
    { name: 'No id' },
    { id: 'persona-a', name: 'Third' },
    null,
  ]);
  page.migrateSavedPersonas();
  const kept = copy(page.personas);
  assert.deepEqual(kept.map((persona) => persona.name), ['First', 'Second', 'Numbered', 'No id', 'Third']);
  assertRecord(kept[0], { ...EMPTY_PERSONA, id: 'persona-a', name: 'First', gender: 'female' });
  assert.equal(kept[2].id, '9');
  for (const index of [1, 3, 4]) assert.match(kept[index].id, PERSONA_ID);
  assert.equal(new Set(kept.map((persona) => persona.id)).size, kept.length);

  const shown = (personaId) => {
    const persona = page.getConversationPersona({ personaId });
    return persona ? persona.name : null;
  };
  assert.equal(shown('persona-a'), 'First');
  assert.equal(shown('persona-gone'), null);
});

test('start-up pass over scenarios follows the same rules', async () => {
  const page = await loadPage();
  page.setScenarios([
    { id: 'scenario-a', name: ' Inn ', details: ' rain ', description: 'old' },
    { id: 'scenario-a', name: 'Harbour' },
    { id: 'scenario-b', name: '' },
    5,
  ]);
  page.migrateSavedScenarios();
  const kept = copy(page.scenarios);
  assert.equal(kept.length, 2);
  assertRecord(kept[0], { id: 'scenario-a', name: 'Inn', imageData: '', details: ' rain ' });
  assertRecord(kept[1], { ...EMPTY_SCENARIO, name: 'Harbour' });
  assert.equal(page.getConversationScenario({ scenarioId: 'scenario-a' }).name, 'Inn');
  assert.equal(page.getConversationScenario({ scenarioId: 'scenario-b' }), null);
});

test('a stored list that is not a list becomes an empty one', async () => {
  const page = await loadPage();
  for (const stored of [null, { id: 'persona-a', name: 'Ava' }, 'text']) {
    page.setPersonas(copy(stored));
    page.setScenarios(copy(stored));
    page.migrateSavedPersonas();
    page.migrateSavedScenarios();
    assert.deepEqual([page.personas, page.scenarios], [[], []], JSON.stringify(stored));
  }
});

test('the start-up passes write nothing before the library has loaded, and save the result after', async () => {
  const bridge = fakeBridge({}, { otherwise: null });
  const { calls } = bridge;
  const page = await loadPage({ setup: bridge.install });
  page.setPersonas([{ id: 'p', name: 'Ava', x: 1 }, { name: '' }]);
  page.setScenarios([{ id: 's', name: 'Inn' }]);
  page.migrateSavedPersonas();
  page.migrateSavedScenarios();
  await settle();
  assert.equal(calls.length, 0);

  page.openDesktopStorageSaveQueue();
  page.migrateSavedPersonas();
  await settle();
  assert.deepEqual(calls.map((call) => call.name), ['save_app_data']);
  assert.deepEqual(calls[0].args.data.personas, [{ ...EMPTY_PERSONA, id: 'p', name: 'Ava' }]);
  assert.deepEqual(calls[0].args.data.scenarios, [{ id: 's', name: 'Inn', imageData: '', details: '' }]);
});
