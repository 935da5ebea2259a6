// The Shared Library in Chromium through the test host, against the service stand-in
// over HTTPS with a throwaway authority (the browser context takes its certificate):
// the list with search, filters and sorts, the quick view's pager, the flag dialog, Add
// to Library with its pictures, a failed picture and a second copy, the submission of an
// own character and the status refresh on its card, and Home without the service.
// Screenshots are kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, saveScreenshot, startTestHost, waitFor } from './support.js';
import { openContext } from './suite-browser.js';
import { startSharedLibraryStandin } from '../standins/shared-library/shared-library-standin.js';
import { HOSTILE, PROFILE, control, publicCharacters } from './shared-library-fixture.js';

async function openApp(t, { characters = [], withService = true } = {}) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE, characters, chats: characters.map(() => null) }));
  let service = null;
  if (withService) {
    service = await startSharedLibraryStandin({ folder: path.join(home, 'authority') });
    t.after(() => service.close());
    await control(service, 'POST', '/__control', { characters: publicCharacters(service) });
  }
  const host = await startTestHost(t, home, service ? { MIRROWVALE_LIBRARY_API_BASE: service.url } : {});
  const context = await openContext(t, { viewport: { width: 1400, height: 900 }, ignoreHTTPSErrors: true });
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, service, dialogs: [], answers: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push(dialog.message());
    if (app.answers.length && app.answers.shift() === false) await dialog.dismiss();
    else await dialog.accept();
  });
  app.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  app.requests = async () => (await control(service, 'GET', '/__control/requests')).requests;
  app.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  app.waitForDialog = (count) => waitFor(() => app.dialogs.length >= count, 'dialog ' + count);
  app.cardNames = () => page.$$eval('#publicLibraryContent .character-card-name', (names) => names.map((name) => name.textContent));
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  return app;
}

test('Home lists, searches, filters and sorts the Shared Library; the quick view pages and the flag is sent', async (t) => {
  const app = await openApp(t);
  const { page } = app;
  await page.waitForSelector('#publicLibraryContent .public-library-card >> nth=3');
  assert.deepEqual(await app.cardNames(), ['Bram', `Wren "the 'Scout'"`, 'Cy', HOSTILE], 'most popular, ties newer first');
  assert.equal(await page.evaluate(() => window.__hostile), undefined, 'hostile text stays text');
  await page.waitForFunction(() => [...document.querySelectorAll('#publicLibraryContent img')].every((image) => image.complete && image.naturalWidth > 0));
  assert.equal(await page.locator('#publicLibraryContent .public-library-card').nth(3).locator('img').count(), 0, 'no plain http picture');
  saveScreenshot('shared-library-home.png', await page.screenshot());

  const sorts = [
    ['newest', ['Wren "the \'Scout\'"', 'Bram', 'Cy', HOSTILE]],
    ['oldest', [HOSTILE, 'Cy', 'Bram', 'Wren "the \'Scout\'"']],
    ['last24', ['Wren "the \'Scout\'"']],
  ];
  for (const [sort, expected] of sorts) {
    await page.selectOption('#publicLibrarySortFilter', sort);
    assert.deepEqual(await app.cardNames(), expected, sort);
  }
  await page.selectOption('#publicLibrarySortFilter', 'popular');
  await page.selectOption('#publicLibraryGenderFilter', 'male');
  assert.deepEqual(await app.cardNames(), ['Bram']);
  await page.selectOption('#publicLibraryGenderFilter', 'all');
  await page.selectOption('#publicLibraryContentRatingFilter', 'not-set');
  assert.deepEqual(await app.cardNames(), ['Cy', HOSTILE]);
  await page.selectOption('#publicLibraryContentRatingFilter', 'all');
  await page.click('#publicLibrarySearch');
  await page.keyboard.type('pine');
  assert.deepEqual(await app.cardNames(), [`Wren "the 'Scout'"`]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'publicLibrarySearch');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  assert.equal((await app.cardNames()).length, 4);

  // The quick view of a name with both kinds of quotes, paged with its controls.
  await page.locator('.public-library-card', { hasText: 'Wren' }).click();
  await page.waitForSelector('#publicLibraryQuickViewImageCount');
  assert.equal(await page.textContent('#characterQuickViewTitle'), `Wren "the 'Scout'"`);
  assert.equal(await page.textContent('#publicLibraryQuickViewImageCount'), '1 / 4');
  await page.click('.character-quick-view-arrow.is-previous');
  assert.equal(await page.textContent('#publicLibraryQuickViewImageCount'), '4 / 4');
  assert.match(await page.getAttribute('#publicLibraryQuickViewImage', 'src'), /\/images\/wren-4\.png$/);
  await page.click('.character-quick-view-arrow.is-next');
  await page.click('.character-quick-view-thumbnail >> nth=1');
  assert.equal(await page.textContent('#publicLibraryQuickViewImageCount'), '2 / 4');
  await page.waitForFunction(() => document.getElementById('publicLibraryQuickViewImage').naturalWidth > 0);
  assert.deepEqual(await page.$$eval('.character-quick-view-thumbnail', (all) => all.map((t) => t.classList.contains('is-active'))),
    [false, true, false, false]);
  // The thumbnails fade between states; the picture is taken once they have settled.
  await page.waitForFunction(() => getComputedStyle(document.querySelectorAll('.character-quick-view-thumbnail')[1]).opacity === '1');
  saveScreenshot('shared-library-quick-view.png', await page.screenshot());

  await page.click('button[aria-label="Report this character"]');
  await page.waitForSelector('#publicCharacterFlagOverlay');
  assert.equal(await page.textContent('#publicCharacterFlagTitle'), `Flag Wren "the 'Scout'"`);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'publicCharacterFlagDetails');
  await page.keyboard.type('  odd   ');
  saveScreenshot('shared-library-flag-dialog.png', await page.screenshot());
  await app.button('Submit Flag').click();
  await app.waitForDialog(1);
  assert.equal(app.dialogs[0], 'Please include a short explanation so moderators know what to review.');
  await page.selectOption('#publicCharacterFlagReason', { label: 'Copyright / Intellectual Property Concern' });
  await page.fill('#publicCharacterFlagDetails', '  Looks copied.  ');
  await app.button('Submit Flag').click();
  await app.waitForDialog(2);
  assert.equal(app.dialogs[1], 'Flag submitted. A Mirrowvale moderator will review this character.');
  assert.equal(await page.locator('#publicCharacterFlagOverlay').count(), 0);
  const flag = (await app.requests()).find((request) => request.path === '/api/public/wren/flags');
  assert.deepEqual(flag.body, { reasonCategory: 'COPYRIGHT_IP', details: 'Looks copied.', reporterProfileId: PROFILE.profileId });
  assert.equal(flag.contentType, 'application/json');
});

test('Add copies up to four pictures once, a failed picture adds nothing, a second copy is refused', async (t) => {
  const app = await openApp(t);
  const { page } = app;
  await page.waitForSelector('.public-library-card >> nth=3');

  // The third picture of Cy fails: nothing is added.
  await control(app.service, 'POST', '/__control', { characters: publicCharacters(app.service), routes: [{ method: 'GET', path: '/images/cy-3.png', status: 404, body: {} }] });
  await page.locator('.public-library-card', { hasText: 'Cy' }).click();
  await page.waitForSelector('#characterQuickViewDialog .character-quick-view-footer');
  await app.button('Add to Library').click();
  await app.waitForDialog(1);
  assert.equal(app.dialogs[0], 'Mirrowvale could not add this character to your library.\n\nCould not download one of the character images.');
  assert.equal((app.stored().characters || []).length, 0);
  await page.click('#characterQuickViewDialog .character-quick-view-close');

  await page.locator('.public-library-card', { hasText: 'Wren' }).click();
  await page.waitForSelector('#characterQuickViewDialog .character-quick-view-footer');
  await app.button('Add to Library').click();
  await app.waitForDialog(2);
  assert.equal(app.dialogs[1], `Wren "the 'Scout'" was added to your local Character Library.`);
  await page.waitForSelector('#page .character-library-page .character-card');
  const [copy] = app.stored().characters;
  assert.equal(copy.imageDataList.length, 4);
  assert.ok(copy.imageDataList.every((image) => image.startsWith('data:image/png;base64,')));
  assert.equal(new Set(copy.imageDataList).size, 4, 'four different pictures, in order');
  assert.deepEqual([copy.sourcePublicCharacterId, copy.creatorProfileId, copy.creatorId], ['wren', 'profile-author-000001', 'Fern']);
  const downloads = (await app.requests()).filter((request) => request.path.startsWith('/images/wren-'));
  assert.deepEqual(downloads.slice(-4).map((request) => request.path), [1, 2, 3, 4].map((n) => `/images/wren-${n}.png`));
  assert.ok((await app.requests()).some((request) => request.path === '/api/public/wren/add' && request.body.profileId === PROFILE.profileId));

  await app.rail('home');
  await page.waitForSelector('.public-library-card >> nth=3');
  assert.match(await page.locator('.public-library-card', { hasText: 'Wren' }).textContent(), /5Added/, 'the count came back');
  await page.locator('.public-library-card', { hasText: 'Wren' }).click();
  await page.waitForSelector('#characterQuickViewDialog .character-quick-view-footer');
  await app.button('Add to Library').click();
  await app.waitForDialog(3);
  assert.equal(app.dialogs[2], `Wren "the 'Scout'" is already in your local Character Library.`);
  assert.equal(app.stored().characters.length, 1);
});

test('a submission and the status refresh update the badge and the menu of the own card', async (t) => {
  const app = await openApp(t, { characters: [{ name: 'Ava', creatorProfileId: PROFILE.profileId, publicDescription: 'A detective.', tags: ['harbour'] }] });
  const { page } = app;
  await app.rail('characters');
  await page.click('.character-card-options-toggle');
  await app.button('Make Public').click();
  await app.waitForDialog(2);
  assert.match(app.dialogs[0], /^Submit Ava for Shared Library moderation\?/);
  assert.equal(app.dialogs[1], 'Ava was submitted for moderation.');
  assert.equal(await page.textContent('.character-publication-badge'), 'Pending Review');
  const stored = app.stored().characters[0];
  assert.equal(stored.publicationStatus, 'PENDING');
  const submission = (await app.requests()).find((request) => request.path === '/api/submissions');
  assert.equal(submission.body.creatorId, 'Quill');

  await control(app.service, 'POST', '/__control', {
    characters: publicCharacters(app.service),
    submissions: { [PROFILE.profileId]: [{ character_id: stored.publicCharacterId, status: 'NEEDS_CHANGES', moderation_reason: 'Please add a <b>greeting</b>.' }] },
  });
  await app.rail('home');
  await waitFor(() => app.stored().characters[0].publicationStatus === 'NEEDS_CHANGES', 'the refreshed status');
  await app.rail('characters');
  assert.equal(await page.textContent('.character-publication-badge'), 'Needs Changes');
  await page.click('.character-card-options-toggle');
  assert.equal(await app.button('Resubmit for Publication').isEnabled(), true);
  await page.keyboard.press('Escape');
  await page.click('#page .character-card .character-card-name');
  await page.waitForSelector('.character-quick-view-moderation-message');
  assert.equal(await page.textContent('.character-quick-view-moderation-message p'), 'Please add a <b>greeting</b>.');
});

test('without the service Home says so and the rest of the app works', async (t) => {
  const app = await openApp(t, { withService: false, characters: [{ name: 'Ava', creatorProfileId: PROFILE.profileId }] });
  const { page } = app;
  await page.waitForSelector('.public-library-error');
  assert.equal(await page.textContent('.public-library-error strong'), 'Shared Library unavailable.');
  assert.ok((await page.textContent('.public-library-error-text')).length > 0);
  saveScreenshot('shared-library-unavailable.png', await page.screenshot());
  await app.rail('characters');
  await page.click('#page .character-card .character-card-name');
  await page.waitForSelector('#characterQuickViewModal.is-open');
  assert.equal(await page.textContent('#characterQuickViewTitle'), 'Ava');
  assert.deepEqual(app.dialogs, []);
});
