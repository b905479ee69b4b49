// Counters and list markers: the list-style formats, counter scopes and barriers, markers and
// generated content of restyled documents, quotes, and the counter pass over kept subtrees (held
// back while nothing before them counts differently, and run as soon as something may).

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/style/Counters.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include "StyledTreeComparison.h"

#include "core/Random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace counter_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::style::StyledNode;
using browser::style::StyleResolver;

namespace
{
    // Builds the string from the view's two ends, so the length comes from the view and not from a
    // terminating zero.
    std::string Text(const core::String& text)
    {
        return std::string(text.View().Begin(), text.View().End());
    }

    // Looks the id up in the live document first and then finds that element's record, so the
    // answer reflects the tree of the last pass and the document of this moment.
    const StyledNode* RecordOf(const StyledNode* root, const Document& document, const char* id)
    {
        return style_test::RecordOf(root, document.GetElementById(id));
    }

    // The generated text of an element's marker, ::before or ::after (kind 4, or 1 with position).
    std::string GeneratedOf(const StyledNode* record, uint8_t kind, uint8_t position)
    {
        if (record == nullptr)
            return "<none>";
        for (const core::Ptr<StyledNode>& child : record->children)
        {
            // Position counts just for kind 1, where 0 is ::before and 1 is ::after. Callers
            // asking for a marker (kind 4) can leave it at its default.
            if (child->kind != kind || (kind == 1 && child->position != position))
                continue;
            std::string text;
            // One content value can yield several text parts, as counter(n) '.' does, so the parts
            // of kind 2 are joined in order and other kinds are passed over.
            for (const core::Ptr<StyledNode>& part : child->children)
                if (part->kind == 2)
                    text += Text(part->Rare().generatedText);
            return text;
        }
        return "<none>";
    }

    // A page styled once, by a full restyle in its constructor. No tracker is attached, so a test
    // that changes the document has to set the restyle flags itself before it updates.
    struct CountedPage
    {
        CountedPage(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
            // The sheet has to be added before the restyle, or the tree would be built without its
            // rules.
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            root = resolver.RestyleDocument(document.Get());
        }

        const StyledNode* Record(const char* id) const { return RecordOf(root.Get(), *document, id); }

        std::string Generated(const char* id, uint8_t kind, uint8_t position = 0) const
        {
            return GeneratedOf(Record(id), kind, position);
        }

        // Members are destroyed in reverse order, so the tree and the resolver go before the sheet
        // and the document they were built from.
        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        StyleResolver resolver;
        core::Ptr<StyledNode> root;
    };
}

TEST(CounterTests, ListStyleFormats)
{
    struct Case
    {
        int32_t value;
        uint8_t type;
        const char* text;
    };
    // Covers the edges of each format. The sign stays ahead of the padding (-7 gives -07), and
    // roman runs to 3999 and falls back to decimal at 4000. Letters have no zero, so 0 prints as a
    // digit, and after 26 they double: 27 = 26 + 1 gives aa and 28 gives AB. Type 10 has 24
    // letters, so 25 is already the first letter twice. Type 11 falls back to decimal at 10000,
    // where type 13 still has a letter.
    const Case cases[] = {
        {7, 2, "07"},       {-7, 2, "-07"},          {10, 2, "10"},         {3999, 3, "mmmcmxcix"},
        {4000, 3, "4000"},  {14, 4, "XIV"},          {26, 5, "z"},          {27, 5, "aa"},
        {0, 5, "0"},        {28, 6, "AB"},           {1, 7, "\u2022"},      {1, 11, "\u0531"},
        {1, 12, "\u0561"},  {10000, 11, "10000"},    {10000, 13, "\u10F5"}, {24, 10, "\u03C9"},
        {25, 10, "\u03B1\u03B1"}, {-3, 1, "-3"},     {5, 0, ""},            {5, 15, "\u25B8"},
    };
    // The type is cast to int for the message because a uint8_t would be streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(Text(browser::style::FormatCounter(c.value, c.type)), c.text) << c.value << " " << int(c.type);
    // MarkerText adds the suffix that FormatCounter leaves out: a space after a bullet, a full
    // stop and a space after a number, and nothing after the string given with type 16.
    EXPECT_EQ(Text(browser::style::MarkerText(1, 7, {})), "\u2022 ");
    EXPECT_EQ(Text(browser::style::MarkerText(3, 1, {})), "3. ");
    EXPECT_EQ(Text(browser::style::MarkerText(3, 16, "-> ")), "-> ");
}

TEST(CounterTests, ScopesNestingAndBarriers)
{
    browser::style::CounterState state;
    state.Instantiate("c", 0, 1, false);
    // The lookup from depth 2 finds the counter created at depth 1, so this raises the outer
    // counter from 0 to 1.
    state.Find("c", 2).value += 1;
    // A reset on a child of an element that already holds the counter nests and ends with the child.
    state.Instantiate("c", 10, 2, false);
    // Both counters are visible from depth 2: the outer one at 1 and the nested one at 10.
    EXPECT_EQ(state.Values("c", 2).Count(), 2u);
    // Leaving depth 2 drops the nested counter, so the name leads back to the outer one, whose
    // value the nested reset left at 1.
    state.LeaveScope(2);
    EXPECT_EQ(state.Find("c", 1).value, 1);
    // A barrier keeps increments of an outer counter from leaking out.
    state.barriers.PushBack(2);
    // With the barrier at depth 2, a change from depth 3 may not touch the counter at depth 1 and
    // gets a new one starting at 0. That is why the next line expects 5; adding to the outer
    // counter would have given 6.
    state.FindForChange("c", 3).value += 5;
    EXPECT_EQ(state.Find("c", 3).value, 5);
    state.LeaveScope(2);
    // Leaving the scope drops the counter made inside the barrier, and the barrier list is emptied
    // by hand before the outer value is read again.
    state.barriers.SetCount(0);
    EXPECT_EQ(state.Find("c", 1).value, 1);
}

TEST(CounterTests, MarkersAndGeneratedContentInARestyledDocument)
{
    // One document carries many independent cases, told apart by id. The lists come first, then
    // nested counters, nested quotes, an image and a list item whose marker content is none.
    CountedPage page("<!DOCTYPE html><ol><li id=a>a</li><li id=b value=10>b</li><li id=c>c</li></ol>"
                     "<ol reversed start=5><li id=r1>x</li><li id=r2>y</li></ol>"
                     "<ul><li id=disc>d</li></ul><ul style='list-style-type: none'><li id=nomark>n</li></ul>"
                     "<div id=nested class=n><div class=n><p id=deep>z</p></div></div>"
                     "<q id=q1>a<q id=q2>b</q></q><img id=img class=gen>"
                     "<li id=suppressed style='display: list-item'>s</li>",
                     ".n { counter-reset: sec; counter-increment: sec 2; } #deep::before { content: counters(sec, '.'); }"
                     "q::before { content: open-quote; } q::after { content: close-quote; }"
                     ".gen::before { content: 'x'; } #suppressed::marker { content: none; }");
    EXPECT_EQ(page.Generated("a", 4), "1. ");
    // The value attribute sets b to 10 whatever came before it, and c counts on from there to 11.
    EXPECT_EQ(page.Generated("b", 4), "10. ");
    EXPECT_EQ(page.Generated("c", 4), "11. ");
    // An explicit start on a reversed list is used as the first number, and the items count down
    // from it: 5, then 4.
    EXPECT_EQ(page.Generated("r1", 4), "5. ");
    EXPECT_EQ(page.Generated("r2", 4), "4. ");
    EXPECT_EQ(page.Generated("disc", 4), "\u2022 ");
    // A list style of none produces no marker record at all, rather than one with empty text. The
    // same holds below for a marker with content: none.
    EXPECT_EQ(page.Generated("nomark", 4), "<none>");
    EXPECT_EQ(page.Generated("suppressed", 4), "<none>");
    // Each .n element resets sec to 0 and then adds 2. The inner reset nests instead of
    // overwriting the outer counter, so counters() joins both values as 2.2.
    EXPECT_EQ(page.Generated("deep", 1), "2.2");
    // Quote depth runs in document order through four pieces of generated content: q1 opens with
    // the double mark, q2 opens and closes with the single one, and q1 closes with the double one
    // again.
    EXPECT_EQ(page.Generated("q1", 1), "\u201C");
    EXPECT_EQ(page.Generated("q2", 1), "\u2018");
    EXPECT_EQ(page.Generated("q2", 1, 1), "\u2019");
    EXPECT_EQ(page.Generated("q1", 1, 1), "\u201D");
    // The .gen rule matches the image, yet an img gets no ::before record.
    EXPECT_EQ(page.Generated("img", 1), "<none>");
    // The marker is styled as a marker.
    const StyledNode* a = page.Record("a");
    // The marker is the first child of its record. The assertion ends the test here if something
    // else is in that place, since the style checks below would then read the wrong child.
    ASSERT_EQ(a->children[0]->kind, 4);
    EXPECT_EQ(a->children[0]->style->display, 4);
    EXPECT_EQ(a->children[0]->style->whiteSpace, 2);
}

TEST(CounterTests, TheCounterPassKeepsLaterMarkersRight)
{
    CountedPage page("<!DOCTYPE html><ol><li id=a>a</li><li id=b>b</li><li id=c>c</li></ol>", "");
    EXPECT_EQ(page.Generated("c", 4), "3. ");
    // b gets a value; a and c keep their styles, and c's marker follows b's new number.
    Element* b = page.document->GetElementById("b");
    // Setting the attribute alone marks nothing on this page, as its document has no tracker, so
    // the flags are set by hand on the following lines.
    b->SetAttribute("value", "7");
    b->restyleFlags |= browser::style::kRestyleSelf;
    // The ancestors up to the document are flagged as well, so that an update starting at the top
    // can be led down to b.
    for (browser::dom::Node* node = b->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    // The old tree is moved in and the returned tree takes its place, so records have to be looked
    // up again after this call.
    page.root = page.resolver.UpdateDocument(std::move(page.root), page.document.Get());
    EXPECT_EQ(page.Generated("a", 4), "1. ");
    EXPECT_EQ(page.Generated("b", 4), "7. ");
    // Nothing about c itself was flagged. Its number is 7 + 1 = 8 only if the counter pass goes on
    // past b.
    EXPECT_EQ(page.Generated("c", 4), "8. ");
}

TEST(CounterTests, ReversedListsCountTheirItemsAhead)
{
    CountedPage page("<!DOCTYPE html><ol reversed><li id=a>a</li><li id=b>b</li><li id=c>c</li><li id=d>d</li></ol>"
                     "<ol reversed><li id=e>e</li><li id=f value=10>f</li><li id=g>g</li></ol>",
                     "");
    // Without a start attribute the first number is the count of items, here 4, which has to be
    // known before the first marker is written.
    EXPECT_EQ(page.Generated("a", 4), "4. ");
    EXPECT_EQ(page.Generated("b", 4), "3. ");
    EXPECT_EQ(page.Generated("c", 4), "2. ");
    EXPECT_EQ(page.Generated("d", 4), "1. ");
    // A value inside a reversed list takes over from the counted start, and the next item goes one
    // down from it: 10, then 9.
    EXPECT_EQ(page.Generated("f", 4), "10. ");
    EXPECT_EQ(page.Generated("g", 4), "9. ");
    // A start that was counted ahead makes the resolver ask for another full pass.
    // TrackedCounterPage::Pass reads this same request to choose its next kind of pass.
    EXPECT_TRUE(page.resolver.FullRestyleRequested());
}

TEST(CounterTests, AReversedCountOverADeepListStaysOffTheStack)
{
    // The count ahead walks nested lists with its own stack.
    std::string html = "<!DOCTYPE html><ol reversed id=top><li id=first>x</li>";
    // The second item lies 2000 elements deep but still belongs to the outer list, since the divs
    // open no list of their own. A count that recursed would need a call frame for each level.
    for (int i = 0; i < 2000; ++i)
        html += "<div>";
    html += "<li>deep</li>";
    for (int i = 0; i < 2000; ++i)
        html += "</div>";
    html += "</ol>";
    CountedPage page(html.c_str(), "");
    // The first item can show 2 only if the deep item was found and counted.
    EXPECT_EQ(page.Generated("first", 4), "2. ");
}

namespace
{
    // A page whose changes mark nodes through the restyle tracker and whose passes update the kept
    // tree, as the page does; DifferenceFromFull compares it with a fresh full restyle, generated
    // text included.
    struct TrackedCounterPage
    {
        TrackedCounterPage(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)), sheet(browser::css::StyleSheet::Parse(css))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            // The tracker is attached after parsing, so building the document is not recorded as
            // changes, and before the first pass, so that later changes are.
            document->styleTracker = &tracker;
            Pass();
        }
        // The tracker is declared after the document and so is destroyed before it. Clearing the
        // pointer here keeps the document from pointing at a dead tracker while it is torn down.
        ~TrackedCounterPage() { document->styleTracker = nullptr; }

        // Runs one style pass the cheapest way the tracker allows: a full restyle, an update of
        // the kept tree from the marked nodes, or nothing at all when no change was recorded.
        void Pass()
        {
            // The first call comes here because there is no tree yet. Later calls do so when the
            // tracker wants a full restyle or when the previous pass asked for one.
            if (tracker.fullRestyle != 0 || !root || restyleAllPending)
            {
                ++fullPasses;
                root = resolver.RestyleDocument(document.Get());
            }
            else if (tracker.changed != 0)
                root = resolver.UpdateDocument(std::move(root), document.Get(), tracker.MarkedNodes());
            // Counted-ahead starts of reversed lists ask for a full pass next, as the page does.
            restyleAllPending = resolver.FullRestyleRequested();
            // The tracker is handed the dependency indexes of the sheets now in use, gathered
            // after the pass so that they match the styles just computed.
            core::Array<const browser::css::SheetIndex*> indexes;
            for (const browser::css::StyleSheet* inUse : resolver.SheetsInUse())
                indexes.PushBack(&inUse->index.dependencies);
            // Reported after every call, including one that restyled nothing, so that the next
            // round of changes starts from a finished pass.
            tracker.StylePassDone(document.Get(), indexes);
        }

        // Restyles the same document from scratch with a separate resolver and compares that tree
        // with the kept one. An empty string means they agree; otherwise the text describes the
        // difference.
        std::string DifferenceFromFull()
        {
            StyleResolver full;
            full.AddSheet(nullptr, &sheet, "", nullptr);
            // The reference restyle walks the live document that the tracked passes also use, so
            // it is told to keep the flags before it starts.
            full.SetKeepFlags(true);
            core::Ptr<StyledNode> reference = full.RestyleDocument(document.Get());
            const std::string styles = style_test::CompareTrees(root.Get(), reference.Get());
            // Styles are compared first, and generated text is looked at only when they agree.
            if (!styles.empty())
                return styles;
            return style_test::CompareGeneratedContent(root.Get(), reference.Get());
        }

        Element* Get(const char* id) { return document->GetElementById(id); }
        const StyledNode* Record(const char* id) const { return RecordOf(root.Get(), *document, id); }
        std::string Generated(const char* id, uint8_t kind, uint8_t position = 0) const
        {
            return GeneratedOf(Record(id), kind, position);
        }

        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        StyleResolver resolver;
        browser::style::RestyleTracker tracker;
        core::Ptr<StyledNode> root;
        // Carries a full pass request over from one call of Pass to the next.
        bool restyleAllPending = false;
        // Lets a test prove that its changes went through updates. The constructor's pass already
        // makes it 1.
        int fullPasses = 0;
    };

    // Replaces the whole class attribute. Switching off leaves an empty attribute rather than
    // removing it, which matches no class selector either way.
    void SetClass(TrackedCounterPage& page, const char* id, bool on, const char* name)
    {
        page.Get(id)->SetAttribute("class", on ? name : "");
    }
}

// Changes far from the counters they move: each is made and (where it can be) undone, and the
// kept tree must then say what a full restyle says, the element checked included.
TEST(CounterTests, ChangesThatMoveLaterCountersReachThem)
{
    struct Case
    {
        const char* what;
        const char* html;
        const char* css;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the page as an argument.
        void (*change)(TrackedCounterPage&, bool on);
        // False for removals and insertions, whose change is made once and has no way back in the
        // table.
        bool undo;
        // The element whose generated text is checked lies after the changed one, apart from it,
        // so a right answer shows that the change travelled.
        const char* checkId;
        uint8_t checkKind;
        uint8_t checkPosition;
        const char* before;
        const char* after;
    };
    const char* const counted = "p { counter-increment: n } p::before { content: counter(n) } body { counter-reset: n }";
    // These strings are named locals because the table keeps their c_str() pointers, which have to
    // stay valid until the last case has run.
    const std::string setCss = std::string(counted) + " .r { counter-set: n 5 }";
    const std::string leafCss = std::string(counted) + " .k::before { content: 'k'; counter-increment: n 3 }";
    const std::string lists = "<ol><li id=a>a</li><li id=b>b</li><li id=c>c</li></ol><div><em id=leaf>e</em></div>"
                              "<ol><li id=d>d</li><li id=e>e</li></ol>";
    // In the first case p1 and p2 show 1 and 2; once s1 sets n to 5, they show 6 and 7. In the
    // second, p0 makes 1, the leaf's ::before adds 3, and p1 goes from 2 to 5. In the :has() case
    // the list starts at 10 instead of 0, so c, the third item, shows 13. The extra open quote
    // raises the quote depth by one, which turns q1's double mark into a single one.
    const Case cases[] = {
        {"a counter-set appears on an element that counted nothing",
         "<div id=s1></div><div><p id=p1></p></div><p id=p2></p>", setCss.c_str(),
         [](TrackedCounterPage& page, bool on) { SetClass(page, "s1", on, "r"); }, true, "p2", 1, 0, "2", "7"},
        {"a leaf's ::before starts counting", "<p id=p0></p><span id=k>x</span><div><p id=p1></p></div>",
         leafCss.c_str(), [](TrackedCounterPage& page, bool on) { SetClass(page, "k", on, "k"); }, true, "p1", 1, 0,
         "2", "5"},
        {"an earlier list item hidden", lists.c_str(), ".gone { display: none }",
         [](TrackedCounterPage& page, bool on) { SetClass(page, "a", on, "gone"); }, true, "c", 4, 0, "3. ", "2. "},
        {"an earlier list item no longer a list item", lists.c_str(), ".block { display: block }",
         [](TrackedCounterPage& page, bool on) { SetClass(page, "b", on, "block"); }, true, "c", 4, 0, "3. ", "2. "},
        {"a list item's value", lists.c_str(), "",
         [](TrackedCounterPage& page, bool on) {
             // With a at 20, b becomes 21 and c 22, though neither of them changed.
             if (on)
                 page.Get("a")->SetAttribute("value", "20");
             else
                 page.Get("a")->RemoveAttribute("value");
         },
         true, "c", 4, 0, "3. ", "22. "},
        {"the list style inherited from the list", lists.c_str(), ".roman { list-style-type: upper-roman }",
         [](TrackedCounterPage& page, bool on) {
             // The class goes on the list and not on the item. c keeps the number 3 and changes
             // its format through inheritance alone.
             static_cast<Element*>(page.Get("c")->parent)->SetAttribute("class", on ? "roman" : "");
         },
         true, "c", 4, 0, "3. ", "III. "},
        {"a sibling combinator reaching the list", lists.c_str(), ".x + ol > li { list-style-type: lower-alpha }",
         [](TrackedCounterPage& page, bool on) {
             // The parent of the leaf is the div between the lists, so .x + ol matches the second
             // list only and e turns from 2 to b.
             static_cast<Element*>(page.Get("leaf")->parent)->SetAttribute("class", on ? "x" : "");
         },
         true, "e", 4, 0, "2. ", "b. "},
        {":has() reaching the list", lists.c_str(), "ol:has(> .big) { counter-reset: list-item 10 }",
         [](TrackedCounterPage& page, bool on) { SetClass(page, "b", on, "big"); }, true, "c", 4, 0, "3. ", "13. "},
        {"an open quote before the quotes",
         "<span id=s>x</span><q id=q1>a</q>", ".o::before { content: open-quote } q::before { content: open-quote }",
         [](TrackedCounterPage& page, bool on) { SetClass(page, "s", on, "o"); }, true, "q1", 1, 0, "\u201C",
         "\u2018"},
        {"an earlier counting element removed", "<div id=box><p id=x></p><p id=y></p></div><p id=z></p>", counted,
         [](TrackedCounterPage& page, bool) { page.Get("x")->parent->RemoveChild(page.Get("x")); }, false, "z", 1, 0,
         "3", "2"},
        {"the last counting child removed", "<div id=box><p id=x></p><p id=y></p></div><p id=z></p>", counted,
         [](TrackedCounterPage& page, bool) { page.Get("y")->parent->RemoveChild(page.Get("y")); }, false, "z", 1, 0,
         "3", "2"},
        {"a counting element inserted", "<div id=box><p id=x></p></div><p id=z></p>", counted,
         [](TrackedCounterPage& page, bool) {
             // The new paragraph goes in before x, so x becomes the second and z the third. It has
             // no id, and the check needs none.
             page.Get("box")->InsertBefore(core::Ptr<browser::dom::Node>(new Element("p", browser::dom::HTMLNamespace)),
                                           page.Get("x"));
         },
         false, "z", 1, 0, "2", "3"},
        {"a leaf's change that counts nothing", lists.c_str(), ".c7 { color: red } .c7::before { content: 'x' }",
         [](TrackedCounterPage& page, bool on) { SetClass(page, "leaf", on, "c7"); }, true, "e", 4, 0, "2. ", "2. "},
    };
    for (const Case& c : cases)
    {
        // A fresh page for each case keeps counters and marks from leaking into the next. The
        // joined string is a temporary that lives until the constructor has returned, by which
        // time the document is parsed.
        TrackedCounterPage page(("<!DOCTYPE html><body>" + std::string(c.html)).c_str(), c.css);
        EXPECT_EQ(page.Generated(c.checkId, c.checkKind, c.checkPosition), c.before) << c.what;
        // Step 0 makes the change and step 1, where there is one, takes it back and expects the
        // first text again.
        for (int step = 0; step < (c.undo ? 2 : 1); ++step)
        {
            c.change(page, step == 0);
            page.Pass();
            EXPECT_EQ(page.DifferenceFromFull(), "") << c.what << (step == 0 ? "" : ", undone");
            // The tree comparison alone would pass if the full restyle made the same mistake as
            // the update, so the expected text is also checked against a written value.
            EXPECT_EQ(page.Generated(c.checkId, c.checkKind, c.checkPosition), step == 0 ? c.after : c.before)
                << c.what << (step == 0 ? "" : ", undone");
        }
    }
}

// Layout keeps the boxes of records whose generation stays: the counter pass stamps only records
// whose text changed (and their ancestors).
TEST(CounterTests, KeptListsKeepTheirGenerationUnlessTheirTextChanges)
{
    TrackedCounterPage page("<!DOCTYPE html><body><ol><li id=a>a</li><li id=b>b</li></ol>"
                            "<div><em id=leaf>e</em></div><ul><li id=d1>d</li><li id=d2>d</li></ul>"
                            "<ol><li id=o1>o</li><li id=o2>o</li></ol>",
                            ".c7 { color: red } .c7::before { content: 'x' } .gone { display: none }");
    // The generation of the constructor's full pass, which every record checked below starts with.
    const uint32_t first = page.resolver.Generation();
    SetClass(page, "leaf", true, "c7");
    page.Pass();
    ASSERT_EQ(page.DifferenceFromFull(), "");
    EXPECT_GT(page.Record("leaf")->generation, first);
    // The leaf gained a ::before that counts nothing, so the lists on both sides of it have to
    // keep their old stamp.
    for (const char* id : {"a", "b", "d1", "d2", "o1", "o2"})
        EXPECT_EQ(page.Record(id)->generation, first) << id;
    // A hidden first item renumbers its own list only: the discs after it say the same.
    const uint32_t second = page.resolver.Generation();
    SetClass(page, "d1", true, "gone");
    page.Pass();
    ASSERT_EQ(page.DifferenceFromFull(), "");
    // Discs do not show their number, so d2 says the same after d1 is hidden and may not carry a
    // stamp newer than the pass before.
    EXPECT_LE(page.Record("d2")->generation, second);
    EXPECT_LE(page.Record("o2")->generation, second);
    SetClass(page, "a", true, "gone");
    page.Pass();
    ASSERT_EQ(page.DifferenceFromFull(), "");
    EXPECT_EQ(page.Generated("b", 4), "1. ");
    // Hiding a turns b from 2 into 1. Its text changed, so it takes the stamp of this pass, while
    // the last list keeps an older one.
    EXPECT_EQ(page.Record("b")->generation, page.resolver.Generation());
    EXPECT_LT(page.Record("o2")->generation, page.resolver.Generation());
    // The single full pass is the constructor's, so the three changes above were handled by
    // updating the kept tree.
    EXPECT_EQ(page.fullPasses, 1);
}

// Seeded random changes over lists, counters and quotes: after every pass the kept tree says what
// a full restyle says, markers and generated text included.
TEST(CounterTests, TrackedUpdatesOfCountersEqualFullRestylesAfterSeededRandomChanges)
{
    // The sixteen ids d0 to d15 are what the random rounds pick from. The one-letter rules each
    // disturb something different, such as resets, increments, sets, hidden boxes, quotes, marker
    // content and style containment.
    TrackedCounterPage page(
        "<!DOCTYPE html><body><div id=d0><p id=d1>one</p><ol id=d2><li id=d3>a</li><li id=d4>b</li>"
        "<li id=d5>c</li></ol></div><section id=d6><q id=d7>q<q id=d8>r</q></q><span id=d9>s</span></section>"
        "<ul id=d10><li id=d11>x</li><li id=d12>y</li></ul><p id=d13>two</p><ol reversed id=d14><li id=d15>z</li></ol>",
        "body { counter-reset: n } p { counter-increment: n } p::before { content: counter(n) '.' counters(n, '-') }"
        ".r { counter-reset: n 3 } .i { counter-increment: n 2 } .g { display: none } .b { display: block }"
        ".k::before { content: 'k' counter(n); counter-increment: n } .o::after { content: open-quote }"
        "q::before { content: open-quote } q::after { content: close-quote } .t { list-style-type: upper-alpha }"
        ".m::marker { content: counter(list-item) ')' } .c { contain: style } .s + * { counter-set: n 9 }"
        ".q { color: red } .q::before { content: 'q' }");
    // The fixed seed makes a failing round come back on the next run.
    style_test::SeededSequence random(0x5eed0054u);
    // The class q is listed three times so that it is drawn more often. Its ::before holds fixed
    // text and counts nothing, which gives more rounds where later counters should stay put.
    const char* const classes[] = {"", "r", "i", "g", "b", "k", "o", "t", "m", "c", "s", "q", "q", "q"};
    // Removed nodes are kept alive here, with their subtrees, so that a later round can put them
    // back.
    core::Array<core::Ptr<browser::dom::Node>> detached;
    std::string changes;
    for (int round = 0; round < 300; ++round)
    {
        const std::string id = "d" + std::to_string(random.Next() % 16);
        // Null when the element, or an ancestor of it, is among the detached nodes at the moment.
        Element* element = page.Get(id.c_str());
        // Picks the kind of change: 0 to 3 set a class, 4 changes the value attribute, 5 removes
        // the element, 6 appends text, and 7 puts a removed node back.
        const uint64_t what = random.Next() % 8;
        changes += std::to_string(what) + ":" + id + " ";
        // A missing element turns the round into a reinsertion too. With nothing detached the
        // round changes nothing, and the pass and the comparison still run.
        if (element == nullptr || what == 7)
        {
            if (!detached.IsEmpty())
            {
                // The target list or section can itself be detached, in which case the body takes
                // its place.
                Element* parent = page.Get(random.Next() % 2 == 0 ? "d2" : "d6");
                if (parent == nullptr)
                    parent = page.document->Body();
                // The node removed last goes back first, either at the end (a null reference node
                // appends) or ahead of the parent's first child.
                parent->InsertBefore(std::move(detached[detached.Count() - 1]),
                                     random.Next() % 2 == 0 ? nullptr : parent->FirstChild());
                // The move emptied the last slot, and this drops it so that the node is not
                // inserted twice.
                detached.Resize(detached.Count() - 1);
            }
        }
        else if (what <= 3)
            element->SetAttribute("class", classes[random.Next() % (sizeof classes / sizeof classes[0])]);
        else if (what == 4)
        {
            if (random.Next() % 2 == 0)
                element->SetAttribute("value", random.Next() % 2 == 0 ? "7" : "-2");
            else
                element->RemoveAttribute("value");
        }
        else if (what == 5)
        {
            // The body and other children of the root element stay in place, so the fallback to
            // Body() above keeps working.
            if (element->parent != nullptr && element->parent != page.document->DocumentElement() &&
                element != page.document->Body())
                detached.PushBack(element->parent->RemoveChild(element));
        }
        else
            element->AppendChild(core::Ptr<browser::dom::Node>(new browser::dom::Text("t")));
        page.Pass();
        // Stops at the first difference, since later rounds would build on a wrong tree. The
        // message lists the changes so far as kind and id, so 5:d3 means that d3 was picked for
        // removal.
        ASSERT_EQ(page.DifferenceFromFull(), "") << "round " << round << " after " << changes;
    }
}
}
