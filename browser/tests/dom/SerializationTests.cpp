/*
 * Compares the markup written for DOM trees with exact strings, once by the HTML rules and once by
 * the XML ones. HTML cases either build nodes by hand or parse a page and write its body back,
 * which ties the serializer to the parser. XML cases build nodes directly, so they can hold names
 * and data a parser would not produce. Small helpers turn the output into std::string, so a failed
 * comparison prints both texts.
 */
#include "browser/dom/Serialization.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace serialization_tests
{
using namespace browser::dom;
using core::test::Std;

namespace
{
    core::Ptr<Node> E(const char* name, uint8_t ns = HTMLNamespace) { return core::Ptr<Node>(new Element(name, ns)); }

    std::string OuterHTML(const Node* node, bool scripting = false)
    {
        core::String out;
        SerializeNodeAsHTML(node, out, nullptr, scripting);
        return Std(out);
    }

    // The result flag is optional: cases that only compare the text leave it out.
    std::string Xml(const Node* node, bool wellFormed, bool* ok = nullptr)
    {
        core::String out;
        const bool result = SerializeAsXML(node, wellFormed, out);
        if (ok != nullptr)
            *ok = result;
        return Std(out);
    }

    // One scripting flag goes to both parser and serializer. They have to agree, because it
    // decides whether noscript content is raw text or parsed markup.
    std::string BodyInnerHTML(const char* html, bool scripting = false)
    {
        core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(html, scripting);
        return Std(InnerHTMLOf(document->Body(), scripting));
    }
}

TEST(HTMLSerialization, ElementsTextAndRawTextParents)
{
    Element br("br", HTMLNamespace);
    br.SetAttribute("class", "a\"&\xC2\xA0");
    EXPECT_EQ(OuterHTML(&br), "<br class=\"a&quot;&amp;&nbsp;\">");
    Element svgBr("br", SVGNamespace);
    // Only an HTML br is void; the same name in the SVG namespace gets an end tag.
    EXPECT_EQ(OuterHTML(&svgBr), "<br></br>");

    struct RoundTrip
    {
        const char* html;
        const char* inner;
        bool scripting;
    };
    // Script text comes back raw, while the same characters in a div are escaped. The two noscript
    // rows look alike but differ in route: without scripting the reference is decoded and escaped
    // again, with it the text stays untouched throughout.
    const RoundTrip cases[] = {
        {"<body><script>a<b&\xC2\xA0</script>", "<script>a<b&\xC2\xA0</script>", false},
        {"<div>a&lt;b&amp;&gt;\xC2\xA0</div>", "<div>a&lt;b&amp;&gt;&nbsp;</div>", false},
        {"<body><noscript>&lt;</noscript>", "<noscript>&lt;</noscript>", false},
        {"<body><noscript>&lt;x</noscript>", "<noscript>&lt;x</noscript>", true},
        {"<body><template><p>x</p></template>", "<template><p>x</p></template>", false},
        {"<svg><g xlink:href='a'></g></svg>", "<svg><g xlink:href=\"a\"></g></svg>", false},
        {"<?php x?>", "", false},
    };
    for (const RoundTrip& c : cases)
        EXPECT_EQ(BodyInnerHTML(c.html, c.scripting), c.inner) << c.html;

    // A processing instruction is written with "?>".
    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument("<?php echo 1 ?>", false);
    // The first 15 characters are the instruction itself; the html element the parser adds follows
    // it.
    EXPECT_EQ(Std(InnerHTMLOf(document.Get(), false)).substr(0, 15), "<?php echo 1 ?>");
}

TEST(HTMLSerialization, ShadowRootsOnlyWhenAsked)
{
    Element host("div", HTMLNamespace);
    ShadowRoot* root = AttachShadowRoot(&host, 0);
    root->serializable = 1;
    root->clonable = 1;
    root->AppendChild(E("slot"));
    host.AppendChild(E("span"));
    EXPECT_EQ(Std(InnerHTMLOf(&host, false)), "<span></span>");
    HTMLSerializationOptions none;
    EXPECT_EQ(Std(GetHTMLOf(&host, none, false)), "<span></span>");
    HTMLSerializationOptions serializable;
    serializable.serializableShadowRoots = 1;
    // The shadow root is written as a template ahead of the host's own children, its flags as
    // attributes.
    EXPECT_EQ(Std(GetHTMLOf(&host, serializable, false)),
              "<template shadowrootmode=\"open\" shadowrootserializable=\"\" shadowrootclonable=\"\"><slot></slot></template><span></span>");
    root->serializable = 0;
    HTMLSerializationOptions listed;
    listed.shadowRoots.PushBack(root);
    // A root listed by the caller is written even with its serializable flag off, and that
    // attribute is then missing.
    EXPECT_EQ(Std(GetHTMLOf(&host, listed, false)),
              "<template shadowrootmode=\"open\" shadowrootclonable=\"\"><slot></slot></template><span></span>");
    Element img("img", HTMLNamespace);
    // A void element has no inner markup, whatever the options.
    EXPECT_EQ(Std(GetHTMLOf(&img, serializable, false)), "");
}

TEST(XMLSerialization, NamespacesAndPrefixes)
{
    // An element in no namespace inside one with a default namespace.
    Element root("root", "urn:a", "");
    root.AppendChild(core::Ptr<Node>(new Element("child", "", "")));
    // Without xmlns="" the child would inherit urn:a when the output is read back.
    EXPECT_EQ(Xml(&root, true), "<root xmlns=\"urn:a\"><child xmlns=\"\"/></root>");

    // An attribute in a namespace without a declared prefix: its own prefix when free, else ns1, ns2.
    Element element("e", "", "");
    element.SetAttributeNS("a", "1", "p", "urn:p");
    element.SetAttributeNS("b", "2", "", "urn:q");
    element.SetAttributeNS("c", "3", "", "urn:r");
    EXPECT_EQ(Xml(&element, true), "<e xmlns:p=\"urn:p\" p:a=\"1\" xmlns:ns1=\"urn:q\" ns1:b=\"2\" xmlns:ns2=\"urn:r\" ns2:c=\"3\"/>");

    Element menuitem("menuitem", HTMLNamespace);
    // In XML form menuitem closes itself, with a space before the slash, yet in HTML form it gets
    // an end tag.
    EXPECT_EQ(Xml(&menuitem, true), "<menuitem xmlns=\"http://www.w3.org/1999/xhtml\" />");
    EXPECT_EQ(OuterHTML(&menuitem), "<menuitem></menuitem>");
    Element attrs("e", "", "");
    attrs.SetAttribute("t", "a\tb\nc\rd\"<");
    // Tab and line breaks become character references because an XML parser would otherwise
    // normalize them to spaces.
    EXPECT_EQ(Xml(&attrs, true), "<e t=\"a&#9;b&#xA;c&#xD;d&quot;&lt;\"/>");
}

TEST(XMLSerialization, WellFormednessChecks)
{
    struct FailCase
    {
        const char* what;
        core::Ptr<Node> node;
    };
    core::Ptr<Node> emptyDocument(new Document());
    core::Ptr<Node> comment(new Comment("a--b"));
    core::Ptr<Node> trailingDash(new Comment("a-"));
    core::Ptr<Node> xmlTarget(new ProcessingInstruction("XmL", "x"));
    core::Ptr<Node> piEnd(new ProcessingInstruction("t", "a?>b"));
    core::Ptr<Node> badText(new Text("\x01"));
    core::Ptr<Node> colonName(new Element("a:b", "", ""));
    // In order: a document without a root element, a comment holding "--", one whose last dash
    // would run into the closing "-->", the reserved target xml in mixed case, data that would end
    // the instruction early, a control character XML forbids, and a local name with a colon.
    const Node* failing[] = {emptyDocument.Get(), comment.Get(), trailingDash.Get(), xmlTarget.Get(), piEnd.Get(), badText.Get(), colonName.Get()};
    for (const Node* node : failing)
    {
        bool ok = true;
        Xml(node, true, &ok);
        EXPECT_FALSE(ok) << Std(node->NodeName());
        // The same nodes serialize without complaint once the check is off, so the failure above
        // comes from the check alone.
        Xml(node, false, &ok);
        EXPECT_TRUE(ok) << Std(node->NodeName());
    }
    CDATASection cdata("a]]>b");
    bool ok = false;
    EXPECT_EQ(Xml(&cdata, true, &ok), "<![CDATA[a]]>b]]>");
    EXPECT_TRUE(ok);
}
}
