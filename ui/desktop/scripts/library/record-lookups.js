'use strict';

// Finds a persona or scenario of the library by its id; null when there is none. Ids are
// compared as text, and entries that are not records never match.
function getPersonaById(id) {
  const key = id ? String(id) : '';
  if (!key) return null;
  return personas.find((persona) => persona && typeof persona === 'object' && persona.id === key) || null;
}

function getScenarioById(id) {
  const key = id ? String(id) : '';
  if (!key) return null;
  return scenarios.find((scenario) => scenario && typeof scenario === 'object' && scenario.id === key) || null;
}
