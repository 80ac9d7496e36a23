// The program's settings of the C allocator, and the heap of a thread that
// renders. A block's first render on a new thread allocates several megabytes
// of grids in small pieces; left as it is, the allocator grows that thread's
// heap a page at a time (a system call and a page fault each, about 800 of
// them for one eyebrow at 800 px). Prepared, the heap grows in large steps
// over transparent huge pages, where the kernel offers them.
#pragma once

// Sets the allocator's settings, once per process; later calls return at once.
// Blocks of a megabyte and more get pages of their own, which freeing returns
// at once. Left to itself, the allocator raises that bound to the largest block
// freed so far (tens of megabytes after an export) and keeps the surfaces of
// later exports in the worker threads' pools, where trimming does not reach
// them. Heaps grow by 16 MB at a time.
void ApplyAllocatorSettings();

// Applies the settings and asks for huge pages for the calling thread's heap,
// once per thread; later calls return at once. Safe on any thread: a heap it
// cannot prepare is left as it is.
void PrepareThreadHeapForRendering();
