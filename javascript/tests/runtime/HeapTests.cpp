#include "core/AllocatorStatistics.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace javascript
{
    namespace heap_tests
    {
    namespace
    {
        // A cell holding counted cells, and values kept only while a key cell
        // lives (as a weak map holds them); it writes its death into a log.
        class HeapTestCell : public Cell
        {
        public:
            HeapTestCell(std::vector<std::string>* log = nullptr, std::string name = {})
                : Cell(CellKind::Object), m_log(log), m_name(std::move(name))
            {
            }
            ~HeapTestCell() override
            {
                if (m_log != nullptr)
                    m_log->push_back("begin " + m_name);
                held.Clear();
                if (m_log != nullptr)
                    m_log->push_back("end " + m_name);
            }
            void Trace(Visitor& visitor) override
            {
                for (const CellRef& ref : held)
                    visitor.VisitCell(ref.Get());
                for (const KeyedValue& entry : keyed)
                    visitor.VisitKeyed(reinterpret_cast<Cell*>(entry.key), entry.value);
            }
            void Clear() noexcept override
            {
                held.Clear();
                keyed.Clear();
            }

            CellArray held;
            core::Array<KeyedValue> keyed;

        private:
            std::vector<std::string>* m_log;
            std::string m_name;
        };

        // 113 to 128 bytes: the size class of 128-byte blocks.
        class ClassFourCell final : public Cell
        {
        public:
            ClassFourCell() : Cell(CellKind::Object) {}
            void Trace(Visitor&) override {}
            void Clear() noexcept override {}
            char padding[120 - sizeof(Cell)] = {};
        };
        static_assert(sizeof(ClassFourCell) > 112 && sizeof(ClassFourCell) <= 128);
        constexpr uint8_t HeapTestClassOf128 = 128 / Heap::SizeClassUnit;

        class RecordingSlot final : public WeakSlot
        {
        public:
            RecordingSlot(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
            void TargetDied() override { m_log.push_back("died " + m_name); }

        private:
            std::vector<std::string>& m_log;
            std::string m_name;
        };

        // A weak-map entry: when its key dies the entry goes, and its value
        // is dropped only after every slot of the key was told.
        class EntrySlot final : public WeakSlot
        {
        public:
            EntrySlot(Heap& heap, Value& value) : m_heap(heap), m_value(value) {}
            void TargetDied() override
            {
                if (m_value.IsObject())
                {
                    Cell* cell = m_value.AsCell();
                    cell->AddRef();
                    m_heap.AddPendingRelease(cell);
                    m_value.Release();
                }
            }

        private:
            Heap& m_heap;
            Value& m_value;
        };
    }

    TEST(JavaScriptHeap, WeakSlotsAreToldNewestFirst)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        RecordingSlot first(log, "first"), second(log, "second"), third(log, "third");
        {
            CellRef target(heap.NewCell<HeapTestCell>(&log, "target"));
            heap.SetWeakTarget(first, target.Get());
            heap.SetWeakTarget(second, target.Get());
            heap.SetWeakTarget(third, target.Get());
            EXPECT_TRUE(target->HasWeakSlots());
        }
        const std::vector<std::string> expected = {"died third", "died second", "died first", "begin target", "end target"};
        EXPECT_EQ(log, expected);
        EXPECT_EQ(first.Target(), nullptr);
        EXPECT_EQ(heap.WeakTargetCount(), 0u);
    }

    TEST(JavaScriptHeap, ClearingSlotsKeepsTheChainConsistent)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        RecordingSlot a(log, "a"), b(log, "b"), c(log, "c");
        CellRef target(heap.NewCell<HeapTestCell>());
        heap.SetWeakTarget(a, target.Get());
        heap.SetWeakTarget(b, target.Get());
        heap.ClearWeakSlot(a);
        EXPECT_TRUE(target->HasWeakSlots());
        heap.ClearWeakSlot(b);
        EXPECT_FALSE(target->HasWeakSlots());
        EXPECT_EQ(heap.WeakTargetCount(), 0u);

        // A middle slot leaves, and re-targeting moves a slot between cells.
        heap.SetWeakTarget(a, target.Get());
        heap.SetWeakTarget(b, target.Get());
        heap.SetWeakTarget(c, target.Get());
        heap.ClearWeakSlot(b);
        CellRef other(heap.NewCell<HeapTestCell>());
        heap.SetWeakTarget(c, other.Get());
        heap.SetWeakTarget(a, nullptr);
        EXPECT_FALSE(target->HasWeakSlots());
        target.Reset();
        EXPECT_TRUE(log.empty());
        other.Reset();
        EXPECT_EQ(log, std::vector<std::string>{"died c"});
    }

    TEST(JavaScriptHeap, PendingReleasesWaitForEveryNotification)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        Value entryValue = Value::FromCell(heap.NewCell<HeapTestCell>(&log, "value"));
        CellRef key(heap.NewCell<HeapTestCell>(&log, "key"));
        EntrySlot entry(heap, entryValue);
        RecordingSlot older(log, "older");
        heap.SetWeakTarget(older, key.Get());
        heap.SetWeakTarget(entry, key.Get());
        key.Reset();
        // The entry is told first, but the value goes only after the older slot heard too.
        const std::vector<std::string> expected = {"died older", "begin value", "end value", "begin key", "end key"};
        EXPECT_EQ(log, expected);
    }

    TEST(JavaScriptHeap, NestedFreesWaitForTheOuterLoop)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        CellRef outer(heap.NewCell<HeapTestCell>(&log, "outer"));
        outer.As<HeapTestCell>()->held.PushBack(CellRef(heap.NewCell<HeapTestCell>(&log, "inner")));
        outer.Reset();
        const std::vector<std::string> expected = {"begin outer", "end outer", "begin inner", "end inner"};
        EXPECT_EQ(log, expected);
        EXPECT_EQ(heap.CellCount(), 0u);
    }

    TEST(JavaScriptHeap, PoolsKeepAtMostFourMebibytesPerClass)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "In the checked heap freed cells go to the program's heap at once.";
        Heap heap;
        std::vector<CellRef> cells;
        for (int i = 0; i < 32769; ++i)
            cells.emplace_back(heap.NewPooledCell<ClassFourCell>());
        EXPECT_EQ(cells[0]->SizeClass(), HeapTestClassOf128);
        cells.clear();
        EXPECT_EQ(heap.FreeListLength(HeapTestClassOf128), 32768u);
        // Reuse takes from the list.
        CellRef again(heap.NewPooledCell<ClassFourCell>());
        EXPECT_EQ(heap.FreeListLength(HeapTestClassOf128), 32767u);
    }

    TEST(JavaScriptHeap, TeardownLeavesHeldCellsHeapless)
    {
        std::vector<std::string> log;
        CellRef survivor;
        CellRef pooledSurvivor;
        {
            Heap heap;
            survivor = CellRef(heap.NewCell<HeapTestCell>(&log, "survivor"));
            pooledSurvivor = CellRef(heap.NewPooledCell<ClassFourCell>());
            HeapTestCell* loop = heap.NewCell<HeapTestCell>(&log, "loop");
            loop->held.PushBack(CellRef(loop));  // a cycle only teardown can end
            survivor.As<HeapTestCell>()->held.PushBack(CellRef(heap.NewCell<HeapTestCell>(&log, "child")));
            heap.DestroyAll();
            EXPECT_EQ(heap.CellCount(), 0u);
        }
        EXPECT_EQ(survivor->GetHeap(), nullptr);
        EXPECT_TRUE(survivor.As<HeapTestCell>()->held.IsEmpty());  // cleared at teardown
        std::vector<std::string> expected = {"begin loop", "end loop", "begin child", "end child"};
        std::vector<std::string> sorted = log;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        log.clear();
        survivor.Reset();
        pooledSurvivor.Reset();
        EXPECT_EQ(log, (std::vector<std::string>{"begin survivor", "end survivor"}));
    }

    // A cell names its heap by a number the heap holds while it lives: cells of two live heaps
    // name their own, a cell that outlives its heap names none even once a later heap took the
    // number back, and more heaps than there are numbers can be made one after another.
    TEST(JavaScriptHeap, CellsNameTheirOwnHeapWhileItLives)
    {
        CellRef survivor;
        {
            Heap first;
            Heap second;
            EXPECT_NE(first.Number(), second.Number());
            survivor = CellRef(first.NewCell<HeapTestCell>());
            CellRef other(second.NewCell<HeapTestCell>());
            EXPECT_EQ(survivor->GetHeap(), &first);
            EXPECT_EQ(other->GetHeap(), &second);
            // A cycle across the two heaps is beyond either heap's trial: both keep it.
            survivor.As<HeapTestCell>()->held.PushBack(other);
            other.As<HeapTestCell>()->held.PushBack(survivor);
            other.Reset();
            EXPECT_EQ(first.CollectCycles(), 0u);
            EXPECT_EQ(second.CollectCycles(), 0u);
            EXPECT_EQ(second.CellCount(), 1u);
            second.DestroyAll();
            first.DestroyAll();
        }
        EXPECT_EQ(survivor->GetHeap(), nullptr);
        for (uint32_t i = 0; i < detail::HeapNumberCount + 10; ++i)
        {
            Heap heap;
            ASSERT_NE(heap.Number(), 0u);
            CellRef cell(heap.NewPooledCell<ClassFourCell>());
            ASSERT_EQ(cell->GetHeap(), &heap);
            cell.Reset();
            ASSERT_EQ(survivor->GetHeap(), nullptr);
        }
    }

    // The collector's mark shares a byte with the cell's kind and weak-slot flag, and the size
    // class sits beside them: trials that mark cells reached and listed must leave the rest as
    // they were, on live cells of every kind and on the largest pooled class.
    TEST(JavaScriptCycleCollection, MarksLeaveTheCellsOtherFieldsAlone)
    {
        class KindCell final : public Cell
        {
        public:
            explicit KindCell(CellKind kind) : Cell(kind) {}
            void Trace(Visitor& visitor) override
            {
                for (const CellRef& ref : held)
                    visitor.VisitCell(ref.Get());
            }
            void Clear() noexcept override { held.Clear(); }
            CellArray held;
            char padding[Heap::SizeClassCount * Heap::SizeClassUnit - sizeof(Cell) - sizeof(CellArray) - 8] = {};
        };
        static_assert(sizeof(KindCell) > (Heap::SizeClassCount - 1) * Heap::SizeClassUnit &&
                      sizeof(KindCell) <= Heap::SizeClassCount * Heap::SizeClassUnit);
        std::vector<std::string> log;
        Heap heap;
        const CellKind kinds[] = {CellKind::Object, CellKind::Environment, CellKind::Realm};
        std::vector<CellRef> cells;
        std::vector<std::unique_ptr<RecordingSlot>> slots;
        for (CellKind kind : kinds)
        {
            cells.emplace_back(heap.NewPooledCell<KindCell>(kind));
            slots.push_back(std::make_unique<RecordingSlot>(log, "live"));
            heap.SetWeakTarget(*slots.back(), cells.back().Get());
        }
        // A live cycle through all three, and a garbage cycle whose slot must be told.
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i].As<KindCell>()->held.PushBack(cells[(i + 1) % cells.size()]);
        RecordingSlot garbageSlot(log, "garbage");
        {
            CellRef a(heap.NewPooledCell<KindCell>(CellKind::Environment));
            CellRef b(heap.NewPooledCell<KindCell>(CellKind::Realm));
            a.As<KindCell>()->held.PushBack(b);
            b.As<KindCell>()->held.PushBack(a);
            heap.SetWeakTarget(garbageSlot, b.Get());
        }
        auto expectUnchanged = [&](const char* after)
        {
            for (size_t i = 0; i < cells.size(); ++i)
            {
                SCOPED_TRACE(std::string(after) + ", cell " + std::to_string(i));
                EXPECT_EQ(cells[i]->GetCellKind(), kinds[i]);
                EXPECT_TRUE(cells[i]->HasWeakSlots());
                EXPECT_EQ(cells[i]->SizeClass(), Heap::SizeClassCount);
                EXPECT_EQ(cells[i]->GetHeap(), &heap);
            }
        };
        EXPECT_EQ(heap.CollectCycles(), 2u);
        EXPECT_EQ(log, std::vector<std::string>{"died garbage"});
        expectUnchanged("a collection");
        // The three cells as one group whose owner is not reached: listed, then left unreached.
        core::Array<Cell*> groupCells;
        for (const CellRef& cell : cells)
            groupCells.PushBack(cell.Get());
        core::Array<uint64_t> groupStarts;
        groupStarts.PushBack(0);
        core::Array<bool> live;
        std::vector<Cell*> raw;
        for (const CellRef& cell : cells)
            raw.push_back(cell.Get());
        for (Cell* cell : raw)
            cell->AddRef();  // the group's owner
        cells.clear();
        heap.FindLiveGroups(groupCells, groupStarts, live);
        ASSERT_EQ(live.Count(), 1u);
        EXPECT_FALSE(live[0]);
        for (Cell* cell : raw)
            cells.emplace_back(cell);
        for (Cell* cell : raw)
            cell->Release();
        expectUnchanged("a group trial");
        for (auto& slot : slots)
            heap.ClearWeakSlot(*slot);
    }

    TEST(JavaScriptHeap, ADestroyedSlotUnregistersItself)
    {
        Heap heap;
        std::vector<std::string> log;
        CellRef target(heap.NewCell<HeapTestCell>());
        RecordingSlot kept(log, "kept");
        heap.SetWeakTarget(kept, target.Get());
        {
            RecordingSlot shortLived(log, "short");
            heap.SetWeakTarget(shortLived, target.Get());
        }
        target.Reset();
        EXPECT_EQ(log, std::vector<std::string>{"died kept"});
    }

    // A corrupt cell list ends the process with a report naming the heap and the loop found,
    // instead of a walk that never ends. The corruptions are made through the pools: a block
    // handed back while its cell is still listed and then reused, or a block handed back twice.
    TEST(JavaScriptHeapDeathTest, ALoopInTheCellListIsReported)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "In the checked heap freed blocks wait in a quarantine: none is reused at once.";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Both listed cells stay counted; the first one's block is reused for a third cell.
        const auto reusedWhileListed = [](Heap& heap) {
            ClassFourCell* first = heap.NewPooledCell<ClassFourCell>();
            first->AddRef();
            heap.NewPooledCell<ClassFourCell>()->AddRef();
            heap.FreeBlock(first, HeapTestClassOf128);
            heap.NewPooledCell<ClassFourCell>()->AddRef();
        };
        const auto handedOutTwice = [](Heap& heap) {
            heap.NewPooledCell<ClassFourCell>()->AddRef();
            ClassFourCell* freed = heap.NewPooledCell<ClassFourCell>();
            CellRef(freed).Reset();
            heap.FreeBlock(freed, HeapTestClassOf128);
            heap.NewPooledCell<ClassFourCell>()->AddRef();
            heap.NewPooledCell<ClassFourCell>()->AddRef();
        };
        const struct
        {
            void (*corrupt)(Heap&);
            bool collect;
            const char* message;
        } cases[] = {
            {+reusedWhileListed, false,
             "cell list running in a loop in its teardown walk: after 0 cells the list comes back to a "
             "\\w*ClassFourCell\\w* at \\w+ .size class 8. from a \\w*ClassFourCell\\w* at \\w+, a loop "
             "of 2 cells where the heap counts 3 in all"},
            {+reusedWhileListed, true, "cell list running in a loop in its collection walk: after 0 cells"},
            // The second cell in the twice-given block joins the list after itself.
            {+handedOutTwice, false, "in its teardown walk: after 0 cells .* a loop of 1 cells where the heap counts 3"},
        };
        for (const auto& c : cases)
            EXPECT_DEATH(
                {
                    Heap heap;
                    c.corrupt(heap);
                    if (c.collect)
                        heap.CollectCycles();
                    heap.DestroyAll();
                },
                c.message)
                << c.message;
    }

    TEST(JavaScriptCycleCollection, GarbageCyclesGoHeldOnesStay)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        {
            CellRef a(heap.NewCell<HeapTestCell>(&log, "a"));
            CellRef b(heap.NewCell<HeapTestCell>(&log, "b"));
            a.As<HeapTestCell>()->held.PushBack(b);
            b.As<HeapTestCell>()->held.PushBack(a);
        }
        // Held from outside (a native handle), with a cycle behind it.
        CellRef root(heap.NewCell<HeapTestCell>(&log, "root"));
        CellRef loop(heap.NewCell<HeapTestCell>(&log, "loop"));
        root.As<HeapTestCell>()->held.PushBack(loop);
        loop.As<HeapTestCell>()->held.PushBack(root);
        loop.Reset();
        // Not yet held by anybody: a root too.
        HeapTestCell* fresh = heap.NewCell<HeapTestCell>(&log, "fresh");

        EXPECT_EQ(heap.CollectCycles(), 2u);
        std::vector<std::string> sorted = log;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"begin a", "begin b", "end a", "end b"}));
        EXPECT_EQ(heap.CellCount(), 3u);
        CellRef keep(fresh);
        EXPECT_EQ(heap.CollectCycles(), 0u);
    }

    // Owners outside the heap each holding a group of cells: a group lives when a true root
    // reaches one of its cells, directly or through a live group's cells, and not through a cycle
    // of its own or a dead group's cells. Nothing is freed by the trial; once the dead groups'
    // owners let go, the next collection frees their cells and the cycles behind them.
    TEST(JavaScriptCycleCollection, GroupsLiveOnlyWhenATrueRootReachesThem)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        auto make = [&](const char* name) { return CellRef(heap.NewCell<HeapTestCell>(&log, name)); };
        auto hold = [](const CellRef& from, const CellRef& to) { from.As<HeapTestCell>()->held.PushBack(to); };
        CellRef g0a = make("g0a"), g0b = make("g0b"), g1 = make("g1"), g2 = make("g2"), g3a = make("g3a"),
                g3b = make("g3b"), g4a = make("g4a"), g4b = make("g4b"), g5 = make("g5");
        CellRef root = make("root"), root2 = make("root2");
        {
            // Group 0: in a cycle through a cell of no group. Group 3: reached only through group 0.
            CellRef x = make("x"), y = make("y");
            hold(g0a, x);
            hold(x, g0a);
            hold(g0b, y);
            hold(y, g3b);
            hold(g3b, g3a);
            // Group 1: held by a native root; group 2: held only by group 1's cell.
            hold(root, g1);
            hold(g1, g2);
            // Group 4: one cell reached from a root; the other's cell holds a cell of no group,
            // which holds group 5's only cell.
            hold(root2, g4b);
            CellRef z = make("z");
            hold(g4a, z);
            hold(z, g5);
        }
        // Group 6 lists one cell twice, with one holder besides its owner: one owner's count.
        CellRef g6 = make("g6");
        const CellRef g6Holder = g6;
        const std::vector<const CellRef*> grouped = {&g0a, &g0b, &g1, &g2, &g3a, &g3b, &g4a, &g4b, &g5, &g6, &g6};
        core::Array<Cell*> cells;
        for (const CellRef* cell : grouped)
            cells.PushBack(cell->Get());
        core::Array<uint64_t> starts;
        for (uint64_t start : {0u, 2u, 3u, 4u, 6u, 8u, 9u})
            starts.PushBack(start);
        // The owners: one count on each grouped cell, from outside; the native roots likewise.
        const uint64_t cellsBefore = heap.CellCount();
        core::Array<bool> live;
        heap.FindLiveGroups(cells, starts, live);
        ASSERT_EQ(live.Count(), 7u);
        EXPECT_EQ((std::vector<bool>{live[0], live[1], live[2], live[3], live[4], live[5], live[6]}),
                  (std::vector<bool>{false, true, true, false, true, true, true}));
        EXPECT_EQ(heap.CellCount(), cellsBefore);
        EXPECT_TRUE(log.empty());

        // The dead groups' owners let go: the cells behind them go at once but for the cycle,
        // which the next collection frees.
        for (CellRef* dead : {&g0a, &g0b, &g3a, &g3b})
            dead->Reset();
        EXPECT_EQ(heap.CellCount(), cellsBefore - 4);
        EXPECT_EQ(heap.CollectCycles(), 2u);
        EXPECT_EQ(heap.CellCount(), cellsBefore - 6);
        EXPECT_EQ(heap.CollectCycles(), 0u);

        // Once the native root lets go, groups 1 and 2 have only their owners.
        root.Reset();
        cells.Clear();
        cells.PushBack(g1.Get());
        cells.PushBack(g2.Get());
        starts.Clear();
        starts.PushBack(0);
        starts.PushBack(1);
        heap.FindLiveGroups(cells, starts, live);
        ASSERT_EQ(live.Count(), 2u);
        EXPECT_FALSE(live[0]);
        EXPECT_FALSE(live[1]);
    }

    // A trial over the region the candidates and groups reach: garbage there goes (held by the
    // trial until released), what a cell outside the region holds stays, the walk enters no stop
    // and nothing beyond it, a weak-map value whose key is outside stays, the candidates' own
    // counts are the caller's, and every mark is back at 0 after (a second trial finds the same).
    TEST(JavaScriptCycleCollection, ATrialOverARegionFreesItsGarbageAndKeepsWhatOutsideHolds)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        auto make = [&](const char* name) { return CellRef(heap.NewCell<HeapTestCell>(&log, name)); };
        auto hold = [](const CellRef& from, const CellRef& to) { from.As<HeapTestCell>()->held.PushBack(to); };
        // Stop: a live global the candidates point at; beyond it a cycle the walk must not enter.
        CellRef stop = make("stop"), beyond = make("beyond");
        hold(stop, beyond);
        hold(beyond, stop);
        // The candidate realm: a cycle with a cell the stop's cycle also holds (kept, with the value
        // its weak-map entry keeps for a key outside the region), and a cell a cycle outside the
        // region holds (kept).
        CellRef realm = make("realm"), a = make("a"), b = make("b"), shared = make("shared"), held = make("held"),
                keyedValue = make("keyed value"), outsideKey = make("outside key"), outsider = make("outsider");
        hold(realm, a);
        hold(a, b);
        hold(b, realm);
        hold(a, stop);
        hold(a, shared);
        hold(beyond, shared);
        hold(b, held);
        hold(outsider, held);
        shared.As<HeapTestCell>()->keyed.PushBack(
            KeyedValue{reinterpret_cast<uintptr_t>(outsideKey.Get()), Value::FromCell(keyedValue.Get())});
        // A group (a tree's wrapper) in a cycle with the realm: dead with it.
        CellRef wrapper = make("wrapper");
        hold(wrapper, realm);
        hold(b, wrapper);
        core::Array<Cell*> cells, candidates, stops, garbage;
        core::Array<uint64_t> starts;
        cells.PushBack(wrapper.Get());
        starts.PushBack(0);
        candidates.PushBack(realm.Get());
        stops.PushBack(stop.Get());
        // Only the caller, the group's owner and the cells hold them now.
        for (CellRef* let : {&a, &b, &shared, &held, &keyedValue})
            let->Reset();
        outsider.As<HeapTestCell>()->held.PushBack(CellRef(outsider.Get()));  // a cycle outside, never walked
        const uint64_t before = heap.CellCount();
        core::Array<bool> live;
        for (int round = 0; round < 2; ++round)
        {
            heap.TryRegion(cells, starts, live, core::Array<Cell*>(), core::Array<uint64_t>(), candidates, stops, garbage);
            ASSERT_EQ(live.Count(), 1u);
            EXPECT_FALSE(live[0]);
            std::vector<Cell*> found(garbage.begin(), garbage.end());
            std::sort(found.begin(), found.end());
            std::vector<Cell*> expected = {realm.Get(), wrapper.Get(), realm.As<HeapTestCell>()->held[0].Get(),
                                           realm.As<HeapTestCell>()->held[0].As<HeapTestCell>()->held[0].Get()};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(found, expected);  // realm, a, b and the wrapper
            if (round == 0)
            {
                // The second round finds the same: the marks went back.
                for (Cell* cell : garbage)
                    cell->Release();
                garbage.Clear();
            }
        }
        EXPECT_EQ(heap.CellCount(), before);
        EXPECT_TRUE(log.empty());
        // The owner and the caller let go; releasing the garbage frees the region's cycle only.
        wrapper.Reset();
        realm.Reset();
        Heap::ReleaseGarbage(garbage);
        EXPECT_TRUE(garbage.IsEmpty());
        std::vector<std::string> sorted;
        for (const std::string& line : log)
            if (line.compare(0, 4, "end ") == 0)
                sorted.push_back(line.substr(4));
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b", "realm", "wrapper"}));
        EXPECT_EQ(heap.CellCount(), before - 4);
        // The cells the outside held stay until a collection of the whole heap finds their cycles.
        EXPECT_EQ(heap.CollectCycles(), 0u);
    }

    // Cells a group's owner holds without being reached through them (a tree's listeners): each
    // listing is one of the owner's counts, and reaching such a cell brings in its group only
    // through what the cell itself holds.
    TEST(JavaScriptCycleCollection, CellsAGroupHoldsBesideItsOwnAreItsCounts)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        auto make = [&](const char* name) { return CellRef(heap.NewCell<HeapTestCell>(&log, name)); };
        auto hold = [](const CellRef& from, const CellRef& to) { from.As<HeapTestCell>()->held.PushBack(to); };
        // Group 0: its member held twice more by its owner, and a callback over the member the
        // owner holds twice. Groups 1 and 2 hold one callback between them (one count each).
        // Group 3's callback, over its member, is held by a root too; group 4's callback, held by a
        // root, reaches no member. Group 5 is reached only through a callback live group 3 holds.
        CellRef w0 = make("w0"), w1 = make("w1"), w2 = make("w2"), w3 = make("w3"), w4 = make("w4"),
                w5 = make("w5");
        CellRef root = make("root");
        CellRef f0 = make("f0"), f12 = make("f12"), f3 = make("f3"), f4 = make("f4"), f35 = make("f35");
        hold(f0, w0);
        hold(f12, w1);
        hold(f12, w2);
        hold(f3, w3);
        hold(root, f3);
        hold(root, f4);
        hold(f35, w5);
        // The owners' counts: the member's once as a member, twice as held.
        const CellRef w0Again = w0, w0Third = w0, f0Again = f0, f12Again = f12;
        core::Array<Cell*> cells;
        core::Array<uint64_t> starts;
        for (const CellRef* cell : {&w0, &w1, &w2, &w3, &w4, &w5})
        {
            starts.PushBack(cells.Count());
            cells.PushBack(cell->Get());
        }
        core::Array<Cell*> held;
        core::Array<uint64_t> heldStarts;
        heldStarts.PushBack(held.Count());
        for (Cell* cell : {w0.Get(), w0.Get(), f0.Get(), f0.Get()})
            held.PushBack(cell);
        heldStarts.PushBack(held.Count());
        held.PushBack(f12.Get());
        heldStarts.PushBack(held.Count());
        held.PushBack(f12.Get());
        heldStarts.PushBack(held.Count());
        held.PushBack(f3.Get());
        held.PushBack(f35.Get());
        heldStarts.PushBack(held.Count());
        held.PushBack(f4.Get());
        heldStarts.PushBack(held.Count());
        // The test's own references are the owners' counts: f0 and f12 twice each, f3, f35 and f4 once.
        core::Array<bool> live;
        heap.FindLiveGroups(cells, starts, live, held, heldStarts);
        ASSERT_EQ(live.Count(), 6u);
        EXPECT_EQ((std::vector<bool>{live[0], live[1], live[2], live[3], live[4], live[5]}),
                  (std::vector<bool>{false, false, false, true, false, true}));
        // Without the held lists, the owners' counts on the callbacks look like roots.
        heap.FindLiveGroups(cells, starts, live);
        EXPECT_EQ((std::vector<bool>{live[0], live[1], live[2], live[3], live[4], live[5]}),
                  (std::vector<bool>{true, true, true, true, false, true}));
        // A held list that does not give each group its start is refused.
        heldStarts.SetCount(heldStarts.Count() - 1);
        EXPECT_THROW(heap.FindLiveGroups(cells, starts, live, held, heldStarts), core::InvalidArgument);
        EXPECT_TRUE(log.empty());
    }

    TEST(JavaScriptCycleCollection, WeakMapValuesLiveOnlyWithTheirKeys)
    {
        std::vector<std::string> log;  // outlives the heap, whose teardown may still log
        Heap heap;
        CellRef map(heap.NewCell<HeapTestCell>(&log, "map"));
        HeapTestCell* entries = map.As<HeapTestCell>();
        entries->keyed.Reserve(2);  // the slots below point into the array
        std::vector<std::unique_ptr<EntrySlot>> slots;
        auto addEntry = [&](Cell* key, Cell* value) {
            entries->keyed.PushBack(KeyedValue{reinterpret_cast<uintptr_t>(key), Value::FromCell(value)});
            slots.push_back(std::make_unique<EntrySlot>(heap, entries->keyed[entries->keyed.Count() - 1].value));
            heap.SetWeakTarget(*slots.back(), key);
        };
        {
            // The value refers back to its key; nothing else holds the key.
            CellRef key(heap.NewCell<HeapTestCell>(&log, "key"));
            CellRef value(heap.NewCell<HeapTestCell>(&log, "value"));
            value.As<HeapTestCell>()->held.PushBack(key);
            addEntry(key.Get(), value.Get());
        }
        CellRef liveKey(heap.NewCell<HeapTestCell>(&log, "liveKey"));
        {
            CellRef liveValue(heap.NewCell<HeapTestCell>(&log, "liveValue"));
            addEntry(liveKey.Get(), liveValue.Get());
        }
        // The map is held, so only the ephemeron rule finds the dead key's
        // value; the key's death then takes the value out of the map.
        EXPECT_EQ(heap.CollectCycles(), 2u);
        std::vector<std::string> sorted = log;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"begin key", "begin value", "end key", "end value"}));
    }

    // The next collection waits for as many new cells as are live (at least
    // the initial threshold), or for three times as many when the last one
    // reclaimed under an eighth of what it walked.
    TEST(JavaScriptCycleCollection, ThresholdFollowsTheLiveCellsAndWhatTheLastCollectionFound)
    {
        const struct
        {
            int live;
            int garbagePairs;
            uint64_t threshold;
        } cases[] = {
            {5000, 0, 25000},          // the initial step is the larger
            {50000, 0, 200000},        // nothing found: a growing live set
            {50000, 2000, 200000},     // 4,000 of 54,000: still under an eighth
            {50000, 25000, 100000},    // half of what was walked was garbage
            {49000, 3500, 98000},      // 7,000 of 56,000: an eighth exactly
        };
        for (const auto& c : cases)
        {
            Heap heap;
            std::vector<CellRef> cells;
            for (int i = 0; i < c.live; ++i)
                cells.emplace_back(heap.NewPooledCell<HeapTestCell>());
            for (int i = 0; i < c.garbagePairs; ++i)
            {
                CellRef a(heap.NewPooledCell<HeapTestCell>());
                CellRef b(heap.NewPooledCell<HeapTestCell>());
                a.As<HeapTestCell>()->held.PushBack(b);
                b.As<HeapTestCell>()->held.PushBack(a);
            }
            heap.CollectCycles();
            EXPECT_EQ(heap.CellCount(), static_cast<uint64_t>(c.live)) << c.live << " " << c.garbagePairs;
            EXPECT_EQ(heap.CollectionThreshold(), c.threshold) << c.live << " " << c.garbagePairs;
        }
    }

    // Collections made while cells are only being kept find nothing and wait
    // longer; a burst of cycles after that is still reclaimed before it
    // passes three times the live cells, and the step then shrinks again.
    TEST(JavaScriptCycleCollection, AGrowingLiveSetThenABurstOfCyclesStaysBounded)
    {
        constexpr uint64_t Live = 200000;
        Heap heap;
        std::vector<CellRef> cells;
        for (uint64_t i = 0; i < Live; ++i)
            cells.emplace_back(heap.NewPooledCell<HeapTestCell>());
        const uint64_t collectionsWhileGrowing = heap.CollectionCount();
        EXPECT_GE(collectionsWhileGrowing, 1u);
        uint64_t peak = 0;
        for (int i = 0; i < 1000000; ++i)
        {
            CellRef a(heap.NewPooledCell<HeapTestCell>());
            CellRef b(heap.NewPooledCell<HeapTestCell>());
            a.As<HeapTestCell>()->held.PushBack(b);
            b.As<HeapTestCell>()->held.PushBack(a);
            peak = std::max(peak, heap.CellCount());
        }
        EXPECT_LE(peak, 4 * Live + 2);
        EXPECT_GE(heap.CollectionCount(), collectionsWhileGrowing + 3);
        // The collections of the burst found garbage: the plain step is back.
        EXPECT_LE(heap.CollectionThreshold(), 2 * Live + 4);
        heap.CollectCycles();
        EXPECT_EQ(heap.CellCount(), Live);
    }

    TEST(JavaScriptCycleCollection, AllocationCollectsWhenTheThresholdIsReached)
    {
        // Cycles made by native code alone, with no script call in between.
        Heap heap;
        for (int i = 0; i < 15000; ++i)
        {
            CellRef a(heap.NewPooledCell<HeapTestCell>());
            CellRef b(heap.NewPooledCell<HeapTestCell>());
            a.As<HeapTestCell>()->held.PushBack(b);
            b.As<HeapTestCell>()->held.PushBack(a);
        }
        // 30000 cells were made; collections at allocation kept the heap below the threshold.
        EXPECT_LT(heap.CellCount(), 20001u);
    }
    }
}
