// The text limits of everything a user can write into the library or send to the model,
// shared by the record normalisers, the editors and the chat.

// Text limits, in UTF-16 code units. The four character fields make up the Character AI
// Budget, so their limits add up to its total.
export const CHARACTER_FIELD_LIMITS = Object.freeze({
  physicalDescription: 1500,
  personalityProfile: 23500,
  scenario: 8000,
  greeting: 7000,
});
export const CHARACTER_TOTAL_CHARACTER_LIMIT = 40000;
// The public description is shown to users only and never sent to the model.
export const PUBLIC_DESCRIPTION_CHARACTER_LIMIT = 2000;

export const EXTRA_DETAILS_RAG_CHARACTER_LIMIT = 150000;
export const EXTRA_DETAILS_RAG_CHUNK_TARGET = 1200;
export const EXTRA_DETAILS_RAG_CHUNK_OVERLAP = 180;
export const EXTRA_DETAILS_RAG_ACTIVE_CHARACTER_BUDGET = 6000;
// Relevant chunks come on top of the always-active ones: at most 5 + 4 chunks per prompt.
export const EXTRA_DETAILS_RAG_MAX_RELEVANT_CHUNKS = 5;
export const EXTRA_DETAILS_RAG_MAX_ALWAYS_ACTIVE_CHUNKS = 4;
export const EXTRA_DETAILS_RAG_PERSISTENT_CHARACTER_BUDGET = 4500;

export const PERSONA_TOTAL_CHARACTER_LIMIT = 8000;
export const SCENARIO_DETAILS_CHARACTER_LIMIT = 8000;

export const LOREBOOK_MAX_ENTRIES = 100;
export const LOREBOOK_ENTRY_DETAILS_CHARACTER_LIMIT = 2000;
export const LOREBOOK_ACTIVE_ENTRY_LIMIT = 3;
// Also the room the context gate keeps free for lorebook entries.
export const LOREBOOK_ACTIVE_CHARACTER_BUDGET = 6000;

export const STORY_NOTE_CHARACTER_LIMIT = 3000;
export const PINNED_MEMORIES_CHARACTER_LIMIT = 3000;
export const MEMORY_LOG_CHARACTER_LIMIT = 6000;
export const MEMORY_LOG_UPDATE_INTERVAL = 10;
export const MEMORY_SUMMARY_TRANSCRIPT_CHARACTER_LIMIT = 12000;

export const CANON_LOCK_MAX_COUNT = 40;
export const CANON_LOCK_TEXT_CHARACTER_LIMIT = 500;
export const CANON_LOCK_TOTAL_CHARACTER_LIMIT = 6000;
export const SCENE_CAST_MAX_COUNT = 24;
export const SCENE_CAST_NAME_CHARACTER_LIMIT = 100;
export const SCENE_CAST_NOTES_CHARACTER_LIMIT = 500;
export const SCENE_CAST_TOTAL_CHARACTER_LIMIT = 5000;
export const CHECKPOINT_MAX_COUNT = 30;
export const CHECKPOINT_NAME_CHARACTER_LIMIT = 120;

export const RECENT_CHAT_MAX_CHARACTERS = 8000;
// Used when the active context mode has no budget of its own.
export const PROMPT_CHARACTER_BUDGET = 70000;
export const PERFORMANCE_PROMPT_CHARACTER_BUDGET = 35000;
// 85 % of the Performance Mode budget, rounded down.
export const PERFORMANCE_PROMPT_WARNING_THRESHOLD = 29750;
