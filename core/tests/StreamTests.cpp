// The defaults of core::Stream, seen through streams that supply only the
// primitives and record what they are asked.

#include "core/Exception.h"
#include "core/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace stream_tests
{
namespace
{
    using core::Stream;

    // Supplies only what every stream must: every ability is missing.
    class BareStream : public Stream
    {
    public:
        // ReadSome, WriteSome, Seek, Length and Truncate are not overridden, so calling them
        // reaches the base class's own versions, which raise.
        bool CanRead() const override { return false; }
        bool CanWrite() const override { return false; }
        bool CanSeek() const override { return false; }
        bool HasLength() const override { return false; }
        bool AtEnd() override { return true; }
        uint64_t Position() override { return 0; }
    };

    // A readable, writable, seekable stream over a byte vector that gives at
    // most `limit` bytes per ReadSome and takes at most `limit` per
    // WriteSome, and logs every primitive call ("read 512", "position", ...).
    class PrimitiveStream : public Stream
    {
    public:
        // The default limit caps nothing. Inside the initialisers the names mean the parameters,
        // so the vector passed in is moved, not the member.
        explicit PrimitiveStream(std::vector<uint8_t> data = {}, uint64_t limit = UINT64_MAX)
            : data(std::move(data)), limit(limit)
        {
        }

        bool CanRead() const override { return true; }
        bool CanWrite() const override { return true; }
        bool CanSeek() const override { return true; }
        bool HasLength() const override { return true; }

        uint64_t ReadSome(void* buffer, uint64_t size) override
        {
            // Logs the size asked for, not the size given, so the tests can see how a composite
            // cuts up its request.
            calls.push_back("read " + std::to_string(size));
            // A position past the end leaves 0 bytes; the plain subtraction would wrap to a huge
            // number.
            const uint64_t left = position < data.size() ? data.size() - position : 0;
            uint64_t n = size < left ? size : left;
            n = n < limit ? n : limit;
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for 0 bytes.
            if (n != 0)
                std::memcpy(buffer, data.data() + position, n);
            position += n;
            return n;
        }

        uint64_t WriteSome(const void* bytes, uint64_t size) override
        {
            calls.push_back("write " + std::to_string(size));
            const uint64_t n = size < limit ? size : limit;
            // Grows only when the write reaches past the end; a write inside the data overwrites
            // it.
            if (position + n > data.size())
                data.resize(position + n);
            std::memcpy(data.data() + position, bytes, n);
            position += n;
            return n;
        }

        // Not logged, so a composite that asks for the end leaves no trace in the expected call
        // lists.
        bool AtEnd() override { return position >= data.size(); }
        uint64_t Length() override
        {
            calls.push_back("length");
            return data.size();
        }
        uint64_t Position() override
        {
            calls.push_back("position");
            return position;
        }
        void Seek(uint64_t target) override
        {
            calls.push_back("seek " + std::to_string(target));
            // Takes any target, even past the end, so the range errors in the seek tests come from
            // core::Stream and not from here.
            position = target;
        }

        // Public so that a test can set the position or read the data without adding to the log.
        std::vector<uint8_t> data;
        uint64_t limit;
        uint64_t position = 0;
        std::vector<std::string> calls;
    };

    std::vector<uint8_t> Counting(size_t n)
    {
        // Gives 1, 8, 15 and so on, modulo 256. As 7 is odd, any 256 bytes in a row are all
        // different, and a small shift of the data shows.
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return bytes;
    }

    // E comes first so that a call names only the exception and the action's type is deduced. An
    // exception of another type passes through the catch and fails the test.
    template <typename E, typename F>
    void ExpectThrowsKind(F&& action, const char* kind)
    {
        try
        {
            action();
            ADD_FAILURE() << "expected " << kind;
        }
        catch (const E& e)
        {
            EXPECT_STREQ(e.Kind(), kind);
            EXPECT_FALSE(e.HasMessage());
        }
    }
}

TEST(Stream, MissingAbilitiesRaiseTheirExceptions)
{
    BareStream s;
    uint8_t byte = 0;
    ExpectThrowsKind<core::StreamNotReadable>([&] { s.ReadSome(&byte, 1); }, "StreamNotReadable");
    ExpectThrowsKind<core::StreamNotWritable>([&] { s.WriteSome(&byte, 1); }, "StreamNotWritable");
    ExpectThrowsKind<core::StreamNotSeekable>([&] { s.Seek(0); }, "StreamNotSeekable");
    ExpectThrowsKind<core::StreamLengthUnknown>([&] { s.Length(); }, "StreamLengthUnknown");
    ExpectThrowsKind<core::StreamNotTruncateable>([&] { s.Truncate(); }, "StreamNotTruncateable");
    // The composites reach the missing primitive and raise what it raises.
    ExpectThrowsKind<core::StreamNotReadable>([&] { s.ReadExact(&byte, 1); }, "StreamNotReadable");
    ExpectThrowsKind<core::StreamNotWritable>([&] { s.WriteAll(&byte, 1); }, "StreamNotWritable");
    // Position answers 0 here; it is the length that is missing.
    ExpectThrowsKind<core::StreamLengthUnknown>([&] { s.Remaining(); }, "StreamLengthUnknown");
    // The offset must not be 0, because a move by 0 returns without seeking and would raise
    // nothing.
    ExpectThrowsKind<core::StreamNotSeekable>([&] { s.SeekRelative(1); }, "StreamNotSeekable");
    // Every stream exception is an I/O exception.
    EXPECT_THROW(s.Truncate(), core::IOException);
}

TEST(Stream, ReadUpToStopsAtTheEnd)
{
    // With a limit of 3 the ten bytes arrive as 3, 3, 3 and 1, so a short read must not be taken
    // for the end.
    PrimitiveStream s(Counting(10), 3);
    uint8_t buffer[16] = {};
    EXPECT_EQ(s.ReadUpTo(buffer, 16), 10u);
    EXPECT_EQ(0, std::memcmp(buffer, Counting(10).data(), 10));
    EXPECT_EQ(s.ReadUpTo(buffer, 16), 0u);

    s.calls.clear();
    // A request for 0 bytes does not touch the stream at all.
    EXPECT_EQ(s.ReadUpTo(buffer, 0), 0u);
    EXPECT_TRUE(s.calls.empty());
}

TEST(Stream, ReadExactKeepsThePartialDataWhenShort)
{
    PrimitiveStream s(Counting(10), 4);
    uint8_t buffer[16] = {};
    // The reads give 4, 4 and 2 bytes, then nothing. Neither the buffer nor the position is rolled
    // back.
    EXPECT_THROW(s.ReadExact(buffer, 16), core::EndOfStream);
    EXPECT_EQ(0, std::memcmp(buffer, Counting(10).data(), 10));
    EXPECT_EQ(s.position, 10u);

    PrimitiveStream exact(Counting(10), 4);
    EXPECT_NO_THROW(exact.ReadExact(buffer, 10));
    // The stream stands at its end here, yet reading 0 bytes is no error.
    EXPECT_NO_THROW(exact.ReadExact(buffer, 0));
}

TEST(Stream, WriteAllRepeatsPartialWrites)
{
    PrimitiveStream s({}, 4);
    const auto bytes = Counting(10);
    s.WriteAll(bytes.data(), bytes.size());
    EXPECT_EQ(s.data, bytes);
    // Each round asks for all that is left, and 4 bytes are taken each time: 10, 6, 2.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"write 10", "write 6", "write 2"}));
}

TEST(Stream, CopyFromAsksInPiecesOf4096)
{
    PrimitiveStream source(Counting(10000));
    PrimitiveStream target;
    target.CopyFrom(source, 10000);
    EXPECT_EQ(target.data, source.data);
    // 4096 + 4096 + 1808 = 10000. Once the count is reached, the source is not asked again.
    EXPECT_EQ(source.calls, (std::vector<std::string>{"read 4096", "read 4096", "read 1808"}));

    source.calls.clear();
    target.CopyFrom(source, 0);
    EXPECT_TRUE(source.calls.empty());
}

TEST(Stream, CopyFromASourceThatEndsEarlyRaisesEndOfStream)
{
    // 5000 bytes where 6000 were promised: the copy must end with an error
    // (not ask the dry source for ever) and keep what it copied.
    PrimitiveStream source(Counting(5000), 1000);
    PrimitiveStream target;
    EXPECT_THROW(target.CopyFrom(source, 6000), core::EndOfStream);
    EXPECT_EQ(target.data, Counting(5000));
    EXPECT_EQ(source.calls.back(), "read 1000");
    // The source gives 1000 bytes a time, so the requests are 4096, 4096, 4000, 3000, 2000 and
    // 1000: the smaller of a piece and what is still owed. The sixth gets nothing and ends the
    // copy.
    EXPECT_EQ(source.calls.size(), 6u);

    PrimitiveStream empty;
    EXPECT_THROW(target.CopyFrom(empty, 1), core::EndOfStream);
}

TEST(Stream, RemainingAsksPositionFirstAndNeverWraps)
{
    PrimitiveStream s(Counting(10));
    s.position = 4;
    EXPECT_EQ(s.Remaining(), 6u);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"position", "length"}));

    // Standing beyond the end (as a file pointer may): nothing remains.
    s.position = 25;
    // 10 - 25 in unsigned arithmetic would be a huge number instead of 0.
    EXPECT_EQ(s.Remaining(), 0u);
}

TEST(Stream, SkipReadsIn512PiecesAndRaisesWhenShort)
{
    PrimitiveStream s(Counting(700));
    EXPECT_THROW(s.Skip(1000), core::EndOfStream);
    // The second read gets only 188 of its 488 bytes, which leaves 300 to ask for; that read gets
    // nothing and raises. The position stays at the end of the data.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"read 512", "read 488", "read 300"}));
    EXPECT_EQ(s.position, 700u);

    PrimitiveStream t(Counting(700));
    t.Skip(600);
    EXPECT_EQ(t.position, 600u);
    t.calls.clear();
    t.Skip(0);
    EXPECT_TRUE(t.calls.empty());
}

TEST(Stream, SeekRelative)
{
    PrimitiveStream s(Counting(10));
    s.position = 3;
    // 3 - 5 lies before the start, so the call raises and the position stays where it was.
    EXPECT_THROW(s.SeekRelative(-5), core::EndOfStream);
    EXPECT_EQ(s.position, 3u);

    s.calls.clear();
    // A move by 0 does not even ask for the position.
    s.SeekRelative(0);
    EXPECT_TRUE(s.calls.empty());

    // Landing exactly on 0 is allowed.
    s.SeekRelative(-3);
    EXPECT_EQ(s.position, 0u);
    s.SeekRelative(4);
    EXPECT_EQ(s.position, 4u);

    // The most negative offset is a distance like any other.
    EXPECT_THROW(s.SeekRelative(INT64_MIN), core::EndOfStream);
    // A forward move that would wrap past the largest position.
    s.position = UINT64_MAX - 1;
    // UINT64_MAX - 1 plus 2 would wrap to 0 and turn a forward move into a jump to the start.
    EXPECT_THROW(s.SeekRelative(2), core::EndOfStream);
    EXPECT_EQ(s.position, UINT64_MAX - 1);
}

TEST(Stream, SeekFromEnd)
{
    PrimitiveStream s(Counting(10));
    // The argument is the distance back from the end, so 0 lands on 10 and 10 lands on 0. A
    // distance of 11 would fall before the start and leaves the position unchanged.
    s.SeekFromEnd(0);
    EXPECT_EQ(s.position, 10u);
    s.SeekFromEnd(10);
    EXPECT_EQ(s.position, 0u);
    s.position = 5;
    EXPECT_THROW(s.SeekFromEnd(11), core::EndOfStream);
    EXPECT_EQ(s.position, 5u);
}
}
