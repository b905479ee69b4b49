// CRC-32 values are checked against zlib's crc32, which computes the same
// checksum; the stream filter against the checksum of the bytes that passed.

#include "core/CRC.h"
#include "core/Exception.h"
#include "core/MemoryStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace crc_tests
{
using core::CRC;
using core::CRCStream;
using core::MemoryStream;

namespace
{
    // A linear congruential generator: the same seed gives the same bytes, so a failure can be
    // repeated. The top byte is taken because the low bits of such a generator repeat after short
    // periods.
    std::vector<uint8_t> Noise(size_t size, uint32_t seed)
    {
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes)
        {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        return bytes;
    }

    uint32_t ZlibCrc(const uint8_t* data, size_t size)
    {
        // The cast limits this helper to sizes that fit zlib's 32-bit length; the largest used
        // here is 1 MiB.
        return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
    }

    MemoryStream StreamOf(const std::vector<uint8_t>& bytes)
    {
        MemoryStream stream;
        stream.WriteAll(bytes.data(), bytes.size());
        // Writing leaves the position at the end, so without this a read would find nothing.
        stream.Seek(0);
        return stream;
    }

    // Hands out at most three bytes per read, so that composite reads take
    // several rounds.
    class TrickleStream : public MemoryStream
    {
    public:
        uint64_t ReadSome(void* buffer, uint64_t size) override
        {
            return MemoryStream::ReadSome(buffer, size < 3 ? size : 3);
        }
    };
}

TEST(CRCTest, KnownValues)
{
    EXPECT_EQ(CRC::Compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CRC::Compute("", 0), 0u);
    EXPECT_EQ(CRC::Compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Four 0xFF bytes cancel the all-ones starting state down to 0, and the final inversion turns
    // that into 0xFFFFFFFF.
    EXPECT_EQ(CRC::Compute(ff, 4), 0xFFFFFFFFu);
    EXPECT_EQ(CRC::Table()[0], 0u);
    EXPECT_EQ(CRC::Table()[1], 0x77073096u);
    // Index 128 is shifted down to 1 in seven steps and the eighth brings in the reflected
    // polynomial alone, so this entry is the polynomial itself.
    EXPECT_EQ(CRC::Table()[128], 0xEDB88320u);
}

TEST(CRCTest, MatchesZlibForEveryLengthAndAlignment)
{
    const auto data = Noise(300, 7);
    // Offsets 0 to 8 pass through each alignment of an eight-byte word. Sizes go up singly to 40
    // and then by 37: 77, 114 and so on.
    for (size_t offset = 0; offset < 9; ++offset)
        for (size_t size = 0; offset + size <= data.size(); size += (size < 40 ? 1 : 37))
            ASSERT_EQ(CRC::Compute(data.data() + offset, size), ZlibCrc(data.data() + offset, size))
                << "offset " << offset << " size " << size;
    const auto big = Noise(1 << 20, 99);
    EXPECT_EQ(CRC::Compute(big.data(), big.size()), ZlibCrc(big.data(), big.size()));
}

TEST(CRCTest, FoldingInPiecesEqualsFoldingWhole)
{
    const auto data = Noise(1000, 3);
    uint32_t state = CRC::Initial;
    size_t at = 0;
    // The piece sizes run 1, 4, 13, 6, 2, 7 and stay between 1 and 17, so the loop moves forward
    // at each turn.
    for (size_t piece = 1; at < data.size(); piece = piece * 3 % 17 + 1)
    {
        const size_t n = std::min(piece, data.size() - at);
        state = CRC::Update(state, data.data() + at, n);
        at += n;
    }
    EXPECT_EQ(CRC::Final(state), CRC::Compute(data.data(), data.size()));

    uint32_t byByte = CRC::Initial;
    for (uint8_t b : data)
        byByte = CRC::UpdateByte(byByte, b);
    // Both sides are raw states; the final step has been applied to neither.
    EXPECT_EQ(byByte, state);
}

TEST(CRCStreamTest, FoldsEveryKindOfRead)
{
    const auto data = Noise(2000, 11);
    TrickleStream inner;
    inner.WriteAll(data.data(), data.size());
    inner.Seek(0);
    CRCStream stream(inner);
    EXPECT_EQ(stream.State(), CRC::Initial);

    std::vector<uint8_t> buffer(1000);
    // The inner stream hands out three bytes of the ten asked for, and only those three may be
    // folded.
    EXPECT_EQ(stream.ReadSome(buffer.data(), 10), 3u);
    stream.ReadExact(buffer.data(), 100);
    EXPECT_EQ(stream.ReadUpTo(buffer.data(), 500), 500u);
    stream.Skip(1000);
    // 3 + 100 + 500 + 1000 = 1603. The skipped bytes have to be read and folded as well, or the
    // checksum below would not match.
    EXPECT_EQ(stream.Position(), 1603u);
    EXPECT_EQ(stream.Final(), CRC::Compute(data.data(), 1603));

    // Reading to the end: ReadUpTo returns what is left.
    EXPECT_EQ(stream.ReadUpTo(buffer.data(), 1000), 397u);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.Final(), CRC::Compute(data.data(), data.size()));
    EXPECT_EQ(stream.ReadSome(buffer.data(), 10), 0u);
    EXPECT_EQ(stream.Final(), CRC::Compute(data.data(), data.size()));
}

TEST(CRCStreamTest, SkipPastTheEndRaisesEndOfStreamAfterFoldingWhatWasThere)
{
    const auto data = Noise(700, 5);
    MemoryStream inner = StreamOf(data);
    CRCStream stream(inner);
    EXPECT_THROW(stream.Skip(701), core::EndOfStream);
    // The 700 bytes that existed are folded before the exception leaves Skip.
    EXPECT_EQ(stream.Final(), CRC::Compute(data.data(), data.size()));
}

TEST(CRCStreamTest, FoldsWritesAndRestartsWhenTheStateIsSet)
{
    MemoryStream inner;
    CRCStream stream(inner);
    stream.WriteAll("IEND", 4);
    EXPECT_EQ(stream.Final(), 0xAE426082u); // the CRC every PNG's IEND chunk carries
    stream.SetState(CRC::Initial);
    EXPECT_EQ(stream.WriteSome("1234", 4), 4u);
    stream.WriteAll("56789", 5);
    EXPECT_EQ(stream.Final(), 0xCBF43926u);
    // 4 + 4 + 5 bytes: setting the state restarts the checksum but leaves what was written in
    // place.
    EXPECT_EQ(inner.Bytes().Count(), 13u);
    EXPECT_EQ(std::memcmp(inner.Bytes().begin(), "IEND123456789", 13), 0);
}

TEST(CRCStreamTest, PositioningPassesThroughWithoutFolding)
{
    const auto data = Noise(100, 1);
    MemoryStream inner = StreamOf(data);
    // An arbitrary starting state, which makes any folding during the seeks below visible.
    CRCStream stream(inner, 0x12345678u);
    EXPECT_TRUE(stream.CanRead());
    EXPECT_TRUE(stream.CanSeek());
    EXPECT_TRUE(stream.HasLength());
    EXPECT_EQ(stream.Length(), 100u);
    stream.Seek(40);
    stream.SeekRelative(-10);
    // 40 - 10 = 30, which leaves 70 of the 100 bytes.
    EXPECT_EQ(stream.Position(), 30u);
    EXPECT_EQ(stream.Remaining(), 70u);
    stream.SeekFromEnd(5);
    EXPECT_EQ(inner.Position(), 95u);
    EXPECT_EQ(stream.State(), 0x12345678u);
    uint8_t b[5];
    stream.ReadExact(b, 5);
    // Only the five bytes from position 95 on enter the state, continuing from the given value.
    EXPECT_EQ(stream.State(), CRC::Update(0x12345678u, data.data() + 95, 5));
    EXPECT_THROW(stream.ReadExact(b, 1), core::EndOfStream);
}
}
