/*
 * Exercises the table behind Map, Set, WeakMap and WeakSet directly through its native methods.
 * Set appends entries and Delete turns them into holes, so EntryCount includes holes while Size
 * counts live entries. Once enough holes gather, the table compacts and attached iterators must
 * keep their place; a CollectionWalk postpones this until it ends. Weak tables register their keys
 * with the heap and lose an entry when its key dies, which the tests observe through Size and
 * WeakTargetCount.
 */
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace javascript
{
    namespace collection_storage_tests
    {
    namespace
    {
        class CollectionStorageTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // Both set-ups finish before a test body runs, and so before KeysIterator asks the
            // realm for its iterator prototype.
            CollectionStorageTest()
            {
                runtime.SetUpIterators();
                runtime.SetUpCollections();
            }

            // The plain object prototype is enough because the tests call the table's native
            // methods and look nothing up on the collection. The kind decides whether the table is
            // weak.
            CellRef NewCollection(ObjectKind kind)
            {
                return CellRef(runtime.GetHeap().NewCell<CollectionObject>(&runtime, Fixed(FixedIntrinsic::ObjectPrototype),
                                                                           kind));
            }
            // The pointer is borrowed from the reference, so the reference must outlive its use.
            CollectionObject* Table(const CellRef& ref) { return ref.As<CollectionObject>(); }
            static Value N(double x) { return Value::Number(x); }

            // The live keys in table order, as numbers.
            static std::vector<double> Keys(CollectionObject* table)
            {
                std::vector<double> keys;
                for (uint64_t i = 0; i < table->EntryCount(); ++i)
                    if (!table->EntryAt(i).IsHole())
                        keys.push_back(table->EntryAt(i).key.AsNumber());
                return keys;
            }

            // A Map iterator registered with the table, as Map.prototype.keys makes it.
            CellRef KeysIterator(CollectionObject* table)
            {
                CellRef iterator(runtime.GetHeap().NewCell<IteratorObject>(
                    &runtime, GetRealm()->Intrinsic(IntrinsicSlot::MapIteratorPrototype), ObjectKind::MapIterator,
                    Value::FromCell(table)));
                iterator.As<IteratorObject>()->SetIterationKind(IterationKind::Keys);
                // Attaching lets the table correct the iterator's position when entries move or
                // are cleared; without it the iterator would go on from a stale index.
                table->AttachIterator(iterator.As<IteratorObject>());
                return iterator;
            }
        };

        TEST_F(CollectionStorageTest, KeysMatchUnderSameValueZero)
        {
            CellRef map = NewCollection(ObjectKind::Map);
            Table(map)->Set(N(-0.0), Value::Boolean(true));
            // Comparing with 0 could not tell the two zeros apart, so the sign bit shows that the
            // key was stored as +0.
            EXPECT_FALSE(std::signbit(Table(map)->EntryAt(0).key.AsNumber()));
            EXPECT_TRUE(Table(map)->Has(N(0)));
            EXPECT_TRUE(Table(map)->Has(N(-0.0)));

            Table(map)->Set(N(NAN), N(1));
            // NaN matches NaN whatever its sign, so this replaces the first value. The size is 2:
            // zero and NaN.
            Table(map)->Set(N(-NAN), N(2));
            EXPECT_EQ(Table(map)->Size(), 2u);

            Table(map)->Set(N(1), N(3));
            // The number 1 and the BigInt 1 are different keys, which brings the size to 4.
            Table(map)->Set(Value(BigIntFromInt64(1)), N(4));
            EXPECT_EQ(Table(map)->Size(), 4u);

            Table(map)->Set(Value(runtime.NewString(core::StringView("text"))), N(5));
            Value found;
            // The lookup uses a newly requested string and, further down, a newly made BigInt:
            // both kinds match by content and not by payload pointer.
            Table(map)->Get(found, Value(runtime.NewString(core::StringView("text"))));
            EXPECT_EQ(found.AsNumber(), 5);
            Table(map)->Get(found, Value(BigIntFromInt64(1)));
            EXPECT_EQ(found.AsNumber(), 4);

            // Replacing a value keeps the entry's place.
            Table(map)->Set(N(1), N(30));
            // Index 2 is the third key inserted, after zero and NaN.
            EXPECT_EQ(Table(map)->EntryAt(2).value.AsNumber(), 30);
        }

        TEST_F(CollectionStorageTest, BucketsGrowByTheLiveCount)
        {
            CellRef set = NewCollection(ObjectKind::Set);
            struct Step
            {
                int inserted;
                uint64_t buckets;
            };
            // A table grows fourfold when an insertion would take it above three quarters full: 16
            // buckets hold 12 entries and the 13th makes 64, which hold 48, and the 49th makes
            // 256, which hold 192.
            const Step steps[] = {{1, 16}, {12, 16}, {13, 64}, {48, 64}, {49, 256}, {192, 256}, {193, 1024}};
            // Kept outside the loop because all steps go on filling the same set.
            int inserted = 0;
            for (const Step& step : steps)
            {
                while (inserted < step.inserted)
                {
                    Table(set)->Set(N(inserted), N(inserted));
                    ++inserted;
                }
                EXPECT_EQ(Table(set)->BucketCount(), step.buckets) << step.inserted << " insertions";
            }
        }

        TEST_F(CollectionStorageTest, CompactionWaitsForSixteenHolesThatOutnumberTheLive)
        {
            struct Case
            {
                int entries;
                int deletionsBefore;  // deletions that leave the holes in place
            };
            // Both conditions are tested at their edge. With 20 entries, 15 holes outnumber 5 live
            // ones but are fewer than sixteen; the next deletion compacts to 4. With 40 entries,
            // 20 holes only equal the 20 live ones; the next makes 21 against 19 and compacts to
            // 19.
            for (const Case c : {Case{20, 15}, Case{40, 20}})
            {
                CellRef set = NewCollection(ObjectKind::Set);
                for (int i = 0; i < c.entries; ++i)
                    Table(set)->Set(N(i), N(i));
                for (int i = 0; i < c.deletionsBefore; ++i)
                    EXPECT_TRUE(Table(set)->Delete(N(i)));
                EXPECT_EQ(Table(set)->EntryCount(), static_cast<uint64_t>(c.entries));
                Table(set)->Delete(N(c.deletionsBefore));
                EXPECT_EQ(Table(set)->EntryCount(), static_cast<uint64_t>(c.entries - c.deletionsBefore - 1));
                // Equality shows that compaction also freed the buckets of deleted entries. The
                // last key must still be found at its new index, and deleting key 0 again reports
                // false.
                EXPECT_EQ(Table(set)->UsedBuckets(), Table(set)->Size());
                EXPECT_TRUE(Table(set)->Has(N(c.entries - 1)));
                EXPECT_FALSE(Table(set)->Delete(N(0)));
            }
        }

        TEST_F(CollectionStorageTest, NativeWalksHoldCompactionOff)
        {
            CellRef set = NewCollection(ObjectKind::Set);
            for (int i = 0; i < 40; ++i)
                Table(set)->Set(N(i), N(i));
            {
                // Thirty holes against ten live entries would compact the table many deletions
                // earlier, but the walk holds it off. It must be a named object in its own block,
                // since its destruction lets the table shrink to the ten entries checked below.
                CollectionWalk walk(Table(set));
                for (int i = 0; i < 30; ++i)
                    Table(set)->Delete(N(i));
                EXPECT_EQ(Table(set)->EntryCount(), 40u);
            }
            EXPECT_EQ(Table(set)->EntryCount(), 10u);
        }

        TEST_F(CollectionStorageTest, ALiveIteratorNoLongerBlocksCompaction)
        {
            CellRef set = NewCollection(ObjectKind::Set);
            for (int i = 0; i < 40; ++i)
                Table(set)->Set(N(i), N(i));
            CellRef forgotten = KeysIterator(Table(set));  // never stepped
            CellRef iterator = KeysIterator(Table(set));
            Value out;
            // Five steps return keys 0 to 4, so key 5 is next.
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE(runtime.StepCollectionIterator(iterator.As<IteratorObject>(), out));
            EXPECT_EQ(out.AsNumber(), 4);
            // Delete every even key: the table compacts under both iterators.
            for (int i = 0; i < 40; i += 2)
                Table(set)->Delete(N(i));
            // The even keys leave 20 holes against 20 live entries, which is not yet enough.
            // Deleting 21 makes it 21 against 19 and compacts the table; the nine deletions after
            // that leave too few holes for another round.
            for (int i = 1; i < 40; i += 2)
                if (i > 20)
                    Table(set)->Delete(N(i));
            EXPECT_LT(Table(set)->EntryCount(), 40u);  // compacted at least once

            std::vector<double> rest;
            // Keys 0, 2 and 4 lay before the iterator, so its next index must drop from 5 to 2,
            // where key 5 now stands. Left at 5, it would resume at key 11 and skip three live
            // keys.
            while (runtime.StepCollectionIterator(iterator.As<IteratorObject>(), out))
                rest.push_back(out.AsNumber());
            EXPECT_EQ(rest, (std::vector<double>{5, 7, 9, 11, 13, 15, 17, 19}));
            // An iterator that reaches the end lets go of its table.
            EXPECT_TRUE(iterator.As<IteratorObject>()->Target()->IsUndefined());

            std::vector<double> all;
            // Never stepped, this one still starts at the first entry and sees all ten survivors.
            while (runtime.StepCollectionIterator(forgotten.As<IteratorObject>(), out))
                all.push_back(out.AsNumber());
            EXPECT_EQ(all, (std::vector<double>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
        }

        TEST_F(CollectionStorageTest, RemoveAllDuringAWalkLeavesHolesUntilItEnds)
        {
            CellRef set = NewCollection(ObjectKind::Set);
            for (int i = 0; i < 3; ++i)
                Table(set)->Set(N(i), N(i));
            CellRef iterator = KeysIterator(Table(set));
            Value out;
            runtime.StepCollectionIterator(iterator.As<IteratorObject>(), out);
            {
                CollectionWalk walk(Table(set));
                // During a walk the three entries become holes in place, so EntryCount stays 3
                // while Size drops to 0. Key 7 is appended behind them, and the iterator must step
                // over the holes to reach it.
                Table(set)->RemoveAll();
                EXPECT_EQ(Table(set)->EntryCount(), 3u);
                EXPECT_EQ(Table(set)->Size(), 0u);
                Table(set)->Set(N(7), N(7));
            }
            ASSERT_TRUE(runtime.StepCollectionIterator(iterator.As<IteratorObject>(), out));
            EXPECT_EQ(out.AsNumber(), 7);
            // Without walks the entries go at once and iterators restart at 0.
            Table(set)->RemoveAll();
            EXPECT_EQ(Table(set)->EntryCount(), 0u);
            Table(set)->Set(N(8), N(8));
            // The iterator has not yet reported its end, so it still has its table and can find
            // key 8 at index 0.
            ASSERT_TRUE(runtime.StepCollectionIterator(iterator.As<IteratorObject>(), out));
            EXPECT_EQ(out.AsNumber(), 8);
        }

        TEST_F(CollectionStorageTest, AWeakEntryGoesWhenItsKeyDies)
        {
            CellRef weak = NewCollection(ObjectKind::WeakMap);
            CellRef watcher = NewCollection(ObjectKind::WeakSet);
            CellRef key = NewObject();
            {
                // After this block only the weak map's entry keeps the value alive, because the
                // watcher holds its keys weakly.
                CellRef value = NewObject();
                Table(weak)->Set(Value::FromCell(key.Get()), Value::FromCell(value.Get()));
                // The value is watched by a second weak table to see it die.
                Table(watcher)->Set(Value::FromCell(value.Get()), Value());
            }
            EXPECT_TRUE(Table(weak)->Has(Value::FromCell(key.Get())));
            // A weak entry does not show its key as an ordinary value: the field reads undefined
            // although the entry is live and not a hole.
            EXPECT_TRUE(Table(weak)->EntryAt(0).key.IsUndefined());
            EXPECT_EQ(Table(watcher)->Size(), 1u);
            // Dropping the last reference frees the key at once, with no cycle collection. Its
            // entry becomes a hole and releases the value, whose death then empties the watcher,
            // so no weak target remains registered.
            key.Reset();
            EXPECT_EQ(Table(weak)->Size(), 0u);
            EXPECT_TRUE(Table(weak)->EntryAt(0).IsHole());
            EXPECT_EQ(Table(watcher)->Size(), 0u);
            EXPECT_EQ(runtime.GetHeap().WeakTargetCount(), 0u);
        }

        TEST_F(CollectionStorageTest, AValueHoldingItsKeyIsCollectedWithIt)
        {
            CellRef weak = NewCollection(ObjectKind::WeakMap);
            {
                CellRef key = NewObject();
                CellRef value = NewObject();
                Put(value.As<Object>(), "key", Value::FromCell(key.Get()));
                Table(weak)->Set(Value::FromCell(key.Get()), Value::FromCell(value.Get()));
            }
            // The entry holds the value and the value holds the key, so releasing the local
            // references frees nothing. Only the cycle collector can see that the key is reachable
            // through its own entry alone.
            EXPECT_EQ(Table(weak)->Size(), 1u);
            runtime.GetHeap().CollectCycles();
            EXPECT_EQ(Table(weak)->Size(), 0u);

            // A key kept alive from outside keeps its value.
            CellRef key = NewObject();
            {
                CellRef value = NewObject();
                Put(value.As<Object>(), "key", Value::FromCell(key.Get()));
                Table(weak)->Set(Value::FromCell(key.Get()), Value::FromCell(value.Get()));
            }
            // The same cycle, but now the outer reference reaches the key, so the collector must
            // keep both the entry and its value.
            runtime.GetHeap().CollectCycles();
            Value value;
            Table(weak)->Get(value, Value::FromCell(key.Get()));
            EXPECT_TRUE(value.IsObject());
        }

        TEST_F(CollectionStorageTest, ClearingAWeakTableUnregistersItsSlots)
        {
            CellRef key = NewObject();
            {
                // Declared in an inner block so that the table dies before its key.
                CellRef weak = NewCollection(ObjectKind::WeakSet);
                Table(weak)->Set(Value::FromCell(key.Get()), Value());
                EXPECT_EQ(runtime.GetHeap().WeakTargetCount(), 1u);
                Table(weak)->RemoveAll();
                EXPECT_EQ(runtime.GetHeap().WeakTargetCount(), 0u);
                // Registers the key again after the clearing, so that the table is destroyed with
                // a live slot.
                Table(weak)->Set(Value::FromCell(key.Get()), Value());
            }
            // The table died with its slot registered: the key dies quietly.
            EXPECT_EQ(runtime.GetHeap().WeakTargetCount(), 0u);
            key.Reset();
        }
    }
    }
}
