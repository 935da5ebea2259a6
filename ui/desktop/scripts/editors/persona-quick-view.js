// The persona quick view: a dialog over the current page with the persona's picture, its
// identity and its three detail texts, and the ways on to the editor and the details page.
// The overlay and dialog are static elements of the page; closing empties the dialog.

import { getPersonaAiBudget } from '../chat/text-budgets.js';
import { looseText } from '../library/loose-values.js';
import { escapeHtml, renderMarkdown } from '../shell/markdown.js';
import { closeCharacterQuickView } from './character-quick-view.js';
import { getPersonaIdentityValues } from './persona-cards.js';
import { showPersonaDetails } from './persona-details.js';
import { findPersonaAt } from './persona-lookup.js';

const INTRODUCTION = 'This Persona is the identity Mirrowvale uses for you when it is selected in a chat.';
const OVER_BUDGET_WARNING =
  'This Persona is currently over its AI context budget. Edit it before selecting it in a chat.';

const DETAIL_SECTIONS = Object.freeze([
  { title: 'Physical Description', field: 'physicalDescription', emptyText: 'No physical description added yet.' },
  {
    title: 'Personality / Background',
    field: 'personalityBackground',
    emptyText: 'No personality or background details added yet.',
  },
  { title: 'Extra Details', field: 'extraDetails', emptyText: 'No extra details added yet.' },
]);

function getQuickViewElements() {
  const modal = document.getElementById('personaQuickViewModal');
  const dialog = document.getElementById('personaQuickViewDialog');
  return modal && dialog ? { modal, dialog } : null;
}

export function buildPersonaQuickViewSection(title, text, emptyMessage) {
  const content = looseText(text).trim();
  const body = content ? renderMarkdown(content) : `<p class="markdown-empty">${escapeHtml(looseText(emptyMessage))}</p>`;
  return '<section class="character-quick-view-section">'
    + `<h3>${escapeHtml(looseText(title))}</h3>`
    + `<div class="character-quick-view-description">${body}</div>`
    + '</section>';
}

function buildMediaPane(persona, name) {
  const source = looseText(persona.imageData).trim();
  if (!source) {
    return '<div class="character-quick-view-media is-empty">'
      + '<p class="character-quick-view-no-image">No persona image has been added yet.</p>'
      + '</div>';
  }
  return '<div class="character-quick-view-media">'
    + '<div class="character-quick-view-stage">'
    + `<img class="character-quick-view-image" src="${escapeHtml(source)}" alt="${escapeHtml(name + ' persona image')}">`
    + '</div></div>';
}

function buildIdentityBox(label, value) {
  return `<div class="character-quick-view-stat persona-quick-view-identity"><dt>${label}</dt><dd>${escapeHtml(value)}</dd></div>`;
}

function buildInformationPane(position, persona, name) {
  const identity = getPersonaIdentityValues(persona);
  const argument = ` data-page-argument="${position}"`;
  return '<div class="character-quick-view-info">'
    + '<header class="character-quick-view-header">'
    + '<div class="character-quick-view-heading">'
    + '<p class="character-quick-view-eyebrow">Persona Profile</p>'
    + `<h2 id="personaQuickViewTitle">${escapeHtml(name)}</h2>`
    + '</div>'
    + '<button type="button" class="character-quick-view-close" aria-label="Close persona quick view" title="Close"'
    + ' data-page-click="closePersonaQuickView">×</button>'
    + '</header>'
    + '<div class="character-quick-view-body">'
    + `<p class="persona-quick-view-introduction">${INTRODUCTION}</p>`
    + '<dl class="character-quick-view-stats">'
    + buildIdentityBox('Gender', identity.gender)
    + buildIdentityBox('Pronouns', identity.pronouns)
    + '</dl>'
    + DETAIL_SECTIONS.map((section) =>
      buildPersonaQuickViewSection(section.title, persona[section.field], section.emptyText)).join('')
    + (getPersonaAiBudget(persona).isValid ? '' : `<p class="character-quick-view-budget-warning">${OVER_BUDGET_WARNING}</p>`)
    + '</div>'
    + '<footer class="character-quick-view-footer">'
    + `<button type="button" class="primary" data-page-click="showEditPersona"${argument}>Edit Persona</button>`
    + `<button type="button" data-page-click="showPersonaDetailsFromQuickView"${argument}>View Full Persona</button>`
    + '</footer>'
    + '</div>';
}

export function showPersonaQuickView(index) {
  const found = findPersonaAt(index);
  const elements = getQuickViewElements();
  if (!found || !elements) return;
  // Only one quick view is ever open: the character's would otherwise sit over this one.
  closeCharacterQuickView();
  const name = looseText(found.persona.name);
  elements.dialog.innerHTML = '<div class="character-quick-view persona-quick-view">'
    + buildMediaPane(found.persona, name)
    + buildInformationPane(found.position, found.persona, name)
    + '</div>';
  elements.modal.classList.add('is-open');
  elements.modal.setAttribute('aria-hidden', 'false');
  const closeButton = elements.dialog.querySelector('.character-quick-view-close');
  if (closeButton) closeButton.focus();
}

export function closePersonaQuickView() {
  const elements = getQuickViewElements();
  if (!elements || !elements.modal.classList.contains('is-open')) return;
  elements.modal.classList.remove('is-open');
  elements.modal.setAttribute('aria-hidden', 'true');
  elements.dialog.innerHTML = '';
}

// The editor closes the quick view itself; the details page does not, so this footer
// action closes it first and the page it opens is not left covered.
export function showPersonaDetailsFromQuickView(index) {
  const position = Number(index);
  closePersonaQuickView();
  showPersonaDetails(position);
}
