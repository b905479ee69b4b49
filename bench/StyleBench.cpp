// CSS properties and computed style, side by side where a peer exists:
// - declaration blocks of bootstrap's dist CSS (Debian's libjs-bootstrap5,
//   about 1.2 MB after two rounds) parsed, normalised and serialised, against
//   npm cssstyle (cssText set and read) and npm lightningcss (a style
//   attribute parsed and printed, no minifying) on the same blocks, timed
//   under the host's Node by tools/bench-css-node.js, which this benchmark
//   starts itself (peers installed by tools/setup-bench; a missing one is
//   reported and skipped);
// - the computed style record: its size, copy and equality against memcpy
//   and memcmp of that size;
// - grid item placement of generated grids (10 to 100 tracks per axis,
//   1,000 to 10,000 items, sparse and dense) with the cost per item;
// - var() substitution of a long chain referenced many times, and of a
//   doubling chain that meets the token cap, with the memory held.
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] style
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/css/DeclarationList.h"
#include "browser/css/GridPlacementValues.h"
#include "browser/css/GridTrackValues.h"
#include "browser/css/TokenSerialize.h"
#include "browser/layout/GridPlacement.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/Substitution.h"

#include "core/Windows.h"

#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Seconds;

    // ---- declaration blocks

    // The innermost { } blocks of a style sheet, comments and strings skipped.
    void CollectStyleBenchBlocks(const std::string& css, std::vector<std::string>& blocks)
    {
        // npos means that no block is open.
        size_t start = std::string::npos;
        for (size_t i = 0; i < css.size(); ++i)
        {
            const char c = css[i];
            if (c == '/' && i + 1 < css.size() && css[i + 1] == '*')
            {
                // Leaves i on the closing slash, and the loop's own step moves past it. An
                // unclosed comment puts i at the end of the text, which ends the scan. Comments
                // inside a block are skipped here but stay in the text that is cut out.
                const size_t close = css.find("*/", i + 2);
                i = close == std::string::npos ? css.size() : close + 1;
            }
            else if (c == '"' || c == '\'')
            {
                // A backslash skips the character after it, so an escaped quote does not end the
                // string and a brace inside a string is not taken for a block's.
                for (++i; i < css.size() && css[i] != c; ++i)
                    if (css[i] == '\\')
                        ++i;
            }
            else if (c == '{')
                start = i + 1;
            else if (c == '}')
            {
                // An inner brace overwrites the start of the outer one, which is how the innermost
                // blocks are picked. In "@media x{a{b:c}}" the second brace moves start, the first
                // closing brace stores "b:c" and resets start, and the last one finds npos and
                // stores nothing. An empty block has i equal to start and is dropped.
                if (start != std::string::npos && i > start)
                    blocks.push_back(css.substr(start, i - start));
                start = std::string::npos;
            }
        }
    }

    void AppendStyleBenchJsonString(std::string& out, const std::string& text)
    {
        out += '"';
        for (const char c : text)
        {
            // Where char is signed, a byte from 0x80 up would be negative and pass for a control
            // character in the test below.
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\')
                (out += '\\') += c;
            else if (u < 0x20)
            {
                // Six characters and the terminator need seven bytes.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", u);
                out += escape;
            }
            else
                out += c;
        }
        out += '"';
    }

    // Runs tools/bench-css-node.js under the host's Node on the blocks; the
    // script leaves "name seconds" lines (seconds < 0: peer missing or failing).
    std::unordered_map<std::string, double> RunStyleBenchNodePeers(const std::vector<std::string>& blocks)
    {
        // Returned empty when the peers can't be started; the caller reports a name it doesn't
        // find as a peer that did not run.
        std::unordered_map<std::string, double> times;
        // Wine maps the host's root folder to drive Z, so this asks whether the host has Node
        // where the command below expects it.
        if (bench::SourceRootOnHost().empty() || GetFileAttributesW(L"Z:\\usr\\bin\\node") == INVALID_FILE_ATTRIBUTES)
            return times;
        std::string json = "[";
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            if (i)
                json += ",\n";
            AppendStyleBenchJsonString(json, blocks[i]);
        }
        json += "]\n";
        const std::string inputs = bench::HostTempFolder() + "/css-blocks.json", result = bench::HostTempFolder() + "/css-blocks.result";
        if (!bench::WriteHostFile(inputs, json))
            return times;
        // The script's own output is thrown away, so that what comes back is the result file
        // printed by cat. The semicolons let cat and rm run even when the script fails, which
        // keeps the times it had already written and leaves no result file behind.
        const std::string command = "/usr/bin/node '" + bench::SourceRootOnHost() + "/tools/bench-css-node.js' '" + inputs +
                                    "' '" + result + "' >/dev/null 2>&1; cat '" + result + "' 2>/dev/null; rm -f '" +
                                    result + "'";
        std::string output, why;
        bench::RunHostShell(command, output, why);
        // The input can go only after the shell command has returned, because the script reads it.
        bench::DeleteHostFile(inputs);
        for (const std::string& line : bench::OutputLines(output))
        {
            char name[64];
            double seconds = 0;
            // Both fields must be read, so other lines are passed over, as is one named "exit".
            // The line "cssstyle 0.125" stores 0.125 seconds under cssstyle. The width 63 leaves
            // room for the terminator in name.
            if (std::sscanf(line.c_str(), "%63s %lf", name, &seconds) == 2 && std::strcmp(name, "exit") != 0)
                times[name] = seconds;
        }
        return times;
    }

    // Times three passes over the same blocks, where a later pass repeats the work of the one
    // before and adds a step. The figures are therefore cumulative: normalising alone costs the
    // second minus the first. The last one, the full chain, is set against the peers.
    void RunDeclarationBlocks(bool quick)
    {
        static const char* const files[] = {
            "/usr/share/javascript/bootstrap5/css/bootstrap.css",
            "/usr/share/javascript/bootstrap5/css/bootstrap.min.css",
            "/usr/share/javascript/bootstrap5/css/bootstrap-grid.css",
            "/usr/share/javascript/bootstrap5/css/bootstrap-grid.min.css",
            "/usr/share/javascript/bootstrap5/css/bootstrap-reboot.css",
            "/usr/share/javascript/bootstrap5/css/bootstrap-reboot.min.css",
        };
        std::string corpus;
        for (const char* path : files)
        {
            // A file that yields no bytes adds nothing, and the rest are still measured; the part
            // is skipped only when the whole corpus is empty.
            const std::vector<uint8_t> bytes = bench::ReadHostFile(path);
            corpus.append(bytes.begin(), bytes.end());
        }
        if (corpus.empty())
        {
            std::printf("css declaration blocks: bootstrap's CSS is missing (tools/setup-bench installs "
                        "libjs-bootstrap5); skipped\n");
            return;
        }
        std::vector<std::string> blocks;
        // The second round appends the same blocks again, which doubles the work without reading
        // the files twice. The corpus itself is not doubled, so the report multiplies its size by
        // the rounds, while the blocks' size already includes both.
        for (int round = 0; round < (quick ? 1 : 2); ++round)
            CollectStyleBenchBlocks(corpus, blocks);
        size_t bytes = 0;
        for (const std::string& block : blocks)
            bytes += block.size();

        // The maker is built on the list and fills it while ReadDeclarations runs. Tokenizing is
        // part of this step, so the parse time includes it.
        const auto parse = [](const std::string& block) {
            core::Array<browser::css::Declaration> list;
            browser::css::DeclarationMaker maker(list);
            browser::css::syntax::ReadDeclarations(
                browser::css::Tokenize(core::StringView(block.data(), block.data() + block.size())), &maker);
            return list;
        };
        const double parsed = Seconds([&] {
            for (const std::string& block : blocks)
                g_sink = g_sink + parse(block).Count();
        });
        const double normalised = Seconds([&] {
            for (const std::string& block : blocks)
                g_sink = g_sink + browser::css::NormalizeDeclarationList(parse(block)).Count();
        });
        // Adding the length of the result to the sink keeps the serialised text in use, so the
        // compiler can't drop the work.
        const double ours = Seconds([&] {
            for (const std::string& block : blocks)
                g_sink = g_sink +
                         browser::css::SerializeDeclarationBlock(browser::css::NormalizeDeclarationList(parse(block)))
                             .Length();
        });
        // The rate is taken over the text of the blocks, not over the whole style sheets, because
        // selectors and at-rules are not parsed here. Blocks of 1048576 bytes done in 0.5 s print
        // as 2.0 MB/s.
        std::printf("css declaration blocks: %.2f MB of CSS, %zu blocks, %.2f MB; parse %.3f ms, + normalise %.3f ms, + serialise "
                    "%.3f ms (%.1f MB/s)\n",
                    corpus.size() * (quick ? 1 : 2) / 1048576.0, blocks.size(), bytes / 1048576.0, parsed * 1e3, normalised * 1e3, ours * 1e3,
                    bytes / 1048576.0 / ours);
        const std::unordered_map<std::string, double> peers = RunStyleBenchNodePeers(blocks);
        for (const char* peer : {"cssstyle", "lightningcss"})
        {
            const auto found = peers.find(peer);
            // A name without a time and a negative time both mean that the peer has no result.
            if (found == peers.end() || found->second < 0)
            {
                std::printf("css declaration blocks: %s did not run (Node or the npm package missing: "
                            "tools/setup-bench); skipped\n",
                            peer);
                continue;
            }
            bench::Report("css blocks parse+normalise+serialise", "ours", ours,
                          std::strcmp(peer, "cssstyle") == 0 ? "cssstyle cssText" : "lightningcss print",
                          found->second);
        }
    }

    // ---- the computed style record

    browser::css::TokenVector StyleBenchValue(const char* text)
    {
        // Whitespace tokens are left out, so code that gets this value sees the components side by
        // side. The remaining tokens are moved out of the temporary list, which lives until the
        // loop ends.
        browser::css::TokenVector value;
        for (browser::css::Token& token : browser::css::Tokenize(text))
            if (token.kind != browser::css::TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // Shared by the template parses below, whose tracks are given in px and fr, so no track size
    // there is relative to a font.
    const browser::style::FontContext kStyleBenchFont{16, 8, 16};

    // Makes records that differ from one another, as the font size alone shows: variant 3 has
    // display 3, a font size of 15 and a top border of 4. Odd variants also hold one background
    // image and one shadow, so half of the records carry more list data than the others.
    browser::style::ComputedStyle StyleBenchVariedStyle(int variant)
    {
        browser::style::ComputedStyle style;
        style.display = static_cast<uint8_t>(variant % 5);
        style.fontSize = 12.0f + variant;
        style.fontFamily = variant % 2 ? "Georgia, serif" : "system-ui, sans-serif";
        style.backgroundColor = browser::style::Rgba{uint8_t(variant), 20, 30, 255};
        style.borderTopWidth = 1.0f + variant;
        if (variant % 2)
        {
            style.backgroundImage.PushBack({});
            style.boxShadow.PushBack({});
        }
        // Gives even the plain variants a track list with names, a repeat and a minmax to copy and
        // compare.
        const browser::css::TokenVector columns = StyleBenchValue("[a] 1fr repeat(3, 10px) minmax(0, 2fr) [b]");
        browser::css::ParseGridTemplate(columns, 0, columns.Count(), kStyleBenchFont, style.gridTemplateColumns);
        return style;
    }

    void RunComputedStyleRecord(bool quick)
    {
        // Counts the record itself, not the memory that its lists hold elsewhere. The memcpy and
        // memcmp figures are thus a floor for the operators, which also have to deal with what the
        // lists contain.
        const size_t size = sizeof(browser::style::ComputedStyle);
        const int count = quick ? 2000 : 20000;
        std::vector<browser::style::ComputedStyle> sources;
        // Eight records, so that i & 7 can cycle through them without a division.
        for (int i = 0; i < 8; ++i)
            sources.push_back(StyleBenchVariedStyle(i));
        std::vector<browser::style::ComputedStyle> copies(8);
        std::vector<unsigned char> raw(size * 8);

        const double copy = Seconds([&] {
            // A slot gets its copy from the same source each time: the first eight assignments
            // fill default records, and the later ones overwrite a record with an equal one.
            for (int i = 0; i < count; ++i)
                copies[i & 7] = sources[i & 7];
            g_sink = g_sink + copies[3].display;
        });
        const double memoryCopy = Seconds([&] {
            for (int i = 0; i < count; ++i)
            {
                // The bytes in raw are read and compared as bytes only and never used as a
                // ComputedStyle, so duplicating the pointers inside the record leads to no double
                // release.
                std::memcpy(raw.data() + size * (i & 7), &sources[i & 7], size);
                // Reading one byte at a changing place gives the copy a visible use. The remainder
                // keeps the offset inside the record just written.
                g_sink = g_sink + raw[size * (i & 7) + (i % size)];
            }
        });
        // Sets up both sides outside the timed code, so the comparisons below don't depend on what
        // the copy passes left behind.
        for (int i = 0; i < 8; ++i)
        {
            copies[i] = sources[i];
            std::memcpy(raw.data() + size * i, &sources[i], size);
        }
        // Equal records are the costly case, since no early difference can end a comparison.
        const double equal = Seconds([&] {
            uint64_t same = 0;
            for (int i = 0; i < count; ++i)
                same += copies[i & 7] == sources[i & 7];
            g_sink = g_sink + same;
        });
        const double memoryEqual = Seconds([&] {
            uint64_t same = 0;
            // raw was copied from these very objects, so padding and pointers match too and memcmp
            // has to go through the full size.
            for (int i = 0; i < count; ++i)
                same += std::memcmp(raw.data() + size * (i & 7), &sources[i & 7], size) == 0;
            g_sink = g_sink + same;
        });
        std::printf("computed style record: %zu bytes; %d copies and comparisons of equal records\n", size, count);
        bench::Report("computed style copy", "operator=", copy, "memcpy", memoryCopy);
        bench::Report("computed style equality (equal records)", "operator==", equal, "memcmp", memoryEqual);
    }

    // ---- grid placement

    void RunGridPlacement(bool quick)
    {
        std::printf("grid placement (tracks per axis, items, packing): time, ns per item\n");
        const int itemCounts[] = {1000, 10000};
        const int trackCounts[] = {10, 30, 100};
        for (const int tracks : trackCounts)
        {
            // One 10px per track, separated by spaces: three tracks would read "10px 10px 10px".
            std::string columnsText;
            for (int i = 0; i < tracks; ++i)
                columnsText += i ? " 10px" : "10px";
            const browser::css::TokenVector columns = StyleBenchValue(columnsText.c_str());
            for (const int dense : {0, 1})
            {
                browser::style::ComputedStyle container;
                // The same value serves for columns and rows, so the template is square. With 10
                // tracks it has 100 cells for 1,000 items or more, and with 100 tracks it has
                // 10,000.
                browser::css::ParseGridTemplate(columns, 0, columns.Count(), kStyleBenchFont,
                                                container.gridTemplateColumns);
                browser::css::ParseGridTemplate(columns, 0, columns.Count(), kStyleBenchFont,
                                                container.gridTemplateRows);
                container.gridAutoFlowDense = static_cast<uint8_t>(dense);
                // Cost per item at the smaller count, kept for this container only, as the base of
                // the ratio printed for the larger count.
                double perItemSmall = 0;
                for (const int itemCount : itemCounts)
                {
                    if (quick && itemCount > 1000)
                        continue;
                    // Mostly automatic items, with spans and fixed columns that leave holes.
                    std::vector<browser::style::ComputedStyle> styles(itemCount);
                    // The seed depends on the track count alone. Sparse and dense packing
                    // therefore get identical items, and the 1,000 items are the first 1,000 of
                    // the 10,000, so the figures differ by packing and count and not by chance.
                    uint64_t state = 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(tracks);
                    for (browser::style::ComputedStyle& item : styles)
                    {
                        // Of ten kinds, 6 and 7 span two to four columns and 8 starts at a fixed
                        // line from 1 to tracks, so it begins inside the template. The other seven
                        // leave the text empty and the item automatic.
                        const uint64_t kind = bench::Random64(state) % 10;
                        std::string text;
                        if (kind == 6 || kind == 7)
                            text = "span " + std::to_string(2 + bench::Random64(state) % 3);
                        else if (kind == 8)
                            text = std::to_string(1 + bench::Random64(state) % tracks);
                        if (text.empty())
                            continue;
                        const browser::css::TokenVector value = StyleBenchValue(text.c_str());
                        // Receives the start and the end of the column placement. The rows are
                        // left at their defaults, and if the value doesn't parse, so are the
                        // columns.
                        browser::style::GridLine lines[2];
                        if (browser::css::ParseGridPlacement(value, value.Count(), 2, lines))
                        {
                            item.gridColumnStart = lines[0];
                            item.gridColumnEnd = lines[1];
                        }
                    }
                    // Holds pointers into styles, which must not grow or be destroyed before the
                    // placement below has run.
                    core::Array<const browser::style::ComputedStyle*> items;
                    for (const browser::style::ComputedStyle& item : styles)
                        items.PushBack(&item);
                    // Building the lines of both axes is timed with the placement; parsing the
                    // templates and making the items are not.
                    const double took = Seconds([&] {
                        const browser::layout::GridLines columnLines = browser::layout::BuildGridLines(container, 1, 0);
                        const browser::layout::GridLines rowLines = browser::layout::BuildGridLines(container, 0, 0);
                        const browser::layout::GridPlacement placement =
                            browser::layout::PlaceGridItems(container, columnLines, rowLines, items);
                        g_sink = g_sink + static_cast<uint64_t>(placement.rowCount);
                    });
                    const double perItem = took / itemCount;
                    if (itemCount == itemCounts[0])
                        perItemSmall = perItem;
                    std::printf("  %3d tracks, %5d items, %-6s %10.3f ms %8.0f ns per item", tracks, itemCount,
                                dense ? "dense" : "sparse", took * 1e3, perItem * 1e9);
                    // A ratio near 1 means that the time grows in step with the items: 300 ns
                    // against 200 ns prints x1.50, a cost that rises with the count. With quick
                    // there is no larger count and so no ratio.
                    if (itemCount != itemCounts[0] && perItemSmall > 0)
                        std::printf("   (x%.2f per item against 1,000 items)", perItem / perItemSmall);
                    std::printf("\n");
                }
            }
        }
        std::fflush(stdout);
    }

    // ---- var() substitution

    class StyleBenchChainVariables final : public browser::style::VariableSource
    {
    public:
        // Returns a pointer into the map, or null for a name that isn't there, such as --missing.
        // Adding further entries to an unordered_map doesn't move existing ones, so the pointer
        // holds until that entry is erased or the map is destroyed. The name is copied into a
        // string for the search, and that copy is part of the measured time.
        const browser::css::TokenVector* Lookup(core::StringView name) const override
        {
            const auto found = values.find(std::string(name.Data(), name.Length()));
            return found == values.end() ? nullptr : &found->second;
        }
        // Keyed by the full name with its dashes, as in "--v0", and filled by RunStyleBenchChain
        // in the order of the links.
        std::unordered_map<std::string, browser::css::TokenVector> values;
    };

    // The process's committed memory, or 0 if the system can't tell. Callers use the difference of
    // two samples, because the figure also covers everything else the process holds.
    uint64_t StyleBenchCommittedBytes()
    {
        PROCESS_MEMORY_COUNTERS counters = {};
        // The system reads the structure's size from here, so it must be set before the call.
        counters.cb = sizeof counters;
        return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
    }

    // Substitutes each link of a chain in order (each sees the previous one
    // already substituted, as styles are built), then one value referencing the
    // last link `references` times. Memory: the largest rise of committed bytes
    // sampled after each step.
    void RunStyleBenchChain(const char* what, int links, const char* linkPattern, int references)
    {
        double peak = 0;
        bool finalOk = false;
        uint64_t finalTokens = 0;
        // The time covers the whole build: making the texts, tokenizing them and sampling the
        // memory as well as the substitution.
        const double took = Seconds([&] {
            StyleBenchChainVariables source;
            const uint64_t before = StyleBenchCommittedBytes();
            // Starts at the first sample, so the reported rise can't fall below zero even if
            // memory is given back during the run.
            uint64_t highest = before;
            source.values["--v0"] = StyleBenchValue("1px");
            for (int i = 1; i < links; ++i)
            {
                std::string text = linkPattern;
                const std::string previous = "--v" + std::to_string(i - 1);
                // Replaces every PREV in the pattern. For i = 1, "var(PREV) var(PREV)" becomes
                // "var(--v0) var(--v0)"; the inserted name doesn't contain PREV, so the search
                // comes to an end.
                for (size_t at; (at = text.find("PREV")) != std::string::npos;)
                    text.replace(at, 4, previous);
                const browser::css::TokenVector value = StyleBenchValue(text.c_str());
                browser::css::TokenVector out;
                // A refused link ends the chain. Neither it nor the later links are stored, so
                // Lookup returns null for them.
                if (!browser::style::SubstituteReferences(value, 0, value.Count(), source, out))
                    break;
                // Storing the substituted value means that the next link needs one lookup and not
                // a walk back through the whole chain.
                source.values["--v" + std::to_string(i)] = std::move(out);
                // Sampled at every 256th link to keep the system calls few. A chain of 40 links
                // never gets here and is measured by the sample after the final substitution.
                if ((i & 255) == 0)
                {
                    const uint64_t now = StyleBenchCommittedBytes();
                    highest = now > highest ? now : highest;
                }
            }
            std::string text;
            // With 2,000 links this is "var(--v1999) " written out as many times as asked, so the
            // final step depends on the number of references and on the size of the last link, not
            // on the length of the chain.
            for (int r = 0; r < references; ++r)
                text += "var(--v" + std::to_string(links - 1) + ") ";
            const browser::css::TokenVector value = StyleBenchValue(text.c_str());
            browser::css::TokenVector out;
            finalOk = browser::style::SubstituteReferences(value, 0, value.Count(), source, out);
            finalTokens = out.Count();
            // Taken while the links, the final value and its result are all still alive, so the
            // figure includes them.
            const uint64_t now = StyleBenchCommittedBytes();
            highest = now > highest ? now : highest;
            peak = static_cast<double>(highest - before) / 1048576.0;
            g_sink = g_sink + out.Count();
        });
        std::printf("  %-52s %10.3f ms   %s, %llu tokens, memory held at most %.1f MB\n", what, took * 1e3,
                    finalOk ? "substituted" : "refused (token cap)", static_cast<unsigned long long>(finalTokens),
                    peak);
    }

    void RunVariableChains(bool quick)
    {
        std::printf("var() substitution:\n");
        const int links = quick ? 2000 : 10000;
        // The name is a temporary string, which lives until the call has returned, so the pointer
        // passed stays valid.
        RunStyleBenchChain((std::to_string(links) + "-link chain, last referenced 1,000 times").c_str(), links, "var(PREV)",
                 1000);
        // The previous link is normally found, so the nested fallback adds tokens to go through
        // while the value still comes from the chain.
        RunStyleBenchChain((std::to_string(links) + "-link chain with fallbacks, 10,000 references").c_str(), links,
                 "var(PREV, var(--missing, 2px))", 10000);
        // Link i would hold 2^i copies of 1px: 2 at link 1, 65,536 at link 16 and 131,072 at link
        // 17, so the chain can't reach its end under the cap. The case is the same with quick,
        // since the number of links beyond that point hardly matters.
        RunStyleBenchChain("doubling chain of 40 links (meets the 65536-token cap)", 40, "var(PREV) var(PREV)", 16);
        std::fflush(stdout);
    }

    // Runs the four parts one after another; none uses a result of another, so one can be left out
    // while working on the rest.
    void RunStyle(bool quick)
    {
        RunDeclarationBlocks(quick);
        RunComputedStyleRecord(quick);
        RunGridPlacement(quick);
        RunVariableChains(quick);
        std::printf("not yet measured here: computed-value serialisation by name, grid track sizing\n");
    }
}

VESKARIND_BENCH("style", RunStyle);

#endif
