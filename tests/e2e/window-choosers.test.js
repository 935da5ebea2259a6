// The import file choosers of the real window, as a person uses them: the system's own
// dialog lists the app's exchange files beside plain JSON, and picking one imports it.
// Under WebDriver the web view hands every file chooser to the driver, which dismisses it,
// so this run of the app is a plain one, clicked and typed into through the X display at
// the places a WebDriver run of the same page measured first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAMS, freshHome, homeEnv, libraryFile, startProgram, waitFor } from './support.js';
import { startSession } from './window-session.js';
import { chooseFile, clickAt, screenshotDisplay, waitForWindow, windowGone, windowOrigin, xdotool } from './x11.js';
import { PROFILE, writeExchangeFiles } from './exchange-fixture.js';

const RAIL = (name) => `.sidebar-nav-button[data-sidebar-page="${name}"]`;
const BUTTON = (name) => `//button[normalize-space()=${JSON.stringify(name)}]`;

// What each import clicks, in order: the page to go to, then the control that opens the
// chooser.
const IMPORTS = [
  { kind: 'character', steps: [{ css: RAIL('import') }], imported: (library) => library.characters.map((c) => c.name) },
  { kind: 'scenario', steps: [{ css: RAIL('scenarios') }, { xpath: BUTTON('Import Scenario') }], imported: (library) => library.scenarios.map((s) => s.name) },
  { kind: 'lorebook', steps: [{ css: RAIL('lorebooks') }, { xpath: BUTTON('Import Lorebook') }], imported: (library) => library.lorebooks.map((l) => l.name) },
];
const NAMES = { character: 'Ava Marlow', scenario: 'Snowbound Cabin', lorebook: 'Harbour Lore' };

function writeEmptyLibrary(home) {
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ profile: PROFILE }));
  return file;
}

// The centre of every step's control in a WebDriver run of the same page and window size.
async function measureSteps(t) {
  const home = freshHome(t);
  writeEmptyLibrary(home);
  const window = await startSession(t, home);
  await waitFor(() => window.run('return Boolean(document.querySelector("#page .home-page"));'), 'Home');
  const centres = [];
  for (const { steps } of IMPORTS) {
    for (const step of steps) {
      const using = step.css ? 'css selector' : 'xpath';
      const element = Object.values(await window.call('POST', '/element', { using, value: step.css || step.xpath }))[0];
      const rect = await window.call('GET', `/element/${element}/rect`);
      centres.push({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });
      // The import entry only opens a chooser, which WebDriver dismisses; other steps
      // lead to the page the next step is on.
      if (step.css !== RAIL('import')) await window.call('POST', `/element/${element}/click`, {});
    }
  }
  await window.end();
  return centres;
}

test('the import choosers list the app\'s exchange files and import each of them', async (t) => {
  const centres = await measureSteps(t);

  const home = freshHome(t);
  const file = writeEmptyLibrary(home);
  // The files lie where exports land, the download folder, where the chooser opens.
  const folder = path.join(home, 'Downloads');
  const files = writeExchangeFiles(folder);
  fs.writeFileSync(path.join(folder, 'Bo.json'), '{}');
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not an exchange file');
  const before = fs.statSync(file).mtimeMs;
  const app = startProgram(t, PROGRAMS.app, [], homeEnv(home));
  const windowId = await waitForWindow('Mirrowvale');
  await waitFor(() => fs.statSync(file).mtimeMs !== before, 'the boot save');
  // The page paints a moment after its boot save.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const origin = await windowOrigin(windowId);

  let step = 0;
  for (const { kind, steps, imported } of IMPORTS) {
    for (let i = 0; i < steps.length; i += 1, step += 1) {
      await clickAt(origin.x + centres[step].x, origin.y + centres[step].y);
      if (i < steps.length - 1) await new Promise((resolve) => setTimeout(resolve, 700));
    }
    const chooser = await waitForWindow('Choose a File');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await screenshotDisplay(`window-chooser-${kind}.png`);
    await chooseFile(chooser, path.basename(files[kind]));
    await waitFor(() => windowGone(chooser), 'the chooser to close');
    await waitFor(() => imported(JSON.parse(fs.readFileSync(file, 'utf8'))).includes(NAMES[kind]), `the ${kind} in the library`);
    // The import ends in its alert, which Enter answers.
    await new Promise((resolve) => setTimeout(resolve, 700));
    await screenshotDisplay(`window-imported-${kind}.png`);
    await xdotool('windowfocus', '--sync', windowId);
    await xdotool('key', 'Return');
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  const library = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual([library.characters.length, library.scenarios.length, library.lorebooks.length], [1, 1, 1]);
  assert.equal(library.lorebooks[0].entries.length, 2);
  await app.stop();
});
