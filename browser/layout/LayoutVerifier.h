#pragma once

// The layout verifier: compares two layout trees box by box (the n-th child against the n-th
// child, marker against marker, line against line) and describes the first difference in one
// line of text, as a path of box descriptions from the root down to what differs. Geometry is
// compared within 0.01; styled nodes by identity, since both trees are built from the same
// styled tree. The verifier only reads the trees and walks them with an explicit stack, so trees
// of any depth are safe; only core::OutOfMemory escapes (from building messages).

#include "browser/layout/LayoutBox.h"
#include "browser/layout/LineBox.h"
#include "core/String.h"

namespace browser::layout
{
    // Each of x, y, width and height differs by at most 0.01.
    bool RectsNearlyEqual(const LayoutRect& a, const LayoutRect& b) noexcept;
    // The box's kind number, then " anonymous", or for an element " <name id=... class="...">".
    core::String DescribeBox(const LayoutBox& box);
    // True when the subtrees match; otherwise false with message set. a is the fresh tree.
    bool CompareLayoutTrees(const LayoutBox& a, const LayoutBox& b, core::String& message);
    bool CompareLines(const LineBox& a, const LineBox& b, core::String& message);
    bool CompareFragments(const LineFragment& a, const LineFragment& b) noexcept;
}
