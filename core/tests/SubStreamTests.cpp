#include "core/SubStream.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sub_stream_tests
{
using core::MemoryStream;
using core::SubStream;

core::Array<uint8_t> Counting(uint64_t n)
{
    core::Array<uint8_t> bytes;
    bytes.Resize(n);
    for (uint64_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// 200 counting bytes, positioned at 100, with a window of 5 over them.
class SubStreamTest : public ::testing::Test
{
protected:
    static MemoryStream At100()
    {
        MemoryStream stream(Counting(200), MemoryStream::ReadWrite);
        stream.Seek(100);
        return stream;
    }

    MemoryStream inner = At100();
    SubStream window{inner, 5};
};

// A stream that answers every question and records what it is asked,
// and whose reads give at most 2 bytes.
class Recorder : public core::Stream
{
public:
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return false; }
    bool CanSeek() const override { return false; }
    bool HasLength() const override { return false; }
    bool AtEnd() override { return false; }
    uint64_t Position() override { return 40; }
    uint64_t ReadSome(void* buffer, uint64_t size) override
    {
        asked.push_back(size);
        const uint64_t n = size < 2 ? size : 2;
        for (uint64_t i = 0; i < n; ++i)
            static_cast<uint8_t*>(buffer)[i] = 7;
        return n;
    }
    std::vector<uint64_t> asked;
};

TEST_F(SubStreamTest, WindowStartsAtTheInnerPosition)
{
    EXPECT_EQ(window.Base(), 100u);
    EXPECT_EQ(window.Length(), 5u);
    EXPECT_EQ(window.Position(), 0u);
    EXPECT_FALSE(window.AtEnd());
    EXPECT_EQ(window.Remaining(), 5u);

    window.Seek(3);
    EXPECT_EQ(inner.Position(), 103u);
    EXPECT_EQ(window.Position(), 3u);
    uint8_t byte = 0;
    window.ReadExact(&byte, 1);
    EXPECT_EQ(byte, 103);

    // Back to the start of the window, not of the inner stream.
    window.Seek(0);
    EXPECT_EQ(inner.Position(), 100u);
    window.ReadExact(&byte, 1);
    EXPECT_EQ(byte, 100);
}

TEST_F(SubStreamTest, ReadsStopAtTheWindowsEnd)
{
    uint8_t buffer[16] = {};
    EXPECT_EQ(window.ReadSome(buffer, 3), 3u);
    EXPECT_THROW(window.ReadExact(buffer, 3), core::EndOfStream);
    EXPECT_EQ(window.Position(), 3u);
    EXPECT_EQ(inner.Position(), 103u);
    EXPECT_EQ(window.ReadSome(buffer, 16), 2u);
    EXPECT_EQ(buffer[0], 103);
    EXPECT_EQ(buffer[1], 104);
    EXPECT_TRUE(window.AtEnd());
    EXPECT_EQ(window.ReadSome(buffer, 16), 0u);
    EXPECT_EQ(inner.Position(), 105u);

    // The defaults built on the window's reads stop there too.
    window.Seek(1);
    EXPECT_EQ(window.ReadUpTo(buffer, 16), 4u);
    EXPECT_EQ(buffer[3], 104);
}

TEST_F(SubStreamTest, MovesOutsideTheWindowAreRefusedWithoutMoving)
{
    window.Seek(3);
    EXPECT_THROW(window.SeekRelative(-4), core::EndOfStream);
    EXPECT_THROW(window.SeekRelative(3), core::EndOfStream);
    EXPECT_THROW(window.Skip(3), core::EndOfStream);
    EXPECT_THROW(window.Seek(6), core::EndOfStream);
    EXPECT_EQ(window.Position(), 3u);
    EXPECT_EQ(inner.Position(), 103u);

    window.SeekRelative(-3);
    EXPECT_EQ(inner.Position(), 100u);
    window.Skip(2);
    EXPECT_EQ(inner.Position(), 102u);
    window.SeekRelative(0);
    window.Skip(0);
    EXPECT_EQ(inner.Position(), 102u);
    window.SeekFromEnd(1);
    EXPECT_EQ(window.Position(), 4u);
    EXPECT_EQ(inner.Position(), 104u);
    window.Seek(5);
    EXPECT_TRUE(window.AtEnd());
    EXPECT_THROW(window.Truncate(), core::StreamNotTruncateable);
}

TEST_F(SubStreamTest, WritesStayInsideTheWindow)
{
    const uint8_t data[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    window.Seek(2);
    EXPECT_THROW(window.WriteAll(data, 4), core::EndOfStream);
    EXPECT_EQ(inner.Position(), 102u);
    EXPECT_EQ(window.WriteSome(data, 8), 3u);
    EXPECT_EQ(inner.Position(), 105u);
    EXPECT_THROW(window.WriteSome(data, 1), core::EndOfStream);
    EXPECT_EQ(inner.Data()[101], 101);
    EXPECT_EQ(inner.Data()[102], 0xA0);
    EXPECT_EQ(inner.Data()[104], 0xA2);
    EXPECT_EQ(inner.Data()[105], 105);

    window.Seek(0);
    window.WriteAll(data, 2);
    EXPECT_EQ(window.Position(), 2u);
    EXPECT_EQ(inner.Data()[100], 0xA0);
}

TEST(SubStream, AsksTheInnerStreamForNoMoreThanTheWindowHolds)
{
    Recorder inner;
    SubStream window(inner, 3);
    EXPECT_EQ(window.Base(), 40u);
    EXPECT_TRUE(window.CanRead());
    EXPECT_FALSE(window.CanWrite());
    EXPECT_FALSE(window.CanSeek());
    EXPECT_FALSE(window.HasLength());
    uint8_t buffer[10];
    EXPECT_EQ(window.ReadSome(buffer, 10), 2u);
    EXPECT_EQ(window.ReadSome(buffer, 10), 1u);
    EXPECT_EQ(inner.asked, (std::vector<uint64_t>{3, 1}));
    EXPECT_TRUE(window.AtEnd());
}

TEST(SubStream, WindowOverTheCallersBuffer)
{
    // The two streams together, as a chunk reader uses them.
    const uint8_t file[12] = {'h', 'e', 'a', 'd', 'b', 'o', 'd', 'y', '!', 't', 'a', 'i'};
    MemoryStream stream(file, sizeof file);
    stream.Skip(4);
    SubStream chunk(stream, 5);
    uint8_t body[5];
    chunk.ReadExact(body, 5);
    EXPECT_EQ(body[0], 'b');
    EXPECT_EQ(body[4], '!');
    EXPECT_EQ(stream.Position(), 9u);
    EXPECT_THROW(SubStream(stream, UINT64_MAX), core::InvalidArgument);
}
}
