/*
 * Checks how popover and command attributes are read, how a button's target reference is resolved
 * within its own tree, and which top-layer elements count as open popovers. Each test parses a
 * small page and looks elements up by id, so the markup is the input and the expectations below it
 * are the answers. The last two tests also change the tree after parsing: one attaches a shadow
 * root, the other fills the top layer and sets the showing flags directly.
 */
#include "FormTestDocument.h"

#include "browser/dom/ShadowRoot.h"
#include "browser/forms/Invokers.h"

namespace invokers_tests
{
using browser::PopoverState;
using formtest::Page;
using formtest::S;
namespace forms = browser::forms;

TEST(InvokersTest, PopoverStates)
{
    // Keywords match in any letter case. Any other non-empty value here falls back to Manual, and
    // spaces are not trimmed, so ' auto' does too. The svg rect has the attribute but is not an
    // HTML element, hence NoPopover.
    Page page("<div id=none></div><div id=empty popover></div><div id=auto popover=AUTO></div>"
              "<div id=hint popover=Hint></div><div id=manual popover=manual></div><div id=bogus popover=bogus></div>"
              "<div id=spaced popover=' auto'></div><svg><rect id=svg popover></rect></svg>");
    struct Case
    {
        const char* id;
        PopoverState state;
    } cases[] = {
        {"none", PopoverState::NoPopover}, {"empty", PopoverState::Auto},     {"auto", PopoverState::Auto},
        {"hint", PopoverState::Hint},      {"manual", PopoverState::Manual},  {"bogus", PopoverState::Manual},
        {"spaced", PopoverState::Manual},  {"svg", PopoverState::NoPopover},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page[c.id]->GetPopoverState(), c.state) << c.id;
}

TEST(InvokersTest, CommandsAndValues)
{
    // Built-in commands come back in lower case, while a name starting with two dashes is custom
    // and keeps its case; the two dashes alone are enough. A single dash, as in -x, gives the
    // empty string, just like an unknown or absent command.
    Page page("<button id=caps command=SHOW-MODAL></button><button id=custom command=--Refresh></button>"
              "<button id=dashes command=--></button><button id=single command=-x></button>"
              "<button id=unknown command=open></button><button id=empty command=''></button><button id=bare></button>"
              "<button id=rc command=Request-Close value=''></button><button id=toggle command=toggle-popover value=v></button>");
    struct Case
    {
        const char* id;
        const char* command;
    } cases[] = {
        {"caps", "show-modal"}, {"custom", "--Refresh"}, {"dashes", "--"},         {"single", ""},
        {"unknown", ""},        {"empty", ""},           {"bare", ""},             {"rc", "request-close"},
        {"toggle", "toggle-popover"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(forms::CommandOf(page[c.id]).View()), c.command) << c.id;

    // An empty value is a value; no attribute is none.
    ASSERT_TRUE(forms::ButtonValue(page["rc"]).HasValue());
    EXPECT_EQ(S(forms::ButtonValue(page["rc"])->View()), "");
    EXPECT_EQ(S(forms::ButtonValue(page["toggle"])->View()), "v");
    EXPECT_FALSE(forms::ButtonValue(page["bare"]).HasValue());
}

TEST(InvokersTest, InvokerButtonsAndReferences)
{
    Page page("<button id=b popovertarget=p></button><input id=submit type=submit popovertarget=missing>"
              "<input id=image type=image><input id=reset type=RESET><input id=ib type=button commandfor=''>"
              "<input id=text type=text><a id=a></a><div id=p popover></div><div id=p>second</div>");
    const char* invokers[] = {"b", "submit", "image", "reset", "ib"};
    for (const char* id : invokers)
        EXPECT_TRUE(forms::IsInvokerButton(page[id])) << id;
    EXPECT_FALSE(forms::IsInvokerButton(page["text"]));
    EXPECT_FALSE(forms::IsInvokerButton(page["a"]));
    EXPECT_FALSE(forms::IsInvokerButton(nullptr));

    // The first element with the id in tree order; a missing or empty reference gives null.
    EXPECT_EQ(page["b"]->ReferencedElement("popovertarget"), page["p"]);
    EXPECT_EQ(page["submit"]->ReferencedElement("popovertarget"), nullptr);
    EXPECT_EQ(page["ib"]->ReferencedElement("commandfor"), nullptr);
    EXPECT_EQ(page["image"]->ReferencedElement("commandfor"), nullptr);

    // Inside a shadow tree the search starts at the shadow root: the document's "p" is not seen.
    browser::dom::ShadowRoot* root = browser::dom::AttachShadowRoot(page["a"], 0);
    ASSERT_NE(root, nullptr);
    // The node is moved into AppendChild, so it is reached through the returned pointer from then
    // on. The id is set after insertion, so the lookup must also see ids given to elements already
    // in the tree.
    auto append = [&](const char* id, const char* target) {
        core::Ptr<browser::dom::Node> node(new browser::dom::Element("button", browser::dom::HTMLNamespace));
        auto* element = static_cast<browser::dom::Element*>(root->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(node)));
        element->SetAttribute("id", id);
        element->SetAttribute("popovertarget", target);
        return element;
    };
    browser::dom::Element* outward = append("outward", "p");
    browser::dom::Element* inward = append("inward", "outward");
    EXPECT_EQ(outward->ReferencedElement("popovertarget"), nullptr);
    EXPECT_EQ(inward->ReferencedElement("popovertarget"), outward);
}

TEST(InvokersTest, PopoverStackHoldsShowingAutoAndHintPopovers)
{
    Page page("<div id=auto popover></div><div id=manual popover=manual></div><div id=hint popover=hint></div>"
              "<div id=hidden popover></div><dialog id=dialog></dialog><div id=late popover=auto></div>");
    browser::dom::Document& document = *page.document;
    // Being in the top layer is not enough: hidden and dialog never get the showing flag, and
    // manual gets it but is left out for its state.
    for (const char* id : {"auto", "manual", "hint", "hidden", "dialog", "late"})
        document.AddToTopLayer(page[id]);
    for (const char* id : {"auto", "manual", "hint", "late"})
        page[id]->popoverShowing = 1;
    // Re-adding moves an element to the top.
    document.AddToTopLayer(page["auto"]);
    // The top layer is now manual, hint, hidden, dialog, late, auto from the bottom up. Dropping
    // manual and the two not showing leaves hint, late, auto.
    const core::Array<browser::dom::Element*> stack = browser::dom::ShowingPopovers(document);
    ASSERT_EQ(stack.Count(), 3u);
    EXPECT_EQ(stack[0], page["hint"]);
    EXPECT_EQ(stack[1], page["late"]);
    EXPECT_EQ(stack[2], page["auto"]);

    // A popover whose attribute is gone is no longer in the stack, whatever its flag says.
    page["late"]->RemoveAttribute("popover");
    EXPECT_EQ(browser::dom::ShowingPopovers(document).Count(), 2u);
}
}
