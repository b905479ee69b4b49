#pragma once

// Text for the console or a redirected standard stream. The stream's
// operating-system handle is written directly, bypassing the C run-time's
// buffer: a console gets UTF-16 (each malformed UTF-8 piece as U+FFFD), a
// file or pipe the UTF-8 bytes unchanged. Write errors are ignored.

#include "core/String.h"

#include <cstdint>
#include <cstdio>

namespace core
{
    // Writes the text with one system write. Always returns 0.
    int WriteConsoleText(std::FILE* stream, TStringView<UTF8> text);

    // Writes the text word by word as a block at most lineWidth code points
    // wide that starts at the console cursor's column and keeps that column as
    // its indent. Without a console (standard output redirected) the text is
    // written unchanged. A lineWidth of 0 is taken as 1.
    void WriteWrappedText(std::FILE* stream, uint32_t lineWidth, TStringView<UTF8> text);

    // The text WriteWrappedText writes for a console consoleWidth cells wide
    // with the cursor at column indent: words (pieces between spaces) joined
    // by one space while they fit in lineWidth code points; a line is ended
    // by "\n" (left out when the line filled the console's row exactly) and
    // the indent in spaces; a word longer than a line is cut. No line break
    // follows the last word.
    TString<UTF8> WrapText(TStringView<UTF8> text, uint32_t lineWidth, uint32_t consoleWidth, uint32_t indent);
}
