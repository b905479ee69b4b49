#pragma once

// browser::fonts::FaceDescriptors: what one @font-face rule (or one script
// font face) says about a face: its family, its sources and its descriptors,
// each kept as the canonical text script reads back and, where loading needs
// it, as a parsed value. Also the grammars of the descriptors, family names
// and src lists, and the reading of a whole @font-face rule. Nothing is
// fetched or decoded here.
//
//   FaceDescriptors face;
//   if (face.SetDescriptor(Descriptor::FontWeight, "bold 100")) ... // 100 to 700, "bold 100"
//
// Every parser answers true or false; false leaves its target exactly as it
// was. Nothing is logged; only core::OutOfMemory escapes.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    struct Declaration;
    struct Token;
}

namespace browser::fonts
{
    enum class Descriptor : uint8_t
    {
        AscentOverride = 0,
        DescentOverride = 1,
        FontDisplay = 2,
        FontFeatureSettings = 3,
        LineGapOverride = 4,
        SizeAdjust = 5,
        FontStretch = 6,
        FontStyle = 7,
        UnicodeRange = 8,
        FontVariationSettings = 9,
        FontWeight = 10,
    };

    inline constexpr uint32_t DescriptorCount = 11;

    // The descriptor of a name of an @font-face rule ("font-width" is read as
    // font-stretch); false for any other name.
    bool DescriptorForName(core::StringView name, Descriptor& descriptor) noexcept;

    struct FontSource
    {
        uint8_t kind = 0;      // 0 a URL, 1 local()
        core::String location; // the URL as written, or the local family name
        core::String format;   // the format() hint in lower case; empty without one
    };

    struct UnicodeRangePair
    {
        uint32_t first = 0;
        uint32_t last = 0;
    };

    class FaceDescriptors
    {
    public:
        FaceDescriptors();

        // Parses the text by the descriptor's grammar; on success stores the
        // parsed fields and the canonical text.
        bool SetDescriptor(Descriptor descriptor, core::StringView text);
        // Fills a fresh record from the declarations of one @font-face rule;
        // true when the rule defines a face (a valid family and src).
        bool FromFontFaceRule(const core::Array<css::Declaration>& declarations);

        // Family, sources and every text, byte for byte.
        friend bool operator==(const FaceDescriptors& a, const FaceDescriptors& b) noexcept;
        // The same slot of the family: family (ASCII case-insensitively),
        // weight range, style and stretch texts and unicode ranges.
        bool SharesSlotWith(const FaceDescriptors& other) const noexcept;
        // The weight of the range nearest 400.
        int32_t RepresentativeWeight() const noexcept;

        const core::String& Text(Descriptor descriptor) const noexcept { return texts[uint32_t(descriptor)]; }

        core::String family;
        core::Array<FontSource> sources;
        bool italic = false;
        int32_t weightMin = 400;
        int32_t weightMax = 400;
        core::Array<UnicodeRangePair> unicodeRanges; // empty: every code point
        uint8_t display = 0;                         // auto, block, swap, fallback, optional
        core::String texts[DescriptorCount];
    };

    // The font-stretch keywords, ultra-condensed to ultra-expanded, with their widths in percent.
    struct StretchKeyword
    {
        const char* name;
        float percentage;
    };
    extern const StretchKeyword StretchKeywords[9];

    // The degrees of an angle token (deg, grad, rad or turn); false for any other token.
    bool AngleTokenDegrees(const css::Token& token, double& degrees) noexcept;

    // A family name from tokens (without whitespace) at position: one string,
    // or identifiers joined by single spaces. Stops at the first other token.
    bool ParseFamilyName(const core::Array<css::Token>& tokens, uint64_t& position, core::String& family);
    // The name as written when it reads back as identifiers, else as a CSS string.
    core::String SerializeFamilyName(core::StringView family);
    // Clears sources and fills it with the valid entries; true when there is one.
    bool ParseSourceList(core::StringView text, core::Array<FontSource>& sources);
    // The items of a computed font-family list, trimmed, quotes kept.
    core::Array<core::String> SplitFamilyList(core::StringView text);
}
