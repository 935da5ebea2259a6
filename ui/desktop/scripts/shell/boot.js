'use strict';

const LIBRARY_FIELDS = ['characters', 'chats', 'personas', 'scenarios', 'lorebooks'];

function showPageStatus(text, isError) {
  const container = document.getElementById('page');
  const status = document.createElement('p');
  status.className = 'page-status' + (isError ? ' is-error' : '');
  status.textContent = text;
  container.replaceChildren(status);
}

// The intro plays once, muted, and goes away when it ends, fails or is clicked.
function playStartupIntro() {
  const overlay = document.getElementById('startupIntroOverlay');
  const video = document.getElementById('startupIntroVideo');
  const dismiss = function () {
    overlay.classList.remove('is-visible');
    overlay.setAttribute('aria-hidden', 'true');
  };
  overlay.addEventListener('click', dismiss);
  video.addEventListener('ended', dismiss);
  video.addEventListener('error', dismiss);
  const playing = video.play();
  if (playing && playing.catch) playing.catch(dismiss);
}

async function bootMirrowvale() {
  playStartupIntro();
  const invoke = getDesktopInvoke();
  if (!invoke) {
    showPageStatus('Desktop Storage Unavailable', true);
    return;
  }
  try {
    const loaded = await invoke('load_app_data');
    const data = { profile: loaded.profile };
    LIBRARY_FIELDS.forEach(function (field) { data[field] = loaded[field]; });
    // Every start writes the loaded library back once, so the file always exists.
    await invoke('save_app_data', { data: data });
    showPageStatus('Your library holds ' + data.characters.length + ' characters.', false);
  } catch (error) {
    showPageStatus('Mirrowvale could not open its library. ' + String(error), true);
  }
}

bootMirrowvale();
