#pragma once

// veskarind::PageHost: the part of a tab that holds its page once a load has
// finished. It owns the browser::Page and the view painter that is the page's
// paint fence, gives the page the view's size each frame and runs its update.
// When the page's paint version moved it records a new display list in device
// pixels; a list that paints what the held one paints, on the same
// background, is dropped, so an unchanged page is not repainted. A scroll
// repaints the whole view; changed pictures repaint only the rectangle they
// cover. The finished image becomes the texture the window draws in the page
// area, below the chrome.
//
// Input is not forwarded to the page: the page has no input controller yet.
//
// Failures: allocation raises core::OutOfMemory; exceptions from the page's
// update and painting pass through Update unchanged; a texture that cannot
// be made leaves the last one shown.

#include "browser/graphics/PaintThread.h"
#include "browser/graphics/ViewPainter.h"
#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser
{
    class Page;
}

namespace vyr::g3d
{
    class IGraphics3D;
    class ITexture;
}

namespace veskarind
{
    class PageView;

    // The scroll offset kept inside the content: at most content less view,
    // never below 0 (also when the content is shorter than the view).
    float ClampPageScroll(float wanted, float contentSize, float viewSize) noexcept;

    // The colour the page's view is cleared to: the background of the html
    // element, else of the body element, composited over opaque white; opaque
    // white when neither has one. Straight RGBA, R in the low byte.
    uint32_t ViewBackground(const browser::Page& page);

    class PageHost final
    {
    public:
        // The worker, fonts and glyph cache are borrowed and must outlive the host;
        // the fonts may be null (the page measures with its own fixed measurer).
        PageHost(core::Ptr<browser::Page> page, browser::graphics::PaintThread::Worker& worker,
                 browser::graphics::FontCache* fonts, browser::graphics::GlyphCache* glyphs);
        ~PageHost();
        PageHost(const PageHost&) = delete;
        PageHost& operator=(const PageHost&) = delete;

        browser::Page& GetPage() noexcept { return *m_page; }

        // Once per frame: the view in device pixels and the device pixels of
        // one CSS pixel. Updates the page, records a new list when its paint
        // version moved, and posts a paint when something is to be painted and
        // the painter is free; otherwise the work waits for a later frame.
        // uiScale is the tab's DPI scale, which sizes the scroll bar.
        void Update(uint32_t width, uint32_t height, float ratio, float uiScale = 1);
        // Pictures whose pixels changed: the device rectangle they cover in the
        // held list is repainted on the next paint (the whole view when that
        // rectangle cannot be told).
        void AddDamage(const core::Array<const vyr::graphics::Image*>& changed);
        // Scrolls the page by CSS pixels, kept inside its content.
        void ScrollBy(float dy);
        float ScrollY() const noexcept;
        // In screenshot mode every Update waits for its paint, so each frame shows a finished one.
        void SetWaitForPaints(bool on) noexcept { m_waitForPaints = on; }

        // The page's own scroll bar, over the right edge of the page area: the
        // thumb of the given width in device pixels relative to the page area;
        // false when the content fits the view (no scroll bar then).
        bool ScrollBarRect(float thumbWidth, float out[4]) const;
        // Whether a page-area position lies in the strip at the right edge where
        // the scroll bar reacts, 14 units wide; false without a scroll bar.
        bool IsOnScrollBar(core::Vector2<float> position) const;
        // Scrolls so that the thumb's top is at the given device y, kept inside the track.
        void DragScrollBar(float thumbTop);
        // Set by the window while the pointer is over or drags the scroll bar: a wider, darker thumb.
        bool scrollBarHot = false;

        // The tab stopped being shown: the painter forgets its images and what it
        // kept for jobs; the next Update records and paints the whole view again.
        // The texture stays until then.
        void Hide();

        // Gives the view the newest texture and the scroll-bar thumb to draw this frame.
        void FillView(PageView& view, vyr::g3d::IGraphics3D& graphics);

        // The texture of the newest finished image, made again when a new one
        // finished; null before the first.
        vyr::g3d::ITexture* Texture(vyr::g3d::IGraphics3D& graphics);
        bool HasImage() const noexcept { return m_painter.HasContent(); }
        // The newest finished picture, in device pixels.
        const vyr::graphics::Image& Picture() const noexcept { return m_painter.CurrentImage(); }
        // Whether the newest display list has been painted and its picture taken as the texture.
        bool IsPainted() const noexcept;
        // Waits for the painting in progress.
        void Wait() { m_painter.Wait(); }
        browser::graphics::ViewPainter& Painter() noexcept { return m_painter; }

    private:
        bool PostPaint(uint32_t width, uint32_t height, float ratio);

        browser::graphics::FontCache* m_fonts;
        // Declared before the page, so that the page, destroyed first, can still wait on it.
        browser::graphics::ViewPainter m_painter;
        core::Ptr<browser::Page> m_page;
        core::Ptr<vyr::g3d::ITexture> m_texture;
        core::RCPtr<browser::graphics::SharedList> m_currentList;
        uint32_t m_background = 0xffffffffu;
        // The page's paint version when the held list was recorded, and the view it was recorded for.
        uint64_t m_recordedVersion = 0;
        uint32_t m_recordedWidth = 0;
        uint32_t m_recordedHeight = 0;
        float m_recordedRatio = 0;
        // The scroll of the last posted paint, in CSS pixels.
        float m_paintedScroll = 0;
        float m_ratio = 1;
        float m_uiScale = 1;
        // The page area in device pixels at the last Update.
        float m_viewWidth = 0;
        float m_viewHeight = 0;
        bool m_needsRecord = true;
        bool m_fullRepaint = true;
        bool m_hasDamage = false;
        browser::graphics::UpdateRect m_damage{};
        // A posted paint whose picture is not yet the texture.
        bool m_awaitingImage = false;
        bool m_waitForPaints = false;
    };
}
