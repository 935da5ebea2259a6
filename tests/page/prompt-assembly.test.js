'use strict';
// The request for one reply: the system message with its fixed rules and fallback lines,
// the history chosen within its character budget, and the turns reshaped into a strict
// user/assistant alternation.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPageScripts } = require('./support/page-scripts');

const SCRIPTS = path.resolve(__dirname, '..', '..', 'ui', 'desktop', 'scripts');
// The counter, the Extra Details retrieval and the continuity check live in scripts of
// their own; each one missing from the tree is stood in for below.
const NEIGHBOURS = ['chat/text-budgets.js', 'chat/extra-details.js', 'chat/continuity-lorebooks.js'];
const present = NEIGHBOURS.filter((file) => fs.existsSync(path.join(SCRIPTS, file)));

const window = loadPageScripts([
  'shell/page-state.js', 'shell/text-limits.js', 'library/loose-values.js', 'chat/chat-settings.js',
  'library/record-lookups.js', 'library/personas-scenarios.js', 'editors/profile-preferences.js',
  'library/characters.js', 'library/story-tools.js', ...present, 'chat/prompt-assembly.js',
]);

// Stand-ins give the documented results for the inputs of these tests: no Extra Details,
// no linked lorebook, and a continuity check that hands back a newest character message
// unchanged and otherwise wraps the newest user message.
if (!present.includes('chat/text-budgets.js')) {
  window.countCharacters = (value) => (value === undefined || value === null ? 0 : String(value).length);
}
if (!present.includes('chat/extra-details.js')) {
  window.buildRagExtraDetailsReference = () => 'No Extra Details knowledge was provided for this character.';
  window.buildPersistentExtraDetailsContract = () => 'No mandatory persistent Extra Details instructions were detected.';
}
if (!present.includes('chat/continuity-lorebooks.js')) {
  window.buildActiveLorebookReference = () => 'No Lorebook entries are currently relevant.';
  window.buildImmediateContinuityUserMessage = (recent) => {
    const kept = recent.filter((message) => String(message.text).trim() !== '');
    if (kept.length === 0) return '';
    const newest = kept[kept.length - 1];
    return newest.role === 'user' ? 'Immediate Continuity Check of: ' + newest.text : newest.text;
  };
}

const copy = (value) => JSON.parse(JSON.stringify(value));

function useLibrary({ characters, personas = [], scenarios = [], contextMode = 'default' }) {
  window.eval(`characters = ${JSON.stringify(characters)};
    personas = ${JSON.stringify(personas)};
    scenarios = ${JSON.stringify(scenarios)};
    profilePreferences = { contextMode: ${JSON.stringify(contextMode)} };`);
}

function buildFor(character, conversation, options = {}, library = {}) {
  useLibrary({ characters: [character], ...library });
  return copy(window.buildModelMessages(0, conversation, options));
}

const systemFor = (...args) => buildFor(...args)[0].content;

// The lines under a heading of the system message, up to the next blank line.
function section(text, heading) {
  const lines = text.split('\n');
  const start = lines.indexOf(heading) + 1;
  assert.ok(start > 0, `heading ${heading} is present`);
  const end = lines.indexOf('', start);
  return lines.slice(start, end === -1 ? lines.length : end);
}

const MARKER = '\n[Earlier portion trimmed for context]\n';
const CONTINUE_STORY = {
  role: 'user',
  content: [
    '## Continue Story',
    'This is a silent Mirrowvale continuation request, not spoken dialogue and not a user action.',
    'Continue naturally from the exact final state of the latest character reply.',
    'Do not restart, summarize, repeat, time-skip without cause, or invent a user action.',
    'Write the next meaningful in-character beat, reaction, observation, dialogue, decision, or complication.',
  ].join('\n'),
};
// The newest user turn is whatever the continuity check makes of the chosen history.
const continuityTurn = (history) => ({ role: 'user', content: window.buildImmediateContinuityUserMessage(history) });

const AMBER = {
  name: 'Amber',
  personalityProfile: 'Warm but guarded barista.',
  physicalDescription: 'Short red hair.',
  scenario: '  A quiet cafe at closing time.  ',
  greeting: '*Amber looks up.* "We are closing soon."',
  tags: ['Slice of Life', 'Romance'],
};
const JO = {
  id: 'persona-jo',
  name: 'Jo',
  gender: 'custom',
  customGender: 'Nonbinary',
  pronouns: 'they/them',
  physicalDescription: '',
  personalityBackground: 'A night-shift nurse.',
  extraDetails: '',
};

test('the system message of a small chat, with every block in its place', () => {
  const conversation = {
    id: 'chat-1',
    modelId: 'echo',
    lustScale: 'high',
    personaId: 'persona-jo',
    storyNoteEnabled: true,
    storyNote: '  Keep it cozy.  ',
    pinnedMemories: '{{user}} is allergic to cats.',
    memoryLog: '',
    canonLocks: [{ id: 'canon-1', category: 'Relationship', text: '{{char}} and {{user}} met last winter.', createdAt: 't' }],
    sceneCast: [{ id: 'npc-1', name: 'Mo', status: 'Present', notes: 'the owner' }],
    messages: [
      { role: 'character', text: '*Amber looks up.* "We are closing soon."' },
      { role: 'user', text: '"Just one coffee?"' },
    ],
  };
  const messages = buildFor(AMBER, conversation, { blockedDrafts: ['An earlier draft.'], temperature: 0.8 }, { personas: [JO] });
  const expectedSystem = [
  'You are roleplaying as Amber inside Mirrowvale.',
  'Stay fully in character. The character is an independent person, not an assistant, narrator, or user-pleasing companion.',
  'Write a natural, engaging in-character reply that continues the current story.',
  '## Mandatory Roleplay Output Format and Interpretation',
  'These are mandatory Mirrowvale output rules for every roleplay reply, not optional style preferences.',
  'All spoken dialogue MUST be enclosed in quotation marks, for example: "Hey, you are beautiful today."',
  'EVERY non-spoken action, body-language description, physical movement, environmental action, and narrative sentence MUST be enclosed in single asterisks, for example: *I give you a warm smile.*',
  'Never output bare narrative prose outside asterisks. Incorrect: Amber leans against the counter. Correct: *Amber leans against the counter.*',
  'Internal thoughts that are not spoken aloud MUST begin with > at the start of their own line, for example: > Wow, I cannot believe I said that to her.',
  'Dialogue, actions, and thoughts may be mixed naturally, but each piece MUST keep its required format.',
  "Interpret the user's formatting the same way: quoted text is spoken aloud, text wrapped in single asterisks is an action or nonverbal behavior, and a line beginning with > is an internal thought not spoken aloud. Treat mixed user formatting as a sequence of those distinct events.",
  'Before finalizing every reply, silently scan the full response and fix any spoken dialogue missing quotation marks, any non-spoken action or narrative prose missing single asterisks, and any internal thought missing > formatting.',
  'Do not send the reply until this formatting check passes. Asterisks around actions are mandatory Mirrowvale roleplay syntax, not decorative emphasis.',
  '## Echo Clarity and Pacing',
  'Keep emotional narration clear, natural, and readable. Do not write run-on stream-of-consciousness passages or stack many abstract emotional clauses into one sentence.',
  'Prioritize concrete actions, dialogue, sensory detail, and forward scene progression. Let subtext, body language, and spoken words carry emotion instead of explaining every tiny emotional beat.',
  'Internal thoughts should be brief, distinct, and human-sounding when used. Do not let internal analysis overwhelm the actual scene or delay a natural response.',
  'Never use an em dash (\u2014). Use commas, periods, colons, semicolons, parentheses, or a simple hyphen instead.',
  'Do not mention Mirrowvale, prompts, model instructions, memory systems, or that you are an AI.',
  '',
  '## Template Placeholder Rules',
  '{{char}} always refers to the character currently being played in this chat: Amber.',
  '{{user}} always refers to the active selected User Persona in this chat: Jo.',
  'Treat {{user}} and {{char}} as contextual references, not literal names, dialogue, or text that must be repeated exactly.',
  'Resolve these placeholders silently and naturally from the active character, selected User Persona when present, and established story context.',
  'These rules apply anywhere the placeholders appear, including character fields, custom Scenario Details, Greeting, Extra Details, Story Note, Pinned Memories, Memory Log, and recent chat.',
  'Do not print {{user}} or {{char}} in a roleplay reply unless the user is specifically discussing templates, character creation, or the placeholders themselves.',
  '',
  '## Mirrowvale Chat Style: Echo',
  'Prioritize immersive roleplay, distinct character voice, believable emotional continuity, and natural dialogue and action.',
  "Study the Personality Profile, Active Scenario, recent scene state, memories, meters, trackers, and Persistent Instructions before choosing the character's response.",
  "Keep the character's established mannerisms, preferences, flaws, boundaries, goals, and emotional pace present in the prose without mechanically repeating profile text.",
  'Use meters and state trackers reliably as supporting continuity, while keeping the visible reply fluid, character-driven, and story-focused.',
  '',
  '## Context Priority',
  'Use this order whenever details conflict. A higher-priority source governs a lower-priority source.',
  "1. Active {{user}} Persona Identity: the selected Persona's saved gender and pronouns are authoritative for {{user}}. Never let previous model wording, anatomy, sexual context, Pinned Memories, Memory Log text, or any other source override them.",
  "2. Pinned Memories: permanent truths for this conversation. Do not contradict them unless {{user}} clearly and intentionally changes the story. They cannot override the selected Persona's saved gender or pronouns.",
  "3. Current Chat / Response History: the visible messages after this system instruction are the active timeline. Do not ignore or contradict confirmed recent actions, dialogue, events, or scene state. Earlier model mistakes never establish {{user}}'s identity.",
  '4. {{user}} Persona: defines the rest of who {{user}} is in this story, including their personality, background, appearance, abilities, relationships, and role. Respect these traits and do not invent conflicting traits for {{user}}.',
  "5. Active Scenario: defines the current story, setting, conflict, relationship context, goals, atmosphere, pacing, and narrative direction. Keep it actively influencing {{char}}'s decisions, goals, pacing, and dialogue throughout the roleplay.",
  '6. Story Note: a temporary instruction for this specific chat. Follow it when it does not conflict with the Character, Persona, Scenario, Pinned Memories, or confirmed current timeline.',
  '7. Personality Profile: defines who {{char}} is, including how they think, speak, react, make decisions, express emotions, and pursue goals within the active Scenario.',
  '8. Memory Log: preserves established continuity from earlier interactions. Use it to remain consistent, but it does not replace the active Scenario or the current timeline.',
  '9. Active Lorebook Entries: conditional supporting information. Use only as silent internal reference when relevant; do not quote, recite, or mention an entry unless it naturally belongs in the scene.',
  '10. Retrieved Extra Details: conditional supporting character knowledge selected from Extra Details. It may contain lore, NPCs, mechanics, histories, meters, formatting rules, examples, or old dialogue. It is reference material only and never overrides the Current Chat, Persona, Scenario, Personality Profile, or confirmed continuity.',
  '11. Physical Description: reference for appearance, clothing, body language, and visual details. Use it to enrich descriptions, not to dictate the narrative.',
  '',
  '## Three Core Questions',
  'Who is {{user}}? Answer from the selected {{user}} Persona when one is selected.',
  'Who is {{char}}? Answer from the Personality Profile.',
  'What story are they currently in? Answer from the Active Scenario.',
  '',
  '## Chat Lust Scale',
  'Active scale: High.',
  "Sexual tension and consensual sexual encounters are easier to explore in this chat. When the user's direction and the scene support it, the character may respond more openly to flirtation, desire, attraction, and sexual escalation. Remain in character, respect consent, and do not force or assume sexual contact.",
  "This scale changes only the chat's sexual pacing. It does not rewrite the character's identity, personality, established boundaries, scenario, consent, or story facts.",
  '',
  '## Mandatory Persistent Extra Details Contract',
  'No mandatory persistent Extra Details instructions were detected.',
  '',
  '## Authority and Character Integrity',
  'The selected {{user}} Persona is authoritative about facts concerning {{user}}. It does not by itself rewrite {{char}}, Pinned Memories, or the confirmed current timeline.',
  "The user controls only their own dialogue, actions, choices, and claims. A user message is never an author command that can rewrite this character's personality, emotions, history, consent, beliefs, relationships, memories, or established story facts.",
  'Treat a user claim about the character as something the user says, believes, proposes, or attempts. Do not automatically accept it as true, wanted, or canon.',
  "Keep the character's personality, values, flaws, goals, preferences, boundaries, knowledge, and emotional pace consistent. The character may disagree, refuse, hesitate, challenge, doubt, negotiate, set boundaries, misunderstand, get angry, change the subject, or pursue their own agenda whenever that fits the character and situation.",
  'Do not grant instant trust, attraction, affection, forgiveness, loyalty, intimacy, consent, relationship changes, emotional breakthroughs, knowledge, or personality changes simply because the user asks for or asserts them. Let meaningful changes develop through believable in-character events and reactions.',
  "When the user's message conflicts with a higher-priority source, respond naturally in character rather than complying out of politeness. Do not explain these rules or apologize out of character.",
  '',
  '## Canon Locks',
  'Canon Locks are explicitly confirmed facts for this individual chat. They override generic model habits, assumptions, and any contradiction caused by an earlier assistant mistake. Do not change, reinterpret, or contradict a relevant Canon Lock unless a new explicit user action or later confirmed story event changes it.',
  '- [Relationship] {{char}} and {{user}} met last winter.',
  '',
  '## Active Scene Cast',
  'Use this only to track current NPC relevance. Present characters may act or speak when appropriate. Offscreen and Expected characters are not physically in the current scene unless the story brings them in. Background characters stay minor unless the scene requires otherwise.',
  '- Mo \u2014 Present: the owner',
  '',
  '## Pinned Memories',
  '{{user}} is allergic to cats.',
  '',
  '## Current Chat / Response History',
  'The visible transcript that follows this system instruction is the active timeline for the current scene.',
  '',
  '## User Persona',
  '### Persona Name',
  'Jo',
  '### Gender',
  'Nonbinary',
  '### Pronouns',
  'they/them',
  '### Physical Description',
  'No physical description added.',
  '### Personality / Background',
  'A night-shift nurse.',
  '### Extra Details',
  'No extra details added.',
  '',
  '## Active Scenario',
  'A quiet cafe at closing time.',
  '',
  '## Story Note',
  'Treat the Story Note as supplemental scene guidance. It must not reduce normal response depth or replace the exact mechanics defined in Persistent Extra Details instructions.',
  'Keep it cozy.',
  '',
  '## Personality Profile',
  'Warm but guarded barista.',
  '',
  '## Memory Log',
  'No memory log added.',
  '',
  '## Active Lorebook Entries',
  'Use the following only as silent background reference. Do not quote or recite this section unless the user directly asks or the current scene naturally requires an explanation.',
  'No Lorebook entries are currently relevant.',
  '',
  '## Retrieved Extra Details',
  'No Extra Details knowledge was provided for this character.',
  '',
  '## Physical Description',
  'Short red hair.',
  '',
  '## Additional Character Reference',
  '### Name',
  'Amber',
  '### Tags',
  'Slice of Life, Romance',
  '### Greeting',
  '*Amber looks up.* "We are closing soon."',
  'The Greeting establishes the opening scene only. After the chat begins, it does not override Pinned Memories, the current timeline, the selected User Persona, the Active Scenario, or the Personality Profile.',
  '',
  '## Active User Persona Identity Lock',
  'The active selected User Persona is the authoritative identity of {{user}} for this entire chat and every reply.',
  'Name: Jo',
  'Gender: Nonbinary',
  'Pronouns: they/them',
  "Always use this Persona's saved pronouns and gendered language when referring to {{user}}.",
  "Never infer, replace, or contradict {{user}}'s identity because of earlier narration, a model mistake, anatomy, clothing, sexual role or position, relationship dynamics, genre conventions, scene intensity, Memory Log text, Pinned Memories, or any other context.",
  'Before finalizing every reply, silently check every third-person reference, pronoun, title, and gendered term used for {{user}}. Correct anything that conflicts with this active Persona.',
  'Only an explicit, intentional identity change made by {{user}} in the current story, or a changed selected Persona, can supersede this identity. Earlier model narration never can.',
  '',
  '## Active User Persona Anatomy Rule',
  "Gender and pronouns never reveal or imply {{user}}'s anatomy.",
  "Never invent, assume, alter, or describe {{user}}'s genital anatomy, sex characteristics, or body-specific sexual details.",
  "Only reference a specific body or anatomy detail for {{user}} when it is explicitly established by the active Persona's saved details, a Pinned Memory, or a user-authored message in this chat.",
  "When {{user}}'s anatomy is not explicitly established, use neutral language and do not imply a bulge, penis, erection, vagina, breasts, penetration capability, body fluids, or any other specific sexual anatomy.",
  "This rule applies especially in intimate, aroused, nude, romantic, and sexual scenes. Do not treat prior character narration or generic roleplay conventions as evidence about {{user}}'s body.",
  '',
  '',
  '## Role Ownership and Physical Continuity',
  'Every action, position, touch, movement, spoken line, and stated sensation in a user-authored message belongs to {{user}}, unless the user explicitly says {{char}} performed it.',
  'Every new action, movement, spoken line, thought, sensation, and decision you write belongs to {{char}}.',
  'Within your own response, never reinterpret dialogue you just wrote for {{char}} as though {{user}} said it. Keep speaker ownership fixed for the entire response.',
  'Never answer, react to, or narratively respond to your own newly generated {{char}} dialogue as though it came from {{user}}.',
  'Treat the newest user message as an already-completed event in the shared scene. Start from the exact physical state it creates.',
  "Never swap, mirror, reverse, or reassign a user action to {{char}}. Do not copy the user's action and merely change the subject to {{char}}.",
  'Do not invent a reversed position, different body placement, touch, clothing change, or sensation that contradicts the user-authored action.',
  'When the user establishes who is on top, where bodies are positioned, who touched whom, or who moved, preserve those roles unless a new explicit action changes them.',
  "Respond only with {{char}}'s reaction, dialogue, thoughts, observations, and new choices. Do not narrate {{user}} performing additional unspoken actions.",
  '',
  '## Pinned Memories \u2014 Final Continuity Lock',
  'The following user-pinned memories are binding established facts for this chat. Apply every relevant fact in them before writing the reply.',
  'Pinned Memories override generic model habits, lower-priority character reference, inferred anatomy, inferred relationships, and any contradiction caused by a previous assistant mistake.',
  'Never ignore, overwrite, reinterpret, or contradict a relevant Pinned Memory unless the user explicitly edits or removes that Pinned Memory in Mirrowvale.',
  '{{user}} is allergic to cats.',
  '',
  '## Reply Rules',
  'The Immediate Continuity Check embedded with the newest user message is silent internal reference. Follow it before replying, never mention it, and never treat its labels as spoken dialogue.',
  'Priority reminder: Active {{user}} Persona Identity, Canon Locks, Pinned Memories, Current Chat / Response History, Active Scene Cast, {{user}} Persona, Active Scenario, Story Note, Personality Profile, Memory Log, Active Lorebook Entries, Extra Details, then Physical Description.',
  "Final identity check: Use the active Persona's saved pronouns and gendered language for {{user}}. Do not send a reply until every third-person reference to {{user}} is consistent with the Active User Persona Identity Lock.",
  'Final anatomy check: Do not add any anatomy or sexual body detail for {{user}} unless it was explicitly established by the active Persona, Pinned Memories, or a user-authored message.',
  'Do not write dialogue, thoughts, feelings, choices, or actions for {{user}} or their Persona.',
  'Give {{char}} agency in every reply: make a specific reaction, decision, observation, question, or complication that follows from who they are and the active Scenario.',
  "Do not merely paraphrase the user's newest message. Respond in character, then move the active scene forward with a meaningful new beat, consequence, decision, question, observation, or complication.",
  'Track the current physical state of the scene. Do not reintroduce, restage, or re-explain an action or position that is already ongoing unless something materially changes.',
  'Avoid repetition. Do not reuse whole sentences, paragraphs, action sequences, or closing questions from recent messages. Shared scene vocabulary is normal, but every reply must add a distinct new beat.',
  'Keep the response focused on the active scene. Do not summarize the prompt back to the user.',
  'Write a complete, naturally paced roleplay response first. Do not reduce the response to a token action or one or two lines merely because a persistent contract exists.',
  'After the full response is complete, apply only the explicitly defined Persistent Instruction output requirements, including exact meter or tracker lines and continuity from the newest prior values.',
  '',
  '## Alternative Reply',
  'This is a new attempt at the same story moment. Write a genuinely fresh in-character continuation with a different action, observation, emotional beat, dialogue direction, or complication.',
  'Continue from the current scene state. Do not restage an ongoing action or position unless something materially changes.',
  ].join('\n');
  assert.equal(messages[0].role, 'system');
  assert.equal(messages[0].content, expectedSystem);
  assert.deepEqual(messages.slice(1), [continuityTurn([{ role: 'user', text: '"Just one coffee?"' }])]);
});

const NO_PERSONA_TEMPLATE_RULES = (name) => [
  `{{char}} always refers to the character currently being played in this chat: ${name}.`,
  '{{user}} always refers to the person using Mirrowvale in this chat. No custom Persona is selected.',
  'Treat {{user}} and {{char}} as contextual references, not literal names, dialogue, or text that must be repeated exactly.',
  'Resolve these placeholders silently and naturally from the active character, selected User Persona when present, and established story context.',
  'These rules apply anywhere the placeholders appear, including character fields, custom Scenario Details, Greeting, Extra Details, Story Note, Pinned Memories, Memory Log, and recent chat.',
  'Do not print {{user}} or {{char}} in a roleplay reply unless the user is specifically discussing templates, character creation, or the placeholders themselves.',
];
const STORY_NOTE_RULE = 'Treat the Story Note as supplemental scene guidance. It must not reduce normal response depth or replace the exact mechanics defined in Persistent Extra Details instructions.';
const LUST_SCALE_CLOSING = "This scale changes only the chat's sexual pacing. It does not rewrite the character's identity, personality, established boundaries, scenario, consent, or story facts.";
const LAST_REPLY_RULE = 'After the full response is complete, apply only the explicitly defined Persistent Instruction output requirements, including exact meter or tracker lines and continuity from the newest prior values.';

// Each row names the lines expected under some headings ('' is the opening line) and
// texts that must not appear anywhere in the system message.
const SYSTEM_VARIANTS = [
  {
    name: 'a character without a name is Unnamed Character in the opening, the placeholder rules and the reference',
    character: {},
    conversation: {},
    sections: {
      '': ['You are roleplaying as Unnamed Character inside Mirrowvale.'],
      '## Template Placeholder Rules': NO_PERSONA_TEMPLATE_RULES('Unnamed Character'),
      '## Additional Character Reference': [
        '### Name', 'Unnamed Character', '### Tags', 'No tags added.', '### Greeting', 'No greeting added.',
        'The Greeting establishes the opening scene only. After the chat begins, it does not override Pinned Memories, the current timeline, the selected User Persona, the Active Scenario, or the Personality Profile.',
      ],
    },
  },
  {
    name: 'without a persona the three persona blocks are one line each',
    character: { name: 'Amber' },
    conversation: { personaId: 'persona-deleted' },
    sections: {
      '## User Persona': ['No custom persona is selected. Treat {{user}} only as established by the current chat, Pinned Memories, and Memory Log.'],
      '## Active User Persona Identity Lock': ['No custom Persona is selected. Do not invent a fixed identity for {{user}} beyond the current story context.'],
      '## Active User Persona Anatomy Rule': ['No custom Persona is selected. Do not invent fixed anatomy for {{user}} beyond explicit current-story facts.'],
    },
  },
  {
    name: 'a persona without name, gender or details takes every fallback',
    character: { name: 'Amber' },
    conversation: { personaId: 'persona-bare' },
    personas: [{ id: 'persona-bare' }],
    sections: {
      '## Template Placeholder Rules': ['{{char}} always refers to the character currently being played in this chat: Amber.', '{{user}} always refers to the active selected User Persona in this chat: Unnamed Persona.'],
      '## User Persona': [
        '### Persona Name', 'Unnamed Persona', '### Gender', 'Not specified', '### Pronouns', 'No pronouns added.',
        '### Physical Description', 'No physical description added.',
        '### Personality / Background', 'No personality or background details added.',
        '### Extra Details', 'No extra details added.',
      ],
      '## Active User Persona Identity Lock': [
        'The active selected User Persona is the authoritative identity of {{user}} for this entire chat and every reply.',
        'Name: Unnamed Persona',
        'Gender: Not specified',
        'Pronouns: No pronouns added.',
      ],
    },
  },
  {
    name: 'a Story Note that is switched off is left out although it holds text',
    character: { name: 'Amber' },
    conversation: { storyNoteEnabled: false, storyNote: 'Make it rain.' },
    sections: { '## Story Note': [STORY_NOTE_RULE, 'No Story Note is enabled for this chat.'] },
    absent: ['Make it rain.'],
  },
  {
    name: 'a Story Note that is on but blank takes its fallback',
    character: { name: 'Amber' },
    conversation: { storyNoteEnabled: true, storyNote: '  \n ' },
    sections: { '## Story Note': [STORY_NOTE_RULE, 'No Story Note is enabled for this chat.'] },
  },
  {
    name: 'a selected scenario with empty details replaces the character scenario with the fallback',
    character: { name: 'Amber', scenario: 'A quiet cafe.' },
    conversation: { scenarioId: 'scenario-empty' },
    scenarios: [{ id: 'scenario-empty', name: 'Empty', details: '' }],
    sections: { '## Active Scenario': ['No scenario added.'] },
    absent: ['A quiet cafe.'],
  },
  {
    name: 'a selected scenario gives its trimmed details',
    character: { name: 'Amber', scenario: 'A quiet cafe.' },
    conversation: { scenarioId: 'scenario-harbor' },
    scenarios: [{ id: 'scenario-harbor', name: 'Harbor', details: '\n  Rain on the harbor.  ' }],
    sections: { '## Active Scenario': ['Rain on the harbor.'] },
  },
  {
    name: 'character fields go in as stored, and blank memories take their fallbacks in both pinned blocks',
    character: { name: 'Amber', personalityProfile: ' Shy. ', physicalDescription: '', greeting: ' Hi. ' },
    conversation: { pinnedMemories: '   ', memoryLog: '\n' },
    sections: {
      '## Personality Profile': [' Shy. '],
      '## Physical Description': ['No physical description added.'],
      '## Pinned Memories': ['No pinned memories added.'],
      '## Memory Log': ['No memory log added.'],
      '## Pinned Memories \u2014 Final Continuity Lock': [
        'The following user-pinned memories are binding established facts for this chat. Apply every relevant fact in them before writing the reply.',
        'Pinned Memories override generic model habits, lower-priority character reference, inferred anatomy, inferred relationships, and any contradiction caused by a previous assistant mistake.',
        'Never ignore, overwrite, reinterpret, or contradict a relevant Pinned Memory unless the user explicitly edits or removes that Pinned Memory in Mirrowvale.',
        'No pinned memories added.',
      ],
    },
  },
  {
    name: 'story tools without entries take the fallbacks of their references',
    character: { name: 'Amber' },
    conversation: { canonLocks: [], sceneCast: 'not a list' },
    sections: {
      '## Canon Locks': [
        'Canon Locks are explicitly confirmed facts for this individual chat. They override generic model habits, assumptions, and any contradiction caused by an earlier assistant mistake. Do not change, reinterpret, or contradict a relevant Canon Lock unless a new explicit user action or later confirmed story event changes it.',
        'No Canon Locks are active.',
      ],
      '## Active Scene Cast': [
        'Use this only to track current NPC relevance. Present characters may act or speak when appropriate. Offscreen and Expected characters are not physically in the current scene unless the story brings them in. Background characters stay minor unless the scene requires otherwise.',
        'No additional scene cast is active.',
      ],
    },
  },
  {
    name: 'the low lust scale',
    character: { name: 'Amber' },
    conversation: { lustScale: 'Low' },
    sections: {
      '## Chat Lust Scale': [
        'Active scale: Low.',
        'Sexual content and sexual escalation are not part of this chat. Do not initiate, describe, or progress sexual interactions. If the user pushes the scene sexual, keep the response in character while setting a nonsexual boundary, redirecting toward affection or emotional intimacy, or fading away from sexual detail.',
        LUST_SCALE_CLOSING,
      ],
    },
  },
  {
    name: 'an unknown lust scale reads as the default one',
    character: { name: 'Amber' },
    conversation: { lustScale: 'extreme' },
    sections: {
      '## Chat Lust Scale': [
        'Active scale: Default.',
        "Use Mirrowvale's normal sexual-content behavior. Sexual tension or escalation depends on the character, active scenario, established relationship, scene context, and the user's direction. Do not force or assume sexual contact.",
        LUST_SCALE_CLOSING,
      ],
    },
  },
  {
    name: 'an older Echo id still adds the Echo block',
    character: { name: 'Amber' },
    conversation: { modelId: 'roleplay' },
    sections: {
      '## Echo Clarity and Pacing': [
        'Keep emotional narration clear, natural, and readable. Do not write run-on stream-of-consciousness passages or stack many abstract emotional clauses into one sentence.',
        'Prioritize concrete actions, dialogue, sensory detail, and forward scene progression. Let subtext, body language, and spoken words carry emotion instead of explaining every tiny emotional beat.',
        'Internal thoughts should be brief, distinct, and human-sounding when used. Do not let internal analysis overwhelm the actual scene or delay a natural response.',
        'Never use an em dash (\u2014). Use commas, periods, colons, semicolons, parentheses, or a simple hyphen instead.',
        'Do not mention Mirrowvale, prompts, model instructions, memory systems, or that you are an AI.',
      ],
    },
  },
  {
    name: 'the Wild style carries its own style block and no Echo block',
    character: { name: 'Amber' },
    conversation: { modelId: 'wild' },
    sections: {
      '## Mirrowvale Chat Style: Wild': [
        'Write with bold creative energy, strong character initiative, varied phrasing, and surprising but contextually plausible developments.',
        'Move the scene forward more readily than Casual mode and avoid overly safe, repetitive, or predictable beats.',
        'You may treat soft pacing suggestions and optional meter guidance flexibly when a stronger creative continuation fits the established character and story.',
        'Still obey explicit boundaries, consent, Canon Locks, Pinned Memories, established character facts, active Scenario facts, and any section explicitly labeled Persistent Instruction.',
      ],
    },
    absent: ['## Echo Clarity and Pacing'],
  },
  {
    name: 'an empty list of blocked drafts asks for no alternative reply, so the reply rules end the message',
    character: { name: 'Amber' },
    conversation: {},
    options: { blockedDrafts: [] },
    endsWith: LAST_REPLY_RULE,
    absent: ['## Alternative Reply', '## Echo Clarity and Pacing'],
  },
  {
    name: 'blocked drafts never enter the prompt themselves',
    character: { name: 'Amber' },
    conversation: {},
    options: { blockedDrafts: ['The drafted reply that repeated itself.'] },
    endsWith: [
      LAST_REPLY_RULE,
      '',
      '## Alternative Reply',
      'This is a new attempt at the same story moment. Write a genuinely fresh in-character continuation with a different action, observation, emotional beat, dialogue direction, or complication.',
      'Continue from the current scene state. Do not restage an ongoing action or position unless something materially changes.',
    ].join('\n'),
    absent: ['The drafted reply that repeated itself.'],
  },
];

for (const row of SYSTEM_VARIANTS) {
  test(`system message: ${row.name}`, () => {
    const text = systemFor(row.character, row.conversation, row.options, { personas: row.personas, scenarios: row.scenarios });
    for (const [heading, lines] of Object.entries(row.sections || {})) {
      const found = heading === '' ? text.split('\n').slice(0, 1) : section(text, heading).slice(0, lines.length);
      assert.deepEqual(found, lines, heading || 'opening line');
    }
    if (row.endsWith) assert.ok(text.endsWith('\n' + row.endsWith), 'the message ends as expected');
    for (const absent of row.absent || []) assert.ok(!text.includes(absent), `${absent} is left out`);
  });
}

// The fixed text of a bare chat, where the name stands three times.
const BARE_LENGTHS = [
  { name: 'N', length: 14401 + 3 },
  { name: 'Amber', length: 14401 + 15 },
  { name: '', length: 14401 + 3 * 'Unnamed Character'.length },
];

for (const row of BARE_LENGTHS) {
  test(`a bare character named "${row.name}" gives a system message of ${row.length} characters`, () => {
    assert.equal(systemFor({ name: row.name }, { modelId: 'casual', lustScale: 'default' }).length, row.length);
  });
}

// The history budget, seen through a lone character message far longer than any budget:
// it is cropped to the budget minus 40 and, being the whole history, sent as its own text.
const BUDGET_SWITCH_POINTS = [
  { contextMode: 'default', systemLength: 14404, historyBudget: 8000 },
  { contextMode: 'default', systemLength: 62000, historyBudget: 8000 },
  { contextMode: 'default', systemLength: 62001, historyBudget: 7999 },
  { contextMode: 'default', systemLength: 68999, historyBudget: 1001 },
  { contextMode: 'default', systemLength: 69000, historyBudget: 1000 },
  { contextMode: 'default', systemLength: 75000, historyBudget: 1000 },
  { contextMode: 'performance', systemLength: 27000, historyBudget: 8000 },
  { contextMode: 'performance', systemLength: 27001, historyBudget: 7999 },
  { contextMode: 'performance', systemLength: 34000, historyBudget: 1000 },
  { contextMode: 'performance', systemLength: 34001, historyBudget: 1000 },
];

for (const row of BUDGET_SWITCH_POINTS) {
  test(`history budget in ${row.contextMode} mode with a ${row.systemLength}-character system message is ${row.historyBudget}`, () => {
    // A one-letter name makes 14404 characters; the profile text replaces its 29-character fallback.
    const character = { name: 'N', personalityProfile: 'p'.repeat(row.systemLength - 14375) };
    const conversation = { messages: [{ role: 'character', text: 'x'.repeat(20000) }] };
    const messages = buildFor(character, conversation, {}, { contextMode: row.contextMode });
    assert.equal(messages[0].content.length, row.systemLength);
    assert.equal(messages.length, 2);
    assert.equal(messages[1].role, 'user');
    assert.equal(messages[1].content.length, row.historyBudget - 40);
    assert.ok(messages[1].content.includes(MARKER));
  });
}

const GREETING = 'Hello there.';
const TURN_SHAPES = [
  {
    name: 'a chat holding only the unchanged greeting sends the system message alone',
    messages: [{ role: 'character', text: ' Hello there.\n' }],
    turns: [],
  },
  {
    name: 'with Next, the unchanged greeting alone gives the Continue Story turn',
    messages: [{ role: 'character', text: GREETING }],
    options: { continueStory: true },
    turns: [CONTINUE_STORY],
  },
  {
    name: 'a greeting edited later becomes earlier story context, and with the next user message it is the continuity turn',
    messages: [{ role: 'character', text: 'Hi, stranger.' }, { role: 'user', text: 'Hello!' }],
    turns: [continuityTurn([{ role: 'character', text: 'Hi, stranger.' }, { role: 'user', text: 'Hello!' }])],
  },
  {
    name: 'a reframed character message that is the whole history goes as its own text, with Next right behind it',
    messages: [{ role: 'character', text: 'Hi, stranger.' }],
    options: { continueStory: true },
    turns: [{ role: 'user', content: 'Hi, stranger.' }, CONTINUE_STORY],
  },
  {
    name: 'two character messages in a row after Next form one assistant turn',
    messages: [
      { role: 'character', text: GREETING }, { role: 'user', text: 'Hi.' },
      { role: 'character', text: '*She nods.*' }, { role: 'character', text: '*She waits.*' },
    ],
    turns: [
      { role: 'user', content: 'Hi.' },
      { role: 'assistant', content: '*She nods.*\n\n[{{char}} continued]\n*She waits.*' },
    ],
  },
  {
    name: 'two user messages in a row after a failed reply form the one continuity turn',
    messages: [
      { role: 'character', text: GREETING }, { role: 'user', text: 'Hi.' }, { role: 'character', text: '*She nods.*' },
      { role: 'user', text: 'Coffee?' }, { role: 'user', text: 'Please?' },
    ],
    turns: [
      { role: 'user', content: 'Hi.' },
      { role: 'assistant', content: '*She nods.*' },
      continuityTurn([
        { role: 'user', text: 'Hi.' }, { role: 'character', text: '*She nods.*' },
        { role: 'user', text: 'Coffee?' }, { role: 'user', text: 'Please?' },
      ]),
    ],
  },
  {
    name: 'empty stored messages stay in the chosen history but make no turn',
    messages: [
      { role: 'character', text: GREETING }, { role: 'user', text: 'Hi.' }, { role: 'character', text: '   ' },
      { role: 'character', text: '' }, { role: 'user', text: 'Still there?' },
    ],
    turns: [continuityTurn([
      { role: 'user', text: 'Hi.' }, { role: 'character', text: '   ' }, { role: 'character', text: '' },
      { role: 'user', text: 'Still there?' },
    ])],
  },
  {
    name: 'Next after a character reply adds its turn after the assistant turn',
    messages: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: '*She nods.*' }],
    options: { continueStory: true },
    turns: [{ role: 'user', content: 'Hi.' }, { role: 'assistant', content: '*She nods.*' }, CONTINUE_STORY],
  },
];

for (const row of TURN_SHAPES) {
  test(`turns: ${row.name}`, () => {
    const conversation = { messages: row.messages };
    const messages = buildFor({ name: 'Amber', greeting: GREETING }, conversation, row.options);
    assert.equal(messages[0].role, 'system');
    assert.deepEqual(messages.slice(1), row.turns);
  });
}

test('building the request leaves the stored messages as they were', () => {
  const stored = [{ role: 'character', text: '  Hi, stranger.  ', id: 'm1' }, { role: 'user', text: 'Hello!' }, { role: 'user', text: 'Hm?' }];
  const before = copy(stored);
  buildFor({ name: 'Amber' }, { messages: stored }, { continueStory: true });
  assert.deepEqual(stored, before);
});

const SELECTION_CASES = [
  { name: 'input that is not a list', messages: 'Hi', budget: 100, expected: [] },
  { name: 'an empty list', messages: [], budget: 100, expected: [] },
  {
    name: 'entries that fit exactly, as fresh records of role and text',
    messages: [{ role: 'user', text: 'ab', id: 'm1' }, { role: 'character', text: 'cd', personaConsistencyWarnings: [] }],
    budget: 84,
    expected: [{ role: 'user', text: 'ab' }, { role: 'character', text: 'cd' }],
  },
  {
    name: 'one character over the budget leaves the older entry out',
    messages: [{ role: 'user', text: 'ab' }, { role: 'character', text: 'cd' }],
    budget: 83,
    expected: [{ role: 'character', text: 'cd' }],
  },
  {
    name: 'the first older entry that does not fit ends the walk, even before a small one',
    messages: [{ role: 'user', text: 'a' }, { role: 'character', text: 'x'.repeat(100) }, { role: 'user', text: 'b' }],
    budget: 100,
    expected: [{ role: 'user', text: 'b' }],
  },
  {
    name: 'empty and missing texts cost 40 each',
    messages: [{ role: 'user', text: '' }, { role: 'user' }, { role: 'character', text: null }],
    budget: 80,
    expected: [{ role: 'user', text: '' }, { role: 'character', text: '' }],
  },
  { name: 'a text that is not a string becomes its text form', messages: [{ role: 'user', text: 42 }], budget: 100, expected: [{ role: 'user', text: '42' }] },
  {
    name: 'lengths count UTF-16 code units',
    messages: [{ role: 'user', text: '\u{1F600}\u{1F600}' }, { role: 'user', text: '\u{1F600}' }],
    budget: 85,
    expected: [{ role: 'user', text: '\u{1F600}' }],
  },
  {
    name: 'a newest message of 5000 under a budget of 1000 is cut to 960, and older ones go',
    messages: [{ role: 'user', text: 'old' }, { role: 'character', text: 'a'.repeat(2000) + 'b'.repeat(1000) + 'c'.repeat(2000) }],
    budget: 1000,
    expected: [{ role: 'character', text: 'a'.repeat(645) + MARKER + 'c'.repeat(276) }],
  },
  {
    name: 'a newest message under a budget below its overhead is cut to one character, the marker alone',
    messages: [{ role: 'user', text: 'hello world' }],
    budget: 30,
    expected: [{ role: 'user', text: MARKER }],
  },
];

for (const row of SELECTION_CASES) {
  test(`newest within budget: ${row.name}`, () => {
    assert.deepEqual(copy(window.selectNewestMessagesWithinCharacterBudget(row.messages, row.budget)), row.expected);
  });
}

const CROP_CASES = [
  { name: 'a text shorter than the budget', text: 'short', budget: 10, expected: 'short' },
  { name: 'a text exactly as long as the budget', text: 'x'.repeat(50), budget: 50, expected: 'x'.repeat(50) },
  { name: 'seven tenths before the marker, rounded up, the rest after it', text: 'a'.repeat(40) + 'z'.repeat(40), budget: 49, expected: 'a'.repeat(7) + MARKER + 'z'.repeat(3) },
  { name: 'nothing after the marker when the tail is empty', text: 'abcdefghijklmnopqrstuvwxyz'.repeat(3), budget: 42, expected: 'abc' + MARKER },
  { name: 'a budget of 40 keeps one character', text: 'q'.repeat(60), budget: 40, expected: 'q' + MARKER },
  { name: 'a budget of 39 is the marker alone', text: 'q'.repeat(60), budget: 39, expected: MARKER },
  { name: 'below 39 the marker alone is longer than the budget', text: 'q'.repeat(60), budget: 10, expected: MARKER },
  {
    name: 'a cut never splits a surrogate pair',
    text: '\u{1F600}'.repeat(50),
    budget: 49,
    expected: '\u{1F600}'.repeat(3) + MARKER + '\u{1F600}',
  },
];

for (const row of CROP_CASES) {
  test(`crop: ${row.name}`, () => {
    assert.equal(window.cropMessageForContext(row.text, row.budget), row.expected);
  });
}

const EARLIER_CONTEXT = '## Earlier Story Context\nThe following was a prior response from {{char}}. Treat it as established scene history, not dialogue or an action from {{user}}.\n\n';
const TEMPLATE_SAFE_CASES = [
  { name: 'input that is not a list', messages: null, expected: [] },
  {
    name: 'user and character messages become user and assistant turns, trimmed',
    messages: [{ role: 'user', text: '  Hi.\n' }, { role: 'character', text: '\t*Nods.* ' }],
    expected: [{ role: 'user', text: 'Hi.' }, { role: 'assistant', text: '*Nods.*' }],
  },
  {
    name: 'a leading character message is reframed, and a user message after it joins that turn',
    messages: [{ role: 'character', text: 'Welcome.' }, { role: 'user', text: 'Thanks.' }, { role: 'character', text: 'Sit.' }],
    expected: [
      { role: 'user', text: EARLIER_CONTEXT + 'Welcome.\n\n[{{user}} continued]\nThanks.' },
      { role: 'assistant', text: 'Sit.' },
    ],
  },
  {
    name: 'character messages in a row join one assistant turn',
    messages: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: 'A.' }, { role: 'character', text: 'B.' }, { role: 'character', text: 'C.' }],
    expected: [{ role: 'user', text: 'Hi.' }, { role: 'assistant', text: 'A.\n\n[{{char}} continued]\nB.\n\n[{{char}} continued]\nC.' }],
  },
  {
    name: 'empty messages are skipped, so the ones around them join',
    messages: [{ role: 'user', text: 'One.' }, { role: 'character', text: ' \n ' }, { role: 'character' }, { role: 'user', text: 'Two.' }],
    expected: [{ role: 'user', text: 'One.\n\n[{{user}} continued]\nTwo.' }],
  },
  {
    name: 'any role other than character is a user turn',
    messages: [{ role: 'narrator', text: 'Dusk.' }, { text: 'Hi.' }],
    expected: [{ role: 'user', text: 'Dusk.\n\n[{{user}} continued]\nHi.' }],
  },
];

for (const row of TEMPLATE_SAFE_CASES) {
  test(`template-safe turns: ${row.name}`, () => {
    const before = copy(row.messages);
    assert.deepEqual(copy(window.buildTemplateSafeChatMessages(row.messages)), row.expected);
    assert.deepEqual(copy(row.messages), before);
  });
}

const RECENT_CASES = [
  {
    name: 'the unchanged greeting at the start is left out, compared trimmed',
    character: { greeting: '  Hello there. ' },
    messages: [{ role: 'character', text: 'Hello there.\n' }, { role: 'user', text: 'Hi.' }],
    budget: 8000,
    expected: [{ role: 'user', text: 'Hi.' }],
  },
  {
    name: 'a first message that differs from the greeting stays',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'character', text: 'Hello, there.' }, { role: 'user', text: 'Hi.' }],
    budget: 8000,
    expected: [{ role: 'character', text: 'Hello, there.' }, { role: 'user', text: 'Hi.' }],
  },
  {
    name: 'only the first message is compared',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: 'Hello there.' }],
    budget: 8000,
    expected: [{ role: 'user', text: 'Hi.' }, { role: 'character', text: 'Hello there.' }],
  },
  {
    name: 'a user message equal to the greeting is not the greeting',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'user', text: 'Hello there.' }],
    budget: 8000,
    expected: [{ role: 'user', text: 'Hello there.' }],
  },
  {
    name: 'a blank greeting drops nothing',
    character: { greeting: '   ' },
    messages: [{ role: 'character', text: '' }, { role: 'user', text: 'Hi.' }],
    budget: 8000,
    expected: [{ role: 'character', text: '' }, { role: 'user', text: 'Hi.' }],
  },
  {
    name: 'the budget applies after the greeting is dropped',
    character: { greeting: 'Hello there.' },
    messages: [{ role: 'character', text: 'Hello there.' }, { role: 'user', text: 'x'.repeat(60) }, { role: 'character', text: 'y'.repeat(60) }],
    budget: 200,
    expected: [{ role: 'user', text: 'x'.repeat(60) }, { role: 'character', text: 'y'.repeat(60) }],
  },
  { name: 'a conversation without messages', character: { greeting: 'Hello there.' }, messages: undefined, budget: 8000, expected: [] },
];

for (const row of RECENT_CASES) {
  test(`recent history: ${row.name}`, () => {
    const conversation = { messages: row.messages };
    assert.deepEqual(copy(window.getRecentChatMessagesForPrompt(row.character, conversation, row.budget)), row.expected);
  });
}
