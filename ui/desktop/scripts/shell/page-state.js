'use strict';

// Page state shared by every page area; each owner changes it in place.

// The library, loaded and saved whole by the save queue.
let characters = [];
let chats = [];
let personas = [];
let scenarios = [];
let lorebooks = [];

// What every Profile reader sees until the library has loaded.
let profilePreferences = {
  defaultModelId: 'casual',
  defaultReasoningEnabled: false,
  defaultPersonaId: '',
  defaultScenarioId: '',
  defaultLustScale: 'default',
  modelPackage: 'standard',
  contextMode: 'default',
  runMode: 'gpu',
  exportFolderPath: '',
  ageVerificationConfirmed: false,
  ageVerificationConfirmedAt: '',
  checkForUpdatesOnLaunch: true,
};

let desktopStorageReady = false;
let desktopStorageSaveQueue = Promise.resolve();

let ageVerificationStorageReady = false;
let ageVerificationProcessing = false;
let startupIntroDismissed = false;

// Conversations with work running; a second request for one of them is refused.
const generatingConversationIds = new Set();
const regeneratingConversationIds = new Set();
const updatingMemoryConversationIds = new Set();
const memoryLogUpdateModeByConversationId = new Map();

let editingChatMessage = null;
let chatEditNotice = null;
let editingSceneCastMember = null;
let storyToolsSidebarCollapsed = false;
const chatMemorySaveTimers = new Map();
// Raised by each Clear Conversation, so a Memory Log answer that was asked for before the
// clear knows it belongs to messages that are gone.
const chatClearCountsByConversationId = new Map();
// The character editor's Test Chat, never stored in the library.
let characterEditorTestChat = null;

let mirrowvaleAiSurfaceTarget = 'none';
let mirrowvaleAiSurfaceCurrent = 'none';

let activeTermsDocumentId = 'license';
let lastTermsFocusedElement = null;
