// The persona quick view: a dialog over the current page with the persona's picture, its
// identity and its three detail texts, and the ways on to the editor and the details page.

import { getPersonaAiBudget } from '../../chat/text-budgets.js';
import { looseText } from '../../library/loose-values.js';
import { escapeHtml } from '../../shell/markdown.js';
import {
  buildQuickViewHeader,
  buildQuickViewSection,
  buildQuickViewStat,
  buildQuickViewWithoutImage,
  closeQuickView,
  findQuickView,
  openQuickView,
} from '../common/quick-view.js';
import { getPersonaIdentityValues } from './persona-cards.js';
import { showPersonaDetails } from './persona-details.js';
import { findPersonaAt } from './persona-lookup.js';

const INTRODUCTION = 'This Persona is the identity Mirrowvale uses for you when it is selected in a chat.';
const OVER_BUDGET_WARNING = 'This Persona is currently over its AI context budget. Edit it before selecting it in a chat.';

const DETAIL_SECTIONS = Object.freeze([
  { title: 'Physical Description', field: 'physicalDescription', emptyText: 'No physical description added yet.' },
  {
    title: 'Personality / Background',
    field: 'personalityBackground',
    emptyText: 'No personality or background details added yet.',
  },
  { title: 'Extra Details', field: 'extraDetails', emptyText: 'No extra details added yet.' },
]);

function buildMediaPane(persona, name) {
  const source = looseText(persona.imageData).trim();
  if (!source) return buildQuickViewWithoutImage('No persona image has been added yet.');
  return (
    '<div class="character-quick-view-media">'
    + '<div class="character-quick-view-stage">'
    + `<img class="character-quick-view-image" src="${escapeHtml(source)}" alt="${escapeHtml(name + ' persona image')}">`
    + '</div></div>'
  );
}

function buildInformationPane(position, persona, name) {
  const identity = getPersonaIdentityValues(persona);
  const argument = ` data-page-argument="${position}"`;
  return (
    '<div class="character-quick-view-info">'
    + buildQuickViewHeader('Persona Profile', 'personaQuickViewTitle', name, 'Close persona quick view', 'closePersonaQuickView')
    + '<div class="character-quick-view-body">'
    + `<p class="persona-quick-view-introduction">${INTRODUCTION}</p>`
    + '<dl class="character-quick-view-stats">'
    + buildQuickViewStat('Gender', identity.gender, 'persona-quick-view-identity')
    + buildQuickViewStat('Pronouns', identity.pronouns, 'persona-quick-view-identity')
    + '</dl>'
    + DETAIL_SECTIONS.map((section) => buildQuickViewSection(section.title, persona[section.field], section.emptyText)).join('')
    + (getPersonaAiBudget(persona).isValid ? '' : `<p class="character-quick-view-budget-warning">${OVER_BUDGET_WARNING}</p>`)
    + '</div>'
    + '<footer class="character-quick-view-footer">'
    + `<button type="button" class="primary" data-page-click="showEditPersona"${argument}>Edit Persona</button>`
    + `<button type="button" data-page-click="showPersonaDetailsFromQuickView"${argument}>View Full Persona</button>`
    + '</footer>'
    + '</div>'
  );
}

export function showPersonaQuickView(index) {
  const found = findPersonaAt(index);
  const elements = findQuickView('persona');
  if (!found || !elements) return;
  const name = looseText(found.persona.name);
  openQuickView(
    'persona',
    elements,
    '<div class="character-quick-view persona-quick-view">'
      + buildMediaPane(found.persona, name)
      + buildInformationPane(found.position, found.persona, name)
      + '</div>'
  );
}

export function closePersonaQuickView() {
  closeQuickView('persona');
}

// The editor closes the quick view itself; the details page does not, so this footer
// action closes it first and the page it opens is not left covered.
export function showPersonaDetailsFromQuickView(index) {
  const position = Number(index);
  closePersonaQuickView();
  showPersonaDetails(position);
}
