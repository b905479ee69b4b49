/*
 * Decodes a whole Brotli stream by calling the base library's decoder in a loop, enlarging the
 * output buffer whenever it is full and turning the decoder's own exceptions into false.
 */
#include "browser/fonts/BrotliDecoder.h"

#include "core/brotli/BrotliDecoder.h"
#include "core/Exception.h"

namespace browser::fonts
{
    bool BrotliDecoder::Decode(const uint8_t* data, uint64_t length, uint64_t outputLimit, core::Array<uint8_t>& out)
    {
        out.Clear();
        core::brotli::BrotliDecoder decoder;
        // One byte of room past the limit shows a stream that would overrun it.
        const uint64_t ceiling = outputLimit + 1;
        uint64_t taken = 0;
        uint64_t produced = 0;
        try
        {
            while (!decoder.IsFinished())
            {
                if (produced == out.Count())
                {
                    if (produced == ceiling)
                        return false;
                    // The buffer starts at 64 KiB and doubles up to the ceiling: a limit of 100000
                    // gives sizes of 65536, then 100001.
                    uint64_t grown = produced < 65536 ? 65536 : produced * 2;
                    if (grown > ceiling)
                        grown = ceiling;
                    out.Resize(grown);
                }
                uint64_t in = length - taken;
                uint64_t room = out.Count() - produced;
                decoder.Decompress(data + taken, in, out.Data() + produced, room);
                taken += in;
                produced += room;
                // The input is used up and the decoder wants more, so the stream is cut short;
                // without this test the loop would not end.
                if (!decoder.IsFinished() && decoder.NeededInput() && taken == length)
                    return false;
            }
        }
        catch (const core::brotli::Exception&)
        {
            out.Resize(produced);
            return false;
        }
        out.Resize(produced);
        return produced <= outputLimit;
    }
}
