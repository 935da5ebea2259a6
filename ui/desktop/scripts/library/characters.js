// Character records: their images, their library labels, the start-up repair of stored
// characters and the fresh record made from an imported character file. A character has
// no id; it is addressed by its position in `characters`, and `chats` keeps the same
// order.

import { escapeHtml } from '../shell/markdown.js';
import { cutToCharacterLimit } from '../shell/text-cut.js';
import { isDataImageSource } from './image-sources.js';
import { characters, chats, setCharacters, setChats } from './library-state.js';
import { looseFlag, looseText } from './loose-values.js';
import { normalizeCreatorId } from './profile.js';
import { saveCharactersToStorage } from './save-queue.js';
import { isStoredRecord } from './story-tools.js';

// The leading images of a character that make up its card: the main card image and the
// card gallery. The record itself may hold any number of images.
export const CHARACTER_CARD_IMAGE_LIMIT = 4;

const CHARACTER_TAG_LIMIT = 20;
const CHARACTER_TAG_LENGTH_LIMIT = 40;

// The character at an index given by a page control (text) or by code (a number): only a
// whole position holding a record names one, so an empty or fractional index never lands
// on some other character.
export function findCharacterAt(index) {
  if (index === null || index === undefined || String(index).trim() === '') return null;
  const position = Number(index);
  if (!Number.isInteger(position)) return null;
  const character = characters[position];
  return isStoredRecord(character) ? { position, character } : null;
}

// Comma-separated tag text as the editor stores it: each piece tidied and cut, repeats
// (compared after the cut, ignoring letter case) and blanks skipped, at most 20 tags.
export function parseTags(text) {
  const kept = [];
  const seen = new Set();
  for (const part of looseText(text).split(',')) {
    const tag = cutToCharacterLimit(part.trim().replace(/\s+/g, ' '), CHARACTER_TAG_LENGTH_LIMIT);
    const key = tag.toLowerCase();
    if (tag === '' || seen.has(key)) continue;
    seen.add(key);
    kept.push(tag);
    if (kept.length === CHARACTER_TAG_LIMIT) break;
  }
  return kept;
}

// The tags of a record as a clean list. Tags typed as one comma-separated text are
// tidied as the editor would store them; a stored list is trusted apart from blanks.
export function getCharacterTags(record) {
  if (!isStoredRecord(record)) return [];
  const tags = record.tags;
  if (Array.isArray(tags)) {
    return tags.map((tag) => looseText(tag).trim()).filter((tag) => tag !== '');
  }
  return typeof tags === 'string' ? parseTags(tags) : [];
}

// The text of the editor's tag field.
export function tagsToInput(tags) {
  return getCharacterTags({ tags }).join(', ');
}

// The regular expressions carry no "u" flag, so only ASCII letters fold: a look-alike
// letter from another script never turns into a valid label.
export function normalizeContentRating(value) {
  const text = looseText(value).trim();
  return /^(?:sfw|nsfw)$/i.test(text) ? text.toUpperCase() : '';
}

export function normalizeCharacterGender(value) {
  const text = looseText(value).trim();
  if (!/^(?:female|male|other)$/i.test(text)) return '';
  const word = text.toLowerCase();
  return word.charAt(0).toUpperCase() + word.slice(1);
}

function cleanCharacterImageList(images) {
  if (!Array.isArray(images)) return [];
  const cleaned = [];
  for (const image of images) {
    if (!isDataImageSource(image)) continue;
    const trimmed = image.trim();
    if (!cleaned.includes(trimmed)) cleaned.push(trimmed);
  }
  return cleaned;
}

// The character's images as data URLs, in the user's order, the card image first. The
// current list wins even when empty; older records are read from `images` or from the
// single `imageData`.
export function getCharacterImages(character) {
  if (!isStoredRecord(character)) return [];
  if (Array.isArray(character.imageDataList)) return cleanCharacterImageList(character.imageDataList);
  if (Array.isArray(character.images)) return cleanCharacterImageList(character.images);
  if (typeof character.imageData === 'string' && character.imageData.trim() !== '') {
    return cleanCharacterImageList([character.imageData]);
  }
  return [];
}

// `imageData` mirrors the card image for readers that take a single image.
export function applyCharacterImages(character, images) {
  if (!isStoredRecord(character)) return;
  const cleaned = cleanCharacterImageList(images);
  character.imageDataList = cleaned;
  character.imageData = cleaned.length > 0 ? cleaned[0] : '';
}

export function buildCharacterDetailsImages(character) {
  const images = getCharacterImages(character);
  if (images.length === 0) return '<p>No character images added yet.</p>';
  const name = isStoredRecord(character) ? looseText(character.name) : '';
  const items = images.map((image, index) => {
    const position = index + 1;
    const isCard = position === 1;
    const alt = name + ' image ' + position + (isCard ? ' (card image)' : '');
    const title = isCard ? 'Card image' : 'Character image ' + position;
    return '<img src="' + escapeHtml(image) + '" alt="' + escapeHtml(alt) + '" title="' + escapeHtml(title) + '">';
  });
  return '<div class="character-details-image-grid">' + items.join('') + '</div>';
}

// Repairs one stored character in place; keys it does not know stay as they are, and
// labels that were never set are not guessed.
function repairSavedCharacter(character) {
  character.isFavorite = looseFlag(character.isFavorite) || looseFlag(character.favorite);
  if (typeof character.publicDescription !== 'string') character.publicDescription = '';
  applyCharacterImages(character, getCharacterImages(character));
  character.contentRating = normalizeContentRating(character.contentRating);
  character.gender = normalizeCharacterGender(character.gender);
  character.lorebookEnabled = looseFlag(character.lorebookEnabled);
  if (typeof character.lorebookId !== 'string') character.lorebookId = '';
  character.creatorId = normalizeCreatorId(character.creatorId);
}

// The start-up pass over the stored characters. An entry that is not a record is dropped
// together with the chat slot at its position, so every later character keeps its own
// chats.
export function migrateSavedCharacters() {
  const stored = Array.isArray(characters) ? characters : [];
  const keptCharacters = [];
  const droppedPositions = new Set();
  for (let index = 0; index < stored.length; index += 1) {
    const character = stored[index];
    if (isStoredRecord(character)) {
      repairSavedCharacter(character);
      keptCharacters.push(character);
    } else {
      droppedPositions.add(index);
    }
  }
  if (droppedPositions.size > 0 && Array.isArray(chats)) {
    const keptChats = [];
    for (let index = 0; index < chats.length; index += 1) {
      if (!droppedPositions.has(index)) keptChats.push(chats[index]);
    }
    setChats(keptChats);
  }
  setCharacters(keptCharacters);
  saveCharactersToStorage();
}

// A fresh library record from the character of an exchange file. Favourite marks, usage
// counters and Shared Library fields belong to the library that wrote the file, so none
// of them come along.
export function normalizeImportedCharacter(character) {
  const source = isStoredRecord(character) ? character : {};
  const images = getCharacterImages(source);
  return {
    name: looseText(source.name).trim(),
    tags: getCharacterTags(source),
    imageData: images.length > 0 ? images[0] : '',
    imageDataList: images,
    publicDescription: looseText(source.publicDescription),
    totalChats: 0,
    totalInteractions: 0,
    usageStatsVersion: 1,
    contentRating: normalizeContentRating(source.contentRating),
    gender: normalizeCharacterGender(source.gender),
    physicalDescription: looseText(source.physicalDescription),
    personalityProfile: looseText(source.personalityProfile),
    scenario: looseText(source.scenario),
    greeting: looseText(source.greeting),
    extraDetails: looseText(source.extraDetails),
    lorebookEnabled: looseFlag(source.lorebookEnabled),
    lorebookId: typeof source.lorebookId === 'string' ? source.lorebookId : '',
    creatorProfileId: typeof source.creatorProfileId === 'string' ? source.creatorProfileId.trim() : '',
    creatorId: normalizeCreatorId(source.creatorId),
    isFavorite: false,
  };
}

// The message a new chat with the character starts with: its greeting, or a neutral line.
export function getStarterChatMessages(character) {
  const greeting = looseText(character && character.greeting).trim();
  return [{ role: 'character', text: greeting || 'Mirrowvale is ready. Start the conversation whenever you are.' }];
}
