#include "Html5libSupport.h"

#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "core/tests/FnvCollisions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace html_parser_tests
{
using core::test::Std;
using html5libtest::Dump;
using namespace browser::dom;

namespace
{
    std::string ParsedBody(const std::string& html)
    {
        core::Ptr<Document> document =
            browser::HtmlTreeBuilder::ParseDocument(core::StringView(html.data(), html.data() + html.size()), false);
        return Dump(document->Body());
    }

    std::string FragmentOf(const std::string& html, Element* context)
    {
        browser::HtmlTreeBuilder builder;
        core::Ptr<DocumentFragment> fragment = builder.ParseFragment(core::StringView(html.data(), html.data() + html.size()), context);
        return Dump(fragment.Get());
    }

    uint64_t DepthOf(const Node* root)
    {
        uint64_t deepest = 0;
        for (const Node* node = root; node != nullptr; node = node->NextInTree(root))
        {
            uint64_t depth = 0;
            for (const Node* up = node; up != root; up = up->parent)
                ++depth;
            if (depth > deepest)
                deepest = depth;
        }
        return deepest;
    }

    uint64_t NodeCountOf(const Node* root)
    {
        uint64_t count = 0;
        for (const Node* node = root; node != nullptr; node = node->NextInTree(root))
            ++count;
        return count;
    }
}

// The tree builder's tag-name lists: a name is among them only when one listed name equals it
// exactly, whatever names share its first letter, its prefix or its length.
TEST(HtmlParser, TagNamesAreMatchedExactlyAgainstTheirLists)
{
    struct Case
    {
        core::StringView name;
        bool among;
    };
    static const char tAndNul[] = {'t', '\0'};
    static const char nul[] = {'\0'};
    const core::StringView nulOnly(nul, nul + 1);
    const Case cases[] = {
        {"td", true},      {"th", true}, {"tbody", true}, {"t", false},  {"tdx", false},
        {"tb", false},     {"x", false}, {"", false},     {"TD", false}, {"tbodyx", false},
        {core::StringView(tAndNul, tAndNul + 2), false},  {nulOnly, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::IsTagNameAmong(c.name, {"tbody", "td", "th", "template"}), c.among)
            << std::string(c.name.Data(), c.name.Length());
    EXPECT_TRUE(browser::IsTagNameAmong("", {"a", ""}));
    EXPECT_FALSE(browser::IsTagNameAmong(nulOnly, {"a", ""}));
    EXPECT_FALSE(browser::IsTagNameAmong("a", {}));
}

TEST(HtmlParser, TreesOfTheEdgeCases)
{
    struct ParseCase
    {
        const char* html;
        const char* body;
    };
    const ParseCase cases[] = {
        {"a\r\nb\rc", "| \"a\nb\nc\""},
        {"<p>a<b>b<i>c</p>d", "| <p>\n|   \"a\"\n|   <b>\n|     \"b\"\n|     <i>\n|       \"c\"\n| <b>\n|   <i>\n|     \"d\""},
        {"<pre>\n\nx</pre>", "| <pre>\n|   \"\nx\""},
        {"<select><select>", "| <select>"},
        {"<select><input>", "| <select>\n| <input>"},
        {"<select><hr>", "| <select>\n|   <hr>"},
        {"<title>a<b>c</b></title>", ""},
        {"<body></p>", "| <p>"},
        {"<table>x<tr><td>y", "| \"x\"\n| <table>\n|   <tbody>\n|     <tr>\n|       <td>\n|         \"y\""},
        {"<svg xlink:href=a xml:lang=en>", "| <svg svg>\n|   xlink href=\"a\"\n|   xml lang=\"en\""},
        {"<?php echo 1 ?>x", "| \"x\""},
        {"<a href=x href=y>", "| <a>\n|   href=\"x\""},
        // Three formatting elements at most of one kind are reconstructed; the order of the
        // attributes does not make another kind, their values do.
        {"<p><b a=1 c=2><b c=2 a=1><b a=1 c=2><b c=2 a=1></p>x",
         "| <p>\n|   <b>\n|     a=\"1\"\n|     c=\"2\"\n|     <b>\n|       a=\"1\"\n|       c=\"2\"\n"
         "|       <b>\n|         a=\"1\"\n|         c=\"2\"\n|         <b>\n|           a=\"1\"\n|           c=\"2\"\n"
         "| <b>\n|   a=\"1\"\n|   c=\"2\"\n|   <b>\n|     a=\"1\"\n|     c=\"2\"\n"
         "|     <b>\n|       a=\"1\"\n|       c=\"2\"\n|       \"x\""},
        {"<p><i class=1><i class=2><i class=3><i class=1></p>x",
         "| <p>\n|   <i>\n|     class=\"1\"\n|     <i>\n|       class=\"2\"\n|       <i>\n|         class=\"3\"\n"
         "|         <i>\n|           class=\"1\"\n"
         "| <i>\n|   class=\"1\"\n|   <i>\n|     class=\"2\"\n|     <i>\n|       class=\"3\"\n"
         "|       <i>\n|         class=\"1\"\n|         \"x\""},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ParsedBody(c.html), c.body) << c.html;

    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument("<?php echo 1 ?><title>a<b>c</b></title>", false);
    ASSERT_EQ(document->FirstChild()->nodeType, ProcessingInstructionNodeType);
    EXPECT_EQ(Std(static_cast<ProcessingInstruction*>(document->FirstChild())->data), "echo 1 ");
    EXPECT_EQ(Std(document->Title()), "a<b>c</b>");
}

TEST(HtmlParser, TextAndAttributesMoveIntoTheTreeIntact)
{
    // Inserting an element takes the token's attributes, so what is asked of the token after the
    // insertion must be asked before it; text without NULs goes into the tree as it was read.
    struct ParseCase
    {
        std::string html;
        const char* document;
    };
    const ParseCase cases[] = {
        {"<input type=HIDDEN><frameset>", "| <html>\n|   <head>\n|   <frameset>"},
        {"<input type=text><frameset>", "| <html>\n|   <head>\n|   <body>\n|     <input>\n|       type=\"text\""},
        {std::string("a\0b<p>\0</p>c", 12), "| <html>\n|   <head>\n|   <body>\n|     \"ab\"\n|     <p>\n|     \"c\""},
        {"<table>x<tr><td>y</td></tr>z</table>w",
         "| <html>\n|   <head>\n|   <body>\n|     \"xz\"\n|     <table>\n|       <tbody>\n|         <tr>\n|           <td>\n|             \"y\"\n|     \"w\""},
        {"<textarea>\nab</textarea><p title='t&amp;u' id=i>v",
         "| <html>\n|   <head>\n|   <body>\n|     <textarea>\n|       \"ab\"\n|     <p>\n|       id=\"i\"\n|       title=\"t&u\"\n|       \"v\""},
    };
    for (const ParseCase& c : cases)
    {
        core::Ptr<Document> document =
            browser::HtmlTreeBuilder::ParseDocument(core::StringView(c.html.data(), c.html.data() + c.html.size()), false);
        EXPECT_EQ(Dump(document.Get()), c.document) << c.html;
    }
}

TEST(HtmlParser, ParsedNodesOutliveTheirDocument)
{
    // A parsed element owns the attribute list and text storage it took from the tokens: taken out
    // of its document, it keeps them after that document is gone, and moves into another one.
    core::Ptr<Document> first = browser::HtmlTreeBuilder::ParseDocument(
        "<p id=kept title='a long attribute value, longer than any inline string'>long text, read in one run<b>x</b>", false);
    Node* paragraph = first->Body()->FirstChild();
    core::Ptr<Node> kept = paragraph->parent->RemoveChild(paragraph);
    first.Reset();
    core::Ptr<Document> second = browser::HtmlTreeBuilder::ParseDocument("<p>other", false);
    second->Body()->AppendChild(static_cast<core::Ptr<Node>&&>(kept));
    EXPECT_EQ(Dump(second->Body()), "| <p>\n|   \"other\"\n| <p>\n|   id=\"kept\"\n|   title=\"a long attribute value, longer than any inline "
                                    "string\"\n|   \"long text, read in one run\"\n|   <b>\n|     \"x\"");
    Node* moved = second->Body()->LastChild();
    core::Ptr<Node> again = second->Body()->RemoveChild(moved);
    second->Body()->InsertBefore(static_cast<core::Ptr<Node>&&>(again), second->Body()->FirstChild());
    EXPECT_EQ(Std(static_cast<const Element*>(second->Body()->FirstChild())->Id()), "kept");
}

TEST(HtmlParser, ParagraphsCloseAtAnyDepth)
{
    // Every block start tag asks whether a p is open in button scope; the answer must stay right
    // when the stack is deep and when elements leave it out of order.
    std::string html;
    for (int i = 0; i < 20000; ++i)
        html += "<div><p>x";
    core::Ptr<Document> document =
        browser::HtmlTreeBuilder::ParseDocument(core::StringView(html.data(), html.data() + html.size()), false);
    uint64_t paragraphs = 0;
    for (const Node* node = document.Get(); node != nullptr; node = node->NextInTree(document.Get()))
        if (IsElement(node) && static_cast<const Element*>(node)->IsHTML("p"))
        {
            ++paragraphs;
            for (const Node* up = node->parent; up != nullptr; up = up->parent)
                ASSERT_FALSE(IsElement(up) && static_cast<const Element*>(up)->IsHTML("p")) << "a p inside a p";
        }
    EXPECT_EQ(paragraphs, 20000u);

    // A p reopened with its formatting element after the adoption agency ran, then closed by a div.
    EXPECT_EQ(ParsedBody("<div><p>x<b><p>y</b>z<div>w"),
              "| <div>\n|   <p>\n|     \"x\"\n|     <b>\n|   <p>\n|     <b>\n|       \"y\"\n|     \"z\"\n|   <div>\n|     \"w\"");
    EXPECT_EQ(ParsedBody("<p>a<button><div>b</div></button><div>c"),
              "| <p>\n|   \"a\"\n|   <button>\n|     <div>\n|       \"b\"\n| <div>\n|   \"c\"");
}

TEST(HtmlParser, QuirksModesFromTheDoctype)
{
    struct ModeCase
    {
        const char* html;
        uint8_t mode;
    };
    const ModeCase cases[] = {
        {"<p>", Document::Quirks},
        {"<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN'>", Document::Quirks},
        {"<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN' 'x'>", Document::LimitedQuirks},
        {"<!DOCTYPE html>", Document::NoQuirks},
    };
    for (const ModeCase& c : cases)
        EXPECT_EQ(browser::HtmlTreeBuilder::ParseDocument(c.html, false)->mode, c.mode) << c.html;
    EXPECT_EQ(ParsedBody("<p><table>"), "| <p>\n|   <table>");
    EXPECT_EQ(ParsedBody("<!DOCTYPE html><p><table>"), "| <p>\n| <table>");
}

TEST(HtmlParser, DeclarativeShadowRootsAndFragments)
{
    const char* html = "<div><template shadowrootmode=open><slot></slot></template><span>a</span></div>";
    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(html, false);
    Element* div = static_cast<Element*>(document->Body()->FirstChild());
    ASSERT_TRUE(div->shadowRoot);
    EXPECT_EQ(div->shadowRoot->declarative, 1);
    EXPECT_EQ(Dump(div), "| <span>\n|   \"a\"");
    Element* slot = static_cast<Element*>(div->shadowRoot->FirstChild());
    ASSERT_TRUE(slot->SlotRecord());
    ASSERT_EQ(slot->SlotRecord()->assignedNodes.Count(), 1u);
    EXPECT_EQ(slot->SlotRecord()->assignedNodes[0], div->FirstChild());

    // Through a fragment parse (no declarative roots), in the head, with a bad mode or a second
    // template: ordinary templates.
    Element body("body", HTMLNamespace);
    EXPECT_EQ(FragmentOf(html, &body), "| <div>\n|   <template>\n|     shadowrootmode=\"open\"\n|     content\n|       <slot>\n|   <span>\n|     \"a\"");
    EXPECT_FALSE(static_cast<Element*>(browser::HtmlTreeBuilder::ParseDocument("<div><template shadowrootmode=other></template></div>", false)
                                           ->Body()->FirstChild())->shadowRoot);
    core::Ptr<Document> twice = browser::HtmlTreeBuilder::ParseDocument(
        "<div><template shadowrootmode=OPEN></template><template shadowrootmode=open></template></div>", false);
    Element* host = static_cast<Element*>(twice->Body()->FirstChild());
    EXPECT_TRUE(host->shadowRoot);
    EXPECT_EQ(host->children.Count(), 1u);

    Element textarea("textarea", HTMLNamespace);
    EXPECT_EQ(FragmentOf("a</textarea>b", &textarea), "| \"a</textarea>b\"");
    Element svg("svg", SVGNamespace);
    EXPECT_EQ(FragmentOf("<g/>", &svg), "| <svg g>");
    // A form start tag inside a template context under a form is still inserted.
    Element form("form", HTMLNamespace);
    core::Ptr<Node> tmpl(new Element("template", HTMLNamespace));
    Element* templateElement = static_cast<Element*>(form.AppendChild(static_cast<core::Ptr<Node>&&>(tmpl)));
    EXPECT_EQ(FragmentOf("<form></form>", templateElement), "| <form>");
}

TEST(HtmlParser, SelectedContentMirrorsTheSelectedOption)
{
    EXPECT_EQ(ParsedBody("<select><button><selectedcontent></selectedcontent></button><option>A<option selected>B</select>"),
              "| <select>\n|   <button>\n|     <selectedcontent>\n|       \"B\"\n|   <option>\n|     \"A\"\n|   <option>\n|     selected=\"\"\n|     \"B\"");
    EXPECT_EQ(ParsedBody("<select multiple><button><selectedcontent></selectedcontent></button><option>A</select>"),
              "| <select>\n|   multiple=\"\"\n|   <button>\n|     <selectedcontent>\n|   <option>\n|     \"A\"");
    EXPECT_EQ(ParsedBody("<select size=2><button><selectedcontent></selectedcontent></button><option>A</select>"),
              "| <select>\n|   size=\"2\"\n|   <button>\n|     <selectedcontent>\n|   <option>\n|     \"A\"");
    EXPECT_EQ(ParsedBody("<select size=+1><button><selectedcontent></selectedcontent></button><option>A</select>"),
              "| <select>\n|   size=\"+1\"\n|   <button>\n|     <selectedcontent>\n|       \"A\"\n|   <option>\n|     \"A\"");
}

// Emptying selectedcontent for the selected option takes out open elements (the option itself among
// them) that the builder still inserts into or pops: they live on detached, what goes into them
// leaves the tree, and the adoption agency may take one back. Destroying them left the builder
// writing into freed nodes (found by the fuzzers; the first case is their input, minimised), which
// shows under the fuzzing build's sanitizers, where these inputs also run; here the trees are checked.
TEST(HtmlParser, OpenElementsTheSelectedContentMirrorTakesOutLiveOn)
{
    struct ParseCase
    {
        std::string html;
        const char* body;
    };
    const ParseCase cases[] = {
        {std::string("<select><selectedcontent><n'\0\0><option><option>", 47), "| <select>\n|   <selectedcontent>"},
        {"<select><selectedcontent><div><option></option>x</select>y", "| <select>\n|   <selectedcontent>\n| \"y\""},
        {"<select><selectedcontent><option>X</option>Y</select>", "| <select>\n|   <selectedcontent>\n|     \"XY\""},
        {"<select><selectedcontent><i><option>A<option>B</select>", "| <select>\n|   <selectedcontent>\n|     \"A\""},
        {"<select><b><selectedcontent><div><option></option></b>x",
         "| <select>\n|   <b>\n|     <selectedcontent>\n|   <div>\n|     <b>\n|       <option>\n|     \"x\""},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ParsedBody(c.html), c.body) << c.html;
    // A frameset replaces the body while elements of it are still open, and they are popped after.
    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument("<div><option><b><frameset>", false);
    EXPECT_EQ(Dump(document.Get()), "| <html>\n|   <head>\n|   <frameset>");
}

// The mirror keeps only the nodes the parse made, which the builder may still name; its own earlier
// copies go when the next selected option replaces them, or every option's content would be kept
// twice for the builder's life.
TEST(HtmlParser, TheSelectedContentMirrorKeepsWhatTheParseMadeOnly)
{
    struct KeptCase
    {
        const char* html;
        uint64_t kept;
    };
    const KeptCase cases[] = {
        // The div and the option in it, and the text the parse goes on inserting into the open div.
        {"<select><selectedcontent><div><option></option>x</select>y", 3},
        {"<select><button><selectedcontent></selectedcontent></button><option selected>a<div>b</div></option>"
         "<option selected>c<div>d</div></option><option selected>e</option></select>",
         0},
        // Options the parse puts into an open selectedcontent, beside the copies, are kept with
        // them (the first option and its text, the copy "ab", the second option and its text).
        {"<select><selectedcontent><option selected>a</option>b<option selected>c</option></select>", 5},
        // Nested options: only the outermost is the select's own and mirrors.
        {"<select><button><selectedcontent></selectedcontent></button><option selected><div><option selected><div>"
         "<option selected><div></select>",
         0},
    };
    for (const KeptCase& c : cases)
    {
        browser::HtmlTreeBuilder builder;
        builder.SetInput(c.html, nullptr);
        builder.Run();
        builder.Finish();
        EXPECT_EQ(builder.KeptDetachedNodeCount(), c.kept) << c.html;
    }
}

// The list of active formatting elements keeps at most three entries of one kind however many
// kinds came before: the counts of how often each kind entered hold across the growth of their
// table. After the paragraph closes, every entry left in the list is reconstructed, in order.
TEST(HtmlParser, FormattingElementsOfOneKindStayThreeAmongManyKinds)
{
    struct Case
    {
        int kinds;                // distinct <b class=dN> entered
        std::vector<int> repeats; // where an <i class=k> comes among them
    };
    const Case cases[] = {
        {300, {0, 100, 200, 250, 299}},
        {400, {0, 1, 2, 3, 390}},
        {300, {5, 60, 299}},
        {450, {0, 63, 64, 127, 128, 255, 256, 449}},
        // Just within the depth limit: every entry is still rebuilt, nested.
        {505, {0, 250, 504}},
    };
    for (const Case& c : cases)
    {
        std::string html = "<p>";
        std::vector<std::string> entered;
        for (int k = 0; k < c.kinds; ++k)
        {
            for (const int at : c.repeats)
                if (at == k)
                {
                    html += "<i class=k>";
                    entered.push_back("i k");
                }
            html += "<b class=d" + std::to_string(k) + ">";
            entered.push_back("b d" + std::to_string(k));
        }
        html += "</p>x";
        // All but the last three <i> entries were pushed out of the list by later ones.
        std::vector<std::string> expected;
        uint64_t repeatsToDrop = c.repeats.size() > 3 ? c.repeats.size() - 3 : 0;
        for (const std::string& entry : entered)
        {
            if (entry == "i k" && repeatsToDrop != 0)
            {
                --repeatsToDrop;
                continue;
            }
            expected.push_back(entry);
        }

        core::Ptr<Document> document =
            browser::HtmlTreeBuilder::ParseDocument(core::StringView(html.data(), html.data() + html.size()), false);
        std::vector<std::string> reconstructed;
        for (const Node* node = document->Body()->LastChild(); node != nullptr && IsElement(node); node = node->FirstChild())
        {
            const Element* element = static_cast<const Element*>(node);
            reconstructed.push_back(Std(element->localName) + " " + Std(element->GetAttribute("class")));
        }
        EXPECT_EQ(reconstructed, expected) << c.kinds << " kinds, " << c.repeats.size() << " repeats";
    }
}

TEST(HtmlParser, RepeatedAttributesKeepTheFirstInOrder)
{
    // Past the first few attributes, a tag's names are looked up in a table that grows with them:
    // the outcome must be the same, whichever side of that line a repeat falls, and however many
    // times the table has grown before it.
    struct Case
    {
        std::string tag;
        std::string kept;
    };
    std::string wideTag = "<p", wideKept;
    for (int i = 0; i < 300; ++i)
    {
        wideTag += " n" + std::to_string(i) + "=" + std::to_string(i);
        wideKept += (i == 0 ? "n" : " n") + std::to_string(i) + "=" + std::to_string(i);
    }
    wideTag += " n0=x N150=x n299=x n7=x n8=x n300=300 n300=x>";
    wideKept += " n300=300";
    const Case cases[] = {
        {"<p a=1 b=2 a=3>", "a=1 b=2"},
        {"<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 a=9>", "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8"},
        {"<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 a=10 j=11 i=12 A=13 j=14>",
         "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=11"},
        {"<p a=1 a=2 a=3 a=4 a=5 a=6 a=7 a=8 a=9 a=10 b=11 a=12>", "a=1 b=11"},
        {"<p b=1 c=2 d=3 e=4 f=5 g=6 h=7 i=8 j=9 k=10 l=11 m=12>", "b=1 c=2 d=3 e=4 f=5 g=6 h=7 i=8 j=9 k=10 l=11 m=12"},
        // Past the first few a name is looked up a few attributes after it was read, and the last
        // ones when the tag ends: repeats among those still waiting, at and past that distance,
        // and at the tag's end, self-closing or not.
        {"<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 x=1 y=2 x=3 y=4 y=5>", "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 x=1 y=2"},
        {"<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11 l=12 m=13 n=14 o=15 p=16 q=17 i=18 q=19 j=20 a=21 q=22/>",
         "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11 l=12 m=13 n=14 o=15 p=16 q=17"},
        {"<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11 l=12 m=13 n=14 o=15 p=16 q=17 r=18 s=19 t=20 u=21 v=22 w=23 "
         "k=24 l=25 m=26 n=27 o=28 p=29 q=30 r=31 z=32 s=33>",
         "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11 l=12 m=13 n=14 o=15 p=16 q=17 r=18 s=19 t=20 u=21 v=22 w=23 z=32"},
        // An end tag's attributes are dropped whole.
        {"<p></p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 a=10><p x=1>", "x=1"},
        {wideTag, wideKept},
        // A tag after the wide one, its names in another order, finds only its own.
        {wideTag + "<p n1=a n0=b n2=c n3=d n4=e n5=f n6=g n7=h n8=i n9=j n1=k n0=l n299=m>",
         "n1=a n0=b n2=c n3=d n4=e n5=f n6=g n7=h n8=i n9=j n299=m"},
    };
    for (const Case& c : cases)
    {
        const std::string html = c.tag;
        core::Ptr<Document> document =
            browser::HtmlTreeBuilder::ParseDocument(core::StringView(html.data(), html.data() + html.size()), false);
        const Element* p = static_cast<const Element*>(document->Body()->LastChild());
        std::string kept;
        for (const Attribute& attribute : p->attributes)
            kept += (kept.empty() ? "" : " ") + Std(attribute.name) + "=" + Std(attribute.value);
        EXPECT_EQ(kept, c.kept) << c.tag;
    }
}

// 2^12 names of one unkeyed (FNV-1a) hash, as a page could prepare them, in one tag, then repeats of
// the first, one of the first few, a middle and the last one: each is kept once, the first, in order.
TEST(HtmlParser, AttributeNamesOfOneUnkeyedHashKeepTheFirstInOrder)
{
    const auto blocks = fnv_collisions::CollidingBlocks(12);
    ASSERT_EQ(blocks.size(), 12u);
    std::vector<std::string> names(4096);
    std::string html = "<p";
    for (uint64_t i = 0; i < names.size(); ++i)
    {
        fnv_collisions::AppendName(names[i], blocks, i);
        html += " " + names[i] + "=" + std::to_string(i);
    }
    for (const uint64_t again : {0, 3, 2048, 4095})
        html += " " + names[again] + "=again";
    html += " tail=end>";
    core::Ptr<Document> document =
        browser::HtmlTreeBuilder::ParseDocument(core::StringView(html.data(), html.data() + html.size()), false);
    const Element* p = static_cast<const Element*>(document->Body()->FirstChild());
    ASSERT_EQ(p->attributes.Count(), names.size() + 1);
    for (uint64_t i = 0; i < names.size(); ++i)
        if (Std(p->attributes[i].name) != names[i] || Std(p->attributes[i].value) != std::to_string(i))
        {
            ADD_FAILURE() << "attribute " << i << " is " << Std(p->attributes[i].name) << "=" << Std(p->attributes[i].value);
            break;
        }
    EXPECT_EQ(Std(p->attributes[names.size()].name) + "=" + Std(p->attributes[names.size()].value), "tail=end");
}

namespace
{
    // Records the insertions reported, as "parent child".
    class InsertionRecorder : public StyleTracker
    {
    public:
        std::vector<std::string> reports;

        void AttributeChanged(Element*, core::StringView, bool, core::StringView) override {}
        void ChildInserted(Node* parent, Node* child) override
        {
            reports.push_back(Std(parent->NodeName()) + " " + Std(child->NodeName()));
        }
        void ChildRemoved(Node*, Node*) override {}
        void TextChanged(Text*) override {}
        void DataChanged(Node*, uint64_t, uint64_t) override {}
        void StateChanged(Element*) override {}
        void FocusChanged(Element*, Element*) override {}
        void HoverChanged(Element*, Element*) override {}
        void ShadowTreeChanged(Element*) override {}
        void RestyleAll() override {}
    };
}

TEST(HtmlParser, WrittenNodesAreReportedOnlyWhileTheirParentIsInTheDocument)
{
    Document document;
    InsertionRecorder tracker;
    document.styleTracker = &tracker;
    browser::HtmlTreeBuilder builder;
    builder.BeginWriting(&document);
    builder.Write("<div><p>");
    Element* p = FirstDescendantElementNamed(&document, "p");
    ASSERT_NE(p, nullptr);
    Node* div = p->parent;
    EXPECT_EQ(tracker.reports.back(), "div p");

    // A script takes the div, with the open p, out of the document: what the parse puts into the
    // p now is neither counted nor reported, however deep it goes.
    Node* body = div->parent;
    core::Ptr<Node> taken = body->RemoveChild(div);
    tracker.reports.clear();
    const uint64_t count = document.mutationCount;
    builder.Write("<span><b>x");
    EXPECT_TRUE(tracker.reports.empty());
    EXPECT_EQ(document.mutationCount, count);
    EXPECT_EQ(Dump(div), "| <p>\n|   <span>\n|     <b>\n|       \"x\"");

    // Put back, the same open elements take reported children again.
    body->AppendChild(static_cast<core::Ptr<Node>&&>(taken));
    builder.Write("<i></i><u>");
    EXPECT_EQ(tracker.reports, (std::vector<std::string>{"body div", "b i", "b u"}));
    builder.CloseInput();
    document.styleTracker = nullptr;
}

// Three entries of one kind stay in the list, the kind being that of the start tag each was made
// for: a script that renames the class of the first of four <b class=x> between writes does not
// keep it from being pushed out by the fourth.
TEST(HtmlParser, FormattingElementsKeepTheKindTheyWerePushedWith)
{
    Document document;
    browser::HtmlTreeBuilder builder;
    builder.BeginWriting(&document);
    builder.Write("<p><b class=x>");
    Element* first = FirstDescendantElementNamed(&document, "b");
    ASSERT_NE(first, nullptr);
    first->SetAttribute("class", "y");
    builder.Write("<b class=x><b class=x><b class=x></p>x");
    builder.CloseInput();
    std::vector<std::string> reconstructed;
    for (const Node* node = document.Body()->LastChild(); node != nullptr && IsElement(node); node = node->FirstChild())
    {
        const Element* element = static_cast<const Element*>(node);
        reconstructed.push_back(Std(element->localName) + " " + Std(element->GetAttribute("class")));
    }
    EXPECT_EQ(reconstructed, (std::vector<std::string>{"b x", "b x", "b x"}));
}

// A document deep past the depth limit with only a few formatting elements to reconstruct rebuilds
// every one of them: each at the limit, closed by the next, the last holding the text. A later end
// tag finds the rest still in the list and rebuilds them again.
TEST(HtmlParser, FewFormattingElementsAreRebuiltWholePastTheDepthLimit)
{
    using browser::HtmlTreeBuilder;
    using html5libtest::Indent;
    for (const int divs : {511, 600})
    {
        std::string html = "<p><b><i><u></p>";
        for (int i = 0; i < divs; ++i)
            html += "<div>";
        html += "x</u>y";
        // The divs nest down to the limit (html and body above them); the rest go into the deepest.
        const int nested = static_cast<int>(HtmlTreeBuilder::MaxElementDepth) - 2;
        std::string expected = Indent(0) + "<p>\n" + Indent(1) + "<b>\n" + Indent(2) + "<i>\n" + Indent(3) + "<u>\n";
        for (int i = 0; i < nested; ++i)
            expected += Indent(i) + "<div>\n";
        for (int i = nested; i < divs; ++i)
            expected += Indent(nested) + "<div>\n";
        expected += Indent(nested) + "<b>\n" + Indent(nested) + "<i>\n" + Indent(nested) + "<u>\n" + Indent(nested + 1) + "\"x\"\n";
        expected += Indent(nested) + "<b>\n" + Indent(nested) + "<i>\n" + Indent(nested + 1) + "\"y\"";
        EXPECT_EQ(ParsedBody(html), expected) << divs << " divs";
    }
}

TEST(HtmlParser, HostileInputStaysBoundedAndLinear)
{
    // Deep nesting stops at the depth limit.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    core::Ptr<Document> document = browser::HtmlTreeBuilder::ParseDocument(core::StringView(deep.data(), deep.data() + deep.size()), false);
    EXPECT_LE(DepthOf(document.Get()), browser::HtmlTreeBuilder::MaxElementDepth + 2);
    document.Reset();

    // One tag with 100,000 attributes, every name twice: the first of each wins.
    std::string many = "<p";
    for (int i = 0; i < 100000; ++i)
        many += " a" + std::to_string(i) + "=1";
    for (int i = 0; i < 100000; ++i)
        many += " a" + std::to_string(i) + "=2";
    many += ">";
    document = browser::HtmlTreeBuilder::ParseDocument(core::StringView(many.data(), many.data() + many.size()), false);
    const Element* p = static_cast<const Element*>(document->Body()->FirstChild());
    ASSERT_EQ(p->attributes.Count(), 100000u);
    for (uint64_t i = 0; i < p->attributes.Count(); ++i)
        if (Std(p->attributes[i].name) != "a" + std::to_string(i) || Std(p->attributes[i].value) != "1")
            ADD_FAILURE() << "attribute " << i << " is " << Std(p->attributes[i].name) << "=" << Std(p->attributes[i].value);

    // 100,000 formatting elements, each of its own kind: each push compared itself with every
    // earlier entry of the list of active formatting elements, which never shrank.
    std::string formatting = "<p>";
    for (int i = 0; i < 100000; ++i)
        formatting += "<b class=c" + std::to_string(i) + ">";
    formatting += "</p>x";
    document = browser::HtmlTreeBuilder::ParseDocument(core::StringView(formatting.data(), formatting.data() + formatting.size()), false);
    EXPECT_LE(DepthOf(document.Get()), browser::HtmlTreeBuilder::MaxElementDepth * 2 + 4);
    EXPECT_EQ(Std(document->Body()->TextContent()), "x");
    document.Reset();

    // 3,000 formatting elements of distinct kinds, then 3,000 empty a elements. The depth limit
    // closed the formatting elements but they stayed in the list, so each a rebuilt every one of
    // them (about 7,500,000 nodes) and walked them all for an earlier a; now the list keeps at most
    // twice MaxElementDepth of them, a reconstruction of more than MaxElementDepth drops those the
    // limit would close at once, and each a rebuilds only the one the a before it closed: about
    // 9,000 nodes in all. Capping the list without that drop still leaves about 2,900,000.
    std::string bomb;
    for (int i = 0; i < 3000; ++i)
        bomb += "<b class=c" + std::to_string(i) + ">";
    for (int i = 0; i < 3000; ++i)
        bomb += "<a></a>";
    document = browser::HtmlTreeBuilder::ParseDocument(core::StringView(bomb.data(), bomb.data() + bomb.size()), false);
    EXPECT_LE(NodeCountOf(document.Get()), 4u * 3000);
    EXPECT_LE(DepthOf(document.Get()), browser::HtmlTreeBuilder::MaxElementDepth + 2);
    document.Reset();

    // A select with 100,000 options and a selectedcontent element.
    std::string options = "<select><button><selectedcontent></selectedcontent></button>";
    for (int i = 0; i < 100000; ++i)
        options += "<option>o" + std::to_string(i);
    options += "</select>";
    document = browser::HtmlTreeBuilder::ParseDocument(core::StringView(options.data(), options.data() + options.size()), false);
    const Element* selectedContent = FirstDescendantElementNamed(document.Get(), "selectedcontent");
    ASSERT_NE(selectedContent, nullptr);
    EXPECT_EQ(Std(selectedContent->TextContent()), "o0");

    // A 5 MB text node and attribute value, written with references and NULs between runs.
    std::string big = "<p title='";
    for (int i = 0; i < 500000; ++i)
        big += "abcd&amp;e";
    big += "'>";
    for (int i = 0; i < 500000; ++i)
        big += "abc&lt;\n<b></b>";
    document = browser::HtmlTreeBuilder::ParseDocument(core::StringView(big.data(), big.data() + big.size()), false);
    EXPECT_EQ(document->Body()->FirstChild()->children.Count(), 1000000u);
    EXPECT_EQ(static_cast<const Element*>(document->Body()->FirstChild())->GetAttribute("title").Length(), 3000000u);
    document.Reset();

    // A furthest block of 100,000 children: the adoption agency moves them all under the fresh
    // formatting element, in order.
    std::string adopted = "<a><div>";
    for (int i = 0; i < 100000; ++i)
        adopted += "<i>" + std::to_string(i) + "</i>";
    adopted += "</a>";
    document = browser::HtmlTreeBuilder::ParseDocument(core::StringView(adopted.data(), adopted.data() + adopted.size()), false);
    const Node* block = document->Body()->LastChild();
    ASSERT_TRUE(IsElement(block) && Std(static_cast<const Element*>(block)->localName) == "div");
    ASSERT_EQ(block->children.Count(), 1u);
    const Node* fresh = block->FirstChild();
    ASSERT_EQ(fresh->children.Count(), 100000u);
    EXPECT_EQ(Std(fresh->FirstChild()->TextContent()), "0");
    EXPECT_EQ(Std(fresh->LastChild()->TextContent()), "99999");
    EXPECT_EQ(fresh->LastChild()->previousSibling, fresh->children[99998].Get());
    EXPECT_EQ(fresh->LastChild()->parent, fresh);
    document.Reset();

    // A fragment of 100,000 top-level children comes out whole and in order.
    std::string rows;
    for (int i = 0; i < 100000; ++i)
        rows += "<p>" + std::to_string(i) + "</p>";
    core::Ptr<Element> context(new Element("div", HTMLNamespace));
    browser::HtmlTreeBuilder builder;
    core::Ptr<DocumentFragment> fragment = builder.ParseFragment(core::StringView(rows.data(), rows.data() + rows.size()), context.Get());
    ASSERT_EQ(fragment->children.Count(), 100000u);
    EXPECT_EQ(Std(fragment->children[54321]->TextContent()), "54321");
    EXPECT_EQ(fragment->children[54321]->parent, fragment.Get());
    EXPECT_EQ(fragment->children[54321]->nextSibling, fragment->children[54322].Get());
}

// A document parsed as its text arrives builds the tree the whole text builds, wherever the pieces
// split it (inside tags, character references, a CR LF pair, script and table text), and pauses at
// no script; the tokenizer holds only what it has not read yet, so a long document fed in pieces
// keeps a few pieces' worth of input however long it grows.
TEST(HtmlParser, AStreamedDocumentIsTheWholeDocumentAndHoldsLittleInput)
{
    using browser::HtmlTreeBuilder;
    const std::string text =
        "<!DOCTYPE html><html><head><title>T &amp; t</title><script>if (a < b) document.write('<p>x</p>');</script>"
        "</head><body><table><tr><td>cell &notin; &#x41;\r\nline</td></tr> text in table</table>"
        "<p class=a id='b'>para<b>bold<i>both</b>italic</i></p><!-- comment --><svg><circle r=1/></svg>"
        "<textarea>\r\n keep</textarea><select><option>o</select><script>cut off";
    const core::Ptr<Document> whole = HtmlTreeBuilder::ParseDocument(core::StringView(text.data(), text.data() + text.size()), true);
    const std::string expected = Dump(whole.Get());
    for (const size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)})
    {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        HtmlTreeBuilder builder;
        builder.scripting = true;
        builder.BeginStreaming();
        for (size_t at = 0; at < text.size(); at += piece)
        {
            const size_t count = std::min(piece, text.size() - at);
            builder.Write(core::StringView(text.data() + at, text.data() + at + count));
            EXPECT_EQ(builder.TakeScriptToRun(), nullptr);
        }
        builder.CloseInput();
        EXPECT_TRUE(builder.IsFinished());
        const core::Ptr<Document> streamed = builder.TakeDocument();
        ASSERT_TRUE(streamed);
        EXPECT_EQ(Dump(streamed.Get()), expected);
        // The script cut off by the end is left as the whole parse leaves it.
        const Element* last = nullptr;
        for (const Node* node = streamed.Get(); node != nullptr; node = node->NextInTree(streamed.Get()))
            if (IsElement(node) && static_cast<const Element*>(node)->IsHTML("script"))
                last = static_cast<const Element*>(node);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->alreadyStarted, 0);
    }

    HtmlTreeBuilder builder;
    builder.BeginStreaming();
    const std::string line = "<p>a paragraph of a document that keeps coming &amp; coming</p>\n";
    std::string piece;
    while (piece.size() < 4096)
        piece += line;
    constexpr int Pieces = 2000;
    uint64_t held = 0;
    for (int i = 0; i < Pieces; ++i)
    {
        builder.Write(core::StringView(piece.data(), piece.data() + piece.size()));
        held = std::max(held, builder.HeldInputBytes());
    }
    builder.CloseInput();
    EXPECT_LT(held, 4 * piece.size()) << "of " << Pieces * piece.size() << " bytes written";
    const core::Ptr<Document> document = builder.TakeDocument();
    uint64_t paragraphs = 0;
    for (const Node* node = document.Get(); node != nullptr; node = node->NextInTree(document.Get()))
        if (IsElement(node) && static_cast<const Element*>(node)->IsHTML("p"))
            ++paragraphs;
    EXPECT_EQ(paragraphs, uint64_t(Pieces) * (piece.size() / line.size()));
}
}
