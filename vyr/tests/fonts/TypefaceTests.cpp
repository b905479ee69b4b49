/*
 * Feeds intact, edited and randomly damaged TrueType files to the name reader and to the GDI
 * typeface built on font streams. Most cases split Open Sans into tables, change one thing,
 * rebuild the file and compare the kind of exception with the expected one, an empty string
 * meaning the file was accepted. The original bytes are loaded once for the whole suite and shared
 * read-only, so each test edits its own copy. Later tests go through GDITypeface, which takes a
 * stream and also creates fonts.
 */
#include "vyr/graphics/Typeface.h"

#include "FontTestSupport.h"
#include "core/MemoryStream.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Font.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace typeface_tests
{
namespace
{
    using namespace vyr::graphics::test;
    using vyr::graphics::ReadTrueTypeNames;
    using core::test::Std;

    class TypefaceTests : public ::testing::Test
    {
    protected:
        // Loaded once before the first test and freed after the last. References from OpenSans()
        // are valid only between these two points.
        static void SetUpTestSuite() { s_openSans = new Bytes(ReadFontFile(OpenSansPath)); }
        static void TearDownTestSuite()
        {
            delete s_openSans;
            s_openSans = nullptr;
        }

        static const Bytes& OpenSans() { return *s_openSans; }

        // Open Sans with its tables edited by the function and built again.
        static Bytes Edited(const std::function<void(std::vector<Table>&)>& edit, const BuildOptions& options = {})
        {
            // The edit works on this local list, so the shared original stays intact. With default
            // options the result must be a readable font, which ReadsTheNamesOfRealFonts checks
            // with an empty edit.
            std::vector<Table> tables = SplitTables(OpenSans());
            edit(tables);
            return BuildFont(tables, options);
        }

        static Bytes WithNames(const std::vector<NameRecord>& records)
        {
            // Only the name table is replaced, so a refusal can be traced to the records given.
            // The result of FindTable is used without a check, so the tag must exist.
            return Edited([&](std::vector<Table>& t) { FindTable(t, "name")->data = BuildNameTable(records); });
        }

        static std::string FullName(const Bytes& file) { return Std(ReadTrueTypeNames(file.data(), file.size()).fullName.View()); }

        // The kind of exception reading the file raises, or "" when it reads.
        static std::string Refusal(const Bytes& file)
        {
            try
            {
                ReadTrueTypeNames(file.data(), file.size());
                return "";
            }
            catch (const core::Exception& e)
            {
                // Only the library's own exceptions become text. Any other type escapes and fails
                // the test, so a stray standard exception cannot pass as a refusal.
                return e.Kind();
            }
        }

        static Bytes* s_openSans;
    };

    Bytes* TypefaceTests::s_openSans = nullptr;

    TEST_F(TypefaceTests, ReadsTheNamesOfRealFonts)
    {
        const vyr::graphics::TrueTypeNames names = ReadTrueTypeNames(OpenSans().data(), OpenSans().size());
        EXPECT_EQ("Open Sans", Std(names.familyName.View()));
        EXPECT_EQ("Open Sans", Std(names.fullName.View()));

        const Bytes cardo = ReadFontFile(CardoPath);
        EXPECT_EQ("Cardo", Std(ReadTrueTypeNames(cardo.data(), cardo.size()).familyName.View()));
        // Rebuilding the file keeps it valid: the editor itself is sound.
        EXPECT_EQ("Open Sans", FullName(Edited([](std::vector<Table>&) {})));
    }

    TEST_F(TypefaceTests, NamePriorities)
    {
        // The fields are platform, encoding, language, name id and text. Platform 3 is Windows, 0
        // is Unicode and 1 is Macintosh; 0x0409 is US English; id 1 is the family name and id 4
        // the full name.
        const NameRecord family{3, 1, 0x0409, 1, u"Family"};
        // Macintosh records alone name nothing.
        EXPECT_EQ("ElementDoesNotExist",
                  Refusal(WithNames({{1, 0, 0, 1, u"Mac family"}, {1, 0, 0, 4, u"Mac full"}})));
        // A family name alone is not enough: the full name must be found too. This is why the
        // cases below all include the family record and vary only id 4.
        EXPECT_EQ("ElementDoesNotExist", Refusal(WithNames({family})));

        // Windows US English beats Unicode, in either order.
        EXPECT_EQ("Windows", FullName(WithNames({family, {0, 3, 0, 4, u"Unicode"}, {3, 1, 0x0409, 4, u"Windows"}})));
        EXPECT_EQ("Windows", FullName(WithNames({family, {3, 1, 0x0409, 4, u"Windows"}, {0, 3, 0, 4, u"Unicode"}})));
        // Unicode beats Windows in other languages.
        EXPECT_EQ("Unicode", FullName(WithNames({family, {3, 1, 0x0407, 4, u"Deutsch"}, {0, 3, 0, 4, u"Unicode"}})));
        // Among equals the first wins.
        EXPECT_EQ("Deutsch", FullName(WithNames({family, {3, 1, 0x0407, 4, u"Deutsch"}, {3, 1, 0x040C, 4, u"Francais"}})));
        // Other platforms are skipped entirely, even when malformed.
        EXPECT_EQ("Windows", FullName(WithNames({family, {2, 0, 0, 4, u"x", 1}, {3, 1, 0x0409, 4, u"Windows"}})));
        // Beyond the basic plane and an unpaired surrogate.
        EXPECT_EQ("\xF0\x9F\x98\x80", FullName(WithNames({family, {3, 10, 0x0409, 4, u"\U0001F600"}})));
        EXPECT_EQ("a\xEF\xBF\xBD", FullName(WithNames({family, {3, 1, 0x0409, 4, std::u16string{u'a', char16_t(0xD800)}}})));
    }

    TEST_F(TypefaceTests, NameTableRefusals)
    {
        const NameRecord family{3, 1, 0x0409, 1, u"Family"};
        const NameRecord full{3, 1, 0x0409, 4, u"Full"};
        struct Case
        {
            const char* what;
            Bytes file;
            const char* kind;
        };
        Bytes noRecords = WithNames({});
        // Two kinds are told apart: "EndOfStream" when a read runs past the available bytes, and
        // "Exception" when the bytes are there but their values are refused. The optional numbers
        // after a record's text override its stored length and then its offset, with -1 leaving
        // the length as it is.
        const Case cases[] = {
            {"no records", noRecords, "Exception"},
            {"odd length", WithNames({family, {3, 1, 0x0409, 4, u"Full", 7}}), "Exception"},
            {"string past the table", WithNames({family, {3, 1, 0x0409, 4, u"Full", -1, 60000}}), "EndOfStream"},
            {"string longer than the table", WithNames({family, {3, 1, 0x0409, 4, u"Full", 4000}}), "EndOfStream"},
            {"language-tag strings", Edited([&](std::vector<Table>& t) {
                 Bytes& name = FindTable(t, "name")->data;
                 name = BuildNameTable({family, full});
                 // Version 1 of the table has a language-tag count after the records. The field at
                 // offset 4 is the start of the strings, which therefore moves to 6 + 12 * 2 + 2 =
                 // 32.
                 Put16(name, 0, 1);
                 Put16(name, 4, 6 + 12 * 2 + 2); // room for a language-tag count
             }),
             "Exception"},
            {"records cut off", Edited([&](std::vector<Table>& t) {
                 Bytes& name = FindTable(t, "name")->data;
                 name = BuildNameTable({family, full});
                 // Leaves 22 bytes: the header, one whole record and 4 bytes of the second. The
                 // header still announces two records, so reading the second one runs out of data.
                 name.resize(6 + 12 + 4);
             }),
             "EndOfStream"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.kind, Refusal(c.file)) << c.what;
    }

    TEST_F(TypefaceTests, DirectoryRefusals)
    {
        struct Case
        {
            const char* what;
            Bytes file;
            const char* kind;
        };
        BuildOptions otto;
        otto.version = 0x4F54544F;
        BuildOptions apple;
        apple.version = 0x74727565; // "true"
        BuildOptions badSelector;
        // The selector is the base 2 logarithm of the table count, rounded down. For the 19 tables
        // of this font it is 4, so 3 contradicts the directory.
        badSelector.entrySelector = 3;
        BuildOptions bigSearchRange;
        // The largest power of two not above 19 is 16, which makes 16 * 16 = 256 the highest valid
        // range. This is one more.
        bigSearchRange.searchRange = 16 * 16 + 1;
        BuildOptions smallSearchRange; // only bounded from above, but the shift must follow it
        smallSearchRange.searchRange = 16;
        BuildOptions smallSearchRangeConsistent;
        smallSearchRangeConsistent.searchRange = 16;
        const uint32_t tableCount = static_cast<uint32_t>(SplitTables(OpenSans()).size());
        // The shift is 16 times the table count minus the search range: 16 * 19 - 16 = 288. With
        // it the small range is accepted further down; without it the same range is refused.
        smallSearchRangeConsistent.rangeShift = static_cast<int>(16 * tableCount - 16);

        Bytes overlapping = OpenSans();
        // The directory starts after a 12-byte header and has 16 bytes per entry, with the offset
        // at byte 8 and the length at byte 12. This changes the length of entry 4. Adding 8 is
        // enough to pass the padding of at most 3 bytes between tables.
        Put32(overlapping, 12 + 16 * 4 + 12, Get32(overlapping, 12 + 16 * 4 + 12) + 8); // OS/2 runs into hmtx
        Bytes misaligned = OpenSans();
        // Tables start on multiples of four, so moving the offset by 2 breaks the alignment.
        Put32(misaligned, 12 + 16 * 0 + 8, Get32(misaligned, 12 + 8) + 2);
        Bytes beyond = OpenSans();
        Put32(beyond, 12 + 16 * 0 + 12, 0x10000); // DSIG, the last table, past the end
        Bytes wrapping = OpenSans();
        // Offset plus length wraps past 2^32 back to a small "end".
        Put32(wrapping, 12 + 16 * 0 + 12, 0xFFFFFFFFu - Get32(wrapping, 12 + 8) + 0x20);
        Bytes intoDirectory = OpenSans();
        // The offset becomes 300, while the directory ends at 12 + 16 * 19 = 316. 300 is a
        // multiple of four, so the alignment rule is not what refuses it.
        Put32(intoDirectory, 12 + 16 * 10 + 8, 12 + 16 * 18); // "head" inside the directory

        // Tables are made missing by renaming them, since removing one would also change the table
        // count. The new tags differ only in the last letter. In the last case 400 bytes hold the
        // whole directory, so reading it succeeds and the refusal comes from tables that lie
        // beyond the end.
        const Case cases[] = {
            {"PostScript outlines", Edited([](std::vector<Table>&) {}, otto), "Exception"},
            {"entry selector", Edited([](std::vector<Table>&) {}, badSelector), "Exception"},
            {"search range too large", Edited([](std::vector<Table>&) {}, bigSearchRange), "Exception"},
            {"range shift not following", Edited([](std::vector<Table>&) {}, smallSearchRange), "Exception"},
            {"duplicate tag", Edited([](std::vector<Table>& t) { t.push_back(t[5]); }), "Exception"},
            {"head 56 bytes", Edited([](std::vector<Table>& t) { FindTable(t, "head")->data.resize(56); }), "Exception"},
            {"maxp 31 bytes", Edited([](std::vector<Table>& t) { FindTable(t, "maxp")->data.resize(31); }), "Exception"},
            {"no post", Edited([](std::vector<Table>& t) { FindTable(t, "post")->tag = "posu"; }), "Exception"},
            {"no cmap", Edited([](std::vector<Table>& t) { FindTable(t, "cmap")->tag = "cmaq"; }), "Exception"},
            {"overlapping tables", overlapping, "Exception"},
            {"misaligned table", misaligned, "Exception"},
            {"table past the end", beyond, "Exception"},
            {"table end wrapping around 2^32", wrapping, "Exception"},
            {"table inside the directory", intoDirectory, "Exception"},
            {"empty", Bytes{}, "EndOfStream"},
            {"header cut", Bytes(OpenSans().begin(), OpenSans().begin() + 11), "EndOfStream"},
            {"directory cut", Bytes(OpenSans().begin(), OpenSans().begin() + 12 + 16 * 5), "EndOfStream"},
            {"file cut after the directory", Bytes(OpenSans().begin(), OpenSans().begin() + 400), "Exception"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.kind, Refusal(c.file)) << c.what;

        // Accepted variants.
        EXPECT_EQ("", Refusal(Edited([](std::vector<Table>&) {}, apple)));
        EXPECT_EQ("", Refusal(Edited([](std::vector<Table>&) {}, smallSearchRangeConsistent)));
        BuildOptions reversed;
        // The order of the directory entries is not a reason to refuse a file.
        reversed.reverseDirectory = true;
        EXPECT_EQ("", Refusal(Edited([](std::vector<Table>&) {}, reversed)));
    }

    // A seeded stream of damaged files: every one is read or refused with one
    // of the family's exceptions, never a crash or a read out of bounds.
    TEST_F(TypefaceTests, DamagedFilesAreRefusedCleanly)
    {
        // The fixed seed makes every run damage the same bytes. Taking remainders of the raw
        // output keeps this so across standard libraries, whose distributions may differ.
        std::mt19937_64 random(20240611);
        const Bytes& original = OpenSans();
        // The directory and the name table: where reading looks.
        std::vector<Table> tables = SplitTables(original);
        // Found by position, which relies on SplitTables keeping the order of the directory.
        const uint32_t nameOffset = [&] {
            for (uint32_t i = 0; i < tables.size(); ++i)
                if (tables[i].tag == "name")
                    return Get32(original, 12 + 16 * i + 8);
            return 0u;
        }();
        // One working copy, edited and restored each round: copying the
        // whole file thousands of times would dominate the test's time.
        Bytes file = original;
        int read = 0, refused = 0;
        for (int round = 0; round < 3000; ++round)
        {
            std::vector<std::pair<uint64_t, uint8_t>> undo;
            uint64_t size = file.size();
            // Kind 0 cuts the file at any length from 0 to full, 1 edits the header and directory,
            // 2 edits the start of the name table, and 3 edits any byte.
            const int kind = static_cast<int>(random() % 4);
            if (kind == 0)
                size = random() % (file.size() + 1);
            else
            {
                const int edits = 1 + static_cast<int>(random() % 8);
                for (int e = 0; e < edits; ++e)
                {
                    uint64_t at;
                    if (kind == 1)
                        at = random() % (12 + 16 * tables.size());
                    else if (kind == 2)
                        at = nameOffset + random() % (6 + 12 * 26 + 64);
                    else
                        at = random() % file.size();
                    // The old value must be saved before the write below, which stores 0xFF at
                    // least a quarter of the time to produce extreme counts, lengths and offsets.
                    undo.emplace_back(at, file[at]);
                    file[at] = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
                }
                if (random() % 3 == 0)
                    size -= random() % 64;
            }
            try
            {
                ReadTrueTypeNames(file.data(), size);
                ++read;
            }
            catch (const core::Exception&)
            {
                ++refused;
            }
            // Undone in reverse because one byte may be hit twice. If 5 became 9 and then 7, the
            // list holds 5 and 9; going backwards writes 9 and then 5, while going forwards would
            // leave 9.
            for (auto it = undo.rbegin(); it != undo.rend(); ++it)
                file[it->first] = it->second;
        }
        // Both counts must be above zero, or the damage would be too mild or too harsh to exercise
        // both outcomes.
        EXPECT_GT(read, 0);
        EXPECT_GT(refused, 0);
    }

    // Damaged files that pass the checks still register and draw, or are
    // refused by GDI with the logged error; none brings the process down.
    TEST_F(TypefaceTests, DamagedFilesReachingGdiAreSurvived)
    {
        std::mt19937_64 random(77);
        for (int round = 0; round < 24; ++round)
        {
            Bytes file = OpenSans();
            // Damage starts at byte 316, just after the directory, so the table layout stays
            // intact and only the contents suffer.
            for (int e = 0; e < 64; ++e)
                file[12 + 16 * 19 + random() % (file.size() - 12 - 16 * 19)] = static_cast<uint8_t>(random());
            core::MemoryStream stream(file.data(), file.size());
            try
            {
                // Typeface and font live inside the try block, so every round releases them, the
                // font first, even when measuring throws. Nothing is asserted: the test passes if
                // all rounds finish.
                vyr::graphics::GDITypeface typeface(stream);
                vyr::graphics::FontParameters parameters;
                const core::Ptr<vyr::graphics::Font> font = typeface.CreateFont(parameters);
                font->MeasureText("Damaged glyphs, measured anyway");
            }
            catch (const core::Exception&)
            {
            }
        }
    }

    TEST_F(TypefaceTests, RegistersWithGdi)
    {
        core::MemoryStream stream(OpenSans().data(), OpenSans().size());
        vyr::graphics::GDITypeface typeface(stream);
        EXPECT_EQ("Open Sans", Std(typeface.FamilyName().View()));
        EXPECT_EQ("Open Sans", Std(typeface.FullName().View()));

        vyr::graphics::FontParameters parameters;
        parameters.pointSize = 12;
        const core::Ptr<vyr::graphics::Font> font = typeface.CreateFont(parameters);
        ASSERT_TRUE(font);
        // The typeface must give the same spacing for these parameters as the font made from them.
        // The parameters are changed only afterwards, and the font is expected to keep its 12
        // point spacing.
        EXPECT_EQ(font->LineSpacing(), typeface.LineSpacing(parameters));
        EXPECT_GT(font->LineSpacing(), 16.0f);
        parameters.pointSize = 24;
        EXPECT_GT(typeface.LineSpacing(parameters), font->LineSpacing());
    }

    TEST_F(TypefaceTests, ReadsStreamsWithoutLength)
    {
        // A stream that cannot tell its length is read in pieces.
        class Trickle : public core::Stream
        {
        public:
            explicit Trickle(const Bytes& bytes) : m_bytes(bytes) {}
            bool CanRead() const override { return true; }
            bool CanWrite() const override { return false; }
            bool CanSeek() const override { return false; }
            bool HasLength() const override { return false; }
            uint64_t ReadSome(void* buffer, uint64_t size) override
            {
                // Each call gives at most 100 bytes, however many are asked for, so the reader has
                // to loop. With 30 bytes left, a request for 4096 returns 30, and at the end it
                // returns 0.
                const uint64_t n = std::min<uint64_t>({size, 100, m_bytes.size() - m_position});
                std::copy(m_bytes.begin() + m_position, m_bytes.begin() + m_position + n, static_cast<uint8_t*>(buffer));
                m_position += n;
                return n;
            }
            bool AtEnd() override { return m_position == m_bytes.size(); }
            uint64_t Position() override { return m_position; }

        private:
            // Held by reference, so the bytes must outlive the stream. The shared Open Sans data
            // does.
            const Bytes& m_bytes;
            uint64_t m_position = 0;
        };
        Trickle stream(OpenSans());
        vyr::graphics::GDITypeface typeface(stream);
        EXPECT_EQ("Open Sans", Std(typeface.FullName().View()));

        const Bytes bad = Edited([](std::vector<Table>& t) { FindTable(t, "head")->data.resize(56); });
        core::MemoryStream badStream(bad.data(), bad.size());
        // A bad file must be refused by the constructor itself. The braces matter: with
        // parentheses the statement would declare a variable named badStream instead of creating a
        // typeface from it.
        EXPECT_THROW(vyr::graphics::GDITypeface{badStream}, core::Exception);
    }
}
}
