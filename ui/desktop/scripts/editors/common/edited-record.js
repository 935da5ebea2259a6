// Finding the record an editor opened once the user saves or leaves it. Its list may have
// changed under the open editor (a record added or deleted before it, here or from the
// phone, or put back by the undo of a failed save), so the position it had at the opening
// may name another record by then. The editor keeps the record itself: personas,
// scenarios and lorebooks are known by their id, characters, which carry none, by the
// record, which only the editor's own save replaces.

import { looseText } from '../../library/loose-values.js';
import { isStoredRecord } from '../../library/story-tools.js';

function isEditedRecord(candidate, edited, byId) {
  if (!isStoredRecord(candidate)) return false;
  if (candidate === edited) return true;
  const id = byId ? looseText(edited.id) : '';
  return id !== '' && looseText(candidate.id) === id;
}

// The edited record where it stands now, as { position, record }, or null once it has
// left the list. `position` is where the editor found it last; it is tried first, so of
// two records that share an id (older data) the editor keeps its own.
export function findEditedRecord(list, position, edited, { byId = false } = {}) {
  if (!Array.isArray(list) || !isStoredRecord(edited)) return null;
  if (Number.isInteger(position) && position >= 0 && isEditedRecord(list[position], edited, byId)) {
    return { position, record: list[position] };
  }
  const found = list.findIndex((candidate) => isEditedRecord(candidate, edited, byId));
  return found === -1 ? null : { position: found, record: list[found] };
}

// The refusal of a save whose record left the library while its editor was open: the
// record is named as the library knew it, since the draft may have renamed it.
export function describeGoneRecord(edited, draftName) {
  const name = looseText(edited && edited.name).trim() || draftName;
  return `"${name}" is no longer in your library, so nothing was saved. Your changes are still here in the editor.`;
}
