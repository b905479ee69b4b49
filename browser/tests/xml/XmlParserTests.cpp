/*
 * Runs XML text through the parser and compares the error message, its position and the resulting
 * tree with fixed expectations. Most tests go through Parse or ErrorOf, which take text that is
 * already decoded; the encoding tests hand raw bytes to ParseDocument, and the fragment tests
 * parse inside the scope of an existing element. The two kinds of entry fail differently: a
 * document comes back even after an error, with a parsererror element in it, while ParseFragment
 * returns null. The large inputs are there to show that depth, attribute counts and entity
 * expansion stay bounded in cost.
 */
#include "browser/dom/Serialization.h"
#include "browser/xml/XmlParser.h"
#include "core/tests/FnvCollisions.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xml_parser_tests
{
using namespace browser::dom;
using browser::xml::ErrorReport;
using core::test::Std;

namespace
{
    // Returns the document, owned by the caller, whether or not the text was well formed; the
    // outcome is in the report. Pass no report when only the tree matters. The parser gets a view
    // into text, so the string has to live through the call, which a temporary argument does.
    core::Ptr<Document> Parse(const std::string& text, ErrorReport* report = nullptr)
    {
        browser::xml::Parser parser(core::StringView(text.data(), text.data() + text.size()), "");
        return parser.Parse(report);
    }

    // The message of the error that stopped the parse, or an empty string for well-formed text.
    // The document is dropped at once.
    std::string ErrorOf(const std::string& text)
    {
        ErrorReport report;
        Parse(text, &report);
        return Std(report.message);
    }

    // Writes one node and what is below it as XML, which lets a test compare a whole subtree with
    // one string.
    std::string Serialized(const Node* node)
    {
        core::String out;
        SerializeAsXML(node, false, out);
        return Std(out);
    }
}

// A table with one small text for each wording. The messages are compared exactly, so a change of
// wording, quoting or order of checks in the parser shows up here.
TEST(XmlParser, EveryWellFormednessErrorHasItsMessage)
{
    // The text to parse and the message that must come back. A string holds the text because
    // ErrorOf takes one, and it is printed when the case fails.
    struct ErrorCase
    {
        std::string text;
        const char* message;
    };
    // A few rows carry more than a wording. &#x110001; is 1114113, yet the message gives 1114112
    // (0x110000): the value is held just past the last code point. A loop of entities is worded
    // differently in content and in an attribute. '&#60;' turns into '<' when the entity is
    // declared, so using it in an attribute fails. An end tag with another prefix for the same
    // namespace is still a mismatch, because names are compared as written.
    const ErrorCase cases[] = {
        {"<a>\x01</a>", "Char 0x0001 out of allowed range"},
        {"<a>\xEF\xBF\xBE</a>", "Char 0xFFFE out of allowed range"},
        {"<?xml encoding='x'?><a/>", "Malformed declaration expecting version"},
        {"<?xml version '1'?><a/>", "Blank needed here"},
        {"<?xml version=1?><a/>", "String not started expecting ' or \""},
        {"<?xml version='1", "String not closed expecting \" or '"},
        {"<?xml version='1' standalone='maybe'?><a/>", "standalone accepts only 'yes' or 'no'"},
        {"<?xml version='1' x?><a/>", "parsing XML declaration: '?>' expected"},
        {"", "Document is empty"},
        {"  <!-- c -->", "Document is empty"},
        {"x<a/>", "Start tag expected, '<' not found"},
        {"<!DOCTYPE a><!DOCTYPE a><a/>", "A document may have only one doctype"},
        {"<a/>x", "Extra content at the end of the document"},
        {"<a><b>", "Premature end of data in tag b"},
        {"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</a>", "Premature end of data in entity e"},
        {"<a>]]></a>", "Sequence ']]>' not allowed in content"},
        {"<a><![CDATA[x</a>", "CData section not finished"},
        {"<a><!--->", "Comment not terminated"},
        {"<a><!-- a -- b --></a>", "Double hyphen within comment"},
        {"<a><? x?></a>", "xmlParsePI : no target name"},
        {"<a/><?XmL x?>", "XML declaration allowed only at the start of the document"},
        {"<?a:b x?><a/>", "colons are forbidden from PI names"},
        {"<?a!?><a/>", "ParsePI: PI space expected"},
        {"<?a x<a/>", "ParsePI: PI not terminated"},
        {"<a></ >", "xmlParseEndTag: '</' not found"},
        {"<a></a x>", "expected '>'"},
        {"<!DOCTYPE a [<!ENTITY e '</a>'>]><a>&e;</a>", "Unexpected end tag : a"},
        {"<a></b>", "Opening and ending tag mismatch: a and b"},
        // An end tag names the element as its start tag did, prefix and local name together.
        {"<p:a xmlns:p='u'></p:b>", "Opening and ending tag mismatch: p:a and p:b"},
        {"<p:a xmlns:p='u'></q:a>", "Opening and ending tag mismatch: p:a and q:a"},
        {"<p:a xmlns:p='u'></a>", "Opening and ending tag mismatch: p:a and a"},
        {"<p:a xmlns:p='u'></p:ab>", "Opening and ending tag mismatch: p:a and p:ab"},
        {"<p:a xmlns:p='u' xmlns:pp='u'></pp:a>", "Opening and ending tag mismatch: p:a and pp:a"},
        {"<a></p:a>", "Opening and ending tag mismatch: a and p:a"},
        {"<p:a xmlns:p='u'>", "Premature end of data in tag p:a"},
        {"<a>&#xZ;</a>", "xmlParseCharRef: invalid hexadecimal value"},
        {"<a>&#1Z;</a>", "xmlParseCharRef: invalid decimal value"},
        {"<a>&#;</a>", "xmlParseCharRef: invalid value"},
        {"<a>&#0;</a>", "xmlParseCharRef: invalid xmlChar value 0"},
        {"<a>&#x110001;</a>", "xmlParseCharRef: invalid xmlChar value 1114112"},
        {"<1/>", "Start tag expected, '<' not found"},
        {"<a><1/></a>", "StartTag: invalid element name"},
        {"<a b='1'", "Couldn't find end of Start Tag a"},
        {"<a b='1'c='2'/>", "attributes construct error"},
        {"<a =''/>", "error parsing attribute name"},
        {"<a b/>", "Specification mandates value for attribute b"},
        {"<a b='1' b='2'/>", "Attribute b redefined"},
        {"<a xmlns='http://www.w3.org/2000/xmlns/'/>", "xmlns: URI is reserved for a prefix of its own"},
        {"<a xmlns:='u'/>", "Failed to parse QName 'xmlns:'"},
        {"<a xmlns:xmlns='u'/>", "xmlns: the prefix xmlns cannot be declared"},
        {"<a xmlns:xml='u'/>", "xml namespace prefix mapped to wrong URI"},
        {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>", "reuse of the xmlns namespace name is forbidden"},
        {"<a xmlns:p=''/>", "xmlns:p: Empty XML namespace is not allowed"},
        {"<xmlns:a/>", "xmlns: prefix is reserved, as in xmlns:a"},
        {"<p:a/>", "Namespace prefix p on a is not defined"},
        {"<a p:b='1'/>", "Namespace prefix p for b on a is not defined"},
        {"<a xmlns:p='u' xmlns:q='u' p:b='1' q:b='2'/>", "Namespaced Attribute b in 'u' redefined"},
        {"<a xmlns:p='http://www.w3.org/1999/xlink' xmlns:q='http://www.w3.org/1999/xlink' p:b='1' q:b='2'/>",
         "Namespaced Attribute b in 'http://www.w3.org/1999/xlink' redefined"},
        // A repeat after many attributes is still found.
        {"<a xmlns:p='u' xmlns:q='u' p:a='' p:b='' p:c='' p:d='' p:e='' p:f='' p:g='' p:h='' q:e=''/>",
         "Namespaced Attribute e in 'u' redefined"},
        {"<a b=c/>", "AttValue: \" or ' expected"},
        {"<a b='c", "AttValue: ' expected"},
        {"<a b='<'/>", "Unescaped '<' not allowed in attributes values"},
        {"<a b='& '/>", "xmlParseEntityRef: no name"},
        {"<a b='&amp'/>", "EntityRef: expecting ';'"},
        {"<!DOCTYPEa><a/>", "Space required after 'DOCTYPE'"},
        {"<!DOCTYPE 1><a/>", "xmlParseDocTypeDecl : no DOCTYPE name !"},
        {"<!DOCTYPE a PUBLIC'x' 'y'><a/>", "Space required after 'PUBLIC'"},
        {"<!DOCTYPE a PUBLIC 'x''y'><a/>", "Space required after the Public Identifier"},
        {"<!DOCTYPE a SYSTEM'y'><a/>", "Space required after 'SYSTEM'"},
        {"<!DOCTYPE a PUBLIC x><a/>", "PUBLIC, the Public Identifier is missing"},
        {"<!DOCTYPE a SYSTEM x><a/>", "SystemLiteral \" or ' expected"},
        {"<!DOCTYPE a PUBLIC '{' 'y'><a/>", "Unfinished PubidLiteral"},
        {"<!DOCTYPE a SYSTEM 'y", "Unfinished SystemLiteral"},
        {"<!DOCTYPE a x><a/>", "DOCTYPE improperly terminated"},
        {"<!DOCTYPE a [", "DOCTYPE improperly terminated"},
        {"<!DOCTYPE a [% ]><a/>", "PEReference: no name"},
        {"<!DOCTYPE a [%p ]><a/>", "PEReference: expecting ';'"},
        {"<!DOCTYPE a [x]><a/>", "internal error: xmlParseInternalSubset: error detected in Markup declaration"},
        {"<!DOCTYPE a [<!ELEMENT a 'x", "Declaration not terminated"},
        {"<!DOCTYPE a [<!ENTITYe 'x'>]><a/>", "Space required after '<!ENTITY'"},
        {"<!DOCTYPE a [<!ENTITY %e 'x'>]><a/>", "Space required after '%'"},
        {"<!DOCTYPE a [<!ENTITY 1 'x'>]><a/>", "xmlParseEntityDecl: no name"},
        {"<!DOCTYPE a [<!ENTITY a:b 'x'>]><a/>", "colons are forbidden from entities names"},
        {"<!DOCTYPE a [<!ENTITY e'x'>]><a/>", "Space required after the entity name"},
        {"<!DOCTYPE a [<!ENTITY e x>]><a/>", "Entity value required"},
        {"<!DOCTYPE a [<!ENTITY % e SYSTEM 'x' NDATA n>]><a/>", "A parameter entity cannot be unparsed"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x' NDATAn>]><a/>", "Space required after 'NDATA'"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x' NDATA 1>]><a/>", "NDATA: no notation name"},
        {"<!DOCTYPE a [<!ENTITY e 'x' y>]><a/>", "xmlParseEntityDecl: entity not terminated"},
        {"<!DOCTYPE a [<!ENTITY e 'x", "EntityValue: \" or ' expected"},
        {"<!DOCTYPE a [<!ENTITY e '%x;'>]><a/>", "PEReferences forbidden in internal subset"},
        {"<!DOCTYPE a [<!ENTITY e '& '>]><a/>", "EntityRef: no name"},
        {"<a>& </a>", "xmlParseEntityRef: no name"},
        {"<a>&x</a>", "EntityRef: expecting ';'"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x' NDATA n>]><a>&e;</a>", "Entity reference to unparsed entity e"},
        {"<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]><a>&e;</a>", "Detected an entity reference loop: e"},
        {"<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]><a b='&e;'/>", "Detected an entity reference loop or too many entities"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x'>]><a b='&e;'/>", "Attribute references external entity 'e'"},
        {"<!DOCTYPE a [<!ENTITY e '&#60;'>]><a b='&e;'/>", "'<' in entity 'e' is not allowed in attributes values"},
        {"<a>&nbsp;</a>", "Entity 'nbsp' not defined"},
    };
    // EXPECT lets the remaining rows run after a failure, so one run lists all the messages that
    // differ.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

// Checks where errors are reported and what the reader sees: the error block and the content
// parsed before the error.
TEST(XmlParser, ErrorPositionsAndTheErrorBlock)
{
    ErrorReport report;
    core::Ptr<Document> empty = Parse("", &report);
    // Lines and columns count from 1, so an empty text fails at 1, 1.
    EXPECT_EQ(report.line, 1);
    EXPECT_EQ(report.column, 1);
    // With no root element to hold it, the error block becomes the document's only child.
    ASSERT_EQ(empty->children.Count(), 1u);
    EXPECT_EQ(Std(static_cast<Element*>(empty->FirstChild())->localName), "parsererror");

    core::Ptr<Document> mismatch = Parse("<a>\r\n\xC3\xA9t\xC3\xA9</b>", &report);
    EXPECT_EQ(Std(report.message), "Opening and ending tag mismatch: a and b");
    EXPECT_EQ(report.line, 2);
    EXPECT_EQ(report.column, 8);
    Element* a = mismatch->DocumentElement();
    // The error block goes in front of what the root already had, and the text read before the
    // error is kept behind it.
    ASSERT_EQ(a->children.Count(), 2u);
    EXPECT_EQ(Std(static_cast<Element*>(a->FirstChild())->localName), "parsererror");
    EXPECT_EQ(Std(a->LastChild()->TextContent()), "\n\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Std(a->FirstChild()->TextContent()),
              "This page contains the following errors:error on line 2 at column 8: Opening and ending tag mismatch: a and b\n"
              "Below is a rendering of the page up to the first error.");

    // An error inside an entity reports the place after the outermost reference.
    Parse("<!DOCTYPE a [<!ENTITY e '&#0;'>]>\n<a>&e;</a>", &report);
    EXPECT_EQ(Std(report.message), "xmlParseCharRef: invalid xmlChar value 0");
}

TEST(XmlParser, DocumentsNamespacesAndEntities)
{
    ErrorReport report;
    // One document that uses most features together, so the checks below also show that they do
    // not disturb one another. Entity e is declared twice, and by the rules of XML the first
    // declaration binds.
    core::Ptr<Document> document = Parse(
        "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n<?xml-stylesheet href='s'?>"
        "<!DOCTYPE r [<!ENTITY e 'x&#65;<i>y</i>'><!ENTITY e 'ignored'><!ENTITY v 'a&#9;b'>]>"
        "<r xmlns='urn:d' xmlns:p='urn:p' p:at='1' plain='&v;' direct='a&#9;b'><c>t&#x42;&amp;&e;</c><p:q/><![CDATA[<&>]]><!----></r><!--after-->",
        &report);
    EXPECT_TRUE(report.message.IsEmpty()) << Std(report.message);
    EXPECT_EQ(Std(document->contentType), "application/xml");
    Element* root = document->DocumentElement();
    // URIs without an id of their own share OtherNamespace, so the id alone does not identify the
    // namespace and the URI text has to be compared as well.
    EXPECT_EQ(root->namespaceId, OtherNamespace);
    EXPECT_EQ(Std(root->namespaceURI), "urn:d");
    // The XML declaration is not a node, and neither is the line break after it, so the stylesheet
    // instruction comes first.
    EXPECT_EQ(document->children[0]->nodeType, ProcessingInstructionNodeType);
    EXPECT_EQ(document->LastChild()->nodeType, CommentNodeType);
    // Looked up by local name and namespace, without the prefix.
    const Attribute* prefixed = root->FindAttribute("at", OtherNamespace);
    ASSERT_NE(prefixed, nullptr);
    EXPECT_EQ(Std(prefixed->namespaceURI), "urn:p");
    // The reference &#9; is replaced when entity v is declared, so its text holds a real tab. A
    // real tab in an attribute value becomes a space, while a tab written as a reference directly
    // in the value is kept.
    EXPECT_EQ(Std(root->GetAttribute("plain")), "a b");   // entity text is normalised
    EXPECT_EQ(Std(root->GetAttribute("direct")), "a\tb"); // a referenced tab survives
    // The pieces are "t", &#x42; for B, &amp; and the entity text "xA" with its element. The
    // serializer writes the default namespace on c because c is the top of what it is given.
    EXPECT_EQ(Serialized(root->FirstChild()), "<c xmlns=\"urn:d\">tB&amp;xA<i>y</i></c>");
    // The first child is the single text "tB&xA" and the second is the i element from inside the
    // entity.
    EXPECT_EQ(root->FirstChild()->children.Count(), 2u); // text, reference and entity text join
    Element* q = static_cast<Element*>(root->children[1].Get());
    EXPECT_EQ(Std(q->prefix), "p");
    // A CDATA section is an ordinary text node with a flag set, so code that looks for text nodes
    // finds it too.
    EXPECT_EQ(root->children[2]->nodeType, TextNodeType);
    EXPECT_EQ(static_cast<Text*>(root->children[2].Get())->isCDATA, 1);

    // One local name in different namespaces is three attributes.
    document = Parse("<a xmlns:p='u' xmlns:x='http://www.w3.org/1999/xlink' p:b='1' x:b='2' b='3'/>", &report);
    EXPECT_TRUE(report.message.IsEmpty()) << Std(report.message);
    // The two xmlns declarations count as attributes, which makes 2 + 3 = 5.
    EXPECT_EQ(document->DocumentElement()->attributes.Count(), 5u);

    // HTML named references only after an XHTML or MathML public identifier.
    Parse("<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Strict//EN' 'x'><a>&nbsp;&eacute;</a>", &report);
    EXPECT_TRUE(report.message.IsEmpty()) << Std(report.message);

    // Expansion limits: a billion laughs stops at 16 MiB of replacement text.
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 'llllllllllllllllllllllllllllllllllllllll'>";
    // Each entity holds ten references to the one before. l0 is 40 characters, so l5 is 4,000,000
    // and l6 already 40,000,000, past the 16 MiB limit of 16,777,216; l9 would be 40 billion. The
    // parser therefore has to count while it expands, as waiting for the full text would exhaust
    // memory.
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + std::string() + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "'>";
    laughs += "]><a>&l9;</a>";
    EXPECT_EQ(ErrorOf(laughs), "Detected an entity reference loop or too many entities");
}

// The sizes are chosen so that work growing with the square of the input, or recursion by nesting
// depth, would show as a very slow run or a stack overflow.
TEST(XmlParser, DeepAndWideDocumentsStayLinear)
{
    std::string deep;
    // A million elements, each inside the last. Parsing, serializing and destroying the tree all
    // have to cope with this depth without one stack frame per level.
    for (int i = 0; i < 1000000; ++i)
        deep += "<a>";
    for (int i = 0; i < 1000000; ++i)
        deep += "</a>";
    ErrorReport report;
    core::Ptr<Document> document = Parse(deep, &report);
    EXPECT_TRUE(report.message.IsEmpty());
    core::String out;
    EXPECT_TRUE(SerializeAsXML(document.Get(), true, out));
    // The innermost element has no content and is written as <a/>, 4 characters. The other 999,999
    // take 7 each for start and end tag, 6,999,997 in total.
    EXPECT_EQ(out.Length(), 999999u * 7 + 4);
    // Destroys the deep tree here, as a step of the test: releasing a million nested nodes must
    // not overflow the stack either.
    document.Reset();

    std::string wide = "<a";
    // Comparing each name with all earlier ones would take about 5 billion comparisons for 100,000
    // attributes. The repeat of a5 comes at the very end, far from the first one.
    for (int i = 0; i < 100000; ++i)
        wide += " a" + std::to_string(i) + "='1'";
    wide += " a5='2'/>";
    EXPECT_EQ(ErrorOf(wide), "Attribute a5 redefined");

    // 100,000 local names, each in two namespaces, all distinct; then one repeated.
    std::string spaced = "<a xmlns:p='u' xmlns:q='http://www.w3.org/1999/xlink' xmlns:r='u'";
    // The tag is left open so that it can be closed as it is for the well-formed parse and
    // extended with repeats for the failing one.
    for (int i = 0; i < 100000; ++i)
        spaced += " p:a" + std::to_string(i) + "='1' q:a" + std::to_string(i) + "='2'";
    document = Parse(spaced + "/>", &report);
    ASSERT_TRUE(report.message.IsEmpty()) << Std(report.message);
    const Element* root = document->DocumentElement();
    // 200,000 attributes plus the three xmlns declarations. Order is kept, so the last index,
    // 200002, holds q:a99999, the one in the xlink namespace.
    ASSERT_EQ(root->attributes.Count(), 200003u);
    EXPECT_EQ(Std(root->attributes[200002].name), "a99999");
    EXPECT_EQ(root->attributes[200002].namespaceId, XLinkNamespace);
    document.Reset();
    // Both additions repeat a p: name, as r and p stand for the same URI. The first in document
    // order is reported, so the message names a77777 and not a5, and it gives the namespace rather
    // than the prefix.
    EXPECT_EQ(ErrorOf(spaced + " r:a77777='3' r:a5='3'/>"), "Namespaced Attribute a77777 in 'u' redefined");
}

// 2^12 names of one unkeyed (FNV-1a) hash, as a document could prepare them: all taken when
// distinct, and a repeat among them found, as a name and as a namespaced key.
TEST(XmlParser, AttributeNamesOfOneUnkeyedHashAreCheckedForRepeats)
{
    // The expected block count is checked first, since the names below are put together from these
    // blocks.
    const auto blocks = fnv_collisions::CollidingBlocks(12);
    ASSERT_EQ(blocks.size(), 12u);
    std::vector<std::string> names(4096);
    std::string plain = "<a";
    std::string spaced = "<a xmlns:p='u' xmlns:r='u'";
    // Builds one name for each i from 0 to 4095 and puts it into both tags, once plain and once
    // with prefix p. The names have to be distinct; if two were equal, the well-formed parses
    // below would report a redefined attribute.
    for (uint64_t i = 0; i < names.size(); ++i)
    {
        fnv_collisions::AppendName(names[i], blocks, i);
        plain += " " + names[i] + "='1'";
        spaced += " p:" + names[i] + "='1'";
    }
    ErrorReport report;
    core::Ptr<Document> document = Parse(plain + "/>", &report);
    ASSERT_TRUE(report.message.IsEmpty()) << Std(report.message);
    EXPECT_EQ(document->DocumentElement()->attributes.Count(), names.size());
    document = Parse(spaced + "/>", &report);
    ASSERT_TRUE(report.message.IsEmpty()) << Std(report.message);
    // Two more than the names, for the declarations of p and r.
    EXPECT_EQ(document->DocumentElement()->attributes.Count(), names.size() + 2);
    document.Reset();
    // The repeated name comes from the middle of the list and the namespaced one from its end, so
    // a check that looks at just a few colliding entries would miss them. r:name repeats p:name
    // because both prefixes stand for 'u'.
    EXPECT_EQ(ErrorOf(plain + " " + names[2048] + "='2'/>"), "Attribute " + names[2048] + " redefined");
    EXPECT_EQ(ErrorOf(spaced + " r:" + names[4095] + "='2'/>"), "Namespaced Attribute " + names[4095] + " in 'u' redefined");
}

// Prefixes and namespaces of every length reach the attribute whole, through copies of the element
// too (the fuzzer's text, whose xlink namespace of 12 bytes was read past a record's fixed part).
TEST(XmlParser, PrefixesAndNamespacesOfAttributesKeepTheirWholeText)
{
    const std::string text = "<svg hms='h00/svg' xmlns:xlink='http999/xi48'>l id><use xlink:href='0svg' w='48'>\n0%' v-'vg>\n";
    ErrorReport cut;
    // The text ends in the middle of a tag, so it has to fail. Which error comes first is left
    // open; the parse has to finish and report one.
    Parse(text, &cut);
    EXPECT_FALSE(cut.message.IsEmpty());
    // At 300 characters, used as prefix and as the start of the URI, this is far longer than the
    // one-letter names beside it, so both short and long texts are covered in one element.
    const std::string longName(300, 'n');
    ErrorReport report;
    core::Ptr<Document> document = Parse("<a xmlns:p='u' xmlns:" + longName + "='" + longName + "/ns' p:b='1' " + longName + ":c='2'/>", &report);
    ASSERT_TRUE(report.message.IsEmpty()) << Std(report.message);
    const auto& attributes = document->DocumentElement()->attributes;
    // Two declarations and two prefixed attributes, in document order, so indexes 2 and 3 are p:b
    // and the long-named one.
    ASSERT_EQ(attributes.Count(), 4u);
    EXPECT_EQ(Std(attributes[2].prefix.View()), "p");
    EXPECT_EQ(Std(attributes[2].namespaceURI.View()), "u");
    EXPECT_EQ(Std(attributes[3].prefix.View()), longName);
    EXPECT_EQ(Std(attributes[3].namespaceURI.View()), longName + "/ns");
    // name holds just the local part; the prefix is kept in its own field.
    EXPECT_EQ(Std(attributes[3].name.View()), "c");
}

TEST(XmlParser, RepeatsAmongManyAttributesAreTheFirstAndWhereTheyStand)
{
    // Past the first few attributes repeats are looked for when the tag is read or fails; the
    // error must still be the one a check of each attribute in turn meets first, at its place.
    const std::string many = "<a xmlns:p='u' xmlns:x='http://www.w3.org/1999/xlink' xmlns:r='u' "
                             "xmlns:y='http://www.w3.org/1999/xlink' b0='' b1='' b2='' b3='' b4=''";
    // A start tag, the message it must give and the column of the error. Column 0 means that the
    // place is not checked, and an empty message means that the tag is well formed.
    struct Case
    {
        std::string text;
        const char* message;
        int column;
    };
    const Case cases[] = {
        {many + " b5='' b6='' b5='' b2=''/>", "Attribute b5 redefined", 153},
        {many + " b5='' b6='' b5=''\n b2='' =''/>", "Attribute b5 redefined", 153},
        {many + " b7='' =''/>", "error parsing attribute name", 0},
        {many + " b7='' b8='&nbsp;' b7=''/>", "Entity 'nbsp' not defined", 0},
        {many + " p:c='' x:c='' c='' p:d='' y:c=''/>", "Namespaced Attribute c in 'http://www.w3.org/1999/xlink' redefined", 0},
        {many + " p:c='' p:d='' c='' x:c='' r:d='' r:c=''/>", "Namespaced Attribute d in 'u' redefined", 0},
        {many + " p:c='' x:c='' c='' q:c=''/>", "Namespace prefix q for c on a is not defined", 0},
        {many + " p:c='' xmlns:s='u' s:c='' q:c=''/>", "Namespaced Attribute c in 'u' redefined", 0},
        // Declarations past the first few attributes still bind, for the element and the others.
        {many + " b5='' b6='' b7='' b8='' xmlns:s='u' s:c='' p:c=''/>", "Namespaced Attribute c in 'u' redefined", 0},
        {many + " b5='' b6='' b7='' b8='' s:c='' xmlns:s='u'/>", "", 0},
        {"<s:a b0='' b1='' b2='' b3='' b4='' b5='' b6='' b7='' b8='' xmlns:s='u'/>", "", 0},
        {"<a b0='' b1='' b2='' b3='' b4='' b5='' b6='' b7='' b8='' xmlns=''/>", "", 0},
    };
    for (const Case& c : cases)
    {
        ErrorReport report;
        Parse(c.text, &report);
        EXPECT_EQ(Std(report.message), c.message) << c.text;
        if (c.column != 0)
        {
            EXPECT_EQ(report.line, 1) << c.text;
            EXPECT_EQ(report.column, c.column) << c.text;
        }
    }
}

// Covers the step before parsing: choosing an encoding from the byte order mark, the transport
// charset or the declaration, and reporting bytes that do not decode.
TEST(XmlDocuments, EncodingsAndDecodingFailures)
{
    // encoding is the name of the encoding that was used, and it is empty when decoding failed.
    // message is empty on success.
    struct DecodeCase
    {
        std::string bytes;
        const char* contentType;
        const char* message;
        const char* encoding;
    };
    // The UTF-16 row gives its length, 2 bytes of mark and 4 characters of 2 bytes, because a
    // plain literal would end at its first zero byte. A declaration that says utf-16 in
    // single-byte text cannot be true, and the text is read as utf-8. The label ISO-8859-1 stands
    // for windows-1252, as it does in browsers.
    const DecodeCase cases[] = {
        {"<a>\xC3\xA9</a>", "text/xml", "", "utf-8"},
        {"\xEF\xBB\xBF<a/>", "text/xml", "", "utf-8"},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), "text/xml", "", "utf-16le"},
        {"<?xml version='1.0' encoding='windows-1252'?><a>\xE9</a>", "text/xml", "", "windows-1252"},
        {"<?xml version='1.0' encoding='utf-16'?><a/>", "text/xml", "", "utf-8"},
        {"<?xml version='1.0' encoding='bogus'?><a/>", "text/xml", "Unsupported encoding bogus", ""},
        {"<a>\n\xC3</a>", "text/xml", "Input is not proper UTF-8, indicate encoding ! Bytes: 0xC3", ""},
        {"<a>\xC0\x80</a>", "text/xml", "Input is not proper UTF-8, indicate encoding ! Bytes: 0xC0", ""},
        // The transport charset wins over the declaration; an unknown one counts as none.
        {"<?xml version='1.0' encoding='utf-8'?><a>\xE9</a>", "text/xml; charset=\"ISO-8859-1\"", "", "windows-1252"},
        {"<a>\xE9</a>", "text/xml;charset=windows-1252", "", "windows-1252"},
        {"<?xml version='1.0' encoding='windows-1252'?><a>\xE9</a>", "text/xml; charset=nonsense", "", "windows-1252"},
        {"<a>\xE9</a>", "text/xml; charset=nonsense", "Input is not proper UTF-8, indicate encoding ! Bytes: 0xE9", ""},
    };
    for (const DecodeCase& c : cases)
    {
        ErrorReport report;
        core::String encoding;
        // Takes raw bytes with their length instead of a string view, and hands back the encoding
        // through the last argument.
        core::Ptr<Document> document =
            browser::xml::ParseDocument(c.bytes.data(), c.bytes.size(), c.contentType, &report, &encoding);
        EXPECT_EQ(Std(report.message), c.message) << c.bytes;
        EXPECT_EQ(Std(encoding), c.encoding) << c.bytes;
        // The document keeps the bare type without its charset parameter, and it has the type even
        // when decoding failed.
        EXPECT_EQ(Std(document->contentType), "text/xml");
    }
    ErrorReport report;
    browser::xml::ParseDocument("<a>\n\xC3</a>", 9, "text/xml", &report, nullptr);
    EXPECT_EQ(report.line, 2);
    EXPECT_EQ(report.column, 1);
    // Blanks around the equals sign and double quotes are allowed. The 39 is the length of the
    // text without its closing zero.
    EXPECT_EQ(Std(browser::xml::PrescanEncoding("<?xml version='1' encoding = \"koi8-r\"?>", 39)), "koi8-r");
}

// A fragment has no declarations around it, so its prefixes and its default namespace come from
// the context element and that element's ancestors.
TEST(XmlFragments, ParsedInTheScopeOfTheContext)
{
    ErrorReport report;
    // The scope is layered on purpose: x binds p again, and c removes the default namespace. Seen
    // from c, p is therefore 'urn:inner' and a name without a prefix is in no namespace. The
    // document must stay alive while c is used.
    core::Ptr<Document> document = Parse("<r xmlns:p='urn:p' xmlns='urn:d'><p:x xmlns:p='urn:inner'><c xmlns=''/></p:x></r>");
    Element* x = static_cast<Element*>(document->DocumentElement()->FirstChild());
    Element* c = static_cast<Element*>(x->FirstChild());
    core::Ptr<DocumentFragment> fragment = browser::xml::ParseFragment("<p:y/>t<z/>", c, &report);
    ASSERT_TRUE(fragment) << Std(report.message);
    // The elements p:y and z with the text between them: a fragment may have several top-level
    // nodes and bare text.
    ASSERT_EQ(fragment->children.Count(), 3u);
    EXPECT_EQ(Std(static_cast<Element*>(fragment->FirstChild())->namespaceURI), "urn:inner");
    EXPECT_EQ(static_cast<Element*>(fragment->LastChild())->namespaceId, NoNamespace);
    // Empty input is a success with an empty fragment, so a caller can tell it from an error,
    // which gives null.
    EXPECT_TRUE(browser::xml::ParseFragment("", c, &report)->children.IsEmpty());
    EXPECT_FALSE(browser::xml::ParseFragment("a & b", c, &report));
    EXPECT_EQ(Std(report.message), "xmlParseEntityRef: no name");
    Element html("div", HTMLNamespace);
    // The context need not be in a document. Names without a prefix take the HTML namespace from
    // the element itself, though it carries no xmlns attribute, and the report may be null.
    EXPECT_EQ(static_cast<Element*>(browser::xml::ParseFragment("<b/>", &html, nullptr)->FirstChild())->namespaceId, HTMLNamespace);

    // 100,000 top-level children come out whole and in order.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "<b>" + std::to_string(i) + "</b>";
    fragment = browser::xml::ParseFragment(core::StringView(many.data(), many.data() + many.size()), &html, &report);
    ASSERT_TRUE(fragment) << Std(report.message);
    ASSERT_EQ(fragment->children.Count(), 100000u);
    // The number inside each element shows that the order was kept. The parent and sibling links
    // are checked as well, because the nodes must belong to the returned fragment and not to
    // whatever held them during parsing.
    EXPECT_EQ(Std(fragment->children[77777]->TextContent()), "77777");
    EXPECT_EQ(fragment->children[77777]->parent, fragment.Get());
    EXPECT_EQ(fragment->LastChild()->previousSibling, fragment->children[99998].Get());
}
}
