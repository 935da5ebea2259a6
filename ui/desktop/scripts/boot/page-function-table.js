// Every page function that a lower layer of the page calls by name (the navigation rail,
// the controls of the static markup, the start-up steps, the pages the chat opens).

import { confirmAgeVerification, declineAgeVerification, requestAgeVerificationAfterStartup } from './age-verification.js';
import { initializeMirrowvaleStorage } from './library-load.js';
import { createNewChat, startChat } from '../chat/character-chats.js';
import { exportActiveChat } from '../chat/chat-export.js';
import { handleCharacterCardKeydown } from '../editors/characters/character-cards.js';
import { showCharacterDetails } from '../editors/characters/character-details.js';
import { exportCharacter, importCharacter, triggerImport } from '../editors/characters/character-exchange.js';
import {
  deleteCharacter,
  showCharacters,
  toggleCharacterFavorite,
  updateCharacterLibraryFilters,
  updateCharacterLibrarySearch,
} from '../editors/characters/character-library.js';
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
} from '../editors/characters/character-quick-view.js';
import {
  closeCharacterCardPreview,
  openCharacterCardPreview,
  openCharacterDetailEditor,
  requestCloseCharacterDetailEditor,
  saveCharacterDetailEditor,
  updateCharacterDetailModalCounter,
} from '../editors/characters/editor/character-editor-dialogs.js';
import {
  forgetCharacterEditorTestChatScenario,
  leaveCharacterEditor,
} from '../editors/characters/editor/character-editor-mode.js';
import {
  cancelCharacterEditor,
  closeCharacterUnsavedModal,
  discardCharacterChangesAndContinue,
  saveCharacterChangesAndContinue,
} from '../editors/characters/editor/character-editor-tracking.js';
import { showCreateCharacter, showEditCharacter } from '../editors/characters/editor/character-editor.js';
import { addCharacterImages, moveCharacterImage, removeCharacterImage } from '../editors/characters/editor/character-images.js';
import {
  toggleCharacterLorebookSelector,
  updateCharacterLorebookSelectionHelp,
} from '../editors/characters/editor/character-lorebook-link.js';
import { saveCharacter } from '../editors/characters/editor/character-save.js';
import {
  beginCharacterEditorTestChat,
  changeCharacterEditorTestChatModel,
  changeCharacterEditorTestChatReasoning,
  changeCharacterEditorTestChatScenario,
  handleCharacterEditorTestChatKeydown,
  sendCharacterEditorTestChatMessage,
} from '../editors/characters/editor/character-test-chat.js';
import { deleteLorebook } from '../editors/lorebooks/lorebook-delete.js';
import { showLorebookDetails } from '../editors/lorebooks/lorebook-details.js';
import {
  cancelLorebookEditor,
  previewLorebookImage,
  showCreateLorebook,
  showEditLorebook,
} from '../editors/lorebooks/lorebook-editor.js';
import { addLorebookEntry, removeLorebookEntry, updateLorebookEntryValidation } from '../editors/lorebooks/lorebook-entries.js';
import { exportLorebook, importLorebook, triggerLorebookImport } from '../editors/lorebooks/lorebook-exchange.js';
import { handleLorebookCardKeydown, showLorebooks } from '../editors/lorebooks/lorebook-library.js';
import { saveLorebook } from '../editors/lorebooks/lorebook-save.js';
import { updatePersonaBudget } from '../editors/personas/persona-budget.js';
import { handlePersonaCardKeydown } from '../editors/personas/persona-cards.js';
import { deletePersona } from '../editors/personas/persona-delete.js';
import { showPersonaDetails } from '../editors/personas/persona-details.js';
import {
  cancelPersonaEditor,
  handlePersonaGenderChange,
  previewPersonaImage,
  showCreatePersona,
  showEditPersona,
} from '../editors/personas/persona-editor.js';
import { showPersonas } from '../editors/personas/persona-library.js';
import {
  closePersonaQuickView,
  showPersonaDetailsFromQuickView,
  showPersonaQuickView,
} from '../editors/personas/persona-quick-view.js';
import { savePersona } from '../editors/personas/persona-save.js';
import { chooseProfileExportFolder, resetProfileExportFolder } from '../editors/profile/profile-export-folder.js';
import { showProfile } from '../editors/profile/profile-page.js';
import { saveProfileDefaults } from '../editors/profile/profile-save.js';
import { updateScenarioBudget } from '../editors/scenarios/scenario-budget.js';
import { deleteScenario } from '../editors/scenarios/scenario-delete.js';
import { showScenarioDetails } from '../editors/scenarios/scenario-details.js';
import {
  cancelScenarioEditor,
  previewScenarioImage,
  showCreateScenario,
  showEditScenario,
} from '../editors/scenarios/scenario-editor.js';
import { exportScenario, importScenario, triggerScenarioImport } from '../editors/scenarios/scenario-exchange.js';
import { handleScenarioCardKeydown, showScenarios } from '../editors/scenarios/scenario-library.js';
import { saveScenario } from '../editors/scenarios/scenario-save.js';
import { openMirrowvaleDownloadPage } from '../online/download-page.js';
import { loadPublicLibrary, showHome, updatePublicLibraryFilters, updatePublicLibrarySearch } from '../online/home.js';
import { addPublicCharacterToLibrary } from '../online/public-character-copy.js';
import {
  closePublicCharacterFlagDialog,
  openPublicCharacterFlagDialog,
  submitPublicCharacterFlag,
} from '../online/public-character-flag.js';
import { handlePublicLibraryCardKeydown } from '../online/public-library-card.js';
import {
  changePublicLibraryQuickViewImage,
  closePublicLibraryQuickView,
  setPublicLibraryQuickViewImage,
  showPublicLibraryQuickView,
} from '../online/public-library-quick-view.js';
import { buildCharacterPublicationOption } from '../online/publication-menu.js';
import { makeCharacterPublic } from '../online/publication-submit.js';
import { maybeRunMirrowvaleStartupUpdateCheck } from '../online/startup-update-check.js';
import { manualMirrowvaleUpdateCheck } from '../online/update-check.js';
import { dismissMirrowvaleUpdateDialog } from '../online/update-dialog.js';
import { initializeMirrowvaleVersionIndicator } from '../online/version.js';
import {
  copyRemoteAccessLink,
  revokeRemoteAccessDevice,
  showRemoteAccess,
  startRemoteAccess,
  stopRemoteAccess,
} from '../remote/remote-access-page.js';
import { initializeRemoteAccessEventListeners } from '../remote/remote-events.js';
import { toggleMarkdownPreview } from '../shell/markdown.js';
import { initializeAppSidebar, toggleAppSidebar } from '../shell/navigation-rail.js';
import { initializeStartupIntro } from '../shell/startup-intro.js';
import { closeTermsModal, initializeTermsModal, openBugReport, openTermsModal, selectTermsDocument } from '../shell/terms.js';
import {
  filterImageStudioCharacterPicker,
  handleImageStudioCharacterSearchKeydown,
  toggleImageStudioCharacterPicker,
} from '../studio/character-picker.js';
import { chooseImageStudioCharacter, selectImageStudioCharacter } from '../studio/character-selection.js';
import { deleteImageStudioResult, generateImageStudioImage } from '../studio/generation.js';
import { showImageStudio } from '../studio/image-studio-page.js';
import { deleteImageStudioOutputCopy } from '../studio/output-copies.js';
import { refreshImageStudioReferenceThumbnails, selectImageStudioReference } from '../studio/reference-choice.js';
import { closeImageStudioLightbox, openImageStudioLightbox } from '../studio/result-lightbox.js';
import { startImageStudioRuntime } from '../studio/runtime-status.js';

export const PAGE_FUNCTIONS = Object.freeze({
  addCharacterImages,
  addLorebookEntry,
  // The quick view's button hands over itself, which shows the addition under way.
  addPublicCharacterToLibrary,
  // "Reset Test" starts the Test Chat anew.
  beginCharacterEditorTestChat,
  buildCharacterPublicationOption,
  cancelCharacterEditor,
  cancelLorebookEditor,
  cancelPersonaEditor,
  cancelScenarioEditor,
  // The Test Chat's selectors hand over their change event; the choice is the value.
  changeCharacterEditorTestChatModel: (event) => changeCharacterEditorTestChatModel(event.target.value),
  changeCharacterEditorTestChatReasoning: (event) => changeCharacterEditorTestChatReasoning(event.target.value),
  changeCharacterEditorTestChatScenario: (event) => changeCharacterEditorTestChatScenario(event.target.value),
  changeCharacterQuickViewImage,
  changePublicLibraryQuickViewImage: (direction) => changePublicLibraryQuickViewImage(Number(direction)),
  // A character entry of the Image Studio picker passes its index as text.
  chooseImageStudioCharacter: (index) => chooseImageStudioCharacter(Number(index)),
  chooseProfileExportFolder,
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
  forgetCharacterEditorTestChatScenario,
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
  leaveCharacterEditor,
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
