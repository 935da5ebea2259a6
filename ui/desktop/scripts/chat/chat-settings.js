'use strict';

// Chat-setting ids and the normalisers that turn any stored, imported or requested value
// into one of them.

const DEFAULT_CHAT_MODEL_ID = 'casual';
const CHAT_STYLE_IDS = ['casual', 'wild', 'echo'];
const CHAT_LUST_SCALE_IDS = ['low', 'default', 'high'];
// Chat Style ids of older releases.
const LEGACY_CHAT_MODEL_IDS = { roleplay: 'echo', standard: 'casual', enhanced: 'casual' };

// A stored setting as the catalogs read it: its text, trimmed and lower-cased; the empty
// text for an absent, null, empty or false value.
function readSettingWord(value) {
  if (value === undefined || value === null || value === false || value === '') return '';
  return String(value).trim().toLowerCase();
}

function normalizeChatModelId(value) {
  const word = readSettingWord(value);
  if (CHAT_STYLE_IDS.includes(word)) return word;
  return LEGACY_CHAT_MODEL_IDS[word] || DEFAULT_CHAT_MODEL_ID;
}

// Older chats kept reasoning as the "enhanced" Chat Style; a stored switch wins over it.
function normalizeReasoningEnabled(value, legacyModelId) {
  if (typeof value === 'boolean') return value;
  const word = readSettingWord(value);
  if (word === 'on') return true;
  if (word === 'off') return false;
  return readSettingWord(legacyModelId) === 'enhanced';
}

function normalizeChatLustScale(value) {
  const word = readSettingWord(value);
  return CHAT_LUST_SCALE_IDS.includes(word) ? word : 'default';
}
