// The fonts side by side with host programs (tools/setup-bench-fonts installs and builds them):
// - TextWidth over 6,000 mixed-style lines (regular, bold, italic, bold italic of DejaVu Sans at
//   11 to 32 pixels, Latin, Greek and Cyrillic words) against FreeType's hinted advances of the same
//   faces (tools/bench-fonts-freetype.c), each side with fresh caches per run;
// - glyph rendering (each character of DejaVu Sans through the glyph cache, at 16 pixels) against
//   ftbench's render test, per glyph: once as the cache finds glyphs in the process's store of
//   rendered glyphs, once with a new font each run, so that GDI draws every glyph;
// - WOFF2 decoding of DejaVu Sans against woff2_decompress, Brotli against brotli -d (both less
//   their start-up);
// - instancing Inter (Debian's fonts-inter-variable, Inter-roman.var.ttf) at the weights 100 to
//   900 against fontTools' varLib.instancer (in-process, parsing and saving included).
// TextWidth and glyph times are best runs, the others medians. Our memory is the rise of private
// bytes during one run; the peers' is their whole process.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] fonts
#ifdef VESKARIND_HAVE_BROWSER
#include "bench/Bench.h"
#include "browser/fonts/FontCoverage.h"
#include "browser/fonts/VariableFontInstancer.h"
#include "browser/fonts/Woff2Decoder.h"
#include "browser/graphics/FontCache.h"
#include "browser/graphics/GlyphCache.h"
#include "browser/style/ComputedStyle.h"
#include "core/Array.h"
#include "core/MemoryStream.h"
#include "core/brotli/BrotliDecoder.h"
#include "vyr/graphics/Typeface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The position is the style number: bit 0 is bold and bit 1 is oblique, so 3 is bold oblique.
    // FontBenchLine, the FontCache constructor call and the arguments of the FreeType peer follow
    // this order, and changing it means changing them together.
    const char* const kFontBenchDejaVu[4] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
    };
    const char* const kFontBenchInter = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

    std::string FontBenchCache(const char* name)
    {
        return std::string(VESKARIND_BENCH_CACHE) + "/bench-fonts/" + name;
    }

    // The script's path is quoted for the shell, but the arguments are passed through as they are.
    // Callers must quote the paths they put in.
    std::string FontBenchPythonPeer(const std::string& arguments)
    {
        return "/usr/bin/python3 '" + bench::SourceRootOnHost() + "/tools/bench-fonts-peers.py' " + arguments;
    }


    // The style is a number from 0 to 3 and indexes kFontBenchDejaVu.
    struct FontBenchLine
    {
        int style = 0;
        int pixels = 16;
        std::string text;
    };

    // Seeded lines of words in three scripts, with digits and punctuation, as page text is.
    std::vector<FontBenchLine> MakeFontBenchLines(int count)
    {
        // Besides plain ASCII there are accented Latin, Greek with breathings, Cyrillic, a
        // ligature character and typographic quotes, so the widths do not come from a few common
        // glyphs alone. No word holds a space or a line break, which keeps one entry on one row of
        // the peer's file.
        static const char* const words[] = {
            "the",      "quick",    "brown",     "fox",       "jumps",    "over",     "lazy",      "dog",
            "browser",  "engine",   "layout",    "paragraph", "résumé",   "naïve",    "façade",    "Zürich",
            "señor",    "Ångström", "œuvre",     "Łódź",      "Ærøskøbing", "über",   "déjà",      "vu",
            "λόγος",    "ἀλήθεια",  "καλημέρα",  "θάλασσα",   "Москва",   "привет",   "книга",     "электричество",
            "2026",     "3.14159",  "(note)",    "—",         "“quoted”", "e-mail",   "100%",      "#42",
            "Typography", "WIDTH",  "kerning",   "Hamburgefonstiv", "minimum", "illicit", "ﬁnal",  "…",
        };
        static const int sizes[] = {11, 12, 13, 14, 16, 18, 20, 24, 32};
        std::vector<FontBenchLine> lines;
        // A fixed start gives the same lines in each run of the program, so results can be
        // compared between builds.
        uint64_t state = 0x2545f4914f6cdd1dull;
        for (int i = 0; i < count; ++i)
        {
            FontBenchLine line;
            line.style = int(bench::Random64(state) % 4);
            line.pixels = sizes[bench::Random64(state) % (sizeof sizes / sizeof sizes[0])];
            // Gives 6 to 21 words. Spaces go between words and not at the end, so no trailing
            // space enters the width.
            const int length = 6 + int(bench::Random64(state) % 16);
            for (int w = 0; w < length; ++w)
            {
                if (w != 0)
                    line.text += ' ';
                line.text += words[bench::Random64(state) % (sizeof words / sizeof words[0])];
            }
            lines.push_back(line);
        }
        return lines;
    }

    // Owns the four typefaces for the whole benchmark. The caches from MakeCache get plain
    // pointers to them, so this object must outlive each cache made from it.
    struct FontBenchFaces
    {
        core::Ptr<vyr::graphics::GDITypeface> faces[4];
        std::vector<uint8_t> regularBytes;
        bool loaded = false;

        FontBenchFaces()
        {
            for (int i = 0; i < 4; ++i)
            {
                const std::vector<uint8_t> bytes = bench::ReadHostFile(kFontBenchDejaVu[i]);
                // One missing face leaves loaded false, and RunFonts then stops before a null
                // typeface can reach MakeCache.
                if (bytes.empty())
                    return;
                core::MemoryStream stream(bytes.data(), bytes.size());
                faces[i].Reset(new vyr::graphics::GDITypeface(stream));
                // RunGlyphRendering reads the character map from the raw file, so the bytes of the
                // regular face are kept. Those of the others are dropped after loading.
                if (i == 0)
                    regularBytes = bytes;
            }
            loaded = true;
        }

        // Makes a new cache on each call, and the callers rely on this to start a run without
        // widths or fonts from the run before.
        core::Ptr<browser::graphics::FontCache> MakeCache()
        {
            return core::Ptr<browser::graphics::FontCache>(new browser::graphics::FontCache(
                faces[0].Get(), faces[1].Get(), faces[2].Get(), faces[3].Get()));
        }
    };

    void RunTextWidth(FontBenchFaces& faces, bool quick)
    {
        // The report text below names 6000 lines too, so the two must be changed together.
        const std::vector<FontBenchLine> lines = MakeFontBenchLines(6000);
        // The styles are filled before the timing and run parallel to the lines, so building them
        // costs the measured part nothing.
        std::vector<browser::style::ComputedStyle> styles(lines.size());
        std::string file;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            styles[i].fontFamily = core::String("sans-serif");
            styles[i].fontSize = float(lines[i].pixels);
            // Unpacks the style number: 1 gives weight 700 upright, 2 gives weight 400 italic, and
            // 3 gives both.
            styles[i].fontWeight = (lines[i].style & 1) != 0 ? 700 : 400;
            styles[i].fontStyle = (lines[i].style & 2) != 0 ? 1 : 0;
            // A row is the style, the pixel size and the text, such as "3 16 quick fox". The text
            // comes last because it contains spaces.
            file += std::to_string(lines[i].style) + " " + std::to_string(lines[i].pixels) + " " + lines[i].text + "\n";
        }
        const int runs = quick ? 3 : 10;
        double ourWidth = 0;
        auto measureAll = [&] {
            // The cache is made inside the run, so its construction and the first look at each
            // glyph are timed, as the peer also starts with fresh caches.
            core::Ptr<browser::graphics::FontCache> cache = faces.MakeCache();
            double sum = 0;
            for (size_t i = 0; i < lines.size(); ++i)
                sum += cache->TextWidth(core::StringView(lines[i].text.data(), lines[i].text.data() + lines[i].text.size()), styles[i]);
            // The total leaves the lambda for the report. It also gives the measured widths a use.
            ourWidth = sum;
        };
        const double ours = bench::BestSeconds(runs, measureAll);
        // Memory is taken in a run of its own, which keeps the measuring out of the times.
        const double peak = bench::PeakPrivateMiB(measureAll);

        bench::PeerResult peer;
        double theirWidth = 0;
        const std::string textPath = bench::HostTempFolder() + "/font-lines.txt";
        const std::string program = FontBenchCache("freetype-peer");
        // Reading the program file is the test for its presence. The checks run from the cheapest
        // condition on, and each failure leaves its reason in peer.why for the report.
        if (bench::ReadHostFile(program).empty())
            peer.why = "no FreeType peer (tools/setup-bench-fonts builds it)";
        else if (!bench::WriteHostFile(textPath, file))
            peer.why = "the text file could not be written";
        else
        {
            // The run count is passed on so that both sides repeat equally often, and the fonts
            // follow in the order of the style numbers.
            std::string command = "'" + program + "' '" + textPath + "' " + std::to_string(runs);
            for (const char* path : kFontBenchDejaVu)
                command += std::string(" '") + path + "'";
            std::string output;
            if (bench::RunHostShell(command, output, peer.why))
            {
                // The peer prints its total width as well as its figures: read both here.
                double kib = 0;
                // The last "seconds " in the output is used, so earlier text with that word does
                // no harm. Both numbers must be read for the peer to count as run. Its memory
                // comes in KiB: 51200 becomes 50 MiB.
                const size_t at = output.rfind("seconds ");
                const size_t widthAt = output.find("width ");
                if (at != std::string::npos &&
                    std::sscanf(output.c_str() + at, "seconds %lf peak_kib %lf", &peer.seconds, &kib) == 2)
                {
                    peer.ran = true;
                    peer.peakMiB = kib / 1024.0;
                }
                else
                    peer.why = "the FreeType peer failed: " + output.substr(0, 200);
                // The width is read apart from the figures. If it is missing, the total stays 0
                // and shows as such in the label.
                if (widthAt != std::string::npos)
                    std::sscanf(output.c_str() + widthAt, "width %lf", &theirWidth);
            }
            bench::DeleteHostFile(textPath);
        }
        char what[160];
        // The two totals stand side by side in the label, so a reader can see whether both sides
        // measured the same thing. The code does not compare them.
        std::snprintf(what, sizeof what, "TextWidth, 6000 mixed-style lines (widths %.0f / %.0f px)", ourWidth,
                      theirWidth);
        bench::ReportWithMemory(what, "FontCache (cold)", ours, peak, "FreeType advances", peer);
    }

    void RunGlyphRendering(FontBenchFaces& faces, bool quick)
    {
        browser::fonts::CodePointSet coverage;
        if (!browser::fonts::ReadCharacterCoverage(faces.regularBytes.data(), faces.regularBytes.size(), coverage))
        {
            std::printf("fonts: the character map of DejaVu Sans could not be read\n");
            return;
        }
        std::vector<int32_t> codePoints;
        // Starting at 0x21 leaves out the control characters and the space, which have nothing to
        // draw: a range from 0x20 to 0x7E gives 94 characters. Ranges include their last value,
        // and the second bound ends the loop at the top of Unicode even if a font claims more.
        for (const browser::fonts::CodePointRange& range : coverage.ranges)
            for (uint32_t c = std::max<uint32_t>(range.first, 0x21); c <= range.last && c < 0x110000; ++c)
                codePoints.push_back(int32_t(c));
        core::Ptr<browser::graphics::FontCache> cache = faces.MakeCache();
        // The reference points into the cache, so the cache must stay alive for as long as
        // renderAll is used.
        browser::graphics::FontCache::SizedFont& sized = cache->SizedFontFor(faces.faces[0].Get(), 16);
        auto renderAll = [&] {
            // The glyph cache is new in each run, but the font and its id stay the same. The
            // lookups therefore miss here and go on to the store that the whole process shares.
            browser::graphics::GlyphCache glyphs;
            uint64_t ink = 0;
            // A character without a glyph adds nothing to the sum but still counts in the division
            // below. The sum of widths exists to give the results a use.
            for (int32_t c : codePoints)
                if (const browser::graphics::Glyph* glyph = glyphs.GetGlyph(*sized.font, sized.fontId, c))
                    ink += glyph->width;
            bench::g_sink = ink;
        };
        // The time of a run is divided by the number of characters, because ftbench reports per
        // glyph.
        const double ours = bench::BestSeconds(quick ? 2 : 5, renderAll) / double(codePoints.size());
        const double peak = bench::PeakPrivateMiB(renderAll);
        // The runs above copy glyphs from the process's store of rendered glyphs; here every run
        // has a new font (a new font id), so each glyph is drawn by GDI again.
        auto drawAll = [&] {
            // Making the font cache and the sized font is part of this timing, spread over the
            // thousands of characters of the run.
            core::Ptr<browser::graphics::FontCache> fresh = faces.MakeCache();
            browser::graphics::FontCache::SizedFont& font = fresh->SizedFontFor(faces.faces[0].Get(), 16);
            browser::graphics::GlyphCache glyphs;
            uint64_t ink = 0;
            for (int32_t c : codePoints)
                if (const browser::graphics::Glyph* glyph = glyphs.GetGlyph(*font.font, font.fontId, c))
                    ink += glyph->width;
            bench::g_sink = ink;
        };
        const double drawn = bench::BestSeconds(quick ? 2 : 5, drawAll) / double(codePoints.size());
        const double drawnPeak = bench::PeakPrivateMiB(drawAll);
        // The peer runs once, and its result stands in both reports below. The font and the size
        // 16 must match those given to SizedFontFor above.
        const bench::PeerResult peer =
            bench::RunHostPeer(FontBenchPythonPeer(std::string("ftbench ") + (quick ? "1" : "2") + " '" + kFontBenchDejaVu[0] + "' 16"));
        char what[160];
        std::snprintf(what, sizeof what, "glyph rendering, DejaVu Sans 16 px, per glyph (%zu characters)",
                      codePoints.size());
        bench::ReportWithMemory(what, "GlyphCache", ours, peak, "ftbench render", peer);
        std::snprintf(what, sizeof what, "glyph drawing by GDI, DejaVu Sans 16 px, per glyph (%zu characters)",
                      codePoints.size());
        bench::ReportWithMemory(what, "GlyphCache (new font)", drawn, drawnPeak, "ftbench render", peer);
    }

    void RunWoff2(bool quick)
    {
        // The file comes from the setup script. When it is missing this benchmark alone is
        // skipped, and the ones after it still run.
        const std::string path = FontBenchCache("DejaVuSans.woff2");
        const std::vector<uint8_t> bytes = bench::ReadHostFile(path);
        if (bytes.empty())
        {
            std::printf("fonts: no WOFF2 file (tools/setup-bench-fonts makes it)\n");
            return;
        }
        const int runs = quick ? 3 : 10;
        auto decode = [&] {
            // The output array is new in each run, so the time includes allocating the decoded
            // font.
            core::Array<uint8_t> font;
            // A refusal is printed from inside the run, so it can appear several times, and the
            // times reported with it are not those of a full decode.
            if (!browser::fonts::ReadWoff2(bytes.data(), bytes.size(), font))
                std::printf("fonts: our WOFF2 decoder refused %s\n", path.c_str());
            bench::g_sink = font.Count();
        };
        const double ours = bench::MedianSeconds(runs, decode);
        const double peak = bench::PeakPrivateMiB(decode);
        const bench::PeerResult peer =
            bench::RunHostPeer(FontBenchPythonPeer("woff2 " + std::to_string(runs) + " '" + path + "' /nonexistent.woff2"));
        // The sizes in this label are written by hand, not measured, and have to follow if the
        // font file changes.
        bench::ReportWithMemory("WOFF2 DejaVu Sans (253 KiB to 742 KiB)", "ReadWoff2", ours, peak, "woff2_decompress",
                                peer);
    }

    void RunBrotli(bool quick)
    {
        const std::string path = FontBenchCache("text.br");
        const std::vector<uint8_t> input = bench::ReadHostFile(path);
        // The original text serves twice: its size sets the output buffer, and its bytes check the
        // result.
        const std::vector<uint8_t> original = bench::ReadHostFile(FontBenchCache("text"));
        if (input.empty() || original.empty())
        {
            std::printf("fonts: no Brotli stream (tools/setup-bench-fonts makes it)\n");
            return;
        }
        const int runs = quick ? 3 : 10;
        // Made once outside the lambda, so the timed runs write into memory that is already there.
        // Its size is exact, so a stream that decodes to more cannot finish.
        std::vector<uint8_t> output(original.size());
        auto decode = [&] {
            core::brotli::BrotliDecoder decoder;
            uint64_t in = 0, written = 0;
            while (!decoder.IsFinished())
            {
                // Both values go in as what is available and come back as what was used. With 100
                // bytes of input left, a call that takes 60 leaves taken at 60, and the next round
                // offers the remaining 40.
                uint64_t taken = input.size() - in, room = output.size() - written;
                decoder.Decompress(input.data() + in, taken, output.data() + written, room);
                in += taken;
                written += room;
                // No input taken and no output written means that another call would change
                // nothing. Without this test a cut-off stream would loop for ever.
                if (taken == 0 && room == 0)
                    break;
            }
            if (!decoder.IsFinished() || written != original.size())
                std::printf("fonts: our Brotli decoder stopped after %llu bytes\n", static_cast<unsigned long long>(written));
            // Half of written stays inside the buffer, because written is at most its size and the
            // buffer is not empty.
            bench::g_sink = output[written / 2];
        };
        const double ours = bench::MedianSeconds(runs, decode);
        const double peak = bench::PeakPrivateMiB(decode);
        // Compares what the last run left in the shared buffer. It is done once, outside the
        // timings.
        if (output != original)
            std::printf("fonts: our Brotli output differs from the original\n");
        const bench::PeerResult peer = bench::RunHostPeer(FontBenchPythonPeer(
            "brotli " + std::to_string(runs) + " '" + path + "' '" + FontBenchCache("tiny.br") + "'"));
        char what[160];
        std::snprintf(what, sizeof what, "Brotli, texts and fonts (%zu KiB to %zu KiB)", input.size() / 1024,
                      original.size() / 1024);
        bench::ReportWithMemory(what, "BrotliDecoder", ours, peak, "brotli -d", peer);
    }

    void RunInstancer(bool quick)
    {
        const std::vector<uint8_t> bytes = bench::ReadHostFile(kFontBenchInter);
        if (bytes.empty())
        {
            std::printf("fonts: Inter is not installed (tools/setup-bench-fonts installs fonts-inter-variable)\n");
            return;
        }
        // One run makes the nine instances one after another, so the time and the memory reported
        // are for the whole set and not for one weight.
        auto instanceAll = [&] {
            for (int weight = 100; weight <= 900; weight += 100)
            {
                core::Array<browser::fonts::AxisSetting> settings;
                browser::fonts::AxisSetting setting;
                // An OpenType tag is four letters packed with the first in the highest byte, so
                // "wght", the weight axis, is 0x77676874.
                setting.tag = uint32_t('w') << 24 | uint32_t('g') << 16 | uint32_t('h') << 8 | uint32_t('t');
                setting.value = float(weight);
                settings.PushBack(setting);
                // The settings and the output are new for each weight. A font is freed before the
                // next is made, so the peak does not add up nine results.
                core::Array<uint8_t> font;
                if (!browser::fonts::VariableFontInstancer(bytes.data(), bytes.size(), settings, font))
                    std::printf("fonts: our instancer refused weight %d\n", weight);
                bench::g_sink = font.Count();
            }
        };
        // A median of one is simply that run, so the quick figure is more open to disturbance than
        // the full one.
        const double ours = bench::MedianSeconds(quick ? 1 : 3, instanceAll);
        const double peak = bench::PeakPrivateMiB(instanceAll);
        // fontTools takes tens of seconds for the nine: one run.
        const bench::PeerResult peer = bench::RunHostPeer(
            FontBenchPythonPeer(std::string("instancer 1 '") + kFontBenchInter + "' 100 200 300 400 500 600 700 800 900"));
        // The peer is given the same nine weights as a list, so a change to the loop above has to
        // be made there too.
        bench::ReportWithMemory("Inter instanced at 9 weights", "VariableFontInstancer", ours, peak,
                                "fontTools instancer", peer);
    }

    void RunFonts(bool quick)
    {
        // The Python peers are started by a path below the source root, so without it their
        // commands could not be built. This is tested before the fonts are loaded.
        if (bench::SourceRootOnHost().empty())
        {
            std::printf("fonts: the source tree was not found from the build folder\n");
            return;
        }
        // Lives until the last benchmark is done, since the text and glyph runs build their caches
        // on its typefaces.
        FontBenchFaces faces;
        if (!faces.loaded)
        {
            std::printf("fonts: DejaVu Sans is not installed (tools/setup-bench-fonts installs it)\n");
            return;
        }
        RunTextWidth(faces, quick);
        RunGlyphRendering(faces, quick);
        // These three read their own files and need nothing from faces. Each reports a missing
        // file and returns, so the order among them is free.
        RunWoff2(quick);
        RunBrotli(quick);
        RunInstancer(quick);
    }
}

VESKARIND_BENCH("fonts", RunFonts);
#endif
