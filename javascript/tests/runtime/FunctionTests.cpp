/*
 * Checks native, bound and closure functions through the calls and properties a script would see.
 * A recording callback writes what it was given into a SeenCall that the fixture owns and that
 * each native function carries as its data pointer, so a test calls a function and then reads the
 * record. The record holds just the latest call. Realms are switched with RealmScope, since a
 * function runs in the realm that was current when it was made and not in its caller's.
 */
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace javascript
{
    namespace function_tests
    {
    using javascript::testing::KeysOf;

    // What the last call of the recording callback saw.
    struct SeenCall
    {
        std::vector<double> arguments;
        // NaN equals nothing, itself included, so a comparison with a this that was not a number
        // fails instead of passing by chance.
        double thisNumber = NAN;
        Object* newTarget = nullptr;
        Realm* realm = nullptr;
        // Starts as null, so a callback that did not run cannot pass for one that saw undefined.
        Value undefinedPastEnd = Value::Null();
    };

    // The arguments must be numbers, since they are read without a check; this may be anything.
    // The result is the argument count, which lets a caller tell that its own out value was
    // written.
    void RecordingCallback(Value* out, CallContext* context)
    {
        SeenCall* seen = static_cast<SeenCall*>(context->data);
        seen->arguments.clear();
        for (uint64_t i = 0; i < context->count; ++i)
            seen->arguments.push_back(context->Argument(i)->AsNumber());
        seen->thisNumber = context->thisValue->IsNumber() ? context->thisValue->AsNumber() : NAN;
        seen->newTarget = context->newTarget;
        seen->realm = context->runtime->CurrentRealm();
        // The index equals the count, one past the last argument, where Argument() has to give
        // undefined and not read beyond the array.
        seen->undefinedPastEnd = *context->Argument(context->count);
        *out = Value::Number(static_cast<double>(context->count));
    }

    // Notes the realm before throwing, so a test can see it although the call returns nothing.
    void ThrowingCallback(Value*, CallContext* context)
    {
        static_cast<SeenCall*>(context->data)->realm = context->runtime->CurrentRealm();
        context->runtime->ThrowTypeError(core::StringView("inside"));
    }

    class FunctionTest : public ::testing::Test
    {
    protected:
        // Makes the function directly on the heap with a null prototype, so no realm or intrinsic
        // has to be set up. The function keeps a pointer to seen, which each test's fixture holds
        // for as long as the functions are called.
        CellRef Native(const char* name, uint32_t length, NativeCallback callback = RecordingCallback)
        {
            StringRef atom = runtime.Intern(core::StringView(name));
            return CellRef(runtime.GetHeap().NewCell<NativeFunction>(&runtime, nullptr, atom.Get(), callback,
                                                                     length, &seen));
        }
        // Fits properties that hold a number; the value is read without a check.
        double NumberProperty(Object* object, WellKnown name)
        {
            Value value;
            object->Get(value, runtime.WellKnownName(name));
            return value.AsNumber();
        }

        Runtime runtime;
        SeenCall seen;
    };

    TEST_F(FunctionTest, NativeFunctionProperties)
    {
        CellRef f = Native("f", 2);
        Object* function = f.As<Object>();
        EXPECT_EQ(KeysOf(function), (std::vector<std::string>{"length", "name"}));
        PropertyDescriptor d;
        function->GetOwnProperty(runtime.WellKnownName(WellKnown::Length), d);
        // Configurable alone: length can be redefined or deleted, but is neither writable nor
        // enumerable.
        EXPECT_EQ(d.AttributeBits(), PropertyAttribute::Configurable);
        EXPECT_EQ(d.value.AsNumber(), 2);
        EXPECT_TRUE(function->IsCallable());
        EXPECT_FALSE(function->IsConstructor());
        EXPECT_EQ(function->GetFunctionClass(), FunctionClass::Native);
        core::String text;
        function->SourceText(text);
        EXPECT_EQ(text, core::String("function f() { [native code] }"));
    }

    // Native functions start on one shared layout that must describe each
    // one's table exactly, and part from it on their first own change.
    TEST_F(FunctionTest, NativeFunctionsShareTheirFirstLayoutUntilChanged)
    {
        CellRef f = Native("f", 1);
        CellRef g = Native("g", 3);
        Object* first = f.As<Object>();
        Object* second = g.As<Object>();
        EXPECT_EQ(first->GetShape(), second->GetShape());
        EXPECT_EQ(first->GetShape()->PropertyCount(), 2);
        EXPECT_NE(first->GetShape(), runtime.GetRootShape(RootShape::Ordinary));
        // The shared layout describes the keys and attributes, while the values belong to each
        // function: length is 3 here and 1 for the other.
        EXPECT_EQ(NumberProperty(second, WellKnown::Length), 3);
        Value name;
        second->Get(name, runtime.WellKnownName(WellKnown::Name));
        EXPECT_EQ(core::String(name.AsString()->ToUtf8().Data()), core::String("g"));
        PropertyDescriptor d;
        ASSERT_TRUE(second->GetOwnProperty(runtime.WellKnownName(WellKnown::Name), d));
        EXPECT_EQ(d.AttributeBits(), PropertyAttribute::Configurable);

        // An added property, a deletion and a redefinition change only their own function.
        StringRef extra = runtime.Intern(core::StringView("extra"));
        first->SetOwnProperty(extra.Get(), PropertyDescriptor::Data(Value::Number(7), PropertyAttribute::Default));
        EXPECT_NE(first->GetShape(), second->GetShape());
        EXPECT_EQ(KeysOf(first), (std::vector<std::string>{"length", "name", "extra"}));
        // Deleting length and setting it again puts it behind name, so the order changes from
        // length, name to name, length.
        EXPECT_TRUE(second->Delete(runtime.WellKnownName(WellKnown::Length)));
        EXPECT_EQ(KeysOf(second), (std::vector<std::string>{"name"}));
        second->SetOwnProperty(runtime.WellKnownName(WellKnown::Length),
                               PropertyDescriptor::Data(Value::Number(5), PropertyAttribute::Writable));
        EXPECT_EQ(KeysOf(second), (std::vector<std::string>{"name", "length"}));
        EXPECT_EQ(NumberProperty(second, WellKnown::Length), 5);
        EXPECT_EQ(NumberProperty(first, WellKnown::Length), 1);
        // A function made after these changes still starts with both keys in the first order,
        // which shows that the shared layout itself was not altered.
        CellRef h = Native("h", 0);
        EXPECT_EQ(KeysOf(h.As<Object>()), (std::vector<std::string>{"length", "name"}));
        EXPECT_EQ(NumberProperty(h.As<Object>(), WellKnown::Length), 0);
    }

    TEST_F(FunctionTest, CallsSeeArgumentsThisAndTheirRealm)
    {
        CellRef home(runtime.GetHeap().NewCell<Realm>());
        CellRef other(runtime.GetHeap().NewCell<Realm>());
        CellRef f;
        {
            // The function takes its realm from this scope, which has ended by the time it is
            // called.
            RealmScope inHome(&runtime, home.As<Realm>());
            f = Native("f", 0);
        }
        const Value arguments[] = {Value::Number(1), Value::Number(2)};
        Value out;
        {
            RealmScope inOther(&runtime, other.As<Realm>());
            f.As<Object>()->Call(out, Value::Number(9), arguments, 2);
            // The call switched to the function's realm, and the caller's realm has to be current
            // again once it returns.
            EXPECT_EQ(runtime.CurrentRealm(), other.As<Realm>());
        }
        EXPECT_EQ(out.AsNumber(), 2);
        EXPECT_EQ(seen.arguments, (std::vector<double>{1, 2}));
        EXPECT_EQ(seen.thisNumber, 9);
        EXPECT_EQ(seen.newTarget, nullptr);
        EXPECT_EQ(seen.realm, home.As<Realm>());
        // Two arguments were passed, so the callback asked for index 2.
        EXPECT_TRUE(seen.undefinedPastEnd.IsUndefined());

        // The realm is restored when the callback throws.
        CellRef thrower;
        {
            RealmScope inHome(&runtime, home.As<Realm>());
            thrower = Native("t", 0, ThrowingCallback);
        }
        {
            RealmScope inOther(&runtime, other.As<Realm>());
            EXPECT_THROW(thrower.As<Object>()->Call(out, Value(), nullptr, 0), ThrownValue);
            // The callback did run in its own realm before it threw, so the check after this one
            // tests a real switch back.
            EXPECT_EQ(seen.realm, home.As<Realm>());
            EXPECT_EQ(runtime.CurrentRealm(), other.As<Realm>());
        }
    }

    TEST_F(FunctionTest, ConstructionNeedsTheFlag)
    {
        CellRef f = Native("F", 0);
        Value out;
        try
        {
            f.As<Object>()->Construct(out, nullptr, 0, nullptr);
            // Reached if Construct() returns normally, which would mean that the missing flag was
            // ignored.
            FAIL();
        }
        catch (const ThrownValue& thrown)
        {
            Value message;
            static_cast<Object*>(thrown.GetValue().AsCell())->Get(message, runtime.WellKnownName(WellKnown::Message));
            EXPECT_EQ(message.AsString()->ToUtf8(), core::String("The function is not a constructor"));
        }
        f.As<NativeFunction>()->SetConstructor();
        f.As<Object>()->Construct(out, nullptr, 0, nullptr);
        // A null new target stands for the function itself.
        EXPECT_EQ(seen.newTarget, f.As<Object>());
    }

    TEST_F(FunctionTest, BoundFunctions)
    {
        CellRef f = Native("sum", 1);
        const Value bound[] = {Value::Number(1), Value::Number(2)};
        CellRef b = BoundFunction::Create(&runtime, f.As<Object>(), Value::Number(5), bound, 2);
        const Value more[] = {Value::Number(3), Value::Number(4), Value::Number(5)};
        Value out;
        // The this value 0 is ignored in favour of the bound 5, and the bound arguments 1 and 2
        // come before the three passed here.
        b.As<Object>()->Call(out, Value::Number(0), more, 3);
        EXPECT_EQ(seen.arguments, (std::vector<double>{1, 2, 3, 4, 5}));
        EXPECT_EQ(seen.thisNumber, 5);
        // The target's length 1 less two bound arguments would be -1, and the result is held at 0.
        EXPECT_EQ(NumberProperty(b.As<Object>(), WellKnown::Length), 0);
        Value name;
        b.As<Object>()->Get(name, runtime.WellKnownName(WellKnown::Name));
        EXPECT_EQ(name.AsString()->ToUtf8(), core::String("bound sum"));

        f.As<NativeFunction>()->SetConstructor();
        // The target became a constructor after the binding was made, so the bound function must
        // ask its target and not keep an answer from its creation.
        EXPECT_TRUE(b.As<Object>()->IsConstructor());
        b.As<Object>()->Construct(out, more, 1, nullptr);
        // With no new target given, the callback sees the target and not the bound function. The
        // arguments are the two bound ones and the first of more.
        EXPECT_EQ(seen.newTarget, f.As<Object>());
        EXPECT_EQ(seen.arguments, (std::vector<double>{1, 2, 3}));

        // A target whose name is not a string.
        CellRef unnamed = Native("x", 4);
        unnamed.As<Object>()->DefineDataProperty(core::StringView("name"), Value::Number(1), 4);
        CellRef b2 = BoundFunction::Create(&runtime, unnamed.As<Object>(), Value(), bound, 1);
        b2.As<Object>()->Get(name, runtime.WellKnownName(WellKnown::Name));
        // A name that is not a string counts as empty, so the prefix and its space are left over.
        EXPECT_EQ(name.AsString()->ToUtf8(), core::String("bound "));
        // One bound argument takes the target's length from 4 to 3.
        EXPECT_EQ(NumberProperty(b2.As<Object>(), WellKnown::Length), 3);

        CellRef plain(Object::New(&runtime, nullptr));
        // An object that cannot be called is refused at binding, not at the first call.
        EXPECT_THROW(BoundFunction::Create(&runtime, plain.As<Object>(), Value(), nullptr, 0), ThrownValue);
    }

    TEST_F(FunctionTest, DeepBindChainsOverflowCleanly)
    {
        // Made directly: bind's "bound bound ..." names would grow with the depth.
        CellRef chain = Native("f", 0);
        // Every new link has the previous function as its target, so one call has to pass through
        // a million bound functions to reach f.
        for (int i = 0; i < 1000000; ++i)
            chain = CellRef(runtime.GetHeap().NewCell<BoundFunction>(&runtime, nullptr, chain.As<Object>(), Value()));
        EntryScope entry(&runtime);
        Value out;
        try
        {
            // Running out of stack must surface as a thrown value that a script could catch, with
            // a message, and not end the process.
            chain.As<Object>()->Call(out, Value(), nullptr, 0);
            FAIL();
        }
        catch (const ThrownValue& thrown)
        {
            Value message;
            static_cast<Object*>(thrown.GetValue().AsCell())->Get(message, runtime.WellKnownName(WellKnown::Message));
            EXPECT_EQ(message.AsString()->ToUtf8(), core::String("Maximum call stack size exceeded"));
        }
    }

    TEST_F(FunctionTest, ClosuresKeepCaptures)
    {
        CellRef closure = ClosureFunction::New(&runtime, nullptr, nullptr, RecordingCallback, 2);
        ClosureFunction* function = closure.As<ClosureFunction>();
        EXPECT_EQ(function->CaptureCount(), 2u);
        // Goes into the first capture. It is not part of the cycle itself, but is held by a
        // closure that is.
        CellRef held(Object::New(&runtime, nullptr));
        *function->Captured(0) = Value::FromCell(held.Get());
        *function->Captured(0 + 1) = Value::FromCell(function);  // a cycle through the closure itself
        EXPECT_EQ(NumberProperty(function, WellKnown::Length), 1);
        // The closure still has the count from its own second capture, so resetting the CellRef
        // does not free it, and function stays usable until the collection.
        closure.Reset();
        held.Reset();
        // Both are reclaimed together: the closure, which just its own capture keeps, and the
        // object, which just the closure holds.
        EXPECT_EQ(runtime.GetHeap().CollectCycles(), 2u);
    }
    }
}
