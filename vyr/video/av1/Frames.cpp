/*
 * Recycles sample arrays between frames and output pictures, and lets one frame's task wait for a
 * stage that another task produces. FrameBuffer and PooledPicture ask their pool for an array of
 * the exact size, resize their own when none fits, and give it back on release. The pool's lists
 * change only under its lock, and arrays pushed out are freed after the lock is left.
 * StageCompletion works apart from the pools: a producer is recorded, waiters copy its handle
 * under the lock and wait outside it, and Finish marks the end and lets go of the handle.
 */
#include "vyr/video/av1/Frames.h"

#include "vyr/video/VideoException.h"

#include <utility>

namespace vyr::video::av1
{
    namespace
    {
        // Takes no lock itself, so the caller must hold the pool's lock for the whole call.
        template <typename T>
        core::Array<T> TakeFromPoolEntries(core::Array<core::Array<T>>& list, uint64_t n) noexcept
        {
            // Searches from the newest end, so the array used most recently is reused first. `i--
            // > 0` tests before decrementing, which lets the unsigned index stop cleanly at 0 and
            // makes an empty list return an empty array.
            for (uint64_t i = list.Count(); i-- > 0;)
                if (list[i].Count() == n)
                {
                    core::Array<T> found = std::move(list[i]);
                    list.RemoveAt(i);
                    return found;
                }
            return core::Array<T>();
        }

        template <typename T>
        void GiveToPoolEntries(core::SRWLock& lock, core::Array<core::Array<T>>& list, int32_t limit,
                               core::Array<T>&& array) noexcept
        {
            // Capacity is tested rather than Count: an array with no storage has nothing to
            // recycle and would only use up an idle slot.
            if (array.Capacity() == 0)
                return;
            core::Array<T> oldest;
            {
                core::SRWLockGuard guard(lock);
                if (list.Count() >= uint64_t(limit))
                {
                    oldest = std::move(list[0]);
                    list.RemoveAt(0);
                }
                // The room was reserved with the pool: this does not allocate.
                if (list.Count() < list.Capacity())
                    list.PushBack(std::move(array));
            }
            // The oldest is freed here, after the lock is left; an array that
            // found no room stays with the caller.
        }
    }

    BufferPool::BufferPool(int32_t limit) : limit(limit)
    {
        // Room for `limit` entries in both lists is set aside now, because GiveBack is noexcept
        // and must not grow a list later.
        entries.Reserve(uint64_t(limit));
        byteEntries.Reserve(uint64_t(limit));
    }

    core::Array<uint16_t> BufferPool::TakeSamples(uint64_t n) noexcept
    {
        core::SRWLockGuard guard(lock);
        return TakeFromPoolEntries(entries, n);
    }

    core::Array<uint8_t> BufferPool::TakeBytes(uint64_t n) noexcept
    {
        core::SRWLockGuard guard(lock);
        return TakeFromPoolEntries(byteEntries, n);
    }

    void BufferPool::GiveBack(core::Array<uint16_t>&& array) noexcept
    {
        GiveToPoolEntries(lock, entries, limit, std::move(array));
    }

    void BufferPool::GiveBack(core::Array<uint8_t>&& array) noexcept
    {
        GiveToPoolEntries(lock, byteEntries, limit, std::move(array));
    }

    uint64_t BufferPool::IdleCount() noexcept
    {
        core::SRWLockGuard guard(lock);
        return entries.Count() + byteEntries.Count();
    }

    FrameBuffer::FrameBuffer(FrameBuffer&& other) noexcept
    {
        *this = std::move(other);
    }

    FrameBuffer& FrameBuffer::operator=(FrameBuffer&& other) noexcept
    {
        if (this == &other)
            return *this;
        // Must come before `pool` is overwritten below, so that the old planes return to the pool
        // they were taken from.
        Release();
        bitDepth = other.bitDepth;
        subsamplingX = other.subsamplingX;
        subsamplingY = other.subsamplingY;
        planeCount = other.planeCount;
        for (uint32_t p = 0; p < 3; ++p)
        {
            width[p] = other.width[p];
            height[p] = other.height[p];
            stride[p] = other.stride[p];
            planes[p] = std::move(other.planes[p]);
            // The source's sizes are zeroed to match its moved-out planes.
            other.width[p] = other.height[p] = 0;
            other.stride[p] = 0;
        }
        pool = std::move(other.pool);
        return *this;
    }

    void FrameBuffer::Allocate(int32_t frameWidth, int32_t frameHeight, int32_t depth, int32_t ssx, int32_t ssy,
                               int32_t planes, const core::RCPtr<BufferPool>& from)
    {
        // Releasing first also means that, with the same pool and frame size, the arrays just
        // given back can be taken again below.
        Release();
        pool = from;
        bitDepth = depth;
        subsamplingX = ssx;
        subsamplingY = ssy;
        planeCount = planes;
        for (int32_t p = 0; p < 3; ++p)
        {
            if (p >= planes)
            {
                width[p] = height[p] = 0;
                stride[p] = 0;
                continue;
            }
            // Chroma sizes round up: a width of 1921 with ssx 1 gives (1921 + 1) >> 1 = 961. The
            // sum is made in 64 bits so that it cannot overflow.
            const int32_t w = p == 0 ? frameWidth : int32_t((int64_t(frameWidth) + ssx) >> ssx);
            const int32_t h = p == 0 ? frameHeight : int32_t((int64_t(frameHeight) + ssy) >> ssy);
            width[p] = w;
            height[p] = h;
            stride[p] = w;
            const uint64_t count = uint64_t(w) * uint64_t(h);
            if (!pool.IsNull())
                this->planes[p] = pool->TakeSamples(count);
            // An empty array from the pool, or having no pool, ends up here. If Resize throws, the
            // planes already taken stay in this object and go back through Release.
            if (this->planes[p].Count() != count)
                this->planes[p].Resize(count);
        }
    }

    void FrameBuffer::Release() noexcept
    {
        for (uint32_t p = 0; p < 3; ++p)
        {
            if (!pool.IsNull())
                pool->GiveBack(std::move(planes[p]));
            else
                planes[p].FreeStorage();
            // The pool may have declined the array and left it here, so the plane is emptied
            // either way.
            planes[p] = core::Array<uint16_t>();
        }
        pool.Release();
    }

    SamplePlanes FrameBuffer::Planes() const noexcept
    {
        SamplePlanes view;
        for (uint32_t p = 0; p < 3; ++p)
        {
            // A plane without storage shows as null with zero width and height, even though
            // Release leaves the old sizes in the fields.
            view.samples[p] = planes[p].Count() != 0 ? const_cast<uint16_t*>(planes[p].Data()) : nullptr;
            view.stride[p] = stride[p];
            view.width[p] = view.samples[p] != nullptr ? width[p] : 0;
            view.height[p] = view.samples[p] != nullptr ? height[p] : 0;
        }
        return view;
    }

    void StageCompletion::Wait(core::AsyncYielder& yielder, core::AsyncScheduler& scheduler)
    {
        core::detail::AsyncTaskHandle<void> producer;
        {
            // Only the handle is copied under the lock. Waiting while holding it would block the
            // producer's own Finish, which needs the same lock.
            core::SRWLockGuard guard(lock);
            if (!done && !task.IsNull())
                producer = task;
        }
        if (!producer.IsNull())
        {
            // The handle is tested again after each wait, so a return from Wait is not taken as
            // proof that the producer ended.
            while (!producer.IsFinished())
                scheduler.Wait(yielder, producer);
            producer.Release();
            // A producer that ended without finishing the stage (abandoned
            // by the scheduler) leaves no result to read.
            core::SRWLockGuard guard(lock);
            if (!done)
                failed = 1;
        }
        if (__atomic_load_n(&failed, __ATOMIC_ACQUIRE))
            throw VideoException("a frame this one depends on could not be decoded");
    }

    void StageCompletion::Finish() noexcept
    {
        // Declared before the guard and so destroyed after it: the task reference is dropped once
        // the lock is free.
        core::detail::AsyncTaskHandle<void> dropped;
        core::SRWLockGuard guard(lock);
        done = 1;
        dropped = std::move(task);
    }

    void StageCompletion::Record(const core::detail::AsyncTaskHandle<void>& producer) noexcept
    {
        core::SRWLockGuard guard(lock);
        // A producer can finish before its handle is recorded. Storing the handle then would keep
        // it, as Finish has already run.
        if (!done)
            task = producer;
    }

    bool StageCompletion::IsDone() noexcept
    {
        core::SRWLockGuard guard(lock);
        return done != 0;
    }

    PooledPicture::PooledPicture(int32_t width, int32_t height, int32_t bitDepth, const core::RCPtr<BufferPool>& from)
        : DecodedPicture(width, height, uint32_t(width), uint32_t(height), 1, bitDepth, false), pool(from)
    {
        TakePlanes();
    }

    PooledPicture::PooledPicture(int32_t width, int32_t height, int32_t bitDepth, const core::RCPtr<BufferPool>& from,
                                 WithoutPlanes) noexcept
        : DecodedPicture(width, height, uint32_t(width), uint32_t(height), 1, bitDepth, false), pool(from)
    {
    }

    void PooledPicture::TakePlanes()
    {
        const uint64_t sampleBytes = BytesPerSample();
        for (uint32_t p = 0; p < 3; ++p)
        {
            const uint64_t bytes = strides[p] * uint64_t(planeRows[p]) * sampleBytes;
            // Planes that already have the right size are kept, so calling this again does
            // nothing.
            if (planes[p].Count() == bytes)
                continue;
            if (!pool.IsNull())
                planes[p] = pool->TakeBytes(bytes);
            if (planes[p].Count() != bytes)
                planes[p].Resize(bytes);
        }
    }

    PooledPicture::~PooledPicture()
    {
        // A plane the pool does not keep stays in the base class's array and is freed with it.
        if (!pool.IsNull())
            for (uint32_t p = 0; p < 3; ++p)
                pool->GiveBack(std::move(planes[p]));
        pool.Release();
    }
}
