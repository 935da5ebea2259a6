'use strict';

// The fixed catalogs of chat settings, the text limits of everything that can reach the
// model, and the normalisers that turn any stored, imported or requested value into a
// catalog id.

// A catalog maps each id to its entry, in the entries' order, which every option list
// follows. Catalogs and their entries are frozen, since the whole page shares them.
function freezeChatCatalog(entries) {
  const catalog = {};
  for (const entry of entries) catalog[entry.id] = Object.freeze({ ...entry });
  return Object.freeze(catalog);
}

const CHAT_STYLES = freezeChatCatalog([
  {
    id: 'casual',
    label: 'Casual',
    description: 'Balanced everyday roleplay with dependable character, scenario, memory, and meter use.',
  },
  {
    id: 'wild',
    label: 'Wild',
    description: 'More spontaneous and creative storytelling with stronger initiative and less predictable scene development.',
  },
  {
    id: 'echo',
    label: 'Echo',
    description: 'Roleplay-focused writing with stronger character voice, emotional continuity, and careful use of meters and persistent instructions.',
  },
]);

const REASONING_MODES = freezeChatCatalog([
  {
    id: 'off',
    enabled: false,
    label: 'Standard',
    description: 'Responds directly without an extended reasoning pass.',
  },
  {
    id: 'on',
    enabled: true,
    label: 'Reasoning',
    description: 'Thinks through continuity, instructions, scene logic, and character state before writing the reply. Responses may take longer.',
  },
]);

const MODEL_PACKAGES = freezeChatCatalog([
  {
    id: 'standard',
    label: 'Mirrowvale Standard',
    description: 'Uses Qwen3 14B for every Chat Style, with optional reasoning.',
  },
  {
    id: 'lite',
    label: 'Mirrowvale Lite',
    description: 'Uses Qwen3 4B for every Chat Style, with optional reasoning for lower-end PCs.',
  },
]);

// contextSize is the engine's context window in tokens; the other numbers are character
// budgets of the prompt and of the Immediate Continuity Check.
const CONTEXT_MODES = freezeChatCatalog([
  {
    id: 'default',
    label: 'Default Mode \u2014 32K Context',
    contextSize: 32768,
    promptCharacterBudget: 70000,
    continuityMessageCount: 10,
    continuityCharacterBudget: 12000,
    description: "Mirrowvale's full 32K context target for better character, scenario, lorebook, and memory support.",
  },
  {
    id: 'performance',
    label: 'Performance Mode \u2014 16K Context',
    contextSize: 16384,
    promptCharacterBudget: 35000,
    continuityMessageCount: 5,
    continuityCharacterBudget: 6000,
    description: "Reduces Mirrowvale's context window to 16K for weaker PCs. Some large characters, scenarios, lorebooks, or long chats may not be playable due to AI Budget limits.",
  },
]);

const RUN_MODES = freezeChatCatalog([
  {
    id: 'gpu',
    label: 'GPU Mode',
    description: 'Uses GPU acceleration when available. This is recommended for Mirrowvale Standard and for most Lite users with a compatible graphics card.',
  },
  {
    id: 'cpu',
    label: 'CPU Mode',
    description: 'Runs the local AI on the processor instead of the graphics card. This can work on more PCs, but replies may be much slower.',
  },
]);

const CHAT_LUST_SCALES = freezeChatCatalog([
  {
    id: 'low',
    label: 'Low',
    description: 'No sexual escalation. Characters should keep intimacy nonsexual and set or maintain clear boundaries.',
  },
  {
    id: 'default',
    label: 'Default',
    description: "Mirrowvale's normal character, scenario, and user-direction behavior.",
  },
  {
    id: 'high',
    label: 'High',
    description: 'Characters are more receptive to consensual sexual tension and are easier to guide into sexual encounters when it fits the scene.',
  },
]);

const DEFAULT_CHAT_MODEL_ID = 'casual';
const DEFAULT_MODEL_PACKAGE = 'standard';
const DEFAULT_CONTEXT_MODE = 'default';
const DEFAULT_RUN_MODE = 'gpu';
const DEFAULT_CHAT_LUST_SCALE = 'default';

const CHAT_STYLE_IDS = Object.freeze(Object.keys(CHAT_STYLES));
const CHAT_LUST_SCALE_IDS = Object.freeze(Object.keys(CHAT_LUST_SCALES));
// Chat Style ids of older releases.
const LEGACY_CHAT_MODEL_IDS = Object.freeze({ roleplay: 'echo', standard: 'casual', enhanced: 'casual' });

// Text limits, in UTF-16 code units. The four character fields make up the Character AI
// Budget, so their limits add up to its total.
const CHARACTER_FIELD_LIMITS = Object.freeze({
  physicalDescription: 1500,
  personalityProfile: 23500,
  scenario: 8000,
  greeting: 7000,
});
const CHARACTER_TOTAL_CHARACTER_LIMIT = 40000;
// The public description is shown to users only and never sent to the model.
const PUBLIC_DESCRIPTION_CHARACTER_LIMIT = 2000;

const EXTRA_DETAILS_RAG_CHARACTER_LIMIT = 150000;
const EXTRA_DETAILS_RAG_CHUNK_TARGET = 1200;
const EXTRA_DETAILS_RAG_CHUNK_OVERLAP = 180;
const EXTRA_DETAILS_RAG_ACTIVE_CHARACTER_BUDGET = 6000;
// Relevant chunks come on top of the always-active ones: at most 5 + 4 chunks per prompt.
const EXTRA_DETAILS_RAG_MAX_RELEVANT_CHUNKS = 5;
const EXTRA_DETAILS_RAG_MAX_ALWAYS_ACTIVE_CHUNKS = 4;
const EXTRA_DETAILS_RAG_PERSISTENT_CHARACTER_BUDGET = 4500;

const PERSONA_TOTAL_CHARACTER_LIMIT = 8000;
const SCENARIO_DETAILS_CHARACTER_LIMIT = 8000;

const LOREBOOK_MAX_ENTRIES = 100;
const LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT = 2000;
const LOREBOOK_ACTIVE_ENTRY_LIMIT = 3;
// Also the room the context gate keeps free for lorebook entries.
const LOREBOOK_ACTIVE_CHARACTER_BUDGET = 6000;

const STORY_NOTE_CHARACTER_LIMIT = 3000;
const PINNED_MEMORIES_CHARACTER_LIMIT = 3000;
const MEMORY_LOG_CHARACTER_LIMIT = 6000;
const MEMORY_LOG_UPDATE_INTERVAL = 10;
const MEMORY_SUMMARY_TRANSCRIPT_CHARACTER_LIMIT = 12000;

const CANON_LOCK_MAX_COUNT = 40;
const CANON_LOCK_TEXT_CHARACTER_LIMIT = 500;
const CANON_LOCK_TOTAL_CHARACTER_LIMIT = 6000;
const SCENE_CAST_MAX_COUNT = 24;
const SCENE_CAST_NAME_CHARACTER_LIMIT = 100;
const SCENE_CAST_NOTES_CHARACTER_LIMIT = 500;
const SCENE_CAST_TOTAL_CHARACTER_LIMIT = 5000;
const CHECKPOINT_MAX_COUNT = 30;
const CHECKPOINT_NAME_CHARACTER_LIMIT = 120;

const RECENT_CHAT_MAX_CHARACTERS = 8000;
// Used when the active context mode has no budget of its own.
const PROMPT_CHARACTER_BUDGET = 70000;
const PERFORMANCE_PROMPT_CHARACTER_BUDGET = 35000;
// 85 % of the Performance Mode budget, rounded down.
const PERFORMANCE_PROMPT_WARNING_THRESHOLD = 29750;

const RESPONSE_REPEAT_MAX_ATTEMPTS = 3;
const RESPONSE_REPEAT_HISTORY_COUNT = 2;
const RESPONSE_REPEAT_ACCEPTABLE_SIMILARITY = 0.66;

// A stored setting as the catalogs read it: its text, trimmed and lower-cased; the empty
// text for an absent, null, empty or false value.
function readSettingWord(value) {
  if (value === undefined || value === null || value === false || value === '') return '';
  return String(value).trim().toLowerCase();
}

function normalizeChatModelId(value) {
  const word = readSettingWord(value);
  if (CHAT_STYLE_IDS.includes(word)) return word;
  // Own keys only, so that words such as "constructor" do not reach the object's prototype.
  return Object.prototype.hasOwnProperty.call(LEGACY_CHAT_MODEL_IDS, word)
    ? LEGACY_CHAT_MODEL_IDS[word]
    : DEFAULT_CHAT_MODEL_ID;
}

function getChatModelInfo(modelId) {
  return CHAT_STYLES[normalizeChatModelId(modelId)];
}

// Older chats kept reasoning as the "enhanced" Chat Style; a stored switch wins over it.
function normalizeReasoningEnabled(value, legacyModelId) {
  if (typeof value === 'boolean') return value;
  const word = readSettingWord(value);
  if (word === 'on') return true;
  if (word === 'off') return false;
  return readSettingWord(legacyModelId) === 'enhanced';
}

function getReasoningModeInfo(enabled) {
  return enabled === true ? REASONING_MODES.on : REASONING_MODES.off;
}

function normalizeChatLustScale(value) {
  const word = readSettingWord(value);
  return CHAT_LUST_SCALE_IDS.includes(word) ? word : DEFAULT_CHAT_LUST_SCALE;
}

function getChatLustScaleInfo(lustScale) {
  return CHAT_LUST_SCALES[normalizeChatLustScale(lustScale)];
}

// The option elements of a lust-scale selector, with the normalised choice selected.
// The option elements of a catalog's selector, in catalog order.
function buildCatalogOptions(entries, isSelected) {
  return entries
    .map((entry) => {
      const selectedAttribute = isSelected(entry) ? ' selected' : '';
      return `<option value="${escapeHtml(entry.id)}"${selectedAttribute}>${escapeHtml(entry.label)}</option>`;
    })
    .join('');
}

function buildChatLustScaleOptions(selectedLustScale) {
  const selected = normalizeChatLustScale(selectedLustScale);
  return buildCatalogOptions(Object.values(CHAT_LUST_SCALES), (entry) => entry.id === selected);
}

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
function buildChatStyleInstruction(modelId) {
  return CHAT_STYLE_INSTRUCTION_LINES[normalizeChatModelId(modelId)].join('\n');
}
