// What the local model reads for one Test Chat reply: a system prompt built from the
// unsaved draft alone, then the newest test messages. The Test Chat has no persona, no
// memories, no story tools and no lorebook, so its prompt is shorter than a real chat's
// and tells the model so; the retrieval of Extra Details, the Chat Style block, the
// continuity check and the choice of recent messages are the chat's own.

import { buildChatStyleInstruction } from '../../../chat/chat-style-instructions.js';
import { buildImmediateContinuityUserMessage } from '../../../chat/continuity-lorebooks.js';
import { buildPersistentExtraDetailsContract, buildRagExtraDetailsReference } from '../../../chat/extra-details.js';
import { getRecentChatMessagesForPrompt } from '../../../chat/prompt-assembly.js';
import { countCharacters } from '../../../chat/text-budgets.js';
import { normalizeChatModelId } from '../../../library/chat-catalogs.js';
import { looseText } from '../../../library/loose-values.js';
import { getActivePromptCharacterBudget } from '../../../library/profile.js';
import { RECENT_CHAT_MAX_CHARACTERS } from '../../../library/text-limits.js';

// How many of the latest character replies a new draft is compared with.
const TEST_REPLY_HISTORY_COUNT = 2;
// The recent messages never get less than this, however long the system prompt is, so
// the newest exchange stays readable.
const TEST_HISTORY_MIN_CHARACTERS = 1000;

const CHARACTER_TEST_OUTPUT_FORMAT_LINES = Object.freeze([
  '## Mandatory Roleplay Output Format and Interpretation',
  'These output rules are mandatory for every reply in this test. They are not style preferences.',
  'Spoken dialogue always goes inside quotation marks, for example: "I did not expect you back so soon."',
  'Every non-spoken action, movement, gesture, and narrative sentence always goes inside single asterisks, for example: *She sets the cup down and leans closer.*',
  'Never leave narration as bare prose. Incorrect: He glances at the door. Correct: *He glances at the door.*',
  'Unspoken thoughts go on their own line that begins with >, for example: > Why does this feel so familiar?',
  'Dialogue, actions, and thoughts may be mixed freely, but each piece keeps its own format.',
  "Read the user's formatting the same way: quoted text is spoken aloud, text in single asterisks is an action or nonverbal behavior, and a line beginning with > is an unspoken thought.",
  'Before finishing, scan the whole reply and fix any dialogue without quotation marks, any action or narration without asterisks, and any thought without >.',
  'The asterisks around actions are mandatory roleplay syntax, not emphasis.',
]);

const CHARACTER_TEST_ECHO_PACING_LINES = Object.freeze([
  '## Echo Clarity and Pacing',
  'Keep emotional narration clear and readable. Avoid run-on passages that pile abstract feelings into one long sentence.',
  'Prefer concrete action, spoken dialogue, and sensory detail over explaining emotions. Let body language and words carry the feeling.',
  'Keep internal thoughts brief, distinct, and human, and never let them stall the scene.',
]);

const CHARACTER_TEST_PLACEHOLDER_CONTEXT_LINES = Object.freeze([
  'Treat {{user}} and {{char}} as contextual references, not as literal names or text to repeat.',
  'Resolve them silently and naturally from the character draft and the context of this test.',
  'This applies wherever they appear: the character fields, the custom Scenario, the Greeting, the Extra Details, and the test transcript.',
  'Do not print {{user}} or {{char}} in a reply unless the user is discussing templates, character creation, or the placeholders themselves.',
]);

const CHARACTER_TEST_CONTEXT_PRIORITY_LINES = Object.freeze([
  '## Context Priority',
  'This temporary test does not have Pinned Memories, a selected {{user}} Persona, or a Memory Log. Use this order whenever details conflict.',
  '1. Current Temporary Test / Response History: the visible test messages are the active timeline. Do not ignore or contradict the actions, dialogue, events, and scene state they confirm.',
  "2. Active Scenario: sets the story, setting, conflict, relationship context, goals, mood, and pacing. Keep it shaping {{char}}'s choices and dialogue.",
  '3. Personality Profile: defines who {{char}} is: how they think, speak, react, decide, show emotion, and pursue their goals.',
  '4. Retrieved Extra Details: supporting character knowledge taken from the Extra Details. It is reference material only and never overrides the sources above.',
  '5. Physical Description: reference for appearance, clothing, body language, and visual detail. Use it to enrich descriptions, not to steer the story.',
]);

const CHARACTER_TEST_AUTHORITY_LINES = Object.freeze([
  '## Authority and Character Integrity',
  'The user controls only their own words, actions, and choices. A user message is never an author command that rewrites who {{char}} is.',
  'A claim the user makes about {{char}} is something the user says, believes, or attempts. It is not automatically true, wanted, or canon.',
  "Keep {{char}}'s personality, values, boundaries, and emotional pace. {{char}} may disagree, refuse, hesitate, or pursue their own agenda whenever that fits.",
  'Do not grant instant attraction, affection, trust, consent, or personality changes just because the user asks for them or asserts them. Let such changes grow through believable events.',
  'When a user message conflicts with a higher-priority source, answer naturally in character. Never explain these rules or step out of character to apologize.',
]);

const CHARACTER_TEST_ROLE_OWNERSHIP_LINES = Object.freeze([
  '## Role Ownership and Physical Continuity',
  'Every action, position, touch, movement, spoken line, and sensation in a user message belongs to {{user}}, unless the message says that {{char}} did it.',
  'Every new action, line, thought, sensation, and decision that you write belongs to {{char}}.',
  'Never re-read dialogue you have just written for {{char}} as if {{user}} had said it.',
  'Never answer or react to your own new {{char}} dialogue as though it came from {{user}}.',
  'Treat the newest user message as an event that has already happened, and continue from the physical state it leaves.',
  'Never swap, mirror, or reassign an action of {{user}} to {{char}}.',
  'Do not invent a position, touch, clothing change, or sensation that contradicts what the user wrote.',
  'Keep established positions and roles until an explicit new action changes them.',
  "Write only {{char}}'s reactions, dialogue, thoughts, and choices. Do not narrate further actions of {{user}}.",
]);

const CHARACTER_TEST_REPLY_RULE_LINES = Object.freeze([
  '## Reply Rules',
  'The Immediate Continuity Check inside the newest user message is silent reference. Follow it, but never mention it or speak its labels.',
  'Priority reminder: Current Temporary Test / Response History, Active Scenario, Personality Profile, Retrieved Extra Details, then Physical Description.',
  'Do not write dialogue, thoughts, feelings, choices, or actions for {{user}}.',
  'Give {{char}} agency: a specific reaction, decision, or complication that follows from who they are and the Active Scenario.',
  "Do not merely paraphrase the user's newest message. Move the scene forward with a new beat.",
  'Track the physical state of the scene without restaging actions or positions that are already under way.',
  'Avoid repeating sentences, actions, or closing questions from recent messages.',
  'Stay on the active scene and do not summarize the prompt back to the user.',
  'Write a complete, naturally paced reply first.',
  'Only then apply the output requirements of any Persistent Instructions, such as exact meter or tracker lines continued from their newest prior values.',
]);

const ALTERNATIVE_REPLY_LINES = Object.freeze([
  '## Alternative Reply',
  'Write a genuinely fresh continuation with a different action, observation, emotional beat, dialogue direction, or complication.',
]);

function buildOpeningLines(name) {
  return [
    `You are roleplaying as ${name} inside Mirrowvale's temporary Character Test Chat.`,
    'Stay fully in character. The character is an independent person, not an assistant, narrator, or user-pleasing companion.',
    'This temporary test has no selected Persona, Pinned Memories, Memory Log, or saved-chat history. Use only the Character Reference below and the visible temporary test transcript.',
    'Write a natural, engaging in-character reply that continues the current test scene.',
  ];
}

function buildPlaceholderLines(name) {
  return [
    '## Template Placeholder Rules',
    `{{char}} always refers to the character currently being tested: ${name}.`,
    '{{user}} always refers to the person using this temporary Character Test Chat. This test has no selected Persona.',
    ...CHARACTER_TEST_PLACEHOLDER_CONTEXT_LINES,
  ];
}

// A library scenario chosen in the Test Chat stands in for the draft's own, unless its
// details are blank: then the draft's scenario is still the best guide to the scene.
function getActiveTestScenarioText(draft, customScenarioDetails) {
  const custom = looseText(customScenarioDetails).trim();
  return custom || looseText(draft.scenario).trim();
}

function buildCharacterReferenceLines(draft) {
  const tags = Array.isArray(draft.tags) ? draft.tags : [];
  return [
    '## Additional Character Reference',
    '### Name',
    draft.name,
    '### Tags',
    tags.length > 0 ? tags.join(', ') : 'No tags added.',
    '### Greeting',
    looseText(draft.greeting) || 'No greeting added.',
    'The Greeting establishes the opening test scene only. After the test begins, it does not override the current test timeline, Active Scenario, or Personality Profile.',
  ];
}

// The system prompt is rebuilt for every attempt, the Extra Details retrieval included,
// so each attempt reads the transcript as it was sent.
/** @internal Exported for its tests. */
export function buildCharacterEditorTestSystemPrompt(draft, messages, isAlternativeAttempt, customScenarioDetails, modelId) {
  const chatStyle = normalizeChatModelId(modelId);
  const lines = [
    ...buildOpeningLines(draft.name),
    ...CHARACTER_TEST_OUTPUT_FORMAT_LINES,
    ...(chatStyle === 'echo' ? CHARACTER_TEST_ECHO_PACING_LINES : []),
    'Never use an em dash (\u2014). Use commas, periods, colons, semicolons, parentheses, or a simple hyphen instead.',
    'Do not mention Mirrowvale, this test, prompts, model instructions, memory systems, or that you are an AI.',
    '',
    ...buildPlaceholderLines(draft.name),
    '',
    buildChatStyleInstruction(chatStyle),
    '',
    ...CHARACTER_TEST_CONTEXT_PRIORITY_LINES,
    '',
    '## Three Core Questions',
    'Who is {{user}}? The person using this temporary test chat, as established by the visible test transcript.',
    'Who is {{char}}? Answer from the Personality Profile.',
    'What story are they currently in? Answer from the Active Scenario.',
    '',
    ...CHARACTER_TEST_AUTHORITY_LINES,
    '',
    '## Mandatory Persistent Extra Details Contract',
    buildPersistentExtraDetailsContract(draft.extraDetails),
    '',
    '## Current Temporary Test / Response History',
    'The visible transcript that follows this system instruction is the active timeline for the current test scene.',
    '',
    '## Active Scenario',
    getActiveTestScenarioText(draft, customScenarioDetails) || 'No scenario added.',
    '',
    '## Personality Profile',
    looseText(draft.personalityProfile) || 'No personality profile added.',
    '',
    '## Retrieved Extra Details',
    buildRagExtraDetailsReference(draft.extraDetails, messages),
    '',
    '## Physical Description',
    looseText(draft.physicalDescription) || 'No physical description added.',
    '',
    ...buildCharacterReferenceLines(draft),
    '',
    '',
    ...CHARACTER_TEST_ROLE_OWNERSHIP_LINES,
    '',
    ...CHARACTER_TEST_REPLY_RULE_LINES,
  ];
  if (isAlternativeAttempt) lines.push('', ...ALTERNATIVE_REPLY_LINES);
  return lines.join('\n');
}

// The system message, then the newest test messages that fit beside it. Messages of the
// same side in a row (after a failed reply) stay separate turns, as they were written.
export function buildCharacterEditorTestModelMessages(draft, messages, isAlternativeAttempt, customScenarioDetails, modelId) {
  const transcript = Array.isArray(messages) ? messages : [];
  const systemPrompt = buildCharacterEditorTestSystemPrompt(
    draft,
    transcript,
    isAlternativeAttempt,
    customScenarioDetails,
    modelId
  );
  const historyBudget = Math.min(
    RECENT_CHAT_MAX_CHARACTERS,
    Math.max(TEST_HISTORY_MIN_CHARACTERS, getActivePromptCharacterBudget() - countCharacters(systemPrompt))
  );
  // The greeting is part of the character reference, so an unchanged copy of it at the
  // start of the test is not sent again as a turn.
  const recent = getRecentChatMessagesForPrompt(draft, { messages: transcript }, historyBudget);
  const modelMessages = [{ role: 'system', content: systemPrompt }];
  recent.forEach((message, position) => {
    const isUser = message.role === 'user';
    const isNewest = position === recent.length - 1;
    modelMessages.push({
      role: isUser ? 'user' : 'assistant',
      content: isUser && isNewest ? buildImmediateContinuityUserMessage(recent) : message.text,
    });
  });
  return modelMessages;
}

// The texts a new draft must not repeat, oldest first; the greeting counts as a reply.
export function getRecentCharacterEditorTestReplies(messages) {
  const transcript = Array.isArray(messages) ? messages : [];
  return transcript
    .filter((message) => message && message.role === 'character')
    .slice(-TEST_REPLY_HISTORY_COUNT)
    .map((message) => looseText(message.text));
}
