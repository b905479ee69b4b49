/*
 * Turns the tokens of grid placement properties into grid line records. ParseGridPlacement cuts
 * the tokens at the slashes, has ParseGridLine read each part, and fills the omitted lines through
 * DeriveOmittedGridLine. Both parsers build their results in locals and write to the output only
 * after the last check, which is what keeps it untouched on failure.
 */
#include "browser/css/GridPlacementValues.h"

#include "browser/css/GridTrackValues.h"

#include <cmath>

namespace browser::css
{
    bool ParseGridLine(const TokenVector& tokens, uint64_t start, uint64_t end, style::GridLine& out)
    {
        if (end > tokens.Count())
            end = tokens.Count();
        // An empty part fails here, which is how a leading, trailing or doubled slash is refused.
        if (start >= end)
            return false;
        if (end - start == 1 && tokens[start].MatchesIdent("auto"))
        {
            out = style::GridLine();
            return true;
        }
        bool span = false;
        bool hasInteger = false;
        bool integerComputed = false;
        int32_t integer = 0;
        core::String name;
        bool hasName = false;
        for (uint64_t i = start; i < end; ++i)
        {
            const Token& token = tokens[i];
            // The keyword counts only as the first or last token of the part; the integer and the
            // name may come in either order.
            if (!span && token.MatchesIdent("span") && (i == start || i + 1 == end))
            {
                span = true;
                continue;
            }
            if (!hasInteger && token.kind == TokenKind::Number && (token.isInteger || token.isComputed))
            {
                double n = token.number;
                // Computed numbers may be fractional and round to the nearest integer, halves
                // upwards: 2.5 becomes 3 and -2.5 becomes -2.
                if (token.isComputed)
                    n = std::floor(n + 0.5);
                // Must come before the clamp: NaN fails both comparisons there and would reach the
                // integer cast, which is undefined for it.
                if (std::isnan(n))
                    n = 0;
                n = n < -kMaxGridLineNumber ? -kMaxGridLineNumber : n > kMaxGridLineNumber ? kMaxGridLineNumber : n;
                integer = static_cast<int32_t>(n);
                integerComputed = token.isComputed != 0;
                hasInteger = true;
                continue;
            }
            // A second integer also lands here, and has to pass as a name like any other token.
            if (hasName || !IsGridCustomIdent(token))
                return false;
            name = token.value;
            hasName = true;
        }
        if (!hasInteger)
        {
            if (!hasName)
                return false;
        }
        else if (!span)
        {
            if (integer == 0)
                return false;
        }
        else if (integer < 1)
        {
            // A span below 1 is an error when written out, but is raised to 1 when computed.
            if (!integerComputed)
                return false;
            integer = 1;
        }
        style::GridLine line;
        line.isSpan = span ? 1 : 0;
        line.integer = hasInteger ? integer : 0;
        line.name = std::move(name);
        out = std::move(line);
        return true;
    }

    core::Array<uint64_t> FindSlashDelims(const TokenVector& tokens, uint64_t count)
    {
        core::Array<uint64_t> slashes;
        for (uint64_t i = 0; i < count && i < tokens.Count(); ++i)
            if (tokens[i].IsDelim('/'))
                slashes.PushBack(i);
        return slashes;
    }

    style::GridLine DeriveOmittedGridLine(const style::GridLine& line)
    {
        if (!line.isSpan && line.integer == 0 && !line.name.IsEmpty())
            return line;
        return style::GridLine();
    }

    bool ParseGridPlacement(const TokenVector& tokens, uint64_t count, uint32_t lines, style::GridLine* out)
    {
        if (count > tokens.Count())
            count = tokens.Count();
        core::Array<uint64_t> slashes = FindSlashDelims(tokens, count);
        // Also keeps the parts within the array of four, given that lines is at most 4.
        if (slashes.Count() + 1 > lines)
            return false;
        style::GridLine parts[4];
        const uint64_t partCount = slashes.Count() + 1;
        uint64_t start = 0;
        for (uint64_t p = 0; p < partCount; ++p)
        {
            const uint64_t end = p < slashes.Count() ? slashes[p] : count;
            if (!ParseGridLine(tokens, start, end, parts[p]))
                return false;
            start = end + 1;
        }
        if (lines == 2)
        {
            // Derived before the first part is moved from, since the copy needs its name.
            style::GridLine second = partCount > 1 ? parts[1] : DeriveOmittedGridLine(parts[0]);
            out[0] = std::move(parts[0]);
            out[1] = std::move(second);
            return true;
        }
        style::GridLine columnStart = partCount > 1 ? parts[1] : DeriveOmittedGridLine(parts[0]);
        style::GridLine rowEnd = partCount > 2 ? parts[2] : DeriveOmittedGridLine(parts[0]);
        // Falls back on the column start, which may itself be derived: "a" names all four lines,
        // while "a / 2" gives row end a and column end auto.
        style::GridLine columnEnd = partCount > 3 ? parts[3] : DeriveOmittedGridLine(columnStart);
        out[0] = std::move(parts[0]);
        out[1] = std::move(columnStart);
        out[2] = std::move(rowEnd);
        out[3] = std::move(columnEnd);
        return true;
    }
}
