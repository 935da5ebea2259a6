// The chat view's reading of the snapshot and the one way it asks the desktop for a
// change of the current chat.
import { postAction } from './api.js';
import { libraryList, state } from './page-state.js';
import { characterIdentity, chatFieldFingerprint } from './record-fields.js';

// The chat fields a change replaces whole; the desktop refuses it when one of them has
// changed there since this snapshot was loaded, rather than lose the newer value.
const REPLACED_CHAT_FIELDS = {
  'story-tools': ['canonLocks', 'sceneCast'],
  'chat-memory': ['storyNoteEnabled', 'storyNote', 'pinnedMemories', 'memoryLog'],
};

export function collectionFor(characterIndex) {
  const found = libraryList('chats').find((collection) => Number(collection?.characterIndex) === Number(characterIndex));
  return found && Array.isArray(found.conversations) ? found : { characterIndex, conversations: [] };
}

export function currentChat() {
  return collectionFor(state.selectedCharacter).conversations.find((chat) => chat?.id === state.selectedChat) || null;
}

// The fingerprint of the character the page shows under an index (the snapshot's
// position of it): the desktop names characters only by position, and checks that the
// one there now is the one the phone meant.
export function characterIdentityAt(characterIndex) {
  const character = libraryList('characters').find((item) => item && Number(item.index) === Number(characterIndex));
  return characterIdentity(character);
}

function chatBasis(chat, fields) {
  return Object.fromEntries(fields.map((field) => [field, chatFieldFingerprint(chat, field)]));
}

// The character and the chat come first, then the change's own members in their order.
export function mutate(payload) {
  const versions = { characterIdentity: characterIdentityAt(state.selectedCharacter) };
  const replaced = REPLACED_CHAT_FIELDS[payload.action];
  const chat = currentChat();
  if (replaced && chat) versions.basedOn = chatBasis(chat, replaced);
  return postAction(
    '/api/mutate',
    {
      characterIndex: Number(state.selectedCharacter),
      conversationId: state.selectedChat || '',
      ...payload,
    },
    versions
  );
}
