// The exchange files that carry one character, scenario or lorebook from one library to
// another: how a record becomes its portable copy and file text, and how a chosen file is
// read back into the member that holds the record. Nothing here touches the library.

import { CHARACTER_CARD_IMAGE_LIMIT, getCharacterImages } from './characters.js';
import { keepDataImageSource } from './image-sources.js';
import { looseNumber, looseText } from './loose-values.js';
import { normalizeLorebook } from './lorebooks.js';
import { makeScenarioId } from './personas-scenarios.js';
import { normalizeCreatorId } from './profile.js';

export const CHARACTER_EXCHANGE = Object.freeze({
  format: 'MirrowvaleCharacter',
  version: 2,
  member: 'character',
  extension: '.mirrowvale',
});

// Files of the app's earlier name are still read, never written.
const OLDER_CHARACTER_EXCHANGE = Object.freeze({ format: 'TallowickCharacter', version: 1, member: 'character' });

export const SCENARIO_EXCHANGE = Object.freeze({
  format: 'MirrowvaleScenario',
  version: 1,
  member: 'scenario',
  extension: '.mirrowscenario',
});

export const LOREBOOK_EXCHANGE = Object.freeze({
  format: 'MirrowvaleLorebook',
  version: 1,
  member: 'lorebook',
  extension: '.mirrowlore',
});

export const EXCHANGE_MEDIA_TYPE = 'application/json';

const FILE_NAME_STEM_LIMIT = 80;

// Members that belong to the library that holds the character (its favourite mark and its
// Shared Library state) and never travel with it.
const PRIVATE_CHARACTER_MEMBERS = new Set([
  'isFavorite',
  'favorite',
  'publicCharacterId',
  'publicationStatus',
  'moderationReason',
  'sourcePublicCharacterId',
]);

// A record name as the stem of a file name that every common file system accepts: the
// characters Windows refuses become underscores, blanks collapse into one underscore, and
// the stem is short enough to leave room for the extension and the folder.
export function getSafeFileName(name) {
  const stem = looseText(name)
    .trim()
    // Control characters are the point here: Windows refuses them in file names.
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f]/g, '_')
    .replace(/\s+/g, '_')
    .slice(0, FILE_NAME_STEM_LIMIT);
  return stem || 'character';
}

// The export time in UTC with milliseconds, the form every exchange file carries.
export function formatExportTime(date = new Date()) {
  return date.toISOString();
}

// The whole file text: two spaces per level, no final line break, and every character as
// it is, which is how JSON.stringify writes with an indentation of 2.
export function buildExchangeFileText(kind, record, exportedAt) {
  const document = { format: kind.format, version: kind.version, exportedAt: exportedAt };
  document[kind.member] = record;
  return JSON.stringify(document, null, 2);
}

export function getExchangeFileName(kind, name) {
  return getSafeFileName(name) + kind.extension;
}

// The Creator ID a character is published under: its own, or, for a character made in
// this library, the Profile's.
function getPortableCreatorId(character, profile) {
  const own = looseText(character.creatorId).trim();
  if (own) return normalizeCreatorId(own);
  const ownedHere = typeof character.creatorProfileId === 'string' && character.creatorProfileId === profile.profileId;
  return ownedHere ? normalizeCreatorId(profile.creatorId) : '';
}

// A copy of the stored character in the record's own order: the card gallery instead of
// every image, the Creator ID filled in, and nothing that belongs to this library. The
// copy is built from entries so that a stored key such as "__proto__" stays a plain
// member instead of becoming the copy's prototype.
export function buildPortableCharacter(character, profile) {
  const images = getCharacterImages(character).slice(0, CHARACTER_CARD_IMAGE_LIMIT);
  const replaced = {
    creatorId: getPortableCreatorId(character, profile),
    imageDataList: images,
    imageData: images.length > 0 ? images[0] : '',
  };
  const entries = [];
  for (const key of Object.keys(character)) {
    if (PRIVATE_CHARACTER_MEMBERS.has(key)) continue;
    entries.push([key, Object.hasOwn(replaced, key) ? replaced[key] : character[key]]);
  }
  for (const key of Object.keys(replaced)) {
    if (!Object.hasOwn(character, key)) entries.push([key, replaced[key]]);
  }
  return Object.fromEntries(entries);
}

export function buildPortableScenario(scenario) {
  return {
    name: looseText(scenario.name).trim(),
    imageData: typeof scenario.imageData === 'string' ? scenario.imageData : '',
    details: looseText(scenario.details),
  };
}

// Entry ids are the library's own and stay behind.
export function buildPortableLorebook(lorebook) {
  const entries = Array.isArray(lorebook.entries) ? lorebook.entries : [];
  return {
    name: lorebook.name,
    imageData: typeof lorebook.imageData === 'string' ? lorebook.imageData : '',
    entries: Array.from(entries, (entry) => {
      const stored = entry && typeof entry === 'object' ? entry : {};
      const priority = looseNumber(stored.priority);
      return {
        name: stored.name,
        keywords: stored.keywords,
        details: stored.details,
        priority: Number.isInteger(priority) ? priority : 1,
      };
    }),
  };
}

// The chosen file's text as a document. A byte order mark some editors add is not part
// of the JSON; a syntax error keeps the parser's own message.
export function parseExchangeFileText(text) {
  return JSON.parse(String(text).replace(/^\uFEFF/, ''));
}

// The record member of a document of one of the given kinds, or an error with the kind's
// own message. The version must be the number itself: "2" written as text is refused.
function readExchangeMember(document, kinds, invalidMessage) {
  const isObject = document !== null && typeof document === 'object' && !Array.isArray(document);
  if (isObject) {
    for (const kind of kinds) {
      if (Object.hasOwn(document, 'format') && document.format === kind.format && document.version === kind.version) {
        const member = Object.hasOwn(document, kind.member) ? document[kind.member] : undefined;
        if (member) return member;
      }
    }
  }
  throw new Error(invalidMessage);
}

export function readCharacterExchangeMember(document) {
  return readExchangeMember(document, [CHARACTER_EXCHANGE, OLDER_CHARACTER_EXCHANGE], 'Invalid character file.');
}

export function readScenarioExchangeMember(document) {
  return readExchangeMember(document, [SCENARIO_EXCHANGE], 'Invalid Mirrowvale scenario file.');
}

export function readLorebookExchangeMember(document) {
  return readExchangeMember(document, [LOREBOOK_EXCHANGE], 'Invalid Mirrowvale Lorebook file.');
}

function importedFields(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

// A new scenario of this library. Only an image carried as a data URL is kept, so an
// imported file can never make the page fetch an address.
export function normalizeImportedScenario(scenario) {
  const source = importedFields(scenario);
  return {
    id: makeScenarioId(),
    name: looseText(source.name).trim(),
    imageData: keepDataImageSource(source.imageData),
    details: looseText(source.details),
  };
}

// A new lorebook of this library. Ids in the file (a hand-made file may carry some) are
// ignored, so an import never collides with a lorebook or an entry already stored.
export function normalizeImportedLorebook(lorebook) {
  const source = importedFields(lorebook);
  const entries = Array.isArray(source.entries)
    ? Array.from(source.entries, (entry) => ({ ...importedFields(entry), id: '' }))
    : [];
  return normalizeLorebook({ name: source.name, imageData: source.imageData, entries: entries });
}
