/*
 * Expands the grid placement and template shorthands into one token list per longhand, and writes
 * such lists back as shorthand text. On the way in, a value is cut at its slashes, the pieces are
 * normalized, and the lists are appended to out in a fixed order. The serializers read the lists
 * by that same position, so the order of the pushes and the indexes of the matching serializer
 * have to change together. A serializer returns false when the longhands hold a combination that
 * the shorthand cannot express. Track lists and track functions are normalized by two methods that
 * call each other, with a depth count to end the recursion.
 */
#include "browser/css/Shorthands.h"

#include "browser/css/CssText.h"
#include "browser/css/TokenSerialize.h"

namespace browser::css
{
    namespace
    {
        // Nested repeat() deeper than this is copied as written rather than walked.
        constexpr uint32_t kMaxTrackListDepth = 32;

        bool IsGridClosingKind(TokenKind kind) noexcept
        {
            return kind == TokenKind::CloseBracket || kind == TokenKind::CloseParen || kind == TokenKind::CloseBrace;
        }

        bool IsSingleGridIdent(const TokenVector& value, core::StringView keyword) noexcept
        {
            return value.Count() == 1 && value[0].MatchesIdent(keyword);
        }

        // The length test comes first, so an empty range is refused before value[range.first] is
        // read.
        bool IsSingleGridIdentRange(const TokenVector& value, TokenRange range, core::StringView keyword) noexcept
        {
            return range.last == range.first + 1 && value[range.first].MatchesIdent(keyword);
        }

        // Stops at the end of value as well as at end, so a range that runs past the last token
        // copies what is there. A range with first >= end copies nothing.
        void CopyGridTokens(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out)
        {
            for (uint64_t i = first; i < end && i < value.Count(); ++i)
                out.PushBack(value[i]);
        }

        // The index after the closer matching the opener at p, or end when it is unclosed.
        uint64_t GridBlockEnd(const TokenVector& value, uint64_t p, uint64_t end, bool& closed) noexcept
        {
            // p must sit on an opening token, which takes depth to 1 before a closer can be met;
            // starting on a closer would wrap the unsigned count. For ( a ( b ) c ) the depth runs
            // 1, 2, 1, 0, and the index after the last closer is returned. Openers and closers are
            // counted without pairing their kinds.
            uint64_t depth = 0;
            for (uint64_t i = p; i < end; ++i)
            {
                if (IsOpeningKind(value[i].kind))
                    ++depth;
                else if (IsGridClosingKind(value[i].kind) && --depth == 0)
                {
                    closed = true;
                    return i + 1;
                }
            }
            closed = false;
            return end;
        }

        // The end of a block's contents: before its closer when it has one.
        uint64_t GridBlockContentsEnd(const TokenVector& value, TokenRange block) noexcept
        {
            // A block needs at least two tokens before its last one can be its closer. An unclosed
            // block has nothing to strip, so its contents run to block.last. Contents begin at
            // block.first + 1, so for [] the returned end equals that start.
            if (block.last > block.first + 1 && IsGridClosingKind(value[block.last - 1].kind))
                return block.last - 1;
            return block.last;
        }

        // The ranges of [first, end) between top-level commas, as SplitAtCommas cuts a
        // whole value, without copying the tokens of nested functions at every level.
        core::Array<TokenRange> SplitGridArgumentsAtCommas(const TokenVector& value, uint64_t first, uint64_t end)
        {
            // There is one more range than there are top-level commas, and a range is empty (first
            // == last) beside a leading, doubled or trailing comma. In 2, minmax(0, 1fr) the
            // function is jumped over as a block, so its inner comma does not cut and two ranges
            // result.
            core::Array<TokenRange> ranges;
            uint64_t start = first;
            uint64_t i = first;
            while (i < end)
            {
                const TokenKind kind = value[i].kind;
                if (kind == TokenKind::Comma)
                {
                    ranges.PushBack({start, i});
                    start = ++i;
                    continue;
                }
                if (IsOpeningKind(kind))
                {
                    bool closed = false;
                    i = GridBlockEnd(value, i, end, closed);
                    // An unclosed block stops the scan.
                    if (!closed)
                        break;
                    continue;
                }
                ++i;
            }
            // The last range reaches end even when an unclosed block stopped the scan, so the
            // tokens of that block stay in the result.
            ranges.PushBack({start, end});
            return ranges;
        }

        void AppendGridText(core::String& out, const TokenVector& value)
        {
            out.Append(SerializeComponentValues(value));
        }

        // Declared ahead because a list can hold a repeat() and a repeat() holds a list, so the
        // two methods call each other.
        void NormalizeTrackListAt(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out,
                                  uint32_t depth);

        // Writes the function at [first, end) with its name in lowercase and its arguments treated
        // by kind. minmax() and fit-content() take a track size in each argument, while repeat()
        // takes a count and then a track list. MINMAX(0, 10px) comes out as minmax(0px, 10px).
        void NormalizeTrackFunctionAt(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out,
                                      uint32_t depth)
        {
            const Token& head = value[first];
            const bool repeat = EqualsIgnoringAsciiCase(head.value, "repeat");
            const bool sizes =
                EqualsIgnoringAsciiCase(head.value, "minmax") || EqualsIgnoringAsciiCase(head.value, "fit-content");
            // Other functions, such as calc(), have arguments that are not track sizes, so they
            // are copied untouched. The depth test applies to all three known names, not just
            // repeat().
            if ((!repeat && !sizes) || depth >= kMaxTrackListDepth)
            {
                CopyGridTokens(value, first, end, out);
                return;
            }
            out.PushBack(Token(TokenKind::Function, AsciiLowercase(head.value)));
            const TokenVector& arguments = value;
            const core::Array<TokenRange> parts =
                SplitGridArgumentsAtCommas(value, first + 1, GridBlockContentsEnd(value, {first, end}));
            for (uint64_t i = 0; i < parts.Count(); ++i)
            {
                const TokenRange& part = parts[i];
                if (i > 0)
                    out.PushBack(Token(TokenKind::Comma));
                if (sizes)
                    NormalizeTrackSize(arguments, part.first, part.last, out);
                else if (i == 0)
                {
                    // The first argument of repeat() is the count, a number or a keyword such as
                    // auto-fill. It is kept away from NormalizeTrackSize, which would give a bare
                    // 0 a px unit.
                    for (uint64_t t = part.first; t < part.last; ++t)
                        out.PushBack(LowercasedToken(arguments[t]));
                }
                else
                    NormalizeTrackListAt(arguments, part.first, part.last, out, depth + 1);
            }
            // The closer is written here rather than copied, so a function left open at the end of
            // the value is closed in the output.
            out.PushBack(Token(TokenKind::CloseParen));
        }

        // Appends to out, which may already hold earlier components of the same list. The merging
        // of name blocks relies on this, as ParseGridShorthand hands over one component per call.
        void NormalizeTrackListAt(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out,
                                  uint32_t depth)
        {
            if (end > value.Count())
                end = value.Count();
            if (first >= end)
                return;
            // After subgrid, each block of names belongs to a line of its own. Merging neighbours
            // or dropping an empty [] would shift the names that follow, so the rest is copied as
            // it stands.
            if (value[first].MatchesIdent("subgrid"))
            {
                out.PushBack(MakeIdentToken("subgrid"));
                CopyGridTokens(value, first + 1, end, out);
                return;
            }
            for (const TokenRange& component : SplitComponents(value, first, end))
            {
                const Token& head = value[component.first];
                if (head.kind == TokenKind::OpenBracket)
                {
                    // An empty block names nothing and is dropped. Both [] and a lone unclosed [
                    // give an innerEnd of component.first + 1.
                    const uint64_t innerEnd = GridBlockContentsEnd(value, component);
                    if (innerEnd <= component.first + 1)
                        continue;
                    // Adjacent blocks of line names merge into one.
                    if (!out.IsEmpty() && out[out.Count() - 1].kind == TokenKind::CloseBracket)
                        out.RemoveAt(out.Count() - 1);
                    else
                        out.PushBack(Token(TokenKind::OpenBracket));
                    // Whether an old closer was removed or a new bracket opened, out now ends
                    // inside an open block and the names can follow. [a] [b] 1px becomes [a b]
                    // 1px. The test looks at the last token of out, so names at the start of a
                    // repeat() track list come after its comma and do not join names that stand
                    // before the function.
                    CopyGridTokens(value, component.first + 1, innerEnd, out);
                    out.PushBack(Token(TokenKind::CloseBracket));
                }
                else if (head.kind == TokenKind::Function)
                    NormalizeTrackFunctionAt(value, component.first, component.last, out, depth);
                else
                    NormalizeTrackSize(value, component.first, component.last, out);
            }
        }

        // Start and end of a grid line's integer part that begins at p.
        uint64_t GridLinePartEnd(const TokenVector& value, uint64_t p, uint64_t end)
        {
            // NormalizeGridLine calls this for numbers and functions. A number is one token long;
            // a function such as calc() runs to its closer, or to end when it has none.
            if (value[p].kind != TokenKind::Function)
                return p + 1;
            bool closed = false;
            return GridBlockEnd(value, p, end, closed);
        }
    }

    // ---- grid-row, grid-column, grid-area ----

    bool NormalizeGridLine(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out)
    {
        if (end > value.Count())
            end = value.Count();
        if (end == first + 1 && value[first].MatchesIdent("auto"))
        {
            out.PushBack(MakeIdentToken("auto"));
            return true;
        }
        if (end <= first)
            return false;
        bool span = false;
        bool hasName = false;
        bool hasInteger = false;
        uint64_t name = 0;
        uint64_t integerFirst = 0;
        uint64_t integerEnd = 0;
        for (uint64_t p = first; p < end;)
        {
            const Token& token = value[p];
            // span and auto are identifiers too, so they are tested before the general Ident
            // branch, which would take them for a line name.
            if (token.MatchesIdent("span"))
            {
                if (span)
                    return false;
                span = true;
                ++p;
            }
            else if (token.MatchesIdent("auto"))
                return false;
            else if (token.kind == TokenKind::Ident)
            {
                if (hasName)
                    return false;
                hasName = true;
                name = p++;
            }
            else if (token.kind == TokenKind::Number || token.kind == TokenKind::Function)
            {
                if (hasInteger)
                    return false;
                hasInteger = true;
                integerFirst = p;
                integerEnd = GridLinePartEnd(value, p, end);
                p = integerEnd;
            }
            else
                return false;
        }
        if (!span && !hasInteger && !hasName)
            return false;
        if (span)
            out.PushBack(MakeIdentToken("span"));
        // span 1 foo means the same as span foo, and the shorter one is written. Without a name
        // the number stays, so span 1 is kept. When no integer was read both indexes are 0, the
        // length test fails, and value[0] is not looked at.
        const bool redundantOne = span && hasName && integerEnd == integerFirst + 1 &&
                                  value[integerFirst].kind == TokenKind::Number && value[integerFirst].number == 1;
        if (hasInteger && !redundantOne)
            CopyGridTokens(value, integerFirst, integerEnd, out);
        if (hasName)
            out.PushBack(value[name]);
        return true;
    }

    // Gives the value that a left-out line takes from the line it follows. A lone identifier is
    // repeated and everything else yields auto: foo gives foo, while 2, span 2 and 2 foo give
    // auto.
    TokenVector OmittedGridLine(const TokenVector& value)
    {
        if (value.Count() == 1 && value[0].kind == TokenKind::Ident && !value[0].MatchesIdent("auto"))
            return value;
        return MakeTokenVector(MakeIdentToken("auto"));
    }

    // Appends count lines on success, first the written ones and then the omitted ones. out may
    // hold earlier entries, so positions are taken from base. On false, the lines read before the
    // bad one remain in out.
    bool ParseGridPlacementShorthand(const TokenVector& value, uint64_t count, core::Array<TokenVector>& out)
    {
        const core::Array<TokenRange> parts = SplitAtSlashes(value);
        if (parts.Count() > count)
            return false;
        const uint64_t base = out.Count();
        for (const TokenRange& part : parts)
        {
            TokenVector line;
            if (!NormalizeGridLine(value, part.first, part.last, line))
                return false;
            out.PushBack(std::move(line));
        }
        while (out.Count() - base < count)
        {
            // grid-area's column-end follows column-start; every other line follows the first.
            const uint64_t source = count == 4 && out.Count() - base == 3 ? 1 : 0;
            // Filling runs left to right, so a source that was itself omitted already has its
            // value: foo gives foo four times, the last copied from the second line filled two
            // steps before. foo / 3 gives foo / 3 / foo / auto. The new line is a list of its own
            // before PushBack, so growth of out cannot disturb the source while it is read.
            TokenVector omitted = OmittedGridLine(out[base + source]);
            out.PushBack(std::move(omitted));
        }
        return true;
    }

    bool ParseGridLineShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        return ParseGridPlacementShorthand(value, 2, out);
    }

    bool ParseGridAreaShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        return ParseGridPlacementShorthand(value, 4, out);
    }

    // True when leaving out values[a] would make the parser rebuild it from values[b]. Using the
    // parser's own OmittedGridLine keeps both directions in agreement; the comparison is on
    // serialized text.
    bool CanOmitGridLine(const core::Array<TokenVector>& values, uint64_t a, uint64_t b)
    {
        return SerializeComponentValues(values[a]) == SerializeComponentValues(OmittedGridLine(values[b])).View();
    }

    bool SerializeGridPlacementShorthand(const core::Array<TokenVector>& values, core::String& out,
                                         const ShorthandInfo&)
    {
        uint64_t count = values.Count();
        if (count == 2)
            count = CanOmitGridLine(values, 1, 0) ? 1 : 2;
        else if (count == 4)
        {
            // Lines can be dropped from the end alone, so each test is made once the later line is
            // known to be omittable. For a / b / a / b the fourth follows the second and the third
            // follows the first, but b does not follow from a, which leaves a / b.
            if (CanOmitGridLine(values, 3, 1))
            {
                count = 3;
                if (CanOmitGridLine(values, 2, 0))
                {
                    count = 2;
                    if (CanOmitGridLine(values, 1, 0))
                        count = 1;
                }
            }
        }
        for (uint64_t i = 0; i < count; ++i)
        {
            if (i > 0)
                out.AppendView(" / ");
            AppendGridText(out, values[i]);
        }
        return true;
    }

    // ---- grid-template, grid ----

    void NormalizeTrackSize(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out)
    {
        if (end > value.Count())
            end = value.Count();
        if (end == first + 1)
        {
            // A one-token size is either a unitless 0, which CSS accepts as a length and which
            // gets its px unit here, or a token to lowercase. Longer ranges, such as a calc() with
            // its arguments, are copied as written.
            const Token& token = value[first];
            if (token.kind == TokenKind::Number && token.number == 0)
                out.PushBack(MakeZeroPxToken());
            else
                out.PushBack(LowercasedToken(token));
            return;
        }
        CopyGridTokens(value, first, end, out);
    }

    // Entry point for a single function. The range must be non-empty and lie inside value;
    // otherwise nothing is appended.
    void NormalizeTrackFunction(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out)
    {
        if (first < end && end <= value.Count())
            NormalizeTrackFunctionAt(value, first, end, out, 0);
    }

    void NormalizeTrackList(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out)
    {
        NormalizeTrackListAt(value, first, end, out, 0);
    }

    // An empty list writes no brackets, so rows without names get no [] between their sizes.
    void AppendLineNames(const TokenVector& names, TokenVector& out)
    {
        if (names.IsEmpty())
            return;
        out.PushBack(Token(TokenKind::OpenBracket));
        for (const Token& name : names)
            out.PushBack(name);
        out.PushBack(Token(TokenKind::CloseBracket));
    }

    // Gives rows that mean the same the same text. Runs of whitespace become one space, outer
    // whitespace goes, and a run of dots becomes one dot set apart by spaces: "a...b  c " becomes
    // "a . b c".
    Token NormalizeAreaString(const Token& string)
    {
        core::String text;
        bool pendingSpace = false;
        bool wroteAny = false;
        bool previousDot = false;
        bool inDotRun = false;
        for (const char c : string.value.View())
        {
            const unsigned char byte = static_cast<unsigned char>(c);
            // The rest of a code point already begun.
            if (byte >= 0x80 && byte < 0xC0)
            {
                text.AppendView(core::StringView(&c, &c + 1));
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')
            {
                // The space is held back until another cell is written, which drops it at the end
                // of the string; taking the flag from wroteAny drops it at the start. Ending the
                // dot run here keeps ". ." as two cells.
                pendingSpace = wroteAny;
                inDotRun = false;
                continue;
            }
            const bool dot = c == '.';
            if (dot && inDotRun)
                continue;
            // Dots need no whitespace around them, so a change between dot and name also starts a
            // new cell. In a.b the dot differs from a, and b differs from the dot, which gives a .
            // b.
            if (pendingSpace || (wroteAny && dot != previousDot))
                text.AppendView(" ");
            text.AppendView(core::StringView(&c, &c + 1));
            wroteAny = true;
            pendingSpace = false;
            previousDot = dot;
            inDotRun = dot;
        }
        Token normalized = string;
        normalized.value = std::move(text);
        return normalized;
    }

    // Accepts the keywords in any order and writes column before dense. row is the default
    // direction, so it is written when there is nothing else to write: row dense becomes dense,
    // and dense column becomes column dense. An empty value returns false.
    bool NormalizeGridAutoFlow(const TokenVector& value, TokenVector& out)
    {
        bool column = false;
        bool dense = false;
        for (const Token& token : value)
        {
            if (token.MatchesIdent("column"))
                column = true;
            else if (token.MatchesIdent("dense"))
                dense = true;
            else if (!token.MatchesIdent("row"))
                return false;
        }
        if (column)
            out.PushBack(MakeIdentToken("column"));
        if (dense)
            out.PushBack(MakeIdentToken("dense"));
        if (!column && !dense)
            out.PushBack(MakeIdentToken("row"));
        return !value.IsEmpty();
    }

    // Handles three forms: none, rows / columns, and rows made of area strings with optional
    // columns after a slash. The results are appended to the three lists, which may be partly
    // filled when the method returns false.
    bool ParseGridTemplateValue(const TokenVector& value, TokenVector& rows, TokenVector& columns, TokenVector& areas)
    {
        if (IsSingleGridIdent(value, "none"))
        {
            rows.PushBack(MakeIdentToken("none"));
            columns.PushBack(MakeIdentToken("none"));
            areas.PushBack(MakeIdentToken("none"));
            return true;
        }
        const core::Array<TokenRange> parts = SplitAtSlashes(value);
        if (parts.Count() > 2)
            return false;
        // An empty part would leave a longhand without any value.
        for (const TokenRange& part : parts)
            if (part.last <= part.first)
                return false;
        const core::Array<TokenRange> components = SplitComponents(value, parts[0].first, parts[0].last);
        auto isString = [&](const TokenRange& c) {
            return c.last == c.first + 1 && value[c.first].kind == TokenKind::String;
        };
        // One string among the components before the slash selects the form with area strings. The
        // part after the slash has no say in this.
        bool templateForm = false;
        for (const TokenRange& component : components)
            if (isString(component))
                templateForm = true;
        if (!templateForm)
        {
            // Without strings both sides are required, so a lone track list such as 10px is
            // refused.
            if (parts.Count() != 2)
                return false;
            NormalizeTrackList(value, parts[0].first, parts[0].last, rows);
            NormalizeTrackList(value, parts[1].first, parts[1].last, columns);
            areas.PushBack(MakeIdentToken("none"));
            return true;
        }
        // Holds the names met since the last string was handled. Names after one row and before
        // the next belong to the same grid line and are written as one block: "x" [b] [c] "y"
        // gives the rows auto [b c] auto.
        TokenVector pending;
        for (uint64_t k = 0; k < components.Count(); ++k)
        {
            const TokenRange& component = components[k];
            if (value[component.first].kind == TokenKind::OpenBracket)
            {
                CopyGridTokens(value, component.first + 1, GridBlockContentsEnd(value, component), pending);
                continue;
            }
            if (!isString(component))
                return false;
            AppendLineNames(pending, rows);
            pending.Clear();
            areas.PushBack(NormalizeAreaString(value[component.first]));
            // Each string must put a size into rows, because the serializer pairs sizes with
            // strings by position. When the next component is a string, a name block or missing,
            // the size is auto; otherwise that component is consumed as the size. "a" 40px "b"
            // gives the rows 40px auto.
            if (k + 1 == components.Count() || isString(components[k + 1]) ||
                value[components[k + 1].first].kind == TokenKind::OpenBracket)
                rows.PushBack(MakeIdentToken("auto"));
            else
            {
                ++k;
                NormalizeTrackList(value, components[k].first, components[k].last, rows);
            }
        }
        // Names after the last row have no later string to write them out, so this is done here.
        AppendLineNames(pending, rows);
        if (parts.Count() == 2)
            NormalizeTrackList(value, parts[1].first, parts[1].last, columns);
        else
            columns.PushBack(MakeIdentToken("none"));
        return true;
    }

    bool ParseGridTemplateShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        TokenVector rows;
        TokenVector columns;
        TokenVector areas;
        if (!ParseGridTemplateValue(value, rows, columns, areas))
            return false;
        out.PushBack(std::move(rows));
        out.PushBack(std::move(columns));
        out.PushBack(std::move(areas));
        return true;
    }

    // Returns false, with out unchanged, when the longhands do not fit the syntax. Without areas
    // the text is rows / columns, or none when both are none. With areas, the rows [a] 40px auto
    // and the strings "x" "y" give [a] "x" 40px "y".
    bool SerializeGridTemplateValue(const TokenVector& rows, const TokenVector& columns, const TokenVector& areas,
                                    core::String& out)
    {
        if (IsSingleGridIdent(areas, "none"))
        {
            if (IsSingleGridIdent(rows, "none") && IsSingleGridIdent(columns, "none"))
                out.AppendView("none");
            else
            {
                AppendGridText(out, rows);
                out.AppendView(" / ");
                AppendGridText(out, columns);
            }
            return true;
        }
        // The form with area strings has no place for subgrid or repeat(), and rows of none offer
        // no track to pair with a string.
        if ((!rows.IsEmpty() && rows[0].MatchesIdent("subgrid")) ||
            (!columns.IsEmpty() && columns[0].MatchesIdent("subgrid")) || IsSingleGridIdent(rows, "none") ||
            ContainsFunction(rows, "repeat") || ContainsFunction(columns, "repeat"))
            return false;
        // The text is built apart from out because a mismatch between sizes and strings can show
        // up after part of it is written.
        core::String text;
        uint64_t area = 0;
        const core::Array<TokenRange> components = SplitComponents(rows, 0, rows.Count());
        for (uint64_t k = 0; k < components.Count(); ++k)
        {
            const TokenRange& component = components[k];
            if (k > 0)
                text.AppendView(" ");
            const TokenVector part = CopyTokenRange(rows, component);
            if (rows[component.first].kind == TokenKind::OpenBracket)
            {
                AppendGridText(text, part);
                continue;
            }
            // More sizes than strings end here. More strings than sizes are caught by the count
            // test after the loop.
            if (area >= areas.Count() || areas[area].kind != TokenKind::String)
                return false;
            SerializeToken(text, areas[area++]);
            // The parser supplies auto for a missing size, so auto can be left out.
            if (!IsSingleGridIdent(part, "auto"))
            {
                text.AppendView(" ");
                AppendGridText(text, part);
            }
        }
        if (area != areas.Count())
            return false;
        if (!IsSingleGridIdent(columns, "none"))
        {
            text.AppendView(" / ");
            AppendGridText(text, columns);
        }
        out.Append(text);
        return true;
    }

    bool SerializeGridTemplateShorthand(const core::Array<TokenVector>& values, core::String& out,
                                        const ShorthandInfo&)
    {
        return values.Count() == 3 && SerializeGridTemplateValue(values[0], values[1], values[2], out);
    }

    // Yields six lists: rows, columns, areas, auto rows, auto columns, auto flow. A side of a
    // single slash that holds auto-flow gives the implicit tracks, and the other side the explicit
    // ones. Without auto-flow the value is read as a grid-template, and the last three lists get
    // their initial values.
    bool ParseGridShorthand(const TokenVector& value, core::Array<TokenVector>& out)
    {
        const core::Array<TokenRange> parts = SplitAtSlashes(value);
        if (parts.Count() == 2)
        {
            for (uint64_t side = 0; side < 2; ++side)
            {
                bool autoFlow = false;
                bool dense = false;
                TokenVector implicit;
                const TokenRange& part = parts[side];
                for (const TokenRange& component : SplitComponents(value, part.first, part.last))
                {
                    if (IsSingleGridIdentRange(value, component, "auto-flow"))
                        autoFlow = true;
                    else if (IsSingleGridIdentRange(value, component, "dense"))
                        dense = true;
                    else
                        NormalizeTrackList(value, component.first, component.last, implicit);
                }
                // Nothing has been pushed to out so far, so this side can be passed over and the
                // template form still tried. What was gathered in implicit for it is dropped.
                if (!autoFlow)
                    continue;
                const TokenRange& other = parts[1 - side];
                TokenVector explicitList;
                NormalizeTrackList(value, other.first, other.last, explicitList);
                if (explicitList.IsEmpty())
                    return false;
                // auto-flow may stand without sizes, but its longhand still needs a value, and
                // auto is the initial one.
                if (implicit.IsEmpty())
                    implicit.PushBack(MakeIdentToken("auto"));
                TokenVector flow;
                if (side == 0)
                {
                    // auto-flow dense 40px / 1fr gives columns 1fr, auto rows 40px and flow dense.
                    // The row direction is implied by dense alone.
                    out.PushBack(MakeTokenVector(MakeIdentToken("none")));
                    out.PushBack(std::move(explicitList));
                    out.PushBack(MakeTokenVector(MakeIdentToken("none")));
                    out.PushBack(std::move(implicit));
                    out.PushBack(MakeTokenVector(MakeIdentToken("auto")));
                    flow.PushBack(MakeIdentToken(dense ? "dense" : "row"));
                }
                else
                {
                    // 100px / auto-flow dense gives rows 100px, auto columns auto and flow column
                    // dense. Here column must be written, since its absence would mean row.
                    out.PushBack(std::move(explicitList));
                    out.PushBack(MakeTokenVector(MakeIdentToken("none")));
                    out.PushBack(MakeTokenVector(MakeIdentToken("none")));
                    out.PushBack(MakeTokenVector(MakeIdentToken("auto")));
                    out.PushBack(std::move(implicit));
                    flow.PushBack(MakeIdentToken("column"));
                    if (dense)
                        flow.PushBack(MakeIdentToken("dense"));
                }
                out.PushBack(std::move(flow));
                return true;
            }
        }
        TokenVector rows;
        TokenVector columns;
        TokenVector areas;
        if (!ParseGridTemplateValue(value, rows, columns, areas))
            return false;
        out.PushBack(std::move(rows));
        out.PushBack(std::move(columns));
        out.PushBack(std::move(areas));
        out.PushBack(MakeTokenVector(MakeIdentToken("auto")));
        out.PushBack(MakeTokenVector(MakeIdentToken("auto")));
        out.PushBack(MakeTokenVector(MakeIdentToken("row")));
        return true;
    }

    // Chooses among three texts: the template form when the implicit longhands have their initial
    // values, rows / auto-flow for column flow, and auto-flow / columns for row flow. A longhand
    // that the chosen text does not mention must hold the value the parser would give it, or the
    // result is false.
    bool SerializeGridShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo&)
    {
        if (values.Count() != 6)
            return false;
        const TokenVector& rows = values[0];
        const TokenVector& columns = values[1];
        const TokenVector& areas = values[2];
        const TokenVector& autoRows = values[3];
        const TokenVector& autoColumns = values[4];
        bool column = false;
        bool dense = false;
        for (const Token& token : values[5])
        {
            if (token.MatchesIdent("column"))
                column = true;
            else if (token.MatchesIdent("dense"))
                dense = true;
            else if (!token.MatchesIdent("row"))
                return false;
        }
        if (IsSingleGridIdent(autoRows, "auto") && IsSingleGridIdent(autoColumns, "auto") && !column && !dense)
            return SerializeGridTemplateValue(rows, columns, areas, out);
        // Both auto-flow forms reset the areas to none, so other areas would be lost.
        if (!IsSingleGridIdent(areas, "none"))
            return false;
        core::String flow(dense ? "auto-flow dense" : "auto-flow");
        if (column)
        {
            // rows / auto-flow resets columns to none and auto rows to auto. The test comes before
            // the first append, so out is unchanged on false.
            if (!IsSingleGridIdent(columns, "none") || !IsSingleGridIdent(autoRows, "auto"))
                return false;
            if (!IsSingleGridIdent(autoColumns, "auto"))
            {
                flow.AppendView(" ");
                AppendGridText(flow, autoColumns);
            }
            AppendGridText(out, rows);
            out.AppendView(" / ");
            out.Append(flow);
            return true;
        }
        // The mirror of the column case. The lists none, 1fr, none, 40px, auto, dense give
        // auto-flow dense 40px / 1fr.
        if (!IsSingleGridIdent(rows, "none") || !IsSingleGridIdent(autoColumns, "auto"))
            return false;
        if (!IsSingleGridIdent(autoRows, "auto"))
        {
            flow.AppendView(" ");
            AppendGridText(flow, autoRows);
        }
        out.Append(flow);
        out.AppendView(" / ");
        AppendGridText(out, columns);
        return true;
    }
}
