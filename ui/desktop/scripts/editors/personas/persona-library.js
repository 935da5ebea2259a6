// The Persona Library page: every persona as a card, in library order, with the way to
// create a new one. There is no search or sorting; a library of personas stays small.

import { personas } from '../../library/library-state.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { buildPersonaCardGrid } from './persona-cards.js';
import { closePersonaQuickView } from './persona-quick-view.js';

const INTRODUCTION = 'Personas define your identity, appearance, pronouns, and background inside a story.';
const EMPTY_TITLE = 'No personas have been created yet.';
const EMPTY_HELP = 'A Persona defines who you are inside a Mirrowvale story. Create one, then select it from any chat.';

function describeCount(count) {
  return count + (count === 1 ? ' persona' : ' personas');
}

function buildEmptyNote() {
  return (
    '<div class="character-library-empty persona-library-empty">'
    + `<p><strong>${EMPTY_TITLE}</strong></p>`
    + `<p>${EMPTY_HELP}</p>`
    + '</div>'
  );
}

export function showPersonas() {
  setSidebarActivePage('personas');
  closePersonaQuickView();
  const count = Array.isArray(personas) ? personas.length : 0;
  document.getElementById('page').innerHTML =
    '<section class="persona-library-page">'
    + '<header class="persona-library-header">'
    + '<div class="persona-library-heading">'
    + '<h2>Persona Library</h2>'
    + `<p class="persona-library-introduction">${INTRODUCTION}</p>`
    + '</div>'
    + `<span class="persona-library-count">${describeCount(count)}</span>`
    + '</header>'
    + '<div class="persona-library-actions">'
    + '<button type="button" class="primary" data-page-click="showCreatePersona">Create Persona</button>'
    + '</div>'
    + (count > 0 ? buildPersonaCardGrid() : buildEmptyNote())
    + '</section>';
}
