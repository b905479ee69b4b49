/*
 * Checks a stream over memory in its two forms: one that owns storage and grows it, and one laid
 * over a caller's buffer, whose capacity is fixed. The tests seek, read, write and move streams,
 * then compare length, position, capacity and raw bytes, because a refused seek, skip or exact
 * read must leave the position where it was. Order matters inside a test: later expectations start
 * from the position and length that earlier lines left behind. Expected bytes come from a
 * repeatable pattern, and a source that reports no length can be drained by reads alone.
 */
#include "core/Exception.h"
#include "core/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace memory_stream_tests
{
using core::MemoryStream;

// Byte i is (i * 13 + 5) mod 256, so the first three are 5, 18 and 31. As 13 is odd, no value
// repeats within 256 neighbouring bytes, so a copy that is off by a few bytes cannot compare
// equal.
core::Array<uint8_t> Counting(uint64_t n)
{
    core::Array<uint8_t> bytes;
    bytes.Resize(n);
    for (uint64_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    return bytes;
}

// Goes through Bytes(), which is empty for a stream over a caller's buffer, so this suits only
// streams that own their storage.
std::vector<uint8_t> Content(const MemoryStream& s)
{
    return std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().end());
}

// A source without a length, giving at most `piece` bytes per read.
class UnsizedSource : public core::Stream
{
public:
    UnsizedSource(uint64_t total, uint64_t piece) : total(total), piece(piece) {}
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return false; }
    bool CanSeek() const override { return false; }
    bool HasLength() const override { return false; }
    bool AtEnd() override { return given == total; }
    uint64_t Position() override { return given; }
    uint64_t ReadSome(void* buffer, uint64_t size) override
    {
        // The size asked for is recorded, not the size given, and before the limits below apply,
        // so a read that returns 0 at the end is counted too.
        sizes.push_back(size);
        // The smallest of what is left, what was asked and `piece` wins: with total 1300, piece
        // 512 and 1024 already given, 276 bytes come back, and the call after that gives 0.
        uint64_t n = total - given;
        n = n < size ? n : size;
        n = n < piece ? n : piece;
        for (uint64_t i = 0; i < n; ++i)
            static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(given + i);
        given += n;
        return n;
    }

    uint64_t total, piece, given = 0;
    std::vector<uint64_t> sizes;
};

class MemoryStreamReadOnly : public ::testing::Test
{
protected:
    // Ten bytes, read-only, at position 8.
    MemoryStream s{Counting(10), MemoryStream::Readable};
    // The fixture is built anew for each test, so every test on it starts two bytes before the
    // end, whatever another one did.
    void SetUp() override { s.Seek(8); }
};

TEST_F(MemoryStreamReadOnly, ReadsAndMovesWithinItsBytesOnly)
{
    uint8_t buffer[5] = {};
    // Five bytes are asked for and two are left. The exact read must fail as a whole: buffer[0]
    // would be 109 if the two available bytes had been copied first.
    EXPECT_THROW(s.ReadExact(buffer, 5), core::EndOfStream);
    EXPECT_EQ(s.Position(), 8u);
    EXPECT_EQ(buffer[0], 0);

    EXPECT_THROW(s.Skip(3), core::EndOfStream);
    EXPECT_EQ(s.Position(), 8u);
    EXPECT_THROW(s.Seek(11), core::EndOfStream);
    EXPECT_EQ(s.Position(), 8u);

    // Unlike ReadExact, ReadSome gives what there is, here 2 of 5, and reports the end by
    // returning 0 rather than by throwing.
    EXPECT_EQ(s.ReadSome(buffer, 5), 2u);
    EXPECT_EQ(buffer[0], Counting(10)[8]);
    EXPECT_EQ(buffer[1], Counting(10)[9]);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.ReadSome(buffer, 5), 0u);

    // A position equal to the length is valid, while 11 was refused above: the range is 0 to 10
    // inclusive.
    s.Seek(10);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.Remaining(), 0u);
}

TEST_F(MemoryStreamReadOnly, RefusesWritesAndTruncation)
{
    uint8_t byte = 1;
    EXPECT_FALSE(s.CanWrite());
    EXPECT_THROW(s.WriteSome(&byte, 1), core::StreamNotWritable);
    EXPECT_THROW(s.WriteAll(&byte, 1), core::StreamNotWritable);
    EXPECT_THROW(s.Truncate(), core::StreamNotTruncateable);
    EXPECT_EQ(s.Length(), 10u);
}

TEST(MemoryStream, WriteOnlyRefusesReads)
{
    MemoryStream s(MemoryStream::Writable);
    uint8_t byte = 0;
    EXPECT_TRUE(s.CanSeek());
    EXPECT_TRUE(s.HasLength());
    EXPECT_FALSE(s.CanRead());
    EXPECT_THROW(s.ReadSome(&byte, 1), core::StreamNotReadable);
    EXPECT_THROW(s.ReadExact(&byte, 1), core::StreamNotReadable);
}

TEST(MemoryStream, WritingAndSeekingExtendTheLength)
{
    MemoryStream s;
    // Seeking beyond the length of a writable stream that owns its storage extends it at once,
    // with zeros, before any write takes place.
    s.Seek(4);
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{0, 0, 0, 0}));

    const uint8_t two[] = {0xA1, 0xA2};
    // Writing at 1 and 2 stays inside the four bytes, so only the position moves. The next write
    // starts at 3 and ends at 8, overwriting one byte and appending four.
    s.Seek(1);
    EXPECT_EQ(s.WriteSome(two, 2), 2u);
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(s.Position(), 3u);

    const uint8_t five[] = {1, 2, 3, 4, 5};
    s.WriteAll(five, 5);
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{0, 0xA1, 0xA2, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(s.AtEnd());

    // A skip past the end of a writable stream extends it with zeros too.
    s.Skip(2);
    EXPECT_EQ(s.Length(), 10u);
    EXPECT_EQ(s.Bytes()[8], 0);
    EXPECT_EQ(s.Bytes()[9], 0);

    // An empty write at the end returns 0 and neither extends the stream nor moves it.
    EXPECT_EQ(s.WriteSome(five, 0), 0u);
    EXPECT_EQ(s.Length(), 10u);
    EXPECT_EQ(s.Position(), 10u);
}

TEST(MemoryStream, StorageAtLeastDoublesWhenItGrows)
{
    MemoryStream s;
    const auto piece = Counting(100);
    // Needs of 100, 200, 300, 400 and 500 bytes meet blocks of 0, 100, 200, 400 and 400: the third
    // write doubles 200 to 400, the fourth just fits, the fifth doubles to 800.
    const uint64_t expected[] = {100, 200, 400, 400, 800};
    for (int i = 1; i <= 5; ++i)
    {
        s.WriteAll(piece.Data(), piece.Count());
        EXPECT_EQ(s.Bytes().Capacity(), expected[i - 1]) << i;
    }
    // Overwriting inside the length does not grow.
    s.Seek(0);
    s.WriteAll(piece.Data(), piece.Count());
    EXPECT_EQ(s.Bytes().Capacity(), 800u);
    // A piece larger than the doubled block takes exactly what it needs.
    const auto large = Counting(5000);
    // The overwrite left the position at 100, so the stream must return to its end at 500 first.
    // The large piece then needs 5500 bytes, more than the doubled 1600.
    s.SeekFromEnd(0);
    s.WriteAll(large.Data(), large.Count());
    EXPECT_EQ(s.Bytes().Capacity(), 5500u);
    EXPECT_EQ(s.Length(), 5500u);
}

TEST(MemoryStream, ManySmallWritesStayLinear)
{
    // 10 MB in 4 KB pieces: a handful of growths, not thousands of copies.
    MemoryStream s;
    const auto piece = Counting(4096);
    uint64_t growths = 0;
    uint64_t capacity = 0;
    for (int i = 0; i < 2560; ++i)
    {
        s.WriteAll(piece.Data(), piece.Count());
        if (s.Bytes().Capacity() != capacity)
        {
            capacity = s.Bytes().Capacity();
            ++growths;
        }
    }
    EXPECT_EQ(s.Length(), 2560u * 4096u);
    // Doubling from 4096 bytes reaches the 10485760 needed after 13 growths, as 4096 pieces is the
    // first power of two above 2560. The bound of 20 leaves some slack, yet growth by a fixed step
    // per write would break it.
    EXPECT_LE(growths, 20u);
}

TEST(MemoryStream, SeekRelative)
{
    MemoryStream s;
    s.Seek(2);
    // From 2, a step of -3 would end at -1; it is refused and the position stays, while -2 lands
    // exactly on 0.
    EXPECT_THROW(s.SeekRelative(-3), core::EndOfStream);
    EXPECT_EQ(s.Position(), 2u);
    s.SeekRelative(-2);
    EXPECT_EQ(s.Position(), 0u);
    s.SeekRelative(5);
    EXPECT_EQ(s.Length(), 5u);
    // INT64_MIN has no positive counterpart in int64_t, so its distance cannot be found by plain
    // negation. It must be refused like any other step before the start.
    EXPECT_THROW(s.SeekRelative(INT64_MIN), core::EndOfStream);

    s.SeekFromEnd(1);
    EXPECT_EQ(s.Position(), 4u);
    EXPECT_THROW(s.SeekFromEnd(6), core::EndOfStream);
}

TEST(MemoryStream, GrowthThatCannotBeMetLeavesTheStreamAsItWas)
{
    MemoryStream s;
    const uint8_t three[] = {7, 8, 9};
    s.WriteAll(three, 3);
    // The two failures differ in kind: 2^62 is a valid 64-bit position whose storage cannot be
    // had, whereas 3 + UINT64_MAX wraps round to 2 and would look like a small step back if the
    // sum were not checked.
    EXPECT_THROW(s.Seek(uint64_t(1) << 62), core::OutOfMemory);
    EXPECT_THROW(s.Skip(UINT64_MAX), core::EndOfStream);
    EXPECT_EQ(Content(s), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(s.Position(), 3u);
    EXPECT_EQ(s.Bytes().Capacity(), 3u);
}

TEST(MemoryStream, WritingItsOwnBytesSurvivesGrowth)
{
    // Appending a copy of the stream to itself: the source bytes live in the
    // block that grows.
    MemoryStream s;
    const auto bytes = Counting(4000);
    s.WriteAll(bytes.Data(), bytes.Count());
    // The pointer and count are taken before the call, so they describe the old block of 4000
    // bytes. The write needs 8000, and the old bytes must stay readable until they have been
    // copied.
    s.WriteAll(s.Bytes().Data(), s.Bytes().Count());
    ASSERT_EQ(s.Length(), 8000u);
    EXPECT_EQ(0, std::memcmp(s.Bytes().Data(), bytes.Data(), 4000));
    EXPECT_EQ(0, std::memcmp(s.Bytes().Data() + 4000, bytes.Data(), 4000));

    // Overlapping copy inside the stream.
    s.Seek(1);
    // Source 0 to 9 and target 1 to 10 overlap. A plain forward byte loop would spread the first
    // byte over the whole range; the result has to match the bytes as they were before the write.
    s.WriteAll(s.Bytes().Data(), 10);
    EXPECT_EQ(0, std::memcmp(s.Bytes().Data() + 1, bytes.Data(), 10));
}

TEST(MemoryStream, BuildsFromASourceWithALength)
{
    MemoryStream source(Counting(1000), MemoryStream::Readable);
    source.Seek(200);
    // Copying starts at the source's position, not at its beginning: 1000 - 200 gives 800 bytes,
    // and the known length lets the block be exactly that large.
    MemoryStream copy(source, MemoryStream::Readable);
    EXPECT_EQ(copy.Length(), 800u);
    EXPECT_EQ(copy.Position(), 0u);
    EXPECT_EQ(copy.Bytes().Capacity(), 800u);
    EXPECT_EQ(0, std::memcmp(copy.Bytes().Data(), Counting(1000).Data() + 200, 800));
    EXPECT_TRUE(source.AtEnd());
    EXPECT_FALSE(copy.CanWrite());

    // The source now stands at its end, so nothing remains to copy and the result is an empty
    // stream, not an error.
    MemoryStream empty(source, MemoryStream::ReadWrite);
    EXPECT_EQ(empty.Length(), 0u);
}

TEST(MemoryStream, BuildsFromASourceWithoutALength)
{
    UnsizedSource source(1300, 512);
    MemoryStream s(source, MemoryStream::ReadWrite);
    ASSERT_EQ(s.Length(), 1300u);
    // The reads give 512, 512, 276 and 0 bytes. A short read does not end the loop; only the one
    // that returns 0 does, hence four requests for 1300 bytes.
    EXPECT_EQ(source.sizes, (std::vector<uint64_t>{512, 512, 512, 512}));
    for (uint64_t i = 0; i < 1300; ++i)
        ASSERT_EQ(s.Bytes()[i], static_cast<uint8_t>(i));
    EXPECT_EQ(s.Position(), 0u);

    // Pieces shorter than asked are appended as they come.
    UnsizedSource trickle(1300, 100);
    MemoryStream t(trickle, MemoryStream::Readable);
    EXPECT_EQ(t.Length(), 1300u);
    // Thirteen reads of 100 bytes and a last one that gives 0.
    EXPECT_EQ(trickle.sizes.size(), 14u);
}

TEST(MemoryStream, ReadUpToAndCopyFromUseTheDefaults)
{
    MemoryStream source(Counting(5000), MemoryStream::Readable);
    MemoryStream target;
    target.CopyFrom(source, 5000);
    EXPECT_EQ(Content(target), Content(source));

    source.Seek(4990);
    uint8_t buffer[16];
    EXPECT_EQ(source.ReadUpTo(buffer, 16), 10u);
    EXPECT_EQ(source.ReadUpTo(buffer, 16), 0u);

    // The 1000 bytes the source still had are copied before the error.
    source.Seek(4000);
    // Target stands at 5000 after the first copy, so the partial copy appends and gives 6000. A
    // failed CopyFrom is therefore not undone, unlike a failed ReadExact.
    EXPECT_THROW(target.CopyFrom(source, 2000), core::EndOfStream);
    EXPECT_EQ(target.Length(), 6000u);
}

TEST(MemoryStream, MovingTakesContentAndPosition)
{
    MemoryStream a(Counting(10), MemoryStream::ReadWrite);
    a.Seek(4);
    MemoryStream b(std::move(a));
    EXPECT_EQ(b.Length(), 10u);
    EXPECT_EQ(b.Position(), 4u);
    // Reading the moved-from stream is intended here: the move must leave it empty with its
    // position reset, not merely valid.
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(a.Position(), 0u);

    auto bytes = b.TakeBytes();
    EXPECT_EQ(bytes.Count(), 10u);
    EXPECT_EQ(b.Length(), 0u);
    // Taking the bytes also resets the position from 4, otherwise it would lie beyond the new
    // length of 0.
    EXPECT_TRUE(b.AtEnd());
}

// ---- over a caller's buffer -----------------------------------------------------------------------

TEST(MemoryStreamOverBuffer, ReadsTheCallersBytesWithoutCopying)
{
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryStream s(bytes, sizeof bytes);
    EXPECT_TRUE(s.IsOverBuffer());
    // Equal pointers prove that the stream reads the caller's array in place, so that array has to
    // outlive the stream.
    EXPECT_EQ(s.Data(), bytes);
    EXPECT_TRUE(s.CanRead());
    EXPECT_FALSE(s.CanWrite());
    EXPECT_TRUE(s.CanSeek());
    EXPECT_TRUE(s.HasLength());
    EXPECT_EQ(s.Length(), 10u);

    uint8_t buffer[100] = {};
    s.ReadExact(buffer, 4);
    // The first four bytes are gone, so this read overwrites the buffer from its start with bytes
    // 4 to 9.
    EXPECT_EQ(s.ReadSome(buffer, 100), 6u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[5], 9);
    EXPECT_THROW(s.ReadExact(buffer, 1), core::EndOfStream);
    EXPECT_EQ(s.Position(), 10u);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.ReadSome(buffer, 1), 0u);

    // Moves stay within the bytes; none moves the stream when refused.
    s.Seek(0);
    EXPECT_THROW(s.SeekRelative(-1), core::EndOfStream);
    EXPECT_THROW(s.Seek(11), core::EndOfStream);
    EXPECT_THROW(s.SeekRelative(11), core::EndOfStream);
    EXPECT_THROW(s.Skip(11), core::EndOfStream);
    EXPECT_EQ(s.Position(), 0u);
    s.Skip(10);
    EXPECT_TRUE(s.AtEnd());
    s.SeekFromEnd(3);
    EXPECT_EQ(s.Position(), 7u);
    s.SeekRelative(-7);
    s.Seek(10); // the capacity: allowed, and at the end
    EXPECT_TRUE(s.AtEnd());

    uint8_t byte = 1;
    EXPECT_THROW(s.WriteSome(&byte, 1), core::StreamNotWritable);
    EXPECT_THROW(s.WriteAll(&byte, 1), core::StreamNotWritable);
    EXPECT_THROW(s.Truncate(), core::StreamNotTruncateable);
    EXPECT_TRUE(s.Bytes().IsEmpty());
    // Bytes() shows only owned storage and is empty here, yet TakeBytes still yields the ten
    // bytes. The stream keeps its length afterwards, unlike one that owns its storage.
    EXPECT_EQ(s.TakeBytes().Count(), 10u);
    EXPECT_EQ(s.Length(), 10u);
}

TEST(MemoryStreamOverBuffer, WritesWithinTheCapacity)
{
    uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The arguments are the buffer, the count of bytes already valid (2) and the capacity (8); the
    // room between them can be written.
    MemoryStream s(buffer, 2, sizeof buffer);
    EXPECT_TRUE(s.CanWrite());
    EXPECT_EQ(s.Length(), 2u);

    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    s.Seek(1);
    s.WriteAll(data, 3);
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(s.Position(), 4u);
    // Only what fits: 4 bytes of 6, then a full buffer refuses.
    EXPECT_EQ(s.WriteSome(data, 6), 4u);
    EXPECT_EQ(s.Length(), 8u);
    EXPECT_THROW(s.WriteSome(data, 1), core::EndOfStream);
    EXPECT_EQ(s.WriteSome(data, 0), 0u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[7], 4);

    // WriteAll of more than fits writes nothing.
    s.Seek(6);
    // Two bytes are free and three are offered. buffer[6] keeps its 3 from the earlier write; a
    // partial write would have put a 1 there.
    EXPECT_THROW(s.WriteAll(data, 3), core::EndOfStream);
    EXPECT_EQ(s.Position(), 6u);
    EXPECT_EQ(buffer[6], 3);
}

TEST(MemoryStreamOverBuffer, MovingPastTheLengthExtendsAWritableStream)
{
    uint8_t buffer[8] = {};
    MemoryStream s(buffer, 0, sizeof buffer);
    s.Seek(3);
    EXPECT_EQ(s.Length(), 3u);
    s.SeekRelative(2);
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_THROW(s.Seek(9), core::EndOfStream);
    EXPECT_THROW(s.SeekRelative(4), core::EndOfStream);
    // Skipping passes over valid bytes only.
    EXPECT_THROW(s.Skip(1), core::EndOfStream);
    EXPECT_EQ(s.Position(), 5u);
    s.SeekRelative(3);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.Length(), 8u);
}

TEST(MemoryStreamOverBuffer, MovingTakesTheBuffer)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    MemoryStream a(bytes, sizeof bytes);
    a.Seek(1);
    MemoryStream b(std::move(a));
    EXPECT_EQ(b.Data(), bytes);
    EXPECT_EQ(b.Position(), 1u);
    EXPECT_FALSE(a.IsOverBuffer());
    EXPECT_EQ(a.Length(), 0u);

    MemoryStream c;
    c = std::move(b);
    EXPECT_TRUE(c.IsOverBuffer());
    EXPECT_EQ(c.Length(), 4u);
    EXPECT_EQ(b.Length(), 0u);
    uint8_t byte = 0;
    c.ReadExact(&byte, 1);
    // The value 2 is at index 1, so the position has come along through both the move construction
    // and the move assignment.
    EXPECT_EQ(byte, 2);
}
}
