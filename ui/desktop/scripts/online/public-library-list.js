// Which Shared Library entries the Home page shows and in what order: the search, the
// gender and rating filters and the four sorts. Pure functions of an entry and the
// choices, so the order never depends on the computer's time zone or on the drawing.

import { normalizeCharacterGender, normalizeContentRating } from '../library/characters.js';
import { looseText } from '../library/loose-values.js';
import { serviceText } from './shared-library-api.js';

const PUBLIC_LIBRARY_SORT_MODES = Object.freeze(['popular', 'newest', 'oldest', 'last24']);
const GENDER_FILTERS = Object.freeze(['female', 'male', 'other', 'not-set']);
const CONTENT_RATING_FILTERS = Object.freeze(['sfw', 'nsfw', 'not-set']);
const DAY_MS = 24 * 60 * 60 * 1000;

function normalizeChoice(value, allowed) {
  const text = serviceText(value).trim().toLowerCase();
  return allowed.includes(text) ? text : 'all';
}

export function normalizePublicLibraryGenderFilter(value) {
  return normalizeChoice(value, GENDER_FILTERS);
}

export function normalizePublicLibraryContentRatingFilter(value) {
  return normalizeChoice(value, CONTENT_RATING_FILTERS);
}

export function normalizePublicLibrarySortMode(value) {
  return PUBLIC_LIBRARY_SORT_MODES.includes(value) ? value : 'popular';
}

// A zone at the end: "Z" in either case, or a sign, two digits, an optional colon and
// two digits.
const TIME_WITH_ZONE = /(?:z|[+-]\d{2}:?\d{2})$/i;

// The service writes its own times in UTC without a zone (2026-07-24 21:15:00); read as
// they stand they would be taken as local time and move with the computer's zone.
/** @internal Exported for its tests. */
export function readPublicationTime(value) {
  const text = looseText(value).trim();
  if (!text) return null;
  const written = TIME_WITH_ZONE.test(text) ? text : text.replace(' ', 'T') + 'Z';
  const time = Date.parse(written);
  return Number.isFinite(time) ? time : null;
}

function addCountOf(entry) {
  const count = Number(entry.addCount);
  return Number.isFinite(count) ? count : 0;
}

function textOfTags(tags) {
  return Array.isArray(tags) ? tags.map(looseText).join(' ') : looseText(tags);
}

function labelMatches(label, filter) {
  if (filter === 'all') return true;
  if (filter === 'not-set') return label === '';
  return label.toLowerCase() === filter;
}

function publicLibraryEntryMatches(entry, choices) {
  if (!entry || typeof entry !== 'object') return false;
  const query = looseText(choices.searchText).trim().toLowerCase();
  if (query) {
    const values = [entry.name, entry.creatorId, entry.gender, entry.contentRating, entry.publicDescription]
      .map(looseText)
      .concat(textOfTags(entry.tags));
    if (!values.some((value) => value.toLowerCase().includes(query))) return false;
  }
  return (
    labelMatches(normalizeCharacterGender(entry.gender), choices.gender)
    && labelMatches(normalizeContentRating(entry.contentRating), choices.contentRating)
  );
}

// An entry without a readable time is the oldest possible.
function timeOrOldest(entry) {
  const time = readPublicationTime(entry.publishedAt);
  return time === null ? -Infinity : time;
}

function compareNewerFirst(a, b) {
  const timeA = timeOrOldest(a);
  const timeB = timeOrOldest(b);
  if (timeA === timeB) return 0;
  return timeA > timeB ? -1 : 1;
}

const COMPARERS = Object.freeze({
  popular: (a, b) => addCountOf(b) - addCountOf(a) || compareNewerFirst(a, b),
  newest: compareNewerFirst,
  oldest: (a, b) => compareNewerFirst(b, a),
  last24: compareNewerFirst,
});

// Last 24 Hours keeps the entries published between a day ago and `now`, both ends
// included; one dated in the future is not "in the last 24 hours".
function publishedInLastDay(entry, now) {
  const time = readPublicationTime(entry.publishedAt);
  return time !== null && time >= now - DAY_MS && time <= now;
}

// The entries to show, in order. The sort is stable, so entries that compare equal keep
// the service's order.
export function selectPublicLibraryEntries(list, choices, now) {
  const mode = normalizePublicLibrarySortMode(choices.sort);
  let shown = (Array.isArray(list) ? list : []).filter((entry) => publicLibraryEntryMatches(entry, choices));
  if (mode === 'last24') shown = shown.filter((entry) => publishedInLastDay(entry, now));
  return shown.sort(COMPARERS[mode]);
}
