// Style sources of SVG images: the XML prolog and the sheets of style elements.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/SVGImageStyle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace svg_image_style_tests
{
using browser::dom::Element;

namespace
{
    class CountingSink final : public browser::style::StyleSheetSink
    {
    public:
        // Only the rule count of each sheet is kept, in arrival order, so a test that gives its
        // sheets different counts can tell which came when.
        void TakeSheet(core::Ptr<browser::css::StyleSheet> sheet) override
        {
            ruleCounts.push_back(sheet->styleRules.Count());
        }
        std::vector<uint64_t> ruleCounts;
    };

    // The parent owns the new element; the returned raw pointer is good only while that tree
    // lives.
    Element* Add(browser::dom::Node* parent, const char* name, uint8_t ns)
    {
        return static_cast<Element*>(parent->AppendChild(core::Ptr<browser::dom::Node>(new Element(name, ns))));
    }

    void AddText(browser::dom::Node* parent, const char* text)
    {
        parent->AppendChild(core::Ptr<browser::dom::Node>(new browser::dom::Text(text)));
    }

    // Returns the offset of the first byte after the prolog, which equals the text's length when
    // nothing else follows.
    uint64_t Skip(const char* text)
    {
        return browser::style::SkipXmlProlog(text, std::strlen(text));
    }
}

TEST(SVGImageStyle, PrologIsSkipped)
{
    // A byte order mark, XML declaration, comment and doctype, with line breaks between them, must
    // all be passed before the root tag.
    const char* svg = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE svg>\n<svg/>";
    EXPECT_EQ(std::string(svg + Skip(svg), 4), "<svg");
    EXPECT_EQ(Skip("  \n\t "), 5u);
    EXPECT_EQ(Skip(""), 0u);
    EXPECT_EQ(Skip("<?xml unclosed"), 14u);
    // An unclosed comment swallows the rest, so the tag inside it is not taken for the root: all
    // 23 bytes are skipped.
    EXPECT_EQ(Skip("<!-- never closed <svg>"), 23u);
    // A prefixed root is already content, so nothing is skipped.
    EXPECT_EQ(Skip("<svg:svg>"), 0u);
}

TEST(SVGImageStyle, StyleElementsAreCollectedInOrder)
{
    Element root("svg", browser::dom::SVGNamespace);
    Element* first = Add(&root, "style", browser::dom::SVGNamespace);
    AddText(first, "a {} b {}");
    Element* group = Add(&root, "g", browser::dom::SVGNamespace);
    Element* html = Add(group, "style", browser::dom::HTMLNamespace);
    AddText(html, "c {}");
    // A style nested in a style is part of its parent's text, not a sheet of its own.
    Element* nested = Add(html, "style", browser::dom::SVGNamespace);
    AddText(nested, "d {} e {} f {}");
    Element* foreign = Add(group, "style", browser::dom::MathMLNamespace);
    Element* inner = Add(foreign, "style", browser::dom::SVGNamespace);
    // The MathML style element gives no sheet itself, so the walk goes on into it and finds this
    // one.
    AddText(inner, "g {}");

    CountingSink sink;
    root.CollectStyleSheets(sink);
    ASSERT_EQ(sink.ruleCounts.size(), 3u);
    EXPECT_EQ(sink.ruleCounts[0], 2u);
    // One rule from the HTML style's own text plus three from the style nested in it.
    EXPECT_EQ(sink.ruleCounts[1], 4u);
    EXPECT_EQ(sink.ruleCounts[2], 1u);

    // A deep document is walked without recursion. It is built from the
    // bottom up, so that each insertion is cheap.
    core::Ptr<browser::dom::Node> chain(new Element("g", browser::dom::SVGNamespace));
    AddText(Add(chain.Get(), "style", browser::dom::SVGNamespace), "x {}");
    for (int i = 0; i < 100000; ++i)
    {
        core::Ptr<browser::dom::Node> outer(new Element("g", browser::dom::SVGNamespace));
        outer->AppendChild(std::move(chain));
        // The old chain was moved into the new outer element, which now becomes the top of the
        // chain for the next round.
        chain = std::move(outer);
    }
    Element deep("svg", browser::dom::SVGNamespace);
    deep.AppendChild(std::move(chain));
    CountingSink deepSink;
    deep.CollectStyleSheets(deepSink);
    EXPECT_EQ(deepSink.ruleCounts.size(), 1u);
}
}
