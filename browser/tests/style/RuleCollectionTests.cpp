// Rule collection over real documents and sheets: candidate lists, specificity of the best
// selector, @media switches, layer order, @scope, the quirks sheet, theme devolution, and the
// feature support checks that prepare @supports.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/Cascade.h"
#include "browser/style/FeatureSupport.h"
#include "browser/css/ComputedProperty.h"

#include "core/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <iterator>
#include <thread>
#include <vector>

namespace rule_collection_tests
{
using browser::css::StyleSheet;
using browser::dom::Document;
using browser::dom::Element;
using browser::style::MatchCollector;
using browser::style::StyleResolver;

namespace
{
    core::Ptr<Document> ParseHtml(const char* text)
    {
        return browser::HtmlTreeBuilder::ParseDocument(text, false);
    }

    Element* ById(Document* document, const char* id)
    {
        Element* element = document->GetElementById(id);
        EXPECT_NE(element, nullptr) << id;
        return element;
    }

    // The values of the declarations named name, in collection order, as their first token's text.
    std::string Values(const MatchCollector& collector, const char* name)
    {
        std::string out;
        for (const browser::style::MatchedDeclaration& entry : collector)
        {
            if (!entry.declaration->name.View().Equals(name))
                continue;
            if (!out.empty())
                out += " ";
            const browser::css::Token& token = entry.declaration->value[0];
            out += token.Representation().IsEmpty() ? std::string(token.value.Data())
                                                   : std::string(token.Representation().Begin(), token.Representation().End());
        }
        return out;
    }
}

TEST(RuleCollectionTests, CandidatesSpecificityAndOrder)
{
    core::Ptr<Document> document = ParseHtml("<div id=main class='a a b' title=t><p id=x>text</p></div>");
    StyleSheet sheet = StyleSheet::Parse(".a { order: 1; }\n"
                                         "#main, div.a.b { order: 2; }\n"
                                         "[title] { order: 3; }\n"
                                         "* { order: 4; }\n"
                                         "span { order: 5; }\n"
                                         "section div { order: 6; }\n");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    MatchCollector collector;
    resolver.CollectAuthorRules(ById(document.Get(), "main"), 0, collector);
    // The class listed twice adds its rule once; rules come in source order.
    EXPECT_EQ(Values(collector, "order"), "1 2 3 4");
    // The rule with two matching selectors carries the greater specificity (the id).
    ASSERT_EQ(collector.Count(), 4u);
    EXPECT_EQ(collector[1].specificity.ids, 1u);
    EXPECT_EQ(collector[1].origin, browser::style::kOriginAuthor);
    EXPECT_EQ(collector[1].order, 1u);
    EXPECT_EQ(collector[1].ruleOrder, 1u);
    EXPECT_EQ(collector[1].layer, browser::style::kUnlayered);
}

TEST(RuleCollectionTests, ManyCandidateListsStillComeInSourceOrder)
{
    // Few candidate lists are kept on the stack, more move to the heap: around that edge the rules
    // still come in source order, each once, whatever order the classes and attributes are written in.
    for (int lists : {14, 15, 16, 17, 18, 40})
    {
        std::string html = "<div id=main class='";
        std::string css;
        std::string expected;
        for (int k = lists; k-- > 0;)
            html += "k" + std::to_string(k) + " ";
        html += "' data-a data-b>x</div>";
        for (int k = 0; k < lists; ++k)
        {
            css += (k % 5 == 4 ? "[data-a].k" : ".k") + std::to_string(k) + " { order: " + std::to_string(k) + " }\n";
            expected += (k == 0 ? "" : " ") + std::to_string(k);
        }
        css += "[data-b] { order: 100 }\n";
        expected += " 100";
        core::Ptr<Document> document = ParseHtml(html.c_str());
        StyleSheet sheet = StyleSheet::Parse(css.c_str());
        StyleResolver resolver;
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        MatchCollector collector;
        resolver.CollectAuthorRules(ById(document.Get(), "main"), 0, collector);
        EXPECT_EQ(Values(collector, "order"), expected) << lists << " classes";
    }
}

TEST(RuleCollectionTests, RunsOfOneListInterleavedWithOthersComeInSourceOrder)
{
    // The list of .a holds rules 0, 1, 3, 6, 7 and 10, the list of .b rules 2 and 4, both hold rule
    // 5 (its second selector the more specific), and the attribute's list rule 8: each list's run
    // ends where another list's next rule comes, a rule that fails inside a run is left out, and
    // a run goes on to the end of its list once the others are spent.
    StyleSheet sheet = StyleSheet::Parse(".a { order: 0 }\n"
                                         ".a { order: 1 }\n"
                                         ".b { order: 2 }\n"
                                         ".a { order: 3 }\n"
                                         ".b { order: 4 }\n"
                                         ".b, div.a { order: 5 }\n"
                                         ".a { order: 6 }\n"
                                         ".a.missing { order: 7 }\n"
                                         "[data-x] { order: 8 }\n"
                                         ".missing { order: 9 }\n"
                                         ".a { order: 10 }\n");
    for (const char* classes : {"a b", "b a"})
    {
        const std::string html = std::string("<div id=main data-x class='") + classes + "'>x</div>";
        core::Ptr<Document> document = ParseHtml(html.c_str());
        StyleResolver resolver;
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        MatchCollector collector;
        resolver.CollectAuthorRules(ById(document.Get(), "main"), 0, collector);
        EXPECT_EQ(Values(collector, "order"), "0 1 2 3 4 5 6 8 10") << classes;
        ASSERT_EQ(collector.Count(), 9u) << classes;
        static const uint32_t kRuleOrders[] = {0, 1, 2, 3, 4, 5, 6, 8, 10};
        for (uint64_t i = 0; i < collector.Count(); ++i)
            EXPECT_EQ(collector[i].ruleOrder, kRuleOrders[i]) << classes << ", entry " << i;
        // The rule both lists hold comes once, with its more specific selector's specificity.
        EXPECT_EQ(collector[5].specificity.classes, 1u) << classes;
        EXPECT_EQ(collector[5].specificity.types, 1u) << classes;
    }
}

TEST(RuleCollectionTests, AncestorFilterRejectsWithoutChangingTheAnswer)
{
    core::Ptr<Document> document = ParseHtml("<div class=outer><p id=x>text</p></div>");
    StyleSheet sheet = StyleSheet::Parse(".outer p { order: 1; }\n.missing p { order: 2; }\n");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    Element* p = ById(document.Get(), "x");
    // With the ancestors pushed, as document restyle does.
    core::Array<Element*> path;
    for (browser::dom::Node* node = p->parent; node != nullptr && browser::dom::IsElement(node); node = node->parent)
        path.Insert(0, static_cast<Element*>(node));
    for (Element* ancestor : path)
        resolver.Filter().Push(ancestor);
    MatchCollector filtered;
    resolver.CollectAuthorRules(p, 0, filtered);
    EXPECT_EQ(Values(filtered, "order"), "1");
    resolver.Filter().Clear();
    MatchCollector unfiltered;
    resolver.CollectAuthorRules(p, 0, unfiltered);
    EXPECT_EQ(Values(unfiltered, "order"), "1");
}

// Type rules reach an element through a list that ignores case; the lowered name then decides for
// an HTML element, the name as written for every other, in either kind of document. "section > div" and
// "section > DIV" differ in case only and must not be taken for one shared selector.
TEST(RuleCollectionTests, TypeRulesFollowTheElementsNamespace)
{
    StyleSheet sheet = StyleSheet::Parse("div { order: 1 } DIV { order: 2 } foreignObject { order: 3 }\n"
                                         "foreignobject { order: 4 } FOREIGNOBJECT { order: 5 } rect { order: 6 }\n"
                                         "RECT { order: 7 } section > div { order: 8 } section > DIV { order: 9 }\n"
                                         "section > foreignObject { order: 10 } :is(RECT, foreignObject) { order: 11 }\n");
    struct Case
    {
        const char* name;
        uint8_t space;
        const char* inHtml;
        const char* inXml;
    };
    const Case cases[] = {
        // The kind of document decides nothing: HTML elements compare with the lowered name.
        {"div", browser::dom::HTMLNamespace, "1 2 8 9", "1 2 8 9"},
        {"foreignObject", browser::dom::SVGNamespace, "3 10 11", "3 10 11"},
        {"rect", browser::dom::SVGNamespace, "6", "6"},
        // An HTML element named with capitals (createElementNS keeps them) meets no lowered name.
        {"DIV", browser::dom::HTMLNamespace, "", ""},
    };
    for (const bool xml : {false, true})
    {
        core::Ptr<Document> document = core::MakePtr<Document>();
        if (xml)
            document->contentType = core::String("application/xhtml+xml");
        Element* section =
            static_cast<Element*>(document->AppendChild(core::MakePtr<Element>("section", browser::dom::HTMLNamespace)));
        for (const Case& c : cases)
            // The namespace by its address: that constructor keeps the name as given.
            section->AppendChild(core::MakePtr<Element>(c.name, browser::dom::NamespaceURIOf(c.space), core::StringView()));
        StyleResolver resolver;
        resolver.BeginDocument(document.Get());
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        // Twice over the same elements: answers kept from the first round must stand in the second.
        for (int round = 0; round < 2; ++round)
        {
            browser::dom::Node* node = section->FirstChild();
            for (const Case& c : cases)
            {
                MatchCollector collector;
                resolver.CollectAuthorRules(static_cast<Element*>(node), 0, collector);
                EXPECT_EQ(Values(collector, "order"), xml ? c.inXml : c.inHtml)
                    << c.name << (xml ? " in XML" : " in HTML") << " round " << round;
                node = node->nextSibling;
            }
        }
    }
}

// A selector that is only its key (".a", "div", "#x") matches without being read once the element
// was found under exactly that name: names that differ in case only share a list (the index ignores
// case) and must still be told apart as matching does, by document mode and element name.
TEST(RuleCollectionTests, SelectorsThatAreOnlyTheirKeyMatchUnderTheirExactNameAlone)
{
    const char* const sheetText = ".foo { order: 1 } .Foo { order: 2 } .bar { order: 3 } .Bar { order: 4 }\n"
                                  "#A { order: 5 } #a { order: 6 } div { order: 7 } DIV { order: 8 }\n"
                                  ".only { order: 9 } foreignObject { order: 10 } .foo::before { order: 11 }\n";
    struct Case
    {
        const char* doctype;
        const char* id;
        uint8_t kind;
        const char* orders;
    };
    const Case cases[] = {
        // Classes and ids exactly as written; the type rule written in capitals is the same rule.
        {"<!DOCTYPE html>", "A", 0, "1 4 5 7 8"},
        // Quirks documents compare classes and ids without case.
        {"", "A", 0, "1 2 3 4 5 6 7 8"},
        // A list holding one spelling, the element's token in another.
        {"<!DOCTYPE html>", "o", 0, ""},
        {"", "o", 0, "9"},
        // SVG's mixed-case name meets the type selector as written (an SVG element is compared with
        // the name's own case), though the list holds it under the lowered name.
        {"<!DOCTYPE html>", "f", 0, "10"},
        // The pseudo-element's list decides the same way.
        {"<!DOCTYPE html>", "A", 1, "11"},
        {"<!DOCTYPE html>", "o", 1, ""},
    };
    for (const Case& c : cases)
    {
        const std::string html = std::string(c.doctype) +
                                 "<div id=A class='foo Bar'></div><p id=o class=ONLY></p>";
        core::Ptr<Document> document = ParseHtml(html.c_str());
        Element* svg = static_cast<Element*>(document->Body()->AppendChild(
            core::Ptr<browser::dom::Node>(new Element("foreignObject", browser::dom::SVGNamespace))));
        svg->SetAttribute("id", "f");
        StyleSheet sheet = StyleSheet::Parse(sheetText);
        StyleResolver resolver;
        resolver.BeginDocument(document.Get());
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        Element* element = nullptr;
        for (browser::dom::Node* node = document.Get(); node != nullptr && element == nullptr;
             node = node->NextInTree(document.Get()))
            if (browser::dom::IsElement(node) && static_cast<Element*>(node)->Id().Equals(c.id))
                element = static_cast<Element*>(node);
        ASSERT_NE(element, nullptr) << c.id;
        if (c.id[0] == 'f')
        {
            ASSERT_STREQ(element->localName.Data(), "foreignObject");
        }
        MatchCollector collector;
        resolver.CollectAuthorRules(element, c.kind, collector);
        EXPECT_EQ(Values(collector, "order"), c.orders) << c.doctype << " #" << c.id << " kind " << int(c.kind);
    }

    // The shadow tree's lone compounds never match its host, whose :host rules are collected from it.
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><div id=host class=h></div>");
    Element* host = document->GetElementById("host");
    browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(host, 0);
    Element* inner = static_cast<Element*>(
        shadow->AppendChild(core::Ptr<browser::dom::Node>(new Element("div", browser::dom::HTMLNamespace))));
    inner->SetAttribute("class", "h");
    StyleSheet tree = StyleSheet::Parse("div { order: 1 } .h { order: 2 } :host { order: 3 }");
    StyleResolver resolver;
    resolver.AddSheet(shadow, &tree, "", nullptr);
    MatchCollector hostRules;
    resolver.CollectAuthorRules(host, 0, hostRules);
    EXPECT_EQ(Values(hostRules, "order"), "3");
    MatchCollector innerRules;
    resolver.CollectAuthorRules(inner, 0, innerRules);
    EXPECT_EQ(Values(innerRules, "order"), "1 2");
}

// Selectors written alike in several rules are matched once per element and sheet: every rule of
// the shape gets the answer, shapes that differ in any part keep their own, and the shapes stay
// right as rules holding them are deleted and others inserted.
TEST(RuleCollectionTests, ShapesThatDifferOnlyInTheirArgumentsStayApart)
{
    // 3,000 rules whose selectors differ only in a :lang() range: each its own shape (they once all
    // met under one hash, which made indexing them quadratic), so only the matching one applies.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "p:lang(x" + std::to_string(i) + ") { order: " + std::to_string(i) + " }\n";
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><p id=p lang=x1234>t</p><p id=q lang=x7>u</p>");
    StyleSheet sheet = StyleSheet::Parse(text.c_str());
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    for (const auto& [id, orders] : {std::pair<const char*, const char*>{"p", "1234"}, {"q", "7"}})
    {
        MatchCollector collector;
        resolver.CollectAuthorRules(ById(document.Get(), id), 0, collector);
        EXPECT_EQ(Values(collector, "order"), orders) << id;
    }
}

TEST(RuleCollectionTests, SelectorsWrittenAlikeAnswerAlikeAndOthersApart)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><ul><li id=l1 class=a data-a=x>1</li><li id=l2 data-a=X>2</li>"
                                             "<li id=l3>3</li></ul><div class=a><p id=p>t</p></div>");
    StyleSheet sheet = StyleSheet::Parse("li:nth-child(2n+1) { order: 1 }\n"
                                         "li:nth-child(2n+2) { order: 2 }\n"
                                         "li:nth-child(2n+1) { order: 3 }\n"
                                         "li:nth-last-child(2n+1) { order: 4 }\n"
                                         "[data-a=\"x\"] { order: 5 }\n"
                                         "[data-a=\"X\"] { order: 6 }\n"
                                         "[data-a=\"x\" i] { order: 7 }\n"
                                         "div.a p { order: 8 }\n"
                                         "div.a > p { order: 9 }\n"
                                         "div.a p { order: 10 }\n"
                                         "li.a:first-child { order: 12 }\n"
                                         "li.a:last-child { order: 13 }\n");
    struct Case
    {
        const char* id;
        const char* orders;
    };
    const auto check = [&](const char* when, std::initializer_list<Case> cases) {
        StyleResolver resolver;
        resolver.AddSheet(nullptr, &sheet, "", nullptr);
        for (const Case& c : cases)
        {
            MatchCollector collector;
            resolver.CollectAuthorRules(ById(document.Get(), c.id), 0, collector);
            EXPECT_EQ(Values(collector, "order"), c.orders) << when << " #" << c.id;
        }
    };
    check("as parsed", {{"l1", "1 3 4 5 7 12"}, {"l2", "2 6 7"}, {"l3", "1 3 4"}, {"p", "8 9 10"}});

    // Both rules of the first shape deleted (its number comes free), then a new shape and the old one again.
    ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, 0), 0);
    sheet.IndexRemovedRule(0);
    check("one of a shape deleted", {{"l1", "3 4 5 7 12"}, {"l3", "3 4"}});
    ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, 1), 0);
    sheet.IndexRemovedRule(1);
    ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, "li:nth-child(3) { order: 14 }", sheet.rules.Count(), 0));
    sheet.IndexInsertedRule(sheet.rules.Count() - 1);
    ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, "li:nth-child(2n+1) { order: 15 }", 0, 0));
    sheet.IndexInsertedRule(0);
    ASSERT_EQ(0, browser::css::InsertRuleText(sheet.rules, "li:nth-child(3) { order: 16 }", 0, 0));
    sheet.IndexInsertedRule(0);
    check("after the edits", {{"l1", "15 4 5 7 12"}, {"l2", "2 6 7"}, {"l3", "16 15 4 14"}, {"p", "8 9 10"}});

    // Two sheets number their shapes apart: the same number stands for odd items in one and even
    // in the other, and one collection's answers from the first sheet must not answer the second.
    StyleSheet odd = StyleSheet::Parse("li:nth-child(2n+1) { order: 21 } li:nth-child(2n+1) { order: 22 }");
    StyleSheet even = StyleSheet::Parse("li:nth-child(2n+2) { order: 23 } li:nth-child(2n+2) { order: 24 }");
    StyleResolver both;
    both.AddSheet(nullptr, &odd, "", nullptr);
    both.AddSheet(nullptr, &even, "", nullptr);
    for (const Case& c : {Case{"l1", "21 22"}, Case{"l2", "23 24"}, Case{"l3", "21 22"}, Case{"l1", "21 22"}})
    {
        MatchCollector collector;
        both.CollectAuthorRules(ById(document.Get(), c.id), 0, collector);
        EXPECT_EQ(Values(collector, "order"), c.orders) << "two sheets #" << c.id;
    }
}

// A rule inserted at, then deleted from, every position of a sheet whose top-level rules flatten to
// none, one, two and three entries: the entries before the edit are counted from whichever end is
// nearer, so a wrong count on either side puts the new entries out of order or leaves stale ones.
namespace
{
    // The order values the sheets give #d and #p, in collection order.
    std::string CollectedOrders(Document* document, std::initializer_list<StyleSheet*> sheets)
    {
        StyleResolver resolver;
        for (StyleSheet* sheet : sheets)
            resolver.AddSheet(nullptr, sheet, "", nullptr);
        std::string out;
        for (const char* id : {"d", "p"})
        {
            MatchCollector collector;
            resolver.CollectAuthorRules(ById(document, id), 0, collector);
            out += std::string(id) + ": " + Values(collector, "order") + "; ";
        }
        return out;
    }
}

TEST(RuleCollectionTests, EditsAtEveryPositionCollectAsAFreshParse)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><div id=d class=a><p id=p class=b>t</p></div>");
    std::vector<std::string> texts;
    for (int i = 0; i < 24; ++i)
    {
        const std::string n = std::to_string(i + 1);
        switch (i % 4)
        {
        case 0:
            texts.push_back(".a { order: " + n + " }");
            break;
        case 1:
            texts.push_back("@font-face { font-family: f" + n + " }");
            break;
        case 2:
            texts.push_back("@media all { .a { order: " + n + "1 } .b { order: " + n + "2 } }");
            break;
        default:
            texts.push_back(".a { order: " + n + "1; & .b { order: " + n + "2 } .b & { order: " + n + "3 } }");
            break;
        }
    }
    const auto joined = [](const std::vector<std::string>& list) {
        std::string out;
        for (const std::string& text : list)
            out += text + "\n";
        return out;
    };
    const auto orders = [&](StyleSheet& sheet) { return CollectedOrders(document.Get(), {&sheet}); };
    const char* inserted[] = {".a { order: 999 }", "@media all { .b { order: 998 } .a { order: 997 } }",
                              "@font-face { font-family: g }"};
    for (const char* text : inserted)
    {
        StyleSheet sheet = StyleSheet::Parse(joined(texts).c_str());
        for (size_t position = 0; position <= texts.size(); ++position)
        {
            std::vector<std::string> edited = texts;
            edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(position), text);
            StyleSheet fresh = StyleSheet::Parse(joined(edited).c_str());
            ASSERT_EQ(browser::css::InsertRuleText(sheet.rules, text, position, 0), 0);
            sheet.IndexInsertedRule(position);
            EXPECT_EQ(orders(sheet), orders(fresh)) << text << " inserted at " << position;
            ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, position), 0);
            sheet.IndexRemovedRule(position);
            StyleSheet original = StyleSheet::Parse(joined(texts).c_str());
            EXPECT_EQ(orders(sheet), orders(original)) << text << " deleted from " << position;
        }
        // Deleting the old rules too, from the back half and then the front, one at a time.
        for (size_t position : {texts.size() - 4, texts.size() - 7, size_t(3), size_t(0)})
        {
            texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(position));
            ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, position), 0);
            sheet.IndexRemovedRule(position);
            StyleSheet fresh = StyleSheet::Parse(joined(texts).c_str());
            EXPECT_EQ(orders(sheet), orders(fresh)) << text << ", old rule deleted from " << position;
        }
    }
}

TEST(RuleCollectionTests, RunsOfEditsAtOnePlaceCollectAsAFreshParse)
{
    // Many inserts at one place use up the sheet's empty slots there and widen them; edits elsewhere
    // move them, renumbering what they pass. Two sheets edited in turn, with layers and @media, must
    // collect in the order a fresh parse of the same rules gives. The sheets are long enough for the
    // lists of ".a" and ".b" to keep gaps of their own, which collection reads as two runs.
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><div id=d class=a><p id=p class=b>t</p></div>");
    const auto ruleText = [](uint64_t n) {
        const std::string v = std::to_string(n);
        switch (n % 5)
        {
        case 0:
            return ".a { order: " + v + " }";
        case 1:
            return "@media all { .b { order: " + v + " } .a { order: " + v + "0 } }";
        case 2:
            return "@layer l" + std::to_string(n % 3) + " { .a, .b { order: " + v + " } }";
        case 3:
            return "div { order: " + v + "; & .b { order: " + v + "1 } }";
        default:
            return "@font-face { font-family: f" + v + " }";
        }
    };
    const auto joined = [](const std::vector<std::string>& list) {
        std::string out;
        for (const std::string& text : list)
            out += text + "\n";
        return out;
    };
    const auto orders = [&](StyleSheet& first, StyleSheet& second) {
        return CollectedOrders(document.Get(), {&first, &second});
    };
    std::vector<std::string> texts[2];
    for (uint64_t n = 0; n < 200; ++n)
        texts[n % 2].push_back(ruleText(n));
    StyleSheet sheets[2] = {StyleSheet::Parse(joined(texts[0]).c_str()), StyleSheet::Parse(joined(texts[1]).c_str())};
    uint64_t next = 1000;
    uint64_t seed = 99;
    bool listGap = false;
    bool ruleGap = false;
    for (int step = 0; step < 240; ++step)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t roll = seed >> 33;
        const int which = static_cast<int>(roll % 2);
        std::vector<std::string>& list = texts[which];
        StyleSheet& sheet = sheets[which];
        // Mostly inserts at the sheet's third, now and then an edit anywhere.
        uint64_t position = step < 80 || roll % 4 != 0 ? list.size() / 3 : (roll >> 4) % (list.size() + 1);
        std::string what;
        if (step >= 80 && (roll >> 12) % 3 == 0 && list.size() > 1)
        {
            position = position < list.size() ? position : list.size() - 1;
            what = "delete " + std::to_string(position);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
            ASSERT_EQ(browser::css::DeleteRuleAt(sheet.rules, position), 0);
            sheet.IndexRemovedRule(position);
        }
        else
        {
            const std::string text = ruleText(next++);
            what = "insert " + text + " at " + std::to_string(position);
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), text);
            ASSERT_EQ(browser::css::InsertRuleText(sheet.rules, text.c_str(), position, 0), 0);
            sheet.IndexInsertedRule(position);
        }
        StyleSheet fresh[2] = {StyleSheet::Parse(joined(texts[0]).c_str()), StyleSheet::Parse(joined(texts[1]).c_str())};
        ASSERT_EQ(orders(sheets[0], sheets[1]), orders(fresh[0], fresh[1])) << "step " << step << ": " << what;
        for (const StyleSheet& edited : sheets)
        {
            if (const browser::css::RuleList* list = edited.index.buckets[0].byClass.Find(browser::css::HashIgnoringAsciiCase("a")))
                listGap = listGap || list->GapSize() != 0;
            ruleGap = ruleGap || edited.rules.GapSize() != 0;
        }
    }
    EXPECT_TRUE(listGap);
    // The sheets' own rule lists kept gaps too, which the collection reads through.
    EXPECT_TRUE(ruleGap);
}

TEST(RuleCollectionTests, MediaSwitchesFollowTheViewportAfterPreparing)
{
    core::Ptr<Document> document = ParseHtml("<p id=x>text</p>");
    StyleSheet sheet = StyleSheet::Parse("@media (min-width: 1000px) { p { order: 1; } }\n"
                                         "@supports (display: grid) { p { order: 2; } }\n"
                                         "@supports (display: no-such-value) { p { order: 3; } }\n");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    MatchCollector narrow;
    resolver.CollectAuthorRules(ById(document.Get(), "x"), 0, narrow);
    EXPECT_EQ(Values(narrow, "order"), "2");
    resolver.SetViewport(1200, 800, 1);
    MatchCollector wide;
    resolver.CollectAuthorRules(ById(document.Get(), "x"), 0, wide);
    EXPECT_EQ(Values(wide, "order"), "1 2");
}

TEST(RuleCollectionTests, LayerOrderAndSheetsImportedIntoLayers)
{
    core::Ptr<Document> document = ParseHtml("<p id=x>text</p>");
    StyleSheet sheet = StyleSheet::Parse("@layer a { p { order: 1; } }\n"
                                         "@layer b { p { order: 2; } }\n"
                                         "@layer a.x { p { order: 3; } }\n"
                                         "p { order: 4; }\n");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    resolver.PrepareSheets();
    EXPECT_EQ(resolver.LayerOrderOf("a.x"), 1u);
    EXPECT_EQ(resolver.LayerOrderOf("a"), 2u);
    EXPECT_EQ(resolver.LayerOrderOf("b"), 3u);
    MatchCollector collector;
    resolver.CollectAuthorRules(ById(document.Get(), "x"), 0, collector);
    ASSERT_EQ(collector.Count(), 4u);
    EXPECT_EQ(collector[0].layer, 2u);
    EXPECT_EQ(collector[1].layer, 3u);
    EXPECT_EQ(collector[2].layer, 1u);
    EXPECT_EQ(collector[3].layer, browser::style::kUnlayered);

    // One sheet imported into two layers appears in both; twice into the same layer, once prepared.
    StyleSheet imported = StyleSheet::Parse("p { order: 9; }");
    StyleResolver twice;
    twice.AddSheet(nullptr, &imported, "first", nullptr);
    twice.AddSheet(nullptr, &imported, "second", nullptr);
    MatchCollector both;
    twice.CollectAuthorRules(ById(document.Get(), "x"), 0, both);
    ASSERT_EQ(both.Count(), 2u);
    EXPECT_EQ(both[0].layer, twice.LayerOrderOf("first"));
    EXPECT_EQ(both[1].layer, twice.LayerOrderOf("second"));
    EXPECT_NE(both[0].layer, both[1].layer);
}

TEST(RuleCollectionTests, ScopeStartEndAndImplicitRoots)
{
    core::Ptr<Document> document = ParseHtml("<div class=card id=card><p id=in>a</p><div class=end><p id=out>b</p></div>"
                                             "<p class=end id=self>c</p></div><p id=outside>d</p>"
                                             "<section id=owner><style id=sheet></style><p id=near>e</p></section>");
    StyleSheet sheet = StyleSheet::Parse("@scope (.card) to (.end) { p { order: 1; } }\n");
    StyleSheet implicit = StyleSheet::Parse("@scope { p { order: 2; } }\n");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &sheet, "", nullptr);
    resolver.AddSheet(nullptr, &implicit, "", ById(document.Get(), "sheet"));
    struct Case
    {
        const char* id;
        const char* orders;
    };
    const Case cases[] = {{"in", "1"}, {"out", ""}, {"self", ""}, {"outside", ""}, {"near", "2"}};
    for (const Case& c : cases)
    {
        MatchCollector collector;
        resolver.CollectAuthorRules(ById(document.Get(), c.id), 0, collector);
        EXPECT_EQ(Values(collector, "order"), c.orders) << c.id;
    }
    MatchCollector proximity;
    resolver.CollectAuthorRules(ById(document.Get(), "in"), 0, proximity);
    ASSERT_EQ(proximity.Count(), 1u);
    EXPECT_EQ(proximity[0].scopeProximity, 1u);
}

TEST(RuleCollectionTests, QuirksSheetForElementsOnly)
{
    core::Ptr<Document> quirks = ParseHtml("<form id=f></form>");
    core::Ptr<Document> standard = ParseHtml("<!DOCTYPE html><form id=f></form>");
    StyleResolver resolver;
    resolver.BeginDocument(quirks.Get());
    MatchCollector element;
    resolver.CollectUserAgentRules(ById(quirks.Get(), "f"), 0, element);
    EXPECT_EQ(Values(element, "margin-bottom"), "1");
    MatchCollector pseudo;
    resolver.CollectUserAgentRules(ById(quirks.Get(), "f"), 1, pseudo);
    EXPECT_EQ(Values(pseudo, "margin-bottom"), "");

    StyleResolver noQuirks;
    noQuirks.BeginDocument(standard.Get());
    MatchCollector plain;
    noQuirks.CollectUserAgentRules(ById(standard.Get(), "f"), 0, plain);
    EXPECT_EQ(Values(plain, "margin-bottom"), "");
}

TEST(RuleCollectionTests, ThemeDevolutionWhenTheAuthorStylesTheControl)
{
    core::Ptr<Document> document = ParseHtml("<input id=styled><input id=plain>");
    StyleSheet theme = StyleSheet::Parse("input { background-color: white; padding: 1px; color: black; "
                                         "border-collapse: collapse; width: 10px; }");
    StyleSheet author = StyleSheet::Parse("#styled { background: red; }\n#plain { width: 5px; }");
    StyleResolver resolver;
    resolver.SetThemeSheet(&theme);
    resolver.AddSheet(nullptr, &author, "", nullptr);
    struct Case
    {
        const char* id;
        const char* kept;
    };
    const Case cases[] = {
        {"styled", "border-collapse width"},
        {"plain", "background-color padding color border-collapse width"},
    };
    for (const Case& c : cases)
    {
        MatchCollector collector;
        resolver.CollectAuthorRules(ById(document.Get(), c.id), 0, collector);
        const uint64_t authored = collector.Count();
        resolver.CollectThemeRules(ById(document.Get(), c.id), collector);
        std::string names;
        for (uint64_t i = authored; i < collector.Count(); ++i)
        {
            if (!names.empty())
                names += " ";
            names += collector[i].declaration->name.Data();
        }
        EXPECT_EQ(names, c.kept) << c.id;
    }
}

TEST(FeatureSupportTests, DeclarationsPropertiesAndConditions)
{
    StyleResolver resolver;
    struct Case
    {
        const char* declaration;
        bool supported;
    };
    const Case cases[] = {
        {"color: red", true},          {"color: 12px", false},     {"width: auto", true},
        {"no-such-thing: 1px", false}, {"--anything: no such value", true},    {"no-such-thing: var(--x)", true},
        {"width: inherit", true},      {"no-such: initial", false},
        // The flow-relative shorthands take effect through their longhands.
        {"margin-block: 1px 2px", true}, {"margin-block: red", false}, {"border-inline: 1px solid red", true},
        {"border-inline-color: red blue", true}, {"inset-inline: 1px 2px 3px", false},
        {"padding-inline: inherit", true},
    };
    for (const Case& c : cases)
    {
        core::Array<browser::css::Declaration> parsed = browser::css::ParseDeclarationBlock(c.declaration);
        ASSERT_EQ(parsed.Count(), 1u) << c.declaration;
        EXPECT_EQ(browser::style::SupportsDeclaration(resolver, parsed[0]), c.supported) << c.declaration;
    }
    EXPECT_TRUE(browser::style::SupportsProperty(resolver, "--x"));
    EXPECT_TRUE(browser::style::SupportsProperty(resolver, "margin-top"));
    EXPECT_FALSE(browser::style::SupportsProperty(resolver, "no-such-thing"));

    browser::css::SupportsCondition notTwo;
    notTwo.kind = 1;
    notTwo.children.PushBack(browser::css::SupportsCondition());
    notTwo.children.PushBack(browser::css::SupportsCondition());
    EXPECT_FALSE(browser::style::EvaluateSupports(resolver, notTwo));
    browser::css::SupportsCondition emptyAnd;
    emptyAnd.kind = 2;
    EXPECT_TRUE(browser::style::EvaluateSupports(resolver, emptyAnd));
    browser::css::SupportsCondition emptyOr;
    emptyOr.kind = 3;
    EXPECT_FALSE(browser::style::EvaluateSupports(resolver, emptyOr));
}

TEST(FeatureSupportTests, TheProbeCacheEmptiesBeforeGrowingPastItsBound)
{
    StyleResolver resolver;
    // On a thread of its own, so other tests' entries do not count.
    std::thread worker([&] {
        for (int i = 0; i < 1024; ++i)
        {
            core::String name;
            core::Format(name, "x-unknown-{0}", i);
            browser::style::SupportsProperty(resolver, name.View());
        }
        EXPECT_EQ(browser::style::PropertyProbeCount(), 1024u);
        browser::style::SupportsProperty(resolver, "x-one-more");
        EXPECT_EQ(browser::style::PropertyProbeCount(), 1u);
    });
    worker.join();
}

// Probing starts from one initial style shared by every thread: threads that probe (gradients
// included) and end one after another give the answers of the thread that made the record, and
// their exits tear nothing of it down (a record kept per thread was destroyed at thread exit over
// storage already freed, which freed a gradient's stops through garbage).
TEST(FeatureSupportTests, ThreadsThatProbeAndEndAgreeWithTheFirst)
{
    struct Case
    {
        const char* declaration;
        bool supported;
    };
    const Case cases[] = {
        {"background-image: linear-gradient(red, blue)", true},
        {"background-image: repeating-radial-gradient(circle, red, blue 10px)", true},
        {"background-image: linear-gradient(nonsense)", false},
        {"background-image: conic-gradient(from 90deg, red, blue)", true},
        {"width: 1px", true},
    };
    const auto probeAll = [&cases](const StyleResolver& resolver, std::string& wrong) {
        for (const Case& c : cases)
        {
            core::Array<browser::css::Declaration> parsed = browser::css::ParseDeclarationBlock(c.declaration);
            if (parsed.Count() != 1 || browser::style::SupportsDeclaration(resolver, parsed[0]) != c.supported)
                wrong += std::string(c.declaration) + "\n";
        }
    };
    StyleResolver resolver;
    std::string wrong;
    probeAll(resolver, wrong);
    EXPECT_EQ(wrong, "") << "on the test's own thread";
    for (int round = 0; round < 8; ++round)
    {
        std::string threadWrong;
        std::thread worker([&] {
            StyleResolver own;
            probeAll(own, threadWrong);
        });
        worker.join();
        EXPECT_EQ(threadWrong, "") << "on thread " << round;
    }
}

// The object model answers a declaration whose value is one dimension once for its shape (unit as
// written, sign, integer flag, a size from 1 to 1e5): every longhand must then take every dimension
// of a shape or none. Smaller sizes differ: "width: -0.001q" is taken (it rounds to zero) where
// "width: -1.5q" is not.
TEST(FeatureSupportTests, EveryLonghandTakesADimensionByItsShapeAlone)
{
    StyleResolver resolver;
    const char* const units[] = {"px", "PX", "em", "rem", "ex", "ch", "vw", "vh", "vmin", "cqw", "cm", "in",
                                 "pt", "q", "deg", "rad", "turn", "s", "ms", "dpi", "dppx", "x", "fr", "hz", "foo"};
    // Integer sizes, then the same shapes with a fraction.
    const char* const integers[] = {"1", "2", "3", "7", "16", "100", "1000", "99999"};
    const char* const fractions[] = {"1.001", "1.25", "1.5", "3.75", "640.125", "99999.5"};
    std::string differing;
    uint64_t accepted = 0;
    for (const core::String& name : browser::css::ComputedPropertyList())
        for (const char* unit : units)
            for (const char* sign : {"", "-"})
                for (int integer = 0; integer < 2; ++integer)
                {
                    int first = -1;
                    std::string firstText;
                    const auto& sizes = integer ? integers : fractions;
                    const uint64_t count = integer ? std::size(integers) : std::size(fractions);
                    for (uint64_t k = 0; k < count; ++k)
                    {
                        const std::string text = std::string(name.Data(), name.Length()) + ": " + sign + sizes[k] + unit;
                        core::Array<browser::css::Declaration> parsed =
                            browser::css::ParseDeclarationBlock(core::StringView(text.data(), text.data() + text.size()));
                        ASSERT_EQ(parsed.Count(), 1u) << text;
                        ASSERT_EQ(parsed[0].value.Count(), 1u) << text;
                        ASSERT_EQ(parsed[0].value[0].isInteger != 0, integer == 1) << text;
                        const int supported = browser::style::SupportsDeclaration(resolver, parsed[0]) ? 1 : 0;
                        accepted += supported;
                        if (first < 0)
                        {
                            first = supported;
                            firstText = text;
                        }
                        else if (supported != first)
                            differing += firstText + " and " + text + "\n";
                    }
                }
    EXPECT_EQ(differing, "");
    // The table means something: lengths are taken (width, margins and the rest), in both cases of unit.
    EXPECT_GT(accepted, 1000u);
}


TEST(RuleCollectionTests, ShadowTreesHostAndSlottedRules)
{
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><div id=host><span id=light>l</span></div>");
    Element* host = document->GetElementById("host");
    browser::dom::ShadowRoot* shadow = browser::dom::AttachShadowRoot(host, 0);
    Element* slot = static_cast<Element*>(
        shadow->AppendChild(core::Ptr<browser::dom::Node>(new Element("slot", browser::dom::HTMLNamespace))));
    Element* inner = static_cast<Element*>(
        shadow->AppendChild(core::Ptr<browser::dom::Node>(new Element("span", browser::dom::HTMLNamespace))));
    (void)slot;
    StyleSheet outer = StyleSheet::Parse("span { order: 1; }\n#host { order: 5; }");
    StyleSheet tree = StyleSheet::Parse(":host { order: 2; }\n::slotted(span) { order: 3; }\nspan { order: 4; }");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &outer, "", nullptr);
    resolver.AddSheet(shadow, &tree, "", nullptr);
    struct Case
    {
        Element* element;
        const char* orders;
    };
    const Case cases[] = {
        {host, "5 2"},                  // its own tree's rule, then the :host rule of the tree it hosts
        {document->GetElementById("light"), "1 3"},  // the document's rule, then ::slotted() through its slot
        {inner, "4"},                  // only the shadow tree's own sheet
    };
    for (const Case& c : cases)
    {
        MatchCollector collector;
        resolver.CollectAuthorRules(c.element, 0, collector);
        EXPECT_EQ(Values(collector, "order"), c.orders) << c.element->Id().Data();
    }
    MatchCollector hostRules;
    resolver.CollectAuthorRules(host, 0, hostRules);
    ASSERT_EQ(hostRules.Count(), 2u);
    EXPECT_EQ(hostRules[0].treeContext, 0);
    EXPECT_EQ(hostRules[1].treeContext, 1);
}

TEST(RuleCollectionTests, ShadowPartsAndExportedNames)
{
    std::vector<std::string> parsed;
    for (const core::String& name : browser::style::PartNames(
             ParseHtml("<p id=p part=' a  b a '>")->GetElementById("p")))
        parsed.push_back(name.Data());
    EXPECT_EQ(parsed, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(browser::style::PartNames(ParseHtml("<p id=p part='  '>")->GetElementById("p")).IsEmpty());

    core::Ptr<Document> exports = ParseHtml("<div id=h exportparts='a:b, c, x::y, :z, d :e'></div>");
    core::Array<core::String> names;
    for (const char* name : {"a", "c", "x", "z", "d"})
        names.PushBack(core::String(core::StringView(name)));
    std::vector<std::string> mapped;
    for (const core::String& name : browser::style::MapExportParts(exports->GetElementById("h"), names))
        mapped.push_back(name.Data());
    EXPECT_EQ(mapped, (std::vector<std::string>{"b", "c", "e"}));

    // outer host > inner host > part element, two shadow trees deep.
    core::Ptr<Document> document = ParseHtml("<!DOCTYPE html><div id=outer></div>");
    Element* outerHost = document->GetElementById("outer");
    browser::dom::ShadowRoot* outerTree = browser::dom::AttachShadowRoot(outerHost, 0);
    Element* innerHost = static_cast<Element*>(
        outerTree->AppendChild(core::Ptr<browser::dom::Node>(new Element("div", browser::dom::HTMLNamespace))));
    browser::dom::ShadowRoot* innerTree = browser::dom::AttachShadowRoot(innerHost, 0);
    Element* label = static_cast<Element*>(
        innerTree->AppendChild(core::Ptr<browser::dom::Node>(new Element("span", browser::dom::HTMLNamespace))));
    label->SetAttribute("part", "label");
    StyleSheet documentSheet = StyleSheet::Parse("#outer::part(label) { order: 1; } #outer::part(label)::before { order: 2; }");
    StyleSheet middleSheet = StyleSheet::Parse("div::part(label) { order: 3; }");
    StyleResolver resolver;
    resolver.AddSheet(nullptr, &documentSheet, "", nullptr);
    resolver.AddSheet(outerTree, &middleSheet, "", nullptr);

    MatchCollector unexported;
    resolver.CollectAuthorRules(label, 0, unexported);
    EXPECT_EQ(Values(unexported, "order"), "3");
    ASSERT_EQ(unexported.Count(), 1u);
    EXPECT_EQ(unexported[0].treeContext, -1);

    innerHost->SetAttribute("exportparts", "label");
    StyleResolver again;
    again.AddSheet(nullptr, &documentSheet, "", nullptr);
    again.AddSheet(outerTree, &middleSheet, "", nullptr);
    MatchCollector exported;
    again.CollectAuthorRules(label, 0, exported);
    EXPECT_EQ(Values(exported, "order"), "3 1");
    ASSERT_EQ(exported.Count(), 2u);
    EXPECT_EQ(exported[1].treeContext, -2);
    MatchCollector before;
    again.CollectAuthorRules(label, 1, before);
    EXPECT_EQ(Values(before, "order"), "2");
}
}
