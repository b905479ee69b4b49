// What an empty about:blank frame costs: a page makes frames, and the script heap's cells (by
// class, with their property tables), the shapes they reach, the atoms and the process's private
// bytes are read before and after, so that the cost of a frame is seen part by part.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "core/AllocatorStatistics.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Shape.h"

#include "core/Windows.h"
#include <psapi.h>

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <typeinfo>

namespace frame_memory_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Frames made before the measure, so that what the first frame makes once (compiled embedded
    // scripts, shared shapes' first transitions) stays out of the figures.
    constexpr int WarmFrames = 4;
    constexpr int MeasuredFrames = 100;
    // What a frame's script cells and their property tables may take, in bytes.
    constexpr double MaxScriptBytesAFrame = 0.45e6;
    // Tables of more properties than this are searched through a key index of their own.
    constexpr uint32_t IndexedTableEntries = 8;
    // A native function's "name" is its second own property.
    constexpr uint32_t NamePosition = 1;

    struct Part
    {
        uint64_t cells = 0;
        uint64_t cellBytes = 0;
        uint64_t tableBytes = 0;
    };

    std::string ClassName(const javascript::Cell* cell)
    {
        const char* mangled = typeid(*cell).name();
        int status = 0;
        char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        std::string name = status == 0 && readable != nullptr ? readable : mangled;
        std::free(readable);
        return name;
    }

    // The block a cell takes: its pool class, or for a cell of a block of its own (class 0) the
    // size of the classes known to be made so.
    uint64_t CellBlockBytes(const javascript::Cell* cell)
    {
        if (cell->SizeClass() != 0)
            return uint64_t(cell->SizeClass()) * javascript::Heap::SizeClassUnit;
        if (typeid(*cell) == typeid(javascript::NativeFunction))
            return sizeof(javascript::NativeFunction);
        if (typeid(*cell) == typeid(javascript::ClosureFunction))
            return sizeof(javascript::ClosureFunction);
        if (typeid(*cell) == typeid(javascript::Object))
            return sizeof(javascript::Object);
        return 0;
    }

    struct Census
    {
        std::map<std::string, Part> parts;
        Part total;
        uint64_t unsizedCells = 0;
        std::set<const javascript::Shape*> shapes;
        uint64_t atoms = 0;
        // Objects whose tables are indexed, and their entries.
        uint64_t indexedTables = 0;
        uint64_t indexedEntries = 0;
        // Native functions' names that are strings of their own rather than the runtime's atoms.
        uint64_t namesOfTheirOwn = 0;
        uint64_t nameUnits = 0;
        uint64_t privateBytes = 0;
    };

    uint64_t PrivateBytes()
    {
        core::ReleaseKeptBlocks();
        PROCESS_MEMORY_COUNTERS_EX counters = {};
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters);
        // Wine answers the commit charge in PagefileUsage and leaves PrivateUsage at 0.
        return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    }

    Census TakeCensus(javascript::Runtime* runtime)
    {
        Census census;
        javascript::Heap& heap = runtime->GetHeap();
        for (javascript::Cell* cell = heap.FirstCell(); cell != nullptr; cell = javascript::Heap::NextCell(cell))
        {
            Part& part = census.parts[ClassName(cell)];
            const uint64_t bytes = CellBlockBytes(cell);
            if (bytes == 0)
                ++census.unsizedCells;
            uint64_t table = 0;
            if (cell->GetCellKind() == javascript::CellKind::Object)
            {
                const javascript::Object* object = static_cast<const javascript::Object*>(cell);
                if (object->PropertyCount() > IndexedTableEntries)
                {
                    ++census.indexedTables;
                    census.indexedEntries += object->PropertyCount();
                }
                if (dynamic_cast<const javascript::NativeFunction*>(object) != nullptr && object->PropertyCount() > NamePosition)
                {
                    const javascript::Value& name = object->PropertyAt(NamePosition).value;
                    if (name.IsString() && !name.AsString()->IsAtom())
                    {
                        ++census.namesOfTheirOwn;
                        census.nameUnits += name.AsString()->Length();
                    }
                }
                if (!object->HasInlineEntries())
                    table = uint64_t(object->PropertyCapacity()) * sizeof(javascript::PropertyEntry);
                for (const javascript::Shape* shape = object->GetShape(); shape != nullptr; shape = shape->Parent())
                    if (!census.shapes.insert(shape).second)
                        break;
            }
            for (Part* sum : {&part, &census.total})
            {
                ++sum->cells;
                sum->cellBytes += bytes;
                sum->tableBytes += table;
            }
        }
        census.atoms = runtime->Atoms().Count();
        census.privateBytes = PrivateBytes();
        return census;
    }

    class FrameMemoryTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            Load("<body><div id=holder></div></body>");
        }

        void MakeFrames(int count)
        {
            const std::string source = "for (var i = 0; i < " + std::to_string(count) +
                                       "; ++i) holder.appendChild(document.createElement('iframe')); 'made'";
            EXPECT_EQ(Run(source.c_str()), "made");
        }
    };

    // Prints each part's bytes a frame, for reading, and holds what the script heap's census
    // counts the same on every machine: a frame's functions are named by shared atoms, and its
    // cells and their tables stay under 0.45 MB (5,744 names of their own and 1.57 MB before the
    // names were shared and the records and tables fitted, 1.20 MB before the bindings' members
    // were made on first read: 0.33 MB now; the process figure, which the allocator's reuse moves
    // with what ran before, is printed only).
    TEST_F(FrameMemoryTest, AnEmptyFramesMemoryByPart)
    {
        MakeFrames(WarmFrames);
        const Census before = TakeCensus(Runtime());
        MakeFrames(MeasuredFrames);
        const Census after = TakeCensus(Runtime());
        EXPECT_EQ(Run("var count = 0; for (var f of holder.children) count += f.contentWindow.document ? 1 : 0; count"),
                  std::to_string(WarmFrames + MeasuredFrames));

        const double frames = MeasuredFrames;
        std::printf("%-58s %9s %11s %11s\n", "cells by class", "cells/fr", "bytes/fr", "table B/fr");
        std::multimap<uint64_t, std::string, std::greater<uint64_t>> bySize;
        for (const auto& [name, part] : after.parts)
        {
            const auto found = before.parts.find(name);
            const Part old = found != before.parts.end() ? found->second : Part();
            const uint64_t grown = part.cellBytes + part.tableBytes - old.cellBytes - old.tableBytes;
            if (part.cells > old.cells)
                bySize.emplace(grown, name);
        }
        for (const auto& [grown, name] : bySize)
        {
            const Part& part = after.parts.at(name);
            const auto found = before.parts.find(name);
            const Part old = found != before.parts.end() ? found->second : Part();
            std::printf("%-58.58s %9.1f %11.0f %11.0f\n", name.c_str(), (part.cells - old.cells) / frames,
                        (part.cellBytes - old.cellBytes) / frames, (part.tableBytes - old.tableBytes) / frames);
        }
        const double cellBytes = (after.total.cellBytes - before.total.cellBytes) / frames;
        const double tableBytes = (after.total.tableBytes - before.total.tableBytes) / frames;
        const double shapes = (double(after.shapes.size()) - double(before.shapes.size())) / frames;
        const double shapeBytes = shapes * sizeof(javascript::Shape);
        const double process = (double(after.privateBytes) - double(before.privateBytes)) / frames;
        std::printf("script cells:            %9.1f a frame, %9.0f bytes\n",
                    (after.total.cells - before.total.cells) / frames, cellBytes);
        std::printf("property tables:                            %9.0f bytes\n", tableBytes);
        std::printf("shapes:                  %9.1f a frame, %9.0f bytes\n", shapes, shapeBytes);
        std::printf("atoms:                   %9.1f a frame\n", (double(after.atoms) - double(before.atoms)) / frames);
        const double names = (double(after.namesOfTheirOwn) - double(before.namesOfTheirOwn)) / frames;
        const double units = (double(after.nameUnits) - double(before.nameUnits)) / frames;
        std::printf("function names not atoms:%9.1f a frame, %9.0f bytes (%.0f units)\n", names,
                    names * sizeof(javascript::PrimitiveString) + units * sizeof(char16_t), units);
        std::printf("indexed tables:          %9.1f a frame, %9.1f entries\n",
                    (double(after.indexedTables) - double(before.indexedTables)) / frames,
                    (double(after.indexedEntries) - double(before.indexedEntries)) / frames);
        std::printf("process private bytes:                      %9.0f bytes\n", process);
        std::printf("the rest (names, key indexes, records):     %9.0f bytes\n",
                    process - cellBytes - tableBytes - shapeBytes);
        std::printf("host cells not sized:    %9.1f a frame\n", (after.unsizedCells - before.unsizedCells) / frames);
        EXPECT_LT(names, 2.0);
        EXPECT_LT(cellBytes + tableBytes, MaxScriptBytesAFrame);
    }

    // A frame's members are functions of its own realm, however much of them the realms share
    // behind the scenes: each has its own identity, named as the top window's is.
    TEST_F(FrameMemoryTest, AFramesMembersAreItsOwnUnderTheSameNames)
    {
        MakeFrames(1);
        Evaluate("var w = holder.firstChild.contentWindow;"
                 "function describe(global, path) {"
                 "  var [name, key, part] = path.split(' ');"
                 "  var holder = global[name].prototype;"
                 "  var found = key.startsWith('@') ? holder[global.Symbol[key.slice(1)]]"
                 "                                  : Object.getOwnPropertyDescriptor(holder, key);"
                 "  var f = part ? found[part] : key.startsWith('@') ? found : found.value;"
                 "  return [f.name, f.length, Object.keys(f).length, Object.getOwnPropertyNames(f).join('+')].join(',');"
                 "}");
        const struct
        {
            const char* path;
            const char* described;
        } cases[] = {
            {"Node nodeType get", "get nodeType,0,0,length+name"},
            {"Element id set", "set id,1,0,length+name"},
            {"HTMLElement onclick get", "get onclick,0,0,length+name"},
            {"Node appendChild", "appendChild,1,0,length+name"},
            {"NodeList @iterator", "values,0,0,length+name"},
            {"Array @iterator", "values,0,0,length+name"},
            {"CSSStyleDeclaration getPropertyValue", "getPropertyValue,1,0,length+name"},
        };
        for (const auto& c : cases)
        {
            const std::string path = std::string("'") + c.path + "'";
            EXPECT_EQ(Run(("describe(window, " + path + ")").c_str()), c.described) << c.path;
            EXPECT_EQ(Run(("describe(w, " + path + ")").c_str()), c.described) << c.path;
        }
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(Node.prototype, 'nodeType');"
                      "var e = Object.getOwnPropertyDescriptor(w.Node.prototype, 'nodeType');"
                      "[d.get === e.get, Object.getPrototypeOf(e.get) === w.Function.prototype,"
                      " Node.prototype.appendChild === w.Node.prototype.appendChild,"
                      " w.Node.prototype.appendChild === w.Node.prototype.appendChild].join()"),
                  "false,true,false,true");
        // A name given to one realm's function does not reach the other's.
        EXPECT_EQ(Run("Object.defineProperty(w.Node.prototype.appendChild, 'name', {value: 'renamed'});"
                      "[w.Node.prototype.appendChild.name, Node.prototype.appendChild.name].join()"),
                  "renamed,appendChild");
    }
}
}
