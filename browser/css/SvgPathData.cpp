/*
 * Parses SVG path data in a single pass and sends the segments to a PathBuilder as absolute
 * coordinates. ParsePathData picks the command, explicit or repeated, has ParsePathArguments read
 * its numbers, then adds the current point to relative coordinates and emits the segment. Between
 * segments it carries the current point, the subpath start and the last control points, which the
 * smooth commands reflect. An error returns false at once, and segments already sent stay in the
 * builder, so a caller can still use the path up to the error.
 */
#include "browser/css/SvgValues.h"

#include "browser/graphics/Path.h"

namespace browser::svg
{
    namespace
    {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so both forms share a
        // case. Closepath falls to the default 0. A letter added to IsPathCommandLetter needs its
        // count here as well.
        uint8_t PathArgumentCount(char command) noexcept
        {
            switch (command | 0x20)
            {
            case 'm':
            case 'l':
            case 't':
                return 2;
            case 'h':
            case 'v':
                return 1;
            case 'c':
                return 6;
            case 's':
            case 'q':
                return 4;
            case 'a':
                return 7;
            default:
                return 0;
            }
        }

        bool IsPathCommandLetter(char c) noexcept
        {
            switch (c | 0x20)
            {
            case 'm': case 'l': case 'h': case 'v': case 'c': case 's': case 'q': case 't': case 'a': case 'z':
                return true;
            default:
                return false;
            }
        }

        void SkipPathWhitespace(core::StringView text, uint64_t& position) noexcept
        {
            while (position < text.Length() && IsSvgWhitespace(text[position]))
                ++position;
        }

        // What the smooth commands may reflect.
        enum class PreviousPathSegment : uint8_t
        {
            None,
            Other,
            Cubic,
            Quadratic,
        };
    }

    // Reads one set of arguments for command. On failure position and arguments may already have
    // changed. trailingComma tells whether a comma followed the last argument read, and is left
    // alone for a command with no arguments.
    bool ParsePathArguments(core::StringView text, uint64_t& position, char command, float arguments[7],
                            bool& trailingComma) noexcept
    {
        const uint8_t count = PathArgumentCount(command);
        const bool arc = (command | 0x20) == 'a';
        for (uint8_t i = 0; i < count; ++i)
        {
            // The two arc flags are single characters that need no separator, so ParseNumber would
            // read too much. In "a5 5 0 0110 20" the flags are 0 and 1 and the end point is 10,
            // 20.
            if (arc && (i == 3 || i == 4))
            {
                if (position >= text.Length() || (text[position] != '0' && text[position] != '1'))
                    return false;
                arguments[i] = text[position] == '1' ? 1.0f : 0.0f;
                ++position;
            }
            else if (!ParseNumber(text, position, arguments[i]))
                return false;
            SkipPathWhitespace(text, position);
            // At most one comma is consumed per argument, so the second comma in "1,,2" is left
            // where the next number should start.
            trailingComma = position < text.Length() && text[position] == ',';
            if (trailingComma)
            {
                ++position;
                SkipPathWhitespace(text, position);
            }
        }
        return true;
    }

    bool ParsePathData(core::StringView text, graphics::PathBuilder& builder)
    {
        uint64_t position = 0;
        SkipPathWhitespace(text, position);
        // Empty or all-whitespace data is valid and emits nothing.
        if (position >= text.Length())
            return true;
        graphics::FloatPoint current;
        graphics::FloatPoint subpathStart;
        graphics::FloatPoint lastCubicControl;
        graphics::FloatPoint lastQuadraticControl;
        PreviousPathSegment previous = PreviousPathSegment::None;
        char repeated = 0;
        bool trailingComma = false;
        bool first = true;
        while (position < text.Length())
        {
            char command;
            if (IsPathCommandLetter(text[position]))
            {
                // A comma may separate two argument sets, as in "M0 0,10 10", but may not stand
                // before a command letter, as in "M0 0,L10 10".
                if (trailingComma)
                    return false;
                command = text[position++];
                SkipPathWhitespace(text, position);
            }
            else
            {
                // Without a letter the last command repeats. Closepath cannot, as it takes no
                // arguments: a repeat would consume nothing and the loop would never advance.
                if (repeated == 0 || (repeated | 0x20) == 'z')
                    return false;
                command = repeated;
            }
            if (first && (command | 0x20) != 'm')
                return false;
            first = false;

            float arguments[7] = {};
            if (!ParsePathArguments(text, position, command, arguments, trailingComma))
                return false;
            const bool relative = command >= 'a' && command <= 'z';
            const float ox = relative ? current.x : 0.0f;
            const float oy = relative ? current.y : 0.0f;
            switch (command | 0x20)
            {
            case 'm':
                current = {arguments[0] + ox, arguments[1] + oy};
                subpathStart = current;
                builder.MoveTo(current);
                previous = PreviousPathSegment::Other;
                // Further pairs after a moveto are lines, so "m1 1 2 2" moves and then draws a
                // relative line. The continue skips the assignment at the loop's end, which would
                // put the moveto back.
                repeated = relative ? 'l' : 'L';
                continue;
            case 'l':
                current = {arguments[0] + ox, arguments[1] + oy};
                builder.LineTo(current);
                previous = PreviousPathSegment::Other;
                break;
            case 'h':
                current = {arguments[0] + ox, current.y};
                builder.LineTo(current);
                previous = PreviousPathSegment::Other;
                break;
            case 'v':
                current = {current.x, arguments[0] + oy};
                builder.LineTo(current);
                previous = PreviousPathSegment::Other;
                break;
            case 'c':
            case 's':
            {
                graphics::FloatPoint control1;
                const float* rest = arguments;
                if ((command | 0x20) == 'c')
                {
                    control1 = {arguments[0] + ox, arguments[1] + oy};
                    rest = arguments + 2;
                }
                else if (previous == PreviousPathSegment::Cubic)
                    control1 = {2.0f * current.x - lastCubicControl.x, 2.0f * current.y - lastCubicControl.y};
                else
                    control1 = current;
                // rest points past the explicit first control point for "c" and at the start for
                // "s", so the last four numbers are read alike.
                const graphics::FloatPoint control2{rest[0] + ox, rest[1] + oy};
                const graphics::FloatPoint end{rest[2] + ox, rest[3] + oy};
                builder.CubicTo(control1, control2, end);
                lastCubicControl = control2;
                current = end;
                previous = PreviousPathSegment::Cubic;
                break;
            }
            case 'q':
            case 't':
            {
                graphics::FloatPoint control;
                const float* rest = arguments;
                if ((command | 0x20) == 'q')
                {
                    control = {arguments[0] + ox, arguments[1] + oy};
                    rest = arguments + 2;
                }
                else if (previous == PreviousPathSegment::Quadratic)
                    control = {2.0f * current.x - lastQuadraticControl.x, 2.0f * current.y - lastQuadraticControl.y};
                else
                    control = current;
                const graphics::FloatPoint end{rest[0] + ox, rest[1] + oy};
                builder.QuadTo(control, end);
                // A control point worked out for "t" is stored too, so a run of "t" commands
                // reflects each from the one before.
                lastQuadraticControl = control;
                current = end;
                previous = PreviousPathSegment::Quadratic;
                break;
            }
            case 'a':
            {
                // Only the end point is offset for a relative arc; radii and rotation are not
                // positions.
                const graphics::FloatPoint end{arguments[5] + ox, arguments[6] + oy};
                builder.ArcTo(arguments[0], arguments[1], arguments[2], arguments[3] != 0.0f, arguments[4] != 0.0f, end);
                current = end;
                previous = PreviousPathSegment::Other;
                break;
            }
            default: // closepath
                builder.Close();
                // Closing returns the current point to the subpath start, from which a following
                // relative command is measured.
                current = subpathStart;
                trailingComma = false;
                previous = PreviousPathSegment::Other;
                break;
            }
            repeated = command;
        }
        // Data that ends on a comma, such as "M0 0,", is rejected although its segments have been
        // emitted.
        return !trailingComma;
    }
}
