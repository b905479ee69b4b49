/*
 * Checks a store of permission answers, each kept under a name and an origin, where the origin "*"
 * stands for every origin. A query takes the answer for the exact origin first, then the one for
 * "*", then Prompt if the name was registered as promptable, and otherwise Denied. Saving writes
 * one line per answer and loading reads the lines back in order, so the file tests mostly write or
 * save a file and then look at it through a store.
 */
#include "browser/net/Permissions.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace permissions_tests
{
using core::test::ReadFileBytes;
using core::test::WriteFileBytes;
using namespace browser;

class PermissionFile : public core::test::TemporaryFolderTest
{
protected:
    PermissionFile() : TemporaryFolderTest("prm") {}

    // Only names the file. Tests that begin with a load count on it not being there yet.
    core::PathName Path() const { return At("Permissions.txt"); }
};

TEST(Permissions, AnswersAndDefaults)
{
    GrantedPermissions store;
    store.AddPromptable("persistent-storage");
    // Registering a name twice is allowed and changes nothing in the answers below.
    store.AddPromptable("persistent-storage");
    // A name that was never registered is refused outright instead of being put to the user.
    EXPECT_EQ(store.Query("geolocation", "https://a.example"), PermissionAnswer::Denied);
    EXPECT_EQ(store.Query("persistent-storage", "https://a.example"), PermissionAnswer::Prompt);
    EXPECT_FALSE(store.IsGranted("persistent-storage", "https://a.example"));

    store.Grant("persistent-storage", "https://a.example");
    EXPECT_EQ(store.Query("persistent-storage", "https://a.example"), PermissionAnswer::Granted);
    EXPECT_TRUE(store.IsGranted("persistent-storage", "https://a.example"));
    EXPECT_EQ(store.Query("persistent-storage", "https://b.example"), PermissionAnswer::Prompt);
    // Names and origins compare exactly.
    EXPECT_EQ(store.Query("Persistent-Storage", "https://a.example"), PermissionAnswer::Denied);
    // 443 is the default port of https, but origins are not normalized here, so the longer text
    // has no answer of its own and falls back to Prompt.
    EXPECT_EQ(store.Query("persistent-storage", "https://a.example:443"), PermissionAnswer::Prompt);

    // Replaces the earlier grant instead of standing beside it, which is why one entry is left.
    // Promptable names are not counted as entries.
    store.Deny("persistent-storage", "https://a.example");
    EXPECT_EQ(store.Query("persistent-storage", "https://a.example"), PermissionAnswer::Denied);
    EXPECT_EQ(store.Entries().Count(), 1u);
}

TEST(Permissions, ExactOriginBeatsEveryOriginWhateverTheOrder)
{
    // Runs both orders, because a lookup that took the first or the last matching entry would pass
    // in only one of them.
    for (const bool wildcardFirst : {true, false})
    {
        GrantedPermissions store;
        if (wildcardFirst)
        {
            store.Deny("local-network", "*");
            store.Grant("local-network", "https://nas.lan");
        }
        else
        {
            store.Grant("local-network", "https://nas.lan");
            store.Deny("local-network", "*");
        }
        EXPECT_EQ(store.Query("local-network", "https://nas.lan"), PermissionAnswer::Granted);
        EXPECT_EQ(store.Query("local-network", "https://other.example"), PermissionAnswer::Denied);
        // "*" covers every origin but just the one name, so this name has no answer and is not
        // promptable either.
        EXPECT_EQ(store.Query("loopback-network", "https://nas.lan"), PermissionAnswer::Denied);
    }
    GrantedPermissions store;
    store.AddPromptable("camera");
    // A "*" answer is found before the promptable names are considered, so the user is not asked.
    store.Grant("camera", "*");
    EXPECT_EQ(store.Query("camera", "https://x.example"), PermissionAnswer::Granted);
}

TEST_F(PermissionFile, RoundTrip)
{
    GrantedPermissions store;
    store.Grant("local-network", "https://nas.lan");
    store.Deny("notifications", "*");
    store.Grant("persistent-storage", "http://localhost:8080");
    store.Grant("local-network", "https://nas.lan"); // no second line
    ASSERT_TRUE(store.Save(Path()));
    // Each line is the answer, the name and the origin with single spaces between, in the order
    // the answers were first given.
    EXPECT_EQ(ReadFileBytes(Path()), "granted local-network https://nas.lan\n"
                                "denied notifications *\n"
                                "granted persistent-storage http://localhost:8080\n");

    // A fresh store, so what it answers can only have come from the file.
    GrantedPermissions reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(reader.Entries().Count(), 3u);
    EXPECT_TRUE(reader.IsGranted("local-network", "https://nas.lan"));
    EXPECT_EQ(reader.Query("notifications", "https://any.example"), PermissionAnswer::Denied);
    EXPECT_TRUE(reader.IsGranted("persistent-storage", "http://localhost:8080"));
}

TEST_F(PermissionFile, EmptyOrMissingFileLoadsNothing)
{
    GrantedPermissions store;
    // A missing file counts as success, so a first start is not an error.
    EXPECT_TRUE(store.Load(Path()));
    WriteFileBytes(Path(), "");
    EXPECT_TRUE(store.Load(Path()));
    // Blank lines are skipped, although any other line that does not parse makes the load fail.
    WriteFileBytes(Path(), "\n\n");
    EXPECT_TRUE(store.Load(Path()));
    EXPECT_EQ(store.Entries().Count(), 0u);

    GrantedPermissions empty;
    // The format has no header, so a store without answers saves as zero bytes.
    ASSERT_TRUE(empty.Save(Path()));
    EXPECT_EQ(ReadFileBytes(Path()), "");
}

TEST_F(PermissionFile, ReaderRules)
{
    // A later line overrides an earlier one; a last line without a line
    // feed counts; an empty origin is kept; a carriage return belongs to the
    // origin.
    WriteFileBytes(Path(), "granted camera https://a.example\n"
                      "\n"
                      "denied camera https://a.example\n"
                      "granted mic \n"
                      "granted geo https://c.example\r\n"
                      "granted last https://b.example");
    GrantedPermissions store;
    ASSERT_TRUE(store.Load(Path()));
    EXPECT_EQ(store.Query("camera", "https://a.example"), PermissionAnswer::Denied);
    // The space after the name is what makes this line valid; "granted mic" without it would be
    // refused, as the next test shows for "granted camera".
    EXPECT_TRUE(store.IsGranted("mic", ""));
    // A file with CR LF line ends therefore loads, but its origins do not match the real ones.
    EXPECT_TRUE(store.IsGranted("geo", "https://c.example\r"));
    EXPECT_FALSE(store.IsGranted("geo", "https://c.example"));
    EXPECT_TRUE(store.IsGranted("last", "https://b.example"));
}

TEST_F(PermissionFile, BadLineStopsTheLoadAndKeepsWhatCameBefore)
{
    // In turn: an unknown answer word, no separator after the name, no name at all, and an answer
    // word in the wrong case.
    const char* const bad[] = {"allowed camera https://x.example\n", "granted camera\n", "granted\n",
                               "Granted camera https://x.example\n"};
    for (const char* line : bad)
    {
        // The bad line stands between two good ones, to tell apart what was read before it and
        // what would have been read after it.
        WriteFileBytes(Path(), std::string("granted first https://a.example\n") + line + "granted after https://b.example\n");
        GrantedPermissions store;
        // False does not mean that the store is unchanged: entries read before the bad line stay
        // in it.
        EXPECT_FALSE(store.Load(Path())) << line;
        EXPECT_TRUE(store.IsGranted("first", "https://a.example")) << line;
        EXPECT_FALSE(store.IsGranted("after", "https://b.example")) << line;
        // The file is left as it was for the user.
        EXPECT_NE(ReadFileBytes(Path()).find(line), std::string::npos);
    }
}

TEST_F(PermissionFile, CompanionFileIsReadWhenTheFileIsMissing)
{
    // Only the companion file exists here, so the load has to turn to it by itself.
    WriteFileBytes(core::FileSystem::NewFilePath(Path()), "granted camera https://a.example\n");
    GrantedPermissions store;
    ASSERT_TRUE(store.Load(Path()));
    EXPECT_TRUE(store.IsGranted("camera", "https://a.example"));
}

TEST_F(PermissionFile, SavingTwiceLeavesOneFile)
{
    GrantedPermissions store;
    store.Grant("camera", "https://a.example");
    ASSERT_TRUE(store.Save(Path()));
    store.Deny("camera", "https://a.example");
    ASSERT_TRUE(store.Save(Path()));
    // The second save replaces the whole file; the old grant is not left above the new line.
    EXPECT_EQ(ReadFileBytes(Path()), "denied camera https://a.example\n");
    // A companion left behind would be read in place of the file if the file later went missing.
    EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(Path())));
}

// An answer the line format cannot hold is kept in memory but never written,
// so that it cannot make the rest of the file unreadable.
TEST_F(PermissionFile, AnswersThatCannotBeWrittenStayInMemory)
{
    GrantedPermissions store;
    // Written as it is, the line feed would start a second line that grants "evil" to every origin
    // at the next load.
    store.Grant("camera", "https://a.example\ngranted evil *");
    // A space ends the name in the file, so this name would come back as "two" with a wrong
    // origin.
    store.Grant("two words", "https://a.example");
    store.Grant("camera", "https://b.example");
    // Leaving answers out does not count as a failed save.
    ASSERT_TRUE(store.Save(Path()));
    EXPECT_EQ(ReadFileBytes(Path()), "granted camera https://b.example\n");
    GrantedPermissions reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(reader.Query("evil", "https://x.example"), PermissionAnswer::Denied);
    EXPECT_TRUE(store.IsGranted("two words", "https://a.example"));
}

TEST_F(PermissionFile, FailedSaveReportsFalse)
{
    // An ordinary file stands where the path below needs a folder, so the save cannot create its
    // file.
    WriteFileBytes(At("blocker"), "x");
    GrantedPermissions store;
    store.Grant("camera", "https://a.example");
    EXPECT_FALSE(store.Save(At("blocker/Permissions.txt")));
}

TEST_F(PermissionFile, FuzzedFilesNeverBreakTheReader)
{
    const std::string original = "granted local-network https://nas.lan\n"
                                 "denied notifications *\n"
                                 "granted persistent-storage http://localhost:8080\n";
    // A fixed start makes each run produce the same files, so a failure can be repeated. It must
    // not be zero: shifts and exclusive-ors of zero stay zero.
    uint64_t state = 0x853C49E6748FEA9Bull;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Holds a zero byte in the middle, so its length is taken with sizeof, less one for the
    // terminator; strlen would stop at that byte.
    static const char Interesting[] = " \n\r*:/granteddenied\x00\xFF";
    for (int round = 0; round < 300; ++round)
    {
        std::string text = original;
        // One to five edits: a draw with remainder 4 gives 5. The loop ends early once the text is
        // empty, since the position is a remainder by its size.
        for (uint64_t e = 0, edits = 1 + next() % 5; e < edits && !text.empty(); ++e)
        {
            const size_t at = next() % text.size();
            // An odd draw overwrites one byte, an even one erases one to six; an erase near the
            // end just takes what is left.
            if (next() % 2)
                text[at] = Interesting[next() % (sizeof Interesting - 1)];
            else
                text.erase(at, 1 + next() % 6);
        }
        WriteFileBytes(Path(), text);
        GrantedPermissions store;
        // The result is not checked because both are possible: some edits leave valid lines and
        // others do not.
        store.Load(Path());
        // Whatever was read holds no separator that would break the next save.
        for (const PermissionEntry& entry : store.Entries())
        {
            for (const char c : entry.name)
                EXPECT_TRUE(c != ' ' && c != '\n');
            for (const char c : entry.origin)
                EXPECT_NE(c, '\n');
        }
        // The text starts with three answers. A line feed put into one splits off a piece that
        // would need an answer word of its own to count as a fourth.
        EXPECT_LE(store.Entries().Count(), 3u);
        // Loading never rewrites the file, whether it succeeded or not.
        EXPECT_EQ(ReadFileBytes(Path()), text);
    }
}
}
