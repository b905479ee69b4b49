// The engine's mutation steps: records queued before the tree changes, slot reassignment after it,
// and the character-data primitives counted in UTF-16 code units.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace mutation_steps_tests
{
using browser::scripting::NodeOfValue;
using scripting_tests::BindingFixture;

namespace
{
    namespace dom = browser::dom;

    class MutationSteps : public BindingFixture
    {
    protected:
        dom::Element* Body() { return page->document->Body(); }

        dom::Element* Append(dom::Node* parent, const char* name)
        {
            return static_cast<dom::Element*>(
                engine.InsertBefore(parent, core::MakePtr<dom::Element>(name, dom::HTMLNamespace), nullptr));
        }

        dom::Text* AppendText(dom::Node* parent, const char* text, bool cdata = false)
        {
            core::Ptr<dom::Node> node(cdata ? static_cast<dom::Node*>(new dom::CDATASection(text))
                                            : static_cast<dom::Node*>(new dom::Text(text)));
            return static_cast<dom::Text*>(engine.InsertBefore(parent, static_cast<core::Ptr<dom::Node>&&>(node), nullptr));
        }

        static std::string Data(const dom::Node* node)
        {
            const core::String& data = static_cast<const dom::Text*>(node)->data;
            return std::string(data.Data(), data.Length());
        }
    };

    TEST_F(MutationSteps, RecordsNameTheNeighboursOfTheChange)
    {
        browser::scripting::MutationObserverRegistry* observers = engine.MutationObservers();
        ASSERT_NE(observers, nullptr);
        Evaluate("var list = document.body.appendChild(document.createElement('ul'));"
                 "var a = list.appendChild(document.createElement('li'));"
                 "var c = list.appendChild(document.createElement('li'));");
        EXPECT_FALSE(observers->HasRegistrations());
        Evaluate("var watcher = new MutationObserver(function () {}); watcher.observe(list, {childList: true});"
                 "var b = document.createElement('li'); list.insertBefore(b, c); list.removeChild(b);"
                 "var d = list.appendChild(document.createElement('li')); var r = watcher.takeRecords();");
        // Inserted before c: the record names the neighbours it went between; removed: the record
        // is queued before the unlink, so it names b's neighbours then; appended: the former last
        // child and no next one.
        EXPECT_EQ(Run("r.map(function (m) {"
                      " return [m.addedNodes[0] === b || m.removedNodes[0] === b || m.addedNodes[0] === d,"
                      "  m.previousSibling === a || m.previousSibling === c, m.nextSibling === c || m.nextSibling === null"
                      " ].join('/'); }).join()"),
                  "true/true/true,true/true/true,true/true/true");
        EXPECT_EQ(Run("r[0].previousSibling === a && r[0].nextSibling === c && r[1].removedNodes[0] === b &&"
                      "r[1].previousSibling === a && r[1].nextSibling === c && r[2].previousSibling === c &&"
                      "r[2].nextSibling === null"),
                  "true");
        Evaluate("watcher.disconnect()");
        EXPECT_FALSE(observers->HasRegistrations());

        // A child of another parent is refused before anything changes.
        dom::Element* first = static_cast<dom::Element*>(NodeOfValue(Evaluate("a")));
        EXPECT_THROW(engine.InsertBefore(Body(), core::MakePtr<dom::Element>("p", dom::HTMLNamespace), first),
                     core::ElementDoesNotExist);
    }

    TEST_F(MutationSteps, SlotsAreReassignedAndSignalledOncePerSlot)
    {
        browser::scripting::MutationObserverRegistry* observers = engine.MutationObservers();
        dom::Element* host = Append(Body(), "div");
        dom::Element* first = Append(host, "span");
        dom::Element* second = Append(host, "span");
        dom::ShadowRoot* shadow = dom::AttachShadowRoot(host, 0);
        ASSERT_NE(shadow, nullptr);
        EXPECT_TRUE(observers->SignalledSlots().IsEmpty());

        // A default slot inserted into the shadow tree takes the host's children.
        dom::Element* slot = Append(shadow, "slot");
        ASSERT_TRUE(slot->SlotRecord());
        EXPECT_EQ(slot->SlotRecord()->assignedNodes.Count(), 2u);
        ASSERT_EQ(observers->SignalledSlots().Count(), 1u);
        EXPECT_EQ(NodeOfValue(observers->SignalledSlots()[0]), slot);

        // Removing an assigned child reassigns its old slot; the slot stays signalled once.
        engine.HoldNodeIfNeeded(engine.RemoveNode(first));
        EXPECT_EQ(slot->SlotRecord()->assignedNodes.Count(), 1u);
        EXPECT_EQ(observers->SignalledSlots().Count(), 1u);

        // A named slot and a "slot" attribute moving the child to it: both slots change.
        dom::Element* named = Append(shadow, "slot");
        named->SetAttribute("name", "x");
        engine.AssignSlotsAfterAttributeChange(named, "name", core::Optional<core::String>());
        second->SetAttribute("slot", "x");
        observers->Notify();
        EXPECT_TRUE(observers->SignalledSlots().IsEmpty());
        engine.AssignSlotsAfterAttributeChange(second, "slot", core::Optional<core::String>());
        EXPECT_TRUE(slot->SlotRecord()->assignedNodes.IsEmpty());
        ASSERT_TRUE(named->SlotRecord());
        ASSERT_EQ(named->SlotRecord()->assignedNodes.Count(), 1u);
        ASSERT_EQ(observers->SignalledSlots().Count(), 2u);
        EXPECT_EQ(NodeOfValue(observers->SignalledSlots()[0]), slot);
        EXPECT_EQ(NodeOfValue(observers->SignalledSlots()[1]), named);

        // Removing a slot from the shadow tree gives its nodes back to the remaining slot.
        observers->Notify();
        engine.HoldNodeIfNeeded(engine.RemoveNode(named));
        EXPECT_EQ(slot->SlotRecord()->assignedNodes.Count(), 0u); // "slot=x" matches no slot now
        EXPECT_EQ(named->SlotRecord()->assignedNodes.Count(), 0u);
        ASSERT_EQ(observers->SignalledSlots().Count(), 1u);
        EXPECT_EQ(NodeOfValue(observers->SignalledSlots()[0]), named);
    }

    // Script, frame and track elements have insertion steps whether they come as leaves or deep in a
    // subtree, and a script's steps run again when text enters it; tables built by insertRow and
    // insertCell, detached or connected, carry them like any other subtree.
    TEST_F(MutationSteps, ElementInsertionStepsRunForLeavesAndSubtrees)
    {
        Evaluate("var log = [];");
        struct Case
        {
            const char* source;
            const char* expected;
        };
        const Case cases[] = {
            // A leaf script runs when connected, whatever the case of the name it was made by.
            {"var s = document.createElement('SCRIPT'); s.text = 'log.push(1)'; document.body.appendChild(s);"
             "log.join()",
             "1"},
            // Text entering a connected script that has not started runs it.
            {"var e = document.body.appendChild(document.createElement('script'));"
             "e.appendChild(document.createTextNode('log.push(2)')); log.join()",
             "1,2"},
            // A script in a cell of a detached table runs when the table is connected, not before.
            {"var t = document.createElement('table'); var q = document.createElement('script'); q.text = 'log.push(3)';"
             "t.insertRow(-1).insertCell(-1).appendChild(q); var before = log.join();"
             "document.body.appendChild(t); before + '|' + log.join()",
             "1,2|1,2,3"},
            {"var f = document.body.appendChild(document.createElement('iframe')); f.contentWindow !== null", "true"},
            {"var u = document.body.appendChild(document.createElement('table'));"
             "var g = u.insertRow(-1).insertCell(-1).appendChild(document.createElement('iframe'));"
             "g.contentWindow !== null",
             "true"},
            {"var w = document.createElement('table');"
             "var h = w.insertRow(-1).insertCell(-1).appendChild(document.createElement('iframe'));"
             "var was = h.contentWindow; document.body.appendChild(w); [was, h.contentWindow !== null].join()",
             ",true"},
            {"var v = document.body.appendChild(document.createElement('video'));"
             "v.appendChild(document.createElement('track')); v.textTracks.length",
             "1"},
            // A video in a new cell of a connected table takes a track as any connected video does.
            {"var x = document.body.appendChild(document.createElement('table'));"
             "var m = x.insertRow(-1).insertCell(-1).appendChild(document.createElement('video'));"
             "m.appendChild(document.createElement('track')); m.textTracks.length",
             "1"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.expected) << entry.source;
    }

    TEST_F(MutationSteps, CharacterDataCountsUtf16CodeUnits)
    {
        dom::Element* paragraph = Append(Body(), "p");
        // U+1F600 is two code units.
        dom::Text* text = AppendText(paragraph, "a\xF0\x9F\x98\x80" "b");
        EXPECT_EQ(browser::scripting::NodeLength(text), 4u);
        EXPECT_EQ(browser::scripting::NodeLength(paragraph), 1u);
        engine.RunDueTasks();

        struct Case
        {
            uint64_t offset;
            uint64_t count;
            const char* text;
            bool result;
            const char* after;
        };
        const Case cases[] = {
            {5, 0, "x", false, "a\xF0\x9F\x98\x80" "b"}, // past the end
            {4, 0, "c", true, "a\xF0\x9F\x98\x80" "bc"},  // at the end
            {1, 2, "-", true, "a-bc"},                   // the whole pair
            {0, 100, "z", true, "z"},                    // the count is clamped
        };
        for (const Case& entry : cases)
        {
            EXPECT_EQ(engine.ReplaceData(text, entry.offset, entry.count, entry.text), entry.result) << entry.offset;
            EXPECT_EQ(Data(text), entry.after) << entry.offset;
        }
        EXPECT_FALSE(engine.ReplaceData(paragraph, 0, 0, "x"));

        // The same code units again: a record, but no update of the page.
        engine.RunDueTasks();
        const javascript::Value wrapper = engine.GetWrapper(text);
        ASSERT_TRUE(wrapper.IsObject());
        window->GlobalObject()->SetByName("watchedText", wrapper);
        Evaluate("var watcher = new MutationObserver(function () {});"
                 "watcher.observe(watchedText, {characterDataOldValue: true});");
        EXPECT_TRUE(engine.ReplaceData(text, 0, 1, "z"));
        EXPECT_TRUE(engine.PagesToUpdate().IsEmpty());
        EXPECT_EQ(Run("var r = watcher.takeRecords(); watcher.disconnect(); [r.length, r[0].type, r[0].oldValue].join()"),
                  "1,characterData,z");
        EXPECT_TRUE(engine.ReplaceData(text, 1, 0, "y"));
        EXPECT_EQ(engine.PagesToUpdate().Count(), 1u);
    }

    TEST_F(MutationSteps, SplitTextAndNormalize)
    {
        dom::Element* paragraph = Append(Body(), "p");
        dom::Text* text = AppendText(paragraph, "hello");
        // At the full length: an empty node after the split one; one past it: nothing.
        dom::Node* empty = engine.SplitText(text, 5);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(text->nextSibling, empty);
        EXPECT_EQ(Data(empty), "");
        EXPECT_EQ(engine.SplitText(text, 6), nullptr);
        dom::Node* tail = engine.SplitText(text, 2);
        EXPECT_EQ(Data(text), "he");
        EXPECT_EQ(Data(tail), "llo");
        EXPECT_EQ(text->nextSibling, tail);

        // a, nothing and b become ab; a CDATA section between text stops the merge.
        dom::Element* merged = Append(Body(), "div");
        AppendText(merged, "a");
        AppendText(merged, "");
        AppendText(merged, "b");
        dom::Element* inner = Append(merged, "span");
        AppendText(inner, "c");
        AppendText(inner, "d", true);
        AppendText(inner, "e");
        AppendText(inner, "f");
        engine.Normalize(merged);
        ASSERT_EQ(merged->children.Count(), 2u);
        EXPECT_EQ(Data(merged->children[0].Get()), "ab");
        ASSERT_EQ(inner->children.Count(), 3u);
        EXPECT_EQ(Data(inner->children[0].Get()), "c");
        EXPECT_EQ(Data(inner->children[1].Get()), "d");
        EXPECT_EQ(Data(inner->children[2].Get()), "ef");
        EXPECT_EQ(engine.PagesToUpdate().Count(), 1u);
    }
}
}
