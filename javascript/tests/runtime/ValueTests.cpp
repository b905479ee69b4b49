/*
 * Checks how Value and CellRef count their references and how the inline and heap-backed arrays
 * grow, shrink and fail. Ownership is watched from two sides: Count() on a shared string or cell
 * after copies, moves and releases, and a counter that ValueTestCell raises when it is destroyed.
 * Where a test needs a Heap, it is declared before the handles, so they let go of their cells
 * while it still exists. The asserted counts build on the statements before them, so adding,
 * moving or dropping a copy shifts the later numbers.
 */
#include "core/Exception.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace javascript
{
    namespace value_tests
    {
    namespace
    {
        // A cell that holds further cells, for the ownership tests.
        class ValueTestCell final : public Cell
        {
        public:
            // The counter is borrowed and has to outlive the cell; null turns the counting off.
            explicit ValueTestCell(int* destroyed = nullptr) : Cell(CellKind::Object), m_destroyed(destroyed) {}
            ~ValueTestCell() override
            {
                if (m_destroyed != nullptr)
                    ++*m_destroyed;
            }
            // Shows the visitor the same references that Clear drops, so the edges reported match
            // the edges owned.
            void Trace(Visitor& visitor) override
            {
                for (const CellRef& ref : held)
                    visitor.VisitCell(ref.Get());
            }
            void Clear() noexcept override { held.Clear(); }

            CellArray held;

        private:
            int* m_destroyed;
        };

        // The returned handle is the only owner, which is why the counts in the tests start from
        // one.
        StringRef MakeString(const char* ascii)
        {
            Utf16Builder builder;
            builder.AppendUtf8(core::StringView(ascii));
            return builder.ToString();
        }
    }

    TEST(JavaScriptValue, PlainTagsOwnNothingWhateverTheirPayload)
    {
        // A plain value with payload bits that would be a pointer under a counted tag.
        for (ValueTag tag : {ValueTag::Undefined, ValueTag::Null, ValueTag::Boolean, ValueTag::Number, ValueTag::Empty})
        {
            // Being volatile, the bits are read at run time, so the compiler cannot fold the
            // pattern into the checks below.
            volatile uint64_t bits = 0xDEADBEEFull;
            Value value = Value::FromRaw(tag, bits);
            Value copy = value;
            EXPECT_FALSE(copy.IsCounted());
            // Releasing resets the tag even when there is nothing to drop: a Number or Null reads
            // as undefined afterwards.
            value.Release();
            EXPECT_TRUE(value.IsUndefined());
        }
        EXPECT_TRUE(Value().IsUndefined());
        EXPECT_EQ(Value::Null().PayloadBits(), 0u);
        EXPECT_TRUE(Value::Boolean(true).AsBoolean());
        // -0.0 == 0.0 holds, so only the sign bit can show that the payload survived.
        EXPECT_TRUE(std::signbit(Value::Number(-0.0).AsNumber()));
    }

    TEST(JavaScriptValue, CopyMoveAndAssignKeepCountsExact)
    {
        StringRef text = MakeString("abc");
        // Borrowed pointer: the move below takes the string out of text, and the counts still have
        // to be read.
        PrimitiveString* string = text.Get();
        {
            Value a(static_cast<StringRef&&>(text));
            EXPECT_EQ(string->Count(), 1);
            Value b = a;
            EXPECT_EQ(string->Count(), 2);
            Value c = static_cast<Value&&>(b);
            EXPECT_TRUE(b.IsUndefined());
            EXPECT_EQ(string->Count(), 2);
            b.Release();  // undefined after the move: nothing to drop
            EXPECT_EQ(string->Count(), 2);
            c = c;  // self-assignment keeps the count
            EXPECT_EQ(string->Count(), 2);
            c = Value::Number(1);
            EXPECT_EQ(string->Count(), 1);
            EXPECT_TRUE(a.IsString());
        }
        // Symbols and strings share one handle type, so the tag must come from the PrimitiveString
        // itself.
        StringRef symbol = PrimitiveString::NewSymbol(u"s", 1, true);
        EXPECT_TRUE(Value(static_cast<StringRef&&>(symbol)).IsSymbol());
        BigIntRef big(new PrimitiveBigInt(core::BigUnsigned(5), true));
        Value bigValue(static_cast<BigIntRef&&>(big));
        EXPECT_TRUE(bigValue.IsBigInt());
        EXPECT_EQ(bigValue.AsBigInt()->Count(), 1);
        // A zero magnitude drops the sign passed with it, as BigInt has no negative zero.
        EXPECT_TRUE(PrimitiveBigInt(core::BigUnsigned(), true).IsZero());
        EXPECT_FALSE(PrimitiveBigInt(core::BigUnsigned(), true).IsNegative());
    }

    TEST(JavaScriptValue, CellRefSelfAssignmentAndSharedHold)
    {
        Heap heap;
        int destroyed = 0;
        CellRef a(heap.NewCell<ValueTestCell>(&destroyed));
        CellRef b = a;
        EXPECT_EQ(a->Count(), 2);
        a = a;
        EXPECT_EQ(a->Count(), 2);
        a = b;  // held only by the two handles: survives assignment from the other
        EXPECT_EQ(a->Count(), 2);
        EXPECT_EQ(destroyed, 0);
        // With two holders, the first Reset takes the count from 2 to 1 and the second destroys
        // the cell.
        a.Reset();
        b.Reset();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(heap.CellCount(), 0u);
    }

    TEST(JavaScriptValue, AssigningAHandleFromInsideItsOwnCell)
    {
        // ref = ref->member: the member dies with the old cell, so the new
        // cell must be taken first.
        Heap heap;
        int destroyed = 0;
        for (bool move : {false, true})
        {
            CellRef ref(heap.NewCell<ValueTestCell>(&destroyed));
            ValueTestCell* inner = heap.NewCell<ValueTestCell>(&destroyed);
            // The outer cell's array has the only handle to inner, so releasing the outer cell too
            // early would free inner as well.
            ref.As<ValueTestCell>()->held.PushBack(CellRef(inner));
            if (move)
                ref = static_cast<CellRef&&>(ref.As<ValueTestCell>()->held[0]);
            else
                ref = ref.As<ValueTestCell>()->held[0];
            EXPECT_EQ(ref.Get(), inner);
            // Copying raises the count to 2 before the old cell's death takes it back to 1; moving
            // hands the one reference over.
            EXPECT_EQ(inner->Count(), 1);
            Value value = Value::FromCell(heap.NewCell<ValueTestCell>(&destroyed));
            static_cast<ValueTestCell*>(value.AsCell())->held.PushBack(CellRef(heap.NewCell<ValueTestCell>(&destroyed)));
            Cell* member = static_cast<ValueTestCell*>(value.AsCell())->held[0].Get();
            // The same case through a bare pointer: FromCell counts the member before the
            // assignment drops the cell that held it.
            value = Value::FromCell(member);
            EXPECT_EQ(value.AsCell(), member);
            EXPECT_EQ(member->Count(), 1);
        }
        // A pass makes four cells, and ref and value drop the last ones at the end of the body: 2
        // * 4 = 8.
        EXPECT_EQ(destroyed, 8);  // everything, once
    }

    TEST(JavaScriptValue, LastObjectReleaseFreesALongChainWithoutRecursion)
    {
        Heap heap;
        int destroyed = 0;
        // Long enough that a nested destructor call per cell would be likely to exhaust the stack.
        constexpr int Length = 200000;
        Value head = Value::FromCell(heap.NewPooledCell<ValueTestCell>(&destroyed));
        ValueTestCell* last = static_cast<ValueTestCell*>(head.AsCell());
        for (int i = 1; i < Length; ++i)
        {
            ValueTestCell* next = heap.NewPooledCell<ValueTestCell>(&destroyed);
            // Each cell is owned only by the one before it, so the bare pointer last stays valid
            // as long as head holds the first.
            last->held.PushBack(CellRef(next));
            last = next;
        }
        EXPECT_EQ(heap.CellCount(), uint64_t(Length));
        // No collection runs before the checks, so the whole chain has to be gone when Release
        // returns.
        head.Release();
        EXPECT_EQ(destroyed, Length);
        EXPECT_EQ(heap.CellCount(), 0u);
    }

    TEST(JavaScriptValueArray, GrowthAndSelfAppend)
    {
        ValueArray values;
        uint64_t capacities[5];
        for (int i = 0; i < 5; ++i)
        {
            values.Append(Value::Number(i));
            capacities[i] = values.Capacity();
        }
        // Appending doubles a full block: capacity is 1, 2, 4 and 8 at the first, second, fourth
        // and fifth element.
        EXPECT_EQ(capacities[0], 1u);
        EXPECT_EQ(capacities[1], 2u);
        EXPECT_EQ(capacities[3], 4u);
        EXPECT_EQ(capacities[4], 8u);

        ValueArray counted;
        StringRef text = MakeString("x");
        counted.Append(Value(StringRef(text)));
        counted.AppendCopy(counted[0]);  // full array: the element is taken before the block moves
        // The array holds 2, 3 and 4 elements at these calls, so the first and last of them copy
        // out of a full block.
        counted.AppendCopy(counted[1]);
        counted.AppendCopy(counted[2]);
        counted.AppendCopy(counted[0]);
        EXPECT_EQ(counted.Count(), 5u);
        // Five elements and text itself make 6; RemoveAt drops one, and Resize(2) drops two more,
        // leaving 3.
        EXPECT_EQ(text->Count(), 6);
        counted.RemoveAt(0);
        EXPECT_EQ(text->Count(), 5);
        counted.Resize(2);
        EXPECT_EQ(text->Count(), 3);

        ValueArray sized;
        sized.Resize(4);
        EXPECT_EQ(sized.Capacity(), 4u);
        sized.Resize(5);
        EXPECT_EQ(sized.Capacity(), 5u);  // exact, no doubling
        EXPECT_TRUE(sized[4].IsUndefined());

        ValueArray copy(counted);
        // The copy is sized to its two elements, which add two holders: 3 + 2 = 5.
        EXPECT_EQ(copy.Capacity(), 2u);
        EXPECT_EQ(text->Count(), 5);
        // With 16-byte elements, 2^60 of them need 2^64 bytes, which wraps to 0 in 64 bits; the
        // request must throw and leave the five elements alone.
        EXPECT_THROW(sized.SetCapacity(uint64_t(1) << 60), core::OutOfMemory);
        EXPECT_EQ(sized.Count(), 5u);
    }

    TEST(JavaScriptValueArray, SmallArraysMoveToTheHeapAndBack)
    {
        StringRef text = MakeString("y");
        SmallValueArray values;
        EXPECT_EQ(values.Capacity(), 8u);
        for (int i = 0; i < 8; ++i)
            values.Append(Value::FromString(text.Get()));
        EXPECT_TRUE(values.IsInline());
        values.AppendMoved(static_cast<Value&&>(values[3]));  // the ninth, taken from the array itself
        EXPECT_EQ(values.Capacity(), 16u);
        EXPECT_EQ(values.Count(), 9u);
        EXPECT_TRUE(values[3].IsUndefined());
        EXPECT_TRUE(values[8].IsString());
        // Eight appended copies plus text; the ninth element took over a reference and added none.
        EXPECT_EQ(text->Count(), 9);
        values.Clear();
        EXPECT_EQ(values.Capacity(), 8u);
        EXPECT_EQ(values.Count(), 0u);
        EXPECT_EQ(text->Count(), 1);

        for (int i = 0; i < 3; ++i)
            values.Append(Value::Number(i));
        // 32 forces the elements onto the heap, and 8 fits the inline storage again, so they must
        // be carried both ways.
        values.SetCapacity(32);
        values.SetCapacity(8);
        EXPECT_TRUE(values.IsInline());
        EXPECT_EQ(values[2].AsNumber(), 2.0);
        EXPECT_THROW(values.SetCapacity(uint64_t(1) << 60), core::OutOfMemory);
        EXPECT_EQ(values.Count(), 3u);

        SmallIndexArray indexes;
        indexes.Assign(2 * 3 + 2, -1);
        EXPECT_TRUE(indexes.IsInline());
        // 42 entries exceed the 20 inline ones, and the block is sized exactly, without doubling.
        indexes.Assign(2 * 20 + 2, -1);
        EXPECT_EQ(indexes.Capacity(), 42u);
        EXPECT_EQ(indexes[41], -1);
        EXPECT_THROW(indexes.SetCapacity(uint64_t(1) << 62), core::OutOfMemory);
        indexes.Clear();
        EXPECT_EQ(indexes.Capacity(), 20u);
    }

    TEST(JavaScriptValueArray, ReferenceArraysSkipNulls)
    {
        Heap heap;
        int destroyed = 0;
        CellArray cells;
        // New slots are null handles, so shrinking to one later drops a cell and two nulls.
        cells.Resize(3);
        cells[1] = CellRef(heap.NewCell<ValueTestCell>(&destroyed));
        cells.PushBack(CellRef());
        EXPECT_EQ(cells.Count(), 4u);
        cells.Resize(1);
        EXPECT_EQ(destroyed, 1);
        StringArray strings;
        strings.PushBack(MakeString("k"));
        strings.PushBack(StringRef());
        strings.Clear();
        EXPECT_EQ(strings.Count(), 0u);
    }
    }
}
