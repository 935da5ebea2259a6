// Every page function that a lower layer of the page calls by name (the navigation rail,
// the controls of the static markup, the start-up steps, the pages the chat opens), and
// the names of the page areas that are not built yet. An area that lands moves its names
// from the second list into the first.

import { confirmAgeVerification, declineAgeVerification, requestAgeVerificationAfterStartup } from './age-verification.js';
import { initializeMirrowvaleStorage } from './library-load.js';
import { clearCharacterEditorTestChat, setCharacterEditorMode } from '../editors/editor-mode.js';
import { showHome } from '../online/home.js';
import { initializeMirrowvaleVersionIndicator } from '../online/version.js';
import { initializeAppSidebar, toggleAppSidebar } from '../shell/navigation-rail.js';
import { toggleMarkdownPreview } from '../shell/markdown.js';
import { initializeStartupIntro } from '../shell/startup-intro.js';
import { deleteImageStudioOutputCopy } from '../studio/output-copies.js';
import { closeTermsModal, initializeTermsModal, openBugReport, openTermsModal, selectTermsDocument } from '../shell/terms.js';

export const PAGE_FUNCTIONS = Object.freeze({
  clearCharacterEditorTestChat,
  closeTermsModal,
  confirmAgeVerification,
  declineAgeVerification,
  deleteImageStudioOutputCopy,
  initializeAppSidebar,
  initializeMirrowvaleStorage,
  initializeMirrowvaleVersionIndicator,
  initializeStartupIntro,
  initializeTermsModal,
  openBugReport,
  openTermsModal,
  requestAgeVerificationAfterStartup,
  selectTermsDocument,
  setCharacterEditorMode,
  showHome,
  toggleAppSidebar,
  toggleMarkdownPreview,
});

export const PAGE_FUNCTIONS_NOT_BUILT = Object.freeze([
  // Library pages, editors and exchange files
  'closeCharacterQuickView',
  'closePersonaQuickView',
  'exportActiveChat',
  'importCharacter',
  'importLorebook',
  'importScenario',
  'initializeCharacterQuickView',
  'showCharacterDetails',
  'showCharacters',
  'showCreateCharacter',
  'showEditCharacter',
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
  'maybeRunMirrowvaleStartupUpdateCheck',
]);
