/*
 * Checks the state that form controls derive from the tree, their attributes and earlier user or
 * script actions: ownership, disabledness, checkedness and selectedness. Each test parses markup
 * into a page and looks elements up by id. Clicks are modelled as PreActivate, which changes the
 * state and fills a snapshot, optionally followed by CancelActivation, which undoes the change
 * from that snapshot. Where a "checked" or "selected" attribute is changed after parsing, the test
 * passes the change on through ControlAttributeChanged, whose last two arguments tell whether the
 * attribute existed before and its old value.
 */
#include "FormTestDocument.h"

#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"

namespace form_state_tests
{
using browser::dom::Element;
using formtest::Page;
using formtest::S;
namespace forms = browser::forms;

TEST(FormStateTest, InputTypesNormaliseByAsciiCaseOnly)
{
    // Only letter case is forgiven. A leading space is not trimmed, and an unknown type, including
    // the name of another element such as "textarea", becomes "text".
    struct Case
    {
        const char* type;
        const char* expected;
    } cases[] = {
        {"DATE", "date"}, {"Datetime-Local", "datetime-local"}, {" date", "text"}, {"textarea", "text"},
        {"", "text"},     {"hidden", "hidden"},                 {"BUTTON", "button"}, {"colour", "text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(forms::NormaliseInputType(c.type)), c.expected) << c.type;
    Page page("<input id=a type=ImAgE><input id=b>");
    EXPECT_EQ(S(page["a"]->InputType()), "image");
    EXPECT_EQ(S(page["b"]->InputType()), "text");
}

TEST(FormStateTest, FormOwnerFollowsTheFormAttributeOnlyWhenConnected)
{
    // The inputs a, b and d sit inside the form "real" but carry a form attribute, which replaces
    // the ancestor even when it leads to no form. Input e is the opposite case, owned from
    // outside.
    Page page("<div id=f></div><form id=real><input id=a form=f><input id=b form=''><input id=c>"
              "<input id=d form=other></form><form id=other></form><input id=e form=real>");
    EXPECT_EQ(forms::FormOwner(page["a"]), nullptr); // the id belongs to a div first
    EXPECT_EQ(forms::FormOwner(page["b"]), nullptr); // an empty value never matches
    EXPECT_EQ(forms::FormOwner(page["c"]), page["real"]);
    EXPECT_EQ(forms::FormOwner(page["d"]), page["other"]);
    EXPECT_EQ(forms::FormOwner(page["e"]), page["real"]);

    // Outside any document the ancestor form counts.
    Element* form = page["real"];
    // Keep the returned Ptr in scope while form and a are used, as both are raw pointers into the
    // removed subtree. Input a still has form=f, which had left it without an owner while
    // connected.
    core::Ptr<browser::dom::Node> detached = form->parent->RemoveChild(form);
    Element* a = static_cast<Element*>(detached->FirstChild());
    EXPECT_EQ(forms::FormOwner(a), form);

    auto ids = [](const core::Array<Element*>& list) {
        std::string text;
        for (Element* e : list)
            text += S(e->Id()) + " ";
        return text;
    };
    Page second("<form id=f><input id=x><fieldset id=fs><output id=o></output></fieldset><input id=img type=image>"
                "<select id=s></select></form><textarea id=t form=f></textarea>");
    // The two lists differ both ways: an image button can be submitted but is not listed, while
    // fieldset and output are listed but not submittable. The textarea comes last because it
    // stands after the form in the document.
    EXPECT_EQ(ids(forms::ListedElements(second["f"])), "x fs o s t ");
    EXPECT_EQ(ids(forms::SubmittableElements(second["f"])), "x img s t ");

    // A form that is not the first element with its id owns no control that names it.
    Page dup("<div id=d></div><form id=form2><input id=x form=d><input id=y><input id=z form=form2></form>");
    Element* form2 = dup["form2"];
    // After the rename the div is the first element with id "d", so x has no owner. No element is
    // called "form2" any more, so z loses its owner too, and only y, which relies on its ancestor,
    // remains.
    form2->SetAttribute("id", "d");
    EXPECT_EQ(ids(forms::ListedElements(form2)), "y ");
}

TEST(FormStateTest, DisabledStateWithFieldsetsLegendsAndOptgroups)
{
    // Only the first legend of a disabled fieldset shields its contents; a control in a second
    // legend is disabled like the rest. An option takes the state from a disabled optgroup or from
    // the fieldset around its select, and the attribute means nothing on a div.
    Page page("<fieldset disabled><legend><input id=inFirst></legend><legend><input id=inSecond></legend>"
              "<input id=plain><select><option id=fsOption></select></fieldset>"
              "<select><optgroup disabled><option id=grouped></optgroup><option id=free></select>"
              "<input id=own disabled><div id=div disabled></div>");
    struct Case
    {
        const char* id;
        bool disabled;
    } cases[] = {{"inFirst", false}, {"inSecond", true}, {"plain", true}, {"fsOption", true},
                 {"grouped", true},  {"free", false},    {"own", true},   {"div", false}};
    for (const Case& c : cases)
        EXPECT_EQ(forms::IsDisabled(page[c.id]), c.disabled) << c.id;
}

TEST(FormStateTest, MutabilityLabelsAndCategories)
{
    Page page("<input id=check type=checkbox readonly><input id=text readonly><textarea id=area readonly></textarea>"
              "<label id=l1 for=hid><input id=hid type=hidden></label><input id=after>"
              "<label id=l2><span><input id=inner type=hidden><input id=inner2></span></label>"
              "<label id=l3 for=after></label>");
    // The readonly attribute does not apply to a checkbox, so it stays mutable while the text
    // controls do not.
    EXPECT_TRUE(forms::IsMutable(page["check"]));
    EXPECT_FALSE(forms::IsMutable(page["text"]));
    EXPECT_FALSE(forms::IsMutable(page["area"]));
    // A for attribute naming a hidden input gives no control, since hidden inputs cannot be
    // labelled.
    EXPECT_EQ(forms::LabeledControl(page["l1"]), nullptr);
    // Without a for attribute the first labelable descendant at any depth is taken, so the hidden
    // input is passed over.
    EXPECT_EQ(forms::LabeledControl(page["l2"]), page["inner2"]);
    EXPECT_EQ(forms::LabeledControl(page["l3"]), page["after"]);
    EXPECT_FALSE(forms::IsLabelable(page["hid"]));
}

TEST(FormStateTest, ActivationKinds)
{
    // A button without a valid type submits, unless command or commandfor is present. An explicit
    // type=submit wins over commandfor, and the unknown type "weird" is treated like a missing
    // one, so its command attribute stops it from submitting.
    Page page("<button id=plain></button><button id=cmd commandfor=x></button><button id=sub type=submit commandfor=x>"
              "</button><button id=res type=Reset></button><button id=btn type=button></button>"
              "<button id=odd type=weird command=c></button><input id=file type=file><input id=cb type=checkbox>");
    struct Case
    {
        const char* id;
        forms::ActivationKind kind;
    } cases[] = {{"plain", forms::ActivationKind::Submit}, {"cmd", forms::ActivationKind::None},
                 {"sub", forms::ActivationKind::Submit},   {"res", forms::ActivationKind::Reset},
                 {"btn", forms::ActivationKind::None},     {"odd", forms::ActivationKind::None},
                 {"file", forms::ActivationKind::ChooseFile}, {"cb", forms::ActivationKind::ToggleChecked}};
    for (const Case& c : cases)
        EXPECT_EQ(forms::ActivationKindOf(page[c.id]), c.kind) << c.id;
    EXPECT_TRUE(forms::IsSubmitButton(page["plain"]));
    EXPECT_FALSE(forms::IsSubmitButton(page["cmd"]));
}

TEST(FormStateTest, RadioGroupsMatchNameExactlyAndOwner)
{
    Page page("<form id=f1><input type=radio name=a id=r1><input type=radio name=A id=r2>"
              "<input type=radio name=a id=r3><input type=radio id=noname></form>"
              "<form id=f2><input type=radio name=a id=r4></form>");
    // The list leaves out the radio asked about. Here r2 differs in the case of its name, r4 has
    // another form owner, and a radio without a name groups with nothing.
    core::Array<Element*> group = forms::RadioGroupOthers(page["r1"]);
    ASSERT_EQ(group.Count(), 1u);
    EXPECT_EQ(group[0], page["r3"]);
    EXPECT_TRUE(forms::RadioGroupOthers(page["noname"]).IsEmpty());
}

TEST(FormStateTest, CancelledRadioClickRestoresThePreviousRadio)
{
    Page page("<input type=radio name=g id=r1 checked><input type=radio name=g id=r2><input type=radio name=g id=r3>");
    // The same snapshot is refilled by each PreActivate below, so every cancel undoes only the
    // latest click.
    forms::ActivationSnapshot snapshot;
    ASSERT_TRUE(forms::PreActivate(page["r2"], snapshot));
    EXPECT_TRUE(forms::IsChecked(page["r2"]));
    EXPECT_FALSE(forms::IsChecked(page["r1"]));
    forms::CancelActivation(snapshot);
    EXPECT_TRUE(forms::IsChecked(page["r1"]));
    EXPECT_FALSE(forms::IsChecked(page["r2"]));

    // When the previous radio left the group meanwhile, the clicked one just becomes unchecked.
    ASSERT_TRUE(forms::PreActivate(page["r3"], snapshot));
    // The rename happens between the click and the cancel, so r1 has to be tested against the
    // group again at cancel time. Checking it blindly would check a radio the click no longer
    // concerns.
    page["r1"]->SetAttribute("name", "other");
    forms::CancelActivation(snapshot);
    EXPECT_FALSE(forms::IsChecked(page["r3"]));
    EXPECT_FALSE(forms::IsChecked(page["r1"]));

    // A listener that turns the clicked radio into another type before cancelling leaves the group
    // as it was: the previously checked radio is checked again, the clicked one is not.
    page["r1"]->SetAttribute("name", "g");
    // Makes r2 the checked radio of the group, so that it is the one the next snapshot has to
    // remember.
    forms::SetChecked(page["r2"], true, true);
    ASSERT_TRUE(forms::PreActivate(page["r3"], snapshot));
    EXPECT_FALSE(forms::IsChecked(page["r2"]));
    // From here r3 is no longer a radio, so the cancel cannot rely on its current type to decide
    // what to restore.
    page["r3"]->SetAttribute("type", "date");
    forms::CancelActivation(snapshot);
    EXPECT_TRUE(forms::IsChecked(page["r2"]));
    EXPECT_FALSE(forms::IsChecked(page["r3"]));
}

TEST(FormStateTest, CheckboxClickToggleAndCancelRestoresIndeterminate)
{
    Page page("<input type=checkbox id=c><input type=checkbox id=d disabled>");
    Element* c = page["c"];
    // The click must both toggle the box and clear indeterminate, so the snapshot has to hold both
    // values for the cancel to bring them back.
    c->EnsureRareData().indeterminate = 1;
    forms::ActivationSnapshot snapshot;
    ASSERT_TRUE(forms::PreActivate(c, snapshot));
    EXPECT_TRUE(forms::IsChecked(c));
    EXPECT_EQ(c->rareData->indeterminate, 0);
    forms::CancelActivation(snapshot);
    EXPECT_FALSE(forms::IsChecked(c));
    EXPECT_EQ(c->rareData->indeterminate, 1);
    // A disabled control refuses activation, and the false result says there is nothing to cancel.
    EXPECT_FALSE(forms::PreActivate(page["d"], snapshot));
}

TEST(FormStateTest, UserCheckednessOutlivesAttributeChangesUntilReset)
{
    Page page("<form id=f><input type=checkbox id=c><input id=t value=default></form>");
    Element* c = page["c"];
    forms::ActivationSnapshot snapshot;
    forms::PreActivate(c, snapshot); // the user checks it
    // Adding and then removing the attribute would leave a clean checkbox unchecked. After the
    // user's click the checkedness is dirty, so neither change reaches it.
    c->SetAttribute("checked", "");
    forms::ControlAttributeChanged(c, "checked", false, {});
    c->RemoveAttribute("checked");
    forms::ControlAttributeChanged(c, "checked", true, "");
    EXPECT_TRUE(forms::IsChecked(c));

    forms::SetValue(page["t"], "typed");
    // A reset does two things to the checkbox: it takes the state from the attribute, which is
    // absent now, and makes the checkedness clean again. The second is why the attribute added
    // below checks it once more.
    forms::ResetForm(page["f"]);
    EXPECT_FALSE(forms::IsChecked(c));
    EXPECT_EQ(S(forms::SanitisedValue(page["t"])), "default");
    c->SetAttribute("checked", "");
    forms::ControlAttributeChanged(c, "checked", false, {});
    EXPECT_TRUE(forms::IsChecked(c));
}

TEST(FormStateTest, ScriptCheckedAttributeChecksRadioAndUnchecksItsGroup)
{
    Page page("<input type=radio name=g id=a checked><input type=radio name=g id=b><input type=radio name=g id=c>");
    page["b"]->SetAttribute("checked", "");
    // Radio b is still clean, so the attribute checks it, and the one-per-group rule then unchecks
    // a although a keeps its own checked attribute.
    forms::ControlAttributeChanged(page["b"], "checked", false, {});
    EXPECT_TRUE(forms::IsChecked(page["b"]));
    EXPECT_FALSE(forms::IsChecked(page["a"]));

    forms::ActivationSnapshot snapshot;
    forms::PreActivate(page["c"], snapshot); // a user click makes c's checkedness dirty
    page["c"]->RemoveAttribute("checked");
    // A clean radio would be unchecked by this notice of removal; c keeps its state because the
    // click came first.
    forms::ControlAttributeChanged(page["c"], "checked", true, "");
    EXPECT_TRUE(forms::IsChecked(page["c"]));
}

TEST(FormStateTest, SelectDisplaySizeRules)
{
    // The size is read as an integer prefix, so "2x" gives 2 and surrounding whitespace is
    // ignored. Zero, negative or unreadable values fall back to the default, which is 4 with
    // multiple and 1 without.
    struct Case
    {
        const char* attributes;
        int32_t size;
    } cases[] = {
        {"", 1},           {"size=0", 1},          {"size=''", 1},     {"size='  '", 1},
        {"size=-3", 1},    {"size=abc", 1},        {"size=' 3 '", 3},  {"size='\f3'", 3},
        {"size=+2", 2},    {"size=2x", 2},         {"multiple", 4},    {"multiple size=0", 4},
        {"size=7", 7},
        // Bounded instead of overflowing a signed 32-bit value.
        {"size=999999", 100000}, {"size=99999999999999999999", 100000},
    };
    for (const Case& c : cases)
    {
        Page page(std::string("<select id=s ") + c.attributes + "></select>");
        EXPECT_EQ(forms::DisplaySize(page["s"]), c.size) << c.attributes;
    }
}

TEST(FormStateTest, SingleSelectChoosesLastSelectedOrFirstEnabled)
{
    Page page("<select id=s><option id=o1 disabled>a<option id=o2>b<option id=o3>c</select>"
              "<select id=all><option disabled>x<option disabled>y</select>"
              "<select id=two><option id=t1 selected>1<option id=t2 selected>2</select>"
              "<select id=m multiple><option id=m1 selected>1<option id=m2 selected>2</select>"
              "<select id=sz size=2><option id=z1>1</select>");
    // No option is marked selected, so a select showing one row picks the first enabled option,
    // passing over o1. With no enabled option at all the index is -1.
    EXPECT_TRUE(forms::IsSelected(page["o2"]));
    EXPECT_EQ(forms::SelectedIndex(page["s"]), 1);
    EXPECT_EQ(forms::SelectedIndex(page["all"]), -1);
    // When several options of a single select are marked, the last one wins; a multiple select
    // keeps them all.
    EXPECT_FALSE(forms::IsSelected(page["t1"]));
    EXPECT_TRUE(forms::IsSelected(page["t2"]));
    EXPECT_TRUE(forms::IsSelected(page["m1"]));
    EXPECT_TRUE(forms::IsSelected(page["m2"]));

    forms::SetSelectedIndex(page["s"], -1);
    EXPECT_TRUE(forms::IsSelected(page["o2"])); // display size 1 falls back again
    // The fallback applies only to a single select of display size 1, so a multiple select may
    // stay empty, and the select with size=2 never picked an option.
    forms::SetSelectedIndex(page["m"], -1);
    EXPECT_EQ(forms::SelectedIndex(page["m"]), -1);
    EXPECT_EQ(forms::SelectedIndex(page["sz"]), -1);

    // A script choice unselects the others explicitly; a later "selected" attribute on a clean option wins.
    forms::SetSelected(page["t1"], true, true);
    EXPECT_TRUE(forms::IsSelected(page["t1"]));
    EXPECT_FALSE(forms::IsSelected(page["t2"]));
    // Choosing t1 unselected t2 only as a side effect, so t2 still counts as clean and follows its
    // attribute.
    page["t2"]->SetAttribute("selected", "");
    forms::ControlAttributeChanged(page["t2"], "selected", true, "");
    EXPECT_TRUE(forms::IsSelected(page["t2"]));
    EXPECT_FALSE(forms::IsSelected(page["t1"]));
}

TEST(FormStateTest, OptionListOwnerTextAndValue)
{
    Page page("<select id=s><option id=a>A<optgroup id=group><option id=g>G</option></optgroup></select>");
    // Wrappers the parser would not keep: an option in a div, and one in an optgroup in an optgroup.
    auto add = [](Element* parent, const char* name) {
        return static_cast<Element*>(
            parent->AppendChild(core::Ptr<browser::dom::Node>(new Element(name, browser::dom::HTMLNamespace))));
    };
    Element* select = page["s"];
    Element* wrapped = add(add(select, "div"), "option");
    Element* deep = add(add(page["group"], "optgroup"), "option");
    core::Array<Element*> options = forms::SelectOptions(select);
    // Only options directly in the select, or in an optgroup directly in it, count. OwnerSelect
    // has to follow the same rule upwards, or an option could name a select that does not list it.
    ASSERT_EQ(options.Count(), 2u);
    EXPECT_EQ(options[0], page["a"]);
    EXPECT_EQ(options[1], page["g"]);
    EXPECT_EQ(forms::OwnerSelect(page["g"]), select);
    EXPECT_EQ(forms::OwnerSelect(wrapped), nullptr);
    EXPECT_EQ(forms::OwnerSelect(deep), nullptr);

    Page texts("<select><option id=t>  two \n <script>x</script> words  </option><option id=v value=''>text</option>"
               "<option id=w value=' v '>text</option></select>");
    // Option text leaves out script content, trims the ends and turns each run of whitespace into
    // one space.
    EXPECT_EQ(S(forms::OptionText(texts["t"])), "two words");
    EXPECT_EQ(S(forms::OptionValue(texts["t"])), "two words");
    // A value attribute is used exactly as written, even when empty; only its absence makes the
    // text the value.
    EXPECT_EQ(S(forms::OptionValue(texts["v"])), "");
    EXPECT_EQ(S(forms::OptionValue(texts["w"])), " v ");
}
}
