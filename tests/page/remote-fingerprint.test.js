// The fingerprints a phone request carries and the desktop checks: the phone page and the
// desktop page each hold their own copy of the function (the phone page is assembled into
// one document of its own), so both are fed the same values and must agree, and a few
// results are pinned to the text of the hash itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as desktop from '../../ui/desktop/scripts/remote/remote-fingerprint.js';
import * as phone from '../../ui/phone/scripts/record-fields.js';

const VALUES = [
  ['an empty text', ''],
  ['plain text', 'Ava'],
  ['accented and non-Latin text', 'Élodie — 東京の夜'],
  ['astral text', 'Harbour 🌊 at night 𝔐'],
  ['a lone surrogate half', 'cut \ud83c'],
  ['text that needs escaping', 'quote " backslash \\ newline \n tab \t nul \u0000'],
  ['zero', 0],
  ['negative zero', -0],
  ['a fraction', 1.5],
  ['a large number', 1e21],
  ['a negative integer', -42],
  ['not a number', NaN],
  ['true', true],
  ['false', false],
  ['null', null],
  ['undefined', undefined],
  ['an empty list', []],
  ['an empty record', {}],
  ['a list with a missing value', [1, undefined, 'x']],
  ['a record with a missing member', { kept: 1, dropped: undefined }],
  ['numeric keys, which a JS object orders by number', { 10: 'ten', 2: 'two', b: 'bee', a: 'ay' }],
  ['nested records in one key order', { lock: { id: 'canon-1', text: 'Sky', meta: { z: [], a: [{ y: 1, x: 2 }] } }, list: [{ b: 1, a: 2 }] }],
  ['nested records in another key order', { list: [{ a: 2, b: 1 }], lock: { meta: { a: [{ x: 2, y: 1 }], z: [] }, text: 'Sky', id: 'canon-1' } }],
  ['Canon Locks as the desktop stores them', [{ id: 'canon-a', category: 'Other', text: 'The bell never rings.', createdAt: '2026-01-01T00:00:00.000Z' }]],
  ['the identity fields of a character', ['Ava', 'Hello there.', 'Calm detective.', '', '', 'data:image/png;base64,AAAA']],
];

test('the phone and the desktop take the same 16-digit fingerprint of every value', () => {
  for (const [name, value] of VALUES) {
    const result = desktop.fingerprint(value);
    assert.match(result, /^[0-9a-f]{16}$/, name);
    assert.equal(phone.fingerprint(value), result, name);
  }
});

// Worked out from the canonical text with an FNV-1a of its own, outside the page.
const PINNED = [
  ['an empty text, the text ""', '', 'ffcaaa85dcfb7f3f'],
  ['null', null, '77074ba43945e752'],
  ['undefined, read as null', undefined, '77074ba43945e752'],
  ['an empty list', [], '741638a50e0d1583'],
  ['a record, its keys sorted and a missing member dropped', { b: [true, undefined], c: undefined, a: 1 }, '0c1201ca99317fbc'],
  ['text outside ASCII, hashed by its UTF-16 units', 'é🌊', 'd530628c05a19b2e'],
  ['numeric keys in text order, "10" before "2"', { 2: 'two', b: 'bee', 10: 'ten', a: 'ay' }, '6bef3adacb61f3dc'],
];

test('a fingerprint is FNV-1a over the sorted JSON text, from two offsets', () => {
  for (const [name, value, expected] of PINNED) {
    assert.equal(desktop.fingerprint(value), expected, name);
    assert.equal(phone.fingerprint(value), expected, name);
  }
});

test('only the key order of records plays no part', () => {
  const same = [
    ['keys reordered at every depth', VALUES[21][1], VALUES[22][1]],
    ['a missing member and an absent one', { a: 1, b: undefined }, { a: 1 }],
  ];
  for (const [name, left, right] of same) assert.equal(desktop.fingerprint(left), desktop.fingerprint(right), name);
  const different = [
    ['list order', [1, 2], [2, 1]],
    ['a number and its text', 1, '1'],
    ['a switch and its text', true, 'true'],
    ['null and an empty list', null, []],
    ['an empty list and an empty record', [], {}],
    ['one letter of a long text', 'a'.repeat(5000) + 'b', 'a'.repeat(5000) + 'c'],
  ];
  for (const [name, left, right] of different) assert.notEqual(desktop.fingerprint(left), desktop.fingerprint(right), name);
});

const CHARACTERS = [
  ['a whole character', { name: 'Ava', greeting: 'Hello there.', personalityProfile: 'Calm.', physicalDescription: 'Tall.', scenario: 'Harbour.', imageData: 'data:image/png;base64,AAAA' }],
  ['a character with fields of other types', { name: 7, greeting: null, personalityProfile: ['Calm'], scenario: true }],
  ['a character with astral text', { name: 'Ava 🌊', greeting: '𝔐' }],
  ['no character', undefined],
  ['a slot that holds text', 'Ava'],
];

const CHATS = [
  ['a chat as the snapshot shows it', { storyNoteEnabled: true, storyNote: 'Note', pinnedMemories: 'Pins', memoryLog: 'Log', canonLocks: [{ id: 'c', text: 'Sky', category: 'Other' }], sceneCast: [{ notes: '', name: 'Mara', status: 'Present', id: 'npc' }] }],
  ['a chat with fields of other types', { storyNoteEnabled: 'true', storyNote: 5, pinnedMemories: null, memoryLog: ['Log'], canonLocks: null, sceneCast: 'none' }],
  ['a chat without the fields', {}],
];
const CHAT_FIELDS = ['canonLocks', 'sceneCast', 'storyNoteEnabled', 'storyNote', 'pinnedMemories', 'memoryLog'];

test('the phone and the desktop read a character and a chat\'s fields alike', () => {
  for (const [name, character] of CHARACTERS) {
    assert.equal(phone.characterIdentity(character), desktop.characterIdentity(character), name);
  }
  for (const [name, chat] of CHATS) {
    for (const field of CHAT_FIELDS) {
      assert.equal(phone.chatFieldFingerprint(chat, field), desktop.chatFieldFingerprint(chat, field), `${name}: ${field}`);
    }
  }
});

test('a character is known by six text fields, a chat field as the snapshot shows it', () => {
  const ava = CHARACTERS[0][1];
  assert.equal(desktop.characterIdentity(ava), desktop.fingerprint(['Ava', 'Hello there.', 'Calm.', 'Tall.', 'Harbour.', 'data:image/png;base64,AAAA']));
  assert.equal(desktop.characterIdentity({ ...ava, isFavorite: true, tags: ['x'], totalChats: 9 }), desktop.characterIdentity(ava), 'other fields play no part');
  assert.notEqual(desktop.characterIdentity({ ...ava, greeting: 'Hi.' }), desktop.characterIdentity(ava));
  assert.equal(desktop.characterIdentity(CHARACTERS[1][1]), desktop.fingerprint(['', '', '', '', '', '']), 'what is not text reads ""');

  const odd = CHATS[1][1];
  const readings = [
    ['storyNoteEnabled', false],
    ['storyNote', ''],
    ['pinnedMemories', ''],
    ['memoryLog', ''],
    ['canonLocks', null],
    ['sceneCast', 'none'],
  ];
  for (const [field, shown] of readings) assert.equal(desktop.chatFieldFingerprint(odd, field), desktop.fingerprint(shown), field);
  assert.equal(desktop.chatFieldFingerprint({}, 'canonLocks'), desktop.fingerprint([]), 'a missing list reads []');
  assert.ok(desktop.isChatBasisField('memoryLog'));
  assert.ok(!desktop.isChatBasisField('title') && !desktop.isChatBasisField('toString'));
});
