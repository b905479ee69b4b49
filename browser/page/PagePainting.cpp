// What painting and style ask of a page: the paint fence, the pictures and fonts the view painter
// freezes, visited links, font metrics for the relative units, and child frames painted into
// their parent's display list.

#include "browser/page/PagePainting.h"

#include "browser/page/PageSources.h"
#include "browser/page/PageQueries.h"
#include "browser/page/PaintFence.h"
#include "browser/page/VisitedLinks.h"
#include "browser/dom/Element.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/media/MediaPlayer.h"
#include "browser/net/URLResolution.h"

namespace browser
{
    namespace
    {
        // The font metrics behind ex, ch, ic, lh and cap, measured with the measurer that was
        // active when the resolver was made.
        class MeasuredXHeight final : public style::FontMetricsSource
        {
        public:
            // The measurer is borrowed, not owned, so it has to outlive this object; null is
            // accepted and makes each measurement answer -1.
            explicit MeasuredXHeight(layout::TextMeasurer* measurer) noexcept : m_measurer(measurer) {}

            // The slot picks the metric and the length context is ignored. A result of -1 means no
            // measurement: there is no measurer, or the slot is not one of 1 to 5.
            float Measure(uint8_t slot, const style::ComputedStyle& style, const style::LengthContext&) override
            {
                if (m_measurer == nullptr)
                    return -1;
                // Slot 3 is answered by its own measurer call, so it returns before the shared
                // metrics are fetched for nothing.
                if (slot == 3)
                    return m_measurer->IdeographAdvance(style);
                const layout::FontMetrics metrics = m_measurer->FontMetrics(style);
                switch (slot)
                {
                case 1:
                    return metrics.xHeight;
                case 2:
                    return metrics.zeroAdvance;
                case 4:
                    return metrics.lineSpacing;
                case 5:
                    return metrics.capHeight;
                default:
                    return -1;
                }
            }

        private:
            layout::TextMeasurer* m_measurer;
        };
    }

    // The store hangs off the top page, so a link in a nested frame is looked up in the same
    // history as one in the top document. Without a store, or for an element that is no hyperlink,
    // the answer is unvisited.
    bool Page::LinkHistory::IsVisited(const dom::Element* element)
    {
        VisitedLinks* links = m_page->TopPage()->visitedLinks;
        if (links == nullptr || element == nullptr || !IsHyperlink(element))
            return false;
        const core::StringView href = TrimAttributeValue(element->GetAttribute("href"));
        // A frame's relative links are its own: resolved against its base, not the top page's.
        const core::String resolved = browser::ResolveURL(m_page->frameBase.View(), href);
        return links->IsVisited(resolved.View());
    }

    // Frames are matched by element identity. When no child with a page matches, the result is
    // false and both outputs keep what the caller passed in.
    bool Page::FramePainter::PaintFrame(const dom::Element& element, paint::DisplayList& list,
                                        core::Vector2<float>& scroll)
    {
        for (PageChildFrame& frame : m_page->childFrames)
        {
            if (frame.element != &element || frame.page == nullptr)
                continue;
            // The child's list replaces the caller's. Scroll is read after painting, so it
            // includes whatever painting did to the offsets.
            list = frame.page->Paint();
            scroll = {frame.page->scrollX, frame.page->scrollY};
            return true;
        }
        return false;
    }

    // The fence is looked up on the top page alone, so a call on a child frame waits for the whole
    // tree's painting. Without a fence it returns at once.
    void Page::WaitForPainting() noexcept
    {
        Page* top = TopPage();
        if (top->paintFence != nullptr)
            top->paintFence->Wait();
    }

    // Appends this page's canvases, then those of its frames, depth first. The array is not
    // cleared, and the pointers are borrowed from the surfaces.
    void Page::CollectCanvasImages(core::Array<const vyr::graphics::Image*>& out)
    {
        for (PageCanvasInUse& entry : pictures.canvasesInUse)
            out.PushBack(&entry.surface->GetImage());
        for (PageChildFrame& frame : childFrames)
            if (frame.page != nullptr)
                frame.page->CollectCanvasImages(out);
    }

    // Collecting uses up the change: an entry handed out at generation 7 is skipped while it stays
    // at 7 and returned again at 8. A caller that drops the result loses that update.
    void Page::CollectChangedCanvasImages(core::Array<const vyr::graphics::Image*>& out)
    {
        for (PageCanvasInUse& entry : pictures.canvasesInUse)
        {
            canvas::CanvasSurface& surface = *entry.surface;
            const uint64_t generation = surface.Generation();
            // The collected flag makes a new entry go out once even if its initial seenGeneration
            // happens to equal the surface's generation.
            if (entry.collected && generation == entry.seenGeneration)
                continue;
            entry.seenGeneration = generation;
            entry.collected = true;
            // A placeholder shows the latest frame its OffscreenCanvas published.
            if (surface.sharedFrame)
                canvas::SharedFrame::FetchIfNewer(*surface.sharedFrame.Get(), &surface.sharedFrameSeen,
                                                  surface.picture, &surface.originClean);
            // Taken after the fetch above, so a placeholder hands out the picture just received.
            out.PushBack(&surface.GetImage());
            if (surface.webgl)
                surface.webgl->FrameConsumed();
        }
        for (PageChildFrame& frame : childFrames)
            if (frame.page != nullptr)
                frame.page->CollectChangedCanvasImages(out);
    }

    // Changes no bookkeeping, unlike the collecting pass, and stops at the first WebGL canvas
    // found in this page or its frames.
    bool Page::HasUnpresentedCanvasDrawing() const noexcept
    {
        for (const PageCanvasInUse& entry : pictures.canvasesInUse)
            if (entry.surface->webgl && entry.surface->webgl->DrawingUnpresented())
                return true;
        for (const PageChildFrame& frame : childFrames)
            if (frame.page != nullptr && frame.page->HasUnpresentedCanvasDrawing())
                return true;
        return false;
    }

    void Page::CollectLiveImages(core::Array<PageLiveImage>& out)
    {
        // The frames layout showed: their images are what the image items name.
        for (const auto& entry : pictures.mediaPicturesInUse)
        {
            const media::VideoFrame& frame = *entry;
            if (!frame.picture)
                continue;
            PageLiveImage live;
            // The key is the address of the image inside the video frame, an identity to match
            // against and valid only while that frame lives. The reference in the record holds the
            // picture, not the key.
            live.key = &frame.image;
            live.frame.picture = frame.picture;
            // Four bytes are packed in colour, lowest first: 0x02010005 gives matrix 5, fullRange
            // 0, horizontalSiting 1 and verticalSiting 2.
            live.frame.matrix = uint8_t(frame.colour);
            live.frame.fullRange = uint8_t(frame.colour >> 8);
            live.frame.horizontalSiting = uint8_t(frame.colour >> 16);
            live.frame.verticalSiting = uint8_t(frame.colour >> 24);
            live.generation = uint64_t(frame.generation);
            out.PushBack(static_cast<PageLiveImage&&>(live));
        }
        for (PageChildFrame& frame : childFrames)
            if (frame.page != nullptr)
                frame.page->CollectLiveImages(out);
    }

    // The result points at the extension's own array, so it must not be kept beyond it. Null means
    // the element has no media extension, which differs from an empty array.
    const core::Array<media::ShowingCue>* Page::MediaCues::ShowingCues(const dom::Element& element)
    {
        media::MediaExtension* extension = media::MediaExtension::Of(const_cast<dom::Element&>(element));
        return extension != nullptr ? &extension->renderedCues : nullptr;
    }

    // Covers this page's faces only; unlike the image collectors it does not descend into child
    // frames. The counted references keep a font alive even if its face entry goes away.
    void Page::CollectLoadedFonts(core::Array<core::RCPtr<fonts::LoadedFont>>& out)
    {
        // Script faces join once a script engine can add faces to the document's font set.
        for (const FontFaceEntry& face : fontFaces)
            if (face.state == 2 && face.font.Get() != nullptr)
                out.PushBack(face.font);
    }

    core::Ptr<style::FontMetricsSource> MakeMeasuredXHeight(layout::TextMeasurer* measurer)
    {
        return core::MakePtr<MeasuredXHeight>(measurer);
    }
}
