#pragma once

// What the whole-file readers share: a stream's remaining bytes in memory, and the length of the
// ID3v2 tag that leads some FLAC and ADTS files.
//
// ReadRemainingBytes reads from the stream's position to its end, in one read when the stream
// knows its length, else in pieces of 64 KiB; it throws what the stream throws and
// core::OutOfMemory. LeadingID3v2Length never fails.

#include "core/Array.h"
#include "core/Stream.h"

#include <cstdint>

namespace vyr::audio
{
    core::Array<uint8_t> ReadRemainingBytes(core::Stream& stream);

    // The bytes an ID3v2 tag at the start of data takes (its header, body and footer), at most
    // size; 0 when data does not begin with one. The size bytes are read seven bits each.
    uint64_t LeadingID3v2Length(const uint8_t* data, uint64_t size) noexcept;
}
