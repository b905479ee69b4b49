// The insertion-ordered map against std::unordered_map, and reading and writing a generated
// configuration text against a plain copy of its bytes (the floor of any one-pass reader).
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] vdf
#include "bench/Bench.h"
#include "core/OrderedHashMap.h"
#include "core/String.h"
#include "core/vdf/Reader.h"
#include "core/vdf/Writer.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;

    // Both sides use the same prepared keys, so making them is not timed. Each timed lambda builds
    // its map, fills it, looks up every key and destroys the map on leaving, so freeing the
    // entries counts too.
    void BenchOrderedMap(int count)
    {
        std::vector<std::string> keys;
        keys.reserve(static_cast<size_t>(count));
        // The fixed seed keeps the keys the same from run to run, so times can be compared.
        uint64_t state = 17;
        // The index at the end keeps keys distinct even when two random parts match. Every insert
        // therefore adds an entry, and the lookups below can dereference their result unchecked.
        for (int i = 0; i < count; ++i)
            keys.push_back("Option" + std::to_string(Random64(state) % 100000000) + "_" + std::to_string(i));

        const double ours = Seconds([&] {
            core::OrderedHashMap<core::String, int> map;
            for (int i = 0; i < count; ++i)
                map.Insert(core::String(keys[i].data(), keys[i].size()), i);
            // Summing the found values into g_sink gives the lookups a visible result, so the
            // optimiser cannot drop them.
            uint64_t total = 0;
            for (int i = 0; i < count; ++i)
                total += static_cast<uint64_t>(*map.FindValue(core::StringView(keys[i].data(), keys[i].data() + keys[i].size())));
            g_sink = total;
        });
        const double theirs = Seconds([&] {
            std::unordered_map<std::string, int> map;
            for (int i = 0; i < count; ++i)
                map.emplace(keys[i], i);
            uint64_t total = 0;
            for (int i = 0; i < count; ++i)
                total += static_cast<uint64_t>(map.find(keys[i])->second);
            g_sink = total;
        });
        Report("ordered map, insert and find string keys", "core::OrderedHashMap", ours, "std::unordered_map", theirs);
    }

    std::string Configuration(uint64_t bytes)
    {
        std::string text = "// generated\n";
        uint64_t state = 99;
        int section = 0;
        // The size is tested only between sections, so the text always ends with a closed brace
        // and may run past the requested bytes by part of a section. Zero bytes gives just the
        // comment line.
        while (text.size() < bytes)
        {
            text += "Section" + std::to_string(section++) + "\n{\n";
            for (int i = 0; i < 12; ++i)
            {
                text += "\tKey" + std::to_string(i) + " ";
                switch (Random64(state) % 4)
                {
                case 0:
                    text += "\"a value with spaces and \\\"quotes\\\"\"\n";
                    break;
                case 1:
                    text += std::to_string(Random64(state) % 100000) + "\n";
                    break;
                // After C++ unescaping the text holds C:\\Program\\café, with doubled backslashes
                // and a two-byte UTF-8 letter, unquoted.
                case 2:
                    text += "C:\\\\Program\\\\caf\xC3\xA9\n";
                    break;
                default:
                    text += "[ one two \"three four\" ]\n";
                    break;
                }
            }
            text += "}\n";
        }
        return text;
    }

    void BenchReadWrite(uint64_t bytes)
    {
        const std::string text = Configuration(bytes);
        // The view borrows the bytes of text, which must stay alive and unchanged while it is
        // parsed.
        const core::StringView view(text.data(), text.data() + text.size());
        const double parse = Seconds([&] { g_sink = core::vdf::Parse(view).Count(); });
        const double copy = Seconds([&] {
            std::string bytesCopy(text);
            // The text is never empty, so the middle index is valid.
            g_sink = static_cast<uint64_t>(bytesCopy[bytesCopy.size() / 2]);
        });
        Report("configuration text, parse", "core::vdf::Parse", parse, "byte copy", copy);
        // Parsed once more outside the timer, so the write figure covers only Write.
        const core::vdf::Node tree = core::vdf::Parse(view);
        const double write = Seconds([&] { g_sink = core::vdf::Write(tree).Length(); });
        Report("configuration text, write", "core::vdf::Write", write, "byte copy", copy);
    }

    void RunVdf(bool quick)
    {
        BenchOrderedMap(quick ? 100000 : 1000000);
        // 2 MiB when quick, otherwise 20 MiB.
        BenchReadWrite(quick ? (uint64_t(2) << 20) : (uint64_t(20) << 20));
    }
}

VESKARIND_BENCH("vdf", RunVdf);
