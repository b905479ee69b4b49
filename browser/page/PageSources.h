#pragma once

// The page's answers to style and painting, which know nothing of pages: whether a link is
// visited (from the top page's visited links, resolved against the frame's own base), the font
// metrics behind ex, ch, ic, lh and cap (from a text measurer), and child frames recorded into
// their parent's display list. For the page's own files only.
//
// None of the operations fails on its own account: a missing store, a non-link, an element that
// shows no frame are ordinary answers (false). Painting a frame passes the frame page's
// exceptions on; allocation raises core::OutOfMemory.

#include "browser/Page.h"
#include "browser/paint/PaintPhase.h"
#include "browser/style/StyleResolver.h"

namespace browser
{
    class Page::LinkHistory final : public style::VisitedLinkSource
    {
    public:
        explicit LinkHistory(Page* page) noexcept : m_page(page) {}
        bool IsVisited(const dom::Element* element) override;

    private:
        Page* m_page;
    };

    class Page::FramePainter final : public paint::FrameSource
    {
    public:
        explicit FramePainter(Page* page) noexcept : m_page(page) {}
        // Replaces the list's content with the frame page's list; untouched when no frame matches.
        bool PaintFrame(const dom::Element& element, paint::DisplayList& list, core::Vector2<float>& scroll) override;

    private:
        Page* m_page;
    };

    class Page::MediaCues final : public paint::CueSource
    {
    public:
        // The cues the text-track code last handed to the element's media extension; null for an
        // element without one.
        const core::Array<media::ShowingCue>* ShowingCues(const dom::Element& element) override;
    };

    // The font metrics source of a new resolver, measuring with the given measurer for its lifetime.
    core::Ptr<style::FontMetricsSource> MakeMeasuredXHeight(layout::TextMeasurer* measurer);
}
