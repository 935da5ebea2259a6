// The Terms & Policies window and the Bug Report entry of the navigation rail. The
// documents themselves are in terms-documents.js.

import { renderMarkdown } from './markdown.js';
import { TERMS_DOCUMENTS } from './terms-documents.js';

// Set per build: the maker's bug-report channel. This is the only place it is written.
/** @internal Exported for its tests. */
export const BUG_REPORT_URL = 'https://mirrowvale.app/bug-report';

// The document shown in the window, and the element that had the focus before it opened.
/** @internal Exported for its tests. */
export let activeTermsDocumentId = 'license';
/** @internal Exported for its tests. */
export let lastTermsFocusedElement = null;

// The menu's tab of each document, in menu order.
const TERMS_DOCUMENT_TABS = [
  ['license', 'termsDocumentTabLicense'],
  ['acceptableUse', 'termsDocumentTabAcceptableUse'],
  ['privacy', 'termsDocumentTabPrivacy'],
  ['creatorRights', 'termsDocumentTabCreatorRights'],
];

// Own keys only, so that a name such as "toString" is not taken for a document.
function isTermsDocumentId(documentId) {
  return typeof documentId === 'string' && Object.prototype.hasOwnProperty.call(TERMS_DOCUMENTS, documentId);
}

function isTermsModalOpen() {
  const modal = document.getElementById('termsModal');
  return Boolean(modal && modal.classList.contains('is-open'));
}

export function initializeTermsModal() {
  // The same function object is registered at most once, however often this runs.
  document.addEventListener('keydown', handleTermsModalKeydown);
}

// Acts only while the window is open, so the quick views keep their own Escape.
function handleTermsModalKeydown(event) {
  if (event.key !== 'Escape' || !isTermsModalOpen()) return;
  event.preventDefault();
  closeTermsModal();
}

export function openTermsModal(documentId) {
  const modal = document.getElementById('termsModal');
  const dialog = document.getElementById('termsDialog');
  if (!modal || !dialog) return;
  // While the window is open the focus is inside it; the element to return to stays
  // the one from before the first opening.
  if (!modal.classList.contains('is-open')) lastTermsFocusedElement = document.activeElement;
  if (isTermsDocumentId(documentId)) activeTermsDocumentId = documentId;
  selectTermsDocument(activeTermsDocumentId);
  modal.classList.add('is-open');
  modal.setAttribute('aria-hidden', 'false');
  dialog.focus();
}

export function closeTermsModal() {
  const modal = document.getElementById('termsModal');
  if (!modal || !modal.classList.contains('is-open')) return;
  modal.classList.remove('is-open');
  modal.setAttribute('aria-hidden', 'true');
  const previous = lastTermsFocusedElement;
  lastTermsFocusedElement = null;
  if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
}

export function selectTermsDocument(documentId) {
  const content = document.getElementById('termsDocumentContent');
  if (!isTermsDocumentId(documentId) || !content) return;
  activeTermsDocumentId = documentId;
  content.innerHTML = renderMarkdown(TERMS_DOCUMENTS[documentId].content);
  TERMS_DOCUMENT_TABS.forEach(function ([key, tabId]) {
    const tab = document.getElementById(tabId);
    if (!tab) return;
    const selected = key === documentId;
    tab.classList.toggle('is-selected', selected);
    tab.setAttribute('aria-current', selected ? 'page' : 'false');
  });
  // The panel around the text is what scrolls; a new document starts at its top.
  const panel = content.closest('.terms-document-panel') || content;
  panel.scrollTop = 0;
}

// Outside the app, or when the desktop opener refuses, the page's own window opening
// still gets the user to the channel.
export async function openBugReport() {
  const bridge = window.__MIRROWVALE__;
  const opener = bridge && bridge.opener;
  if (opener && typeof opener.openUrl === 'function') {
    try {
      await opener.openUrl(BUG_REPORT_URL);
      return;
    } catch (error) {
      console.warn('Could not open the bug-report channel through the desktop opener.', error);
    }
  }
  window.open(BUG_REPORT_URL, '_blank', 'noopener,noreferrer');
}
