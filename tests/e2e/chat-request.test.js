// A chat turn across page and native side: the real page assembles the request, the
// test host's real send_to_local_model brings up the stand-in engine (which records every
// body it gets), and a stand-in that keeps repeating itself gets the guard's three attempts.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, startHostWithEngine } from './support.js';
import { openPage } from './suite-browser.js';

const REPEATED = 'The cold rain keeps falling over the quiet harbour while Ava waits beside the old lantern and watches the dark water.';

const LIBRARY = {
  characters: [{ name: 'Ava', personalityProfile: 'Calm detective.', greeting: 'Hello there.' }],
  chats: [{
    activeChatId: 'chat-1',
    conversations: [{
      id: 'chat-1', title: 'Harbour', modelId: 'casual', reasoningEnabled: false,
      messages: [
        { role: 'character', text: REPEATED },
        { role: 'user', text: 'What do you see, {{char}}?' },
      ],
    }],
  }],
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
};

test('the page assembles the request and the guard asks three times when the engine repeats itself', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  const log = path.join(home, 'engine.log');
  const url = await startHostWithEngine(t, home, { MIRROWVALE_STANDIN_LOG: log, MIRROWVALE_STANDIN_REPLY: REPEATED });

  const page = await openPage(t);
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  const outcome = await page.evaluate(async () => {
    const { getCharacterReplyTemperature, requestFreshCharacterReply } = await import('/scripts/chat/model-call.js');
    const { getActiveConversation } = await import('/scripts/library/conversations.js');
    return {
      reply: await requestFreshCharacterReply(0, getActiveConversation(0), {}),
      temperatures: [0, 1, 2].map(getCharacterReplyTemperature),
    };
  });
  assert.equal(outcome.reply, REPEATED, 'with no better draft the first one is kept');

  const bodies = fs.readFileSync(log, 'utf8').trim().split('\n').map((line) => JSON.parse(line))
    .filter((event) => event.event === 'request').map((event) => JSON.parse(event.body));
  assert.equal(bodies.length, 3);
  // Casual without reasoning keeps temperatures between 0.65 and 0.9.
  const clamp = (value) => Math.min(0.9, Math.max(0.65, value));
  assert.deepEqual(bodies.map((body) => body.temperature), outcome.temperatures.map(clamp));
  for (const body of bodies) {
    assert.equal(body.model, 'casual');
    assert.equal(body.messages[0].role, 'system');
    assert.match(body.messages[0].content, /Ava/);
    assert.match(body.messages[0].content, /Calm detective\./);
    const last = body.messages[body.messages.length - 1];
    assert.equal(last.role, 'user');
    assert.match(last.content, /What do you see, \{\{char\}\}\?/);
  }
});
