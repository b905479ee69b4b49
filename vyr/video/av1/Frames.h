#pragma once

// What the AV1 decoder keeps of a decoded frame and where its sample
// memory comes from.
//
// A frame lives in two objects, because later frames need different parts
// of it at different times: RefFrame, what a reference slot holds, carries
// what later frames' parses read (saved probabilities, segment ids, motion)
// and its `parsed` stage; Picture carries the reconstructed samples and its
// `reconstructed` stage. A StageCompletion records the task that produces a
// stage, so that a later frame's task waits for exactly that stage and
// learns whether it failed.
//
// Sample memory is recycled through BufferPool, by exact element count:
// FrameBuffer's 16-bit planes (8-bit and 10-bit frames alike) come from the
// decoder's frame pool, the planes of output pictures (PooledPicture) from
// its picture pool. Recycled memory is not cleared; every consumer writes
// each sample it later reads. A pool is counted and outlives the decoder
// while a buffer or picture holds it.
//
// Failures: StageCompletion::Wait raises vyr::video::VideoException "a frame
// this one depends on could not be decoded" for a failed stage and passes on
// what the scheduler's wait raises; allocation raises core::OutOfMemory.
// Nothing else here throws.

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/av1/MotionField.h"
#include "vyr/video/av1/SamplePlanes.h"
#include "vyr/video/av1/Tables.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace vyr::video::av1
{
    // Idle arrays kept by the decoder's pools.
    inline constexpr int32_t FramePoolLimit = 24;
    inline constexpr int32_t PicturePoolLimit = 18;

    // Idle arrays of one element type, oldest first; at most `limit` of
    // each kind. A pool holds either 16-bit sample arrays or byte arrays.
    struct BufferPool : core::detail::AtomicRefCountBase<BufferPool>
    {
        explicit BufferPool(int32_t limit);
        ~BufferPool() override = default;

        // The idle array of exactly n elements given back last, removed from
        // the pool; an empty array when there is none (the caller allocates).
        core::Array<uint16_t> TakeSamples(uint64_t n) noexcept;
        core::Array<uint8_t> TakeBytes(uint64_t n) noexcept;
        // Keeps the array (an empty one is dropped); with `limit` arrays
        // already idle the oldest is freed, outside the lock.
        void GiveBack(core::Array<uint16_t>&& array) noexcept;
        void GiveBack(core::Array<uint8_t>&& array) noexcept;

        // For tests: how many arrays are idle.
        uint64_t IdleCount() noexcept;

        const int32_t limit;
        core::SRWLock lock;
        core::Array<core::Array<uint16_t>> entries;
        core::Array<core::Array<uint8_t>> byteEntries;
    };

    // Idle per-frame working objects of one kind (a tile reconstruction
    // context, a frame's set of tile records or of grids), newest last, at
    // most `limit`. Take hands an object to one holder at a time; GiveBack keeps
    // it with its memory as it was, so a steady stream stops allocating and
    // stops touching fresh pages. Counted like BufferPool: every holder keeps
    // the pool, so objects can come back after the decoder is gone.
    // Entry is a unique_ptr or a core::Array; an empty one is never kept.
    template <typename Entry>
    struct ObjectPool : core::detail::AtomicRefCountBase<ObjectPool<Entry>>
    {
        explicit ObjectPool(int32_t limit) : limit(limit) { entries.Reserve(uint64_t(limit)); }
        ~ObjectPool() override = default;

        // The entry given back last, removed from the pool; an empty entry
        // when there is none (the caller makes one).
        Entry Take() noexcept
        {
            core::SRWLockGuard guard(lock);
            if (entries.IsEmpty())
                return Entry();
            Entry found = std::move(entries[entries.Count() - 1]);
            entries.RemoveAt(entries.Count() - 1);
            return found;
        }
        // Keeps the entry; with `limit` entries already idle the oldest is
        // freed, outside the lock.
        void GiveBack(Entry&& entry) noexcept
        {
            if (IsEmptyEntry(entry))
                return;
            Entry oldest;
            core::SRWLockGuard guard(lock);
            if (entries.Count() >= uint64_t(limit) && !entries.IsEmpty())
            {
                oldest = std::move(entries[0]);
                entries.RemoveAt(0);
            }
            // The room was reserved with the pool: this does not allocate.
            if (entries.Count() < entries.Capacity())
                entries.PushBack(std::move(entry));
            // `oldest` is destroyed after the guard, as it was declared first.
        }
        // For tests: how many entries are idle.
        uint64_t IdleCount() noexcept
        {
            core::SRWLockGuard guard(lock);
            return entries.Count();
        }

        const int32_t limit;
        core::SRWLock lock;
        core::Array<Entry> entries;

    private:
        template <typename T>
        static bool IsEmptyEntry(const std::unique_ptr<T>& entry) noexcept { return entry == nullptr; }
        template <typename T>
        static bool IsEmptyEntry(const core::Array<T>& entry) noexcept { return entry.Capacity() == 0; }
    };

    // Up to three planes of 16-bit samples. Movable, never copied.
    struct FrameBuffer
    {
        FrameBuffer() noexcept = default;
        FrameBuffer(const FrameBuffer&) = delete;
        FrameBuffer& operator=(const FrameBuffer&) = delete;
        FrameBuffer(FrameBuffer&& other) noexcept;
        // Releases the target's planes to its own pool first.
        FrameBuffer& operator=(FrameBuffer&& other) noexcept;
        ~FrameBuffer() { Release(); }

        // Releases the current planes, then sizes every plane below
        // planeCount (chroma (width + subsampling) >> subsampling, likewise
        // the height) from the pool, or allocated when the pool has none of
        // that count or there is no pool. Planes at or above planeCount get
        // size 0 and no storage. core::OutOfMemory.
        void Allocate(int32_t frameWidth, int32_t frameHeight, int32_t depth, int32_t ssx, int32_t ssy,
                      int32_t planes, const core::RCPtr<BufferPool>& from);
        // Gives every plane with storage back to the pool and drops it.
        void Release() noexcept;
        // The planes as the filters see them.
        SamplePlanes Planes() const noexcept;

        int32_t bitDepth = 8;
        int32_t subsamplingX = 1;
        int32_t subsamplingY = 1;
        int32_t planeCount = 3;
        int32_t width[3] = {};
        int32_t height[3] = {};
        int64_t stride[3] = {};
        core::Array<uint16_t> planes[3];
        core::RCPtr<BufferPool> pool;
    };

    // One stage of a frame: the task that produces it, and how it ended.
    struct StageCompletion
    {
        // Waits (suspending the calling task) until the stage has ended.
        // Throws VideoException "a frame this one depends on could not be
        // decoded" when it failed, or when its task ended without finishing
        // it. Returns at once for a stage that is done or has no producer.
        void Wait(core::AsyncYielder& yielder, core::AsyncScheduler& scheduler);
        // Marks the stage ended (set `failed` first for a failure) and drops
        // the task handle.
        void Finish() noexcept;
        // Records the producer unless the stage is already done.
        void Record(const core::detail::AsyncTaskHandle<void>& producer) noexcept;
        // Sets failed, for the producer before Finish.
        void MarkFailed() noexcept { __atomic_store_n(&failed, uint8_t(1), __ATOMIC_RELEASE); }
        bool IsDone() noexcept;
        bool HasFailed() const noexcept { return __atomic_load_n(&failed, __ATOMIC_ACQUIRE) != 0; }

        core::SRWLock lock;
        core::detail::AsyncTaskHandle<void> task;
        uint8_t done = 0;
        uint8_t failed = 0;
    };

    struct Picture final : core::detail::AtomicRefCountBase<Picture>
    {
        ~Picture() override = default;

        StageCompletion reconstructed;
        // UpscaledWidth and FrameHeight.
        int32_t width = 0;
        int32_t height = 0;
        int32_t bitDepth = 8;
        // After every loop filter, before film grain; never changed once
        // the stage is done.
        FrameBuffer buffer;
    };

    struct RefFrame final : core::detail::AtomicRefCountBase<RefFrame>
    {
        ~RefFrame() override = default;

        core::RCPtr<Picture> picture;
        uint32_t miCols = 0;
        uint32_t miRows = 0;
        int32_t bitDepth = 8;
        int32_t subsamplingX = 1;
        int32_t subsamplingY = 1;
        // NumPlanes: a monochrome frame is no reference for one with chroma.
        int32_t planeCount = 3;
        StageCompletion parsed;
        // Per 8x8 unit, for the motion field projection of later frames.
        core::Array<uint8_t> SavedRefFrames;
        core::Array<SavedMv> SavedMvs;
        // Per 4x4 unit, miRows x miCols.
        core::Array<uint8_t> SavedSegmentIds;
        // The probabilities at the end of the frame's parse.
        uint16_t SavedCdfs[CdfContextValues] = {};
    };

    // An output picture whose planes come from a pool and go back there
    // when it is released (possibly after the decoder is gone).
    struct PooledPicture : DecodedPicture
    {
        // Planes of width x height (one byte a sample up to 8 bits, else
        // two) and ((width + 1) >> 1) x ((height + 1) >> 1) for U and V,
        // taken from the pool by exact byte count or allocated; one progress
        // unit. core::OutOfMemory.
        PooledPicture(int32_t width, int32_t height, int32_t bitDepth, const core::RCPtr<BufferPool>& from);
        // The same picture without planes yet: the decoder creates its output
        // pictures when it reads their packets, several frames before they
        // are reconstructed, and takes the planes only when it fills them, so
        // that the pictures queued ahead hold no sample memory.
        struct WithoutPlanes
        {
        };
        PooledPicture(int32_t width, int32_t height, int32_t bitDepth, const core::RCPtr<BufferPool>& from,
                      WithoutPlanes) noexcept;
        ~PooledPicture() override;

        // Takes the planes the first constructor takes, unless the picture
        // has them. core::OutOfMemory.
        void TakePlanes();

        core::RCPtr<BufferPool> pool;
    };
}
