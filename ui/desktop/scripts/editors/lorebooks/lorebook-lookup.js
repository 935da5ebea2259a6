// The lorebook pages address a lorebook by its place in the library, given by a page
// control (as text) or by code (as a number), and show it by its name; the editor finds
// the lorebook it opened by its id.

import { lorebooks } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { findEditedRecord } from '../common/edited-record.js';
import { editingLorebook, editingLorebookIndex } from './lorebook-editor-state.js';

// Controls hand indexes over as text; anything that names no stored lorebook gives null,
// so a page opened for a lorebook that has gone shows the library instead.
export function findLorebookAt(index) {
  const position = typeof index === 'string' && index.trim() === '' ? NaN : Number(index);
  if (!Number.isInteger(position) || position < 0 || !Array.isArray(lorebooks)) return null;
  const lorebook = lorebooks[position];
  return lorebook && typeof lorebook === 'object' ? { position: position, lorebook: lorebook } : null;
}

// The lorebook in the editor where it stands now, as { position, record }; null while
// creating and once it has left the library.
export function findEditedLorebook() {
  return findEditedRecord(lorebooks, editingLorebookIndex, editingLorebook, { byId: true });
}

export function getLorebookDisplayName(lorebook) {
  return looseText(lorebook && lorebook.name).trim() || 'Unnamed Lorebook';
}
