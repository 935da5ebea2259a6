// Reading the desktop's records as the views show them, and as the desktop checks them.
// The records come from the desktop's library as stored, so any field may be missing or
// of another type.

export function firstImage(character) {
  const list = character?.imageDataList;
  if (Array.isArray(list) && list.length > 0) return typeof list[0] === 'string' ? list[0] : '';
  return typeof character?.imageData === 'string' ? character.imageData : '';
}

export function tagsOf(character) {
  const tags = character?.tags;
  if (Array.isArray(tags)) return tags;
  if (typeof tags === 'string')
    return tags
      .split(',')
      .map((tag) => tag.trim())
      .filter(Boolean);
  return [];
}

// The first of the keys holding a text that is not blank, returned as stored.
export function textOf(record, keys) {
  for (const key of keys) {
    const value = record?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return '';
}

// Counts shown on the cards: 999, then 1.0k to 9.9k, then 10k and up.
export function formatStat(value) {
  const number = Number(value);
  const n = Number.isFinite(number) ? Math.max(0, number) : 0;
  if (n > 9999) return (n / 1000).toFixed(0) + 'k';
  if (n > 999) return (n / 1000).toFixed(1) + 'k';
  return String(Math.floor(n));
}

export function ratingClass(value) {
  const rating = String(value ?? '').toUpperCase();
  if (rating === 'SFW') return 'is-sfw';
  if (rating === 'NSFW') return 'is-nsfw';
  return 'is-unrated';
}

export function itemImage(record) {
  return record?.imageData || record?.image || '';
}

// The desktop's persona editor stores its texts as physicalDescription,
// personalityBackground and extraDetails; they are read after the older names, so a
// persona made on the desktop is described on the phone too.
export const PERSONA_DESCRIPTION_KEYS = ['publicDescription', 'description', 'physicalDescription'];
export const PERSONA_DETAILS_KEYS = ['details', 'persona', 'extraDetails'];
export const PERSONA_PERSONALITY_KEYS = ['personality', 'personalityBackground'];

export function personaSummary(persona) {
  return (
    textOf(persona, [
      'publicDescription',
      'description',
      'details',
      'persona',
      'personality',
      'physicalDescription',
      'personalityBackground',
      'extraDetails',
    ]) || 'No persona description added yet.'
  );
}

export function scenarioSummary(scenario) {
  return textOf(scenario, ['description', 'scenario', 'details']) || 'No scenario details added yet.';
}

// A profile key as a label: defaultModelId reads Default Model Id.
export function prettyLabel(key) {
  const spaced = String(key).replace(/([A-Z])/g, ' $1');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

// A list the snapshot should hold; anything else reads as empty.
export function listOf(value) {
  return Array.isArray(value) ? value : [];
}

// The fingerprints a change carries of what it was made from: the character it means and
// the chat fields it replaces, as this snapshot shows them. The desktop takes the same
// fingerprints of its library now and refuses a change whose versions no longer stand.
// Its page computes exactly this in its own tree (this page is assembled into one
// document and cannot share a module with it); a page test feeds both the same values.

const FNV_PRIME = 0x01000193;
// Two 32-bit FNV-1a runs from different offsets make 64 bits, so two different versions
// of a record practically never share a fingerprint.
const FNV_OFFSETS = [0x811c9dc5, 0x050c5d1f];

// What names a character, since characters have no id: a character that moved into the
// position the phone names differs in at least one of these.
const CHARACTER_IDENTITY_FIELDS = ['name', 'greeting', 'personalityProfile', 'physicalDescription', 'scenario', 'imageData'];

// A chat field as the snapshot shows it: a text that is none reads "", a switch that is
// none reads false, and a missing list reads [] (a list that is there is taken as stored,
// whatever it holds).
const readText = (value) => (typeof value === 'string' ? value : '');
const readFlag = (value) => (typeof value === 'boolean' ? value : false);
const readList = (value) => (value === undefined ? [] : value);
const CHAT_FIELD_READERS = {
  canonLocks: readList,
  sceneCast: readList,
  storyNoteEnabled: readFlag,
  storyNote: readText,
  pinnedMemories: readText,
  memoryLog: readText,
};

// JSON text as JSON.stringify writes it, but with the keys of every object in plain
// string order, so the key order a record happened to be stored in plays no part. A value
// without JSON text (undefined) reads as null, as it does inside a list.
function canonicalJson(value) {
  const plain = value && typeof value.toJSON === 'function' ? value.toJSON() : value;
  if (Array.isArray(plain)) return '[' + plain.map((item) => canonicalJson(item) ?? 'null').join(',') + ']';
  if (plain && typeof plain === 'object') {
    const members = [];
    for (const key of Object.keys(plain).sort()) {
      const text = canonicalJson(plain[key]);
      if (text !== undefined) members.push(JSON.stringify(key) + ':' + text);
    }
    return '{' + members.join(',') + '}';
  }
  return JSON.stringify(plain);
}

function fnv1aHex(text, offset) {
  let hash = offset;
  for (let position = 0; position < text.length; position += 1) {
    hash ^= text.charCodeAt(position);
    hash = Math.imul(hash, FNV_PRIME) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

// 16 lower-case hex digits.
/** @internal Exported for its tests. */
export function fingerprint(value) {
  const text = canonicalJson(value) ?? 'null';
  return FNV_OFFSETS.map((offset) => fnv1aHex(text, offset)).join('');
}

export function characterIdentity(character) {
  const record = character && typeof character === 'object' ? character : {};
  return fingerprint(CHARACTER_IDENTITY_FIELDS.map((field) => readText(record[field])));
}

export function chatFieldFingerprint(chat, field) {
  const record = chat && typeof chat === 'object' ? chat : {};
  return fingerprint(CHAT_FIELD_READERS[field](record[field]));
}
