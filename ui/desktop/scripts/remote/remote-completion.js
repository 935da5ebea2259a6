// Tells the server how a phone request that this page claimed ended. The phone is waiting
// for exactly this call, so one that fails is made again a few times with the same outcome;
// past that, the server's own time limit ends the phone's wait.
import { getDesktopInvoke } from '../shell/desktop-bridge.js';

const COMPLETION_TRIES = 3;
const RETRY_PAUSE_MS = 250;

const pause = (ms) =>
  new Promise((resolve) => {
    setTimeout(resolve, ms);
  });

// True once the server took the outcome; false when there is no request to answer or every
// try failed, which is written to the console.
export async function sendRemoteCompletion(command, request) {
  const invoke = getDesktopInvoke();
  if (!invoke || !request.requestId) return false;
  for (let attempt = 1; ; attempt += 1) {
    try {
      await invoke(command, { request });
      return true;
    } catch (error) {
      if (attempt >= COMPLETION_TRIES) {
        console.error('Mirrowvale could not answer a phone request.', error);
        return false;
      }
      await pause(RETRY_PAUSE_MS);
    }
  }
}
