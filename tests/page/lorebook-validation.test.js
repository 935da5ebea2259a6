// The lorebook rules that the editor, the exchange files and the details page share: the
// checks of one entry and the list of problems of a whole lorebook, in their order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  getLorebookEntryValidation,
  getLorebookValidation,
} from '../../ui/desktop/scripts/library/lorebook-validation.js';

const entry = (overrides = {}) => ({ id: 'e', name: 'Quay', keywords: 'quay, dock', details: 'Floods at high tide.', priority: 5, ...overrides });

// Each row: the entry's own fields, the other entries beside it (it stands first), and the
// members of the result that the row is about.
const ENTRY_CASES = [
  { name: 'a complete entry passes every check', entry: entry(), expected: { validName: true, validKeywords: true, detailsCount: 20, validDetails: true, priority: 5, validPriority: true, duplicatePriority: false } },
  { name: 'a blank name fails', entry: entry({ name: '   ' }), expected: { validName: false } },
  { name: 'a missing name fails', entry: entry({ name: undefined }), expected: { validName: false } },
  { name: 'blank keywords fail', entry: entry({ keywords: ' \n ' }), expected: { validKeywords: false } },
  { name: 'empty details fail', entry: entry({ details: '' }), expected: { detailsCount: 0, validDetails: false } },
  { name: 'details of white space only fail', entry: entry({ details: '   ' }), expected: { detailsCount: 3, validDetails: false } },
  { name: 'details of exactly 2,000 characters pass', entry: entry({ details: 'd'.repeat(2000) }), expected: { detailsCount: 2000, validDetails: true } },
  { name: 'details of 2,001 characters fail', entry: entry({ details: 'd'.repeat(2001) }), expected: { detailsCount: 2001, validDetails: false } },
  { name: 'details are counted in UTF-16 code units', entry: entry({ details: '😀'.repeat(1000) + 'x' }), expected: { detailsCount: 2001, validDetails: false } },
  { name: 'an empty priority field reads as 0 and fails', entry: entry({ priority: '' }), expected: { priority: 0, validPriority: false } },
  { name: 'priority 0 fails', entry: entry({ priority: 0 }), expected: { priority: 0, validPriority: false } },
  { name: 'priority 101 fails', entry: entry({ priority: 101 }), expected: { priority: 101, validPriority: false } },
  { name: 'priority 2.5 fails', entry: entry({ priority: 2.5 }), expected: { priority: 2.5, validPriority: false } },
  { name: 'priority -3 fails', entry: entry({ priority: -3 }), expected: { validPriority: false } },
  { name: 'a priority that is no number fails', entry: entry({ priority: 'high' }), expected: { validPriority: false } },
  { name: 'priorities 1 and 100 are the ends of the range', entry: entry({ priority: 1 }), others: [entry({ priority: 100 })], expected: { validPriority: true, duplicatePriority: false } },
  { name: 'a priority written as text counts as its number', entry: entry({ priority: '7' }), others: [entry({ priority: 7 })], expected: { priority: 7, validPriority: true, duplicatePriority: true } },
  { name: 'another entry with the same priority makes a repeat', entry: entry(), others: [entry({ priority: 9 }), entry({ priority: 5 })], expected: { duplicatePriority: true } },
  { name: 'a repeat of an invalid priority is still a repeat', entry: entry({ priority: '' }), others: [entry({ priority: 0 })], expected: { validPriority: false, duplicatePriority: true } },
  { name: 'an entry alone never repeats itself', entry: entry(), expected: { duplicatePriority: false } },
];

for (const row of ENTRY_CASES) {
  test(`entry check: ${row.name}`, () => {
    const entries = [row.entry, ...(row.others || [])];
    const result = getLorebookEntryValidation(row.entry, entries, 0);
    assert.deepEqual(Object.keys(result), ['validName', 'validKeywords', 'detailsCount', 'validDetails', 'priority', 'validPriority', 'duplicatePriority']);
    for (const [key, value] of Object.entries(row.expected)) assert.equal(result[key], value, key);
  });
}

const lorebook = (entries, name = 'Harbour') => ({ id: 'lorebook-1', name, imageData: '', entries });

const LOREBOOK_CASES = [
  { name: 'a named lorebook with no entries is valid', lorebook: lorebook([]), errors: [] },
  { name: 'a lorebook without an entry list counts as one with no entries', lorebook: { id: 'x', name: 'Old' }, errors: [] },
  { name: 'a blank name is refused', lorebook: lorebook([], '  '), errors: ['Lorebook name is required.'] },
  { name: 'no record at all lacks a name', lorebook: null, errors: ['Lorebook name is required.'] },
  {
    name: 'an empty entry lists its four problems in order',
    lorebook: lorebook([entry(), { id: 'blank', name: '', keywords: '', details: '', priority: 0 }]),
    errors: [
      'Entry 2 needs an Entry Name.',
      'Entry 2 needs at least one Keyword.',
      'Entry 2 needs Details within 2,000 characters.',
      'Entry 2 needs a Priority from 1 to 100.',
    ],
  },
  {
    name: 'both entries of a repeated priority get the repeat message',
    lorebook: lorebook([entry({ priority: 5 }), entry({ priority: 6 }), entry({ priority: 5 })]),
    errors: [
      'Entry 1 repeats Priority 5. Each entry must use a different Priority.',
      'Entry 3 repeats Priority 5. Each entry must use a different Priority.',
    ],
  },
  {
    name: 'a repeated invalid priority gives only the range message',
    lorebook: lorebook([entry({ priority: 101 }), entry({ priority: 101 })]),
    errors: ['Entry 1 needs a Priority from 1 to 100.', 'Entry 2 needs a Priority from 1 to 100.'],
  },
  {
    name: 'details over the limit name the limit in locale format',
    lorebook: lorebook([entry({ details: 'd'.repeat(2001) })]),
    errors: ['Entry 1 needs Details within 2,000 characters.'],
  },
  {
    name: 'a hole in the entry list is an empty entry',
    lorebook: lorebook([entry(), null]),
    errors: ['Entry 2 needs an Entry Name.', 'Entry 2 needs at least one Keyword.', 'Entry 2 needs Details within 2,000 characters.', 'Entry 2 needs a Priority from 1 to 100.'],
  },
];

for (const row of LOREBOOK_CASES) {
  test(`lorebook check: ${row.name}`, () => {
    assert.deepEqual(getLorebookValidation(row.lorebook), { isValid: row.errors.length === 0, errors: row.errors });
  });
}

test('lorebook check: more than 100 entries is refused before the entries are checked', () => {
  const entries = Array.from({ length: 101 }, (_, index) => entry({ id: `e${index}`, priority: (index % 100) + 1 }));
  const result = getLorebookValidation(lorebook(entries));
  assert.equal(result.isValid, false);
  assert.deepEqual(result.errors, [
    'A Lorebook can contain no more than 100 entries.',
    'Entry 1 repeats Priority 1. Each entry must use a different Priority.',
    'Entry 101 repeats Priority 1. Each entry must use a different Priority.',
  ]);
  assert.deepEqual(getLorebookValidation(lorebook(entries.slice(0, 100))), { isValid: true, errors: [] });
});
