#include "browser/net/StoreJournal.h"

#include "browser/net/StoreFile.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace store_journal_tests
{
using browser::StoreJournal;

class StoreJournalFile : public core::test::TemporaryFolderTest
{
protected:
    StoreJournalFile() : TemporaryFolderTest("sjl") {}

    core::PathName Store() const { return At("Store.dat"); }
    core::PathName Log() const { return StoreJournal::PathFor(Store()); }
    core::PathName OldLog() const { return StoreJournal::OldPathFor(Store()); }

    static std::string Bytes(const core::PathName& path)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }
    std::string LogBytes() const { return Bytes(Log()); }
    std::string OldLogBytes() const { return Bytes(OldLog()); }
    std::string StoreText() const { return Bytes(Store()); }
    void WriteStoreText(const std::string& text) const
    {
        browser::WriteStoreFile(Store(), text.data(), text.size());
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

const std::vector<std::string> Three = {"first", "2", std::string("third\0record", 12)};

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

// Damage in the middle costs the record it is in: reading goes on at the next whole record.
TEST(StoreJournal, DamagedRecordDropsItselfAndTheNextAreRead)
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
        EXPECT_EQ(Parse(damaged, good), (std::vector<std::string>{"alpha", "gamma", "delta"})) << c.what;
        EXPECT_EQ(good, whole.size()) << c.what;
    }
}

// Zeros where a record should begin (a log zero-filled by a crash or a copy) are damage, not empty
// records: they are passed over to the next whole record, or cut off at the end, and said; an empty
// payload is never written. Sixty records with zeros over the second keep the other fifty-nine.
TEST_F(StoreJournalFile, ZerosWhereARecordBeginsAreDamageAndSaidSo)
{
    std::vector<std::string> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.push_back("record " + std::to_string(i) + " of a log of sixty");
    std::string zeroed = Framed(sixty);
    const uint64_t second = Framed({sixty[0]}).size();
    zeroed.replace(second + 4, 64, std::string(64, '\0'));
    std::vector<std::string> kept = sixty;
    kept.erase(kept.begin() + 1, kept.begin() + 3);
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<std::string> records;
        // What the log holds after Open: the bytes up to the last whole record.
        std::string after;
    };
    const Case cases[] = {
        {"a log of zeros", std::string(64, '\0'), {}, ""},
        {"zeros after a record", Framed({"alpha"}) + std::string(16, '\0') + Framed({"beta"}), {"alpha", "beta"},
         Framed({"alpha"}) + std::string(16, '\0') + Framed({"beta"})},
        {"zeros over a record's frame", Framed({"alpha"}) + std::string(8, '\0') + Framed({"beta"}).substr(8),
         {"alpha"}, Framed({"alpha"})},
        {"zeros over two records of sixty", zeroed, kept, zeroed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.messages.clear();
        WriteLog(c.bytes);
        StoreJournal journal;
        EXPECT_EQ(Reopen(journal), c.records);
        EXPECT_EQ(1u, journal.DamagedOnOpen());
        bool said = false;
        for (const std::string& line : log.Lines())
            said = said || line.find("damage") != std::string::npos;
        EXPECT_TRUE(said);
        // The log as it was is kept beside it, as a damaged store file is.
        ASSERT_EQ(1u, journal.DamagedCopies().Count());
        EXPECT_EQ(journal.DamagedCopies()[0].ToNativeString(),
                  core::PathName(core::FormatToString("{0}.damaged", Log().ToNativeString())).ToNativeString());
        EXPECT_EQ(Bytes(journal.DamagedCopies()[0]), c.bytes);
        core::FileSystem::Delete(journal.DamagedCopies()[0]);
        EXPECT_FALSE(journal.Append("", 0));
        journal.Close();
        EXPECT_EQ(LogBytes(), c.after);
    }
}

TEST_F(StoreJournalFile, OpenCutsADamagedTailSoNewRecordsAreRead)
{
    const std::string whole = Framed(Three);
    WriteLog(whole.substr(0, whole.size() - 3));
    StoreJournal journal;
    EXPECT_EQ(Reopen(journal), (std::vector<std::string>{Three[0], Three[1]}));
    // A torn write is what a kill while appending leaves, not damage to keep a copy of.
    EXPECT_TRUE(journal.DamagedCopies().IsEmpty());
    ASSERT_TRUE(journal.Append("after", 5));
    journal.Close();
    EXPECT_EQ(LogBytes(), Framed({Three[0], Three[1], "after"}));
    StoreJournal again;
    EXPECT_EQ(Reopen(again), (std::vector<std::string>{Three[0], Three[1], "after"}));
}

TEST_F(StoreJournalFile, SaveWhileWritesGoOnLeavesOnlyTheLaterRecords)
{
    // The open log is read only after Close: the reader does not share with a writer.
    {
        StoreJournal journal;
        Reopen(journal);
        ASSERT_TRUE(journal.Append("one", 3));
        ASSERT_TRUE(journal.Append("two", 3));
        const StoreJournal::SaveMark mark = journal.BeginSave();
        // Written after the snapshot, so not in the saved file: they start the fresh log.
        ASSERT_TRUE(journal.Append("three", 5));
        EXPECT_EQ(OldLogBytes(), Framed({"one", "two"}));
        EXPECT_TRUE(journal.EndSave(mark));
        EXPECT_FALSE(core::FileSystem::IsFile(OldLog()));
        ASSERT_TRUE(journal.Append("four", 4));
        EXPECT_EQ(journal.Length(), Framed({"three", "four"}).size());
    }
    EXPECT_EQ(LogBytes(), Framed({"three", "four"}));
    {
        StoreJournal journal;
        EXPECT_EQ(Reopen(journal), (std::vector<std::string>{"three", "four"}));
        // A save with no write after its snapshot leaves an empty log.
        EXPECT_TRUE(journal.EndSave(journal.BeginSave()));
        EXPECT_FALSE(core::FileSystem::IsFile(OldLog()));
        EXPECT_EQ(journal.Length(), 0u);
    }
    EXPECT_EQ(LogBytes(), "");
}

TEST_F(StoreJournalFile, SaveWhoseFileWasNotWrittenKeepsTheOldRecordsUntilOneIs)
{
    StoreJournal journal;
    Reopen(journal);
    ASSERT_TRUE(journal.Append("one", 3));
    journal.BeginSave();
    // That save's file failed: no EndSave. The next save cannot move the log onto the old one.
    ASSERT_TRUE(journal.Append("two", 3));
    const StoreJournal::SaveMark second = journal.BeginSave();
    ASSERT_TRUE(journal.Append("three", 5));
    EXPECT_EQ(OldLogBytes(), Framed({"one"}));
    EXPECT_EQ(journal.Length(), Framed({"two", "three"}).size());
    EXPECT_TRUE(journal.EndSave(second));
    // Its file holds "one" and "two": the old log goes, the log keeps what followed.
    EXPECT_FALSE(core::FileSystem::IsFile(OldLog()));
    EXPECT_EQ(journal.Length(), Framed({"two", "three"}).size());
    // The save after that moves the log again.
    const StoreJournal::SaveMark third = journal.BeginSave();
    EXPECT_EQ(OldLogBytes(), Framed({"two", "three"}));
    ASSERT_TRUE(journal.Append("four", 4));
    EXPECT_TRUE(journal.EndSave(third));
    EXPECT_EQ(journal.Length(), Framed({"four"}).size());
    // An EndSave of a save overtaken by a later move leaves that move's old log alone.
    const StoreJournal::SaveMark fourth = journal.BeginSave();
    EXPECT_TRUE(journal.EndSave(third));
    EXPECT_EQ(OldLogBytes(), Framed({"four"}));
    EXPECT_TRUE(journal.EndSave(fourth));
    EXPECT_FALSE(core::FileSystem::IsFile(OldLog()));
    journal.Close();
    EXPECT_EQ(LogBytes(), "");
}

namespace
{
    // A store of names and values over the journal, saved whole as "name=value" lines; each
    // record sets one name, so replaying records the file holds changes nothing.
    struct ModelStore
    {
        std::map<std::string, std::string> entries;

        void Apply(const std::string& record)
        {
            const size_t at = record.find('=');
            entries[record.substr(0, at)] = record.substr(at + 1);
        }
        std::string Text() const
        {
            std::string text;
            for (const auto& [name, value] : entries)
                text += name + "=" + value + "\n";
            return text;
        }
        void LoadText(const std::string& text)
        {
            for (size_t at = 0; at < text.size();)
            {
                const size_t end = text.find('\n', at);
                Apply(text.substr(at, end - at));
                at = end + 1;
            }
        }
    };
}

TEST_F(StoreJournalFile, KillAtEveryStepOfASaveLosesNoAcknowledgedWrite)
{
    // The steps of a save with writes going on around it; the kill comes after step `kill`.
    enum Step { Written, Snapshot, WrittenDuringSave, FileInPlace, Ended, WrittenAfter, Count };
    for (int kill = Written; kill < Count; ++kill)
    {
        SCOPED_TRACE(kill);
        for (const core::PathName& path : {Store(), Log(), OldLog()})
            if (core::FileSystem::IsFile(path))
                core::FileSystem::Delete(path);
        ModelStore acknowledged;
        // A killed process: the journal is dropped wherever the steps stopped.
        [&] {
            StoreJournal journal;
            Reopen(journal);
            ModelStore live;
            auto write = [&](const std::string& record) {
                ASSERT_TRUE(journal.Append(record.data(), record.size()));
                live.Apply(record);
                acknowledged.Apply(record);
            };
            write("a=1");
            write("b=1");
            if (kill == Written)
                return;
            const std::string snapshot = live.Text();
            const StoreJournal::SaveMark mark = journal.BeginSave();
            if (kill == Snapshot)
                return;
            write("b=2");
            write("c=1");
            if (kill == WrittenDuringSave)
                return;
            WriteStoreText(snapshot);
            if (kill == FileInPlace)
                return;
            ASSERT_TRUE(journal.EndSave(mark));
            if (kill == Ended)
                return;
            write("a=3");
        }();
        // The next start: the file, then the logs over it.
        ModelStore reloaded;
        if (core::FileSystem::IsFile(Store()))
            reloaded.LoadText(StoreText());
        StoreJournal journal;
        for (const std::string& record : Reopen(journal))
            reloaded.Apply(record);
        EXPECT_EQ(reloaded.Text(), acknowledged.Text());
        // A save from there leaves one file with everything and an empty log.
        const StoreJournal::SaveMark mark = journal.BeginSave();
        WriteStoreText(reloaded.Text());
        ASSERT_TRUE(journal.EndSave(mark));
        EXPECT_FALSE(core::FileSystem::IsFile(OldLog()));
        journal.Close();
        EXPECT_EQ(LogBytes(), "");
    }
}

TEST_F(StoreJournalFile, DamagedOldLogTailIsCutAndTheNewerLogRead)
{
    std::string old = Framed({"one", "two"});
    old[old.size() - 1] ^= 1;
    {
        core::FileStream stream(OldLog(), core::FileMode::Write | core::FileMode::CreateDirectories);
        stream.WriteAll(old.data(), old.size());
    }
    WriteLog(Framed({"three"}));
    StoreJournal journal;
    EXPECT_EQ(Reopen(journal), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(1u, journal.DamagedOnOpen());
    EXPECT_EQ(OldLogBytes(), Framed({"one"}));
    ASSERT_TRUE(journal.Append("four", 4));
    journal.Close();
    StoreJournal again;
    EXPECT_EQ(Reopen(again), (std::vector<std::string>{"one", "three", "four"}));
}

TEST(StoreJournal, ClosedJournalRefusesToAppend)
{
    StoreJournal journal;
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_FALSE(journal.Append("x", 1));
    EXPECT_TRUE(journal.EndSave(journal.BeginSave()));
}
}
