// A large library of the kind a long-used app holds, for the window tests of whole-app
// life (close, crash): card images as data URLs and chats that are long dialogues full of
// quotes and line breaks, which are the slowest text to write as JSON. About 95 MB.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const CHARACTERS = 200;
const IMAGE_BYTES = 285 * 1024; // 380 KB once in base64
const MESSAGES = 100;
const MESSAGE_LENGTH = 700;
const PROSE = 'abcdefghij klmnopq rstuv wxyz, "Ava said." \\"Éclair?\\"\n\n';

// `length` characters of dialogue, drawn from random bytes.
function dialogue(length) {
  const letters = [...PROSE];
  const bytes = crypto.randomBytes(length);
  let text = '';
  for (const byte of bytes) text += letters[byte % letters.length];
  return text;
}

export function dialogueLibrary() {
  const characters = [];
  const chats = [];
  for (let i = 0; i < CHARACTERS; i += 1) {
    characters.push({
      name: `Character ${i}`,
      description: dialogue(2000),
      imageData: 'data:image/png;base64,' + crypto.randomBytes(IMAGE_BYTES).toString('base64'),
    });
    const messages = [];
    for (let m = 0; m < MESSAGES; m += 1) messages.push({ role: m % 2 ? 'character' : 'user', text: dialogue(MESSAGE_LENGTH) });
    chats.push({ activeChatId: `chat-${i}`, conversations: [{ id: `chat-${i}`, messages }] });
  }
  const profile = { ageVerificationConfirmed: true, startupAnimationEnabled: false };
  return { characters, chats, personas: [], scenarios: [], lorebooks: [], profile };
}

// Writes the library once into `folder` and returns the file's path; each test copies it.
export function writeDialogueLibrary(folder) {
  const file = path.join(folder, 'dialogue-library.json');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(file, JSON.stringify(dialogueLibrary(), null, 2));
  return file;
}

// Puts a copy of `library` where the app in `home` keeps its library, readable by its owner
// only, as the app leaves it.
export function placeLibrary(library, file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.copyFileSync(library, file);
  fs.chmodSync(file, 0o600);
}
