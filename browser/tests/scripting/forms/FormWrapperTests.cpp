// Forms and selects as script objects: a form's controls by index and by name (past names, radio
// lists, images), a select's options by index with assignment, and the option-list steps behind
// select.length and HTMLOptionsCollection.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/engine/ScriptEngine.h"

#include <gtest/gtest.h>

namespace form_wrapper_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class FormWrapperTest : public BindingFixture
    {
    };

    // A step in a running scenario: cases run in array order against one page, so each sees the
    // globals and tree changes left by those before it and can't be moved freely.
    struct Case
    {
        const char* source;
        // join() writes null and undefined as empty text, so a blank between commas stands for a
        // control, option or value that isn't there.
        const char* result;
    };

    TEST_F(FormWrapperTest, AFormShowsItsControlsByIndexAndName)
    {
        // The image input stays out of the form's lists, while the last input joins through its
        // form attribute. The indices are therefore submit, r, r, outside: f[3] is the outside one
        // and f[4] is undefined. A control named submit also hides the form's own method.
        Load("<form id=f><input name=submit id=s><input type=radio name=r><input type=radio name=r>"
             "<img name=pic><input type=image name=im></form><input form=f name=outside>");
        Evaluate("var f = document.getElementById('f');");
        // Own names run as indices first, then names in tree order, with id before name (s,
        // submit) and r once for both radios. Deleting an existing index or name gives false, and
        // deleting the absent f[9] gives true. Sloppy writes to either are dropped silently, while
        // own is an ordinary property.
        const Case cases[] = {
            {"[f.elements.length, f[0] === f.elements[0], f[3].getAttribute('name'), f[4], f.submit === document.getElementById('s')].join()",
             "4,true,outside,,true"},
            {"[f.r instanceof RadioNodeList, f.r === f.r, f.r.length, f.pic.tagName, f.im].join()",
             "true,true,2,IMG,"},
            {"Object.getOwnPropertyNames(f).join()", "0,1,2,3,s,submit,r,pic,outside"},
            {"[typeof f.appendChild, 'appendChild' in f, f.hasOwnProperty('submit'), f.propertyIsEnumerable('submit'),"
             " f.propertyIsEnumerable('0')].join()",
             "function,true,true,false,true"},
            {"f[0] = 1; f.submit = 2; [f[0] === f.elements[0], f.submit.id, delete f[0], delete f[9], "
             "delete f.submit].join()",
             "true,s,false,true,false"},
            {"f.own = 7; [f.own, delete f.own, f.own].join()", "7,true,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        EXPECT_EQ(Run("(function () { 'use strict'; try { f[0] = 1; return 'kept'; } catch (e) { return e.name; } })()"),
                  "TypeError");
    }

    TEST_F(FormWrapperTest, ANameReadOnceStaysWhileTheControlStaysWithTheForm)
    {
        Load("<form id=f><input name=a id=x></form><div id=away></div>");
        // Reading f.a is what records the past name; without it the renamed control would answer
        // only to b in the first case.
        Evaluate("var f = document.getElementById('f'); var a = f.a;");
        // After the rename the names are x (id), b (name), then the past name a. Moving the
        // control out of the form takes away its index and all its names at once, so the last case
        // finds nothing.
        const Case cases[] = {
            {"a.setAttribute('name', 'b'); [f.a === a, f.b === a, Object.getOwnPropertyNames(f).join(' ')].join()", "true,true,0 x b a"},
            // Two candidates give a list, and the list records no past name.
            {"var second = document.createElement('input'); second.setAttribute('name', 'c');"
             "var third = second.cloneNode(); f.append(second, third);"
             "[f.c.length, Object.getOwnPropertyNames(f).includes('c')].join()",
             "2,true"},
            {"second.remove(); third.remove(); [f.c].join()", ""},
            {"document.getElementById('away').append(a); [f.a, f.b, Object.getOwnPropertyNames(f).join(' ')].join()",
             ",,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(FormWrapperTest, ASelectShowsAndTakesItsOptionsByIndex)
    {
        Load("<select id=s><option>a</option><optgroup><option>b</option></optgroup></select>"
             "<select id=t><option id=foreign>z</option></select>");
        // texts() gives one character per option, with - for an empty one, so padding shows in the
        // result.
        Evaluate("var s = document.getElementById('s'); function texts() { return Array.from(s.options, "
                 "function (o) { return o.textContent || '-'; }).join(''); }"
                 "function option(t) { var o = document.createElement('option'); o.textContent = t; return o; }");
        // Trace: s[5] = x on two options pads indices 2 to 4, giving ab---x; null at 1 removes b,
        // and an option at 0 replaces a. Length 2 cuts and length 4 pads, but 200000 is refused
        // without a throw and leaves 4. add at 0 inserts in front, and add at 99 finds no option
        // there and appends.
        const Case cases[] = {
            {"[s[0].textContent, s[1].textContent, s[2], Object.keys(s).join(' '), s.hasOwnProperty('1')].join()", "a,b,,0 1,true"},
            {"s[5] = option('x'); [s.options.length, texts(), s[5].textContent].join()", "6,ab---x,x"},
            {"s[1] = null; texts()", "a---x"},
            {"s[0] = option('y'); texts()", "y---x"},
            {"s.options.length = 2; texts()", "y-"},
            {"s.options.length = 4; texts()", "y---"},
            {"s.options.length = 200000; s.options.length", "4"},
            {"[delete s[0], delete s[7]].join()", "false,true"},
            {"s.options.add(option('q'), 0); s.options.add(option('r'), 99); texts()", "qy---r"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        EXPECT_EQ(Thrown("s[0] = 'text'"), "TypeError: Failed to set an indexed property on 'HTMLSelectElement': "
                                           "The provided value is not of type 'HTMLOptionElement'.");
        // The reference option belongs to the other select, so it can't mark a place in s. The
        // message names HTMLSelectElement although the call goes through s.options.
        EXPECT_EQ(Thrown("s.options.add(option('n'), document.getElementById('foreign'))"),
                  "NotFoundError: Failed to execute 'add' on 'HTMLSelectElement': The node before which the new "
                  "node is to be inserted is not a child of this node.");
        // g becomes the parent of s first, so adding g to s would close a cycle in the tree.
        EXPECT_EQ(Thrown("var g = document.createElement('optgroup'); g.append(s); s.options.add(g)"),
                  "HierarchyRequestError: Failed to execute 'add' on 'HTMLSelectElement': The new child element "
                  "contains the parent.");
    }

    TEST_F(FormWrapperTest, AddingBeforeAnOptionInsideAGroupGoesIntoTheGroup)
    {
        Load("<select id=s><optgroup id=g><option>a</option></optgroup></select>");
        // Index 0 resolves to option a, whose parent is the group, so the insertion has to happen
        // in that parent: a is no direct child of s.
        EXPECT_EQ(Run("var s = document.getElementById('s'); var o = document.createElement('option');"
                      "s.options.add(o, 0); [o.parentNode.id, s[0] === o].join()"),
                  "g,true");
    }

    TEST_F(FormWrapperTest, FormSelectAndInputMembersUseTheSameLists)
    {
        Load("<form id=f><select id=s multiple><option id=one>1</option><option name=two>2</option></select>"
             "<input id=i></form>");
        Evaluate("var f = document.getElementById('f'); var s = document.getElementById('s');"
                 "var i = document.getElementById('i');");
        // Length 4 adds two blanks, and extra before index 1 makes five; remove(1) takes it out
        // again, while -1 and 99 match nothing. With no argument, remove() detaches the select
        // itself, which leaves the form one control.
        const Case cases[] = {
            {"[f.length, s.type, s.length, s.item(1) === s[1], s.namedItem('two') === s[1], s.namedItem('one') === s[0],"
             " s.namedItem('x'), s.item(5)].join()",
             "2,select-multiple,2,true,true,true,,"},
            {"s.length = 4; var extra = document.createElement('option'); s.add(extra, 1);"
             "[s.length, s[1] === extra].join()",
             "5,true"},
            {"s.remove(1); s.remove(-1); s.remove(99); [s.length, s[1].getAttribute('name')].join()", "4,two"},
            {"[i.type, (i.type = 'FILE', i.type), i.getAttribute('type'), (i.type = 'bogus', i.type), "
             "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'type').enumerable].join()",
             "text,file,FILE,text,true"},
            {"i.name = 'given'; [i.getAttribute('name'), f.given === i, f.name, s.name].join()", "given,true,,"},
            {"s.remove(); [f.length, s.parentNode].join()", "1,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // f is a form, so the wrong receiver is what gets reported, not the null argument.
        EXPECT_EQ(Thrown("HTMLSelectElement.prototype.add.call(f, null)"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("s.add()"),
                  "TypeError: Failed to execute 'add' on 'HTMLSelectElement': 1 argument required, but only 0 present.");
    }
}
}
