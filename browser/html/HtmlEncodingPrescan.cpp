/*
 * Walks the first 1024 bytes once, stepping over comments and stopping at each meta tag, where
 * each occurrence of the word "charset" is tried until one yields a value. The helpers take
 * explicit end pointers and check them before reading, so the bytes need no terminating NUL. The
 * search is bounded by the tag, and the tag by the 1024-byte window.
 */
#include "browser/html/HtmlEncodingPrescan.h"

namespace browser
{
    namespace
    {
        bool IsPrescanWhitespace(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

        char PrescanLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

        // The word must be given in lower case, since only the text is lowered. Text that runs out
        // before the word does is no match.
        bool StartsWithIgnoringCase(const char* at, const char* end, const char* word) noexcept
        {
            for (; *word != 0; ++word, ++at)
                if (at >= end || PrescanLower(*at) != *word)
                    return false;
            return true;
        }

        // The charset value that starts at the word "charset" at r, or an empty view.
        core::StringView CharsetValueAt(const char* r, const char* tagEnd) noexcept
        {
            // The caller has matched all seven letters of "charset" before tagEnd, so r + 7 is at
            // most tagEnd.
            const char* p = r + 7;
            while (p < tagEnd && IsPrescanWhitespace(*p))
                ++p;
            if (p >= tagEnd || *p != '=')
                return core::StringView();
            ++p;
            while (p < tagEnd && IsPrescanWhitespace(*p))
                ++p;
            if (p >= tagEnd)
                return core::StringView();
            // The opening quote is optional and either quote ends the value, so charset="utf-8"
            // and content="text/html; charset=utf-8" both give utf-8.
            if (*p == '"' || *p == '\'')
                ++p;
            const char* start = p;
            while (p < tagEnd && !IsPrescanWhitespace(*p) && *p != '"' && *p != '\'' && *p != '/' && *p != ';' && *p != '>')
                ++p;
            return core::StringView(start, p);
        }
    }

    core::String HtmlEncodingPrescan(const char* bytes, uint64_t count)
    {
        const char* const end = bytes + (count < 1024 ? count : 1024);
        const char* p = bytes;
        while (p < end)
        {
            const uint64_t remaining = static_cast<uint64_t>(end - p);
            if (remaining > 3 && p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-')
            {
                const char* close = nullptr;
                for (const char* q = p + 4; q + 3 <= end; ++q)
                    if (q[0] == '-' && q[1] == '-' && q[2] == '>')
                    {
                        close = q;
                        break;
                    }
                // A comment left open within the window swallows the rest of it, so no later meta
                // tag counts.
                if (close == nullptr)
                    return core::String();
                p = close;
                continue;
            }
            // More than five bytes must remain because p[5] is read. That byte keeps a longer name
            // such as <metadata> from matching.
            if (remaining > 5 && StartsWithIgnoringCase(p, end, "<meta") && (IsPrescanWhitespace(p[5]) || p[5] == '/'))
            {
                const char* tagEnd = p + 5;
                while (tagEnd < end && *tagEnd != '>')
                    ++tagEnd;
                for (const char* r = p + 5; tagEnd - r >= 7; ++r)
                {
                    if (!StartsWithIgnoringCase(r, tagEnd, "charset"))
                        continue;
                    const core::StringView value = CharsetValueAt(r, tagEnd);
                    // An empty value, as from charset="" or from the word without an equals sign,
                    // does not end the search: a later "charset" in the same tag is still tried.
                    if (!value.IsEmpty())
                        return core::String(value);
                }
                p = tagEnd;
                continue;
            }
            ++p;
        }
        return core::String();
    }
}
