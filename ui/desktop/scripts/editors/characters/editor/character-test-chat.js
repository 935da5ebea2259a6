// The Test Chat beside the character editor: a temporary conversation with the local
// model about the unsaved draft. Its messages live only in page memory and are never
// written anywhere; leaving the editor, opening it again or "Reset Test" throws them away.
// A reply is matched to the Test Chat it was asked for by the Test Chat's id, so a reply
// that arrives after its Test Chat has ended is dropped without a word.

import { requestLeastRepeatedReply, requestLocalModelCompletion } from '../../../chat/model-call.js';
import { getCharacterAiBudget, getCharacterBudgetProblemMessage } from '../../../chat/text-budgets.js';
import { parseTags } from '../../../library/characters.js';
import {
  DEFAULT_CHAT_MODEL_ID,
  buildChatModelOptions,
  buildReasoningModeOptions,
  getChatModelInfo,
  getReasoningModeInfo,
  normalizeChatModelId,
} from '../../../library/chat-catalogs.js';
import { looseText, randomBase36 } from '../../../library/loose-values.js';
import { getScenarioById } from '../../../library/record-lookups.js';
import { buildProfileScenarioOptions } from '../../../library/record-options.js';
import { describeError } from '../../../shell/error-text.js';
import { escapeHtml, formatMessageText } from '../../../shell/markdown.js';
import { characterEditorTestChat, setCharacterEditorTestChat } from './character-editor-mode.js';
import { readCharacterEditorControl } from './character-editor-snapshot.js';
import { buildCharacterEditorTestModelMessages, getRecentCharacterEditorTestReplies } from './character-test-prompt.js';

const CHARACTER_TEST_CHAT_MAX_TOKENS = 700;
// The chat's repeat guard works with the same numbers: up to three drafts, each compared
// with the latest replies and the earlier drafts, the first clearly new one accepted.

const UNNAMED_CHARACTER = 'Unnamed Character';
const DRAFT_TEXT_FIELDS = ['physicalDescription', 'personalityProfile', 'scenario', 'greeting', 'extraDetails'];

const PANEL_INTRO =
  'Temporary only. Uses the current unsaved Character Details on the left, plus an optional custom Scenario override. It never uses Personas, Pinned Memories, Auto Memory, or saved chats. Reset Test reloads the current Greeting.';
const EMPTY_TRANSCRIPT_TEXT =
  'Add Character Details, then send a message to test how this character responds. A Greeting will appear here after you click Reset Test.';
const THINKING_STATUS = 'Mirrowvale is testing this character...';
const IDLE_STATUS = 'Temporary test messages are discarded when you leave this page.';
const CUSTOM_SCENARIO_HELP = 'Custom scenario selected. Only its Details are sent to the model.';
const CHARACTER_SCENARIO_HELP = 'Using the current Character Scenario from the editor.';
const OVER_BUDGET_MESSAGE = 'Mirrowvale cannot test this character until its AI details are within the Character AI Budget.';
const REPLY_FAILED_MESSAGE = 'Mirrowvale could not get a test reply from the local model.';

function makeCharacterEditorTestChatId() {
  return 'character-test-' + Date.now().toString(36) + '-' + randomBase36(7);
}

// The draft as the Test Chat sends it, read from the editor's controls at each use. The
// public description, images, gender and rating never reach the model.
function getCurrentCharacterEditorDraft() {
  const lorebookSwitch = document.getElementById('characterLorebookEnabled');
  const draft = {
    name: readCharacterEditorControl('characterName').trim() || UNNAMED_CHARACTER,
    tags: parseTags(readCharacterEditorControl('characterTags')),
  };
  for (const key of DRAFT_TEXT_FIELDS) draft[key] = readCharacterEditorControl(key).trim();
  draft.lorebookEnabled = Boolean(lorebookSwitch && lorebookSwitch.checked);
  draft.lorebookId = readCharacterEditorControl('characterLorebookId');
  return draft;
}

function getCharacterEditorTestStarterMessages() {
  const greeting = getCurrentCharacterEditorDraft().greeting;
  return greeting ? [{ role: 'character', text: greeting }] : [];
}

// "Reset Test" comes here too, so it also returns the Chat Style, reasoning and scenario
// to their defaults and picks up the greeting as it now stands in the editor.
export function beginCharacterEditorTestChat() {
  setCharacterEditorTestChat({
    id: makeCharacterEditorTestChatId(),
    messages: getCharacterEditorTestStarterMessages(),
    modelId: DEFAULT_CHAT_MODEL_ID,
    reasoningEnabled: false,
    scenarioId: '',
    isGenerating: false,
  });
  renderCharacterEditorTestChat();
}

export function buildCharacterEditorTestChatPanel() {
  return (
    '<aside class="character-test-chat-panel" aria-label="Temporary character test chat">'
    + '<h3>Test Chat</h3>'
    + `<p class="character-test-chat-intro">${escapeHtml(PANEL_INTRO)}</p>`
    + '<div id="characterTestChatContent" class="character-test-chat-content"></div>'
    + '</aside>'
  );
}

function buildTestMessageMarkup(message, characterName) {
  const isUser = message.role === 'user';
  const speaker = isUser ? 'You' : characterName;
  return (
    `<div class="character-test-chat-message ${isUser ? 'user' : 'character'}">`
    + `<div class="character-test-chat-speaker">${escapeHtml(speaker)}</div>`
    + `<div class="character-test-chat-text">${formatMessageText(message.text)}</div>`
    + '</div>'
  );
}

function buildTestMessagesMarkup(messages) {
  if (!messages.length) return `<p class="character-test-chat-empty">${escapeHtml(EMPTY_TRANSCRIPT_TEXT)}</p>`;
  const characterName = getCurrentCharacterEditorDraft().name;
  return messages.map((message) => buildTestMessageMarkup(message, characterName)).join('');
}

function buildTestSetting(label, control) {
  return `<label class="character-test-chat-setting"><span>${escapeHtml(label)}</span>${control}</label>`;
}

function buildTestSettingsMarkup(testChat, disabled) {
  const scenario = getScenarioById(testChat.scenarioId);
  const modelId = normalizeChatModelId(testChat.modelId);
  const descriptions = `${getChatModelInfo(modelId).description} ${getReasoningModeInfo(testChat.reasoningEnabled === true).description}`;
  return (
    '<div class="character-test-chat-settings">'
    + buildTestSetting(
      'Scenario:',
      `<select id="characterTestChatScenario" data-page-change="changeCharacterEditorTestChatScenario"${disabled}>${buildProfileScenarioOptions(testChat.scenarioId)}</select>`
    )
    + `<p class="character-test-chat-help">${escapeHtml(scenario ? CUSTOM_SCENARIO_HELP : CHARACTER_SCENARIO_HELP)}</p>`
    + '<div class="character-test-chat-setting-pair">'
    + buildTestSetting(
      'Chat Style:',
      `<select id="characterTestChatModel" data-page-change="changeCharacterEditorTestChatModel"${disabled}>${buildChatModelOptions(modelId)}</select>`
    )
    + buildTestSetting(
      'Reasoning:',
      `<select id="characterTestChatReasoning" data-page-change="changeCharacterEditorTestChatReasoning"${disabled}>${buildReasoningModeOptions(testChat.reasoningEnabled === true)}</select>`
    )
    + '</div>'
    + `<p class="character-test-chat-help">${escapeHtml(descriptions)}</p>`
    + '</div>'
  );
}

// Every draw rebuilds the whole content, the message box included, which therefore comes
// back empty; while a reply is fetched every control is disabled.
/** @internal Exported for its tests. */
export function renderCharacterEditorTestChat() {
  const content = document.getElementById('characterTestChatContent');
  const testChat = characterEditorTestChat;
  if (!content || !testChat) return;
  const busy = testChat.isGenerating === true;
  const disabled = busy ? ' disabled' : '';
  content.innerHTML =
    `<div id="characterTestChatMessages" class="character-test-chat-messages">${buildTestMessagesMarkup(testChat.messages)}</div>`
    + `<p class="character-test-chat-status${busy ? ' is-thinking' : ''}" role="status">${escapeHtml(busy ? THINKING_STATUS : IDLE_STATUS)}</p>`
    + buildTestSettingsMarkup(testChat, disabled)
    + `<textarea id="characterTestChatInput" class="character-test-chat-input" rows="3" placeholder="Write a temporary test message..." aria-label="Temporary test message" data-page-keydown="handleCharacterEditorTestChatKeydown"${disabled}></textarea>`
    + '<div class="character-test-chat-actions">'
    + `<button type="button" id="characterTestChatSendButton" data-page-click="sendCharacterEditorTestChatMessage"${disabled}>${busy ? 'Testing...' : 'Send Test Message'}</button>`
    + `<button type="button" class="character-editor-secondary-button" data-page-click="beginCharacterEditorTestChat"${disabled}>Reset Test</button>`
    + '</div>';
  const list = document.getElementById('characterTestChatMessages');
  list.scrollTop = list.scrollHeight;
}

// The Test Chat that a selector may change: none while a reply is being fetched.
function getIdleTestChat() {
  const testChat = characterEditorTestChat;
  return testChat && testChat.isGenerating !== true ? testChat : null;
}

// A scenario that no longer exists falls back to the draft's own.
export function changeCharacterEditorTestChatScenario(requestedScenarioId) {
  const testChat = getIdleTestChat();
  if (!testChat) return;
  const scenario = getScenarioById(requestedScenarioId);
  testChat.scenarioId = scenario ? scenario.id : '';
  renderCharacterEditorTestChat();
}

export function changeCharacterEditorTestChatModel(requestedModelId) {
  const testChat = getIdleTestChat();
  if (!testChat) return;
  testChat.modelId = normalizeChatModelId(requestedModelId);
  renderCharacterEditorTestChat();
}

export function changeCharacterEditorTestChatReasoning(requestedMode) {
  const testChat = getIdleTestChat();
  if (!testChat) return;
  testChat.reasoningEnabled = requestedMode === 'on';
  renderCharacterEditorTestChat();
}

export function handleCharacterEditorTestChatKeydown(event) {
  if (event.key !== 'Enter' || event.shiftKey) return;
  // Enter also confirms a word that an input method is still composing; that one is not
  // meant as a send.
  if (event.isComposing || event.keyCode === 229) return;
  event.preventDefault();
  sendCharacterEditorTestChatMessage();
}

// The chat's repeat guard over the Test Chat's own prompt.
async function requestFreshCharacterEditorTestReply(draft, messages, modelId, customScenarioDetails) {
  // Read before the first wait: the setting as it was when the message was sent.
  const reasoningEnabled = Boolean(characterEditorTestChat && characterEditorTestChat.reasoningEnabled === true);
  return requestLeastRepeatedReply(
    (attempt, temperature) =>
      requestLocalModelCompletion(
        buildCharacterEditorTestModelMessages(draft, messages, attempt > 0, customScenarioDetails, modelId),
        temperature,
        CHARACTER_TEST_CHAT_MAX_TOKENS,
        modelId,
        reasoningEnabled
      ),
    getRecentCharacterEditorTestReplies(messages)
  );
}

// The text box lost the focus when it was disabled for the fetch; it gets it back unless
// the user has meanwhile moved on to another control.
function refocusTestMessageBox() {
  const active = document.activeElement;
  if (active && active !== document.body) return;
  const input = document.getElementById('characterTestChatInput');
  if (input) input.focus();
}

// Edits made in the editor while a reply is fetched count from the next message on: this
// reply is built from the draft read here.
export async function sendCharacterEditorTestChatMessage() {
  const testChat = characterEditorTestChat;
  const input = document.getElementById('characterTestChatInput');
  const text = input ? input.value.trim() : '';
  if (!testChat || testChat.isGenerating === true || !text) return;
  const draft = getCurrentCharacterEditorDraft();
  const budget = getCharacterAiBudget(draft);
  if (!budget.isValid) {
    alert(OVER_BUDGET_MESSAGE + '\n\n' + getCharacterBudgetProblemMessage(budget));
    return;
  }

  const testChatId = testChat.id;
  testChat.messages.push({ role: 'user', text });
  testChat.isGenerating = true;
  renderCharacterEditorTestChat();

  const scenario = getScenarioById(testChat.scenarioId);
  const customScenarioDetails = scenario ? looseText(scenario.details) : '';
  let reply = null;
  let failure = null;
  try {
    reply = await requestFreshCharacterEditorTestReply(draft, testChat.messages.slice(), testChat.modelId, customScenarioDetails);
  } catch (error) {
    failure = error;
  }

  const current = characterEditorTestChat;
  if (!current || current.id !== testChatId) return;
  if (failure) alert(REPLY_FAILED_MESSAGE + '\n\n' + describeError(failure));
  else current.messages.push({ role: 'character', text: reply });
  current.isGenerating = false;
  renderCharacterEditorTestChat();
  refocusTestMessageBox();
}
