#include "browser/storage/StorageShed.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace storage_shed_tests
{
using core::test::ReadFileBytes;
using core::test::WriteFileBytes;
using namespace browser::storage;

StorageText T(const std::u16string& text)
{
    StorageText out;
    out.InsertRange(out.end(), text.data(), text.data() + text.size());
    return out;
}

std::u16string U(const StorageText& text) { return std::u16string(text.Data(), text.Count()); }

const StorageKey Key{"https://example.com", "https://a.example.com"};
const StorageKey Other{"https://other.org", "https://other.org"};

uint8_t Set(StorageShed& shed, const StorageKey& key, const std::u16string& name, const std::u16string& value)
{
    StorageChange change;
    return shed.SetItem(key, T(name), T(value), change);
}

std::vector<std::u16string> KeysInOrder(StorageShed& shed, const StorageKey& key)
{
    std::vector<std::u16string> out;
    core::SRWLockGuard guard(&shed.lock);
    StorageArea* area = shed.FindArea(key);
    if (area == nullptr)
        return out;
    for (uint64_t i = 0; i < area->Count(); ++i)
        out.push_back(U(area->KeyAt(area->NthSlot(i))));
    return out;
}

std::u16string Get(StorageShed& shed, const StorageKey& key, const std::u16string& name)
{
    StorageText value;
    if (!shed.GetItem(key, name.data(), name.size(), value))
        return u"<none>";
    return U(value);
}

std::string Text(StorageShed& shed)
{
    core::SRWLockGuard guard(&shed.lock);
    const core::String text = shed.SaveText();
    return std::string(text.Data(), text.Length());
}

bool LoadText(StorageShed& shed, const std::string& text)
{
    return shed.LoadText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class StorageShedFile : public core::test::TemporaryFolderTest
{
protected:
    StorageShedFile() : TemporaryFolderTest("ssf") {}

    core::PathName Path() const { return At("LocalStorage.txt"); }
};

TEST(StorageShed, SetGetAndChangeRecords)
{
    StorageShed shed;
    StorageChange change;
    EXPECT_EQ(shed.SetItem(Key, T(u"a"), T(u"1"), change), StorageShed::Stored);
    EXPECT_EQ(change.hasOldValue, 0);
    EXPECT_EQ(U(change.newValue), u"1");
    EXPECT_EQ(change.origin.View(), core::StringView("https://a.example.com"));

    StorageChange second;
    EXPECT_EQ(shed.SetItem(Key, T(u"a"), T(u"2"), second), StorageShed::Stored);
    EXPECT_EQ(second.hasOldValue, 1);
    EXPECT_EQ(U(second.oldValue), u"1");

    const uint64_t changes = shed.changeCount;
    StorageChange same;
    EXPECT_EQ(shed.SetItem(Key, T(u"a"), T(u"2"), same), StorageShed::Unchanged);
    EXPECT_EQ(shed.changeCount, changes);

    EXPECT_EQ(Get(shed, Key, u"a"), u"2");
    EXPECT_EQ(Get(shed, Other, u"a"), u"<none>");
    EXPECT_EQ(Get(shed, Key, u"b"), u"<none>");
}

TEST(StorageShed, OrderFollowsFirstSettingAndSurvivesGrowth)
{
    StorageShed shed;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 300; ++i)
    {
        const std::u16string name = u"k" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                    std::u16string(1, static_cast<char16_t>(0x100 + i));
        Set(shed, Key, name, u"v");
        expected.push_back(name);
    }
    // Removing every third key leaves tombstones and holes; the rest keep their places.
    std::vector<std::u16string> kept;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (i % 3 == 0)
        {
            StorageChange change;
            EXPECT_TRUE(shed.RemoveItem(Key, T(expected[i]), change));
        }
        else
            kept.push_back(expected[i]);
    }
    // A changed value keeps its place; a removed and re-set key moves to the end.
    Set(shed, Key, kept[0], u"changed");
    Set(shed, Key, expected[0], u"back");
    kept.push_back(expected[0]);
    for (int i = 0; i < 200; ++i)
    {
        const std::u16string name = u"n" + std::u16string(1, static_cast<char16_t>(0x400 + i));
        Set(shed, Key, name, u"");
        kept.push_back(name);
    }
    EXPECT_EQ(KeysInOrder(shed, Key), kept);
    EXPECT_EQ(Get(shed, Key, kept[0]), u"changed");
    for (const std::u16string& name : kept)
        EXPECT_NE(Get(shed, Key, name), u"<none>");
}

TEST(StorageShed, QuotaCountsKeysAndValuesInCodeUnits)
{
    StorageShed shed;
    const std::u16string big(StorageShed::DefaultQuota - 3, u'x');
    EXPECT_EQ(Set(shed, Key, u"abc", big), StorageShed::Stored);
    {
        core::SRWLockGuard guard(&shed.lock);
        EXPECT_EQ(shed.FindArea(Key)->Usage(), StorageShed::DefaultQuota);
    }
    // One unit more is refused and changes nothing; the empty key with an empty value costs nothing.
    EXPECT_EQ(Set(shed, Key, u"d", u""), StorageShed::OverQuota);
    EXPECT_EQ(Set(shed, Key, u"", u""), StorageShed::Stored);
    EXPECT_EQ(Set(shed, Key, u"abc", big + u"y"), StorageShed::OverQuota);
    EXPECT_EQ(Get(shed, Key, u"abc").size(), big.size());
    EXPECT_EQ(Get(shed, Key, u"d"), u"<none>");
    // Replacing a value counts the old one out first; other areas have quotas of their own.
    EXPECT_EQ(Set(shed, Key, u"abc", u"small"), StorageShed::Stored);
    EXPECT_EQ(Set(shed, Other, u"abc", big), StorageShed::Stored);
}

TEST(StorageShed, AMemoryOnlyShedCapsAllItsAreasTogether)
{
    StorageShed shed(10);
    EXPECT_EQ(Set(shed, Key, u"ab", u"cde"), StorageShed::Stored);
    EXPECT_EQ(Set(shed, Other, u"fg", u"hij"), StorageShed::Stored);
    EXPECT_EQ(Set(shed, Other, u"k", u""), StorageShed::OverQuota);
    // A change that makes an area smaller is always allowed; what it frees is free for every area.
    EXPECT_EQ(Set(shed, Other, u"fg", u"h"), StorageShed::Stored);
    StorageChange change;
    EXPECT_TRUE(shed.RemoveItem(Key, T(u"ab"), change));
    EXPECT_EQ(Set(shed, Key, u"x", u"yyyyyy"), StorageShed::Stored);
    EXPECT_EQ(shed.totalUsage, 10u);
    EXPECT_TRUE(shed.Clear(Other, change));
    EXPECT_EQ(shed.totalUsage, 7u);
    // A shed with a file has no such cap.
    StorageShed saved;
    EXPECT_EQ(saved.totalQuota, 0u);
}

TEST(StorageShed, ClearAndRemove)
{
    StorageShed shed;
    StorageChange change;
    EXPECT_FALSE(shed.Clear(Key, change));
    EXPECT_FALSE(shed.RemoveItem(Key, T(u"a"), change));
    Set(shed, Key, u"a", u"1");
    Set(shed, Key, u"b", u"2");
    StorageChange cleared;
    EXPECT_TRUE(shed.Clear(Key, cleared));
    EXPECT_EQ(cleared.cleared, 1);
    EXPECT_FALSE(shed.Clear(Key, change));
    EXPECT_TRUE(KeysInOrder(shed, Key).empty());
    Set(shed, Key, u"c", u"3");
    EXPECT_EQ(KeysInOrder(shed, Key), std::vector<std::u16string>{u"c"});
}

TEST(StorageShedText, EscapesEveryUnitThatIsNotPlainASCII)
{
    StorageShed shed;
    Set(shed, Key, u"a b\\c", std::u16string(u"\u00e9\U0001F600") + char16_t(0xD800) + u"~!");
    EXPECT_EQ(Text(shed), "Web storage 1\narea\nsite https://example.com\norigin https://a.example.com\n"
                          "name a\\u0020b\\u005cc\nvalue \\u00e9\\ud83d\\ude00\\ud800~!\n");
    StorageShed reader;
    ASSERT_TRUE(LoadText(reader, Text(shed)));
    EXPECT_EQ(Text(reader), Text(shed));
    EXPECT_EQ(reader.changeCount, reader.savedCount);
}

TEST(StorageShedText, ReaderAcceptsItsVariantsAndRefusesOnlyAFileThatIsNoneOfIts)
{
    struct Case
    {
        const char* text;
        bool loads;
        uint64_t damaged = 0;
    };
    const Case cases[] = {
        {"Web storage 1\n", true},
        {"Web storage 1", true},
        {"\xEF\xBB\xBFWeb storage 1\r\n\r\narea\r\nsite s\r\norigin o\r\nname K\r\nvalue \\u00E9\r\n", true},
        {"Web storage 1\narea\nsite s\norigin o\n", true},
        // Empty or cut inside the header: the store's file, damaged.
        {"", true, 1},
        {"Web sto", true, 1},
        {"\xEF\xBB\xBFWeb", true, 1},
        {"Web storage 2\n", false},
        {"Web storage 1 \n", false},
        {"Web stork", false},
        // Cut after a name's line: that item alone is dropped.
        {"Web storage 1\narea\nname a\n", true, 1},
    };
    for (const Case& c : cases)
    {
        StorageShed shed;
        Set(shed, Other, u"kept", u"yes");
        const std::string before = Text(shed);
        EXPECT_EQ(LoadText(shed, c.text), c.loads) << c.text;
        if (!c.loads)
        {
            EXPECT_EQ(Text(shed), before) << c.text;
        }
        else
        {
            EXPECT_EQ(shed.damagedOnLoad, c.damaged) << c.text;
        }
    }
    StorageShed shed;
    ASSERT_TRUE(LoadText(shed, cases[2].text));
    EXPECT_EQ(Get(shed, StorageKey{"s", "o"}, u"K"), u"\u00e9");
}

// One bad record costs its item and the rest of its area, never the file: every other area loads,
// and the damage is counted for the user to be told.
TEST(StorageShedText, OneBadRecordCostsItsAreaNeverTheFile)
{
    const std::string head = "Web storage 1\narea\nsite s\norigin o\nname a\nvalue 1\n";
    const std::string other = "area\nsite t\norigin t\nname x\nvalue kept\nname y\nvalue also\n";
    struct Case
    {
        const char* what;
        std::string damaged;
        // Whether the item before the damage stays (a value line just before it may have been cut).
        bool firstKept;
    };
    const Case cases[] = {
        {"a newline written into a value", "name b\nvalue 2\n3\n", true},
        {"a line that is no record", "something\nname b\nvalue 2\n", false},
        {"a value whose escape is cut", "name b\nvalue \\u12\nname c\nvalue 3\n", true},
        {"a name whose escape is not one", "name b\\x0000\nvalue 2\n", false},
        {"two values in a row", "name b\nvalue 2\nvalue 3\nname c\nvalue 4\n", true},
        {"two names in a row", "name b\nname c\nvalue 3\n", true},
        {"a site after the items", "site u\nname b\nvalue 2\n", false},
        // The next area's line comes where the value should: the name alone must not be loaded.
        {"a name without its value before the next area", "name b\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StorageShed shed;
        ASSERT_TRUE(LoadText(shed, head + c.damaged + other));
        EXPECT_LE(1u, shed.damagedOnLoad);
        const StorageKey damagedKey{"s", "o"};
        EXPECT_EQ(c.firstKept ? u"1" : u"<none>", Get(shed, damagedKey, u"a"));
        for (const char16_t* name : {u"b", u"c"})
        {
            const std::u16string value = Get(shed, damagedKey, name);
            EXPECT_EQ(u"<none>", value) << std::string(value.begin(), value.end());
        }
        const StorageKey otherKey{"t", "t"};
        EXPECT_EQ(u"kept", Get(shed, otherKey, u"x"));
        EXPECT_EQ(u"also", Get(shed, otherKey, u"y"));
    }
    // Lines before the first area cost nothing else.
    StorageShed shed;
    ASSERT_TRUE(LoadText(shed, "Web storage 1\nname a\nvalue b\n" + other));
    EXPECT_EQ(1u, shed.damagedOnLoad);
    EXPECT_EQ(u"kept", Get(shed, StorageKey{"t", "t"}, u"x"));
}

TEST(StorageShedText, EveryCutOfAFileLoadsWholeOrNotAtAll)
{
    StorageShed source;
    Set(source, Key, u"first", u"one");
    Set(source, Key, u"second", u"two \\ \u4e2d");
    Set(source, Other, u"x", u"y");
    const std::string text = Text(source);
    for (size_t cut = 0; cut < text.size(); ++cut)
    {
        StorageShed shed;
        const bool loaded = LoadText(shed, text.substr(0, cut));
        if (!loaded)
        {
            EXPECT_TRUE(KeysInOrder(shed, Key).empty()) << cut;
            continue;
        }
        // A cut that still parses can only end between lines or inside a value's text.
        for (const std::u16string& name : KeysInOrder(shed, Key))
            EXPECT_NE(Get(shed, Key, name), u"<none>");
    }
}

// What a torn or overwritten file leaves: each case loads, every key it gives holds exactly the
// value written, and the log says a damaged record was dropped.
TEST_F(StorageShedFile, ATornFileNeverHandsOnAValueCutShort)
{
    StorageShed source;
    std::vector<std::u16string> values;
    for (int i = 0; i < 1000; ++i)
    {
        const std::u16string number(std::u16string(u"value ") + char16_t(u'0' + i % 10) + u"." +
                                    char16_t(u'0' + i / 10 % 10) + char16_t(u'0' + i / 100));
        values.push_back(number);
        Set(source, Key, u"key" + std::u16string(1, char16_t(0x4e00 + i)), number);
    }
    const std::string text = Text(source);
    const size_t half = text.size() / 2;
    // The start of a name's line near the middle, for cuts on either side of its parts.
    const size_t nameLine = text.find("\nname ", half) + 1;
    const size_t valueLine = text.find("\nvalue ", nameLine) + 1;
    std::string randomMiddle = text;
    uint32_t seed = 12345;
    for (size_t i = half; i < half + 24; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        randomMiddle[i] = static_cast<char>(seed >> 16);
    }
    std::string zerosMiddle = text;
    for (size_t i = half; i < half + 64; ++i)
        zerosMiddle[i] = '\0';
    std::string zerosOverLine = text;
    for (size_t i = nameLine; i < valueLine + 3; ++i)
        zerosOverLine[i] = '\0';
    // The items wholly written before a byte of the file.
    const auto itemsBefore = [&](size_t offset) {
        size_t items = 0;
        for (size_t at = text.find("\nvalue "); at != std::string::npos && text.find('\n', at + 1) < offset;
             at = text.find("\nvalue ", at + 1))
            ++items;
        return items;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        // Where the cut or the damage begins.
        size_t at;
        bool cut;
    };
    const size_t escape = text.find("\\u", half) + 3;
    const Case cases[] = {
        {"cut inside a value", text.substr(0, valueLine + 9), valueLine + 9, true},
        {"cut inside an escape", text.substr(0, escape), escape, true},
        {"cut after a name's line", text.substr(0, valueLine), valueLine, true},
        {"cut inside a name", text.substr(0, nameLine + 7), nameLine + 7, true},
        {"cut a quarter in", text.substr(0, text.size() / 4), text.size() / 4, true},
        {"random bytes in the middle", randomMiddle, half, false},
        {"zeros in the middle", zerosMiddle, half, false},
        {"zeros over a name and a value", zerosOverLine, nameLine, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.messages.clear();
        StorageShed shed;
        ASSERT_TRUE(LoadText(shed, c.bytes));
        const std::vector<std::u16string> keys = KeysInOrder(shed, Key);
        // A cut keeps every item before it. Damage keeps the items before it but perhaps the last
        // (whose value the damage may have cut at a byte that ended a line), and drops the rest of
        // its area, since it cannot tell what lines it swallowed.
        const size_t before = itemsBefore(c.at);
        for (const std::u16string& key : keys)
        {
            const size_t i = static_cast<size_t>(key.back() - 0x4e00);
            ASSERT_LT(i, before);
            EXPECT_EQ(Get(shed, Key, key), values[i]);
        }
        EXPECT_LE(keys.size(), before);
        EXPECT_GE(keys.size() + (c.cut ? 0 : 1), before);
        bool said = false;
        for (const std::string& line : log.Lines())
            said = said || line.find("damaged record") != std::string::npos;
        EXPECT_TRUE(said);
    }
    // A whole file says nothing.
    log.messages.clear();
    StorageShed whole;
    ASSERT_TRUE(LoadText(whole, text));
    EXPECT_EQ(KeysInOrder(whole, Key).size(), values.size());
    EXPECT_TRUE(log.Lines().empty());
}

// Damage can swallow the lines that begin the next area: the items after it are never taken as
// the damaged area's, which would hand one origin's data to another.
TEST_F(StorageShedFile, DamageNeverHandsOneAreasItemsToAnother)
{
    StorageShed source;
    for (int i = 0; i < 5; ++i)
    {
        Set(source, Key, u"k" + std::u16string(1, char16_t(u'0' + i)), u"key value " + std::u16string(1, char16_t(u'0' + i)));
        Set(source, Other, u"o" + std::u16string(1, char16_t(u'0' + i)), u"other value " + std::u16string(1, char16_t(u'0' + i)));
    }
    const std::string text = Text(source);
    const size_t secondArea = text.rfind("\narea\n") + 1;
    ASSERT_GT(secondArea, 1u);
    const size_t siteLine = text.find("site ", secondArea);
    const size_t originLine = text.find("origin ", secondArea);
    const size_t lastValue = text.rfind("\nvalue ", secondArea - 2) + 1;
    const auto overwrite = [&](size_t from, size_t to, char byte) {
        std::string bytes = text;
        for (size_t i = from; i < to; ++i)
            bytes[i] = byte;
        return bytes;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"zeros from a value of one area into the next one's origin", overwrite(lastValue + 8, originLine + 9, '\0')},
        {"zeros over the next area's line alone", overwrite(secondArea, secondArea + 4, '\0')},
        {"a byte that is not text in the next area's site", overwrite(siteLine + 6, siteLine + 7, '\x01')},
        {"a byte that is not text in the next area's origin", overwrite(originLine + 8, originLine + 9, '\x01')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StorageShed shed;
        ASSERT_TRUE(LoadText(shed, c.bytes));
        for (const std::u16string& key : KeysInOrder(shed, Key))
        {
            EXPECT_EQ(u'k', key[0]);
            EXPECT_EQ(u"key value " + key.substr(1), Get(shed, Key, key));
        }
        for (const std::u16string& key : KeysInOrder(shed, Other))
        {
            EXPECT_EQ(u'o', key[0]);
            EXPECT_EQ(u"other value " + key.substr(1), Get(shed, Other, key));
        }
    }
}

// A value line whose end the damage overwrote may still end in a line feed of the random bytes:
// the item before damage is dropped rather than given cut short.
TEST_F(StorageShedFile, AValueLineJustBeforeDamageIsNotTrusted)
{
    const std::string text = "Web storage 1\narea\nsite s\norigin o\nname a\nvalue 1\nname b\nvalue 23\n\x05\x06 45\nname c\nvalue 3\n";
    StorageShed shed;
    ASSERT_TRUE(LoadText(shed, text));
    const StorageKey key{"s", "o"};
    EXPECT_EQ(u"1", Get(shed, key, u"a"));
    EXPECT_EQ(u"<none>", Get(shed, key, u"b"));
    EXPECT_EQ(u"<none>", Get(shed, key, u"c"));
}

TEST_F(StorageShedFile, SaveAndLoadRoundTrip)
{
    StorageShed shed;
    Set(shed, Key, u"note", u"remember \u2603");
    Set(shed, Key, u"second", u"2");
    Set(shed, Other, u"x", u"y");
    StorageChange change;
    shed.RemoveItem(Key, T(u"second"), change);
    EXPECT_NE(shed.ChangeCounter(), shed.SavedCounter());
    ASSERT_TRUE(shed.Save(Path()));
    EXPECT_EQ(shed.ChangeCounter(), shed.SavedCounter());
    EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(Path())));

    StorageShed reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(Get(reader, Key, u"note"), u"remember \u2603");
    EXPECT_EQ(Get(reader, Key, u"second"), u"<none>");
    EXPECT_EQ(Get(reader, Other, u"x"), u"y");
    EXPECT_EQ(reader.ChangeCounter(), reader.SavedCounter());
}

TEST_F(StorageShedFile, MissingFileLoadsEmptyAndALoneCompanionIsRead)
{
    StorageShed empty;
    EXPECT_TRUE(empty.Load(Path()));
    EXPECT_EQ(Text(empty), "Web storage 1\n");

    WriteFileBytes(core::FileSystem::NewFilePath(Path()), "Web storage 1\narea\nsite s\norigin o\nname a\nvalue b\n");
    StorageShed reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(Get(reader, StorageKey{"s", "o"}, u"a"), u"b");
}

// A file that is not one of the shed's is left alone; one that loads in part is kept as a copy
// beside it, which the next save does not write over.
TEST_F(StorageShedFile, DamagedFilesAreKeptForTheUser)
{
    const std::string foreign = "Web storage 2\narea\nsite s\norigin o\nname a\nvalue b\n";
    WriteFileBytes(Path(), foreign);
    StorageShed shed;
    Set(shed, Key, u"live", u"1");
    EXPECT_FALSE(shed.Load(Path()));
    EXPECT_EQ(Get(shed, Key, u"live"), u"1");
    EXPECT_EQ(ReadFileBytes(Path()), foreign);

    const std::string damaged = "Web storage 1\narea\nsite s\norigin o\nname a\nvalue \\u12\n"
                                "area\nsite t\norigin t\nname b\nvalue kept\n";
    WriteFileBytes(Path(), damaged);
    StorageShed reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(1u, reader.damagedOnLoad);
    EXPECT_EQ(u"kept", Get(reader, StorageKey{"t", "t"}, u"b"));
    ASSERT_TRUE(reader.damagedCopy.HasValue());
    EXPECT_EQ(At("LocalStorage.txt.damaged").ToNativeString(), reader.damagedCopy->ToNativeString());
    ASSERT_TRUE(reader.Save(Path()));
    EXPECT_EQ(damaged, ReadFileBytes(*reader.damagedCopy));
    // A file that loads whole leaves no copy.
    StorageShed again;
    ASSERT_TRUE(again.Load(Path()));
    EXPECT_EQ(0u, again.damagedOnLoad);
    EXPECT_FALSE(again.damagedCopy.HasValue());
}

TEST_F(StorageShedFile, AcknowledgedChangesSurviveALostProcess)
{
    {
        // An old profile: a file and no log.
        StorageShed shed;
        Set(shed, Key, u"kept", u"1");
        Set(shed, Key, u"gone", u"2");
        Set(shed, Other, u"cleared", u"3");
        ASSERT_TRUE(shed.Save(Path()));
    }
    {
        StorageShed shed;
        ASSERT_TRUE(shed.Load(Path()));
        ASSERT_TRUE(shed.OpenJournal(Path()));
        StorageChange change;
        Set(shed, Key, u"kept", u"one");
        Set(shed, Key, u"new", std::u16string(u"\u00e9") + char16_t(0xD800));
        EXPECT_TRUE(shed.RemoveItem(Key, T(u"gone"), change));
        EXPECT_TRUE(shed.Clear(Other, change));
        Set(shed, Other, u"after", u"4");
        // Gone without a save, as a killed process.
    }
    std::string text;
    {
        StorageShed reread;
        ASSERT_TRUE(reread.Load(Path()));
        ASSERT_TRUE(reread.OpenJournal(Path()));
        EXPECT_EQ(KeysInOrder(reread, Key), (std::vector<std::u16string>{u"kept", u"new"}));
        EXPECT_EQ(Get(reread, Key, u"kept"), u"one");
        EXPECT_EQ(Get(reread, Key, u"new"), std::u16string(u"\u00e9") + char16_t(0xD800));
        EXPECT_EQ(KeysInOrder(reread, Other), std::vector<std::u16string>{u"after"});
        EXPECT_EQ(reread.totalUsage, (4u + 3u) + (3u + 2u) + (5u + 1u));
        EXPECT_NE(reread.ChangeCounter(), reread.SavedCounter());
        text = Text(reread);
        // The full save takes the log's place.
        ASSERT_TRUE(reread.Save(Path()));
    }
    EXPECT_EQ(ReadFileBytes(browser::StoreJournal::PathFor(Path())), "");
    StorageShed third;
    ASSERT_TRUE(third.Load(Path()));
    ASSERT_TRUE(third.OpenJournal(Path()));
    EXPECT_EQ(Text(third), text);
}

TEST_F(StorageShedFile, SessionShedsWriteNoLog)
{
    StorageShed shed(StorageShed::MemoryOnlyTotalQuota);
    Set(shed, Key, u"a", u"1");
    EXPECT_FALSE(core::FileSystem::IsFile(browser::StoreJournal::PathFor(Path())));
}
}
