// The JSON reader against nlohmann-json on a generated 20 MB document: parse into a tree and free it.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] json
#include "bench/Bench.h"
#include "core/json/Reader.h"
#include "core/json/Value.h"

#ifdef VESKARIND_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

#include <cstdio>
#include <string>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;

    // A seeded document shaped like the files the program keeps (download and
    // cookie records) with longer texts, nested records and number series:
    // indented like a writer's output, strings with escapes and non-ASCII
    // text, integers, decimals and exponents.
    class DocumentWriter
    {
    public:
        explicit DocumentWriter(uint64_t seed) : m_state(seed) {}

        // Appends whole records until the text has reached the asked size, so the result is at
        // least that long and runs over by no more than the last record, its separator and the
        // closing brackets. The text is moved out at the end, so one writer serves for one
        // document.
        std::string Build(uint64_t bytes)
        {
            // The extra 4096 bytes take the overrun: even a record with 31 description words and 7
            // samples stays well below that, so the buffer need not grow while writing.
            m_text.reserve(bytes + 4096);
            m_text += "{\n  \"version\": 3,\n  \"records\": [";
            bool first = true;
            while (m_text.size() < bytes)
            {
                // The separator goes before a record, not after it, because the loop can't tell
                // which record is the last and JSON allows no trailing comma.
                m_text += first ? "\n" : ",\n";
                first = false;
                Record();
            }
            m_text += "\n  ]\n}\n";
            return std::move(m_text);
        }

    private:
        // A number from 0 to n - 1; n must not be 0. All variety comes from this one state, so
        // adding, removing or reordering calls changes the rest of the document.
        uint64_t Below(uint64_t n) { return Random64(m_state) % n; }

        void Indent(int level) { m_text.append(static_cast<size_t>(level) * 2, ' '); }

        void Word()
        {
            // The last word is split into two literals because a hex escape takes every hex digit
            // that follows: an "e" directly after \x9F would become part of the escape.
            static const char* const words[] = {"download", "cookie",  "session", "page",    "example", "archive",
                                                "video",    "picture", "report",  "settings", "caf\xC3\xA9",
                                                "na\xC3\xAFve", "\xE6\x97\xA5\xE6\x9C\xAC", "stra\xC3\x9F" "e"};
            m_text += words[Below(sizeof words / sizeof *words)];
        }

        void Text(int words, bool escapes)
        {
            m_text += '"';
            for (int i = 0; i < words; ++i)
            {
                if (i != 0)
                    m_text += ' ';
                Word();
                if (escapes)
                {
                    // Values 0 to 5 append an escape straight after the word and 6 to 11 append
                    // nothing, so about half the words get one. The doubled backslashes leave the
                    // escape itself in the JSON text for the reader to decode.
                    switch (Below(12))
                    {
                    case 0:
                        m_text += "\\n";
                        break;
                    case 1:
                        m_text += "\\\"quoted\\\"";
                        break;
                    case 2:
                        m_text += "\\u00e9";
                        break;
                    case 3:
                        m_text += "\\t";
                        break;
                    case 4:
                        m_text += "\\\\";
                        break;
                    case 5:
                        // A surrogate pair: the reader has to join the two escapes into one code
                        // point.
                        m_text += "\\ud83d\\ude00";
                        break;
                    default:
                        break;
                    }
                }
            }
            m_text += '"';
        }

        void Integer(uint64_t limit) { m_text += std::to_string(Below(limit)); }

        // Writes -50000 to 49999 with six decimals; one in four also gets an exponent from -20 to
        // 19. A whole part of 12 - 50000 and a fraction of 45 give -49988.000045. The longest form
        // has 17 characters, well within the buffer.
        void Decimal()
        {
            const uint64_t r = Below(4);
            char buffer[64];
            const long long whole = static_cast<long long>(Below(100000)) - 50000;
            const unsigned long long fraction = Below(1000000);
            if (r == 0)
                std::snprintf(buffer, sizeof buffer, "%lld.%06llue%d", whole, fraction, static_cast<int>(Below(40)) - 20);
            else
                std::snprintf(buffer, sizeof buffer, "%lld.%06llu", whole, fraction);
            m_text += buffer;
        }

        void Member(int level, const char* name)
        {
            Indent(level);
            m_text += '"';
            m_text += name;
            m_text += "\": ";
        }

        void Record()
        {
            Indent(2);
            m_text += "{\n";
            Member(3, "id");
            // Up to twelve digits, so many ids don't fit in 32 bits.
            Integer(1000000000000ull);
            m_text += ",\n";
            Member(3, "url");
            m_text += "\"https:\\/\\/www.example.org\\/files\\/";
            Integer(100000);
            m_text += "\\/archive.zip?session=";
            Integer(1000000000);
            m_text += "\",\n";
            Member(3, "path");
            // Four backslashes here are two in the JSON text and one in the string that is read.
            m_text += "\"C:\\\\Users\\\\someone\\\\Downloads\\\\file ";
            Integer(1000);
            m_text += ".zip\",\n";
            Member(3, "title");
            Text(3 + static_cast<int>(Below(6)), false);
            m_text += ",\n";
            Member(3, "description");
            Text(8 + static_cast<int>(Below(24)), true);
            m_text += ",\n";
            Member(3, "size");
            Integer(10000000000ull);
            m_text += ",\n";
            Member(3, "progress");
            Decimal();
            m_text += ",\n";
            Member(3, "done");
            m_text += Below(2) != 0 ? "true" : "false";
            m_text += ",\n";
            Member(3, "error");
            m_text += "null,\n";
            Member(3, "tags");
            m_text += '[';
            // The count is drawn once, in the initializer; in the condition it would be drawn anew
            // on each pass. A draw of 0 gives an empty array.
            for (uint64_t i = 0, n = Below(5); i < n; ++i)
            {
                if (i != 0)
                    m_text += ", ";
                Text(1, false);
            }
            m_text += "],\n";
            Member(3, "position");
            m_text += "{\"x\": ";
            Decimal();
            m_text += ", \"y\": ";
            Decimal();
            m_text += ", \"scale\": ";
            Integer(10);
            m_text += "},\n";
            Member(3, "samples");
            m_text += "[\n";
            for (uint64_t i = 0, n = 2 + Below(6); i < n; ++i)
            {
                if (i != 0)
                    m_text += ",\n";
                Indent(4);
                m_text += "{\"t\": ";
                Integer(100000000);
                m_text += ", \"v\": ";
                Decimal();
                m_text += ", \"ok\": true}";
            }
            m_text += '\n';
            Indent(3);
            m_text += "]\n";
            Indent(2);
            m_text += '}';
        }

        uint64_t m_state;
        std::string m_text;
    };

    // Both readers get the same bytes, and generating them is not timed.
    void BenchRead(uint64_t bytes)
    {
        const std::string text = DocumentWriter(0x5EED0F15C0FFEEull).Build(bytes);
        const core::StringView view(text.data(), text.data() + text.size());

        uint64_t ourRecords = 0;
        const double ours = Seconds([&] {
            // The tree is local to the lambda, so freeing it falls within the measured time. The
            // nlohmann run is built the same way.
            core::json::Value document = core::json::ParseJson(view);
            ourRecords = document.Find("records")->AsArray().Count();
            g_sink = ourRecords;
        });

        char what[64];
        std::snprintf(what, sizeof what, "JSON read and free (%.1f MB)", static_cast<double>(text.size()) / 1e6);
#ifdef VESKARIND_HAVE_NLOHMANN_JSON
        uint64_t theirRecords = 0;
        const double theirs = Seconds([&] {
            nlohmann::json document = nlohmann::json::parse(text.data(), text.data() + text.size());
            theirRecords = document["records"].size();
            g_sink = theirRecords;
        });
        // A cheap check that both readers saw the same document: only the record counts are
        // compared, and a mismatch is printed without stopping the report.
        if (ourRecords != theirRecords)
            std::printf("JSON: the readers disagree: %llu records against %llu\n",
                        static_cast<unsigned long long>(ourRecords), static_cast<unsigned long long>(theirRecords));
        Report(what, "core::json::ParseJson", ours, "nlohmann::json::parse", theirs);
#else
        std::printf("%-44s %-22s %10.3f ms   (nlohmann-json3-dev missing: no comparison)\n", what,
                    "core::json::ParseJson", ours * 1e3);
#endif
    }

    void RunJson(bool quick)
    {
        // The quick size is 2,097,152 bytes, reported as about 2.1 MB because the label divides by
        // 1e6; the full size is 20,000,000.
        BenchRead(quick ? (uint64_t(2) << 20) : uint64_t(20) * 1000 * 1000);
    }
}

VESKARIND_BENCH("json", RunJson);
