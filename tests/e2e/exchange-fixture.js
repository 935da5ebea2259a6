// What the exchange tests share: a library with a character of four images, a scenario, a
// lorebook and a chat, and the app on the test host in Chromium with the clicks that export
// each record.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, pngImage, startTestHost, waitFor } from './support.js';
import { openPage } from './suite-browser.js';
import {
  CHARACTER_EXCHANGE, LOREBOOK_EXCHANGE, SCENARIO_EXCHANGE, buildExchangeFileText, getExchangeFileName,
} from '../../ui/desktop/scripts/library/exchange-formats.js';

export const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001', creatorId: 'Quill' };
const pngData = (colour) => 'data:image/png;base64,' + pngImage(24, 24, () => colour).toString('base64');
export const IMAGES = [[200, 60, 60], [60, 200, 60], [60, 60, 200], [200, 200, 60]].map(pngData);
export const AVA = {
  name: 'Ava Marlow',
  tags: ['detective', 'harbour'],
  imageData: IMAGES[0],
  imageDataList: IMAGES,
  publicDescription: 'A *quiet* detective of the harbour.',
  gender: 'Female',
  contentRating: 'SFW',
  isFavorite: true,
  totalChats: 2,
  totalInteractions: 9,
  usageStatsVersion: 1,
  physicalDescription: 'Grey coat.',
  personalityProfile: 'Calm, patient.',
  scenario: 'The docks at night.',
  greeting: 'Evening.',
  extraDetails: '## Notes\nKeeps a ledger.',
  lorebookEnabled: true,
  lorebookId: 'lorebook-harbour',
  creatorProfileId: PROFILE.profileId,
  creatorId: '',
};
export const CABIN = { id: 'scenario-cabin', name: 'Snowbound Cabin', imageData: IMAGES[1], details: '## Premise\nA storm closes the pass — café lights flicker.' };
export const HARBOUR = {
  id: 'lorebook-harbour',
  name: 'Harbour Lore',
  imageData: IMAGES[2],
  entries: [
    { id: 'entry-1', name: 'Quay', keywords: 'quay', details: 'The quay floods at high tide.', priority: 1 },
    { id: 'entry-2', name: 'Lighthouse', keywords: 'light, lamp', details: 'Kept by <b>Old Tom</b>.', priority: 5 },
  ],
};

export const CHATS = {
  activeChatId: 'chat-docks',
  conversations: [{
    id: 'chat-docks',
    title: 'Night at the docks',
    messages: [
      { role: 'character', text: 'Evening.' },
      { role: 'user', text: 'Who runs the quay?\r\nAnd the lamp?' },
      { role: 'character', text: 'Old Tom.' },
    ],
  }],
};

// Writes the library of these tests into the app-data folder under `home`; its path.
export function writeExchangeLibrary(home) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE, characters: [AVA], chats: [CHATS], scenarios: [CABIN], lorebooks: [HARBOUR] }));
  return file;
}

export async function openApp(t) {
  const home = freshHome(t);
  const file = writeExchangeLibrary(home);
  const { url } = await startTestHost(t, home);
  const page = await openPage(t, { viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const app = { page, home, dialogs: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push(dialog.message());
    await dialog.accept();
  });
  app.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  app.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  // Clicks and waits for the alert the click ends in; returns its message.
  app.clickForDialog = async (click) => {
    const count = app.dialogs.length;
    await click();
    await waitFor(() => app.dialogs.length > count, 'an alert');
    return app.dialogs[count];
  };
  // Clicks a button that starts a download and keeps the file under its offered name.
  app.download = async (name) => {
    const [download] = await Promise.all([page.waitForEvent('download'), app.button(name).click()]);
    const target = path.join(home, 'downloads', download.suggestedFilename());
    fs.mkdirSync(path.dirname(target), { recursive: true });
    await download.saveAs(target);
    return target;
  };
  app.importFile = async (click, file) => {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), click()]);
    const count = app.dialogs.length;
    await chooser.setFiles(file);
    await waitFor(() => app.dialogs.length > count, 'the import alert');
    return app.dialogs[count];
  };
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  return app;
}

export async function openCharacterDetails(app, nth) {
  await app.rail('characters');
  await app.page.click(`#page .character-card >> nth=${nth}`);
  await app.page.waitForSelector('#characterQuickViewModal.is-open');
  await app.button('View Full Character').click();
  await app.page.waitForSelector('#page .ai-budget-panel');
}

export async function exportAll(app, write) {
  const { page } = app;
  await openCharacterDetails(app, 0);
  const character = await write('Export Character');
  await app.rail('scenarios');
  await page.click('#page .scenario-card >> nth=0');
  const scenario = await write('Export Scenario');
  await app.rail('lorebooks');
  await page.click('#page .lorebook-card >> nth=0');
  const lorebook = await write('Export Lorebook');
  return { character, scenario, lorebook };
}

export function readExchange(file) {
  const text = fs.readFileSync(file, 'utf8');
  assert.equal(text.charCodeAt(0) === 0xfeff, false, 'no byte order mark');
  assert.equal(text.endsWith('\n'), false, 'no final line break');
  return JSON.parse(text);
}

// The three records as the exchange files an export of them writes, into `folder`; their
// paths by kind.
export function writeExchangeFiles(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const { isFavorite, ...character } = AVA;
  const { id, ...scenario } = CABIN;
  const lorebook = { name: HARBOUR.name, imageData: HARBOUR.imageData, entries: HARBOUR.entries.map(({ id: entryId, ...entry }) => entry) };
  const write = (kind, record) => {
    const file = path.join(folder, getExchangeFileName(kind, record.name));
    fs.writeFileSync(file, buildExchangeFileText(kind, record, '2026-01-31T09:05:00.000Z'));
    return file;
  };
  return {
    character: write(CHARACTER_EXCHANGE, character),
    scenario: write(SCENARIO_EXCHANGE, scenario),
    lorebook: write(LOREBOOK_EXCHANGE, lorebook),
  };
}
