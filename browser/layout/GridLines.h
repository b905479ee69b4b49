#pragma once

// The explicit grid of one axis for grid layout: the repetitions of an
// automatic repeat(), the expanded tracks with their line names (named areas
// add "-start" and "-end" names), and the resolution of grid lines, spans and
// one item's position against them. Axis 0 is rows, 1 columns.
//
// Line numbers stay within -10000 to 10000 and an axis never expands beyond
// kMaxGridTracks explicit tracks, however a repeat() multiplies. Nothing
// fails on valid records; allocation failures raise core::OutOfMemory.

#include "browser/style/ComputedStyle.h"

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser::layout
{
    inline constexpr int32_t kMaxGridTracks = 10000;

    struct GridLines
    {
        core::Array<style::TrackSize> tracks;
        // tracks + 1 groups; index 0 is the explicit grid's first line.
        core::Array<style::LineNameGroup> lineNames;
        // Per track: 1 when it came from repeat(auto-fit, ...).
        core::Array<uint8_t> autoFit;
        int32_t autoRepeatCount = 0;
        uint8_t isSubgrid = 0;

        // The line index of a definite line.
        int32_t ResolveLine(const style::GridLine& line, bool isStart) const;
        // The line a span reaches from a line index, forwards or backwards.
        int32_t ResolveSpan(const style::GridLine& line, int32_t from, bool forward) const;
    };

    struct GridItemPosition
    {
        uint8_t isDefinite = 0;
        int32_t start = 0;
        int32_t end = 1;
        int32_t span = 1;
    };

    // Repetitions for the template's automatic repeat (0 when it has none).
    int32_t AutoRepeatCount(const style::GridTemplate& templateValue, core::Optional<float> definiteSize,
                            core::Optional<float> maximumSize, core::Optional<float> minimumSize, float gap);
    // Expands a track list: adjacent name groups merge into one line. Stops at kMaxGridTracks tracks.
    void ExpandGridTemplate(const style::GridTemplate& templateValue, int32_t autoRepeatCount,
                            core::Array<style::TrackSize>& tracks, core::Array<style::LineNameGroup>& lineNames,
                            core::Array<uint8_t>* autoFit);
    GridLines BuildGridLines(const style::ComputedStyle& style, int32_t axis, int32_t autoRepeatCount);
    // A subgrid's line-name list expanded to exactly lineCount groups.
    core::Array<style::LineNameGroup> ExpandSubgridNames(const style::GridTemplate& templateValue, uint64_t lineCount);
    // The lines of a subgrid spanning [start, end) of its parent's lines: the
    // parent's names with the subgrid's own added.
    GridLines BuildSubgridLines(const style::ComputedStyle& style, int32_t axis, const GridLines& parent,
                                int32_t parentOffset, int32_t start, int32_t end);
    GridLines BuildSubgridLines(const style::ComputedStyle& style, int32_t axis,
                                const core::Array<style::LineNameGroup>& parentNames, int32_t parentOffset,
                                int32_t start, int32_t end);
    GridItemPosition ResolveItemPosition(const GridLines& lines, const style::GridLine& start,
                                         const style::GridLine& end);
    // An absolutely positioned child's lines; a line outside [0, last] stays empty.
    void ResolveAbsolutePosition(const style::ComputedStyle& style, const GridLines& lines, int32_t axis,
                                 int32_t offset, int32_t lastLine, core::Optional<int32_t>& start,
                                 core::Optional<int32_t>& end);
}
