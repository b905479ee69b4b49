/*
 * Two scanning templates carry the public functions, which differ only in the predicate they pass
 * in. One copies the accepted code points into a new string, the other stops at the first match
 * and allocates nothing.
 */
#include "browser/text/TextFilters.h"

#include "browser/text/UnicodeProperties.h"
#include "browser/text/Utf8Lenient.h"

namespace browser::text
{
    namespace
    {
        // Calls keep(codePoint) for every code point and copies the bytes of those it keeps.
        template <typename Keep>
        core::String CopyKeeping(core::StringView text, Keep keep)
        {
            core::String out;
            const char* cursor = text.Begin();
            const char* const end = text.End();
            while (cursor < end)
            {
                uint32_t length = 1;
                const uint32_t codePoint = DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length);
                // The source bytes are copied as they stand, not re-encoded, so a malformed byte
                // that is kept comes out unchanged.
                if (keep(codePoint))
                    out.AppendView(core::StringView(cursor, cursor + length));
                cursor += length;
            }
            return out;
        }

        // The test is not called for bytes 0x20 to 0x7E, so this suits only predicates that are
        // false for them.
        template <typename Test>
        bool AnyCodePoint(core::StringView text, Test test) noexcept
        {
            const char* cursor = text.Begin();
            const char* const end = text.End();
            while (cursor < end)
            {
                // 0x7F is left out of the shortcut because IsRemovedControl accepts it; bytes from
                // 0x80 up need decoding first.
                const uint8_t lead = static_cast<uint8_t>(*cursor);
                // Printable ASCII is neither a control nor ignorable.
                if (lead >= 0x20 && lead < 0x7F)
                {
                    ++cursor;
                    continue;
                }
                uint32_t length = 1;
                if (test(DecodeUtf8Lenient(cursor, uint64_t(end - cursor), length)))
                    return true;
                cursor += length;
            }
            return false;
        }
    }

    bool IsRemovedControl(uint32_t c) noexcept
    {
        return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
    }

    bool HasDefaultIgnorables(core::StringView text) noexcept
    {
        return AnyCodePoint(text, IsDefaultIgnorable);
    }

    core::String RemoveDefaultIgnorables(core::StringView text)
    {
        return CopyKeeping(text, [](uint32_t c) { return !IsDefaultIgnorable(c); });
    }

    bool HasControlCharacters(core::StringView text) noexcept
    {
        return AnyCodePoint(text, IsRemovedControl);
    }

    bool HasControlsOrDefaultIgnorables(core::StringView text) noexcept
    {
        return AnyCodePoint(text, [](uint32_t c) { return IsRemovedControl(c) || IsDefaultIgnorable(c); });
    }

    core::String RemoveControlCharacters(core::StringView text, uint64_t& removed)
    {
        // The count starts afresh on each call, so a caller adding up several texts must keep its
        // own sum.
        removed = 0;
        // CopyKeeping takes the lambda by value, but the captured reference still counts into the
        // caller's variable.
        return CopyKeeping(text, [&removed](uint32_t c) {
            if (!IsRemovedControl(c))
                return true;
            ++removed;
            return false;
        });
    }
}
