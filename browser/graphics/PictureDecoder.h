#pragma once

// browser::graphics::PictureDecoder: decodes the pictures pages fetch on a
// pool of worker threads and hands the results back on the main thread. A
// page queues the bytes with a callback (Enqueue); one pool task per request
// decodes the oldest queued request (DecodePicture); the event loop collects
// finished results once per turn (DeliverResults) and calls their callbacks
// on the main thread, in the order the decodes finished. The application
// owns one decoder for all tabs.
//
// Enqueue and DeliverResults run on the main thread only; the queued and
// finished lists are shared with the pool under one lock, never held while
// decoding or calling back. A broken or unknown picture is no error: its
// callback receives a null image (and a null picture for SVG requests, which
// are built into an SVG picture and rendered at its intrinsic size, each side
// rounded up and clamped to 1 to 4096 pixels). Enqueue raises core::OutOfMemory (and what
// posting to the pool raises); the constructor raises what starting threads
// raises. Destroying the decoder stops the pool (decodes under way finish,
// tasks not started are dropped) and frees every request without calling it.

#include "core/Array.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "core/String.h"

#include "browser/svg/PictureRef.h"

#include <atomic>
#include <cstdint>

namespace core
{
    class WorkerPool;
}

namespace vyr::graphics
{
    class Image;
}

namespace browser::graphics
{
    // The pixel size a vector picture is rendered at for one side: rounded up and clamped to 1 to
    // 4096; NaN counts as the smallest.
    uint32_t SVGRenderSide(float side) noexcept;

    class PictureDecoder
    {
    public:
        using RasterCallback = core::Function<void(core::Ptr<vyr::graphics::Image>)>;
        using SVGCallback = core::Function<void(svg::PictureRef, core::Ptr<vyr::graphics::Image>)>;

        // What stays on the main thread until the result arrives.
        struct Waiting
        {
            uint64_t number = 0;
            RasterCallback raster;
            // Set instead of raster for SVG requests.
            SVGCallback svg;
        };

        // What the worker needs.
        struct Queued
        {
            uint64_t number = 0;
            core::Array<uint8_t> bytes;
            uint8_t svg = 0;
            // The viewport an SVG picture's styles see.
            float requestedWidth = 0;
            float requestedHeight = 0;
            // When it was queued (core::Clock ticks).
            uint64_t queuedAt = 0;
        };

        struct Decoded
        {
            uint64_t number = 0;
            core::Ptr<vyr::graphics::Image> image; // null when decoding failed
            svg::PictureRef picture;               // SVG requests only
        };

        // A pool of threadCount threads at lowered priority.
        explicit PictureDecoder(uint32_t threadCount);
        PictureDecoder(const PictureDecoder&) = delete;
        PictureDecoder& operator=(const PictureDecoder&) = delete;
        ~PictureDecoder();

        // Names every thread of the pool.
        void SetThreadName(core::StringView name);

        // Gives both the next request number, keeps waiting and queues the bytes.
        void Enqueue(Waiting waiting, Queued queued);
        // The pictures' bytes with their callback; returns the request number.
        uint64_t Enqueue(core::Array<uint8_t> bytes, RasterCallback callback);
        // An SVG file with its callback; its styles see a viewport of the requested size.
        uint64_t EnqueueSVG(core::Array<uint8_t> bytes, float requestedWidth, float requestedHeight,
                            SVGCallback callback);
        // Decodes the oldest queued request (a pool task); false when none was queued. Any thread
        // may call it: one that waits for a decode the pool has not taken does it itself, at its
        // own priority, rather than wait for the pool's, which a busy machine may not schedule.
        bool DecodeNext();
        // DecodeNext when the pool has stalled: the oldest queued request has waited patience at
        // now and no pool thread has finished a decode within patience of now (core::Clock ticks).
        // The main thread's way of not waiting on a pool the machine is not scheduling; a pool that
        // is merely busy is left its work, as one decode here holds the window for as long as it
        // takes. False when the pool made progress or nothing so old was queued.
        bool DecodeOverdue(uint64_t now, uint64_t patience);
        // Whether some request waits for a decode to begin. Any thread.
        bool HasQueued();
        // Whether some request is queued or being decoded: its result is still to come. Any thread.
        bool HasPending();
        // Calls the callbacks of every finished request; false when there was none.
        bool DeliverResults();
        // Whether some finished request waits for DeliverResults.
        bool HasResults();

    private:
        // DecodeNext's work; a decode a pool thread finished (byPool) is noted as the pool's
        // progress, under the lock that hands its result over: whoever sees the result sees it.
        bool DecodeOldest(bool byPool);

        uint64_t m_nextNumber = 1;
        core::Array<Waiting> m_waiting;
        core::SRWLock m_lock;
        core::Array<Queued> m_queued;
        core::Array<Decoded> m_done;
        // Requests taken from m_queued whose result is not yet in m_done.
        uint64_t m_decoding = 0;
        // When a pool thread last finished a decode (core::Clock ticks; 0 before the first). Written
        // under m_lock with the result, read without it.
        std::atomic<uint64_t> m_poolFinishedAt{0};
        core::Ptr<core::WorkerPool> m_pool;
    };
}
