// Layout of generated documents at two sizes: 1,000 and 10,000 paragraphs; tables of 100 and
// 1,000 rows (automatic and fixed layout, separate and collapsed borders); 200 and 2,000 floats;
// flex and grid containers nested 3 and 30 deep; inline-blocks nested 10 and 100 deep.
// - our first layout (restyle, box tree and layout) and the relayout after one leaf changes
//   (incremental restyle, box tree with reuse and layout with the result caches), with the fixed
//   text measurer and with the font cache over DejaVu Sans; the layout step alone; the peak
//   memory of a first layout and the bytes per box;
// - against headless Chromium (Debian's chromium) on the same documents: the page's script
//   un-hides the root and times reading offsetHeight with performance.now() (its style
//   recalculation and layout), then changes the leaf and times the next read, median of runs,
//   against our first layout and relayout with the font cache;
// - the deep flex nestings (text-free boxes) also against yoga-layout under node
//   (tools/bench-layout-yoga.js).
// Peers are installed by tools/setup-bench-layout; a missing peer is reported, not fatal.
// VESKARIND_BENCH_LAYOUT=TEXT runs only the documents whose name holds the text.
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] layout
// "layout-text" times 3,000 paragraphs over the program's kind of font list: the first layout in a
// new page's font cache (mixed and ASCII text) and ten width changes after it.
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/FontCache.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "core/MemoryStream.h"
#include "vyr/graphics/Typeface.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;

    // The viewport of our layouts. The Chromium command repeats it as --window-size=800,600, so
    // change both together or the two sides lay out different widths.
    constexpr float kLayoutBenchWidth = 800;
    constexpr float kLayoutBenchHeight = 600;

    const char* const kLayoutBenchWords[] = {"the",    "quick", "brown",   "fox",       "jumps",  "over",
                                             "lazy",   "dog",   "browser", "engine",    "layout", "paragraph",
                                             "lines",  "break", "between", "words",     "of",     "text",
                                             "floats", "wrap",  "around",  "Hamburgefonstiv"};

    // Joins count words with single spaces, which gives the lines their break points. There are 22
    // words, so a draw of 45 picks index 1, "quick". The state is taken by reference and carries
    // on into the next call, so consecutive paragraphs differ.
    std::string LayoutBenchWords(uint64_t& state, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
        {
            if (i != 0)
                text += ' ';
            text += kLayoutBenchWords[bench::Random64(state) % (sizeof kLayoutBenchWords / sizeof kLayoutBenchWords[0])];
        }
        return text;
    }

    // One generated document: its body, its style sheet and the leaf whose class "changed" the
    // relayout toggles.
    struct LayoutBenchDocument
    {
        std::string name;
        std::string body;
        std::string css;
        // Text-free nested flex containers, also given to yoga-layout.
        int flexDepth = 0;
    };

    // Put before every document's own sheet, both in our page and in Chromium's, so the two start
    // from the same margins and font. The fixed line height keeps line boxes at 20px whatever the
    // metrics of the font in use; a document's later rules of equal specificity win over these.
    const char* const kLayoutBenchBaseSheet =
        "head { display: none } html, body { margin: 0 } body { font: 16px 'DejaVu Sans', sans-serif; "
        "line-height: 20px } ";

    LayoutBenchDocument LayoutBenchParagraphs(int count)
    {
        LayoutBenchDocument doc;
        doc.name = std::to_string(count) + " paragraphs";
        // The seed depends only on the count, so a given size yields the same text on every run
        // and in both engines.
        uint64_t state = 0x9A7A + count;
        // Paragraphs hold 20 to 59 words. The middle one becomes the leaf, so a relayout has about
        // as much content before the change as after it.
        for (int i = 0; i < count; ++i)
            doc.body += std::string(i == count / 2 ? "<p id=leaf>" : "<p>") + LayoutBenchWords(state, 20 + int(bench::Random64(state) % 40)) + "</p>";
        doc.css = "p { margin: 8px 0 } .changed { padding-left: 3px }";
        return doc;
    }

    LayoutBenchDocument LayoutBenchTable(int rows, bool fixed, bool collapsed)
    {
        LayoutBenchDocument doc;
        doc.name = std::to_string(rows) + "-row table, " + (fixed ? "fixed" : "auto") + ", " +
                   (collapsed ? "collapsed" : "separate");
        // The seed depends on the row count alone, so the four variants of one size hold identical
        // cells and their figures differ through the CSS only.
        uint64_t state = 0x7AB1E + rows;
        doc.body = "<table>";
        for (int r = 0; r < rows; ++r)
        {
            doc.body += "<tr>";
            for (int c = 0; c < 4; ++c)
                doc.body += std::string(r == rows / 2 && c == 1 ? "<td id=leaf>" : "<td>") +
                            LayoutBenchWords(state, 1 + int(bench::Random64(state) % 6)) + "</td>";
            doc.body += "</tr>";
        }
        doc.body += "</table>";
        // The fixed variant also sets a width because CSS applies the fixed algorithm only to a
        // table whose width is not auto; without it both variants would be laid out automatically.
        doc.css = std::string("table { border-spacing: 2px; ") + (fixed ? "table-layout: fixed; width: 760px; " : "") +
                  (collapsed ? "border-collapse: collapse" : "") + " } td { border: 1px solid black; padding: 2px } " +
                  ".changed { padding-left: 5px }";
        return doc;
    }

    LayoutBenchDocument LayoutBenchFloats(int count)
    {
        LayoutBenchDocument doc;
        doc.name = std::to_string(count) + " floats";
        uint64_t state = 0xF10A7 + count;
        // Left and right floats alternate, each followed by a paragraph of 10 to 29 words. At 20px
        // a line, a 30px float reaches into a second line and a 50px one into a third, so the
        // paragraphs have to flow around them.
        for (int i = 0; i < count; ++i)
            doc.body += std::string("<div class=") + (i % 2 ? "r" : "l") + (i == count / 2 ? " id=leaf" : "") +
                        ">float</div><p>" + LayoutBenchWords(state, 10 + int(bench::Random64(state) % 20)) + "</p>";
        doc.css = ".l { float: left; width: 90px; height: 30px } .r { float: right; width: 70px; height: 50px } "
                  "p { margin: 0 } .changed { width: 100px }";
        return doc;
    }

    // Each level: three fixed items and the next level, rows and columns alternating.
    LayoutBenchDocument LayoutBenchFlex(int depth)
    {
        LayoutBenchDocument doc;
        doc.name = "flex nested " + std::to_string(depth) + " deep";
        doc.flexDepth = depth;
        // Only opens the containers; the second loop closes them all, which makes each level the
        // fourth child of the one above. A level adds one container and three items, so depth 3
        // gives 12 elements and depth 30 gives 120. The leaf is the last item of the innermost
        // level.
        for (int level = 0; level < depth; ++level)
        {
            doc.body += std::string("<div class='f ") + (level % 2 ? "c" : "r") + "'>";
            for (int i = 0; i < 3; ++i)
                doc.body += level == depth - 1 && i == 2 ? "<div class=i id=leaf></div>" : "<div class=i></div>";
        }
        for (int level = 0; level < depth; ++level)
            doc.body += "</div>";
        // Containers and items all grow and shrink from their content size, so the size of an
        // outer level depends on the levels inside it.
        doc.css = ".f { display: flex; padding: 2px; flex: 1 1 auto } .r { flex-direction: row } "
                  ".c { flex-direction: column } .i { width: 20px; height: 10px; flex: 1 1 auto; margin: 1px } "
                  ".changed { width: 30px }";
        return doc;
    }

    LayoutBenchDocument LayoutBenchGrid(int depth)
    {
        LayoutBenchDocument doc;
        doc.name = "grid nested " + std::to_string(depth) + " deep";
        // The three cells fill the first row, one in each column, and the nested grid comes
        // fourth, so it lands in the auto column of the second row. That column is sized by its
        // content, which makes each level depend on the one inside it.
        for (int level = 0; level < depth; ++level)
        {
            doc.body += "<div class=g>";
            for (int i = 0; i < 3; ++i)
                doc.body += level == depth - 1 && i == 2 ? "<div id=leaf>cell</div>" : "<div>cell</div>";
        }
        for (int level = 0; level < depth; ++level)
            doc.body += "</div>";
        doc.css = ".g { display: grid; grid-template-columns: auto 40px 1fr; gap: 2px; padding: 2px } "
                  ".changed { padding-left: 4px }";
        return doc;
    }

    LayoutBenchDocument LayoutBenchInlineBlocks(int depth)
    {
        LayoutBenchDocument doc;
        doc.name = "inline-blocks nested " + std::to_string(depth) + " deep";
        // Each span opens with a word and stays open; the second loop adds the tails and closes
        // them. An inline-block without a width shrinks to fit its content, so each level has to
        // size the one inside it. Padding and border take 4px of width per level, 400 of the 800
        // available at 100 levels.
        for (int level = 0; level < depth; ++level)
            doc.body += std::string(level == depth - 1 ? "<span class=ib id=leaf>" : "<span class=ib>") + "word ";
        for (int level = 0; level < depth; ++level)
            doc.body += "tail</span>";
        doc.css = ".ib { display: inline-block; padding: 1px; border: 1px solid } .changed { padding-left: 3px }";
        return doc;
    }

    // One parsed document with all it takes to lay it out again and again. First builds everything
    // anew and has to run before ChangeLeaf, which updates what the previous pass left. The
    // resolver is given the address of the sheet member, so a page must stay where it was
    // constructed; declaring the sheet before the resolver makes it outlive the resolver too.
    struct LayoutBenchPage
    {
        core::Ptr<browser::dom::Document> document;
        browser::css::StyleSheet sheet;
        browser::style::StyleResolver resolver;
        core::Ptr<browser::style::StyledNode> styled;
        core::Ptr<browser::layout::LayoutBox> root;
        // The resolver's generation when the current box tree was built. ChangeLeaf hands it to
        // BuildBoxTree together with the old tree.
        uint32_t builtAt = 0;
        // The state the last ChangeLeaf set. First does not reset it, nor the document, so a first
        // layout after relayouts keeps the class they left.
        bool changed = false;

        explicit LayoutBenchPage(const LayoutBenchDocument& doc)
        {
            document = browser::HtmlTreeBuilder::ParseDocument(
                ("<!DOCTYPE html><html><head></head><body>" + doc.body + "</body></html>").c_str(), false);
            sheet = browser::css::StyleSheet::Parse((std::string(kLayoutBenchBaseSheet) + doc.css).c_str());
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
        }

        // Restyle, box tree and layout from nothing.
        void First(browser::layout::TextMeasurer& measurer)
        {
            // The old boxes are let go before the styled tree is replaced, and the null tree
            // passed to BuildBoxTree below leaves nothing to reuse.
            root = nullptr;
            styled = resolver.RestyleDocument(document.Get());
            builtAt = resolver.Generation();
            root = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
            LayOut(measurer);
        }

        void LayOut(browser::layout::TextMeasurer& measurer)
        {
            browser::layout::LayOut(root.Get(), kLayoutBenchWidth, kLayoutBenchHeight, &measurer, 0, 0);
            // Reading the height into the sink makes the result count as used, so the layout can't
            // be optimized away.
            g_sink = g_sink + static_cast<uint64_t>(root->content.height);
        }

        // The leaf's class toggled, restyled incrementally, the tree rebuilt over the previous
        // one and laid out again.
        void ChangeLeaf(browser::layout::TextMeasurer& measurer)
        {
            // The document must contain an element with the id "leaf"; each generator places
            // exactly one. A caller that times the whole method also times this lookup and the
            // marking, while the recorded split starts after them.
            browser::dom::Element* leaf = document->GetElementById("leaf");
            changed = !changed;
            leaf->SetAttribute("class", changed ? "changed" : "");
            leaf->restyleFlags |= browser::style::kRestyleSubtree;
            // Marks the path from the leaf up to the document, so an update that starts at the
            // document can tell which branches lead to the change.
            for (browser::dom::Node* node = leaf->parent; node != nullptr; node = node->parent)
                node->restyleFlags |= browser::style::kRestyleDescendant;
            const double start = bench::Now();
            styled = resolver.UpdateDocument(std::move(styled), document.Get());
            const double styledAt = bench::Now();
            // Saved before builtAt is overwritten: the tree passed in below belongs to the older
            // generation, the one coming back to the new one.
            const uint32_t previous = builtAt;
            builtAt = resolver.Generation();
            root = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, std::move(root), previous);
            const double builtAtTime = bench::Now();
            LayOut(measurer);
            const double end = bench::Now();
            split.push_back({styledAt - start, builtAtTime - styledAt, end - builtAtTime});
        }

        // The restyle, box tree and layout steps of the relayouts since the last call, each the
        // median of its own.
        std::string SplitText()
        {
            // The three medians are taken separately and may come from different relayouts, so
            // they need not add up to the median of the whole. The records are cleared on the way,
            // so a second call in a row returns an empty string.
            std::vector<double> parts[3];
            for (const auto& s : split)
                for (int i = 0; i < 3; ++i)
                    parts[i].push_back(s[i]);
            split.clear();
            if (parts[0].empty())
                return "";
            char text[96];
            std::snprintf(text, sizeof text, "restyle %.3fms, boxes %.3fms, layout %.3fms", bench::Median(parts[0]) * 1e3,
                          bench::Median(parts[1]) * 1e3, bench::Median(parts[2]) * 1e3);
            return text;
        }

        // One entry per ChangeLeaf, in seconds: restyle, box tree, layout.
        std::vector<std::array<double, 3>> split;

        // Walks the tree with a stack of its own, so nesting depth costs no call stack. Null
        // children are skipped, and markers are followed through their own pointer beside the
        // children. The root must exist, so the count is at least 1 and can be divided by.
        uint64_t BoxCount() const
        {
            uint64_t count = 0;
            std::vector<const browser::layout::LayoutBox*> pending{root.Get()};
            while (!pending.empty())
            {
                const browser::layout::LayoutBox* box = pending.back();
                pending.pop_back();
                ++count;
                for (const browser::layout::LayoutBox* child : box->children)
                    if (child != nullptr)
                        pending.push_back(child);
                if (box->marker != nullptr)
                    pending.push_back(box->marker);
            }
            return count;
        }
    };

    // The bytes the laid-out box tree holds: the boxes, their child arrays, line boxes, fragments
    // with their texts, and result caches.
    uint64_t LayoutBenchTreeBytes(const browser::layout::LayoutBox& root)
    {
        // Arrays count by capacity, not by length, so space reserved but unused is included.
        // Fragment texts count by length. Styled nodes and the document are left out, as the sum
        // is for the boxes alone.
        uint64_t bytes = 0;
        std::vector<const browser::layout::LayoutBox*> pending{&root};
        while (!pending.empty())
        {
            const browser::layout::LayoutBox* box = pending.back();
            pending.pop_back();
            bytes += sizeof(browser::layout::LayoutBox) + box->children.Capacity() * sizeof(void*) +
                     box->lines.Capacity() * sizeof(browser::layout::LineBox);
            for (const browser::layout::LineBox& line : box->lines)
            {
                bytes += line.fragments.Capacity() * sizeof(browser::layout::LineFragment);
                for (const browser::layout::LineFragment& fragment : line.fragments)
                    bytes += fragment.text.Length();
            }
            if (box->layoutCache)
                bytes += sizeof(browser::layout::LayoutCache) +
                         box->layoutCache->entries.Capacity() * sizeof(browser::layout::LayoutCacheEntry);
            for (const browser::layout::LayoutBox* child : box->children)
                if (child != nullptr)
                    pending.push_back(child);
            if (box->marker != nullptr)
                pending.push_back(box->marker);
        }
        return bytes;
    }

    // Our side of the peak memory, in a process of its own: the style sheet, a 0x01 byte and the
    // body, parsed, styled, built and laid out once.
    void ProbeLayoutPage(const std::string& bytes)
    {
        // The first 0x01 byte ends the style sheet. Without one the whole input is the body and
        // the sheet is empty; a lone 0x01 gives an empty page, the baseline of the peak memory
        // figures.
        const size_t split = bytes.find('\x01');
        LayoutBenchDocument doc;
        doc.css = bytes.substr(0, split == std::string::npos ? 0 : split);
        doc.body = split == std::string::npos ? bytes : bytes.substr(split + 1);
        LayoutBenchPage page(doc);
        browser::layout::FixedTextMeasurer measurer;
        page.First(measurer);
    }
    // The name has to match the one passed to OurPeakMiB in RunLayoutBench.
    VESKARIND_BENCH_PROBE("layout-page", ProbeLayoutPage);

    // The four DejaVu Sans styles behind one font cache, all or nothing: if one file can't be read
    // the constructor returns early and cache stays null, which callers test. The faces are
    // declared before the cache, so they are destroyed after it.
    struct LayoutBenchFonts
    {
        core::Ptr<vyr::graphics::GDITypeface> faces[4];
        core::Ptr<browser::graphics::FontCache> cache;

        LayoutBenchFonts()
        {
            static const char* const paths[4] = {
                "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
                "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
            };
            for (int i = 0; i < 4; ++i)
            {
                const std::vector<uint8_t> bytes = bench::ReadHostFile(paths[i]);
                if (bytes.empty())
                    return;
                // The bytes and the stream last for one pass of the loop, while the typeface made
                // from them stays for the whole run.
                core::MemoryStream stream(bytes.data(), bytes.size());
                faces[i].Reset(new vyr::graphics::GDITypeface(stream));
            }
            cache.Reset(new browser::graphics::FontCache(faces[0].Get(), faces[1].Get(), faces[2].Get(),
                                                         faces[3].Get()));
        }
    };

    // Times are in seconds and mean something only when ran is true; otherwise why holds the
    // reason to print.
    struct LayoutBenchChromiumFigures
    {
        bool ran = false;
        double firstSeconds = 0;
        double relayoutSeconds = 0;
        std::string why;
    };

    // The page's own timing script: the root starts hidden; every run hides it, un-hides it and
    // reads offsetHeight, then toggles the leaf's class and reads it again.
    LayoutBenchChromiumFigures LayoutBenchChromium(const LayoutBenchDocument& doc, int runs)
    {
        LayoutBenchChromiumFigures figures;
        // Reading offsetHeight forces the pending style and layout work at once. Each round
        // therefore reads it once after hiding the root, untimed, so that the following read times
        // only the un-hiding. The script stands after the body's content, so the leaf exists when
        // it runs. The comparator makes the sort numeric, and index length>>1 is the middle value:
        // 3 of 7 runs.
        std::string page = "<!DOCTYPE html><html style='display:none'><head><style>" + std::string(kLayoutBenchBaseSheet) +
                           doc.css + "</style></head><body>" + doc.body +
                           "<script>(function(){const root=document.documentElement;const first=[];const again=[];"
                           "const leaf=document.getElementById('leaf');"
                           "for(let i=0;i<" + std::to_string(runs) + ";++i){root.style.display='none';void root.offsetHeight;"
                           "let t=performance.now();root.style.display='';void root.offsetHeight;first.push(performance.now()-t);"
                           "leaf.classList.toggle('changed');t=performance.now();void root.offsetHeight;"
                           "again.push(performance.now()-t);}"
                           "const median=a=>{a.sort((x,y)=>x-y);return a[a.length>>1];};"
                           "const out=document.createElement('pre');out.id='benchresult';"
                           "out.textContent='LAYOUTBENCH '+median(first)+' '+median(again)+' END';"
                           "document.body.appendChild(out);})();</script></body></html>";
        const std::string path = bench::HostTempFolder() + "/layout-bench.html";
        if (!bench::WriteHostFile(path, page))
        {
            figures.why = "cannot write the page";
            return figures;
        }
        std::string output;
        // The dumped page contains the script's source as well as its result. The pattern accepts
        // only digits, dots, e and minus between the marker and END, so the quote that follows the
        // marker in the source keeps that text from matching.
        const std::string command =
            "if ! command -v chromium >/dev/null; then echo missing chromium; exit 0; fi; "
            "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 "
            "--window-size=800,600 --dump-dom 'file://" + path + "' 2>/dev/null | grep -o 'LAYOUTBENCH [0-9.e-]* [0-9.e-]* END'";
        if (!bench::RunHostShell(command, output, figures.why))
            return figures;
        if (output.find("missing chromium") != std::string::npos)
        {
            figures.why = "chromium is not installed (tools/setup-bench-layout)";
            return figures;
        }
        const size_t at = output.find("LAYOUTBENCH ");
        if (at == std::string::npos)
        {
            figures.why = "no result from chromium";
            return figures;
        }
        char* end = nullptr;
        // 12 is the length of the marker with its space. The first strtod stops at the blank
        // before the second number, which the next one skips. The page reports milliseconds:
        // "LAYOUTBENCH 12.5 0.4 END" becomes 0.0125 and 0.0004 seconds.
        const char* numbers = output.c_str() + at + 12;
        figures.firstSeconds = std::strtod(numbers, &end) / 1e3;
        figures.relayoutSeconds = std::strtod(end, nullptr) / 1e3;
        figures.ran = true;
        return figures;
    }

    // Measures our side for all documents first and keeps the font cache figures in rows; the
    // Chromium and yoga passes then read those rows. A peer that fails costs only its own
    // comparison, as its loop prints the reason and goes on.
    void RunLayoutBench(bool quick)
    {
        LayoutBenchFonts fonts;
        browser::layout::FixedTextMeasurer fixed;
        std::vector<LayoutBenchDocument> docs;
        const int scales[] = {1, 10};
        for (int scale : scales)
        {
            if (quick && scale == 10)
                break;
            docs.push_back(LayoutBenchParagraphs(1000 * scale));
            // The two bits of the variant choose the table: 0 is auto and separate, 1 fixed and
            // separate, 2 auto and collapsed, 3 fixed and collapsed. With them a scale has nine
            // documents, so a full run has 18.
            for (int variant = 0; variant < 4; ++variant)
                docs.push_back(LayoutBenchTable(100 * scale, variant & 1, variant & 2));
            docs.push_back(LayoutBenchFloats(200 * scale));
            docs.push_back(LayoutBenchFlex(scale == 1 ? 3 : 30));
            docs.push_back(LayoutBenchGrid(scale == 1 ? 3 : 30));
            docs.push_back(LayoutBenchInlineBlocks(scale == 1 ? 10 : 100));
        }
        // VESKARIND_BENCH_LAYOUT=TEXT keeps only the documents whose name holds the text.
        if (const char* only = std::getenv("VESKARIND_BENCH_LAYOUT"))
        {
            std::vector<LayoutBenchDocument> kept;
            // A plain, case-sensitive substring test: "nested 3 deep" keeps the small flex and
            // grid documents, while "nested 3" also keeps those nested 30 deep.
            for (LayoutBenchDocument& doc : docs)
                if (doc.name.find(only) != std::string::npos)
                    kept.push_back(std::move(doc));
            docs = std::move(kept);
        }
        const int runs = quick ? 3 : 7;
        std::printf("layout: median of %d runs; first = restyle + box tree + layout, relayout = one leaf changed;\n"
                    "F = fixed text measurer, FC = font cache; peak MiB = a process that parses, styles, builds "
                    "and lays the page out, less one with an empty page; B/box = bytes the laid-out box tree "
                    "holds per box\n",
                    runs);
        std::printf("%-40s %9s %9s %9s %9s %9s %8s %7s\n", "document", "boxes", "first/F", "layout/F", "relay/F",
                    "first/FC", "peak MiB", "B/box");
        // Keeps a copy of the document, because the later passes need its body and sheet again,
        // with our font cache times in seconds.
        struct Row
        {
            LayoutBenchDocument doc;
            double firstFont = 0;
            double relayoutFont = 0;
        };
        std::vector<Row> rows;
        const std::string emptyFile = bench::HostTempFolder() + "/layout-probe-empty.txt";
        double emptyPeak = 0;
        // The peak of a process that handles an empty page. Subtracting it leaves what the
        // document itself adds to the process.
        if (bench::WriteHostFile(emptyFile, std::string("\x01")))
            emptyPeak = bench::OurPeakMiB("layout-page", emptyFile);
        for (const LayoutBenchDocument& doc : docs)
        {
            LayoutBenchPage page(doc);
            // An untimed pass first, so that costs of first use stay out of the median.
            page.First(fixed);
            const double first = bench::MedianSeconds(runs, [&] { page.First(fixed); });
            // The layout step alone, box tree made beforehand.
            std::vector<double> alone;
            for (int i = 0; i < runs; ++i)
            {
                // Each pass needs a new tree: a laid-out box keeps its layoutCache, and laying it
                // out again could be answered from there. Building it stays outside the clock.
                page.root = browser::layout::BuildBoxTree(page.styled.Get(), nullptr, nullptr, nullptr, 0);
                const double start = bench::Now();
                page.LayOut(fixed);
                alone.push_back(bench::Now() - start);
            }
            const double layoutAlone = bench::Median(alone);
            // Styles, boxes and builtAt have to belong together before the incremental relayouts
            // start, and the loop above replaced only the boxes.
            page.First(fixed);
            const double relayout = bench::MedianSeconds(runs, [&] { page.ChangeLeaf(fixed); });
            double firstFont = -1;
            double relayoutFont = -1;
            if (fonts.cache)
            {
                // Starts over with a new tree, so no result measured with the fixed text widths is
                // carried into the font cache figures.
                page.First(*fonts.cache);
                firstFont = bench::MedianSeconds(runs, [&] { page.First(*fonts.cache); });
                // The returned text is dropped; the call only clears the steps recorded with the
                // fixed measurer, so the split printed below covers the font cache relayouts.
                page.SplitText();
                relayoutFont = bench::MedianSeconds(runs, [&] { page.ChangeLeaf(*fonts.cache); });
            }
            const std::string split = page.SplitText();
            // Boxes and bytes are taken from a fresh first layout with the fixed measurer, the
            // same work the memory probe does, and not from a tree that went through relayouts.
            page.First(fixed);
            const uint64_t boxes = page.BoxCount();
            const double treeBytes = static_cast<double>(LayoutBenchTreeBytes(*page.root));
            const std::string probeFile = bench::HostTempFolder() + "/layout-probe.txt";
            double peak = -1;
            if (bench::WriteHostFile(probeFile, doc.css + '\x01' + doc.body))
                peak = bench::OurPeakMiB("layout-page", probeFile) - emptyPeak;
            std::printf("%-40s %9llu %8.2fms %8.2fms %8.3fms %8.2fms %8.1f %7.0f\n", doc.name.c_str(),
                        static_cast<unsigned long long>(boxes), first * 1e3, layoutAlone * 1e3, relayout * 1e3,
                        firstFont * 1e3, peak, treeBytes / static_cast<double>(boxes));
            std::printf("%-40s %9s %9s %9s %8.3fms (relayout with the font cache: %s)\n", "", "", "", "",
                        relayoutFont * 1e3, split.c_str());
            // A full run takes long, so each finished document is shown at once.
            std::fflush(stdout);
            rows.push_back(Row{doc, firstFont, relayoutFont});
        }

        std::printf("\nagainst headless Chromium (its style recalculation and layout; ours with the font cache):\n");
        for (const Row& row : rows)
        {
            const LayoutBenchChromiumFigures chromium = LayoutBenchChromium(row.doc, runs);
            if (!chromium.ran)
            {
                std::printf("%-44s Chromium: %s\n", row.doc.name.c_str(), chromium.why.c_str());
                continue;
            }
            bench::Report((row.doc.name + ", first").c_str(), "restyle+boxes+layout", row.firstFont, "Chromium",
                          chromium.firstSeconds);
            bench::Report((row.doc.name + ", relayout").c_str(), "incremental", row.relayoutFont, "Chromium",
                          chromium.relayoutSeconds);
        }

        std::printf("\nagainst yoga-layout (node) on the text-free nested flex boxes:\n");
        for (const Row& row : rows)
        {
            // Only the flex documents set a depth, and the depth is all the node script is told
            // about the document besides the number of runs.
            if (row.doc.flexDepth == 0)
                continue;
            browser::layout::FixedTextMeasurer measurer;
            LayoutBenchPage page(row.doc);
            page.First(measurer);
            std::vector<double> alone;
            for (int i = 0; i < runs; ++i)
            {
                // As above, a new tree for each pass, so the layout step is timed without cached
                // results.
                page.root = browser::layout::BuildBoxTree(page.styled.Get(), nullptr, nullptr, nullptr, 0);
                const double start = bench::Now();
                page.LayOut(measurer);
                alone.push_back(bench::Now() - start);
            }
            page.First(measurer);
            const double relayout = bench::MedianSeconds(runs, [&] { page.ChangeLeaf(measurer); });
            std::string output;
            std::string why;
            const std::string command = "node '" + bench::SourceRootOnHost() + "/tools/bench-layout-yoga.js' " +
                                        std::to_string(row.doc.flexDepth) + " " + std::to_string(runs);
            if (!bench::RunHostShell(command, output, why))
            {
                std::printf("%-44s yoga-layout: %s\n", row.doc.name.c_str(), why.c_str());
                continue;
            }
            const size_t at = output.find("yoga ");
            if (at == std::string::npos)
            {
                // Without the marker the script's own output is printed as the reason.
                std::printf("%-44s yoga-layout: %s\n", row.doc.name.c_str(), output.c_str());
                continue;
            }
            char* end = nullptr;
            // The two numbers go to Report unscaled, so they are taken as seconds, where
            // Chromium's were divided by 1e3 first.
            const double yogaFirst = std::strtod(output.c_str() + at + 5, &end);
            const double yogaRelayout = std::strtod(end, nullptr);
            bench::Report((row.doc.name + ", layout").c_str(), "LayOut (fresh tree)", bench::Median(alone),
                          "yoga calculateLayout", yogaFirst);
            bench::Report((row.doc.name + ", relayout").c_str(), "restyle+boxes+layout", relayout,
                          "yoga after setWidth", yogaRelayout);
        }
    }
}

VESKARIND_BENCH("layout", RunLayoutBench);

namespace
{
    // Text layout over the fonts a page gets: 3,000 paragraphs in sans-serif, first laid out in a
    // fresh copy of the base font cache (as a new page's), then at ten other widths. The base cache
    // is the program's: Open Sans as the default face, Liberation Sans as Arial and sans-serif,
    // Liberation Serif as serif and DejaVu Sans Mono as monospace.
    //   VESKARIND_BENCH_LAYOUT_RUNS=N runs each row N times (default 7, --quick 3).
    //   VESKARIND_BENCH_LAYOUT_TEXT=mixed or ASCII runs one of the two texts.
    const char* const kTextLayoutWords[] = {"the",      "quick",   "brown",  "fox",    "jumps",   "over",
                                            "lazy",     "dog",     "layout", "lines",  "between", "words",
                                            "résumé",   "naïve",   "façade", "Zürich", "Ærø",     "Dvořák",
                                            "Việt",     "Nguyễn",  "Köln",   "straße", "élan",    "Hamburgefonstiv"};

    LayoutBenchDocument TextLayoutParagraphs(int count, bool ascii)
    {
        LayoutBenchDocument doc;
        doc.name = ascii ? "ASCII" : "mixed";
        uint64_t state = 0x7E47 + count;
        // The ASCII text uses only the first 12 words, so these must stay free of accents and new
        // accented words belong after them. Both texts use the same seed and one draw per word, so
        // their paragraphs have equal word counts: a draw of 18 gives "Việt" in the mixed text
        // and, as 18 % 12 = 6, "lazy" in the ASCII one.
        const uint64_t words = ascii ? 12 : sizeof kTextLayoutWords / sizeof kTextLayoutWords[0];
        for (int i = 0; i < count; ++i)
        {
            doc.body += i == count / 2 ? "<p id=leaf>" : "<p>";
            const int length = 20 + int(bench::Random64(state) % 40);
            for (int w = 0; w < length; ++w)
            {
                if (w != 0)
                    doc.body += ' ';
                doc.body += kTextLayoutWords[bench::Random64(state) % words];
            }
            doc.body += "</p>";
        }
        // Comes after the base sheet and wins over it. The font shorthand also resets line-height
        // to normal, so here line heights follow the fonts and not the base sheet's 20px.
        doc.css = "body { font: 16px sans-serif } p { margin: 8px 0 }";
        return doc;
    }

    void RunTextLayoutBench(bool quick)
    {
        struct Face
        {
            const char* family;
            const char* path;
        };
        // The first entry is the default face and goes to the cache's constructor, so its family
        // name is not used; the others are added by name.
        const Face faces[] = {
            {"", "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"},
            {"arial", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
            {"sans-serif", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
            {"serif", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"},
            {"monospace", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
        };
        std::vector<core::Ptr<vyr::graphics::GDITypeface>> typefaces;
        for (const Face& face : faces)
        {
            const std::vector<uint8_t> bytes = bench::ReadHostFile(face.path);
            if (bytes.empty())
            {
                // One missing font ends this benchmark. Skipping it instead would shift typefaces
                // against faces, which the loop below pairs by index.
                std::printf("layout-text: %s is missing\n", face.path);
                return;
            }
            core::MemoryStream stream(bytes.data(), bytes.size());
            typefaces.emplace_back(new vyr::graphics::GDITypeface(stream));
        }
        // Only regular faces are given, as the text has no bold or italic. The typefaces are
        // declared before the cache and so outlive it.
        browser::graphics::FontCache base(typefaces[0].Get(), nullptr, nullptr, nullptr);
        for (uint64_t i = 1; i < typefaces.size(); ++i)
            base.AddFamily(faces[i].family, typefaces[i].Get(), nullptr, nullptr, nullptr);
        int runs = quick ? 3 : 7;
        if (const char* text = std::getenv("VESKARIND_BENCH_LAYOUT_RUNS"))
            runs = std::max(1, std::atoi(text));
        std::printf("layout-text: 3,000 paragraphs of 16px sans-serif, median of %d runs; first layout = restyle + "
                    "box tree + layout in a new page's font cache\n",
                    runs);
        // VESKARIND_BENCH_LAYOUT_TEXT=mixed or =ASCII runs only that text.
        const char* only = std::getenv("VESKARIND_BENCH_LAYOUT_TEXT");
        for (const bool ascii : {false, true})
        {
            const LayoutBenchDocument doc = TextLayoutParagraphs(3000, ascii);
            // The whole name has to match, including case: "ASCII" selects a text, "ascii" selects
            // none.
            if (only != nullptr && doc.name != only)
                continue;
            LayoutBenchPage page(doc);
            std::vector<double> first;
            std::vector<double> widths;
            for (int run = 0; run < runs; ++run)
            {
                // A new copy for each run, made before the clock starts. The base cache itself
                // never lays out text, so no run profits from what an earlier one put into its
                // copy.
                core::Ptr<browser::graphics::FontCache> cache = base.Clone();
                const double start = bench::Now();
                page.First(*cache);
                first.push_back(bench::Now() - start);
                const double relayoutStart = bench::Now();
                for (int change = 1; change <= 10; ++change)
                {
                    // Calls the layout directly because the page's own LayOut uses the fixed bench
                    // width. The widths go from 763 down to 430 in steps of 37, on the same styles
                    // and boxes, so only line breaking and layout are repeated. The time recorded
                    // is for all ten together.
                    browser::layout::LayOut(page.root.Get(), kLayoutBenchWidth - float(change) * 37,
                                            kLayoutBenchHeight, cache.Get(), 0, 0);
                    g_sink = g_sink + static_cast<uint64_t>(page.root->content.height);
                }
                widths.push_back(bench::Now() - relayoutStart);
            }
            std::printf("layout-text: 3,000 paragraphs first layout, %s: %.2f ms\n", doc.name.c_str(),
                        bench::Median(first) * 1e3);
            std::printf("layout-text: 3,000 paragraphs ten width changes, %s: %.2f ms\n", doc.name.c_str(),
                        bench::Median(widths) * 1e3);
            std::fflush(stdout);
        }
    }
}

// Like "layout", registered only in builds with VESKARIND_HAVE_BROWSER, which encloses all the
// code here.
VESKARIND_BENCH("layout-text", RunTextLayoutBench);

#endif
