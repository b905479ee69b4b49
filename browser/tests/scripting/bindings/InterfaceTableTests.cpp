// Every interface of the table in a window's realm: prototypes and their chains, interface objects
// with their lengths and inheritance, the constants, and the interfaces a worker keeps.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace interface_table_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using InterfaceTableTest = BindingFixture;

    // One parsed line of the data file. A parent of 0 or more is the id of another row; a negative
    // one, down to -4, refers to no row. The constructor stays text, where the compiled row holds
    // a function pointer, so the two can be compared only through the words "none" and
    // "IllegalConstructor".
    struct TableRow
    {
        int32_t id;
        std::string name;
        int32_t parent;
        std::string constructor;
        int length;
        bool inWorkers;
    };

    // The rows of the data file the build generates the table from (the tests run in browser/tests).
    std::vector<TableRow> TableFileRows()
    {
        std::vector<TableRow> rows;
        // The path is relative to the working directory. A file that does not open yields an empty
        // list instead of an error, which the row count check in the first test turns into a
        // failure.
        std::ifstream file("../scripting/bindings/tables/interfaces.txt");
        std::string line;
        while (std::getline(file, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> fields;
            std::stringstream stream(line);
            std::string field;
            // Splitting at commas leaves the space after each comma, so leading spaces are cut: "
            // Node" becomes "Node". Trailing spaces stay and would break the comparisons with
            // "true" or "none". Every field needs a character other than a space, because substr
            // throws when none is found.
            while (std::getline(stream, field, ','))
                fields.push_back(field.substr(field.find_first_not_of(' ')));
            if (fields.size() != 6)
            {
                // ADD_FAILURE records the bad row and lets reading go on. The ASSERT macros cannot
                // be used here, since they return without a value and this function returns a
                // vector.
                ADD_FAILURE() << "unreadable row: " << line;
                continue;
            }
            rows.push_back({std::stoi(fields[0]), fields[1], std::stoi(fields[2]), fields[3], std::stoi(fields[4]),
                            fields[5] == "true"});
        }
        return rows;
    }

    // A plain TEST without the fixture: both sides are static data, so no window is needed.
    TEST(InterfaceTableRowsTest, TheCompiledTableIsTheDataFileWithParentsFirst)
    {
        const std::vector<TableRow> rows = TableFileRows();
        // This has to be an ASSERT: the loop indexes the compiled table by the file's row number
        // and would run past its end if the file had more rows. Sharing the index also means that
        // the order of the rows must agree, not just their content.
        ASSERT_EQ(rows.size(), browser::scripting::InterfaceCount);
        std::set<int32_t> seen;
        uint32_t workerRows = 0;
        for (uint32_t i = 0; i < rows.size(); ++i)
        {
            const TableRow& row = rows[i];
            const browser::scripting::InterfaceRow& compiled = browser::scripting::InterfaceTable[i];
            EXPECT_EQ(compiled.id, row.id);
            EXPECT_EQ(compiled.name, row.name);
            EXPECT_EQ(compiled.parent, row.parent) << row.name;
            EXPECT_EQ(compiled.length, row.length) << row.name;
            EXPECT_EQ(compiled.inWorkers, row.inWorkers) << row.name;
            // Together these two checks sort constructors into none, illegal and other. For a
            // constructor of its own, the test establishes only that the pointer is neither null
            // nor IllegalConstructor.
            EXPECT_EQ(compiled.constructor == nullptr, row.constructor == "none") << row.name;
            EXPECT_EQ(compiled.constructor == browser::scripting::IllegalConstructor,
                      row.constructor == "IllegalConstructor")
                << row.name;
            // insert reports false in second when the id is already present, which is how a
            // duplicate shows.
            EXPECT_TRUE(seen.insert(row.id).second) << row.name << " is given twice";
            // seen holds the ids met so far, so a parent listed further down the file is not found
            // and the check fails.
            if (row.parent >= 0)
                EXPECT_TRUE(seen.count(row.parent) == 1) << row.name << " comes before its parent";
            else
                EXPECT_GE(row.parent, -4) << row.name;
            workerRows += row.inWorkers ? 1 : 0;
        }
        // The set is ordered, so its ends are the smallest and largest id. The range matters
        // because ids also serve as indexes into the slot arrays below. These limits and the
        // worker count are fixed numbers that must change along with the data file.
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), 350);
        EXPECT_EQ(workerRows, 112u);
    }

    // Every row of the data file in a window: its prototype in the slot, tagged with the name and
    // inheriting from its parent's (the window's named properties object stands between Window and
    // EventTarget).
    TEST_F(InterfaceTableTest, EveryRowOfTheDataFileHasItsPrototypeInAWindow)
    {
        for (const TableRow& row : TableFileRows())
        {
            javascript::Object* prototype = browser::scripting::InterfacePrototype(*window, static_cast<uint32_t>(row.id));
            ASSERT_NE(prototype, nullptr) << row.name;
            // A negative parent names no row, so there is no slot to compare with; for such rows
            // only the presence of the prototype is checked.
            if (row.parent < 0)
                continue;
            javascript::Cell* parent = browser::scripting::InterfacePrototype(*window, static_cast<uint32_t>(row.parent));
            javascript::Object* up = prototype->Prototype();
            // One extra step up skips the named properties object, so that the comparison below
            // meets EventTarget's prototype.
            if (row.name == "Window" && up != nullptr)
                up = up->Prototype();
            EXPECT_EQ(static_cast<javascript::Cell*>(up), parent) << row.name;
        }
        // Object.create gives an empty object that inherits the tag, so the text comes from the
        // prototype itself and no real instance is needed.
        EXPECT_EQ(Run("[Object.prototype.toString.call(Object.create(Window.prototype)), "
                      "Object.prototype.toString.call(Object.create(CDATASection.prototype))].join()"),
                  "[object Window],[object CDATASection]");
    }

    // The set-up of a global from the table alone: an interface object exactly for the rows with a
    // constructor, with the row's name and length, whose prototype is the row's.
    TEST_F(InterfaceTableTest, EveryRowWithAConstructorHasItsInterfaceObject)
    {
        // A bare realm instead of the fixture's window, so the interface objects found on its
        // global come from the CreateInterfaceObjects call below.
        javascript::CellRef realm = Runtime()->NewRealm(nullptr, nullptr);
        javascript::CellRef slots[browser::scripting::InterfaceCount];
        // The realm must be entered before CreateInterfaceObjects, which receives only the runtime
        // and the slots to fill.
        javascript::RealmScope scope(Runtime(), realm.As<javascript::Realm>());
        browser::scripting::CreateInterfaceObjects(Runtime(), slots);
        javascript::Object* global = realm.As<javascript::Realm>()->GlobalObject();
        for (const TableRow& row : TableFileRows())
        {
            javascript::Value value;
            global->GetByName(value, row.name.c_str());
            // Checks both directions: a row with a constructor must have an object on the global,
            // and a row marked "none" must not.
            ASSERT_EQ(value.IsObject(), row.constructor != "none") << row.name;
            if (!value.IsObject())
                continue;
            javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
            javascript::Value name, length, prototype;
            object->GetByName(name, "name");
            object->GetByName(length, "length");
            object->GetByName(prototype, "prototype");
            EXPECT_EQ(javascript::ToString(Runtime(), name)->ToUtf8().View(), core::StringView(row.name.c_str())) << row.name;
            EXPECT_TRUE(length.IsNumber() && length.AsNumber() == row.length) << row.name;
            // Compares identity, not shape: script must reach the very prototype stored in the
            // slot. The slot is chosen by the row's id, not by its position in the file.
            EXPECT_EQ(prototype.AsCell(), slots[row.id].Get()) << row.name;
        }
    }

    TEST_F(InterfaceTableTest, EverySlotHoldsAPrototypeTaggedWithItsName)
    {
        for (const browser::scripting::InterfaceRow& row : browser::scripting::InterfaceTable)
            ASSERT_NE(browser::scripting::InterfacePrototype(*window, static_cast<uint32_t>(row.id)), nullptr) << row.name;
        EXPECT_EQ(Run("Object.prototype.toString.call(Object.create(HTMLDivElement.prototype))"),
                  "[object HTMLDivElement]");
        EXPECT_EQ(Run("Object.prototype.toString.call(document.body)"), "[object HTMLBodyElement]");
        // Interface objects form a chain of their own beside the prototype chain, which is how
        // static members are inherited. Event has no parent interface, so its chain goes straight
        // to Function.prototype.
        EXPECT_EQ(Run("Object.getPrototypeOf(HTMLElement) === Element && Object.getPrototypeOf(Element) === Node"),
                  "true");
        EXPECT_EQ(Run("Object.getPrototypeOf(Event) === Function.prototype"), "true");
        EXPECT_EQ(Run("document.body instanceof HTMLElement && document.body instanceof EventTarget"), "true");
        EXPECT_EQ(Run("[VTTCue.length, File.length, Event.length, BroadcastChannel.length, Node.name].join()"),
                  "3,2,1,0,Node");
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(Node, 'prototype'); [d.writable, d.enumerable, "
                      "d.configurable].join()"),
                  "false,false,false");
    }

    TEST_F(InterfaceTableTest, IteratorRowsInheritFromTheIteratorIntrinsics)
    {
        javascript::Object* iterator = browser::scripting::InterfacePrototype(*window, 77);
        ASSERT_NE(iterator, nullptr);
        // An array iterator's prototype is specific to arrays; the one above it is shared by the
        // built-in iterators, hence the two steps. The global variable hands it over to the C++
        // side.
        Evaluate("var iteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()));");
        javascript::Value expected;
        window->GlobalObject()->GetByName(expected, "iteratorPrototype");
        EXPECT_EQ(static_cast<javascript::Cell*>(iterator->Prototype()), expected.AsCell());
        // typeof yields "undefined" for a name that does not exist, where a bare reference would
        // throw, so three absent globals give the word three times.
        EXPECT_EQ(Run("typeof globalThis['URLSearchParams Iterator'] + typeof ANGLE_instanced_arrays + "
                      "typeof WebGLVertexArrayObjectOES"),
                  "undefinedundefinedundefined");
    }

    TEST_F(InterfaceTableTest, ConstantsSitOnPrototypeAndInterfaceObject)
    {
        // document.body reaches TEXT_NODE through its prototype chain, so the constant needs to be
        // stored only on Node.prototype and Node.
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
        // The message is the same with and without new, unlike DOMException, which can be
        // constructed and asks for the new operator.
        EXPECT_EQ(Thrown("new Node()"), "TypeError: Illegal constructor");
        EXPECT_EQ(Thrown("Node()"), "TypeError: Illegal constructor");
        EXPECT_EQ(Thrown("new HTMLDivElement()"), "TypeError: Illegal constructor");
    }

    TEST_F(InterfaceTableTest, DeletingAGlobalKeepsNodesWorking)
    {
        // The global property can be deleted, but the prototypes are held in slots apart from it.
        // nodeType 1 plus ELEMENT_NODE 1 still gives 2.
        EXPECT_EQ(Run("delete globalThis.Node; typeof Node"), "undefined");
        EXPECT_EQ(Run("document.body.nodeType + document.body.ELEMENT_NODE"), "2");
    }

    TEST_F(InterfaceTableTest, AWorkerGlobalKeepsOnlyWorkerInterfaces)
    {
        // A second realm stands in for a worker's global here.
        javascript::CellRef realm = Runtime()->NewRealm(nullptr, nullptr);
        javascript::CellRef slots[browser::scripting::InterfaceCount];
        javascript::RealmScope scope(Runtime(), realm.As<javascript::Realm>());
        // All interfaces are created first and the window-only ones then taken off the current
        // realm's global, so the order of these two calls matters.
        browser::scripting::CreateInterfaceObjects(Runtime(), slots);
        browser::scripting::RemoveWindowOnlyInterfaces(Runtime());
        javascript::Object* global = realm.As<javascript::Realm>()->GlobalObject();
        for (const TableRow& row : TableFileRows())
        {
            javascript::Value value;
            global->GetByName(value, row.name.c_str());
            EXPECT_EQ(value.IsObject(), row.inWorkers && row.constructor != "none") << row.name;
        }
        // Removal clears names from the global and leaves the slots filled, so the prototype
        // remains available to native code.
        EXPECT_NE(slots[browser::scripting::InterfaceId::Node].Get(), nullptr);
    }
}
}
