// Canon Locks and Scene Cast of the current chat. The phone sends both whole lists with
// every change; the desktop applies its own limits and may refuse with a message.
import { currentChat, mutate } from './chat-data.js';
import { esc } from './escape.js';
import { randomBase36 } from './random-text.js';
import { listOf } from './record-fields.js';
import { byId, redraw } from './page-state.js';

const STORY_ID_RANDOM_CHARACTERS = 5;

/** @internal Exported for its tests. */
export function storyId(prefix, now = Date.now()) {
  return `${prefix}-${now.toString(36)}-${randomBase36(STORY_ID_RANDOM_CHARACTERS)}`;
}

export function renderCanonLocks(chat) {
  const locks = listOf(chat?.canonLocks);
  if (!locks.length) return '<p class="empty-note">No Canon Locks are active.</p>';
  return locks
    .map(
      (lock) => `<div class="story-entry">
  <div class="story-entry-head"><strong>Canon Lock</strong><button type="button" class="small-button" data-remove-canon="${esc(lock?.id)}">Remove</button></div>
  <p>${esc(lock?.text ?? lock?.content)}</p>
</div>`
    )
    .join('');
}

export function renderSceneCast(chat) {
  const cast = listOf(chat?.sceneCast);
  if (!cast.length) return '<p class="empty-note">No Scene Cast members are active.</p>';
  return cast
    .map(
      (member) => `<div class="story-entry">
  <div class="story-entry-head"><strong>${esc(member?.name || 'Unnamed')} · ${esc(member?.status || 'Present')}</strong><button type="button" class="small-button" data-remove-cast="${esc(member?.id)}">Remove</button></div>
  <p>${esc(member?.notes || 'No scene notes.')}</p>
</div>`
    )
    .join('');
}

async function saveStoryArrays(canonLocks, sceneCast) {
  const chat = currentChat();
  if (!chat) return;
  try {
    await mutate({ action: 'story-tools', canonLocks, sceneCast });
    await redraw.reload(chat.id);
  } catch (error) {
    alert(error.message);
  }
}

async function addCanonLock() {
  const chat = currentChat();
  const text = byId('canonInput').value.trim();
  if (!chat || !text) return;
  await saveStoryArrays([...listOf(chat.canonLocks), { id: storyId('canon'), text }], listOf(chat.sceneCast));
}

// Ids compare as text, so a lock stored with a numeric id is found from its button.
function withoutId(list, id) {
  return list.filter((entry) => String(entry?.id ?? '') !== String(id));
}

async function removeCanonLock(id) {
  const chat = currentChat();
  if (!chat) return;
  await saveStoryArrays(withoutId(listOf(chat.canonLocks), id), listOf(chat.sceneCast));
}

async function addSceneCast() {
  const chat = currentChat();
  const name = byId('castName').value.trim();
  if (!chat || !name) return;
  const member = { id: storyId('cast'), name, status: byId('castStatus').value, notes: byId('castNotes').value.trim() };
  await saveStoryArrays(listOf(chat.canonLocks), [...listOf(chat.sceneCast), member]);
}

async function removeSceneCast(id) {
  const chat = currentChat();
  if (!chat) return;
  await saveStoryArrays(listOf(chat.canonLocks), withoutId(listOf(chat.sceneCast), id));
}

// The lists' Remove buttons, one listener per list.
export function bindStoryTools() {
  byId('addCanon').addEventListener('click', addCanonLock);
  byId('addCast').addEventListener('click', addSceneCast);
  byId('canonList').addEventListener('click', (event) => {
    const button = event.target.closest('[data-remove-canon]');
    if (button) removeCanonLock(button.dataset.removeCanon);
  });
  byId('castList').addEventListener('click', (event) => {
    const button = event.target.closest('[data-remove-cast]');
    if (button) removeSceneCast(button.dataset.removeCast);
  });
}
