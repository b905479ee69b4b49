#pragma once

// The grid track values: track sizes and breadths, repeat(), track lists
// with line names, subgrid line-name lists, automatic tracks, template areas,
// auto-flow, and the records of the grid-template and grid shorthands.
//
// Parsers read ranges of a flat, whitespace-free token vector whose math
// functions are already single tokens; lengths resolve to px with the font
// context, percentages stay. They answer with a bool and write their outputs
// only on success (except where noted). Repeat counts are clamped to 10000.
// core::OutOfMemory is the only exception.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    // The grid shorthand's records.
    struct GridValue
    {
        GridTemplate rows;
        GridTemplate columns;
        GridTemplateAreas areas;
        core::Array<TrackSize> autoRows;
        core::Array<TrackSize> autoColumns;
        uint8_t autoFlowColumn = 0;
        uint8_t dense = 0;
    };
}

namespace browser::css
{
    inline constexpr int32_t kMaxGridRepeatCount = 10000;

    bool IsGridCustomIdent(const Token& token) noexcept;
    bool ParseTrackLength(const Token& token, const style::FontContext& font, style::LengthPercentage& out);
    bool ParseTrackBreadth(const Token& token, const style::FontContext& font, style::TrackBreadth& out);
    bool ParseTrackSize(const TokenVector& tokens, uint64_t& position, uint64_t end, const style::FontContext& font,
                        style::TrackSize& out);
    bool ParseTrackRepeat(const TokenVector& tokens, uint64_t& position, uint64_t end, const style::FontContext& font,
                          style::TrackRepeat& out);
    bool ParseGridTemplate(const TokenVector& tokens, uint64_t start, uint64_t end, const style::FontContext& font,
                           style::GridTemplate& out);
    // An empty result means "auto".
    bool ParseAutoTracks(const TokenVector& tokens, uint64_t start, uint64_t end, const style::FontContext& font,
                         core::Array<style::TrackSize>& out);
    bool SplitAreaRow(core::StringView row, core::Array<core::String>& cells);
    bool ParseTemplateAreas(const TokenVector& tokens, uint64_t count, style::GridTemplateAreas& out);
    bool ParseGridAutoFlow(const TokenVector& tokens, uint64_t count, uint8_t& column, uint8_t& dense) noexcept;
    // May empty out before failing.
    bool ParseAutoFlowTracks(const TokenVector& tokens, uint64_t start, uint64_t end, const style::FontContext& font,
                             uint8_t& dense, core::Array<style::TrackSize>& out);
    bool StartsWithAutoFlow(const TokenVector& tokens, uint64_t start, uint64_t end) noexcept;
    bool ParseGridTemplateRecords(const TokenVector& tokens, uint64_t count, const style::FontContext& font,
                                  style::GridTemplate& rows, style::GridTemplate& columns,
                                  style::GridTemplateAreas& areas);
    bool ParseGridRecords(const TokenVector& tokens, uint64_t count, const style::FontContext& font,
                          style::GridValue& out);
    // Fixed: no fit-content(), and a length minimum, or a length maximum with a non-flexible minimum.
    bool IsFixedTrackSize(const style::TrackSize& size) noexcept;
}
