// The character library with its search and favourites, and a character's details.
import { postAction } from './api.js';
import { characterIdentityAt } from './chat-data.js';
import { esc } from './escape.js';
import { firstImage, formatStat, ratingClass, tagsOf, textOf } from './record-fields.js';
import { byId, libraryList, redraw, state } from './page-state.js';
import { emptyPanel, imageBlock, setContent, textSection, viewHeading } from './view-parts.js';

function characterName(character) {
  return String(character?.name || '');
}

// The characters the search keeps, by name in the browser's locale order.
/** @internal Exported for its tests. */
export function visibleCharacters(characters, searchText, sort = 'name') {
  const shown = characters.filter((character) => {
    if (!character || typeof character !== 'object') return false;
    if (!searchText) return true;
    return (
      characterName(character).toLowerCase().includes(searchText)
      || tagsOf(character).join(' ').toLowerCase().includes(searchText)
    );
  });
  shown.sort((a, b) => characterName(a).localeCompare(characterName(b)));
  if (sort === 'favorites') shown.sort((a, b) => Number(Boolean(b.isFavorite)) - Number(Boolean(a.isFavorite)));
  return shown;
}

function characterCard(character) {
  const favorite = Boolean(character.isFavorite);
  const rating = character.contentRating || character.rating || 'Unrated';
  const description =
    textOf(character, ['publicDescription', 'description', 'personality']) || 'No public description added yet.';
  return `<article class="card character-card" data-index="${esc(character.index)}">
  <div class="card-media">${imageBlock(firstImage(character), 'No image added')}
    <div class="card-controls">
      <button type="button" class="icon-button" data-card-action="chat" title="Open chat">💬</button>
      <button type="button" class="icon-button favorite-button${favorite ? ' is-favorite' : ''}" data-card-action="favorite" title="${favorite ? 'Remove from Favorites' : 'Add to Favorites'}">${favorite ? '★' : '☆'}</button>
      <div class="card-menu">
        <button type="button" class="icon-button" data-card-action="menu" title="Character options">⋮</button>
        <div class="menu-list hidden">
          <button type="button" data-card-action="view">View Character</button>
          <button type="button" data-card-action="chat">Open Chat</button>
        </div>
      </div>
    </div>
  </div>
  <div class="card-body">
    <h2 class="card-title">${esc(character.name || 'Unnamed Character')}</h2>
    <p class="card-text">${esc(description)}</p>
    <div class="card-stats">
      <span><strong>${esc(formatStat(character.totalChats))}</strong> Chats</span>
      <span><strong>${esc(formatStat(character.totalInteractions))}</strong> Interactions</span>
    </div>
    <span class="rating ${ratingClass(rating)}">${esc(rating)}</span>
  </div>
</article>`;
}

function openChatFor(index) {
  state.page = 'chat';
  state.selectedCharacter = index;
  state.selectedChat = '';
  redraw.render();
}

async function toggleFavorite(index) {
  const character = libraryList('characters').find((item) => Number(item?.index) === index);
  try {
    await postAction(
      '/api/mutate',
      {
        characterIndex: index,
        conversationId: '',
        action: 'toggle-character-favorite',
        isFavorite: !character?.isFavorite,
      },
      { characterIdentity: characterIdentityAt(index) }
    );
    await redraw.reload();
  } catch (error) {
    alert(error.message);
  }
}

function onCardClick(event) {
  const card = event.target.closest('[data-index]');
  if (!card) return;
  const index = Number(card.dataset.index);
  const control = event.target.closest('[data-card-action]');
  if (!control) {
    renderCharacter(index);
    return;
  }
  const action = control.dataset.cardAction;
  if (action === 'chat') openChatFor(index);
  else if (action === 'view') renderCharacter(index);
  else if (action === 'favorite') toggleFavorite(index);
  else if (action === 'menu') control.nextElementSibling.classList.toggle('hidden');
}

function drawCards() {
  const shown = visibleCharacters(libraryList('characters'), state.searchText, state.librarySort);
  const grid = byId('characterGrid');
  grid.innerHTML = shown.length ? shown.map(characterCard).join('') : emptyPanel('No matching characters.');
}

export function renderLibrary() {
  const content = setContent(`${viewHeading('Character Library', 'Browse the same character library stored on your desktop.')}
<div class="toolbar">
  <input id="librarySearch" type="search" placeholder="Search characters or tags" value="${esc(state.searchText)}" autocomplete="off">
  <select id="librarySort" aria-label="Sort">
    <option value="name">Sort: Name</option>
    <option value="favorites">Sort: Favorites</option>
  </select>
</div>
<div id="characterGrid" class="card-grid"></div>`);
  const search = byId('librarySearch');
  const sort = byId('librarySort');
  sort.value = state.librarySort;
  // Only the cards are drawn again while typing, so the field keeps its focus and caret.
  search.addEventListener('input', () => {
    const caret = search.selectionStart;
    state.searchText = search.value.toLowerCase();
    search.value = state.searchText;
    search.setSelectionRange(caret, caret);
    drawCards();
  });
  sort.addEventListener('change', () => {
    state.librarySort = sort.value;
    drawCards();
  });
  content.querySelector('#characterGrid').addEventListener('click', onCardClick);
  drawCards();
}

const CHARACTER_SECTIONS = [
  ['Public Description', ['publicDescription', 'description'], true],
  ['Physical Description', ['physicalDescription', 'appearance'], false],
  ['Personality', ['personality', 'personalityProfile'], false],
  ['Scenario', ['scenario'], false],
  ['Greeting', ['greeting', 'firstMessage'], false],
  ['Extra Details', ['extraDetails', 'details'], false],
];

function renderCharacter(index) {
  const character = libraryList('characters').find((item) => item && Number(item.index) === Number(index));
  if (!character) return;
  state.selectedCharacter = Number(character.index);
  const tags = tagsOf(character)
    .map((tag) => `<span class="tag">${esc(tag)}</span>`)
    .join('');
  const sections = CHARACTER_SECTIONS.map(([title, keys, open]) => {
    const text = textOf(character, keys);
    return text ? textSection(title, text, open) : '';
  }).join('');
  const content = setContent(`<div class="detail-actions">
  <button type="button" id="backToLibrary">← Library</button>
  <button type="button" id="openCharacterChats" class="primary">Open Chats</button>
</div>
<article class="detail">
  <h1>${esc(character.name || 'Unnamed Character')}</h1>
  <div class="tags">${tags}</div>
  <div class="detail-media">${imageBlock(firstImage(character), 'No Image')}</div>
  ${sections}
</article>`);
  content.querySelector('#backToLibrary').addEventListener('click', () => renderLibrary());
  content.querySelector('#openCharacterChats').addEventListener('click', () => openChatFor(state.selectedCharacter));
}
