#pragma once

// veskarind::PageHost: the part of a tab that holds its page once a load has
// finished. It owns the browser::Page, gives it the view's size each frame,
// runs the page's update, and when the page's display changed (a new layout
// generation, a scroll, another view size) takes a new display list and has
// the view painter paint it on the paint thread; the finished image becomes
// the texture the window draws in the page area, below the chrome.
//
// Input is not forwarded to the page: the page has no input controller yet.
//
// Failures: allocation raises core::OutOfMemory; exceptions from the page's
// update and painting pass through Update unchanged; a texture that cannot
// be made leaves the last one shown.

#include "browser/graphics/PaintThread.h"
#include "browser/graphics/ViewPainter.h"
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
    // The scroll offset kept inside the content: at most content less view,
    // never below 0 (also when the content is shorter than the view).
    float ClampPageScroll(float wanted, float contentSize, float viewSize) noexcept;

    class PageHost final : public browser::graphics::PaintedPage
    {
    public:
        // The worker, fonts and glyph cache are borrowed and must outlive the host;
        // the fonts may be null (the page measures with its own fixed measurer).
        PageHost(core::Ptr<browser::Page> page, browser::graphics::PaintThread::Worker& worker,
                 browser::graphics::FontCache* fonts, browser::graphics::GlyphCache* glyphs);
        ~PageHost() override;
        PageHost(const PageHost&) = delete;
        PageHost& operator=(const PageHost&) = delete;

        browser::Page& GetPage() noexcept { return *m_page; }

        // Once per frame: the view in device pixels and the device pixels of
        // one CSS pixel. Updates the page, and posts a paint when its display
        // changed and the painter is free.
        void Update(uint32_t width, uint32_t height, float ratio);
        // Scrolls the page by CSS pixels, kept inside its content.
        void ScrollBy(float dy);
        float ScrollY() const noexcept { return m_scrollY; }

        // The texture of the newest finished image, made again when a new one
        // finished; null before the first.
        vyr::g3d::ITexture* Texture(vyr::g3d::IGraphics3D& graphics);
        bool HasImage() const noexcept { return m_painter.HasContent(); }
        // The newest finished picture, in CSS pixels.
        const vyr::graphics::Image& Picture() const noexcept { return m_painter.CurrentImage(); }
        // Whether the newest display list has been painted and its picture taken as the texture.
        bool IsPainted() const noexcept;
        // Waits for the painting in progress.
        void Wait() { m_painter.Wait(); }

        // What the view painter reads of the page.
        browser::graphics::FontCache* BaseMeasurer() override { return m_fonts; }
        browser::graphics::FontCache* CurrentMeasurer() override { return m_fonts; }
        void CollectCanvasImages(core::Array<const vyr::graphics::Image*>& out) override;
        void CollectLiveImages(core::Array<LiveImage>& out) override;
        void CollectLoadedFonts(core::Array<core::RCPtr<browser::fonts::LoadedFont>>& out) override;

    private:
        core::Ptr<browser::Page> m_page;
        browser::graphics::FontCache* m_fonts;
        browser::graphics::ViewPainter m_painter;
        core::Ptr<vyr::g3d::ITexture> m_texture;
        // What the last posted paint showed.
        uint64_t m_paintedGeneration = 0;
        uint32_t m_paintedWidth = 0;
        uint32_t m_paintedHeight = 0;
        float m_paintedScroll = -1;
        float m_scrollY = 0;
        float m_ratio = 1;
        // A display change not yet posted, and a posted paint whose picture is not yet the texture.
        bool m_dirty = true;
        bool m_awaitingImage = false;
    };
}
