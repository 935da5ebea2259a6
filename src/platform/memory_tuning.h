#pragma once

// How the process asks the system for memory. A large library passes through buffers of
// a hundred megabytes and more (the file's text, the parsed records, the text of a save),
// and on a machine where every fresh 4 KiB page costs a fault, touching those buffers
// costs more than reading or writing them. Backed by 2 MiB pages, they fault 512 times
// less often.

namespace mirrowvale::platform {

// Asks the allocator to back its memory with large pages. The allocator reads this
// setting only when a process starts, so where it is not set yet this starts the program
// again in place (same process, same arguments) with it set, and returns only when that
// is not possible, leaving everything as it was. Call it first thing in main().
void prefer_large_memory_pages(char** argv);

// Hands the free memory the allocator keeps back to the system. The allocator keeps blocks
// up to the threshold above inside its own heaps and returns only the top of a heap by
// itself, so after a burst of large blocks (request bodies of many phones at once) the
// process would go on holding their pages. This walks every heap, so it is for the end of
// such a burst, not for every block.
void return_free_memory();

} // namespace mirrowvale::platform
