// The invoker accessors of buttons and inputs and the dialog's closedBy: element references found
// in the invoker's own tree, enumerated keywords with their defaults, and what the setters write;
// details elements' toggle events and name groups.

#include "browser/dom/Element.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace popover_invoker_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using InvokerAccessorTest = BindingFixture;

    // Runs page script against invoker buttons, dialogs, popovers and details elements and
    // compares the outcome, as text, with an expected string. The table-driven tests run their
    // rows top to bottom in one page, so a row sees the global variables, attributes and open
    // states that earlier rows left behind. Events fired from queued tasks are read through
    // scripts that store their answer in done from a timer. One test calls the engine's command
    // dispatch directly, while the last drives the same events through click().
    struct Case
    {
        // Runs in the page's global scope, so a var declared in one row can be used by the rows
        // after it.
        const char* source;
        // Compared character by character. join() turns null and undefined into empty text, so
        // ",," stands for missing values, while JSON.stringify is used where an empty string has
        // to be told apart from null.
        const char* result;
    };

    // The rows are one sequence: the button gains, changes and loses attributes as they run, so
    // moving or removing a row can change what a later one expects.
    TEST_F(InvokerAccessorTest, ReferencesAndKeywords)
    {
        // The elements are put into the document because the id in popovertarget is looked up in
        // the invoker's tree, and showModal() needs a connected dialog.
        Evaluate("var b = document.createElement('button'); var p = document.createElement('div'); p.id = 'pop';"
                 "document.body.append(b, p); var i = document.createElement('input'); document.body.append(i);"
                 "var d = document.createElement('dialog'); document.body.append(d);");
        // Setting commandForElement writes the target's id when it has one, so p gives "pop". The
        // detached span n has no id, so the attribute becomes an empty string and the getter
        // answers null. Keyword getters normalise while the attribute keeps what was written:
        // 'SHOW' reads back as show, but a custom '--Custom' keeps its case. The bare '--' is not
        // a custom command and reads as an empty string.
        const Case cases[] = {
            {"[b.popoverTargetElement, b.commandForElement, b.popoverTargetAction, JSON.stringify(b.command)].join()",
             ",,toggle,\"\""},
            {"b.setAttribute('popovertarget', 'pop'); b.popoverTargetElement === p", "true"},
            {"b.setAttribute('popovertarget', 'missing'); b.popoverTargetElement", "null"},
            {"b.commandForElement = p; [b.getAttribute('commandfor'), b.commandForElement === p].join()", "pop,true"},
            {"var n = document.createElement('span'); b.commandForElement = n;"
             "[JSON.stringify(b.getAttribute('commandfor')), b.commandForElement].join()",
             "\"\","},
            {"b.commandForElement = null; b.hasAttribute('commandfor')", "false"},
            {"i.popoverTargetElement = p; i.popoverTargetElement === p", "true"},
            // A shadow tree's invoker looks only inside that tree.
            {"var host = document.createElement('div'); document.body.append(host); var root = host.attachShadow({mode: 'open'});"
             "var inner = document.createElement('button'); root.append(inner); inner.setAttribute('popovertarget', 'pop');"
             "var own = document.createElement('div'); own.id = 'pop'; root.append(own);"
             "inner.popoverTargetElement === own",
             "true"},
            {"b.popoverTargetAction = 'SHOW'; [b.popoverTargetAction, b.getAttribute('popovertargetaction')].join()",
             "show,SHOW"},
            {"b.popoverTargetAction = 'open'; b.popoverTargetAction", "toggle"},
            {"b.command = 'Show-Modal'; [b.command, b.getAttribute('command')].join()", "show-modal,Show-Modal"},
            {"b.command = '--Custom'; b.command", "--Custom"},
            {"b.command = '--'; JSON.stringify(b.command)", "\"\""},
            {"[d.closedBy, (d.setAttribute('closedby', 'ANY'), d.closedBy), (d.closedBy = 'x', d.closedBy)].join()",
             "none,any,none"},
            {"d.removeAttribute('closedby'); d.showModal(); var modal = d.closedBy; d.close(); modal", "closerequest"},
            {"'commandForElement' in i", "false"},
        };
        // The source is streamed into the failure message because the rows share one assertion and
        // could not be told apart otherwise.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // A plain object is refused by the setter rather than treated as null, which would clear
        // the reference.
        EXPECT_EQ(Thrown("b.popoverTargetElement = {}"),
                  "TypeError: Failed to set the target element: The provided value is not of type 'Element'.");
        // Takes the getter off the prototype and calls it on an object that is no button, so the
        // receiver check must throw before any element is touched.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLButtonElement.prototype, 'command').get.call({})"),
                  "TypeError: Illegal invocation");
    }

    // Toggle events are queued, so each stage is read from a later timer, when the events of the
    // stage before have been delivered.
    TEST_F(InvokerAccessorTest, DetailsToggleAndCloseTheirNameGroup)
    {
        // Names match by exact case: d1 is in group 'a' and d2 in group 'A', so both stay open at
        // first. Opening d0 then closes d1, and d0's event comes before d1's. Setting open again
        // to 'again' changes only the attribute's text and adds no event. The end state is d0
        // open, d1 closed, d2 open, d3 untouched.
        EXPECT_EQ(Settled("var log = []; var ds = [];"
                          "['a', 'a', 'A', 'a'].forEach(function (n, k) { var d = document.createElement('details');"
                          "  d.setAttribute('name', n); d.id = 'd' + k; document.body.append(d); ds.push(d);"
                          "  d.addEventListener('toggle', function (e) { log.push(d.id + ':' + e.oldState + '>' + e.newState); }); });"
                          "ds[1].open = true; ds[2].open = true;"
                          "setTimeout(function () { log.push('|'); ds[0].open = true; ds[0].setAttribute('open', 'again');"
                          "  setTimeout(function () { done = [log.join(' '), ds.map(function (d) { return d.open; }).join()].join(' / '); }, 0);"
                          "}, 0);"),
                  "d1:closed>open d2:closed>open | d0:closed>open d1:open>closed / true,false,true,false");
        // Opened and closed again in one task: one event, from closed to closed.
        EXPECT_EQ(Settled("var seen = []; var one = document.createElement('details'); document.body.append(one);"
                          "one.ontoggle = function (e) { seen.push(e.oldState + '>' + e.newState); };"
                          "one.open = true; one.open = false;"
                          "setTimeout(function () { done = seen.join(); }, 0);"),
                  "closed>closed");
    }

    // Checks the event objects themselves: first beforetoggle through showPopover() and
    // hidePopover(), then command through the engine's own entry point.
    TEST_F(InvokerAccessorTest, BeforeToggleAndCommandEventsCarryTheirFields)
    {
        // Opening can be cancelled and hiding cannot, hence cancelable is true, then false. The
        // second row reuses pop from the first: preventDefault() on the opening event leaves the
        // popover closed, and the listener is removed before the state is read.
        const Case cases[] = {
            {"var pop = document.createElement('div'); pop.popover = 'auto'; document.body.append(pop); var seen = [];"
             "pop.addEventListener('beforetoggle', function (e) {"
             "  seen.push(e.constructor.name, e.oldState, e.newState, e.cancelable, e.isTrusted); });"
             "pop.showPopover(); pop.hidePopover(); seen.join()",
             "ToggleEvent,closed,open,true,true,ToggleEvent,open,closed,false,true"},
            {"var stop = function (e) { e.preventDefault(); }; pop.addEventListener('beforetoggle', stop);"
             "pop.showPopover(); pop.removeEventListener('beforetoggle', stop); pop.matches(':popover-open')",
             "false"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // The page's command of an invoker: a cancelable, composed CommandEvent with its source.
        Evaluate("var target = document.createElement('div'); var invoker = document.createElement('button');"
                 "document.body.append(target, invoker); var heard = [];"
                 "target.addEventListener('command', function (e) {"
                 "  heard.push(e.constructor.name, e.command, e.source === invoker, e.cancelable, e.composed, e.isTrusted);"
                 "  e.preventDefault(); });");
        // The elements are made by script and fetched back as DOM nodes, so the C++ call and the
        // page's listener work on the same objects.
        browser::dom::Node* target = browser::scripting::NodeOfValue(Evaluate("target"));
        browser::dom::Node* invoker = browser::scripting::NodeOfValue(Evaluate("invoker"));
        // Stops the test before the casts and the dereference below if either value was no node.
        // The casts to Element hold because both came from createElement.
        ASSERT_TRUE(target != nullptr && invoker != nullptr);
        // The result is false because the listener called preventDefault(); this is how a caller
        // learns that the default action is to be left out.
        EXPECT_FALSE(engine.DispatchCommand(*page, static_cast<browser::dom::Element*>(target),
                                            static_cast<browser::dom::Element*>(invoker), "--Spin"));
        EXPECT_EQ(Run("heard.join()"), "CommandEvent,--Spin,true,true,true,true");
    }

    // A script's click() on a command invoker runs the same steps as a press: the command event
    // first, then the popover or dialog action unless a listener cancelled it.
    TEST_F(InvokerAccessorTest, ScriptClickOnACommandInvokerRunsItsCommand)
    {
        // press() empties heard, points the button at a target id and clicks. click() dispatches
        // before it returns, so the returned text holds just that click's events. In the listener
        // the text on the left makes + join strings, so two true values show as "truetrue" and not
        // as 2.
        Evaluate("var pop = document.createElement('div'); pop.id = 'pop'; pop.popover = 'manual';"
                 "var dlg = document.createElement('dialog'); dlg.id = 'dlg';"
                 "var spin = document.createElement('div'); spin.id = 'spin';"
                 "var btn = document.createElement('button'); document.body.append(pop, dlg, spin, btn);"
                 "var heard = []; [pop, dlg, spin].forEach(function (t) { t.addEventListener('command', function (e) {"
                 "  heard.push(t.id + ':' + e.command + ':' + (e.source === btn) + e.isTrusted); }); });"
                 "function press(target, command) { heard = []; btn.setAttribute('commandfor', target);"
                 "  btn.setAttribute('command', command); btn.click(); return heard.join(); }");
        // The rows build on each other: the first opens pop and the second toggles it closed; the
        // third opens dlg and the fourth closes it, passing the button's value on as returnValue.
        // The div spin has no popover attribute, so a custom command reaches its listener but no
        // built-in action follows. The cancelling listener is registered with once, so it cannot
        // affect the row after it.
        const Case cases[] = {
            {"[press('pop', 'show-popover'), pop.matches(':popover-open')].join(' ')", "pop:show-popover:truetrue true"},
            {"[press('pop', 'toggle-popover'), pop.matches(':popover-open')].join(' ')",
             "pop:toggle-popover:truetrue false"},
            {"[press('dlg', 'show-modal'), dlg.open, dlg.matches(':modal')].join(' ')", "dlg:show-modal:truetrue true true"},
            {"btn.value = 'kept'; [press('dlg', 'close'), dlg.open, dlg.returnValue].join(' ')",
             "dlg:close:truetrue false kept"},
            {"[press('spin', '--Foo'), spin.matches(':popover-open')].join(' ')", "spin:--Foo:truetrue false"},
            // Unknown commands and targets that cannot take them fire nothing.
            {"JSON.stringify([press('spin', 'show-modal'), press('pop', 'bogus'), press('missing', '--foo')])",
             "[\"\",\"\",\"\"]"},
            // A cancelled command event leaves the popover as it was.
            {"pop.addEventListener('command', function (e) { e.preventDefault(); }, {once: true});"
             "[press('pop', 'show-popover'), pop.matches(':popover-open')].join(' ')",
             "pop:show-popover:truetrue false"},
            // A disabled invoker does nothing at all.
            {"btn.disabled = true; var r = press('pop', 'show-popover'); btn.disabled = false;"
             "JSON.stringify([r, pop.matches(':popover-open')])",
             "[\"\",false]"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }
}
}
