// The Remote Access page: starts and stops the phone server, shows the pairing link with
// its QR code, copies the link and revokes the paired phone. The page shows what it read
// when it was opened, when a button last refreshed it, or when the user last answered a
// phone's pairing request; no timer refreshes it.

import { getDesktopInvoke } from '../shell/desktop-bridge.js';
import { describeError } from '../shell/error-text.js';
import { escapeHtml } from '../shell/markdown.js';
import { setSidebarActivePage } from '../shell/navigation-rail.js';

const INTRO_TEXT =
  'Use the full Mirrowvale companion interface from a phone, tablet, or another computer while models, chats, characters, Story Notes, Lorebooks, and all saves stay on this PC.';
const WARNING_TITLE = 'LAN-only full companion mode.';
const WARNING_TEXT =
  'Keep this for your own trusted phone on the same Wi-Fi network. The pairing QR code contains a private access key. Do not post or share it. Mirrowvale does not open router ports or expose llama-server.';
const CHECKING_TEXT = 'Checking Remote Access status...';
const OUTSIDE_APP_TEXT = 'Remote Access is available only in the Mirrowvale desktop app.';
const QR_ALT_TEXT = 'Mirrowvale phone pairing QR code';
const SVG_DATA_PREFIX = 'data:image/svg+xml;charset=utf-8,';

// `value` as escaped text for markup; nothing for a missing or empty value.
/** @internal Exported for its tests. */
export function escapeRemoteAttribute(value) {
  if (value === undefined || value === null || value === '') return '';
  return escapeHtml(String(value));
}

function buildRemoteAccessPanel() {
  return (
    '<section class="remote-access-panel">'
    + '<h2>Remote Access</h2>'
    + `<p class="home-intro">${escapeHtml(INTRO_TEXT)}</p>`
    + `<div class="remote-access-warning"><strong>${escapeHtml(WARNING_TITLE)}</strong> ${escapeHtml(WARNING_TEXT)}</div>`
    + `<div id="remoteAccessStatus" class="remote-access-status">${escapeHtml(CHECKING_TEXT)}</div>`
    + '<div id="remoteAccessActions" class="remote-access-actions"></div>'
    + '</section>'
  );
}

function buildOffStatus() {
  return '<strong>Remote Access is off.</strong><br>Start it to create a private pairing link for one phone on your local network.';
}

function buildOffActions() {
  return '<button type="button" data-page-click="startRemoteAccess">Start Remote Access</button>';
}

function buildQrImage(svgText) {
  const source = SVG_DATA_PREFIX + encodeURIComponent(svgText);
  return `<img class="remote-access-qr" alt="${escapeHtml(QR_ALT_TEXT)}" src="${escapeHtml(source)}">`;
}

function buildRunningStatus(status, qrMarkup) {
  const pairing =
    status.paired === true
      ? 'A phone is paired to this Mirrowvale session.'
      : 'No phone is paired yet. Scan the QR code and approve the request on this PC.';
  return (
    '<strong>Remote Access is running.</strong><br>'
    + pairing
    + '<br><br><strong>Pairing Link</strong>'
    + `<div class="remote-access-link">${escapeRemoteAttribute(status.pairingUrl)}</div>`
    + qrMarkup
  );
}

function buildRunningActions(paired) {
  return (
    '<button type="button" class="secondary-action-button" data-page-click="copyRemoteAccessLink">Copy Pairing Link</button>'
    + `<button type="button" class="secondary-action-button" data-page-click="revokeRemoteAccessDevice"${paired ? '' : ' disabled'}>Revoke Paired Phone</button>`
    + '<button type="button" class="chat-session-tab is-danger" data-page-click="stopRemoteAccess">Stop Remote Access</button>'
  );
}

function buildLoadFailure(error) {
  return `<strong>Remote Access could not load.</strong><br>${escapeHtml(describeError(error))}`;
}

// A QR code that cannot be made leaves the page without the image; the link beside it
// pairs a phone just as well.
async function loadQrMarkup(invoke) {
  try {
    return buildQrImage(String(await invoke('remote_access_qr_svg')));
  } catch (error) {
    console.warn('Mirrowvale could not load the pairing QR code.', error);
    return '';
  }
}

export async function showRemoteAccess() {
  setSidebarActivePage('remote-access');
  document.getElementById('page').innerHTML = buildRemoteAccessPanel();
  await refreshRemoteAccessPage();
}

export async function refreshRemoteAccessPage() {
  const statusArea = document.getElementById('remoteAccessStatus');
  const actionArea = document.getElementById('remoteAccessActions');
  if (!statusArea || !actionArea) return;
  const invoke = getDesktopInvoke();
  if (!invoke) {
    statusArea.textContent = OUTSIDE_APP_TEXT;
    actionArea.innerHTML = '';
    return;
  }

  // The areas are the ones of the page that asked; when the user has gone elsewhere in
  // the meantime, they are no longer in the document and the answer is dropped.
  const show = (statusMarkup, actionMarkup) => {
    if (!statusArea.isConnected || !actionArea.isConnected) return;
    statusArea.innerHTML = statusMarkup;
    actionArea.innerHTML = actionMarkup;
  };
  try {
    const status = (await invoke('remote_access_status')) || {};
    if (!status.running) {
      show(buildOffStatus(), buildOffActions());
      return;
    }
    const qrMarkup = await loadQrMarkup(invoke);
    show(buildRunningStatus(status, qrMarkup), buildRunningActions(status.paired === true));
  } catch (error) {
    show(buildLoadFailure(error), '');
  }
}

// Runs one button's command and then shows the new state. A refresh that fails after
// the command succeeded reports itself in the status area, so only the command's own
// failure becomes an alert.
async function runRemoteAccessCommand(command, failureSentence) {
  const invoke = getDesktopInvoke();
  if (!invoke) return;
  try {
    await invoke(command);
  } catch (error) {
    alert(failureSentence + '\n\n' + describeError(error));
    return;
  }
  await refreshRemoteAccessPage();
}

export function startRemoteAccess() {
  return runRemoteAccessCommand('start_remote_access', 'Mirrowvale could not start Remote Access.');
}

export function stopRemoteAccess() {
  return runRemoteAccessCommand('stop_remote_access', 'Mirrowvale could not stop Remote Access.');
}

export function revokeRemoteAccessDevice() {
  return runRemoteAccessCommand('remote_access_revoke_device', 'Mirrowvale could not revoke the paired phone.');
}

// A browser lets a page write the clipboard only while the click that asks for it is
// being handled, and the link comes back from the app later. So where the browser takes
// a clipboard item whose text is still to come, the write starts within the click;
// otherwise the text is written once it is there. `text` resolves to null for nothing.
function copyTextWhenReady(text) {
  const clipboard = window.navigator.clipboard;
  if (typeof window.ClipboardItem === 'function' && clipboard && typeof clipboard.write === 'function') {
    const blob = text.then((value) => {
      if (value === null) throw new Error('There is no pairing link to copy.');
      return new window.Blob([value], { type: 'text/plain' });
    });
    return clipboard.write([new window.ClipboardItem({ 'text/plain': blob })]);
  }
  return text.then((value) => (value === null ? undefined : clipboard.writeText(value)));
}

// The link is read afresh rather than taken from the page, which may show a link that a
// stop and start elsewhere has already replaced.
export async function copyRemoteAccessLink() {
  const invoke = getDesktopInvoke();
  if (!invoke) return;
  const link = Promise.resolve()
    .then(() => invoke('remote_access_status'))
    .then((status) => (status && status.running ? String(status.pairingUrl) : null));
  // Started before the first wait, while the click is still being handled.
  let copying;
  try {
    copying = copyTextWhenReady(link);
  } catch (error) {
    copying = Promise.reject(error);
  }
  // Its failure is reported below, or has nothing to report when the server is off.
  copying.catch(() => {});
  try {
    if ((await link) === null) return;
    await copying;
    alert('Mirrowvale pairing link copied. Keep it private.');
  } catch (error) {
    alert('Mirrowvale could not copy the pairing link.\n\n' + describeError(error));
  }
}
