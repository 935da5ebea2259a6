// The long fixed texts of the prompts, kept once each under tests/page/golden/ and compared
// whole: a change of wording shows up as one diff of one file.
//
//   assert.equal(systemMessage, golden('system-prompt-small-chat'));
//
// A golden file holds the text exactly (a final line break is not part of it); `{{fill:name}}`
// marks a part that the test fills in: golden('memory-log-system', { capacity: 40 }). The
// prompts' own `{{char}}` and `{{user}}` placeholders are left as they are.
import fs from 'node:fs';

export function golden(name, fills = {}) {
  const text = fs.readFileSync(new URL(`../golden/${name}.txt`, import.meta.url), 'utf8').replace(/\n$/, '');
  return text.replace(/\{\{fill:(\w+)\}\}/g, (mark, key) => {
    if (!Object.hasOwn(fills, key)) throw new Error(`golden ${name}: nothing fills ${key}`);
    return String(fills[key]);
  });
}
