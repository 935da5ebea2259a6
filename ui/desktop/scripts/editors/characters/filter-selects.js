// The row of filter drop-downs above a list of character cards, shared by the user's own
// Character Library and the Shared Library so both offer the same choices in the same look.

export const GENDER_FILTER_OPTIONS = Object.freeze([
  ['all', 'All genders'],
  ['female', 'Female'],
  ['male', 'Male'],
  ['other', 'Other'],
  ['not-set', 'Not set'],
]);

export const CONTENT_RATING_FILTER_OPTIONS = Object.freeze([
  ['all', 'All ratings'],
  ['sfw', 'SFW'],
  ['nsfw', 'NSFW'],
  ['not-set', 'Not set'],
]);

// Each filter is { label, id, current(), options: [[value, text], ...] }; every change goes
// to the page function named `changeFunction`. Labels and option texts are the page's own.
export function buildFilterSelects(filters, changeFunction, extraClass = '') {
  const selects = filters.map((filter) => {
    const current = filter.current();
    const options = filter.options
      .map(([value, text]) => `<option value="${value}"${value === current ? ' selected' : ''}>${text}</option>`)
      .join('');
    return (
      `<label class="character-library-filter"><span class="character-library-filter-label">${filter.label}</span>`
      + `<select id="${filter.id}" data-page-change="${changeFunction}">${options}</select></label>`
    );
  });
  const classes = extraClass ? `character-library-filters ${extraClass}` : 'character-library-filters';
  return `<div class="${classes}">${selects.join('')}</div>`;
}
