#pragma once

// WebVTT: the file parser (cues with timings and settings, regions, style blocks) and the cue text
// parser (markup into a flat node list with parent links), with the timestamp parser and
// serialiser the text-track code shares. Input is decoded UTF-8 text. Nothing on bad input throws:
// a missing signature makes ParseFile answer false; everything else drops only what it touches.
// Allocation failure raises core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class WebVTTParser
    {
    public:
        struct Cue
        {
            core::String identifier;
            double startTime = 0;
            double endTime = 0;
            core::String text;
            bool hasRegion = false;
            uint64_t region = 0;
            uint8_t writingDirection = 0;
            bool snapToLines = true;
            double line;
            uint8_t lineAlignment = 0;
            double position;
            uint8_t positionAlignment = 3;
            double size = 100;
            uint8_t textAlignment = 1;
            Cue();
        };

        struct Region
        {
            core::String identifier;
            double width = 100;
            uint32_t lines = 3;
            double regionAnchorX = 0;
            double regionAnchorY = 100;
            double viewportAnchorX = 0;
            double viewportAnchorY = 100;
            uint8_t scroll = 0;
        };

        struct File
        {
            core::Array<Cue> cues;
            core::Array<Region> regions;
            core::Array<core::String> styleSheets;
        };

        struct CueToken
        {
            enum Kind : uint8_t
            {
                String = 0,
                StartTag = 1,
                EndTag = 2,
                TimestampTag = 3,
            };
            uint8_t kind = String;
            core::String value;
            core::Array<core::String> classes;
            core::String annotation;
        };

        struct CueNode
        {
            enum Kind : uint8_t
            {
                TextNode = 0,
                TimestampNode = 1,
                ClassNode = 2,
                ItalicNode = 3,
                BoldNode = 4,
                UnderlineNode = 5,
                RubyNode = 6,
                RubyTextNode = 7,
                VoiceNode = 8,
                LanguageNode = 9,
            };
            uint8_t kind = TextNode;
            int64_t parent = -1;
            core::String text;
            core::String language;
            core::Array<core::String> classes;
            double timestamp = 0;
        };

        static bool ParseFile(core::StringView text, File& file);
        static bool ParseTimestamp(core::StringView text, uint64_t& position, double& seconds);
        static core::String SerializeTimestamp(double seconds);
        static core::Array<core::StringView> SplitOnWhitespace(core::StringView text);

        static core::Array<CueNode> ParseCueText(core::StringView text, core::StringView defaultLanguage);
        static void NextCueToken(core::StringView text, uint64_t& position, CueToken& token);
        static bool TagClosesNode(uint8_t kind, core::StringView name) noexcept;

    private:
        static core::String Preprocess(core::StringView text);
        static void ParseCueSettings(core::StringView settings, Cue& cue, const core::Array<Region>& regions);
        static void ParseRegionSettings(core::StringView settings, Region& region);
        static void AppendPaddedNumber(core::String& out, uint64_t value, uint32_t width);
    };
}
