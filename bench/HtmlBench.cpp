// The HTML parser to a complete tree, side by side with the host's HTML parsers, each in a process
// of its own so that its peak memory is its own:
// - a generated 5 MB page (navigation, articles with inline markup, forms, tables, comments,
//   scripts and styles) and a generated 13 MB document shaped like a long single-page standard
//   (long numbered sections, inline markup, links, lists, tables, code blocks, character
//   references, some misnested formatting), against libxml2's HTML parser (lxml.html and
//   xmllint --html --noout), html5lib and parse5;
// - the tokenizer alone (against html5lib's and parse5's tokenizers);
// - InnerHTMLOf of the 5 MB tree (against lxml.html.tostring and parse5.serialize);
// - hostile inputs, ours only: 1,000,000 nested elements, one tag with 100,000 attributes, a select
//   with 100,000 options, a 5 MB text node and a 5 MB attribute value.
// The inputs are generated with fixed seeds and written to a folder under the host's /tmp for the
// peers (tools/setup-bench-markup installs them).
// Run: tools/wine-run build/bench/veskarind_bench.exe [--quick] html
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/dom/Document.h"
#include "browser/dom/Serialization.h"
#include "browser/html/HtmlTokenizer.h"
#include "browser/html/HtmlTreeBuilder.h"

#include <cstdio>
#include <string>

namespace
{
    using bench::g_sink;

    // Takes the length from size() rather than from a terminating zero, so several megabytes are
    // not scanned before the parser starts. The string has to stay alive and unchanged while the
    // view is in use.
    core::StringView HtmlBenchView(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    // Appends random words and markup to a caller's string. The random state is the only thing
    // kept between calls, so the same seed and the same order of calls give the same bytes. One
    // added or removed draw changes everything generated after it, and timings taken before and
    // after such an edit no longer compare. No concatenation here or in the two generators holds
    // more than one draw, because the order of two draws in one expression would be up to the
    // compiler.
    class HtmlBenchWriter
    {
    public:
        explicit HtmlBenchWriter(uint64_t seed) : m_state(seed) {}

        // Gives 0 to n - 1. n must not be zero, since the remainder would then be undefined.
        uint64_t Below(uint64_t n) { return bench::Random64(m_state) % n; }

        // Puts single spaces between the words and none at either end, so callers can place the
        // result directly between tags. A count of zero appends nothing. The words hold no markup
        // characters, so they need no escaping.
        void Words(std::string& out, uint64_t count)
        {
            // The non-ASCII words are spelled as UTF-8 byte escapes, which matches the charset
            // both documents declare and does not depend on how the compiler reads the source. A
            // hex escape swallows any hex digits that follow it, so a new word that goes on with a
            // letter from a to f has to be split into two literals.
            static const char* const words[] = {"the", "element", "document", "parser", "must", "attribute", "value",
                                                "node", "tree", "if", "then", "return", "algorithm", "step", "of",
                                                "a", "and", "is", "set", "to", "context", "token", "insertion",
                                                "mode", "caf\xC3\xA9", "na\xC3\xAFve", "\xE6\x96\x87\xE6\xA1\xA3",
                                                "\xD0\xB4\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB2\xD0\xBE"};
            for (uint64_t i = 0; i < count; ++i)
            {
                if (i != 0)
                    out += ' ';
                // The entry count is the divisor of the draw, so adding a word changes the choice
                // of the others too and with it the whole input.
                out += words[Below(sizeof words / sizeof *words)];
            }
        }

        // Running text with inline markup, links and character references.
        void Inline(std::string& out, uint64_t pieces)
        {
            for (uint64_t i = 0; i < pieces; ++i)
            {
                // The leading space keeps a piece apart from the text or tag before it, whatever
                // the previous round produced.
                out += ' ';
                // Nine of the sixteen values give markup or character references, and the other
                // seven fall to the default, so a little under half of the pieces are plain words.
                switch (Below(16))
                {
                case 0:
                    // The target is a number from 0 to 4999, with no check that the document has a
                    // section of that id. Only the parsing of the link counts here.
                    out += "<a href=\"#sec-" + std::to_string(Below(5000)) + "\">";
                    Words(out, 1 + Below(3));
                    out += "</a>";
                    break;
                case 1:
                    out += "<code>";
                    Words(out, 1);
                    out += "()</code>";
                    break;
                case 2:
                    out += "<em>";
                    Words(out, 2);
                    out += "</em>";
                    break;
                case 3:
                    out += "<var>x</var> &lt; <var>y</var> &amp;&amp; ";
                    break;
                case 4:
                    // Mixes named references with a hexadecimal and a decimal one, so the
                    // different ways of resolving a reference are all exercised in running text.
                    out += "&mdash; &ldquo;";
                    Words(out, 2);
                    out += "&rdquo; &#x2026; &#169; &nbsp;";
                    break;
                case 5:
                    out += "<span class=\"note\" data-x=\"" + std::to_string(Below(100000)) + "\">";
                    Words(out, 3);
                    out += "</span>";
                    break;
                case 6:
                    out += "<dfn id=\"dfn-" + std::to_string(Below(100000)) + "\">";
                    Words(out, 1);
                    out += "</dfn>";
                    break;
                case 7:
                    out += "<strong>";
                    Words(out, 2);
                    out += "</strong>";
                    break;
                case 8:
                    // Misnested formatting: the adoption agency reopens the <i>.
                    out += "<b><i>";
                    Words(out, 2);
                    // The </b> arrives while the <i> inside it is still open. For the words "a b"
                    // and "c" the source reads <b><i>a b</b> c</i>, and the tree ends up with two
                    // <i> elements, one inside the <b> and one after it.
                    out += "</b> ";
                    Words(out, 1);
                    out += "</i>";
                    break;
                default:
                    // Four to thirteen words.
                    Words(out, 4 + Below(10));
                    break;
                }
            }
        }

    private:
        uint64_t m_state;
    };

    // A page of the usual kind: navigation, articles, forms, tables, comments, scripts and styles.
    std::string GeneratePageHtml(size_t size)
    {
        // A fixed seed makes the page the same in each run, so figures from different builds can
        // be compared.
        HtmlBenchWriter w(0x1234567890ABCDEFull);
        std::string out;
        // The loop below stops after the block that crosses the size, so the text ends somewhat
        // longer than asked. The extra 64 KB leaves room for that block and the closing tags
        // without another reallocation.
        out.reserve(size + 65536);
        // The script holds a "<", "&&" and a quoted end tag, and the style a ">". In a tree these
        // have to stay plain text of their elements instead of becoming tags or references.
        out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bench page</title>\n"
               "<link rel=\"stylesheet\" href=\"/site.css\"><style>body { margin: 0 } .x > p { color: red }</style>\n"
               "<script>var items = [1, 2, 3]; if (a < b && c > d) { run('</p>'); }</script></head>\n<body>\n";
        uint64_t section = 0;
        // The size is tested only between blocks, so no tag is cut in half and the result is at
        // least the requested size.
        while (out.size() < size)
        {
            ++section;
            // Values 0 to 3 pick one kind of block each, while 4 and 5 both fall to the default,
            // so articles are twice as likely as any other kind.
            switch (w.Below(6))
            {
            case 0:
                out += "<nav class=\"menu\"><ul>";
                for (uint64_t i = 0, n = 4 + w.Below(8); i < n; ++i)
                {
                    // The list items have no end tags, so the parser closes each one at the next
                    // <li> or at </ul>. The &amp; puts a character reference inside an attribute
                    // value, which is handled apart from those in text.
                    out += "<li><a href=\"/page/" + std::to_string(w.Below(1000)) + "?q=1&amp;r=2\">";
                    w.Words(out, 1 + w.Below(2));
                    out += "</a>";
                }
                out += "</ul></nav>\n";
                break;
            case 1:
                // The running section number gives the input a different name in each form.
                out += "<form action=\"/search\" method=\"post\"><label>Name <input type=\"text\" name=\"n" +
                       std::to_string(section) + "\" required></label><select name=\"s\">";
                // Three to eight options without end tags. The next <option> or the </select>
                // closes the open one.
                for (uint64_t i = 0, n = 3 + w.Below(6); i < n; ++i)
                    out += "<option value=\"" + std::to_string(i) + "\">Option " + std::to_string(i);
                out += "</select><textarea>a &lt; b</textarea><button type=\"submit\">Go</button></form>\n";
                break;
            case 2:
                // Cells and rows are left open, and there is no <tbody> in the source, so the
                // parser has to supply both the missing ends and the missing element.
                out += "<table class=\"data\"><tr><th>Key<th>Value<th>Note";
                for (uint64_t i = 0, n = 3 + w.Below(10); i < n; ++i)
                {
                    out += "<tr><td>" + std::to_string(w.Below(100000)) + "<td>";
                    w.Words(out, 2);
                    out += "<td>";
                    w.Inline(out, 1);
                }
                out += "</table>\n";
                break;
            case 3:
                // The <p> opened at the end of this string has no end tag, and the </div> after
                // the text closes it.
                out += "<!-- section " + std::to_string(section) + " -->\n<div class=\"card\" id=\"c" +
                       std::to_string(section) + "\"><img src=\"/i/" + std::to_string(w.Below(1000)) +
                       ".png\" alt=\"\" width=\"64\" height=\"64\"><br><p>";
                w.Inline(out, 3 + w.Below(4));
                out += "</div>\n";
                break;
            default:
                out += "<article><h2>";
                w.Words(out, 3);
                out += "</h2>";
                for (uint64_t i = 0, n = 1 + w.Below(4); i < n; ++i)
                {
                    // Paragraphs are closed only by the next one, as pages often do.
                    out += "<p>";
                    // Four to eleven pieces. The last paragraph of an article has no successor and
                    // is closed by </article>.
                    w.Inline(out, 4 + w.Below(8));
                    out += '\n';
                }
                out += "</article>\n";
                break;
            }
        }
        out += "<script src=\"/app.js\"></script></body></html>\n";
        return out;
    }

    // A document shaped like a long single-page standard.
    std::string GenerateStandardHtml(size_t size)
    {
        // A seed different from the page's, so the two inputs do not share one random sequence.
        HtmlBenchWriter w(0xFEDCBA9876543210ull);
        std::string out;
        out.reserve(size + 65536);
        // There is no <head> tag. The parser has to create that element when it meets the <meta>,
        // and to end it at <body>.
        out += "<!doctype html><html lang=\"en-GB-x-spec\"><meta charset=\"utf-8\"><title>A long standard</title>\n"
               "<link rel=\"stylesheet\" href=\"styles.css\"><body><header class=\"head\"><h1>A long standard</h1>"
               "<p>Living document &mdash; last updated <time>17 December</time></header>\n<nav id=\"toc\"><ol>";
        // The contents list is fixed at 300 entries because the number of sections is known only
        // once the loop below has reached the size.
        for (int i = 1; i <= 300; ++i)
            out += "<li><a href=\"#sec-" + std::to_string(i) + "\"><span class=\"secno\">" + std::to_string(i) +
                   "</span> Section " + std::to_string(i) + "</a>";
        out += "</ol></nav>\n<main>";
        uint64_t section = 0;
        // Tested once per section of 10 to 29 blocks, so the overshoot can be larger than in the
        // page generator.
        while (out.size() < size)
        {
            ++section;
            out += "<section><h2 id=\"sec-" + std::to_string(section) + "\"><span class=\"secno\">" +
                   std::to_string(section) + "</span> ";
            w.Words(out, 3);
            out += "</h2>\n";
            for (uint64_t block = 0, n = 10 + w.Below(20); block < n; ++block)
            {
                // Values 0 to 5 pick one special block each, and the remaining four in ten give
                // plain paragraphs.
                switch (w.Below(10))
                {
                case 0:
                    out += "<ol class=\"algorithm\">";
                    for (uint64_t i = 0, m = 3 + w.Below(8); i < m; ++i)
                    {
                        out += "<li><p>";
                        w.Inline(out, 2 + w.Below(4));
                        // Both end tags are written out here, unlike in the other lists, so the
                        // input has explicit as well as implied ends.
                        out += "</p></li>";
                    }
                    out += "</ol>\n";
                    break;
                case 1:
                    out += "<pre><code class=\"idl\">[<a href=\"#Exposed\">Exposed</a>=Window]\ninterface <dfn>Thing</dfn> {\n"
                           "  attribute DOMString <a href=\"#name\">name</a>;\n  boolean check(long a, long b); // a &lt; b &amp;&amp; b &gt; 0\n};</code></pre>\n";
                    break;
                case 2:
                    // The <tbody> start tag has to close the open header cell, its row and the
                    // <thead>.
                    out += "<table><thead><tr><th>Keyword<th>State<th>Brief description<tbody>";
                    for (uint64_t i = 0, m = 2 + w.Below(8); i < m; ++i)
                    {
                        out += "<tr><td><code>";
                        w.Words(out, 1);
                        out += "</code><td>";
                        w.Words(out, 2);
                        out += "<td>";
                        w.Inline(out, 2);
                    }
                    out += "</table>\n";
                    break;
                case 3:
                    out += "<dl class=\"domintro\"><dt><code><var>element</var>.<a href=\"#dom-x\">x</a>()</code><dd><p>";
                    w.Inline(out, 3);
                    out += "</dl>\n";
                    break;
                case 4:
                    out += "<div class=\"example\"><p>";
                    w.Inline(out, 3);
                    // The <pre> start tag closes the <p> before it, so the two become siblings
                    // within the example.
                    out += "<pre>&lt;p&gt;Hello &amp; welcome&lt;/p&gt;</pre></div>\n";
                    break;
                case 5:
                    out += "<p class=\"note\">";
                    w.Inline(out, 4);
                    // A <ul> cannot stay inside a paragraph, so its start tag ends the note's <p>
                    // and the list follows it in the tree.
                    out += "<ul><li>";
                    w.Inline(out, 2);
                    out += "<li>";
                    w.Inline(out, 2);
                    out += "</ul>\n";
                    break;
                default:
                    out += "<p>";
                    w.Inline(out, 6 + w.Below(12));
                    out += "</p>\n";
                    break;
                }
            }
            out += "</section>\n";
        }
        out += "</main></body></html>\n";
        return out;
    }

    // Runs the tokenizer without a tree builder, so nothing here switches its state from outside.
    // The end-of-file token is counted too, which makes the result at least 1 even for empty text.
    uint64_t CountHtmlTokens(const std::string& text)
    {
        browser::HtmlTokenizer tokenizer(HtmlBenchView(text));
        uint64_t count = 0;
        while (true)
        {
            // One step need not complete a token, so it is repeated until one is waiting. A token
            // that is already waiting is taken before any further step.
            while (!tokenizer.HasToken())
                tokenizer.Step();
            const browser::HtmlToken token = tokenizer.TakeToken();
            ++count;
            if (token.kind == browser::HtmlToken::EndOfFile)
                return count;
        }
    }

    // Returns the number of the document's direct children, not of all nodes. That is enough to
    // make use of the result without adding a walk over the tree to the time. The document is
    // released on return, so a caller that times this also times the destruction of the tree.
    uint64_t HtmlTreeSize(const std::string& text)
    {
        const core::Ptr<browser::dom::Document> document = browser::HtmlTreeBuilder::ParseDocument(HtmlBenchView(text), false);
        return document->children.Count();
    }

    void ProbeHtmlTree(const std::string& bytes) { g_sink = g_sink + HtmlTreeSize(bytes); }
    void ProbeHtmlTokens(const std::string& bytes) { g_sink = g_sink + CountHtmlTokens(bytes); }
    // Builds the tree before serialising it, so the peak measured through this probe covers the
    // parse, the tree and the output string together.
    void ProbeHtmlSerialize(const std::string& bytes)
    {
        const core::Ptr<browser::dom::Document> document = browser::HtmlTreeBuilder::ParseDocument(HtmlBenchView(bytes), false);
        g_sink = g_sink + browser::dom::InnerHTMLOf(document.Get(), false).Length();
    }
    // These names are what RunHtml passes to OurPeakMiB, so both places have to change together.
    VESKARIND_BENCH_PROBE("html-tree", ProbeHtmlTree);
    VESKARIND_BENCH_PROBE("html-tokens", ProbeHtmlTokens);
    VESKARIND_BENCH_PROBE("html-serialize", ProbeHtmlSerialize);

    // The caller builds the text beforehand, so the clock covers only the parse and the release of
    // the tree.
    void HtmlHostile(const char* what, const std::string& text, int runs)
    {
        const double seconds = bench::MedianSeconds(runs, [&] { g_sink = g_sink + HtmlTreeSize(text); });
        std::printf("%-52s %10.3f ms   (parse, tree and its destruction; ours only)\n", what, seconds * 1e3);
        // Flushed so that the line is out before the next input starts, even if that one runs long
        // or ends the process.
        std::fflush(stdout);
    }

    // The input files have to exist before the first probe or peer runs and must stay until the
    // last one is done. The hostile inputs come after the files are deleted, as they are parsed
    // from memory only.
    void RunHtml(bool quick)
    {
        const int runs = quick ? 3 : 5;
        // html5lib takes seconds per megabyte: fewer runs.
        const int slowRuns = quick ? 1 : 3;
        const std::string folder = bench::HostTempFolder();
        // Holds one input twice: the text is for the timings in this process, the file for the
        // peers and the memory probes.
        struct Input
        {
            const char* label;
            std::string file;
            std::string text;
        };
        // Generated once, before any clock runs. The order matters, because the serialising part
        // below takes element 0 as the 5 MB page.
        Input inputs[] = {{"5 MB page", folder + "/page-5mb.html", GeneratePageHtml(5u << 20)},
                          {"13 MB standard", folder + "/standard-13mb.html", GenerateStandardHtml(13u << 20)}};
        const std::string tiny = folder + "/tiny.html";
        bench::WriteHostFile(tiny, "<!DOCTYPE html><title>t</title><p>x");
        // The tiny page's peak shows what a process costs with almost no input. The probe runs
        // while the arguments are evaluated, so the file has to be written before this call.
        std::printf("html: inputs under %s; medians of %d runs (html5lib %d); peak memory is each process's own "
                    "(ours: this program's probe, %.1f MB for a tiny page)\n",
                    folder.c_str(), runs, slowRuns, bench::OurPeakMiB("html-tree", tiny));
        for (Input& input : inputs)
        {
            if (!bench::WriteHostFile(input.file, input.text))
                std::printf("html: could not write %s\n", input.file.c_str());
            const std::string what = std::string("HTML to a tree, ") + input.label;
            const double ours = bench::MedianSeconds(runs, [&] { g_sink = g_sink + HtmlTreeSize(input.text); });
            // The time comes from this process but the peak from a fresh one, because this process
            // already holds both generated texts and whatever earlier parses left behind.
            const double oursPeak = bench::OurPeakMiB("html-tree", input.file);
            bench::ReportWithMemory(what.c_str(), "HtmlTreeBuilder", ours, oursPeak, "lxml.html",
                                    bench::RunPythonPeer("lxml-html", runs, input.file));
            bench::ReportWithMemory(what.c_str(), "HtmlTreeBuilder", ours, oursPeak, "xmllint --html",
                                    bench::RunPythonPeer("xmllint-html", runs, input.file, tiny));
            bench::ReportWithMemory(what.c_str(), "HtmlTreeBuilder", ours, oursPeak, "html5lib (etree)",
                                    bench::RunPythonPeer("html5lib", slowRuns, input.file));
            bench::ReportWithMemory(what.c_str(), "HtmlTreeBuilder", ours, oursPeak, "parse5",
                                    bench::RunNodePeer("parse5", runs, input.file));

            const std::string tokens = std::string("HTML tokens, ") + input.label;
            const double oursTokens = bench::MedianSeconds(runs, [&] { g_sink = g_sink + CountHtmlTokens(input.text); });
            const double oursTokensPeak = bench::OurPeakMiB("html-tokens", input.file);
            bench::ReportWithMemory(tokens.c_str(), "HtmlTokenizer", oursTokens, oursTokensPeak, "html5lib tokenizer",
                                    bench::RunPythonPeer("html5lib-tokenizer", slowRuns, input.file));
            bench::ReportWithMemory(tokens.c_str(), "HtmlTokenizer", oursTokens, oursTokensPeak, "parse5 Tokenizer",
                                    bench::RunNodePeer("parse5-tokenizer", runs, input.file));
        }

        // Serialising the 5 MB tree: the tree is built once, outside the clock.
        {
            const Input& page = inputs[0];
            // Kept outside the lambda, so all runs serialise the same tree. The enclosing block
            // releases it before the hostile inputs start.
            const core::Ptr<browser::dom::Document> document =
                browser::HtmlTreeBuilder::ParseDocument(HtmlBenchView(page.text), false);
            const double ours = bench::MedianSeconds(
                runs, [&] { g_sink = g_sink + browser::dom::InnerHTMLOf(document.Get(), false).Length(); });
            const double oursPeak = bench::OurPeakMiB("html-serialize", page.file);
            bench::ReportWithMemory("HTML serialised, 5 MB page's tree", "InnerHTMLOf", ours, oursPeak,
                                    "lxml.html.tostring", bench::RunPythonPeer("lxml-html-serialize", runs, page.file));
            bench::ReportWithMemory("HTML serialised, 5 MB page's tree", "InnerHTMLOf", ours, oursPeak,
                                    "parse5.serialize", bench::RunNodePeer("parse5-serialize", runs, page.file));
        }

        for (const Input& input : inputs)
            bench::DeleteHostFile(input.file);
        bench::DeleteHostFile(tiny);

        // Hostile inputs.
        {
            // 5,000,000 bytes of start tags with no end tag, so the last element lies a million
            // levels deep. Both the parse and the release of the tree are inside the clock, and
            // code that recursed once per level in either could run out of stack.
            std::string nested;
            for (int i = 0; i < 1000000; ++i)
                nested += "<div>";
            HtmlHostile("HTML hostile: 1,000,000 nested <div>", nested, runs);
        }
        {
            std::string tag = "<p";
            // The names run from a0 to a49999 and then start again: attribute 50000 is a second
            // a0, with another value. HTML keeps the first of a repeated name, so 50,000 remain.
            // Comparing each name with all earlier ones would take billions of comparisons.
            for (int i = 0; i < 100000; ++i)
                tag += " a" + std::to_string(i % 50000) + "=\"" + std::to_string(i) + "\"";
            tag += ">x";
            HtmlHostile("HTML hostile: one tag, 100,000 attributes (50% repeated)", tag, runs);
        }
        {
            std::string select = "<select><selectedcontent></selectedcontent>";
            // Each thousandth option is marked selected, 100 in all, so the choice is contested
            // again and again as the list grows.
            for (int i = 0; i < 100000; ++i)
                select += "<option" + std::string(i % 1000 == 0 ? " selected" : "") + ">Option " + std::to_string(i);
            select += "</select>";
            HtmlHostile("HTML hostile: a select with 100,000 options", select, runs);
        }
        {
            std::string text = "<p>";
            text.append(5u << 20, 'x');
            // Starts at 3 to leave the "<p>" intact. The odd step flips the parity each time, so
            // the marks alternate: '&' at 3, a space at 100, '&' at 197. Each '&' is followed by
            // x's that form no known reference and has to remain as text.
            for (size_t i = 3; i < text.size(); i += 97)
                text[i] = i % 2 ? '&' : ' ';
            HtmlHostile("HTML hostile: a 5 MB text node (with stray &)", text, runs);
        }
        {
            // The whole 5 MB has to be gathered into a single attribute of a single token.
            std::string attribute = "<p title=\"";
            attribute.append(5u << 20, 'v');
            attribute += "\">x";
            HtmlHostile("HTML hostile: a 5 MB attribute value", attribute, runs);
        }
    }

    VESKARIND_BENCH("html", RunHtml);
}

#endif
