// The persona pages address a persona by its place in the library, given by a page control
// (as text) or by code (as a number); the editor finds the persona it opened by its id.

import { personas } from '../../library/library-state.js';
import { isStoredRecord } from '../../library/story-tools.js';
import { findEditedRecord } from '../common/edited-record.js';
import { editingPersona, editingPersonaIndex } from './persona-editor-state.js';

// Only a whole position holding a record names a persona, so an empty or fractional
// index never lands on some other persona.
export function findPersonaAt(index) {
  if (index === null || index === undefined || String(index).trim() === '') return null;
  const position = Number(index);
  if (!Number.isInteger(position) || position < 0) return null;
  const persona = personas[position];
  return isStoredRecord(persona) ? { position, persona } : null;
}

// The persona in the editor where it stands now, as { position, record }; null while
// creating and once it has left the library.
export function findEditedPersona() {
  return findEditedRecord(personas, editingPersonaIndex, editingPersona, { byId: true });
}
