// The compressor's output is checked against zlib itself: a one-shot raw
// deflate with the same settings, and zlib's raw inflate for round trips.

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/deflate/Deflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace deflater_tests
{
using core::MemoryStream;
using core::deflate::Deflater;

namespace
{
    using Bytes = std::vector<uint8_t>;

    Bytes Content(const MemoryStream& s) { return Bytes(s.Bytes().begin(), s.Bytes().end()); }

    // Text-like data that compresses well, then bytes from a small
    // generator that do not.
    Bytes Sample(size_t compressible, size_t noisy)
    {
        Bytes data;
        const char* words[] = {"stream ", "deflate ", "window ", "block ", "huffman ", "\n"};
        uint32_t state = 12345;
        while (data.size() < compressible)
        {
            state = state * 1103515245u + 12345u;
            const char* w = words[(state >> 16) % 6];
            data.insert(data.end(), w, w + std::strlen(w));
        }
        data.resize(compressible);
        for (size_t i = 0; i < noisy; ++i)
        {
            state = state * 1103515245u + 12345u;
            data.push_back(static_cast<uint8_t>(state >> 24));
        }
        return data;
    }

    // zlib's raw deflate of the whole input in one call, same settings.
    Bytes ZlibDeflate(const Bytes& input, int level = 9, int memoryLevel = 8)
    {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, memoryLevel, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes out(deflateBound(&z, input.size()) + 16);
        z.next_in = const_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(input.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

    // zlib's raw inflate; fails the test unless the data ends the stream.
    Bytes ZlibInflate(const Bytes& compressed, size_t expected)
    {
        z_stream z{};
        EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
        Bytes out(expected + 1);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(z.avail_in, 0u);
        out.resize(z.total_out);
        inflateEnd(&z);
        return out;
    }

    // Records the size of every write it receives.
    class PieceRecorder : public MemoryStream
    {
    public:
        uint64_t WriteSome(const void* data, uint64_t size) override
        {
            pieces.push_back(size);
            return MemoryStream::WriteSome(data, size);
        }
        void WriteAll(const void* data, uint64_t size) override { WriteSome(data, size); }

        std::vector<uint64_t> pieces;
    };
}

TEST(Deflater, EmptyInputIsTheEmptyFinalBlock)
{
    MemoryStream target;
    Deflater deflater;
    uint8_t buffer[64];
    deflater.Finish(target, buffer, sizeof buffer);
    EXPECT_EQ(Content(target), (Bytes{0x03, 0x00}));
}

TEST(Deflater, OutputEqualsZlibAndInflatesBack)
{
    // Input handed over in uneven pieces, output through buffers of several
    // sizes: the compressed bytes must not depend on either.
    struct Case
    {
        size_t compressible, noisy;
        uint32_t bufferSize;
        size_t piece;
    };
    const Case cases[] = {
        {1, 0, 4096, 1},
        {100000, 0, 7, 997},
        {300000, 50000, 4096, 65536},
        {200000, 100000, 32768, 300000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.compressible << "+" << c.noisy << " bytes, buffer " << c.bufferSize
                                        << ", pieces of " << c.piece);
        const Bytes input = Sample(c.compressible, c.noisy);
        PieceRecorder target;
        std::vector<uint8_t> buffer(c.bufferSize);
        Deflater deflater;
        for (size_t at = 0; at < input.size(); at += c.piece)
        {
            const size_t n = std::min(c.piece, input.size() - at);
            deflater.Write(target, input.data() + at, n, buffer.data(), c.bufferSize);
        }
        deflater.Finish(target, buffer.data(), c.bufferSize);

        const Bytes output = Content(target);
        EXPECT_EQ(output, ZlibDeflate(input));
        EXPECT_EQ(ZlibInflate(output, input.size()), input);
        for (uint64_t piece : target.pieces)
        {
            EXPECT_GT(piece, 0u);
            EXPECT_LE(piece, c.bufferSize);
        }
    }
}

TEST(Deflater, LevelsFromOneToNineAndNoOther)
{
    const Bytes input = Sample(50000, 5000);
    for (const int level : {1, 3, 6, 9})
    {
        SCOPED_TRACE(level);
        MemoryStream target;
        std::vector<uint8_t> buffer(4096);
        Deflater deflater(level);
        deflater.Write(target, input.data(), input.size(), buffer.data(), 4096);
        deflater.Finish(target, buffer.data(), 4096);
        EXPECT_EQ(Content(target), ZlibDeflate(input, level));
    }
    EXPECT_THROW(Deflater(0), core::InvalidArgument);
    EXPECT_THROW(Deflater(10), core::InvalidArgument);
    EXPECT_THROW(Deflater(-1), core::InvalidArgument);
}

TEST(Deflater, MemoryLevelsFromOneToNineAndNoOther)
{
    const Bytes input = Sample(200000, 5000);
    for (const int memoryLevel : {1, 5, 9})
    {
        SCOPED_TRACE(memoryLevel);
        MemoryStream target;
        std::vector<uint8_t> buffer(4096);
        Deflater deflater(1, memoryLevel);
        deflater.Write(target, input.data(), input.size(), buffer.data(), 4096);
        deflater.Finish(target, buffer.data(), 4096);
        EXPECT_EQ(Content(target), ZlibDeflate(input, 1, memoryLevel));
        EXPECT_EQ(ZlibInflate(Content(target), input.size()), input);
    }
    EXPECT_THROW(Deflater(1, 0), core::InvalidArgument);
    EXPECT_THROW(Deflater(1, 10), core::InvalidArgument);
    EXPECT_THROW(Deflater(0, 5), core::InvalidArgument);
}

TEST(Deflater, SegmentsAreZlibsOwnFlushedAndRestartedPieces)
{
    // zlib by hand: each segment flushed to a byte boundary, then a fresh
    // start, so no match reaches back across a cut; the last one finishes
    // the stream. The bytes must not depend on the pieces or the buffer.
    auto byHand = [](const Bytes& input, uint32_t segment, int level) {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 5, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes out(deflateBound(&z, input.size()) + 16 * (input.size() / segment + 2));
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        for (size_t at = 0;; at += segment)
        {
            const size_t n = std::min<size_t>(segment, input.size() - at);
            const bool last = at + n == input.size();
            z.next_in = const_cast<Bytef*>(input.data() + at);
            z.avail_in = static_cast<uInt>(n);
            EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
            if (last)
                break;
            const uLong total = z.total_out;
            EXPECT_EQ(deflateReset(&z), Z_OK);
            z.total_out = total;
        }
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    struct Case
    {
        size_t compressible, noisy;
        uint32_t segment, bufferSize;
        size_t piece;
        int level = 1;
    };
    const Case cases[] = {
        {0, 0, 4096, 64, 1},                                   // no input: no cut, the empty final block
        {4096 * 2, 0, 4096, 4096, 4096},                       // ends on a cut: no empty block after it
        {200000, 70000, 4096, 7, 997},                         // buffers far smaller than a flush
        {300000, 100000, Deflater::LargestSegment, 32768, 300000},
        {5000, 100, 1, 64, 5100},                              // a cut after every byte
        // The lazy matcher of the higher levels holds a match back until the flush.
        {200000, 70000, 4096, 7, 997, 9},
        {300000, 100000, Deflater::LargestSegment, 32768, 300000, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.compressible << "+" << c.noisy << " bytes, segments of " << c.segment
                                        << ", buffer " << c.bufferSize << ", pieces of " << c.piece << ", level "
                                        << c.level);
        const Bytes input = Sample(c.compressible, c.noisy);
        PieceRecorder target;
        std::vector<uint8_t> buffer(c.bufferSize);
        Deflater deflater(c.level, 5, c.segment);
        for (size_t at = 0; at < input.size(); at += c.piece)
            deflater.Write(target, input.data() + at, std::min(c.piece, input.size() - at), buffer.data(),
                           c.bufferSize);
        deflater.Finish(target, buffer.data(), c.bufferSize);
        const Bytes output = Content(target);
        if (input.empty())
            EXPECT_EQ(output, (Bytes{0x03, 0x00}));
        else
            EXPECT_EQ(output, byHand(input, c.segment, c.level));
        EXPECT_EQ(ZlibInflate(output, input.size()), input);
        for (uint64_t piece : target.pieces)
            EXPECT_LE(piece, c.bufferSize);
    }
    EXPECT_THROW(Deflater(1, 5, Deflater::LargestSegment + 1), core::InvalidArgument);
}

TEST(Deflater, NothingIsWrittenAfterFinish)
{
    MemoryStream target;
    uint8_t buffer[256];
    const uint8_t byte = 'x';
    Deflater deflater;
    deflater.Write(target, &byte, 1, buffer, sizeof buffer);
    deflater.Finish(target, buffer, sizeof buffer);
    const Bytes finished = Content(target);

    EXPECT_THROW(deflater.Write(target, &byte, 1, buffer, sizeof buffer), core::deflate::StreamEnded);
    EXPECT_NO_THROW(deflater.Write(target, &byte, 0, buffer, sizeof buffer));
    // A second Finish adds nothing.
    deflater.Finish(target, buffer, sizeof buffer);
    EXPECT_EQ(Content(target), finished);
    EXPECT_EQ(ZlibInflate(finished, 1), Bytes{'x'});
}

TEST(Deflater, ExceptionsOfItsOwnAndOfTheTarget)
{
    try
    {
        throw core::deflate::StreamEnded();
    }
    catch (const core::deflate::Exception& e)
    {
        EXPECT_STREQ(e.Kind(), "StreamEnded");
    }

    // An output buffer without room could never take zlib's output.
    MemoryStream target;
    const uint8_t byte = 'x';
    Deflater deflater;
    EXPECT_THROW(deflater.Write(target, &byte, 1, nullptr, 0), core::InvalidArgument);
    EXPECT_THROW(deflater.Finish(target, nullptr, 0), core::InvalidArgument);

    // The target's failures pass through unchanged.
    MemoryStream readOnly(MemoryStream::Readable);
    uint8_t buffer[64];
    Deflater second;
    EXPECT_THROW(second.Finish(readOnly, buffer, sizeof buffer), core::StreamNotWritable);
}
}
