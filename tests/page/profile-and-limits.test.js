// The Profile normaliser, the chat-setting normalisers it uses, and cutting text to a limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { cutToCharacterLimit } from '../../ui/desktop/scripts/shell/text-cut.js';
// The chat-setting normalisers, read by name from the table below.
import * as catalogs from '../../ui/desktop/scripts/library/chat-catalogs.js';
import { normalizeProfileId, normalizeProfilePreferences } from '../../ui/desktop/scripts/library/profile.js';
import { setPersonas, setScenarios } from '../../ui/desktop/scripts/library/library-state.js';

// The Profile normaliser keeps a default persona or scenario only when it exists. These
// lists are set once here and never changed.
setPersonas([{ id: 'persona-1' }]);
setScenarios([{ id: 'scenario-1' }]);

const CUTS = [
  ['short text stays', 'abc', 5, 'abc'],
  ['exact limit', 'abcde', 5, 'abcde'],
  ['plain cut', 'abcdef', 4, 'abcd'],
  ['cut inside an emoji drops the whole emoji', 'ab😀cd', 3, 'ab'],
  ['cut right after an emoji keeps it', 'ab😀cd', 4, 'ab😀'],
  ['zero', 'abc', 0, ''],
  ['not a number', 'abc', 'x', ''],
];

for (const [name, text, limit, expected] of CUTS) {
  test(`text is cut to its limit without splitting a character made of two code units: ${name}`, () => {
    assert.equal(cutToCharacterLimit(text, limit), expected, name);
  });
}

const NORMALISER_CALLS = [
  ['normalizeChatModelId', [' Wild '], 'wild'],
  ['normalizeChatModelId', ['ROLEPLAY'], 'echo'],
  ['normalizeChatModelId', ['enhanced'], 'casual'],
  ['normalizeChatModelId', [undefined], 'casual'],
  ['normalizeReasoningEnabled', [undefined, 'Enhanced'], true],
  ['normalizeReasoningEnabled', [false, 'enhanced'], false],
  ['normalizeReasoningEnabled', ['On'], true],
  ['normalizeReasoningEnabled', ['true', 'standard'], false],
  ['normalizeChatLustScale', [' HIGH '], 'high'],
  ['normalizeChatLustScale', ['spicy'], 'default'],
];

for (const [name, args, expected] of NORMALISER_CALLS) {
  test(`chat-setting normalisers map old and odd values onto the catalogs: ${name + '(' + JSON.stringify(args) + ')'}`, () => {
    assert.equal(catalogs[name](...args), expected, `${name}(${JSON.stringify(args)})`);
  });
}

test('the Profile normaliser keeps known keys in order and repairs the rest', () => {
  const profile = normalizeProfilePreferences({
    defaultModelId: 'enhanced', defaultPersonaId: 'persona-1', defaultScenarioId: 'gone', modelPackage: ' LITE ',
    contextMode: 'turbo', runMode: 'CPU', exportFolderPath: '  /home/ava/exports ', startupAnimationEnabled: 'false',
    checkForUpdatesOnLaunch: false, profileId: 'profile-abcdefghijkl', creatorId: '  ' + 'x'.repeat(70),
    ageVerificationConfirmed: 'yes', ageVerificationConfirmedAt: '2026-01-01T00:00:00.000Z', extra: 1,
  });
  assert.deepEqual(profile, {
    defaultModelId: 'casual', defaultReasoningEnabled: true, defaultPersonaId: 'persona-1', defaultScenarioId: '',
    defaultLustScale: 'default', modelPackage: 'lite', contextMode: 'default', runMode: 'cpu',
    exportFolderPath: '/home/ava/exports', startupAnimationEnabled: true, checkForUpdatesOnLaunch: false,
    profileId: 'profile-abcdefghijkl', creatorId: 'x'.repeat(64), ageVerificationConfirmed: false,
    ageVerificationConfirmedAt: '2026-01-01T00:00:00.000Z',
  });
});

test('a Profile without a valid id gets a fresh private one', () => {
  for (const stored of [undefined, null, 'text', [], { profileId: 'profile-short' }, { profileId: 'user-abcdefghijklmnop' }]) {
    const first = normalizeProfilePreferences(stored).profileId;
    const second = normalizeProfilePreferences(stored).profileId;
    assert.match(first, /^profile-[0-9a-f-]{36}$/, JSON.stringify(stored));
    assert.notEqual(first, second);
  }
});

test('before the library loads the Profile has the built-in defaults', async () => {
  const { profilePreferences: profile } = await loadPage();
  assert.deepEqual([profile.defaultModelId, profile.modelPackage, profile.contextMode, profile.runMode],
    ['casual', 'standard', 'default', 'gpu']);
});

test('a stored profile id is checked without regard to letter case, and kept trimmed', () => {
  const cases = [
    ['a prefix in capitals followed by 12 digits stays', 'PROFILE-123456789012', 'PROFILE-123456789012'],
    ['mixed case after the prefix stays', 'profile-AbCdEf-123456', 'profile-AbCdEf-123456'],
    ['blanks around a valid id are trimmed', '  profile-abcdefghijkl  ', 'profile-abcdefghijkl'],
  ];
  for (const [name, stored, expected] of cases) {
    assert.equal(normalizeProfilePreferences({ profileId: stored }).profileId, expected, name);
    assert.equal(normalizeProfileId(stored), expected, name);
  }
  for (const stored of ['profile-abc', 'PROFILE-12345678901', 'profile-abcdefghijkl!', 'profile_abcdefghijklm']) {
    assert.notEqual(normalizeProfileId(stored), stored.trim(), stored);
    assert.match(normalizeProfileId(stored), /^profile-[0-9a-f-]{36}$/, stored);
  }
});

const RUNTIME_PROFILES = [
  { name: 'the defaults', profile: {}, expected: ['standard', 'default', 'gpu', 70000, 10, 12000] },
  { name: 'Performance on the processor', profile: { contextMode: 'performance', runMode: 'cpu' }, expected: ['standard', 'performance', 'cpu', 35000, 5, 6000] },
  { name: 'Lite', profile: { modelPackage: 'lite' }, expected: ['lite', 'default', 'gpu', 70000, 5, 6000] },
];

for (const c of RUNTIME_PROFILES) {
  test(`the runtime getters follow the Profile, and Lite always gets the short continuity window: ${c.name}`, async () => {
    const page = await loadPage();
    page.setProfilePreferences({ ...c.profile });
    const seen = ['getActiveModelPackage', 'getActiveContextMode', 'getActiveRunMode', 'getActivePromptCharacterBudget',
      'getActiveContinuityMessageCount', 'getActiveContinuityCharacterBudget'].map((name) => page[name]());
    assert.deepEqual(seen, c.expected, JSON.stringify(c.profile));
  });
}

test('a chat\'s model id goes through the same normaliser as the Profile\'s', async () => {
  const page = await loadPage();
  assert.equal(page.getConversationModelId({ modelId: 'ROLEPLAY' }), 'echo');
});

test('a stored Profile that is not an object normalises to all defaults', () => {
  const defaults = {
    defaultModelId: 'casual', defaultReasoningEnabled: false, defaultPersonaId: '', defaultScenarioId: '',
    defaultLustScale: 'default', modelPackage: 'standard', contextMode: 'default', runMode: 'gpu', exportFolderPath: '',
    startupAnimationEnabled: true, checkForUpdatesOnLaunch: true, creatorId: '', ageVerificationConfirmed: false,
    ageVerificationConfirmedAt: '',
  };
  for (const stored of [null, [{ creatorId: 'Quill' }], 42, 'profile']) {
    const { profileId, ...rest } = normalizeProfilePreferences(stored);
    assert.deepEqual(rest, defaults, JSON.stringify(stored));
    assert.match(profileId, /^profile-/);
  }
});

const REPAIRED_VALUES = [
  ['a package outside the catalog', { modelPackage: 'ultra' }, 'modelPackage', 'standard'],
  ['a package word that only an object prototype knows', { modelPackage: 'constructor' }, 'modelPackage', 'standard'],
  ['a run mode outside the catalog', { runMode: 'tpu' }, 'runMode', 'gpu'],
  ['the older "roleplay" style without a switch turns reasoning off', { defaultModelId: 'roleplay' }, 'defaultReasoningEnabled', false],
  ['the older "roleplay" style becomes Echo', { defaultModelId: 'roleplay' }, 'defaultModelId', 'echo'],
  ['a Creator ID of only spaces is empty', { creatorId: '     ' }, 'creatorId', ''],
  ['an export folder that is not text is empty', { exportFolderPath: ['/tmp'] }, 'exportFolderPath', ''],
  ['an update switch stored as the text "false" stays on', { checkForUpdatesOnLaunch: 'false' }, 'checkForUpdatesOnLaunch', true],
  ['an age confirmation time that is not text is empty', { ageVerificationConfirmedAt: 1767225600000 }, 'ageVerificationConfirmedAt', ''],
];

for (const [name, stored, key, expected] of REPAIRED_VALUES) {
  test(`single stored values are repaired one by one: ${name}`, () => {
    assert.equal(normalizeProfilePreferences(stored)[key], expected, name);
  });
}

const selectedOf = (markup) => /<option value="([^"]*)" selected>/.exec(markup)[1];
const SELECTOR_OPTIONS = [
  ['buildChatModelOptions', 'ROLEPLAY', 'echo', 3],
  ['buildReasoningModeOptions', ' On ', 'on', 2],
  ['buildReasoningModeOptions', 'enhanced', 'off', 2],
  ['buildModelPackageOptions', ' LITE ', 'lite', 2],
  ['buildModelPackageOptions', 'ultra', 'standard', 2],
  ['buildContextModeOptions', 'Performance', 'performance', 2],
  ['buildRunModeOptions', undefined, 'gpu', 2],
  ['buildRunModeOptions', 'cpu', 'cpu', 2],
];

for (const [name, given, selected, count] of SELECTOR_OPTIONS) {
  test(`the option lists of the Profile selectors select the normalised choice: ${name}(${JSON.stringify(given)})`, () => {
    const markup = catalogs[name](given);
    assert.equal(selectedOf(markup), selected, `${name}(${JSON.stringify(given)})`);
    assert.equal(markup.match(/<option /g).length, count, name);
  });
}

test('the context mode options read as the user sees them', () => {
  assert.equal(catalogs.buildContextModeOptions('default'),
    '<option value="default" selected>Default Mode \u2014 32K Context</option><option value="performance">Performance Mode \u2014 16K Context</option>');
});
