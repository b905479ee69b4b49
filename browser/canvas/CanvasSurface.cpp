/*
 * Keeps a canvas bitmap in premultiplied pixels and turns it into straight-alpha pictures on
 * demand. Drawing code writes the pixels and calls MarkDirty, which widens per-row spans and
 * advances the change counter; GetImage later converts those spans and empties them. Resize and
 * Clear refill the background and go through the same marking, so a reader needs no special case
 * for them. Frames cross threads through a locked record whose generation tells the receiver
 * whether to copy. Lifetimes rest on counts that start at 0, with an element's extension holding
 * the element's reference.
 */
#include "browser/canvas/CanvasSurface.h"

#include "browser/canvas/Context2D.h"
#include "browser/dom/Element.h"
#include "browser/graphics/Blend.h"

#include "core/ByteBuffer.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace browser::canvas
{
    namespace
    {
        // Holds the element's reference to its surface.
        class CanvasExtension final : public dom::ElementExtension
        {
        public:
            // Takes a new surface's count from 0 to 1; the destructor gives that reference back,
            // which destroys the surface if nobody else holds one.
            explicit CanvasExtension(CanvasSurface* surface) noexcept : surface(surface) { surface->AddReference(); }
            ~CanvasExtension() override { surface->Release(); }

            CanvasSurface* surface;
        };

        // A new R8G8B8A8 picture of the size (empty when a side is 0).
        void ReplaceSurfacePicture(vyr::graphics::Image& image, uint32_t width, uint32_t height)
        {
            if (width == 0 || height == 0)
                image = vyr::graphics::Image();
            else
                image = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
        }

        // Copies every row of source (R8G8B8A8 or anything IImage reads) into image, resized to match.
        void CopySharedFrameRows(vyr::graphics::Image& image, const vyr::graphics::IImage& source)
        {
            // The storage is replaced only when size or format differs, so a run of equal-sized
            // frames reuses one picture.
            if (image.Width() != source.Width() || image.Height() != source.Height() ||
                image.Format() != vyr::graphics::PixelFormat::R8G8B8A8)
                ReplaceSurfacePicture(image, source.Width(), source.Height());
            if (image.Width() == 0 || image.Height() == 0)
                return;
            for (unsigned y = 0; y < image.Height(); ++y)
                source.ReadRow(y, image.Row(y));
        }

        // Callers must have checked HasWidePixelPaths first, since the body is built from AVX2
        // instructions. Returns how many pixels it did, a multiple of 8: for a count of 20 it does
        // 16 and leaves 4 to the tail.
        __attribute__((target("avx2"))) uint64_t UnpremultiplySpanWide(uint8_t* destination, const uint8_t* source,
                                                                       uint64_t count) noexcept
        {
            const __m256i byteMask = _mm256_set1_epi32(255);
            const __m256i alphaBits = _mm256_set1_epi32(static_cast<int32_t>(0xff000000u));
            const __m256i zero = _mm256_setzero_si256();
            uint64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i * 4));
                const __m256i alpha = _mm256_srli_epi32(p, 24);
                const __m256i opaque = _mm256_cmpeq_epi32(alpha, byteMask);
                const __m256i clear = _mm256_cmpeq_epi32(alpha, zero);
                __m256i out;
                // A mask of -1 means all 32 bytes matched, so all eight pixels are opaque (or, in
                // the next test, clear) and the divisions can be skipped.
                if (_mm256_movemask_epi8(opaque) == -1)
                    out = p;
                else if (_mm256_movemask_epi8(clear) == -1)
                    out = zero;
                else
                {
                    // Reached when the eight pixels are neither all opaque nor all clear, so some
                    // lanes may divide by zero here; what those lanes hold is thrown away after
                    // the loop.
                    const __m256 divisor = _mm256_cvtepi32_ps(alpha);
                    const __m256i half = _mm256_srli_epi32(alpha, 1);
                    out = _mm256_and_si256(p, alphaBits);
                    for (int shift = 0; shift < 24; shift += 8)
                    {
                        const __m256i c = _mm256_and_si256(_mm256_srli_epi32(p, shift), byteMask);
                        // At most 255 * 255 + 127 = 65152, which a float holds exactly. The
                        // quotient is then too far from the next integer to be rounded onto it, so
                        // truncation gives the same result as the integer division in
                        // UnpremultiplySpanTail.
                        const __m256i numerator = _mm256_add_epi32(_mm256_mullo_epi32(c, byteMask), half);
                        __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(numerator), divisor));
                        // A colour above its alpha overshoots: c = 200 with alpha 100 gives 510.
                        // Without the limit the extra bits would spill into the next channel once
                        // shifted.
                        q = _mm256_min_epi32(q, byteMask);
                        out = _mm256_or_si256(out, _mm256_slli_epi32(q, shift));
                    }
                    // Zeroes the lanes of alpha 0, whose quotients came from a division by zero.
                    out = _mm256_andnot_si256(clear, out);
                    out = _mm256_blendv_epi8(out, p, opaque);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i * 4), out);
            }
            return i;
        }
    }

    void UnpremultiplySpanTail(uint8_t* destination, const uint8_t* source, uint64_t count) noexcept
    {
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint8_t* s = source + i * 4;
            uint8_t* d = destination + i * 4;
            const uint32_t a = s[3];
            // Must come before the division below, which has no answer for alpha 0.
            if (a == 0)
            {
                std::memset(d, 0, 4);
                continue;
            }
            if (a == 255)
            {
                std::memcpy(d, s, 4);
                continue;
            }
            // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128.
            // The minimum catches colours larger than their alpha, which would otherwise wrap in
            // the byte.
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (s[c] * 255u + a / 2) / a));
            d[3] = static_cast<uint8_t>(a);
        }
    }

    void UnpremultiplySpan(uint8_t* destination, const uint8_t* source, uint64_t count) noexcept
    {
        uint64_t done = 0;
        if (graphics::HasWidePixelPaths())
            done = UnpremultiplySpanWide(destination, source, count);
        // Without wide paths done is still 0 and this call does the whole span; otherwise it does
        // the 0 to 7 pixels left over.
        UnpremultiplySpanTail(destination + done * 4, source + done * 4, count - done);
    }

    // ---- SharedFrame

    void SharedFrame::Release() noexcept
    {
        // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
        // acquire-release order makes what other threads wrote before their own release visible
        // ahead of the delete.
        if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    void SharedFrame::Publish(SharedFrame& frame, const vyr::graphics::IImage& image, bool originClean)
    {
        // Held across the copy, the flag and the generation, so a fetching thread cannot see half
        // a picture or a new generation with old rows.
        core::SRWLockGuard guard(frame.lock);
        CopySharedFrameRows(frame.image, image);
        frame.originClean = originClean ? 1 : 0;
        ++frame.generation;
    }

    bool SharedFrame::FetchIfNewer(SharedFrame& frame, uint64_t* seen, vyr::graphics::Image& image, uint8_t* originClean)
    {
        core::SRWLockGuard guard(frame.lock);
        if (frame.generation == *seen)
            return false;
        *seen = frame.generation;
        CopySharedFrameRows(image, frame.image);
        // The flag is only ever lowered here: a clean frame arriving after a tainted one does not
        // restore it.
        if (frame.originClean == 0 && originClean != nullptr)
            *originClean = 0;
        return true;
    }

    uint64_t SharedFrame::Generation() noexcept
    {
        core::SRWLockGuard guard(lock);
        return generation;
    }

    // Moves the pointer without touching the count, as the source's reference simply changes
    // hands. Without the self-assignment test, Reset would drop the very reference being moved.
    SharedFrameRef& SharedFrameRef::operator=(SharedFrameRef&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_frame = other.m_frame;
            other.m_frame = nullptr;
        }
        return *this;
    }

    void SharedFrameRef::Reset() noexcept
    {
        if (m_frame != nullptr)
        {
            m_frame->Release();
            m_frame = nullptr;
        }
    }

    // ---- CanvasSurface

    CanvasSurface::CanvasSurface(uint32_t width, uint32_t height)
    {
        originClean = 1;
        Resize(width, height);
    }

    // The contexts go while the pixels, spans and picture still exist; the 2D context was
    // constructed with a reference to this surface.
    CanvasSurface::~CanvasSurface()
    {
        sharedFrame.Reset();
        webglDisplayPicture = vyr::graphics::Image();
        webgl = nullptr;
        context2D = nullptr;
    }

    void CanvasSurface::Release() noexcept
    {
        if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    void CanvasSurface::FillBackground() noexcept
    {
        const uint8_t colour[4] = {0, 0, 0, static_cast<uint8_t>(opaque ? 255 : 0)};
        if (!pixels.IsEmpty())
            core::FillPattern32(pixels.Data(), pixels.Count(), colour);
    }

    void CanvasSurface::Resize(uint32_t newWidth, uint32_t newHeight)
    {
        // 1. Refused sizes become 0 x 0.
        if (!AcceptsSize(newWidth, newHeight))
            newWidth = newHeight = 0;
        // 2. A WebGL canvas keeps everything at the same size.
        if (webgl && newWidth == width && newHeight == height)
            return;
        // 3-5. The old storage goes first, so that a big canvas is never held
        // twice; until the new storage exists the surface is a consistent
        // 0 x 0 one, which is what a failed allocation leaves.
        width = height = 0;
        stride = 0;
        bounds = {};
        pixels = core::Array<uint8_t>();
        rowBase = nullptr;
        picture = vyr::graphics::Image();
        dirtySpans = core::Array<DirtySpan>();
        firstDirtyRow = endDirtyRow = 0;
        // Widened before multiplying; the accepted sizes keep it at or below 2^30. A 300 x 150
        // canvas takes 180,000 bytes.
        const uint64_t byteCount = uint64_t(newWidth) * newHeight * 4;
        core::Array<uint8_t> newPixels;
        newPixels.Resize(byteCount);
        vyr::graphics::Image newPicture;
        ReplaceSurfacePicture(newPicture, newWidth, newHeight);
        core::Array<DirtySpan> newSpans;
        newSpans.Resize(newHeight);
        // The sides are set only after the three allocations above, so an exception from one of
        // them leaves the 0 x 0 state in place.
        width = newWidth;
        height = newHeight;
        pixels = std::move(newPixels);
        // Has to follow the move, because PixelAt computes every address from this pointer and the
        // stride.
        rowBase = pixels.Data();
        stride = uint64_t(width) * 4;
        bounds = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        picture = std::move(newPicture);
        dirtySpans = std::move(newSpans);
        // A placeholder tainted by a fetched frame stays tainted for good.
        if (!sharedFrame)
            originClean = 1;
        // 6. The background, all dirty.
        FillBackground();
        MarkDirty(bounds);
        // Must follow MarkDirty, which advances the counter; recorded earlier, KnownClear would be
        // false at once.
        clearAtChange = changeCounter;
        // 7. The 2D context starts over.
        if (context2D)
            context2D->Reset();
        // 8. The WebGL drawing buffer follows, each side within 1 .. 16384.
        if (webgl)
            webgl->ResizeDrawingBuffer(std::clamp<uint32_t>(width, 1, 16384), std::clamp<uint32_t>(height, 1, 16384));
    }

    // Unlike Resize, this keeps the storage and does not reset the contexts. A surface with a
    // shared frame keeps its taint.
    void CanvasSurface::Clear()
    {
        if (!sharedFrame)
            originClean = 1;
        FillBackground();
        MarkDirty(bounds);
        clearAtChange = changeCounter;
    }

    void CanvasSurface::MarkDirty(core::Rect<int32_t> rect)
    {
        // 1. Clip in 64 bits: x + w may pass the 32-bit range.
        const int64_t x0 = std::max<int64_t>(rect.x, 0);
        // A rectangle at x = -10 with width 30 covers columns 0 to 20, the end excluded.
        const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, width);
        const int64_t y0 = std::max<int64_t>(rect.y, 0);
        const int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, height);
        // 2. Counted also when nothing is left.
        ++changeCounter;
        if (x0 >= x1 || y0 >= y1)
            return;
        // Every row already whole since the last reset: nothing can widen.
        if (firstDirtyRow >= endDirtyRow)
            wholeDirty = 0;
        else if (wholeDirty)
            return;
        // 3. Widen each row's span and the row range.
        for (int64_t y = y0; y < y1; ++y)
        {
            DirtySpan& span = dirtySpans[static_cast<uint64_t>(y)];
            // A clean span is replaced, not widened: taking the minimum with its start of 0 would
            // drag the dirty part to the left edge. The row range below is treated the same way.
            if (span.start >= span.end)
                span = {static_cast<int32_t>(x0), static_cast<int32_t>(x1)};
            else
                span = {std::min(span.start, static_cast<int32_t>(x0)), std::max(span.end, static_cast<int32_t>(x1))};
        }
        if (firstDirtyRow >= endDirtyRow)
        {
            firstDirtyRow = static_cast<int32_t>(y0);
            endDirtyRow = static_cast<int32_t>(y1);
        }
        else
        {
            firstDirtyRow = std::min(firstDirtyRow, static_cast<int32_t>(y0));
            endDirtyRow = std::max(endDirtyRow, static_cast<int32_t>(y1));
        }
        // Set only when a single rectangle covers everything, not when several add up to it; later
        // marks then return early until GetImage or Resize empties the row range.
        if (x0 == 0 && x1 == int64_t(width) && y0 == 0 && y1 == int64_t(height))
            wholeDirty = 1;
    }

    // The reference is to the surface's own picture, so its contents change with later calls and
    // Resize replaces it. The WebGL readback has to precede the loop because it writes pixels and
    // marks the spans the loop converts.
    const vyr::graphics::Image& CanvasSurface::GetImage()
    {
        // 1. A placeholder shows the last fetched frame.
        if (sharedFrame)
            return picture;
        // 2. A pending WebGL frame is read back first.
        if (webgl && webgl->FramePending())
            webgl->Present(*this);
        // 3. Convert the dirty spans.
        for (int32_t y = firstDirtyRow; y < endDirtyRow; ++y)
        {
            DirtySpan& span = dirtySpans[static_cast<uint64_t>(y)];
            // The row range can take in clean rows lying between two marked areas.
            if (span.start >= span.end)
                continue;
            UnpremultiplySpan(picture.Row(static_cast<unsigned>(y)) + static_cast<uint64_t>(span.start) * 4,
                              PixelAt(span.start, y), static_cast<uint64_t>(span.end - span.start));
            span = {0, 0};
        }
        // 4. Clean.
        firstDirtyRow = endDirtyRow = 0;
        return picture;
    }

    const vyr::graphics::Image& CanvasSurface::GetDisplayImage()
    {
        // A pending frame takes the other path, where GetImage presents it. The blank picture is
        // kept apart so that the surface's pixels and dirty spans stay untouched.
        if (webgl && webgl->DiscardedAfterPresent() && !webgl->FramePending() && width != 0 && height != 0)
        {
            if (webglDisplayPicture.Width() != width || webglDisplayPicture.Height() != height)
            {
                webglDisplayPicture = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
                std::memset(webglDisplayPicture.Pixels(), 0, webglDisplayPicture.ByteCount());
                if (opaque)
                    for (uint64_t i = 3; i < webglDisplayPicture.ByteCount(); i += 4)
                        webglDisplayPicture.Pixels()[i] = 255;
            }
            return webglDisplayPicture;
        }
        return GetImage();
    }

    uint64_t CanvasSurface::Generation()
    {
        // Either counter moving changes the sum, so both a newly published frame and a local
        // change show up, even before the frame is fetched.
        if (sharedFrame)
            return sharedFrame.Get()->Generation() + changeCounter;
        // Presenting first lets the marking it does advance the counter, so the returned value
        // already covers the waiting frame.
        if (webgl && webgl->FramePending())
            webgl->Present(*this);
        return changeCounter;
    }

    // alpha counts only on the call that makes the context; later calls return the existing one
    // whatever they pass.
    Context2D& CanvasSurface::GetContext2D(bool alpha)
    {
        if (!context2D)
        {
            context2D = core::MakePtr<Context2D>(*this, alpha);
            if (!alpha)
            {
                // Set before Clear, since FillBackground reads it to choose the alpha of the fill.
                opaque = 1;
                Clear();
            }
        }
        return *context2D;
    }

    // The returned pointer is borrowed from the element's extension; a caller that may outlive it
    // needs its own AddReference. An extension of another type gives null and is left in place.
    CanvasSurface* GetCanvasSurface(dom::Element& element)
    {
        if (!element.IsHTML("canvas"))
            return nullptr;
        if (element.extension)
        {
            auto* existing = dynamic_cast<CanvasExtension*>(element.extension.Get());
            return existing != nullptr ? existing->surface : nullptr;
        }
        auto* surface = new CanvasSurface(element.IntegerAttribute("width", 300), element.IntegerAttribute("height", 150));
        try
        {
            element.extension = core::MakePtr<CanvasExtension>(surface);
        }
        catch (...)
        {
            // The count is still 0 and the destructor is private, so a reference is taken and
            // released, 0 to 1 to 0, to destroy the surface.
            surface->AddReference();
            surface->Release();
            throw;
        }
        return surface;
    }

    CanvasSurface* GetCanvasSurfaceToShow(dom::Element& element)
    {
        // An existing extension skips the limit. The product is taken in 64 bits: 8000 x 5000 is
        // exactly 40,000,000 and is still allowed, while 8000 x 5001 gives null.
        if (element.IsHTML("canvas") && !element.extension &&
            uint64_t(element.IntegerAttribute("width", 300)) * element.IntegerAttribute("height", 150) >
                CanvasSurface::MaxUnaccountedPixels)
            return nullptr;
        return GetCanvasSurface(element);
    }
}
