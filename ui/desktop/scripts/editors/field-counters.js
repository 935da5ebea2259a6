'use strict';

// The character counter under a text field: "{count} / {limit} characters", marked when
// the text is over its limit.
function updateFieldCounter(counterId, count, limit, showLimit) {
  const counter = document.getElementById(counterId);
  if (!counter) return;
  counter.textContent = showLimit
    ? formatCharacterCount(count) + ' / ' + formatCharacterCount(limit) + ' characters'
    : formatCharacterCount(count) + ' characters';
  counter.classList.toggle('is-over-limit', Number.isFinite(limit) && count > limit);
}
