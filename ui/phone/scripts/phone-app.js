// Start-up, pairing and the redraw of the current view.
import { api, postJson } from './api.js';
import { renderChat } from './chat-view.js';
import { loadDeviceId } from './device-id.js';
import { renderLorebookCards, renderPersonaCards, renderProfile, renderScenarioCards } from './detail-views.js';
import { esc } from './escape.js';
import { renderLibrary } from './library-views.js';
import { bindNav, closeNav, navMarkup, toggleNav } from './navigation.js';
import { byId, redraw, resetPageState, state } from './page-state.js';
import { loadPairingKey } from './pairing-key.js';
import { siteStorage } from './site-storage.js';

const VIEWS = {
  library: renderLibrary,
  chat: renderChat,
  personas: renderPersonaCards,
  scenarios: renderScenarioCards,
  lorebooks: renderLorebookCards,
};
// The browser's user-agent text is the name the desktop shows when it asks to approve.
const DEVICE_NAME_LENGTH = 80;

function render() {
  const nav = byId('sideNav');
  nav.innerHTML = navMarkup();
  bindNav(nav);
  byId('pageLabel').textContent = 'Remote Access';
  (VIEWS[state.page] || renderProfile)();
}

async function reload(preferredChatId) {
  state.data = await api('/api/library');
  if (preferredChatId !== undefined) state.selectedChat = preferredChatId;
  render();
}

// The library could not be loaded: the message goes where the user is looking, and
// Refresh tries again.
function showLoadFailure(message) {
  byId('content').innerHTML = `<div class="panel error-panel" role="alert">${esc(message)}</div>`;
}

async function pair() {
  const status = byId('pairStatus');
  if (!state.pairingKey) {
    status.textContent = 'Open the private pairing link or scan the QR code shown by Mirrowvale.';
    return;
  }
  const button = byId('pairButton');
  button.disabled = true;
  status.textContent = 'Waiting for approval on your desktop...';
  try {
    await postJson('/api/pair', { deviceId: state.deviceId, deviceName: navigator.userAgent.slice(0, DEVICE_NAME_LENGTH) });
  } catch (error) {
    status.textContent = error.message;
    button.disabled = false;
    return;
  }
  byId('pairPanel').classList.add('hidden');
  byId('appPanel').classList.remove('hidden');
  try {
    await reload();
  } catch (error) {
    status.textContent = error.message;
    showLoadFailure(error.message);
  }
  button.disabled = false;
}

async function refresh() {
  try {
    await reload();
  } catch (error) {
    // Before the first successful load the content area is where the failure already
    // shows; after it the current view stays and the message comes as an alert.
    if (state.data) alert(error.message);
    else showLoadFailure(error.message);
  }
}

export function startPhonePage() {
  const storage = siteStorage();
  const pairingKey = loadPairingKey(storage);
  resetPageState({ pairingKey, deviceId: loadDeviceId(storage) });
  redraw.render = render;
  redraw.reload = reload;
  byId('pairButton').addEventListener('click', pair);
  byId('menuButton').addEventListener('click', toggleNav);
  byId('navOverlay').addEventListener('click', closeNav);
  byId('refreshButton').addEventListener('click', refresh);
  if (!pairingKey) byId('pairStatus').textContent = 'Open this page from Mirrowvale’s QR code or private pairing link.';
}
