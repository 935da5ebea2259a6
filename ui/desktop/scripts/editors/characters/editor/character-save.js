// Saving the character editor's draft: the controls become a `Character` record with a
// fixed list of members, the record goes into the library, and the whole library is
// saved. A failed save takes exactly that record out again.

import { findCharacterLimitProblem } from '../../../chat/text-budgets.js';
import { getCharacterImages, normalizeCharacterGender, normalizeContentRating, parseTags } from '../../../library/characters.js';
import { getCharacterUsageStat } from '../../../library/conversations.js';
import { characters } from '../../../library/library-state.js';
import { getNewChatDefaults, normalizeCreatorId } from '../../../library/profile.js';
import { getCharacterPublicationStatus } from '../../../library/publication-status.js';
import { getLorebookById } from '../../../library/record-lookups.js';
import { placeAndSave } from '../../../library/record-placement.js';
import { describeError } from '../../../shell/error-text.js';
import { callPageFunction } from '../../../shell/page-functions.js';
import { describeGoneRecord } from '../../common/edited-record.js';
import { markCharacterEditorClean, readCharacterEditorControl } from './character-editor-snapshot.js';
import {
  CHARACTER_DETAIL_FIELDS,
  characterEditorLoadedImages,
  editingCharacter,
  findEditedCharacter,
  selectedCharacterImages,
  setCharacterEditorLoadedImages,
  setEditedCharacter,
} from './character-editor-state.js';
import { keepJoinedCharacterImages } from './character-image-merge.js';

// The buttons that start a save; they stay disabled while one runs.
const SAVE_BUTTON_IDS = ['characterSaveButton', 'characterUnsavedSaveButton'];

// True while a save waits for the library file. A second start in that time (a double
// click, the dialog's button) is refused at once, so a new character is never added twice.
let characterSaveRunning = false;

function setSaveButtonsBusy(isBusy) {
  for (const id of SAVE_BUTTON_IDS) {
    const button = document.getElementById(id);
    if (button) button.disabled = isBusy;
  }
}

function readCharacterDraft() {
  const lorebookSwitch = document.getElementById('characterLorebookEnabled');
  const draft = {
    name: readCharacterEditorControl('characterName').trim(),
    tags: parseTags(readCharacterEditorControl('characterTags')),
    gender: normalizeCharacterGender(readCharacterEditorControl('characterGender')),
    contentRating: normalizeContentRating(readCharacterEditorControl('contentRating')),
    lorebookEnabled: Boolean(lorebookSwitch && lorebookSwitch.checked),
    lorebookId: readCharacterEditorControl('characterLorebookId'),
  };
  for (const field of CHARACTER_DETAIL_FIELDS) draft[field.key] = readCharacterEditorControl(field.key).trim();
  return draft;
}

// An approved character that changes is no longer what the moderators approved, so its
// status and note go until the next status refresh; every other status stays as it was.
function publicationMembers(stored) {
  const status = stored ? getCharacterPublicationStatus(stored) : '';
  const keep = Boolean(stored) && status !== 'APPROVED';
  return {
    publicCharacterId: stored && typeof stored.publicCharacterId === 'string' ? stored.publicCharacterId : '',
    publicationStatus: keep ? status : '',
    moderationReason: keep && stored.moderationReason ? String(stored.moderationReason) : '',
  };
}

// Members read from the stored record are read now, at the save, so what changed while
// the editor was open (a favourite mark, chats counted) survives it.
function buildCharacterRecord(draft, images, stored) {
  const profile = getNewChatDefaults();
  const publication = publicationMembers(stored);
  return {
    name: draft.name,
    tags: draft.tags,
    imageData: images.length > 0 ? images[0] : '',
    imageDataList: images.slice(),
    publicDescription: draft.publicDescription,
    gender: draft.gender,
    contentRating: draft.contentRating,
    isFavorite: stored ? Boolean(stored.isFavorite) : false,
    totalChats: stored ? getCharacterUsageStat(stored, 'totalChats') : 0,
    totalInteractions: stored ? getCharacterUsageStat(stored, 'totalInteractions') : 0,
    usageStatsVersion: 1,
    physicalDescription: draft.physicalDescription,
    personalityProfile: draft.personalityProfile,
    scenario: draft.scenario,
    greeting: draft.greeting,
    extraDetails: draft.extraDetails,
    lorebookEnabled: draft.lorebookEnabled,
    lorebookId: draft.lorebookEnabled ? draft.lorebookId : '',
    creatorProfileId: stored && typeof stored.creatorProfileId === 'string' ? stored.creatorProfileId : profile.profileId,
    creatorId: stored && typeof stored.creatorId === 'string' ? normalizeCreatorId(stored.creatorId) : profile.creatorId,
    publicCharacterId: publication.publicCharacterId,
    publicationStatus: publication.publicationStatus,
    moderationReason: publication.moderationReason,
  };
}

// The editor's input limits make these refusals rare: they catch older data and Shared
// Library copies, whose texts were never limited.
const SIZE_REFUSALS = {
  publicDescription: 'Public Description is too long for Mirrowvale.',
  extraDetails: "Extra Details is too large for Mirrowvale's extended knowledge system.",
  budget: "This character is too large for Mirrowvale's included local AI.",
};

// Image Studio's copies of the removed images go one after the other, after the library
// holds the new record, and never hold up the user: the save does not wait for them.
function startImageStudioCleanUp(removedImages) {
  if (removedImages.length === 0) return;
  removedImages
    .reduce((chain, image) => chain.then(() => callPageFunction('deleteImageStudioOutputCopy', image)), Promise.resolve())
    .catch((error) => console.error('Mirrowvale could not clean up Image Studio output files.', error));
}

export async function saveCharacter(stayOnEditorAfterSave) {
  if (characterSaveRunning) return false;
  const draft = readCharacterDraft();
  if (!draft.name) {
    alert('Please enter a character name first.');
    return false;
  }
  if (draft.lorebookEnabled && !getLorebookById(draft.lorebookId)) {
    alert('Choose an available Lorebook before saving, or turn the Lorebook toggle off.');
    return false;
  }

  // An edit replaces the character it opened, wherever that character stands now, never
  // whichever character has taken its old place. One that left the library meanwhile is
  // neither brought back nor replaced by another, and the draft stays in the editor.
  const found = findEditedCharacter();
  if (editingCharacter && !found) {
    alert(describeGoneRecord(editingCharacter, draft.name));
    return false;
  }
  const stored = found ? found.record : null;
  const isNew = !stored;
  const editedImages = selectedCharacterImages.slice();
  const storedImages = getCharacterImages(stored);
  // Only images the editor loaded can be missing from the saved list, so the clean-up
  // deletes the copies of images the user removed and never those of one that joined.
  const images = keepJoinedCharacterImages(characterEditorLoadedImages, editedImages, storedImages);
  const removedImages = storedImages.filter((image) => !images.includes(image));
  const record = buildCharacterRecord(draft, images, stored);
  const sizeProblem = findCharacterLimitProblem(record, SIZE_REFUSALS, '\n\n');
  if (sizeProblem) {
    alert(sizeProblem);
    return false;
  }

  characterSaveRunning = true;
  setSaveButtonsBusy(true);
  try {
    await placeAndSave(characters, record, stored);
  } catch (error) {
    alert('Mirrowvale could not save this character to its library file. No changes were kept.\n\n' + describeError(error));
    return false;
  } finally {
    characterSaveRunning = false;
    setSaveButtonsBusy(false);
  }

  startImageStudioCleanUp(removedImages);
  // The list the editor shows is what the user has now seen of the saved character; an
  // image that joined stays out of it, so a later save keeps it again.
  setCharacterEditorLoadedImages(editedImages);
  markCharacterEditorClean();
  alert(draft.name + (isNew ? ' was saved!' : ' was updated!'));
  const savedIndex = characters.indexOf(record);
  if (stayOnEditorAfterSave === true) {
    // The saved record is the editor's character from now on, so a later save replaces it
    // and no other, and never adds the new character twice.
    setEditedCharacter(isNew ? null : savedIndex, record);
  } else {
    setEditedCharacter(null, null);
    if (savedIndex === -1) callPageFunction('showCharacters');
    else callPageFunction('showCharacterDetails', savedIndex);
  }
  return true;
}
