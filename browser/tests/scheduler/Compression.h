// Compressed samples for the content-decoding tests: gzip, zlib and raw
// deflate made with zlib, and Brotli either from the base library's sample
// files or as "stored" meta-blocks (uncompressed data in a valid stream).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace compression
{
    using Bytes = std::string;

    // windowBits: 15 zlib wrapper, -15 raw deflate, 31 gzip.
    inline Bytes Deflate(const Bytes& input, int windowBits, int level = 6)
    {
        z_stream stream = {};
        if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return Bytes();
        Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }

    inline Bytes Gzip(const Bytes& input) { return Deflate(input, 31); }
    inline Bytes Zlib(const Bytes& input) { return Deflate(input, 15); }
    inline Bytes RawDeflate(const Bytes& input) { return Deflate(input, -15); }

    // A gzip member with every optional header field: extra field, name,
    // comment and header CRC (not checked by readers of ours).
    inline Bytes GzipWithAllFields(const Bytes& input)
    {
        Bytes out = {char(31), char(139), char(8), char(4 | 8 | 16 | 2), 0, 0, 0, 0, 0, char(3)};
        const Bytes extra = "XY\x04\x00" "abcd";
        out += char(extra.size() & 0xFF);
        out += char(extra.size() >> 8);
        out += extra;
        out += std::string("name.txt") + '\0';
        out += std::string("a comment") + '\0';
        out += "\x12\x34";
        out += RawDeflate(input);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
        for (int i = 0; i < 4; ++i)
            out += char((crc >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i)
            out += char((input.size() >> (8 * i)) & 0xFF);
        return out;
    }

    // A valid Brotli stream (window 2^16) that holds the input in
    // uncompressed meta-blocks of at most 65536 bytes.
    inline Bytes BrotliStored(const Bytes& input)
    {
        Bytes out;
        uint64_t bits = 0;
        int count = 0;
        auto put = [&](uint64_t value, int n) {
            bits |= value << count;
            count += n;
            while (count >= 8)
            {
                out += char(bits & 0xFF);
                bits >>= 8;
                count -= 8;
            }
        };
        auto align = [&] {
            if (count > 0)
                put(0, 8 - count);
        };
        put(0, 1);  // WBITS 16
        for (size_t at = 0; at < input.size(); at += 65536)
        {
            const size_t length = input.size() - at < 65536 ? input.size() - at : 65536;
            put(0, 1);               // ISLAST
            put(0, 2);               // MNIBBLES 4
            put(length - 1, 16);     // MLEN - 1
            put(1, 1);               // ISUNCOMPRESSED
            align();
            out += input.substr(at, length);
        }
        put(1, 1);  // ISLAST
        put(1, 1);  // ISLASTEMPTY
        align();
        return out;
    }

    // A file of the base library's Brotli samples (core/tests/data/brotli),
    // from the test's working folder; empty when it cannot be read.
    inline Bytes BrotliSample(const char* name)
    {
        const std::string path = std::string("../../core/tests/data/brotli/") + name;
        Bytes bytes;
        if (FILE* file = std::fopen(path.c_str(), "rb"))
        {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                bytes.append(buffer, n);
            std::fclose(file);
        }
        return bytes;
    }

    // Text that compresses well but not trivially.
    inline Bytes SampleText(size_t size)
    {
        Bytes text;
        uint64_t state = 88172645463325252ull;
        static const char* const words[] = {"network ", "request ", "scheduler ", "body ", "chunk ", "header ",
                                            "coding ",  "stream ",  "window ",    "the ",  "of ",    "and "};
        while (text.size() < size)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            text += words[state % 12];
            if (state % 17 == 0)
                text += std::to_string(state % 1000) + "\n";
        }
        text.resize(size);
        return text;
    }
}
