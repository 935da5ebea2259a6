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
import { clearCharacterEditorTestChat, setCharacterEditorMode } from '../editors/editor-mode.js';
import { showHome } from '../online/home.js';
import { initializeMirrowvaleVersionIndicator } from '../online/version.js';
import { initializeAppSidebar, toggleAppSidebar } from '../shell/navigation-rail.js';
import { toggleMarkdownPreview } from '../shell/markdown.js';
import { initializeStartupIntro } from '../shell/startup-intro.js';
import { deleteImageStudioOutputCopy } from '../studio/output-copies.js';
import { closeTermsModal, initializeTermsModal, openBugReport, openTermsModal, selectTermsDocument } from '../shell/terms.js';

export const PAGE_FUNCTIONS = Object.freeze({
  addCharacterImages,
  cancelCharacterEditor,
  changeCharacterQuickViewImage,
  clearCharacterEditorTestChat,
  closeCharacterCardPreview,
  closeCharacterQuickView,
  closeCharacterUnsavedModal,
  closeTermsModal,
  confirmAgeVerification,
  // The New Chat button of the details page passes the index as text.
  createNewChat: (index) => createNewChat(Number(index)),
  declineAgeVerification,
  deleteCharacter,
  deleteImageStudioOutputCopy,
  discardCharacterChangesAndContinue,
  handleCharacterCardKeydown,
  initializeAppSidebar,
  initializeCharacterQuickView,
  initializeMirrowvaleStorage,
  initializeMirrowvaleVersionIndicator,
  initializeStartupIntro,
  initializeTermsModal,
  // An image's arrow button carries its direction; the index arrives as text.
  moveCharacterImage: (index, control) => moveCharacterImage(index, control.getAttribute('data-image-direction')),
  openBugReport,
  openCharacterCardPreview,
  openCharacterDetailEditor,
  openTermsModal,
  removeCharacterImage,
  requestAgeVerificationAfterStartup,
  requestCloseCharacterDetailEditor,
  // The editor's save button opens the details page afterwards, so it passes nothing.
  saveCharacter: () => saveCharacter(),
  saveCharacterChangesAndContinue,
  saveCharacterDetailEditor,
  selectCharacterQuickViewThumbnail,
  selectTermsDocument,
  setCharacterEditorMode,
  setCharacterQuickViewImage,
  showCharacterDetails,
  showCharacterDetailsFromQuickView,
  showCharacterQuickView,
  showCharacters,
  showCreateCharacter,
  showEditCharacter,
  showHome,
  // The chat button of a card passes the index as text.
  startChat: (index) => startChat(Number(index)),
  startChatFromCharacterQuickView,
  stepCharacterQuickViewImage,
  toggleAppSidebar,
  toggleCharacterFavorite,
  toggleCharacterLorebookSelector,
  toggleMarkdownPreview,
  updateCharacterDetailModalCounter,
  updateCharacterLibraryFilters,
  // The search box hands over itself; the search keeps its text.
  updateCharacterLibrarySearch: (field) => updateCharacterLibrarySearch(field.value),
  updateCharacterLorebookSelectionHelp,
  updatePersonaBudget,
  updateScenarioBudget,
});

export const PAGE_FUNCTIONS_NOT_BUILT = Object.freeze([
  // Library pages, editors and exchange files
  'closePersonaQuickView',
  'exportActiveChat',
  'exportCharacter',
  'importCharacter',
  'importLorebook',
  'importScenario',
  'showLorebooks',
  'showPersonas',
  'showProfile',
  'showScenarios',
  'triggerImport',
  // Image Studio
  'showImageStudio',
  // Remote Access
  'initializeRemoteAccessEventListeners',
  'showRemoteAccess',
  // Online services
  'buildCharacterPublicationOption',
  'maybeRunMirrowvaleStartupUpdateCheck',
]);
