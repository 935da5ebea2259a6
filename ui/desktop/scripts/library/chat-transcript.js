// A conversation as a plain-text transcript for reading outside the app: only who said
// what, in order. The byte order mark and the Windows line ends between messages make
// Notepad and other Windows editors open it as UTF-8 with the blocks apart.

import { looseText } from './loose-values.js';
import { getSafeFileName } from './exchange-formats.js';

export const CHAT_TRANSCRIPT_MEDIA_TYPE = 'text/plain;charset=utf-8';

const BYTE_ORDER_MARK = '\uFEFF';
const BLOCK_SEPARATOR = '\r\n\r\n';

export function buildChatTranscript(messages, userName, characterName) {
  const user = looseText(userName).trim() || 'User';
  const character = looseText(characterName).trim() || 'Character';
  const blocks = (Array.isArray(messages) ? messages : []).map((message) => {
    const isUser = Boolean(message) && message.role === 'user';
    const speaker = isUser ? '(User) ' + user : '(Character) ' + character;
    // Line ends inside a message become plain line feeds, so only the gaps between
    // messages carry Windows line ends.
    const text = looseText(message && message.text).replace(/\r\n?/g, '\n');
    return speaker + '\n' + text;
  });
  return BYTE_ORDER_MARK + blocks.join(BLOCK_SEPARATOR);
}

export function getChatTranscriptFileName(characterName, chatTitle) {
  const title = looseText(chatTitle).trim() || 'Chat';
  return getSafeFileName(characterName) + '_' + getSafeFileName(title) + '.txt';
}
