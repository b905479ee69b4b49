#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/KeyedHash.h"
#include "core/tests/FnvCollisions.h"
#include "javascript/runtime/PrimitiveString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace javascript
{
    namespace string_tests
    {
    namespace
    {
        StringRef Ascii(const std::string& text)
        {
            std::u16string units(text.begin(), text.end());
            return PrimitiveString::New(units.data(), units.size());
        }

        std::string AsciiOf(const PrimitiveString& string)
        {
            return std::string(string.Data(), string.Data() + string.Length());
        }
    }

    // A text has one hash however its string was made (own units, written in place, a shared
    // buffer's prefix, an atom), since tables compare hashes before texts; the hash is of the text
    // under the process's key, so another key gives another hash.
    TEST(JavaScriptString, HashFollowsTheTextUnderTheKey)
    {
        const std::string texts[] = {"", "a", "length", "a text longer than one word of the hash, twice over"};
        AtomTable atoms;
        for (const std::string& text : texts)
        {
            const std::u16string units(text.begin(), text.end());
            const uint32_t hash = HashUtf16(units.data(), units.size());
            EXPECT_EQ(Ascii(text)->Hash(), hash) << text;
            EXPECT_EQ(NewStringFromUtf8(core::StringView(text.data(), text.data() + text.size()))->Hash(), hash) << text;
            EXPECT_EQ(atoms.Intern(units.data(), units.size())->Hash(), hash) << text;
            char16_t* room = nullptr;
            PrimitiveString* written = PrimitiveString::StartWriting(units.size() * 3 + 1, room);
            std::copy(units.begin(), units.end(), room);
            EXPECT_EQ(PrimitiveString::FinishWriting(written, units.size())->Hash(), hash) << text;
            StringRef long_ = Ascii(std::string(300, 'x'));
            StringRef joined = Concat(*long_, *Ascii(text));
            EXPECT_EQ(joined->Hash(), HashUtf16(joined->Data(), joined->Length())) << text;

            const core::detail::SipKey one{1, 2};
            const core::detail::SipKey other{3, 4};
            EXPECT_NE(HashUtf16(one, units.data(), units.size()), HashUtf16(other, units.data(), units.size())) << text;
        }
    }

    // 2^12 texts of one hash under the unkeyed scheme strings were once hashed with (FNV-1a over
    // the bytes, each mixed), as a page could prepare them for object keys: under the keyed hash
    // they spread, so that the atom table reads almost no text but the one looked up. Among 4096
    // random 32-bit hashes two agree with a chance of about 1 in 500; the bound lets through a few.
    TEST(JavaScriptString, TextsOfOneUnkeyedHashSpread)
    {
        const auto blocks = fnv_collisions::MixedUtf16CollidingBlocks(12);
        ASSERT_EQ(blocks.size(), 12u);
        const std::vector<std::string> names = fnv_collisions::AllNames(blocks);
        const uint32_t unkeyed = fnv_collisions::MixedUtf16Step(2166136261u, names[0]);
        std::set<uint32_t> keyed;
        AtomTable atoms;
        std::vector<StringRef> interned;
        for (const std::string& name : names)
        {
            ASSERT_EQ(fnv_collisions::MixedUtf16Step(2166136261u, name), unkeyed) << name;
            const std::u16string units(name.begin(), name.end());
            keyed.insert(HashUtf16(units.data(), units.size()));
            interned.push_back(atoms.Intern(units.data(), units.size()));
        }
        EXPECT_GE(keyed.size(), names.size() - 4);
        for (uint64_t i = 0; i < names.size(); ++i)
        {
            const std::u16string units(names[i].begin(), names[i].end());
            ASSERT_EQ(atoms.Intern(units.data(), units.size()).Get(), interned[i].Get()) << names[i];
        }
    }

    TEST(JavaScriptString, ArrayIndexes)
    {
        const struct
        {
            const char* text;
            uint32_t index;
        } cases[] = {
            {"0", 0},
            {"7", 7},
            {"4294967294", 4294967294u},
            {"4294967295", PrimitiveString::NotAnArrayIndex},
            {"00", PrimitiveString::NotAnArrayIndex},
            {"01", PrimitiveString::NotAnArrayIndex},
            {"-1", PrimitiveString::NotAnArrayIndex},
            {"1.0", PrimitiveString::NotAnArrayIndex},
            {"", PrimitiveString::NotAnArrayIndex},
            {"12345678901", PrimitiveString::NotAnArrayIndex},
            {"9999999999", PrimitiveString::NotAnArrayIndex},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Ascii(c.text)->ArrayIndex(), c.index) << c.text;
        EXPECT_EQ(PrimitiveString::NewSymbol(u"1", 1, true)->ArrayIndex(), PrimitiveString::NotAnArrayIndex);
    }

    TEST(JavaScriptString, EqualityComparisonAndConversion)
    {
        StringRef a = Ascii("abc");
        StringRef b = Ascii("abc");
        StringRef shorter = Ascii("ab");
        EXPECT_TRUE(a->Equals(*b));
        EXPECT_FALSE(a->Equals(*shorter));
        EXPECT_EQ(a->Compare(*b), 0);
        EXPECT_EQ(shorter->Compare(*a), -1);
        EXPECT_EQ(a->Compare(*shorter), 1);
        // Units compare as unsigned numbers.
        const char16_t high[] = {0xE000};
        const char16_t low[] = {0xD800};
        EXPECT_EQ(PrimitiveString::New(high, 1)->Compare(*PrimitiveString::New(low, 1)), 1);

        const char16_t pair[] = {u'x', 0xD83D, 0xDE00};
        StringRef emoji = PrimitiveString::New(pair, 3);
        EXPECT_TRUE(emoji->EqualsUtf8(core::StringView("x\xF0\x9F\x98\x80")));
        EXPECT_FALSE(emoji->EqualsUtf8(core::StringView("x\xF0\x9F\x98")));  // truncated: U+FFFD
        EXPECT_FALSE(emoji->EqualsUtf8(core::StringView("x")));
        EXPECT_TRUE(Ascii("")->EqualsUtf8(core::StringView("")));
        EXPECT_FALSE(Ascii("a")->EqualsUtf8(core::StringView("")));
        const char16_t replacement[] = {0xFFFD};
        EXPECT_TRUE(PrimitiveString::New(replacement, 1)->EqualsUtf8(core::StringView("\xC0")));
        EXPECT_EQ(emoji->ToUtf8(), core::String("x\xF0\x9F\x98\x80"));

        StringRef fromUtf8 = NewStringFromUtf8(core::StringView("h\xC3\xA9"));
        EXPECT_EQ(fromUtf8->Length(), 2u);
        EXPECT_EQ(fromUtf8->Data()[1], 0xE9);
        EXPECT_TRUE(NewStringFromUtf8(core::StringView())->IsEmpty());
    }

    TEST(JavaScriptString, SymbolsStandApart)
    {
        StringRef none = PrimitiveString::NewSymbol(nullptr, 0, false);
        StringRef empty = PrimitiveString::NewSymbol(u"", 0, true);
        EXPECT_TRUE(none->IsEmpty());
        EXPECT_TRUE(empty->IsEmpty());
        EXPECT_FALSE(none->HasDescription());
        EXPECT_TRUE(empty->HasDescription());
        StringRef named = PrimitiveString::NewSymbol(u"x", 1, true);
        StringRef text = Ascii("x");
        EXPECT_FALSE(named->Equals(*text));
        EXPECT_FALSE(text->Equals(*named));
        EXPECT_FALSE(named->EqualsUtf8(core::StringView("x")));
        AtomTable atoms;
        EXPECT_EQ(atoms.AdoptString(*named).Get(), named.Get());
        EXPECT_FALSE(named->IsAtom());
    }

    TEST(JavaScriptString, ConcatenationSharesBuffers)
    {
        StringRef empty = Ascii("");
        StringRef word = Ascii("word");
        StringRef same = Concat(*empty, *word);
        EXPECT_EQ(same.Get(), word.Get());
        EXPECT_EQ(word->Count(), 2);
        EXPECT_EQ(Concat(*word, *empty).Get(), word.Get());

        // 255 units: flat; 256: a buffer of exactly the needed size.
        StringRef left = Ascii(std::string(200, 'a'));
        StringRef flat = Concat(*left, *Ascii(std::string(55, 'b')));
        EXPECT_FALSE(flat->UsesSharedBuffer());
        EXPECT_EQ(flat->Length(), 255u);
        StringRef first = Concat(*left, *Ascii(std::string(56, 'b')));
        ASSERT_TRUE(first->UsesSharedBuffer());
        EXPECT_EQ(first->SharedBuffer()->text.Capacity(), 257u);

        // A left side on a buffer gets room to double.
        StringRef second = Concat(*first, *Ascii("c"));
        ASSERT_TRUE(second->UsesSharedBuffer());
        EXPECT_NE(second->SharedBuffer(), first->SharedBuffer());
        EXPECT_EQ(second->SharedBuffer()->text.Capacity(), 2 * 257u + 1);  // the NUL included

        // The newest prefix appends in place; an older prefix copies.
        StringRef third = Concat(*second, *Ascii("d"));
        EXPECT_EQ(third->SharedBuffer(), second->SharedBuffer());
        EXPECT_EQ(third->SharedBuffer()->count, 2);
        StringRef branch = Concat(*second, *Ascii("e"));
        EXPECT_NE(branch->SharedBuffer(), second->SharedBuffer());
        EXPECT_EQ(AsciiOf(*third), std::string(200, 'a') + std::string(56, 'b') + "cd");
        EXPECT_EQ(AsciiOf(*branch), std::string(200, 'a') + std::string(56, 'b') + "ce");
        EXPECT_EQ(second->Length(), 257u);

        // Appending a string to itself in place.
        StringRef doubled = Concat(*third, *third);
        EXPECT_EQ(AsciiOf(*doubled), AsciiOf(*third) + AsciiOf(*third));
    }

    TEST(JavaScriptString, RepeatedAppendIsLinear)
    {
        StringRef text = Ascii("");
        StringRef piece = Ascii("0123456789");
        const StringBuffer* buffer = nullptr;
        int buffers = 0;
        for (int i = 0; i < 20000; ++i)
        {
            text = Concat(*text, *piece);
            if (text->SharedBuffer() != buffer)
            {
                buffer = text->SharedBuffer();
                ++buffers;
            }
        }
        EXPECT_EQ(text->Length(), 200000u);
        // A new buffer only when the old one is full: a handful of doublings.
        EXPECT_LT(buffers, 20);
    }

    TEST(JavaScriptString, OwnTextsEndInANulAndReusedBlocksHoldOnlyTheirOwnText)
    {
        // Records of every small size are dropped and made again from kept blocks.
        for (int round = 0; round < 2; ++round)
        {
            std::vector<StringRef> made;
            for (uint64_t length = 0; length < 140; ++length)
                made.push_back(Ascii(std::string(length, static_cast<char>((round == 0 ? 'a' : 'A') + length % 26))));
            for (uint64_t length = 0; length < made.size(); ++length)
            {
                ASSERT_EQ(made[length]->Length(), length);
                EXPECT_EQ(made[length]->Data()[length], 0) << length;
                EXPECT_EQ(AsciiOf(*made[length]), std::string(length, static_cast<char>((round == 0 ? 'a' : 'A') + length % 26)));
                EXPECT_FALSE(made[length]->UsesSharedBuffer());
            }
        }
        // A prefix record reuses a block too and still reads its buffer.
        StringRef base = Ascii(std::string(300, 'p'));
        StringRef longer = Concat(*base, *Ascii("q"));
        StringRef longest = Concat(*longer, *Ascii("r"));
        longer.Reset();
        StringRef again = Concat(*longest, *Ascii("s"));
        EXPECT_EQ(AsciiOf(*again), std::string(300, 'p') + "qrs");
        EXPECT_EQ(AsciiOf(*longest), std::string(300, 'p') + "qr");
    }

    TEST(JavaScriptString, TextsWrittenInPlaceKeepOnlyWhatWasWritten)
    {
        // capacity, units written: the same length, cut short in place, copied once the room is more
        // than twice too large, and a small record (kept blocks are found by size) always copied.
        const struct
        {
            uint64_t capacity, written;
        } cases[] = {{1000, 1000}, {1000, 600}, {1000, 400}, {1000, 0}, {40, 30}, {40, 40}, {0, 0}};
        for (const auto& entry : cases)
        {
            char16_t* room = nullptr;
            PrimitiveString* started = PrimitiveString::StartWriting(entry.capacity, room);
            for (uint64_t i = 0; i < entry.capacity; ++i)
                room[i] = static_cast<char16_t>(i < entry.written ? 'a' + i % 26 : 'z');
            StringRef string = PrimitiveString::FinishWriting(started, entry.written);
            std::string expected;
            for (uint64_t i = 0; i < entry.written; ++i)
                expected.push_back(static_cast<char>('a' + i % 26));
            ASSERT_EQ(string->Length(), entry.written) << entry.capacity;
            EXPECT_EQ(string->Data()[entry.written], 0) << entry.capacity << " " << entry.written;
            EXPECT_EQ(AsciiOf(*string), expected);
            EXPECT_EQ(string->Count(), 1);
        }
        char16_t* room = nullptr;
        PrimitiveString::DiscardWriting(PrimitiveString::StartWriting(64, room));
        // The small blocks freed above are reused cleanly.
        EXPECT_EQ(AsciiOf(*Ascii(std::string(30, 'k'))), std::string(30, 'k'));
    }

    TEST(JavaScriptString, Utf8TextsConvertWholeOrByCharacter)
    {
        const struct
        {
            const char* utf8;
            std::u16string units;
        } cases[] = {
            {"", u""},
            {"plain ASCII text, 31 units long", u"plain ASCII text, 31 units long"},
            {"caf\xC3\xA9", u"caf\u00E9"},
            {"a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},
            {"x\xC3", u"x\uFFFD"},
        };
        for (const auto& entry : cases)
        {
            StringRef string = NewStringFromUtf8(core::StringView(entry.utf8));
            EXPECT_EQ(std::u16string(string->Data(), string->Length()), entry.units) << entry.utf8;
            EXPECT_EQ(string->Data()[string->Length()], 0);
        }
    }

    TEST(JavaScriptAtomTable, InterningAndGrowth)
    {
        AtomTable atoms;
        StringRef a = atoms.Intern(core::StringView("length"));
        StringRef b = atoms.Intern(u"length", 6);
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_EQ(a->Count(), 2);
        EXPECT_TRUE(a->IsAtom());
        EXPECT_EQ(atoms.BucketCount(), 4u);

        StringRef other = atoms.Intern(u"lengtH", 6);
        EXPECT_FALSE(a->Equals(*other));

        std::vector<StringRef> held;
        for (int i = 0; i < 1000; ++i)
        {
            std::string name = "n" + std::to_string(i);
            held.push_back(atoms.Intern(core::StringView(name.c_str())));
        }
        EXPECT_EQ(atoms.Count(), 1002u);
        EXPECT_EQ(atoms.BucketCount(), core::HashTableCapacity(1002));
        for (int i = 0; i < 1000; ++i)
        {
            std::string name = "n" + std::to_string(i);
            EXPECT_EQ(atoms.Intern(core::StringView(name.c_str())).Get(), held[i].Get());
        }
        // An atom that dies leaves the table.
        held.clear();
        EXPECT_EQ(atoms.Count(), 2u);
        other.Reset();
        EXPECT_EQ(atoms.Count(), 1u);
    }

    TEST(JavaScriptAtomTable, FixedListsAreInternedOnceAndHeldForTheTablesLife)
    {
        static const char* const words[] = {"let", "of", "yield"};
        static const char* const more[] = {"of", "from"};
        AtomTable atoms;
        const StringRef* first = atoms.InternFixedList(words, 3);
        EXPECT_EQ(atoms.Count(), 3u);
        EXPECT_EQ(first[0].Get(), atoms.Intern(core::StringView("let")).Get());
        EXPECT_EQ(first[0]->Count(), 1) << "the list holds its atoms with one count each";
        EXPECT_EQ(atoms.InternFixedList(words, 3), first) << "a list is interned once";
        // A second list shares atoms with the first and leaves the first's atoms where they are.
        const StringRef* second = atoms.InternFixedList(more, 2);
        EXPECT_EQ(second[0].Get(), first[1].Get());
        EXPECT_EQ(first[2].Get(), atoms.Intern(u"yield", 5).Get());
        EXPECT_EQ(atoms.Count(), 4u);
        // Held past every other reference: a table's atom of a list never dies before the table.
        StringRef from = atoms.Intern(core::StringView("from"));
        from.Reset();
        EXPECT_EQ(atoms.Count(), 4u);
        EXPECT_TRUE(second[1]->IsAtom());
    }

    TEST(JavaScriptAtomTable, AdoptionAcrossTables)
    {
        auto sending = std::make_unique<AtomTable>();
        AtomTable receiving;
        StringRef foreign = sending->Intern(u"key", 3);

        // An atom of another table is re-interned here; the second adoption is answered from the twin.
        StringRef adopted = receiving.AdoptString(*foreign);
        EXPECT_NE(adopted.Get(), foreign.Get());
        EXPECT_EQ(adopted->Owner(), &receiving);
        StringRef again = receiving.AdoptString(*foreign);
        EXPECT_EQ(again.Get(), adopted.Get());
        EXPECT_EQ(foreign->Twin(), adopted.Get());

        // A string in no table becomes an atom itself.
        StringRef loose = Ascii("free");
        EXPECT_EQ(receiving.AdoptString(*loose).Get(), loose.Get());
        EXPECT_EQ(loose->Owner(), &receiving);
        EXPECT_EQ(receiving.Intern(u"free", 4).Get(), loose.Get());

        // Adopting back the other way does not make the two atoms each other's twins.
        StringRef back = sending->AdoptString(*adopted);
        EXPECT_EQ(back.Get(), foreign.Get());
        EXPECT_EQ(adopted->Twin(), nullptr);

        // The sending runtime dies while its atom is still held: the atom lives on without owner.
        sending.reset();
        EXPECT_FALSE(foreign->IsAtom());
        EXPECT_EQ(AsciiOf(*foreign), "key");
        StringRef readopted = receiving.AdoptString(*foreign);
        EXPECT_EQ(readopted.Get(), adopted.Get());
    }

    TEST(JavaScriptAtomTable, TwinAtomsDoNotKeepEachOtherAlive)
    {
        AtomTable one;
        AtomTable two;
        int32_t countAfter = 0;
        {
            StringRef a = one.Intern(u"k", 1);
            StringRef b = two.Intern(u"k", 1);
            StringRef ab = two.AdoptString(*a);
            StringRef ba = one.AdoptString(*b);
            EXPECT_EQ(ab.Get(), b.Get());
            EXPECT_EQ(ba.Get(), a.Get());
            countAfter = a->Count();
        }
        EXPECT_EQ(countAfter, 2);
        EXPECT_EQ(one.Count(), 0u);
        EXPECT_EQ(two.Count(), 0u);
    }

    TEST(JavaScriptString, BuilderAppendsAndInserts)
    {
        Utf16Builder builder;
        builder.AppendUtf8(core::StringView("a\xF0\x9F\x98\x80\xED\xA0\x80\xC0"));
        ASSERT_EQ(builder.Count(), 5u);
        EXPECT_EQ(builder.Data()[1], 0xD83D);
        EXPECT_EQ(builder.Data()[2], 0xDE00);
        EXPECT_EQ(builder.Data()[3], 0xD800);  // an encoded lone surrogate is kept
        EXPECT_EQ(builder.Data()[4], 0xFFFD);
        EXPECT_THROW(builder.AppendCodePoint(0x110000), core::Exception);
        EXPECT_EQ(builder.Count(), 5u);

        Utf16Builder inserted;
        EXPECT_EQ(inserted.Insert(0, u"xy", u"xy" + 2), 2u);
        EXPECT_EQ(inserted.Capacity(), 2u);
        EXPECT_EQ(inserted.Insert(1, u"abc", u"abc" + 3), 4u);
        EXPECT_EQ(inserted.Capacity(), 8u);
        EXPECT_EQ(inserted.Insert(2, u"", u""), 2u);
        EXPECT_EQ(std::u16string(inserted.Data(), inserted.Count()), u"xabcy");
    }
    }
}
