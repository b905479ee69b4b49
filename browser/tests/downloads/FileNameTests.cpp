// The file name rules of downloads: Content-Disposition decoding, cleaning,
// reserved names, shell extensions, length limits and type extensions.

#include "browser/downloads/FileNames.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace file_name_tests
{
using core::test::Std;
using namespace core::literals;
using namespace browser::downloads;

namespace
{
    // Runs the whole choice of a name from four sources: address, Content-Disposition header,
    // suggested name and type, where an empty string stands for a missing source. The tests below
    // check the single steps first, which are header parsing and cleaning, then this combined
    // path, and finally the decoders on their own.
    std::string Name(const char* address, const char* disposition, const char* suggested, const char* type)
    {
        return Std(DownloadFileName(core::StringView(address), core::StringView(disposition),
                                    core::StringView(suggested), core::StringView(type)));
    }

    // Takes a std::string so that cases can hold built-up long names and bytes that are not valid
    // UTF-8.
    std::string Clean(const std::string& name) { return Std(SanitizeFileName(core::test::View(name))); }
}

TEST(DownloadFileNameTest, DispositionSources)
{
    // The parser only decodes and does not clean, so a quote stays in a"b.txt. Parameter names and
    // the disposition ignore letter case, the first of two filename parameters wins, and a header
    // without a disposition word is not an attachment.
    struct Case
    {
        const char* header;
        bool attachment;
        const char* name;
    } cases[] = {
        // filename* wins over filename; an unknown charset falls back on it.
        {"attachment; filename=\"plain.txt\"; filename*=UTF-8''%C3%A9t%C3%A9.txt", true, "\xC3\xA9t\xC3\xA9.txt"},
        {"attachment; filename*=x-unknown''abc.txt; filename=plain.txt", true, "plain.txt"},
        // RFC 2047 words in B and Q; two words separated only by a space join.
        {"attachment; filename=\"=?UTF-8?B?w6l0w6k=?= =?UTF-8?Q?_x=2Etxt?=\"", true, "\xC3\xA9t\xC3\xA9 x.txt"},
        // Not UTF-8: read as windows-1252.
        {"attachment; filename=caf\xE9.txt", true, "caf\xC3\xA9.txt"},
        // Percent-encoded UTF-8 in a plain filename.
        {"attachment; filename=na%C3%AFve.txt", true, "na\xC3\xAFve.txt"},
        {"inline; filename=shown.pdf", false, "shown.pdf"},
        {"filename=only.bin", false, "only.bin"},
        {"INLINE", false, ""},
        {"attachment; FILENAME=\"a\\\"b.txt\"; filename=second.txt", true, "a\"b.txt"},
        {"attachment; name; filename = spaced.txt ", true, "spaced.txt"},
        {"attachment; filename=\"unterminated", true, "unterminated"},
    };
    for (const Case& c : cases)
    {
        const ContentDisposition parsed = ParseContentDisposition(core::StringView(c.header));
        EXPECT_EQ(parsed.attachment, c.attachment) << c.header;
        EXPECT_EQ(Std(parsed.filename), c.name) << c.header;
    }
}

TEST(DownloadFileNameTest, SanitizeCases)
{
    // Dots and spaces are stripped at the ends, and a name with nothing left becomes "download". A
    // device name is caught with an extension too, but must match whole: com1 gets an underscore,
    // com10 does not. Some literals are split before "cd" because c and d are hex digits and would
    // be read as part of the escape.
    struct Case
    {
        std::string in;
        std::string out;
    } cases[] = {
        {" . . ", "download"},
        {"", "download"},
        {"CON.txt", "_CON.txt"},
        {"con", "_con"},
        {"com1", "_com1"},
        {"LPT\xC2\xB9.log", "_LPT\xC2\xB9.log"},
        {"com10", "com10"},
        {"conin$", "_conin$"},
        {"link.lnk", "link.lnk.download"},
        {"site.URL", "site.URL.download"},
        {"x.{abc}", "x.{abc}.download"},
        {"a:b/c?d.txt", "a_b_c_d.txt"},
        {"tab\there", "tab_here"},
        {"ab\xE2\x80\x8D" "cd", "ab\xE2\x80\x8D" "cd"},  // zero-width joiner stays
        {"ab\xC2\xAD" "cd", "ab_cd"},                  // soft hyphen is hidden
        {"..hidden..", "hidden"},
        {"bad\xFF.txt", "bad\xEF\xBF\xBD.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clean(c.in), c.out) << c.in;
}

TEST(DownloadFileNameTest, LongNamesKeepShortExtensions)
{
    const std::string withPdf = std::string(300, 'a') + ".pdf";
    // The limit is 200 units and the extension is kept: 196 letters and the 4 of ".pdf".
    EXPECT_EQ(Clean(withPdf), std::string(196, 'a') + ".pdf");

    const std::string longExtension = "name." + std::string(300, 'b');
    const std::string cut = Clean(longExtension);
    EXPECT_EQ(cut.size(), 200u);
    // An extension that is itself too long is not protected. The name is simply cut, leaving
    // "name." and 195 letters.
    EXPECT_EQ(cut, longExtension.substr(0, 200));

    // A code point above U+FFFF counts as two units.
    std::string astral;
    for (int i = 0; i < 150; ++i)
        astral += "\xF0\x9F\x98\x80";
    const std::string astralCut = Clean(astral);
    // The 150 characters make 300 units. Cutting to 200 leaves 100 whole characters of 4 bytes
    // each, with none split in half.
    EXPECT_EQ(astralCut.size(), 100u * 4u);
}

TEST(DownloadFileNameTest, SourcesAndExtensions)
{
    EXPECT_EQ(Name("http://h/dir/", "", "", "image/png"), "download.png");
    EXPECT_EQ(Name("http://h/dir/", "", "", ""), "download");
    EXPECT_EQ(Name("http://h/photo", "", "", "image/jpeg"), "photo.jpg");
    // An extension already in the name stays, even when the type disagrees.
    EXPECT_EQ(Name("http://h/photo.gif", "", "", "image/jpeg"), "photo.gif");
    EXPECT_EQ(Name("http://h/a%20b.txt?x=1", "", "", ""), "a b.txt");
    EXPECT_EQ(Name("http://h/file.bin", "", "  ", ""), "file.bin");
    EXPECT_EQ(Name("http://h/file.bin", "", "suggested.doc", ""), "suggested.doc");
    // A blank name counts as missing, so the choice moves on from the header to the suggested
    // name, and from there to the address.
    EXPECT_EQ(Name("http://h/file.bin", "attachment; filename=\" \"", "s.doc", ""), "s.doc");
    EXPECT_EQ(Name("http://h/file.bin", "attachment; filename=d.zip", "s.doc", ""), "d.zip");
    EXPECT_EQ(Name("data:text/plain,hello", "", "", "text/plain"), "download.txt");
    EXPECT_EQ(Name("blob:http://h/uuid", "", "", ""), "download");
    EXPECT_EQ(Name("not a url", "", "", "text/html"), "download.html");
    // The leading dot is stripped before the extension is looked for. "profile" then has none, and
    // the type adds ".txt".
    EXPECT_EQ(Name("http://h/.profile", "", "", "text/plain"), "profile.txt");

    EXPECT_EQ(Std(ExtensionForType("image/tiff")), "tif");
    EXPECT_EQ(Std(ExtensionForType("audio/ogg")), "ogg");
    EXPECT_EQ(Std(ExtensionForType("application/pdf")), "pdf");
    EXPECT_EQ(Std(ExtensionForType("text/xml")), "xml");
    EXPECT_EQ(Std(ExtensionForType("application/x-unknown")), "");
    // The preferred table compares exactly; the MIME table ignores letter case.
    EXPECT_EQ(Std(ExtensionForType("IMAGE/PNG")), "png");
    EXPECT_EQ(Name("http://h/report", "", "", "Application/PDF"), "report.pdf");
    EXPECT_EQ(Std(TypeForFileName("Report.PDF")), "application/pdf");
    EXPECT_EQ(Std(TypeForFileName("noext")), "");
}

TEST(DownloadFileNameTest, EncodedWordsEdges)
{
    core::String out;
    EXPECT_FALSE(DecodeEncodedWords("plain", out));
    // X is neither B nor Q, so nothing is decoded and the result is false.
    EXPECT_FALSE(DecodeEncodedWords("=?utf-8?X?abc?=", out));
    // Text around an encoded word is kept, and in Q encoding an underscore means a space.
    EXPECT_TRUE(DecodeEncodedWords("pre =?utf-8?q?a_b?= post", out));
    EXPECT_EQ(Std(out), "pre a b post");
    EXPECT_TRUE(DecodeEncodedWords("=?iso-8859-1?q?caf=E9?=", out));
    EXPECT_EQ(Std(out), "caf\xC3\xA9");
    // Hex digits work in both cases, so %41 gives A and %4a gives J. The invalid %zz and the
    // cut-off %4 stay as they are.
    EXPECT_EQ(Std(PercentDecode("%41%4a%zz%4")), "AJ%zz%4");
    // The space before the extension does not hide the device name.
    EXPECT_TRUE(IsReservedDeviceName("nul .txt"));
    EXPECT_FALSE(IsReservedDeviceName("nulx"));
}
}
