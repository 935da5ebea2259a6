// The persona editor, for a new persona and for an existing one. The draft lives in the
// editor's controls until it is saved; the live budget panel and the counters follow every
// keystroke, and leaving the page by Cancel or the navigation rail drops the draft.

import { looseText } from '../../library/loose-values.js';
import { normalizePersonaGender } from '../../library/personas-scenarios.js';
import { buildMarkdownEditorSection, escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { readPickedRecordImage, showRecordImagePreview } from '../common/record-image-choice.js';
import { buildPersonaEditorBudgetPanel, getPersonaEditorOptions, updatePersonaBudget } from './persona-budget.js';
import { openPersonaEditorState, setSelectedPersonaImageData } from './persona-editor-state.js';
import { showPersonaDetails } from './persona-details.js';
import { showPersonas } from './persona-library.js';
import { findEditedPersona, findPersonaAt } from './persona-lookup.js';
import { closePersonaQuickView } from './persona-quick-view.js';

const NAME_PLACEHOLDER = 'Example: Chloe, Fantasy Bard, Cyberpunk Mercenary';
const CUSTOM_GENDER_PLACEHOLDER = 'Example: nonbinary, genderfluid, trans woman';
const PRONOUNS_PLACEHOLDER = 'Example: she/her, they/them, he/him';
const GENDER_HELP =
  'Gender and pronouns are separate. Mirrowvale sends both to every reply so the selected Persona remains the authoritative identity of {{user}}.';
const REPLACE_IMAGE_HELP = 'Choose a new image only if you want to replace the current one.';

const GENDER_OPTIONS = Object.freeze([
  ['male', 'Male'],
  ['female', 'Female'],
  ['custom', 'Custom'],
]);

const DETAIL_SECTIONS = Object.freeze([
  {
    title: 'Physical Description',
    id: 'personaPhysicalDescription',
    field: 'physicalDescription',
    rows: 5,
    open: true,
    placeholder: 'Describe how this persona looks in the story. Markdown is supported.',
  },
  {
    title: 'Personality / Background',
    id: 'personaPersonalityBackground',
    field: 'personalityBackground',
    rows: 6,
    open: false,
    placeholder: "Describe the persona's personality, role, background, or history. Markdown is supported.",
  },
  {
    title: 'Extra Details',
    id: 'personaExtraDetails',
    field: 'extraDetails',
    rows: 6,
    open: false,
    placeholder: 'Add rules, preferences, skills, speech style, or anything else. Markdown is supported.',
  },
]);

function buildField(label, id, control, extra = '') {
  return (
    '<div class="character-editor-field">'
    + `<label class="character-editor-label" for="${id}">${label}</label>`
    + control
    + extra
    + '</div>'
  );
}

// Every text field of the budget recomputes it as the user types.
function buildTextInput(id, value, placeholder) {
  const placeholderAttribute = placeholder ? ` placeholder="${escapeHtml(placeholder)}"` : '';
  return `<input type="text" id="${id}" value="${escapeHtml(value)}"${placeholderAttribute} data-page-input="updatePersonaBudget">`;
}

function buildImageField(imageData, isEditing) {
  const source = looseText(imageData);
  const preview = source
    ? `<img id="personaImagePreview" class="profile-image persona-image-preview" src="${escapeHtml(source)}" alt="Persona image preview">`
    : '<img id="personaImagePreview" class="profile-image persona-image-preview" alt="Persona image preview" hidden>';
  // The chooser wears the character editor's picker style, so both editors look alike.
  const picker =
    '<span class="character-image-picker persona-image-picker">'
    + '<input type="file" id="personaImage" accept="image/*" data-page-change="previewPersonaImage"></span>';
  const help = isEditing ? `<p class="persona-editor-help">${REPLACE_IMAGE_HELP}</p>` : '';
  return buildField('Persona Image:', 'personaImage', picker, help + preview);
}

function buildPersonaGenderEditorFields(gender, customGender) {
  const selected = normalizePersonaGender(gender);
  const options = GENDER_OPTIONS.map(
    ([value, label]) => `<option value="${value}"${value === selected ? ' selected' : ''}>${label}</option>`
  ).join('');
  const select =
    '<select id="personaGender" data-page-change="handlePersonaGenderChange">'
    + `<option value="" disabled${selected ? '' : ' selected'}>Select gender</option>`
    + options
    + '</select>';
  const isCustom = selected === 'custom';
  const customValue = isCustom ? looseText(customGender) : '';
  return (
    buildField('Gender:', 'personaGender', select)
    + `<div id="personaCustomGenderField" class="character-editor-field"${isCustom ? '' : ' hidden'}>`
    + '<label class="character-editor-label" for="personaCustomGender">Custom Gender:</label>'
    + buildTextInput('personaCustomGender', customValue, CUSTOM_GENDER_PLACEHOLDER)
    + '</div>'
    + `<p class="persona-editor-help">${escapeHtml(GENDER_HELP)}</p>`
  );
}

// A custom gender typed before another choice is dropped, so it is neither saved nor
// counted against the budget.
export function handlePersonaGenderChange() {
  const select = document.getElementById('personaGender');
  const block = document.getElementById('personaCustomGenderField');
  const isCustom = Boolean(select) && select.value === 'custom';
  if (block) block.hidden = !isCustom;
  const field = document.getElementById('personaCustomGender');
  if (field && !isCustom) field.value = '';
  updatePersonaBudget();
}

function buildDetailSections(persona) {
  return DETAIL_SECTIONS.map((section) =>
    buildMarkdownEditorSection(
      section.title,
      section.id,
      looseText(persona[section.field]),
      section.rows,
      section.placeholder,
      section.open,
      getPersonaEditorOptions(section.id)
    )
  ).join('');
}

function buildActions(isEditing) {
  return (
    '<div class="persona-editor-actions">'
    + `<button type="button" id="personaSaveButton" class="primary" data-page-click="savePersona">${isEditing ? 'Save Changes' : 'Save Persona'}</button>`
    + '<button type="button" class="persona-editor-cancel" data-page-click="cancelPersonaEditor">Cancel</button>'
    + '</div>'
  );
}

// `persona` is an empty record for a new persona.
function renderPersonaEditor(isEditing, persona) {
  document.getElementById('page').innerHTML =
    '<section class="persona-editor-page">'
    + `<h2>${isEditing ? 'Edit Persona' : 'Create Persona'}</h2>`
    + '<div class="persona-editor-form">'
    + buildImageField(persona.imageData, isEditing)
    + buildField(
      'Persona Name:',
      'personaName',
      buildTextInput('personaName', isEditing ? looseText(persona.name) : '', isEditing ? '' : NAME_PLACEHOLDER)
    )
    + buildPersonaGenderEditorFields(persona.gender, persona.customGender)
    + buildField(
      'Pronouns:',
      'personaPronouns',
      buildTextInput('personaPronouns', looseText(persona.pronouns), PRONOUNS_PLACEHOLDER)
    )
    + buildPersonaEditorBudgetPanel()
    + '<div class="persona-editor-sections">'
    + buildDetailSections(persona)
    + '</div>'
    + buildActions(isEditing)
    + '</div></section>';
  updatePersonaBudget();
}

export function showCreatePersona() {
  setSidebarActivePage('personas');
  openPersonaEditorState(null, null, '');
  renderPersonaEditor(false, {});
}

export function showEditPersona(index) {
  closePersonaQuickView();
  setSidebarActivePage('personas');
  const found = findPersonaAt(index);
  if (!found) {
    showPersonas();
    return;
  }
  openPersonaEditorState(found.position, found.persona, looseText(found.persona.imageData));
  renderPersonaEditor(true, found.persona);
}

// Cancel leaves without asking: to the details page of the edited persona where it stands
// now, or to the library for a new persona and for one that has left the library.
export function cancelPersonaEditor() {
  const found = findEditedPersona();
  if (found) showPersonaDetails(found.position);
  else showPersonas();
}

// There is no way to remove an image, only to replace it. A file that cannot be read
// leaves the image as it was, without a message.
export async function previewPersonaImage(event) {
  const picked = await readPickedRecordImage(event);
  if (picked.outcome !== 'read') return;
  setSelectedPersonaImageData(picked.source);
  showRecordImagePreview('personaImagePreview', picked.source);
}
