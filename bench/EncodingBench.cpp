// The text decoders against the system's MultiByteToWideChar (code pages 65001, 1252 and 932) on
// seeded 16 MB texts: UTF-8 that is mostly ASCII, UTF-8 in Japanese, windows-1252 with accented
// letters and Shift_JIS with kana and kanji. Ours writes UTF-8 into a string that keeps its block;
// the system writes UTF-16 into a buffer made once. Both outputs are compared code point by code
// point before timing.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] encoding
#include "bench/Bench.h"
#include "browser/net/Encoding.h"
#include "core/Windows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;
    using browser::encoding::Encoding;

    // The texts come from one random stream held in m_state, so a text depends on its seed and on
    // the order of the draws. Adding or removing one Below call changes the text from that point
    // on.
    class TextMaker
    {
    public:
        explicit TextMaker(uint64_t seed) : m_state(seed) {}

        // The remainder gives 0 to n - 1, and n must not be zero.
        uint64_t Below(uint64_t n) { return Random64(m_state) % n; }

        // Words of ASCII letters with spaces and punctuation, and now and then a word with the
        // given non-ASCII character (its bytes in the target encoding).
        void AsciiWord(std::string& out)
        {
            // Below(8) gives 0 to 7, so a word has 2 to 9 letters.
            const uint64_t length = 2 + Below(8);
            for (uint64_t i = 0; i < length; ++i)
                out.push_back(static_cast<char>('a' + Below(26)));
            // About one word in twelve ends in a full stop instead of a space. Either way one
            // separator byte follows the letters, which MakeWindows1252 counts on when it inserts
            // before the last byte.
            out.push_back(Below(12) == 0 ? '.' : ' ');
            if (Below(40) == 0)
                out += "\r\n";
        }

    private:
        uint64_t m_state;
    };

    std::string MakeMostlyAsciiUTF8(uint64_t bytes)
    {
        TextMaker maker(0xE11C0DE5ull);
        // The table mixes sequences of two, three and four bytes, so the decoder meets each
        // multi-byte length. The last one lies above U+FFFF and becomes a surrogate pair in
        // UTF-16.
        static const char* const accented[] = {"\xC3\xA9", "\xC3\xA8", "\xC3\xBC", "\xC3\x9F", "\xE2\x82\xAC", "\xE2\x80\x94",
                                               "\xF0\x9F\x98\x80"};
        std::string text;
        // The loop stops at the first size that reaches bytes, so it can overshoot by one round:
        // at most 12 bytes of word and line end plus a 4-byte character. The spare 64 bytes cover
        // that without a second allocation.
        text.reserve(bytes + 64);
        while (text.size() < bytes)
        {
            maker.AsciiWord(text);
            if (maker.Below(8) == 0)
                text += accented[maker.Below(std::size(accented))];
        }
        return text;
    }

    std::string MakeJapaneseUTF8(uint64_t bytes)
    {
        TextMaker maker(0x1A9A11E5Eull);
        std::string text;
        text.reserve(bytes + 64);
        while (text.size() < bytes)
        {
            // Hiragana U+3041-U+3093 and CJK ideographs U+4E00-U+9FA5, with ASCII now and then.
            const uint64_t pick = maker.Below(10);
            // One round in ten writes an ASCII word, and continue goes back to the size test
            // before the next pick.
            if (pick == 0)
            {
                maker.AsciiWord(text);
                continue;
            }
            // Picks 1 to 4 give hiragana and 5 to 9 an ideograph. The counts include both ends:
            // 0x3041 + 0x52 is 0x3093, and 0x4E00 + 0x51A5 is 0x9FA5.
            const uint32_t c = pick < 5 ? 0x3041 + static_cast<uint32_t>(maker.Below(0x53))
                                        : 0x4E00 + static_cast<uint32_t>(maker.Below(0x51A6));
            // Both ranges lie between U+0800 and U+FFFF and hold no surrogates, so the three-byte
            // form fits without a case. U+3042 gives E3 81 82.
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        return text;
    }

    std::string MakeWindows1252(uint64_t bytes)
    {
        TextMaker maker(0x1252ull);
        // The last four bytes lie in 0x80 to 0x9F, where windows-1252 has printable characters and
        // Latin-1 has controls. A decoder that treated the two as the same would fail the
        // comparison.
        static const char accented[] = "\xE9\xE8\xEA\xE0\xFC\xF6\xE4\xDF\xE7\xF1\x80\x93\x94\x85";
        std::string text;
        text.reserve(bytes + 64);
        while (text.size() < bytes)
        {
            maker.AsciiWord(text);
            // After "word " the letter goes in front of the space, so it ends that word. The minus
            // one on sizeof keeps the terminating zero of the literal out of the draw.
            if (maker.Below(4) == 0)
                text.insert(text.size() - 1, 1, accented[maker.Below(sizeof accented - 1)]);
        }
        return text;
    }

    std::string MakeShiftJIS(uint64_t bytes)
    {
        TextMaker maker(0x932ull);
        std::string text;
        text.reserve(bytes + 64);
        while (text.size() < bytes)
        {
            // Of twelve picks, one gives an ASCII word, one a single-byte katakana, four hiragana
            // and six kanji. A two-byte character is pushed whole within its round, so the text
            // does not end in the middle of one.
            const uint64_t pick = maker.Below(12);
            if (pick == 0)
                maker.AsciiWord(text);
            else if (pick == 1)
                text.push_back(static_cast<char>(0xA1 + maker.Below(0x3F))); // half-width katakana
            else if (pick < 6)
            {
                text.push_back('\x82'); // hiragana
                // The trail runs from 0x9F to 0xF1, the hiragana part of the row with lead 0x82.
                text.push_back(static_cast<char>(0x9F + maker.Below(0x53)));
            }
            else
            {
                // Level-1 kanji: leads 0x89-0x97, every trail assigned.
                text.push_back(static_cast<char>(0x89 + maker.Below(0x0F)));
                // There are 188 trail bytes, in two runs with a gap at 0x7F, which is no valid
                // trail. Draw 0x3E gives 0x7E, draw 0x3F jumps to 0x80, and the last draw 0xBB
                // gives 0xFC.
                const uint64_t trail = maker.Below(0xBC);
                text.push_back(static_cast<char>(trail < 0x3F ? 0x40 + trail : 0x41 + trail));
            }
        }
        return text;
    }

    // The UTF-16 units of UTF-8 text.
    std::vector<wchar_t> ToUTF16(const core::String& text)
    {
        // UTF-16 needs no more units than UTF-8 has bytes: one to three bytes make one unit and
        // four make two. The extra unit keeps the buffer from being empty when the text is.
        std::vector<wchar_t> units(text.Length() + 1);
        const int count = MultiByteToWideChar(CP_UTF8, 0, text.Data(), static_cast<int>(text.Length()), units.data(),
                                              static_cast<int>(units.size()));
        // The call returns 0 on failure and for an empty text, and both end as an empty vector.
        units.resize(count > 0 ? static_cast<size_t>(count) : 0);
        return units;
    }

    // The first decode on each side checks the result and leaves both buffers grown, so the timed
    // runs start warm. The encoding and the code page must name the same character set.
    void Compare(const char* what, const std::string& bytes, Encoding encoding, unsigned codePage)
    {
        const char* input = bytes.data();
        const int length = static_cast<int>(bytes.size());

        core::String ours;
        Encoding used;
        browser::encoding::DecodeToUTF8(input, bytes.size(), encoding, ours, used);
        std::vector<wchar_t> theirs(bytes.size() + 1);
        const int units = MultiByteToWideChar(codePage, 0, input, length, theirs.data(), static_cast<int>(theirs.size()));
        // Trimming to the units written lets the comparison below cover the length as well as the
        // contents.
        theirs.resize(units > 0 ? static_cast<size_t>(units) : 0);
        // Our UTF-8 is converted to UTF-16 first, because the two outputs have different forms. A
        // difference is printed, and the timing still goes ahead.
        if (ToUTF16(ours) != theirs)
            std::printf("%s: the decoders disagree (%llu UTF-8 bytes against %d UTF-16 units)\n", what,
                        static_cast<unsigned long long>(ours.Length()), units);

        const double oursSeconds = Seconds([&] {
            ours.Clear();
            browser::encoding::DecodeToUTF8(input, bytes.size(), encoding, ours, used);
            g_sink = ours.Length();
        });
        const double theirsSeconds = Seconds([&] {
            g_sink = static_cast<uint64_t>(
                MultiByteToWideChar(codePage, 0, input, length, theirs.data(), static_cast<int>(bytes.size() + 1)));
        });
        char label[80];
        std::snprintf(label, sizeof label, "%s (%.1f MB)", what, static_cast<double>(bytes.size()) / 1e6);
        char theirName[40];
        std::snprintf(theirName, sizeof theirName, "MultiByteToWideChar %u", codePage);
        Report(label, "encoding::DecodeToUTF8", oursSeconds, theirName, theirsSeconds);
    }

    void RunEncoding(bool quick)
    {
        // The sizes are powers of two while the label divides by a million, so the full run is
        // shown as 16.8 MB and the quick one as 2.1 MB.
        const uint64_t bytes = quick ? (uint64_t(2) << 20) : (uint64_t(16) << 20);
        Compare("UTF-8, mostly ASCII", MakeMostlyAsciiUTF8(bytes), Encoding::UTF8, CP_UTF8);
        Compare("UTF-8, Japanese", MakeJapaneseUTF8(bytes), Encoding::UTF8, CP_UTF8);
        Compare("windows-1252", MakeWindows1252(bytes), Encoding::Windows1252, 1252);
        Compare("Shift_JIS", MakeShiftJIS(bytes), Encoding::ShiftJIS, 932);
    }
}

VESKARIND_BENCH("encoding", RunEncoding);
