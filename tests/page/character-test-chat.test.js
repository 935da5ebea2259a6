// The Test Chat beside Character Studio as the user works with it: what the panel shows,
// its selectors, sending with Enter, the budget refusal, a failed reply, replies that
// arrive after their Test Chat has ended, what the model is sent, and the repeat guard
// that asks again when a draft repeats the latest replies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';
import { copy } from './support/waits.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const GREETING = 'The lantern light flickers across the harbour while gulls circle above the quiet wooden docks tonight.';
// Drafts of known likeness to the greeting: a near copy (score about 0.93), one that
// shares its first half (about 0.70) and a fresh one (about 0.07).
const CLOSE = 'The lantern light flickers across the harbour while gulls circle above the quiet wooden docks this evening.';
const MID = 'The lantern light flickers across the harbour while gulls circle above, and Ava turns to study your face with open curiosity.';
// Far from the greeting (about 0.40) but close to MID (about 0.71).
const NEAR_MID = 'Ava turns to study your face with open curiosity while gulls circle above the lantern light.';
const FRESH = 'Ava folds her arms, studies the rain on the window and asks why you came back to this forgotten town at all.';
const AVA = {
  name: 'Ava',
  tags: ['noir'],
  physicalDescription: 'Tall, grey coat.',
  personalityProfile: 'Calm and patient.',
  scenario: 'A foggy night on the quay.',
  greeting: GREETING,
};
const SCENARIOS = [
  { id: 'scenario-storm', name: 'Storm Night', details: 'A storm has cut the harbour off from the town.' },
  { id: 'scenario-blank', name: 'Blank Details', details: '   ' },
  { id: 'scenario-hostile', name: HOSTILE, details: 'x' },
];

// Character Studio with a bridge whose local model the test answers: `modelAnswer(request,
// count)` gives the reply text (or a promise of it, or throws); every request is kept.
async function openTestChat({ characters = [AVA], scenarios = SCENARIOS } = {}) {
  const studio = await openCharacterStudio({ characters });
  studio.page.setScenarios(copy(scenarios));
  studio.modelRequests = [];
  studio.modelAnswer = () => FRESH;
  const bridge = studio.window.__MIRROWVALE__.core;
  const fixtureInvoke = bridge.invoke;
  bridge.invoke = async (name, args) => {
    if (name !== 'send_to_local_model') return fixtureInvoke(name, args);
    studio.modelRequests.push(copy(args.request));
    return { content: await studio.modelAnswer(args.request, studio.modelRequests.length) };
  };
  studio.transcript = () => studio.$$('#characterTestChatMessages .character-test-chat-message').map((block) => ({
    role: block.classList.contains('user') ? 'user' : 'character',
    speaker: block.querySelector('.character-test-chat-speaker').textContent,
    text: block.querySelector('.character-test-chat-text').textContent.trim(),
  }));
  studio.send = async (text) => {
    studio.type('#characterTestChatInput', text);
    studio.clickText('#characterTestChatContent button', 'Send Test Message');
    await studio.settle();
  };
  studio.status = () => studio.$('.character-test-chat-status').textContent;
  studio.systemPrompt = (position = 0) => studio.modelRequests[position].messages[0].content;
  return studio;
}

// A promise that the test settles when it wants the model's answer to arrive.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => { resolve = yes; reject = no; });
  return { promise, resolve, reject };
}

// Writes a detail field through its pop-up editor, as the user does.
function writeDetail(studio, key, text) {
  studio.click(`[data-character-detail-row="${key}"]`);
  studio.type('#characterDetailModalTextarea', text);
  studio.clickText('#characterDetailModal button', 'Save Field');
}

const optionTexts = (studio, id) => studio.$$(`#${id} option`).map((option) => option.textContent);
const controlsDisabled = (studio) => studio.$$('#characterTestChatContent select, #characterTestChatContent textarea, #characterTestChatContent button')
  .map((control) => control.disabled);

test('the panel stands beside the main column and shows the greeting under the draft name, hostile text as text', async () => {
  const studio = await openTestChat({ characters: [{ ...AVA, name: HOSTILE, greeting: `${HOSTILE} **Welcome.**` }] });
  studio.page.showEditCharacter(0);

  const panel = studio.$('.character-editor-layout > aside.character-test-chat-panel');
  assert.ok(panel, 'the panel is the second column of the editor');
  assert.equal(panel.previousElementSibling.className, 'character-editor-main');
  assert.equal(panel.getAttribute('aria-label'), 'Temporary character test chat');
  assert.equal(panel.querySelector('h3').textContent, 'Test Chat');
  assert.match(panel.querySelector('.character-test-chat-intro').textContent, /^Temporary only\. .* Reset Test reloads the current Greeting\.$/);
  assert.deepEqual(studio.transcript(), [{ role: 'character', speaker: HOSTILE, text: `${HOSTILE} Welcome.` }]);
  assert.equal(studio.$('#characterTestChatMessages strong').textContent, 'Welcome.', 'the message is Markdown');
  assert.equal(studio.$$('#page img').length, 0, 'no markup was made of the text');
  assert.equal(studio.status(), 'Temporary test messages are discarded when you leave this page.');
  assert.deepEqual(optionTexts(studio, 'characterTestChatScenario'), ['Character Scenario', 'Storm Night', 'Blank Details', HOSTILE]);
  assert.deepEqual(optionTexts(studio, 'characterTestChatModel'), ['Casual', 'Wild', 'Echo']);
  assert.deepEqual(optionTexts(studio, 'characterTestChatReasoning'), ['Standard', 'Reasoning']);
  assert.deepEqual(studio.$$('#characterTestChatReasoning option').map((option) => option.value), ['off', 'on']);
  assert.match(studio.$('#characterTestChatContent').textContent, /Using the current Character Scenario from the editor\./);
  assert.match(studio.$('#characterTestChatContent').textContent,
    /Balanced everyday roleplay with dependable character, scenario, memory, and meter use\. Responds directly without an extended reasoning pass\./);
  assert.equal(studio.$('#characterTestChatInput').placeholder, 'Write a temporary test message...');
  assert.deepEqual(studio.$$('#characterTestChatContent button').map((button) => button.textContent), ['Send Test Message', 'Reset Test']);
  assert.equal(studio.saveState(), 'All changes saved', 'the Test Chat is no change of the draft');
});

test('a draft without a greeting starts empty; Reset Test loads the greeting written since and the defaults', async () => {
  const studio = await openTestChat();
  studio.click('[data-sidebar-page="create"]');
  assert.equal(studio.transcript().length, 0);
  assert.equal(studio.$('#characterTestChatMessages').textContent,
    'Add Character Details, then send a message to test how this character responds. A Greeting will appear here after you click Reset Test.');

  writeDetail(studio, 'greeting', '  Well met.  ');
  assert.equal(studio.transcript().length, 0, 'the greeting waits for Reset Test');
  studio.clickText('#characterTestChatContent button', 'Reset Test');
  assert.deepEqual(studio.transcript(), [{ role: 'character', speaker: 'Unnamed Character', text: 'Well met.' }]);

  studio.choose('#characterTestChatModel', 'echo');
  studio.choose('#characterTestChatReasoning', 'on');
  studio.choose('#characterTestChatScenario', 'scenario-storm');
  studio.type('#characterName', 'Bram');
  const firstId = studio.page.characterEditorTestChat.id;

  studio.clickText('#characterTestChatContent button', 'Reset Test');
  assert.deepEqual(studio.transcript(), [{ role: 'character', speaker: 'Bram', text: 'Well met.' }]);
  const testChat = studio.page.characterEditorTestChat;
  assert.notEqual(testChat.id, firstId);
  assert.match(testChat.id, /^character-test-[0-9a-z]+-[0-9a-z]{1,7}$/);
  assert.deepEqual({ ...testChat, id: '' }, {
    id: '', messages: [{ role: 'character', text: 'Well met.' }], modelId: 'casual', reasoningEnabled: false, scenarioId: '', isGenerating: false,
  });
  assert.equal(studio.$('#characterTestChatModel').value, 'casual');
  assert.equal(studio.$('#characterTestChatReasoning').value, 'off');
  assert.equal(studio.$('#characterTestChatScenario').value, '');
});

test('the selectors change the Test Chat and redraw it, which empties the message box', async () => {
  const studio = await openTestChat();
  studio.page.showEditCharacter(0);
  const content = () => studio.$('#characterTestChatContent').textContent;

  studio.choose('#characterTestChatScenario', 'scenario-storm');
  assert.equal(studio.page.characterEditorTestChat.scenarioId, 'scenario-storm');
  assert.match(content(), /Custom scenario selected\. Only its Details are sent to the model\./);
  assert.equal(studio.$('#characterTestChatScenario').value, 'scenario-storm');

  studio.type('#characterTestChatInput', 'half a thought');
  studio.choose('#characterTestChatModel', 'echo');
  assert.equal(studio.page.characterEditorTestChat.modelId, 'echo');
  assert.equal(studio.$('#characterTestChatInput').value, '', 'the redraw empties the box');
  assert.match(content(), /Roleplay-focused writing with stronger character voice/);

  studio.choose('#characterTestChatReasoning', 'on');
  assert.equal(studio.page.characterEditorTestChat.reasoningEnabled, true);
  assert.match(content(), /Thinks through continuity, instructions, scene logic, and character state before writing the reply\./);

  // Values that reach the functions from elsewhere are normalised.
  studio.page.changeCharacterEditorTestChatModel(' Roleplay ');
  assert.equal(studio.page.characterEditorTestChat.modelId, 'echo');
  studio.page.changeCharacterEditorTestChatReasoning('yes');
  assert.equal(studio.page.characterEditorTestChat.reasoningEnabled, false);
  studio.page.changeCharacterEditorTestChatScenario('scenario-gone');
  assert.equal(studio.page.characterEditorTestChat.scenarioId, '');
  assert.match(content(), /Using the current Character Scenario from the editor\./);

  // A chosen scenario deleted from the library shows as the draft's own.
  studio.choose('#characterTestChatScenario', 'scenario-storm');
  studio.page.setScenarios(copy(SCENARIOS.slice(1)));
  studio.page.renderCharacterEditorTestChat();
  assert.equal(studio.$('#characterTestChatScenario').value, '');
  assert.match(content(), /Using the current Character Scenario from the editor\./);
});

test('Enter sends the message, Shift+Enter and an empty box do not', async () => {
  const studio = await openTestChat();
  studio.page.showEditCharacter(0);
  const press = (options) => {
    const event = new studio.window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...options });
    studio.$('#characterTestChatInput').dispatchEvent(event);
    return event;
  };

  studio.type('#characterTestChatInput', 'first line');
  assert.equal(press({ shiftKey: true }).defaultPrevented, false, 'Shift+Enter keeps its line break');
  studio.type('#characterTestChatInput', '   ');
  assert.equal(press({}).defaultPrevented, true);
  await studio.settle();
  assert.equal(studio.modelRequests.length, 0);

  studio.type('#characterTestChatInput', '  *waves* Hello  ');
  assert.equal(press({}).defaultPrevented, true);
  await studio.settle();
  assert.equal(studio.modelRequests.length, 1);
  assert.deepEqual(studio.transcript().map(({ role, text }) => [role, text]),
    [['character', GREETING], ['user', 'waves Hello'], ['character', FRESH]]);
  assert.deepEqual(studio.page.characterEditorTestChat.messages[1], { role: 'user', text: '*waves* Hello' });
  assert.equal(studio.$('#characterTestChatInput').value, '');
  assert.equal(studio.document.activeElement.id, 'characterTestChatInput', 'the box is ready for the next message');
  assert.equal(studio.bridgeNames().filter((name) => name === 'save_app_data').length, 0, 'nothing is saved');
});

test('while a reply is fetched the panel is locked; the reply arrives and the panel is idle again', async () => {
  const studio = await openTestChat();
  studio.page.showEditCharacter(0);
  const answer = deferred();
  studio.modelAnswer = () => answer.promise;
  await studio.send('Hello');

  assert.equal(studio.status(), 'Mirrowvale is testing this character...');
  assert.ok(studio.$('.character-test-chat-status').classList.contains('is-thinking'));
  assert.equal(studio.$('#characterTestChatSendButton').textContent, 'Testing...');
  assert.ok(controlsDisabled(studio).every(Boolean), 'every control is disabled');
  studio.page.changeCharacterEditorTestChatModel('wild');
  studio.page.changeCharacterEditorTestChatScenario('scenario-storm');
  assert.equal(studio.page.characterEditorTestChat.modelId, 'casual');
  assert.equal(studio.page.characterEditorTestChat.scenarioId, '');
  studio.$('#characterTestChatInput').value = 'again';
  await studio.page.sendCharacterEditorTestChatMessage();
  assert.equal(studio.modelRequests.length, 1, 'no second message while fetching');

  answer.resolve('*nods* Evening.');
  await studio.settle();
  assert.deepEqual(studio.transcript().map(({ role, text }) => [role, text]),
    [['character', GREETING], ['user', 'Hello'], ['character', 'nods Evening.']]);
  assert.equal(studio.status(), 'Temporary test messages are discarded when you leave this page.');
  assert.ok(controlsDisabled(studio).every((disabled) => !disabled));
});

test('a draft over its Character AI Budget is refused with the budget alert and nothing is added', async () => {
  const studio = await openTestChat({ characters: [{ ...AVA, personalityProfile: 'p'.repeat(23501) }] });
  studio.page.showEditCharacter(0);
  await studio.send('Hello');

  assert.deepEqual(studio.alerts, [
    'Mirrowvale cannot test this character until its AI details are within the Character AI Budget.\n\nPersonality Profile is 23,501 / 23,500 characters.',
  ]);
  assert.equal(studio.transcript().length, 1);
  assert.equal(studio.modelRequests.length, 0);
  assert.equal(studio.$('#characterTestChatInput').value, 'Hello', 'the message stays in the box');
});

test('a failed reply alerts the error and keeps the user message; the next message makes two user turns', async () => {
  const studio = await openTestChat();
  studio.page.showEditCharacter(0);
  studio.modelAnswer = () => { throw 'A local AI engine is still using port 8080.'; };
  await studio.send('First');

  assert.deepEqual(studio.alerts, ['Mirrowvale could not get a test reply from the local model.\n\nA local AI engine is still using port 8080.']);
  assert.deepEqual(studio.transcript().map(({ role, text }) => [role, text]), [['character', GREETING], ['user', 'First']]);
  assert.equal(studio.modelRequests.length, 1, 'a failure ends the repeat guard');
  assert.equal(studio.status(), 'Temporary test messages are discarded when you leave this page.');

  studio.modelAnswer = () => FRESH;
  await studio.send('Second');
  const turns = studio.modelRequests[1].messages.slice(1);
  assert.deepEqual(turns.map((turn) => turn.role), ['user', 'user']);
  assert.equal(turns[0].content, 'First');
  assert.match(turns[1].content, /^## Immediate Continuity Check\n[\s\S]*### Newest User Message \(already completed\)\nSecond$/);
});

test('without the desktop connection the alert names it', async () => {
  const studio = await openTestChat();
  studio.page.showEditCharacter(0);
  delete studio.window.__MIRROWVALE__;
  await studio.send('Hello');
  assert.deepEqual(studio.alerts, [
    'Mirrowvale could not get a test reply from the local model.\n\nError: Mirrowvale could not access its desktop AI connection. Make sure you are using the Mirrowvale desktop app, not the old browser prototype.',
  ]);
});

// The Reset Test button is disabled while a reply is fetched, so a reset in that time
// comes only from starting the Test Chat by other means; the id guard covers it alike.
const ENDINGS = [
  ['Reset Test', (studio) => studio.page.beginCharacterEditorTestChat(), 'editor'],
  ['leaving the editor', (studio) => studio.click('[data-sidebar-page="home"]'), 'home'],
  ['opening the editor again', (studio) => studio.click('[data-sidebar-page="create"]'), 'editor'],
];

for (const [ending, end, shownAfter] of ENDINGS) {
  for (const outcome of ['reply', 'failure']) {
    test(`a ${outcome} that arrives after ${ending} is dropped without a word`, async () => {
      const studio = await openTestChat();
      studio.page.showEditCharacter(0);
      const answer = deferred();
      studio.modelAnswer = () => answer.promise;
      await studio.send('Hello');
      assert.ok(studio.$('#characterTestChatContent button:last-child').disabled, 'Reset Test is locked meanwhile');

      end(studio);
      // The page left for may draw on its own once its own requests end (Home loads the
      // Shared Library); only what the late answer would draw counts.
      await studio.settle();
      const after = studio.page.characterEditorTestChat;
      const markupAfter = studio.$('#page').innerHTML;
      if (outcome === 'reply') answer.resolve(FRESH);
      else answer.reject('The engine stopped.');
      await studio.settle();

      assert.deepEqual(studio.alerts, []);
      assert.equal(studio.page.characterEditorTestChat, after);
      assert.equal(studio.$('#page').innerHTML, markupAfter, 'nothing is drawn');
      if (shownAfter === 'home') {
        assert.equal(after, null);
        assert.ok(studio.$('#page .home-page'));
      } else {
        assert.equal(after.isGenerating, false);
        assert.ok(after.messages.every((message) => message.role === 'character'));
      }
    });
  }
}

test('the model gets the draft as it is at sending, the Chat Style, reasoning and 700 tokens', async () => {
  const studio = await openTestChat();
  studio.page.showEditCharacter(0);
  studio.choose('#characterTestChatReasoning', 'on');
  studio.choose('#characterTestChatModel', 'wild');
  writeDetail(studio, 'personalityProfile', 'Sharp-tongued and restless.');
  studio.type('#characterName', '  Ava Grey  ');
  await studio.send('Hello');

  const request = studio.modelRequests[0];
  assert.deepEqual({ ...request, messages: undefined }, {
    messages: undefined, temperature: 0.8, maxTokens: 700, modelId: 'wild', reasoningEnabled: true,
    modelPackage: 'standard', contextMode: 'default', runMode: 'gpu',
  });
  assert.match(studio.systemPrompt(), /^You are roleplaying as Ava Grey inside Mirrowvale's temporary Character Test Chat\.\n/);
  assert.match(studio.systemPrompt(), /\n## Personality Profile\nSharp-tongued and restless\.\n/);
  assert.match(studio.systemPrompt(), /\n## Mirrowvale Chat Style: Wild\n/);
  assert.equal(studio.transcript()[2].speaker, 'Ava Grey');
});

test('the Echo block is in the prompt only for the Echo Chat Style', async () => {
  for (const [style, expected] of [['casual', false], ['wild', false], ['echo', true]]) {
    const studio = await openTestChat();
    studio.page.showEditCharacter(0);
    studio.choose('#characterTestChatModel', style);
    await studio.send('Hello');
    assert.equal(studio.systemPrompt().includes('\n## Echo Clarity and Pacing\n'), expected, style);
  }
});

test('the greeting is no turn while it equals the draft greeting; an edited greeting sends the old one', async () => {
  const cases = [
    ['unchanged greeting', null, ['system', 'user']],
    ['greeting edited without Reset Test', 'A different opening line.', ['system', 'assistant', 'user']],
  ];
  for (const [name, newGreeting, roles] of cases) {
    const studio = await openTestChat();
    studio.page.showEditCharacter(0);
    if (newGreeting) writeDetail(studio, 'greeting', newGreeting);
    await studio.send('Hello');
    const messages = studio.modelRequests[0].messages;
    assert.deepEqual(messages.map((message) => message.role), roles, name);
    if (newGreeting) assert.equal(messages[1].content, GREETING, name);
  }
});

test('a chosen library scenario replaces the draft scenario unless its details are blank', async () => {
  const cases = [
    ['', 'A foggy night on the quay.'],
    ['scenario-storm', 'A storm has cut the harbour off from the town.'],
    ['scenario-blank', 'A foggy night on the quay.'],
  ];
  for (const [scenarioId, activeScenario] of cases) {
    const studio = await openTestChat();
    studio.page.showEditCharacter(0);
    studio.choose('#characterTestChatScenario', scenarioId);
    await studio.send('Hello');
    assert.ok(studio.systemPrompt().includes(`\n## Active Scenario\n${activeScenario}\n`), scenarioId || 'own scenario');
  }
});

// The repeat guard's choice, by the drafts the model gives one after another. The
// greeting is the one earlier reply they are compared with.
const GUARD_CASES = [
  { name: 'a clearly new first draft', drafts: [FRESH], shown: FRESH },
  { name: 'a short draft is too small to judge', drafts: ['Hi.'], shown: 'Hi.' },
  { name: 'a copy of the greeting is asked again', drafts: [GREETING, FRESH], shown: FRESH },
  { name: 'the lowest score wins when none is clearly new', drafts: [CLOSE, MID, CLOSE.replace('evening', 'night')], shown: MID },
  { name: 'a draft that is not a copy wins over copies', drafts: [GREETING, CLOSE, GREETING], shown: CLOSE },
  { name: 'a draft close to an earlier draft is asked again', drafts: [MID, NEAR_MID, FRESH], shown: FRESH },
  { name: 'of copies only the earliest wins', drafts: [GREETING, `${GREETING} `, GREETING.toUpperCase()], shown: GREETING },
];

for (const { name, drafts, shown } of GUARD_CASES) {
  test(`repeat guard: ${name}`, async () => {
    const studio = await openTestChat();
    studio.page.showEditCharacter(0);
    studio.modelAnswer = (request, count) => drafts[count - 1];
    await studio.send('Hello');

    assert.deepEqual(studio.modelRequests.map((request) => request.temperature), [0.8, 0.85, 0.9].slice(0, drafts.length));
    assert.deepEqual(studio.modelRequests.map((request, position) => studio.systemPrompt(position).includes('\n## Alternative Reply\n')),
      drafts.map((draft, position) => position > 0), 'the later attempts ask for a fresh continuation');
    assert.equal(studio.page.characterEditorTestChat.messages.at(-1).text, shown);
  });
}

test('repeat guard: a failed attempt ends the guard with its error', async () => {
  const studio = await openTestChat();
  studio.page.showEditCharacter(0);
  studio.modelAnswer = (request, count) => {
    if (count === 2) throw 'The engine stopped.';
    return GREETING;
  };
  await studio.send('Hello');
  assert.deepEqual(studio.modelRequests.map((request) => request.temperature), [0.8, 0.85]);
  assert.deepEqual(studio.alerts, ['Mirrowvale could not get a test reply from the local model.\n\nThe engine stopped.']);
  assert.deepEqual(studio.transcript().map(({ role }) => role), ['character', 'user']);
});
