// The page's layout check: with it switched on, a laid-out tree that differs from a fresh layout
// of the same document is replaced by the fresh one.

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"

#include <gtest/gtest.h>

namespace page_layout_check_tests
{
using browser::Page;

namespace
{
    browser::layout::LayoutBox* CheckedBox(Page& page, const char* id)
    {
        return page.boxTree->FindBoxForNode(page.document->GetElementById(id));
    }
}

TEST(PageLayoutCheckTests, ADifferingTreeIsReplacedByAFreshOne)
{
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->SetURL("https://a.example/");
    page->SetViewportSize(300, 200);
    page->LoadHTML("<!DOCTYPE html><body style='margin:0'><div id=a style='height:50px'></div>"
                   "<div id=b style='height:400px'></div></body>");
    page->layoutCheck = true;
    page->Update();
    ASSERT_TRUE(page->boxTree);
    const browser::layout::LayoutBox* checked = page->boxTree.Get();

    // An unchanged document keeps its tree: the check found nothing.
    page->Update();
    EXPECT_EQ(checked, page->boxTree.Get());

    // A fault in the kept tree (as a wrong cache answer would leave) is replaced on the next
    // update, with the document size taken from the fresh tree.
    CheckedBox(*page, "b")->content.height = 900;
    page->documentSize[0] = 950;
    page->Update();
    ASSERT_TRUE(page->boxTree);
    EXPECT_NE(checked, page->boxTree.Get());
    EXPECT_FLOAT_EQ(CheckedBox(*page, "b")->content.height, 400);
    EXPECT_FLOAT_EQ(page->documentSize[0], 450);

    // Without the check the fault would stay.
    page->layoutCheck = false;
    CheckedBox(*page, "b")->content.height = 900;
    page->Update();
    EXPECT_FLOAT_EQ(CheckedBox(*page, "b")->content.height, 900);
}
}
