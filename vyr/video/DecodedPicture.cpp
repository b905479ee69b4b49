/*
 * Lays out a picture's three planes and lets readers wait for part of it while decode tasks are
 * outstanding. AddTask lists each task with a row count, and WaitForFrame picks one from that list
 * under the same lock. Handles still listed are released with the picture.
 */
#include "vyr/video/DecodedPicture.h"

#include "vyr/video/VideoException.h"

#include <utility>

namespace vyr::video
{
    void ReleaseDecodeTasks(DecodeTaskList& tasks) noexcept
    {
        for (DecodeTask& entry : tasks)
            entry.task.Release();
    }

    DecodedPicture::DecodedPicture(int32_t width, int32_t height, uint32_t lumaPitch, uint32_t lumaRows,
                                   int32_t rowCount, int32_t bitDepth, bool allocate)
        : width(width), height(height), rowCount(rowCount), bitDepth(bitDepth)
    {
        // Halves round up, so a luma pitch of 5 gives a chroma pitch of 3; widening first keeps
        // the + 1 from wrapping.
        const uint64_t chromaPitch = (uint64_t(lumaPitch) + 1) / 2;
        const uint32_t chromaRows = uint32_t((uint64_t(lumaRows) + 1) / 2);
        strides[Y] = lumaPitch;
        strides[U] = strides[V] = chromaPitch;
        planeRows[Y] = lumaRows;
        planeRows[U] = planeRows[V] = chromaRows;
        if (allocate)
        {
            const uint64_t sampleBytes = BytesPerSample();
            for (uint32_t plane = 0; plane < 3; ++plane)
                planes[plane].Resize(strides[plane] * planeRows[plane] * sampleBytes);
        }
    }

    DecodedPicture::~DecodedPicture()
    {
        ReleaseDecodeTasks(tasks);
    }

    void DecodedPicture::AddTask(const core::detail::AsyncTaskHandle<void>& task, uint32_t rows)
    {
        core::SRWLockGuard guard(lock);
        // The last task can run and finish the picture before its dispatcher lists it: it has
        // already emptied the list, and an entry added now would stay behind it.
        if (done)
            return;
        tasks.PushBack(DecodeTask{task, rows});
    }

    uint32_t DecodedPicture::WaitForFrame(core::AsyncYielder& yielder, core::AsyncScheduler& scheduler, uint32_t rows)
    {
        uint32_t result = uint32_t(rowCount);
        core::detail::AsyncTaskHandle<void> awaited;
        {
            core::SRWLockGuard guard(lock);
            if (!done && !tasks.IsEmpty())
            {
                // The first entry reaching the wanted rows is taken, else the last: with entries
                // 64, 128 and 192, asking for 100 picks 128 and asking for 200 picks 192. The
                // caller gets that count, or rowCount when nothing is pending.
                const DecodeTask* chosen = &tasks[tasks.Count() - 1];
                for (const DecodeTask& entry : tasks)
                    if (entry.rows >= rows)
                    {
                        chosen = &entry;
                        break;
                    }
                // Copied because the list may be emptied once the lock is dropped.
                awaited = chosen->task;
                result = chosen->rows;
            }
        }
        // Never wait under the picture's lock: the awaited task takes it to
        // finish the picture.
        if (!awaited.IsNull() && !awaited.IsFinished())
            scheduler.Wait(yielder, awaited);
        // Read after the wait, so a failure during it is seen too.
        if (__atomic_load_n(&failed, __ATOMIC_ACQUIRE))
            throw VideoException("a frame this one depends on could not be decoded");
        return result;
    }
}
