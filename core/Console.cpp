/*
 * Writes UTF-8 text straight to a stream's system handle and lays text out as an indented block at
 * the console cursor. WriteWrappedText asks standard output for its width and cursor column, hands
 * both to WrapText, which makes no system calls, and passes the result to WriteConsoleText. That
 * function picks UTF-16 or raw bytes by the kind of handle and sends them in bounded pieces.
 * Widths are counted in code points throughout, and no state is kept between calls.
 */
#include "core/Console.h"

#include "core/Array.h"
#include "core/WideString.h"

#include "core/Windows.h"

#include <io.h>

namespace core
{
    namespace
    {
        // One system call takes at most a DWORD of units or bytes; a larger
        // text goes in several pieces.
        constexpr uint64_t MaxPiece = 0x40000000;

        void WriteUnits(HANDLE handle, const wchar_t* units, uint64_t count)
        {
            while (count != 0)
            {
                // Stepping back for a surrogate happens only when piece is MaxPiece, so piece
                // never drops to 0 and each pass makes progress.
                uint64_t piece = count < MaxPiece ? count : MaxPiece;
                // Never split a surrogate pair between two writes.
                if (piece < count && units[piece - 1] >= 0xD800 && units[piece - 1] <= 0xDBFF)
                    --piece;
                WriteConsoleW(handle, units, static_cast<DWORD>(piece), nullptr, nullptr);
                units += piece;
                count -= piece;
            }
        }

        void WriteBytes(HANDLE handle, const char* bytes, uint64_t count)
        {
            while (count != 0)
            {
                const uint64_t piece = count < MaxPiece ? count : MaxPiece;
                DWORD written = 0;
                WriteFile(handle, bytes, static_cast<DWORD>(piece), &written, nullptr);
                // Advances by the piece requested, whatever the call reported, so the loop ends
                // even when each write fails.
                bytes += piece;
                count -= piece;
            }
        }

        // Moves the cursor past count code points (or to the end).
        const char* SkipCodePoints(const char* cursor, const char* end, uint64_t count) noexcept
        {
            for (; count != 0 && cursor < end; --count)
                Utf8::NextBounded(cursor, end);
            return cursor;
        }

        // Steps with the same decoder call as SkipCodePoints, so a count above the width means
        // that a cut after width code points falls inside the text.
        uint64_t CodePoints(TStringView<UTF8> text) noexcept
        {
            uint64_t count = 0;
            const char* cursor = text.Begin();
            while (cursor < text.End())
            {
                Utf8::NextBounded(cursor, text.End());
                ++count;
            }
            return count;
        }

        void AppendSpaces(TString<UTF8>& out, uint64_t count)
        {
            static constexpr char Spaces[] = "                                ";
            constexpr uint64_t Chunk = sizeof(Spaces) - 1;
            // Stops with 1 to Chunk spaces left, or 0 when count was 0, so the last append never
            // reads past Spaces.
            for (; count > Chunk; count -= Chunk)
                out.AppendView(TStringView<UTF8>(Spaces, Spaces + Chunk));
            out.AppendView(TStringView<UTF8>(Spaces, Spaces + count));
        }
    }

    int WriteConsoleText(std::FILE* stream, TStringView<UTF8> text)
    {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode = 0;
        // The call succeeds only for a console handle, so it serves as the test; the mode itself
        // is not used.
        if (GetConsoleMode(handle, &mode))
        {
            const WideString wide = Utf8ToWide(text);
            WriteUnits(handle, wide.Data(), wide.Length());
        }
        else
        {
            WriteBytes(handle, text.Begin(), text.Length());
        }
        return 0;
    }

    // With lineWidth 5, indent 2 and consoleWidth 80, "ab cd efghijk" gives "ab cd", then "efghi"
    // and "jk" on lines of their own, each after a "\n" and two spaces.
    TString<UTF8> WrapText(TStringView<UTF8> text, uint32_t lineWidth, uint32_t consoleWidth, uint32_t indent)
    {
        // A width of 0 could never take a code point; one per line is the
        // narrowest layout there is.
        const uint64_t width = lineWidth == 0 ? 1 : lineWidth;
        TString<UTF8> out;
        // Ends the line whose last column is lastColumn: a line that filled
        // the console's row has already moved the cursor to the next one.
        auto endLine = [&](uint64_t lastColumn) {
            if (lastColumn != consoleWidth)
                out.AppendView("\n"_sv);
            AppendSpaces(out, indent);
        };

        const Array<TString<UTF8>> words = TString<UTF8>(text).SplitAtSpaces();
        // Code points on the current line without the indent; 0 means that no word stands there
        // yet, so no space or line end is due before the next one.
        uint64_t used = 0;
        for (const TString<UTF8>& word : words)
        {
            TStringView<UTF8> rest = word.View();
            for (;;)
            {
                const uint64_t n = CodePoints(rest);
                if (n > width)
                {
                    // Longer than a whole line: cut after width code points
                    // and go on with the rest as the next word.
                    if (used > 0)
                        endLine(used + indent);
                    const char* cut = SkipCodePoints(rest.Begin(), rest.End(), width);
                    out.AppendView(TStringView<UTF8>(rest.Begin(), cut));
                    endLine(width + indent);
                    used = 0;
                    // Never empty, since n was above width. Ten code points at width 5 are cut
                    // once, and the last five take the normal path below, so no blank line
                    // follows.
                    rest = TStringView<UTF8>(cut, rest.End());
                    continue;
                }
                // The 1 is the joining space: with 2 used and a width of 5, a word of 2 still fits
                // and one of 3 does not.
                if (used > 0 && used + 1 + n <= width)
                {
                    out.AppendView(" "_sv);
                    out.AppendView(rest);
                    used += 1 + n;
                }
                else if (used == 0)
                {
                    out.AppendView(rest);
                    used = n;
                }
                else
                {
                    endLine(used + indent);
                    out.AppendView(rest);
                    used = n;
                }
                break;
            }
        }
        return out;
    }

    void WriteWrappedText(std::FILE* stream, uint32_t lineWidth, TStringView<UTF8> text)
    {
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(output, &info))
        {
            WriteConsoleText(stream, text);
            return;
        }
        // A width of 0 matches no line's last column, so WrapText then ends each line with "\n".
        const uint32_t consoleWidth = info.dwSize.X > 0 ? static_cast<uint32_t>(info.dwSize.X) : 0;
        uint32_t indent = 0;
        if (GetConsoleWindow() != nullptr && GetConsoleScreenBufferInfo(output, &info) && info.dwCursorPosition.X > 0)
            indent = static_cast<uint32_t>(info.dwCursorPosition.X);
        const TString<UTF8> laidOut = WrapText(text, lineWidth, consoleWidth, indent);
        WriteConsoleText(stream, laidOut.View());
    }
}
