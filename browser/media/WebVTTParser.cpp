/*
 * Turns WebVTT text into cues, regions and style sheets, and turns the text of one cue into a tree
 * of styled nodes. ParseFile first normalises the input, checks the signature, then collects
 * blocks separated by blank lines, handing timing lines to ParseTimestamp and ParseCueSettings and
 * region blocks to ParseRegionSettings. Region blocks are accepted only before the first cue, so
 * the region index stored in a cue keeps its meaning for the rest of the parse. ParseCueText works
 * separately on a cue's text: NextCueToken cuts it into tokens and the tree is built from them as
 * a flat array with parent indices. Bad settings, timing lines and tags are dropped one by one,
 * and only a wrong signature makes ParseFile fail.
 */
#include "browser/media/WebVTTParser.h"

#include "browser/dom/Node.h"
#include "browser/net/CharacterReferences.h"
#include "core/NumberText.h"

#include <cmath>
#include <limits>

namespace browser
{
    namespace
    {
        bool IsVttWhitespace(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
        bool IsVttDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        bool ContainsArrow(core::StringView line) noexcept
        {
            // Adding 3 to i, rather than subtracting it from the length, keeps the unsigned bound
            // from wrapping on lines shorter than the arrow.
            for (uint64_t i = 0; i + 3 <= line.Length(); ++i)
                if (line[i] == '-' && line[i + 1] == '-' && line[i + 2] == '>')
                    return true;
            return false;
        }

        // Trailing whitespace is allowed but nothing else: "STYLE  " matches STYLE, "STYLEX" does
        // not.
        bool IsKeywordLine(core::StringView line, core::StringView keyword) noexcept
        {
            if (line.Length() < keyword.Length() || !core::StringView(line.Begin(), line.Begin() + keyword.Length()).Equals(keyword))
                return false;
            for (uint64_t i = keyword.Length(); i < line.Length(); ++i)
                if (!IsVttWhitespace(line[i]))
                    return false;
            return true;
        }

        // One or more digits, optionally "." and digits, then a final "%"; 0 to 100.
        bool ParsePercentage(core::StringView text, double& value)
        {
            if (text.IsEmpty() || text[text.Length() - 1] != '%')
                return false;
            const core::StringView number(text.Begin(), text.End() - 1);
            uint64_t i = 0;
            while (i < number.Length() && IsVttDigit(number[i]))
                ++i;
            // At least one digit must come before the dot, so ".5%" and "-5%" fail here.
            if (i == 0)
                return false;
            if (i < number.Length())
            {
                if (number[i] != '.')
                    return false;
                // Steps over the dot and remembers where the fraction starts, so an empty fraction
                // such as "12.%" is told apart from "12.5%".
                const uint64_t fraction = ++i;
                while (i < number.Length() && IsVttDigit(number[i]))
                    ++i;
                if (i == fraction || i != number.Length())
                    return false;
            }
            const double parsed = core::ParseDouble(number);
            // Written as a negated range test so that a NaN would be rejected too. The output is
            // stored only after this check, which lets callers keep their old value on failure.
            if (!(parsed >= 0 && parsed <= 100))
                return false;
            value = parsed;
            return true;
        }

        // Neither half contains the comma. The flag separates "10" (no second part) from "10," (an
        // empty second part), which callers treat differently: the first keeps the current
        // alignment, the second matches no alignment word and drops the setting.
        void SplitAtFirstComma(core::StringView text, core::StringView& first, core::StringView& second, bool& hasSecond) noexcept
        {
            for (const char* p = text.Begin(); p < text.End(); ++p)
                if (*p == ',')
                {
                    first = core::StringView(text.Begin(), p);
                    second = core::StringView(p + 1, text.End());
                    hasSecond = true;
                    return;
                }
            first = text;
            second = core::StringView();
            hasSecond = false;
        }

        // Only the first colon splits, so "region:a:b" gives the name "region" and the value
        // "a:b". A piece with no colon, or with nothing before or after it, is refused, so on
        // success both views are non-empty.
        bool SplitSetting(core::StringView piece, core::StringView& name, core::StringView& value) noexcept
        {
            for (const char* p = piece.Begin(); p < piece.End(); ++p)
                if (*p == ':')
                {
                    if (p == piece.Begin() || p + 1 == piece.End())
                        return false;
                    name = core::StringView(piece.Begin(), p);
                    value = core::StringView(p + 1, piece.End());
                    return true;
                }
            return false;
        }

        // Exactly n digits at the position; advances past them.
        bool ReadDigits(core::StringView text, uint64_t& p, uint64_t n, uint64_t& value) noexcept
        {
            uint64_t count = 0;
            value = 0;
            while (p + count < text.Length() && IsVttDigit(text[p + count]))
            {
                // Keeps the sum far from 64-bit overflow: after twelve significant digits the
                // value stops growing, while later digits are still counted and stepped over.
                if (value < 100000000000ull)
                    value = value * 10 + static_cast<uint64_t>(text[p + count] - '0');
                ++count;
            }
            if (n != 0 && count != n)
                return false;
            if (count == 0)
                return false;
            p += count;
            return true;
        }

        void AppendCueReference(core::StringView text, uint64_t& position, core::String& out)
        {
            // Zero means that no reference starts here. The ampersand is then taken as plain text
            // and stepped over, so the position moves forward either way and the tokenizer loop
            // cannot stall on it.
            const uint64_t consumed = ConsumeCharacterReference(text, position, false, out);
            if (consumed == 0)
            {
                dom::AppendByte(out, '&');
                ++position;
            }
            else
                position += consumed;
        }
    }

    // NaN marks a line or position that no setting has given. ParseCueSettings stores only numbers
    // there, so a reader can test with isnan; comparing with == would not work, as NaN is unequal
    // to itself.
    WebVTTParser::Cue::Cue()
        : line(std::numeric_limits<double>::quiet_NaN()), position(std::numeric_limits<double>::quiet_NaN())
    {
    }

    // Replaces each NUL byte by U+FFFD and turns CR LF pairs and lone CRs into one LF, so the rest
    // of ParseFile has to look for '\n' alone as a line end. The replacement takes three bytes, so
    // the result can outgrow the reserved length.
    core::String WebVTTParser::Preprocess(core::StringView text)
    {
        core::String result;
        result.Reserve(text.Length());
        for (const char* p = text.Begin(); p < text.End(); ++p)
        {
            if (*p == 0)
                dom::AppendGrowing(result, "\xEF\xBF\xBD");
            else if (*p == '\r')
            {
                dom::AppendByte(result, '\n');
                // Steps over the LF of a CR LF pair. Without this the pair would give two line
                // ends, and the blank line between them would end a block early.
                if (p + 1 < text.End() && p[1] == '\n')
                    ++p;
            }
            else
                dom::AppendByte(result, *p);
        }
        return result;
    }

    // Runs of whitespace count as one separator, and leading or trailing ones give no empty piece.
    // The pieces are views into the given text, which must outlive them.
    core::Array<core::StringView> WebVTTParser::SplitOnWhitespace(core::StringView text)
    {
        core::Array<core::StringView> pieces;
        const char* p = text.Begin();
        while (p < text.End())
        {
            while (p < text.End() && IsVttWhitespace(*p))
                ++p;
            const char* start = p;
            while (p < text.End() && !IsVttWhitespace(*p))
                ++p;
            if (p > start)
                pieces.PushBack(core::StringView(start, p));
        }
        return pieces;
    }

    // Reads mm:ss.mmm or hours:mm:ss.mmm starting at the position. It works on a local copy and
    // writes both outputs only at the end, so a failure leaves them untouched. Text after the
    // milliseconds is left for the caller: a timing line goes on with the arrow or settings, while
    // a timestamp tag checks that nothing follows. For example "01:02:03.500" gives 3600 + 120 + 3
    // + 0.5 = 3723.5.
    bool WebVTTParser::ParseTimestamp(core::StringView text, uint64_t& position, double& seconds)
    {
        uint64_t p = position;
        uint64_t first = 0, second = 0, third = 0, millis = 0;
        const uint64_t firstStart = p;
        if (!ReadDigits(text, p, 0, first))
            return false;
        // The first number can be minutes only if it has exactly two digits and is at most 59.
        // "1:00.000" and "90:00.000" therefore fail for lack of an hours part, while "1:00:00.000"
        // and "100:00:00.000" are accepted.
        bool needHours = p - firstStart != 2 || first > 59;
        if (p >= text.Length() || text[p] != ':')
            return false;
        ++p;
        if (!ReadDigits(text, p, 2, second))
            return false;
        // Assumes the short form at first; a second colon moves each number up one place, so that
        // the first becomes the hours.
        uint64_t hours = 0, minutes = first, secs = second;
        if (p < text.Length() && text[p] == ':')
        {
            ++p;
            if (!ReadDigits(text, p, 2, third))
                return false;
            hours = first;
            minutes = second;
            secs = third;
        }
        else if (needHours)
            return false;
        if (p >= text.Length() || text[p] != '.')
            return false;
        ++p;
        if (!ReadDigits(text, p, 3, millis))
            return false;
        // Needed for the long form, where the middle number has been checked only for its two
        // digits. Hours have no upper limit here.
        if (minutes > 59 || secs > 59)
            return false;
        seconds = static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 + static_cast<double>(secs) +
                  static_cast<double>(millis) / 1000;
        position = p;
        return true;
    }

    // Pads to a minimum width and never cuts: 7 at width 2 gives "07", and 123 at width 2 gives
    // "123".
    void WebVTTParser::AppendPaddedNumber(core::String& out, uint64_t value, uint32_t width)
    {
        // A 64-bit value has at most 20 decimal digits, so the buffer cannot overflow. Digits are
        // stored lowest first and written out backwards.
        char digits[24];
        uint32_t n = 0;
        // The body runs once even for 0, so that zero still yields a digit.
        do
        {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (uint32_t i = n; i < width; ++i)
            dom::AppendByte(out, '0');
        while (n > 0)
            dom::AppendByte(out, digits[--n]);
    }

    // Writes the long form with hours and rounds to the nearest millisecond. 3723.5 becomes
    // 3723500 ms, hence 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 500 ms:
    // "01:02:03.500".
    core::String WebVTTParser::SerializeTimestamp(double seconds)
    {
        uint64_t millis = 0;
        // Negative times, NaN and values from 1e15 up fail this test and come out as
        // "00:00:00.000". The upper bound keeps the product below about 1e18, which fits in 64
        // bits; converting a double that does not fit would be undefined.
        if (seconds > 0 && seconds < 1e15)
            millis = static_cast<uint64_t>(std::floor(seconds * 1000 + 0.5));
        core::String out;
        AppendPaddedNumber(out, millis / 3600000, 2);
        dom::AppendByte(out, ':');
        AppendPaddedNumber(out, millis / 60000 % 60, 2);
        dom::AppendByte(out, ':');
        AppendPaddedNumber(out, millis / 1000 % 60, 2);
        dom::AppendByte(out, '.');
        AppendPaddedNumber(out, millis % 1000, 3);
        return out;
    }

    // Applies settings from left to right, so a later valid one overrides an earlier one of the
    // same name. Unknown names and malformed values are passed over without affecting the other
    // settings. Regions must already have been collected, because a region name is resolved to its
    // index here and not later.
    void WebVTTParser::ParseCueSettings(core::StringView settings, Cue& cue, const core::Array<Region>& regions)
    {
        for (const core::StringView piece : SplitOnWhitespace(settings))
        {
            core::StringView name, value;
            if (!SplitSetting(piece, name, value))
                continue;
            if (name.Equals("region"))
            {
                // A region setting that names no known region also removes one chosen by an
                // earlier setting. The search runs from the end, so the latest match would win.
                cue.hasRegion = false;
                for (uint64_t i = regions.Count(); i-- > 0;)
                    if (regions[i].identifier.View().Equals(value))
                    {
                        cue.hasRegion = true;
                        cue.region = i;
                        break;
                    }
            }
            else if (name.Equals("vertical"))
            {
                if (value.Equals("rl"))
                    cue.writingDirection = 1;
                else if (value.Equals("lr"))
                    cue.writingDirection = 2;
                // Vertical text and a region exclude each other at this point: a region chosen by
                // an earlier setting is dropped. An unknown direction leaves the earlier one
                // standing, and the test looks at that.
                if (cue.writingDirection != 0)
                    cue.hasRegion = false;
            }
            else if (name.Equals("line"))
            {
                core::StringView number, alignmentPart;
                bool hasAlignment = false;
                SplitAtFirstComma(value, number, alignmentPart, hasAlignment);
                bool digit = false;
                for (const char c : number)
                    digit = digit || IsVttDigit(c);
                // Requiring a digit rejects an empty number or a lone "-", and makes the look at
                // the last character below valid.
                if (!digit)
                    continue;
                double line = 0;
                bool percentage = false;
                if (number[number.Length() - 1] == '%')
                {
                    if (!ParsePercentage(number, line))
                        continue;
                    percentage = true;
                }
                else
                {
                    bool valid = true;
                    int dots = 0;
                    for (uint64_t i = 0; i < number.Length() && valid; ++i)
                    {
                        const char c = number[i];
                        // A minus sign may only come first, and a single dot needs a digit on both
                        // sides: "-1" and "1.5" pass, "1-", "1." and "-.5" do not.
                        if (c == '-')
                            valid = i == 0;
                        else if (c == '.')
                            valid = ++dots == 1 && i > 0 && IsVttDigit(number[i - 1]) && i + 1 < number.Length() && IsVttDigit(number[i + 1]);
                        else
                            valid = IsVttDigit(c);
                    }
                    if (!valid)
                        continue;
                    line = core::ParseDouble(number);
                    // Keeps infinities and NaN out of the cue; NaN in particular would read as a
                    // line that was never set.
                    if (!std::isfinite(line))
                        continue;
                }
                // Number and alignment are gathered in locals and stored together only once both
                // are valid, so "line:10,foo" changes nothing. Without a comma the cue keeps its
                // current alignment.
                uint8_t alignment = cue.lineAlignment;
                if (hasAlignment)
                {
                    if (alignmentPart.Equals("start"))
                        alignment = 0;
                    else if (alignmentPart.Equals("center"))
                        alignment = 1;
                    else if (alignmentPart.Equals("end"))
                        alignment = 2;
                    else
                        continue;
                }
                cue.lineAlignment = alignment;
                cue.line = line;
                // A percentage places the cue at a share of the video, a plain number counts
                // lines, so only the plain number turns snapping on.
                cue.snapToLines = !percentage;
            }
            else if (name.Equals("position"))
            {
                core::StringView number, alignmentPart;
                bool hasAlignment = false;
                SplitAtFirstComma(value, number, alignmentPart, hasAlignment);
                double position = 0;
                // Unlike line, position takes only percentages; "position:50" without the sign is
                // ignored.
                if (!ParsePercentage(number, position))
                    continue;
                uint8_t alignment = cue.positionAlignment;
                if (hasAlignment)
                {
                    if (alignmentPart.Equals("line-left"))
                        alignment = 0;
                    else if (alignmentPart.Equals("center"))
                        alignment = 1;
                    else if (alignmentPart.Equals("line-right"))
                        alignment = 2;
                    else
                        continue;
                }
                cue.positionAlignment = alignment;
                cue.position = position;
            }
            else if (name.Equals("size"))
            {
                double size = 0;
                if (ParsePercentage(value, size))
                    cue.size = size;
            }
            else if (name.Equals("align"))
            {
                // The index in this table is the stored alignment code, so the order of the names
                // must not change. An unknown word matches no entry and leaves the alignment as it
                // was.
                const char* const names[] = {"start", "center", "end", "left", "right"};
                for (uint8_t i = 0; i < 5; ++i)
                    if (value.Equals(core::StringView(names[i])))
                        cue.textAlignment = i;
            }
        }
    }

    // Follows the same rule as cue settings: a bad piece is skipped and the field keeps its
    // earlier or default value.
    void WebVTTParser::ParseRegionSettings(core::StringView settings, Region& region)
    {
        for (const core::StringView piece : SplitOnWhitespace(settings))
        {
            core::StringView name, value;
            if (!SplitSetting(piece, name, value))
                continue;
            if (name.Equals("id"))
                region.identifier = core::String(value);
            else if (name.Equals("width"))
            {
                double width = 0;
                if (ParsePercentage(value, width))
                    region.width = width;
            }
            else if (name.Equals("lines"))
            {
                uint64_t lines = 0;
                bool valid = !value.IsEmpty();
                for (const char c : value)
                {
                    if (!IsVttDigit(c))
                    {
                        valid = false;
                        break;
                    }
                    lines = lines * 10 + static_cast<uint64_t>(c - '0');
                    // Checked after every digit, so the value is below 2^32 before the next
                    // multiplication and the 64-bit sum cannot wrap, however many digits follow.
                    // It also makes the later narrowing to 32 bits lossless.
                    if (lines > 4294967295ull)
                    {
                        valid = false;
                        break;
                    }
                }
                if (valid)
                    region.lines = static_cast<uint32_t>(lines);
            }
            else if (name.Equals("regionanchor") || name.Equals("viewportanchor"))
            {
                core::StringView x, y;
                bool hasY = false;
                SplitAtFirstComma(value, x, y, hasY);
                double ax = 0, ay = 0;
                // An anchor is taken as a pair or not at all: "0%,100%" sets both coordinates,
                // while "0%" or "0%,x" sets neither.
                if (!hasY || !ParsePercentage(x, ax) || !ParsePercentage(y, ay))
                    continue;
                if (name.Equals("regionanchor"))
                {
                    region.regionAnchorX = ax;
                    region.regionAnchorY = ay;
                }
                else
                {
                    region.viewportAnchorX = ax;
                    region.viewportAnchorY = ay;
                }
            }
            else if (name.Equals("scroll") && value.Equals("up"))
                region.scroll = 1;
        }
    }

    // Empties the result first, so nothing of an earlier parse remains even when the signature is
    // wrong. True means only that the signature was right; a file without any usable block also
    // succeeds.
    bool WebVTTParser::ParseFile(core::StringView input, File& file)
    {
        file.cues.Clear();
        file.regions.Clear();
        file.styleSheets.Clear();
        // This string must live until the function ends, since all the line views below point into
        // it.
        const core::String text = Preprocess(input);
        const core::StringView all = text.View();
        if (all.Length() < 6 || !core::StringView(all.Begin(), all.Begin() + 6).Equals("WEBVTT"))
            return false;
        if (all.Length() == 6)
            return true;
        // The signature must stand alone or be followed by a space, tab or line end, so "WEBVTTX"
        // is refused. A CR has already become '\n' here.
        if (all[6] != ' ' && all[6] != '\t' && all[6] != '\n')
            return false;
        uint64_t position = 6;
        while (position < all.Length() && all[position] != '\n')
            ++position;
        if (position >= all.Length())
            return true;
        ++position;
        if (position >= all.Length())
            return true;
        bool seenCue = false;
        enum BlockKind
        {
            NoBlock,
            CueBlock,
            StyleBlock,
            RegionBlock,
        };
        // Collects one block from the position; header mode discards everything.
        auto collectBlock = [&](bool header) {
            uint64_t lineCount = 0;
            bool seenArrow = false;
            BlockKind kind = NoBlock;
            Cue cue;
            Region region;
            core::String buffer;
            while (position < all.Length())
            {
                const uint64_t lineStart = position;
                uint64_t lineEnd = position;
                while (lineEnd < all.Length() && all[lineEnd] != '\n')
                    ++lineEnd;
                const core::StringView line(all.Begin() + lineStart, all.Begin() + lineEnd);
                position = lineEnd < all.Length() ? lineEnd + 1 : lineEnd;
                ++lineCount;
                if (ContainsArrow(line))
                {
                    if (header)
                    {
                        // An arrow ends the header even without a blank line before it. Going back
                        // to the start of the line lets the next call read it as the first line of
                        // a cue block.
                        position = lineStart;
                        break;
                    }
                    // A timing line may be the first line of a block, or the second when the first
                    // was an identifier. The buffer then holds nothing or just that first line,
                    // which is why it can serve as the identifier.
                    if (lineCount == 1 || (lineCount == 2 && !seenArrow))
                    {
                        seenArrow = true;
                        cue = Cue();
                        cue.identifier = buffer;
                        uint64_t p = 0;
                        bool ok = true;
                        while (p < line.Length() && IsVttWhitespace(line[p]))
                            ++p;
                        ok = ParseTimestamp(line, p, cue.startTime);
                        // From here each step runs only while ok holds, so a failure falls through
                        // to the NoBlock case. Whitespace around the arrow is optional.
                        while (ok && p < line.Length() && IsVttWhitespace(line[p]))
                            ++p;
                        ok = ok && p + 3 <= line.Length() && line[p] == '-' && line[p + 1] == '-' && line[p + 2] == '>';
                        if (ok)
                            p += 3;
                        while (ok && p < line.Length() && IsVttWhitespace(line[p]))
                            ++p;
                        ok = ok && ParseTimestamp(line, p, cue.endTime);
                        if (ok)
                        {
                            ParseCueSettings(core::StringView(line.Begin() + p, line.End()), cue, file.regions);
                            // The identifier has been stored, so the buffer is emptied to collect
                            // the cue text. Setting seenCue ends the part of the file in which
                            // style and region blocks are recognised.
                            buffer.Clear();
                            seenCue = true;
                            kind = CueBlock;
                        }
                        else
                            kind = NoBlock;
                        continue;
                    }
                    // An arrow further down starts a new cue although no blank line came before
                    // it. The line is handed back and the block collected so far is stored as
                    // usual.
                    position = lineStart;
                    break;
                }
                if (line.IsEmpty())
                    break;
                // The kind of a block is decided on its second line, when the buffer holds exactly
                // the first one. A keyword line with nothing after it therefore produces no block,
                // and after the first cue STYLE and REGION lines are ordinary text.
                if (!header && lineCount == 2 && kind == NoBlock && !seenCue && !seenArrow)
                {
                    if (IsKeywordLine(buffer, "STYLE"))
                    {
                        kind = StyleBlock;
                        buffer.Clear();
                    }
                    else if (IsKeywordLine(buffer, "REGION"))
                    {
                        kind = RegionBlock;
                        region = Region();
                        buffer.Clear();
                    }
                }
                // Puts line ends between lines only, so the collected text has none at its start
                // or end.
                if (!buffer.IsEmpty())
                    dom::AppendByte(buffer, '\n');
                dom::AppendGrowing(buffer, line);
            }
            if (header)
                return;
            if (kind == CueBlock)
            {
                cue.text = buffer;
                file.cues.PushBack(static_cast<Cue&&>(cue));
            }
            else if (kind == StyleBlock)
                file.styleSheets.PushBack(buffer);
            else if (kind == RegionBlock)
            {
                ParseRegionSettings(buffer, region);
                // A later region replaces an earlier one with the same identifier. Going backwards
                // keeps the indices still to be visited valid after a removal. Cue indices are not
                // disturbed, since no region block is recognised once a cue has been seen.
                for (uint64_t i = file.regions.Count(); i-- > 0;)
                    if (file.regions[i].identifier.View().Equals(region.identifier))
                        file.regions.RemoveAt(i);
                file.regions.PushBack(static_cast<Region&&>(region));
            }
        };
        // The position is inside the text here because of the checks above. A blank line right
        // after the signature line means there is no header to discard.
        if (all[position] == '\n')
            ++position;
        else
            collectBlock(true);
        while (position < all.Length())
        {
            while (position < all.Length() && all[position] == '\n')
                ++position;
            if (position >= all.Length())
                break;
            collectBlock(false);
        }
        return true;
    }

    // Covers only tags whose name maps directly to the kind of the open node. The table is indexed
    // by kind, so its order must match the enumerators from ClassNode to VoiceNode. ParseCueText
    // handles "lang" itself, because closing it also has to drop a language.
    bool WebVTTParser::TagClosesNode(uint8_t kind, core::StringView name) noexcept
    {
        static const char* const names[] = {"c", "i", "b", "u", "ruby", "rt", "v"};
        if (kind < CueNode::ClassNode || kind > CueNode::VoiceNode)
            return false;
        return name.Equals(core::StringView(names[kind - CueNode::ClassNode]));
    }

    // A state machine that reads one token from the position and leaves the position behind it.
    // The caller must pass a position inside the text. A tag cut off by the end of the text is
    // returned as if it had been closed, so "<b" gives the same token as "<b>". For example
    // "<v.loud Old  King>" gives the value "v", the class "loud" and the annotation "Old King".
    void WebVTTParser::NextCueToken(core::StringView text, uint64_t& position, CueToken& token)
    {
        enum TokenState
        {
            Data,
            Tag,
            StartTagName,
            StartTagClass,
            StartTagAnnotation,
            EndTagName,
            TimestampTagText,
        };
        token = CueToken();
        TokenState state = Data;
        core::String classBuffer;
        core::String annotation;
        // Every whitespace run in the annotation, including line ends, shrinks to one space, and
        // the ends are trimmed.
        auto finishStartTag = [&] {
            token.kind = CueToken::StartTag;
            core::String joined;
            for (const core::StringView piece : SplitOnWhitespace(annotation))
            {
                if (!joined.IsEmpty())
                    dom::AppendByte(joined, ' ');
                dom::AppendGrowing(joined, piece);
            }
            token.annotation = static_cast<core::String&&>(joined);
        };
        while (true)
        {
            const bool atEnd = position >= text.Length();
            // The zero at the end is only a filler; the states test atEnd before they look at the
            // character.
            const char c = atEnd ? 0 : text[position];
            switch (state)
            {
            case Data:
                if (atEnd)
                {
                    token.kind = CueToken::String;
                    return;
                }
                if (c == '&')
                {
                    AppendCueReference(text, position, token.value);
                    continue;
                }
                if (c == '<')
                {
                    // Text collected before the tag is returned first, with the position still on
                    // the '<'. The next call starts there with an empty value and enters the tag.
                    if (!token.value.IsEmpty())
                    {
                        token.kind = CueToken::String;
                        return;
                    }
                    ++position;
                    state = Tag;
                    continue;
                }
                dom::AppendByte(token.value, c);
                ++position;
                continue;
            case Tag:
                if (atEnd)
                {
                    token.kind = CueToken::StartTag;
                    return;
                }
                ++position;
                if (c == '\t' || c == '\n' || c == '\f' || c == ' ')
                    state = StartTagAnnotation;
                else if (c == '.')
                    state = StartTagClass;
                else if (c == '/')
                    state = EndTagName;
                else if (IsVttDigit(c))
                {
                    // The digit is already part of the time, so it is kept. The slash of an end
                    // tag and the dot before a class are markers and are not.
                    dom::AppendByte(token.value, c);
                    state = TimestampTagText;
                }
                else if (c == '>')
                {
                    // "<>" gives a start tag with an empty name, which ParseCueText ignores.
                    token.kind = CueToken::StartTag;
                    return;
                }
                else
                {
                    dom::AppendByte(token.value, c);
                    state = StartTagName;
                }
                continue;
            case StartTagName:
                if (atEnd)
                {
                    finishStartTag();
                    return;
                }
                ++position;
                if (c == '\t' || c == '\f' || c == ' ')
                    state = StartTagAnnotation;
                else if (c == '\n')
                {
                    dom::AppendByte(annotation, '\n');
                    state = StartTagAnnotation;
                }
                else if (c == '.')
                    state = StartTagClass;
                else if (c == '>')
                {
                    finishStartTag();
                    return;
                }
                else
                    dom::AppendByte(token.value, c);
                continue;
            case StartTagClass:
                if (atEnd)
                {
                    token.classes.PushBack(classBuffer);
                    finishStartTag();
                    return;
                }
                ++position;
                if (c == '\t' || c == '\f' || c == ' ' || c == '\n')
                {
                    token.classes.PushBack(classBuffer);
                    classBuffer.Clear();
                    if (c == '\n')
                        dom::AppendByte(annotation, '\n');
                    state = StartTagAnnotation;
                }
                else if (c == '.')
                {
                    // Each dot completes the class before it, so "<c.a.b>" gives "a" and "b". Two
                    // dots in a row give an empty class, which ParseCueText filters out.
                    token.classes.PushBack(classBuffer);
                    classBuffer.Clear();
                }
                else if (c == '>')
                {
                    token.classes.PushBack(classBuffer);
                    finishStartTag();
                    return;
                }
                else
                    dom::AppendByte(classBuffer, c);
                continue;
            case StartTagAnnotation:
                if (atEnd)
                {
                    finishStartTag();
                    return;
                }
                // The position is advanced in the separate branches and not up front, since
                // AppendCueReference has to find it still on the '&'. References are decoded in
                // text and annotations, but not in tag names or classes.
                if (c == '>')
                {
                    ++position;
                    finishStartTag();
                    return;
                }
                if (c == '&')
                {
                    AppendCueReference(text, position, annotation);
                    continue;
                }
                dom::AppendByte(annotation, c);
                ++position;
                continue;
            case EndTagName:
            case TimestampTagText:
                // Everything up to the '>' counts, spaces included, so the end tag "</b >" has the
                // name "b " and closes nothing.
                if (atEnd || c == '>')
                {
                    if (!atEnd)
                        ++position;
                    token.kind = state == EndTagName ? CueToken::EndTag : CueToken::TimestampTag;
                    return;
                }
                dom::AppendByte(token.value, c);
                ++position;
                continue;
            }
        }
    }

    // Returns the nodes in document order, a parent always before its children, with -1 as the
    // parent of top-level nodes. The current index names the innermost open node; start tags move
    // it down and matching end tags move it back up. For "<b>x</b>y" the result is a bold node,
    // "x" with parent 0 and "y" with parent -1.
    core::Array<WebVTTParser::CueNode> WebVTTParser::ParseCueText(core::StringView text, core::StringView defaultLanguage)
    {
        core::Array<CueNode> nodes;
        // A stack of languages with the default at the bottom. A "lang" tag pushes one entry and
        // its end tag pops it, so the last entry is the one in force.
        core::Array<core::String> languages;
        if (!defaultLanguage.IsEmpty())
            languages.PushBack(core::String(defaultLanguage));
        int64_t current = -1;
        uint64_t position = 0;
        CueToken token;
        while (position < text.Length())
        {
            NextCueToken(text, position, token);
            switch (token.kind)
            {
            case CueToken::String:
            {
                CueNode node;
                node.kind = CueNode::TextNode;
                node.parent = current;
                node.text = token.value;
                nodes.PushBack(static_cast<CueNode&&>(node));
                break;
            }
            case CueToken::StartTag:
            {
                const core::StringView name = token.value;
                uint8_t kind;
                if (name.Equals("c"))
                    kind = CueNode::ClassNode;
                else if (name.Equals("i"))
                    kind = CueNode::ItalicNode;
                else if (name.Equals("b"))
                    kind = CueNode::BoldNode;
                else if (name.Equals("u"))
                    kind = CueNode::UnderlineNode;
                else if (name.Equals("ruby"))
                    kind = CueNode::RubyNode;
                else if (name.Equals("v"))
                    kind = CueNode::VoiceNode;
                else if (name.Equals("rt") && current >= 0 && nodes[static_cast<uint64_t>(current)].kind == CueNode::RubyNode)
                    kind = CueNode::RubyTextNode;
                else if (name.Equals("lang"))
                {
                    kind = CueNode::LanguageNode;
                    // Pushed before the node is filled in, so a language node carries its own
                    // language and not that of its surroundings.
                    languages.PushBack(token.annotation);
                }
                else
                    break;
                CueNode node;
                node.kind = kind;
                node.parent = current;
                if (kind == CueNode::VoiceNode || kind == CueNode::LanguageNode)
                    node.text = token.annotation;
                for (const core::String& className : token.classes)
                    if (!className.IsEmpty())
                        node.classes.PushBack(className);
                if (!languages.IsEmpty())
                    node.language = languages[languages.Count() - 1];
                nodes.PushBack(static_cast<CueNode&&>(node));
                current = static_cast<int64_t>(nodes.Count() - 1);
                break;
            }
            case CueToken::EndTag:
            {
                // Only the innermost open node can be closed. In "<b><i>x</b>y" the "</b>" does
                // not match the italic node and is ignored, so "y" is still inside both.
                if (current < 0)
                    break;
                const CueNode& node = nodes[static_cast<uint64_t>(current)];
                if (TagClosesNode(node.kind, token.value))
                    current = node.parent;
                else if (token.value.View().Equals("lang") && node.kind == CueNode::LanguageNode)
                {
                    current = node.parent;
                    if (!languages.IsEmpty())
                        languages.RemoveAt(languages.Count() - 1);
                }
                else if (token.value.View().Equals("ruby") && node.kind == CueNode::RubyTextNode)
                {
                    current = node.parent;
                    if (current >= 0)
                        current = nodes[static_cast<uint64_t>(current)].parent;
                }
                break;
            }
            case CueToken::TimestampTag:
            {
                uint64_t p = 0;
                double seconds = 0;
                // The whole tag must be a timestamp; one with anything after the milliseconds is
                // dropped. The node is a leaf, so the current index stays where it is and the
                // following text becomes its sibling.
                if (ParseTimestamp(token.value, p, seconds) && p == token.value.Length())
                {
                    CueNode node;
                    node.kind = CueNode::TimestampNode;
                    node.parent = current;
                    node.timestamp = seconds;
                    nodes.PushBack(static_cast<CueNode&&>(node));
                }
                break;
            }
            default:
                break;
            }
        }
        return nodes;
    }
}
