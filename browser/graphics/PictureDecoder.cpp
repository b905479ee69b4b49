/*
 * Splits each picture request into two halves that share a number. The callback half stays in
 * m_waiting, which the main thread uses without a lock; the byte half goes to m_queued, from which
 * a pool task, or a thread calling DecodeNext, takes the oldest. The decode runs with no lock held
 * and its outcome goes to m_done, failed or not. DeliverResults then matches results to callbacks
 * by number. One lock guards m_queued, m_done and m_decoding, so a request seen under it is
 * queued, counted as decoding or done.
 */
#include "browser/graphics/PictureDecoder.h"

#include "browser/graphics/PictureDecoding.h"
#include "browser/svg/RenderTree.h"
#include "browser/svg/SvgPicture.h"

#include "core/Exception.h"
#include "core/Platform.h"
#include "core/Thread.h"
#include "core/WorkerPool.h"
#include "vyr/graphics/Image.h"

#include <utility>

namespace browser::graphics
{
    uint32_t SVGRenderSide(float side) noexcept
    {
        // Written as a negated comparison so that NaN, which compares false with everything, lands
        // here too.
        if (!(side > 1))
            return 1;
        // Tested before the cast below, because converting a float too large for uint32_t is
        // undefined.
        if (side >= 4096)
            return 4096;
        // The cast cuts the fraction off and the comparison shows whether there was one: 100.25
        // gives 100, which is less, so 101; 100.0 stays 100.
        const uint32_t whole = static_cast<uint32_t>(side);
        return static_cast<float>(whole) < side ? whole + 1 : whole;
    }

    namespace
    {
        // Holds the lock exclusively for a scope, so that early returns and exceptions, such as a
        // PushBack running out of memory, release it as well.
        class PictureListLock
        {
        public:
            explicit PictureListLock(core::SRWLock& lock) noexcept : m_lock(lock) { m_lock.AcquireExclusive(); }
            PictureListLock(const PictureListLock&) = delete;
            PictureListLock& operator=(const PictureListLock&) = delete;
            ~PictureListLock() { m_lock.ReleaseExclusive(); }

        private:
            core::SRWLock& m_lock;
        };

    }

    PictureDecoder::PictureDecoder(uint32_t threadCount)
        : m_pool(core::MakePtr<core::WorkerPool>(threadCount, core::ThreadPriority::BelowNormal))
    {
    }

    PictureDecoder::~PictureDecoder()
    {
        // No decode may run while the lists go.
        m_pool.Reset();
    }

    void PictureDecoder::SetThreadName(core::StringView name)
    {
        for (core::Ptr<core::Thread>& thread : m_pool->Workers())
            thread->SetName(name);
    }

    void PictureDecoder::Enqueue(Waiting waiting, Queued queued)
    {
        const uint64_t number = m_nextNumber++;
        waiting.number = number;
        queued.number = number;
        queued.queuedAt = core::Clock::Now();
        // Stored before the bytes are queued: if this throws, no request is left in the queue
        // without a callback.
        m_waiting.PushBack(std::move(waiting));
        {
            PictureListLock guard(m_lock);
            m_queued.PushBack(std::move(queued));
        }
        // The task is not tied to this request. It takes whatever is oldest when it runs, and does
        // nothing if another thread has emptied the queue by DecodeNext.
        m_pool->Post([this] { DecodeOldest(true); });
    }

    uint64_t PictureDecoder::Enqueue(core::Array<uint8_t> bytes, RasterCallback callback)
    {
        // Reads the number that the shared Enqueue below is about to assign. The two agree because
        // only the main thread queues requests.
        const uint64_t number = m_nextNumber;
        Waiting waiting;
        waiting.raster = std::move(callback);
        Queued queued;
        queued.bytes = std::move(bytes);
        Enqueue(std::move(waiting), std::move(queued));
        return number;
    }

    uint64_t PictureDecoder::EnqueueSVG(core::Array<uint8_t> bytes, float requestedWidth, float requestedHeight,
                                        SVGCallback callback)
    {
        const uint64_t number = m_nextNumber;
        Waiting waiting;
        waiting.svg = std::move(callback);
        Queued queued;
        queued.bytes = std::move(bytes);
        queued.svg = 1;
        queued.requestedWidth = requestedWidth;
        queued.requestedHeight = requestedHeight;
        Enqueue(std::move(waiting), std::move(queued));
        return number;
    }

    bool PictureDecoder::DecodeOverdue(uint64_t now, uint64_t patience)
    {
        // Keeps the unsigned subtraction below from wrapping. With now 1000 and patience 300,
        // since is 700: a pool decode finished at 800 ends the call, while a request queued at 650
        // counts as overdue.
        if (now < patience)
            return false;
        const uint64_t since = now - patience;
        if (m_poolFinishedAt.load(std::memory_order_relaxed) > since)
            return false;
        {
            // The first element is the oldest, as requests are added at the back and taken from
            // the front. The guard's block ends before DecodeNext, which takes the same lock
            // itself.
            PictureListLock guard(m_lock);
            if (m_queued.IsEmpty() || m_queued[0].queuedAt > since)
                return false;
        }
        // A pool thread may take it meanwhile: then the next one is decoded, or none.
        return DecodeNext();
    }

    bool PictureDecoder::HasQueued()
    {
        PictureListLock guard(m_lock);
        return !m_queued.IsEmpty();
    }

    bool PictureDecoder::HasPending()
    {
        PictureListLock guard(m_lock);
        return !m_queued.IsEmpty() || m_decoding > 0;
    }

    bool PictureDecoder::DecodeNext()
    {
        return DecodeOldest(false);
    }

    bool PictureDecoder::DecodeOldest(bool byPool)
    {
        Queued request;
        {
            PictureListLock guard(m_lock);
            if (m_queued.IsEmpty())
                return false;
            request = std::move(m_queued[0]);
            m_queued.RemoveAt(0);
            // Counted in the same locked section that removes the request, so HasPending cannot
            // find it neither queued nor decoding.
            ++m_decoding;
        }
        Decoded result;
        result.number = request.number;
        try
        {
            core::Ptr<vyr::graphics::Image> image = core::MakePtr<vyr::graphics::Image>();
            if (request.svg)
            {
                svg::PictureRef picture =
                    svg::DecodePicture(request.bytes.Data(), request.bytes.Count(),
                                       core::Vector2<float>{request.requestedWidth, request.requestedHeight});
                if (picture)
                {
                    const svg::IntrinsicSize size = picture->IntrinsicSize();
                    picture->Render(SVGRenderSide(size.width), SVGRenderSide(size.height), *image);
                    result.image = std::move(image);
                    result.picture = std::move(picture);
                }
            }
            else if (DecodePicture(request.bytes.Data(), request.bytes.Count(), *image))
                result.image = std::move(image);
        }
        catch (const core::Exception&)
        {
            // A failed decode still goes through the hand-over below: m_decoding must drop again,
            // and the waiting callback must get its null result.
            result.image.Reset();
            result.picture.Reset();
        }
        // Frees the file's bytes before the lock is taken, so that other threads do not wait for
        // it.
        request.bytes = core::Array<uint8_t>();
        PictureListLock guard(m_lock);
        // A decode done by another thread is left out. If it counted, a stalled pool would look
        // alive and DecodeOverdue would hold back for another patience.
        if (byPool)
            m_poolFinishedAt.store(core::Clock::Now(), std::memory_order_relaxed);
        --m_decoding;
        m_done.PushBack(std::move(result));
        return true;
    }

    bool PictureDecoder::HasResults()
    {
        PictureListLock guard(m_lock);
        return !m_done.IsEmpty();
    }

    bool PictureDecoder::DeliverResults()
    {
        core::Array<Decoded> taken;
        {
            PictureListLock guard(m_lock);
            // Takes the whole list at once, so the callbacks run without the lock. Results
            // finished meanwhile go to the emptied m_done and wait for the next call.
            taken.Swap(m_done);
        }
        for (Decoded& result : taken)
        {
            for (uint64_t i = 0; i < m_waiting.Count(); ++i)
            {
                if (m_waiting[i].number != result.number)
                    continue;
                // The callbacks are moved out and the entry removed before the call, because a
                // callback may queue another request and so change m_waiting.
                RasterCallback raster = std::move(m_waiting[i].raster);
                SVGCallback svgCallback = std::move(m_waiting[i].svg);
                m_waiting.RemoveAt(i);
                if (svgCallback)
                    svgCallback(std::move(result.picture), std::move(result.image));
                else if (raster)
                    raster(std::move(result.image));
                // Numbers are unique, and after RemoveAt and the callback the index no longer
                // describes the list.
                break;
            }
        }
        return !taken.IsEmpty();
    }
}
