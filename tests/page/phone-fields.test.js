// The phone page's small functions: how records read, how counts and labels show, the
// chat Markdown subset, and the ids the phone makes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { esc } from '../../ui/phone/scripts/escape.js';
import { markdown, inlineMd } from '../../ui/phone/scripts/markdown.js';
import * as fields from '../../ui/phone/scripts/record-fields.js';
import { newDeviceId } from '../../ui/phone/scripts/device-id.js';
import { storyId } from '../../ui/phone/scripts/story-tools.js';

const functions = { esc, markdown, inlineMd, ...fields };

// Each row: [name, arguments, expected result].
function runTable(functionName, rows) {
  for (const [name, args, expected] of rows) {
    test(`${functionName}: ${name}`, () => {
      assert.deepEqual(functions[functionName](...args), expected);
    });
  }
}

runTable('formatStat', [
  ['a thousand has one decimal', [1000], '1.0k'],
  ['999 stays whole', [999], '999'],
  ['twenty-five thousand has none', [25000], '25k'],
  ['1234', [1234], '1.2k'],
  ['12345', [12345], '12k'],
  ['a missing figure', [undefined], '0'],
  ['a text that is no number', ['many'], '0'],
  ['a number as text', ['42'], '42'],
  ['a fraction is rounded down', [7.9], '7'],
  ['a negative figure', [-5], '0'],
]);

runTable('tagsOf', [
  ['an array as it is', [{ tags: ['Elven', 'Mage'] }], ['Elven', 'Mage']],
  ['a text split at commas, trimmed, empty parts dropped', [{ tags: ' Elven, ,Mage ,' }], ['Elven', 'Mage']],
  ['anything else gives none', [{ tags: 7 }], []],
  ['no tags', [{}], []],
]);

runTable('firstImage', [
  ['the first of the list', [{ imageDataList: ['data:image/png;base64,A', 'data:image/png;base64,B'], imageData: 'x' }], 'data:image/png;base64,A'],
  ['an empty list falls back to imageData', [{ imageDataList: [], imageData: 'data:image/png;base64,C' }], 'data:image/png;base64,C'],
  ['an empty first element gives no image', [{ imageDataList: [''], imageData: 'data:image/png;base64,C' }], ''],
  ['nothing stored', [{}], ''],
]);

runTable('textOf', [
  ['the first key with text, untrimmed', [{ a: '  ', b: ' text ' }, ['a', 'b']], ' text '],
  ['a value that is not text is passed over', [{ a: 5, b: 'x' }, ['a', 'b']], 'x'],
  ['no key has text', [{ a: '' }, ['a', 'b']], ''],
]);

runTable('ratingClass', [
  ['SFW in any case', ['sfw'], 'is-sfw'],
  ['NSFW', ['NSFW'], 'is-nsfw'],
  ['anything else', ['PG'], 'is-unrated'],
  ['missing', [undefined], 'is-unrated'],
]);

runTable('prettyLabel', [
  ['a camel-case key', ['defaultModelId'], 'Default Model Id'],
  ['a longer one', ['checkForUpdatesOnLaunch'], 'Check For Updates On Launch'],
  ['one word', ['theme'], 'Theme'],
]);

runTable('personaSummary', [
  ['the first text of its keys', [{ description: '', details: 'Details here' }], 'Details here'],
  ['none', [{}], 'No persona description added yet.'],
  ['a persona as the desktop stores it', [{ physicalDescription: '', personalityBackground: 'Calm and dry.', extraDetails: 'Keeps notes.' }], 'Calm and dry.'],
]);

runTable('scenarioSummary', [
  ['the scenario text', [{ scenario: 'A storm' }], 'A storm'],
  ['none', [{}], 'No scenario details added yet.'],
]);

runTable('esc', [
  ['the five special characters', [`&<>"'`], '&amp;&lt;&gt;&quot;&#039;'],
  ['null and undefined', [null], ''],
  ['a number', [3], '3'],
]);

runTable('inlineMd', [
  ['two stars give bold', ['**brave** one'], '<strong>brave</strong> one'],
  ['single stars give italics', ['a *soft* word'], 'a <em>soft</em> word'],
  ['a star pair inside a word stays', ['a*b* c'], 'a*b* c'],
  ['stars between digits stay', ['2*3*4'], '2*3*4'],
  ['italics at the start of the line', ['*waves*'], '<em>waves</em>'],
  ['backticks give code', ['run `ls` now'], 'run <code>ls</code> now'],
  ['bold applies inside code', ['`**x**`'], '<code><strong>x</strong></code>'],
  ['markup is escaped first', ['<b>hi</b> *there*'], '&lt;b&gt;hi&lt;/b&gt; <em>there</em>'],
  ['a script tag stays text', ['<script>alert(1)</script>'], '&lt;script&gt;alert(1)&lt;/script&gt;'],
  ['italics after an escaped quote', ['"*hi*"'], '&quot;<em>hi</em>&quot;'],
]);

runTable('markdown', [
  ['a blank line starts a paragraph, a single break is a line break', ['one\ntwo\n\nthree'], '<p>one<br>two</p><p>three</p>'],
  ['several blank lines are one paragraph break', ['a\n\n\n\nb'], '<p>a</p><p>b</p>'],
  ['missing text', [undefined], '<p></p>'],
]);

test('a device id is "phone-", random base-36 characters and the time in base 36', () => {
  const now = Date.UTC(2026, 0, 2);
  const id = newDeviceId(now);
  assert.match(id, new RegExp(`^phone-[0-9a-z]{11}${now.toString(36)}$`));
  assert.notEqual(newDeviceId(now), id);
});

test('a story tool id is the prefix, the time in base 36 and five random characters', () => {
  const now = Date.UTC(2026, 0, 2);
  assert.match(storyId('canon', now), new RegExp(`^canon-${now.toString(36)}-[0-9a-z]{5}$`));
  assert.match(storyId('cast', now), new RegExp(`^cast-${now.toString(36)}-[0-9a-z]{5}$`));
});
