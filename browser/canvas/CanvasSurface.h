#pragma once

// browser::canvas::CanvasSurface: the premultiplied R8G8B8A8 bitmap behind a
// canvas element or an OffscreenCanvas. Writers mark what they changed with
// MarkDirty; the surface keeps one dirty column span per row and converts
// only those spans to the straight-alpha picture that GetImage hands out. A
// change counter (Generation) tells the page whether anything changed.
//
// browser::canvas::SharedFrame: the locked record through which an
// OffscreenCanvas (Publish, on its own thread) shows frames on the canvas
// element that transferred its control to it (FetchIfNewer, page thread).
// The frame carries the drawing's origin-clean flag, so a placeholder
// becomes tainted for good once a tainted frame reached it.
//
// Sizes: a side above 32767 or more than 268,435,456 (2^28) pixels is
// refused and the surface becomes 0 x 0, on which every drawing does
// nothing. Within that every byte offset of the pixels is below 2^30, so
// 32-bit arithmetic on them cannot overflow. Nothing reports an error;
// failed allocations (a script's memory account refusing them among them)
// raise core::OutOfMemory out of the operation that allocated. A surface
// and its contexts belong to one thread; only the reference counts are
// atomic.

#include "vyr/graphics/Image.h"

#include "core/Array.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "core/Vector.h"

#include <atomic>
#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::canvas
{
    class CanvasSurface;
    class Context2D;

    // What the surface needs of a WebGL context made on it. The WebGL
    // bindings attach one; its destructor empties the recorded command list
    // before the context goes.
    class WebGLSurfaceHolder
    {
    public:
        virtual ~WebGLSurfaceHolder() = default;
        // A drawn frame waits to be read back into the surface.
        virtual bool FramePending() const noexcept = 0;
        // Reads the drawing buffer into the surface's pixels and marks them dirty.
        virtual void Present(CanvasSurface& surface) = 0;
        // The buffer is not preserved and was discarded after the last presentation.
        virtual bool DiscardedAfterPresent() const noexcept = 0;
        // The canvas changed size: width and height are already clamped to
        // 1 .. 16384; nothing when the existing buffer already has that size.
        virtual void ResizeDrawingBuffer(uint32_t width, uint32_t height) = 0;
        // A consumer took the presented picture: the next frame starts
        // cleared unless the buffer is preserved.
        virtual void FrameConsumed() noexcept {}
        // Script has drawn into the canvas and no frame holding that drawing
        // has been presented yet, so a picture of the page would show the
        // canvas before it (blank).
        virtual bool DrawingUnpresented() const noexcept { return false; }
    };

    class SharedFrame
    {
    public:
        std::atomic<int32_t> referenceCount{0};
        core::SRWLock lock;
        // Straight alpha, R8G8B8A8.
        vyr::graphics::Image image;
        uint64_t generation = 0;
        // The origin-clean flag of the surface the latest frame came from.
        uint8_t originClean = 1;

        void AddReference() noexcept { referenceCount.fetch_add(1, std::memory_order_relaxed); }
        // Frees the record at the last reference.
        void Release() noexcept;

        // OffscreenCanvas side: copies the picture and its origin-clean flag
        // in and advances the generation.
        static void Publish(SharedFrame& frame, const vyr::graphics::IImage& image, bool originClean);
        // Placeholder side: when the generation differs from *seen, stores it
        // there, copies the frame into image and returns true; otherwise
        // false with image untouched. A tainted frame clears *originClean
        // (the placeholder's flag), and Resize and Clear of a placeholder do
        // not set it again.
        static bool FetchIfNewer(SharedFrame& frame, uint64_t* seen, vyr::graphics::Image& image, uint8_t* originClean);
        // The generation, read under the lock.
        uint64_t Generation() noexcept;
    };

    // A counted reference to a shared frame; assignment from another one
    // releases the old frame first and leaves the source null.
    class SharedFrameRef
    {
    public:
        SharedFrameRef() noexcept = default;
        explicit SharedFrameRef(SharedFrame* frame) noexcept : m_frame(frame)
        {
            if (m_frame != nullptr)
                m_frame->AddReference();
        }
        SharedFrameRef(const SharedFrameRef&) = delete;
        SharedFrameRef& operator=(const SharedFrameRef&) = delete;
        SharedFrameRef(SharedFrameRef&& other) noexcept : m_frame(other.m_frame) { other.m_frame = nullptr; }
        SharedFrameRef& operator=(SharedFrameRef&& other) noexcept;
        ~SharedFrameRef() { Reset(); }

        void Reset() noexcept;
        SharedFrame* Get() const noexcept { return m_frame; }
        explicit operator bool() const noexcept { return m_frame != nullptr; }

    private:
        SharedFrame* m_frame = nullptr;
    };

    // Dirty columns [start, end) of one row; start >= end is clean.
    struct DirtySpan
    {
        int32_t start = 0;
        int32_t end = 0;
    };

    class CanvasSurface
    {
    public:
        static constexpr uint32_t MaxSide = 32767;
        static constexpr uint64_t MaxPixels = uint64_t(1) << 28;
        // The most pixels of a surface that layout or painting makes for a canvas no script has
        // touched: they run outside any memory account, which pays for larger ones.
        static constexpr uint64_t MaxUnaccountedPixels = 40000000;

        // Whether a surface of these sides holds them (the product taken in 64 bits).
        static bool AcceptsSize(uint64_t width, uint64_t height) noexcept
        {
            return width <= MaxSide && height <= MaxSide && width * height <= MaxPixels;
        }

        // Origin clean, then Resize to the two sides. The count starts at 0.
        CanvasSurface(uint32_t width, uint32_t height);
        CanvasSurface(const CanvasSurface&) = delete;
        CanvasSurface& operator=(const CanvasSurface&) = delete;

        void AddReference() noexcept { referenceCount.fetch_add(1, std::memory_order_relaxed); }
        // Destroys the surface, its contexts and its pixels at the last reference.
        void Release() noexcept;

        // Refused sizes become 0 x 0. Clears the pixels (opaque black when
        // opaque), resets a 2D context, and resizes a WebGL drawing buffer;
        // a surface with a WebGL context keeps everything when the size is
        // unchanged.
        void Resize(uint32_t width, uint32_t height);
        // Origin clean again, every pixel transparent (opaque) black, all dirty.
        void Clear();
        // Widens the dirty spans by the rectangle clipped to the bounds; the
        // change counter grows also for an empty rectangle.
        void MarkDirty(core::Rect<int32_t> rect);
        // The straight-alpha picture with the dirty spans converted; on a
        // placeholder the last fetched frame.
        const vyr::graphics::Image& GetImage();
        // The picture to encode or to draw elsewhere (blank for a WebGL
        // buffer discarded after presentation).
        const vyr::graphics::Image& GetDisplayImage();
        // Changes whenever the picture may have changed.
        uint64_t Generation();
        // The 2D context, made on first use (alpha false: opaque and cleared).
        Context2D& GetContext2D(bool alpha);

        uint8_t* PixelAt(int32_t x, int32_t y) noexcept
        {
            return rowBase + static_cast<uint64_t>(y) * stride + static_cast<uint64_t>(x) * 4;
        }

        std::atomic<int32_t> referenceCount{0};
        uint32_t width = 0;
        uint32_t height = 0;
        core::Array<uint8_t> pixels;
        uint8_t* rowBase = nullptr;
        uint64_t stride = 0;
        core::Rect<int32_t> bounds;
        vyr::graphics::Image picture;
        core::Array<DirtySpan> dirtySpans;
        int32_t firstDirtyRow = 0;
        int32_t endDirtyRow = 0;
        // Set when MarkDirty has marked every row whole; it holds only while
        // the row range is not empty, which every reset of the spans makes
        // it, so a reset needs no word about it.
        uint8_t wholeDirty = 0;
        uint8_t opaque = 0;
        uint8_t originClean = 1;
        uint64_t changeCounter = 0;
        // The change count at which a "clear" drawing or clearRect left every
        // pixel transparent (opaque) black; once anything else is marked
        // dirty the count moves on and the record no longer holds. Writers
        // that skip MarkDirty must not rely on a following clear.
        uint64_t clearAtChange = UINT64_MAX;
        bool KnownClear() const noexcept { return clearAtChange == changeCounter; }
        core::Ptr<Context2D> context2D;
        core::Ptr<WebGLSurfaceHolder> webgl;
        vyr::graphics::Image webglDisplayPicture;
        SharedFrameRef sharedFrame;
        uint64_t sharedFrameSeen = 0;

    private:
        ~CanvasSurface();
        // Every pixel set to transparent black, or opaque black when opaque.
        void FillBackground() noexcept;
    };

    // Premultiplied to straight alpha: alpha 0 gives 0, 0, 0, 0; alpha 255
    // copies; otherwise c becomes min(255, (c * 255 + a / 2) / a). Eight
    // pixels a step when wide paths are allowed.
    void UnpremultiplySpan(uint8_t* destination, const uint8_t* source, uint64_t count) noexcept;
    // The one-by-one rule (the tail, and the twin that tests compare with).
    void UnpremultiplySpanTail(uint8_t* destination, const uint8_t* source, uint64_t count) noexcept;

    // The surface of an HTML canvas element, made on first use from its
    // width and height attributes (defaults 300 and 150); null for any other
    // element. The element's extension holds one reference.
    CanvasSurface* GetCanvasSurface(dom::Element& element);
    // The same for what layout and painting show, outside any memory
    // account: a canvas without a surface gets one only when its attributes
    // ask for at most MaxUnaccountedPixels; a larger one, which no script
    // has drawn on, shows nothing until a script's access makes its surface.
    CanvasSurface* GetCanvasSurfaceToShow(dom::Element& element);
}
