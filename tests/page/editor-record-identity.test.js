// Every editor works on the record it opened, wherever that record stands in its list
// when the user saves or cancels: records added or removed before it move it, and the
// editor follows. A record that left the library while its editor was open is never
// brought back nor replaced by another: the save says so, writes nothing and leaves the
// draft on screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';
import { copy } from './support/waits.js';

const IMAGE_A = 'data:image/png;base64,QQ==';
const IMAGE_B = 'data:image/png;base64,Qg==';
const IMAGE_C = 'data:image/png;base64,Qw==';
const EDITED_NAME = 'Edited in the editor';

const goneMessage = (name) =>
  `"${name}" is no longer in your library, so nothing was saved. Your changes are still here in the editor.`;

const character = (name, image) => ({ name, imageData: image, imageDataList: [image], greeting: `${name} waves.` });
const persona = (id, name) => ({
  id, name, imageData: '', gender: 'female', customGender: '', pronouns: 'she/her',
  physicalDescription: `${name} is tall.`, personalityBackground: '', extraDetails: '',
});
const scenario = (id, name) => ({ id, name, imageData: '', details: `${name} details.` });
const lorebook = (id, name) => ({
  id, name, imageData: '',
  entries: [{ id: `entry-${id}`, name: 'Harbour', keywords: 'harbour', details: `${name} harbour.`, priority: 10 }],
});

// The kinds with ids share the shape of their pages: the controls are named after the
// kind, and the details page carries the index of the record it shows.
function idKind(kind, make) {
  const title = kind[0].toUpperCase() + kind.slice(1);
  const nameField = `#${kind}Name`;
  return {
    kind,
    list: `${kind}s`,
    records: [make(`${kind}-a`, 'Ava'), make(`${kind}-b`, 'Bram'), make(`${kind}-c`, 'Cora')],
    arriving: make(`${kind}-d`, 'Dax'),
    nameField,
    saveButton: `#${kind}SaveButton`,
    open: async (records) => {
      const studio = await openCharacterStudio();
      studio.page[`set${title}s`](records);
      studio.page[`showEdit${title}`](1);
      return studio;
    },
    shown(studio) {
      const details = studio.$(`#page .${kind}-details-page`);
      if (details) return ['details', Number(details.getAttribute(`data-${kind}-index`))];
      if (studio.$(`#page ${nameField}`)) return 'editor';
      const heading = studio.$('#page h2');
      return heading && heading.textContent === `${title} Library` ? 'library' : 'elsewhere';
    },
  };
}

// Each kind: its three records (the editor opens the middle one), one more that arrives
// while the editor is open, how the page opens its editor, and the controls and pages a
// user sees. `shown` tells which page is on screen: ['details', position], 'library' or
// 'editor'.
const KINDS = [
  {
    kind: 'character',
    list: 'characters',
    records: [character('Ava', IMAGE_A), character('Bram', IMAGE_B), character('Cora', IMAGE_C)],
    arriving: character('Dax', 'data:image/png;base64,RA=='),
    nameField: '#characterName',
    saveButton: '#characterSaveButton',
    open: async (records) => {
      const studio = await openCharacterStudio({ characters: records });
      studio.page.showEditCharacter(1);
      return studio;
    },
    shown(studio) {
      const last = studio.navigations.at(-1);
      if (Array.isArray(last)) return ['details', Number(last[1])];
      if (last === 'characters') return 'library';
      return studio.$('#page .character-editor-main') ? 'editor' : 'elsewhere';
    },
    isDirty: (studio) => studio.saveState() === 'Unsaved changes',
  },
  idKind('persona', persona),
  idKind('scenario', scenario),
  idKind('lorebook', lorebook),
];

// What happens to the list while the editor of its second record is open, and where that
// record stands afterwards (null: it is gone). Characters keep their chats slot beside
// them, as the library's own changes do.
const CHANGES = [
  { change: 'nothing changed', apply: () => {}, position: 1 },
  {
    change: 'a record added before it',
    apply: (studio, kind) => {
      studio.page[kind.list].unshift(copy(kind.arriving));
      if (kind.list === 'characters') studio.page.chats.unshift(null);
    },
    position: 2,
  },
  {
    change: 'the record before it removed',
    apply: (studio, kind) => {
      if (kind.list === 'characters') studio.page.removeCharacterAt(0);
      else studio.page[kind.list].splice(0, 1);
    },
    position: 0,
  },
  {
    change: 'the record itself removed',
    apply: (studio, kind) => {
      if (kind.list === 'characters') studio.page.removeCharacterAt(1);
      else studio.page[kind.list].splice(1, 1);
    },
    position: null,
  },
  {
    change: 'the record itself removed and another put in its place',
    apply: (studio, kind) => {
      studio.page[kind.list].splice(1, 1, copy(kind.arriving));
    },
    position: null,
  },
];

const savesOf = (studio) => studio.calls.filter((call) => call.name === 'save_app_data');

for (const kind of KINDS) {
  for (const { change, apply, position } of CHANGES) {
    test(`${kind.kind} editor, ${change}: ${position === null ? 'Save refuses and keeps the draft' : 'Save writes the record it opened'}`, async () => {
      const studio = await kind.open(copy(kind.records));
      const opened = copy(studio.page[kind.list][1]);
      studio.type(kind.nameField, EDITED_NAME);
      apply(studio, kind);
      const before = copy(studio.page[kind.list]);
      studio.click(kind.saveButton);
      await studio.settle();
      const after = studio.page[kind.list];

      if (position === null) {
        assert.deepEqual(studio.alerts, [goneMessage('Bram')]);
        assert.deepEqual(copy(after), before, 'the library is unchanged');
        assert.equal(savesOf(studio).length, 0, 'nothing is written');
        assert.equal(kind.shown(studio), 'editor');
        assert.equal(studio.$(kind.nameField).value, EDITED_NAME, 'the draft is still in the editor');
        assert.equal(studio.$(kind.saveButton).disabled, false);
        if (kind.isDirty) assert.equal(kind.isDirty(studio), true, 'the draft is still unsaved');
        return;
      }

      assert.deepEqual(studio.alerts, [`${EDITED_NAME} was updated!`]);
      assert.equal(after.length, before.length, 'nothing added or removed');
      const saved = after[position];
      assert.equal(saved.name, EDITED_NAME);
      if (kind.list === 'characters') {
        assert.deepEqual(saved.imageDataList, opened.imageDataList, 'only its own images');
        assert.equal(saved.greeting, opened.greeting);
      } else {
        assert.equal(saved.id, opened.id);
      }
      after.forEach((record, index) => {
        if (index !== position) assert.equal(JSON.stringify(record), JSON.stringify(before[index]), `record ${index} untouched`);
      });
      assert.deepEqual(savesOf(studio).length, 1);
      assert.deepEqual(studio.savedLibraries().at(-1)[kind.list], copy(after));
      assert.deepEqual(kind.shown(studio), ['details', position]);
    });

    test(`${kind.kind} editor, ${change}: Cancel opens ${position === null ? 'the library' : 'the details of the record it opened'}`, async () => {
      const studio = await kind.open(copy(kind.records));
      apply(studio, kind);
      studio.clickText('#page button', 'Cancel');
      await studio.settle();
      assert.deepEqual(kind.shown(studio), position === null ? 'library' : ['details', position]);
      assert.equal(savesOf(studio).length, 0);
    });
  }
}

test('a character saved from the Unsaved Changes dialog after it left the library keeps the dialog and its way out', async () => {
  const [kind] = KINDS;
  const studio = await kind.open(copy(kind.records));
  studio.type('#characterName', EDITED_NAME);
  studio.click('[data-sidebar-page="home"]');
  studio.page.removeCharacterAt(1);
  const before = copy(studio.page.characters);
  assert.equal(await studio.page.saveCharacterChangesAndContinue(), false);

  assert.deepEqual(studio.alerts, [goneMessage('Bram')]);
  assert.deepEqual(copy(studio.page.characters), before);
  assert.equal(savesOf(studio).length, 0);
  assert.ok(studio.isOpen('characterUnsavedModal'));
  assert.equal(typeof studio.page.pendingCharacterEditorNavigation, 'function');
  assert.equal(studio.$('#characterName').value, EDITED_NAME);
});

test('a character editor that saved and stayed open saves to that saved record next, wherever it has moved', async () => {
  const [kind] = KINDS;
  const studio = await kind.open(copy(kind.records));
  studio.type('#characterName', 'First save');
  assert.equal(await studio.page.saveCharacter(true), true);
  // Image Studio changes the saved record in place; a character arrives before it.
  studio.page.applyCharacterImages(studio.page.characters[1], [IMAGE_B, IMAGE_C]);
  studio.page.characters.unshift(copy(kind.arriving));
  studio.page.chats.unshift(null);
  studio.type('#characterName', 'Second save');
  assert.equal(await studio.page.saveCharacter(true), true);

  assert.deepEqual(studio.page.characters.map((record) => record.name), ['Dax', 'Ava', 'Second save', 'Cora']);
  assert.deepEqual(studio.page.characters[2].imageDataList, [IMAGE_B, IMAGE_C], 'the image that joined stays');
  assert.deepEqual(studio.alerts, ['First save was updated!', 'Second save was updated!']);
});
