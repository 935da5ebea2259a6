// The publication entry of a local character card's options menu. Only the profile that
// created a character may publish it, so copies from the Shared Library and characters
// imported from someone else get no entry at all.

import { findCharacterAt } from '../library/characters.js';
import { looseText } from '../library/loose-values.js';
import { getNewChatDefaults } from '../library/profile.js';
import { getCharacterPublicationStatus } from '../library/publication-status.js';
import { escapeHtml } from '../shell/markdown.js';

export function currentProfileOwnsCharacter(character) {
  if (!character || typeof character !== 'object') return false;
  const profileId = looseText(getNewChatDefaults().profileId).trim();
  const creatorProfileId = looseText(character.creatorProfileId).trim();
  return profileId !== '' && profileId === creatorProfileId;
}

// While the moderators hold the character, or it is already public, the entry only says
// so; a submission then would be refused or would replace the live version unasked.
const WAITING_ENTRIES = Object.freeze({
  PENDING: { label: 'Pending Moderation', hint: 'This character is waiting for moderation.' },
  APPROVED: { label: 'Public', hint: 'This character is already visible in the Shared Library.' },
});

function submissionLabel(status, character) {
  if (status === 'NEEDS_CHANGES' || status === 'DENIED') return 'Resubmit for Publication';
  return looseText(character.publicCharacterId) ? 'Submit Updated Version' : 'Make Public';
}

export function buildCharacterPublicationOption(index) {
  const found = findCharacterAt(index);
  if (!found || !currentProfileOwnsCharacter(found.character)) return '';
  const status = getCharacterPublicationStatus(found.character);
  const waiting = WAITING_ENTRIES[status];
  if (waiting) {
    return (
      `<button type="button" class="character-publication-option" disabled title="${escapeHtml(waiting.hint)}">`
      + `${escapeHtml(waiting.label)}</button>`
    );
  }
  return (
    `<button type="button" class="character-publication-option" data-page-click="makeCharacterPublic"`
    + ` data-page-argument="${found.position}">${escapeHtml(submissionLabel(status, found.character))}</button>`
  );
}
