// The XML parser to a complete tree, side by side with the host's XML parsers, each in a process of
// its own so that its peak memory is its own: a generated 20 MB document with namespaces,
// attributes, character and entity references (from an internal subset) and CDATA sections,
// against xmllint --noout, expat's xmlwf and lxml.etree (a tree in memory); then hostile inputs,
// ours only: 1,000,000 nested elements, one tag with 100,000 attributes, 100,000 declared
// entities each referenced, an entity expansion bomb stopped at the expansion limit and a 5 MB
// text node. The document is generated with a fixed seed and written to a folder under the host's
// /tmp for the peers (tools/setup-bench-markup installs them).
// Run: tools/wine-run build/bench/veskarind_bench.exe [--quick] xml
#include "bench/Bench.h"

#ifdef VESKARIND_HAVE_BROWSER

#include "browser/xml/XmlParser.h"

#include <cstdio>
#include <string>

namespace
{
    using bench::g_sink;

    // Appends whole items until the text reaches size bytes, then closes the root, so the result
    // is slightly longer than asked. The fixed seed makes the draws repeat from run to run.
    std::string GenerateCatalogXml(size_t size)
    {
        uint64_t state = 0x0DDB1A5E5BAD5EEDull;
        const auto below = [&](uint64_t n) { return bench::Random64(state) % n; };
        // Two of the words are UTF-8 beyond ASCII, written as byte escapes, so the parser's
        // multi-byte decoding is part of the work.
        static const char* const words[] = {"alpha", "beta", "gamma", "delta", "caf\xC3\xA9", "\xE6\x9D\xB1\xE4\xBA\xAC",
                                            "widget", "gear", "spring", "lever", "bolt", "nut", "washer", "the", "of"};
        const auto wordsTo = [&](std::string& out, uint64_t count) {
            for (uint64_t i = 0; i < count; ++i)
            {
                if (i != 0)
                    out += ' ';
                out += words[below(sizeof words / sizeof *words)];
            }
        };
        std::string out;
        // The slack covers the last item, which may start just below size, and the closing tag, so
        // the string does not reallocate while it grows.
        out.reserve(size + 65536);
        // The entities nest on purpose: notice refers to company, and warn holds an element with
        // its own namespace, so expanding it adds markup to the tree and not just text.
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE catalog [\n"
               "  <!ENTITY company \"Example Trading &amp; Sons\">\n"
               "  <!ENTITY notice \"&#169; 2026 &company;, all rights reserved\">\n"
               "  <!ENTITY warn \"<b xmlns='urn:example:markup'>Caution</b>: handle with care\">\n"
               "]>\n"
               "<catalog xmlns=\"urn:example:catalog\" xmlns:xl=\"http://www.w3.org/1999/xlink\"\n"
               "         xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:p=\"urn:example:pricing\" version=\"3\">\n";
        uint64_t item = 0;
        while (out.size() < size)
        {
            ++item;
            const std::string id = std::to_string(item);
            // The ampersand in the address has to be written as a reference, or the document would
            // not be well-formed. below(3) is nonzero for two draws in three, so about two thirds
            // of the items are active.
            out += "  <item id=\"i" + id + "\" xl:href=\"https://example.com/items/" + id + "?a=1&amp;b=2\" status=\"" +
                   (below(3) ? "active" : "retired") + "\">\n    <dc:title>";
            wordsTo(out, 2 + below(4));
            out += " &amp; ";
            wordsTo(out, 1);
            // Adding 10 to a draw below 90 gives 10 to 99, so the price has two decimals without
            // padding.
            out += "</dc:title>\n    <p:price currency=\"EUR\" p:tax=\"" + std::to_string(below(25)) + "%\">" +
                   std::to_string(below(10000)) + "." + std::to_string(10 + below(90)) + "</p:price>\n";
            // Each item gets one of four bodies, which spreads CDATA, references, small nested
            // elements and a default namespace redeclared on a child evenly over the document.
            switch (below(4))
            {
            case 0:
                out += "    <description><![CDATA[<p>Raw <b>markup</b> & \"quotes\" kept as text]]></description>\n";
                break;
            case 1:
                out += "    <note>&company; &#x263A; &#233;t&#xE9; &lt;fragile&gt; &warn;</note>\n";
                break;
            case 2:
                out += "    <tags>";
                for (uint64_t i = 0, n = 1 + below(5); i < n; ++i)
                {
                    out += "<tag weight=\"" + std::to_string(below(100)) + "\">";
                    wordsTo(out, 1);
                    out += "</tag>";
                }
                out += "</tags>\n";
                break;
            default:
                out += "    <!-- stock checked -->\n    <stock xmlns=\"urn:example:stock\" site=\"s" +
                       std::to_string(below(40)) + "\" count=\"" + std::to_string(below(500)) + "\"/>\n";
                break;
            }
            if (below(8) == 0)
                out += "    <?audit checked=\"yes\"?>\n    <legal>&notice;</legal>\n";
            out += "  </item>\n";
        }
        out += "</catalog>\n";
        return out;
    }

    // Elements of the tree's root, or 0 when the document was not well-formed.
    uint64_t XmlTreeSize(const std::string& bytes)
    {
        browser::xml::ErrorReport report;
        const core::Ptr<browser::dom::Document> document =
            browser::xml::ParseDocument(bytes.data(), bytes.size(), "application/xml", &report, nullptr);
        // Either a reported error or a missing document counts as refusal. Otherwise the result is
        // the number of the document's direct children, not of all nodes; callers use it as a sign
        // of acceptance and to keep the parse from being optimised away.
        if (!report.message.IsEmpty() || document.Get() == nullptr)
            return 0;
        return document->children.Count();
    }

    // Run by name through OurPeakMiB in a process of its own, so that the generator's strings and
    // earlier trees do not count towards the parser's peak.
    void ProbeXmlTree(const std::string& bytes) { g_sink = g_sink + XmlTreeSize(bytes); }
    VESKARIND_BENCH_PROBE("xml-tree", ProbeXmlTree);

    // Hostile inputs: the time, and whether the parser accepted the input or refused it.
    void XmlHostile(const char* what, const std::string& text, int runs)
    {
        // Filled by each run and read after the last one; the same text gives the same verdict
        // each time.
        uint64_t size = 0;
        const double seconds = bench::MedianSeconds(runs, [&] { size = XmlTreeSize(text); });
        std::printf("%-52s %10.3f ms   (%s; ours only)\n", what, seconds * 1e3, size ? "accepted" : "refused");
        std::fflush(stdout);
    }

    void RunXml(bool quick)
    {
        const int runs = quick ? 3 : 5;
        const std::string folder = bench::HostTempFolder();
        const std::string file = folder + "/catalog-20mb.xml", tiny = folder + "/tiny.xml";
        const std::string text = GenerateCatalogXml(20u << 20);
        if (!bench::WriteHostFile(file, text) || !bench::WriteHostFile(tiny, "<?xml version=\"1.0\"?><a>x</a>\n"))
            std::printf("xml: could not write the inputs under %s\n", folder.c_str());
        // A refused document would make the timings below meaningless, so this is checked before
        // anything is measured.
        if (XmlTreeSize(text) == 0)
            std::printf("xml: the generated document was refused\n");
        std::printf("xml: inputs under %s; medians of %d runs; peak memory is each process's own (ours: this "
                    "program's probe, %.1f MB for a tiny document)\n",
                    folder.c_str(), runs, bench::OurPeakMiB("xml-tree", tiny));
        // Our timing parses the text already in memory, while the peak on the next line comes from
        // the probe given the file.
        const double ours = bench::MedianSeconds(runs, [&] { g_sink = g_sink + XmlTreeSize(text); });
        const double oursPeak = bench::OurPeakMiB("xml-tree", file);
        const char* what = "XML to a tree, 20 MB";
        bench::ReportWithMemory(what, "xml::ParseDocument", ours, oursPeak, "xmllint --noout",
                                bench::RunPythonPeer("xmllint", runs, file, tiny));
        bench::ReportWithMemory(what, "xml::ParseDocument", ours, oursPeak, "xmlwf (no tree)",
                                bench::RunPythonPeer("xmlwf", runs, file, tiny));
        bench::ReportWithMemory(what, "xml::ParseDocument", ours, oursPeak, "lxml.etree",
                                bench::RunPythonPeer("lxml-etree", runs, file));
        // The inputs can go only now, after the last peer has read them; the hostile inputs below
        // stay in memory.
        bench::DeleteHostFile(file);
        bench::DeleteHostFile(tiny);

        {
            std::string nested = "<?xml version=\"1.0\"?>";
            for (int i = 0; i < 1000000; ++i)
                nested += "<e>";
            for (int i = 0; i < 1000000; ++i)
                nested += "</e>";
            XmlHostile("XML hostile: 1,000,000 nested elements", nested, runs);
        }
        {
            std::string tag = "<a";
            // The names a0 to a99999 are all different, because a repeated attribute is a
            // well-formedness error and would end the parse early.
            for (int i = 0; i < 100000; ++i)
                tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
            tag += "/>";
            XmlHostile("XML hostile: one tag, 100,000 attributes", tag, runs);
        }
        {
            std::string entities = "<!DOCTYPE a [";
            for (int i = 0; i < 100000; ++i)
                entities += "<!ENTITY e" + std::to_string(i) + " \"v" + std::to_string(i) + "\">";
            entities += "]><a>";
            // 7919 shares no factor with 100,000, so the product modulo 100,000 visits each entity
            // exactly once, in scattered order: 0, 7919, 15838 and so on. The largest product,
            // about 792 million, still fits an int.
            for (int i = 0; i < 100000; ++i)
                entities += "&e" + std::to_string((i * 7919) % 100000) + ";";
            entities += "</a>";
            XmlHostile("XML hostile: 100,000 entities, each referenced", entities, runs);
        }
        {
            std::string bomb = "<!DOCTYPE a [<!ENTITY l0 \"laughing out loud\">";
            // Each level refers ten times to the one before: l1 stands for 10 copies of l0, l2 for
            // 100 and l11 for 10^11. At 17 bytes a copy that is 1.7 TB of text from a source of
            // less than 1 KB.
            for (int i = 1; i < 12; ++i)
            {
                const std::string previous = "&l" + std::to_string(i - 1) + ";";
                bomb += "<!ENTITY l" + std::to_string(i) + " \"";
                for (int k = 0; k < 10; ++k)
                    bomb += previous;
                bomb += "\">";
            }
            bomb += "]><a>&l11;</a>";
            XmlHostile("XML hostile: entity expansion bomb (10^11 copies)", bomb, runs);
        }
        {
            std::string text5 = "<a>";
            // One reference and then 63 plain characters, repeated: 68 bytes of source give 64
            // characters of text. The references interrupt the plain runs, yet the result must
            // still join into one text.
            for (size_t i = 0; text5.size() < (5u << 20); ++i)
                text5 += i % 64 == 0 ? "&amp;" : "x";
            text5 += "</a>";
            XmlHostile("XML hostile: a 5 MB text node", text5, runs);
        }
    }

    VESKARIND_BENCH("xml", RunXml);
}

#endif
