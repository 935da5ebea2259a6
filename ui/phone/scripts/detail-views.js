// Personas, scenarios, lorebooks and the profile, read-only as the desktop stores them.
import { esc } from './escape.js';
// The build joins the phone's modules into one script and needs each import on one line.
// prettier-ignore
import { PERSONA_DESCRIPTION_KEYS, PERSONA_DETAILS_KEYS, PERSONA_PERSONALITY_KEYS, itemImage, listOf, personaSummary, prettyLabel, scenarioSummary, textOf } from './record-fields.js';
import { libraryList, state } from './page-state.js';
import { badge, emptyPanel, imageBlock, setContent, textSection, viewHeading } from './view-parts.js';

// A grid of cards, each carrying its position in the library's list; a tap opens it.
function drawCardGrid({ heading, text, items, card, emptyText, open }) {
  const cards = items.map(
    (item, position) => `<article class="card item-card" data-position="${position}">${card(item ?? {})}</article>`
  );
  const content = setContent(`${viewHeading(heading, text)}
<div class="card-grid">${cards.length ? cards.join('') : emptyPanel(emptyText)}</div>`);
  content.querySelector('.card-grid').addEventListener('click', (event) => {
    const tapped = event.target.closest('[data-position]');
    if (tapped) open(Number(tapped.dataset.position));
  });
}

// A detail view with its way back to the list it came from.
function drawDetail(backLabel, backTo, markup) {
  const content = setContent(`<div class="detail-actions"><button type="button" id="detailBack">${esc(backLabel)}</button></div>
<article class="detail">${markup}</article>`);
  content.querySelector('#detailBack').addEventListener('click', () => backTo());
}

function cardBody(kind, name, text, extra = '') {
  return (
    `<div class="card-body">${badge(kind)}<h2 class="card-title">${esc(name)}</h2>`
    + `<p class="card-text">${esc(text)}</p>${extra}</div>`
  );
}

function sectionsOf(record, sections) {
  return sections
    .map(([title, keys]) => {
      const text = textOf(record, keys);
      return text ? textSection(title, text, true) : '';
    })
    .join('');
}

function personaFields(persona) {
  const gender = persona.gender || persona.customGender || 'Not added';
  const pronouns = persona.pronouns || 'Not added';
  return (
    `<dl class="fields"><div><dt>Gender</dt><dd>${esc(gender)}</dd></div>`
    + `<div><dt>Pronouns</dt><dd>${esc(pronouns)}</dd></div></dl>`
  );
}

export function renderPersonaCards() {
  drawCardGrid({
    heading: 'Personas',
    text: 'Your desktop Persona library, presented with the same portrait-card style.',
    items: libraryList('personas'),
    card: (persona) =>
      `<div class="card-media">${imageBlock(itemImage(persona), 'No image added')}</div>`
      + cardBody('Persona', persona.name || 'Unnamed Persona', personaSummary(persona), personaFields(persona)),
    emptyText: 'No Personas found.',
    open: renderPersonaDetail,
  });
}

function renderPersonaDetail(position) {
  const persona = libraryList('personas')[position];
  if (!persona) return;
  drawDetail(
    '← Personas',
    renderPersonaCards,
    `${badge('Persona')}<h1>${esc(persona.name || 'Unnamed Persona')}</h1>
<div class="detail-media">${imageBlock(itemImage(persona), 'No image added')}</div>
${personaFields(persona)}
${sectionsOf(persona, [
  ['Description', PERSONA_DESCRIPTION_KEYS],
  ['Persona Details', PERSONA_DETAILS_KEYS],
  ['Personality', PERSONA_PERSONALITY_KEYS],
])}`
  );
}

export function renderScenarioCards() {
  drawCardGrid({
    heading: 'Scenario Library',
    text: 'Reusable story setups stored on the desktop.',
    items: libraryList('scenarios'),
    card: (scenario) =>
      `<div class="card-media">${imageBlock(itemImage(scenario), 'No image added')}</div>`
      + cardBody('Scenario', scenario.name || 'Unnamed Scenario', scenarioSummary(scenario)),
    emptyText: 'No Scenarios found.',
    open: renderScenarioDetail,
  });
}

function renderScenarioDetail(position) {
  const scenario = libraryList('scenarios')[position];
  if (!scenario) return;
  const image = itemImage(scenario);
  drawDetail(
    '← Scenarios',
    renderScenarioCards,
    `${badge('Scenario')}<h1>${esc(scenario.name || 'Unnamed Scenario')}</h1>
${image ? `<div class="detail-media">${imageBlock(image, '')}</div>` : ''}
${textSection('Scenario Details', scenarioSummary(scenario), true)}`
  );
}

function entryCount(lorebook) {
  return listOf(lorebook.entries).length;
}

export function renderLorebookCards() {
  drawCardGrid({
    heading: 'Lorebook Library',
    text: 'Reusable world and continuity references stored on your desktop.',
    items: libraryList('lorebooks'),
    card: (lorebook) =>
      `<div class="card-media">${imageBlock(itemImage(lorebook), 'No image added')}</div>`
      + cardBody(
        'Lorebook',
        lorebook.name || 'Unnamed Lorebook',
        lorebook.description || lorebook.details || 'Keyword-triggered world and character reference information.',
        `<p class="card-count">${entryCount(lorebook)} / 100 entries</p>`
      ),
    emptyText: 'No Lorebooks found.',
    open: renderLorebookDetail,
  });
}

function priorityOf(entry) {
  const priority = Number(entry?.priority);
  return Number.isNaN(priority) ? 0 : priority;
}

// Highest priority first; the sort is stable, so ties keep their stored order.
/** @internal Exported for its tests. */
export function entriesByPriority(entries) {
  return [...listOf(entries)].sort((a, b) => priorityOf(b) - priorityOf(a));
}

function entrySection(entry) {
  const record = entry ?? {};
  const title = `${record.name || record.entryName || 'Entry'} · Priority ${record.priority ?? ''}`;
  const keywords = Array.isArray(record.keywords) ? record.keywords.join(', ') : (record.keywords ?? '');
  return (
    `<details class="section"><summary>${esc(title)}</summary><div class="section-text">`
    + `<strong>Keywords:</strong> ${esc(keywords)}\n\n${esc(record.details || record.content || '')}</div></details>`
  );
}

function renderLorebookDetail(position) {
  const lorebook = libraryList('lorebooks')[position];
  if (!lorebook) return;
  const image = itemImage(lorebook);
  const entries = entriesByPriority(lorebook.entries);
  drawDetail(
    '← Lorebooks',
    renderLorebookCards,
    `${badge('Lorebook')}<h1>${esc(lorebook.name || 'Unnamed Lorebook')}</h1>
${image ? `<div class="detail-media">${imageBlock(image, '')}</div>` : ''}
<p class="muted">${entryCount(lorebook)} entries</p>
${entries.length ? entries.map(entrySection).join('') : emptyPanel('This Lorebook has no entries.')}`
  );
}

const SHOWN_PROFILE_TYPES = new Set(['string', 'number', 'boolean']);

// The profile's plain values in the snapshot's key order; the private profileId never.
/** @internal Exported for its tests. */
export function profileTiles(profile) {
  const record = profile && typeof profile === 'object' && !Array.isArray(profile) ? profile : {};
  return Object.entries(record)
    .filter(([key, value]) => key !== 'profileId' && SHOWN_PROFILE_TYPES.has(typeof value))
    .map(([key, value]) => ({ label: prettyLabel(key), value: String(value) }));
}

export function renderProfile() {
  const tiles = profileTiles(state.data?.profile);
  setContent(`${viewHeading('Profile & Defaults', 'Desktop profile settings shown for reference. Desktop-only system controls remain on the PC.')}
<div class="profile-grid">${
    tiles.length
      ? tiles
          .map(
            (tile) => `<div class="panel profile-tile"><strong>${esc(tile.label)}</strong><span>${esc(tile.value)}</span></div>`
          )
          .join('')
      : emptyPanel('No profile defaults saved yet.')
  }</div>`);
}
