// Prints how long the chat page takes with a 1,000- and a 10,000-message chat in Chromium,
// with the real page served by the test host: opening the chat (showChat plus the layout it
// causes, the newest messages shown), one press of "Show earlier messages", and a redraw once
// every message has been opened. Median and slowest of repeated runs. Figures only.
//   MIRROWVALE_BUILD=build node bench/chat-page.js
import { openBenchPage } from './browser-page.js';

const SIZES = [1000, 10000];
const RUNS = 7;

const sentence = (i) =>
  `Message ${i}: the *harbour* lights flicker while **Ava** checks the ledger. ` +
  'The tide is turning, the bell rings twice, and the captain keeps his secrets.';

function chatOf(size) {
  const messages = Array.from({ length: size }, (_, i) => ({ role: i % 2 ? 'user' : 'character', text: sentence(i) }));
  return {
    activeChatId: 'chat-' + size,
    conversations: [{ id: 'chat-' + size, title: size + ' messages', modelId: 'casual', messages, lastMemoryLogUpdateAtMessageCount: size }],
  };
}

// Runs in the page: the milliseconds of each run of one measure, layout included.
async function timeInPage({ index, runs, measure }) {
  const { showChat } = await import('/scripts/chat/chat-page.js');
  const { CHAT_MESSAGE_WINDOW_SIZE, setShownChatMessageCount } = await import('/scripts/chat/chat-state.js');
  const timed = (work) => {
    const start = performance.now();
    work();
    void document.body.offsetHeight;
    return performance.now() - start;
  };
  const result = [];
  for (let run = 0; run < runs; run += 1) {
    if (measure === 'open') {
      // As opening a chat does, each run starts at the newest messages.
      setShownChatMessageCount(CHAT_MESSAGE_WINDOW_SIZE);
      result.push(timed(() => showChat(index)));
    } else if (measure === 'press') {
      if (run === 0) {
        setShownChatMessageCount(CHAT_MESSAGE_WINDOW_SIZE);
        showChat(index);
      }
      const list = document.getElementById('chatMessages');
      list.scrollTop = 0;
      await new Promise((resolve) => requestAnimationFrame(resolve));
      result.push(timed(() => list.querySelector('.chat-show-earlier').click()));
    } else {
      setShownChatMessageCount(Infinity);
      result.push(timed(() => showChat(index)));
    }
  }
  return result;
}

const MEASURES = [
  { measure: 'open', title: 'open (showChat + layout, newest messages shown)' },
  { measure: 'press', title: '"Show earlier messages" (one press + layout, the first presses after opening)' },
  { measure: 'all', title: 'redraw with every message opened (showChat + layout)' },
];

async function main() {
  const { page, close } = await openBenchPage({
    characters: SIZES.map((size) => ({ name: 'Ava ' + size, greeting: 'Hello.' })),
    chats: SIZES.map(chatOf),
  });
  try {
    console.log(`chat page in Chromium, ${RUNS} runs each`);
    for (const { measure, title } of MEASURES) {
      console.log(`  ${title}`);
      for (const [index, size] of SIZES.entries()) {
        const times = await page.evaluate(timeInPage, { index, runs: RUNS, measure });
        times.sort((a, b) => a - b);
        const median = times[Math.floor(times.length / 2)];
        console.log(`    ${String(size).padStart(6)} messages: median ${median.toFixed(1)} ms, slowest ${times[times.length - 1].toFixed(1)} ms`);
      }
    }
  } finally {
    await close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
