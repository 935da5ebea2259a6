// The real page in headless Chromium against the real command bodies of the test host.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { MIRROWVALE_VERSION } from '../support/version.js';
import { freshHome, libraryFile, startTestHost, request, waitFor } from './support.js';
import { openPage } from './suite-browser.js';

test('the page boots against the real native side and calls its commands', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const page = await openPage(t);
  await page.goto(host.url + '/');

  await waitFor(() => fs.existsSync(libraryFile(home)), 'the boot save');
  const loaded = await page.evaluate(() => window.__MIRROWVALE__.core.invoke('load_app_data'));
  assert.equal(loaded.exists, true);
  assert.deepEqual(loaded.characters, []);

  const refused = await page.evaluate(() =>
    window.__MIRROWVALE__.core.invoke('Load_App_Data').then(() => 'resolved', (error) => String(error)));
  assert.equal(refused, 'Command Load_App_Data not found');
});

test('the version written in CMake reaches the markup the build embeds and the native identity', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const markup = await (await fetch(host.url + '/', { signal: AbortSignal.timeout(20000) })).text();
  assert.ok(markup.includes(`data-compact-version="v${MIRROWVALE_VERSION}">Mirrowvale v${MIRROWVALE_VERSION}<`));
  assert.equal(markup.includes('@MIRROWVALE_VERSION@'), false);
  const asked = await request(host.url + '/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'get_mirrowvale_version', args: {} }) });
  assert.deepEqual(asked.body, { ok: MIRROWVALE_VERSION });
});

test('an event sent before the page is ready reaches its listener', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const sent = await request(host.url + '/__emit', {
    // A name no page module listens for: the page's own listeners (Remote Access's among
    // them) would take an event of theirs before the test's listener is there.
    method: 'POST', body: JSON.stringify({ event: 'test-event-before-ready', payload: { requestId: 'pair-1' } }),
  });
  assert.equal(sent.status, 200);

  const page = await openPage(t);
  await page.goto(host.url + '/');
  const received = await page.evaluate(() => new Promise((resolve) => {
    window.__MIRROWVALE__.event.listen('test-event-before-ready', (event) => resolve(event.payload));
  }));
  assert.deepEqual(received, { requestId: 'pair-1' });
});

test('a call whose arguments cannot be read is answered with the reason, and later calls go on', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const page = await openPage(t);
  const sent = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/__bridge')) sent.push({ body: request.postData(), headers: request.headers() });
  });
  await page.goto(host.url + '/');
  await waitFor(() => fs.existsSync(libraryFile(home)), 'the boot save');

  const refused = await page.evaluate(() => {
    const deep = JSON.parse('['.repeat(200) + ']'.repeat(200));
    return window.__MIRROWVALE__.core.invoke('save_app_data', { data: { characters: [deep] } })
      .then(() => 'saved', (error) => String(error));
  });
  assert.match(refused, /^Mirrowvale could not read the call save_app_data from its page: recursion limit exceeded at line 1 column \d+$/);
  // The call's plain members come before its arguments, so the native side can always
  // tell which call a message it cannot read belongs to; the token travels in a header.
  const call = sent.map((request) => Object.assign(JSON.parse(request.body), { headers: request.headers }))
    .find((message) => message.cmd === 'save_app_data' && Array.isArray(message.args.data.characters[0]));
  assert.deepEqual(Object.keys(call).slice(0, 3), ['kind', 'cmd', 'args']);
  assert.match(call.headers['x-mirrowvale-token'], /^[0-9A-F]{32}$/);
  const loaded = await page.evaluate(() => window.__MIRROWVALE__.core.invoke('load_app_data'));
  assert.equal(loaded.exists, true);
});

test('the opener takes web and mail addresses only', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const page = await openPage(t);
  await page.goto(host.url + '/');
  const results = await page.evaluate(async () => {
    const open = (url) => window.__MIRROWVALE__.opener.openUrl(url).then(() => 'opened', (error) => String(error));
    return {
      https: await open('https://example.com/help'),
      mail: await open('mailto:help@example.com'),
      file: await open('file:///etc/passwd'),
      script: await open('javascript:alert(1)'),
    };
  });
  assert.equal(results.https, 'opened');
  assert.equal(results.mail, 'opened');
  assert.match(results.file, /^Mirrowvale could not open file:\/\/\/etc\/passwd: only mailto:/);
  assert.match(results.script, /^Mirrowvale could not open javascript:alert\(1\)/);
});

test('the page media load: the banner shows and the start-up video can play', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const page = await openPage(t);
  await page.goto(host.url + '/');
  const media = await page.evaluate(async () => {
    const banner = document.querySelector('.app-header-banner');
    await banner.decode();
    return new Promise((resolve) => {
      const video = document.createElement('video');
      video.muted = true;
      video.oncanplay = () => resolve({
        video: [video.videoWidth, video.videoHeight, Math.round(video.duration)],
        banner: banner.naturalWidth,
      });
      video.onerror = () => resolve({ error: video.error && video.error.code });
      video.src = 'video/mirrowvale-startup.mp4';
    });
  });
  assert.deepEqual(media, { video: [960, 540, 3], banner: 1024 });
});

test('a page of another origin that knows the token reaches neither the commands nor their answers', async (t) => {
  const home = freshHome(t);
  const host = await startTestHost(t, home);
  const other = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => other.close(resolve)));

  const page = await openPage(t);
  await page.goto(host.url + '/');
  await waitFor(() => fs.existsSync(libraryFile(home)), 'the boot save');
  const before = fs.readFileSync(libraryFile(home), 'utf8');
  const script = await (await fetch(host.url + '/__bridge.js', { signal: AbortSignal.timeout(20000) })).text();
  const token = /install\("([^"]+)"/.exec(script)[1];

  const elsewhere = await openPage(t);
  await elsewhere.goto(`http://127.0.0.1:${other.address().port}/`);
  const attempts = await elsewhere.evaluate(async ({ url, token }) => {
    const body = JSON.stringify({ kind: 'invoke', cmd: 'save_app_data', args: { data: { characters: [{ name: 'Intruder' }] } } });
    const tryFetch = (options) => fetch(url + '/__bridge', Object.assign({ method: 'POST', body }, options))
      .then((response) => `${response.type} ${response.status}`, (error) => `failed ${error.name}`);
    return {
      withToken: await tryFetch({ headers: { 'X-Mirrowvale-Token': token, 'Content-Type': 'application/json' } }),
      plainForm: await tryFetch({ mode: 'no-cors', headers: { 'Content-Type': 'text/plain' } }),
      load: await fetch(url + '/__bridge', { method: 'POST', headers: { 'X-Mirrowvale-Token': token }, body: '{"kind":"invoke","cmd":"load_app_data"}' })
        .then((response) => response.text(), (error) => `failed ${error.name}`),
    };
  }, { url: host.url, token });
  // The browser asks first whether another origin may send the token header, and the
  // host never says yes; a plain post without it is refused unread.
  assert.deepEqual(attempts, { withToken: 'failed TypeError', plainForm: 'opaque 0', load: 'failed TypeError' });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(fs.readFileSync(libraryFile(home), 'utf8'), before);
});
