// The Shared Library on Home in the real window, against the service stand-in over HTTPS:
// the page's cross-origin calls from the app's own origin (with their preflights), the
// service's https pictures under the content policy, the quick view, the flag dialog and
// Add to Library, by clicks. Under WebDriver the window trusts the stand-in's certificate,
// which the test's own authority issued; a normal start trusts only the system's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, saveScreenshot, waitFor } from './support.js';
import { startSession } from './window-session.js';
import { startSharedLibraryStandin } from '../standins/shared-library/shared-library-standin.js';
import { PROFILE, control, publicCharacters } from './shared-library-fixture.js';

const CARD = (name) => `//div[contains(@class,"public-library-card")][.//*[contains(@class,"character-card-name") and starts-with(normalize-space(), ${JSON.stringify(name)})]]`;

async function openWindow(t, { trustStandin = true } = {}) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE }));
  const service = await startSharedLibraryStandin({ folder: path.join(home, 'authority') });
  t.after(() => service.close());
  await control(service, 'POST', '/__control', { characters: publicCharacters(service) });
  const window = await startSession(t, home, undefined, {
    MIRROWVALE_LIBRARY_API_BASE: service.url,
    MIRROWVALE_TEST_CA_FILE: service.caFile,
    ...(trustStandin ? { MIRROWVALE_TEST_SERVER_CERT_FILE: service.certificateFile } : {}),
  });
  const stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  return { window, service, stored };
}

test('the window lists the Shared Library, pages a quick view, sends a flag and adds a character', async (t) => {
  const { window, service, stored } = await openWindow(t);
  const cards = await waitFor(() => window.run(
    'const names = [...document.querySelectorAll("#publicLibraryContent .character-card-name")].map((name) => name.textContent);' +
    'return names.length === 4 && names;'), 'the four cards');
  assert.deepEqual(cards.slice(0, 3), ['Bram', `Wren "the 'Scout'"`, 'Cy']);
  // The service's pictures load under the policy; a plain-http one is never asked for.
  await waitFor(() => window.run(
    'const images = [...document.querySelectorAll("#publicLibraryContent img")];' +
    'return images.length === 3 && images.every((image) => image.complete && image.naturalWidth > 0);'), 'the card pictures');
  await new Promise((resolve) => setTimeout(resolve, 500));
  saveScreenshot('window-shared-library.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));

  await window.clickXpath(CARD('Wren'));
  await waitFor(() => window.run('return document.getElementById("publicLibraryQuickViewImageCount")?.textContent === "1 / 4";'), 'the quick view');
  await window.click('.character-quick-view-arrow.is-previous');
  assert.equal(await window.run('return document.getElementById("publicLibraryQuickViewImageCount").textContent;'), '4 / 4');
  await waitFor(() => window.run('return document.getElementById("publicLibraryQuickViewImage").naturalWidth > 0;'), 'the fourth picture');
  await new Promise((resolve) => setTimeout(resolve, 500));
  saveScreenshot('window-shared-library-quick-view.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));

  await window.click('button[aria-label="Report this character"]');
  await waitFor(() => window.run('return Boolean(document.getElementById("publicCharacterFlagOverlay"));'), 'the flag dialog');
  await window.click('#publicCharacterFlagReason option[value="COPYRIGHT_IP"]');
  await window.type('#publicCharacterFlagDetails', 'Looks copied.');
  await new Promise((resolve) => setTimeout(resolve, 300));
  saveScreenshot('window-shared-library-flag.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));
  assert.equal(await window.alertAfter(() => window.clickButton('Submit Flag')), 'Flag submitted. A Mirrowvale moderator will review this character.');

  assert.equal(await window.alertAfter(() => window.clickButton('Add to Library')), `Wren "the 'Scout'" was added to your local Character Library.`);
  const [copy] = stored().characters;
  assert.equal(copy.imageDataList.length, 4);
  assert.ok(copy.imageDataList.every((image) => image.startsWith('data:image/png;base64,')));
  assert.equal(copy.sourcePublicCharacterId, 'wren');

  // Every call came from the app's own origin; the JSON posts were asked about first.
  const { requests, preflights } = await control(service, 'GET', '/__control/requests');
  const calls = requests.filter((request) => request.path.startsWith('/api/'));
  assert.ok(calls.length >= 4, JSON.stringify(calls));
  assert.deepEqual([...new Set(calls.map((request) => request.origin))], ['mirrowvale://localhost']);
  const flag = calls.find((request) => request.path === '/api/public/wren/flags');
  assert.deepEqual(flag.body, { reasonCategory: 'COPYRIGHT_IP', details: 'Looks copied.', reporterProfileId: PROFILE.profileId });
  assert.ok(preflights.some((preflight) => preflight.path === '/api/public/wren/flags' && preflight.method === 'POST' &&
    preflight.origin === 'mirrowvale://localhost' && /content-type/i.test(preflight.headers)), JSON.stringify(preflights));
});

test('a service whose certificate the window does not trust is unavailable, and nothing reaches it', async (t) => {
  const { window, service } = await openWindow(t, { trustStandin: false });
  await waitFor(() => window.run('return Boolean(document.querySelector(".public-library-error"));'), 'the error');
  assert.equal(await window.run('return document.querySelector(".public-library-error strong").textContent;'), 'Shared Library unavailable.');
  const { requests } = await control(service, 'GET', '/__control/requests');
  assert.deepEqual(requests, []);
});
