// A desktop page and a paired phone against the test host, for the browser tests of
// Remote Access: the host with the engine stand-in, the desktop page in one Chromium
// context with Remote Access started by its own buttons, and a phone in a second context
// (390 x 844, touch) on the phone server's loopback address; and the phone's controls the
// tests tap. Everything goes by clicks, taps and typing.
//
//   const remote = await openRemote(t, LIBRARY);
//   await pair(remote);                       // Pair on the phone, approved on the desktop
//   remote.desktopDialogs.answers.push(false); // the next desktop dialog is dismissed
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, libraryFile, request, startHostWithEngine, waitFor } from './support.js';
import { openContext } from './suite-browser.js';

export const REPLY = 'The lamps are lit. **Stay close.**';
export const PAIR_QUESTION = /^Allow this phone to pair with Mirrowvale Remote Access\?\n\nDevice: .+\n\nOnly approve a device you trust on your own network\.$/;

// Records a page's dialogs and answers them from `answers` (true accepts, false dismisses,
// text fills a prompt; accepted when empty).
export function answerDialogs(page) {
  const log = { dialogs: [], answers: [] };
  page.on('dialog', async (dialog) => {
    log.dialogs.push({ type: dialog.type(), message: dialog.message() });
    const answer = log.answers.length ? log.answers.shift() : true;
    try {
      if (answer === false) await dialog.dismiss();
      else await dialog.accept(typeof answer === 'string' ? answer : undefined);
    } catch (error) {
      // The page answered and went on; only the browser's confirmation of that can be
      // lost when a test closes its pages right after.
      if (!/has been closed/.test(error.message)) throw error;
    }
  });
  log.waitFor = (type, what) => waitFor(() => log.dialogs.find((dialog) => dialog.type === type && what.test(dialog.message)), `a ${type} ${what}`);
  return log;
}

// The host with the library (its engine stand-in answering `reply`), the desktop page with
// Remote Access started from its page by the rail and the Start button, and a phone context
// opened at the pairing link.
export async function openRemote(t, library, { reply = REPLY } = {}) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(library));
  const url = await startHostWithEngine(t, home, {
    MIRROWVALE_STANDIN_REPLY: reply,
    MIRROWVALE_REMOTE_BIND: '127.0.0.1',
    MIRROWVALE_REMOTE_PORT: '0',
    MIRROWVALE_REMOTE_LAN_ADDRESS: '127.0.0.1',
    MIRROWVALE_REMOTE_PAIRING_WAIT_MS: '15000',
    MIRROWVALE_REMOTE_REQUEST_WAIT_MS: '60000',
  });
  const desktopContext = await openContext(t, { viewport: { width: 1400, height: 900 } });
  const desktop = await desktopContext.newPage();
  await desktop.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const desktopDialogs = answerDialogs(desktop);
  await desktop.goto(url + '/');
  await desktop.waitForSelector('#page .home-page');
  // The desktop's boot save has rewritten the file before any phone change is looked at.
  await waitFor(() => fs.readFileSync(file, 'utf8') !== JSON.stringify(library), 'the boot save');

  await desktop.click('.sidebar-nav-button[data-sidebar-page="remote-access"]');
  await desktop.waitForSelector('#remoteAccessStatus');
  await desktop.locator('#remoteAccessActions').getByRole('button', { name: 'Start Remote Access', exact: true }).click();
  await desktop.waitForSelector('#remoteAccessStatus .remote-access-link');
  const pairingUrl = (await desktop.textContent('#remoteAccessStatus .remote-access-link')).trim();
  const status = (await request(url + '/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'remote_access_status', args: {} }) })).body.ok;
  assert.equal(pairingUrl, status.pairingUrl);
  assert.match(pairingUrl, /^http:\/\/127\.0\.0\.1:\d+\/?\?key=/);

  const phoneContext = await openContext(t, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  const phone = await phoneContext.newPage();
  const phoneDialogs = answerDialogs(phone);
  await phone.goto(pairingUrl);
  const remote = {
    url, home, file, desktop, phone, pairingUrl, status, desktopDialogs, phoneDialogs,
    origin: new URL(pairingUrl).origin,
    key: new URL(pairingUrl).searchParams.get('key'),
    stored: () => JSON.parse(fs.readFileSync(file, 'utf8')),
    content: () => phone.locator('#content').innerText(),
  };
  remote.storedChats = (index = 0) => (remote.stored().chats[index] || { conversations: [] }).conversations;
  remote.deviceId = () => phone.evaluate(() => localStorage.getItem('mirrowvale-companion-device'));
  return remote;
}

// Presses Pair on the phone and approves the desktop's dialog.
export async function pair(remote) {
  const { phone, desktopDialogs } = remote;
  await phone.locator('#pairButton').tap();
  const asked = await desktopDialogs.waitFor('confirm', PAIR_QUESTION);
  assert.match(asked.message, /Device: Mozilla/);
  await phone.waitForSelector('#appPanel:not(.hidden)');
  await phone.waitForSelector('#pairPanel.hidden', { state: 'attached' });
  await waitFor(async () => /Character Library/.test(await remote.content()), 'the library view');
}

// Opens a view from the phone's navigation drawer.
export async function openView(phone, name) {
  await phone.locator('#menuButton').tap();
  await phone.waitForSelector('#sideNav.open');
  await phone.locator(`#sideNav [data-page="${name}"]`).tap();
  await phone.waitForSelector('#sideNav:not(.open)', { state: 'attached' });
}

// The story drawer, opened from the action strip when a redraw has closed it.
export async function openDrawer(phone) {
  if (!(await phone.locator('#chatSidebar.mobile-open').count())) await phone.locator('#mobileStoryButton').tap();
  await phone.waitForSelector('#chatSidebar.mobile-open');
  await phone.waitForTimeout(400); // the slide-in
}

export async function closeDrawer(phone) {
  if (await phone.locator('#chatSidebar.mobile-open').count()) await phone.locator('#sidebarToggle').tap();
  await phone.waitForSelector('#chatSidebar:not(.mobile-open)', { state: 'attached' });
}

// A closed section of the drawer is opened by its heading before its field is used.
export async function showField(phone, section, field) {
  if (!(await phone.locator(field).isVisible())) await phone.locator('#chatSidebar').getByText(section, { exact: true }).first().tap();
  await phone.waitForSelector(field, { state: 'visible' });
}

