// The Terms & Policies page, its documents and the Bug Report entry, on the page's real
// markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { settle } from './support/waits.js';

// Menu order: [document key, tab element].
const TABS = [
  ['license', 'termsDocumentTabLicense'],
  ['acceptableUse', 'termsDocumentTabAcceptableUse'],
  ['privacy', 'termsDocumentTabPrivacy'],
  ['creatorRights', 'termsDocumentTabCreatorRights'],
];

async function loadTermsPage(setup) {
  const page = await loadPage({ markup: true, setup });
  page.initializeTermsModal();
  return page;
}

const byId = (page, id) => page.document.getElementById(id);
const railTermsEntry = (page) => page.document.querySelector('[data-page-click="openTermsModal"]');
const documentTitle = (page, key) => page.TERMS_DOCUMENTS[key].title;
const shownHeading = (page) => byId(page, 'termsDocumentContent').querySelector('h1').textContent;
const isOpen = (page) => byId(page, 'termsModal').classList.contains('is-open');

function tabStates(page) {
  return TABS.map(([key, tabId]) => {
    const tab = byId(page, tabId);
    return [key, tab.classList.contains('is-selected'), tab.getAttribute('aria-current')];
  });
}

function expectedTabStates(shownKey) {
  return TABS.map(([key]) => [key, key === shownKey, key === shownKey ? 'page' : 'false']);
}

function pressEscape(page) {
  const event = new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  page.document.body.dispatchEvent(event);
  return event;
}

function clickOn(page, element) {
  element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
}

test('the menu offers the documents in their order, each tab labelled with its title', async () => {
  const page = await loadTermsPage();
  const tabs = Array.from(page.document.querySelectorAll('.terms-menu .terms-document-tab'));
  assert.deepEqual(tabs.map((tab) => tab.id), TABS.map(([, tabId]) => tabId));
  assert.deepEqual(Object.keys(page.TERMS_DOCUMENTS), TABS.map(([key]) => key));
  for (const [key, tabId] of TABS) assert.equal(byId(page, tabId).textContent, documentTitle(page, key));
});

for (const [key] of TABS) {
  test(`the ${key} document has a title heading, version line and ruled sections within its length`, async () => {
    const page = await loadTermsPage();
    const { title, content } = page.TERMS_DOCUMENTS[key];
    assert.ok(content.length >= 4000 && content.length <= 9000, `${content.length} characters`);

    const rendered = page.document.createElement('div');
    rendered.innerHTML = page.renderMarkdown(content);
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

test('the page opens on the first document, with the focus in the dialog', async () => {
  const page = await loadTermsPage();
  assert.equal(isOpen(page), false);
  railTermsEntry(page).click();
  assert.equal(isOpen(page), true);
  assert.equal(byId(page, 'termsModal').getAttribute('aria-hidden'), 'false');
  assert.equal(page.document.activeElement, byId(page, 'termsDialog'));
  assert.equal(shownHeading(page), documentTitle(page, 'license'));
  assert.deepEqual(tabStates(page), expectedTabStates('license'));
});

for (const [key, tabId] of TABS) {
  test(`the ${key} tab shows its document and is the only one marked`, async () => {
    const page = await loadTermsPage();
    railTermsEntry(page).click();
    byId(page, tabId).click();
    assert.equal(shownHeading(page), documentTitle(page, key));
    assert.deepEqual(tabStates(page), expectedTabStates(key));
    assert.equal(isOpen(page), true);
  });
}

test('reopening shows the document last chosen', async () => {
  const page = await loadTermsPage();
  railTermsEntry(page).click();
  byId(page, 'termsDocumentTabPrivacy').click();
  page.document.querySelector('.terms-close').click();
  assert.equal(isOpen(page), false);
  assert.equal(byId(page, 'termsModal').getAttribute('aria-hidden'), 'true');

  railTermsEntry(page).click();
  assert.equal(shownHeading(page), documentTitle(page, 'privacy'));
  assert.deepEqual(tabStates(page), expectedTabStates('privacy'));
});

test('opening with a known key shows that document; with an unknown one, the last shown', async () => {
  const page = await loadTermsPage();
  page.openTermsModal('creatorRights');
  assert.equal(shownHeading(page), documentTitle(page, 'creatorRights'));
  page.closeTermsModal();
  page.openTermsModal('missing');
  assert.equal(shownHeading(page), documentTitle(page, 'creatorRights'));
  assert.deepEqual(tabStates(page), expectedTabStates('creatorRights'));
});

test('an unknown document key changes nothing', async () => {
  const page = await loadTermsPage();
  railTermsEntry(page).click();
  byId(page, 'termsDocumentTabAcceptableUse').click();
  const before = byId(page, 'termsDocumentContent').innerHTML;
  for (const key of ['missing', 'toString', '', undefined, null]) {
    page.selectTermsDocument(key);
    assert.equal(page.activeTermsDocumentId, 'acceptableUse', String(key));
    assert.equal(byId(page, 'termsDocumentContent').innerHTML, before, String(key));
    assert.deepEqual(tabStates(page), expectedTabStates('acceptableUse'), String(key));
  }
});

test('choosing a document scrolls the panel to its top, even the one already shown', async () => {
  const page = await loadTermsPage();
  railTermsEntry(page).click();
  const panel = page.document.querySelector('.terms-document-panel');
  for (const tabId of ['termsDocumentTabPrivacy', 'termsDocumentTabPrivacy']) {
    // jsdom does no layout, so a scroll position is put in place by hand.
    Object.defineProperty(panel, 'scrollTop', { value: 480, writable: true, configurable: true });
    byId(page, tabId).click();
    assert.equal(panel.scrollTop, 0);
  }
});

test('Escape closes the open page and gives the focus back to the Terms entry', async () => {
  const page = await loadTermsPage();
  railTermsEntry(page).focus();
  railTermsEntry(page).click();
  assert.equal(page.document.activeElement, byId(page, 'termsDialog'));

  const event = pressEscape(page);
  assert.equal(isOpen(page), false);
  assert.equal(event.defaultPrevented, true);
  assert.equal(page.document.activeElement, railTermsEntry(page));
  assert.equal(page.lastTermsFocusedElement, null);
});

test('Escape does nothing while the page is closed', async () => {
  const page = await loadTermsPage();
  const event = pressEscape(page);
  assert.equal(event.defaultPrevented, false);
  assert.equal(isOpen(page), false);
  assert.equal(byId(page, 'termsModal').getAttribute('aria-hidden'), 'true');
});

test('a click on the darkened area closes the page', async () => {
  const page = await loadTermsPage();
  railTermsEntry(page).click();
  clickOn(page, byId(page, 'termsModal'));
  assert.equal(isOpen(page), false);
});

const INSIDE_THE_DIALOG = [
  ['the dialog itself', (page) => byId(page, 'termsDialog')],
  ['the heading', (page) => byId(page, 'termsModalTitle')],
  ['a tab', (page) => byId(page, 'termsDocumentTabCreatorRights')],
  ['the document text', (page) => byId(page, 'termsDocumentContent').querySelector('p')],
];

for (const [name, target] of INSIDE_THE_DIALOG) {
  test(`a click on ${name} keeps the page open`, async () => {
    const page = await loadTermsPage();
    railTermsEntry(page).click();
    clickOn(page, target(page));
    assert.equal(isOpen(page), true);
  });
}

test('the bug-report address is an https address', async () => {
  const page = await loadTermsPage();
  assert.match(page.BUG_REPORT_URL, /^https:\/\/[^\s/]+\.[^\s/]+\//);
});

// Each row: [name, the page bridge or undefined, whether the page's own page opening is
// expected, whether a warning is expected].
const BUG_REPORT_CASES = [
  ['the desktop opener opens it', (calls) => ({ opener: { openUrl: async (url) => { calls.push(url); } } }), false, false],
  ['the desktop opener fails', (calls) => ({ opener: { openUrl: async (url) => { calls.push(url); throw new Error('not allowed'); } } }), true, true],
  ['the desktop opener throws at once', (calls) => ({ opener: { openUrl: (url) => { calls.push(url); throw new Error('broken'); } } }), true, true],
  ['the bridge has no opener', () => ({ core: {} }), true, false],
  ['the page runs outside the app', () => undefined, true, false],
];

for (const [name, makeBridge, expectWindowOpen, expectWarning] of BUG_REPORT_CASES) {
  test(`Bug Report when ${name}`, async (t) => {
    const openerCalls = [];
    const windowOpenCalls = [];
    const warnings = [];
    t.mock.method(console, 'warn', (...args) => { warnings.push(args); });
    const page = await loadTermsPage((window) => {
      const bridge = makeBridge(openerCalls);
      if (bridge) window.__MIRROWVALE__ = bridge;
      window.open = (...args) => { windowOpenCalls.push(args); return null; };
    });
    const url = page.BUG_REPORT_URL;

    await page.openBugReport();

    const bridge = makeBridge([]);
    assert.deepEqual(openerCalls, bridge && bridge.opener ? [url] : []);
    assert.deepEqual(windowOpenCalls, expectWindowOpen ? [[url, '_blank', 'noopener,noreferrer']] : []);
    assert.equal(warnings.length, expectWarning ? 1 : 0);
    if (expectWarning) assert.equal(warnings[0][0], 'Could not open the bug-report channel through the desktop opener.');
  });
}

test('the rail entry "Bug Report" hands the address to the desktop opener', async () => {
  const bridge = fakeBridge({}, { opener: true });
  const page = await loadTermsPage(bridge.install);
  page.document.querySelector('[data-page-click="openBugReport"]').click();
  await settle();
  assert.deepEqual(bridge.opened, [page.BUG_REPORT_URL]);
});
