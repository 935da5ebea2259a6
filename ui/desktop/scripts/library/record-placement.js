// Putting records into the library's lists and taking them out again. `characters` and
// `chats` are parallel lists (`chats[i]` holds the conversations of `characters[i]`), so a
// character comes and goes only together with its chats slot; a save that puts a record
// in and then fails takes out exactly that record, wherever it has moved to meanwhile.

import { characters, chats } from './library-state.js';
import { saveMirrowvaleData } from './save-queue.js';

// The new character's chats slot sits at its own index even if the two lists were ever
// out of step, so it never inherits chats that belonged to nobody.
function appendCharacter(record) {
  const position = characters.push(record) - 1;
  while (chats.length < position) chats.push(null);
  chats[position] = null;
}

// Every later character moves down one place together with its own chats.
export function removeCharacterAt(position) {
  characters.splice(position, 1);
  if (Array.isArray(chats) && position < chats.length) chats.splice(position, 1);
}

// A character gets its chats slot with it, except a copy from the Shared Library, which
// comes alone: its slot stays missing until its chats are first read.
function appendRecord(list, record, withChatsSlot) {
  if (list === characters && withChatsSlot) appendCharacter(record);
  else list.push(record);
}

function removeRecordAt(list, position, withChatsSlot) {
  if (list === characters && withChatsSlot) removeCharacterAt(position);
  else list.splice(position, 1);
}

// Puts `record` into `list` in the place of `stored` (a record of the list), or at its end
// when there is none, and saves the whole library. A failed save puts the list back as it
// was, touching only this record: a change that finished while the save waited (a record
// added or removed elsewhere) stays, and the record is found wherever it has moved to. The
// save's failure is passed on to the caller, who tells the user.
export async function placeAndSave(list, record, stored = null, { withChatsSlot = true } = {}) {
  const position = stored ? list.indexOf(stored) : -1;
  const replaced = position === -1 ? null : stored;
  if (replaced) list[position] = record;
  else appendRecord(list, record, withChatsSlot);
  try {
    await saveMirrowvaleData();
  } catch (error) {
    const placed = list.indexOf(record);
    if (placed !== -1 && replaced) list[placed] = replaced;
    else if (placed !== -1) removeRecordAt(list, placed, withChatsSlot);
    throw error;
  }
}
