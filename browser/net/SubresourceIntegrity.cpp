/*
 * Checks a resource's bytes against the digests listed in an integrity metadata string.
 * MatchesIntegrity parses the string into items, hashes the bytes once with the strongest
 * algorithm listed, and compares the Base64 text with the items of that algorithm. Metadata that
 * yields no item, being empty or naming only unknown algorithms, imposes no check, so the bytes
 * pass. No state is kept between calls.
 */
#include "browser/net/SubresourceIntegrity.h"

#include "browser/crypto/SHA.h"
#include "core/Base64.h"

namespace browser
{
    namespace
    {
        bool IsIntegritySpace(char c) noexcept { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

        // The second argument must already be lowercase and end in a zero, as only the text's A-Z
        // are folded. The final length test rejects longer text such as "sha2567".
        bool EqualsLowered(core::StringView text, const char* lower) noexcept
        {
            uint64_t i = 0;
            for (; lower[i] != 0; ++i)
            {
                if (i >= text.Length())
                    return false;
                char c = text[i];
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
                if (c != lower[i])
                    return false;
            }
            return i == text.Length();
        }

        // The codes rise with strength because MatchesIntegrity picks the strongest by comparing
        // them; 0 makes the parser skip the item.
        uint8_t AlgorithmOf(core::StringView name) noexcept
        {
            if (EqualsLowered(name, "sha256"))
                return 1;
            if (EqualsLowered(name, "sha384"))
                return 2;
            if (EqualsLowered(name, "sha512"))
                return 3;
            return 0;
        }

        core::String Digest(uint8_t algorithm, const void* bytes, uint64_t length)
        {
            uint8_t digest[64];
            uint32_t size = 0;
            if (algorithm == 1)
            {
                crypto::Sha256Context context;
                context.Init();
                context.Update(bytes, length);
                context.Final(digest);
                size = 32;
            }
            else
            {
                crypto::Sha512Context context;
                // SHA-384 is SHA-512 with other starting values and its result cut to 48 bytes, so
                // one context type serves both.
                if (algorithm == 2)
                    context.Init384();
                else
                    context.Init();
                context.Update(bytes, length);
                size = algorithm == 2 ? 48 : 64;
                context.Final(digest, size);
            }
            return core::Base64::Encode(digest, size);
        }
    }

    core::Array<IntegrityItem> ParseIntegrityMetadata(core::StringView metadata)
    {
        core::Array<IntegrityItem> items;
        const char* cursor = metadata.Begin();
        const char* const end = metadata.End();
        while (cursor != end)
        {
            while (cursor != end && IsIntegritySpace(*cursor))
                ++cursor;
            const char* start = cursor;
            while (cursor != end && !IsIntegritySpace(*cursor))
                ++cursor;
            // Happens only after trailing whitespace, when the cursor is already at the end and
            // the loop stops.
            if (start == cursor)
                continue;
            // "alg-value?options": the options are not read.
            const char* expressionEnd = start;
            while (expressionEnd != cursor && *expressionEnd != '?')
                ++expressionEnd;
            const char* dash = start;
            while (dash != expressionEnd && *dash != '-')
                ++dash;
            const uint8_t algorithm = AlgorithmOf(core::StringView(start, dash));
            if (algorithm == 0)
                continue;
            IntegrityItem item;
            item.algorithm = algorithm;
            // Without a dash, as in "sha256", the item is kept with an empty value: it can match
            // no digest, yet it still counts as metadata.
            if (dash != expressionEnd)
            {
                // A second dash ends the value, so "sha384-AbC-x?y" gives "AbC".
                const char* valueEnd = dash + 1;
                while (valueEnd != expressionEnd && *valueEnd != '-')
                    ++valueEnd;
                item.value = core::String(core::StringView(dash + 1, valueEnd));
            }
            items.PushBack(static_cast<IntegrityItem&&>(item));
        }
        return items;
    }

    bool MatchesIntegrity(core::StringView metadata, const void* bytes, uint64_t length)
    {
        const core::Array<IntegrityItem> items = ParseIntegrityMetadata(metadata);
        if (items.IsEmpty())
            return true;
        uint8_t strongest = 0;
        for (const IntegrityItem& item : items)
            if (item.algorithm > strongest)
                strongest = item.algorithm;
        const core::String actual = Digest(strongest, bytes, length);
        // Items of the strongest algorithm are alternatives and one match is enough. Weaker ones
        // are ignored: beside a sha512 item, a correct sha256 digest cannot make the check pass.
        for (const IntegrityItem& item : items)
            if (item.algorithm == strongest && item.value.View() == actual.View())
                return true;
        return false;
    }
}
