// Compressed response bodies (inflate, gzip and Brotli) through the decoder a fetch runs them
// through: the first byte picks the Content-Encoding, the rest is the body, fed in chunks whose
// sizes come from that byte too, so that every stage meets every boundary.
#include "FuzzInput.h"

#include "browser/net/ContentDecoder.h"
#include "core/Exception.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const codings[] = {"gzip", "deflate", "br", "gzip, br", "x-gzip", "deflate, gzip"};
    const char* coding = codings[(data[0] & 7) % (sizeof codings / sizeof codings[0])];
    const uint64_t chunk = (data[0] >> 3) == 0 ? size : (data[0] >> 3) * 7u;
    try
    {
        browser::ContentDecoder decoder;
        if (!decoder.Start(coding))
            __builtin_trap(); // every coding listed is one we have
        core::Array<uint8_t> out;
        bool ok = true;
        for (uint64_t at = 1; ok && at < size; at += chunk)
        {
            const uint64_t n = size - at < chunk ? size - at : chunk;
            ok = decoder.Decode(data + at, n, out);
        }
        if (ok)
            decoder.Finish(out);
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
