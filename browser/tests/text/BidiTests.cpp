// The bidirectional algorithm: levels and visual order against the Unicode conformance files,
// and the cases that layout leans on (deep embeddings, brackets, mirroring).

#include "browser/text/Bidi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bidi_tests
{
namespace
{
    using browser::text::ResolveBidi;
    using browser::text::VisualOrder;

    // Marks a character that the conformance files give as "x", having no level. Resolved levels
    // are unsigned bytes, so -1 cannot be mistaken for one.
    constexpr int kRemoved = -1;

    // `levels` keeps one entry per character, with kRemoved where there is none, while `order` can
    // be shorter than the text.
    struct BidiResult
    {
        int paragraph = 0;
        std::vector<int> levels;
        std::vector<uint64_t> order; // visual order without the removed characters
    };

    // The expected levels serve only as a mask for the removed characters, and must have one entry
    // per character. The levels and the order themselves come from the code under test.
    BidiResult Resolve(const std::vector<uint32_t>& text, uint8_t direction, const std::vector<int>& expectedLevels)
    {
        BidiResult result;
        // The extra element gives data() real storage to point at even when the text is empty.
        std::vector<uint8_t> levels(text.size() + 1);
        result.paragraph = ResolveBidi(text.data(), text.size(), direction, levels.data());
        std::vector<uint64_t> order(text.size() + 1);
        VisualOrder(levels.data(), text.size(), order.data());
        for (uint64_t i = 0; i < text.size(); ++i)
            result.levels.push_back(expectedLevels[i] == kRemoved ? kRemoved : levels[i]);
        // The order is computed over the whole text and filtered afterwards, so the remaining
        // entries are still indices into the full text, as in the files.
        for (uint64_t i = 0; i < text.size(); ++i)
            if (expectedLevels[order[i]] != kRemoved)
                result.order.push_back(order[i]);
        return result;
    }

    // "x 1 2" becomes {-1, 1, 2}. Any other word that is not a number makes std::stoi throw.
    std::vector<int> ParseLevels(const std::string& field)
    {
        std::vector<int> levels;
        std::istringstream words(field);
        std::string word;
        while (words >> word)
            levels.push_back(word == "x" ? kRemoved : std::stoi(word));
        return levels;
    }

    // Reading stops at the first word that is not a number, and an empty field gives an empty
    // order.
    std::vector<uint64_t> ParseOrder(const std::string& field)
    {
        std::vector<uint64_t> order;
        std::istringstream words(field);
        uint64_t index = 0;
        while (words >> index)
            order.push_back(index);
        return order;
    }

    // Empty fields in the middle are kept, but a separator at the very end of the line adds no
    // further field.
    std::vector<std::string> SplitFields(const std::string& line, char separator)
    {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream in(line);
        while (std::getline(in, field, separator))
            fields.push_back(field);
        return fields;
    }

    // A code point of each class, for the class-based cases (none of them a bracket).
    uint32_t CodePointOfClass(const std::string& name)
    {
        static const struct
        {
            const char* name;
            uint32_t codePoint;
        } classes[] = {
            {"L", 'a'},       {"R", 0x5D0},    {"AL", 0x627},   {"EN", '1'},     {"ES", '+'},     {"ET", '#'},
            {"AN", 0x660},    {"CS", ','},     {"NSM", 0x300},  {"BN", 0xAD},    {"B", 0x2029},   {"S", '\t'},
            {"WS", ' '},      {"ON", '!'},     {"LRE", 0x202A}, {"LRO", 0x202D}, {"RLE", 0x202B}, {"RLO", 0x202E},
            {"PDF", 0x202C},  {"LRI", 0x2066}, {"RLI", 0x2067}, {"FSI", 0x2068}, {"PDI", 0x2069},
        };
        for (const auto& c : classes)
            if (name == c.name)
                return c.codePoint;
        // A non-fatal failure, because the function has to return a value; the letter lets the
        // remaining cases run.
        ADD_FAILURE() << "unknown class " << name;
        return 'a';
    }
}

// Cases from Debian's unicode-data BidiCharacterTest.txt (a part of it, in tests/data/bidi).
TEST(Bidi, CharacterConformanceCases)
{
    // The path is relative, so the test has to be started from the directory that holds data/.
    std::ifstream file("data/bidi/BidiCharacterTest-part.txt");
    ASSERT_TRUE(file) << "data/bidi/BidiCharacterTest-part.txt is missing";
    std::string line;
    uint64_t cases = 0;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        // The fields are the code points in hexadecimal, the direction, the paragraph level, the
        // levels and the visual order. The direction number goes to ResolveBidi unchanged: 0 is
        // left-to-right, 1 right-to-left and 2 automatic.
        const std::vector<std::string> fields = SplitFields(line, ';');
        ASSERT_EQ(fields.size(), 5u) << line;
        std::vector<uint32_t> text;
        std::istringstream hex(fields[0]);
        std::string word;
        while (hex >> word)
            text.push_back(uint32_t(std::stoul(word, nullptr, 16)));
        // The file is Unicode 15.0; the brackets added in 14.0 (U+2E55 to U+2E5C) are not
        // paired here by design, and characters new in 15.0 are L.
        bool newer = false;
        for (uint32_t c : text)
            newer = newer || (c >= 0x2E55 && c <= 0x2E5C);
        if (newer)
            continue;
        const std::vector<int> levels = ParseLevels(fields[3]);
        const BidiResult got = Resolve(text, uint8_t(std::stoi(fields[1])), levels);
        EXPECT_EQ(got.paragraph, std::stoi(fields[2])) << line;
        EXPECT_EQ(got.levels, levels) << line;
        EXPECT_EQ(got.order, ParseOrder(fields[4])) << line;
        ++cases;
    }
    // Without this, a file holding nothing but comments or skipped lines would pass.
    EXPECT_GT(cases, 0u);
}

// Class-based cases from Debian's unicode-data BidiTest.txt (a part of it, in tests/data/bidi).
TEST(Bidi, ClassConformanceCases)
{
    std::ifstream file("data/bidi/BidiTest-part.txt");
    ASSERT_TRUE(file) << "data/bidi/BidiTest-part.txt is missing";
    std::string line;
    // These live outside the loop because an @Levels or @Reorder line holds for all the cases
    // after it, until the next such line.
    std::vector<int> levels;
    std::vector<uint64_t> order;
    uint64_t cases = 0;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The 8 and 9 passed to substr are the lengths of the two prefixes.
        if (line.rfind("@Levels:", 0) == 0)
        {
            levels = ParseLevels(line.substr(8));
            continue;
        }
        if (line.rfind("@Reorder:", 0) == 0)
        {
            order = ParseOrder(line.substr(9));
            continue;
        }
        // Has to come after the two tests above, or it would swallow the lines they read.
        if (line[0] == '@')
            continue;
        const std::vector<std::string> fields = SplitFields(line, ';');
        ASSERT_EQ(fields.size(), 2u) << line;
        std::vector<uint32_t> text;
        std::istringstream names(fields[0]);
        std::string name;
        while (names >> name)
            text.push_back(CodePointOfClass(name));
        // The bits combine: 7 runs the case in all three directions, 5 only as automatic and
        // right-to-left. The numbers are not those of ResolveBidi, hence the table.
        const int paragraphs = std::stoi(fields[1]);
        // Bit 1 automatic, 2 left-to-right, 4 right-to-left.
        const struct
        {
            int bit;
            uint8_t direction;
        } directions[] = {{1, browser::text::kBidiAutomatic},
                          {2, browser::text::kBidiLeftToRight},
                          {4, browser::text::kBidiRightToLeft}};
        for (const auto& d : directions)
        {
            if (!(paragraphs & d.bit))
                continue;
            const BidiResult got = Resolve(text, d.direction, levels);
            EXPECT_EQ(got.levels, levels) << fields[0] << " direction " << int(d.direction);
            EXPECT_EQ(got.order, order) << fields[0] << " direction " << int(d.direction);
            ++cases;
        }
    }
    EXPECT_GT(cases, 0u);
}

// In {'1', alef, 'a'} the digit is not a strong character, so alef decides on paragraph level 1,
// and both the digit and the Latin letter rise to 2. In the trailing space case the space between
// the Hebrew letters joins them at level 1, while the two at the end fall back to 0.
TEST(Bidi, LevelsOfLayoutCases)
{
    const uint32_t alef = 0x5D0, bet = 0x5D1, gimel = 0x5D2;
    const struct
    {
        const char* what;
        std::vector<uint32_t> text;
        uint8_t direction;
        int paragraph;
        std::vector<int> levels;
    } cases[] = {
        {"Latin letters in a right-to-left paragraph", {'a', 'b', 'c'}, 1, 1, {2, 2, 2}},
        {"automatic direction from the first strong letter", {'1', alef, 'a'}, 2, 1, {2, 1, 2}},
        {"automatic direction skips isolates", {0x2067, alef, 0x2069, 'a'}, 2, 0, {0, 1, 0, 0}},
        {"no strong letter is left-to-right", {'1', '!'}, 2, 0, {0, 0}},
        {"brackets around right-to-left text", {alef, '(', bet, ')', gimel}, 0, 0, {1, 1, 1, 1, 1}},
        {"unmatched bracket stays neutral", {'a', '(', alef, ' ', 'b'}, 0, 0, {0, 0, 1, 0, 0}},
        {"bracket with the embedding direction inside", {alef, '(', 'a', ')', bet}, 1, 1, {1, 1, 2, 1, 1}},
        {"override makes Latin right-to-left", {0x202E, 'a', 'b', 0x202C, 'c'}, 0, 0, {0, 1, 1, 1, 0}},
        {"trailing white space takes the paragraph level", {alef, ' ', bet, ' ', ' '}, 0, 0, {1, 1, 1, 0, 0}},
        {"Arabic-Indic digits after Arabic", {0x627, '1', '2'}, 0, 0, {1, 2, 2}},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> levels(c.text.size());
        EXPECT_EQ(ResolveBidi(c.text.data(), c.text.size(), c.direction, levels.data()), c.paragraph) << c.what;
        // The bytes are widened to int to match the expected type, which also makes a failure
        // print numbers rather than characters.
        EXPECT_EQ(std::vector<int>(levels.begin(), levels.end()), c.levels) << c.what;
    }
}

TEST(Bidi, EmbeddingsDeeperThanTheLimitStopRising)
{
    // 200 RLE/LRE pairs alternate upward; levels stop at 125 and the surplus PDFs are absorbed by
    // the overflow count, so the text after them is back at the paragraph level.
    std::vector<uint32_t> text;
    // Starting with RLE, each control raises the level by one: 1, 2, 3 and so on. The first 125
    // take effect and the other 75 are only counted, so of the 200 PDFs the first 75 use up that
    // count and the rest close the real embeddings.
    for (int i = 0; i < 200; ++i)
        text.push_back(i % 2 ? 0x202A : 0x202B);
    text.push_back('a');
    for (int i = 0; i < 200; ++i)
        text.push_back(0x202C);
    text.push_back('b');
    std::vector<uint8_t> levels(text.size());
    ResolveBidi(text.data(), text.size(), 0, levels.data());
    EXPECT_EQ(levels[200], 126); // 'a' at the deepest level 125, raised by L at an odd level
    // 'b' follows 200 controls, 'a' and 200 PDFs, which puts it at index 401.
    EXPECT_EQ(levels[401], 0);

    // Deep isolates behave alike and never overflow the status stack.
    text.clear();
    // Each RLI moves to the next odd level, so 63 of them reach 125 and the rest overflow.
    for (int i = 0; i < 1000; ++i)
        text.push_back(0x2067);
    text.push_back(0x5D0);
    for (int i = 0; i < 1000; ++i)
        text.push_back(0x2069);
    // The text has grown, so the output has to be resized before it is filled again.
    levels.assign(text.size(), 0);
    ResolveBidi(text.data(), text.size(), 0, levels.data());
    EXPECT_EQ(levels[1000], 125);

    // Long hostile lines stay fast: nested FSIs each find their direction in one pass, and
    // brackets beyond 63 open ones stop the pairing.
    text.assign(200000, 0x2068);
    text.push_back(0x5D0);
    text.insert(text.end(), 200000, '(');
    text.insert(text.end(), 200000, ')');
    levels.assign(text.size(), 0);
    ResolveBidi(text.data(), text.size(), 2, levels.data());
    // No PDI closes the isolates, so each outer FSI skips what it contains, finds no strong letter
    // and counts as left-to-right. The levels climb 2, 4, up to 124, where the next step would
    // pass the limit. Alef is a right-to-left letter at an even level and so rises to 125.
    EXPECT_EQ(levels[200000], 125);
}

// Runs are reversed from the highest level down to the lowest odd one. For {1, 2, 2, 1} the level
// 2 run is turned first, giving 0 2 1 3, and then the whole line, giving 3 1 2 0. Entry i of the
// order is the index of the character shown at position i.
TEST(Bidi, VisualOrderReversesOddRuns)
{
    const struct
    {
        std::vector<uint8_t> levels;
        std::vector<uint64_t> order;
    } cases[] = {
        {{}, {}},
        {{0, 0, 0}, {0, 1, 2}},
        {{1, 1, 1}, {2, 1, 0}},
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        {{1, 2, 2, 1}, {3, 1, 2, 0}}, // numbers inside right-to-left text keep their order
        {{2, 2, 2}, {0, 1, 2}}, // without an odd level nothing is reversed
    };
    for (const auto& c : cases)
    {
        std::vector<uint64_t> order(c.levels.size());
        VisualOrder(c.levels.data(), c.levels.size(), order.data());
        EXPECT_EQ(order, c.order);
    }
}

// Characters without a mirror image come back unchanged, as 'a' and '/' do. U+2E55 is expected to
// do so too, in line with the brackets skipped in the conformance cases.
TEST(Bidi, MirroredCodePoints)
{
    const uint32_t cases[][2] = {
        {'(', ')'}, {')', '('}, {'[', ']'}, {'{', '}'}, {0x2264, 0x2265}, {0x2265, 0x2264},
        {'<', '>'}, {0xAB, 0xBB}, {0x2329, 0x232A}, {'a', 'a'}, {'/', '/'}, {0x2E55, 0x2E55},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::text::MirroredCodePoint(c[0]), c[1]) << std::hex << c[0];
}
}
