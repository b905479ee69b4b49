// A URL against a base, as every link, fetch and new URL() parses one: the input before the first NUL
// against the part after it (parsed first as the base), then serialised and read back; the parse is
// also made by the parser's states alone, which must agree.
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
        const bool parsed = browser::URL::Parse(input, haveBase ? &base : nullptr, &url);
        // The common forms' shortcut gives what the parser's states give.
        browser::URL full;
        if (browser::URL::ParseWithFullParser(input, haveBase ? &base : nullptr, &full) != parsed ||
            (parsed && !(url == full)))
            __builtin_trap();
        if (parsed)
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
