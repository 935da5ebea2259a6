'use strict';

// Runs a step that another page area provides, when that area is part of the page; a
// step of an area that is not there yet is skipped.
function runBootStep(name) {
  const step = globalThis[name];
  if (typeof step === 'function') return step();
  return undefined;
}
