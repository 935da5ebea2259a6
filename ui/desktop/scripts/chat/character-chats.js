// Opening, creating, renaming, deleting and switching the chats of a character. Each
// operation changes the character's chat collection in memory, asks for a save without
// waiting for it and shows the chat page again. Renaming and deleting act on the chat the
// page shows, found by its id; a new, switched-to or remaining chat is shown as the active
// one. A failed save is shown on the page by the save queue and the change is written by
// the next save.

import {
  createConversation,
  getActiveConversation,
  getChatCollection,
  incrementCharacterUsageStat,
} from '../library/conversations.js';
import { characters, chats } from '../library/library-state.js';
import { saveChatsToStorage } from '../library/save-queue.js';
import { callPageFunction } from '../shell/page-functions.js';
import { showChat } from './chat-page.js';
import { CHAT_MESSAGE_WINDOW_SIZE, setChatEditNotice, setEditingChatMessage, setShownChatMessageCount } from './chat-state.js';
import { findShownChat } from './shown-chat.js';
import { getCharacterAiBudget, getCharacterBudgetProblemMessage } from './text-budgets.js';

// A character whose prompt fields are over their limits could never get a reply, so it is
// sent to the editor to be shortened instead of into a chat. The editor page may be absent
// from this build; the alert alone then tells the user what to do.
function refuseCharacterOverBudget(index, refusal) {
  const budget = getCharacterAiBudget(characters[index]);
  if (budget.isValid) return false;
  alert(refusal + '\n\n' + getCharacterBudgetProblemMessage(budget));
  callPageFunction('showEditCharacter', index);
  return true;
}

// Every chat opened here, and every chat that becomes the active one, shows its newest
// messages first, whatever the chat shown before had opened.
function openAtNewestMessages() {
  setShownChatMessageCount(CHAT_MESSAGE_WINDOW_SIZE);
}

// The first chat that opening a character creates is not counted as a chat the user made,
// so the character's chat counter stays as it is here.
export function startChat(index) {
  if (refuseCharacterOverBudget(index, 'This character must be shortened before it can chat.')) return;
  getActiveConversation(index);
  saveChatsToStorage();
  openAtNewestMessages();
  showChat(index);
}

export function createNewChat(index) {
  const character = characters[index];
  if (!character) return;
  if (refuseCharacterOverBudget(index, 'This character must be shortened before a new chat can start.')) return;

  const collection = getChatCollection(index);
  // The proposal only counts chats; titles need not be unique, so an existing "Chat 3"
  // does not change it.
  const defaultTitle = 'Chat ' + (collection.conversations.length + 1);
  const typed = prompt('Give this new chat a name:', defaultTitle);
  if (typed === null) return;

  const conversation = createConversation(character, String(typed).trim() || defaultTitle);
  collection.conversations.push(conversation);
  collection.activeChatId = conversation.id;
  incrementCharacterUsageStat(index, 'totalChats', 1);
  saveChatsToStorage();
  openAtNewestMessages();
  showChat(index);
}

export function renameActiveChat(index, conversationId) {
  const conversation = findShownChat(index, conversationId);
  if (!conversation) return;
  const typed = prompt('Rename this chat:', conversation.title);
  if (typed === null) return;
  const title = String(typed).trim();
  if (!title) {
    alert('Please enter a chat name.');
    return;
  }
  conversation.title = title;
  saveChatsToStorage();
  showChat(index, conversation.id);
}

// An open message editor or edit notice belongs to the chat shown before; the page that
// follows shows another chat, so both are dropped.
function closeChatMessageEditing() {
  setEditingChatMessage(null);
  setChatEditNotice(null);
}

// The last chat of a character is kept: Clear Conversation is the way to start it over.
// The chat before the deleted one becomes the active chat and is shown.
export function deleteActiveChat(index, conversationId) {
  const shown = findShownChat(index, conversationId);
  if (!shown) return;
  const collection = chats[index];
  if (collection.conversations.length <= 1) {
    alert('This is the only chat for this character. Use Clear Chat if you want to restart it.');
    return;
  }
  const position = collection.conversations.indexOf(shown);
  if (!confirm('Delete the chat "' + shown.title + '"? This cannot be undone.')) return;

  collection.conversations.splice(position, 1);
  closeChatMessageEditing();
  collection.activeChatId = collection.conversations[Math.max(0, position - 1)].id;
  saveChatsToStorage();
  openAtNewestMessages();
  showChat(index);
}

export function switchChat(index, chatId) {
  if (!characters[index]) return;
  const collection = getChatCollection(index);
  const chosen = collection.conversations.find((conversation) => conversation.id === chatId);
  if (!chosen) return;
  collection.activeChatId = chosen.id;
  closeChatMessageEditing();
  saveChatsToStorage();
  openAtNewestMessages();
  showChat(index);
}
