// The Shared Library publication status of a character as the library stores it, with
// the two pieces of markup every character view shows for it: the status badge and the
// moderators' note. The service writes the status; reading it never rewrites it.

import { escapeHtml } from '../shell/markdown.js';
import { looseText } from './loose-values.js';

// Statuses the service can give; `noteHeading` is set for the statuses whose moderation
// reason the user needs to act on or to know about.
const PUBLICATION_STATUSES = Object.freeze({
  PENDING: { label: 'Pending Review', noteHeading: '' },
  APPROVED: { label: 'Public', noteHeading: '' },
  NEEDS_CHANGES: { label: 'Needs Changes', noteHeading: 'Changes Requested' },
  DENIED: { label: 'Denied', noteHeading: 'Publication Denied' },
  UNPUBLISHED: { label: 'Unpublished', noteHeading: 'Removed from Shared Library' },
});

// An unknown status (an older or a mistyped one) reads as none, so it never shows a badge
// the user cannot make sense of.
export function getCharacterPublicationStatus(character) {
  const status = looseText(character && character.publicationStatus)
    .trim()
    .toUpperCase();
  return Object.hasOwn(PUBLICATION_STATUSES, status) ? status : '';
}

export function buildCharacterPublicationBadge(character) {
  const status = getCharacterPublicationStatus(character);
  if (!status) return '';
  const className = 'is-' + status.toLowerCase().replace('_', '-');
  return `<span class="character-publication-badge ${className}">${escapeHtml(PUBLICATION_STATUSES[status].label)}</span>`;
}

// A reason left over from an earlier review is not shown while the character waits for
// or has passed moderation.
export function buildCharacterModerationMessage(character) {
  const heading = PUBLICATION_STATUSES[getCharacterPublicationStatus(character)]?.noteHeading;
  const reason = looseText(character && character.moderationReason).trim();
  if (!heading || !reason) return '';
  return (
    '<section class="character-quick-view-moderation-message" role="note">'
    + `<h3>${escapeHtml(heading)}</h3><p>${escapeHtml(reason)}</p></section>`
  );
}
