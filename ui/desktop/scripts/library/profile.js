// The Profile: the library's one record of user preferences. Every reader sees it in the
// normal form built here; keys that are not part of it are dropped.

import { cutToCharacterLimit } from '../shell/text-cut.js';
import {
  CONTEXT_MODES,
  normalizeChatLustScale,
  normalizeChatModelId,
  normalizeContextMode,
  normalizeModelPackage,
  normalizeReasoningEnabled,
  normalizeRunMode,
} from './chat-catalogs.js';
import { profilePreferences, setProfilePreferences } from './library-state.js';
import { looseText } from './loose-values.js';
import { getPersonaById, getScenarioById } from './record-lookups.js';
import { PROMPT_CHARACTER_BUDGET } from './text-limits.js';

const CREATOR_ID_LIMIT = 64;

// An empty folder means exports are offered as downloads.
function normalizeExportFolderPath(value) {
  return typeof value === 'string' ? value.trim() : '';
}

export function normalizeCreatorId(value) {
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
/** @internal Exported for its tests. */
export function normalizeProfileId(value) {
  const text = typeof value === 'string' ? value.trim() : '';
  return /^profile-[a-z0-9-]{12,}$/i.test(text) ? text : makeProfileId();
}

export function normalizeProfilePreferences(value) {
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
export function getNewChatDefaults() {
  setProfilePreferences(normalizeProfilePreferences(profilePreferences));
  return profilePreferences;
}

// The local AI runtime options sent with every model request, read from the Profile.
export function getActiveModelPackage() {
  return getNewChatDefaults().modelPackage;
}

export function getActiveContextMode() {
  return getNewChatDefaults().contextMode;
}

export function getActiveRunMode() {
  return getNewChatDefaults().runMode;
}

export function getActiveContextModeInfo() {
  return CONTEXT_MODES[getActiveContextMode()];
}

export function getActivePromptCharacterBudget() {
  const info = getActiveContextModeInfo();
  return (info && info.promptCharacterBudget) || PROMPT_CHARACTER_BUDGET;
}

// The smaller Lite model always gets the short continuity window, whatever the context mode.
export function getActiveContinuityMessageCount() {
  if (getActiveModelPackage() === 'lite') return 5;
  const info = getActiveContextModeInfo();
  return (info && info.continuityMessageCount) || 10;
}

export function getActiveContinuityCharacterBudget() {
  if (getActiveModelPackage() === 'lite') return 6000;
  const info = getActiveContextModeInfo();
  return (info && info.continuityCharacterBudget) || 12000;
}

export function getConversationModelId(conversation) {
  return normalizeChatModelId(conversation && conversation.modelId);
}

// The age counts as confirmed only when the Profile says exactly true.
export function isAgeVerificationConfirmed() {
  return profilePreferences && profilePreferences.ageVerificationConfirmed === true;
}
