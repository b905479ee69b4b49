#pragma once

// A media file appended to one of the byte-stream parsers that media elements and MediaSource
// use: the bytes arrive in two pieces split where the input's first byte says (the parsers keep
// state across appends), then the end of data. A parse error is the parser's false Append. An odd
// first byte has the parser conceal damage, as for a media element's whole file.

#include "FuzzInput.h"

#include "browser/media/ByteStreamParser.h"

namespace fuzz
{
    class CountingSink final : public browser::media::ByteStreamParser::Sink
    {
    public:
        void OnInitSegment(const browser::media::InitSegment& init) override { tracks += init.tracks.Count(); }
        void OnCodedFrame(browser::media::CodedFrame& frame) override { bytes += frame.data.Count(); }

        uint64_t tracks = 0;
        uint64_t bytes = 0;
    };

    template <typename Parser>
    int AppendMedia(const uint8_t* data, size_t size)
    {
        if (size == 0)
            return 0;
        const uint64_t split = (uint64_t(data[0]) * (size - 1)) / 255;
        const uint8_t* bytes = data + 1;
        CountingSink sink;
        Parser parser;
        if (data[0] & 1)
            parser.ConcealDamage(size - 1);
        if (parser.Append(bytes, split, &sink) && parser.Append(bytes + split, size - 1 - split, &sink))
            parser.EndOfData(&sink);
        // A reset after anything must leave the parser usable for the same bytes again.
        parser.ResetParserState(&sink);
        parser.Append(bytes, size - 1, &sink);
        return 0;
    }
}
