#pragma once

// Text track cue layout: the cues a video shows, laid out as horizontal
// lines of styled runs over the video's content box.
//
//   core::Array<CueLine> lines;
//   LayOutCues(&cues, contentBox, cueStyle, false, fontCache, lines);
//
// FlattenCueText turns a cue's parsed WebVTT nodes into word runs (bold,
// italic and underline taken from the ancestors, ruby text left out);
// LayOutCues sizes the text at 5% of the video height unless the page sized
// it, wraps the runs at spaces in each cue's box and places the boxes: cues
// that snap to lines stack from the bottom of the video one line height at a
// time until they no longer overlap earlier ones, the others sit at their
// line percentage. Every cue is laid out horizontally.
//
// Missing cues or measurer, or a content box without area, give no lines.
// Exhausted memory raises core::OutOfMemory from the arrays; the measurer's
// own failures pass through.

#include "browser/layout/LayoutBox.h"
#include "browser/media/ShowingCue.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::layout
{
    class TextMeasurer;
}

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::paint
{
    // A word of cue text with the spaces before it, as flattening makes it.
    struct CueRun
    {
        core::TString<core::UTF8> text;
        uint8_t bold = 0;
        uint8_t italic = 0;
        uint8_t underline = 0;
        uint8_t lineBreakAfter = 0;
        float width = 0;
    };

    struct CueTextRun
    {
        float x = 0;
        float baselineY = 0;
        core::TString<core::UTF8> text;
        float width = 0;
        uint8_t bold = 0;
        uint8_t italic = 0;
        uint8_t underline = 0;
    };

    // One laid-out line: y is its top, height the line height.
    struct CueLine
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        core::Array<CueTextRun> runs;
    };

    // Appends the runs of the cue nodes to runs.
    void FlattenCueText(const core::Array<WebVTTParser::CueNode>& nodes, core::Array<CueRun>& runs);

    // Replaces lines with the layout of the cues in the content box (page
    // coordinates). ownFontSize: the page sized the cue text itself, so the
    // cue style's font size is used instead of 5% of the video height.
    void LayOutCues(const core::Array<media::ShowingCue>* cues, const layout::LayoutRect& contentBox,
                    const style::ComputedStyle& cueStyle, bool ownFontSize, layout::TextMeasurer* fontCache,
                    core::Array<CueLine>& lines);
}
