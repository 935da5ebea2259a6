// The Home page's Shared Library as the user works it: the list as cards, the search
// typed into the box, the gender, rating and sort selects (Last 24 Hours read in UTC
// whatever the computer's zone), the result messages, the quick view with its pager and
// the flag dialog, against a scripted service. Hostile text from the service stays text
// and pictures are shown over https only.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// A zone far from UTC, so a time read as local instead of UTC would land 14 hours off.
process.env.TZ = 'Pacific/Kiritimati';

const { openSharedLibrary } = await import('./support/shared-library-fixture.js');
const { readPublicationTime, selectPublicLibraryEntries } = await import('../../ui/desktop/scripts/online/public-library-list.js');

const HOSTILE = '<img src=x onerror=alert(1)>';
const NOW = Date.UTC(2026, 6, 25, 12, 0, 0);
const choices = (sort, more = {}) => Object.assign({ searchText: '', gender: 'all', contentRating: 'all', sort }, more);

test('publication times without a zone are read as UTC; other forms as written', () => {
  const cases = [
    ['service form', '2026-07-24 21:15:00', Date.UTC(2026, 6, 24, 21, 15)],
    ['ISO with Z', '2026-07-24T21:15:00Z', Date.UTC(2026, 6, 24, 21, 15)],
    ['lower-case z', '2026-07-24T21:15:00z', Date.UTC(2026, 6, 24, 21, 15)],
    ['offset with colon', '2026-07-24T23:15:00+02:00', Date.UTC(2026, 6, 24, 21, 15)],
    ['offset without colon', '2026-07-24T16:15:00-0500', Date.UTC(2026, 6, 24, 21, 15)],
    ['ISO without zone', ' 2026-07-24T21:15:00 ', Date.UTC(2026, 6, 24, 21, 15)],
    ['not a date', 'yesterday', null],
    ['empty', '  ', null],
    ['missing', undefined, null],
  ];
  for (const [name, text, expected] of cases) assert.equal(readPublicationTime(text), expected, name);
});

test('each sort orders the entries, stable for equal ones, and Last 24 Hours keeps its window', () => {
  const list = [
    { id: 'a', addCount: 3, publishedAt: '2026-07-20 10:00:00' },
    { id: 'b', addCount: 5, publishedAt: '2026-07-21 10:00:00' },
    { id: 'c', publishedAt: '2026-07-24 12:00:00' },               // exactly 24 hours ago
    { id: 'd', addCount: 3, publishedAt: '2026-07-25T11:59:00Z' },
    { id: 'e', addCount: 0 },                                      // no time
    { id: 'f', addCount: 0, publishedAt: '2026-07-25 12:05:00' },  // in the future
    { id: 'g', addCount: 0, publishedAt: '2026-07-24 11:59:59' },  // just over a day ago
    { id: 'h', addCount: 0 },                                      // no time either
  ];
  const cases = [
    ['popular: count, then newer first; a missing count is 0', 'popular', 'bdafcgeh'],
    ['newest: no time last, in service order', 'newest', 'fdcgbaeh'],
    ['oldest: no time first', 'oldest', 'ehabgcdf'],
    ['last 24 hours: both ends included, future and undated out', 'last24', 'dc'],
  ];
  for (const [name, sort, expected] of cases) {
    const order = selectPublicLibraryEntries(list, choices(sort), NOW).map((entry) => entry.id).join('');
    assert.equal(order, expected, name);
  }
});

test('the search and both filters narrow the list, labels read loosely', () => {
  const list = [
    { id: 'ava', name: 'Ava', creatorId: 'Quill', gender: 'female', contentRating: 'sfw', tags: ['detective', 'harbour'] },
    { id: 'bram', name: 'Bram', creatorId: 'Oar', gender: 'Male', contentRating: 'NSFW', tags: 'sailor, storm', publicDescription: 'A ferryman.' },
    { id: 'cy', name: 'Cy', gender: 'robot', contentRating: '' },
  ];
  const cases = [
    ['name, any case', { searchText: '  AVA ' }, ['ava']],
    ['creator', { searchText: 'oar' }, ['bram']],
    ['tag list', { searchText: 'harb' }, ['ava']],
    ['tag text', { searchText: 'storm' }, ['bram']],
    ['description', { searchText: 'ferry' }, ['bram']],
    ['rating text: sfw finds both', { searchText: 'sfw' }, ['ava', 'bram']],
    ['female', { gender: 'female' }, ['ava']],
    ['gender not set takes unknown labels', { gender: 'not-set' }, ['cy']],
    ['nsfw', { contentRating: 'nsfw' }, ['bram']],
    ['rating not set', { contentRating: 'not-set' }, ['cy']],
    ['all three must match', { searchText: 'a', gender: 'male', contentRating: 'sfw' }, []],
  ];
  for (const [name, more, expected] of cases) {
    assert.deepEqual(selectPublicLibraryEntries(list, choices('newest', more), NOW).map((entry) => entry.id), expected, name);
  }
});

const ENTRIES = [
  { id: 'ava', name: 'Ava', creatorId: 'Quill', gender: 'Female', contentRating: 'SFW', tags: ['detective'], addCount: 2,
    publicDescription: 'A **quiet** detective of the harbour.', cardImageUrl: 'https://img.example/ava.png', publishedAt: '2026-07-20 10:00:00' },
  { id: 'bram', name: 'Bram', creatorId: 'Oar', gender: 'Male', contentRating: 'NSFW', addCount: 9,
    cardImageUrl: 'http://img.example/bram.png', publishedAt: '2026-07-21 10:00:00' },
  { id: 'evil', name: HOSTILE, creatorId: HOSTILE, tags: [HOSTILE], publicDescription: HOSTILE, addCount: 0,
    cardImageUrl: 'javascript:alert(1)' },
];

async function openHome(entries = ENTRIES, more = {}) {
  const app = await openSharedLibrary(Object.assign({
    routes: {
      'GET /api/public': () => ({ body: { characters: entries } }),
      'GET /api/profiles/profile-harbour-0001/submissions': () => ({ body: { submissions: [] } }),
    },
  }, more));
  app.page.showHome();
  await app.settle();
  return app;
}

test('Home lists the approved characters as cards, hostile text as text, pictures over https only', async () => {
  const app = await openHome();
  assert.equal(app.$('#page h2').textContent, 'Shared Character Library');
  assert.ok(app.$('.sidebar-nav-button[data-sidebar-page="home"]').classList.contains('is-active'));
  assert.deepEqual(app.cardNames(), ['Bram', 'Ava', HOSTILE], 'most popular first');
  const [bram, ava, evil] = app.$$('.public-library-card');
  assert.equal(ava.getAttribute('aria-label'), 'Open Shared Library quick view for Ava');
  assert.equal(ava.querySelector('img').getAttribute('src'), 'https://img.example/ava.png');
  assert.equal(ava.querySelector('.character-card-description').textContent, 'A quiet detective of the harbour.');
  assert.equal(ava.querySelector('.public-library-card-creator').textContent, 'by Quill');
  assert.equal(ava.querySelector('.character-card-stat').textContent, '2Added');
  assert.equal(bram.querySelector('img'), null, 'an http picture is not shown');
  assert.equal(evil.querySelector('img'), null, 'a script address is not shown');
  assert.equal(app.$$('#page img[onerror], #page [onerror]').length, 0);
  assert.equal(evil.querySelector('.character-card-name').textContent, HOSTILE);
  assert.equal(evil.querySelector('.public-library-card-creator').textContent, 'by ' + HOSTILE);
  // Every request carries the JSON header, and Home refreshes the statuses too.
  assert.deepEqual(app.service.calls().sort(), ['GET /api/profiles/profile-harbour-0001/submissions', 'GET /api/public']);
  assert.ok(app.service.requests.every((request) => request.headers['Content-Type'] === 'application/json'));
});

test('typing filters as the user types, and search, filters and sort stay for the next visit', async () => {
  const app = await openHome();
  const box = app.$('#publicLibrarySearch');
  box.focus();
  app.type(box, 'qui');
  assert.deepEqual(app.cardNames(), ['Ava']);
  assert.equal(app.document.activeElement, box, 'the box was not drawn again');
  app.type(box, '');
  app.choose(app.$('#publicLibrarySortFilter'), 'oldest');
  assert.deepEqual(app.cardNames(), [HOSTILE, 'Ava', 'Bram']);
  app.choose(app.$('#publicLibraryGenderFilter'), 'male');
  assert.deepEqual(app.cardNames(), ['Bram']);
  app.choose(app.$('#publicLibraryContentRatingFilter'), 'sfw');
  assert.equal(app.$('#publicLibraryContent').textContent, 'No Shared Library characters match your search or filters.');
  app.type(box, 'zz');
  app.page.showCharacters();
  app.page.showHome();
  await app.settle();
  assert.equal(app.$('#publicLibrarySearch').value, 'zz');
  assert.equal(app.$('#publicLibrarySortFilter').value, 'oldest');
  assert.equal(app.$('#publicLibraryGenderFilter').value, 'male');
  assert.equal(app.$('#publicLibraryContentRatingFilter').value, 'sfw');
});

test('the result area says what is missing: loading, an empty library, an empty last day', async () => {
  let release;
  const app = await openSharedLibrary({ routes: { 'GET /api/public': () => new Promise((resolve) => { release = resolve; }) } });
  app.page.showHome();
  await app.settle();
  assert.equal(app.$('#publicLibraryContent').textContent, 'Loading Shared Library…');
  release({ body: { characters: 'not a list' } });
  await app.settle();
  assert.equal(app.$('#publicLibraryContent').textContent, 'No approved public characters are available yet.');
  app.service.route('GET /api/public', () => ({ body: { characters: [{ id: 'old', name: 'Old', publishedAt: '2020-01-01 00:00:00' }] } }));
  app.click(app.button('Refresh'));
  await app.settle();
  app.choose(app.$('#publicLibrarySortFilter'), 'last24');
  assert.equal(app.$('#publicLibraryContent').textContent, 'No Shared Library characters were published in the last 24 hours.');
});

test('a failed list shows the service message or the status, and Try Again asks again', async () => {
  const cases = [
    ['ok false with a message', () => ({ status: 200, body: { ok: false, error: 'Down for <b>maintenance</b>.' } }), 'Down for <b>maintenance</b>.'],
    ['500 with an HTML body', () => ({ status: 500, text: '<html>oops</html>' }), 'Library request failed (500).'],
    ['the network', () => { throw new TypeError('Failed to fetch'); }, 'Failed to fetch'],
  ];
  for (const [name, handler, message] of cases) {
    const app = await openHome([], { routes: { 'GET /api/public': handler } });
    const box = app.$('.public-library-error');
    assert.ok(box, name);
    assert.equal(box.querySelector('strong').textContent, 'Shared Library unavailable.', name);
    assert.equal(box.querySelector('.public-library-error-text').textContent, message, name);
    assert.equal(box.querySelector('b'), null, name);
    app.service.route('GET /api/public', () => ({ body: { characters: ENTRIES } }));
    app.click(app.button('Try Again'));
    await app.settle();
    assert.equal(app.cardNames().length, 3, name);
  }
});

const RECORD = {
  publicCharacterId: 'ava', name: `Ava "the 'Quiet'" Reed`, creatorId: 'Quill', contentRating: 'SFW', tags: ['detective', HOSTILE],
  publicDescription: 'She *listens*.\n\n' + HOSTILE, addCount: 1,
  imageUrls: ['https://img.example/1.png', 'https://img.example/2.png', 'http://img.example/3.png', 'https://img.example/4.png', 'https://img.example/5.png'],
};

async function openQuickView(record = RECORD) {
  const app = await openHome([{ id: record.publicCharacterId, name: record.name }]);
  app.service.route('GET /api/public/' + encodeURIComponent(record.publicCharacterId), () => ({ body: { character: record } }));
  app.click(app.$('.public-library-card'));
  await app.settle();
  return app;
}

test('the quick view shows the record and pages through its https pictures in both directions', async () => {
  const app = await openQuickView();
  const dialog = app.$('#characterQuickViewDialog');
  assert.ok(app.$('#characterQuickViewModal').classList.contains('is-open'));
  assert.equal(app.$('#characterQuickViewTitle').textContent, RECORD.name);
  assert.match(dialog.textContent, /by Quill/);
  assert.match(dialog.textContent, /Added to 1 library$|Added to 1 library/);
  assert.equal(dialog.querySelector('.character-quick-view-description em').textContent, 'listens');
  assert.equal(dialog.querySelectorAll('[onerror]').length, 0);
  assert.ok(dialog.querySelector('.character-quick-view-tags').textContent.includes(HOSTILE));
  const image = () => app.$('#publicLibraryQuickViewImage');
  const counter = () => app.$('#publicLibraryQuickViewImageCount').textContent;
  const thumbnails = () => app.$$('#characterQuickViewDialog .character-quick-view-thumbnail');
  // The first four addresses, of which the http one is left out.
  assert.equal(thumbnails().length, 3);
  assert.equal(counter(), '1 / 3');
  app.click(app.$('.character-quick-view-arrow.is-previous'));
  assert.equal(image().getAttribute('src'), 'https://img.example/4.png');
  assert.equal(image().alt, RECORD.name + ' image 3');
  assert.equal(counter(), '3 / 3');
  app.click(app.$('.character-quick-view-arrow.is-next'));
  assert.equal(counter(), '1 / 3');
  app.click(thumbnails()[1]);
  assert.equal(image().getAttribute('src'), 'https://img.example/2.png');
  assert.deepEqual(thumbnails().map((thumb) => thumb.getAttribute('aria-pressed')), ['false', 'true', 'false']);
  app.click(app.button('Close', dialog));
  assert.equal(app.$('#characterQuickViewModal').classList.contains('is-open'), false);
  assert.equal(app.page.publicLibraryQuickViewCharacter, null);
});

test('a record without pictures, a failed record, and a late reply for a closed quick view', async () => {
  const plain = await openQuickView({ publicCharacterId: 'p', name: '', addCount: 4 });
  assert.equal(plain.$('#characterQuickViewTitle').textContent, 'Unnamed Character');
  assert.match(plain.$('#characterQuickViewDialog').textContent, /No Character Card images available\.[\s\S]*Added to 4 libraries[\s\S]*No tags added\.[\s\S]*No public description added\./);

  const failed = await openHome([{ id: 'gone', name: 'Gone' }]);
  failed.service.route('GET /api/public/gone', () => ({ status: 404, body: { ok: false, error: `No such <character>.` } }));
  failed.click(failed.$('.public-library-card'));
  await failed.settle();
  assert.equal(failed.$('#characterQuickViewTitle').textContent, 'Could Not Load Character');
  assert.equal(failed.$('.public-library-quick-view-error').textContent, 'No such <character>.');

  const late = await openHome([{ id: 'slow', name: 'Slow' }, { id: 'fast', name: 'Fast' }]);
  let release;
  late.service.route('GET /api/public/slow', () => new Promise((resolve) => { release = resolve; }));
  late.service.route('GET /api/public/fast', () => ({ body: { character: { publicCharacterId: 'fast', name: 'Fast' } } }));
  const [slowCard, fastCard] = late.$$('.public-library-card');
  slowCard.dispatchEvent(new late.page.window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  await late.settle();
  assert.equal(late.$('#characterQuickViewTitle').textContent, 'Slow', 'the list entry names the loading view');
  late.click(late.button('×') || late.$('.character-quick-view-close'));
  late.click(fastCard);
  await late.settle();
  release({ body: { character: { publicCharacterId: 'slow', name: 'Slow' } } });
  await late.settle();
  assert.equal(late.$('#characterQuickViewTitle').textContent, 'Fast');
});

test('the flag dialog names the character, refuses a short explanation and sends a trimmed one', async () => {
  const app = await openQuickView();
  const flagPath = 'POST /api/public/ava/flags';
  let answer = () => ({ body: { ok: true } });
  app.service.route(flagPath, () => answer());
  app.click(app.button('⚑ Report'));
  const overlay = app.$('#publicCharacterFlagOverlay');
  assert.equal(app.$('#publicCharacterFlagTitle').textContent, 'Flag ' + RECORD.name);
  assert.equal(app.document.activeElement, app.$('#publicCharacterFlagDetails'));
  assert.deepEqual(app.$$('#publicCharacterFlagReason option').map((option) => option.value),
    ['PROHIBITED_CONTENT', 'INCORRECT_RATING', 'COPYRIGHT_IP', 'REAL_PERSON_IMPERSONATION', 'BROKEN_MISLEADING', 'OTHER']);
  assert.equal(app.$('#publicCharacterFlagDetails').getAttribute('maxlength'), '4000');

  app.$('#publicCharacterFlagDetails').value = '  abcd   ';
  app.click(app.button('Submit Flag'));
  await app.settle();
  assert.deepEqual(app.dialogs, ['Please include a short explanation so moderators know what to review.']);
  assert.ok(!app.service.calls().includes(flagPath));

  answer = () => ({ status: 503, body: {} });
  app.$('#publicCharacterFlagReason').value = 'INCORRECT_RATING';
  app.$('#publicCharacterFlagDetails').value = '  abcde  ';
  app.click(app.button('Submit Flag'));
  await app.settle();
  assert.equal(app.dialogs.at(-1), 'Mirrowvale could not submit this flag.\n\nLibrary request failed (503).');
  assert.ok(overlay.isConnected, 'the dialog stays with its content');
  assert.equal(app.$('#publicCharacterFlagDetails').value, '  abcde  ');
  assert.equal(app.button('Submit Flag').disabled, false);

  answer = () => ({ body: { ok: true } });
  app.click(app.button('Submit Flag'));
  await app.settle();
  const sent = app.service.requests.filter((request) => request.method === 'POST').at(-1);
  assert.deepEqual(Object.entries(sent.body), [['reasonCategory', 'INCORRECT_RATING'], ['details', 'abcde'], ['reporterProfileId', 'profile-harbour-0001']]);
  assert.equal(app.dialogs.at(-1), 'Flag submitted. A Mirrowvale moderator will review this character.');
  assert.equal(overlay.isConnected, false);

  // A click beside the dialog closes it; a click inside does not.
  app.click(app.button('⚑ Report'));
  app.click(app.$('.public-character-flag-dialog'));
  assert.ok(app.$('#publicCharacterFlagOverlay'));
  app.click(app.$('#publicCharacterFlagOverlay'));
  assert.equal(app.$('#publicCharacterFlagOverlay'), null);
});

test('a flag text longer than the limit is sent cut to 4,000 characters', async () => {
  const { buildPublicCharacterFlag } = await import('../../ui/desktop/scripts/online/public-character-flag.js');
  assert.equal(buildPublicCharacterFlag('OTHER', ' ' + 'x'.repeat(4005), ' p ').details.length, 4000);
  assert.equal(buildPublicCharacterFlag('OTHER', 'x'.repeat(4000), ' p ').details.length, 4000);
  assert.equal(buildPublicCharacterFlag('OTHER', 'x', ' p ').reporterProfileId, 'p');
});
