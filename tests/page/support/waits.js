// What the page tests share to copy records and to wait for the page.
//
//   import { copy, settle, until } from './support/waits.js';
//   page.setCharacters(copy(CHARACTERS));   // the page may change its own copy freely
//   click('[data-chat-action="deleteChatMessage"]');
//   await settle();                          // the save it sent has been answered
//   await until(() => alerts.length === 1, 'the import alert');

// Commands sent through a test's bridge, or requests to the phone's scripted server, that
// have not been answered yet, and how many have been sent in all; `settle` waits on both.
const unanswered = new Set();
let sent = 0;

// Quiet turns in a row that end a settle, and the turns it waits at most. A delegated click
// handler returns nothing the test could await, so settle waits for the page to go quiet:
// two turns with no command unanswered and none sent let every handler that awaited an
// answer, and every timer of zero delay the page set, run to its end. The bound holds for
// an answer the test keeps back on purpose.
const QUIET_TURNS = 2;
const MAX_TURNS = 50;

// A deep copy of plain records, as the bridge's JSON would carry them.
export const copy = (value) => JSON.parse(JSON.stringify(value));

// Tests that mock the clock replace the global timer functions; the waits keep the real one.
const realSetTimeout = globalThis.setTimeout;

// One turn of the event loop: every queued promise reaction, then timers due now.
export const nextTurn = () => new Promise((resolve) => realSetTimeout(resolve, 0));

// Notes the answer to a command or request as one the page waits for; the shared bridge
// and the phone's server call this.
export function trackAnswer(answer) {
  sent += 1;
  unanswered.add(answer);
  const done = () => unanswered.delete(answer);
  answer.then(done, done);
  return answer;
}

// Lets what a page action set off run to its end: the answers of the commands it sent and
// whatever the page does with them.
export async function settle() {
  let quiet = 0;
  for (let turn = 0; turn < MAX_TURNS && quiet < QUIET_TURNS; turn += 1) {
    const before = sent;
    await nextTurn();
    quiet = unanswered.size === 0 && sent === before ? quiet + 1 : 0;
  }
}

// Waits for a condition the page exposes no promise or event for, a bounded count of turns,
// and fails naming `what` if it never holds.
export async function until(condition, what, turns = 500) {
  for (let turn = 0; turn < turns; turn += 1) {
    if (condition()) return;
    await nextTurn();
  }
  if (!condition()) throw new Error(`Waited in vain for ${what}.`);
}
