#pragma once

// browser::media::ShowingCue: one cue that a media element shows, as the
// text-track code hands it to the paint phase: the cue text's parsed WebVTT
// nodes and the cue settings that place it. A plain record; copying raises
// core::OutOfMemory only.

#include "browser/media/WebVTTParser.h"

#include "core/Array.h"

#include <cstdint>
#include <limits>

namespace browser::media
{
    struct ShowingCue
    {
        // In document order, each with its parent's index (-1 at the top).
        core::Array<WebVTTParser::CueNode> nodes;
        uint8_t snapToLines = 1;
        double line = std::numeric_limits<double>::quiet_NaN(); // NaN: auto
        uint8_t lineAlignment = 0;                               // 0 start, 1 center, 2 end
        double position = std::numeric_limits<double>::quiet_NaN(); // percent; NaN: auto
        uint8_t positionAlignment = 3; // 0 line-left, 1 center, 2 line-right, 3 auto
        double size = 100;             // percent
        uint8_t textAlignment = 1;     // 0 start, 1 center, 2 end, 3 left, 4 right
        // Showing text tracks before this cue's track (for the auto line).
        uint32_t tracksBefore = 0;
    };
}
