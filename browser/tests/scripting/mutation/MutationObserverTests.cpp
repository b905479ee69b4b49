// MutationObserver and MutationRecord from script: the option checks, delivery in one microtask per
// batch, subtree and transient registrations, one record per compound change, and that observers
// of nodes nothing reaches any more are freed.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/mutation/MutationRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace mutation_observer_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Each test gets a fresh fixture, and its scripts share one global scope: a variable declared
    // in one Evaluate or Run call is read by the later ones, so the order of calls within a test
    // matters.
    class MutationObserverTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            // The base set-up has to come first, because the script below already needs a document
            // with a body.
            BindingFixture::SetUp();
            // The describe helper turns each record into type:attributeName:oldValue:added+removed
            // and joins them with spaces. A missing attribute name becomes empty while a null old
            // value prints as "null", so one appended child reads "childList::null:1+0" and
            // changing attribute a from 1 reads "attributes:a:1:0+0".
            Evaluate("var log = []; var box = document.body.appendChild(document.createElement('div'));"
                     "function describe(records) { return records.map(function (r) {"
                     "  return r.type + ':' + (r.attributeName || '') + ':' + r.oldValue + ':' +"
                     "    r.addedNodes.length + '+' + r.removedNodes.length; }).join(' '); }");
        }
    };

    TEST_F(MutationObserverTest, ConstructionAndOptionsAreChecked)
    {
        struct Case
        {
            const char* source;
            // Error name and message together, compared as one string, so a change of wording in
            // the bindings fails here too.
            const char* thrown;
        };
        // The two old-value cases set childList to true to get past the "at least one" check,
        // which leaves the explicit false as the reason for the throw. A number passed as options
        // fails like missing options, and a null attributeFilter counts as given and fails its
        // conversion instead of being ignored.
        const Case cases[] = {
            {"MutationObserver(function () {})",
             "TypeError: Failed to construct 'MutationObserver': Please use the 'new' operator."},
            {"new MutationObserver({})",
             "TypeError: Failed to construct 'MutationObserver': parameter 1 is not of type 'Function'."},
            {"new MutationObserver(function () {}).observe()",
             "TypeError: Failed to execute 'observe' on 'MutationObserver': 1 argument required, but only 0 present."},
            {"new MutationObserver(function () {}).observe({})",
             "TypeError: Failed to execute 'observe' on 'MutationObserver': parameter 1 is not of type 'Node'."},
            {"new MutationObserver(function () {}).observe(box)",
             "TypeError: Failed to execute 'observe' on 'MutationObserver': The options object must set at least one "
             "of 'attributes', 'characterData', or 'childList' to true."},
            {"new MutationObserver(function () {}).observe(box, 5)",
             "TypeError: Failed to execute 'observe' on 'MutationObserver': The options object must set at least one "
             "of 'attributes', 'characterData', or 'childList' to true."},
            {"new MutationObserver(function () {}).observe(box, {childList: true, attributes: false, attributeOldValue: true})",
             "TypeError: Failed to execute 'observe' on 'MutationObserver': The options object may only set "
             "'attributeOldValue' to true when 'attributes' is true or not present."},
            {"new MutationObserver(function () {}).observe(box, {attributeFilter: null})",
             "TypeError: Failed to execute 'observe' on 'MutationObserver': The provided value cannot be converted "
             "to a sequence."},
            {"new MutationObserver(function () {}).observe(box, {childList: true, characterData: false,"
             " characterDataOldValue: true})",
             "TypeError: Failed to execute 'observe' on 'MutationObserver': The options object may only set "
             "'characterDataOldValue' to true when 'characterData' is true or not present."},
            {"MutationObserver.prototype.takeRecords.call({})", "TypeError: Illegal invocation"},
            {"new MutationRecord()", "TypeError: Illegal constructor"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.thrown) << entry.source;
        // Several of the calls above name box, a valid target. The options must be checked before
        // anything is registered, or a rejected observe would leave a registration behind.
        EXPECT_FALSE(engine.MutationObservers()->HasRegistrations());
    }

    TEST_F(MutationObserverTest, RecordsArriveInOneMicrotaskPerBatch)
    {
        // The callback itself changes the observed box, but just on its first call; without that
        // condition each delivery would cause another. The variable during copies the call count
        // while the mutating script is still running.
        Evaluate("var calls = 0; var seen = '';"
                 "var watcher = new MutationObserver(function (records, self) {"
                 "  calls++; seen += describe(records) + (self === watcher) + ';';"
                 "  if (calls === 1) box.setAttribute('late', '1'); });"
                 "watcher.observe(box, {attributeOldValue: true, childList: true});"
                 "box.setAttribute('a', '1'); box.setAttribute('a', '2'); box.appendChild(document.createTextNode('t'));"
                 "var during = calls;");
        // Nothing ran inside the mutating script; the change made by the callback is a later batch.
        EXPECT_EQ(Run("during"), "0");
        // The first call takes the three changes of the script together, the second takes the
        // attribute set by the first call.
        EXPECT_EQ(Run("calls"), "2");
        // The old value of a is null at first because the attribute did not exist, then 1. The
        // "true" stuck to the end of each batch shows that the callback's second argument is the
        // observer itself.
        EXPECT_EQ(Run("seen"), "attributes:a:null:0+0 attributes:a:1:0+0 childList::null:1+0true;"
                               "attributes:late:null:0+0true;");
    }

    // One observer, m, is used throughout. The records are read with takeRecords in the same
    // script that makes the changes, since the microtask after the script would otherwise deliver
    // them and empty the queue. The id y, set while the empty filter was in force, makes no record
    // but shows up as the old value in the next step.
    TEST_F(MutationObserverTest, FiltersOldValuesAndRepeatedObserve)
    {
        // "Class" does not match "class"; an empty filter matches nothing.
        EXPECT_EQ(Run("var m = new MutationObserver(function () {}); m.observe(box, {attributeFilter: ['Class']});"
                      "box.className = 'x'; var n = m.takeRecords().length;"
                      "m.observe(box, {attributeFilter: []}); box.id = 'y'; [n, m.takeRecords().length].join()"),
                  "0,0");
        // Observing again replaces the options of the one registration.
        EXPECT_EQ(Run("m.observe(box, {attributes: true, attributeOldValue: true}); box.id = 'z';"
                      "describe(m.takeRecords())"),
                  "attributes:id:y:0+0");
        // Registered on the node and, with subtree, on its ancestor: one record, old value wanted by either.
        EXPECT_EQ(Run("var inner = box.appendChild(document.createElement('i'));"
                      "m.observe(inner, {attributes: true}); m.observe(document.body, {attributes: true, subtree: true,"
                      " attributeOldValue: true}); inner.title = 'a'; inner.title = 'b'; describe(m.takeRecords())"),
                  "attributes:title:null:0+0 attributes:title:a:0+0");
        // By now m is registered on box, inner and the body, and one disconnect has to end all
        // three.
        Evaluate("m.disconnect()");
        EXPECT_EQ(Run("inner.title = 'c'; m.takeRecords().length"), "0");
    }

    TEST_F(MutationObserverTest, RemovedNodesReportUntilTheNextDelivery)
    {
        // The removal makes no record of its own, as childList is not observed. The title is set
        // after child has left box, so it is reported just because the subtree registration on box
        // follows the removed node for a while. Both steps must be in one script, before the
        // delivery that ends this.
        Evaluate("var child = box.appendChild(document.createElement('p'));"
                 "var got = []; var m = new MutationObserver(function (records) { got.push(describe(records)); });"
                 "m.observe(box, {attributes: true, subtree: true});"
                 "box.removeChild(child); child.title = 'still';");
        // Each delivery adds one entry to got, so a second batch would show up after a "|".
        EXPECT_EQ(Run("got.join('|')"), "attributes:title:null:0+0");
        // After the delivery the transient registration is gone.
        EXPECT_EQ(Run("child.title = 'gone'; m.takeRecords().length"), "0");
    }

    TEST_F(MutationObserverTest, CompoundChangesMakeOneRecord)
    {
        // The observer is registered after the first children are in place, so their insertion is
        // not among the records counted below.
        Evaluate("box.innerHTML = '<a></a><b></b>'; var m = new MutationObserver(function () {});"
                 "m.observe(box, {childList: true});");
        // All children replaced: every removed node in tree order, every added one.
        EXPECT_EQ(Run("var olds = Array.prototype.slice.call(box.childNodes);"
                      "box.replaceChildren(document.createElement('u'), 'text'); var r = m.takeRecords();"
                      "[r.length, r[0].removedNodes[0] === olds[0], r[0].removedNodes[1] === olds[1],"
                      " r[0].addedNodes.length].join()"),
                  "1,true,true,2");
        // A fragment's three children go in as one record with the insertion point's siblings.
        EXPECT_EQ(Run("var f = document.createDocumentFragment(); f.append('1', '2', '3');"
                      "var anchor = box.firstChild; box.insertBefore(f, anchor); r = m.takeRecords();"
                      "[r.length, r[0].addedNodes.length, r[0].previousSibling, r[0].nextSibling === anchor,"
                      " box.firstChild.data + box.childNodes[1].data + box.childNodes[2].data].join()"),
                  "1,3,,true,123");
        // The fragment's own observer sees its children leave in one record, in tree order.
        EXPECT_EQ(Run("var g = document.createDocumentFragment(); g.append('x', 'y'); var fm = new MutationObserver("
                      "function () {}); fm.observe(g, {childList: true}); box.appendChild(g); var fr = fm.takeRecords();"
                      "m.takeRecords(); [fr.length, fr[0].removedNodes[0].data + fr[0].removedNodes[1].data].join()"),
                  "1,xy");
        // The seven removed nodes are the two left by replaceChildren, the three from the first
        // fragment and the two from the second.
        EXPECT_EQ(Run("box.textContent = 'only'; r = m.takeRecords(); [r.length, r[0].removedNodes.length].join()"),
                  "1,7");
    }

    TEST_F(MutationObserverTest, ObserversOfDiscardedNodesAreFreed)
    {
        browser::scripting::MutationObserverRegistry* observers = engine.MutationObservers();
        // Each round overwrites d and keeps no variable for the observer, so div and observer can
        // be reached by nothing but the registration and the queued record. Clearing d at the end
        // lets go of the last div as well.
        Evaluate("for (var i = 0; i < 3000; i++) {"
                 "  var d = document.createElement('div');"
                 "  new MutationObserver(function () {}).observe(d, {attributes: true, subtree: true});"
                 "  d.setAttribute('k', 'v'); }"
                 "d = null;");
        engine.RunDueTasks();
        engine.CollectUnreachableHeldNodes();
        // Only registrations of nodes script can still reach may stay.
        EXPECT_LE(observers->RegisteredNodeCount(), 1u);
        // Both limits are small upper bounds rather than exact counts; something kept per round
        // would leave about 3000.
        EXPECT_LE(engine.HeldNodeCount(), 2u);
        // A connected node keeps its observer working.
        EXPECT_EQ(Run("var kept = new MutationObserver(function (r) { log.push(r.length); });"
                      "kept.observe(box, {childList: true}); kept = null; box.append('x'); 'ok'"),
                  "ok");
        // The script has dropped its reference to the observer, so the registration on the
        // connected box is what has to keep it alive.
        engine.CollectUnreachableHeldNodes();
        // Appending one string inserts one text node, hence a single delivery holding one record.
        EXPECT_EQ(Run("log.join()"), "1");
    }
}
}
