#pragma once

// Computed-value texts of the grid properties: track breadths and sizes,
// line-name blocks, track lists (with repeat() and subgrid) as computed or
// resolved to the used track sizes of a laid-out grid container, automatic
// tracks, template areas, grid lines and placements, and the grid-template
// and grid shorthands rebuilt from the computed longhands (the empty text
// when the longhands have no such form). Only core::OutOfMemory is raised.

#include "browser/style/ComputedValues.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::css
{
    core::String SerializeTrackBreadth(const style::TrackBreadth& breadth);
    core::String SerializeTrackSize(const style::TrackSize& size);
    // " [a b]" (no space at the start of the text); "[]" for an empty group.
    void AppendLineNameBlock(core::String& text, const style::LineNameGroup& names);
    // The same, but nothing for an empty group.
    void AppendNonEmptyLineNameBlock(core::String& text, const style::LineNameGroup& names);
    core::String SerializeTrackList(const style::GridTemplate& templateValue);
    // Every used track in px, implicit ones included, with the explicit grid's line names.
    core::String SerializeResolvedTrackList(const style::GridTemplate& templateValue,
                                            const core::Array<float>& trackSizes, int32_t leadingImplicitTracks,
                                            int32_t autoRepeatCount);
    // "subgrid" with one name block per line.
    core::String SerializeResolvedSubgrid(const style::GridTemplate& templateValue, uint64_t lineCount);
    core::String SerializeAutoTracks(const core::Array<style::TrackSize>& tracks);
    core::String SerializeTemplateAreas(const core::Array<core::String>& rows);
    core::String SerializeGridLine(const style::GridLine& line);
    // True when the later line may be left out after the earlier one.
    bool CanOmitComputedGridLine(const style::GridLine& later, const style::GridLine& earlier);
    // Two lines (start, end) or four (row-start, column-start, row-end, column-end), joined by " / ".
    core::String SerializeGridPlacement(const style::GridLine* lines, uint32_t count);
    core::String SerializeComputedGridTemplate(const style::ComputedStyle& style);
    core::String SerializeComputedGrid(const style::ComputedStyle& style);
}
