#include "veskarind/PageHost.h"

#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/graphics/FontCache.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/style/StyledNode.h"
#include "veskarind/AudioOutput.h"
#include "veskarind/PageView.h"
#include "vyr/g3d/Graphics3D.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace veskarind
{
    namespace
    {
        // The root itself when it is the element, else the first such element below its children.
        const browser::style::StyledNode* FindStyledHTMLElement(const browser::style::StyledNode& root,
                                                               core::StringView name)
        {
            core::Array<const browser::style::StyledNode*> pending;
            pending.PushBack(&root);
            while (!pending.IsEmpty())
            {
                const browser::style::StyledNode* node = pending[pending.Count() - 1];
                pending.RemoveAt(pending.Count() - 1);
                if (node->node != nullptr && node->node->nodeType == browser::dom::ElementNodeType &&
                    static_cast<const browser::dom::Element*>(node->node)->IsHTML(name))
                    return node;
                for (uint64_t i = node->children.Count(); i > 0; --i)
                    if (node->children[i - 1])
                        pending.PushBack(node->children[i - 1].Get());
            }
            return nullptr;
        }
    }

    float ClampPageScroll(float wanted, float contentSize, float viewSize) noexcept
    {
        const float limit = std::max(0.0f, contentSize - viewSize);
        if (!(wanted > 0))
            return 0;
        return std::min(wanted, limit);
    }

    uint32_t ViewBackground(const browser::Page& page)
    {
        if (!page.styledTree)
            return 0xffffffffu;
        for (const char* name : {"html", "body"})
        {
            const browser::style::StyledNode* node = FindStyledHTMLElement(*page.styledTree, name);
            if (node == nullptr)
                continue;
            const browser::style::Rgba colour = node->style->ResolvedBackgroundColor();
            if (colour.a == 0)
            {
                // A root with a picture of its own keeps the canvas: the body's colour stays on
                // the body, and the canvas around it is white.
                bool picture = false;
                for (const browser::style::BackgroundImage& image : node->style->backgroundImage)
                    picture = picture || image.hasGradient != 0 || !image.url.IsEmpty();
                if (picture && core::StringView(name).Equals("html"))
                    break;
                continue;
            }
            // Over opaque white, in integers.
            const auto over = [&](uint32_t c) { return (c * colour.a + 255u * (255u - colour.a)) / 255u; };
            return over(colour.r) | over(colour.g) << 8 | over(colour.b) << 16 | 0xff000000u;
        }
        return 0xffffffffu;
    }

    PageHost::PageHost(core::Ptr<browser::Page> page, browser::graphics::PaintThread::Worker& worker,
                       browser::graphics::FontCache* fonts, browser::graphics::GlyphCache* glyphs,
                       bool pageMeasuresAsFonts)
        : m_fonts(fonts), m_painter(worker, fonts, glyphs), m_page(static_cast<core::Ptr<browser::Page>&&>(page))
    {
        m_page->paintFence = &m_painter;
        // The window records what lies near the view: a change on a long page records and compares
        // a few screens, not the whole document.
        m_page->paintCullMargin = browser::Page::kViewRecordMargin;
        // The page now belongs to the main thread, which measures with the system fonts. A
        // measurer that measures as they do is kept: changing it would style and lay the whole
        // page out again for the same answers.
        if (fonts != nullptr && !pageMeasuresAsFonts)
            m_page->SetTextMeasurer(fonts);
        // The copy is a font cache like the fonts: the painter draws with the page's measurers,
        // so that text in a web font is drawn in the face it was measured with.
        if (fonts != nullptr && pageMeasuresAsFonts)
            m_painter.SetPageBase(dynamic_cast<browser::graphics::FontCache*>(m_page->baseMeasurer));
        m_page->SetShown(true);
    }

    PageHost::~PageHost()
    {
        // The output must not pull the page's mixer once the page goes.
        SetAudioOutput(nullptr);
        // The paint thread may still read the held list and the page's pictures and fonts.
        m_painter.Wait();
        m_currentList.Reset();
    }

    void PageHost::SetAudioOutput(AudioOutput* output)
    {
        if (output == m_audioOutput)
            return;
        if (m_audioOutput != nullptr)
            m_audioOutput->RemoveMixer(&m_page->MediaState());
        m_audioOutput = output;
        if (m_audioOutput != nullptr)
            m_audioOutput->AddMixer(&m_page->MediaState());
    }

    core::Vector2<float> PageHost::ViewInCSSPixels() const noexcept
    {
        // The page is laid out in CSS pixels and painted in device pixels.
        const float width = std::max(1.0f, float(std::lround(m_viewWidth / m_ratio)));
        const float height = std::max(1.0f, float(std::lround(m_viewHeight / m_ratio)));
        return {width, height};
    }

    void PageHost::SetUiScale(float scale)
    {
        const float wanted = scale > 0 ? scale : 1;
        if (wanted == m_uiScale)
            return;
        m_uiScale = wanted;
        m_fullRepaint = true;
    }

    void PageHost::SetPixelRatio(float ratio)
    {
        const float wanted = ratio > 0 ? ratio : 1;
        if (wanted == m_ratio)
            return;
        m_ratio = wanted;
        Relayout();
        m_fullRepaint = true;
    }

    void PageHost::SetScreen(const ScreenInfo& record)
    {
        m_page->SetScreen(record);
    }

    void PageHost::Relayout()
    {
        if (m_viewWidth < 1 || m_viewHeight < 1)
            return;
        browser::Page& page = *m_page;
        const core::Vector2<float> size = ViewInCSSPixels();
        if (page.viewportWidth != size.x || page.viewportHeight != size.y)
            page.SetViewportSize(size.x, size.y);
        page.LayOutDocument();
        page.UpdateChildFrames(true);
        m_needsRecord = true;
    }

    void PageHost::Update(uint32_t width, uint32_t height, float ratio, float uiScale)
    {
        m_painter.Settle();
        m_viewWidth = float(width);
        m_viewHeight = float(height);
        SetUiScale(uiScale);
        if (width == 0 || height == 0)
            return;
        SetPixelRatio(ratio);
        browser::Page& page = *m_page;
        const core::Vector2<float> size = ViewInCSSPixels();
        if (page.viewportWidth != size.x || page.viewportHeight != size.y)
            page.SetViewportSize(size.x, size.y);
        page.Update();
        m_pageUpdated = true;

        // The page's layout has clamped its scroll position to the new size.
        const float scrollY = page.scrollY;
        // A list recorded for another view paints a picture of that view's size: the same list at
        // a new size still repaints the whole view, or the old picture would be stretched over it.
        const bool resized = width != m_recordedWidth || height != m_recordedHeight || m_ratio != m_recordedRatio;
        // A scroll past what the held list covers needs a new one for the view's new place.
        if (page.layoutGeneration != m_recordedVersion || resized ||
            !m_recordedArea.Covers(page.scrollX, page.scrollY, size.x, size.y))
            m_needsRecord = true;
        // A NaN on either side counts as a move.
        if (!(scrollY == m_paintedScroll))
            m_fullRepaint = true;

        if (m_needsRecord)
        {
            core::RCPtr<browser::graphics::SharedList> recorded = browser::graphics::SharedList::Make();
            recorded->list = page.Paint();
            m_recordedArea = page.lastPaintedArea;
            recorded->painterGeneration = m_painter.Generation();
            if (m_ratio != 1)
                recorded->list.Scale(m_ratio);
            m_recordedVersion = page.layoutGeneration;
            m_recordedWidth = width;
            m_recordedHeight = height;
            m_recordedRatio = m_ratio;
            m_needsRecord = false;
            const uint32_t colour = ViewBackground(page);
            if (resized || !m_painter.SameList(&page, recorded.Get(), m_currentList.Get()) || colour != m_background)
            {
                // A list that differs from the held one in a few fills alone (a caret's blink)
                // repaints only where they lie.
                browser::graphics::UpdateRect change{};
                const bool partial = !resized && colour == m_background && !m_fullRepaint && m_currentList &&
                                     m_painter.HasContent() && m_painter.ListsComparable(&page, m_currentList.Get()) &&
                                     browser::graphics::ComputeListChange(recorded->list, m_currentList->list,
                                                                          m_paintedScroll * m_ratio, width, height,
                                                                          change);
                m_currentList = static_cast<core::RCPtr<browser::graphics::SharedList>&&>(recorded);
                if (!partial)
                    m_fullRepaint = true;
                else if (change.width > 0 && change.height > 0)
                    AddDamageRect(change);
            }
            m_background = colour;
        }
        // Canvases drawn since the last frame repaint the rectangles they cover; every frame
        // collects, so that a full repaint also consumes their changes.
        core::Array<const vyr::graphics::Image*> changedCanvases;
        page.CollectChangedCanvasImages(changedCanvases);
        AddDamage(changedCanvases);

        if (m_waitForPaints)
            m_painter.Wait();
        if (PostPaint(width, height, m_ratio) && m_waitForPaints)
            m_painter.Wait();
    }

    namespace
    {
        browser::graphics::UpdateRect UniteRects(const browser::graphics::UpdateRect& a,
                                                 const browser::graphics::UpdateRect& b) noexcept
        {
            const int32_t x0 = std::min(a.x, b.x);
            const int32_t y0 = std::min(a.y, b.y);
            const int32_t x1 = std::max(a.x + a.width, b.x + b.width);
            const int32_t y1 = std::max(a.y + a.height, b.y + b.height);
            return {x0, y0, x1 - x0, y1 - y0};
        }
    }

    void PageHost::PaintChange::Add(const PaintChange& other) noexcept
    {
        if (!other.any)
            return;
        if (!any)
        {
            *this = other;
            return;
        }
        full = full || other.full;
        rect = UniteRects(rect, other.rect);
    }

    bool PageHost::PostPaint(uint32_t width, uint32_t height, float ratio)
    {
        if (!m_currentList)
            return false;
        const bool full = m_fullRepaint || !m_painter.HasContent();
        if (!full && !m_hasDamage)
            return false;
        const float offsetY = full ? m_page->scrollY : m_paintedScroll;
        if (!m_painter.Begin(m_page.Get(), m_currentList, width, height, m_background, {0, offsetY * ratio},
                             full ? nullptr : &m_damage))
            return false;
        m_paintedScroll = offsetY;
        ++paintsPosted;
        // Begin refuses while a job runs, so the paint posted before this one has finished.
        m_finishedChange.Add(m_lastChange);
        m_lastChange = PaintChange{true, full, m_damage};
        m_fullRepaint = false;
        m_hasDamage = false;
        m_awaitingImage = true;
        return true;
    }

    void PageHost::AddDamage(const core::Array<const vyr::graphics::Image*>& changed)
    {
        if (m_fullRepaint || changed.IsEmpty() || !m_currentList)
            return;
        browser::graphics::UpdateRect rect{};
        if (!browser::graphics::ComputeDamage(m_currentList->list, changed, m_paintedScroll * m_recordedRatio,
                                              m_recordedWidth, m_recordedHeight, rect))
        {
            m_fullRepaint = true;
            return;
        }
        AddDamageRect(rect);
    }

    void PageHost::AddDamageRect(browser::graphics::UpdateRect rect)
    {
        if (rect.width <= 0 || rect.height <= 0)
            return;
        if (m_hasDamage)
        {
            const int64_t left = std::min<int64_t>(m_damage.x, rect.x);
            const int64_t top = std::min<int64_t>(m_damage.y, rect.y);
            const int64_t right = std::max<int64_t>(int64_t(m_damage.x) + m_damage.width, int64_t(rect.x) + rect.width);
            const int64_t bottom =
                std::max<int64_t>(int64_t(m_damage.y) + m_damage.height, int64_t(rect.y) + rect.height);
            rect = {int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
        }
        m_damage = rect;
        m_hasDamage = true;
    }

    bool PageHost::ScrollBarRect(float thumbWidth, float out[4]) const
    {
        const float contentHeight = m_page->documentSize[2];
        const float cssViewHeight = m_page->viewportHeight;
        if (m_viewHeight < 1 || !(contentHeight > m_viewHeight / m_ratio))
            return false;
        const float thumbHeight = std::min(
            m_viewHeight, std::max(m_uiScale * 24, m_viewHeight * (m_viewHeight / m_ratio) / contentHeight));
        const float maxScroll = std::max(0.0f, contentHeight - cssViewHeight);
        const float thumbTop = maxScroll > 0 ? (m_viewHeight - thumbHeight) * m_page->scrollY / maxScroll : 0;
        out[0] = m_viewWidth - thumbWidth - 2 * m_uiScale;
        out[1] = thumbTop;
        out[2] = thumbWidth;
        out[3] = thumbHeight;
        return true;
    }

    bool PageHost::IsOnScrollBar(core::Vector2<float> position) const
    {
        float thumb[4];
        if (!ScrollBarRect(m_uiScale * 10, thumb))
            return false;
        return m_viewWidth - m_uiScale * 14 <= position.x && position.x < m_viewWidth && 0 <= position.y &&
               position.y < m_viewHeight;
    }

    void PageHost::DragScrollBar(float thumbTop)
    {
        float thumb[4];
        if (!ScrollBarRect(m_uiScale * 10, thumb))
            return;
        const float range = m_viewHeight - thumb[3];
        const float fraction = range <= 0 || !(thumbTop / range >= 0) ? 0 : std::min(1.0f, thumbTop / range);
        const float maxScroll = std::max(0.0f, m_page->documentSize[2] - m_page->viewportHeight);
        m_page->ScrollTo(core::Vector2<float>{m_page->scrollX, maxScroll * fraction});
    }

    void PageHost::Hide()
    {
        // Another tab's videos go through the compositor meanwhile: shown again, the layer is made anew.
        m_videoLayerDue = true;
        m_painter.Discard();
        m_currentList.Reset();
        m_needsRecord = true;
        m_fullRepaint = true;
        m_hasDamage = false;
        m_awaitingImage = false;
        m_finishedChange = PaintChange{};
        m_lastChange = PaintChange{};
    }

    bool PageHost::IsPainted() const noexcept
    {
        return !m_needsRecord && !m_fullRepaint && !m_hasDamage && !m_awaitingImage && m_texture.Get() != nullptr;
    }

    float PageHost::ScrollY() const noexcept
    {
        return m_page->scrollY;
    }

    void PageHost::ScrollBy(float dy)
    {
        m_page->ScrollTo(core::Vector2<float>{m_page->scrollX, m_page->scrollY + dy});
    }

    void PageHost::ScrollToEdge(bool bottom)
    {
        const float maxScroll = std::max(0.0f, m_page->documentSize[2] - m_page->viewportHeight);
        m_page->ScrollTo(core::Vector2<float>{m_page->scrollX, bottom ? maxScroll : 0.0f});
    }

    void PageHost::FillView(PageView& view, vyr::g3d::IGraphics3D& graphics)
    {
        view.texture = Texture(graphics);
        view.pictureKey = m_pictureKey;
        if (m_pictureChanged)
        {
            view.pictureChanged = true;
            const float change[4] = {float(m_pictureChange.x), float(m_pictureChange.y), float(m_pictureChange.width),
                                     float(m_pictureChange.height)};
            for (int i = 0; i < 4; ++i)
                view.pictureChange[i] = change[i];
            m_pictureChanged = false;
        }
        view.videoChanged = false;
        view.videoTexture = view.texture != nullptr ? VideoLayer(graphics, view.videoChanged) : nullptr;
        view.thumbAlpha = scrollBarHot ? 0.5f : 0.32f;
        if (view.texture == nullptr || !ScrollBarRect((scrollBarHot ? 10 : 6) * m_uiScale, view.thumb))
            view.thumb[2] = view.thumb[3] = 0;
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
                    // The picture holds every paint posted before the one still running, or all of
                    // them: what they changed of the last picture taken names it.
                    PaintChange change = m_finishedChange;
                    m_finishedChange = PaintChange{};
                    if (!m_painter.HasOutstandingJob())
                    {
                        change.Add(m_lastChange);
                        m_lastChange = PaintChange{};
                    }
                    // A partial paint's picture is the last one but for its rectangle: it keeps its key.
                    const bool partial = change.any && !change.full && m_texture && m_pictureKey != 0 &&
                                         m_texture->GetSize() == core::Vector2<unsigned>{image.Width(), image.Height()};
                    if (!partial)
                    {
                        // Keys are the process's, never a host's own count: the view shows one
                        // tab's picture after another's, and equal keys would read as one picture.
                        static std::atomic<uint64_t> pictureKeys{0};
                        m_pictureKey = pictureKeys.fetch_add(1, std::memory_order_relaxed) + 1;
                        m_pictureChanged = false;
                    }
                    else if (!m_pictureChanged)
                    {
                        m_pictureChange = change.rect;
                        m_pictureChanged = true;
                    }
                    else
                        m_pictureChange = UniteRects(m_pictureChange, change.rect);
                    m_texture = core::Ptr<vyr::g3d::ITexture>(made);
                    m_awaitingImage = false;
                    m_videoPlacements = m_painter.CurrentOverlays();
                    m_videoLayerDue = true;
                }
            }
        }
        return m_texture.Get();
    }
}
