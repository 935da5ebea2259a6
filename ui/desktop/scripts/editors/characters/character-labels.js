// The small pieces that every character page shows the same way: tag chips, the rating
// badge, and the editor's gender and rating selectors. Gender and rating are labels for
// the user only; the prompt never reads them.

import { getCharacterTags, normalizeCharacterGender, normalizeContentRating } from '../../library/characters.js';
import { escapeHtml } from '../../shell/markdown.js';

export function buildTagBadges(tags, emptyMessage, className) {
  const list = getCharacterTags({ tags });
  const containerClass = escapeHtml(className || 'character-card-tags');
  if (list.length === 0) {
    if (!emptyMessage) return '';
    return `<div class="${containerClass}"><span class="character-tag-empty">${escapeHtml(emptyMessage)}</span></div>`;
  }
  const chips = list.map((tag) => `<span class="character-tag">${escapeHtml(tag)}</span>`).join('');
  return `<div class="${containerClass}">${chips}</div>`;
}

const RATING_BADGES = Object.freeze({
  SFW: { text: 'SFW', className: 'is-sfw' },
  NSFW: { text: 'NSFW', className: 'is-nsfw' },
  '': { text: 'Unrated', className: 'is-unrated' },
});

export function buildCharacterCardRating(contentRating) {
  const badge = RATING_BADGES[normalizeContentRating(contentRating)];
  return `<span class="character-card-rating ${badge.className}">${badge.text}</span>`;
}

function buildLabelSelector(id, label, options, selected) {
  const items = options.map(
    ({ value, text }) =>
      `<option value="${escapeHtml(value)}"${value === selected ? ' selected' : ''}>${escapeHtml(text)}</option>`
  );
  return `<select id="${id}" aria-label="${escapeHtml(label)}">${items.join('')}</select>`;
}

export function buildContentRatingSelector(selectedRating) {
  return buildLabelSelector(
    'contentRating',
    'Content rating',
    [
      { value: '', text: 'Not set' },
      { value: 'SFW', text: 'SFW' },
      { value: 'NSFW', text: 'NSFW' },
    ],
    normalizeContentRating(selectedRating)
  );
}

export function buildCharacterGenderSelector(selectedGender) {
  return buildLabelSelector(
    'characterGender',
    'Character gender',
    [
      { value: '', text: 'Not set' },
      { value: 'Female', text: 'Female' },
      { value: 'Male', text: 'Male' },
      { value: 'Other', text: 'Other' },
    ],
    normalizeCharacterGender(selectedGender)
  );
}
