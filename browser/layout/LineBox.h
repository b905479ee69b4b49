#pragma once

// browser::layout::LineFragment and browser::layout::LineBox: the line boxes of a block container
// that holds inline content, as the line builder leaves them. Plain records; positions are in
// document coordinates once a line is finished. Nothing here fails.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    class LayoutBox;

    // One piece of a line: text, an atomic inline, a line break or an inline box edge.
    struct LineFragment
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        // First the distance from the top to the baseline; the absolute baseline once finished.
        float baseline = 0;
        float ascent = 0;
        float descent = 0;
        core::String text; // visual order; empty for edges and atomic inlines
        float trailingSpace = 0;
        float justificationExtra = 0; // added to every U+0020 and U+00A0 of the text
        LayoutBox* box = nullptr;
        bool startEdge = false;
        bool endEdge = false;
        float margin = 0; // of an edge fragment, the margin outside it
        LayoutBox* parent = nullptr;
        const style::ComputedStyle* style = nullptr;
    };

    // How far content reaches beyond one edge of a line.
    struct LineOverflow
    {
        bool present = false;
        float extent = 0;
    };

    struct LineBox
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        float baseline = 0; // absolute
        float leftLimit = 0;
        float rightLimit = 0;
        LineOverflow leftOverflow;
        LineOverflow rightOverflow;
        core::Array<LineFragment> fragments;
    };

    // Moves the line, its limits, the overflow extents that are present and every fragment.
    void MoveLineBoxBy(LineBox& line, float dx, float dy) noexcept;
}
