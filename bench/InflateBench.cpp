// The inflate decoder against zlib's inflate on a 20 MB mix of text, the
// filtered rows of a PNG picture (what IDAT chunks hold) and binary records,
// compressed by zlib at its default level. Both decoders run in one call
// over the whole buffer, and again in pieces as a stream reader feeds them.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] inflate
#include "bench/Bench.h"
#include "core/CRC.h"
#include "core/deflate/Inflater.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;
    using Bytes = std::vector<uint8_t>;

    // Extends out by exactly size bytes. The generator state is the caller's, so successive calls
    // continue one random sequence and do not repeat the same words.
    void AppendText(Bytes& out, size_t size, uint64_t& state)
    {
        static const char* const words[] = {
            "the ",     "of ",      "and ",     "to ",      "in ",      "browser ", "window ",  "page ",
            "element ", "style ",   "layout ",  "text, ",   "which ",   "with ",    "for ",     "that ",
            "<div class=\"item\">", "</div>\n", "<span>", "</span> ", "function ", "return ", "var ",
            "= ",       "; ",       "{\n",      "}\n",      "\"name\": ", "42, ",    "value ",   ".\n",      "a "};
        const size_t end = out.size() + size;
        while (out.size() < end)
        {
            const char* w = words[Random64(state) % (sizeof words / sizeof words[0])];
            out.insert(out.end(), w, w + std::strlen(w));
        }
        // The last word usually overshoots and is cut here: for a size of 10, two draws of
        // "browser " make 16 bytes and leave "browser br".
        out.resize(end);
    }

    // Rows of an RGB picture with smooth areas, edges and sensor noise,
    // filtered as a PNG encoder would (Sub, Up, Average, Paeth in turn).
    void AppendPicture(Bytes& out, size_t size, uint64_t& state)
    {
        const size_t width = 1024, bpp = 3, stride = width * bpp;
        // The row above the first one counts as zeros, which is what PNG prescribes for the Up,
        // Average and Paeth filters.
        Bytes previous(stride, 0), row(stride);
        const size_t end = out.size() + size;
        for (size_t y = 0; out.size() < end; ++y)
        {
            for (size_t x = 0; x < width; ++x)
            {
                // One draw serves a whole pixel: channel c takes its noise from the lowest two
                // bits of byte c.
                const uint64_t r = Random64(state);
                const bool sky = y % 600 < 200;
                // Cells of 96 x 64 pixels, one in five of them a flat block, shifted by one cell
                // from one band of rows to the next. In the top band the cells starting at x = 0
                // and x = 480 are blocks.
                const bool block = ((x / 96) + (y / 64)) % 5 == 0;
                for (size_t c = 0; c < bpp; ++c)
                {
                    // The sky stays between 120 and 249, rising by one every 4 rows and starting
                    // over after 200, while the last case is a diagonal gradient that jumps from
                    // 255 back to 0.
                    int v = sky ? static_cast<int>(120 + c * 40 + y % 200 / 4)
                                : block ? static_cast<int>(30 + c * 70)
                                        : static_cast<int>((x * (c + 1) + y * 2) / 3 % 256);
                    // The noise is -1 to 2. The cast below wraps where the gradient is at its
                    // ends: 0 - 1 is stored as 255, and 255 + 2 as 1.
                    v += static_cast<int>((r >> (c * 8)) & 3) - 1;
                    row[x * bpp + c] = static_cast<uint8_t>(v);
                }
            }
            // PNG puts the filter number in front of each row, so a row takes 3073 bytes of
            // output: 1 + 1024 * 3. Row 0 gets 1, row 3 gets 4, row 4 gets 1 again.
            const uint8_t filter = static_cast<uint8_t>(1 + y % 4);
            out.push_back(filter);
            for (size_t i = 0; i < stride; ++i)
            {
                // a, b and c are the bytes to the left, above, and above left, taken from
                // unfiltered rows. Left means bpp bytes back, the same channel of the previous
                // pixel, and counts as 0 in the first pixel.
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = previous[i];
                const int c = i >= bpp ? previous[i - bpp] : 0;
                int predicted = 0;
                switch (filter)
                {
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                default:
                {
                    // Paeth picks the neighbour nearest to a + b - c, with ties going to a, then
                    // b. For a = 100, b = 120, c = 110 the estimate is 110, the distances are 10,
                    // 10 and 0, and c is chosen.
                    const int p = a + b - c;
                    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                }
                }
                // The difference is kept modulo 256, which a decoder undoes by adding: 5 - 250 is
                // stored as 11, and 250 + 11 wraps back to 5.
                out.push_back(static_cast<uint8_t>(row[i] - predicted));
            }
            // The finished row becomes the row above. The old buffer now in row needs no clearing,
            // as the next pass overwrites its whole stride.
            previous.swap(row);
        }
        out.resize(end);
    }

    // Executable-like records: counters, small fields, zero padding and
    // stretches of incompressible bytes.
    void AppendBinary(Bytes& out, size_t size, uint64_t& state)
    {
        const size_t end = out.size() + size;
        // The counter grows by 4 to 15 per record and is written little-endian, so neighbouring
        // records mostly share their upper bytes and give the compressor short matches.
        uint32_t counter = 0x401000;
        while (out.size() < end)
        {
            const uint64_t r = Random64(state);
            switch (r % 8)
            {
            case 0:
                for (int i = 0; i < 24; ++i)
                    out.push_back(static_cast<uint8_t>(Random64(state)));
                break;
            case 1:
                // Between 8 and 127 zeros. The length uses bits above the three that chose the
                // case, so it does not depend on that choice.
                out.insert(out.end(), 8 + (r >> 8) % 120, 0);
                break;
            default:
                counter += static_cast<uint32_t>(4 + (r >> 8) % 12);
                out.push_back(static_cast<uint8_t>(0xE8 + (r >> 20) % 3));
                for (int i = 0; i < 4; ++i)
                    out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
                out.push_back(static_cast<uint8_t>((r >> 16) % 16));
                out.push_back(0);
                out.push_back(static_cast<uint8_t>((r >> 24) & 0x0F));
                break;
            }
        }
        out.resize(end);
    }

    // Cuts total into twentieths, in the repeating order text, picture, binary, text, picture. A
    // remainder becomes one more short piece: 4 MiB gives 20 pieces of 209,715 bytes and a last
    // one of 4. total must be at least 20, as a piece of 0 bytes would not advance the loop.
    Bytes MakeMix(size_t total)
    {
        Bytes data;
        data.reserve(total);
        uint64_t state = 0x243F6A8885A308D3ull;
        const size_t piece = total / 20;
        for (int i = 0; data.size() < total; ++i)
        {
            const size_t n = std::min(piece, total - data.size());
            switch (i % 5)
            {
            case 0:
            case 3: AppendText(data, n, state); break;
            case 1:
            case 4: AppendPicture(data, n, state); break;
            default: AppendBinary(data, n, state); break;
            }
        }
        return data;
    }

    // Negative window bits select a raw deflate stream with a 32 KB window, without the zlib
    // header and checksum. The two decoders below are set up for that same form.
    Bytes Deflate(const Bytes& data)
    {
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // With room for deflateBound bytes a single deflate call with Z_FINISH can complete, so no
        // output loop is needed. The bound depends on the settings, hence the call after
        // deflateInit2.
        Bytes out(deflateBound(&z, data.size()));
        z.next_in = const_cast<Bytef*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

    // Decodes with pieces of at most inPiece input bytes and outPiece bytes of
    // room; returns the bytes produced.
    uint64_t OursInPieces(const Bytes& stream, uint8_t* out, uint64_t outSize, uint64_t inPiece, uint64_t outPiece)
    {
        core::deflate::Inflater inflater(32768);
        uint64_t inPos = 0, outPos = 0;
        while (!inflater.Finish())
        {
            // These two are offers going into Decompress, and the positions then advance by what
            // they hold after the call. They are set afresh on every pass, so input left over is
            // offered again.
            uint64_t inLength = std::min(inPiece, stream.size() - inPos);
            uint64_t outLength = std::min(outPiece, outSize - outPos);
            inflater.Decompress(stream.data() + inPos, inLength, out + outPos, outLength);
            inPos += inLength;
            outPos += outLength;
            // With neither input nor output moving, the stream is cut short or out is full.
            // Leaving here avoids an endless loop, and the short count returned shows up in the
            // caller's length check.
            if (inLength == 0 && outLength == 0)
                break;
        }
        return outPos;
    }

    uint64_t ZlibInPieces(const Bytes& stream, uint8_t* out, uint64_t outSize, uint64_t inPiece, uint64_t outPiece)
    {
        z_stream z{};
        inflateInit2(&z, -15);
        uint64_t inPos = 0, outPos = 0;
        for (;;)
        {
            const uint64_t inLength = std::min(inPiece, stream.size() - inPos);
            const uint64_t outLength = std::min(outPiece, outSize - outPos);
            z.next_in = const_cast<Bytef*>(stream.data() + inPos);
            z.avail_in = static_cast<uInt>(inLength);
            z.next_out = out + outPos;
            z.avail_out = static_cast<uInt>(outLength);
            const int result = inflate(&z, Z_NO_FLUSH);
            // zlib leaves the unused amounts in avail_in and avail_out: if 16,384 bytes were
            // offered and 1,000 remain, inPos moves on by 15,384.
            inPos += inLength - z.avail_in;
            outPos += outLength - z.avail_out;
            // Z_STREAM_END is the normal way out. Errors leave here too, including Z_BUF_ERROR
            // when a call can make no progress, so the loop ends on a truncated stream as well.
            if (result != Z_OK)
                break;
        }
        inflateEnd(&z);
        return outPos;
    }

    void RunInflate(bool quick)
    {
        const size_t total = quick ? (size_t(4) << 20) : (size_t(20) << 20);
        const Bytes data = MakeMix(total);
        const Bytes stream = Deflate(data);
        std::printf("inflate: %zu bytes of text, picture rows and binary, deflated to %zu bytes (%.1f %%)\n", data.size(),
                    stream.size(), 100.0 * static_cast<double>(stream.size()) / static_cast<double>(data.size()));
        Bytes out(data.size());
        // A checksum taken once from the source stands in for a byte comparison with both
        // decoders' output.
        const uint32_t expected = core::CRC::Compute(data.data(), data.size());

        struct Shape
        {
            const char* what;
            // The first shape's limit, ~0 >> 9, is 2^55 - 1, far above both buffer sizes, so
            // std::min picks the whole remainder and one call gets everything.
            uint64_t inPiece, outPiece;
        } shapes[] = {
            {"inflate mix, one call", ~uint64_t(0) >> 9, ~uint64_t(0) >> 9},
            {"inflate mix, 16 KB in / 64 KB out", 16384, 65536},
            {"inflate mix, 4 KB in / 4 KB out", 4096, 4096},
        };
        for (const Shape& shape : shapes)
        {
            uint64_t produced = 0;
            const double ours = Seconds([&] {
                produced = OursInPieces(stream, out.data(), out.size(), shape.inPiece, shape.outPiece);
                g_sink = produced;
            });
            // Checked outside the timed part. The length is compared as well, since out has its
            // full size however little was decoded.
            if (produced != data.size() || core::CRC::Compute(out.data(), out.size()) != expected)
                std::printf("  core::deflate::Inflater produced wrong output!\n");
            // out still holds our decoder's result; without clearing it, zlib could pass the
            // checksum on bytes it had not written.
            std::memset(out.data(), 0, out.size());
            const double theirs = Seconds([&] {
                produced = ZlibInPieces(stream, out.data(), out.size(), shape.inPiece, shape.outPiece);
                g_sink = produced;
            });
            if (produced != data.size() || core::CRC::Compute(out.data(), out.size()) != expected)
                std::printf("  zlib produced wrong output!\n");
            Report(shape.what, "core::deflate::Inflater", ours, "zlib inflate", theirs);
        }
    }
}

VESKARIND_BENCH("inflate", RunInflate);
