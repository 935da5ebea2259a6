// Prints how long the chat page takes to render a 1,000- and a 10,000-message chat in
// Chromium: showChat plus the layout it causes, median and slowest of repeated renders,
// with the real page served by the test host. Figures only.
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

async function main() {
  const { page, close } = await openBenchPage({
    characters: SIZES.map((size) => ({ name: 'Ava ' + size, greeting: 'Hello.' })),
    chats: SIZES.map(chatOf),
  });
  try {
    console.log(`chat page render in Chromium (showChat + layout), ${RUNS} runs each`);
    for (const [index, size] of SIZES.entries()) {
      const times = await page.evaluate(async ({ index, runs }) => {
        const { showChat } = await import('/scripts/chat/chat-page.js');
        const result = [];
        for (let run = 0; run < runs; run += 1) {
          const start = performance.now();
          showChat(index);
          void document.body.offsetHeight;
          result.push(performance.now() - start);
        }
        return result;
      }, { index, runs: RUNS });
      times.sort((a, b) => a - b);
      const median = times[Math.floor(times.length / 2)];
      console.log(`  ${String(size).padStart(6)} messages: median ${median.toFixed(1)} ms, slowest ${times[times.length - 1].toFixed(1)} ms`);
    }
  } finally {
    await close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
