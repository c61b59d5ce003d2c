#pragma once

// The program holds its frames at full size, hundreds of megabytes for a large gallery, and
// decodes on several threads. The allocator keeps freed blocks for reuse, and once a few full-size
// frames have come and gone it keeps even blocks of many megabytes; these two calls make sure that
// what the program lets go of goes back to the system.

// Keeps the allocations of every thread in one heap, so that return_freed_memory() reaches all of
// them: each decoding thread would otherwise get a heap of its own, whose free top the allocator
// neither trims nor lets be trimmed. Called once at start, before any decoding thread runs.
void share_one_heap();

// Hands freed memory back to the system. Called where the program lets go of much at once (an
// emptied gallery, a finished detection), never on the playback path, where the blocks are better
// kept for the next frame.
void return_freed_memory();
