/*
 * Finds word boundaries by sorting single bytes into three classes and walking over runs, without
 * decoding UTF-8. The functions keep no state and share CharacterClass, so changing a class there
 * changes all of them.
 */
#include "core/TextWords.h"

#include <algorithm>

namespace core
{
    namespace
    {
        bool IsContinuationByte(char byte) noexcept { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

        // 0 whitespace, 1 word, 2 punctuation; bytes of non-ASCII code points are all word bytes.
        uint8_t CharacterClass(char c) noexcept
        {
            // Where char is signed, bytes from 0x80 up are negative and would fail the comparison
            // below without this cast.
            const uint8_t byte = static_cast<uint8_t>(c);
            if (byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ')
                return 0;
            if (byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                (byte >= 'A' && byte <= 'Z') || byte == '_')
                return 1;
            return 2;
        }

        bool IsWordByte(char c) noexcept { return CharacterClass(c) == 1; }
    }

    // In "ab, cd", offset 2 skips to 4 and ends at 6. Without a further word the result is the
    // text's length.
    uint64_t NextWordEnd(StringView text, uint64_t offset) noexcept
    {
        uint64_t i = std::min(offset, text.Length());
        while (i < text.Length() && !IsWordByte(text[i]))
            ++i;
        while (i < text.Length() && IsWordByte(text[i]))
            ++i;
        return i;
    }

    // Looks at the byte before i, so i > 0 must be tested first. In "ab, cd", offset 4 goes back
    // over ", " to 2, then to 0.
    uint64_t PreviousWordStart(StringView text, uint64_t offset) noexcept
    {
        uint64_t i = std::min(offset, text.Length());
        while (i > 0 && !IsWordByte(text[i - 1]))
            --i;
        while (i > 0 && IsWordByte(text[i - 1]))
            --i;
        return i;
    }

    // Picks an anchor byte, then widens it both ways; end is exclusive. In "ab, cd", offset 2
    // gives 0 to 2, and offset 3 gives the space, 3 to 4.
    void WordAt(StringView text, uint64_t offset, uint64_t& start, uint64_t& end) noexcept
    {
        const uint64_t length = text.Length();
        if (length == 0)
        {
            start = end = 0;
            return;
        }
        uint64_t anchor = offset;
        if (offset >= length)
        {
            anchor = length - 1;
            while (anchor > 0 && IsContinuationByte(text[anchor]))
                --anchor;
        }
        else if (offset > 0 && !IsWordByte(text[offset]) && IsWordByte(text[offset - 1]))
        {
            // Just after a word: the word is meant.
            anchor = offset - 1;
            while (anchor > 0 && IsContinuationByte(text[anchor]))
                --anchor;
        }
        // Every byte of a code point has the class of its code point, so the run can be walked by bytes.
        const uint8_t runClass = CharacterClass(text[anchor]);
        start = anchor;
        while (start > 0 && CharacterClass(text[start - 1]) == runClass)
            --start;
        end = anchor;
        while (end < length && CharacterClass(text[end]) == runClass)
            ++end;
    }
}
