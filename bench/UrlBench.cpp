// The URL parser on two input sets: every parsing case of the web platform
// tests' urltestdata.json (url/ of the public test suites, each with its base, 200
// rounds) and 100,000 seeded generated URLs (absolute ones of many shapes,
// one in ten relative to a base). Each case parses its base, if any, then
// the input, as a script's new URL(input, base) does; the second figure adds
// serialising the href.
//
// The comparison with Node's WHATWG URL runs outside Wine: this benchmark
// writes both input sets to "url-bench-inputs.json" beside the executable,
// and tools/bench-url-node.js times Node on that file:
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] url
//   node tools/bench-url-node.js build/bench/url-bench-inputs.json
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/net/URL.h"

#include "core/json/Reader.h"
#include "core/json/Value.h"

#include "core/Windows.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Seconds;

    // One parse to time. hasBase is kept apart from the text because an empty base differs from
    // none: an empty one is still parsed as a URL, while an absent one passes a null base to the
    // parser and is written as null in the JSON file.
    struct Case
    {
        std::string input;
        bool hasBase = false;
        std::string base;
    };

    // Gives back an empty list when the data file yields no bytes, which RunUrl takes as the sign
    // to stop.
    std::vector<Case> TestDataCases()
    {
        const std::vector<uint8_t> bytes = bench::ReadConformanceFile("url/urltestdata.json");
        std::vector<Case> cases;
        if (bytes.empty())
            return cases;
        const core::json::Value root = core::json::ParseJson(
            core::StringView(reinterpret_cast<const char*>(bytes.data()), reinterpret_cast<const char*>(bytes.data()) + bytes.size()));
        for (const core::json::Value& test : root.AsArray())
        {
            // The file's array mixes plain strings, which serve as remarks, with the test objects.
            // The strings are passed over.
            if (!test.IsObject())
                continue;
            Case c;
            const core::String& input = test.Find("input")->AsString();
            // Copied by length, so a zero character inside an input does not cut it short.
            c.input.assign(input.Data(), input.Length());
            const core::json::Value* base = test.Find("base");
            // A base that is missing or is a JSON null leaves hasBase false.
            if (base != nullptr && base->IsString())
            {
                c.hasBase = true;
                c.base.assign(base->AsString().Data(), base->AsString().Length());
            }
            // The expected result is not read, so inputs that are meant to be refused stay in the
            // set and their parsing is timed too.
            cases.push_back(std::move(c));
        }
        return cases;
    }

    // Builds URLs from short tables of parts, with every choice drawn from one generator state.
    // The same seed therefore gives the same sequence, and adding, removing or moving a single
    // draw changes the cases after it, which makes new figures incomparable with earlier ones.
    class UrlWriter
    {
    public:
        explicit UrlWriter(uint64_t seed) : m_state(seed) {}

        Case Next()
        {
            Case c;
            if (Below(10) == 0)
            {
                c.hasBase = true;
                c.base = "https://www.example.com/dir/sub/page.html?x=1#top";
                // Each start takes a different way through relative resolution. "../" followed by
                // "news/api" resolves against /dir/sub/page.html to /dir/news/api. With an empty
                // start and no path segments the input is the empty string, which resolves to the
                // base without its fragment.
                static const char* const starts[] = {"", "/", "../", "./", "//cdn.example.net/", "?", "#"};
                c.input = starts[Below(7)];
                Path(c.input);
                return c;
            }
            // Repetition sets the weights: four entries in twelve are https, two are http and the
            // other six schemes have one each.
            static const char* const schemes[] = {"https", "https", "https", "https", "http", "http", "wss",
                                                  "ftp",   "file",  "mailto", "data", "web+app"};
            const std::string scheme = schemes[Below(sizeof schemes / sizeof *schemes)];
            std::string& s = c.input;
            // mailto and data URLs have no "//" and no authority, so both return before the common
            // part below.
            if (scheme == "mailto")
            {
                s = "mailto:";
                Word(s);
                s += "@";
                Host(s);
                return c;
            }
            if (scheme == "data")
            {
                s = Below(2) ? "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==" : "data:text/html,%3Ch1%3EHi%3C/h1%3E";
                return c;
            }
            // The upper-case spelling makes the parser lower the scheme's letters. The tests below
            // go on reading scheme, so the rest of the URL follows the scheme drawn and not this
            // spelling.
            s = Below(20) == 0 ? "HTTPS" : scheme;
            s += "://";
            if (scheme == "file")
            {
                // The third slash leaves the host empty, and the drive letter becomes the first
                // path segment.
                s += "/C:/Users/";
                Word(s);
                Path(s);
                return c;
            }
            if (Below(30) == 0)
            {
                Word(s);
                s += ":";
                Word(s);
                s += "@";
            }
            Host(s);
            // Half of the ports are 443, the default of https and wss, which the parser drops for
            // those schemes. The rest lie between 1024 and 61023 and stay within the 16-bit limit.
            if (Below(8) == 0)
                s += ":" + std::to_string(Below(2) ? 443 : 1024 + Below(60000));
            s += "/";
            Path(s);
            if (Below(3) == 0)
            {
                s += "?";
                // One to four name=value pairs, with "&" put before each pair but the first.
                const uint64_t n = 1 + Below(4);
                for (uint64_t i = 0; i < n; ++i)
                {
                    if (i)
                        s += "&";
                    Word(s);
                    s += "=";
                    // One value in five carries a percent escape and a plus sign, which URL
                    // parsing leaves as they are. The cast to void is needed because Word returns
                    // nothing and both arms of the conditional must agree.
                    Below(5) == 0 ? (void)(s += "a%20b+c") : Word(s);
                }
            }
            if (Below(6) == 0)
            {
                s += "#";
                Word(s);
            }
            return c;
        }

    private:
        // Advances the state by one draw and gives a number from 0 to n - 1. n must not be zero.
        uint64_t Below(uint64_t n) { return Random64(m_state) % n; }

        void Word(std::string& s)
        {
            // Two entries need percent-encoding: in a path the space of "a b" becomes %20 and the
            // last letter of "caf\xC3\xA9" becomes %C3%A9. The others pass through unchanged.
            static const char* const words[] = {"index", "search", "news", "article", "images", "user", "api",
                                                "v2",    "static", "main", "q",       "id",     "page", "shop",
                                                "2024",  "en-US",  "Cart", "caf\xC3\xA9", "a b", "x_y.z"};
            s += words[Below(sizeof words / sizeof *words)];
        }

        void Host(std::string& s)
        {
            // One draw out of a hundred settles the kind of host: 0 to 3 an IPv4 address, 4 and 5
            // an IPv6 address, 6 to 11 a name with a non-ASCII label, and the remaining 88 a plain
            // ASCII name.
            const uint64_t kind = Below(100);
            if (kind < 4)
            {
                s += std::to_string(Below(256)) + "." + std::to_string(Below(256)) + "." + std::to_string(Below(256)) +
                     "." + std::to_string(Below(256));
                return;
            }
            if (kind < 6)
            {
                // The number is written in decimal, from 1 to 9000. Its at most four digits are
                // also valid hexadecimal digits, so it always fits one group of the address.
                s += "[2001:db8::" + std::to_string(1 + Below(9000)) + "]";
                return;
            }
            static const char* const labels[] = {"www", "mail", "cdn", "static", "example", "shop", "news",
                                                 "Login", "api", "m", "img1", "video"};
            // Two literals are split because a hexadecimal escape takes in every hexadecimal digit
            // that follows: unsplit, the "c" of "cher" and the final "e" would become part of the
            // escape before them.
            static const char* const idn[] = {"b\xC3\xBC" "cher", "m\xC3\xBCnchen", "\xE6\x97\xA5\xE6\x9C\xAC",
                                              "caf\xC3\xA9", "stra\xC3\x9F" "e"};
            static const char* const tlds[] = {"com", "org", "net", "de", "co.uk", "io", "jp"};
            const uint64_t n = 1 + Below(3);
            for (uint64_t i = 0; i < n; ++i)
            {
                s += kind < 12 && i == n - 1 ? idn[Below(5)] : labels[Below(sizeof labels / sizeof *labels)];
                s += ".";
            }
            s += tlds[Below(sizeof tlds / sizeof *tlds)];
        }

        // Appends up to five segments without a leading slash, which the caller has already
        // written where one is wanted. With no segments it appends nothing.
        void Path(std::string& s)
        {
            const uint64_t n = Below(6);
            for (uint64_t i = 0; i < n; ++i)
            {
                if (i)
                    s += "/";
                // A ".." makes the parser drop the segment before it, so some paths come out
                // shorter than they were written.
                if (Below(25) == 0)
                    s += "..";
                else
                    Word(s);
            }
            // Needs at least one segment to extend. After a final ".." it makes "...html", which
            // is an ordinary name and no longer a step upwards.
            if (n && Below(3) == 0)
                s += ".html";
        }

        uint64_t m_state;
    };

    std::vector<Case> GeneratedCases(uint64_t count)
    {
        // The seed is fixed and the cases are drawn in order, so the 10,000 of a quick run are the
        // first 10,000 of the full set.
        UrlWriter writer(0x55AA1234ABCDull);
        std::vector<Case> cases;
        cases.reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            cases.push_back(writer.Next());
        return cases;
    }

    void AppendJsonString(std::string& out, const std::string& text)
    {
        out += '"';
        // Read as unsigned so that the bytes of UTF-8 sequences, 0x80 and above, compare greater
        // than 0x20 and are copied as they stand. As signed values they would be taken for control
        // characters.
        for (unsigned char c : text)
        {
            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += static_cast<char>(c);
            }
            else if (c < 0x20)
            {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            else
                out += static_cast<char>(c);
        }
        out += '"';
    }

    // Writes one member of the JSON object: an array of [input, base] pairs. The name is not
    // escaped, so it must be plain text, as the two literals passed by WriteInputs are.
    void AppendCases(std::string& out, const char* name, const std::vector<Case>& cases)
    {
        out += "\"";
        out += name;
        out += "\": [\n";
        for (size_t i = 0; i < cases.size(); ++i)
        {
            out += "  [";
            AppendJsonString(out, cases[i].input);
            out += ", ";
            if (cases[i].hasBase)
                AppendJsonString(out, cases[i].base);
            else
                out += "null";
            // JSON allows no comma after the last element, so the final pair is closed without
            // one.
            out += i + 1 < cases.size() ? "],\n" : "]\n";
        }
        out += "]";
    }

    // The path of "url-bench-inputs.json" beside the executable.
    std::wstring InputsPath()
    {
        // Room for the longest path Windows supports, so one call is enough without a retry with a
        // larger buffer.
        std::wstring path(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // The returned length leaves out the terminating zero. On failure it is 0, the path
        // becomes empty and the file name is then relative to the current folder.
        path.resize(length);
        const size_t slash = path.find_last_of(L"\\/");
        // Keeps the separator: Z:\b\bench.exe has its last one at index 4 and is cut to the five
        // characters Z:\b\.
        path.resize(slash == std::wstring::npos ? 0 : slash + 1);
        return path + L"url-bench-inputs.json";
    }

    // The inputs for tools/bench-url-node.js.
    void WriteInputs(const std::vector<Case>& testData, const std::vector<Case>& generated, int rounds)
    {
        // The round count travels with the cases, so a reader of the file can repeat the test data
        // as often as this run does.
        std::string json = "{\"testDataRounds\": " + std::to_string(rounds) + ",\n";
        AppendCases(json, "testData", testData);
        json += ",\n";
        AppendCases(json, "generated", generated);
        json += "}\n";
        // Binary mode keeps the line ends as written. A file that cannot be opened costs just the
        // comparison: the message is printed and the timing goes on.
        FILE* file = _wfopen(InputsPath().c_str(), L"wb");
        if (file == nullptr)
        {
            std::printf("url: could not write url-bench-inputs.json beside the executable\n");
            return;
        }
        std::fwrite(json.data(), 1, json.size(), file);
        std::fclose(file);
        std::printf("url: wrote url-bench-inputs.json beside the executable (%zu + %zu cases)\n", testData.size(),
                    generated.size());
    }

    // Parses every case; with href, also serialises each result.
    uint64_t ParseAll(const std::vector<Case>& cases, bool href)
    {
        // Gathers a value from every successful parse, which the caller adds to g_sink so that the
        // work has a used result.
        uint64_t total = 0;
        for (const Case& c : cases)
        {
            const core::StringView input(c.input.data(), c.input.data() + c.input.size());
            browser::URL url;
            bool ok;
            if (c.hasBase)
            {
                browser::URL base;
                // The base is parsed anew for each case and its cost is part of the figure. If it
                // fails, the input is not parsed and the case counts as failed.
                ok = browser::URL::Parse(core::StringView(c.base.data(), c.base.data() + c.base.size()), nullptr, &base) &&
                     browser::URL::Parse(input, &base, &url);
            }
            else
                ok = browser::URL::Parse(input, nullptr, &url);
            if (!ok)
                continue;
            // Without href the added 1 makes a URL with an empty path count as well. A failed
            // parse adds nothing here, though its time is still in the measurement.
            total += href ? url.Serialize().Length() : url.path.Count() + 1;
        }
        return total;
    }

    void Line(const char* what, uint64_t count, double seconds)
    {
        // 0.05 s for 100,000 URLs prints as 50.000 ms and 500 ns per URL. The count covers failed
        // parses too and must not be zero.
        std::printf("%-52s %10.3f ms   %8.0f ns per URL\n", what, seconds * 1e3, seconds * 1e9 / static_cast<double>(count));
        std::fflush(stdout);
    }

    void RunUrl(bool quick)
    {
        const std::vector<Case> testData = TestDataCases();
        if (testData.empty())
        {
            std::printf("url: url/urltestdata.json of the public test suites (shared/conformance) was not found\n");
            return;
        }
        const int rounds = quick ? 20 : 200;
        const std::vector<Case> generated = GeneratedCases(quick ? 10000 : 100000);
        // Done before any timing, so building and writing the JSON stays out of the figures.
        WriteInputs(testData, generated, rounds);

        // Parsing alone goes first, then parsing with serialising on the same cases, so the
        // difference between the two rows is the cost of the href.
        for (bool href : {false, true})
        {
            const double testDataSeconds = Seconds([&] {
                // The test data is small beside the generated set, so the timed body repeats it.
                // The generated set is passed through once per body.
                for (int r = 0; r < rounds; ++r)
                    g_sink = g_sink + ParseAll(testData, href);
            });
            const double generatedSeconds = Seconds([&] { g_sink = g_sink + ParseAll(generated, href); });
            const std::string label = href ? "parse + href" : "parse";
            // The count passed is cases times rounds, to match the repeated body. The joined label
            // is a temporary that lives until Line has returned, so its c_str() stays valid for
            // the print.
            Line(("URL " + label + ", urltestdata x" + std::to_string(rounds) + " (" +
                  std::to_string(testData.size() * rounds) + ")")
                     .c_str(),
                 testData.size() * rounds, testDataSeconds);
            Line(("URL " + label + ", " + std::to_string(generated.size()) + " generated URLs").c_str(), generated.size(),
                 generatedSeconds);
        }
        std::printf("url: run \"node tools/bench-url-node.js build/bench/url-bench-inputs.json\" (the build folder's bench\n"
                    "     folder) for Node's figures\n");
    }

    VESKARIND_BENCH("url", RunUrl);
}

#endif
