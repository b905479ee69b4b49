#pragma once

// browser::media::ShowingCue: one cue that a media element shows, as the
// text-track code hands it to the paint phase: the cue text's parsed WebVTT
// nodes and the cue settings that place it. A plain record; copying raises
// core::OutOfMemory only.

#include "browser/media/WebVTTParser.h"

#include "core/Array.h"
#include "core/String.h"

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
        // The cue's region, meaningful when hasRegion is set (percentages of the video box).
        bool hasRegion = false;
        core::String regionId;
        double regionWidth = 100;
        uint32_t regionLines = 3;
        double regionAnchorX = 0;
        double regionAnchorY = 100;
        double viewportAnchorX = 0;
        double viewportAnchorY = 100;
        uint8_t regionScroll = 0; // 0 none, 1 up
    };
}
