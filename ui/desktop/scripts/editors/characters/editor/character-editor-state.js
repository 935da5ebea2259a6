// The page state of the character editor, Character Studio. There is one editor at a
// time; each opening replaces all of it. The draft itself lives in the editor's controls,
// so this holds only what the controls cannot: the character being edited, the image
// list and the stored images it has shown, whether the draft differs from what was
// loaded, and the pending navigation.

import { characters } from '../../../library/library-state.js';
import {
  CHARACTER_FIELD_LIMITS,
  EXTRA_DETAILS_RAG_CHARACTER_LIMIT,
  PUBLIC_DESCRIPTION_CHARACTER_LIMIT,
} from '../../../library/text-limits.js';
import { findEditedRecord } from '../../common/edited-record.js';

// Index in `characters` of the character being edited when the editor last found it; null
// while a new one is drafted, and still null once the Unsaved Changes dialog has saved the
// new one, since its navigation leaves the editor right after.
export let editingCharacterIndex = null;
// The character record a save replaces: the one the editor opened, then the one it last
// saved while staying open; null until a new character is first saved. Characters carry
// no id, and Image Studio and the phone change a character in place, so the record itself
// is what the editor knows its character by once others before it come or go.
export let editingCharacter = null;
// The draft's images as data URLs, in display order; the first is the card image.
export let selectedCharacterImages = [];
// The images the editor has shown the user from the stored character: those it loaded,
// then those it last saved. An image the character holds beyond these joined it while the
// editor was open, so the user cannot have removed it.
export let characterEditorLoadedImages = [];
export let characterEditorDirty = false;
// The snapshot taken when the editor opened or after its last successful save.
export let characterEditorInitialSnapshot = '';
// The field open in the pop-up detail editor ('' when none) and its value at opening.
export let openCharacterDetailFieldId = '';
export let openCharacterDetailOriginalValue = '';
// The way out of the editor that waits behind the Unsaved Changes dialog, or null.
export let pendingCharacterEditorNavigation = null;

export function setEditedCharacter(index, character) {
  editingCharacterIndex = index;
  editingCharacter = character;
}

// The character in the editor where it stands now, as { position, record }; null while a
// new one is drafted and once the edited one has left the library.
export function findEditedCharacter() {
  return findEditedRecord(characters, editingCharacterIndex, editingCharacter);
}

export function setSelectedCharacterImages(images) {
  selectedCharacterImages = images;
}

export function setCharacterEditorLoadedImages(images) {
  characterEditorLoadedImages = images;
}

export function setCharacterEditorDirty(isDirty) {
  characterEditorDirty = Boolean(isDirty);
}

export function setCharacterEditorInitialSnapshot(snapshot) {
  characterEditorInitialSnapshot = snapshot;
}

export function setOpenCharacterDetailField(fieldId, originalValue) {
  openCharacterDetailFieldId = fieldId;
  openCharacterDetailOriginalValue = originalValue;
}

export function setPendingCharacterEditorNavigation(navigation) {
  pendingCharacterEditorNavigation = navigation;
}

// The six long text fields, in the order of their rows and of the hidden fields that hold
// them. Only the four middle ones count toward the Character AI Budget.
export const CHARACTER_DETAIL_FIELDS = Object.freeze(
  [
    {
      key: 'publicDescription',
      title: 'Public Description',
      help: 'A library-facing overview. This is never sent to the AI.',
      emptyText: 'No public description added yet.',
      limit: PUBLIC_DESCRIPTION_CHARACTER_LIMIT,
    },
    {
      key: 'physicalDescription',
      title: 'Physical Description',
      help: 'Describe appearance, clothing, body language, and visual traits.',
      emptyText: 'No physical description added yet.',
      limit: CHARACTER_FIELD_LIMITS.physicalDescription,
    },
    {
      key: 'personalityProfile',
      title: 'Personality Profile',
      help: 'Define personality, values, habits, emotional patterns, and behavior.',
      emptyText: 'No personality profile added yet.',
      limit: CHARACTER_FIELD_LIMITS.personalityProfile,
    },
    {
      key: 'scenario',
      title: 'Scenario',
      help: 'Describe the default story setup and starting situation.',
      emptyText: 'No character scenario added yet.',
      limit: CHARACTER_FIELD_LIMITS.scenario,
    },
    {
      key: 'greeting',
      title: 'Greeting',
      help: 'Write the opening message used when a new chat begins.',
      emptyText: 'No greeting added yet.',
      limit: CHARACTER_FIELD_LIMITS.greeting,
    },
    {
      key: 'extraDetails',
      title: 'Extra Details',
      help: 'Extended character knowledge. Add histories, NPC profiles, meters, mechanics, secrets, relationships, additional behavior notes, or other reference material. Relevant parts are retrieved automatically during chat and this field does not count toward the Character AI Budget.',
      emptyText: 'No extra details added yet.',
      limit: EXTRA_DETAILS_RAG_CHARACTER_LIMIT,
      badge: 'RAG · 150K',
    },
  ].map((field) => Object.freeze(field))
);

export function getCharacterDetailField(key) {
  return CHARACTER_DETAIL_FIELDS.find((field) => field.key === key) || null;
}
