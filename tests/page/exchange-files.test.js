// Exchange files: the exact bytes of the four formats, the exports as the user starts them
// (into the export folder and as downloads), and the imports through the hidden choosers,
// hostile files and failed saves included.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  buildExchangeFileText,
  buildPortableCharacter,
  buildPortableLorebook,
  buildPortableScenario,
  CHARACTER_EXCHANGE,
  getSafeFileName,
  LOREBOOK_EXCHANGE,
  SCENARIO_EXCHANGE,
} from '../../ui/desktop/scripts/library/exchange-formats.js';
import { buildChatTranscript, getChatTranscriptFileName } from '../../ui/desktop/scripts/library/chat-transcript.js';
import { openCharacterStudio, PROFILE } from './support/character-editor-fixture.js';
import { copy, until } from './support/waits.js';

const EXPORTED_AT = '2026-01-31T09:05:00.000Z';
const HOSTILE = '<img src=x onerror=alert(1)>';
const IMAGES = [1, 2, 3, 4, 5, 6].map((n) => 'data:image/png;base64,AAA' + n);

function goldenBytes(name) {
  return fs.readFileSync(new URL(`./golden/${name}`, import.meta.url));
}

// A character as the editor saves it, with six images, a favourite mark, a Shared Library
// state and no Creator ID of its own.
const EMBER = {
  name: 'Élodie «Ember» 火',
  tags: ['Mage', 'Night "Owl"'],
  imageData: IMAGES[0],
  imageDataList: IMAGES,
  publicDescription: 'A wandering <b>mage</b>.\nSecond line.',
  gender: 'Female',
  contentRating: 'SFW',
  isFavorite: true,
  totalChats: 3,
  totalInteractions: 12,
  usageStatsVersion: 1,
  physicalDescription: 'Tall.',
  personalityProfile: 'Curious.',
  scenario: '',
  greeting: 'Hello, traveller.',
  extraDetails: '',
  lorebookEnabled: true,
  lorebookId: 'lorebook-ember',
  creatorProfileId: PROFILE.profileId,
  creatorId: '',
  publicCharacterId: 'public-77',
  publicationStatus: 'APPROVED',
  moderationReason: '',
};
const CABIN = { id: 'scenario-cabin', name: '  Snowbound Cabin  ', imageData: 'data:image/png;base64,iVBORw0KGgo=', details: '## Premise\nA storm closes the pass — café lights flicker.' };
const ISLES = {
  id: 'lorebook-isles',
  name: 'Ember Isles',
  imageData: '',
  entries: [
    { id: 'entry-a', name: 'The Harbour', keywords: 'harbour, docks', details: 'Ships leave at dawn.', priority: 2 },
    { id: 'entry-b', name: 'Lighthouse', keywords: 'light', details: 'Kept by a <script>keeper</script>.', priority: 1 },
  ],
};

test('the four formats are written byte for byte as the reference files', () => {
  const cases = [
    ['exchange-character.json', buildExchangeFileText(CHARACTER_EXCHANGE, buildPortableCharacter(EMBER, PROFILE), EXPORTED_AT)],
    ['exchange-scenario.json', buildExchangeFileText(SCENARIO_EXCHANGE, buildPortableScenario(CABIN), EXPORTED_AT)],
    ['exchange-lorebook.json', buildExchangeFileText(LOREBOOK_EXCHANGE, buildPortableLorebook(ISLES), EXPORTED_AT)],
    [
      'exchange-transcript.txt',
      buildChatTranscript(
        [
          { role: 'character', text: 'Hello there.' },
          { role: 'user', text: 'Line one\r\nLine two\rLine three' },
          { role: 'assistant', text: 'Bye.' },
        ],
        '  Sam ',
        'Ava'
      ),
    ],
  ];
  for (const [name, text] of cases) assert.deepEqual(Buffer.from(text, 'utf8'), goldenBytes(name), name);
});

test('the portable character keeps older members, fills in what the record lacks and the Creator ID rule', () => {
  const older = { name: 'Old', favorite: true, images: ['data:image/png;base64,OLD', 'https://example.com/x.png'], sourcePublicCharacterId: 'p', notes: 'kept' };
  assert.deepEqual(buildPortableCharacter(older, PROFILE), {
    name: 'Old',
    images: ['data:image/png;base64,OLD', 'https://example.com/x.png'],
    notes: 'kept',
    creatorId: '',
    imageDataList: ['data:image/png;base64,OLD'],
    imageData: 'data:image/png;base64,OLD',
  });
  const elsewhere = { ...EMBER, creatorProfileId: 'profile-someone-else-01' };
  assert.equal(buildPortableCharacter(elsewhere, PROFILE).creatorId, '');
  assert.equal(buildPortableCharacter({ ...EMBER, creatorId: '  ' + 'c'.repeat(70) }, PROFILE).creatorId, 'c'.repeat(64));
  // A stored "__proto__" key stays a plain member of the copy.
  const stored = JSON.parse('{"name":"P","__proto__":{"polluted":true}}');
  const portable = buildPortableCharacter(stored, PROFILE);
  assert.equal(Object.getPrototypeOf(portable), Object.prototype);
  assert.match(JSON.stringify(portable), /"__proto__":\{"polluted":true\}/);
});

test('file names are safe stems with their extension', () => {
  const cases = [
    [undefined, 'character'],
    ['   ', 'character'],
    ['a:b?c', 'a_b_c'],
    ['  Ava   Grey\tthe\nFirst ', 'Ava_Grey_the_First'],
    ['<>"/\\|*\u0001x', '________x'],
    ['Dr. Who.', 'Dr._Who.'],
    ['x'.repeat(100), 'x'.repeat(80)],
  ];
  for (const [name, stem] of cases) assert.equal(getSafeFileName(name), stem, String(name));
  assert.equal(getChatTranscriptFileName('Ava', '  '), 'Ava_Chat.txt');
  assert.equal(getChatTranscriptFileName('', 'Night: 2'), 'character_Night__2.txt');
});

// A page with a library, a bridge that also answers the export folder writes, and the
// downloads the page starts caught before the document would navigate.
async function openExchange({ folder = '', writeAnswer = null, library = {} } = {}) {
  const studio = await openCharacterStudio({
    characters: [EMBER],
    lorebooks: [ISLES],
    profile: { ...PROFILE, exportFolderPath: folder },
    ...library,
  });
  const { window, document } = studio;
  studio.page.setScenarios(copy(library.scenarios || [CABIN]));
  studio.page.setPersonas(copy(library.personas || []));
  const invoke = window.__MIRROWVALE__.core.invoke;
  studio.writes = [];
  window.__MIRROWVALE__.core.invoke = async (name, args) => {
    if (name !== 'write_export_file') return invoke(name, args);
    studio.writes.push(copy(args));
    return writeAnswer ? writeAnswer(args) : args.exportFolder + '\\' + args.fileName;
  };
  studio.downloads = [];
  const blobs = new Map();
  window.URL.createObjectURL = (blob) => {
    const address = 'blob:test-' + blobs.size;
    blobs.set(address, blob);
    return address;
  };
  window.URL.revokeObjectURL = () => {};
  document.addEventListener('click', (event) => {
    const link = event.target;
    if (link.tagName !== 'A' || !link.hasAttribute('download')) return;
    event.preventDefault();
    studio.downloads.push({ name: link.download, blob: blobs.get(link.getAttribute('href')) });
  });
  studio.readBlob = (blob) => new Promise((resolve) => {
    const reader = new window.FileReader();
    reader.onload = () => resolve(Buffer.from(reader.result));
    reader.readAsArrayBuffer(blob);
  });
  return studio;
}

// Hands a chooser the file as the system's dialog would and waits for the import's alert.
// Turns of the event loop a file read may take: jsdom reads a picked file on timers of its
// own, slowly on a busy machine.
const FILE_READ_TURNS = 30000;

async function pickExchangeFile(studio, chooserId, text, name = 'picked.json') {
  const chooser = studio.document.getElementById(chooserId);
  const cleared = [];
  Object.defineProperty(chooser, 'files', { value: [new studio.window.File([text], name)], configurable: true });
  Object.defineProperty(chooser, 'value', { get: () => '', set: (value) => cleared.push(value), configurable: true });
  const before = studio.alerts.length;
  chooser.dispatchEvent(new studio.window.Event('change', { bubbles: true }));
  await until(() => studio.alerts.length !== before, 'the import\'s alert', FILE_READ_TURNS);
  await studio.settle();
  assert.deepEqual(cleared, [''], 'the chooser is cleared');
  return studio.alerts.slice(before);
}

function withExportTime(text, exportedAt) {
  return text.replace(/"exportedAt": "[^"]*"/, `"exportedAt": "${exportedAt}"`);
}

test('Export Character writes the card gallery into the export folder and says where', async () => {
  const studio = await openExchange({ folder: 'C:\\Exports' });
  studio.page.showCharacterDetails(0);
  studio.clickText('#page button', 'Export Character');
  await studio.settle();

  assert.equal(studio.writes.length, 1);
  const { exportFolder, fileName, contents } = studio.writes[0];
  assert.equal(exportFolder, 'C:\\Exports');
  assert.equal(fileName, 'Élodie_«Ember»_火.mirrowvale');
  assert.match(JSON.parse(contents).exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(Buffer.from(withExportTime(contents, EXPORTED_AT)), goldenBytes('exchange-character.json'));
  assert.deepEqual(studio.alerts, [
    'Élodie «Ember» 火 was exported. Chats were not included in the export.\n\nSaved to:\nC:\\Exports\\Élodie_«Ember»_火.mirrowvale',
  ]);
  assert.equal(studio.downloads.length, 0);
  assert.deepEqual(studio.page.characters[0], EMBER, 'the export changes nothing');
});

// The window saves a download itself and says how it went; the export's alert waits for it.
test('a download the window saves is reported where it went, and one it could not save with the reason', async () => {
  const studio = await openExchange({ folder: '' });
  const followed = [];
  studio.window.__MIRROWVALE__.downloads = {
    follow: (address) => new Promise((resolve, reject) => followed.push({ address, resolve, reject })),
  };
  studio.page.showScenarioDetails(0);
  studio.clickText('#page button', 'Export Scenario');
  await studio.settle();
  assert.equal(followed.length, 1);
  assert.equal(followed[0].address, 'blob:test-0', 'the address of the link it clicked');
  assert.deepEqual(studio.alerts, [], 'no alert before the file is saved');
  followed[0].resolve('/home/u/Downloads/Snowbound_Cabin (1).mirrowscenario');
  await studio.settle();
  assert.deepEqual(studio.alerts, [
    'Snowbound Cabin was exported. Chats using this scenario were not included.\n\nSaved to:\n/home/u/Downloads/Snowbound_Cabin (1).mirrowscenario',
  ]);

  studio.page.showLorebookDetails(0);
  studio.clickText('#page button', 'Export Lorebook');
  await studio.settle();
  followed[1].reject('could not create a file in /home/u/Downloads: Read-only file system (os error 30)');
  await studio.settle();
  assert.deepEqual(studio.alerts.slice(1), [
    'Mirrowvale could not write the exported file: could not create a file in /home/u/Downloads: Read-only file system (os error 30)',
  ]);
  assert.equal(studio.downloads.length, 2);
});

test('without an export folder the scenario, lorebook and transcript are downloads of the same bytes', async () => {
  const studio = await openExchange({
    folder: '   ',
    library: {
      personas: [{ id: 'persona-sam', name: ' Sam ' }],
      chats: [{
        activeChatId: 'chat-1',
        conversations: [{
          id: 'chat-1',
          title: 'Night.',
          personaId: 'persona-sam',
          storyNote: 'private note',
          messages: [
            { role: 'character', text: 'Hello there.' },
            { role: 'user', text: 'Line one\r\nLine two\rLine three' },
            { role: 'character', text: 'Bye.' },
          ],
        }],
      }],
    },
  });
  studio.page.showScenarioDetails(0);
  studio.clickText('#page button', 'Export Scenario');
  await studio.settle();
  studio.page.showLorebookDetails(0);
  studio.clickText('#page button', 'Export Lorebook');
  await studio.settle();
  await studio.page.PAGE_FUNCTIONS.exportActiveChat(0, studio.page.chats[0].activeChatId);
  await studio.settle();

  assert.equal(studio.writes.length, 0);
  assert.deepEqual(studio.downloads.map((download) => [download.name, download.blob.type]), [
    ['Snowbound_Cabin.mirrowscenario', 'application/json'],
    ['Ember_Isles.mirrowlore', 'application/json'],
    ['Élodie_«Ember»_火_Night..txt', 'text/plain;charset=utf-8'],
  ]);
  const bytes = await Promise.all(studio.downloads.map((download) => studio.readBlob(download.blob)));
  assert.deepEqual(Buffer.from(withExportTime(bytes[0].toString('utf8'), EXPORTED_AT)), goldenBytes('exchange-scenario.json'));
  assert.deepEqual(Buffer.from(withExportTime(bytes[1].toString('utf8'), EXPORTED_AT)), goldenBytes('exchange-lorebook.json'));
  assert.deepEqual(bytes[2], Buffer.from(goldenBytes('exchange-transcript.txt').toString('utf8').replaceAll('Ava', 'Élodie «Ember» 火')));
  assert.deepEqual(studio.alerts, [
    'Snowbound Cabin was exported. Chats using this scenario were not included.',
    'Ember Isles was exported.',
    'Chat was exported.',
  ]);
});

test('refused exports alert the problem and write nothing', async () => {
  const cases = [
    {
      name: 'public description',
      character: { publicDescription: 'x'.repeat(2001) },
      alert: "This character's Public Description is too long for Mirrowvale and cannot be exported until it is shortened.\n\nPublic Description is 2,001 / 2,000 characters.",
    },
    {
      name: 'extra details',
      character: { extraDetails: 'x'.repeat(150001) },
      alert: "This character's Extra Details is too large for Mirrowvale's extended knowledge system and cannot be exported until it is shortened.\n\nExtra Details is 150,001 / 150,000 characters. Extra Details is retrieved as extended knowledge and does not count toward the Character AI Budget.",
    },
    {
      name: 'budget',
      character: { greeting: 'x'.repeat(40001) },
      alert: /^This character is too large for Mirrowvale's included local AI and cannot be exported until it is shortened\.\n\nGreeting is 40,001 \/ [\d,]+ characters\./,
    },
  ];
  for (const { name, character, alert } of cases) {
    const studio = await openExchange({ folder: 'C:\\Exports', library: { characters: [{ ...EMBER, ...character }] } });
    await studio.page.PAGE_FUNCTIONS.exportCharacter('0');
    assert.equal(studio.alerts.length, 1, name);
    if (alert instanceof RegExp) assert.match(studio.alerts[0], alert, name);
    else assert.equal(studio.alerts[0], alert, name);
    assert.equal(studio.writes.length + studio.downloads.length, 0, name);
  }

  const studio = await openExchange({
    library: {
      scenarios: [{ ...CABIN, name: '  ' }, { ...CABIN, details: 'x'.repeat(8001) }],
      lorebooks: [{ ...ISLES, entries: [{ ...ISLES.entries[0], priority: 1 }, ISLES.entries[1]] }],
      chats: [{ activeChatId: 'c', conversations: [{ id: 'c', title: 'Empty', messages: [] }] }],
    },
  });
  await studio.page.PAGE_FUNCTIONS.exportScenario('0');
  await studio.page.PAGE_FUNCTIONS.exportScenario('1');
  await studio.page.PAGE_FUNCTIONS.exportLorebook('0');
  await studio.page.PAGE_FUNCTIONS.exportActiveChat(0, studio.page.chats[0].activeChatId);
  await studio.page.PAGE_FUNCTIONS.exportCharacter('7');
  assert.deepEqual(studio.alerts, [
    'This scenario needs a name before it can be exported.',
    "This scenario's Details are too long for Mirrowvale and cannot be exported until they are shortened.\n\nScenario Details are 8,001 / 8,000 characters.",
    'This Lorebook cannot be exported until it is corrected:\n\nEntry 1 repeats Priority 1. Each entry must use a different Priority.\nEntry 2 repeats Priority 1. Each entry must use a different Priority.',
    'There are no saved chat messages to export yet.',
  ]);
  assert.equal(studio.downloads.length, 0);
});

test('a failed folder write shows the desktop message and no success', async (t) => {
  const logged = t.mock.method(console, 'error', () => {});
  const message = 'Mirrowvale could not find the selected export folder. Choose a new export folder or reset to the normal download behavior.';
  const studio = await openExchange({ folder: 'C:\\Gone', writeAnswer: () => Promise.reject(message) });
  await studio.page.PAGE_FUNCTIONS.exportCharacter('0');
  assert.deepEqual(studio.alerts, [message]);
  assert.equal(logged.mock.calls[0].arguments[0], 'Mirrowvale could not export this character.');
  assert.equal(studio.downloads.length, 0, 'no fallback to a download');
});

test('an exported character imports back as a new, unfavoured character and opens its details', async () => {
  const studio = await openExchange({ folder: 'C:\\Exports' });
  await studio.page.PAGE_FUNCTIONS.exportCharacter('0');
  const exported = studio.writes[0].contents;
  studio.alerts.length = 0;

  const opened = [];
  studio.document.getElementById('importCharacterFile').addEventListener('click', () => opened.push('chooser'));
  studio.click('[data-sidebar-page="import"]');
  assert.deepEqual(opened, ['chooser']);

  for (const round of [1, 2]) {
    const alerts = await pickExchangeFile(studio, 'importCharacterFile', '\uFEFF' + exported, 'ember.mirrowvale');
    assert.deepEqual(alerts, ['Élodie «Ember» 火 was imported!'], `round ${round}`);
  }
  const { characters, chats } = studio.page;
  assert.equal(characters.length, 3);
  assert.deepEqual(chats.slice(1), [null, null]);
  assert.notEqual(characters[1], characters[2]);
  assert.deepEqual(characters[2], {
    name: EMBER.name,
    tags: EMBER.tags,
    imageData: IMAGES[0],
    imageDataList: IMAGES.slice(0, 4),
    publicDescription: EMBER.publicDescription,
    totalChats: 0,
    totalInteractions: 0,
    usageStatsVersion: 1,
    contentRating: 'SFW',
    gender: 'Female',
    physicalDescription: 'Tall.',
    personalityProfile: 'Curious.',
    scenario: '',
    greeting: 'Hello, traveller.',
    extraDetails: '',
    lorebookEnabled: true,
    lorebookId: 'lorebook-ember',
    creatorProfileId: PROFILE.profileId,
    creatorId: 'Quill',
    isFavorite: false,
  });
  assert.deepEqual(studio.savedLibraries().at(-1).characters, characters);
  assert.equal(studio.$('#page h2').textContent, EMBER.name);
});

const VALID_CHARACTER = { name: 'Nova', greeting: 'Hi.' };
const characterFile = (character, extra = {}) => JSON.stringify({ format: 'MirrowvaleCharacter', version: 2, exportedAt: EXPORTED_AT, character, ...extra });

const OLDER_CHARACTER_FILES = [
  { name: 'a list named images', member: { images: [IMAGES[1], IMAGES[2]] }, expected: [IMAGES[1], IMAGES[2]] },
  { name: 'a single imageData', member: { imageData: IMAGES[3] }, expected: [IMAGES[3]] },
  { name: 'the older format name', member: { imageData: IMAGES[0] }, extra: { format: 'TallowickCharacter', version: 1 }, expected: [IMAGES[0]] },
];

for (const c of OLDER_CHARACTER_FILES) {
  test(`character files of the older layouts import with the images they carry: ${c.name}`, async () => {
    const studio = await openExchange();
    const alerts = await pickExchangeFile(studio, 'importCharacterFile',
      characterFile({ ...VALID_CHARACTER, ...c.member }, c.extra), 'older.json');
    assert.deepEqual(alerts, ['Nova was imported!'], c.name);
    const imported = studio.page.characters.at(-1);
    assert.deepEqual(imported.imageDataList, c.expected, c.name);
    assert.equal(imported.imageData, c.expected[0], c.name);
  });
}

test('hostile or broken character files give their message and leave the library as it was', async () => {
  const cases = [
    { name: 'invalid JSON', text: '{"format": ', alert: /JSON/ },
    { name: 'not an object', text: '[1, 2]', alert: 'Invalid character file.' },
    { name: 'wrong format', text: characterFile(VALID_CHARACTER, { format: 'MirrowvaleScenario' }), alert: 'Invalid character file.' },
    { name: 'version as text', text: characterFile(VALID_CHARACTER, { version: '2' }), alert: 'Invalid character file.' },
    { name: 'older name with version 2', text: characterFile(VALID_CHARACTER, { format: 'TallowickCharacter' }), alert: 'Invalid character file.' },
    { name: 'empty character', text: characterFile(''), alert: 'Invalid character file.' },
    { name: 'no name', text: characterFile({ name: '   ' }), alert: 'Character name is missing.' },
    {
      name: 'public description',
      text: characterFile({ name: 'N', publicDescription: 'x'.repeat(2001) }),
      alert: "This character's Public Description is too long for Mirrowvale. Public Description is 2,001 / 2,000 characters.",
    },
    {
      name: 'a 50 MB file',
      text: characterFile({ name: 'N', extraDetails: 'x'.repeat(50 * 1024 * 1024) }),
      alert: "This character's Extra Details exceeds Mirrowvale's extended knowledge limit. Extra Details is 52,428,800 / 150,000 characters. Extra Details is retrieved as extended knowledge and does not count toward the Character AI Budget.",
    },
    {
      name: 'budget',
      text: characterFile({ name: 'N', personalityProfile: 'x'.repeat(40001) }),
      alert: /^This character is too large for Mirrowvale's included local AI\. Personality Profile is 40,001/,
    },
  ];
  for (const { name, text, alert } of cases) {
    const studio = await openExchange();
    const alerts = await pickExchangeFile(studio, 'importCharacterFile', text);
    assert.equal(alerts.length, 1, name);
    if (alert instanceof RegExp) assert.match(alerts[0], alert, name);
    else assert.equal(alerts[0], alert, name);
    assert.deepEqual(studio.page.characters, [EMBER], name);
    assert.equal(studio.page.chats.length, 1, name);
    assert.equal(studio.savedLibraries().length, 0, name);
  }
});

test('markup, prototype keys and outside image addresses in an imported character stay harmless', async () => {
  const studio = await openExchange();
  const text = '{"format":"TallowickCharacter","version":1,"character":{'
    + `"name":${JSON.stringify(HOSTILE)},"tags":[${JSON.stringify(HOSTILE)}],`
    + `"publicDescription":${JSON.stringify(HOSTILE)},"greeting":${JSON.stringify(HOSTILE)},"physicalDescription":${JSON.stringify(HOSTILE)},`
    + '"imageDataList":["https://example.com/a.png","javascript:alert(1)","file:///C:/x.png","data:text/html,<b>x</b>","data:image/png;base64,OK"],'
    + '"__proto__":{"polluted":"yes"},"constructor":{"prototype":{"polluted":"yes"}},"isFavorite":true,"publicationStatus":"APPROVED"},'
    + '"__proto__":{"polluted":"yes"}}';
  const alerts = await pickExchangeFile(studio, 'importCharacterFile', text);
  assert.deepEqual(alerts, [`${HOSTILE} was imported!`]);
  const imported = studio.page.characters[1];
  assert.deepEqual(imported.imageDataList, ['data:image/png;base64,OK']);
  assert.equal(imported.isFavorite, false);
  assert.equal(Object.hasOwn(imported, 'publicationStatus'), false);
  assert.equal(Object.getPrototypeOf(imported), Object.prototype);
  assert.equal({}.polluted, undefined);
  assert.equal(studio.window.eval('({}).polluted'), undefined);
  assert.equal(studio.$('#page h2').textContent, HOSTILE);
  assert.equal(studio.document.querySelectorAll('#page [onerror], #page script').length, 0);
  assert.deepEqual(Array.from(studio.document.querySelectorAll('#page img'), (image) => image.getAttribute('src')), ['data:image/png;base64,OK']);
});

// A save that waits until the test lets it finish, as the file write of the app does.
function heldSave(studio) {
  const held = {};
  studio.saveAnswer = () => new Promise((resolve, reject) => Object.assign(held, { resolve, reject }));
  return held;
}

test('a failed save takes out exactly the imported record, and a record added meanwhile stays', async () => {
  const cases = [
    {
      chooser: 'importCharacterFile',
      text: characterFile(VALID_CHARACTER),
      list: 'characters',
      other: { name: 'Added meanwhile' },
      message: 'Mirrowvale could not save this import to its library file on disk. The character was not added.\n\ndisk full',
    },
    {
      chooser: 'importScenarioFile',
      text: JSON.stringify({ format: 'MirrowvaleScenario', version: 1, scenario: { name: 'S', details: 'D' } }),
      list: 'scenarios',
      other: { id: 'scenario-other', name: 'Added meanwhile', imageData: '', details: 'x' },
      message: 'Mirrowvale could not save this scenario to its library file on disk. The scenario was not added.\n\ndisk full',
    },
    {
      chooser: 'importLorebookFile',
      text: JSON.stringify({ format: 'MirrowvaleLorebook', version: 1, lorebook: { name: 'L', entries: [] } }),
      list: 'lorebooks',
      other: { id: 'lorebook-other', name: 'Added meanwhile', imageData: '', entries: [] },
      message: 'Mirrowvale could not save this import to its library file.\n\ndisk full',
    },
  ];
  for (const { chooser, text, list, other, message } of cases) {
    const studio = await openExchange();
    const before = copy(studio.page[list]);
    const held = heldSave(studio);
    const picked = pickExchangeFile(studio, chooser, text);
    // Reading the file takes its own time (longer on a busy machine): the other record is
    // added once the import's save is under way.
    await until(() => held.reject, 'the import\'s save', FILE_READ_TURNS);
    studio.page[list].push(other);
    if (list === 'characters') studio.page.chats.push(null);
    held.reject('disk full');
    assert.deepEqual(await picked, [message], list);
    assert.deepEqual(copy(studio.page[list]), [...before, other], list);
    if (list === 'characters') assert.deepEqual(studio.page.chats, [null, null]);
  }
});

test('scenario files import with a new id, a data image only and their checks', async () => {
  const scenarioFile = (scenario, extra = {}) => JSON.stringify({ format: 'MirrowvaleScenario', version: 1, exportedAt: EXPORTED_AT, scenario, ...extra });
  const refusals = [
    ['{', /JSON/],
    [scenarioFile({ name: 'S', details: 'D' }, { version: '1' }), 'Invalid Mirrowvale scenario file.'],
    [scenarioFile({ name: 'S', details: 'D' }, { format: 'MirrowvaleLorebook' }), 'Invalid Mirrowvale scenario file.'],
    [scenarioFile({ name: ' ', details: 'D' }), 'Scenario name is missing.'],
    [scenarioFile({ name: 'S', details: '  \n ' }), 'Scenario Details are missing.'],
    [scenarioFile({ name: 'S', details: 'x'.repeat(8001) }), 'This scenario is too large for Mirrowvale. Scenario Details are 8,001 / 8,000 characters.'],
  ];
  for (const [text, alert] of refusals) {
    const studio = await openExchange();
    const alerts = await pickExchangeFile(studio, 'importScenarioFile', text);
    if (alert instanceof RegExp) assert.match(alerts[0], alert);
    else assert.deepEqual(alerts, [alert]);
    assert.deepEqual(studio.page.scenarios, [CABIN]);
  }

  const studio = await openExchange();
  const opened = [];
  studio.document.getElementById('importScenarioFile').addEventListener('click', () => opened.push('chooser'));
  studio.page.showScenarios();
  studio.clickText('#page button', 'Import Scenario');
  assert.deepEqual(opened, ['chooser']);
  const text = scenarioFile({ id: 'scenario-cabin', name: ` ${HOSTILE} `, imageData: 'https://example.com/a.png', details: HOSTILE, __proto__: null });
  assert.deepEqual(await pickExchangeFile(studio, 'importScenarioFile', text), [`${HOSTILE} was imported!`]);
  const imported = studio.page.scenarios[1];
  assert.notEqual(imported.id, 'scenario-cabin');
  assert.deepEqual({ ...imported, id: '' }, { id: '', name: HOSTILE, imageData: '', details: HOSTILE });
  assert.equal(studio.$('#page h2').textContent, HOSTILE);
  assert.equal(studio.document.querySelectorAll('#page [onerror]').length, 0);
});

test('lorebook files import with new entry ids, the first 100 entries and the lorebook rules', async () => {
  const entry = (n, extra = {}) => ({ id: 'entry-a', name: 'E' + n, keywords: 'k' + n, details: 'd' + n, priority: n, ...extra });
  const lorebookFile = (lorebook) => JSON.stringify({ format: 'MirrowvaleLorebook', version: 1, exportedAt: EXPORTED_AT, lorebook });
  const refusals = [
    [JSON.stringify({ format: 'MirrowvaleLorebook', version: 1 }), 'Invalid Mirrowvale Lorebook file.'],
    [lorebookFile({ name: ' ', entries: [] }), 'Lorebook name is required.'],
    [
      lorebookFile({ name: 'L', entries: [entry(1), entry(2, { priority: 1 })] }),
      'Entry 1 repeats Priority 1. Each entry must use a different Priority.\nEntry 2 repeats Priority 1. Each entry must use a different Priority.',
    ],
  ];
  for (const [text, alert] of refusals) {
    const studio = await openExchange();
    assert.deepEqual(await pickExchangeFile(studio, 'importLorebookFile', text), [alert]);
    assert.deepEqual(studio.page.lorebooks, [ISLES]);
  }

  const studio = await openExchange();
  const entries = Array.from({ length: 120 }, (unused, index) => entry(index < 100 ? index + 1 : 1, { name: index === 0 ? HOSTILE : 'E' + index }));
  const text = lorebookFile({ id: 'lorebook-isles', name: 'Big', imageData: 'file:///C:/x.png', entries });
  assert.deepEqual(await pickExchangeFile(studio, 'importLorebookFile', text), ['Big was imported!']);
  const imported = studio.page.lorebooks[1];
  assert.notEqual(imported.id, 'lorebook-isles');
  assert.equal(imported.imageData, '');
  assert.equal(imported.entries.length, 100);
  assert.equal(new Set(imported.entries.map((item) => item.id)).size, 100);
  assert.equal(imported.entries.some((item) => item.id === 'entry-a'), false);
  assert.equal(imported.entries[0].name, HOSTILE);
  assert.equal(studio.document.querySelectorAll('#page [onerror]').length, 0);
});

test('a file that cannot be read gives the read message', async () => {
  const cases = [
    ['importCharacterFile', 'Mirrowvale could not read that file.'],
    ['importScenarioFile', 'Mirrowvale could not read that scenario file.'],
    ['importLorebookFile', 'Mirrowvale could not read that Lorebook file.'],
  ];
  for (const [chooserId, message] of cases) {
    const studio = await openExchange();
    studio.window.FileReader = class {
      readAsText() {
        this.error = new Error('gone');
        setTimeout(() => this.onerror(), 0);
      }
    };
    assert.deepEqual(await pickExchangeFile(studio, chooserId, '{}'), [message]);
  }
});
