// How the page is put together: every page function called by name is provided, and no markup the page holds or builds carries script.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DESKTOP_UI, SCRIPTS, loadPage, pageModuleFiles } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { openChatPage } from './support/chat-fixture.js';

const read = (file) => fs.readFileSync(file, 'utf8');
const scriptSources = () => pageModuleFiles().concat('boot/main.js').map((file) => [file, read(path.join(SCRIPTS, file))]);

// Every name the page calls through the page-function table: the controls of the markup
// (static and built), the boot steps, and the calls in the modules.
function namesCalledByName() {
  const names = new Set();
  const sources = [read(path.join(DESKTOP_UI, 'index.html')), ...scriptSources().map(([, text]) => text)];
  for (const text of sources) {
    for (const match of text.matchAll(/data-page-(?:click|change|dismiss|input|keydown)="(\w+)"/g)) names.add(match[1]);
    for (const match of text.matchAll(/callPageFunction\(\s*'(\w+)'/g)) names.add(match[1]);
  }
  const main = read(path.join(SCRIPTS, 'boot/main.js'));
  const steps = /const BOOT_STEPS = \[([^\]]*)\]/.exec(main);
  for (const match of steps[1].matchAll(/'(\w+)'/g)) names.add(match[1]);
  return names;
}

test('every page function called by name is provided', async () => {
  const page = await loadPage();
  const provided = new Set(Object.keys(page.PAGE_FUNCTIONS));
  const unknown = [...namesCalledByName()].filter((name) => !provided.has(name));
  assert.deepEqual(unknown, [], 'called by name but not provided');
});

test('a page function that is not provided fails loudly', async () => {
  const page = await loadPage();
  assert.throws(() => page.callPageFunction('showHomme'), /Mirrowvale has no page function named showHomme\./);
});

// Attribute names that would run script: event handlers, and addresses with a script scheme.
function scriptCarryingAttributes(root) {
  const found = [];
  for (const element of root.querySelectorAll('*')) {
    for (const attribute of element.attributes) {
      if (/^on/i.test(attribute.name)) found.push(`${element.tagName} ${attribute.name}`);
      if (/^\s*javascript:/i.test(attribute.value)) found.push(`${element.tagName} ${attribute.name}=javascript:`);
    }
  }
  return found;
}

test('the static markup has no inline script or handler, and loads one module', () => {
  const markup = read(path.join(DESKTOP_UI, 'index.html'));
  assert.deepEqual(markup.match(/\son[a-z]+\s*=/gi), null);
  const scripts = [...markup.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
  assert.deepEqual(scripts.map((match) => [match[1].trim(), match[2]]), [['type="module" src="scripts/boot/main.js"', '']]);
});

test('no module builds markup with a handler attribute', () => {
  const offenders = scriptSources()
    .filter(([, text]) => /\son[a-z]+=["'\\]/i.test(text))
    .map(([file]) => file);
  assert.deepEqual(offenders, []);
});

test('the pages the modules build carry no script either', async () => {
  const chat = await openChatPage();
  chat.page.showChat(0);
  chat.page.toggleStoryToolsSidebar();
  assert.deepEqual(scriptCarryingAttributes(chat.page.document), []);

  const page = await loadPage({ markup: true, setup: fakeBridge({}, { otherwise: () => Promise.reject('unreadable') }).install });
  await page.initializeMirrowvaleStorage();
  const section = page.document.createElement('section');
  section.innerHTML = page.buildMarkdownEditorSection('Notes', 'notes', 'text', 4, '', true, { inputAction: 'updateNotes', counterId: 'notesCounter' });
  page.document.body.append(section);
  assert.ok(page.document.querySelector('#page button'), 'the failure page is shown');
  assert.deepEqual(scriptCarryingAttributes(page.document), []);
});
