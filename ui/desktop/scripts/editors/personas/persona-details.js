// The details page of one persona: its picture, identity, AI budget and the three detail
// texts, with the ways to edit or delete it and back to the Persona Library. The page is
// rebuilt whole on each call.

import { getPersonaAiBudget } from '../../chat/text-budgets.js';
import { looseText } from '../../library/loose-values.js';
import { getPersonaGenderDisplay } from '../../library/personas-scenarios.js';
import { PERSONA_TOTAL_CHARACTER_LIMIT } from '../../library/text-limits.js';
import { buildMarkdownDetailsSection, escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { buildStaticBudgetPanel } from '../common/budget-panels.js';
import { findPersonaAt } from './persona-lookup.js';

const BUDGET_TITLE = 'Persona AI Budget';
const BUDGET_VALID_HELP = "Safe for Mirrowvale's included local AI.";
const BUDGET_OVER_HELP = "Too large for Mirrowvale's included local AI. Edit this persona before selecting it in a chat.";

const MARKDOWN_SECTIONS = Object.freeze([
  { title: 'Physical Description', field: 'physicalDescription', open: true, emptyText: 'No physical description added yet.' },
  {
    title: 'Personality / Background',
    field: 'personalityBackground',
    open: false,
    emptyText: 'No personality or background details added yet.',
  },
  { title: 'Extra Details', field: 'extraDetails', open: false, emptyText: 'No extra details added yet.' },
]);

function buildDetailsBlock(title, content) {
  return `<section class="character-details-block"><h3>${escapeHtml(title)}</h3>${content}</section>`;
}

function buildImageBlock(persona, name) {
  const source = looseText(persona.imageData).trim();
  const content = source
    ? `<img class="profile-image" src="${escapeHtml(source)}" alt="${escapeHtml(name)}">`
    : '<p>No persona image added yet.</p>';
  return buildDetailsBlock('Persona Image', content);
}

function buildTextBlock(title, text) {
  return buildDetailsBlock(title, `<p>${escapeHtml(text)}</p>`);
}

function buildBudgetPanel(persona) {
  const budget = getPersonaAiBudget(persona);
  const helpText = budget.isValid ? BUDGET_VALID_HELP : BUDGET_OVER_HELP;
  return buildStaticBudgetPanel(BUDGET_TITLE, budget.total, PERSONA_TOTAL_CHARACTER_LIMIT, helpText, budget.isValid);
}

function buildActions(position) {
  const argument = ` data-page-argument="${position}"`;
  return (
    '<div class="character-details-actions">'
    + `<button type="button" class="primary" data-page-click="showEditPersona"${argument}>Edit Persona</button>`
    + `<button type="button" class="danger" data-page-click="deletePersona"${argument}>Delete Persona</button>`
    + '<button type="button" data-page-click="showPersonas">Back to Personas</button>'
    + '</div>'
  );
}

function buildPersonaDetailsMarkup(position, persona) {
  const name = looseText(persona.name);
  return (
    `<section class="character-details-page persona-details-page" data-persona-index="${position}">`
    + `<h2 class="character-details-name">${escapeHtml(name)}</h2>`
    + buildImageBlock(persona, name)
    + buildTextBlock('Gender', getPersonaGenderDisplay(persona))
    + buildTextBlock('Pronouns', looseText(persona.pronouns).trim() || 'No pronouns added yet.')
    + buildBudgetPanel(persona)
    + '<div class="character-details-sections">'
    + MARKDOWN_SECTIONS.map((section) =>
      buildMarkdownDetailsSection(section.title, persona[section.field], section.emptyText, section.open)
    ).join('')
    + '</div>'
    + buildActions(position)
    + '</section>'
  );
}

export function showPersonaDetails(index) {
  setSidebarActivePage('personas');
  const found = findPersonaAt(index);
  if (!found) {
    callPageFunction('showPersonas');
    return;
  }
  document.getElementById('page').innerHTML = buildPersonaDetailsMarkup(found.position, found.persona);
}
