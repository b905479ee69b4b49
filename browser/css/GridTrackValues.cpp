/*
 * Turns grid tokens into style records: track templates, implicit track sizes, named areas and
 * flow flags. The readers of names, sizes and repeats share one token list and a position, which
 * moves past what was read on success. ParseGridRecords sits on top: it tries the template forms
 * first and then the two auto-flow forms. The size, repeat, template and area parsers fill a local
 * result and move it out at the end, so a refused value leaves their output as it was. Outside
 * subgrid, line names are kept in groups, one more than there are entries.
 */
#include "browser/css/GridTrackValues.h"

#include "browser/css/CssText.h"
#include "browser/css/Length.h"

#include "core/HashMap.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        using style::TrackBreadthKind;

        // Reads "[name ...]" at position (which must be an OpenBracket) into group.
        bool ReadGridNameGroup(const TokenVector& tokens, uint64_t& position, uint64_t end, style::LineNameGroup& group)
        {
            // position moves on success, to just past the closer. Names are added to what group
            // already holds, which lets ParseGridTemplateRecords join the names on both sides of a
            // row boundary. [] succeeds and adds nothing; a reserved name, or a block with no
            // closer before end, is refused.
            uint64_t q = position + 1;
            while (q < end && tokens[q].kind != TokenKind::CloseBracket)
            {
                if (!IsGridCustomIdent(tokens[q]))
                    return false;
                group.PushBack(core::String(tokens[q].value));
                ++q;
            }
            if (q >= end)
                return false;
            position = q + 1;
            return true;
        }

        // auto-fill and auto-fit both count as automatic, as their number of repetitions is not
        // written in the value.
        bool IsAutomaticRepeat(const style::TrackRepeat& repeat) noexcept
        {
            return repeat.kind != style::TrackRepeatKind::Count;
        }

        bool IsDefaultTrackSize(const style::TrackSize& size) noexcept
        {
            return size == style::TrackSize();
        }

        // Can be asked about single bytes as well as code points: the bytes of a multi-byte UTF-8
        // sequence are all above 0x7f and pass. The dot, whitespace and other ASCII punctuation do
        // not.
        bool IsGridTemplateAreaNameCodePoint(uint32_t c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                   c > 0x7f;
        }

        // The byte length of the UTF-8 sequence that starts with lead (1 for a stray byte).
        uint64_t GridAreaSequenceLength(uint8_t lead) noexcept
        {
            // The ranges are tested from the highest down. 0xc3 gives 2 and 0xe2 gives 3, while
            // continuation bytes (0x80 to 0xbf) and bytes from 0xf8 up give 1, so a caller that
            // steps by the result still moves forward.
            if (lead >= 0xf0 && lead < 0xf8)
                return 4;
            if (lead >= 0xe0)
                return lead < 0xf0 ? 3 : 1;
            if (lead >= 0xc0)
                return 2;
            return 1;
        }

        // first is written when a slash is met and otherwise left alone. The callers preset it to
        // count, so without a slash it points past the last token.
        uint64_t CountGridSlashes(const TokenVector& tokens, uint64_t count, uint64_t& first) noexcept
        {
            uint64_t slashes = 0;
            for (uint64_t i = 0; i < count; ++i)
            {
                if (tokens[i].IsDelim('/'))
                {
                    if (slashes == 0)
                        first = i;
                    ++slashes;
                }
            }
            return slashes;
        }
    }

    // Refuses the words that cannot name a line: the CSS-wide keywords, default, span and auto.
    // The last two have a meaning of their own in a grid line, as in span 2.
    bool IsGridCustomIdent(const Token& token) noexcept
    {
        if (token.kind != TokenKind::Ident)
            return false;
        for (const char* reserved : {"initial", "inherit", "unset", "revert", "revert-layer", "default", "span", "auto"})
            if (token.MatchesIdent(reserved))
                return false;
        return true;
    }

    // Tells whether a size has a definite length to count automatic repetitions with.
    // minmax(100px, 1fr) passes by its minimum and minmax(auto, 100px) by its maximum. A plain 1fr
    // is stored as auto to 1fr, has neither, and fails, as does fit-content().
    bool IsFixedTrackSize(const style::TrackSize& size) noexcept
    {
        if (size.isFitContent)
            return false;
        return size.min.kind == TrackBreadthKind::Length ||
               (size.max.kind == TrackBreadthKind::Length && size.min.kind != TrackBreadthKind::Flex);
    }

    // Fills out with a percentage (unit 1) or with pixels (unit 0). Percentages stay unresolved
    // because they refer to the size of the grid container, which is not an input here; a length
    // added to one is kept in offset and an expression in calc. out may have been written when the
    // result is false.
    bool ParseTrackLength(const Token& token, const style::FontContext& font, style::LengthPercentage& out)
    {
        core::Optional<Length> length = ParseLength(token);
        if (!length)
            return false;
        if (length->unit == LengthUnit::Percentage)
        {
            out.value = length->value;
            out.unit = 1;
            out.offset = length->lengthPart;
            out.calc = length->expression;
        }
        else
        {
            out.value = ResolveLengthToPixels(*length, font.em, font.rem, 0, font.ex, ViewportSize{});
            out.unit = 0;
            out.offset = 0;
            out.calc = nullptr;
        }
        // A negative size is refused when written literally but clamped when computed: -5px fails,
        // while a computed -5px becomes 0. With an expression in calc, the sign of value alone
        // does not decide, so the test is passed over.
        if (out.value < 0 && !out.calc)
        {
            if (!token.isComputed)
                return false;
            out.value = 0;
        }
        return true;
    }

    bool ParseTrackBreadth(const Token& token, const style::FontContext& font, style::TrackBreadth& out)
    {
        // fr is a flex factor and not a length, so it is taken before ParseTrackLength sees the
        // token. 0fr is accepted and a negative factor is not.
        if (token.kind == TokenKind::Dimension && EqualsIgnoringAsciiCase(token.value, "fr"))
        {
            if (token.number < 0)
                return false;
            out.kind = TrackBreadthKind::Flex;
            out.flex = static_cast<float>(token.number);
            return true;
        }
        if (token.MatchesIdent("min-content") || token.MatchesIdent("max-content") || token.MatchesIdent("auto"))
        {
            out.kind = token.MatchesIdent("auto")          ? TrackBreadthKind::Auto
                       : token.MatchesIdent("min-content") ? TrackBreadthKind::MinContent
                                                           : TrackBreadthKind::MaxContent;
            out.length = style::LengthPercentage();
            out.flex = 0;
            return true;
        }
        // ParseTrackLength can write its output before it refuses a negative value, so a local
        // keeps out unchanged on failure.
        style::LengthPercentage length;
        if (!ParseTrackLength(token, font, length))
            return false;
        out.kind = TrackBreadthKind::Length;
        out.length = std::move(length);
        out.flex = 0;
        return true;
    }

    // Reads one size at position. On success position moves by five tokens for minmax(), three for
    // fit-content() and one for the rest. On failure both position and out keep their values.
    bool ParseTrackSize(const TokenVector& tokens, uint64_t& position, uint64_t end, const style::FontContext& font,
                        style::TrackSize& out)
    {
        const uint64_t p = position;
        if (p >= end)
            return false;
        const Token& token = tokens[p];
        style::TrackSize size;
        if (token.kind == TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "minmax"))
        {
            // The tokens from p to p + 4 are the function, the minimum, the comma, the maximum and
            // the closer, so each bound has to be a single token.
            if (p + 4 >= end)
                return false;
            if (tokens[p + 2].kind != TokenKind::Comma || tokens[p + 4].kind != TokenKind::CloseParen)
                return false;
            // CSS allows a flexible size as the maximum of minmax() but not as the minimum.
            if (!ParseTrackBreadth(tokens[p + 1], font, size.min) || size.min.kind == TrackBreadthKind::Flex)
                return false;
            if (!ParseTrackBreadth(tokens[p + 3], font, size.max))
                return false;
            position = p + 5;
        }
        else if (token.kind == TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "fit-content"))
        {
            if (p + 2 >= end || tokens[p + 2].kind != TokenKind::CloseParen)
                return false;
            if (!ParseTrackLength(tokens[p + 1], font, size.fitContentLimit))
                return false;
            // Stored as auto to max-content. The flag and the limit tell it apart from a written
            // minmax(auto, max-content).
            size.min.kind = TrackBreadthKind::Auto;
            size.max.kind = TrackBreadthKind::MaxContent;
            size.isFitContent = 1;
            position = p + 3;
        }
        else
        {
            style::TrackBreadth breadth;
            if (!ParseTrackBreadth(token, font, breadth))
                return false;
            // A bare 1fr means minmax(auto, 1fr), so the factor goes to the maximum alone. Other
            // sizes serve as both bounds.
            if (breadth.kind == TrackBreadthKind::Flex)
            {
                size.min.kind = TrackBreadthKind::Auto;
                size.max = breadth;
            }
            else
            {
                size.min = breadth;
                size.max = breadth;
            }
            position = p + 1;
        }
        out = std::move(size);
        return true;
    }

    // Reads repeat(count, tracks) at position and leaves position after its closer. repeat(2, [a]
    // 10px [b]) gives the count 2, one track and two name groups.
    bool ParseTrackRepeat(const TokenVector& tokens, uint64_t& position, uint64_t end, const style::FontContext& font,
                          style::TrackRepeat& out)
    {
        const uint64_t p = position;
        if (p + 1 >= end || tokens[p].kind != TokenKind::Function || !EqualsIgnoringAsciiCase(tokens[p].value, "repeat"))
            return false;
        style::TrackRepeat repeat;
        const Token& countToken = tokens[p + 1];
        if (countToken.MatchesIdent("auto-fill") || countToken.MatchesIdent("auto-fit"))
        {
            repeat.kind = countToken.MatchesIdent("auto-fill") ? style::TrackRepeatKind::AutoFill
                                                               : style::TrackRepeatKind::AutoFit;
            // With an automatic kind this 1 is not a written count, so kind has to be looked at
            // before count.
            repeat.count = 1;
        }
        else if (countToken.kind == TokenKind::Number && (countToken.isInteger || countToken.isComputed) &&
                 countToken.number >= 1)
        {
            double n = countToken.number;
            // A computed count may carry a fraction and is rounded to the nearest integer, halves
            // upward: 2.5 becomes 3. A literal count had to be an integer to get here.
            if (countToken.isComputed)
                n = std::floor(n + 0.5);
            repeat.kind = style::TrackRepeatKind::Count;
            // The cap is compared before the cast, so a count above it is replaced and not
            // converted to int32_t.
            repeat.count = n > kMaxGridRepeatCount ? kMaxGridRepeatCount : static_cast<int32_t>(n);
        }
        else
            return false;
        if (p + 2 >= end || tokens[p + 2].kind != TokenKind::Comma)
            return false;
        // Each turn reads the names before a track and then the track itself. The closer is tested
        // between the two, so the names after the last track get a group as well, empty or not,
        // and lineNames ends one longer than tracks. If the tokens run out first, ParseTrackSize
        // fails at end and the loop stops.
        uint64_t q = p + 3;
        while (true)
        {
            style::LineNameGroup group;
            if (q < end && tokens[q].kind == TokenKind::OpenBracket && !ReadGridNameGroup(tokens, q, end, group))
                return false;
            repeat.lineNames.PushBack(std::move(group));
            if (q < end && tokens[q].kind == TokenKind::CloseParen)
                break;
            style::TrackSize size;
            if (!ParseTrackSize(tokens, q, end, font, size))
                return false;
            repeat.tracks.PushBack(std::move(size));
        }
        // repeat(2, [a]) has names but no track and is refused.
        if (repeat.tracks.IsEmpty())
            return false;
        // The number of automatic repetitions comes from how many fit into the available space,
        // which needs a definite size for each track.
        if (IsAutomaticRepeat(repeat))
            for (const style::TrackSize& size : repeat.tracks)
                if (!IsFixedTrackSize(size))
                    return false;
        out = std::move(repeat);
        position = q + 1;
        return true;
    }

    // Reads one axis from [start, end): none, a subgrid name list or a track list. An empty range
    // is refused.
    bool ParseGridTemplate(const TokenVector& tokens, uint64_t start, uint64_t end, const style::FontContext& font,
                           style::GridTemplate& out)
    {
        if (end > tokens.Count())
            end = tokens.Count();
        if (start >= end)
            return false;
        if (end - start == 1 && tokens[start].MatchesIdent("none"))
        {
            // A default-constructed template stands for none, which is why the other forms clear
            // isNone themselves.
            out = style::GridTemplate();
            return true;
        }
        style::GridTemplate result;
        result.isNone = 0;
        if (tokens[start].MatchesIdent("subgrid"))
        {
            // A subgrid takes its tracks from the parent grid, so its list holds names and no
            // sizes. subgrid by itself is valid and leaves the list empty.
            result.isSubgrid = 1;
            bool autoFillSeen = false;
            uint64_t q = start + 1;
            while (q < end)
            {
                style::LineNameListEntry entry;
                const Token& token = tokens[q];
                if (token.kind == TokenKind::Function && EqualsIgnoringAsciiCase(token.value, "repeat"))
                {
                    if (q + 1 >= end)
                        return false;
                    const Token& countToken = tokens[q + 1];
                    // One auto-fill is allowed in the list. A second one falls through to the
                    // number test, which an identifier fails, and is refused; so is auto-fit.
                    if (countToken.MatchesIdent("auto-fill") && !autoFillSeen)
                    {
                        autoFillSeen = true;
                        entry.repeat.kind = style::TrackRepeatKind::AutoFill;
                        entry.repeat.count = 1;
                    }
                    else if (countToken.kind == TokenKind::Number && countToken.isInteger && countToken.number >= 1)
                    {
                        entry.repeat.kind = style::TrackRepeatKind::Count;
                        entry.repeat.count = countToken.number > kMaxGridRepeatCount
                                                 ? kMaxGridRepeatCount
                                                 : static_cast<int32_t>(countToken.number);
                    }
                    else
                        return false;
                    if (q + 2 >= end || tokens[q + 2].kind != TokenKind::Comma)
                        return false;
                    q += 3;
                    // Empty [] groups are kept, because each group stands for one line. repeat(2,
                    // []) therefore passes, while a repeat with no group at all is refused below.
                    while (q < end && tokens[q].kind == TokenKind::OpenBracket)
                    {
                        style::LineNameGroup group;
                        if (!ReadGridNameGroup(tokens, q, end, group))
                            return false;
                        entry.repeat.lineNames.PushBack(std::move(group));
                    }
                    if (entry.repeat.lineNames.IsEmpty() || q >= end || tokens[q].kind != TokenKind::CloseParen)
                        return false;
                    ++q;
                    entry.isRepeat = 1;
                }
                else if (token.kind == TokenKind::OpenBracket)
                {
                    if (!ReadGridNameGroup(tokens, q, end, entry.names))
                        return false;
                }
                else
                    return false;
                result.subgridLineNames.PushBack(std::move(entry));
            }
            out = std::move(result);
            return true;
        }
        bool automaticSeen = false;
        uint64_t q = start;
        // Names and tracks alternate as in ParseTrackRepeat, but the list ends at end instead of
        // at a closer. [a] 10px gives one entry between the group [a] and an empty group.
        while (true)
        {
            style::LineNameGroup group;
            if (q < end && tokens[q].kind == TokenKind::OpenBracket && !ReadGridNameGroup(tokens, q, end, group))
                return false;
            result.lineNames.PushBack(std::move(group));
            if (q >= end)
                break;
            style::TrackListEntry entry;
            if (tokens[q].kind == TokenKind::Function && EqualsIgnoringAsciiCase(tokens[q].value, "repeat"))
            {
                if (!ParseTrackRepeat(tokens, q, end, font, entry.repeat))
                    return false;
                if (IsAutomaticRepeat(entry.repeat))
                {
                    // Two automatic repeats would leave two unknown counts to share the same
                    // space.
                    if (automaticSeen)
                        return false;
                    automaticSeen = true;
                }
                entry.isRepeat = 1;
            }
            else if (!ParseTrackSize(tokens, q, end, font, entry.track))
                return false;
            result.entries.PushBack(std::move(entry));
        }
        // Names alone, such as [a], do not make a track list.
        if (result.entries.IsEmpty())
            return false;
        if (automaticSeen)
        {
            // This waits for the whole list because the automatic repeat may come after the sizes
            // it restricts. repeat(auto-fill, 100px) 1fr is refused, while minmax(100px, 1fr) in
            // place of 1fr passes. The tracks of the automatic repeat itself were checked in
            // ParseTrackRepeat.
            for (const style::TrackListEntry& entry : result.entries)
            {
                if (!entry.isRepeat && !IsFixedTrackSize(entry.track))
                    return false;
                if (entry.isRepeat && !IsAutomaticRepeat(entry.repeat))
                    for (const style::TrackSize& size : entry.repeat.tracks)
                        if (!IsFixedTrackSize(size))
                            return false;
            }
        }
        out = std::move(result);
        return true;
    }

    // Reads one or more track sizes up to end. The first token that does not start a size fails
    // the whole list.
    bool ParseAutoTracks(const TokenVector& tokens, uint64_t start, uint64_t end, const style::FontContext& font,
                         core::Array<style::TrackSize>& out)
    {
        if (end > tokens.Count())
            end = tokens.Count();
        if (start >= end)
            return false;
        core::Array<style::TrackSize> result;
        uint64_t q = start;
        while (q < end)
        {
            style::TrackSize size;
            if (!ParseTrackSize(tokens, q, end, font, size))
                return false;
            result.PushBack(std::move(size));
        }
        // A single default size is stored as an empty list, so the default has one stored form.
        if (result.Count() == 1 && IsDefaultTrackSize(result[0]))
            result.Clear();
        out = std::move(result);
        return true;
    }

    // Cuts one area string into cells, with an empty string standing for a null cell: "a  ..b"
    // gives a, an empty cell and b. A blank row succeeds with no cells, and ParseTemplateAreas
    // refuses it.
    bool SplitAreaRow(core::StringView row, core::Array<core::String>& cells)
    {
        core::Array<core::String> result;
        const char* data = row.Data();
        const uint64_t n = row.Length();
        uint64_t i = 0;
        while (i < n)
        {
            const uint8_t c = static_cast<uint8_t>(data[i]);
            if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
            {
                ++i;
                continue;
            }
            if (c == '.')
            {
                // A run of dots is one cell and ends at the first other byte, so ".. ." gives two
                // cells.
                while (i < n && data[i] == '.')
                    ++i;
                result.PushBack(core::String());
                continue;
            }
            if (!IsGridTemplateAreaNameCodePoint(c))
                return false;
            const uint64_t begin = i;
            while (i < n && IsGridTemplateAreaNameCodePoint(static_cast<uint8_t>(data[i])))
            {
                const uint64_t step = GridAreaSequenceLength(static_cast<uint8_t>(data[i]));
                // A sequence cut short at the end of the row is clamped to n, which keeps the
                // slice taken below inside the data.
                i = i + step > n ? n : i + step;
            }
            result.PushBack(core::String(data + begin, i - begin));
        }
        cells = std::move(result);
        return true;
    }

    // Builds the area table from one string per row. The rows must have the same number of cells,
    // at least one, and the cells of a name must fill one rectangle.
    bool ParseTemplateAreas(const TokenVector& tokens, uint64_t count, style::GridTemplateAreas& out)
    {
        if (count > tokens.Count())
            count = tokens.Count();
        if (count == 0)
            return false;
        if (count == 1 && tokens[0].MatchesIdent("none"))
        {
            out = style::GridTemplateAreas();
            return true;
        }
        core::Array<core::Array<core::String>> grid;
        style::GridTemplateAreas result;
        for (uint64_t r = 0; r < count; ++r)
        {
            if (tokens[r].kind != TokenKind::String)
                return false;
            core::Array<core::String> cells;
            // The first row sets the width for the others. The r > 0 test guards grid[0], which
            // does not exist until that row has been stored.
            if (!SplitAreaRow(tokens[r].value, cells) || cells.IsEmpty() ||
                (r > 0 && cells.Count() != grid[0].Count()))
                return false;
            // The row text is rebuilt with single spaces and one dot for a null cell, so "a   ..."
            // is kept as "a .".
            core::String text;
            for (uint64_t c = 0; c < cells.Count(); ++c)
            {
                if (c > 0)
                    text.Append(" ");
                text.AppendView(cells[c].IsEmpty() ? core::StringView(".") : cells[c].View());
            }
            result.rows.PushBack(std::move(text));
            grid.PushBack(std::move(cells));
        }
        const uint64_t columns = grid[0].Count();
        result.columnCount = static_cast<uint32_t>(columns);
        // One pass finds each name's bounding box (areas in order of first
        // appearance); a second checks every box is filled with its name.
        // Filled boxes cannot overlap, so both passes stay linear.
        core::HashMap<core::String, uint64_t> areaIndex;
        for (uint64_t r = 0; r < grid.Count(); ++r)
        {
            for (uint64_t c = 0; c < columns; ++c)
            {
                const core::String& name = grid[r][c];
                if (name.IsEmpty())
                    continue;
                if (uint64_t* known = areaIndex.Find(name))
                {
                    style::NamedArea& area = result.areas[*known];
                    // Rows are visited from top to bottom, so rowEnd can be overwritten and
                    // rowStart stays at the first sighting. Columns can grow both ways: a name
                    // first seen in column 1 may turn up in column 0 one row further down.
                    area.rowEnd = static_cast<uint32_t>(r + 1);
                    area.columnStart = c < area.columnStart ? static_cast<uint32_t>(c) : area.columnStart;
                    area.columnEnd = c + 1 > area.columnEnd ? static_cast<uint32_t>(c + 1) : area.columnEnd;
                    continue;
                }
                // Count() is read before the area is added, so it is the index the area is about
                // to take.
                areaIndex.Insert(name, result.areas.Count());
                style::NamedArea area;
                area.name = name;
                area.rowStart = static_cast<uint32_t>(r);
                area.rowEnd = static_cast<uint32_t>(r + 1);
                area.columnStart = static_cast<uint32_t>(c);
                area.columnEnd = static_cast<uint32_t>(c + 1);
                result.areas.PushBack(std::move(area));
            }
        }
        // The ends are exclusive. For the rows "a a" and "b a", the box of a covers rows 0 to 2
        // and columns 0 to 2, but the cell at row 1, column 0 holds b, so the value is refused. A
        // name split into separate pieces fails in the same way.
        for (const style::NamedArea& area : result.areas)
            for (uint64_t rr = area.rowStart; rr < area.rowEnd; ++rr)
                for (uint64_t cc = area.columnStart; cc < area.columnEnd; ++cc)
                    if (!(grid[rr][cc] == area.name))
                        return false;
        out = std::move(result);
        return true;
    }

    // Accepts a direction and dense, each at most once and in either order; the seen flags send a
    // second one to the refusal. dense alone leaves the direction at 0, which means row. The
    // outputs are written on success.
    bool ParseGridAutoFlow(const TokenVector& tokens, uint64_t count, uint8_t& column, uint8_t& dense) noexcept
    {
        bool directionSeen = false;
        bool denseSeen = false;
        uint8_t direction = 0;
        if (count > tokens.Count())
            count = tokens.Count();
        for (uint64_t i = 0; i < count; ++i)
        {
            const Token& token = tokens[i];
            if (!directionSeen && (token.MatchesIdent("row") || token.MatchesIdent("column")))
            {
                direction = token.MatchesIdent("column") ? 1 : 0;
                directionSeen = true;
            }
            else if (!denseSeen && token.MatchesIdent("dense"))
                denseSeen = true;
            else
                return false;
        }
        if (!directionSeen && !denseSeen)
            return false;
        column = direction;
        dense = denseSeen ? 1 : 0;
        return true;
    }

    // Reads the auto-flow side of a grid value: auto-flow with an optional dense in either order,
    // then optional track sizes. dense and out may have changed when the sizes are refused.
    bool ParseAutoFlowTracks(const TokenVector& tokens, uint64_t start, uint64_t end, const style::FontContext& font,
                             uint8_t& dense, core::Array<style::TrackSize>& out)
    {
        bool autoFlowSeen = false;
        bool denseSeen = false;
        uint64_t a = start;
        // Two steps are enough for the two keywords. With auto-flow 40px the second step matches
        // nothing and leaves a on 40px, where the sizes begin.
        for (int step = 0; step < 2 && a < end; ++step)
        {
            if (!autoFlowSeen && tokens[a].MatchesIdent("auto-flow"))
            {
                autoFlowSeen = true;
                ++a;
            }
            else if (!denseSeen && tokens[a].MatchesIdent("dense"))
            {
                denseSeen = true;
                ++a;
            }
        }
        if (!autoFlowSeen)
            return false;
        dense = denseSeen ? 1 : 0;
        // No sizes means the default, stored as the same empty list that ParseAutoTracks makes of
        // a lone default size.
        out.Clear();
        if (a >= end)
            return true;
        return ParseAutoTracks(tokens, a, end, font, out);
    }

    // Looks at two tokens at most, since dense may stand before auto-flow. dense followed by
    // something else is not this form.
    bool StartsWithAutoFlow(const TokenVector& tokens, uint64_t start, uint64_t end) noexcept
    {
        for (uint64_t i = start; i < end && i < start + 2; ++i)
        {
            if (tokens[i].MatchesIdent("auto-flow"))
                return true;
            if (!tokens[i].MatchesIdent("dense"))
                return false;
        }
        return false;
    }

    // Fills the three records together or leaves them all as they were. A string selects the form
    // with area rows; without one, a single slash must separate rows from columns.
    bool ParseGridTemplateRecords(const TokenVector& tokens, uint64_t count, const style::FontContext& font,
                                  style::GridTemplate& rows, style::GridTemplate& columns,
                                  style::GridTemplateAreas& areas)
    {
        if (count > tokens.Count())
            count = tokens.Count();
        if (count == 0)
            return false;
        if (count == 1 && tokens[0].MatchesIdent("none"))
        {
            rows = style::GridTemplate();
            columns = style::GridTemplate();
            areas = style::GridTemplateAreas();
            return true;
        }
        uint64_t slash = count;
        const uint64_t slashes = CountGridSlashes(tokens, count, slash);
        bool hasString = false;
        for (uint64_t i = 0; i < count; ++i)
            if (tokens[i].kind == TokenKind::String)
                hasString = true;
        if (!hasString)
        {
            if (slashes != 1)
                return false;
            style::GridTemplate r;
            style::GridTemplate c;
            if (!ParseGridTemplate(tokens, 0, slash, font, r) || !ParseGridTemplate(tokens, slash + 1, count, font, c))
                return false;
            rows = std::move(r);
            columns = std::move(c);
            areas = style::GridTemplateAreas();
            return true;
        }
        if (slashes >= 2)
            return false;
        const uint64_t rowsEnd = slashes == 1 ? slash : count;
        style::GridTemplate r;
        r.isNone = 0;
        // Names in front of a row go into the last group, so one must exist before the first row.
        // The group stored after a row is also the one that takes the names before the next: "x"
        // [b] [c] "y" ends with an empty group, [b c] and another empty group.
        r.lineNames.PushBack({});
        TokenVector strings;
        uint64_t q = 0;
        while (q < rowsEnd)
        {
            if (tokens[q].kind == TokenKind::OpenBracket &&
                !ReadGridNameGroup(tokens, q, rowsEnd, r.lineNames[r.lineNames.Count() - 1]))
                return false;
            if (q >= rowsEnd || tokens[q].kind != TokenKind::String)
                return false;
            strings.PushBack(tokens[q]);
            ++q;
            style::TrackListEntry entry;
            // The size after a string is optional. Without one the entry keeps its default, and
            // each string still adds one entry.
            if (q < rowsEnd && tokens[q].kind != TokenKind::String && tokens[q].kind != TokenKind::OpenBracket)
            {
                if (!ParseTrackSize(tokens, q, rowsEnd, font, entry.track))
                    return false;
            }
            style::LineNameGroup after;
            if (q < rowsEnd && tokens[q].kind == TokenKind::OpenBracket && !ReadGridNameGroup(tokens, q, rowsEnd, after))
                return false;
            r.lineNames.PushBack(std::move(after));
            r.entries.PushBack(std::move(entry));
        }
        style::GridTemplateAreas a;
        if (!ParseTemplateAreas(strings, strings.Count(), a))
            return false;
        style::GridTemplate c;
        if (slashes == 1)
        {
            // Columns next to area strings must be a plain explicit list, so none, subgrid and
            // repeat() are refused. Without a slash, c keeps its default, which stands for none.
            if (!ParseGridTemplate(tokens, slash + 1, count, font, c) || c.isNone || c.isSubgrid)
                return false;
            for (const style::TrackListEntry& entry : c.entries)
                if (entry.isRepeat)
                    return false;
        }
        rows = std::move(r);
        columns = std::move(c);
        areas = std::move(a);
        return true;
    }

    // Reads a whole grid value, and writes out once a form has been accepted in full.
    bool ParseGridRecords(const TokenVector& tokens, uint64_t count, const style::FontContext& font,
                          style::GridValue& out)
    {
        if (count > tokens.Count())
            count = tokens.Count();
        style::GridValue value;
        // A refused template leaves these three records at their defaults, so the auto-flow forms
        // below can go on with the same value.
        if (ParseGridTemplateRecords(tokens, count, font, value.rows, value.columns, value.areas))
        {
            out = std::move(value);
            return true;
        }
        uint64_t slash = count;
        if (CountGridSlashes(tokens, count, slash) != 1)
            return false;
        // auto-flow dense 40px / 1fr sets dense, one auto row of 40px and columns of 1fr. rows and
        // areas stay at their defaults.
        if (StartsWithAutoFlow(tokens, 0, slash))
        {
            if (!ParseAutoFlowTracks(tokens, 0, slash, font, value.dense, value.autoRows) ||
                !ParseGridTemplate(tokens, slash + 1, count, font, value.columns))
                return false;
            value.autoFlowColumn = 0;
        }
        else if (StartsWithAutoFlow(tokens, slash + 1, count))
        {
            // On this side the sizes after auto-flow are columns: 100px / auto-flow 50px gives
            // rows of 100px and one auto column of 50px.
            if (!ParseGridTemplate(tokens, 0, slash, font, value.rows) ||
                !ParseAutoFlowTracks(tokens, slash + 1, count, font, value.dense, value.autoColumns))
                return false;
            value.autoFlowColumn = 1;
        }
        else
            return false;
        out = std::move(value);
        return true;
    }
}
