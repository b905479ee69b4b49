#pragma once

// What the program's heap holds, for tests and diagnostics.

#include <cstdint>

namespace core
{
    // Free blocks of the size's class held for every thread (those a thread's own cache keeps
    // excepted; 0 for sizes beyond the small classes and where the platform's heap serves every
    // block): a thread's cached blocks join them when the thread ends.
    uint64_t SharedSmallBlocks(uint64_t bytes) noexcept;
    // Bytes of the blocks the heap has handed out and not had back: what the program holds, however
    // much memory the process keeps resident or committed for reuse. For measurements of what a
    // piece of work holds, which then do not depend on what earlier work left free. A small block
    // counts as its class's size, a large one as its size (the checking form's guarded blocks
    // aside). Free blocks another thread's own cache keeps count as held (the calling thread's as
    // free), and so do those the checking form's quarantine holds.
    uint64_t HeldBytes() noexcept;
    // Bytes of freed large blocks kept for reuse (none in the checking form).
    uint64_t KeptLargeBytes() noexcept;
    // Hands the freed large blocks kept for reuse back to the system: those kept for at least the
    // given time, every one by default. For measurements of a process's memory, and tests.
    void ReleaseKeptBlocks(uint64_t keptForMilliseconds = 0) noexcept;
    // While set, freed large blocks (from 108 KiB up; smaller ones are never kept) are kept for
    // reuse whatever their size, number and age, up to 64 of them, and pools that ask (the document
    // tree's nodes') keep every empty chunk: for single-threaded measurements that compare runs of
    // different sizes, so that each run finds the memory the run before it freed. Clearing it hands
    // the kept large blocks back; the node pool's extra chunks go back only with
    // browser::dom::TrimSpareNodeChunks(). A thread that read the setting as set just before it was
    // cleared can still keep one large block past the usual limits after that release.
    void KeepAllFreedBlocks(bool keep) noexcept;
    bool KeepingAllFreedBlocks() noexcept;

    // Sets KeepAllFreedBlocks while it lives and clears it however its scope is left (a throw, a
    // failed assertion), so that no later work runs with the limits lifted.
    class KeepAllFreedBlocksScope
    {
    public:
        KeepAllFreedBlocksScope() noexcept { KeepAllFreedBlocks(true); }
        ~KeepAllFreedBlocksScope() { KeepAllFreedBlocks(false); }
        KeepAllFreedBlocksScope(const KeepAllFreedBlocksScope&) = delete;
        KeepAllFreedBlocksScope& operator=(const KeepAllFreedBlocksScope&) = delete;
    };
}

namespace core
{
    // True in the checking form of the heap (configured with VESKARIND_CHECKED_HEAP): freed blocks
    // are filled with 0xDD and held in a quarantine before reuse, and one written to meanwhile stops
    // the program with a message naming the block.
    bool CheckedHeap() noexcept;
    // Checks and releases every block the quarantine holds (nothing in the ordinary form).
    void ReleaseQuarantinedBlocks() noexcept;
}
