// The two summaries the library chain benchmark takes of its timings.

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The longest of the spans ({ start, duration }) that overlap the time from `from` to `to`,
// or null when none does.
export function longestSpan(spans, from, to) {
  const overlapping = spans.filter((span) => span.start <= to && span.start + span.duration >= from);
  return overlapping.length ? Math.max(...overlapping.map((span) => span.duration)) : null;
}
