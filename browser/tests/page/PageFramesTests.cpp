// Frames by name and target, and the transient user activation, on a small frame tree:
// top with frames "one" (renamed "scripted" by script, holding "deep") and "two" (holding "leaf").

#include "browser/Page.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include "core/Platform.h"

#include <gtest/gtest.h>

namespace page_frames_tests
{
using browser::Page;

namespace
{
    struct FrameTree
    {
        core::Ptr<Page> top = core::MakePtr<Page>();
        Page* one = nullptr;
        Page* deep = nullptr;
        Page* two = nullptr;
        Page* leaf = nullptr;

        FrameTree()
        {
            top->SetURL("https://a.example/");
            top->LoadHTML("<iframe id=a name=one></iframe><iframe id=b name=two></iframe>");
            one = top->ChildFrameFor(top->document->GetElementById("a"));
            two = top->ChildFrameFor(top->document->GetElementById("b"));
            one->SetFrameName("scripted");
            one->LoadHTML("<iframe id=d></iframe>");
            deep = one->ChildFrameFor(one->document->GetElementById("d"));
            deep->SetFrameName("deep");
            two->LoadHTML("<iframe id=l></iframe>");
            leaf = two->ChildFrameFor(two->document->GetElementById("l"));
            leaf->SetFrameName("leaf");
        }
    };
}

TEST(PageFrameTests, TargetNamesFromADeepFrame)
{
    FrameTree tree;
    struct Case
    {
        const char* target;
        Page* expected;
    } cases[] = {
        {"", tree.leaf},
        {"_SELF", tree.leaf},
        {"_Parent", tree.two},
        {"_TOP", tree.top.Get()},
        {"_bLaNk", nullptr},
        {"leaf", tree.leaf},
        // A sibling subtree is reached through the search from the top page.
        {"deep", tree.deep},
        // A name set by script wins over the element's "name" attribute.
        {"scripted", tree.one},
        {"one", nullptr},
        // Without a scripted name the element's attribute names the frame.
        {"two", tree.two},
        {"Two", nullptr},
        {"missing", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, browser::FrameByTargetName(*tree.leaf, c.target)) << c.target;
}

TEST(PageFrameTests, TheTopPageByItsOwnNameAndAsItsOwnParent)
{
    FrameTree tree;
    EXPECT_EQ(tree.top.Get(), browser::FrameByTargetName(*tree.top, "_PARENT"));
    EXPECT_EQ(nullptr, browser::FrameByTargetName(*tree.deep, "main"));
    tree.top->SetFrameName("main");
    EXPECT_EQ(tree.top.Get(), browser::FrameByTargetName(*tree.deep, "main"));
    // An empty name set by script still counts as set: the element's name no longer applies.
    tree.two->SetFrameName("");
    EXPECT_EQ(nullptr, browser::FrameByTargetName(*tree.top, "two"));
}

TEST(PageFrameTests, TransientActivationLastsFiveSeconds)
{
    FrameTree tree;
    const auto agoTicks = [](double seconds) {
        return static_cast<int64_t>(core::Clock::Now()) - static_cast<int64_t>(seconds * core::Clock::Frequency);
    };
    EXPECT_FALSE(tree.deep->HasTransientActivation()) << "none recorded";
    tree.top->lastActivation = agoTicks(4.9);
    EXPECT_TRUE(tree.deep->HasTransientActivation()) << "a frame asks its top page";
    tree.top->lastActivation = agoTicks(5.01);
    EXPECT_FALSE(tree.deep->HasTransientActivation());
    // Only the top page's record counts.
    tree.deep->lastActivation = agoTicks(1);
    EXPECT_FALSE(tree.deep->HasTransientActivation());
}
}
