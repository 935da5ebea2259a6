// Chat-setting catalogs, their normalisers and option lists, the Chat Style block of the
// system prompt, and the relations between the text limits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { golden } from './support/golden.js';
// The catalogs, their functions and the limits, read by name from the tables below.
import * as catalogs from '../../ui/desktop/scripts/library/chat-catalogs.js';
import * as textLimits from '../../ui/desktop/scripts/library/text-limits.js';
import { buildChatStyleInstruction } from '../../ui/desktop/scripts/chat/chat-style-instructions.js';

const constant = (name) => {
  if (Object.hasOwn(catalogs, name)) return catalogs[name];
  if (Object.hasOwn(textLimits, name)) return textLimits[name];
  throw new Error(`no page module exports ${name}`);
};
const { document } = new JSDOM('').window;

// Each row: [name, arguments, expected result].
function runTable(functionName, rows) {
  for (const [name, args, expected] of rows) {
    test(`${functionName}: ${name}`, () => {
      assert.equal(catalogs[functionName](...args), expected);
    });
  }
}

runTable('normalizeChatModelId', [
  ['a catalog id stays', ['echo'], 'echo'],
  ['blanks and capitals do not matter', [' Wild '], 'wild'],
  ['the old roleplay style becomes Echo', ['ROLEPLAY'], 'echo'],
  ['the old enhanced style becomes Casual', ['enhanced'], 'casual'],
  ['the old standard style becomes Casual', ['Standard'], 'casual'],
  ['an absent value', [undefined], 'casual'],
  ['null', [null], 'casual'],
  ['false', [false], 'casual'],
  ['an unknown word', ['spicy'], 'casual'],
  ['a word naming an object property', ['constructor'], 'casual'],
  ['a prototype key', ['__proto__'], 'casual'],
  ['a number', [3], 'casual'],
  ['an object', [{ id: 'wild' }], 'casual'],
]);

runTable('normalizeReasoningEnabled', [
  ['no value with the legacy id Enhanced', [undefined, 'Enhanced'], true],
  ['a stored false wins over the legacy id', [false, 'enhanced'], false],
  ['a stored true wins over the legacy id', [true, 'roleplay'], true],
  ['the text On', ['On'], true],
  ['the text off with blanks, whatever the legacy id', [' OFF ', 'enhanced'], false],
  ['the text true with the legacy id standard', ['true', 'standard'], false],
  ['no value with the legacy id roleplay', [null, 'roleplay'], false],
  ['no value and no legacy id', [undefined], false],
  ['the number 1 without a legacy id', [1], false],
  ['an unknown word with the legacy id enhanced', ['maybe', ' enhanced '], true],
]);

runTable('normalizeChatLustScale', [
  ['a catalog id stays', ['low'], 'low'],
  ['capitals with blanks around them', [' HIGH '], 'high'],
  ['an unknown word', ['spicy'], 'default'],
  ['an absent value', [undefined], 'default'],
  ['a word naming an object property', ['constructor'], 'default'],
]);

// Each row: [name, argument, expected entry id].
function runInfoTable(functionName, rows) {
  for (const [name, arg, expectedId] of rows) {
    test(`${functionName}: ${name}`, () => {
      assert.equal(catalogs[functionName](arg).id, expectedId);
    });
  }
}

runInfoTable('getChatModelInfo', [
  ['a catalog id', 'wild', 'wild'],
  ['a legacy id', 'roleplay', 'echo'],
  ['an unknown id', 'unknown', 'casual'],
]);

runInfoTable('getReasoningModeInfo', [
  ['true', true, 'on'],
  ['false', false, 'off'],
  ['anything but true', 'on', 'off'],
]);

runInfoTable('getChatLustScaleInfo', [
  ['a catalog id', 'high', 'high'],
  ['an unknown value', 42, 'default'],
]);

test('getReasoningModeInfo: the entry tells whether reasoning is on', () => {
  assert.equal(catalogs.getReasoningModeInfo(true).enabled, true);
  assert.equal(catalogs.getReasoningModeInfo(false).enabled, false);
});

// The options as a user sees them in a selector: value, text and whether it is chosen.
function renderedLustScaleOptions(selected) {
  const select = document.createElement('select');
  select.innerHTML = catalogs.buildChatLustScaleOptions(selected);
  return Array.from(select.children, (option) => [option.tagName, option.value, option.textContent, option.selected]);
}

const LOW_DEFAULT_HIGH = (chosen) => [
  ['OPTION', 'low', 'Low', chosen === 'low'],
  ['OPTION', 'default', 'Default', chosen === 'default'],
  ['OPTION', 'high', 'High', chosen === 'high'],
];

for (const [name, selected, chosen] of [
  ['a catalog id', 'high', 'high'],
  ['capitals with blanks', ' LOW ', 'low'],
  ['an unknown value selects Default', 'spicy', 'default'],
  ['an absent value selects Default', undefined, 'default'],
  ['markup in the value selects Default and adds nothing', '"><img src=x onerror=alert(1)>', 'default'],
]) {
  test(`buildChatLustScaleOptions: ${name}`, () => {
    assert.deepEqual(renderedLustScaleOptions(selected), LOW_DEFAULT_HIGH(chosen));
  });
}

test('buildChatLustScaleOptions: only the option elements, with no other attributes or wrapper', () => {
  assert.equal(
    catalogs.buildChatLustScaleOptions('low'),
    '<option value="low" selected>Low</option><option value="default">Default</option><option value="high">High</option>',
  );
});

// The Chat Style blocks are compared whole, from the same files the prompt tests read.
const CHAT_STYLE_BLOCKS = {
  casual: golden('chat-style-casual'),
  wild: golden('chat-style-wild'),
  echo: golden('chat-style-echo'),
};

for (const [name, modelId, style] of [
  ['Casual', 'casual', 'casual'],
  ['Wild with capitals', 'WILD', 'wild'],
  ['Echo', 'echo', 'echo'],
  ['the legacy id roleplay gives Echo', 'roleplay', 'echo'],
  ['the legacy id enhanced gives Casual', 'enhanced', 'casual'],
  ['an empty id gives Casual', '', 'casual'],
  ['an unknown id gives Casual', 'noir', 'casual'],
]) {
  test(`buildChatStyleInstruction: ${name}`, () => {
    assert.equal(buildChatStyleInstruction(modelId), CHAT_STYLE_BLOCKS[style]);
  });
}

test('every catalog and its entries are frozen, so no caller can change them', () => {
  const catalogNames = ['CHAT_STYLES', 'REASONING_MODES', 'MODEL_PACKAGES', 'CONTEXT_MODES', 'RUN_MODES', 'CHAT_LUST_SCALES'];
  for (const name of catalogNames) {
    const catalog = constant(name);
    assert.ok(Object.isFrozen(catalog), name);
    for (const [id, entry] of Object.entries(catalog)) {
      assert.ok(Object.isFrozen(entry), `${name}.${id}`);
      assert.equal(entry.id, id, `${name}.${id}`);
    }
  }
  // A module runs in strict mode, so a write to a frozen entry throws rather than being ignored.
  assert.throws(() => { constant('CHAT_STYLES').casual.label = 'Changed'; }, TypeError);
  assert.equal(catalogs.getChatModelInfo('casual').label, 'Casual');
});

test('each default id names an entry of its catalog', () => {
  for (const [defaultName, catalogName] of [
    ['DEFAULT_CHAT_MODEL_ID', 'CHAT_STYLES'], ['DEFAULT_MODEL_PACKAGE', 'MODEL_PACKAGES'],
    ['DEFAULT_CONTEXT_MODE', 'CONTEXT_MODES'], ['DEFAULT_RUN_MODE', 'RUN_MODES'],
    ['DEFAULT_CHAT_LUST_SCALE', 'CHAT_LUST_SCALES'],
  ]) {
    assert.ok(Object.hasOwn(constant(catalogName), constant(defaultName)), defaultName);
  }
});

test('the character field limits add up to the Character AI Budget total', () => {
  const fieldLimits = constant('CHARACTER_FIELD_LIMITS');
  assert.deepEqual(Object.keys(fieldLimits), ['physicalDescription', 'personalityProfile', 'scenario', 'greeting']);
  const sum = Object.values(fieldLimits).reduce((total, limit) => total + limit, 0);
  assert.equal(sum, constant('CHARACTER_TOTAL_CHARACTER_LIMIT'));
});

test('the prompt budgets agree with the context modes', () => {
  const modes = constant('CONTEXT_MODES');
  assert.equal(constant('PROMPT_CHARACTER_BUDGET'), modes[constant('DEFAULT_CONTEXT_MODE')].promptCharacterBudget);
  assert.equal(constant('PERFORMANCE_PROMPT_CHARACTER_BUDGET'), modes.performance.promptCharacterBudget);
  assert.equal(
    constant('PERFORMANCE_PROMPT_WARNING_THRESHOLD'),
    Math.floor(constant('PERFORMANCE_PROMPT_CHARACTER_BUDGET') * 0.85),
  );
  for (const mode of Object.values(modes)) {
    assert.ok(mode.label.includes(` \u2014 ${mode.contextSize / 1024}K Context`), mode.id);
  }
});
