// The small Markdown subset of chat messages. The text is escaped before anything is
// interpreted, so markup typed into a message or a reply is always shown as text.
import { esc } from './escape.js';

/** @internal Exported for its tests. */
export function inlineMd(line) {
  return (
    esc(line)
      .replace(/`([^`]+)`/g, '<code>$1</code>')
      .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
      // A star right after a letter or digit is part of a word (2*3*4), not emphasis.
      .replace(/(^|[^\p{L}\p{N}_*])\*([^*\n]+)\*/gu, '$1<em>$2</em>')
  );
}

export function markdown(text) {
  return String(text ?? '')
    .split(/(?:\r?\n){2,}/)
    .map((paragraph) => '<p>' + paragraph.split(/\r?\n/).map(inlineMd).join('<br>') + '</p>')
    .join('');
}
