// Reading the desktop's records as the views show them. The records come from the
// desktop's library as stored, so any field may be missing or of another type.

export function firstImage(character) {
  const list = character?.imageDataList;
  if (Array.isArray(list) && list.length > 0) return typeof list[0] === 'string' ? list[0] : '';
  return typeof character?.imageData === 'string' ? character.imageData : '';
}

export function tagsOf(character) {
  const tags = character?.tags;
  if (Array.isArray(tags)) return tags;
  if (typeof tags === 'string') return tags.split(',').map((tag) => tag.trim()).filter(Boolean);
  return [];
}

// The first of the keys holding a text that is not blank, returned as stored.
export function textOf(record, keys) {
  for (const key of keys) {
    const value = record?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return '';
}

// Counts shown on the cards: 999, then 1.0k to 9.9k, then 10k and up.
export function formatStat(value) {
  const number = Number(value);
  const n = Number.isFinite(number) ? Math.max(0, number) : 0;
  if (n > 9999) return (n / 1000).toFixed(0) + 'k';
  if (n > 999) return (n / 1000).toFixed(1) + 'k';
  return String(Math.floor(n));
}

export function ratingClass(value) {
  const rating = String(value ?? '').toUpperCase();
  if (rating === 'SFW') return 'is-sfw';
  if (rating === 'NSFW') return 'is-nsfw';
  return 'is-unrated';
}

export function itemImage(record) {
  return record?.imageData || record?.image || '';
}

// The desktop's persona editor stores its texts as physicalDescription,
// personalityBackground and extraDetails; they are read after the older names, so a
// persona made on the desktop is described on the phone too.
export const PERSONA_DESCRIPTION_KEYS = ['publicDescription', 'description', 'physicalDescription'];
export const PERSONA_DETAILS_KEYS = ['details', 'persona', 'extraDetails'];
export const PERSONA_PERSONALITY_KEYS = ['personality', 'personalityBackground'];

export function personaSummary(persona) {
  return textOf(persona, ['publicDescription', 'description', 'details', 'persona', 'personality',
    'physicalDescription', 'personalityBackground', 'extraDetails'])
    || 'No persona description added yet.';
}

export function scenarioSummary(scenario) {
  return textOf(scenario, ['description', 'scenario', 'details']) || 'No scenario details added yet.';
}

// A profile key as a label: defaultModelId reads Default Model Id.
export function prettyLabel(key) {
  const spaced = String(key).replace(/([A-Z])/g, ' $1');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

// A list the snapshot should hold; anything else reads as empty.
export function listOf(value) {
  return Array.isArray(value) ? value : [];
}
