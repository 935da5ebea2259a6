// Prints how long the page takes to assemble one model request at the largest inputs the
// limits allow (a full character, 150,000 characters of Extra Details, a 10,000-message
// chat, 100 lorebook entries) and one Extra Details retrieval: median ms over repeated runs
// in node, on the page's own modules. Figures only.
//   node bench/prompt.js
import { performance } from 'node:perf_hooks';
import { buildModelMessages } from '../ui/desktop/scripts/chat/prompt-assembly.js';
import { buildRagExtraDetailsReference } from '../ui/desktop/scripts/chat/extra-details.js';
import { getActiveConversation } from '../ui/desktop/scripts/library/conversations.js';
import { setCharacters, setChats, setLorebooks } from '../ui/desktop/scripts/library/library-state.js';
import { CHARACTER_FIELD_LIMITS } from '../ui/desktop/scripts/library/text-limits.js';

const words = 'harbour lantern rain detective ledger smuggler tide bell captain warehouse rope secret'.split(' ');
const prose = (length, seed) => {
  let text = '';
  for (let i = seed; text.length < length; i += 1) {
    text += words[i % words.length] + (i % 17 === 0 ? '.\n\n## Section ' + i + '\n' : i % 9 === 0 ? '. ' : ' ');
  }
  return text.slice(0, length);
};

const limits = CHARACTER_FIELD_LIMITS;
const character = { name: 'Ava Lantern', lorebookEnabled: true, lorebookId: 'lorebook-bench' };
for (const [field, limit] of Object.entries(limits)) character[field] = prose(limit, field.length);
character.extraDetails = prose(150000, 3);
const messages = Array.from({ length: 10000 }, (_, i) => ({
  role: i % 2 ? 'character' : 'user',
  text: prose(300 + (i % 7) * 60, i) + (i % 50 === 0 ? ' captain ledger' : ''),
}));
const lorebook = {
  id: 'lorebook-bench', name: 'Harbour', imageData: '',
  entries: Array.from({ length: 100 }, (_, i) => ({
    id: 'entry-' + i, name: 'Entry ' + i, keywords: words[i % words.length] + ', place' + i, details: prose(800, i), priority: i % 10,
  })),
};
setCharacters([character]);
setLorebooks([lorebook]);
setChats([{ activeChatId: 'chat-bench', conversations: [{ id: 'chat-bench', title: 'Bench', messages }] }]);
const conversation = getActiveConversation(0);

function median(run, times) {
  const samples = [];
  for (let i = 0; i < times; i += 1) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}

let built = null;
const assembly = median(() => { built = buildModelMessages(0, conversation, {}); }, 30);
const retrieval = median(() => buildRagExtraDetailsReference(character.extraDetails, conversation.messages), 30);
const promptCharacters = built.reduce((total, message) => total + message.content.length, 0);
console.log(`buildModelMessages, largest inputs (median of 30)   ${assembly.toFixed(2)} ms  (${built.length} messages, ${promptCharacters} characters)`);
console.log(`Extra Details retrieval, 150,000 characters (median) ${retrieval.toFixed(2)} ms`);
