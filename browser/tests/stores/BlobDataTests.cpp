// Blob data: how parts merge, join and slice over shared sources, and how a read that cannot be
// completed leaves nothing behind.

#include "browser/storage/ByteSource.h"

#include <gtest/gtest.h>

#include <string>

namespace blob_data_tests
{
namespace
{
    core::Array<uint8_t> Bytes(const std::string& text)
    {
        core::Array<uint8_t> bytes;
        bytes.InsertRange(bytes.end(), reinterpret_cast<const uint8_t*>(text.data()),
                          reinterpret_cast<const uint8_t*>(text.data()) + text.size());
        return bytes;
    }

    browser::BlobData Data(const std::string& text) { return browser::BlobData::FromBytes(Bytes(text)); }

    // A failed read gives a marker text in place of an empty string, so a comparison that fails
    // shows that the read was refused and not that the blob was empty.
    std::string All(const browser::BlobData& data)
    {
        core::Array<uint8_t> out;
        if (!data.ReadAll(out))
            return "<unreadable>";
        return std::string(reinterpret_cast<const char*>(out.Data()), out.Count());
    }

    // Bytes that are not in memory (as a file's), which may be told to stop reading.
    class OutsideSource final : public browser::ByteSource
    {
    public:
        explicit OutsideSource(std::string text) : m_text(std::move(text)) {}
        uint64_t Size() const noexcept override { return m_text.size(); }
        bool Read(uint64_t offset, uint8_t* destination, uint64_t length) override
        {
            if (failing)
                return false;
            // There is no bounds check here: the caller must keep offset + length within Size().
            for (uint64_t i = 0; i < length; ++i)
                destination[i] = static_cast<uint8_t>(m_text[offset + i]);
            return true;
        }
        // Public so that a test can turn reading off after the source is already part of a blob.
        bool failing = false;

    private:
        std::string m_text;
    };
}

TEST(BlobData, EmptyInputsGiveNoParts)
{
    // Three ways to have nothing: no bytes, a null source, and a real source whose size is 0.
    const browser::BlobData cases[] = {browser::BlobData::FromBytes(core::Array<uint8_t>()),
                                       browser::BlobData::FromSource(core::RCPtr<browser::ByteSource>()),
                                       browser::BlobData::FromSource(core::RCPtr<browser::ByteSource>(new OutsideSource("")))};
    for (const browser::BlobData& data : cases)
    {
        EXPECT_TRUE(data.parts.IsEmpty());
        EXPECT_EQ(data.size, 0u);
        // The array starts filled, so the check below shows that a successful read of nothing also
        // clears what the caller had in it.
        core::Array<uint8_t> out = Bytes("left over");
        EXPECT_TRUE(data.ReadAll(out));
        EXPECT_TRUE(out.IsEmpty());
    }
}

TEST(BlobData, SmallMemoryPiecesMergeAndLargeOnesStayShared)
{
    // Two 100-byte strings become one 200-byte memory part.
    browser::BlobData data;
    data.Append(Data(std::string(100, 'a')));
    data.Append(Data(std::string(100, 'b')));
    ASSERT_EQ(data.parts.Count(), 1u);
    EXPECT_EQ(data.parts[0].length, 200u);
    EXPECT_EQ(All(data), std::string(100, 'a') + std::string(100, 'b'));

    // A part of 5000 bytes is no small piece: a 10-byte piece after it gets its own source.
    browser::BlobData large;
    const browser::BlobData big = Data(std::string(5000, 'x'));
    large.Append(big);
    large.Append(Data("0123456789"));
    ASSERT_EQ(large.parts.Count(), 2u);
    EXPECT_EQ(large.parts[0].source.Get(), big.parts[0].source.Get()) << "shared, not copied";
    EXPECT_EQ(large.size, 5010u);

    // Appending a data to itself doubles it.
    browser::BlobData twice = Data("ab");
    // The argument is the object being changed, so the append must not walk a part list that grows
    // under it.
    twice.Append(twice);
    EXPECT_EQ(All(twice), "abab");
}

TEST(BlobData, SlicesShareSourcesAndAdjacentRangesJoin)
{
    core::RCPtr<browser::ByteSource> eight(new OutsideSource("01234567"));
    core::RCPtr<browser::ByteSource> sixteen(new OutsideSource("abcdefghijklmnop"));
    browser::BlobData data;
    data.AppendPart(browser::BlobPart{eight, 0, 8});
    data.AppendPart(browser::BlobPart{sixteen, 0, 16});
    // Slice takes a begin and an end, not a length. The first source covers bytes 0 to 8, so byte
    // 10 of the blob is byte 10 - 8 = 2 of the second, and 20 - 10 = 10 bytes follow; the first
    // source drops out entirely.
    const browser::BlobData slice = data.Slice(10, 20);
    ASSERT_EQ(slice.parts.Count(), 1u);
    EXPECT_EQ(slice.parts[0].source.Get(), sixteen.Get());
    EXPECT_EQ(slice.parts[0].offset, 2u);
    EXPECT_EQ(slice.parts[0].length, 10u);
    EXPECT_EQ(All(slice), "cdefghijkl");
    // This range crosses the border at byte 8: two bytes come from the end of the first source and
    // two from the start of the second.
    EXPECT_EQ(All(data.Slice(6, 10)), "67ab");
    EXPECT_TRUE(data.Slice(5, 5).parts.IsEmpty());

    // The two halves of one outside source, appended again, are one part over it.
    core::RCPtr<browser::ByteSource> file(new OutsideSource(std::string(10000, 'f')));
    const browser::BlobData whole = browser::BlobData::FromSource(core::RCPtr<browser::ByteSource>(file));
    browser::BlobData rejoined;
    // The halves join because they name the same source and the first ends, at 0 + 5000, just
    // where the second begins.
    rejoined.Append(whole.Slice(0, 5000));
    rejoined.Append(whole.Slice(5000, 10000));
    ASSERT_EQ(rejoined.parts.Count(), 1u);
    EXPECT_EQ(rejoined.parts[0].source.Get(), file.Get());
    EXPECT_EQ(rejoined.parts[0].length, 10000u);
}

TEST(BlobData, AFailedPartEmptiesTheWholeRead)
{
    // The part added below owns the source; this plain pointer stays valid only while the blob
    // holds that part, and is kept to switch the failure on later.
    auto* middle = new OutsideSource("middle");
    browser::BlobData data;
    data.Append(Data("first "));
    data.AppendPart(browser::BlobPart{core::RCPtr<browser::ByteSource>(middle), 0, 6});
    data.Append(Data(std::string(5000, 'z')));
    ASSERT_EQ(data.parts.Count(), 3u);
    EXPECT_EQ(All(data).substr(0, 12), "first middle");
    middle->failing = true;
    // The first part can still be read, yet none of its bytes may remain in the output once the
    // middle one fails.
    core::Array<uint8_t> out;
    EXPECT_FALSE(data.ReadAll(out));
    EXPECT_TRUE(out.IsEmpty());
    uint8_t range[4] = {};
    EXPECT_TRUE(data.ReadRange(0, range, 4)) << "a range before the failing part still reads";
    // Bytes 4 to 8 take two from "first " and two from the failing part, which begins at byte 6,
    // so the whole range is refused.
    EXPECT_FALSE(data.ReadRange(4, range, 4));
}
}
