// Every page function that a lower layer of the page calls by name (the navigation rail,
// the controls of the static markup, the start-up steps, the pages the chat opens), and
// the names of the page areas that are not built yet. An area that lands moves its names
// from the second list into the first.

import { confirmAgeVerification, declineAgeVerification, requestAgeVerificationAfterStartup } from './age-verification.js';
import { initializeMirrowvaleStorage } from './library-load.js';
import { createNewChat, startChat } from '../chat/character-chats.js';
import { updatePersonaBudget, updateScenarioBudget } from '../editors/budget-panels.js';
import { handleCharacterCardKeydown } from '../editors/character-cards.js';
import { showCharacterDetails } from '../editors/character-details.js';
import { closeCharacterCardPreview, openCharacterCardPreview, openCharacterDetailEditor, requestCloseCharacterDetailEditor, saveCharacterDetailEditor, updateCharacterDetailModalCounter } from '../editors/character-editor-dialogs.js';
import { cancelCharacterEditor, closeCharacterUnsavedModal, discardCharacterChangesAndContinue, saveCharacterChangesAndContinue } from '../editors/character-editor-tracking.js';
import { showCreateCharacter, showEditCharacter } from '../editors/character-editor.js';
import { addCharacterImages, moveCharacterImage, removeCharacterImage } from '../editors/character-images.js';
import { deleteCharacter, showCharacters, toggleCharacterFavorite, updateCharacterLibraryFilters, updateCharacterLibrarySearch } from '../editors/character-library.js';
import { toggleCharacterLorebookSelector, updateCharacterLorebookSelectionHelp } from '../editors/character-lorebook-link.js';
import { saveCharacter } from '../editors/character-save.js';
import {
  changeCharacterQuickViewImage,
  closeCharacterQuickView,
  initializeCharacterQuickView,
  selectCharacterQuickViewThumbnail,
  setCharacterQuickViewImage,
  showCharacterDetailsFromQuickView,
  showCharacterQuickView,
  startChatFromCharacterQuickView,
  stepCharacterQuickViewImage,
} from '../editors/character-quick-view.js';
import {
  beginCharacterEditorTestChat,
  changeCharacterEditorTestChatModel,
  changeCharacterEditorTestChatReasoning,
  changeCharacterEditorTestChatScenario,
  handleCharacterEditorTestChatKeydown,
  sendCharacterEditorTestChatMessage,
} from '../editors/character-test-chat.js';
import { clearCharacterEditorTestChat, setCharacterEditorMode } from '../editors/editor-mode.js';
import { exportCharacter, importCharacter, triggerImport } from '../editors/exchange-character.js';
import { exportActiveChat } from '../editors/exchange-chat.js';
import { exportLorebook, importLorebook, triggerLorebookImport } from '../editors/exchange-lorebook.js';
import { exportScenario, importScenario, triggerScenarioImport } from '../editors/exchange-scenario.js';
import { deleteLorebook } from '../editors/lorebook-delete.js';
import { showLorebookDetails } from '../editors/lorebook-details.js';
import { previewLorebookImage, showCreateLorebook, showEditLorebook } from '../editors/lorebook-editor.js';
import { addLorebookEntry, removeLorebookEntry, updateLorebookEntryValidation } from '../editors/lorebook-entries.js';
import { handleLorebookCardKeydown, showLorebooks } from '../editors/lorebook-library.js';
import { saveLorebook } from '../editors/lorebook-save.js';
import { chooseProfileExportFolder, resetProfileExportFolder } from '../editors/profile-export-folder.js';
import { showProfile } from '../editors/profile-page.js';
import { saveProfileDefaults } from '../editors/profile-save.js';
import { handlePersonaCardKeydown } from '../editors/persona-cards.js';
import { deletePersona } from '../editors/persona-delete.js';
import { showPersonaDetails } from '../editors/persona-details.js';
import { handlePersonaGenderChange, showCreatePersona, showEditPersona } from '../editors/persona-editor.js';
import { previewPersonaImage } from '../editors/persona-image.js';
import { showPersonas } from '../editors/persona-library.js';
import { closePersonaQuickView, showPersonaDetailsFromQuickView, showPersonaQuickView } from '../editors/persona-quick-view.js';
import { savePersona } from '../editors/persona-save.js';
import { deleteScenario } from '../editors/scenario-delete.js';
import { showScenarioDetails } from '../editors/scenario-details.js';
import { previewScenarioImage, showCreateScenario, showEditScenario } from '../editors/scenario-editor.js';
import { handleScenarioCardKeydown, showScenarios } from '../editors/scenario-library.js';
import { saveScenario } from '../editors/scenario-save.js';
import { openMirrowvaleDownloadPage } from '../online/download-page.js';
import { loadPublicLibrary, showHome, updatePublicLibraryFilters, updatePublicLibrarySearch } from '../online/home.js';
import { addPublicCharacterToLibrary } from '../online/public-character-copy.js';
import { closePublicCharacterFlagDialog, openPublicCharacterFlagDialog, submitPublicCharacterFlag } from '../online/public-character-flag.js';
import { handlePublicLibraryCardKeydown } from '../online/public-library-card.js';
import { changePublicLibraryQuickViewImage, closePublicLibraryQuickView, setPublicLibraryQuickViewImage, showPublicLibraryQuickView } from '../online/public-library-quick-view.js';
import { buildCharacterPublicationOption } from '../online/publication-menu.js';
import { makeCharacterPublic } from '../online/publication-submit.js';
import { maybeRunMirrowvaleStartupUpdateCheck } from '../online/startup-update-check.js';
import { manualMirrowvaleUpdateCheck } from '../online/update-check.js';
import { dismissMirrowvaleUpdateDialog } from '../online/update-dialog.js';
import { initializeMirrowvaleVersionIndicator } from '../online/version.js';
import { copyRemoteAccessLink, revokeRemoteAccessDevice, showRemoteAccess, startRemoteAccess, stopRemoteAccess } from '../remote/remote-access-page.js';
import { initializeRemoteAccessEventListeners } from '../remote/remote-events.js';
import { initializeAppSidebar, toggleAppSidebar } from '../shell/navigation-rail.js';
import { toggleMarkdownPreview } from '../shell/markdown.js';
import { initializeStartupIntro } from '../shell/startup-intro.js';
import { filterImageStudioCharacterPicker, handleImageStudioCharacterSearchKeydown, toggleImageStudioCharacterPicker } from '../studio/character-picker.js';
import { chooseImageStudioCharacter, selectImageStudioCharacter } from '../studio/character-selection.js';
import { deleteImageStudioResult, generateImageStudioImage } from '../studio/generation.js';
import { showImageStudio } from '../studio/image-studio-page.js';
import { deleteImageStudioOutputCopy } from '../studio/output-copies.js';
import { refreshImageStudioReferenceThumbnails, selectImageStudioReference } from '../studio/reference-choice.js';
import { closeImageStudioLightbox, openImageStudioLightbox } from '../studio/result-lightbox.js';
import { startImageStudioRuntime } from '../studio/runtime-status.js';
import { closeTermsModal, initializeTermsModal, openBugReport, openTermsModal, selectTermsDocument } from '../shell/terms.js';

export const PAGE_FUNCTIONS = Object.freeze({
  addCharacterImages,
  addLorebookEntry,
  // The quick view's button hands over itself, which shows the addition under way.
  addPublicCharacterToLibrary,
  // "Reset Test" starts the Test Chat anew.
  beginCharacterEditorTestChat,
  buildCharacterPublicationOption,
  cancelCharacterEditor,
  // The Test Chat's selectors hand over their change event; the choice is the value.
  changeCharacterEditorTestChatModel: (event) => changeCharacterEditorTestChatModel(event.target.value),
  changeCharacterEditorTestChatReasoning: (event) => changeCharacterEditorTestChatReasoning(event.target.value),
  changeCharacterEditorTestChatScenario: (event) => changeCharacterEditorTestChatScenario(event.target.value),
  changeCharacterQuickViewImage,
  changePublicLibraryQuickViewImage: (direction) => changePublicLibraryQuickViewImage(Number(direction)),
  // A character entry of the Image Studio picker passes its index as text.
  chooseImageStudioCharacter: (index) => chooseImageStudioCharacter(Number(index)),
  chooseProfileExportFolder,
  clearCharacterEditorTestChat,
  closeCharacterCardPreview,
  closeCharacterQuickView,
  closeCharacterUnsavedModal,
  // Both ways in close for sure: the backdrop's dismiss runs only for a click on the
  // overlay itself, and the × button always closes.
  closeImageStudioLightbox: () => closeImageStudioLightbox(null, true),
  closePersonaQuickView,
  closePublicCharacterFlagDialog,
  closePublicLibraryQuickView,
  closeTermsModal,
  confirmAgeVerification,
  copyRemoteAccessLink,
  // The New Chat button of the details page passes the index as text.
  createNewChat: (index) => createNewChat(Number(index)),
  declineAgeVerification,
  deleteCharacter,
  deleteImageStudioOutputCopy,
  deleteImageStudioResult,
  deleteLorebook,
  deletePersona,
  deleteScenario,
  discardCharacterChangesAndContinue,
  dismissMirrowvaleUpdateDialog,
  exportActiveChat,
  exportCharacter,
  exportLorebook,
  exportScenario,
  // The Image Studio search field hands over itself; the filter takes its text.
  filterImageStudioCharacterPicker: (field) => filterImageStudioCharacterPicker(field.value),
  generateImageStudioImage,
  handleCharacterCardKeydown,
  handleCharacterEditorTestChatKeydown,
  handleImageStudioCharacterSearchKeydown,
  handleLorebookCardKeydown,
  handlePersonaCardKeydown,
  handlePersonaGenderChange,
  handlePublicLibraryCardKeydown,
  handleScenarioCardKeydown,
  importCharacter,
  importLorebook,
  importScenario,
  initializeAppSidebar,
  initializeCharacterQuickView,
  initializeMirrowvaleStorage,
  initializeMirrowvaleVersionIndicator,
  initializeRemoteAccessEventListeners,
  initializeStartupIntro,
  initializeTermsModal,
  loadPublicLibrary,
  // A card's menu entry passes the index as text.
  makeCharacterPublic: (index) => makeCharacterPublic(Number(index)),
  manualMirrowvaleUpdateCheck,
  maybeRunMirrowvaleStartupUpdateCheck,
  // An image's arrow button carries its direction; the index arrives as text.
  moveCharacterImage: (index, control) => moveCharacterImage(index, control.getAttribute('data-image-direction')),
  openBugReport,
  openCharacterCardPreview,
  openCharacterDetailEditor,
  // The Report button carries the public character's name beside its identifier.
  openPublicCharacterFlagDialog: (id, control) => openPublicCharacterFlagDialog(id, control.getAttribute('data-character-name')),
  openImageStudioLightbox,
  openMirrowvaleDownloadPage,
  openTermsModal,
  previewLorebookImage,
  previewPersonaImage,
  previewScenarioImage,
  refreshImageStudioReferenceThumbnails,
  removeCharacterImage,
  // The Remove Entry button hands over itself; its card names the entry.
  removeLorebookEntry,
  requestAgeVerificationAfterStartup,
  requestCloseCharacterDetailEditor,
  resetProfileExportFolder,
  revokeRemoteAccessDevice,
  // The editor's save button opens the details page afterwards, so it passes nothing.
  saveCharacter: () => saveCharacter(),
  saveCharacterChangesAndContinue,
  saveCharacterDetailEditor,
  saveLorebook,
  // The persona editor's save button hands over itself, which the save does not take.
  savePersona: () => savePersona(),
  saveProfileDefaults,
  saveScenario,
  selectCharacterQuickViewThumbnail,
  // The hidden character list hands over its change event; the choice is the value.
  selectImageStudioCharacter: (event) => selectImageStudioCharacter(event.target.value),
  selectImageStudioReference,
  selectTermsDocument,
  sendCharacterEditorTestChatMessage,
  setCharacterEditorMode,
  setCharacterQuickViewImage,
  setPublicLibraryQuickViewImage: (index) => setPublicLibraryQuickViewImage(Number(index)),
  showCharacterDetails,
  showCharacterDetailsFromQuickView,
  showCharacterQuickView,
  showCharacters,
  showCreateCharacter,
  showCreateLorebook,
  showCreatePersona,
  showCreateScenario,
  showEditCharacter,
  showEditLorebook,
  showEditPersona,
  showEditScenario,
  showHome,
  showImageStudio,
  showLorebookDetails,
  showLorebooks,
  showPersonaDetails,
  showPersonaDetailsFromQuickView,
  showPersonaQuickView,
  showPersonas,
  showProfile,
  showPublicLibraryQuickView,
  showRemoteAccess,
  showScenarioDetails,
  showScenarios,
  // The chat button of a card passes the index as text.
  startChat: (index) => startChat(Number(index)),
  startChatFromCharacterQuickView,
  startImageStudioRuntime,
  startRemoteAccess,
  stepCharacterQuickViewImage,
  stopRemoteAccess,
  submitPublicCharacterFlag,
  toggleAppSidebar,
  toggleCharacterFavorite,
  toggleCharacterLorebookSelector,
  toggleImageStudioCharacterPicker,
  toggleMarkdownPreview,
  triggerImport,
  triggerLorebookImport,
  triggerScenarioImport,
  updateCharacterDetailModalCounter,
  updateCharacterLibraryFilters,
  // The search box hands over itself; the search keeps its text.
  updateCharacterLibrarySearch: (field) => updateCharacterLibrarySearch(field.value),
  updateCharacterLorebookSelectionHelp,
  updateLorebookEntryValidation,
  updatePersonaBudget,
  updatePublicLibraryFilters,
  // The search box hands over itself; the search keeps its text as typed.
  updatePublicLibrarySearch: (field) => updatePublicLibrarySearch(field.value),
  updateScenarioBudget,
});

export const PAGE_FUNCTIONS_NOT_BUILT = Object.freeze([
]);
