'use strict';
// Chat-setting catalogs, their normalisers and option lists, the Chat Style block of the
// system prompt, and the relations between the text limits.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts } = require('./support/page-scripts');

const page = loadPageScripts(['shell/markdown.js', 'chat/chat-settings.js']);
// Top-level constants are shared between the page's scripts but are not window properties.
const constant = (name) => page.eval(name);

// Each row: [name, arguments, expected result].
function runTable(functionName, rows) {
  for (const [name, args, expected] of rows) {
    test(`${functionName}: ${name}`, () => {
      assert.equal(page[functionName](...args), expected);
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
      assert.equal(page[functionName](arg).id, expectedId);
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
  assert.equal(page.getReasoningModeInfo(true).enabled, true);
  assert.equal(page.getReasoningModeInfo(false).enabled, false);
});

// The options as a user sees them in a selector: value, text and whether it is chosen.
function renderedLustScaleOptions(selected) {
  const select = page.document.createElement('select');
  select.innerHTML = page.buildChatLustScaleOptions(selected);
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
    page.buildChatLustScaleOptions('low'),
    '<option value="low" selected>Low</option><option value="default">Default</option><option value="high">High</option>',
  );
});

const CHAT_STYLE_BLOCKS = {
  casual: [
    '## Mirrowvale Chat Style: Casual',
    'Write balanced, natural everyday roleplay with clear dialogue, believable reactions, and steady scene progression.',
    'Follow the character, Scenario, recent conversation, memories, meters, trackers, and Persistent Instructions reliably without overcomplicating the reply.',
    'Balance creativity with consistency and keep the response easy to follow.',
  ].join('\n'),
  wild: [
    '## Mirrowvale Chat Style: Wild',
    'Write with bold creative energy, strong character initiative, varied phrasing, and surprising but contextually plausible developments.',
    'Move the scene forward more readily than Casual mode and avoid overly safe, repetitive, or predictable beats.',
    'You may treat soft pacing suggestions and optional meter guidance flexibly when a stronger creative continuation fits the established character and story.',
    'Still obey explicit boundaries, consent, Canon Locks, Pinned Memories, established character facts, active Scenario facts, and any section explicitly labeled Persistent Instruction.',
  ].join('\n'),
  echo: [
    '## Mirrowvale Chat Style: Echo',
    'Prioritize immersive roleplay, distinct character voice, believable emotional continuity, and natural dialogue and action.',
    "Study the Personality Profile, Active Scenario, recent scene state, memories, meters, trackers, and Persistent Instructions before choosing the character's response.",
    "Keep the character's established mannerisms, preferences, flaws, boundaries, goals, and emotional pace present in the prose without mechanically repeating profile text.",
    'Use meters and state trackers reliably as supporting continuity, while keeping the visible reply fluid, character-driven, and story-focused.',
  ].join('\n'),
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
    assert.equal(page.buildChatStyleInstruction(modelId), CHAT_STYLE_BLOCKS[style]);
  });
}

test('every catalog and its entries are frozen, so no caller can change them', () => {
  const catalogs = ['CHAT_STYLES', 'REASONING_MODES', 'MODEL_PACKAGES', 'CONTEXT_MODES', 'RUN_MODES', 'CHAT_LUST_SCALES'];
  for (const name of catalogs) {
    const catalog = constant(name);
    assert.ok(Object.isFrozen(catalog), name);
    for (const [id, entry] of Object.entries(catalog)) {
      assert.ok(Object.isFrozen(entry), `${name}.${id}`);
      assert.equal(entry.id, id, `${name}.${id}`);
    }
  }
  page.eval('CHAT_STYLES.casual.label = "Changed"');
  assert.equal(page.getChatModelInfo('casual').label, 'Casual');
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
