// Submitting one of the user's own characters to the Shared Library's moderators. Only
// the character's public sheet and its card images leave the computer; its chats, the
// library's other records and every local setting stay behind.

import { showCharacters } from '../editors/characters/character-library.js';
import { showProfile } from '../editors/profile/profile-page.js';
import { CHARACTER_CARD_IMAGE_LIMIT, findCharacterAt, getCharacterImages, getCharacterTags } from '../library/characters.js';
import { looseText } from '../library/loose-values.js';
import { getNewChatDefaults, normalizeCreatorId } from '../library/profile.js';
import { saveCharactersToStorage } from '../library/save-queue.js';
import { currentProfileOwnsCharacter } from './publication-menu.js';
import { libraryFailureText, mirrowValeLibraryApi, serviceText } from './shared-library-api.js';

const NOT_OWNED_MESSAGE = 'Only a character created by this Mirrowvale Profile can be submitted to the Shared Library.';
const NO_CREATOR_MESSAGE = 'Add a Creator ID on the Profile page before publishing a character.';
const SUBMIT_FAILED_MESSAGE = 'Mirrowvale could not submit this character.';

const SHEET_FIELDS = Object.freeze([
  'contentRating',
  'gender',
  'publicDescription',
  'physicalDescription',
  'personalityProfile',
  'scenario',
  'greeting',
  'extraDetails',
]);

// The body of a submission, keys in the order the service reads them.
function buildPublicCharacterSubmission(character, profile, creatorId) {
  const profileId = serviceText(profile.profileId);
  const sheet = {
    name: serviceText(character.name),
    creatorProfileId: serviceText(character.creatorProfileId) || profileId,
    creatorId,
    tags: getCharacterTags(character),
    imageDataList: getCharacterImages(character).slice(0, CHARACTER_CARD_IMAGE_LIMIT),
  };
  for (const field of SHEET_FIELDS) sheet[field] = serviceText(character[field]);
  return {
    creatorProfileId: profileId,
    creatorId,
    publicCharacterId: serviceText(character.publicCharacterId),
    character: sheet,
  };
}

function confirmationText(name) {
  return (
    'Submit '
    + name
    + ' for Shared Library moderation?\n\n'
    + "Mirrowvale will send the character's public character data and first four Character Card images. "
    + 'Chats, Personas, Story Memory, Pinned Memories, and local settings are not included.'
  );
}

export async function makeCharacterPublic(index) {
  const found = findCharacterAt(index);
  if (!found) return;
  const character = found.character;
  if (!currentProfileOwnsCharacter(character)) {
    alert(NOT_OWNED_MESSAGE);
    return;
  }
  const profile = getNewChatDefaults();
  const creatorId = normalizeCreatorId(looseText(character.creatorId).trim() || profile.creatorId);
  if (!creatorId) {
    alert(NO_CREATOR_MESSAGE);
    showProfile();
    return;
  }
  const name = serviceText(character.name);
  if (!confirm(confirmationText(name))) return;
  try {
    const receipt = await mirrowValeLibraryApi('/api/submissions', {
      method: 'POST',
      body: JSON.stringify(buildPublicCharacterSubmission(character, profile, creatorId)),
    });
    // The receipt's identifier replaces the stored one even when it has none: the
    // service decides which published character this submission became.
    character.publicCharacterId = serviceText(receipt.publicCharacterId);
    character.publicationStatus = serviceText(receipt.status) || 'PENDING';
    character.moderationReason = '';
    await saveCharactersToStorage();
    showCharacters();
    alert(name + (receipt.resubmitted === true ? ' was resubmitted for moderation.' : ' was submitted for moderation.'));
  } catch (error) {
    console.error(SUBMIT_FAILED_MESSAGE, error);
    alert(SUBMIT_FAILED_MESSAGE + '\n\n' + libraryFailureText(error));
  }
}
