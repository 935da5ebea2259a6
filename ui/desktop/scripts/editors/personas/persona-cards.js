// The Persona Library's cards. A card is addressed by the persona's library index and
// reaches its actions through the page's delegated listeners: the card itself opens the
// persona quick view, and its controls strip keeps its own clicks and key presses from
// reaching the card.

import { personas } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { getPersonaCardDescription, getPersonaGenderDisplay } from '../../library/personas-scenarios.js';
import { escapeHtml } from '../../shell/markdown.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { findPersonaAt } from './persona-lookup.js';

const NO_DETAILS = 'No persona details added yet.';
const NO_PRONOUNS = 'Not added';

// The two identity values a card and the quick view show side by side.
export function getPersonaIdentityValues(persona) {
  return {
    gender: getPersonaGenderDisplay(persona),
    pronouns: looseText(persona && persona.pronouns).trim() || NO_PRONOUNS,
  };
}

// A persona picture is shown as it is: unlike a character card, an animated image gets no
// resting still.
function buildPersonaCardImage(persona, name) {
  const source = looseText(persona.imageData).trim();
  if (!source) return '<div class="character-card-no-image">No image added</div>';
  return `<img class="character-card-image" src="${escapeHtml(source)}" alt="${escapeHtml(name + ' persona image')}">`;
}

function buildIdentityItem(label, value) {
  return (
    `<span class="persona-card-identity-item" title="${escapeHtml(label + ': ' + value)}">`
    + `<span class="persona-card-identity-label">${label}</span>`
    + `<span class="persona-card-identity-value">${escapeHtml(value)}</span></span>`
  );
}

function buildCardControls(position) {
  const argument = ` data-page-argument="${position}"`;
  return (
    '<div class="character-card-controls" data-page-contain>'
    + '<details class="character-card-options">'
    + '<summary class="character-card-control character-card-options-toggle" title="Persona options" aria-label="Persona options">⋮</summary>'
    + '<div class="character-card-options-menu">'
    + `<button type="button" data-page-click="showEditPersona"${argument}>Edit</button>`
    + `<button type="button" class="danger" data-page-click="deletePersona"${argument}>Delete</button>`
    + '</div></details></div>'
  );
}

/** @internal Exported for its tests. */
export function buildPersonaCard(index) {
  const found = findPersonaAt(index);
  if (!found) return '';
  const { position, persona } = found;
  const name = looseText(persona.name);
  const identity = getPersonaIdentityValues(persona);
  // A description made only of Markdown marks would leave the card empty.
  const description = getPersonaCardDescription(persona) || NO_DETAILS;
  return (
    '<div class="character-card persona-card" role="button" tabindex="0"'
    + ` aria-label="${escapeHtml('Open quick view for persona ' + name)}" data-persona-index="${position}"`
    + ` data-page-click="showPersonaQuickView" data-page-keydown="handlePersonaCardKeydown" data-page-argument="${position}">`
    + '<div class="character-card-image-area">'
    + buildPersonaCardImage(persona, name)
    + '<span class="persona-type-badge">Persona</span>'
    + buildCardControls(position)
    + '</div>'
    + '<div class="character-card-content">'
    + `<h3 class="character-card-name">${escapeHtml(name)}</h3>`
    + `<p class="character-card-description">${escapeHtml(description)}</p>`
    + '<div class="persona-card-identity">'
    + buildIdentityItem('Gender', identity.gender)
    + buildIdentityItem('Pronouns', identity.pronouns)
    + '</div></div></div>'
  );
}

export function buildPersonaCardGrid() {
  if (!Array.isArray(personas) || personas.length === 0) return '';
  const cards = personas.map((persona, index) => buildPersonaCard(index)).join('');
  return `<div class="character-grid character-card-grid persona-card-grid">${cards}</div>`;
}

// Enter and Space open the quick view as a click does; Space would otherwise scroll the
// page.
export function handlePersonaCardKeydown(event, index) {
  if (!event || (event.key !== 'Enter' && event.key !== ' ')) return;
  event.preventDefault();
  callPageFunction('showPersonaQuickView', Number(index));
}
