// Adding a copy of a Shared Library character to the local library. The copy is made
// whole before anything is kept: its pictures are downloaded and turned into data URLs
// first, so a failed download, a sheet over the limits or a failed save adds nothing.

import { getCharacterAiBudget } from '../chat/text-budgets.js';
import { showCharacters } from '../editors/characters/character-library.js';
import {
  CHARACTER_CARD_IMAGE_LIMIT,
  getCharacterTags,
  normalizeCharacterGender,
  normalizeContentRating,
} from '../library/characters.js';
import { characters } from '../library/library-state.js';
import { looseText } from '../library/loose-values.js';
import { getNewChatDefaults, normalizeCreatorId } from '../library/profile.js';
import { placeAndSave } from '../library/record-placement.js';
import { publicLibraryAddInProgress } from './public-library-state.js';
import { closePublicLibraryQuickView } from './public-library-quick-view.js';
import { remoteImageToDataUrl } from './remote-images.js';
import { libraryFailureText, libraryPathSegment, mirrowValeLibraryApi, serviceText } from './shared-library-api.js';

const OVER_LIMITS_MESSAGE =
  "This public character could not be copied because its character data exceeds Mirrowvale's supported character limits.";
const ADD_FAILED_MESSAGE = 'Mirrowvale could not add this character to your library.';
const ADD_FAILED_LOG = 'Mirrowvale could not add this public character.';
const COUNT_FAILED_LOG = 'Mirrowvale added the character locally but could not update its Shared Library popularity count.';

const SHEET_FIELDS = Object.freeze(['physicalDescription', 'personalityProfile', 'scenario', 'greeting', 'extraDetails']);

// The local character made from a public one. Its creator stays the public author's, so
// the copy is not the user's to publish, and it remembers where it came from, so a second
// copy is refused.
function buildPublicCharacterCopy(source, requestedId, images) {
  const copy = {
    name: serviceText(source.name).trim() || 'Unnamed Character',
    tags: getCharacterTags({ tags: source.tags }),
    imageData: images[0] || '',
    imageDataList: images.slice(0, CHARACTER_CARD_IMAGE_LIMIT),
    publicDescription: serviceText(source.publicDescription),
    totalChats: 0,
    totalInteractions: 0,
    usageStatsVersion: 1,
    contentRating: normalizeContentRating(source.contentRating),
    gender: normalizeCharacterGender(source.gender),
  };
  for (const field of SHEET_FIELDS) copy[field] = serviceText(source[field]);
  return Object.assign(copy, {
    lorebookEnabled: false,
    lorebookId: '',
    creatorProfileId: serviceText(source.creatorProfileId).trim(),
    creatorId: normalizeCreatorId(source.creatorId),
    sourcePublicCharacterId: serviceText(source.publicCharacterId) || requestedId,
    isFavorite: false,
  });
}

// One picture after another, in the service's order: the first failure ends the copy.
async function downloadCardImages(source) {
  const urls = Array.isArray(source.imageUrls) ? source.imageUrls.slice(0, CHARACTER_CARD_IMAGE_LIMIT) : [];
  const images = [];
  for (const url of urls) {
    const image = await remoteImageToDataUrl(url);
    if (image) images.push(image);
  }
  return images;
}

async function copyIntoLibrary(id) {
  const reply = await mirrowValeLibraryApi('/api/public/' + libraryPathSegment(id));
  const source = reply.character && typeof reply.character === 'object' ? reply.character : {};
  const images = await downloadCardImages(source);
  const copy = buildPublicCharacterCopy(source, id, images);
  if (!getCharacterAiBudget(copy).isValid) throw new Error(OVER_LIMITS_MESSAGE);
  await placeAndSave(characters, copy, null, { withChatsSlot: false });
  return copy;
}

// The copy stays when only the popularity count fails: the count is the service's
// bookkeeping, not part of the user's library.
async function countAddition(id) {
  const profileId = looseText(getNewChatDefaults().profileId).trim();
  if (!profileId) return;
  try {
    await mirrowValeLibraryApi('/api/public/' + libraryPathSegment(id) + '/add', {
      method: 'POST',
      body: JSON.stringify({ profileId }),
    });
  } catch (error) {
    console.warn(COUNT_FAILED_LOG, error);
  }
}

function findExistingCopy(id) {
  return characters.find(
    (character) => character && typeof character === 'object' && serviceText(character.sourcePublicCharacterId) === id
  );
}

export async function addPublicCharacterToLibrary(publicCharacterId, button) {
  const id = serviceText(publicCharacterId).trim();
  if (!id || publicLibraryAddInProgress.has(id)) return;
  const existing = findExistingCopy(id);
  if (existing) {
    alert(serviceText(existing.name) + ' is already in your local Character Library.');
    return;
  }
  publicLibraryAddInProgress.add(id);
  const control = button && typeof button === 'object' ? button : null;
  const formerText = (control && control.textContent) || 'Add to Library';
  if (control) {
    control.disabled = true;
    control.textContent = 'Adding…';
  }
  try {
    const copy = await copyIntoLibrary(id);
    await countAddition(id);
    closePublicLibraryQuickView();
    alert(copy.name + ' was added to your local Character Library.');
    showCharacters();
  } catch (error) {
    console.error(ADD_FAILED_LOG, error);
    alert(ADD_FAILED_MESSAGE + '\n\n' + libraryFailureText(error));
  } finally {
    publicLibraryAddInProgress.delete(id);
    if (control && control.isConnected) {
      control.disabled = false;
      control.textContent = formerText;
    }
  }
}
