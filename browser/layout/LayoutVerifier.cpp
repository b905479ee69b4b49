/*
 * Compares two layout trees pair by pair and stops at the first difference. CompareLayoutTrees
 * walks both trees in step and hands each pair to CompareBoxItself, which checks the box's own
 * geometry and counts and passes its lines to CompareLines, which in turn uses CompareFragments. A
 * pair is descended into only after it has matched, and the walk relies on that: equal child
 * counts and equal marker presence are what make its indexing of the second tree valid. Messages
 * are built from the inside out, each level putting its own context in front.
 */
#include "browser/layout/LayoutVerifier.h"

#include "browser/dom/Element.h"
#include "browser/style/ComputedStyle.h"
#include "core/Format.h"

#include <cmath>

namespace browser::layout
{
    namespace
    {
        bool VerifierNear(float a, float b) noexcept
        {
            // A NaN on either side makes this false, and so do two equal infinities, since their
            // difference is NaN. 10 and 10.005 match; 10 and 10.02 do not.
            return std::fabs(a - b) <= 0.01f;
        }

        bool SidesNearlyEqual(const BoxSides& a, const BoxSides& b) noexcept
        {
            return VerifierNear(a.top, b.top) && VerifierNear(a.right, b.right) && VerifierNear(a.bottom, b.bottom) &&
                   VerifierNear(a.left, b.left);
        }

        bool OverflowsMatch(const LineOverflow& a, const LineOverflow& b) noexcept
        {
            // The extent counts only when the overflow is present, so a leftover value in an
            // absent one is no difference.
            return a.present == b.present && (!a.present || VerifierNear(a.extent, b.extent));
        }

        bool SameSource(const LayoutBox* a, const LayoutBox* b) noexcept
        {
            // Two nulls match and one null does not. Callers rely on this: after a true result
            // with a non-null, b may be dereferenced as well.
            if (a == nullptr || b == nullptr)
                return a == b;
            return a->styledNode == b->styledNode;
        }

        // Differences found on the pair itself, before its lines, marker and children.
        bool CompareBoxItself(const LayoutBox& a, const LayoutBox& b, core::String& message)
        {
            // Only b is described here, because CompareLayoutTrees puts the description of a in
            // front.
            if (a.kind != b.kind || a.anonymous != b.anonymous || a.styledNode != b.styledNode)
            {
                message = core::FormatToString("against {0}", DescribeBox(b));
                return false;
            }
            // Text, line breaks and inline boxes that are not replaced skip the content rectangle,
            // but their padding, border and margin are still compared. Fragment geometry is
            // checked by CompareFragments.
            const bool contentCompared =
                !(a.kind == BoxKind::Text || a.kind == BoxKind::LineBreak || (a.kind == BoxKind::Inline && !a.isReplaced));
            if ((contentCompared && !RectsNearlyEqual(a.content, b.content)) || !SidesNearlyEqual(a.padding, b.padding) ||
                !SidesNearlyEqual(a.border, b.border) || !SidesNearlyEqual(a.margin, b.margin))
            {
                // The message prints the content rectangles also when the difference lies in
                // padding, border or margin, so equal numbers here point to one of those.
                message = core::FormatToString("content {0},{1} {2}x{3} against {4},{5} {6}x{7}", a.content.x,
                                               a.content.y, a.content.width, a.content.height, b.content.x,
                                               b.content.y, b.content.width, b.content.height);
                return false;
            }
            const style::ComputedStyle* style = a.StyleForQueries();
            // For other position values the static position is not compared, so differing
            // leftovers there do not fail the check.
            if (style != nullptr && (style->position == 2 || style->position == 3))
            {
                const bool same = VerifierNear(a.staticPosition.x, b.staticPosition.x) &&
                                  VerifierNear(a.staticPosition.y, b.staticPosition.y) &&
                                  a.hasStaticRect == b.hasStaticRect &&
                                  (!a.hasStaticRect || RectsNearlyEqual(a.staticRect, b.staticRect));
                if (!same)
                {
                    message = core::FormatToString("static position {0},{1} against {2},{3}", a.staticPosition.x,
                                                   a.staticPosition.y, b.staticPosition.x, b.staticPosition.y);
                    return false;
                }
            }
            // All counts are compared before the loops further down, which index b by the count of
            // a.
            if (a.collapsedBorders.Count() != b.collapsedBorders.Count())
            {
                message = "collapsed borders";
                return false;
            }
            if (a.lines.Count() != b.lines.Count())
            {
                message = core::FormatToString("{0} lines against {1}", a.lines.Count(), b.lines.Count());
                return false;
            }
            // CompareLayoutTrees tests only the first tree for a marker and for the number of
            // children, then reads the second at the same place; this check makes that valid. The
            // message gives the child counts even when it is the marker that differs.
            if ((a.marker == nullptr) != (b.marker == nullptr) || a.children.Count() != b.children.Count())
            {
                message = core::FormatToString("{0} children against {1}", a.children.Count(), b.children.Count());
                return false;
            }
            for (uint64_t i = 0; i < a.collapsedBorders.Count(); ++i)
                if (!RectsNearlyEqual(a.collapsedBorders[i].rect, b.collapsedBorders[i].rect))
                {
                    message = core::FormatToString("collapsed border {0}", i);
                    return false;
                }
            for (uint64_t i = 0; i < a.lines.Count(); ++i)
            {
                core::String lineMessage;
                if (!CompareLines(a.lines[i], b.lines[i], lineMessage))
                {
                    message = core::FormatToString("line {0}: {1}", i, lineMessage);
                    return false;
                }
            }
            return true;
        }
    }

    bool RectsNearlyEqual(const LayoutRect& a, const LayoutRect& b) noexcept
    {
        return VerifierNear(a.x, b.x) && VerifierNear(a.y, b.y) && VerifierNear(a.width, b.width) &&
               VerifierNear(a.height, b.height);
    }

    core::String DescribeBox(const LayoutBox& box)
    {
        core::String text = core::FormatToString("{0}", static_cast<uint32_t>(box.kind));
        if (box.anonymous)
        {
            // An anonymous box is described without looking at its node.
            text += " anonymous";
            return text;
        }
        const dom::Node* node = box.Node();
        if (node == nullptr || !dom::IsElement(node))
            return text;
        const dom::Element& element = static_cast<const dom::Element&>(*node);
        text += core::FormatToString(" <{0}", element.localName.View());
        // An empty id is left out, while class is shown whenever the attribute exists, even when
        // empty.
        if (const dom::Attribute* id = element.FindAttribute("id", dom::NoNamespace); id != nullptr && !id->value.IsEmpty())
            text += core::FormatToString(" id={0}", id->value.View());
        if (const dom::Attribute* classes = element.FindAttribute("class", dom::NoNamespace); classes != nullptr)
        {
            text += " class=\"";
            text += classes->value.View();
            text += "\"";
        }
        text += ">";
        return text;
    }

    bool CompareFragments(const LineFragment& a, const LineFragment& b) noexcept
    {
        // Text and the two edge flags must match exactly; the measures may differ within the
        // tolerance.
        if (!RectsNearlyEqual({a.x, a.y, a.width, a.height}, {b.x, b.y, b.width, b.height}) ||
            !VerifierNear(a.baseline, b.baseline) || !VerifierNear(a.ascent, b.ascent) ||
            !VerifierNear(a.descent, b.descent) || !a.text.View().Equals(b.text.View()) ||
            !VerifierNear(a.trailingSpace, b.trailingSpace) ||
            !VerifierNear(a.justificationExtra, b.justificationExtra) || a.startEdge != b.startEdge ||
            a.endEdge != b.endEdge || !VerifierNear(a.margin, b.margin))
            return false;
        // One styled node can stand behind boxes of different kinds, so the kind is compared on
        // top of the source. For the parent the source alone decides.
        if (!SameSource(a.box, b.box) || (a.box != nullptr && a.box->kind != b.box->kind) ||
            !SameSource(a.parent, b.parent))
            return false;
        if ((a.style == nullptr) != (b.style == nullptr))
            return false;
        // The pointer test spares the full comparison when both fragments share one style object;
        // separate objects with equal values also match.
        return a.style == nullptr || a.style == b.style || *a.style == *b.style;
    }

    bool CompareLines(const LineBox& a, const LineBox& b, core::String& message)
    {
        // Baseline, limits and overflows are tested here too, but the message shows only position
        // and size, so its two halves can read the same.
        if (!RectsNearlyEqual({a.x, a.y, a.width, a.height}, {b.x, b.y, b.width, b.height}) ||
            !VerifierNear(a.baseline, b.baseline) || !VerifierNear(a.leftLimit, b.leftLimit) ||
            !VerifierNear(a.rightLimit, b.rightLimit) || !OverflowsMatch(a.leftOverflow, b.leftOverflow) ||
            !OverflowsMatch(a.rightOverflow, b.rightOverflow))
        {
            message = core::FormatToString("line at {0},{1} {2}x{3} against {4},{5} {6}x{7}", a.x, a.y, a.width,
                                           a.height, b.x, b.y, b.width, b.height);
            return false;
        }
        if (a.fragments.Count() != b.fragments.Count())
        {
            message = core::FormatToString("{0} fragments against {1}", a.fragments.Count(), b.fragments.Count());
            return false;
        }
        for (uint64_t i = 0; i < a.fragments.Count(); ++i)
        {
            const LineFragment& x = a.fragments[i];
            const LineFragment& y = b.fragments[i];
            if (CompareFragments(x, y))
                continue;
            message = core::FormatToString("fragment {0} \"{1}\" at {2},{3} {4}x{5} against \"{6}\" at {7},{8} {9}x{10}",
                                           i, x.text.View(), x.x, x.y, x.width, x.height, y.text.View(), y.x, y.y,
                                           y.width, y.height);
            return false;
        }
        return true;
    }

    bool CompareLayoutTrees(const LayoutBox& a, const LayoutBox& b, core::String& message)
    {
        // One entry per level being compared: the pair and the next child to visit (the marker
        // is visited first, as child index -1).
        struct Level
        {
            const LayoutBox* a;
            const LayoutBox* b;
            int64_t next;
        };
        core::Array<Level> stack;
        core::String failure;
        // The root pair is compared before the walk because the stack holds only pairs that have
        // already matched.
        if (!CompareBoxItself(a, b, failure))
        {
            message = core::FormatToString("{0}/{1}", DescribeBox(a), failure);
            return false;
        }
        stack.PushBack(Level{&a, &b, -1});
        while (!stack.IsEmpty())
        {
            // This reference points into the array, and the PushBack at the end of the round may
            // move the elements. For that reason next is advanced before the push, and top is not
            // used after it.
            Level& top = stack[stack.Count() - 1];
            const LayoutBox* childA = nullptr;
            const LayoutBox* childB = nullptr;
            // The first visit to a level handles the marker. Setting next to 0 before the test
            // makes a box without a marker go on to its first child in the next round.
            if (top.next < 0)
            {
                top.next = 0;
                if (top.a->marker == nullptr)
                    continue;
                childA = top.a->marker;
                childB = top.b->marker;
            }
            else if (static_cast<uint64_t>(top.next) < top.a->children.Count())
            {
                childA = top.a->children[static_cast<uint64_t>(top.next)];
                childB = top.b->children[static_cast<uint64_t>(top.next)];
                ++top.next;
            }
            else
            {
                // Both subtrees are done; the parent's next already points to the following child.
                stack.RemoveAt(stack.Count() - 1);
                continue;
            }
            if (!CompareBoxItself(*childA, *childB, failure))
            {
                failure = core::FormatToString("{0}/{1}", DescribeBox(*childA), failure);
                // The stack now holds the path from the root to the parent, and the failing pair
                // was never pushed. Going from the deepest level up, a failure in leaf L under C
                // under root R reads "R/C/L/" and then the difference.
                for (uint64_t i = stack.Count(); i-- > 0;)
                    failure = core::FormatToString("{0}/{1}", DescribeBox(*stack[i].a), failure);
                message = std::move(failure);
                return false;
            }
            stack.PushBack(Level{childA, childB, -1});
        }
        return true;
    }
}
