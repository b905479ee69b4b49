#include "browser/net/MimeType.h"

namespace browser::MimeType
{
    namespace
    {
        bool IsTrimmed(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20; }

        bool IsTokenByte(char c) noexcept
        {
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                return true;
            for (const char* s = "!#$%&'*+-.^_`|~"; *s != 0; ++s)
                if (*s == c)
                    return true;
            return false;
        }
    }

    core::String ParseEssence(core::StringView text)
    {
        const char* begin = text.Begin();
        const char* end = begin;
        while (end < text.End() && *end != ';')
            ++end;
        while (begin < end && IsTrimmed(*begin))
            ++begin;
        while (end > begin && IsTrimmed(end[-1]))
            --end;
        core::String essence(core::StringView(begin, end));
        for (char& c : essence)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        return essence;
    }

    bool IsValidEssence(core::StringView essence) noexcept
    {
        const char* slash = essence.Begin();
        while (slash < essence.End() && *slash != '/')
            ++slash;
        if (slash == essence.End() || slash == essence.Begin() || slash + 1 == essence.End())
            return false;
        for (const char* p = essence.Begin(); p < essence.End(); ++p)
            if (p != slash && !IsTokenByte(*p))
                return false;
        return true;
    }

    bool IsTextual(core::StringView essence) noexcept
    {
        const core::StringView text("text/");
        if (essence.Length() > text.Length() && core::StringView(essence.Begin(), essence.Begin() + 5).Equals(text))
        {
            if (essence.Equals(core::StringView("text/html")) || essence.Equals(core::StringView("text/xml")))
                return false;
            const core::StringView xml("+xml");
            return !(essence.Length() >= xml.Length() &&
                     core::StringView(essence.End() - xml.Length(), essence.End()).Equals(xml));
        }
        return essence.Equals(core::StringView("application/javascript")) ||
               essence.Equals(core::StringView("application/json")) ||
               essence.Equals(core::StringView("application/x-javascript"));
    }
}
