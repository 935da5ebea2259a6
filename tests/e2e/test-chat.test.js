// The Test Chat beside Character Studio in Chromium, against the test host's real
// send_to_local_model and the engine stand-in, by clicks and typing only: an engine that
// repeats the greeting makes the repeat guard ask three times at rising temperatures and
// the least similar draft is shown; a reply still under way when the Test Chat is
// replaced never appears; nothing of a Test Chat reaches the library file. The screenshot
// is kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, saveScreenshot, startHostWithEngine, waitFor } from './support.js';
import { openPage } from './suite-browser.js';

const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001' };
const GREETING = 'The lantern light flickers across the harbour while gulls circle above the quiet wooden docks tonight.';
// About 0.93 like the greeting, and about 0.70: both repeat it too closely to be taken
// at once, the second less so.
const CLOSE = 'The lantern light flickers across the harbour while gulls circle above the quiet wooden docks this evening.';
const MID = 'The lantern light flickers across the harbour while gulls circle above, and *Ava turns* to study your face with open curiosity.';
const LATE = 'This late reply belongs to a Test Chat that has already ended.';
const STORED = {
  name: 'Ava', tags: ['detective'], personalityProfile: 'Calm, patient, notices everything.',
  scenario: 'A foggy night on the quay.', greeting: GREETING,
};

// The host with the engine stand-in and a library holding one character, and the page.
// Alerts are accepted and recorded.
async function openApp(t) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE, characters: [STORED], chats: [null] }));
  const control = path.join(home, 'engine-control.json');
  const log = path.join(home, 'engine.log');
  const url = await startHostWithEngine(t, home, { MIRROWVALE_STANDIN_CONTROL: control, MIRROWVALE_STANDIN_LOG: log });
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  // Counts the engine's answers the page has read. The count moves a task after the
  // bridge has read an answer, so whatever the page does with it has run by then.
  await page.addInitScript(() => {
    window.__engineAnswersRead = 0;
    const pageFetch = window.fetch;
    window.fetch = async (...args) => {
      const response = await pageFetch(...args);
      if (!String(args[1]?.body ?? '').startsWith('{"kind":"invoke","cmd":"send_to_local_model"')) return response;
      const read = response.text.bind(response);
      response.text = () => read().finally(() => setTimeout(() => { window.__engineAnswersRead += 1; }, 0));
      return response;
    };
  });
  const app = { page, file, dialogs: [] };
  page.on('dialog', async (dialog) => {
    app.dialogs.push({ type: dialog.type(), message: dialog.message() });
    await dialog.accept();
  });
  app.steer = (settings) => fs.writeFileSync(control, JSON.stringify(settings));
  // The stand-in may be writing its last line while the test reads: only whole lines count.
  app.requestBodies = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').slice(0, -1) : [])
    .map((line) => JSON.parse(line)).filter((event) => event.event === 'request').map((event) => JSON.parse(event.body));
  app.rail = (name) => page.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  app.button = (name) => page.getByRole('button', { name, exact: true });
  app.transcript = () => page.$$eval('#characterTestChatMessages .character-test-chat-message', (blocks) => blocks.map((block) => ({
    speaker: block.querySelector('.character-test-chat-speaker').textContent,
    text: block.querySelector('.character-test-chat-text').textContent.trim(),
  })));
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  return app;
}

async function openEditor(app) {
  const { page } = app;
  await app.rail('characters');
  await page.click('#page .character-card >> summary');
  await page.locator('#page .character-card').first().getByRole('button', { name: 'Edit', exact: true }).click();
  await page.waitForSelector('#characterTestChatContent .character-test-chat-message');
}

test('an engine that repeats the greeting gets three attempts at 0.80, 0.85 and 0.90; the least similar draft is shown', async (t) => {
  const app = await openApp(t);
  const { page } = app;
  const libraryBefore = fs.readFileSync(app.file, 'utf8');
  // The first attempt repeats the greeting word for word; the later ones come close to it.
  // "0.85" holds "0.8", so the longer temperatures are matched first.
  app.steer({
    reply: GREETING,
    when: [
      { bodyContains: '"temperature":0.85', reply: MID },
      { bodyContains: '"temperature":0.9', reply: CLOSE },
    ],
  });
  await openEditor(app);
  assert.deepEqual(await app.transcript(), [{ speaker: 'Ava', text: GREETING }]);

  // An edit of the draft reaches the prompt at once, unsaved.
  await page.click('[data-character-detail-row="personalityProfile"]');
  await page.fill('#characterDetailModalTextarea', 'Sharp-eyed and restless tonight.');
  await app.button('Save Field').click();
  await page.fill('#characterTestChatInput', '*steps onto the pier* Quiet night?');
  await page.press('#characterTestChatInput', 'Enter');
  await waitFor(async () => (await app.transcript()).length === 3, 'the chosen reply', 30000);

  assert.deepEqual(await app.transcript(), [
    { speaker: 'Ava', text: GREETING },
    { speaker: 'You', text: 'steps onto the pier Quiet night?' },
    { speaker: 'Ava', text: MID.replace('*Ava turns*', 'Ava turns') },
  ]);
  assert.equal(await page.textContent('#characterTestChatMessages .character-test-chat-message:last-child em'), 'Ava turns');
  assert.equal(await page.textContent('.character-test-chat-status'), 'Temporary test messages are discarded when you leave this page.');
  assert.deepEqual(app.dialogs, []);

  const bodies = app.requestBodies();
  assert.deepEqual(bodies.map((body) => body.temperature), [0.8, 0.85, 0.9]);
  for (const [position, body] of bodies.entries()) {
    const system = body.messages[0].content;
    assert.match(system, /^You are roleplaying as Ava inside Mirrowvale's temporary Character Test Chat\./);
    assert.match(system, /\n## Personality Profile\nSharp-eyed and restless tonight\.\n/);
    // Casual keeps the engine's temperature between 0.65 and 0.9, so the three pass as asked.
    assert.equal(body.model, 'casual');
    assert.equal(body.max_tokens, 700);
    assert.equal(system.includes('\n## Alternative Reply\n'), position > 0, `attempt ${position + 1}`);
    // The greeting is in the character reference, not a turn of its own.
    assert.deepEqual(body.messages.map((message) => message.role), ['system', 'user']);
    assert.match(body.messages[1].content, /### Newest User Message \(already completed\)\n\*steps onto the pier\* Quiet night\?$/);
  }
  saveScreenshot('test-chat.png', await page.screenshot());

  // Nothing of the Test Chat was written: the library file is as it was.
  assert.equal(fs.readFileSync(app.file, 'utf8'), libraryBefore);
});

test('a reply still under way when the Test Chat is replaced never appears', async (t) => {
  const app = await openApp(t);
  const { page } = app;
  // The engine holds its answer until the test lets it go.
  app.steer({ hold: true, reply: LATE });
  await openEditor(app);
  await page.fill('#characterTestChatInput', 'Are you there?');
  await app.button('Send Test Message').click();
  await page.waitForSelector('#characterTestChatContent .character-test-chat-status.is-thinking');
  await waitFor(() => app.requestBodies().length === 1, 'the request to reach the engine');
  // While the reply is fetched the whole panel is locked, Reset Test included, so the
  // Test Chat is replaced by opening the editor anew.
  assert.equal(await app.button('Reset Test').isDisabled(), true);
  assert.equal(await app.button('Testing...').isDisabled(), true);
  await app.rail('create');
  await page.waitForSelector('.character-editor-main h2:has-text("Create Character")');
  assert.match(await page.textContent('#characterTestChatMessages'), /^Add Character Details, then send a message/);

  // Only now does the engine answer; the page reads the reply and drops it.
  app.steer({ reply: LATE });
  await page.waitForFunction(() => window.__engineAnswersRead === 1, null, { timeout: 30000 });
  assert.equal((await page.textContent('#page')).includes(LATE), false);
  assert.match(await page.textContent('#characterTestChatMessages'), /^Add Character Details, then send a message/);
  assert.equal(await page.textContent('.character-test-chat-status'), 'Temporary test messages are discarded when you leave this page.');
  assert.equal(await app.button('Send Test Message').isDisabled(), false);
  assert.deepEqual(app.dialogs, []);
  assert.equal(fs.readFileSync(app.file, 'utf8').includes('Are you there?'), false);
});
