// The chat view's reading of the snapshot and the one way it asks the desktop for a
// change of the current chat.
import { postJson } from './api.js';
import { libraryList, state } from './page-state.js';

export function collectionFor(characterIndex) {
  const found = libraryList('chats').find((collection) => Number(collection?.characterIndex) === Number(characterIndex));
  return found && Array.isArray(found.conversations) ? found : { characterIndex, conversations: [] };
}

export function currentChat() {
  return collectionFor(state.selectedCharacter).conversations.find((chat) => chat?.id === state.selectedChat) || null;
}

// The character and the chat come first, then the change's own members in their order.
export function mutate(payload) {
  return postJson('/api/mutate', {
    characterIndex: Number(state.selectedCharacter),
    conversationId: state.selectedChat || '',
    ...payload,
  });
}
