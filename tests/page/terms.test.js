'use strict';
// The Terms & Policies window, its documents and the Bug Report entry, on the page's real
// markup.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts } = require('./support/page-scripts');

const SCRIPTS = ['shell/page-state.js', 'shell/markdown.js', 'shell/terms-documents.js', 'shell/terms.js'];

// Menu order: [document key, tab element].
const TABS = [
  ['license', 'termsDocumentTabLicense'],
  ['acceptableUse', 'termsDocumentTabAcceptableUse'],
  ['privacy', 'termsDocumentTabPrivacy'],
  ['creatorRights', 'termsDocumentTabCreatorRights'],
];

function loadTermsPage(setup) {
  const window = loadPageScripts(SCRIPTS, { page: true, inlineHandlers: true, setup });
  window.initializeTermsModal();
  return window;
}

const byId = (window, id) => window.document.getElementById(id);
const railTermsEntry = (window) => window.document.querySelector('[onclick="openTermsModal()"]');
const documentTitle = (window, key) => window.eval('TERMS_DOCUMENTS')[key].title;
const shownHeading = (window) => byId(window, 'termsDocumentContent').querySelector('h1').textContent;
const isOpen = (window) => byId(window, 'termsModal').classList.contains('is-open');

function tabStates(window) {
  return TABS.map(([key, tabId]) => {
    const tab = byId(window, tabId);
    return [key, tab.classList.contains('is-selected'), tab.getAttribute('aria-current')];
  });
}

function expectedTabStates(shownKey) {
  return TABS.map(([key]) => [key, key === shownKey, key === shownKey ? 'page' : 'false']);
}

function pressEscape(window) {
  const event = new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  window.document.body.dispatchEvent(event);
  return event;
}

function clickOn(window, element) {
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
}

test('the menu offers the documents in their order, each tab labelled with its title', () => {
  const window = loadTermsPage();
  const tabs = Array.from(window.document.querySelectorAll('.terms-menu .terms-document-tab'));
  assert.deepEqual(tabs.map((tab) => tab.id), TABS.map(([, tabId]) => tabId));
  assert.deepEqual(Array.from(window.eval('Object.keys(TERMS_DOCUMENTS)')), TABS.map(([key]) => key));
  for (const [key, tabId] of TABS) assert.equal(byId(window, tabId).textContent, documentTitle(window, key));
});

for (const [key] of TABS) {
  test(`the ${key} document has a title heading, version line and ruled sections within its length`, () => {
    const window = loadTermsPage();
    const { title, content } = window.eval('TERMS_DOCUMENTS')[key];
    assert.ok(content.length >= 4000 && content.length <= 9000, `${content.length} characters`);

    const rendered = window.document.createElement('div');
    rendered.innerHTML = window.renderMarkdown(content);
    const blocks = Array.from(rendered.children);
    assert.equal(blocks[0].tagName, 'H1');
    assert.equal(blocks[0].textContent, title);
    assert.match(blocks[1].textContent, /^Version \S+ · Effective date: \d{1,2} \w+ \d{4}$/);

    const sectionHeadings = blocks.slice(1).filter((block) => block.tagName === 'H1');
    assert.ok(sectionHeadings.length >= 5, `${sectionHeadings.length} sections`);
    for (const heading of sectionHeadings) assert.equal(heading.previousElementSibling.tagName, 'HR', heading.textContent);
    assert.equal(rendered.querySelectorAll('hr').length, sectionHeadings.length);
    // Markers the page's Markdown did not turn into markup would show up as text.
    assert.doesNotMatch(rendered.textContent, /[*_`#]/);
  });
}

test('the window opens on the first document, with the focus in the dialog', () => {
  const window = loadTermsPage();
  assert.equal(isOpen(window), false);
  railTermsEntry(window).click();
  assert.equal(isOpen(window), true);
  assert.equal(byId(window, 'termsModal').getAttribute('aria-hidden'), 'false');
  assert.equal(window.document.activeElement, byId(window, 'termsDialog'));
  assert.equal(shownHeading(window), documentTitle(window, 'license'));
  assert.deepEqual(tabStates(window), expectedTabStates('license'));
});

for (const [key, tabId] of TABS) {
  test(`the ${key} tab shows its document and is the only one marked`, () => {
    const window = loadTermsPage();
    railTermsEntry(window).click();
    byId(window, tabId).click();
    assert.equal(shownHeading(window), documentTitle(window, key));
    assert.deepEqual(tabStates(window), expectedTabStates(key));
    assert.equal(isOpen(window), true);
  });
}

test('reopening shows the document last chosen', () => {
  const window = loadTermsPage();
  railTermsEntry(window).click();
  byId(window, 'termsDocumentTabPrivacy').click();
  window.document.querySelector('.terms-close').click();
  assert.equal(isOpen(window), false);
  assert.equal(byId(window, 'termsModal').getAttribute('aria-hidden'), 'true');

  railTermsEntry(window).click();
  assert.equal(shownHeading(window), documentTitle(window, 'privacy'));
  assert.deepEqual(tabStates(window), expectedTabStates('privacy'));
});

test('opening with a known key shows that document; with an unknown one, the last shown', () => {
  const window = loadTermsPage();
  window.openTermsModal('creatorRights');
  assert.equal(shownHeading(window), documentTitle(window, 'creatorRights'));
  window.closeTermsModal();
  window.openTermsModal('missing');
  assert.equal(shownHeading(window), documentTitle(window, 'creatorRights'));
  assert.deepEqual(tabStates(window), expectedTabStates('creatorRights'));
});

test('an unknown document key changes nothing', () => {
  const window = loadTermsPage();
  railTermsEntry(window).click();
  byId(window, 'termsDocumentTabAcceptableUse').click();
  const before = byId(window, 'termsDocumentContent').innerHTML;
  for (const key of ['missing', 'toString', '', undefined, null]) {
    window.selectTermsDocument(key);
    assert.equal(window.eval('activeTermsDocumentId'), 'acceptableUse', String(key));
    assert.equal(byId(window, 'termsDocumentContent').innerHTML, before, String(key));
    assert.deepEqual(tabStates(window), expectedTabStates('acceptableUse'), String(key));
  }
});

test('choosing a document scrolls the panel to its top, even the one already shown', () => {
  const window = loadTermsPage();
  railTermsEntry(window).click();
  const panel = window.document.querySelector('.terms-document-panel');
  for (const tabId of ['termsDocumentTabPrivacy', 'termsDocumentTabPrivacy']) {
    // jsdom does no layout, so a scroll position is put in place by hand.
    Object.defineProperty(panel, 'scrollTop', { value: 480, writable: true, configurable: true });
    byId(window, tabId).click();
    assert.equal(panel.scrollTop, 0);
  }
});

test('Escape closes the open window and gives the focus back to the Terms entry', () => {
  const window = loadTermsPage();
  railTermsEntry(window).focus();
  railTermsEntry(window).click();
  assert.equal(window.document.activeElement, byId(window, 'termsDialog'));

  const event = pressEscape(window);
  assert.equal(isOpen(window), false);
  assert.equal(event.defaultPrevented, true);
  assert.equal(window.document.activeElement, railTermsEntry(window));
  assert.equal(window.eval('lastTermsFocusedElement'), null);
});

test('Escape does nothing while the window is closed', () => {
  const window = loadTermsPage();
  const event = pressEscape(window);
  assert.equal(event.defaultPrevented, false);
  assert.equal(isOpen(window), false);
  assert.equal(byId(window, 'termsModal').getAttribute('aria-hidden'), 'true');
});

test('a click on the darkened area closes the window', () => {
  const window = loadTermsPage();
  railTermsEntry(window).click();
  clickOn(window, byId(window, 'termsModal'));
  assert.equal(isOpen(window), false);
});

const INSIDE_THE_DIALOG = [
  ['the dialog itself', (window) => byId(window, 'termsDialog')],
  ['the heading', (window) => byId(window, 'termsModalTitle')],
  ['a tab', (window) => byId(window, 'termsDocumentTabCreatorRights')],
  ['the document text', (window) => byId(window, 'termsDocumentContent').querySelector('p')],
];

for (const [name, target] of INSIDE_THE_DIALOG) {
  test(`a click on ${name} keeps the window open`, () => {
    const window = loadTermsPage();
    railTermsEntry(window).click();
    clickOn(window, target(window));
    assert.equal(isOpen(window), true);
  });
}

test('the bug-report address is an https address', () => {
  const window = loadTermsPage();
  assert.match(window.eval('BUG_REPORT_URL'), /^https:\/\/[^\s/]+\.[^\s/]+\//);
});

// Each row: [name, the page bridge or undefined, whether the page's own window opening is
// expected, whether a warning is expected].
const BUG_REPORT_CASES = [
  ['the desktop opener opens it', (calls) => ({ opener: { openUrl: async (url) => { calls.push(url); } } }), false, false],
  ['the desktop opener fails', (calls) => ({ opener: { openUrl: async (url) => { calls.push(url); throw new Error('not allowed'); } } }), true, true],
  ['the desktop opener throws at once', (calls) => ({ opener: { openUrl: (url) => { calls.push(url); throw new Error('broken'); } } }), true, true],
  ['the bridge has no opener', () => ({ core: {} }), true, false],
  ['the page runs outside the app', () => undefined, true, false],
];

for (const [name, makeBridge, expectWindowOpen, expectWarning] of BUG_REPORT_CASES) {
  test(`Bug Report when ${name}`, async () => {
    const openerCalls = [];
    const windowOpenCalls = [];
    const warnings = [];
    const window = loadTermsPage((window) => {
      const bridge = makeBridge(openerCalls);
      if (bridge) window.__MIRROWVALE__ = bridge;
      window.open = (...args) => { windowOpenCalls.push(args); return null; };
      window.console.warn = (...args) => { warnings.push(args); };
    });
    const url = window.eval('BUG_REPORT_URL');

    await window.openBugReport();

    const bridge = makeBridge([]);
    assert.deepEqual(openerCalls, bridge && bridge.opener ? [url] : []);
    assert.deepEqual(windowOpenCalls, expectWindowOpen ? [[url, '_blank', 'noopener,noreferrer']] : []);
    assert.equal(warnings.length, expectWarning ? 1 : 0);
    if (expectWarning) assert.equal(warnings[0][0], 'Could not open the bug-report channel through the desktop opener.');
  });
}

test('the rail entry "Bug Report" hands the address to the desktop opener', async () => {
  const openerCalls = [];
  const window = loadTermsPage((window) => {
    window.__MIRROWVALE__ = { opener: { openUrl: async (url) => { openerCalls.push(url); } } };
  });
  window.document.querySelector('[onclick="openBugReport()"]').click();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(openerCalls, [window.eval('BUG_REPORT_URL')]);
});
