/*
 * Checks core::Array from the outside: how capacity grows, what copies and moves leave in both
 * arrays, how inserts, removals and resizes shift elements, and how sorting and searching compare
 * them. The helper types make lifetimes visible: references count their owners, tracked elements
 * log their id on destruction, and fragile elements throw once a copy budget is spent. Tests
 * compare those counters, and often the block's address and capacity, around an operation, so they
 * pin when a block moves as well as what it holds. The copy budget and the live count are static,
 * so a test that lowers the budget has to restore it.
 */
#include "core/Array.h"
#include "core/Exception.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace array_tests
{
using core::Array;
using core::String;

namespace
{
    // Built from pointer and length, so a zero byte inside the view is kept.
    std::string Bytes(core::StringView view)
    {
        return std::string(view.Begin(), view.Length());
    }

    // A counted object and an intrusive reference to it, with the copy, move
    // and release rules of the script engine's cell references.
    struct Cell
    {
        // Number of references that point here now. The cell lives on the test's stack, so
        // reaching zero sets a flag and frees nothing.
        uint32_t count = 0;
        bool destroyed = false;
    };

    // Holds either null or one counted share of a cell, so a cell's count equals the number of
    // live references to it. A skipped or repeated destructor in the array shows up as a wrong
    // count.
    class CellRef
    {
    public:
        CellRef() noexcept = default;
        explicit CellRef(Cell* cell) noexcept : m_cell(cell)
        {
            if (m_cell)
                ++m_cell->count;
        }
        // Goes through the pointer constructor, which holds the null check and the increment.
        CellRef(const CellRef& other) noexcept : CellRef(other.m_cell) {}
        // The share changes hands without touching the count. The source must become null, or its
        // destructor would drop a share it no longer owns.
        CellRef(CellRef&& other) noexcept : m_cell(other.m_cell) { other.m_cell = nullptr; }
        CellRef& operator=(const CellRef& other) noexcept
        {
            // The new share is taken before the old one is dropped, which happens when the local
            // copy dies. Self-assignment of a sole reference therefore counts 1, 2, 1 and never
            // touches zero.
            CellRef copy(other);
            std::swap(m_cell, copy.m_cell);
            return *this;
        }
        CellRef& operator=(CellRef&& other) noexcept
        {
            // Without this check a self-move would release the share and then read back the null
            // that Release leaves behind.
            if (this != &other)
            {
                Release();
                m_cell = other.m_cell;
                other.m_cell = nullptr;
            }
            return *this;
        }
        ~CellRef() { Release(); }

        Cell* Get() const noexcept { return m_cell; }

    private:
        void Release() noexcept
        {
            if (m_cell && --m_cell->count == 0)
                m_cell->destroyed = true;
            // Clearing the pointer makes a second Release do nothing, so the destructor can follow
            // any earlier release.
            m_cell = nullptr;
        }

        Cell* m_cell = nullptr;
    };

    // Records destruction order in a shared log.
    struct Tracked
    {
        Tracked() = default;
        Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
        // A copy keeps the log, so copy and original both write the id when they die; an array
        // that copied where it should move would add entries.
        Tracked(const Tracked&) = default;
        // The source loses its log, so temporaries and slots that were moved out of die silently
        // and the log names just the elements that still held a value.
        Tracked(Tracked&& other) noexcept : id(other.id), log(other.log) { other.log = nullptr; }
        Tracked& operator=(const Tracked&) = default;
        // The id being replaced is overwritten without an entry, since the destructor alone writes
        // to the log.
        Tracked& operator=(Tracked&& other) noexcept
        {
            id = other.id;
            log = other.log;
            other.log = nullptr;
            return *this;
        }
        ~Tracked()
        {
            if (log)
                log->push_back(id);
        }

        int id = 0;
        // Not owned; the vector has to outlive the elements that point to it. Null means
        // destruction is not recorded.
        std::vector<int>* log = nullptr;
    };

    // An element whose relocation copies (its move may fail) and whose copy
    // runs out of memory on demand, like a path.
    struct FragileCopy
    {
        // Copy constructions that may still succeed. With 1 left, the first copy succeeds and
        // leaves 0, and the second throws and leaves -1.
        static inline int copiesLeft = 1000;
        // Objects constructed and not yet destroyed. A difference across a failed operation means
        // elements were leaked or destroyed twice.
        static inline int live = 0;

        explicit FragileCopy(std::string t) : text(std::move(t)) { ++live; }
        FragileCopy(const FragileCopy& other) : text(other.text)
        {
            // Throws before the live count is raised. No destructor runs for an object whose
            // constructor threw, so the count stays balanced.
            if (copiesLeft-- <= 0)
                throw core::OutOfMemory();
            ++live;
        }
        // A move raises the live count, because the source still gets destroyed, but it does not
        // spend the copy budget.
        FragileCopy(FragileCopy&& other) noexcept(false) : text(std::move(other.text)) { ++live; }
        FragileCopy& operator=(const FragileCopy&) = default;
        ~FragileCopy() { --live; }

        std::string text;
    };

    // An aggregate, so tests can list tasks in braces. The sort below orders by due and then id;
    // flag is only carried along.
    struct DueTask
    {
        uint64_t due;
        uint32_t id;
        uint8_t flag;
    };
}

// ---- growth ---------------------------------------------------------------------------------------

TEST(ArrayGrowth, AppendingDoublesFromOne)
{
    // Checked at compile time, so a change of layout fails the build.
    static_assert(sizeof(Array<int>) == 24);
    Array<uint64_t> a;
    EXPECT_EQ(a.Data(), nullptr);
    std::vector<uint64_t> capacities;
    for (uint64_t i = 0; i < 9; ++i)
    {
        a.PushBack(i);
        capacities.push_back(a.Capacity());
    }
    // A full block doubles: the third append finds 2 of 2 slots used and goes to 4, the fifth goes
    // to 8 and the ninth to 16.
    EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (uint64_t i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], i);
}

// Reserving room for one more before each append grows as appends do, where an exact
// reservation would move the whole block on every append.
TEST(ArrayGrowth, ReserveMoreGrowsLikeAppends)
{
    Array<uint64_t> a;
    std::vector<uint64_t> capacities;
    for (uint64_t i = 0; i < 9; ++i)
    {
        // With 2 of 2 slots used this already goes to 4, so the append after it finds room.
        a.ReserveMore(1);
        a.PushBack(i);
        capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    a.ReserveMore(100); // more than doubling: exactly what is asked
    // 9 elements plus 100 is 109, more than twice the old capacity of 16.
    EXPECT_EQ(a.Capacity(), 109u);
    a.ReserveMore(0);
    EXPECT_EQ(a.Capacity(), 109u);
    // The limit applies to the total, here 9 plus MaxCount. The refusal must leave the elements as
    // they were, which the next lines check.
    EXPECT_THROW(a.ReserveMore(Array<uint64_t>::MaxCount), core::OutOfMemory);
    EXPECT_EQ(a.Count(), 9u);
    EXPECT_EQ(a[8], 8u);
}

// The counts cover no block at all, a block that is already exact, and blocks with slack: 1000
// bytes sit in 1024 slots before the shrink, and 300000 in 524288.
TEST(ArrayGrowth, ShrinkToFitKeepsTheElementsInABlockOfTheirSize)
{
    for (const uint64_t count : {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(300000)})
    {
        core::Array<uint8_t> bytes;
        // Because 7 is odd, i * 7 modulo 256 passes through all 256 byte values before repeating,
        // so bytes that land in the wrong place are noticed.
        for (uint64_t i = 0; i < count; ++i)
            bytes.PushBack(static_cast<uint8_t>(i * 7));
        bytes.ShrinkToFit();
        EXPECT_EQ(bytes.Capacity(), count);
        ASSERT_EQ(bytes.Count(), count);
        // Folded into one flag, so a broken block gives one failure and not up to 300000.
        bool same = true;
        for (uint64_t i = 0; i < count; ++i)
            same = same && bytes[i] == static_cast<uint8_t>(i * 7);
        EXPECT_TRUE(same) << count;
        // No slack is left after the shrink, so this append has to grow again, for a count of 0
        // from no block at all.
        bytes.PushBack(1);
        EXPECT_EQ(bytes[count], 1);
    }
}

// Twenty appends outgrow the block at 1, 2, 4, 8 and 16 elements, so the first strings are
// relocated five times and must still own their text.
TEST(ArrayGrowth, OwningElementsSurviveRelocation)
{
    Array<String> a;
    for (int i = 0; i < 20; ++i)
        a.PushBack(String("string number ") + std::to_string(i).c_str());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Bytes(a[i]), "string number " + std::to_string(i));
}

TEST(ArrayGrowth, AppendingAnElementOfTheSameFullArray)
{
    Cell cell;
    Array<CellRef> refs;
    refs.PushBack(CellRef(&cell));
    refs.PushBack(CellRef(&cell));
    ASSERT_EQ(refs.Count(), refs.Capacity());
    refs.PushBack(refs[0]); // the block moves while the argument lives in it
    EXPECT_EQ(refs.Count(), 3u);
    EXPECT_EQ(refs[2].Get(), &cell);
    // Three elements, three shares: relocating the first two must neither add a share nor lose
    // one.
    EXPECT_EQ(cell.count, 3u);

    Array<String> strings{"a heap string to be copied", "b"};
    ASSERT_EQ(strings.Count(), strings.Capacity());
    strings.PushBack(strings[0]);
    EXPECT_EQ(Bytes(strings[2]), "a heap string to be copied");
    // The argument is copied and not moved from, so the element it referred to keeps its text as
    // well.
    EXPECT_EQ(Bytes(strings[0]), "a heap string to be copied");
}

TEST(ArrayGrowth, ReserveBeyondAddressableBytesRaisesBeforeAllocating)
{
    Array<uint64_t> words{1, 2, 3};
    const uint64_t* data = words.Data();
    // Counts whose bytes stay below 2^63, the largest object the compiler allows.
    EXPECT_EQ(Array<uint64_t>::MaxCount, 1152921504606846975u);
    // 2^60 elements of eight bytes would be exactly 2^63 bytes, one element past the limit, so the
    // count alone rules it out.
    EXPECT_THROW(words.Reserve(uint64_t(1) << 60), core::OutOfMemory);
    EXPECT_THROW(words.Reserve((uint64_t(1) << 60) - 1), core::OutOfMemory); // attempted; the heap refuses
    // Neither refusal may touch the array: pointer, count, capacity and contents are all as
    // before.
    EXPECT_EQ(words.Data(), data);
    EXPECT_EQ(words.Count(), 3u);
    EXPECT_EQ(words.Capacity(), 3u);
    EXPECT_EQ(words[2], 3u);

    // Both limits are 2^63 - 1 bytes divided by the element size and rounded down, by 24 for a
    // string and by 48 for a pair of strings.
    EXPECT_EQ(Array<String>::MaxCount, 384307168202282325u);
    EXPECT_EQ(core::StringPairArray::MaxCount, 192153584101141162u);
    Array<String> strings{"x"};
    EXPECT_THROW(strings.Reserve(Array<String>::MaxCount + 1), core::OutOfMemory);
    EXPECT_THROW(strings.Reserve(Array<String>::MaxCount), core::OutOfMemory);
    EXPECT_EQ(Bytes(strings[0]), "x");
}

TEST(ArrayGrowth, FailedRelocationKeepsTheOldBlock)
{
    Array<FragileCopy> paths;
    paths.PushBack(FragileCopy("C:\\a"));
    paths.PushBack(FragileCopy("C:\\b"));
    // Makes room for exactly three, so the append after it fills the block and any further growth
    // has to relocate.
    paths.Reserve(3);
    paths.PushBack(FragileCopy("C:\\c"));
    const FragileCopy* data = paths.Data();
    // Read after the temporaries above are gone, so it counts just the elements in the array.
    const int live = FragileCopy::live;

    FragileCopy::copiesLeft = 1; // the second copy of the relocation fails
    // Large enough that the heap cannot grow the small block where it lies, so it must move.
    EXPECT_THROW(paths.Reserve(uint64_t(1) << 20), core::OutOfMemory);
    // Restored before the checks, because the append at the end relocates and needs copies again.
    FragileCopy::copiesLeft = 1000;

    EXPECT_EQ(FragileCopy::live, live) << "the copies already placed were destroyed";
    EXPECT_EQ(paths.Data(), data);
    EXPECT_EQ(paths.Count(), 3u);
    EXPECT_EQ(paths.Capacity(), 3u);
    EXPECT_EQ(paths[0].text, "C:\\a");
    EXPECT_EQ(paths[2].text, "C:\\c");
    // The block is full, so this relocates once more and shows that the array still works after
    // the failure.
    paths.PushBack(FragileCopy("C:\\d"));
    EXPECT_EQ(paths[3].text, "C:\\d");
}

TEST(ArrayGrowth, FailedCopyConstructionDestroysWhatWasBuilt)
{
    Array<FragileCopy> source;
    for (const char* p : {"a", "b", "c"})
        source.PushBack(FragileCopy(p));
    const int live = FragileCopy::live;
    // "a" and "b" are copied and "c" throws. The destructor of the new array will not run, since
    // its constructor failed, so the constructor itself has to destroy those two.
    FragileCopy::copiesLeft = 2;
    EXPECT_THROW(Array<FragileCopy> copy(source), core::OutOfMemory);
    // The failed attempt left the budget at -1; it is set again so that the assignment gets as far
    // as its third copy.
    FragileCopy::copiesLeft = 2;
    Array<FragileCopy> target;
    target.PushBack(FragileCopy("kept"));
    // The new contents must be complete before the old ones are given up, or "kept" would be lost
    // here.
    EXPECT_THROW(target.CopyAssign(source), core::OutOfMemory);
    FragileCopy::copiesLeft = 1000;
    // The one extra object is "kept"; neither failed copy left anything alive.
    EXPECT_EQ(FragileCopy::live, live + 1);
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target[0].text, "kept");
}

// ---- copies and moves -----------------------------------------------------------------------------

TEST(ArrayCopy, CopyIsSizedToTheCount)
{
    Array<uint32_t> a;
    a.Reserve(8);
    a.PushBack(1);
    a.PushBack(2);
    a.PushBack(3);
    const Array<uint32_t> copy(a);
    // The spare room is not copied: 3 elements in a block of 8 give a copy with a block of 3.
    EXPECT_EQ(copy.Capacity(), 3u);
    EXPECT_EQ(copy, a);

    const Array<uint32_t> empty;
    const Array<uint32_t> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Data(), nullptr);
    EXPECT_EQ(emptyCopy.Capacity(), 0u);

    Array<String> cleared{"x", "y"};
    // Clearing keeps the block, so the source now has capacity but no elements.
    cleared.Clear();
    EXPECT_EQ(Array<String>(cleared).Data(), nullptr) << "a copy of an empty array has no block";
}

TEST(ArrayCopy, CountedReferencesGainOneReferencePerCopy)
{
    Cell cell;
    {
        Array<CellRef> a;
        for (int i = 0; i < 3; ++i)
            a.PushBack(CellRef(&cell));
        EXPECT_EQ(cell.count, 3u);
        {
            const Array<CellRef> copy(a);
            EXPECT_EQ(cell.count, 6u);
        }
        EXPECT_EQ(cell.count, 3u);
        // Moving hands over the whole block without visiting the elements, so the count stays at
        // 3.
        Array<CellRef> moved(std::move(a));
        EXPECT_EQ(cell.count, 3u);
        EXPECT_EQ(a.Count(), 0u);
        EXPECT_EQ(a.Data(), nullptr);
    }
    // Both arrays are gone here. The emptied one released nothing; had it still held the block,
    // the shares would have been dropped twice.
    EXPECT_EQ(cell.count, 0u);
    EXPECT_TRUE(cell.destroyed);
}

TEST(ArrayCopy, AssignmentsReplaceContentsAndIgnoreSelf)
{
    Array<String> a{"one", "two"};
    Array<String> b{"three"};
    a = b;
    ASSERT_EQ(a.Count(), 1u);
    EXPECT_EQ(a[0], "three");
    // Source and destination are now one object. An assignment that released its own contents
    // first would have nothing left to take.
    Array<String>& alias = a;
    a = alias;
    a.MoveAssign(std::move(alias));
    ASSERT_EQ(a.Count(), 1u);
    EXPECT_EQ(a[0], "three");

    a = std::move(b);
    EXPECT_EQ(a[0], "three");
    // The source gives up its block and not just its elements, so all three values return to the
    // empty state.
    EXPECT_EQ(b.Count(), 0u);
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
}

TEST(ArrayCopy, NestedArraysAndStringPairs)
{
    Array<Array<String>> lists;
    for (int i = 0; i < 5; ++i)
        lists.PushBack(Array<String>{"first of a list", "second"});
    const Array<Array<String>> copy(lists);
    // Changed after the copy was made, so a copy that shared its inner arrays or strings would
    // show the new text.
    lists[0][0] = "changed";
    EXPECT_EQ(copy[0][0], "first of a list");
    EXPECT_EQ(copy[4][1], "second");

    core::StringPairArray headers;
    headers.PushBack({"Content-Type", "text/html; charset=utf-8"});
    headers.PushBack({"Accept-Encoding", "gzip, deflate, br"});
    const core::StringPairArray headersCopy(headers);
    EXPECT_EQ(headersCopy[1].first, "Accept-Encoding");
    EXPECT_EQ(headersCopy[1].second, "gzip, deflate, br");
}

// ---- editing --------------------------------------------------------------------------------------

TEST(ArrayEdit, InsertRangeOfBytes)
{
    const uint8_t run[] = {10, 11, 12, 13, 14};
    {
        Array<uint8_t> bytes;
        // The position is the null pointer of an array without a block, which counts as its begin
        // and end.
        uint8_t* after = bytes.InsertRange(bytes.Data(), run, run + 5);
        EXPECT_EQ(bytes.Capacity(), 5u);
        // The result points just past the inserted run in the new block, where a further insertion
        // would go on.
        EXPECT_EQ(after, bytes.Data() + 5);
        EXPECT_EQ(bytes, (Array<uint8_t>{10, 11, 12, 13, 14}));
    }
    struct Case
    {
        uint64_t index;
        std::vector<uint8_t> expected;
    };
    // Insertion at the front, in the middle and at the end, which leave three, two and no elements
    // to shift.
    const Case cases[] = {
        {0, {10, 11, 12, 13, 14, 1, 2, 3}},
        {1, {1, 10, 11, 12, 13, 14, 2, 3}},
        {3, {1, 2, 3, 10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        Array<uint8_t> bytes;
        bytes.Reserve(4);
        for (uint8_t b : {1, 2, 3})
            bytes.PushBack(b);
        // The position points into the old block, which this call outgrows, so the code goes on
        // from the returned pointer or a fresh Data().
        uint8_t* after = bytes.InsertRange(bytes.Data() + c.index, run, run + 5);
        // 3 + 5 = 8 elements are needed, which is also twice the old capacity of 4.
        EXPECT_EQ(bytes.Capacity(), 8u);
        EXPECT_EQ(after, bytes.Data() + c.index + 5);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.expected);
    }
    {
        Array<uint8_t> bytes;
        bytes.Reserve(16);
        for (uint8_t b : {1, 2, 3})
            bytes.PushBack(b);
        bytes.InsertRange(bytes.Data() + 1, run, run + 2);
        EXPECT_EQ(bytes.Capacity(), 16u) << "with room the block stays";
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{1, 10, 11, 2, 3}));
        uint8_t* position = bytes.Data() + 2;
        // An empty run returns the position unchanged and moves nothing.
        EXPECT_EQ(bytes.InsertRange(position, run, run), position);
        EXPECT_EQ(bytes.Count(), 5u);
    }
}

TEST(ArrayEdit, InsertCountedReferences)
{
    Cell a, b, c;
    Array<CellRef> refs;
    refs.PushBack(CellRef(&a));
    refs.PushBack(CellRef(&c));
    refs.Insert(1, CellRef(&b));
    // The returned reference is read before the next insertion, which shifts the elements.
    const CellRef& last = refs.Insert(3, refs[0]); // index == count appends a copy
    EXPECT_EQ(last.Get(), &a);
    ASSERT_EQ(refs.Count(), 4u);
    EXPECT_EQ(refs[0].Get(), &a);
    EXPECT_EQ(refs[1].Get(), &b);
    EXPECT_EQ(refs[2].Get(), &c);
    EXPECT_EQ(refs[3].Get(), &a);
    // The argument is itself an element that gets shifted. The array goes from a, b, c, a to c, a,
    // b, c, a; reading index 2 after the shift would pick up b instead of c.
    refs.Insert(0, refs[2]);
    EXPECT_EQ(refs[0].Get(), &c);
    // The counts match the final contents c, a, b, c, a, so the shifts leaked no share.
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(c.count, 2u);
}

TEST(ArrayEdit, RemoveAtClosesTheGap)
{
    Array<String> a{"first", "the second string", "third"};
    a.Reserve(6);
    a.RemoveAt(0);
    ASSERT_EQ(a.Count(), 2u);
    // Removal never gives room back; the 6 reserved slots stay.
    EXPECT_EQ(a.Capacity(), 6u);
    EXPECT_EQ(a[0], "the second string");
    EXPECT_EQ(a[1], "third");

    Array<int> ints{1, 2, 3, 4};
    ints.RemoveAt(2);
    EXPECT_EQ(ints, (Array<int>{1, 2, 4}));
}

TEST(ArrayEdit, MoveRangeOfStrings)
{
    // Making room at the front of a queue of words: grow, move up, set the count.
    Array<String> words{"one", "a long second word", "three"};
    words.Reserve(4);
    // The arguments are source index, destination index and number of elements. This writes index
    // 3, past the current count, so the room must be reserved before it and the count set after
    // it.
    words.MoveRange(0, 1, 3);
    words.SetCount(4);
    // Index 0 was moved from but is still a valid string, so assigning to it is enough.
    words[0] = "zero";
    EXPECT_EQ(words, (Array<String>{"zero", "one", "a long second word", "three"}));

    Array<String> down{"a", "b", "a long third string", "d"};
    down.MoveRange(2, 0, 2);
    EXPECT_EQ(down[0], "a long third string");
    EXPECT_EQ(down[1], "d");
    EXPECT_TRUE(down[2].IsEmpty()) << "moved-from strings are empty";
    EXPECT_TRUE(down[3].IsEmpty());

    Array<uint64_t> words64{1, 2, 3, 4, 5};
    // Source and target overlap at index 2. Going upwards would overwrite the 3 before reading it
    // and give 1, 2, 1, 2, 1, so the move has to work from the end.
    words64.MoveRange(0, 2, 3);
    EXPECT_EQ(words64, (Array<uint64_t>{1, 2, 1, 2, 3}));
    words64.MoveRange(2, 0, 0);
    EXPECT_EQ(words64[0], 1u);
}

TEST(ArrayEdit, ResizeDestroysExactlyTheCutElements)
{
    std::vector<int> log;
    Array<Tracked> a;
    for (int i = 0; i < 5; ++i)
        a.PushBack(Tracked(i, &log));
    // Drops whatever the appends logged, so that just the entries of the resize remain.
    log.clear();
    const uint64_t capacity = a.Capacity();
    a.Resize(2);
    EXPECT_EQ(log, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a.Capacity(), capacity);

    Array<String> strings{"x"};
    strings.Resize(5);
    EXPECT_EQ(strings.Capacity(), 5u) << "growth is exact";
    EXPECT_TRUE(strings[4].IsEmpty());
    Array<void*> pointers;
    pointers.Resize(3);
    EXPECT_EQ(pointers[2], nullptr);
}

TEST(ArrayEdit, LargeResizesOfNumbersAreAllZero)
{
    // Empty arrays take a zeroed block from the threshold on; reused blocks
    // (capacity left by a shrink, or a first block below the threshold) are
    // written. Each must read as zeros everywhere, the heap's reused memory
    // included.
    for (int round = 0; round < 3; ++round)
    {
        Array<uint8_t> dirty;
        dirty.Resize(1 << 20);
        std::memset(dirty.Data(), 0xAB, dirty.Count());
    }
    // One byte below the threshold, exactly at it, and 3 MiB, well above the smaller sizes.
    const uint64_t sizes[] = {Array<uint8_t>::ZeroedAllocationThreshold - 1, Array<uint8_t>::ZeroedAllocationThreshold,
                              3u << 20};
    for (uint64_t size : sizes)
    {
        Array<uint8_t> bytes;
        bytes.Resize(size);
        ASSERT_EQ(bytes.Count(), size);
        EXPECT_EQ(bytes.Capacity(), size) << "growth is exact";
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), uint8_t(0)), int64_t(size)) << size;
        std::memset(bytes.Data(), 0xCD, bytes.Count());
        // Keeps the block with its 0xCD bytes, so growing again must write the zeros itself.
        bytes.Resize(0);
        bytes.Resize(size);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), uint8_t(0)), int64_t(size)) << "kept block, " << size;
    }
    Array<double> doubles;
    doubles.Resize(100000);
    EXPECT_EQ(doubles[99999], 0.0);
    Array<void*> pointers;
    pointers.Resize(100000);
    EXPECT_EQ(pointers[12345], nullptr);
    Array<uint64_t> huge;
    EXPECT_THROW(huge.Resize(Array<uint64_t>::MaxCount + 1), core::OutOfMemory);
    EXPECT_TRUE(huge.IsEmpty());
}

TEST(ArrayEdit, ClearAndDestructionGoInIndexOrder)
{
    std::vector<int> log;
    {
        Array<Tracked> a;
        for (int i = 0; i < 4; ++i)
            a.PushBack(Tracked(i, &log));
        log.clear();
        const Tracked* block = a.Data();
        a.Clear();
        EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(a.Data(), block) << "the block stays";
        EXPECT_EQ(a.Capacity(), 4u);
        log.clear();
        // Refills the kept block. The ids start at 10 to tell these elements from the cleared
        // ones.
        for (int i = 10; i < 13; ++i)
            a.PushBack(Tracked(i, &log));
        log.clear();
    }
    // Read outside the scope, after the array's destructor. Ids 0 to 3 are absent, so the cleared
    // elements were not destroyed a second time.
    EXPECT_EQ(log, (std::vector<int>{10, 11, 12}));
}

// ---- sorting --------------------------------------------------------------------------------------

TEST(ArraySort, HeapSort)
{
    Array<int> empty;
    core::HeapSort(empty);
    EXPECT_EQ(empty.Count(), 0u);
    Array<int> one{7};
    core::HeapSort(one);
    EXPECT_EQ(one[0], 7);

    Array<int> numbers{5, -3, 9, 0, 9, 2, -8, 1, 4, 4, 100, -100};
    core::HeapSort(numbers);
    EXPECT_EQ(numbers, (Array<int>{-100, -8, -3, 0, 1, 2, 4, 4, 5, 9, 9, 100}));

    // The literal is split because c is a hexadecimal digit: joined to \xA9 it would become part
    // of the escape.
    Array<String> names{"pear", "apple", "\xC3\xA9" "clair", "fig", "banana split with cream"};
    core::HeapSort(names, [](const String& a, const String& b) { return core::StringView::Compare(a, b) < 0; });
    // The order is by byte value, so the name that starts with byte C3 follows all ASCII letters.
    EXPECT_EQ(names, (Array<String>{"apple", "banana split with cream", "fig", "pear", "\xC3\xA9" "clair"}));
}

TEST(ArraySort, EqualDueTimesComeOutOrderedById)
{
    Array<DueTask> tasks{{30, 4, 0}, {10, 9, 1}, {30, 2, 0}, {10, 3, 0}, {UINT64_MAX, 1, 0}, {30, 7, 1}};
    // Heap sort does not keep the order of equal elements, so the id decides ties. Due time 30
    // occurs with ids 4, 2 and 7, which must come out as 2, 4, 7.
    core::HeapSort(tasks, [](const DueTask& a, const DueTask& b) {
        return a.due != b.due ? a.due < b.due : a.id < b.id;
    });
    std::vector<uint32_t> ids;
    for (const DueTask& t : tasks)
        ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 9, 2, 4, 7, 1}));
}

TEST(ArraySearch, ContainsComparesStringsByLengthAndBytes)
{
    // The last name is given its length, 10, so that the zero byte and the text after it belong to
    // the string.
    const Array<String> names{"alpha", "", "be\xC3\xA9", String("nul\0inside", 10)};
    EXPECT_TRUE(names.Contains(String("alpha")));
    EXPECT_TRUE(names.Contains(core::StringView("")));
    EXPECT_TRUE(names.Contains(String("be\xC3\xA9")));
    EXPECT_TRUE(names.Contains(String("nul\0inside", 10)));
    // A prefix, a longer text, other case and other bytes for the same look.
    for (const String& other : {String("alph"), String("alphas"), String("Alpha"), String("be\xC3\xA8"),
                                String("nul")})
        EXPECT_FALSE(names.Contains(other)) << std::string(other.Data(), other.Length());
    // An empty array contains nothing, not even the empty string.
    EXPECT_FALSE(Array<String>().Contains(String("")));
    EXPECT_TRUE((Array<int>{3, 4}).Contains(4));
}
}
