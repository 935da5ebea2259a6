#pragma once

// The large library the benchmarks share: about 96 MB, the size a long-used library with
// card images reaches, so every benchmark of the library chain measures the same bytes.

#include "library/library_data.h"

namespace mirrowvale::bench {

// 200 characters, each with a 380 KB base64 image data URL and a 2,000-character
// description, and 200 chats of 100 messages of 700 characters. The text comes from a
// fixed seed, so every call and every run gives the same library. Its profile has the age
// confirmed and the start-up animation off, so a page that loads it goes straight to Home.
library::MirrowvaleLibraryData make_large_library();

// The larger library a new user tries (about 170 MB): the same characters and chats, each
// character with two 380 KB image data URLs, its card image as the page keeps it, in
// imageData and as the first of imageDataList.
library::MirrowvaleLibraryData make_larger_library();

} // namespace mirrowvale::bench
