/*
 * Writes JSON string literals and supplies the MIME type and timestamp for hand-written record
 * files. Both public literal functions end in the same escaping routine and differ in whether
 * malformed UTF-8 is repaired on the way. Output is appended to the caller's string, and the text
 * may be a part of that same string.
 */
#include "browser/net/UserFileText.h"

#include "browser/net/Encoding.h"
#include "browser/net/MimeType.h"
#include "browser/net/TextOutput.h"
#include "core/Exception.h"
#include "core/Windows.h"

using namespace core::literals;

namespace browser
{
    namespace
    {
        // Copies stretches of ordinary bytes in one piece and stops only at a byte that needs an
        // escape. The text must not lie inside out, which AppendLiteral sees to.
        void AppendLiteralFrom(core::String& out, core::StringView text)
        {
            static constexpr char Hex[] = "0123456789abcdef";
            const char* data = text.Data();
            const uint64_t length = text.Length();
            detail::MakeRoom(out, length + 2);
            out.AppendView("\""_sv);
            uint64_t run = 0;
            for (uint64_t i = 0; i < length; ++i)
            {
                // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be
                // negative and pass the test for control characters.
                const auto c = static_cast<uint8_t>(data[i]);
                char escape[6];
                uint64_t width;
                if (c == '"' || c == '\\')
                {
                    escape[0] = '\\';
                    escape[1] = static_cast<char>(c);
                    width = 2;
                }
                else if (c < 0x20)
                {
                    escape[0] = '\\';
                    escape[1] = 'u';
                    escape[2] = '0';
                    escape[3] = '0';
                    escape[4] = Hex[c >> 4];
                    escape[5] = Hex[c & 15];
                    width = 6;
                }
                else
                    continue;
                // Room is asked for the pending run, the escape and, with the extra 1, the closing
                // quote.
                detail::MakeRoom(out, i - run + width + 1);
                out.AppendView(core::StringView(data + run, data + i));
                out.AppendView(core::StringView(escape, escape + width));
                // The next run starts after the escaped byte, which has just been written in its
                // other form.
                run = i + 1;
            }
            detail::MakeRoom(out, length - run + 1);
            out.AppendView(core::StringView(data + run, data + length));
            out.AppendView("\""_sv);
        }

        // The test compares the text's range with the used part of out; any overlap leads to a
        // copy.
        void AppendLiteral(core::String& out, core::StringView text)
        {
            // The literal is built from the text while out grows: text inside out would move.
            if (text.Length() != 0 && text.Begin() < out.Data() + out.Length() && text.End() > out.Data())
            {
                const core::String copy(text);
                AppendLiteralFrom(out, copy);
                return;
            }
            AppendLiteralFrom(out, text);
        }
    }

    void EscapeJSONString(core::String& out, core::StringView text)
    {
        if (encoding::IsValidUTF8(text))
        {
            AppendLiteral(out, text);
            return;
        }
        // The repaired text is a string of its own, made only when the check above fails.
        core::String repaired;
        encoding::AppendUTF8Replacing(repaired, text);
        AppendLiteral(out, repaired);
    }

    core::String MimeTypeForRecord(core::StringView contentType)
    {
        // Parameters are not part of the essence: "text/html; charset=utf-8" gives "text/html".
        core::String essence = MimeType::ParseEssence(contentType);
        if (!MimeType::IsValidEssence(essence))
            return core::String();
        return essence;
    }

    int64_t CurrentUnixTimeMs()
    {
        // Computed on the first call and then reused. If the conversion throws, the static stays
        // uninitialised and the next call tries again.
        static const int64_t epoch = [] {
            SYSTEMTIME start = {};
            start.wYear = 1970;
            start.wMonth = 1;
            start.wDay = 1;
            FILETIME fileTime;
            if (!SystemTimeToFileTime(&start, &fileTime))
                throw core::InvalidArgument();
            // The high half is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined.
            return static_cast<int64_t>((uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime);
        }();
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const auto ticks = static_cast<int64_t>((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
        // A FILETIME tick is 100 ns, so 10000 make a millisecond; 25000 ticks after the epoch give
        // 2.
        return (ticks - epoch) / 10000;
    }
}

namespace browser::cookies
{
    // Goes straight to the escaping routine, without the UTF-8 check that EscapeJSONString makes
    // first.
    void AppendJSONString(core::String& out, core::StringView text) { AppendLiteral(out, text); }
}
