// Web font files (TrueType, OpenType, WOFF, WOFF2) through the decoder that checks and rebuilds each
// before the system's font engine sees it.
#include "FuzzInput.h"

#include "browser/fonts/FontTables.h"
#include "core/Exception.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        core::Array<uint8_t> out;
        browser::fonts::WebFontDecoder(data, size, "Fuzzed", out);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
