// The one model call of the page (the request it sends through the desktop bridge and the
// cleaning of the reply) and the repetition guard around a character reply.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as modelCall from '../../ui/desktop/scripts/chat/model-call.js';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { copy } from './support/waits.js';

// Requests are compared as the bridge serialises them.

const BRIDGE_MISSING = 'Mirrowvale could not access its desktop AI connection. Make sure you are using the Mirrowvale desktop app, not the old browser prototype.';
const INVALID_REPLY = 'Mirrowvale received an invalid reply from the local AI model.';
const READY_LINE = 'Mirrowvale is ready. Start the conversation whenever you are.';

// A page whose desktop bridge answers send_to_local_model from a script: a text becomes
// the reply's content, an object is the whole result, and a function's return value or
// throw is used as it is (it is given the page). Every call is recorded as a plain copy of
// its arguments.
//
// The prompt builder has tests of its own; here it is a stand-in that records what the
// model call hands it and answers with one message naming the attempt's temperature.
async function openPage({ replies = [], bridge: withBridge = true } = {}) {
  const builds = [];
  const buildModelMessages = (index, conversation, options) => {
    builds.push({ index, conversationId: conversation && conversation.id, options: copy(options) });
    return [{ role: 'user', content: `prompt at ${options.temperature}` }];
  };
  const pending = replies.slice();
  const bridge = fakeBridge({}, {
    otherwise: () => {
      const next = pending.shift();
      if (typeof next === 'function') return next(page);
      return typeof next === 'string' ? { content: next } : next;
    },
  });
  const page = await loadPage({
    setup(window) {
      if (withBridge) bridge.install(window);
    },
    standIns: { 'chat/prompt-assembly.js': { buildModelMessages } },
  });
  return { page, invocations: bridge.calls, builds };
}

async function rejectionOf(action) {
  try {
    await action();
  } catch (error) {
    return error;
  }
  assert.fail('expected a rejection');
}

const setProfile = (page, profile) => page.setProfilePreferences(structuredClone(profile));

test('removeEmDashesFromModelReply: em dashes become a comma and a space', () => {
  const cases = [
    ['dash between words', 'She paused\u2014then smiled.', 'She paused, then smiled.'],
    ['dash with spaces', 'Wait \u2014 what?', 'Wait, what?'],
    ['dash before a full stop', 'He stopped\u2014.', 'He stopped.'],
    ['dash after a comma', 'Hello, \u2014 world', 'Hello, world'],
    ['two dashes in a row', 'A\u2014\u2014B', 'A, B'],
    ['dash at the end', 'end\u2014', 'end,'],
    ['dash at the start', '\u2014Hello', ', Hello'],
    ['entity in upper case', 'Yes&MDASH;no', 'Yes, no'],
    ['entity with tabs around it', 'Yes\t&mdash;\tno', 'Yes, no'],
    ['comma before punctuation without any dash', 'a,  ! b', 'a! b'],
    ['comma before punctuation across a line break', 'so,\n. Next', 'so. Next'],
    ['a dash before a line break keeps the break', 'Wait\u2014\nthen go', 'Wait, \nthen go'],
    ['en dash and double hyphen stay', 'pages 4\u20135 -- done', 'pages 4\u20135 -- done'],
    ['outer whitespace is trimmed', '  \n Fine. \n', 'Fine.'],
    ['missing text', undefined, ''],
  ];
  for (const [name, text, expected] of cases) {
    assert.equal(modelCall.removeEmDashesFromModelReply(text), expected, name);
  }
});

test('normalizeResponseTextForComparison: lower case, a-z, digits and apostrophes only, one space between', () => {
  const cases = [
    ['markdown and punctuation become separators', '**She** _smiled_, "softly"...  #1!', 'she smiled softly 1'],
    ['apostrophes stay', "Don't GO", "don't go"],
    ['letters outside a-z separate words', 'Zoë café', 'zo caf'],
    ['line breaks and other spaces collapse', 'one\n\n\ttwo\u00a0three\u2003four', 'one two three four'],
    ['nothing but marks', '*** --- !!!', ''],
    ['missing text', null, ''],
  ];
  for (const [name, text, expected] of cases) {
    assert.equal(modelCall.normalizeResponseTextForComparison(text), expected, name);
  }
});

test('getResponseWordsForComparison: words of three or more characters, in order, repeats kept', () => {
  const cases = [
    ['short words are left out', 'I am so glad to see the sea', ['glad', 'see', 'the', 'sea']],
    ['repeats are kept', 'Run, run, RUN!', ['run', 'run', 'run']],
    ['marks split words', 'well-known e-mail', ['well', 'known', 'mail']],
    ['empty text', '  ', []],
  ];
  for (const [name, text, expected] of cases) {
    assert.deepEqual(modelCall.getResponseWordsForComparison(text), expected, name);
  }
});

test('longestSharedWordRun: the longest run of consecutive words both lists contain', () => {
  const cases = [
    ['one shared run', ['a', 'b', 'c', 'd'], ['x', 'b', 'c', 'd', 'y'], 3],
    ['the longer of two runs', ['a', 'b', 'x', 'c', 'd', 'e'], ['a', 'b', 'c', 'd', 'e'], 3],
    ['same words in reverse order', ['a', 'b', 'c'], ['c', 'b', 'a'], 1],
    ['repeated words', ['a', 'a', 'a'], ['a', 'a'], 2],
    ['nothing shared', ['a'], ['b'], 0],
    ['an empty list', [], ['a'], 0],
    ['not a list', 'a b', ['a', 'b'], 0],
  ];
  for (const [name, first, second, expected] of cases) {
    assert.equal(modelCall.longestSharedWordRun(first, second), expected, name);
  }
});

test('getResponseWordOverlapRatio: distinct shared words over the smaller distinct set', () => {
  const cases = [
    ['half shared', ['a', 'b', 'c', 'd'], ['a', 'b', 'x', 'y'], 0.5],
    ['the smaller set decides', ['a', 'b'], ['a', 'b', 'c', 'd'], 1],
    ['repeats count once', ['a', 'a', 'a', 'b'], ['a', 'c'], 0.5],
    ['nothing shared', ['a'], ['b'], 0],
    ['an empty list', [], ['a'], 0],
    ['not a list', null, ['a'], 0],
  ];
  for (const [name, first, second, expected] of cases) {
    assert.equal(modelCall.getResponseWordOverlapRatio(first, second), expected, name);
  }
});

test('getRecentCharacterRepliesForRepeatCheck: the two newest non-empty character replies, newest first', () => {
  const character = (text) => ({ role: 'character', text });
  const user = (text) => ({ role: 'user', text });
  const cases = [
    ['user turns are passed over', [character('one'), user('u1'), character(' two '), user('u2'), character('three'), user('u3')],
      ['three', 'two']],
    ['empty and blank replies are skipped', [character('one'), character('  '), character(''), user('u')], ['one']],
    ['a stored non-text reply counts as empty', [character('one'), character(null), character(42)], ['42', 'one']],
    ['a conversation that only opened', [character(READY_LINE)], [READY_LINE]],
    ['no character replies', [user('hello')], []],
  ];
  for (const [name, messages, expected] of cases) {
    assert.deepEqual(modelCall.getRecentCharacterRepliesForRepeatCheck({ messages }), expected, name);
  }
  assert.deepEqual(modelCall.getRecentCharacterRepliesForRepeatCheck({}), [], 'no message list');
  assert.deepEqual(modelCall.getRecentCharacterRepliesForRepeatCheck(null), [], 'no conversation');
});

// Forty distinct words, all long enough to count. REPLY is a 20-word reply; the other
// texts share chosen runs and words with it.
const WORDS = ('amber birch cedar delta ember flint grove haven ivory jasper kettle lantern meadow nectar orchid '
  + 'pebble quarry raven spruce thistle umber velvet willow yarrow zephyr acorn bramble clover dune fern '
  + 'gravel heath inlet juniper knoll lichen marsh nettle oak pine').split(' ');
const w = (from, to) => WORDS.slice(from, to);
const reversed = (list) => list.slice().reverse();
const REPLY = w(0, 20).join(' ');
// Its first ten words in order, then its last ten reversed: a run of 10, full overlap.
const HALF_COPY = [...w(0, 10), ...reversed(w(10, 20))].join(' ');
// The first ten in order, one new word, then nine of the last ten reversed: a run of 10,
// 19 of 20 words shared, with REPLY and with HALF_COPY alike.
const NEAR_HALF_COPY = [...w(0, 10), WORDS[20], ...reversed(w(10, 19))].join(' ');
// The last ten in order, then the first ten reversed: a run of 10 and full overlap with
// REPLY, but only single words in common order with HALF_COPY.
const OTHER_HALF_COPY = [...w(10, 20), ...reversed(w(0, 10))].join(' ');
const FRESH = w(20, 40).join(' ');
const FRESH_PLURALS = w(20, 40).map((word) => `${word}s`).join(' ');

test('getResponseSimilarityScore: a copied run weighs more than shared vocabulary', () => {
  const cases = [
    ['all words shared, no two in a row', reversed(w(0, 20)).join(' '), [REPLY], 0.411, false],
    ['a run of ten, overlap 0.6', REPLY,
      [[...w(0, 10), WORDS[20], WORDS[12], WORDS[21], WORDS[14], ...w(22, 28)].join(' ')], 0.538, false],
    ['a run of ten, full overlap', HALF_COPY, [REPLY], 0.69, false],
    ['a run of ten, 19 of 20 words shared', NEAR_HALF_COPY, [REPLY, HALF_COPY], 0.671, false],
    ['differs only in case, punctuation, Markdown and spacing',
      `**${w(0, 10).join(' ').toUpperCase()}**,\n\n  _${w(10, 20).join(', ')}_!`, [REPLY], 1, true],
    ['same counted words, different short words', w(0, 20).join(' a '), [w(0, 20).join(' to ')], 0.99, false],
    ['a copied part of a longer reply', w(0, 12).join(' '), [REPLY], 0.99, false],
    ['exactly twelve counted words are compared', w(0, 12).join(' '), [w(0, 12).join(' ')], 1, true],
    ['fewer than twelve counted words score 0 even when identical', w(0, 11).join(' '), [w(0, 11).join(' ')], 0, false],
    ['short words do not count towards twelve', [...w(0, 11), 'on'].join(' '), [[...w(0, 11), 'on'].join(' ')], 0, false],
    ['a short earlier reply such as the ready line is not compared', REPLY, [READY_LINE], 0, false],
    ['the highest score wins and a duplicate scores 1', REPLY, [HALF_COPY, ` ${REPLY}. `, FRESH], 1, true],
    ['nothing in common', REPLY, [FRESH], 0, false],
    ['missing references count as empty', REPLY, [null, undefined], 0, false],
    ['no list of references', REPLY, REPLY, 0, false],
  ];
  for (const [name, candidate, references, score, exactDuplicate] of cases) {
    const result = modelCall.getResponseSimilarityScore(candidate, references);
    assert.deepEqual({ score: Number(result.score.toFixed(3)), exactDuplicate: result.exactDuplicate },
      { score, exactDuplicate }, name);
  }
});

test('requestLocalModelCompletion sends the caller values with the Profile engine settings', async () => {
  const messages = [{ role: 'system', content: 'Be {{char}}.' }, { role: 'user', content: 'Hi' }];
  const cases = [
    ['a character reply with the default Profile', [messages, 0.8, 700, 'wild', true], undefined,
      { messages, temperature: 0.8, maxTokens: 700, modelId: 'wild', reasoningEnabled: true,
        modelPackage: 'standard', contextMode: 'default', runMode: 'gpu' }],
    ['a Memory Log addition with a Lite Profile in Performance and CPU mode', [messages, 0.2, 350, 'echo', false],
      { modelPackage: ' LITE ', contextMode: 'performance', runMode: 'CPU' },
      { messages, temperature: 0.2, maxTokens: 350, modelId: 'echo', reasoningEnabled: false,
        modelPackage: 'lite', contextMode: 'performance', runMode: 'cpu' }],
    ['an old style id and reasoning given as text', [messages, 0.85, 700, 'Roleplay', ' ON '],
      { modelPackage: 'huge', contextMode: '', runMode: 'tpu' },
      { messages, temperature: 0.85, maxTokens: 700, modelId: 'echo', reasoningEnabled: true,
        modelPackage: 'standard', contextMode: 'default', runMode: 'gpu' }],
    ['reasoning takes no old style id: enhanced alone stays off', [messages, 0.9, 700, 'enhanced', 'yes'], {},
      { messages, temperature: 0.9, maxTokens: 700, modelId: 'casual', reasoningEnabled: false,
        modelPackage: 'standard', contextMode: 'default', runMode: 'gpu' }],
  ];
  for (const [name, args, profile, request] of cases) {
    const { page, invocations } = await openPage({ replies: ['Fine.'] });
    if (profile) setProfile(page, profile);
    assert.equal(await page.requestLocalModelCompletion(...args), 'Fine.', name);
    assert.deepEqual(invocations, [{ name: 'send_to_local_model', args: { request } }], name);
  }
});

test('requestLocalModelCompletion cleans the reply and reports what went wrong', async () => {
  const cases = [
    ['the reply loses its em dashes', { replies: ['  She paused\u2014then smiled. '] }, 'She paused, then smiled.'],
    ['an empty reply text is still a reply', { replies: [''] }, ''],
    ['no bridge', { bridge: false }, { message: BRIDGE_MISSING }],
    ['no result', { replies: [null] }, { message: INVALID_REPLY }],
    ['no content', { replies: [{ text: 'Hi' }] }, { message: INVALID_REPLY }],
    ['content that is not text', { replies: [{ content: 42 }] }, { message: INVALID_REPLY }],
    ['the native error string passes unchanged',
      { replies: [() => { throw 'Mirrowvale could not reach the local AI engine: connection refused'; }] },
      { thrown: 'Mirrowvale could not reach the local AI engine: connection refused' }],
  ];
  for (const [name, setup, expected] of cases) {
    const { page, invocations } = await openPage(setup);
    const call = () => page.requestLocalModelCompletion([{ role: 'user', content: 'Hi' }], 0.8, 700, 'casual', false);
    if (typeof expected === 'string') {
      assert.equal(await call(), expected, name);
      continue;
    }
    const error = await rejectionOf(call);
    if ('thrown' in expected) {
      assert.equal(error, expected.thrown, name);
    } else {
      assert.ok(error instanceof Error, name);
      assert.equal(error.message, expected.message, name);
    }
    assert.equal(invocations.length, setup.bridge === false ? 0 : 1, name);
  }
});

test('requestLocalModelCompletion reads the Profile anew for every call', async () => {
  const { page, invocations } = await openPage({ replies: ['one', 'two'] });
  await page.requestLocalModelCompletion([], 0.8, 700, 'casual', false);
  setProfile(page, { modelPackage: 'lite', contextMode: 'performance', runMode: 'cpu' });
  await page.requestLocalModelCompletion([], 0.8, 700, 'casual', false);
  const settings = invocations.map(({ args: { request } }) => [request.modelPackage, request.contextMode, request.runMode]);
  assert.deepEqual(settings, [['standard', 'default', 'gpu'], ['lite', 'performance', 'cpu']]);
});

test('requestLocalModelReply drafts one reply with the conversation settings and 700 tokens', async () => {
  const cases = [
    ['the options pass to the prompt builder with the temperature',
      { id: 'chat-1', modelId: 'wild', reasoningEnabled: 'on' }, { blockedDrafts: ['Old reply.'], continueStory: true, temperature: 0.9 },
      { blockedDrafts: ['Old reply.'], continueStory: true, temperature: 0.9 }, 0.9, 'wild', true],
    ['no options: temperature 0.80', { id: 'chat-2', modelId: 'echo', reasoningEnabled: false }, undefined,
      { temperature: 0.8 }, 0.8, 'echo', false],
    ['a temperature that is not a number gives 0.80', { id: 'chat-3' }, { temperature: 'warm' },
      { temperature: 0.8 }, 0.8, 'casual', false],
    ['a numeric text is read as a number', { id: 'chat-4' }, { temperature: '0.85' },
      { temperature: 0.85 }, 0.85, 'casual', false],
    ['an old reasoning style id turns reasoning on', { id: 'chat-5', modelId: 'enhanced' }, {},
      { temperature: 0.8 }, 0.8, 'casual', true],
    ['a stored switch wins over the old style id', { id: 'chat-6', modelId: 'enhanced', reasoningEnabled: false }, {},
      { temperature: 0.8 }, 0.8, 'casual', false],
  ];
  for (const [name, conversation, options, builderOptions, temperature, modelId, reasoningEnabled] of cases) {
    const { page, invocations, builds } = await openPage({ replies: ['Draft\u2014done.'] });
    assert.equal(await page.requestLocalModelReply(3, conversation, options), 'Draft, done.', name);
    assert.deepEqual(builds, [{ index: 3, conversationId: conversation.id, options: builderOptions }], name);
    assert.deepEqual(invocations.map(({ args }) => args.request), [{
      messages: [{ role: 'user', content: `prompt at ${temperature}` }], temperature, maxTokens: 700, modelId,
      reasoningEnabled, modelPackage: 'standard', contextMode: 'default', runMode: 'gpu',
    }], name);
  }
});

// Each case: the conversation's messages, the guard's options, the model's drafts in
// order, the reply the guard returns and the options each attempt hands the prompt
// builder, as [temperature, blockedDrafts, continueStory].
test('requestFreshCharacterReply asks again while a draft repeats and returns the least similar one', async () => {
  const opening = [{ role: 'character', text: READY_LINE }];
  const history = [
    { role: 'character', text: FRESH }, { role: 'user', text: 'Go on.' },
    { role: 'character', text: REPLY }, { role: 'user', text: 'And then?' },
  ];
  const cases = [
    ['a distinct first draft costs one call', history, undefined, ['A new turn of events.'], 'A new turn of events.',
      [[0.8, [], false]]],
    ['a repeated reply is asked again at a higher temperature', history, undefined, [`${REPLY}!`, 'Something else entirely.'],
      'Something else entirely.', [[0.8, [], false], [0.85, [], false]]],
    ['scores 0.69, 0.671 and an exact duplicate: the second draft', history, undefined,
      [HALF_COPY, NEAR_HALF_COPY, REPLY.toUpperCase()], NEAR_HALF_COPY,
      [[0.8, [], false], [0.85, [], false], [0.9, [], false]]],
    ['a draft close to an earlier draft of the guard is asked again', [{ role: 'character', text: REPLY }], undefined,
      [[...w(0, 14), ...w(20, 26)].join(' '), [...w(0, 10), ...w(20, 26)].join(' '), 'A quiet change of scene.'],
      'A quiet change of scene.', [[0.8, [], false], [0.85, [], false], [0.9, [], false]]],
    ['three exact duplicates: the first draft', history, undefined, [REPLY, `*${REPLY}*`, `${REPLY}.`], REPLY,
      [[0.8, [], false], [0.85, [], false], [0.9, [], false]]],
    ['two drafts with the equal lowest score: the earlier one', history, undefined,
      [HALF_COPY, OTHER_HALF_COPY, REPLY], HALF_COPY, [[0.8, [], false], [0.85, [], false], [0.9, [], false]]],
    ['a short draft is accepted even when it repeats word for word', [...opening, { role: 'user', text: 'Hi' }], undefined,
      [READY_LINE], READY_LINE, [[0.8, [], false]]],
    ['only the two latest character replies are compared',
      [{ role: 'character', text: REPLY }, ...history.map((message) => (message.text === REPLY ? { ...message, text: FRESH_PLURALS } : message))],
      undefined, [REPLY], REPLY, [[0.8, [], false]]],
    ['blocked drafts reach the first prompt only and are compared in every attempt', opening,
      { blockedDrafts: [REPLY], continueStory: true }, [HALF_COPY, `# ${REPLY}`, FRESH], FRESH,
      [[0.8, [REPLY], true], [0.85, [], true], [0.9, [], true]]],
    ['continueStory is passed as a boolean; a blocked value that is not a list is left out', history,
      { continueStory: 'yes', blockedDrafts: REPLY }, ['Onwards.'], 'Onwards.', [[0.8, [], true]]],
  ];
  for (const [name, messages, options, drafts, expected, attempts] of cases) {
    const { page, invocations, builds } = await openPage({ replies: drafts });
    const conversation = { id: 'chat-1', modelId: 'casual', messages };
    assert.equal(await page.requestFreshCharacterReply(0, conversation, options), expected, name);
    assert.deepEqual(builds.map((build) => [build.options.temperature, build.options.blockedDrafts, build.options.continueStory]),
      attempts, name);
    assert.deepEqual(builds.map((build) => Object.keys(build.options).sort()), attempts.map(() => ['blockedDrafts', 'continueStory', 'temperature']), name);
    assert.deepEqual(invocations.map(({ args: { request } }) => [request.temperature, request.maxTokens]),
      attempts.map(([temperature]) => [temperature, 700]), name);
  }
});

test('requestFreshCharacterReply fails with the error of a failed attempt and asks no more', async () => {
  const failure = 'Mirrowvale could not reach the local AI engine: connection refused';
  const { page, invocations } = await openPage({ replies: [REPLY, () => { throw failure; }, FRESH] });
  const conversation = { id: 'chat-1', messages: [{ role: 'character', text: REPLY }] };
  assert.equal(await rejectionOf(() => page.requestFreshCharacterReply(0, conversation)), failure);
  assert.equal(invocations.length, 2);
});

test('requestFreshCharacterReply applies a Profile change from its next attempt on', async () => {
  const { page, invocations } = await openPage({
    replies: [
      (target) => { setProfile(target, { modelPackage: 'lite', runMode: 'cpu' }); return { content: REPLY }; },
      FRESH,
    ],
  });
  const conversation = { id: 'chat-1', messages: [{ role: 'character', text: REPLY }] };
  assert.equal(await page.requestFreshCharacterReply(0, conversation, {}), FRESH);
  assert.deepEqual(invocations.map(({ args: { request } }) => [request.modelPackage, request.contextMode, request.runMode]),
    [['standard', 'default', 'gpu'], ['lite', 'default', 'cpu']]);
});
