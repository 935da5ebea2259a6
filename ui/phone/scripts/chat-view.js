// The chat workspace: a character and one of its chats, the messages, the composer and
// the story sidebar. Every change is made by the desktop and ends with a reload.
import { postAction } from './api.js';
import { characterIdentityAt, collectionFor, currentChat, mutate } from './chat-data.js';
import { esc } from './escape.js';
import { markdown } from './markdown.js';
import { byId, libraryList, redraw, state } from './page-state.js';
import { bindStoryTools, renderCanonLocks, renderSceneCast } from './story-tools.js';
import { emptyPanel, setContent } from './view-parts.js';

const NARROW_SCREEN = '(max-width: 900px)';

function options(pairs) {
  return pairs.map(([value, label]) => `<option value="${esc(value)}">${esc(label)}</option>`).join('');
}

function fillSelect(id, items, selected, emptyLabel) {
  const select = byId(id);
  select.innerHTML =
    `<option value="">${esc(emptyLabel)}</option>`
    + items.map((item) => `<option value="${esc(item?.id || '')}">${esc(item?.name || 'Unnamed')}</option>`).join('');
  // An id that no option carries leaves the selector without a choice.
  select.value = selected || '';
}

function renderMessages(chat) {
  const list = byId('messages');
  const messages = Array.isArray(chat.messages) ? chat.messages : [];
  list.innerHTML = messages
    .map((message) => `<div class="bubble ${message?.role === 'user' ? 'user' : 'character'}">${markdown(message?.text)}</div>`)
    .join('');
  list.scrollTop = list.scrollHeight;
}

function chatViewMarkup(characters, conversations) {
  const characterOptions = characters.map((character) => [character.index, character.name || 'Unnamed']);
  const chatOptions = conversations.length
    ? conversations.map((chat) => [chat?.id, chat?.title || 'Chat'])
    : [['', 'No chats yet']];
  return `<div class="view-heading"><h1>Chat</h1><p class="muted">Generated and saved by desktop Mirrowvale.</p></div>
<div class="chat-actions">
  <button type="button" id="newChat"><span class="icon">＋</span> New Chat</button>
  <button type="button" id="renameChat"><span class="icon">✎</span> Rename</button>
  <button type="button" id="deleteChat"><span class="icon">🗑</span> Delete</button>
  <button type="button" id="mobileStoryButton"><span class="icon">☷</span> Story Tools</button>
</div>
<div class="chat-pickers">
  <label>Character<select id="characterSelect">${options(characterOptions)}</select></label>
  <label>Chat<select id="chatSelect">${options(chatOptions)}</select></label>
</div>
<div id="chatGrid" class="chat-grid">
  <section class="panel conversation">
    <div class="conversation-head"><h2 id="conversationTitle">Conversation</h2><span class="muted">Desktop-hosted AI</span></div>
    <div id="messages" class="messages"></div>
    <div class="composer">
      <textarea id="messageText" rows="3" placeholder="Write your message..."></textarea>
      <button type="button" id="send" class="primary">Send</button>
    </div>
    <p id="chatStatus" class="status" role="status"></p>
  </section>
  <aside id="chatSidebar" class="panel chat-sidebar">
    <div class="sidebar-head">
      <div class="sidebar-title"><h2>Story Tools</h2><p class="muted">Settings, continuity, cast, and memory.</p></div>
      <button type="button" id="sidebarToggle" class="icon-button" title="Close or collapse sidebar">›</button>
    </div>
    <div class="sidebar-body">
      <details class="section" open><summary>Chat Settings</summary>
        <label>Chat Style<select id="model">${options([
          ['casual', 'Casual'],
          ['wild', 'Wild'],
          ['echo', 'Echo'],
        ])}</select></label>
        <label>Reasoning<select id="reasoning">${options([
          ['off', 'Standard'],
          ['on', 'Reasoning'],
        ])}</select></label>
        <label>Persona<select id="persona"></select></label>
        <label>Scenario<select id="scenario"></select></label>
        <label>Chat Lust Scale<select id="lust">${options([
          ['low', 'Low'],
          ['default', 'Default'],
          ['high', 'High'],
        ])}</select></label>
        <button type="button" id="saveSettings">Save Settings</button>
      </details>
      <details class="section" open><summary>Canon Locks</summary>
        <div id="canonList" class="story-list"></div>
        <textarea id="canonInput" rows="2" maxlength="500" placeholder="A fact that must remain true in this chat"></textarea>
        <button type="button" id="addCanon">Add Canon Lock</button>
      </details>
      <details class="section" open><summary>Scene Cast</summary>
        <div id="castList" class="story-list"></div>
        <input id="castName" type="text" maxlength="80" placeholder="NPC name">
        <select id="castStatus">${options([
          ['Present', 'Present'],
          ['Offscreen', 'Offscreen'],
          ['Background', 'Background'],
          ['Expected', 'Expected'],
        ])}</select>
        <textarea id="castNotes" rows="2" maxlength="500" placeholder="Optional role or current scene detail"></textarea>
        <button type="button" id="addCast">Add Scene Cast Member</button>
      </details>
      <details class="section"><summary>Story Note</summary>
        <label class="check"><input id="storyEnabled" type="checkbox"> Story Note enabled</label>
        <textarea id="storyNote" rows="4" placeholder="Story Note"></textarea>
      </details>
      <details class="section"><summary>Pinned Memories</summary>
        <textarea id="pinned" rows="4" aria-label="Pinned Memories"></textarea>
      </details>
      <details class="section"><summary>Memory Log</summary>
        <textarea id="memory" rows="6" aria-label="Memory Log"></textarea>
      </details>
      <button type="button" id="saveMemory" class="primary">Save Story Note &amp; Memories</button>
      <p id="drawerStatus" class="status" role="status"></p>
    </div>
  </aside>
</div>
<div id="chatSidebarOverlay" class="sidebar-overlay hidden"></div>`;
}

// A status line of the chat view, when the view is still showing.
function showStatus(id, text) {
  const line = byId(id);
  if (line) line.textContent = text;
}

function isNarrowScreen() {
  return typeof window.matchMedia === 'function' ? window.matchMedia(NARROW_SCREEN).matches : window.innerWidth <= 900;
}

// The sidebar as the user left it: open as a drawer on a phone, folded or not beside the
// conversation on a wide screen.
function showSidebarState() {
  byId('chatSidebar').classList.toggle('mobile-open', state.storyDrawerOpen);
  byId('chatSidebarOverlay').classList.toggle('hidden', !state.storyDrawerOpen);
  byId('chatSidebar').classList.toggle('collapsed', state.storySidebarCollapsed);
  byId('chatGrid').classList.toggle('sidebar-collapsed', state.storySidebarCollapsed);
}

function bindSidebar() {
  const closeDrawer = () => {
    state.storyDrawerOpen = false;
    showSidebarState();
  };
  byId('mobileStoryButton').addEventListener('click', () => {
    if (!isNarrowScreen()) return;
    state.storyDrawerOpen = true;
    showSidebarState();
  });
  byId('chatSidebarOverlay').addEventListener('click', closeDrawer);
  byId('sidebarToggle').addEventListener('click', () => {
    if (isNarrowScreen()) {
      closeDrawer();
      return;
    }
    state.storySidebarCollapsed = !state.storySidebarCollapsed;
    showSidebarState();
  });
}

function showChat(chat) {
  byId('conversationTitle').textContent = chat.title || 'Conversation';
  renderMessages(chat);
  byId('model').value = chat.modelId || 'casual';
  byId('reasoning').value = chat.reasoningEnabled ? 'on' : 'off';
  fillSelect('persona', libraryList('personas'), chat.personaId, 'Use no Persona');
  fillSelect('scenario', libraryList('scenarios'), chat.scenarioId, 'Use Character Default');
  byId('lust').value = chat.lustScale || 'default';
  byId('storyEnabled').checked = Boolean(chat.storyNoteEnabled);
  byId('storyNote').value = chat.storyNote || '';
  byId('pinned').value = chat.pinnedMemories || '';
  byId('memory').value = chat.memoryLog || '';
  byId('canonList').innerHTML = renderCanonLocks(chat);
  byId('castList').innerHTML = renderSceneCast(chat);
  byId('saveSettings').addEventListener('click', saveSettings);
  byId('saveMemory').addEventListener('click', saveMemory);
  bindStoryTools();
}

function showNoChat() {
  fillSelect('persona', libraryList('personas'), '', 'Use no Persona');
  fillSelect('scenario', libraryList('scenarios'), '', 'Use Character Default');
  byId('messages').innerHTML = '<p class="empty-note">Create or choose a chat.</p>';
  for (const id of ['saveSettings', 'saveMemory', 'send', 'addCanon', 'addCast']) byId(id).disabled = true;
}

export function renderChat() {
  const characters = libraryList('characters').filter((character) => character && typeof character === 'object');
  if (!characters.length) {
    setContent(emptyPanel('Create a character on the desktop first.'));
    return;
  }
  if (!characters.some((character) => Number(character.index) === Number(state.selectedCharacter))) {
    state.selectedCharacter = Number(characters[0].index);
  }
  const conversations = collectionFor(state.selectedCharacter).conversations;
  if (!state.selectedChat || !conversations.some((chat) => chat?.id === state.selectedChat)) {
    state.selectedChat = conversations[0]?.id || '';
  }
  setContent(chatViewMarkup(characters, conversations));
  byId('characterSelect').value = String(state.selectedCharacter);
  byId('chatSelect').value = state.selectedChat;
  byId('characterSelect').addEventListener('change', (event) => {
    state.selectedCharacter = Number(event.target.value);
    state.selectedChat = '';
    renderChat();
  });
  byId('chatSelect').addEventListener('change', (event) => {
    state.selectedChat = event.target.value;
    renderChat();
  });
  byId('newChat').addEventListener('click', createChat);
  byId('renameChat').addEventListener('click', renameChat);
  byId('deleteChat').addEventListener('click', deleteChat);
  byId('send').addEventListener('click', sendMessage);
  bindSidebar();
  showSidebarState();
  const chat = currentChat();
  if (chat) showChat(chat);
  else showNoChat();
}

async function createChat() {
  const title = prompt('Chat name:', 'New Chat');
  if (title === null) return;
  try {
    await mutate({
      action: 'create-chat',
      title,
      modelId: 'casual',
      reasoningEnabled: false,
      personaId: '',
      scenarioId: '',
      lustScale: 'default',
    });
    await redraw.reload();
    const conversations = collectionFor(state.selectedCharacter).conversations;
    if (conversations.length) state.selectedChat = conversations[conversations.length - 1]?.id || '';
    redraw.render();
  } catch (error) {
    alert(error.message);
  }
}

async function renameChat() {
  const chat = currentChat();
  if (!chat) return;
  const title = prompt('New chat name:', chat.title || '');
  if (title === null) return;
  try {
    await mutate({ action: 'rename-chat', title });
    await redraw.reload(chat.id);
  } catch (error) {
    alert(error.message);
  }
}

async function deleteChat() {
  const chat = currentChat();
  if (!chat) return;
  if (!confirm(`Delete "${chat.title || 'this chat'}"? This deletes it from the desktop too.`)) return;
  try {
    await mutate({ action: 'delete-chat' });
    state.selectedChat = '';
    await redraw.reload();
  } catch (error) {
    alert(error.message);
  }
}

async function sendMessage() {
  const text = byId('messageText').value.trim();
  const chat = currentChat();
  if (!text || !chat) return;
  byId('send').disabled = true;
  showStatus('chatStatus', 'Generating on your desktop...');
  try {
    await postAction(
      '/api/message',
      { characterIndex: Number(state.selectedCharacter), conversationId: chat.id, text },
      { characterIdentity: characterIdentityAt(state.selectedCharacter) }
    );
    await redraw.reload(chat.id);
  } catch (error) {
    // The view may have been drawn again meanwhile; the controls showing now get the word.
    showStatus('chatStatus', error.message);
    const send = byId('send');
    if (send) send.disabled = false;
  }
}

// The form's values go to the desktop; the reload then shows what it stored.
async function saveDrawer(payload) {
  const chat = currentChat();
  if (!chat) return;
  try {
    await mutate(payload);
    showStatus('drawerStatus', 'Saved on desktop.');
    await redraw.reload(chat.id);
  } catch (error) {
    showStatus('drawerStatus', error.message);
  }
}

function saveSettings() {
  return saveDrawer({
    action: 'chat-settings',
    modelId: byId('model').value,
    reasoningEnabled: byId('reasoning').value === 'on',
    personaId: byId('persona').value,
    scenarioId: byId('scenario').value,
    lustScale: byId('lust').value,
  });
}

function saveMemory() {
  return saveDrawer({
    action: 'chat-memory',
    storyNoteEnabled: byId('storyEnabled').checked,
    storyNote: byId('storyNote').value,
    pinnedMemories: byId('pinned').value,
    memoryLog: byId('memory').value,
  });
}
