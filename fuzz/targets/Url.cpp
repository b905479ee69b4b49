// A URL against a base, as every link, fetch and new URL() parses one: the input before the first NUL
// against the part after it (parsed first as the base), then serialised and read back.
#include "FuzzInput.h"

#include "browser/net/URL.h"
#include "core/Exception.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core::StringView input, baseText;
    fuzz::SplitAtNul(fuzz::AsText(data, size), input, baseText);
    try
    {
        browser::URL base;
        const bool haveBase = !baseText.IsEmpty() && browser::URL::Parse(baseText, nullptr, &base);
        browser::URL url;
        if (browser::URL::Parse(input, haveBase ? &base : nullptr, &url))
        {
            core::String serialised = url.Serialize();
            core::String origin = url.SerializeOrigin();
            browser::URL again;
            if (!browser::URL::Parse(serialised, nullptr, &again))
                __builtin_trap(); // a serialised URL always parses again
        }
        core::StringPairArray pairs;
        browser::ParseFormURLEncoded(input, pairs);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
