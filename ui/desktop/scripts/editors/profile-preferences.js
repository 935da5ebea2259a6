'use strict';

// The Profile: the library's one record of user preferences. Every reader sees it in the
// normal form built here; keys that are not part of it are dropped.

const CREATOR_ID_LIMIT = 64;

function normalizeFromCatalog(value, catalog, fallback) {
  const word = readSettingWord(value);
  return Object.prototype.hasOwnProperty.call(catalog, word) ? word : fallback;
}

function normalizeModelPackage(value) {
  return normalizeFromCatalog(value, MODEL_PACKAGES, DEFAULT_MODEL_PACKAGE);
}

function normalizeContextMode(value) {
  return normalizeFromCatalog(value, CONTEXT_MODES, DEFAULT_CONTEXT_MODE);
}

function normalizeRunMode(value) {
  return normalizeFromCatalog(value, RUN_MODES, DEFAULT_RUN_MODE);
}

function normalizeExportFolderPath(value) {
  return typeof value === 'string' ? value.trim() : '';
}

function normalizeCreatorId(value) {
  return cutToCharacterLimit(looseText(value).trim(), CREATOR_ID_LIMIT);
}

function makeProfileId() {
  const cryptoFacility = typeof crypto !== 'undefined' ? crypto : null;
  if (cryptoFacility && typeof cryptoFacility.randomUUID === 'function') {
    return 'profile-' + cryptoFacility.randomUUID();
  }
  const randomPart = () => Math.random().toString(36).slice(2, 12);
  return 'profile-' + Date.now().toString(36) + '-' + randomPart() + '-' + randomPart();
}

// A stored id is kept when it has the form "profile-" and at least 12 letters, digits
// or hyphens, in either case (prefix included); anything else gets a new private id.
function normalizeProfileId(value) {
  const text = typeof value === 'string' ? value.trim() : '';
  return /^profile-[a-z0-9-]{12,}$/i.test(text) ? text : makeProfileId();
}

function normalizeProfilePreferences(value) {
  const stored = value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  const defaultPersona = getPersonaById(stored.defaultPersonaId);
  const defaultScenario = getScenarioById(stored.defaultScenarioId);
  return {
    defaultModelId: normalizeChatModelId(stored.defaultModelId),
    defaultReasoningEnabled: normalizeReasoningEnabled(stored.defaultReasoningEnabled, stored.defaultModelId),
    defaultPersonaId: defaultPersona ? String(stored.defaultPersonaId) : '',
    defaultScenarioId: defaultScenario ? String(stored.defaultScenarioId) : '',
    defaultLustScale: normalizeChatLustScale(stored.defaultLustScale),
    modelPackage: normalizeModelPackage(stored.modelPackage),
    contextMode: normalizeContextMode(stored.contextMode),
    runMode: normalizeRunMode(stored.runMode),
    exportFolderPath: normalizeExportFolderPath(stored.exportFolderPath),
    startupAnimationEnabled: stored.startupAnimationEnabled !== false,
    checkForUpdatesOnLaunch: stored.checkForUpdatesOnLaunch !== false,
    profileId: normalizeProfileId(stored.profileId),
    creatorId: normalizeCreatorId(stored.creatorId),
    ageVerificationConfirmed: stored.ageVerificationConfirmed === true,
    ageVerificationConfirmedAt: typeof stored.ageVerificationConfirmedAt === 'string' ? stored.ageVerificationConfirmedAt : '',
  };
}

// The Profile in normal form; the stored object is replaced by it, so it stays normal
// after any read.
function getNewChatDefaults() {
  profilePreferences = normalizeProfilePreferences(profilePreferences);
  return profilePreferences;
}

// The local AI runtime options sent with every model request, read from the Profile.
function getActiveModelPackage() {
  return getNewChatDefaults().modelPackage;
}

function getActiveContextMode() {
  return getNewChatDefaults().contextMode;
}

function getActiveRunMode() {
  return getNewChatDefaults().runMode;
}

function getActiveContextModeInfo() {
  return CONTEXT_MODES[getActiveContextMode()];
}

function getActivePromptCharacterBudget() {
  const info = getActiveContextModeInfo();
  return (info && info.promptCharacterBudget) || PROMPT_CHARACTER_BUDGET;
}

// The smaller Lite model always gets the short continuity window, whatever the context mode.
function getActiveContinuityMessageCount() {
  if (getActiveModelPackage() === 'lite') return 5;
  const info = getActiveContextModeInfo();
  return (info && info.continuityMessageCount) || 10;
}

function getActiveContinuityCharacterBudget() {
  if (getActiveModelPackage() === 'lite') return 6000;
  const info = getActiveContextModeInfo();
  return (info && info.continuityCharacterBudget) || 12000;
}

function getConversationModelId(conversation) {
  return normalizeChatModelId(conversation && conversation.modelId);
}

// Option lists of the Chat Style and Reasoning selectors, shared by the chat page and the
// Profile page.
function buildChatModelOptions(selectedModelId) {
  const selected = normalizeChatModelId(selectedModelId);
  return buildCatalogOptions(Object.values(CHAT_STYLES), (entry) => entry.id === selected);
}

function buildReasoningModeOptions(reasoningEnabled) {
  const enabled = normalizeReasoningEnabled(reasoningEnabled);
  return buildCatalogOptions(Object.values(REASONING_MODES), (entry) => entry.enabled === enabled);
}
