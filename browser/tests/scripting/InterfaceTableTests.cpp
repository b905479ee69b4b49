// Every interface of the table in a window's realm: prototypes and their chains, interface objects
// with their lengths and inheritance, the constants, and the interfaces a worker keeps.

#include "browser/tests/scripting/BindingFixture.h"

#include "browser/scripting/InterfaceTable.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using scripting_tests::BindingFixture;

namespace
{
    using InterfaceTableTest = BindingFixture;

    // The walk needs no window, so it uses a plain TEST. Ids go into the set in the order the rows
    // are read, which means the parent check passes only when the parent's row stands earlier in
    // the table. A single pass over the table can therefore link each prototype to one already
    // made.
    TEST(InterfaceTableRowsTest, EveryIdOnceWithItsParentFirst)
    {
        std::set<int32_t> seen;
        for (const browser::scripting::InterfaceRow& row : browser::scripting::InterfaceTable)
        {
            // insert reports false in second when the id is already in the set, so a duplicate id
            // fails here and the message names the later row.
            EXPECT_TRUE(seen.insert(row.id).second) << row.name;
            // A negative parent means the row has no parent in the table, so there is nothing to
            // look up.
            if (row.parent >= 0)
            {
                EXPECT_TRUE(seen.count(row.parent) == 1) << row.name << " comes before its parent";
            }
        }
        EXPECT_EQ(seen.size(), 351u);
        // With 351 distinct ids and a largest of 350, the ids fill 0 to 350 without a gap as long
        // as none is negative. A new row has to raise both numbers.
        EXPECT_EQ(*seen.rbegin(), 350);
    }

    TEST_F(InterfaceTableTest, EverySlotHoldsAPrototypeTaggedWithItsName)
    {
        // ASSERT leaves the test at the first empty slot, so the script checks below run only when
        // each row has its prototype.
        for (const browser::scripting::InterfaceRow& row : browser::scripting::InterfaceTable)
            ASSERT_NE(browser::scripting::InterfacePrototype(*window, static_cast<uint32_t>(row.id)), nullptr) << row.name;
        // The object made here is no real element and has no tag of its own, so the name can only
        // come through the prototype chain.
        EXPECT_EQ(Run("Object.prototype.toString.call(Object.create(HTMLDivElement.prototype))"),
                  "[object HTMLDivElement]");
        EXPECT_EQ(Run("Object.prototype.toString.call(document.body)"), "[object HTMLBodyElement]");
        EXPECT_EQ(Run("Object.getPrototypeOf(HTMLElement) === Element && Object.getPrototypeOf(Element) === Node"),
                  "true");
        // Event has no parent interface, so its interface object inherits straight from
        // Function.prototype, unlike HTMLElement and Element above.
        EXPECT_EQ(Run("Object.getPrototypeOf(Event) === Function.prototype"), "true");
        EXPECT_EQ(Run("document.body instanceof HTMLElement && document.body instanceof EventTarget"), "true");
        // An interface object's length counts the constructor arguments that are required, so
        // optional ones such as the options of Event add nothing.
        EXPECT_EQ(Run("[VTTCue.length, File.length, Event.length, BroadcastChannel.length, Node.name].join()"),
                  "3,2,1,1,Node");
        // An ordinary function has a writable prototype property. An interface object's must be
        // fixed, or script could swap the prototype with an assignment.
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(Node, 'prototype'); [d.writable, d.enumerable, "
                      "d.configurable].join()"),
                  "false,false,false");
    }

    TEST_F(InterfaceTableTest, IteratorRowsInheritFromTheIteratorIntrinsics)
    {
        // The row is picked by a literal id, so renumbering the table makes this test look at
        // another prototype.
        javascript::Object* iterator = browser::scripting::InterfacePrototype(*window, 77);
        ASSERT_NE(iterator, nullptr);
        // The first step up from an array iterator gives the array iterator prototype, the second
        // the iterator prototype shared by the built-in iterators. A top-level var becomes a
        // property of the global object, which is how the C++ side reads it below.
        Evaluate("var iteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()));");
        javascript::Value expected;
        window->GlobalObject()->GetByName(expected, "iteratorPrototype");
        EXPECT_EQ(static_cast<javascript::Cell*>(iterator->Prototype()), expected.AsCell());
        // typeof on an undeclared name gives "undefined" instead of throwing, so the three answers
        // can be joined even though none of these names is a global.
        EXPECT_EQ(Run("typeof globalThis['URLSearchParams Iterator'] + typeof ANGLE_instanced_arrays + "
                      "typeof WebGLVertexArrayObjectOES"),
                  "undefinedundefinedundefined");
    }

    TEST_F(InterfaceTableTest, ConstantsSitOnPrototypeAndInterfaceObject)
    {
        // The body finds TEXT_NODE by inheritance from Node.prototype, while Node.ELEMENT_NODE is
        // read from the interface object, so both places need the constants.
        EXPECT_EQ(Run("[Node.ELEMENT_NODE, Node.prototype.ELEMENT_NODE, document.body.TEXT_NODE, "
                      "Node.DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC].join()"),
                  "1,1,3,32");
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(Node, 'ELEMENT_NODE'); [d.writable, d.enumerable, "
                      "d.configurable].join()"),
                  "false,true,false");
        EXPECT_EQ(Run("DOMException.DATA_CLONE_ERR"), "25");
    }

    TEST_F(InterfaceTableTest, IllegalConstructorsRefuseWithAndWithoutNew)
    {
        EXPECT_EQ(Thrown("new Node()"), "TypeError: Illegal constructor");
        // A call without new gets the same error as one with it, not a request to use new.
        EXPECT_EQ(Thrown("Node()"), "TypeError: Illegal constructor");
        EXPECT_EQ(Thrown("new HTMLDivElement()"), "TypeError: Illegal constructor");
    }

    TEST_F(InterfaceTableTest, DeletingAGlobalKeepsNodesWorking)
    {
        // Deleting the global removes only the name. The prototypes that existing nodes inherit
        // from must not depend on it.
        EXPECT_EQ(Run("delete globalThis.Node; typeof Node"), "undefined");
        // Both values are the number 1, so the sum is 2. Strings would have given "11".
        EXPECT_EQ(Run("document.body.nodeType + document.body.ELEMENT_NODE"), "2");
    }

    TEST_F(InterfaceTableTest, AWorkerGlobalKeepsOnlyWorkerInterfaces)
    {
        // A second realm stands in for a worker's global here.
        javascript::CellRef realm = Runtime()->NewRealm(nullptr, nullptr);
        javascript::CellRef slots[browser::scripting::InterfaceCount];
        // The two calls below take only the runtime and no realm, so the scope has to name the
        // second realm before they run.
        javascript::RealmScope scope(Runtime(), realm.As<javascript::Realm>());
        browser::scripting::CreateInterfaceObjects(Runtime(), slots);
        // Removal works on globals that already exist, so it has to follow the creation.
        browser::scripting::RemoveWindowOnlyInterfaces(Runtime());
        javascript::Object* global = realm.As<javascript::Realm>()->GlobalObject();
        for (const char* name : {"Node", "Document", "Window", "HTMLElement"})
        {
            javascript::Value value;
            global->GetByName(value, name);
            EXPECT_TRUE(value.IsUndefined()) << name;
        }
        for (const char* name : {"Event", "URL", "WebSocket", "DOMException", "WorkerGlobalScope"})
        {
            javascript::Value value;
            global->GetByName(value, name);
            EXPECT_TRUE(value.IsObject()) << name;
        }
        // Only the global name Node is gone. Its slot stays filled, so prototypes that other code
        // looks up by id are still there.
        EXPECT_NE(slots[browser::scripting::InterfaceId::Node].Get(), nullptr);
    }
}
