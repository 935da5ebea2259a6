// The fingerprints that tie a phone request to the version of the library the phone saw:
// one of the character it means, and one of each chat field that a change replaces. The
// phone takes them from its library snapshot, the desktop from its library now, and a
// request whose fingerprints no longer match is refused rather than applied to something
// else. The phone page computes exactly the same in its own tree (it is assembled into
// one document and cannot import from here); a page test feeds both the same values.

const FNV_PRIME = 0x01000193;
// Two 32-bit FNV-1a runs from different offsets make 64 bits, so two different versions
// of a record practically never share a fingerprint.
const FNV_OFFSETS = [0x811c9dc5, 0x050c5d1f];

// What names a character, since characters have no id: a character that moved into the
// position the phone named differs in at least one of these.
const CHARACTER_IDENTITY_FIELDS = ['name', 'greeting', 'personalityProfile', 'physicalDescription', 'scenario', 'imageData'];

// A chat field as the phone's snapshot shows it: a text that is none reads "", a switch
// that is none reads false, and a missing list reads [] (a list that is there is copied as
// stored, whatever it holds).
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

export function isChatBasisField(field) {
  return Object.hasOwn(CHAT_FIELD_READERS, field);
}

export function chatFieldFingerprint(chat, field) {
  const record = chat && typeof chat === 'object' ? chat : {};
  return fingerprint(CHAT_FIELD_READERS[field](record[field]));
}
