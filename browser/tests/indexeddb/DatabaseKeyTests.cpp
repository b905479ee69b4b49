/*
 * Pins down the byte form of database keys and the behaviour built on it: encoding, decoding,
 * ordering, measuring, ranges and copying, with the syntax of key paths beside them. Expected
 * encodings are written as hex text, which Hex produces from a key and Bytes turns back into raw
 * input for EncodedKeyLength. Str, Bin and Arr build the keys that the tests combine. The tests
 * share no state and can run in any order.
 */
#include "browser/storage/DatabaseKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace database_key_tests
{
using namespace browser::storage;

namespace
{
    // Writes uppercase digit pairs with single spaces between them and none at the end, so results
    // can be compared as plain strings. A key without bytes gives an empty string.
    std::string Hex(const DatabaseKey& key)
    {
        static const char Digits[] = "0123456789ABCDEF";
        std::string out;
        for (uint64_t i = 0; i < key.Count(); ++i)
        {
            if (i != 0)
                out += ' ';
            out += Digits[key.Data()[i] >> 4];
            out += Digits[key.Data()[i] & 15];
        }
        return out;
    }

    // The reverse of Hex. It expects exactly two digits and one separator per byte; std::stoi
    // throws where no hex digit is found.
    std::vector<uint8_t> Bytes(const std::string& hex)
    {
        std::vector<uint8_t> out;
        // The condition amounts to i < hex.size(). For "30 00", five characters long, i takes 0
        // and 3 and then stops at 6.
        for (size_t i = 0; i + 1 < hex.size() + 1; i += 3)
            out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return out;
    }

    // The length is passed along, so NUL units and lone surrogates in the text reach the key.
    DatabaseKey Str(const std::u16string& text) { return DatabaseKey::FromString(text.data(), text.size()); }

    DatabaseKey Bin(const std::vector<uint8_t>& bytes) { return DatabaseKey::FromBinary(bytes.data(), bytes.size()); }

    DatabaseKey Arr(const std::vector<DatabaseKey>& elements) { return DatabaseKey::FromArray(elements.data(), elements.size()); }

    uint64_t Measure(const std::string& hex)
    {
        const std::vector<uint8_t> bytes = Bytes(hex);
        return EncodedKeyLength(bytes.data(), bytes.size());
    }
}

// A number is the tag 10 and the eight bytes of the double, highest first, with the sign bit set
// for values from zero up and all bits inverted for negative ones. Thus 1, 3FF0... in IEEE form,
// becomes BFF0..., and -1, BFF0..., becomes 400FFF.... Negative zero is written as zero. A date
// has the same body after the tag 20.
TEST(DatabaseKey, EncodingsAreTheDocumentedBytes)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Strings (30) put 01 before each two-byte unit, binaries (40) put 01 before each byte, and
    // both end with 00. An array (50) holds its elements' full encodings and its own 00, so the
    // last row ends in two zeros: one closes the string, the other the array.
    const struct
    {
        DatabaseKey key;
        const char* bytes;
    } cases[] = {
        {DatabaseKey(), "10 80 00 00 00 00 00 00 00"},
        {DatabaseKey::FromNumber(0.0), "10 80 00 00 00 00 00 00 00"},
        {DatabaseKey::FromNumber(-0.0), "10 80 00 00 00 00 00 00 00"},
        {DatabaseKey::FromNumber(1), "10 BF F0 00 00 00 00 00 00"},
        {DatabaseKey::FromNumber(-1), "10 40 0F FF FF FF FF FF FF"},
        {DatabaseKey::FromNumber(inf), "10 FF F0 00 00 00 00 00 00"},
        {DatabaseKey::FromNumber(-inf), "10 00 0F FF FF FF FF FF FF"},
        {DatabaseKey::FromDate(0), "20 80 00 00 00 00 00 00 00"},
        {Str(u"ab"), "30 01 00 61 01 00 62 00"},
        {Str(u""), "30 00"},
        {Bin({0x00, 0xFF}), "40 01 00 01 FF 00"},
        {Arr({}), "50 00"},
        {Arr({DatabaseKey::FromNumber(1), Str(u"a")}), "50 10 BF F0 00 00 00 00 00 00 30 01 00 61 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(c.key), c.bytes);
}

TEST(DatabaseKey, DecodersGiveBackWhatWasEncoded)
{
    for (double x : {0.0, 1.0, -1.0, 1e300, -2.5e-310, std::numeric_limits<double>::infinity()})
    {
        EXPECT_EQ(DatabaseKey::FromNumber(x).ToNumber(), x);
        // ToNumber reads dates as well as numbers.
        EXPECT_EQ(DatabaseKey::FromDate(x).ToNumber(), x);
    }
    // Holds a noncharacter and a lone surrogate, which a detour through UTF-8 could replace. The z
    // also ends the hex escape; a hex digit in its place would be taken as part of it.
    const std::u16string text = u"a\uFFFF\xD800z";
    const DatabaseText units = Str(text).ToString();
    EXPECT_EQ(std::u16string(units.Data(), units.Count()), text);
    const core::Array<uint8_t> bytes = Bin({0, 1, 0xFF}).ToBytes();
    ASSERT_EQ(bytes.Count(), 3u);
    EXPECT_EQ(bytes[2], 0xFF);

    core::Array<DatabaseKey> elements;
    Arr({DatabaseKey::FromNumber(2), Arr({Str(u"x")}), Bin({})}).ToArray(elements);
    ASSERT_EQ(elements.Count(), 3u);
    EXPECT_EQ(elements[0].ToNumber(), 2);
    // An element comes out as a complete key with its own tag and terminator: 50 opens the array,
    // 30 01 00 78 00 is "x", and the last 00 closes the array.
    EXPECT_EQ(Hex(elements[1]), "50 30 01 00 78 00 00");
    EXPECT_EQ(Hex(elements[2]), "40 00");

    // Decoders of the wrong type give nothing.
    EXPECT_EQ(Str(u"a").ToNumber(), 0.0);
    EXPECT_EQ(DatabaseKey::FromNumber(3).ToString().Count(), 0u);
    core::Array<DatabaseKey> none;
    Str(u"a").ToArray(none);
    EXPECT_EQ(none.Count(), 0u);
}

// The encoding lets plain byte comparison give the key order. The rising tags put numbers before
// dates, strings, binaries and arrays, and the terminator 00 is below both the marker 01 and every
// tag, so a shorter key precedes its extensions: [1] ends with 00 where [1, 1] goes on with 10.
TEST(DatabaseKey, ByteOrderIsTheKeyOrder)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Each key sorts strictly before the next.
    const std::vector<DatabaseKey> ascending = {
        DatabaseKey::FromNumber(-inf),
        DatabaseKey::FromNumber(-1e300),
        DatabaseKey::FromNumber(-1),
        DatabaseKey::FromNumber(0),
        DatabaseKey::FromNumber(1e-320),
        DatabaseKey::FromNumber(1),
        DatabaseKey::FromNumber(inf),
        DatabaseKey::FromDate(-1),
        DatabaseKey::FromDate(0),
        Str(u""),
        Str(u"a"),
        Str(u"ab"),
        Str(u"b"),
        Str(u"\xD800"),
        Str(u"\uFFFF"),
        Bin({}),
        Bin({0}),
        Bin({0, 0}),
        Bin({0xFF}),
        Arr({}),
        Arr({DatabaseKey::FromNumber(0)}),
        Arr({DatabaseKey::FromNumber(1)}),
        Arr({DatabaseKey::FromNumber(1), DatabaseKey::FromNumber(1)}),
        Arr({DatabaseKey::FromNumber(2)}),
        Arr({Arr({})}),
    };
    // Compares every pair in both directions and each key with itself, so an asymmetric comparison
    // fails too.
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = 0; j < ascending.size(); ++j)
            EXPECT_EQ(CompareKeys(ascending[i], ascending[j]), i < j ? -1 : i == j ? 0 : 1) << i << " " << j;
    EXPECT_TRUE(DatabaseKey::FromNumber(-0.0) == DatabaseKey::FromNumber(0.0));
}

// Keys that first differ at every byte position of up to 24 bytes, 0x7F against 0x80 there (a
// signed byte comparison reverses them) and in the opposite order in every later byte (comparing
// whole little-endian words reverses them).
TEST(DatabaseKey, OrderHoldsAtEveryPositionOfLongerKeys)
{
    // A payload of n bytes encodes to 2n + 2, so the keys run from 4 to 50 bytes and lie on both
    // sides of the sixteen-byte inline limit.
    for (size_t length = 1; length <= 24; ++length)
        for (size_t at = 0; at < length; ++at)
        {
            // For length 3 and position 1, low becomes 41 7F FE and high 41 80 01: only the middle
            // byte may decide.
            std::vector<uint8_t> low(length, 0x41), high(length, 0x41);
            low[at] = 0x7F;
            high[at] = 0x80;
            for (size_t k = at + 1; k < length; ++k)
            {
                low[k] = 0xFE;
                high[k] = 0x01;
            }
            const DatabaseKey a = Bin(low), b = Bin(high);
            EXPECT_EQ(CompareKeys(a, b), -1) << length << " " << at;
            EXPECT_EQ(CompareKeys(b, a), 1) << length << " " << at;
            EXPECT_FALSE(a == b);
            EXPECT_EQ(CompareKeys(a, Bin(low)), 0);
            EXPECT_TRUE(a == Bin(low));
            // A proper prefix sorts first.
            const DatabaseKey prefix = Bin(std::vector<uint8_t>(low.begin(), low.begin() + long(at)));
            // At position 0 the prefix is the empty binary, 40 00, which must still sort before
            // any longer one.
            EXPECT_EQ(CompareKeys(prefix, a), -1) << length << " " << at;
        }
}

// The length covers the first key only, so bytes after it are ignored, as in the second row; 0
// means cut short or malformed. The nested row adds up as 1 for the outer tag, 2 for an empty
// array, 4 for an array holding an empty string and 1 for the outer end, 8 in all.
TEST(DatabaseKey, EncodedKeyLengthMeasuresOneWellFormedKey)
{
    const struct
    {
        const char* bytes;
        uint64_t length;
    } cases[] = {
        {"10 BF F0 00 00 00 00 00 00", 9},
        {"10 BF F0 00 00 00 00 00 00 30 00", 9},
        {"10 BF F0 00 00", 0},
        {"30 01 00 61 00", 5},
        {"30 01 00 61", 0},
        {"30 01 00", 0},
        {"30 02 00 61 00", 0},
        {"40 01 FF 00", 4},
        {"40 01", 0},
        {"50 00", 2},
        {"50 10 BF F0 00 00 00 00 00 00 00", 11},
        {"50 50 00 50 30 00 00 00", 8},
        {"50 50 00", 0},
        {"50 60 00", 0},
        {"60", 0},
        {"00", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Measure(c.bytes), c.length) << c.bytes;
    EXPECT_EQ(EncodedKeyLength(nullptr, 0), 0u);
}

TEST(DatabaseKey, NestingBeyondTheLimitIsRefusedWithoutRecursion)
{
    // Deep enough to overflow any recursive reader; measured in one walk.
    std::vector<uint8_t> deep(2000000, 0x50);
    // Every opened array is closed again, so the depth alone is what gets this input refused.
    deep.insert(deep.end(), 2000000, 0x00);
    EXPECT_EQ(EncodedKeyLength(deep.data(), deep.size()), 0u);

    std::vector<uint8_t> atLimit(MaxKeyNesting, 0x50);
    atLimit.insert(atLimit.end(), MaxKeyNesting, 0x00);
    EXPECT_EQ(EncodedKeyLength(atLimit.data(), atLimit.size()), atLimit.size());
    // One more opener in front and one more terminator behind keep the bytes balanced at a depth
    // of MaxKeyNesting + 1.
    atLimit.insert(atLimit.begin(), 0x50);
    atLimit.push_back(0x00);
    EXPECT_EQ(EncodedKeyLength(atLimit.data(), atLimit.size()), 0u);
}

TEST(KeyRange, BoundsAdmitByOpenness)
{
    const DatabaseKey one = DatabaseKey::FromNumber(1);
    const DatabaseKey two = DatabaseKey::FromNumber(2);
    const DatabaseKey three = DatabaseKey::FromNumber(3);
    KeyRange range;
    // A range with neither bound set admits keys of any type.
    EXPECT_TRUE(range.Includes(Str(u"anything")));
    // Bounds are closed until marked open, so 1 and 3 themselves are admitted at first.
    range.lower = one;
    range.upper = three;
    EXPECT_TRUE(range.Includes(one));
    EXPECT_TRUE(range.Includes(three));
    range.lowerOpen = true;
    EXPECT_FALSE(range.Includes(one));
    EXPECT_TRUE(range.Includes(two));
    range.upperOpen = true;
    EXPECT_FALSE(range.Includes(three));
    EXPECT_FALSE(range.Includes(DatabaseKey::FromNumber(0)));
    // Every string sorts after every number, so even the empty one lies above the upper bound 3.
    EXPECT_FALSE(range.Includes(Str(u"")));
    const KeyRange only = KeyRange::Only(two);
    EXPECT_TRUE(only.Includes(two));
    EXPECT_FALSE(only.Includes(one));
    EXPECT_FALSE(only.Includes(three));
}

// The empty path is valid, but an empty part between, before or after dots is not. U+200C may
// continue an identifier but not start one, and a surrogate counts only as half of a proper pair.
TEST(KeyPath, SyntaxOfIdentifiersJoinedByDots)
{
    const struct
    {
        std::u16string path;
        bool valid;
    } cases[] = {
        {u"", true},
        {u"a", true},
        {u"a.b.c", true},
        {u"$_.x9", true},
        {u"\u00E9t\u00E9", true},
        {u"\U0001D400", true},
        {u"a\u200C", true},
        {u"a..b", false},
        {u".a", false},
        {u"a.", false},
        {u".", false},
        {u"9a", false},
        {u"a b", false},
        {u"a-b", false},
        {u"\u200Ca", false},
        {u"a\u00A0", false},
        {u"a\u3000", false},
        {u"a\xD800", false},
        {u"\xDC00", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidKeyPath(c.path.data(), c.path.size()), c.valid) << std::string(c.path.begin(), c.path.end());
}

// Keys of up to sixteen bytes live inside the object, longer ones in a block of their own: copies,
// moves and assignments across that line keep every byte and the order.
TEST(DatabaseKey, CopiesMovesAndAssignmentsKeepTheBytesOnBothSidesOfTheInlineLimit)
{
    const std::vector<DatabaseKey> keys = {
        DatabaseKey::FromNumber(-2.5),              // 9 bytes
        Str(u""),                                   // 2
        Str(u"abcd\u2603"),                        // 17, just past the limit
        Bin({1, 2, 3, 4, 5, 6, 7}),                 // 16, the limit itself
        Arr({DatabaseKey::FromNumber(1), Str(u"x")}), // 2 + 9 + 5
        Str(std::u16string(300, u'q')),             // 902
    };
    // These two counts hold the samples at the limit: five units give 5 * 3 + 2 = 17 and seven
    // bytes give 7 * 2 + 2 = 16. If the encoding changed, the cases below could quietly stop
    // crossing it.
    EXPECT_EQ(keys[2].Count(), 17u);
    EXPECT_EQ(keys[3].Count(), 16u);
    for (const DatabaseKey& key : keys)
    {
        const std::string hex = Hex(key);
        DatabaseKey copy(key);
        EXPECT_EQ(Hex(copy), hex);
        EXPECT_TRUE(copy == key);
        DatabaseKey moved(std::move(copy));
        EXPECT_EQ(Hex(moved), hex);
        EXPECT_EQ(copy.Count(), 0u) << "a moved-from key is empty";
        // Pairs every key with every other, so an inline key replaces a block, a block replaces an
        // inline key, and each replaces its own kind.
        for (const DatabaseKey& other : keys)
        {
            DatabaseKey assigned = other;
            assigned = key;
            EXPECT_EQ(Hex(assigned), hex);
            DatabaseKey target = other;
            DatabaseKey source = key;
            target = std::move(source);
            EXPECT_EQ(Hex(target), hex);
            // The target now holds the key's bytes, so comparing the objects must agree with
            // comparing the raw bytes.
            EXPECT_EQ(CompareKeys(target, other), CompareKeyBytes(key.Data(), key.Count(), other.Data(), other.Count()));
        }
        DatabaseKey self = key;
        // An assignment that released the old block before copying would lose the long keys here.
        self = *&self;
        EXPECT_EQ(Hex(self), hex);
        DatabaseKey& alias = self;
        // A move empties its source, so moving a key onto itself must not end by clearing it.
        self = std::move(alias);
        EXPECT_EQ(Hex(self), hex);
    }
    // As the vector grows it moves or copies its elements to new storage, taking inline and block
    // keys through that many times.
    std::vector<DatabaseKey> grown;
    for (int round = 0; round < 40; ++round)
        grown.push_back(keys[static_cast<size_t>(round) % keys.size()]);
    for (size_t i = 0; i < grown.size(); ++i)
        EXPECT_TRUE(grown[i] == keys[i % keys.size()]) << i;
}
}
