// The page's content policy in Chromium against the test host: hostile library text that
// reaches the page's markup unescaped runs nothing, and stored image addresses that are
// not data URLs never make the page fetch anything.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { freshHome, libraryFile, startTestHost, waitFor } from './support.js';
import { openContext } from './suite-browser.js';

const HOSTILE_NAME = '<img src=x onerror="window.__pwned=1">';
const HOSTILE_MESSAGE = 'Hello <script>window.__pwned=2</script> there';

function writeLibrary(home, library) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(Object.assign({
    personas: [], scenarios: [], lorebooks: [],
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  }, library)));
}

async function openPage(t, home) {
  const host = await startTestHost(t, home);
  const page = await (await openContext(t)).newPage();
  await page.addInitScript(() => {
    localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false');
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
    });
  });
  await page.goto(host.url + '/');
  await page.waitForSelector('#page .home-page');
  return page;
}

const startChat = (page, index) =>
  page.evaluate(async (i) => (await import('/scripts/chat/character-chats.js')).startChat(i), index);

test('hostile library text forced into the markup runs nothing and the policy reports it', async (t) => {
  const home = freshHome(t);
  writeLibrary(home, {
    characters: [{ name: HOSTILE_NAME, greeting: HOSTILE_MESSAGE }],
    chats: [{ activeChatId: 'chat-1', conversations: [{ id: 'chat-1', title: 'One', messages: [{ role: 'character', text: HOSTILE_MESSAGE }] }] }],
  });
  const page = await openPage(t, home);

  // Both ways markup can carry script: a handler attribute, and a script element parsed
  // the way that runs it.
  await page.evaluate(async () => {
    const { characters, chats } = await import('/scripts/library/library-state.js');
    const area = document.getElementById('page');
    area.innerHTML = characters[0].name;
    area.append(document.createRange().createContextualFragment(chats[0].conversations[0].messages[0].text));
  });
  const violations = await waitFor(async () => {
    const seen = await page.evaluate(() => window.__violations);
    return seen.some((v) => v.startsWith('script-src-attr')) && seen.some((v) => v.startsWith('script-src-elem')) && seen;
  }, 'the policy violations');
  assert.ok(violations.length >= 2, JSON.stringify(violations));
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // The page's own rendering shows the same text as text.
  await startChat(page, 0);
  await page.waitForSelector('#page .chat-page');
  assert.equal(await page.textContent('.chat-header-name'), HOSTILE_NAME);
  assert.match(await page.textContent('#chatMessages .chat-message-text'), /<script>window\.__pwned=2<\/script>/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('stored image addresses that are not data URLs make no request, and the policy refuses a forced http: image', async (t) => {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { 'Content-Type': 'image/png' });
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  const base = `http://127.0.0.1:${server.address().port}`;

  const home = freshHome(t);
  writeLibrary(home, {
    characters: [
      { name: 'Web', imageData: `${base}/card.png`, imageDataList: [`${base}/card.png`, `https://127.0.0.1:${server.address().port}/second.png`] },
      { name: 'Local', imageData: 'file:///etc/hosts' },
      { name: 'Relative', images: ['avatar.png', 'javascript:alert(1)'] },
    ],
    chats: [],
    personas: [{ id: 'persona-1', name: 'Me', imageData: `${base}/persona.png` }],
  });
  const page = await openPage(t, home);
  for (const index of [0, 1, 2]) {
    await startChat(page, index);
    await page.waitForSelector(`#page .chat-page`);
    assert.equal(await page.$('img.chat-avatar'), null, 'no avatar image for character ' + index);
    assert.equal(await page.textContent('.chat-avatar-placeholder'), 'No Image');
  }
  const stored = JSON.parse(fs.readFileSync(libraryFile(home), 'utf8'));
  assert.deepEqual(stored.characters.map((character) => [character.imageData, character.imageDataList]),
    [['', []], ['', []], ['', []]]);
  assert.equal(stored.personas[0].imageData, '');

  // Even an http: address forced into the markup is refused by the policy before any
  // request leaves (the browser refuses file: addresses of a web page by itself).
  await page.evaluate((address) => {
    document.getElementById('page').innerHTML = `<img src="${address}/forced.png"><img src="file:///etc/hosts">`;
  }, base);
  await waitFor(async () => (await page.evaluate(() => window.__violations)).includes(`img-src ${base}/forced.png`),
    'the img-src violation');
  assert.deepEqual(requests, []);
});
