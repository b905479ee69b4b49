// Input events on laid-out pages, each timed from the page's input entry point to the repainted
// display list (the input, the style and layout update, the paint): pointer moves over 1,000
// elements with :hover rules, typing 10,000 characters into a text area, and ArrowDown presses
// through a select of 10,000 options; and the peak memory of a page whose text area holds 10 MB,
// typed into (10 characters), with our time per character there; and a hover moved from link to
// link of a 20,000-paragraph page (input-big-hover runs that alone). Side by side with headless
// Chromium (Debian's chromium) driven by puppeteer-core on the same pages
// (tools/bench-input-chromium.js; tools/setup-bench-input installs it). Chromium's time per event
// is that of the awaited DevTools command, whose own round trip (timed on an empty command, printed
// beside) is part of it; its paint follows at the next frame.
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] input
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/paint/DisplayList.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;

    // A cell is 30 px plus a 1 px margin on both sides. 40 columns make 1280 px and 25 rows 800
    // px, which fills the viewport LoadedPage sets, so each cell can be pointed at without
    // scrolling. HoverPage's styles repeat these sizes as text and have to change along with them.
    constexpr int hoverColumns = 40, hoverRows = 25, hoverCell = 32;

    std::string HoverPage()
    {
        // The .row:hover rule makes a move into another row restyle the 40 cells of both rows,
        // while a move within a row changes just the two cells involved.
        std::string html = "<!DOCTYPE html><html><head><style>body{margin:0;width:1280px}"
                           ".cell{display:inline-block;vertical-align:top;width:30px;height:30px;margin:1px;"
                           "background:#ddd}.cell:hover{background:#fc0;outline:1px solid #a70}"
                           ".row:hover .cell{border-radius:4px}</style></head><body>";
        for (int row = 0; row < hoverRows; ++row)
        {
            // The cells follow each other without white space in the markup, since a space between
            // inline blocks would add a gap and shift the columns off the 32 px grid that Mouse
            // aims at.
            html += "<div class=row style='height:32px;white-space:nowrap'>";
            for (int column = 0; column < hoverColumns; ++column)
                html += "<div class=cell></div>";
            html += "</div>";
        }
        return html + "</body></html>";
    }

    // The id t is what the typing runs pass to FocusById, as s is for the select page.
    const char textAreaPage[] = "<!DOCTYPE html><html><head><style>body{margin:0}textarea{width:800px;height:400px;"
                                "font:14px monospace}</style></head><body><textarea id=t></textarea></body></html>";

    std::string SelectPage(int options)
    {
        std::string html = "<!DOCTYPE html><html><head><style>body{margin:0}</style></head><body><select id=s>";
        for (int i = 0; i < options; ++i)
            html += "<option>Option " + std::to_string(i) + "</option>";
        return html + "</select></body></html>";
    }

    // A text area whose value is bytes of words and line breaks.
    std::string BigTextAreaPage(size_t bytes)
    {
        std::string html = "<!DOCTYPE html><html><head><style>body{margin:0}textarea{width:800px;height:400px}</style>"
                           "</head><body><textarea id=t>";
        static const char line[] = "the quick brown fox jumps over the lazy dog, again and again and again\n";
        // The markup in front counts toward bytes and lines are added whole, so the page ends up
        // near the requested size and not exactly on it.
        while (html.size() < bytes)
            html += line;
        return html + "</textarea></body></html>";
    }

    // The typing loops cycle through this text by index; the space at its end keeps the last word
    // apart from the first when it starts over.
    const char typedText[] = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";

    // A page that has been laid out and painted once by the time the constructor returns, so a
    // clock started afterwards does not include the first layout. Each measurement builds its own,
    // which keeps hover, focus and typed text from carrying over into the next.
    struct LoadedPage
    {
        explicit LoadedPage(const std::string& html)
        {
            // The address and viewport are set before the HTML is loaded, so the first Update
            // already lays out at 1280 x 800.
            page.SetURL("https://bench.test/");
            page.SetViewportSize(1280, 800);
            page.LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            page.Update();
            page.Paint();
        }

        // The record's repaint: style, layout and a new display list.
        void Repaint()
        {
            page.Update();
            const browser::paint::DisplayList list = page.Paint();
            // Adding the item count to g_sink makes the display list count as used, so the paint
            // cannot be dropped as dead work.
            g_sink = g_sink + list.Items().Count();
        }

        void FocusById(const char* id)
        {
            // Repainting at once settles the focus change before a caller starts its clock.
            page.GetInputController().Focus(&page, page.document->GetElementById(id), true, false);
            Repaint();
        }

        // One string fills both key and code. That suits keys such as ArrowDown and End, whose two
        // names are equal, but not letters, where key is "a" and code is "KeyA".
        browser::InputEventRecord Key(const char* type, const char* key)
        {
            browser::KeyInput input;
            input.type = core::String(core::StringView(type));
            input.key = core::String(core::StringView(key));
            input.code = core::String(core::StringView(key));
            // The conversion to std::string compares the characters; == on two char pointers would
            // compare addresses. Types other than "keydown" are sent as a key release.
            return std::string(type) == "keydown" ? page.KeyDown(input) : page.KeyUp(input);
        }

        browser::Page page;
    };

    browser::PointerInput Mouse(int index)
    {
        // Row by row, boustrophedon, one cell further each move.
        const int row = (index / hoverColumns) % hoverRows, step = index % hoverColumns;
        // Odd rows run right to left, so consecutive indexes are neighbours across a row change
        // too: index 39 is column 39 of row 0, and index 40 is column 39 of row 1, at (1264, 48).
        // Indexes 0 to 999 visit every cell once; 1000 starts again at the top left.
        const int column = row % 2 ? hoverColumns - 1 - step : step;
        browser::PointerInput input;
        // Half a cell is added to reach its centre, clear of the 1 px margins where no .cell would
        // be hovered.
        input.position = {float(column * hoverCell + 16), float(row * hoverCell + 16)};
        return input;
    }

    // Loading happens before the clock starts, and the page is destroyed after the returned value
    // has been computed, so neither is in the result. moves must not be 0, as it is the divisor.
    double SecondsPerMove(int moves)
    {
        LoadedPage loaded(HoverPage());
        const double start = bench::Now();
        for (int i = 0; i < moves; ++i)
        {
            loaded.page.PointerMove(Mouse(i));
            loaded.Repaint();
        }
        return (bench::Now() - start) / moves;
    }

    double SecondsPerCharacter(int characters)
    {
        LoadedPage loaded(textAreaPage);
        loaded.FocusById("t");
        const double start = bench::Now();
        for (int i = 0; i < characters; ++i)
        {
            // The text is passed as a string of one character and its terminator. The modulus
            // leaves out typedText's own terminating zero, which would otherwise be typed as an
            // empty string.
            const char c[2] = {typedText[i % (sizeof typedText - 1)], 0};
            loaded.page.InsertText(core::StringView(c));
            loaded.Repaint();
        }
        return (bench::Now() - start) / characters;
    }

    // A select starts on its first option, so options - 1 presses reach the last one: 10,000
    // options take 9,999. At least two options are needed, or the division is by zero.
    double SecondsPerArrowDown(int options)
    {
        LoadedPage loaded(SelectPage(options));
        loaded.FocusById("s");
        const double start = bench::Now();
        for (int i = 0; i + 1 < options; ++i)
        {
            loaded.Key("keydown", "ArrowDown");
            // The release is part of the timed event, so a figure covers both key events and one
            // repaint.
            loaded.Key("keyup", "ArrowDown");
            loaded.Repaint();
        }
        return (bench::Now() - start) / (options - 1);
    }

    // The 10 MB text area, focused, with characters typed at its end, each repainted; answers the
    // seconds per character.
    double TypeIntoBigTextArea(const std::string& html, int characters)
    {
        // The load and the focusing lie outside this function's own clock. RunInput relies on that
        // when it derives the load time from the total and the time per character.
        LoadedPage loaded(html);
        loaded.FocusById("t");
        loaded.Key("keydown", "End");
        const double start = bench::Now();
        for (int i = 0; i < characters; ++i)
        {
            const char c[2] = {typedText[i % (sizeof typedText - 1)], 0};
            loaded.page.InsertText(core::StringView(c));
            loaded.Repaint();
        }
        return (bench::Now() - start) / characters;
    }
    void BigTextAreaProbe(const std::string& html) { TypeIntoBigTextArea(html, 10); }
    // RunInput passes this same name to OurPeakMiB along with the page it has written, so the two
    // strings have to stay equal.
    VESKARIND_BENCH_PROBE("input-big-textarea", BigTextAreaProbe);

    // A long documentation page: paragraphs with a link and some code each, as a big reference
    // page is, with a colour and underline on the hovered link.
    std::string BigLinkPage(int paragraphs)
    {
        std::string html = "<!DOCTYPE html><html><head><style>body{margin:8px;width:1200px}"
                           "a{color:#05a;text-decoration:none}a:hover{color:#c30;text-decoration:underline}"
                           "code{background:#eee}</style></head><body>";
        // The ids l0, l1 and so on are how BigPageHover finds its links.
        for (int i = 0; i < paragraphs; ++i)
            html += "<p>Some text of the docs <a id=l" + std::to_string(i) + " href=#x" + std::to_string(i) +
                    ">link " + std::to_string(i) + "</a> and <code>code()</code> more words to wrap here.</p>";
        return html + "</body></html>";
    }

    // Hover moved from link to link of the big page: the seconds per change for the style and
    // layout update, and for that with the repainted display list, recorded whole or, as the
    // window records it, only near the view.
    struct HoverFigures
    {
        // Both times are counted from the same start, so repainted includes update, and the paint
        // alone is their difference.
        double update = 0, repainted = 0;
    };

    // Hovers links l100 to l139 in turn, starting over after 40 changes, so the page needs at
    // least 140 paragraphs. Both results are averages over changes, which must not be 0.
    HoverFigures BigPageHover(int paragraphs, int changes, bool nearTheView)
    {
        LoadedPage loaded(BigLinkPage(paragraphs));
        browser::Page& page = loaded.page;
        if (nearTheView)
        {
            // LoadedPage has already painted with the margin the page came with. The extra Paint
            // after the change keeps the first recording with the new margin out of the timed
            // loop.
            page.paintCullMargin = browser::Page::kViewRecordMargin;
            page.Paint();
        }
        HoverFigures figures;
        for (int i = 0; i < changes; ++i)
        {
            // The lookup by id is done before the clock starts, so its cost on a page of this size
            // is not counted.
            browser::dom::Element* link = page.document->GetElementById(("l" + std::to_string(100 + i % 40)).c_str());
            const double start = bench::Now();
            // The hover is set directly on the element and not through PointerMove, so finding the
            // element under a position is not part of these figures, unlike those of
            // SecondsPerMove.
            browser::SetHoverOrActive(&page, link, 0);
            page.Update();
            const double updated = bench::Now();
            const browser::paint::DisplayList list = page.Paint();
            g_sink = g_sink + list.Items().Count();
            const double painted = bench::Now();
            figures.update += updated - start;
            figures.repainted += painted - start;
        }
        figures.update /= changes;
        figures.repainted /= changes;
        return figures;
    }

    constexpr int bigHoverParagraphs = 20000;

    // Node's API documentation on one page (Debian's nodejs-doc: all.html, 8 MB, with its style
    // sheet written into the page, as a loader would apply it): links of its table of contents
    // hovered one after another in the view at the top, recorded as the window records.
    void PrintDocsPageHover(bool quick)
    {
        const std::string folder = "/usr/share/doc/nodejs/api";
        const std::vector<uint8_t> page = bench::ReadHostFile(folder + "/all.html");
        const std::vector<uint8_t> sheet = bench::ReadHostFile(folder + "/assets/style.css");
        // An empty result is treated as a file that is not there: the run prints which package
        // provides it and ends without figures.
        if (page.empty() || sheet.empty())
        {
            std::printf("input-docs-hover: no %s/all.html (apt-get install nodejs-doc)\n", folder.c_str());
            return;
        }
        std::string html(page.begin(), page.end());
        // The tag has to match the page's text exactly. If it is not found, nothing is replaced
        // and the page is measured without this sheet.
        const std::string link = "<link rel=\"stylesheet\" href=\"assets/style.css\">";
        const size_t at = html.find(link);
        if (at != std::string::npos)
            html.replace(at, link.size(), "<style>" + std::string(sheet.begin(), sheet.end()) + "</style>");
        const int changes = quick ? 10 : 40;
        // The best round is chosen by its total, and bestUpdate is taken from that same round, so
        // the two printed figures belong together and the update cannot exceed the total.
        double best = 1e30, bestUpdate = 0;
        for (int round = 0; round < 3; ++round)
        {
            LoadedPage loaded(html);
            browser::Page& shown = loaded.page;
            shown.paintCullMargin = browser::Page::kViewRecordMargin;
            shown.Paint();
            // The links are collected once per round, ahead of the clock, so walking the document
            // is not charged to the hover.
            const core::Array<browser::dom::Element*> links = shown.document->DescendantElementsNamed("a");
            double total = 0, update = 0;
            for (int i = 0; i < changes && links.Count() > 0; ++i)
            {
                // The loop's check for links keeps this modulo from dividing by zero. With fewer
                // than 40 links they are reused: with 12, step 13 hovers link 1.
                browser::dom::Element* hovered = links[uint64_t(i % 40) % links.Count()];
                const double start = bench::Now();
                browser::SetHoverOrActive(&shown, hovered, 0);
                shown.Update();
                const double updated = bench::Now();
                const browser::paint::DisplayList list = shown.Paint();
                g_sink = g_sink + list.Items().Count();
                total += bench::Now() - start;
                update += updated - start;
            }
            if (total / changes < best)
            {
                best = total / changes;
                bestUpdate = update / changes;
            }
        }
        std::printf("%-44s %-22s %10.3f ms\n", "input: hover a link of Node's all.html", "Veskarind",
                    bestUpdate * 1e3);
        std::printf("%-44s %-22s %10.3f ms\n", "input: the same, repainted near the view", "Veskarind", best * 1e3);
        std::fflush(stdout);
    }

    VESKARIND_BENCH("input-docs-hover", PrintDocsPageHover);

    // Runs both kinds of recording in each of three rounds and keeps the smallest time of each
    // figure. The minima are taken separately, so the update and repaint printed may come from
    // different rounds.
    void PrintBigPageHover(bool quick)
    {
        const int changes = quick ? 10 : 40;
        // The start values are far above real times, so the first round replaces them.
        HoverFigures best{1e30, 1e30}, nearBest{1e30, 1e30};
        for (int round = 0; round < 3; ++round)
        {
            const HoverFigures figures = BigPageHover(bigHoverParagraphs, changes, false);
            best.update = figures.update < best.update ? figures.update : best.update;
            best.repainted = figures.repainted < best.repainted ? figures.repainted : best.repainted;
            const HoverFigures near = BigPageHover(bigHoverParagraphs, changes, true);
            // The update time of this run is not kept; the one printed comes from the runs that
            // record the whole page.
            nearBest.repainted = near.repainted < nearBest.repainted ? near.repainted : nearBest.repainted;
        }
        std::printf("%-44s %-22s %10.3f ms\n", "input: hover a link, 20,000 paragraphs", "Veskarind", best.update * 1e3);
        std::printf("%-44s %-22s %10.3f ms\n", "input: the same, repainted whole", "Veskarind", best.repainted * 1e3);
        std::printf("%-44s %-22s %10.3f ms\n", "input: the same, repainted near the view", "Veskarind",
                    nearBest.repainted * 1e3);
        std::fflush(stdout);
    }

    VESKARIND_BENCH("input-big-hover", PrintBigPageHover);

    // ran tells whether the numbers mean anything. While it is false they may be zero or partly
    // filled, and why holds the reason that RunInput prints. The times are in seconds, the peak in
    // KiB.
    struct ChromiumFigures
    {
        bool ran = false;
        double hover = 0, typing = 0, arrows = 0, roundTrip = 0, peakKiB = 0;
        std::string why;
    };

    // RunInput has to write the pages into folder before calling this. Failures come back in the
    // result, so our own figures are still printed when there is no Chromium.
    ChromiumFigures RunChromium(const std::string& folder, int moves, int characters, int options)
    {
        ChromiumFigures figures;
        if (bench::SourceRootOnHost().empty())
        {
            figures.why = "the source tree was not found from the build folder";
            return figures;
        }
        std::string output;
        // The script takes its arguments by position: folder, moves, characters, options. The
        // single quotes keep paths with spaces in one piece.
        if (!bench::RunHostShell("node '" + bench::SourceRootOnHost() + "/tools/bench-input-chromium.js' '" + folder +
                                     "' " + std::to_string(moves) + " " + std::to_string(characters) + " " +
                                     std::to_string(options),
                                 output, figures.why))
            return figures;
        // Starting at "hover " skips whatever was printed ahead of the figures. The line counts
        // just when all five numbers are read, so one that breaks off after the arrows is
        // rejected.
        const size_t at = output.find("hover ");
        figures.ran = at != std::string::npos &&
                      std::sscanf(output.c_str() + at, "hover %lf typing %lf arrows %lf roundtrip %lf peak_kib %lf",
                                  &figures.hover, &figures.typing, &figures.arrows, &figures.roundTrip,
                                  &figures.peakKiB) == 5;
        if (!figures.ran)
            figures.why = output.substr(0, output.find('\n'));
        return figures;
    }

    void RunInput(bool quick)
    {
        const int moves = quick ? 200 : 1000, characters = quick ? 1000 : 10000, options = quick ? 1000 : 10000;
        const std::string folder = bench::HostTempFolder();
        const std::string bigPage = BigTextAreaPage(size_t(10) << 20);
        // Written before the memory probe and Chromium run, which are handed this folder, and
        // deleted at the very end when both are done with it.
        bench::WriteHostFile(folder + "/input-hover.html", HoverPage());
        bench::WriteHostFile(folder + "/input-textarea.html", textAreaPage);
        bench::WriteHostFile(folder + "/input-select.html", SelectPage(options));
        bench::WriteHostFile(folder + "/input-big-textarea.html", bigPage);

        // The best of 3 runs of each, as everywhere in this program.
        double hover = 1e30, typing = 1e30, arrows = 1e30;
        for (int round = 0; round < 3; ++round)
        {
            // The three kinds of event are timed in turn within a round, so a passing slowdown of
            // the machine is less likely to spoil all the runs of one kind.
            const double h = SecondsPerMove(moves), t = SecondsPerCharacter(characters), a = SecondsPerArrowDown(options);
            hover = h < hover ? h : hover;
            typing = t < typing ? t : typing;
            arrows = a < arrows ? a : arrows;
        }
        const double oursPeakMiB = bench::OurPeakMiB("input-big-textarea", folder + "/input-big-textarea.html");
        const double bigStart = bench::Now();
        const double bigTyping = TypeIntoBigTextArea(bigPage, 5);
        // What remains after taking off the five characters is building the page, focusing it, the
        // End key and tearing it down. With 3.0 s in total and 0.1 s per character, 2.5 s are
        // printed as the page load.
        const double bigLoad = bench::Now() - bigStart - 5 * bigTyping;

        const ChromiumFigures chromium = RunChromium(folder, moves, characters, options);
        std::printf("input: %d pointer moves over %d :hover elements, %d characters typed, %d ArrowDown presses; "
                    "times per event\n",
                    moves, hoverColumns * hoverRows, characters, options - 1);
        // Without a Chromium run the theirs column is zero, which is why the loop below checks ran
        // before it reports a comparison.
        const struct
        {
            const char* what;
            double ours, theirs;
        } rows[] = {
            {"input: pointer move with :hover", hover, chromium.hover},
            {"input: character typed in a text area", typing, chromium.typing},
            {"input: ArrowDown in a select", arrows, chromium.arrows},
        };
        for (const auto& row : rows)
            if (chromium.ran)
                bench::Report(row.what, "Veskarind", row.ours, "Chromium+puppeteer", row.theirs);
            else
                std::printf("%-44s %-22s %10.3f ms\n", row.what, "Veskarind", row.ours * 1e3);
        std::printf("%-44s %-22s %10.3f ms (page load %.3f s)\n", "input: character typed, 10 MB text area",
                    "Veskarind", bigTyping * 1e3, bigLoad);
        PrintBigPageHover(quick);
        // This also guards the memory ratio, whose divisor is zero when no peak was read. The
        // ratio is ours divided by Chromium's, so a value below 1 means our peak is the smaller
        // one.
        if (chromium.ran)
        {
            std::printf("%-44s %-22s %10.3f ms\n", "input: Chromium's empty command round trip", "", chromium.roundTrip * 1e3);
            std::printf("%-44s %-22s %10.1f MB   %-22s %10.1f MB   memory %5.2f\n", "input: peak, 10 MB text area",
                        "Veskarind", oursPeakMiB, "Chromium (Pss sum)", chromium.peakKiB / 1024.0,
                        oursPeakMiB / (chromium.peakKiB / 1024.0));
        }
        else
        {
            std::printf("%-44s %-22s %10.1f MB\n", "input: peak, 10 MB text area", "Veskarind", oursPeakMiB);
            std::printf("input: no figures from Chromium: %s\n", chromium.why.c_str());
        }
        std::fflush(stdout);
        // The names have to match those written at the start, or files are left behind in the
        // temporary folder.
        for (const char* name : {"/input-hover.html", "/input-textarea.html", "/input-select.html", "/input-big-textarea.html"})
            bench::DeleteHostFile(folder + name);
    }

    VESKARIND_BENCH("input", RunInput);
}

#endif
