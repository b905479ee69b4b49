// Hit testing from the recorded display list (topmost item first, through transforms and clips),
// client-side image maps, and the frame tree's geometry as input sees it.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/forms/FormState.h"
#include "browser/net/FetchText.h"
#include "browser/paint/DisplayList.h"
#include "browser/svg/ElementGeometry.h"
#include "core/HashMap.h"

#include <algorithm>
#include <cmath>

namespace browser
{
    // One controller serves the whole frame tree. It is created on the first call and held by the
    // top page, so a call on a child frame returns the same object as a call on its top page.
    InputController& Page::GetInputController()
    {
        Page* top = TopPage();
        if (!top->inputController)
            top->inputController = core::MakePtr<InputController>(*top);
        return *top->inputController;
    }

    namespace
    {
        bool IsCoordsSeparator(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',' || c == ';';
        }

        // Plain range test, so the result doesn't depend on the locale and a negative char is
        // simply not a digit.
        bool IsCoordsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // The rules for floating-point numbers on one run: leading ASCII whitespace, a sign,
        // digits, a fraction and an exponent; what follows a valid prefix is ignored; 0 when
        // nothing valid starts the run.
        double ParseCoordsNumber(const char* p, const char* end) noexcept
        {
            while (p != end && (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' || *p == ' '))
                ++p;
            double sign = 1;
            if (p != end && (*p == '-' || *p == '+'))
                sign = *p++ == '-' ? -1 : 1;
            // A run must start with a digit, or with a dot that has a digit after it. ".5" passes,
            // while "-", "." and "abc" give 0.
            if (p == end || !(IsCoordsDigit(*p) || (*p == '.' && p + 1 != end && IsCoordsDigit(p[1]))))
                return 0;
            double value = 0;
            for (; p != end && IsCoordsDigit(*p); ++p)
                value = value * 10 + (*p - '0');
            // The dot is consumed only when a digit follows. In "5.e2" the parse stops at the dot,
            // the exponent is not reached and the value is 5.
            if (p != end && *p == '.' && p + 1 != end && IsCoordsDigit(p[1]))
            {
                double scale = 0.1;
                for (++p; p != end && IsCoordsDigit(*p); ++p, scale /= 10)
                    value += (*p - '0') * scale;
            }
            // An exponent counts only if at least one digit follows the letter and its optional
            // sign. "1.5e2" gives 150, while "3em" stays 3.
            if (p != end && (*p == 'e' || *p == 'E'))
            {
                const char* q = p + 1;
                int exponentSign = 1;
                if (q != end && (*q == '-' || *q == '+'))
                    exponentSign = *q++ == '-' ? -1 : 1;
                if (q != end && IsCoordsDigit(*q))
                {
                    int exponent = 0;
                    for (; q != end && IsCoordsDigit(*q); ++q)
                        exponent = exponent < 10000 ? exponent * 10 + (*q - '0') : exponent;
                    value *= std::pow(10.0, exponentSign * exponent);
                }
            }
            return sign * value;
        }

        // The node the item painted at the point, walking the list from the top; with all set,
        // every such node in out instead.
        dom::Node* WalkHitRegions(const paint::DisplayList& list, core::Vector2<float> position,
                                  core::Vector2<float> scrollOffset, core::Array<dom::Node*>* all)
        {
            // The list is in paint order, later items on top. Each region passes the same gates in
            // turn: target, transform, clip, shape. A failure at one of them moves on to the
            // region beneath.
            const core::Array<paint::HitRegion>& regions = list.HitRegions();
            // Membership through a set: thousands of regions or SVG shapes under one point cost
            // no more than their number.
            core::HashSet<const dom::Node*> seen;
            // Nodes the caller already has in the array count as seen, so they are not appended a
            // second time.
            if (all != nullptr)
                for (const dom::Node* node : *all)
                    seen.TryInsert(node);
            // Called only when all is set. TryInsert yields end() for a node already in the set,
            // so a node painted by several regions is listed once, at its topmost place.
            const auto add = [&](dom::Node* node) {
                if (seen.TryInsert(node) != seen.end())
                    all->PushBack(node);
            };
            // The index is unsigned, so the test comes before the decrement: the walk starts at
            // Count() - 1, handles 0 last, and does nothing for an empty list.
            for (uint64_t i = regions.Count(); i-- > 0;)
            {
                const paint::HitRegion& region = regions[i];
                if (region.target == nullptr)
                    continue;
                // Fixed regions are tested against the viewport position, the others against the
                // scrolled position. With y 100 and a scroll of 400, a fixed region is tested at
                // 100 and an ordinary one at 500.
                float x = region.fixed != 0 ? position.x : position.x + scrollOffset.x;
                float y = region.fixed != 0 ? position.y : position.y + scrollOffset.y;
                // This has to come before the clip and shape tests, which use the mapped x and y.
                // A region whose mapping fails can't be hit.
                if (region.transform != 0 && !list.MapToTransform(region.transform, x, y))
                    continue;
                if (region.clip.HasValue())
                {
                    const paint::PaintRect& clip = *region.clip;
                    // Left and top edges are inside, right and bottom edges outside. A clip at 10
                    // with width 20 takes 10 up to but not including 30, so two touching clips
                    // never both claim a point.
                    if (x < clip.x || y < clip.y || x >= clip.x + clip.width || y >= clip.y + clip.height)
                        continue;
                }
                if (!region.shape.Contains(x, y))
                    continue;
                // The picture is queried in its own units: the region's origin is taken off, then
                // the scale divided out. With a scale of 2 and the shape at x 100, a point at 150
                // becomes 25.
                if (region.svgPicture)
                {
                    // The svg element itself answers through its box's own region.
                    core::Array<const dom::Element*> shapes;
                    svg::ElementsAtPoint(*region.svgPicture, region.shape.width / region.svgScale,
                                         region.shape.height / region.svgScale, (x - region.shape.x) / region.svgScale,
                                         (y - region.shape.y) / region.svgScale, shapes);
                    for (const dom::Element* shape : shapes)
                    {
                        dom::Node* node = const_cast<dom::Element*>(shape);
                        // Without all, the first shape reported is the answer and the rest of the
                        // list is not walked.
                        if (all == nullptr)
                            return node;
                        add(node);
                    }
                    // A picture with no shape under the point does not end the walk, so regions
                    // painted below it can still be hit.
                    continue;
                }
                if (all == nullptr)
                    return region.target;
                add(region.target);
            }
            // Reached when nothing was hit, and also after every walk with all set, where the
            // result is in the array and the return value says nothing.
            return nullptr;
        }

        bool EqualsIgnoringCase(core::StringView text, core::StringView lower) noexcept
        {
            return fetchtext::EqualsIgnoringAsciiCase(text, lower);
        }
    }

    // Runs of separators count as one, so "10,,20; 30" gives three numbers. A run that is not a
    // number still takes its place as 0: "1,x,3" gives 1, 0, 3, which keeps later coordinates in
    // position.
    core::Array<float> ParseCoordsList(core::StringView text)
    {
        core::Array<float> numbers;
        const char* p = text.Begin();
        const char* end = text.End();
        while (p != end)
        {
            while (p != end && IsCoordsSeparator(*p))
                ++p;
            // Trailing separators end here, so they don't add a final 0.
            if (p == end)
                break;
            const char* start = p;
            while (p != end && !IsCoordsSeparator(*p))
                ++p;
            numbers.PushBack(static_cast<float>(ParseCoordsNumber(start, p)));
        }
        return numbers;
    }

    // The point is relative to the image's content box. A shape that is missing or not recognised
    // falls through to the rectangle test at the end.
    bool AreaContainsPoint(const dom::Element* area, core::Vector2<float> point)
    {
        const core::StringView shape = forms::AttributeValue(area, "shape");
        const core::Array<float> c = ParseCoordsList(forms::AttributeValue(area, "coords"));
        const uint64_t n = c.Count();
        const float x = point.x;
        const float y = point.y;
        if (EqualsIgnoringCase(shape, "default"))
            return true;
        if (EqualsIgnoringCase(shape, "circle") || EqualsIgnoringCase(shape, "circ"))
        {
            // Written as a negated comparison so that a NaN radius is refused along with zero and
            // negative ones.
            if (n < 3 || !(c[2] > 0))
                return false;
            // Comparing squares avoids a root, and the rim counts as inside. For "50,50,10" the
            // point (60,50) gives 100 >= 100 and hits.
            return c[2] * c[2] >= (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]);
        }
        if (EqualsIgnoringCase(shape, "polygon") || EqualsIgnoringCase(shape, "poly"))
        {
            // An odd trailing number is ignored: seven numbers make three points.
            const uint64_t points = n / 2;
            if (points < 3)
                return false;
            // The even-odd rule.
            bool inside = false;
            for (uint64_t j = 0; j < points; ++j)
            {
                // Each vertex is paired with the one before it, and the first with the last, which
                // closes the outline without a repeated point.
                const uint64_t k = j == 0 ? points - 1 : j - 1;
                const float xj = c[2 * j], yj = c[2 * j + 1];
                const float xk = c[2 * k], yk = c[2 * k + 1];
                // The first test holds only when the edge's ends lie on different sides of y, so
                // yk - yj can't be zero in the division. For "0,0,10,0,0,10" and the point (2,2),
                // only the slanted edge is crossed to the right, at x 8; one flip means inside.
                if ((y < yj) != (y < yk) && x < (xk - xj) * (y - yj) / (yk - yj) + xj)
                    inside = !inside;
            }
            return inside;
        }
        if (n < 4)
            return false;
        // The corners may come in either order: "30,40,10,20" is the same rectangle as
        // "10,20,30,40". Right and bottom edges are outside.
        return std::min(c[0], c[2]) <= x && x < std::max(c[0], c[2]) && std::min(c[1], c[3]) <= y &&
               y < std::max(c[1], c[3]);
    }

    dom::Node* Page::ElementAtPoint(core::Vector2<float> position, core::Vector2<float> scrollOffset)
    {
        // The walk reads the recorded list, so layout and paint are brought up to date first if
        // the regions belong to another layout generation, no box tree exists or the paint doesn't
        // cover the view.
        if (hitRegionsGeneration != layoutGeneration || !boxTree || !PaintCoversView())
        {
            Update();
            Paint();
        }
        if (position.x < 0 || position.y < 0 || position.x >= viewportWidth || position.y >= viewportHeight)
            return nullptr;
        dom::Node* node = WalkHitRegions(lastDisplayList, position, scrollOffset, nullptr);
        // An area of an image map takes precedence over the image it lies on. For a node that is
        // not such an image the call gives null and the node itself is returned.
        if (dom::Element* area = ImageMapAreaAt(node, position, scrollOffset))
            return area;
        return node;
    }

    // Appends to out, topmost first, and keeps what is already there. Image maps are not resolved
    // here, so a mapped image is listed as itself.
    void Page::ElementsAtPoint(core::Array<dom::Node*>& out, core::Vector2<float> position,
                               core::Vector2<float> scrollOffset)
    {
        if (hitRegionsGeneration != layoutGeneration || !boxTree || !PaintCoversView())
        {
            Update();
            Paint();
        }
        if (position.x < 0 || position.y < 0 || position.x >= viewportWidth || position.y >= viewportHeight)
            return;
        WalkHitRegions(lastDisplayList, position, scrollOffset, &out);
    }

    dom::Element* Page::ImageMapAreaAt(dom::Node* node, core::Vector2<float> position, core::Vector2<float> scrollOffset)
    {
        if (node == nullptr || !dom::IsElement(node))
            return nullptr;
        const dom::Element* image = static_cast<const dom::Element*>(node);
        const core::StringView usemap = forms::AttributeValue(image, "usemap");
        // The length test comes before the index, so an empty value is never indexed. A lone "#"
        // names no map.
        if (!image->IsHTML("img") || usemap.Length() <= 1 || usemap[0] != '#')
            return nullptr;
        const core::StringView key(usemap.Begin() + 1, usemap.End());
        // The image may sit in a child frame, so the map and the box are looked up in the document
        // and box tree of the frame that owns it.
        Page* frame = FrameOfNode(node);
        if (frame == nullptr || !frame->document || !frame->boxTree)
            return nullptr;

        // The map: the first HTML "map" whose name, or else id, is the key.
        const dom::Element* map = nullptr;
        for (const dom::Element* candidate : frame->document->DescendantElementsNamed("map"))
        {
            if (!candidate->IsHTML("map"))
                continue;
            const core::StringView name = forms::AttributeValue(candidate, "name");
            const core::StringView id = forms::AttributeValue(candidate, "id");
            // Null data marks an absent attribute, which must not match.
            if ((name.Data() != nullptr && name.Equals(key)) || (id.Data() != nullptr && id.Equals(key)))
            {
                map = candidate;
                break;
            }
        }
        if (map == nullptr)
            return nullptr;
        layout::LayoutBox* box = frame->boxTree->FindBoxForNode(node);
        if (box == nullptr)
            return nullptr;

        // The point relative to the image's content box, through the frame's place in the top
        // page and the scroll of every container around the image.
        const core::Vector2<float> offset = frame->FrameOffsetInTop();
        // Box positions don't include container scrolling, so the offsets of all enclosing scroll
        // containers are summed and taken off the box's origin.
        core::Vector2<float> scrolled{0, 0};
        for (layout::LayoutBox* container = box->EnclosingScrollContainer(); container != nullptr;
             container = container->EnclosingScrollContainer())
        {
            const core::Vector2<float> moved = frame->BoxScrollOffset(*container);
            scrolled.x += moved.x;
            scrolled.y += moved.y;
        }
        // With position 120, no page scroll, a frame offset of 50, a content box at 40 and 10
        // scrolled, x is 120 - 50 - (40 - 10) = 40.
        const core::Vector2<float> point{position.x + scrollOffset.x - offset.x - (box->content.x - scrolled.x),
                                         position.y + scrollOffset.y - offset.y - (box->content.y - scrolled.y)};
        // The first area that contains the point wins, so a "default" area hides those listed
        // after it.
        for (dom::Element* area : map->DescendantElementsNamed("area"))
            if (area->namespaceId == dom::HTMLNamespace && AreaContainsPoint(area, point))
                return area;
        return nullptr;
    }

    // Searches this page and the frames below it, not those above. A node that is in no connected
    // document gives null.
    Page* Page::FrameOfNode(const dom::Node* node)
    {
        if (node == nullptr)
            return nullptr;
        const dom::Document* owner = dom::ConnectedDocument(node);
        if (owner == nullptr)
            return nullptr;
        // Frames are few and shallow; an explicit stack keeps deep nesting off the call stack.
        core::Array<Page*> pending;
        pending.PushBack(this);
        while (!pending.IsEmpty())
        {
            Page* frame = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            if (frame->document.Get() == owner)
                return frame;
            for (ChildFrame& child : frame->childFrames)
                if (child.page != nullptr)
                    pending.PushBack(child.page);
        }
        return nullptr;
    }

    // Where this frame's document origin lies in the top page's document. The top page gives zero,
    // as its own scroll is left to the caller to add.
    core::Vector2<float> Page::FrameOffsetInTop() const
    {
        core::Vector2<float> offset{0, 0};
        for (const Page* frame = this; frame->parent != nullptr; frame = frame->parent)
        {
            // Each level takes off the frame's own scroll and adds its element's content origin in
            // the parent: scrolled by 30 inside an element at y 200, a frame contributes 170.
            offset.x -= frame->scrollX;
            offset.y -= frame->scrollY;
            if (frame->frameElement == nullptr || !frame->parent->boxTree)
                continue;
            const layout::LayoutBox* box = frame->parent->boxTree->FindBoxForNode(frame->frameElement);
            if (box != nullptr)
            {
                offset.x += box->content.x;
                offset.y += box->content.y;
            }
        }
        return offset;
    }

    // A page counts as its own ancestor here, and a null argument gives false.
    bool Page::IsAncestorOf(const Page* other) const noexcept
    {
        for (const Page* frame = other; frame != nullptr; frame = frame->parent)
            if (frame == this)
                return true;
        return false;
    }

    // The argument is only compared by address and never dereferenced, so the question can be
    // asked of a pointer whose page may be gone.
    bool Page::ContainsFrame(const Page* page) const noexcept
    {
        if (page == nullptr)
            return false;
        // Depth first through the live frames, climbing back by their parent links; nothing is
        // allocated, so the answer cannot fail.
        const Page* frame = this;
        // The index of the next child to visit. Zero means the frame was just entered; after a
        // climb it is at least 1, so a frame is compared once.
        uint64_t next = 0;
        for (;;)
        {
            if (next == 0 && frame == page)
                return true;
            while (next < frame->childFrames.Count() && frame->childFrames[next].page == nullptr)
                ++next;
            if (next < frame->childFrames.Count())
            {
                frame = frame->childFrames[next].page;
                next = 0;
                continue;
            }
            // All children are done. Back at the starting page the search ends, so it never climbs
            // above it into siblings or parents.
            if (frame == this || frame->parent == nullptr)
                return false;
            const Page* parent = frame->parent;
            // The child's place in its parent is found again by search, since no stack records it.
            // If the parent no longer lists the frame, there is no place to resume from and the
            // answer is false.
            uint64_t at = 0;
            while (at < parent->childFrames.Count() && parent->childFrames[at].page != frame)
                ++at;
            if (at == parent->childFrames.Count())
                return false;
            frame = parent;
            next = at + 1;
        }
    }
}
