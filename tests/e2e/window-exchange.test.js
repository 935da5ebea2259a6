// Exports in the real window without an export folder, by clicks: each of the four lands
// in the user's download folder with the bytes Chromium's download of the same export
// has, a second export of a name gets a numbered name, and the alert names the saved file
// only once it is on disk. A download folder that cannot be written ends the export with
// the reason, and nothing but the page's own downloads is ever saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, waitFor } from './support.js';
import { startSession } from './window-session.js';
import { screenshotDisplay } from './x11.js';
import { exportAll, openApp, openCharacterDetails, writeExchangeLibrary } from './exchange-fixture.js';

const EXPORTED = {
  character: 'Ava Marlow was exported. Chats were not included in the export.',
  scenario: 'Snowbound Cabin was exported. Chats using this scenario were not included.',
  lorebook: 'Harbour Lore was exported.',
  chat: 'Chat was exported.',
};

// The export time is the one part of an exchange file that differs between two exports.
function withoutExportTime(bytes) {
  return Buffer.from(bytes.toString('utf8').replace(/"exportedAt": ?"[^"]*"/, '"exportedAt":""'));
}

async function openWindowApp(t) {
  const home = freshHome(t);
  writeExchangeLibrary(home);
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  window.rail = (name) => window.click(`.sidebar-nav-button[data-sidebar-page="${name}"]`);
  window.openCharacter = async () => {
    await window.rail('characters');
    await window.click('#page .character-card');
    await window.clickButton('View Full Character');
  };
  return { home, window };
}

// Opens the chat's actions menu with its button. On a busy machine the window has been seen
// to show the menu closed after the click, so the menu is looked at after each click, and a
// menu still closed a moment later is clicked open again, as a user would.
async function openChatActionsMenu(window) {
  const isOpen = () => window.run('return document.querySelector("#page .chat-actions-menu")?.hidden === false;');
  for (let tries = 0; tries < 3; tries += 1) {
    await window.click('[data-chat-action="toggleChatActionsMenu"]');
    const opened = await waitFor(isOpen, 'the chat actions menu', 1000).catch(() => false);
    if (opened && (await new Promise((resolve) => setTimeout(resolve, 300)).then(isOpen))) return;
  }
  throw new Error('the chat actions menu did not stay open');
}

// The same four exports by clicks in the window; the alert each one ended in.
async function exportFourInWindow(window) {
  const alerts = {};
  await window.openCharacter();
  alerts.character = await window.alertAfter(() => window.clickButton('Export Character'));
  await window.rail('scenarios');
  await window.click('#page .scenario-card');
  alerts.scenario = await window.alertAfter(() => window.clickButton('Export Scenario'));
  await window.rail('lorebooks');
  await window.click('#page .lorebook-card');
  alerts.lorebook = await window.alertAfter(() => window.clickButton('Export Lorebook'));
  await window.openCharacter();
  await window.clickButton('Start Chat');
  await openChatActionsMenu(window);
  alerts.chat = await window.alertAfter(() => window.clickButton('Export Chat'));
  return alerts;
}

// Chromium's downloads of the four exports, for the window's files to be compared with.
async function exportFourInChromium(t) {
  const app = await openApp(t);
  const download = async (name) => {
    const count = app.dialogs.length;
    const file = await app.download(name);
    await waitFor(() => app.dialogs.length > count, 'the export alert');
    return file;
  };
  const files = await exportAll(app, download);
  await openCharacterDetails(app, 0);
  await app.button('Start Chat').click();
  await app.page.waitForSelector('#page .chat-page');
  await app.page.click('[data-chat-action="toggleChatActionsMenu"]');
  files.chat = await download('Export Chat');
  return files;
}

test('exports without an export folder are saved in the download folder with the browser\'s bytes, never over a file', async (t) => {
  const reference = await exportFourInChromium(t);
  const { home, window } = await openWindowApp(t);
  const downloads = path.join(home, 'Downloads');

  const alerts = await exportFourInWindow(window);
  for (const [kind, file] of Object.entries(reference)) {
    const saved = path.join(downloads, path.basename(file));
    assert.equal(alerts[kind], `${EXPORTED[kind]}\n\nSaved to:\n${saved}`);
    assert.deepEqual(withoutExportTime(fs.readFileSync(saved)), withoutExportTime(fs.readFileSync(file)), kind);
  }

  // A second export of the same character keeps the first file and takes the next name;
  // its alert, open on the display, is the window's own.
  const first = fs.readFileSync(path.join(downloads, 'Ava_Marlow.mirrowvale'));
  await window.openCharacter();
  // The web view paints the new page a moment after the DOM holds it.
  await new Promise((resolve) => setTimeout(resolve, 700));
  await window.clickButton('Export Character');
  const again = await waitFor(window.alertText, 'the second export\'s alert');
  await screenshotDisplay('window-alert.png');
  await window.acceptAlert();
  assert.equal(again, `${EXPORTED.character}\n\nSaved to:\n${path.join(downloads, 'Ava_Marlow (1).mirrowvale')}`);
  assert.deepEqual(fs.readFileSync(path.join(downloads, 'Ava_Marlow.mirrowvale')), first);
  assert.deepEqual(fs.readdirSync(downloads).sort(), [
    'Ava_Marlow (1).mirrowvale', 'Ava_Marlow.mirrowvale', 'Ava_Marlow_Night_at_the_docks.txt',
    'Harbour_Lore.mirrowlore', 'Snowbound_Cabin.mirrowscenario',
  ], 'no temporary file is left behind');
});

// As root the system ignores a folder's permissions, so the folder is made read-only for
// the app by a read-only mount of its own, in a mount namespace of the driver's.
function readOnlyFolder(folder) {
  fs.mkdirSync(folder, { recursive: true });
  if (process.getuid() !== 0) {
    fs.chmodSync(folder, 0o555);
    return undefined;
  }
  const script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"';
  return (command, args) => ['unshare', ['-m', 'sh', '-c', script, folder, command, ...args]];
}

test('a download folder that cannot be written ends the export with the reason, and no success alert', async (t) => {
  const home = freshHome(t);
  writeExchangeLibrary(home);
  // The desktop's own setting names the folder, as `xdg-user-dir DOWNLOAD` reads it.
  const downloads = path.join(home, 'Saved Files');
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Saved Files"\n');
  const window = await startSession(t, home, undefined, { XDG_CONFIG_HOME: path.join(home, '.config') },
    { driverWrapper: readOnlyFolder(downloads) });
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');

  await window.click('.sidebar-nav-button[data-sidebar-page="scenarios"]');
  await window.click('#page .scenario-card');
  const message = await window.alertAfter(() => window.clickButton('Export Scenario'));
  assert.match(message, new RegExp(`^Mirrowvale could not write the exported file: could not create a file in ${downloads.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}: Read-only file system`));
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await window.alertText(), null, 'no success alert follows');
  assert.deepEqual(fs.readdirSync(downloads), []);
});

test('a page-made address the page jumps to is neither shown nor saved', async (t) => {
  const home = freshHome(t);
  writeExchangeLibrary(home);
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  await window.run('location.href = URL.createObjectURL(new Blob(["<h1>elsewhere</h1>"], { type: "text/html" })); return true;');
  await window.run('location.href = "data:text/html,<h1>elsewhere</h1>"; return true;');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.match(await window.call('GET', '/url'), /^mirrowvale:\/\/localhost\//);
  assert.equal(await window.run('return Boolean(document.querySelector("#page .home-page"));'), true);
  assert.equal(fs.existsSync(path.join(home, 'Downloads')), false);
});
