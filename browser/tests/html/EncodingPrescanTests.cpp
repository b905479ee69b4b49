// The prescan over the html5lib suite's encoding tests (html5lib/encoding/tests1.dat and tests2.dat,
// read in place from the public test suites): no result stands for the suite's default, windows-1252. Cases the
// simplified prescan answers differently are listed in data/html5lib/expected-failures.txt.

#include "Html5libSupport.h"

#include "browser/html/HtmlEncodingPrescan.h"
#include "browser/net/Encoding.h"

#include <gtest/gtest.h>

namespace encoding_prescan_tests
{
using core::test::Std;

namespace
{
    std::string Prescan(const std::string& text)
    {
        return Std(browser::HtmlEncodingPrescan(text.data(), text.size()));
    }

    // The charset name is lower-cased because the suite test below lower-cases the wanted name as
    // well, so the two compare without regard to case. An empty name turns into the default here,
    // so a caller gets a name in every case.
    std::string EncodingOf(const std::string& text)
    {
        const std::string label = Prescan(text);
        const core::String name = browser::encoding::CharsetNameForLabel(core::StringView(label.data(), label.data() + label.size()));
        return name.IsEmpty() ? "windows-1252" : Std(core::String(name).ToLowerAscii());
    }
}

TEST(HtmlEncodingPrescan, DeclarationsInMetaTags)
{
    struct PrescanCase
    {
        std::string input;
        const char* label;
    };
    // The expected values are labels as the prescan returns them, not charset names, so "x" and
    // "y" count as results. The last case pins the end of the scanned range: 1005 spaces and the
    // 14 characters of "<meta charset=" put the value at offset 1019, which leaves 5 letters,
    // "abcde", before offset 1024.
    const PrescanCase cases[] = {
        {"<meta charset='windows-1252'>", "windows-1252"},
        {"<META CHARSET = 'koi8-r' >", "koi8-r"},
        {"<meta name=x content='text/html; charset=iso-8859-2'>", "iso-8859-2"},
        {"<!-- <meta charset=x> --><meta charset=utf-8>", "utf-8"},
        {"<!-- <meta charset=x>", ""},
        {"<metacharset=x>", ""},
        {"<meta-charset=x>", ""},
        {"<meta/charset=x>", "x"},
        {"<meta name=charset charset=y>", "y"},
        {"<meta name=x><meta charset = utf-16 >", "utf-16"},
        {std::string(1005, ' ') + "<meta charset=abcdefgh>", "abcde"},
    };
    for (const PrescanCase& c : cases)
        EXPECT_EQ(Prescan(c.input), c.label) << c.input;
}

TEST(HtmlEncodingPrescan, Html5libEncodingSuite)
{
    SKIP_WITHOUT_CONFORMANCE_SUITES();
    html5libtest::ExpectedFailures expected = html5libtest::ExpectedFailures::Read();
    for (const char* file : {"tests1.dat", "tests2.dat"})
    {
        const std::string text = html5libtest::ReadText(html5libtest::SuitePath(std::string("encoding/") + file));
        int index = 0;
        size_t at = 0;
        while ((at = text.find("#data\n", at)) != std::string::npos)
        {
            const size_t dataStart = at + 6;
            // The newline before "#encoding" belongs to the mark, so the data ends without it. The
            // mark is 11 characters long, the distance skipped below to reach the name.
            const size_t encodingMark = text.find("\n#encoding\n", dataStart);
            if (encodingMark == std::string::npos)
                break;
            const std::string data = text.substr(dataStart, encodingMark - dataStart);
            const size_t nameStart = encodingMark + 11;
            // The last name of a file may end with the text instead of a newline.
            size_t nameEnd = text.find('\n', nameStart);
            if (nameEnd == std::string::npos)
                nameEnd = text.size();
            const std::string wanted = Std(core::String(text.substr(nameStart, nameEnd - nameStart).c_str()).ToLowerAscii());
            ++index;
            // Cases are numbered from 1 in each file, so the third of tests1.dat has the key
            // "encoding\ttests1.dat\t#3". Adding or removing a case shifts the keys after it.
            expected.Check(std::string("encoding\t") + file + "\t#" + std::to_string(index), EncodingOf(data), wanted, data);
            at = nameEnd;
        }
    }
    // This has to follow both files: a listed case counts as gone until Check has seen its key.
    for (const std::string& stale : expected.Stale("encoding"))
        ADD_FAILURE() << "listed as an expected failure but gone: " << stale;
}
}
