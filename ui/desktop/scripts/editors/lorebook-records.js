// What the lorebook pages share: finding a lorebook by the index a control hands over,
// the name a lorebook is shown by, and the steps every lorebook page takes as it opens.

import { lorebooks } from '../library/library-state.js';
import { looseText } from '../library/loose-values.js';
import { setSidebarActivePage } from '../shell/navigation-rail.js';
import { clearCharacterEditorTestChat, setCharacterEditorMode } from './editor-mode.js';

// Controls hand indexes over as text; anything that names no stored lorebook gives null,
// so a page opened for a lorebook that has gone shows the library instead.
export function findLorebookAt(index) {
  const position = typeof index === 'string' && index.trim() === '' ? NaN : Number(index);
  if (!Number.isInteger(position) || position < 0 || !Array.isArray(lorebooks)) return null;
  const lorebook = lorebooks[position];
  return lorebook && typeof lorebook === 'object' ? { position: position, lorebook: lorebook } : null;
}

export function getLorebookDisplayName(lorebook) {
  return looseText(lorebook && lorebook.name).trim() || 'Unnamed Lorebook';
}

// The character editor's layout and Test Chat never outlive it, whichever lorebook page
// the user goes to from there.
export function enterLorebookPage() {
  setSidebarActivePage('lorebooks');
  setCharacterEditorMode(false);
  clearCharacterEditorTestChat();
}
