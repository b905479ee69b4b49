#include "veskarind/PageHost.h"

#include "browser/Page.h"
#include "browser/graphics/FontCache.h"
#include "vyr/g3d/Graphics3D.h"

#include <algorithm>
#include <cmath>

namespace veskarind
{
    float ClampPageScroll(float wanted, float contentSize, float viewSize) noexcept
    {
        const float limit = std::max(0.0f, contentSize - viewSize);
        if (!(wanted > 0))
            return 0;
        return std::min(wanted, limit);
    }

    PageHost::PageHost(core::Ptr<browser::Page> page, browser::graphics::PaintThread::Worker& worker,
                       browser::graphics::FontCache* fonts, browser::graphics::GlyphCache* glyphs)
        : m_page(static_cast<core::Ptr<browser::Page>&&>(page)), m_fonts(fonts), m_painter(worker, fonts, glyphs)
    {
        // The page now belongs to the main thread, which measures with the system fonts.
        if (fonts != nullptr)
            m_page->SetTextMeasurer(fonts);
        m_page->SetShown(true);
    }

    PageHost::~PageHost()
    {
        // The paint thread may still read the held list and the page's fonts.
        m_painter.Wait();
    }

    void PageHost::Update(uint32_t width, uint32_t height, float ratio)
    {
        m_painter.Settle();
        if (width == 0 || height == 0)
            return;
        m_ratio = ratio > 0 ? ratio : 1;
        // The page is laid out and painted in CSS pixels; the window stretches the image by the ratio.
        const uint32_t cssWidth = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(width / m_ratio)));
        const uint32_t cssHeight = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(height / m_ratio)));
        browser::Page& page = *m_page;
        if (page.viewportWidth != float(cssWidth) || page.viewportHeight != float(cssHeight))
            page.SetViewportSize(float(cssWidth), float(cssHeight));
        page.Update();

        m_scrollY = ClampPageScroll(m_scrollY, page.documentSize[2], float(cssHeight));
        page.scrollY = m_scrollY;
        const bool changed = page.layoutGeneration != m_paintedGeneration || cssWidth != m_paintedWidth ||
                             cssHeight != m_paintedHeight || m_scrollY != m_paintedScroll;
        if (!changed)
            return;
        m_dirty = true;
        core::RCPtr<browser::graphics::SharedList> holder = browser::graphics::SharedList::Make();
        holder->list = page.Paint();
        holder->painterGeneration = m_painter.Generation();
        if (!m_painter.Begin(this, holder, cssWidth, cssHeight, 0xffffffffu, {0, m_scrollY}, nullptr))
            return;
        m_dirty = false;
        m_awaitingImage = true;
        m_paintedGeneration = page.layoutGeneration;
        m_paintedWidth = cssWidth;
        m_paintedHeight = cssHeight;
        m_paintedScroll = m_scrollY;
    }

    bool PageHost::IsPainted() const noexcept
    {
        return !m_dirty && !m_awaitingImage && m_texture.Get() != nullptr;
    }

    void PageHost::ScrollBy(float dy)
    {
        m_scrollY = ClampPageScroll(m_scrollY + dy, m_page->documentSize[2], m_page->viewportHeight);
    }

    vyr::g3d::ITexture* PageHost::Texture(vyr::g3d::IGraphics3D& graphics)
    {
        m_painter.Settle();
        if (m_painter.TakeFresh() || (!m_texture && m_painter.HasContent()))
        {
            vyr::graphics::Image& image = const_cast<vyr::graphics::Image&>(m_painter.CurrentImage());
            if (image.Width() != 0 && image.Height() != 0)
            {
                vyr::graphics::IImage* levels[1] = {&image};
                vyr::g3d::ITexture* made = graphics.CreateTexture(
                    {image.Width(), image.Height()}, vyr::g3d::TextureFormat::R8G8B8A8, vyr::g3d::ColourSpace::SRGB,
                    vyr::g3d::TextureFlags::None, 1, 1, levels);
                if (made != nullptr)
                {
                    m_texture = core::Ptr<vyr::g3d::ITexture>(made);
                    m_awaitingImage = false;
                }
            }
        }
        return m_texture.Get();
    }

    void PageHost::CollectCanvasImages(core::Array<const vyr::graphics::Image*>& out)
    {
        (void)out;
    }

    void PageHost::CollectLiveImages(core::Array<LiveImage>& out)
    {
        (void)out;
    }

    void PageHost::CollectLoadedFonts(core::Array<core::RCPtr<browser::fonts::LoadedFont>>& out)
    {
        (void)out;
    }
}
