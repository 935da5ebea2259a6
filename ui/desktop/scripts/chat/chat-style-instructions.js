// The Chat Style block of the system prompt, one set of lines per Chat Style.

import { normalizeChatModelId } from '../library/chat-catalogs.js';

const CHAT_STYLE_INSTRUCTION_LINES = Object.freeze({
  casual: Object.freeze([
    '## Mirrowvale Chat Style: Casual',
    'Write balanced, natural everyday roleplay with clear dialogue, believable reactions, and steady scene progression.',
    'Follow the character, Scenario, recent conversation, memories, meters, trackers, and Persistent Instructions reliably without overcomplicating the reply.',
    'Balance creativity with consistency and keep the response easy to follow.',
  ]),
  wild: Object.freeze([
    '## Mirrowvale Chat Style: Wild',
    'Write with bold creative energy, strong character initiative, varied phrasing, and surprising but contextually plausible developments.',
    'Move the scene forward more readily than Casual mode and avoid overly safe, repetitive, or predictable beats.',
    'You may treat soft pacing suggestions and optional meter guidance flexibly when a stronger creative continuation fits the established character and story.',
    'Still obey explicit boundaries, consent, Canon Locks, Pinned Memories, established character facts, active Scenario facts, and any section explicitly labeled Persistent Instruction.',
  ]),
  echo: Object.freeze([
    '## Mirrowvale Chat Style: Echo',
    'Prioritize immersive roleplay, distinct character voice, believable emotional continuity, and natural dialogue and action.',
    "Study the Personality Profile, Active Scenario, recent scene state, memories, meters, trackers, and Persistent Instructions before choosing the character's response.",
    "Keep the character's established mannerisms, preferences, flaws, boundaries, goals, and emotional pace present in the prose without mechanically repeating profile text.",
    'Use meters and state trackers reliably as supporting continuity, while keeping the visible reply fluid, character-driven, and story-focused.',
  ]),
});

// The Chat Style block of the system prompt.
export function buildChatStyleInstruction(modelId) {
  return CHAT_STYLE_INSTRUCTION_LINES[normalizeChatModelId(modelId)].join('\n');
}
