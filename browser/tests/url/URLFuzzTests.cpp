// Seeded random inputs (plain random bytes and random strings of URL pieces)
// through the parser, the setters and the textual helpers. Nothing may crash
// or raise; a parsed URL serialises to printable ASCII, and parsing that
// serialisation again gives the same text.

#include "browser/net/DataURL.h"
#include "browser/net/URL.h"
#include "browser/net/URLHost.h"
#include "browser/net/URLResolution.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace url_fuzz_tests
{
using browser::URL;
using core::test::Std;
using core::test::View;

namespace
{
    // A 64-bit xorshift generator. Every draw advances the one shared state, so a seed fixes the
    // whole run of inputs and a failure repeats. Adding, removing or reordering a draw changes
    // every input after it.
    class Generator
    {
    public:
        // A zero state would stay zero through all the shifts and yield only zeros. The added 1
        // makes even seed 0 start from a non-zero state.
        explicit Generator(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}

        uint64_t Next()
        {
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            return m_state;
        }
        // The result lies in 0 to n - 1. n must not be zero, since the remainder would be
        // undefined.
        uint64_t Below(uint64_t n) { return Next() % n; }

        std::string RandomBytes(uint64_t maxLength)
        {
            // The + 1 makes maxLength itself reachable, and a draw of 0 gives the empty string.
            std::string out(Below(maxLength + 1), '\0');
            for (char& c : out)
                c = static_cast<char>(Next());
            return out;
        }

        // A string of pieces that steer the parser into its states and the host parser into its branches.
        std::string Pieces(uint64_t maxPieces)
        {
            static const char* const pieces[] = {
                "http:", "https:", "file:", "foo:", "ws:", "blob:", "data:", "javascript:", "HTTP:", "web+x:", "//",
                "/", "\\", "\\\\", "[", "]", ":", "::", "@", "%", "%2e", "%2E", "%41", "%zz", "%ff", "%C3%A9", ".",
                "..", "./", "../", "?", "#", "xn--", "xn--zca", "xn--tda", "0x", "0X7f", "010", "255", "256",
                "4294967296", "1", "127", "a", "Z", "host", "localhost", "C:", "c|", " ", "\t", "\n", "\r", "\x01",
                std::string("\0", 1).c_str(), "\x7f", "\xC3\x9F", "\xD7\x90", "\xD9\xA1", "\xE2\x80\x8C", "\xE2\x80\x8D",
                "\xE0\xA5\x8D", "\xEF\xBC\xA1", "\xE3\x80\x82", "\xC2\xAD", "\xC2\xA0", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80",
                "\xFF", "\xC0", "\xE0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "'", "\"", "<", ">", "`", "{", "}",
                "^", "|", "&", "=", "+", ";", ",", "~", "*", "$",
            };
            std::string out;
            const uint64_t count = Below(maxPieces + 1);
            for (uint64_t i = 0; i < count; ++i)
            {
                const uint64_t index = Below(sizeof pieces / sizeof *pieces);
                // The NUL piece is a one-byte string whose c_str() reads as empty; add it by hand.
                if (pieces[index][0] == '\0')
                    out += '\0';
                else
                    out += pieces[index];
            }
            return out;
        }

        std::string Input()
        {
            // One draw in four gives raw bytes and one gives a short run of pieces. Values 2 and 3
            // both fall to the default, so half of the inputs are long runs of up to 24 pieces.
            switch (Below(4))
            {
            case 0:
                return RandomBytes(40);
            case 1:
                return Pieces(8);
            default:
                return Pieces(24);
            }
        }

    private:
        uint64_t m_state;
    };

    // Printable ASCII only, and a second parse gives the same text.
    void CheckSerialisation(const URL& url, const std::string& context)
    {
        const std::string href = Std(url.Serialize());
        // Bytes are read as unsigned so that a failing high byte prints as 128 to 255 and not as a
        // negative number.
        for (unsigned char c : href)
            ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in " << href << " from " << context;
        URL again;
        // The second parse has no base, so the serialisation must stand on its own as an absolute
        // URL. ASSERT only returns from this helper, so a caller that loops has to look for the
        // fatal failure itself.
        ASSERT_TRUE(URL::Parse(View(href), nullptr, &again)) << href << " from " << context;
        EXPECT_EQ(Std(again.Serialize()), href) << "from " << context;
        // The origin and every getter run on whatever was built.
        for (uint32_t kind = 0; kind <= 10; ++kind)
            (void)url.GetComponent(static_cast<URL::Component>(kind));
    }

    // Makes a failing input readable in the log. The backslash is escaped too, as \x5c, so an
    // escape in the output can't be confused with the same characters in the input.
    std::string Escaped(const std::string& text)
    {
        std::string out;
        for (unsigned char c : text)
        {
            if (c >= 0x20 && c < 0x7F && c != '\\')
                out += static_cast<char>(c);
            else
            {
                static const char hex[] = "0123456789abcdef";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }
}

TEST(URLFuzz, ParserAndSettersOnRandomInput)
{
    Generator random(20240601);
    // One base of each shape: a special URL with every component set, a file URL with a drive
    // letter, a non-special URL with a host, and one with an opaque path.
    URL bases[4];
    ASSERT_TRUE(URL::Parse("http://user:pw@example.com:8080/a/b/c?q#f", nullptr, &bases[0]));
    ASSERT_TRUE(URL::Parse("file:///C:/dir/file", nullptr, &bases[1]));
    ASSERT_TRUE(URL::Parse("foo://host/x/y", nullptr, &bases[2]));
    ASSERT_TRUE(URL::Parse("foo:opaque", nullptr, &bases[3]));

    int parsed = 0;
    // A failed ASSERT inside CheckSerialisation leaves only that function, so the loop condition
    // is what stops the run after the first bad input.
    for (int i = 0; i < 20000 && !testing::Test::HasFatalFailure(); ++i)
    {
        const std::string input = random.Input();
        // About a third of the inputs have no base. The second draw happens only when a base is
        // wanted, so the number of draws varies from round to round.
        const URL* base = random.Below(3) == 0 ? nullptr : &bases[random.Below(4)];
        URL url;
        if (!URL::Parse(View(input), base, &url))
            continue;
        ++parsed;
        CheckSerialisation(url, "parsing " + Escaped(input));

        // One setter with another random value.
        const auto kind = static_cast<URL::Component>(random.Below(11));
        const std::string value = random.Input();
        // Whether the setter accepts the value is not tested. The record must serialise and parse
        // back the same either way.
        url.SetComponent(kind, View(value));
        CheckSerialisation(url, "setting " + std::to_string(static_cast<int>(kind)) + " to " + Escaped(value) +
                                    " after parsing " + Escaped(input));
    }
    // The pieces make most inputs parse; a low count would mean the test checks little.
    EXPECT_GT(parsed, 5000);
}

// The parser takes a shortcut for the common forms (printable ASCII, a special scheme or a
// reference against a special base, a plain host): it must give what the parser's states give,
// for every input, whether it takes the shortcut or leaves the input to the states.
TEST(URLFuzz, CommonFormsGiveTheFullParsersAnswer)
{
    Generator random(31337);
    // The pieces sit on the borders where a shortcut could differ from the states: default ports,
    // 65535 and 65536, a port with leading zeros, dot segments in plain and encoded spelling,
    // numeric hosts, and characters that need encoding.
    static const char* const pieces[] = {
        "http://", "HTTPS://", "ws://", "wss://", "ftp://", "Ftp://", "file://", "foo://", "http:", "http:/", "//",
        "///", "/", "\\", "www.example.com", "EXAMPLE.org", "a", "Z9", "-", "_", ".", "..", "./", "../", "/..",
        "/.", "%2e", "%2E", ".%2e", "%2e%2e", "%41", "%", "@", "u:p@", "user@", ":", "::", ":80", ":443", ":21",
        ":8080", ":65535", ":65536", ":0", ":00080", ":x", "1", "255", "0x7f", "1.2.3.4", "xn--zca", "[", "]", "[::1]",
        "?", "?q=1", "&", "=", "#", "#f", "##", "'", "\"", "<", ">", "`", "^", "{", "}", "|", "~", "!", "$", ";",
        ",", "*", "+", "(", ")", " ", "\t", "\x7f", "\xC3\xA9",
    };
    // The generator is captured by reference, so these draws and those of random.Input() advance
    // one sequence. This source yields one to ten pieces and no empty input; empty text can come
    // only from random.Input().
    auto input = [&random]() {
        std::string out;
        const uint64_t count = 1 + random.Below(10);
        for (uint64_t i = 0; i < count; ++i)
            out += pieces[random.Below(sizeof pieces / sizeof *pieces)];
        return out;
    };
    const char* const baseTexts[] = {
        "http://user:pw@example.com:8080/a/b/c?q#f", "https://example.org/", "https://h/dir/", "ws://h:81/x/y/z?w",
        "ftp://f/x", "file:///C:/dir/file", "foo://host/x/y", "foo:opaque", "http://h",
    };
    URL bases[sizeof baseTexts / sizeof *baseTexts];
    for (uint64_t i = 0; i < sizeof baseTexts / sizeof *baseTexts; ++i)
        ASSERT_TRUE(URL::Parse(View(baseTexts[i]), nullptr, &bases[i])) << baseTexts[i];

    for (int i = 0; i < 60000; ++i)
    {
        const std::string text = i % 4 == 0 ? random.Input() : input();
        // There are nine bases, so the draw runs from 0 to 10. The two values past the end mean
        // "no base", which gives about two rounds in eleven without one.
        const uint64_t baseIndex = random.Below(sizeof bases / sizeof *bases + 2);
        const URL* base = baseIndex < sizeof bases / sizeof *bases ? &bases[baseIndex] : nullptr;
        URL quick;
        URL full;
        const bool quickParsed = URL::Parse(View(text), base, &quick);
        const bool fullParsed = URL::ParseWithFullParser(View(text), base, &full);
        // baseTexts is indexed only when a base was used, because baseIndex is past its end
        // otherwise.
        ASSERT_EQ(quickParsed, fullParsed) << Escaped(text) << " against " << (base ? baseTexts[baseIndex] : "none");
        if (quickParsed)
        {
            // The records themselves are compared. The serialised texts only serve the failure
            // message.
            ASSERT_TRUE(quick == full) << Escaped(text) << " against " << (base ? baseTexts[baseIndex] : "none")
                                       << ": " << Std(quick.Serialize()) << " and " << Std(full.Serialize());
        }
    }
}

TEST(URLFuzz, HostPiecesAndTextHelpers)
{
    Generator random(77);
    for (int i = 0; i < 20000; ++i)
    {
        const std::string input = random.Input();
        const core::StringView view = View(input);

        std::u32string codePoints;
        // Most code points are the input's bytes widened one by one. About one in eight is random
        // below 0x110010, which takes in surrogates and the 16 values just past the last code
        // point, 0x10FFFF.
        for (unsigned char c : input)
            codePoints += static_cast<char32_t>(random.Below(8) == 0 ? random.Below(0x110010) : c);
        const auto* data = reinterpret_cast<const uint32_t*>(codePoints.data());
        core::String out;
        for (bool opaque : {false, true})
        {
            if (!browser::ParseHost(data, codePoints.size(), opaque, out))
                continue;
            for (unsigned char c : out)
                ASSERT_TRUE(c >= 0x20 && c < 0x7F) << Escaped(input);
        }
        // From here on the results are dropped: the calls only have to return normally for any
        // input, including code points that are out of range.
        core::Array<uint32_t> decoded;
        (void)browser::Punycode::Decode(data, codePoints.size(), decoded);
        (void)browser::Punycode::Encode(data, codePoints.size(), out);
        (void)browser::CheckBidiRule(data, codePoints.size());

        (void)browser::IsPotentiallyTrustworthyURL(view);
        (void)browser::ResolveURL(View(random.Input()), view);
        core::Array<uint8_t> bytes;
        (void)browser::ParseDataURL(view, bytes, &out);
        (void)browser::ParseDataURL(View("data:;base64," + input), bytes, nullptr);
        // The serialiser gets whatever pairs the parser made of the random text, so its input is
        // as irregular as the parser's.
        core::StringPairArray pairs;
        browser::ParseFormURLEncoded(view, pairs);
        (void)browser::SerializeFormURLEncoded(pairs);
        (void)browser::JavaScriptURLSource(View("javascript:" + input));
    }
}

TEST(URLFuzz, LongInputs)
{
    // Long runs through every growing buffer, and deep dot segments.
    std::string path = "http://h/";
    // Each "../" removes one of the two segments added since the last one, and the first has
    // nothing to remove. Of 13333 segments 6666 are removed, so 6667 stay and the path both grows
    // and shrinks all the way.
    for (int i = 0; i < 20000; ++i)
        path += i % 3 == 0 ? "../" : "seg\xC3\xA9/";
    URL url;
    ASSERT_TRUE(URL::Parse(View(path), nullptr, &url));
    CheckSerialisation(url, "a long path");

    std::string host = "http://";
    // Each two-byte label becomes "xn--9ca", so with the dots the host grows from 15000 bytes to
    // 40000 characters.
    for (int i = 0; i < 5000; ++i)
        host += "\xC3\xA9.";
    host += "/";
    ASSERT_TRUE(URL::Parse(View(host), nullptr, &url));
    CheckSerialisation(url, "a long host");

    // A long label of many distinct code points, and its Punycode form back again.
    std::string wide = "http://";
    // The code points run from 0x4E00 to 0x9C1F, 20000 distinct values, and the run is repeated
    // three times. The encoder therefore meets many different values as well as repeats of each.
    for (uint32_t i = 0; i < 60000; ++i)
    {
        const uint32_t c = 0x4E00 + i % 20000;
        // Three bytes are right for every value here, as all lie between 0x800 and 0xFFFF. 0x4E00
        // gives E4 B8 80.
        wide += static_cast<char>(0xE0 | (c >> 12));
        wide += static_cast<char>(0x80 | ((c >> 6) & 63));
        wide += static_cast<char>(0x80 | (c & 63));
    }
    wide += "/";
    ASSERT_TRUE(URL::Parse(View(wide), nullptr, &url));
    const std::string ascii = Std(*url.host);
    ASSERT_EQ(ascii.substr(0, 4), "xn--");
    URL back;
    // An all-ASCII domain is only lower-cased. The non-ASCII label in front forces the long "xn--"
    // label to be decoded and checked as well.
    ASSERT_TRUE(URL::Parse(View("http://\xC3\xA9." + ascii + "/"), nullptr, &back));
    EXPECT_EQ(Std(*back.host), "xn--9ca." + ascii);

    const std::string user = "http://" + std::string(100000, '@') + "h/";
    ASSERT_TRUE(URL::Parse(View(user), nullptr, &url));
    // The last at-sign ends the user information. The 99999 before it belong to the username, and
    // each is stored as "%40", three characters.
    EXPECT_EQ(url.username.Length(), 3u * 99999);
}
}
