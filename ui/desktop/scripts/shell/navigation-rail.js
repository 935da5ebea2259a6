// The navigation rail: its collapsed state, the marked entry, and the switch between the
// two local AI runtimes (the chat engine and Image Studio) as pages change, so at most
// one of them is loaded.

import { getDesktopInvoke } from './desktop-bridge.js';
import { callPageFunction } from './page-functions.js';

const SIDEBAR_COLLAPSED_STORAGE_KEY = 'mirrowvaleSidebarCollapsed';

// The AI surface the page being opened asks for ("chat", "image-studio" or "none"), and
// the one whose runtime the page last kept loaded.
let mirrowvaleAiSurfaceTarget = 'none';
/** @internal Exported for its tests. */
export let mirrowvaleAiSurfaceCurrent = 'none';

// A generation of Image Studio holds its runtime: leaving the page for one that is not the
// chat then stops Image Studio only once the generation has ended, so the user's image is
// not lost to a look at another page. Entering the chat stops it at once, as ever.
let imageStudioHolds = 0;
let imageStudioStopDeferred = false;
const LEAVING_IMAGE_STUDIO_WARNING = 'Mirrowvale could not stop Image Studio while leaving the page.';

// Returns the release, which stops Image Studio if the user left its page meanwhile.
export function holdImageStudioRuntime() {
  imageStudioHolds += 1;
  let released = false;
  return function releaseImageStudioRuntime() {
    if (released) return;
    released = true;
    imageStudioHolds -= 1;
    if (imageStudioHolds > 0 || !imageStudioStopDeferred) return;
    imageStudioStopDeferred = false;
    const invoke = getDesktopInvoke();
    if (invoke && mirrowvaleAiSurfaceCurrent === 'none')
      sendAiSurfaceStop(invoke, 'stop_image_studio_runtime', LEAVING_IMAGE_STUDIO_WARNING);
  };
}

// A visual preference only: anything but "true", or storage that can't be read, is expanded.
function getSavedSidebarCollapsedState() {
  try {
    return localStorage.getItem(SIDEBAR_COLLAPSED_STORAGE_KEY) === 'true';
  } catch {
    return false;
  }
}

function saveSidebarCollapsedState(isCollapsed) {
  try {
    localStorage.setItem(SIDEBAR_COLLAPSED_STORAGE_KEY, isCollapsed ? 'true' : 'false');
  } catch {
    // The rail simply opens expanded next time.
  }
}

function updateSidebarToggleAccessibility(isCollapsed) {
  const toggle = document.getElementById('sidebarToggle');
  if (!toggle) return;
  const label = isCollapsed ? 'Expand navigation' : 'Collapse navigation';
  toggle.setAttribute('aria-expanded', isCollapsed ? 'false' : 'true');
  toggle.setAttribute('aria-label', label);
  toggle.setAttribute('title', label);
}

function setAppSidebarCollapsed(isCollapsed, shouldSave) {
  const sidebar = document.getElementById('appSidebar');
  if (!sidebar) return;
  sidebar.classList.toggle('is-collapsed', Boolean(isCollapsed));
  updateSidebarToggleAccessibility(Boolean(isCollapsed));
  if (shouldSave) saveSidebarCollapsedState(Boolean(isCollapsed));
}

export function toggleAppSidebar() {
  const sidebar = document.getElementById('appSidebar');
  if (!sidebar) return;
  setAppSidebarCollapsed(!sidebar.classList.contains('is-collapsed'), true);
}

export function initializeAppSidebar() {
  setAppSidebarCollapsed(getSavedSidebarCollapsedState(), false);
  setSidebarActivePage('home');
}

export function setMirrowvaleAiSurfaceTarget(surface) {
  mirrowvaleAiSurfaceTarget = surface === 'chat' || surface === 'image-studio' ? surface : 'none';
}

// Every page opens through here, so here the character editor's layout and Test Chat are
// left behind, whichever page follows the editor; the editor turns its layout on again.
export function setSidebarActivePage(pageName) {
  callPageFunction('leaveCharacterEditor');
  const target = mirrowvaleAiSurfaceTarget;
  mirrowvaleAiSurfaceTarget = 'none';
  syncMirrowvaleAiSurface(target);
  document.querySelectorAll('[data-sidebar-page]').forEach((entry) => {
    entry.classList.toggle('is-active', entry.getAttribute('data-sidebar-page') === pageName);
  });
}

// Sends one stop command without waiting; a failure is only a console warning.
function sendAiSurfaceStop(invoke, command, warning) {
  try {
    Promise.resolve(invoke(command)).catch((error) => console.warn(warning, error));
  } catch (error) {
    console.warn(warning, error);
  }
}

function syncMirrowvaleAiSurface(nextSurface) {
  const next = nextSurface === 'chat' || nextSurface === 'image-studio' ? nextSurface : 'none';
  if (next === mirrowvaleAiSurfaceCurrent) return;
  const previous = mirrowvaleAiSurfaceCurrent;
  mirrowvaleAiSurfaceCurrent = next;
  // Back on Image Studio, or on the chat that stops it below, nothing waits any longer.
  if (next !== 'none') imageStudioStopDeferred = false;
  const invoke = getDesktopInvoke();
  if (!invoke) return;
  if (next === 'chat') {
    sendAiSurfaceStop(invoke, 'stop_image_studio_runtime', 'Mirrowvale could not stop Image Studio while entering Chat.');
  } else if (next === 'image-studio') {
    sendAiSurfaceStop(invoke, 'stop_local_chat_model', 'Mirrowvale could not unload the chat model while entering Image Studio.');
  } else if (previous === 'chat') {
    sendAiSurfaceStop(invoke, 'stop_local_chat_model', 'Mirrowvale could not unload the chat model while leaving Chat.');
  } else if (previous === 'image-studio' && imageStudioHolds > 0) {
    imageStudioStopDeferred = true;
  } else if (previous === 'image-studio') {
    sendAiSurfaceStop(invoke, 'stop_image_studio_runtime', LEAVING_IMAGE_STUDIO_WARNING);
  }
}
