/*
 * Recognises the address of the downloads page and writes text as quoted literals for the script
 * that renders it. The two functions share no state and do not call each other. The address check
 * compares bytes in place, while the writer first makes a repaired copy of its input and then
 * appends to the caller's string, leaving what that string already held.
 */
#include "veskarind/DownloadsPage.h"

#include "browser/net/Encoding.h"
#include "core/Format.h"

using namespace core::literals;

namespace veskarind
{
    bool IsDownloadsPageAddress(core::StringView address)
    {
        // The constant is all lower case, so only the address needs folding. The length test that
        // follows keeps each index below within the address.
        const core::StringView page(DownloadsPageAddress);
        if (address.Length() < page.Length())
            return false;
        for (uint64_t i = 0; i < page.Length(); ++i)
        {
            char c = address[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
            if (c != page[i])
                return false;
        }
        // The equal-length test must come first: it stops the two reads after it from going one
        // past the end. A longer word such as "veskarind:downloadsx" is refused.
        return address.Length() == page.Length() || address[page.Length()] == '?' || address[page.Length()] == '#';
    }

    void AppendJSONString(core::String& out, core::StringView text)
    {
        // The copy must outlive the loop, since the run pointers point into it.
        const core::String repaired = browser::encoding::DecodeUTF8Replacing(text);
        static constexpr char Hex[] = "0123456789abcdef";
        out.AppendView("\""_sv);
        const char* run = repaired.Data();
        const char* end = repaired.Data() + repaired.Length();
        // Writes the pending unescaped bytes from run up to the given point. Each escape flushes
        // first and then moves run past itself, so a"b goes out as a, the escaped quote, then b.
        auto flush = [&](const char* upTo) {
            if (upTo > run)
                out.AppendView(core::StringView(run, upTo));
        };
        for (const char* p = run; p < end; ++p)
        {
            // Unsigned, because where char is signed the bytes of a multi-byte character would be
            // negative and pass for control characters below.
            const uint8_t byte = static_cast<uint8_t>(*p);
            if (byte == '"' || byte == '\\')
            {
                flush(p);
                out.AppendView(byte == '"' ? "\\\""_sv : "\\\\"_sv);
                run = p + 1;
            }
            else if (byte < 0x20)
            {
                flush(p);
                const char escape[6] = {'\\', 'u', '0', '0', Hex[byte >> 4], Hex[byte & 15]};
                out.AppendView(core::StringView(escape, escape + 6));
                run = p + 1;
            }
            else if (byte == 0xE2 && p + 2 < end && static_cast<uint8_t>(p[1]) == 0x80 &&
                     (static_cast<uint8_t>(p[2]) == 0xA8 || static_cast<uint8_t>(p[2]) == 0xA9))
            {
                // Line and paragraph separators end a line in older script
                // grammars, so a literal must not hold them raw.
                flush(p);
                out.AppendView(static_cast<uint8_t>(p[2]) == 0xA8 ? "\\u2028"_sv : "\\u2029"_sv);
                // The separator is three bytes long; the loop's own step covers the third.
                p += 2;
                run = p + 1;
            }
        }
        flush(end);
        out.AppendView("\""_sv);
    }
}
