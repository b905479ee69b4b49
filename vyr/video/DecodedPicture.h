#pragma once

// vyr::video::DecodedPicture: one decoded Y'CbCr 4:2:0 video picture as the
// media decoders hand it on. Shared between the decoder and whoever shows it
// through counted references (core::RCPtr, atomic count); readers never
// change a picture. A picture may be handed out while the decoder's tasks
// still reconstruct its rows: its task list names those tasks with the
// number of rows each leaves final, and WaitForFrame lets a reader wait for
// the rows it needs. Only the constructor's allocation (core::OutOfMemory)
// and WaitForFrame (vyr::video::VideoException for a failed picture, and
// what the scheduler's wait raises) throw.

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Lock.h"
#include "core/Pointer.h"

#include <cstdint>

namespace vyr::video
{
    // A task that finishes rows of a picture, and the rows (progress units)
    // that are final once it has ended.
    struct DecodeTask
    {
        core::detail::AsyncTaskHandle<void> task;
        uint32_t rows = 0;
    };

    using DecodeTaskList = core::Array<DecodeTask>;

    // Drops the reference of every task handle in the list; the caller
    // empties the list.
    void ReleaseDecodeTasks(DecodeTaskList& tasks) noexcept;

    struct DecodedPicture : core::detail::AtomicRefCountBase<DecodedPicture>
    {
        enum Plane : uint32_t
        {
            Y = 0,
            U = 1,
            V = 2,
        };

        // An empty picture whose fields the caller fills; counts as complete.
        DecodedPicture() noexcept = default;
        // Planes of lumaPitch x lumaRows luma samples and half of each
        // (rounded up) for chroma, allocated when asked (two bytes a sample
        // above 8 bits); rowCount progress units. core::OutOfMemory when the
        // planes cannot be had.
        DecodedPicture(int32_t width, int32_t height, uint32_t lumaPitch, uint32_t lumaRows, int32_t rowCount,
                       int32_t bitDepth, bool allocate);
        DecodedPicture(const DecodedPicture&) = delete;
        DecodedPicture& operator=(const DecodedPicture&) = delete;
        ~DecodedPicture() override;

        // The shown area, in luma samples.
        int32_t width = 0;
        int32_t height = 0;
        // The number of progress units (rows of blocks) of the picture.
        int32_t rowCount = 0;
        // Above 8 each sample takes two bytes (little-endian, in the low bits).
        int32_t bitDepth = 8;
        // The shown area's first luma column and row within the planes.
        uint32_t firstColumn = 0;
        uint32_t firstRow = 0;
        // U and V hold (width + 1) / 2 by (height + 1) / 2 samples of the
        // shown area (4:2:0).
        core::Array<uint8_t> planes[3];
        // Row strides, in samples.
        uint64_t strides[3] = {};
        // Rows of each plane.
        uint32_t planeRows[3] = {};

        // Guards the task list and done.
        core::SRWLock lock;
        // The tasks that finish the picture, in ascending rows; the last
        // one's rows equal rowCount.
        DecodeTaskList tasks;
        // Set when the last task has finished.
        uint8_t done = 0;
        // Set when any part of the picture could not be decoded.
        uint8_t failed = 0;

        uint32_t BytesPerSample() const noexcept { return bitDepth > 8 ? 2 : 1; }

        // Appends a task that leaves `rows` rows final (the list grows by
        // doubling); nothing once the picture is done, since the task that
        // finished it has already run. core::OutOfMemory when it cannot grow.
        void AddTask(const core::detail::AsyncTaskHandle<void>& task, uint32_t rows);

        // Inside a task of the scheduler: waits until at least `rows` rows
        // are final and returns the number known final (rowCount once the
        // picture is done, or when it lists no tasks). Throws
        // vyr::video::VideoException "a frame this one depends on could not
        // be decoded" when the picture failed.
        uint32_t WaitForFrame(core::AsyncYielder& yielder, core::AsyncScheduler& scheduler, uint32_t rows);
    };
}
