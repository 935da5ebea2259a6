// ComfyUI's own progress socket. It only shows that sampling is under way; the app's
// progress events carry the real stages. So the socket is best effort: one that cannot
// be opened, is refused (a ComfyUI started outside the app refuses this page's origin) or
// closes mid-way changes nothing the user sees, and the generation never waits on it.

import { imageStudioGenerationState, imageStudioSocket, setImageStudioGenerationState, setImageStudioSocket } from './studio-state.js';
import { renderImageStudioResult } from './result-panel.js';

// The client id under which the app submits its jobs, so ComfyUI sends their progress to
// this socket. The address is fixed: it does not follow the add-on's configured port.
export const IMAGE_STUDIO_WS_CLIENT_ID = 'mirrowvale';
export const IMAGE_STUDIO_WS_URL = 'ws://127.0.0.1:8188/ws?clientId=' + IMAGE_STUDIO_WS_CLIENT_ID;

const SOCKET_CONNECTING = 0;
const SOCKET_OPEN = 1;
// A loopback socket opens or fails at once; one still connecting after this long is left
// to finish on its own while the generation goes ahead.
const SOCKET_WAIT_LIMIT_MS = 3000;

export function handleImageStudioSocketMessage(raw) {
  let message;
  try {
    message = JSON.parse(raw);
  } catch (error) {
    // ComfyUI sends its preview images as binary frames; they carry no progress.
    return;
  }
  if (!message || typeof message !== 'object' || imageStudioGenerationState !== 'generating') return;
  if (message.type === 'progress') {
    setImageStudioGenerationState('generating', 'Image Studio is actively generating the image...');
    renderImageStudioResult();
  } else if (message.type === 'status' || message.type === 'executing') {
    renderImageStudioResult();
  }
}

function isReusable(socket) {
  return Boolean(socket) && (socket.readyState === SOCKET_CONNECTING || socket.readyState === SOCKET_OPEN);
}

// Resolves once the socket is open or has failed, whichever comes first (or after the
// wait limit), and never rejects. The page never closes the socket; a closed one is
// forgotten so the next generation opens a fresh one.
export function connectImageStudioSocket() {
  if (isReusable(imageStudioSocket)) return Promise.resolve();
  const SocketType = window.WebSocket;
  if (typeof SocketType !== 'function') return Promise.resolve();
  return new Promise((resolve) => {
    let socket;
    try {
      socket = new SocketType(IMAGE_STUDIO_WS_URL);
    } catch (error) {
      setImageStudioSocket(null);
      resolve();
      return;
    }
    setImageStudioSocket(socket);
    const limit = setTimeout(resolve, SOCKET_WAIT_LIMIT_MS);
    const settle = () => {
      clearTimeout(limit);
      resolve();
    };
    socket.addEventListener('open', settle);
    socket.addEventListener('error', settle);
    socket.addEventListener('close', () => {
      if (imageStudioSocket === socket) setImageStudioSocket(null);
      settle();
    });
    socket.addEventListener('message', (event) => handleImageStudioSocketMessage(event.data));
  });
}
