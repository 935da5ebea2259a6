// How the chat shows a failure in its dialogs.

export { describeError as describeChatError } from '../shell/error-text.js';
