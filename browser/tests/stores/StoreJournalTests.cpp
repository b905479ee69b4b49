#include "browser/net/StoreJournal.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using browser::StoreJournal;

namespace
{
    class StoreJournalFile : public core::test::TemporaryFolderTest
    {
    protected:
        StoreJournalFile() : TemporaryFolderTest("sjl") {}

        core::PathName Store() const { return At("Store.dat"); }
        core::PathName Log() const { return StoreJournal::PathFor(Store()); }

        std::string LogBytes() const
        {
            const core::Array<uint8_t> bytes = core::ReadWholeFile(Log());
            return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
        }

        void WriteLog(const std::string& bytes) const
        {
            core::FileStream stream(Log(), core::FileMode::Write | core::FileMode::Truncate |
                                               core::FileMode::CreateDirectories);
            stream.WriteAll(bytes.data(), bytes.size());
        }

        std::vector<std::string> Reopen(StoreJournal& journal) const
        {
            std::vector<std::string> out;
            EXPECT_TRUE(journal.Open(Store(), [&out](const uint8_t* bytes, uint64_t count) {
                out.emplace_back(reinterpret_cast<const char*>(bytes), count);
            }));
            return out;
        }
    };

    std::string Framed(const std::vector<std::string>& payloads)
    {
        core::Array<uint8_t> out;
        for (const std::string& payload : payloads)
            StoreJournal::FrameRecord(out, payload.data(), payload.size());
        return std::string(reinterpret_cast<const char*>(out.Data()), out.Count());
    }

    std::vector<std::string> Parse(const std::string& bytes, uint64_t& good)
    {
        const core::Array<core::Array<uint8_t>> records =
            StoreJournal::ParseRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), good);
        std::vector<std::string> out;
        for (const core::Array<uint8_t>& record : records)
            out.emplace_back(reinterpret_cast<const char*>(record.Data()), record.Count());
        return out;
    }

    const std::vector<std::string> Three = {"first", "", std::string("third\0record", 12)};
}

TEST_F(StoreJournalFile, RecordsComeBackInOrderAfterReopening)
{
    {
        StoreJournal journal;
        EXPECT_TRUE(Reopen(journal).empty());
        EXPECT_TRUE(core::FileSystem::IsFile(Log()));
        for (const std::string& payload : Three)
            ASSERT_TRUE(journal.Append(payload.data(), payload.size()));
        EXPECT_EQ(journal.Length(), Framed(Three).size());
    }
    // Length, then CRC-32, little-endian, then the payload.
    EXPECT_EQ(LogBytes().substr(0, 13), std::string("\x05\x00\x00\x00\x57\xee\x71\x92" "first", 13));
    EXPECT_EQ(LogBytes(), Framed(Three));
    StoreJournal journal;
    EXPECT_EQ(Reopen(journal), Three);
    ASSERT_TRUE(journal.Append("more", 4));
    journal.Close();
    StoreJournal again;
    std::vector<std::string> expected = Three;
    expected.push_back("more");
    EXPECT_EQ(Reopen(again), expected);
}

TEST(StoreJournal, TornLastRecordIsDroppedAtEveryByte)
{
    const std::string whole = Framed(Three);
    const uint64_t lastStart = Framed({Three[0], Three[1]}).size();
    for (uint64_t cut = lastStart; cut < whole.size(); ++cut)
    {
        uint64_t good = 0;
        EXPECT_EQ(Parse(whole.substr(0, cut), good), (std::vector<std::string>{Three[0], Three[1]})) << cut;
        EXPECT_EQ(good, lastStart) << cut;
    }
    uint64_t good = 0;
    EXPECT_EQ(Parse(whole, good), Three);
    EXPECT_EQ(good, whole.size());
}

TEST(StoreJournal, DamagedRecordDropsItselfAndWhatFollows)
{
    const std::vector<std::string> four = {"alpha", "beta", "gamma", "delta"};
    const std::string whole = Framed(four);
    const uint64_t second = Framed({"alpha"}).size();
    struct Case
    {
        const char* what;
        uint64_t at;
        char value;
    };
    const Case cases[] = {
        {"a payload byte", second + 8 + 2, 'X'},
        {"the checksum", second + 5, '\x01'},
        {"the length, shorter", second, '\x03'},
        {"the length, past the end", second + 3, '\x10'},
        {"the length, over the cap", second + 3, '\x7f'},
    };
    for (const Case& c : cases)
    {
        std::string damaged = whole;
        damaged[c.at] = c.value;
        uint64_t good = 0;
        EXPECT_EQ(Parse(damaged, good), std::vector<std::string>{"alpha"}) << c.what;
        EXPECT_EQ(good, second) << c.what;
    }
}

TEST_F(StoreJournalFile, OpenCutsADamagedTailSoNewRecordsAreRead)
{
    const std::string whole = Framed(Three);
    WriteLog(whole.substr(0, whole.size() - 3));
    StoreJournal journal;
    EXPECT_EQ(Reopen(journal), (std::vector<std::string>{Three[0], Three[1]}));
    ASSERT_TRUE(journal.Append("after", 5));
    journal.Close();
    EXPECT_EQ(LogBytes(), Framed({Three[0], Three[1], "after"}));
    StoreJournal again;
    EXPECT_EQ(Reopen(again), (std::vector<std::string>{Three[0], Three[1], "after"}));
}

TEST_F(StoreJournalFile, TruncateEmptiesOnlyWhenNothingCameAfterTheSave)
{
    StoreJournal journal;
    Reopen(journal);
    ASSERT_TRUE(journal.Append("one", 3));
    const uint64_t noted = journal.Length();
    ASSERT_TRUE(journal.Append("two", 3));
    // A record after the noted length is not in the saved file: the log stays whole.
    EXPECT_TRUE(journal.Truncate(noted));
    EXPECT_EQ(journal.Length(), Framed({"one", "two"}).size());
    EXPECT_TRUE(journal.Truncate(journal.Length()));
    EXPECT_EQ(journal.Length(), 0u);
    ASSERT_TRUE(journal.Append("three", 5));
    journal.Close();
    EXPECT_EQ(LogBytes(), Framed({"three"}));
    StoreJournal again;
    EXPECT_EQ(Reopen(again), std::vector<std::string>{"three"});
}

TEST(StoreJournal, ClosedJournalRefusesToAppend)
{
    StoreJournal journal;
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_FALSE(journal.Append("x", 1));
    EXPECT_TRUE(journal.Truncate(0));
}
