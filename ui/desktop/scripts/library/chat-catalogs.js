// The fixed catalogs of chat settings, the normalisers that turn any stored, imported or
// requested value into a catalog id, and the option lists of their selectors.

import { escapeHtml } from '../shell/markdown.js';

// A catalog maps each id to its entry, in the entries' order, which every option list
// follows. Catalogs and their entries are frozen, since the whole page shares them.
function freezeChatCatalog(entries) {
  const catalog = {};
  for (const entry of entries) catalog[entry.id] = Object.freeze({ ...entry });
  return Object.freeze(catalog);
}

/** @internal Exported for its tests. */
export const CHAT_STYLES = freezeChatCatalog([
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
    description:
      'Roleplay-focused writing with stronger character voice, emotional continuity, and careful use of meters and persistent instructions.',
  },
]);

/** @internal Exported for its tests. */
export const REASONING_MODES = freezeChatCatalog([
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
    description:
      'Thinks through continuity, instructions, scene logic, and character state before writing the reply. Responses may take longer.',
  },
]);

/** @internal Exported for its tests. */
export const MODEL_PACKAGES = freezeChatCatalog([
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
export const CONTEXT_MODES = freezeChatCatalog([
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
    description:
      "Reduces Mirrowvale's context window to 16K for weaker PCs. Some large characters, scenarios, lorebooks, or long chats may not be playable due to AI Budget limits.",
  },
]);

/** @internal Exported for its tests. */
export const RUN_MODES = freezeChatCatalog([
  {
    id: 'gpu',
    label: 'GPU Mode',
    description:
      'Uses GPU acceleration when available. This is recommended for Mirrowvale Standard and for most Lite users with a compatible graphics card.',
  },
  {
    id: 'cpu',
    label: 'CPU Mode',
    description:
      'Runs the local AI on the processor instead of the graphics card. This can work on more PCs, but replies may be much slower.',
  },
]);

/** @internal Exported for its tests. */
export const CHAT_LUST_SCALES = freezeChatCatalog([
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
    description:
      'Characters are more receptive to consensual sexual tension and are easier to guide into sexual encounters when it fits the scene.',
  },
]);

export const DEFAULT_CHAT_MODEL_ID = 'casual';
/** @internal Exported for its tests. */
export const DEFAULT_MODEL_PACKAGE = 'standard';
/** @internal Exported for its tests. */
export const DEFAULT_CONTEXT_MODE = 'default';
/** @internal Exported for its tests. */
export const DEFAULT_RUN_MODE = 'gpu';
/** @internal Exported for its tests. */
export const DEFAULT_CHAT_LUST_SCALE = 'default';

const CHAT_STYLE_IDS = Object.freeze(Object.keys(CHAT_STYLES));
const CHAT_LUST_SCALE_IDS = Object.freeze(Object.keys(CHAT_LUST_SCALES));
// Chat Style ids of older releases.
const LEGACY_CHAT_MODEL_IDS = Object.freeze({ roleplay: 'echo', standard: 'casual', enhanced: 'casual' });

// A stored setting as the catalogs read it: its text, trimmed and lower-cased; the empty
// text for an absent, null, empty or false value.
function readSettingWord(value) {
  if (value === undefined || value === null || value === false || value === '') return '';
  return String(value).trim().toLowerCase();
}

export function normalizeChatModelId(value) {
  const word = readSettingWord(value);
  if (CHAT_STYLE_IDS.includes(word)) return word;
  // Own keys only, so that words such as "constructor" do not reach the object's prototype.
  return Object.prototype.hasOwnProperty.call(LEGACY_CHAT_MODEL_IDS, word) ? LEGACY_CHAT_MODEL_IDS[word] : DEFAULT_CHAT_MODEL_ID;
}

export function getChatModelInfo(modelId) {
  return CHAT_STYLES[normalizeChatModelId(modelId)];
}

// Older chats kept reasoning as the "enhanced" Chat Style; a stored switch wins over it.
export function normalizeReasoningEnabled(value, legacyModelId) {
  if (typeof value === 'boolean') return value;
  const word = readSettingWord(value);
  if (word === 'on') return true;
  if (word === 'off') return false;
  return readSettingWord(legacyModelId) === 'enhanced';
}

export function getReasoningModeInfo(enabled) {
  return enabled === true ? REASONING_MODES.on : REASONING_MODES.off;
}

export function normalizeChatLustScale(value) {
  const word = readSettingWord(value);
  return CHAT_LUST_SCALE_IDS.includes(word) ? word : DEFAULT_CHAT_LUST_SCALE;
}

export function getChatLustScaleInfo(lustScale) {
  return CHAT_LUST_SCALES[normalizeChatLustScale(lustScale)];
}

// A catalog id as stored, or the catalog's default when the catalog does not know it.
// Own keys only, for the same reason as the Chat Style ids above.
function normalizeCatalogId(value, catalog, fallback) {
  const word = readSettingWord(value);
  return Object.prototype.hasOwnProperty.call(catalog, word) ? word : fallback;
}

export function normalizeModelPackage(value) {
  return normalizeCatalogId(value, MODEL_PACKAGES, DEFAULT_MODEL_PACKAGE);
}

export function normalizeContextMode(value) {
  return normalizeCatalogId(value, CONTEXT_MODES, DEFAULT_CONTEXT_MODE);
}

export function normalizeRunMode(value) {
  return normalizeCatalogId(value, RUN_MODES, DEFAULT_RUN_MODE);
}

// The option elements of a catalog's selector, in catalog order.
function buildCatalogOptions(entries, isSelected) {
  return entries
    .map((entry) => {
      const selectedAttribute = isSelected(entry) ? ' selected' : '';
      return `<option value="${escapeHtml(entry.id)}"${selectedAttribute}>${escapeHtml(entry.label)}</option>`;
    })
    .join('');
}

// The option elements of a selector whose choice is a catalog id: the given value,
// normalised, is the one selected.
function buildCatalogIdOptions(catalog, normalize, given) {
  const selected = normalize(given);
  return buildCatalogOptions(Object.values(catalog), (entry) => entry.id === selected);
}

export function buildChatLustScaleOptions(selectedLustScale) {
  return buildCatalogIdOptions(CHAT_LUST_SCALES, normalizeChatLustScale, selectedLustScale);
}

// Option lists of the Chat Style and Reasoning selectors, shared by the chat page and the
// Profile page.
export function buildChatModelOptions(selectedModelId) {
  return buildCatalogIdOptions(CHAT_STYLES, normalizeChatModelId, selectedModelId);
}

export function buildReasoningModeOptions(reasoningEnabled) {
  const enabled = normalizeReasoningEnabled(reasoningEnabled);
  return buildCatalogOptions(Object.values(REASONING_MODES), (entry) => entry.enabled === enabled);
}

// Option lists of the local AI runtime selectors of the Profile page.
export function buildModelPackageOptions(selectedPackage) {
  return buildCatalogIdOptions(MODEL_PACKAGES, normalizeModelPackage, selectedPackage);
}

export function buildContextModeOptions(selectedMode) {
  return buildCatalogIdOptions(CONTEXT_MODES, normalizeContextMode, selectedMode);
}

export function buildRunModeOptions(selectedMode) {
  return buildCatalogIdOptions(RUN_MODES, normalizeRunMode, selectedMode);
}
