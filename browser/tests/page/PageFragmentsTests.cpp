// What a fragment of the page's address indicates and where the page goes for it: an id or a named
// "a" element as written, then percent-decoded as UTF-8, the top of the document, or nothing; the
// indicated element becomes the document's target element.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/tests/page/LaidOutPage.h"

#include <gtest/gtest.h>

#include <string>

namespace page_fragments_tests
{
using browser::Page;
using browser::tests::LaidOutPage;

namespace
{
    // The target's id, or its name when it has no id; "none" without a target.
    std::string TargetOf(const Page& page)
    {
        const browser::dom::Element* target = page.document->targetElement;
        if (target == nullptr)
            return "none";
        const core::StringView id = target->GetAttribute("id");
        const core::StringView name = id.Begin() != nullptr ? id : target->GetAttribute("name");
        return std::string(name.Data(), name.Length());
    }

    // Ten-pixel rows from y 1000, one per id or name, each as the page's UTF-8 text.
    constexpr const char* kRows = "<body style='margin:0'><div style='height:1000px'></div>"
                                  "<p id='caf\xC3\xA9' style='margin:0;height:10px'></p>"            // 1000
                                  "<p id='a b' style='margin:0;height:10px'></p>"                    // 1010
                                  "<p id='te&lt;st' style='margin:0;height:10px'></p>"               // 1020
                                  "<p id='100%25' style='margin:0;height:10px'></p>"                 // 1030
                                  "<p id='100%' style='margin:0;height:10px'></p>"                   // 1040
                                  "<a name='\xC3\xBC" "ber' style='display:block;height:10px'></a>" // 1050
                                  "<p id='&#xFF;' style='margin:0;height:10px'></p>"                 // 1060
                                  "<p id='&#xFEFF;' style='margin:0;height:10px'></p>"               // 1070
                                  "<p id='&#x2661;&#xFF;' style='margin:0;height:10px'></p>"         // 1080
                                  "<p id='&#xFFFD;' style='margin:0;height:10px'></p>"               // 1090
                                  "<p id=hidden style='display:none'></p>"
                                  "<div style='height:2000px'></div>";
}

TEST(PageFragmentsTests, AFragmentIndicatesItsElementAsWrittenThenDecoded)
{
    struct Case
    {
        const char* fragment;
        // The target's id or name, "none" for no target.
        const char* target;
        // Where the viewport is after the move from 500.
        float scrollY;
        bool scrolledToElement;
    } cases[] = {
        {"caf%C3%A9", "caf\xC3\xA9", 1000, true},
        {"caf%c3%a9", "caf\xC3\xA9", 1000, true}, // hexadecimal digits of either case
        {"a%20b", "a b", 1010, true},
        {"te%3Cst", "te<st", 1020, true},
        // As written first: the literal id wins over the one it decodes to.
        {"100%25", "100%25", 1030, true},
        // A "%" that starts no escape is kept.
        {"100%", "100%", 1040, true},
        {"%C3%BCber", "\xC3\xBC" "ber", 1050, true},
        {"%C3%BF", "\xC3\xBF", 1060, true},
        // A leading byte order mark is part of the text.
        {"%EF%BB%BF", "\xEF\xBB\xBF", 1070, true},
        // A byte that is no UTF-8 reads as U+FFFD, never as the code point of its value, and a
        // valid sequence before it is not read byte by byte either.
        {"%FF", "\xEF\xBF\xBD", 1090, true},
        {"%E2%99%A1%FF", "none", 500, false},
        {"caf%C3", "none", 500, false},
        // The top of the document, and nothing.
        {"", "none", 0, false},
        {"top", "none", 0, false},
        {"TOP", "none", 0, false},
        {"%74op", "none", 0, false},
        {"nowhere", "none", 500, false},
        // An element without a box is the target, with nothing to scroll to.
        {"hidden", "hidden", 500, false},
    };
    core::Ptr<Page> page = LaidOutPage(kRows);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fragment);
        // Every case starts from another target, which the move replaces.
        page->ScrollToFragment("a%20b");
        page->ScrollTo({0, 500});
        ASSERT_EQ(500, page->scrollY);
        bool moved = false;
        EXPECT_EQ(c.scrolledToElement, page->ScrollToFragment(c.fragment, &moved));
        EXPECT_EQ(c.target, TargetOf(*page));
        EXPECT_EQ(c.scrollY, page->scrollY);
        EXPECT_EQ(c.scrollY != 500, moved);
    }
}

// An element may itself be named "top": it is indicated before the top of the document, and
// only by its own bytes.
TEST(PageFragmentsTests, AnElementNamedTopIsIndicatedBeforeTheTop)
{
    const struct
    {
        const char* markup;
        bool indicated;
    } cases[] = {
        {"<p id=top style='margin:0;height:10px'></p>", true},
        {"<a name=top style='display:block;height:10px'></a>", true},
        {"<p id=TOP style='margin:0;height:10px'></p>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.markup);
        core::Ptr<Page> page = LaidOutPage(
            (std::string("<body style='margin:0'><div style='height:1000px'></div>") + c.markup +
             "<div style='height:2000px'></div>")
                .c_str());
        page->ScrollTo({0, 500});
        EXPECT_EQ(c.indicated, page->ScrollToFragment("top"));
        EXPECT_EQ(c.indicated ? 1000 : 0, page->scrollY);
        EXPECT_EQ(c.indicated ? "top" : "none", TargetOf(*page));
    }
}

// The document's URL gives the fragment: a fragment URL scrolls and targets, one without a "#"
// only drops the target; TargetURLFragment targets without scrolling.
TEST(PageFragmentsTests, TheURLsFragmentIsTheOneScrolledToAndTargeted)
{
    core::Ptr<Page> page = LaidOutPage(kRows);
    page->SetURL("https://a.example/#te%3Cst");
    EXPECT_TRUE(page->ScrollToURLFragment());
    EXPECT_EQ(1020, page->scrollY);
    EXPECT_EQ("te<st", TargetOf(*page));

    page->SetURL("https://a.example/#caf%C3%A9");
    page->ScrollTo({0, 300});
    page->TargetURLFragment();
    EXPECT_EQ("caf\xC3\xA9", TargetOf(*page));
    EXPECT_EQ(300, page->scrollY);

    page->SetURL("https://a.example/");
    EXPECT_FALSE(page->ScrollToURLFragment());
    EXPECT_EQ("none", TargetOf(*page));
    EXPECT_EQ(300, page->scrollY);
}
}
