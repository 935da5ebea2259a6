// The details page of one local character: everything about it, its AI budget, the note
// on its linked lorebook and every action on it. The page is rebuilt whole on each call;
// its buttons reach the library page, the editor and the exchange files by name, since
// those sit beside this module and an import could close a cycle.

import { getCharacterAiBudget, getCharacterBudgetProblemMessage } from '../../chat/text-budgets.js';
import {
  buildCharacterDetailsImages,
  findCharacterAt,
  normalizeCharacterGender,
  normalizeContentRating,
} from '../../library/characters.js';
import { looseText } from '../../library/loose-values.js';
import { getLorebookById } from '../../library/record-lookups.js';
import { CHARACTER_TOTAL_CHARACTER_LIMIT } from '../../library/text-limits.js';
import { buildMarkdownDetailsSection, escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { buildStaticBudgetPanel } from '../common/budget-panels.js';
import { buildTagBadges } from './character-labels.js';

const REFERENCE_LABEL_NOTE = ' This is a user-reference label and is never sent to the AI.';
const BUDGET_VALID_HELP =
  "Safe for Mirrowvale's 32K extended local AI. The full character reference, including the Greeting, is used in every reply. Public Description is user-only and is never sent to the AI.";
const BUDGET_OVER_HELP = "Too large for Mirrowvale's included local AI. ";
const LINKED_LOREBOOK_NOTE = ' is enabled. Up to three matching entries are silently provided to the AI per reply.';

const MARKDOWN_SECTIONS = Object.freeze([
  {
    title: 'Public Description',
    field: 'publicDescription',
    open: true,
    emptyText: 'No public description added yet. This field is for user reference only and is never sent to the AI.',
  },
  { title: 'Physical Description', field: 'physicalDescription', open: true, emptyText: 'No physical description added yet.' },
  { title: 'Personality Profile', field: 'personalityProfile', open: false, emptyText: 'No personality profile added yet.' },
  { title: 'Scenario', field: 'scenario', open: false, emptyText: 'No scenario added yet.' },
  { title: 'Greeting', field: 'greeting', open: false, emptyText: 'No greeting added yet.' },
  { title: 'Extra Details', field: 'extraDetails', open: false, emptyText: 'No extra details added yet.' },
]);

function buildDetailsBlock(title, content) {
  return '<section class="character-details-block">' + '<h3>' + escapeHtml(title) + '</h3>' + content + '</section>';
}

function describeReferenceLabel(value) {
  return '<p>' + escapeHtml((value || 'Not set') + '.' + REFERENCE_LABEL_NOTE) + '</p>';
}

function buildCharacterBudgetPanel(budget) {
  const helpText = budget.isValid ? BUDGET_VALID_HELP : BUDGET_OVER_HELP + getCharacterBudgetProblemMessage(budget);
  return buildStaticBudgetPanel('Character AI Budget', budget.total, CHARACTER_TOTAL_CHARACTER_LIMIT, helpText, budget.isValid);
}

// A switched-off link, or one to a lorebook that was deleted, sends nothing to the AI, so
// the page says nothing about it.
function buildLinkedLorebookBlock(character) {
  if (!character.lorebookEnabled) return '';
  const lorebook = getLorebookById(character.lorebookId);
  if (!lorebook) return '';
  return buildDetailsBlock('Linked Lorebook', '<p>' + escapeHtml(looseText(lorebook.name) + LINKED_LOREBOOK_NOTE) + '</p>');
}

function buildMarkdownSections(character) {
  return (
    '<div class="character-details-sections">'
    + MARKDOWN_SECTIONS.map((section) =>
      buildMarkdownDetailsSection(section.title, character[section.field], section.emptyText, section.open)
    ).join('')
    + '</div>'
  );
}

// A chat with an over-budget character could never get a reply, so both ways into one are
// closed here; editing, exporting and deleting stay open. The favourite button names this
// page, so the library page shows it again once the mark has changed.
function buildDetailsActions(position, character, budget) {
  const argument = ' data-page-argument="' + position + '"';
  const chatDisabled = budget.isValid ? '' : ' disabled';
  const isFavorite = Boolean(character.isFavorite);
  const favoriteLabel = isFavorite ? '★ Favorited' : '☆ Add to Favorites';
  return (
    '<div class="character-details-actions">'
    + '<button type="button" class="character-details-favorite'
    + (isFavorite ? ' is-favorite' : '')
    + '"'
    + ' aria-pressed="'
    + (isFavorite ? 'true' : 'false')
    + '"'
    + ' data-page-click="toggleCharacterFavorite" data-page-name="details"'
    + argument
    + '>'
    + favoriteLabel
    + '</button>'
    + '<button type="button" class="primary" data-page-click="startChat"'
    + argument
    + chatDisabled
    + '>Start Chat</button>'
    + '<button type="button" data-page-click="createNewChat"'
    + argument
    + chatDisabled
    + '>New Chat</button>'
    + '<button type="button" data-page-click="exportCharacter"'
    + argument
    + '>Export Character</button>'
    + '<button type="button" data-page-click="showEditCharacter"'
    + argument
    + '>Edit Character</button>'
    + '<button type="button" class="danger" data-page-click="deleteCharacter"'
    + argument
    + '>Delete Character</button>'
    + '<button type="button" data-page-click="showCharacters">Back to Characters</button>'
    + '</div>'
  );
}

function buildCharacterDetailsMarkup(position, character) {
  const budget = getCharacterAiBudget(character);
  return (
    '<section class="character-details-page" data-character-index="'
    + position
    + '">'
    + '<h2 class="character-details-name">'
    + escapeHtml(looseText(character.name))
    + '</h2>'
    + buildDetailsBlock('Character Image', buildCharacterDetailsImages(character))
    + buildDetailsBlock('Tags', buildTagBadges(character.tags, 'No tags added yet.', 'profile-tags'))
    + buildDetailsBlock('Gender', describeReferenceLabel(normalizeCharacterGender(character.gender)))
    + buildDetailsBlock('Content Rating', describeReferenceLabel(normalizeContentRating(character.contentRating)))
    + buildCharacterBudgetPanel(budget)
    + buildLinkedLorebookBlock(character)
    + buildMarkdownSections(character)
    + buildDetailsActions(position, character, budget)
    + '</section>'
  );
}

export function showCharacterDetails(index) {
  setSidebarActivePage('characters');
  const found = findCharacterAt(index);
  if (!found) {
    callPageFunction('showCharacters');
    return;
  }
  document.getElementById('page').innerHTML = buildCharacterDetailsMarkup(found.position, found.character);
}
