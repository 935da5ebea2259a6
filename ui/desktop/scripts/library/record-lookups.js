'use strict';

// Finds a persona or scenario of the library by its id; null when there is none.
function getPersonaById(id) {
  if (!id) return null;
  return personas.find((persona) => persona && persona.id === id) || null;
}

function getScenarioById(id) {
  if (!id) return null;
  return scenarios.find((scenario) => scenario && scenario.id === id) || null;
}
