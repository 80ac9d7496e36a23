// The program's settings of the C allocator, and the heap of a thread that
// renders. A block's first render on a new thread allocates several megabytes
// of grids in small pieces; left as it is, the allocator grows that thread's
// heap a page at a time (a system call and a page fault each, about 800 of
// them for one eyebrow at 800 px). Prepared, the heap is writable to the end of
// its reservation and gives a render's blocks from transparent huge pages,
// where the kernel offers them: a page fault per 2 MB.
#pragma once

// Sets the allocator's settings, once per process; later calls return at once.
// Blocks of a megabyte and more that a heap cannot give from its free space
// get pages of their own, which freeing returns at once. Left to itself, the
// allocator raises that bound to the largest block freed so far (tens of
// megabytes after an export) and keeps the surfaces of later exports in the
// worker threads' pools, where trimming does not reach them. The main heap
// grows by 16 MB at a time, and a new heap of another thread starts with
// 16 MB; each keeps up to that much free when trimmed.
void ApplyAllocatorSettings();

// Applies the settings and asks for huge pages for the calling thread's heap,
// once per thread; later calls return at once. Until the thread ends, it holds
// what the heap had not used of its first 2 MB, which cannot be a huge page
// (address space only: nothing is written to those blocks). Safe on any
// thread: a heap it cannot prepare is left as it is, and so is the first
// thread's.
void PrepareThreadHeapForRendering();
