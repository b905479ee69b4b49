#pragma once

// vyr::graphics::TextStyle: how a run of text is drawn (colours, shadow,
// outline, alignment, wrapping). A plain value record that owns nothing; the
// canvas's cache of rendered text uses its hash and comparison as part of the
// cache key, so both read exactly the same fields: the text, background and
// shadow colours, the shadow offset, the alignment and flag bits 0 and 1. The
// outline (colour and width) and the other flag bits take part in neither.

#include "core/Vector.h"
#include "vyr/graphics/Colour.h"

#include <cstdint>

namespace vyr::graphics
{
    struct TextStyle
    {
        Colour<unsigned char> textColour;
        // When its alpha is not 0 the text's bitmap is filled with it and the
        // text is drawn without shadow and outline.
        Colour<unsigned char> backgroundColour;
        // Drawn when its alpha is not 0 and the shadow offset is not (0, 0).
        Colour<unsigned char> shadowColour;
        // Drawn when its alpha is not 0 and the outline width is not 0.
        Colour<unsigned char> outlineColour;
        // In pixels.
        core::Vector2<float> shadowOffset;
        // In pixels.
        float outlineWidth;
        // Which point of the text sits on the anchor: rows of three codes for
        // the baseline (0-2), the top (3-5), the middle (6-8) and the bottom
        // (9-11), each row in the order left, right, centre.
        uint8_t alignment;
        // Bit 0: kept in the record, hash and comparison, read by no text
        // measuring or drawing operation.
        uint8_t spareFlag : 1;
        // Bit 1: the text breaks at words.
        uint8_t wordWrap : 1;
        // Bits 2-7: unused, ignored by the hash and the comparison.
        uint8_t otherFlags : 6;

        // A pure function of the fields the comparison reads.
        static uint32_t Hash(const TextStyle& style) noexcept;

        // Colours byte for byte, the shadow offset as floats (NaN equals
        // nothing, 0.0 equals -0.0), the alignment and flag bits 0 and 1.
        friend bool operator==(const TextStyle& a, const TextStyle& b) noexcept;
    };
}
