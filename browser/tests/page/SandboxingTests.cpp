// The sandboxing directive read into flags, the flags a frame's new document takes from its
// owner and parent, and which pages a sandboxed page may navigate, on a small frame tree: top
// with frame "one" (holding "deep") and frame "two", and another top page that one opened.

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

namespace sandboxing_tests
{
using namespace browser;

namespace
{
    struct SandboxTree
    {
        core::Ptr<Page> top = core::MakePtr<Page>();
        core::Ptr<Page> opened = core::MakePtr<Page>();
        Page* one = nullptr;
        Page* deep = nullptr;
        Page* two = nullptr;

        SandboxTree()
        {
            top->SetURL("https://a.example/");
            top->LoadHTML("<iframe id=a sandbox='allow-scripts'></iframe><iframe id=b></iframe><p id=p sandbox>");
            one = top->ChildFrameFor(top->document->GetElementById("a"));
            two = top->ChildFrameFor(top->document->GetElementById("b"));
            one->LoadHTML("<iframe id=d sandbox='allow-scripts allow-same-origin allow-forms'></iframe>");
            deep = one->ChildFrameFor(one->document->GetElementById("d"));
            opened->SetURL("https://b.example/");
            opened->LoadHTML("<p>opened");
            opened->openerHandle = one->selfHandle;
        }
    };
}

TEST(SandboxingDirective, TokensClearTheirFlags)
{
    const struct
    {
        const char* directive;
        uint32_t cleared;
    } cases[] = {
        {"", 0},
        {"  \t\n", 0},
        {"allow-bogus allow-scripts-please", 0},
        {"allow-scripts", SandboxScripts | SandboxAutomaticFeatures},
        {"ALLOW-SAME-ORIGIN", SandboxOrigin},
        {"allow-forms\fallow-modals", SandboxForms | SandboxModals},
        {"allow-popups allow-popups-to-escape-sandbox", SandboxAuxiliaryNavigation | SandboxPropagatesToAuxiliary},
        {"allow-top-navigation", SandboxTopNavigationWithoutActivation | SandboxTopNavigationWithActivation},
        {"allow-top-navigation-by-user-activation", SandboxTopNavigationWithActivation},
        {"allow-pointer-lock allow-downloads", SandboxPointerLock | SandboxDownloads},
        {"allow-scripts allow-scripts", SandboxScripts | SandboxAutomaticFeatures},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSandboxingDirective(core::StringView(c.directive)), SandboxAllFlags & ~c.cleared) << c.directive;
    EXPECT_TRUE(IsSupportedSandboxToken("Allow-Orientation-Lock"));
    EXPECT_FALSE(IsSupportedSandboxToken("allow-plugins"));
    EXPECT_FALSE(IsSupportedSandboxToken(""));
}

TEST(SandboxingDirective, AFrameTakesItsOwnersFlagsJoinedWithItsParents)
{
    SandboxTree tree;
    EXPECT_EQ(tree.top->sandboxFlags, 0u);
    EXPECT_EQ(tree.two->sandboxFlags, 0u);
    EXPECT_EQ(tree.one->sandboxFlags, ParseSandboxingDirective("allow-scripts"));
    // The nested attribute cannot take back what the parent's flags impose.
    EXPECT_EQ(tree.deep->sandboxFlags, tree.one->sandboxFlags);
    EXPECT_TRUE(tree.deep->IsSandboxed(SandboxOrigin));
    EXPECT_TRUE(tree.deep->IsSandboxed(SandboxForms));
    EXPECT_EQ(tree.one->SerializedOrigin(), core::StringView("null"));
    EXPECT_EQ(tree.two->SerializedOrigin(), core::StringView("https://a.example"));
    EXPECT_EQ(tree.one->OriginPage(), tree.one);
    // Only an iframe's attribute counts.
    dom::Element* paragraph = tree.top->document->GetElementById("p");
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(FrameCreationSandboxFlags(*tree.top, paragraph), 0u);
    EXPECT_EQ(FrameCreationSandboxFlags(*tree.one, nullptr), tree.one->sandboxFlags);
}

TEST(SandboxingDirective, WhichPagesASandboxedPageMayNavigate)
{
    SandboxTree tree;
    const uint32_t strict = ParseSandboxingDirective("");
    const uint32_t topAllowed = ParseSandboxingDirective("allow-top-navigation");
    const uint32_t activatedTop = ParseSandboxingDirective("allow-top-navigation-by-user-activation");
    const struct
    {
        const char* name;
        uint32_t flags;
        Page* SandboxTree::*target;
        bool activated;
        bool allowed;
    } cases[] = {
        {"itself", strict, &SandboxTree::one, false, true},
        {"its frame", strict, &SandboxTree::deep, false, true},
        {"a sibling", strict, &SandboxTree::two, false, false},
        {"the top page", strict, nullptr, true, false},
        {"the top page, allowed", topAllowed, nullptr, false, true},
        {"the top page, by activation, without one", activatedTop, nullptr, false, false},
        {"the top page, by activation, with one", activatedTop, nullptr, true, true},
        {"a sibling, the top allowed", topAllowed, &SandboxTree::two, false, false},
        {"unsandboxed, a sibling", 0, &SandboxTree::two, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tree.one->sandboxFlags = c.flags;
        const Page& target = c.target != nullptr ? *(tree.*c.target) : *tree.top;
        EXPECT_EQ(SandboxAllowsNavigation(*tree.one, target, c.activated), c.allowed);
    }
    // Another top page: only the one the sandboxed page opened.
    tree.one->sandboxFlags = strict;
    EXPECT_TRUE(SandboxAllowsNavigation(*tree.one, *tree.opened, false));
    tree.opened->openerHandle.Reset();
    EXPECT_FALSE(SandboxAllowsNavigation(*tree.one, *tree.opened, false));
    EXPECT_EQ(PopupSandboxFlags(*tree.one), strict);
    tree.one->sandboxFlags = ParseSandboxingDirective("allow-popups-to-escape-sandbox");
    EXPECT_EQ(PopupSandboxFlags(*tree.one), 0u);
}
}
