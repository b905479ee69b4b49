/*
 * Checks who owns an object and when it dies, for the single owner Ptr, the counted RCPtr and the
 * COM holder ComPtr, and then two memory routines. The test classes add one to an int in their
 * destructors, so a missing delete and a double one both show up as a wrong number. That int is
 * declared before the pointers that lead to it, because destructors still write to it as the scope
 * closes.
 */
#include "core/Pointer.h"

#include "core/Allocator.h"
#include "core/Array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>

namespace pointer_tests
{
namespace
{
    // Shared by all tests that destroy a Shape, so a test that reads it sets it to 0 first.
    int g_destroyed = 0;

    struct Shape
    {
        // Virtual, so that deleting through a Shape pointer runs ~Square first and then this one.
        // Each Square therefore adds one to both counters.
        virtual ~Shape() { ++g_destroyed; }
        virtual int Sides() const = 0;
    };

    struct Square : Shape
    {
        explicit Square(int* log) : log(log) {}
        ~Square() override { ++*log; }
        int Sides() const override { return 4; }
        int* log;
    };

    TEST(PointerTests, PtrOwnsAndDeletesThroughTheVirtualDestructor)
    {
        g_destroyed = 0;
        int squares = 0;
        {
            core::Ptr<Shape> shape(new Square(&squares));
            EXPECT_EQ(shape->Sides(), 4);
            // A Ptr is as large as a bare pointer, so it has no room for a stored deleter.
            EXPECT_EQ(sizeof(shape), sizeof(void*));
        }
        EXPECT_EQ(squares, 1);
        EXPECT_EQ(g_destroyed, 1);

        core::Ptr<Shape> empty;
        EXPECT_TRUE(empty.IsNull());
        empty.Reset();
        EXPECT_EQ(g_destroyed, 1);
    }

    TEST(PointerTests, PtrMovesHandOwnershipOver)
    {
        int squares = 0;
        core::Ptr<Square> a(new Square(&squares));
        Square* raw = a.Get();
        // Ownership passes from Ptr<Square> to Ptr<Shape>. The source is null afterwards, or both
        // would delete the same object.
        core::Ptr<Shape> b(std::move(a));
        EXPECT_TRUE(a.IsNull());
        EXPECT_EQ(b.Get(), raw);

        core::Ptr<Shape> c(new Square(&squares));
        // The square c held before is deleted, which makes squares 1; the moved one lives on at
        // the same address.
        c = std::move(b);
        EXPECT_EQ(squares, 1);
        EXPECT_TRUE(b.IsNull());
        EXPECT_EQ(c.Get(), raw);

        auto& alias = c;
        // A move onto itself. Deleting the old object before taking over the source would destroy
        // the very object that should stay.
        c = std::move(alias);
        EXPECT_EQ(c.Get(), raw);
        EXPECT_EQ(squares, 1);

        // Detach gives the object up without deleting it, so the delete now falls to the caller.
        Shape* detached = c.Detach();
        EXPECT_TRUE(c.IsNull());
        delete detached;
        EXPECT_EQ(squares, 2);
    }

    // A holder is null before its old object's destructor runs, so a
    // destructor that looks at its holder sees it empty.
    struct LooksAtHolder
    {
        explicit LooksAtHolder(core::Ptr<LooksAtHolder>* holder, bool* sawNull) : holder(holder), sawNull(sawNull) {}
        // Runs in the middle of the holder's Reset, so the pointer back to the holder is still
        // valid.
        ~LooksAtHolder() { *sawNull = holder->IsNull(); }
        core::Ptr<LooksAtHolder>* holder;
        bool* sawNull;
    };

    TEST(PointerTests, PtrResetNullsBeforeDeleting)
    {
        bool sawNull = false;
        core::Ptr<LooksAtHolder> holder;
        holder.Reset(new LooksAtHolder(&holder, &sawNull));
        holder.Reset();
        EXPECT_TRUE(sawNull);
    }

    TEST(PointerTests, ArraysOfPtrDeleteTheirObjects)
    {
        int squares = 0;
        {
            core::Array<core::Ptr<Square>> shapes;
            for (int i = 0; i < 10; ++i)
                shapes.PushBack(core::MakePtr<Square>(&squares));
            // Closing the gap moves the later elements down, yet only the removed object may die.
            // The other nine follow with the array, which brings the count to 10.
            shapes.RemoveAt(3);
            EXPECT_EQ(squares, 1);
        }
        EXPECT_EQ(squares, 10);
    }

    // Counted classes.

    struct Counted : core::detail::AtomicRefCountBase<Counted>
    {
        explicit Counted(int* log) : log(log) {}
        ~Counted() override { ++*log; }
        int* log;
    };

    // The count lives in the Counted part, so pointers to either type work on the same number.
    struct DerivedCounted : Counted
    {
        using Counted::Counted;
    };

    struct PlainCounted : core::detail::RefCountBase<PlainCounted>
    {
        explicit PlainCounted(int* log) : log(log) {}
        ~PlainCounted() override { ++*log; }
        int* log;
    };

    struct Record : core::detail::CountedRecord
    {
        explicit Record(int* log) : log(log) {}
        // Not virtual, unlike the classes above: a record has no table, so the last release must
        // delete it as a Record.
        ~Record() { ++*log; }
        int* log;
    };

    struct SharedRecord : core::detail::AtomicCountedRecord
    {
        explicit SharedRecord(int* log) : log(log) {}
        ~SharedRecord() { ++*log; }
        int* log;
    };

    TEST(PointerTests, CountSitsRightAfterTheTableOrFirstInARecord)
    {
        int log = 0;
        Counted* counted = new Counted(&log);
        core::RCPtr<Counted> holder(counted);
        // Index 2 of 32-bit words is byte 8, right behind the 8-byte table pointer of a 64-bit
        // build. A record has no table, so its count is at byte 0.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(counted)[2], 1u);

        Record* record = new Record(&log);
        core::RCPtr<Record> recordHolder(record);
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(record), 1u);
    }

    template <typename T>
    class RCPtrKinds : public testing::Test
    {
    };
    using CountKinds = testing::Types<Counted, PlainCounted, Record, SharedRecord>;
    // Runs every TYPED_TEST below once for each of the four classes, so atomic and plain counts,
    // with and without a table, keep the same rules.
    TYPED_TEST_SUITE(RCPtrKinds, CountKinds);

    TYPED_TEST(RCPtrKinds, NewObjectTakenOnceAndReleasedOnceIsDeleted)
    {
        int log = 0;
        TypeParam* object = new TypeParam(&log);
        // A new object starts at 0, and the first RCPtr raises it to 1. Starting at 1 would leave
        // a reference that nobody releases.
        EXPECT_EQ(object->RefCount(), 0u);
        core::RCPtr<TypeParam> holder(object);
        EXPECT_EQ(object->RefCount(), 1u);
        holder.Release();
        EXPECT_TRUE(holder.IsNull());
        EXPECT_EQ(log, 1);
        // The holder is already null, so a second Release must not touch the deleted object.
        holder.Release();
        EXPECT_EQ(log, 1);
    }

    TYPED_TEST(RCPtrKinds, CopiesAndMovesCountReferences)
    {
        int log = 0;
        {
            core::RCPtr<TypeParam> a = core::MakeRCPtr<TypeParam>(&log);
            TypeParam* object = a.Get();
            core::RCPtr<TypeParam> b(a);
            EXPECT_EQ(object->RefCount(), 2u);
            core::RCPtr<TypeParam> c(std::move(b));
            EXPECT_TRUE(b.IsNull());
            EXPECT_EQ(object->RefCount(), 2u);

            // Copy assignment: the old object is released, the new one counted.
            core::RCPtr<TypeParam> other = core::MakeRCPtr<TypeParam>(&log);
            other = a;
            EXPECT_EQ(log, 1);
            // The three references are a, c and other; b gave its own to c.
            EXPECT_EQ(object->RefCount(), 3u);

            // Self-assignment changes nothing.
            auto& alias = other;
            other = alias;
            other = std::move(alias);
            EXPECT_EQ(object->RefCount(), 3u);
            EXPECT_EQ(other.Get(), object);

            // Move assignment over a different object.
            core::RCPtr<TypeParam> last = core::MakeRCPtr<TypeParam>(&log);
            last = std::move(c);
            EXPECT_EQ(log, 2);
            EXPECT_TRUE(c.IsNull());
            // Still three, now a, other and last: a move passes a reference on without counting.
            // The object that last held before is the second one to die.
            EXPECT_EQ(object->RefCount(), 3u);
        }
        EXPECT_EQ(log, 3);
    }

    TEST(PointerTests, RCPtrConvertsToABaseAndKeepsTheCount)
    {
        int log = 0;
        core::RCPtr<DerivedCounted> derived = core::MakeRCPtr<DerivedCounted>(&log);
        core::RCPtr<Counted> base(derived);
        EXPECT_EQ(derived->RefCount(), 2u);
        // The base pointer still holds one reference, so the object must outlive this release.
        derived.Release();
        EXPECT_EQ(log, 0);
        base.Release();
        EXPECT_EQ(log, 1);
    }

    // Counted classes often hide their destructor; the last release still
    // deletes them, through the base's virtual destructor.
    class Hidden : public core::detail::AtomicRefCountBase<Hidden>
    {
    public:
        explicit Hidden(int* log) : log(log) {}

    protected:
        ~Hidden() override { ++*log; }

    private:
        int* log;
    };

    TEST(PointerTests, RCPtrDeletesObjectsWithAProtectedDestructor)
    {
        int log = 0;
        core::RCPtr<Hidden> holder(new Hidden(&log));
        core::RCPtr<Hidden> copy(holder);
        holder.Release();
        copy.Release();
        EXPECT_EQ(log, 1);
    }

    TEST(PointerTests, AdoptAndDetachKeepTheCount)
    {
        int log = 0;
        core::RCPtr<Counted> holder = core::MakeRCPtr<Counted>(&log);
        Counted* raw = holder.Detach();
        EXPECT_EQ(raw->RefCount(), 1u);
        // Adopt takes over the reference that Detach left behind, so the count stays 1. The
        // ordinary constructor would make it 2, and the object would never be deleted.
        core::RCPtr<Counted> adopted = core::RCPtr<Counted>::Adopt(raw);
        EXPECT_EQ(raw->RefCount(), 1u);
        adopted.Reset();
        EXPECT_EQ(log, 1);
    }

    // An object that holds the last reference to the source of an assignment:
    // releasing the old object first would free the source while it is read.
    struct Owner : core::detail::RefCountBase<Owner>
    {
        core::RCPtr<Owner> child;
        int* log;
        explicit Owner(int* log) : log(log) {}
        ~Owner() override { ++*log; }
    };

    TEST(PointerTests, AssigningFromInsideTheReleasedObjectIsSafe)
    {
        int log = 0;
        core::RCPtr<Owner> parent = core::MakeRCPtr<Owner>(&log);
        parent->child = core::MakeRCPtr<Owner>(&log);
        Owner* child = parent->child.Get();
        // The source is a member of the object this assignment releases. The child has to be
        // counted first: it goes from 1 to 2, the old parent dies with its member, and the child
        // is back at 1.
        parent = parent->child;
        EXPECT_EQ(log, 1);
        EXPECT_EQ(parent.Get(), child);
        EXPECT_EQ(child->RefCount(), 1u);

        parent->child = core::MakeRCPtr<Owner>(&log);
        Owner* grandchild = parent->child.Get();
        // The grandchild is taken out of the member before the old parent is released, so its
        // count stays 1 throughout.
        parent = std::move(parent->child);
        EXPECT_EQ(log, 2);
        EXPECT_EQ(parent.Get(), grandchild);
        EXPECT_EQ(grandchild->RefCount(), 1u);
    }

    TEST(PointerTests, AtomicCountsSurviveTwoThreads)
    {
        // Thread start-up is slow under some hosts; few rounds, each racing
        // many copies and then the two final releases against each other.
        for (int round = 0; round < 10; ++round)
        {
            int log = 0;
            // A starting gate: each thread adds one and spins until both have arrived, so the
            // copying really overlaps.
            int ready = 0;
            core::RCPtr<Counted> first = core::MakeRCPtr<Counted>(&log);
            core::RCPtr<Counted> second(first);
            // Takes the pointer by value, so each thread works on a reference of its own.
            auto work = [&ready](core::RCPtr<Counted> held)
            {
                __atomic_add_fetch(&ready, 1, __ATOMIC_ACQ_REL);
                while (__atomic_load_n(&ready, __ATOMIC_ACQUIRE) < 2)
                {
                }
                for (int i = 0; i < 20000; ++i)
                    core::RCPtr<Counted> copy(held);
                // Released inside the thread, straight after the loop, so that the two last
                // releases fall close together.
                held.Release();
            };
            // Both references are moved into the threads and the main thread keeps none, so one of
            // the two must do the delete. The plain int log is read only after both joins.
            std::thread a(work, std::move(first));
            std::thread b(work, std::move(second));
            a.join();
            b.join();
            ASSERT_EQ(log, 1);
        }
    }

    // COM interface pointers.

    struct FakeInterface
    {
        // Starts at 1 because a COM object is handed out with a reference that the receiver owns.
        // The ComPtr constructor takes that one over without AddRef.
        int references = 1;
        int releases = 0;
        unsigned long AddRef() { return ++references; }
        unsigned long Release()
        {
            ++releases;
            // Never deletes, as the object lives on the stack. The counts can thus be read after
            // the last release.
            return --references;
        }
    };

    TEST(PointerTests, ComPtrReleasesOnceAndNulls)
    {
        FakeInterface object;
        {
            core::ComPtr<FakeInterface> held(&object);
            core::ComPtr<FakeInterface> copy(held);
            EXPECT_EQ(object.references, 2);
            core::ComPtr<FakeInterface> moved(std::move(copy));
            EXPECT_EQ(copy.Get(), nullptr);
            held.Reset();
            EXPECT_EQ(held.Get(), nullptr);
            EXPECT_EQ(object.references, 1);
            // Already null, so there is no second call to Release and releases stays at 1.
            held.Reset();
            EXPECT_EQ(object.releases, 1);
        }
        EXPECT_EQ(object.references, 0);
        // One release came from held and one from moved at the end of the scope; copy was empty by
        // then.
        EXPECT_EQ(object.releases, 2);
    }

    // Memory routines.

    TEST(PointerTests, ZeroMemoryClearsExactlyTheRange)
    {
        unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Clears bytes 2 to 5 only; the neighbours on both sides must keep their values.
        core::ZeroMemory(bytes + 2, 4);
        const unsigned char expected[8] = {1, 2, 0, 0, 0, 0, 7, 8};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(bytes[i], expected[i]) << i;
        core::ZeroMemory(bytes, 0);
        EXPECT_EQ(bytes[0], 1);
    }

    TEST(PointerTests, FreeOwnedBufferFreesTheFifthWord)
    {
        // Four 8-byte words put buffer at byte 32, the place where FreeOwnedBuffer looks for it. A
        // field added or removed before it would make the call free the wrong word.
        struct FiveWords
        {
            uint64_t a, b, c, d;
            void* buffer;
        } record{1, 2, 3, 4, core::SystemDefaultAllocator::Allocate(64)};
        core::FreeOwnedBuffer(&record);
        EXPECT_EQ(record.buffer, nullptr);
        EXPECT_EQ(record.d, 4u);
        // The first call set the pointer to null, so a repeated call finds nothing to free.
        core::FreeOwnedBuffer(&record);
        EXPECT_EQ(record.buffer, nullptr);
    }
}
}
