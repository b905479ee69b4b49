/*
 * Checks how an Environment stores, finds, grows and copies its bindings. Bindings start inside
 * the environment's own block, move to a heap block when they outgrow it, and are looked up by
 * interned name, linearly or through an index that a lookup builds. The fixture's one Runtime
 * supplies both the names and the heap. A Binding pointer points into this storage, so an addition
 * that grows it or a removal makes earlier pointers useless, and the tests look bindings up again
 * by name. CellRef holders keep each environment alive while raw pointers to it are in use.
 */
#include "javascript/runtime/Environment.h"

#include "core/Exception.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace javascript
{
    namespace environment_tests
    {
    class EnvironmentTest : public ::testing::Test
    {
    protected:
        // Equal text gives the same interned string, so a name can be made afresh at each use and
        // still find the binding added under it.
        StringRef Name(const std::string& text) { return runtime.Intern(core::StringView(text.c_str())); }
        // The capacity is the room inside the environment's own block; adding more than that moves
        // the bindings out to the heap.
        CellRef Make(uint32_t capacity, Environment* outer = nullptr)
        {
            return Environment::Create(runtime.GetHeap(), outer, capacity);
        }
        // Reads by position and not by lookup, so it shows the stored order and does not build the
        // index.
        std::vector<std::string> Names(Environment* environment)
        {
            std::vector<std::string> names;
            for (uint32_t i = 0; i < environment->Count(); ++i)
                names.push_back(environment->BindingAt(i).name->ToUtf8().Data());
            return names;
        }

        Runtime runtime;
    };

    // Past 32 bindings the first lookup builds the name index; every binding
    // is found through it, and a removal keeps the others in order.
    TEST_F(EnvironmentTest, ThirtyThreeBindingsAreFoundThroughTheIndexAndRemovalKeepsOrder)
    {
        CellRef hold = Make(33);
        Environment* environment = hold.As<Environment>();
        std::vector<StringRef> names;
        for (int i = 0; i < 33; ++i)
        {
            names.push_back(Name("v" + std::to_string(i)));
            environment->AddBinding(names.back().Get(), Value::Number(i), false);
        }
        // 33 bindings exactly fill the room asked for, so nothing has moved. The index is missing
        // too, as additions alone do not build it.
        EXPECT_FALSE(environment->BindingsOnHeap());
        EXPECT_FALSE(environment->HasNameIndex());
        for (int i = 0; i < 33; ++i)
        {
            Binding* binding = environment->FindBinding(names[i].Get());
            ASSERT_NE(binding, nullptr) << i;
            EXPECT_EQ(binding->value.AsNumber(), i);
        }
        EXPECT_TRUE(environment->HasNameIndex());
        EXPECT_EQ(environment->FindBinding(Name("missing").Get()), nullptr);

        // The bindings behind the removed one move down a place, so v6 goes from 6 to 5 and v32
        // from 32 to 31. Positions recorded in the index would then be wrong, and the index is
        // dropped.
        environment->RemoveBinding(names[5].Get());
        EXPECT_FALSE(environment->HasNameIndex());
        EXPECT_EQ(environment->Count(), 32u);
        EXPECT_EQ(environment->FindBinding(names[5].Get()), nullptr);
        EXPECT_EQ(Names(environment)[5], "v6");
        EXPECT_EQ(Names(environment)[31], "v32");
        // Back to 32: the linear search finds the moved bindings.
        EXPECT_EQ(environment->FindBinding(names[32].Get())->value.AsNumber(), 32);
        // Removing a missing name does nothing.
        environment->RemoveBinding(names[5].Get());
        EXPECT_EQ(environment->Count(), 32u);
    }

    // A binding added after the index exists enters it; a duplicate name in
    // an indexed environment is an invariant failure, not a silent shadow.
    TEST_F(EnvironmentTest, TheIndexFollowsAdditionsAndRefusesDuplicates)
    {
        CellRef hold = Make(0);
        Environment* environment = hold.As<Environment>();
        for (int i = 0; i < 40; ++i)
            environment->AddBinding(Name("n" + std::to_string(i)).Get(), Value::Number(i), false);
        // This lookup is what builds the index. Without it the additions below would be tested
        // against an environment that has none.
        ASSERT_NE(environment->FindBinding(Name("n0").Get()), nullptr);
        ASSERT_TRUE(environment->HasNameIndex());
        environment->AddBinding(Name("late").Get(), Value::Boolean(true), true);
        Binding* late = environment->FindBinding(Name("late").Get());
        ASSERT_NE(late, nullptr);
        EXPECT_TRUE(late->value.AsBoolean());
        EXPECT_EQ(late->immutable, 1);
        // The refusal must come before the binding is stored: the count stays at 41, the 40
        // numbered names and "late".
        EXPECT_THROW(environment->AddBinding(Name("n3").Get(), Value(), false), core::ElementAlreadyExists);
        EXPECT_EQ(environment->Count(), 41u);
    }

    // Growth: 4 from a capacity of 3 or less, then doubling, into a heap
    // block; the values move with their bindings.
    TEST_F(EnvironmentTest, GrowthReservesFourThenDoublesAndKeepsValues)
    {
        struct Case
        {
            uint32_t initial;
            uint32_t added;
            uint32_t capacity;
            bool onHeap;
        };
        // Traced for {2, 9}: the third binding takes the capacity from 2 to 4, the fifth to 8 and
        // the ninth to 16. For {5, 6} the sixth doubles 5 to 10. {3, 3} just fits and stays in the
        // block.
        const Case cases[] = {
            {0, 1, 4, true}, {3, 3, 3, false}, {3, 4, 4, true}, {5, 6, 10, true}, {2, 9, 16, true},
        };
        for (const Case& test : cases)
        {
            CellRef hold = Make(test.initial);
            Environment* environment = hold.As<Environment>();
            // The first value is a cell, so growth has to carry over a counted reference and not
            // just plain numbers.
            CellRef object(Object::New(&runtime, nullptr));
            for (uint32_t i = 0; i < test.added; ++i)
                environment->AddBinding(Name("g" + std::to_string(i)).Get(),
                                        i == 0 ? Value::FromCell(object.Get()) : Value::Number(i), false);
            EXPECT_EQ(environment->Capacity(), test.capacity) << test.initial << " + " << test.added;
            EXPECT_EQ(environment->BindingsOnHeap(), test.onHeap) << test.initial << " + " << test.added;
            EXPECT_EQ(environment->FindBinding(Name("g0").Get())->value.AsCell(), object.Get());
            // With a single binding, g0 is also the last one and holds the object, so there is no
            // number to read.
            if (test.added > 1)
            {
                EXPECT_EQ(environment->FindBinding(Name("g" + std::to_string(test.added - 1)).Get())->value.AsNumber(),
                          test.added - 1);
            }
        }
    }

    // Pools: the class that fits the record (64 bytes) and its bindings (16 each) while it fits
    // the largest class; a larger environment is a block of its own that is freed cleanly.
    TEST_F(EnvironmentTest, EnvironmentsComeFromThePoolClassOfTheirBindings)
    {
        const struct
        {
            // In units of 16 bytes the record takes 4 and each binding 1, so the class is 4 plus
            // the capacity: 10 bindings give 14. 60 bindings give 64 units, or 1024 bytes, the
            // largest class.
            uint32_t capacity;
            uint8_t sizeClass; // in units of 16 bytes
        } cases[] = {{0, 4}, {1, 5}, {2, 6}, {10, 14}, {60, 64}};
        for (const auto& c : cases)
        {
            CellRef hold = Make(c.capacity);
            EXPECT_EQ(hold->SizeClass(), c.sizeClass) << c.capacity;
        }
        CellRef large = Make(61);
        // 61 bindings would need 65 units, one more than the largest class, and class 0 marks a
        // block outside the pools.
        EXPECT_EQ(large->SizeClass(), 0);
        for (int i = 0; i < 61; ++i)
            large.As<Environment>()->AddBinding(Name("x" + std::to_string(i)).Get(), Value::Number(i), false);
        // Being outside the pools does not change the layout: the bindings still sit in the
        // environment's own block.
        EXPECT_FALSE(large.As<Environment>()->BindingsOnHeap());
        // Counted after the names are made and the bindings added, so that the release below is
        // the one thing that changes the number.
        const uint64_t before = runtime.GetHeap().CellCount();
        large.Reset();
        EXPECT_EQ(runtime.GetHeap().CellCount(), before - 1);
    }

    // The binding object survives growth of the bindings onto the heap, the
    // capacity follows the block until then and the tables' record after,
    // an environment past the largest count is refused before anything is
    // made, and a cycle through the binding object (the object holding its
    // own environment) is traced and reclaimed.
    TEST_F(EnvironmentTest, BindingObjectSurvivesGrowthAndItsCyclesAreCollected)
    {
        CellRef environment = Make(0);
        Environment* e = environment.As<Environment>();
        EXPECT_EQ(e->BindingObject(), nullptr);
        EXPECT_EQ(e->Capacity(), 0u);
        CellRef object(Object::New(&runtime, nullptr));
        // Set while there is no room for bindings at all, so the pointer has to be carried through
        // every growth step that follows.
        e->SetBindingObject(object.As<Object>());
        EXPECT_EQ(e->BindingObject(), object.Get());
        for (int i = 0; i < 40; ++i)
            e->AddBinding(Name("v" + std::to_string(i)).Get(), Value::Number(i), false);
        EXPECT_TRUE(e->BindingsOnHeap());
        // 40 bindings from a capacity of 0 go through 4, 8, 16 and 32 to 64.
        EXPECT_EQ(e->Capacity(), 64u);
        // With more than 32 bindings this lookup also builds the name index, which must not
        // disturb the binding object either.
        ASSERT_NE(e->FindBinding(Name("v39").Get()), nullptr);
        EXPECT_EQ(e->BindingObject(), object.Get());
        // Clearing the binding object must leave the bindings and their capacity record usable, as
        // the lookup of v7 shows.
        e->SetBindingObject(nullptr);
        EXPECT_EQ(e->BindingObject(), nullptr);
        EXPECT_EQ(e->FindBinding(Name("v7").Get())->value.AsNumber(), 7);
        EXPECT_THROW(Make(Environment::MaxBindings + 1), core::OutOfMemory);
        EXPECT_THROW(FunctionEnvironment::Create(runtime.GetHeap(), nullptr, nullptr, Value(), Environment::MaxBindings + 1),
                     core::OutOfMemory);

        Heap& heap = runtime.GetHeap();
        // Counted anew here, so that the cells made earlier in the test do not enter the sums
        // below.
        const uint64_t before = heap.CellCount();
        {
            CellRef scope = Make(1);
            CellRef holder(Object::New(&runtime, nullptr));
            scope.As<Environment>()->SetBindingObject(holder.As<Object>());
            // Closes the cycle: scope holds holder as its binding object and holder holds scope as
            // a property. When both CellRefs go, each cell still has the other's count, so both
            // stay until CollectCycles() frees the two.
            holder.As<Object>()->SetByName(core::StringView("scope"), Value::FromCell(scope.Get()));
        }
        EXPECT_EQ(heap.CellCount(), before + 2);
        EXPECT_EQ(heap.CollectCycles(), 2u);
        EXPECT_EQ(heap.CellCount(), before);
    }

    // A binding's name and flags share its value's padding: value writes of every tag, growth and
    // clones keep each combination of them and the name.
    TEST_F(EnvironmentTest, BindingFlagsSurviveValueWritesGrowthAndClones)
    {
        // Room for one binding and 32 additions make the storage grow through 4, 8 and 16 to 32,
        // so flags set early are moved several times.
        CellRef environment = Make(1);
        Environment* e = environment.As<Environment>();
        CellRef object = Make(0);
        // Between them these are the empty marker, undefined, a boolean, a number, a string and a
        // cell, so both plain and reference-holding values are written.
        const Value values[] = {Value::Empty(), Value(), Value::Boolean(false), Value::Number(2.5),
                                Value::FromStringRef(Name("text")), Value::FromCell(object.Get())};
        for (uint32_t flags = 0; flags < 32; ++flags)
        {
            // The loop counter is the flag combination: 5 is binary 00101 and sets immutable and
            // lexical. The flags are written before the next addition, which may move the binding
            // and leave this pointer stale.
            Binding* binding = e->AddBinding(Name("b" + std::to_string(flags)).Get(), Value(), (flags & 1) != 0);
            binding->silentImmutable = (flags & 2) != 0;
            binding->lexical = (flags & 4) != 0;
            binding->deletable = (flags & 8) != 0;
            binding->import = (flags & 16) != 0;
        }
        // Cloned before the value writes, so the clone's flags come from copying and not from a
        // later write.
        CellRef clone = e->Clone();
        for (Environment* each : {e, clone.As<Environment>()})
            for (const Value& value : values)
                for (uint32_t flags = 0; flags < 32; ++flags)
                {
                    SCOPED_TRACE(flags);
                    StringRef name = Name("b" + std::to_string(flags));
                    Binding* binding = each->FindBinding(name.Get());
                    ASSERT_NE(binding, nullptr);
                    // Each binding receives the six values in turn, the new one replacing the
                    // last. An assignment that wrote the whole slot, padding included, would wipe
                    // the name or the flags checked next.
                    binding->value = value;
                    EXPECT_EQ(binding->name.Get(), name.Get());
                    EXPECT_EQ(binding->immutable, (flags & 1) != 0);
                    EXPECT_EQ(binding->silentImmutable, (flags & 2) != 0);
                    EXPECT_EQ(binding->lexical, (flags & 4) != 0);
                    EXPECT_EQ(binding->deletable, (flags & 8) != 0);
                    EXPECT_EQ(binding->import, (flags & 16) != 0);
                    EXPECT_TRUE(SameValue(binding->value, value));
                }
    }

    // A template's bindings are copied whole (names, values, every flag)
    // into the room an environment was made with, past that room by growth,
    // and into an environment whose name index is built, which then finds
    // them; the template itself stays as it was.
    TEST_F(EnvironmentTest, AppendedTemplateBindingsKeepTheirFlagsInRoomPastItAndBehindAnIndex)
    {
        // The template is a plain vector with no environment around it, and its three bindings
        // differ in value and flags: an empty lexical one, an immutable import and a deletable
        // number.
        std::vector<Binding> templ(3);
        templ[0].name = Name("a");
        templ[0].value = Value::Empty();
        templ[0].lexical = 1;
        templ[1].name = Name("b");
        templ[1].immutable = 1;
        templ[1].silentImmutable = 1;
        templ[1].MakeImport(9);
        templ[2].name = Name("c");
        templ[2].value = Value::Number(3);
        templ[2].deletable = 1;
        // Here from is the position where the first copy should be. Comparing addresses ties the
        // lookup to that very slot, so a copy that was stored in one place and indexed as another
        // would fail.
        const auto expectCopies = [&](Environment* environment, uint32_t from) {
            for (uint32_t i = 0; i < 3; ++i)
            {
                SCOPED_TRACE(i);
                const Binding* binding = environment->FindBinding(templ[i].name.Get());
                ASSERT_NE(binding, nullptr);
                EXPECT_EQ(binding, &environment->BindingAt(from + i));
                // Emptiness is compared on its own, so the check does not rest on how SameValue
                // treats an empty value.
                EXPECT_TRUE(binding->value.IsEmpty() == templ[i].value.IsEmpty() &&
                            SameValue(binding->value, templ[i].value));
                EXPECT_EQ(binding->immutable, templ[i].immutable);
                EXPECT_EQ(binding->silentImmutable, templ[i].silentImmutable);
                EXPECT_EQ(binding->lexical, templ[i].lexical);
                EXPECT_EQ(binding->deletable, templ[i].deletable);
                EXPECT_EQ(binding->import, templ[i].import);
                // An import keeps its position in the value, so the position has a meaning just
                // for templ[1].
                if (binding->import)
                {
                    EXPECT_EQ(binding->ImportPosition(), 9u);
                }
            }
        };
        CellRef fits = Make(3);
        fits.As<Environment>()->AppendBindings(templ.data(), 3);
        EXPECT_EQ(fits.As<Environment>()->Count(), 3u);
        EXPECT_FALSE(fits.As<Environment>()->BindingsOnHeap());
        expectCopies(fits.As<Environment>(), 0);
        // Writing to the copy must not reach the template, which has to serve the next two
        // environments unchanged.
        fits.As<Environment>()->BindingAt(2).value = Value::Number(4);
        EXPECT_EQ(templ[2].value.AsNumber(), 3);

        // One slot is taken by "first", so three more bindings need four and force growth. The
        // copies then start at position 1.
        CellRef grows = Make(1);
        grows.As<Environment>()->AddBinding(Name("first").Get(), Value(), false);
        grows.As<Environment>()->AppendBindings(templ.data(), 3);
        EXPECT_EQ(grows.As<Environment>()->Count(), 4u);
        EXPECT_TRUE(grows.As<Environment>()->BindingsOnHeap());
        expectCopies(grows.As<Environment>(), 1);

        // 33 bindings and 3 copies make 36, within the room of 40, so no growth hides the case.
        // The lookup of n0 builds the index first, and the append then has to enter the copies at
        // 33 to 35.
        CellRef indexed = Make(40);
        Environment* big = indexed.As<Environment>();
        for (uint32_t i = 0; i < 33; ++i)
            big->AddBinding(Name("n" + std::to_string(i)).Get(), Value(), false);
        ASSERT_NE(big->FindBinding(Name("n0").Get()), nullptr);
        ASSERT_TRUE(big->HasNameIndex());
        big->AppendBindings(templ.data(), 3);
        expectCopies(big, 33);
    }

    // SetBinding works in place on a name that exists and returns the same binding; for a missing
    // name it adds one. Value, immutable and silentImmutable are overwritten, while lexical stays
    // as it was.
    TEST_F(EnvironmentTest, SetBindingReplacesValueAndImmutabilityAndClearsTheSilentFlag)
    {
        CellRef hold = Make(2);
        Environment* environment = hold.As<Environment>();
        StringRef name = Name("f");
        // Room for two bindings means the later addition of "g" does not move this one.
        Binding* binding = environment->AddBinding(name.Get(), Value::Empty(), true);
        binding->silentImmutable = 1;
        binding->lexical = 1;
        Binding* again = environment->SetBinding(name.Get(), Value::Number(2), false);
        EXPECT_EQ(again, binding);
        EXPECT_EQ(again->value.AsNumber(), 2);
        EXPECT_EQ(again->immutable, 0);
        EXPECT_EQ(again->silentImmutable, 0);
        EXPECT_EQ(again->lexical, 1);
        Binding* added = environment->SetBinding(Name("g").Get(), Value::Null(), true);
        EXPECT_EQ(environment->Count(), 2u);
        EXPECT_TRUE(added->value.IsNull());
        EXPECT_EQ(added->immutable, 1);
    }

    // Inside-with and eval-scope pass from outer to inner at creation; a clone
    // copies every binding with its flags and import index, the imports and
    // the eval-scope flag, and is independent of its original.
    TEST_F(EnvironmentTest, FlagsAreInheritedAndClonesCopyBindingsAndImports)
    {
        CellRef outer = Make(0);
        // Both flags are set before inner is made, since creation is when it takes them over.
        outer.As<Environment>()->SetWith();
        outer.As<Environment>()->SetEvalScope();
        CellRef plain = Make(0);
        CellRef inner = Make(2, outer.As<Environment>());
        Environment* environment = inner.As<Environment>();
        EXPECT_TRUE(environment->InsideWith());
        EXPECT_TRUE(environment->EvalScope());
        // Being inside a with is inherited, but being the with itself belongs to outer alone.
        EXPECT_FALSE(environment->IsWith());
        EXPECT_FALSE(Make(0, plain.As<Environment>()).As<Environment>()->InsideWith());

        CellRef module(Object::New(&runtime, nullptr));
        StringRef exported = Name("exported");
        Binding* imported = environment->AddBinding(Name("i").Get(), Value(), true);
        // Append returns the position of the new entry, 0 in this first use, and the binding
        // stores that number in place of a value.
        imported->MakeImport(environment->EnsureImports().Append(module.Get(), exported.Get()));
        Binding* counter = environment->AddBinding(Name("k").Get(), Value::Number(1), false);
        counter->lexical = 1;
        counter->deletable = 1;

        CellRef copyHold = environment->Clone();
        Environment* copy = copyHold.As<Environment>();
        EXPECT_EQ(copy->Outer(), outer.Get());
        EXPECT_EQ(copy->Capacity(), 2u);
        EXPECT_TRUE(copy->EvalScope());
        Binding* copiedImport = copy->FindBinding(Name("i").Get());
        ASSERT_NE(copiedImport, nullptr);
        EXPECT_EQ(copiedImport->import, 1);
        // The copied position is looked up in the clone's own list, so that list must keep the
        // order of the original: 0 still leads to the same module and exported name.
        EXPECT_EQ(copiedImport->ImportPosition(), 0u);
        EXPECT_EQ(copiedImport->immutable, 1);
        ASSERT_NE(copy->Imports(), nullptr);
        EXPECT_EQ((*copy->Imports())[0].module.Get(), module.Get());
        EXPECT_EQ((*copy->Imports())[0].name.Get(), exported.Get());
        Binding* copiedCounter = copy->FindBinding(Name("k").Get());
        EXPECT_EQ(copiedCounter->lexical, 1);
        EXPECT_EQ(copiedCounter->deletable, 1);
        // A write to the clone that showed up in the original would mean that the two share
        // storage.
        copiedCounter->value = Value::Number(2);
        EXPECT_EQ(environment->FindBinding(Name("k").Get())->value.AsNumber(), 1);
    }

    // An import binding's position reads back as written; a value that holds
    // no position (a stray write) reads as past every list's end, which a
    // read takes for uninitialised, never as import 0 or a truncated number.
    // Giving the binding a value through SetBinding makes it a plain one.
    TEST_F(EnvironmentTest, AnImportPositionIsReadOnlyFromAWholeNumber)
    {
        // 0xFFFFFFFE is the largest position that can be told apart, since UINT32_MAX is the
        // answer for "no position".
        for (uint32_t position : {0u, 7u, 0xFFFFFFFEu})
        {
            Binding binding;
            binding.MakeImport(position);
            EXPECT_EQ(binding.import, 1);
            EXPECT_EQ(binding.ImportPosition(), position);
        }
        StringRef text = Name("0");
        // Each value tempts a careless conversion: 0.5 would truncate to 0, 2^32 would lose its
        // high bits and become 0, and the text "0" looks like a number. Any of these would wrongly
        // lead to the first import.
        const struct
        {
            const char* what;
            Value value;
        } strays[] = {
            {"undefined", Value()},
            {"empty", Value::Empty()},
            {"NaN", Value::Number(std::numeric_limits<double>::quiet_NaN())},
            {"minus one", Value::Number(-1)},
            {"a fraction", Value::Number(0.5)},
            {"2^32", Value::Number(4294967296.0)},
            {"infinity", Value::Number(std::numeric_limits<double>::infinity())},
            {"a string", Value::FromString(text.Get())},
        };
        for (const auto& stray : strays)
        {
            Binding binding;
            // Sets the import flag first; the assignment after it replaces just the value, which
            // gives an import binding without a valid position.
            binding.MakeImport(0);
            binding.value = stray.value;
            EXPECT_EQ(binding.ImportPosition(), UINT32_MAX) << stray.what;
        }

        CellRef hold = Make(1);
        Environment* environment = hold.As<Environment>();
        Binding* imported = environment->AddBinding(Name("i").Get(), Value(), true);
        imported->MakeImport(0);
        Binding* set = environment->SetBinding(Name("i").Get(), Value::Number(3), false);
        EXPECT_EQ(set, imported);
        // If the flag stayed set, the new value 3 would be read as import position 3.
        EXPECT_EQ(set->import, 0);
        EXPECT_EQ(set->value.AsNumber(), 3);
    }

    // A function environment's this stays empty until bound; its function,
    // new.target and this are held and traced.
    TEST_F(EnvironmentTest, FunctionEnvironmentHoldsThisOnlyOnceBound)
    {
        CellRef target(Object::New(&runtime, nullptr));
        CellRef hold = FunctionEnvironment::Create(runtime.GetHeap(), nullptr, nullptr, Value::FromCell(target.Get()), 1);
        FunctionEnvironment* environment = hold.As<FunctionEnvironment>();
        EXPECT_FALSE(environment->IsThisBound());
        // The empty value is what marks this as not yet bound. It differs from undefined, which a
        // function may really have as its this.
        EXPECT_TRUE(environment->ThisValue().IsEmpty());
        EXPECT_EQ(environment->NewTarget().AsCell(), target.Get());
        CellRef self(Object::New(&runtime, nullptr));
        environment->SetThisValue(Value::FromCell(self.Get()));
        EXPECT_TRUE(environment->IsThisBound());
        // The room for bindings sits beside the function's own fields, so adding one must work
        // after this has been set.
        environment->AddBinding(Name("a").Get(), Value::Number(1), false);
        EXPECT_EQ(environment->FindBinding(Name("a").Get())->value.AsNumber(), 1);
    }
    }
}
