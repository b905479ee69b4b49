/*
 * Drives WeakRef and FinalizationRegistry the way a script would, finding constructors on the
 * global object and methods by property lookup. Objects die by reference counting as soon as their
 * last handle ends, so the tests put targets in inner blocks and look at the state after the
 * closing brace. RunMicrotasks is the checkpoint: it ends the temporary hold on WeakRef targets
 * and runs the queued cleanup callbacks, so its place among the checks decides what they see.
 * Callbacks report through test locals captured by reference, which must live until the last
 * checkpoint that can call them.
 */
#include "javascript/runtime/WeakReferences.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace weak_reference_tests
    {
    class WeakReferenceTest : public ::testing::Test
    {
    protected:
        // The member test is built before this body runs, so the realm and its global object
        // already exist when the constructors are set up.
        WeakReferenceTest() { SetUpWeakReferences(&runtime()); }

        Runtime& runtime() { return test.runtime; }
        Object* Global() { return test.GetRealm()->GlobalObject(); }

        // The initializer list owns the argument values until the calling expression ends, so
        // passing a bare pointer and size is enough here.
        Value New(const char* constructor, std::initializer_list<Value> arguments)
        {
            return Construct(&runtime(), test.Read(Global(), constructor), arguments.begin(), arguments.size());
        }
        // receiver.name(arguments...), the method read from the prototype.
        Value Invoke(const Value& receiver, const char* name, std::initializer_list<Value> arguments = {})
        {
            // The receiver must hold an object, as its cell is cast without a check.
            Value method = test.Read(static_cast<Object*>(receiver.AsCell()), name);
            return Call(&runtime(), method, receiver, arguments.begin(), arguments.size());
        }
        // Gives "" when the action returns normally, so a check against a message also fails when
        // nothing was thrown. Only a ThrownValue is caught; other exceptions reach the test
        // framework.
        std::string ErrorOf(const std::function<void()>& action)
        {
            return testing::TestRealm::ErrorOf(action);
        }
        // A cleanup callback recording the held values it receives.
        CellRef Recorder(std::vector<double>& seen)
        {
            // A held value that is not a number is recorded as -1, so it shows up in the compared
            // list.
            return test.Function([&seen](const CallContext& context) {
                seen.push_back(context.Argument(0)->IsNumber() ? context.Argument(0)->AsNumber() : -1);
                return Value();
            });
        }

        testing::TestRealm test;
    };

    // A fresh symbol, not registered by Symbol.for.
    StringRef NewSymbol(PrimitiveString* description)
    {
        // The last argument separates a symbol without a description from one whose description is
        // merely empty.
        if (description == nullptr)
            return PrimitiveString::NewSymbol(nullptr, 0, false);
        return PrimitiveString::NewSymbol(description->Data(), description->Length(), true);
    }

    // The context is the int given to SetErrorHook, which must stay alive while the hook is set.
    void CountReport(Runtime*, const Value*, Object*, void* context) { ++*static_cast<int*>(context); }

    // What can be a weak target: objects and unregistered symbols; the
    // constructor and deref check their callers.
    TEST_F(WeakReferenceTest, WeakRefTargetsAndReceiverChecks)
    {
        // Symbol.for can hand out the same symbol again for its key at any time, so its death
        // could never be observed and it is refused as a target.
        StringRef registered = runtime().SymbolFor(test.Key("shared").Get());
        EXPECT_EQ(ErrorOf([&] { New("WeakRef", {Value::FromString(registered.Get())}); }),
                  "TypeError: Invalid value used as weak ref target: Symbol(shared)");
        EXPECT_EQ(ErrorOf([&] { New("WeakRef", {Value::Number(1)}); }),
                  "TypeError: Invalid value used as weak ref target: 1");
        EXPECT_EQ(ErrorOf([&] { Call(&runtime(), test.Read(Global(), "WeakRef"), Value(), nullptr, 0); }),
                  "TypeError: Constructor WeakRef requires 'new'");

        // A symbol that Symbol.for did not register is held for good.
        StringRef own = NewSymbol(test.Key("own").Get());
        const Value weak = New("WeakRef", {Value::FromString(own.Get())});
        // Passing a checkpoint first keeps the deref below from relying on the temporary hold that
        // ends there.
        EXPECT_TRUE(runtime().RunMicrotasks());
        const Value target = Invoke(weak, "deref");
        // Stops the test on any other type, since AsString below relies on the tag.
        ASSERT_TRUE(target.IsSymbol());
        EXPECT_EQ(target.AsString(), own.Get());

        CellRef plain = test.NewObject();
        EXPECT_EQ(ErrorOf([&] {
                      // Invoke would look the method up on its receiver, and the plain object has
                      // no deref, so it is read from the WeakRef and called on the other object.
                      Value method = test.Read(static_cast<Object*>(weak.AsCell()), "deref");
                      Call(&runtime(), method, Value::FromCell(plain.Get()), nullptr, 0);
                  }),
                  "TypeError: Method WeakRef.prototype.deref called on incompatible receiver {}");
    }

    // An object read through a WeakRef lives until the outermost checkpoint,
    // even with every other reference gone; then deref gives undefined.
    TEST_F(WeakReferenceTest, TargetsLiveUntilTheCheckpoint)
    {
        // Declared outside the block so that the WeakRef outlives the only handle to its target.
        Value weak;
        {
            CellRef target = test.NewObject();
            weak = New("WeakRef", {Value::FromCell(target.Get())});
        }
        // The Value returned by deref dies with this statement, so it cannot carry the target past
        // the checkpoint.
        EXPECT_TRUE(Invoke(weak, "deref").IsObject());
        EXPECT_TRUE(runtime().RunMicrotasks());
        EXPECT_TRUE(Invoke(weak, "deref").IsUndefined());
    }

    // Two registrations of one target give two callbacks in registration
    // order from one queued cleanup; a symbol registration is never cleaned.
    TEST_F(WeakReferenceTest, DeadRegistrationsCallBackInOrderOnceQueued)
    {
        std::vector<double> seen;
        CellRef callback = Recorder(seen);
        Value registry = New("FinalizationRegistry", {Value::FromCell(callback.Get())});
        // Borrowed: registry keeps the object alive for the whole test.
        auto* object = static_cast<FinalizationRegistryObject*>(registry.AsCell());
        Value symbol(NewSymbol(nullptr));
        {
            CellRef target = test.NewObject();
            Invoke(registry, "register", {Value::FromCell(target.Get()), Value::Number(1)});
            Invoke(registry, "register", {Value::FromCell(target.Get()), Value::Number(2)});
            Invoke(registry, "register", {symbol, Value::Number(3)});
        }
        // Registering puts no temporary hold on the target, so it died at the closing brace and
        // the cleanup was queued there, before any checkpoint.
        EXPECT_TRUE(object->CleanupQueued());
        // Two registrations died, yet the registry is queued once and handles both in that one
        // cleanup.
        EXPECT_EQ(runtime().PendingCleanups().Count(), 1u);
        EXPECT_TRUE(runtime().RunMicrotasks());
        EXPECT_EQ(seen, (std::vector<double>{1, 2}));
        // The symbol's registration is the one left.
        EXPECT_EQ(object->RegistrationCount(), 1u);
        EXPECT_FALSE(object->CleanupQueued());
        // A second checkpoint shows that the dead registrations were removed and do not call back
        // again.
        EXPECT_TRUE(runtime().RunMicrotasks());
        EXPECT_EQ(seen.size(), 2u);
    }

    // unregister removes every registration of a token and says so once;
    // the argument checks of register and unregister.
    TEST_F(WeakReferenceTest, UnregisterAndArgumentChecks)
    {
        std::vector<double> seen;
        CellRef callback = Recorder(seen);
        Value registry = New("FinalizationRegistry", {Value::FromCell(callback.Get())});
        CellRef target = test.NewObject();
        CellRef token = test.NewObject();
        Value symbolToken(NewSymbol(nullptr));
        // Registrations 1 and 3 share the object token and 2 has the symbol, so the first
        // unregister removes two, the repeat finds none, and one remains.
        Invoke(registry, "register", {Value::FromCell(target.Get()), Value::Number(1), Value::FromCell(token.Get())});
        Invoke(registry, "register", {Value::FromCell(target.Get()), Value::Number(2), symbolToken});
        Invoke(registry, "register", {Value::FromCell(target.Get()), Value::Number(3), Value::FromCell(token.Get())});
        EXPECT_TRUE(Invoke(registry, "unregister", {Value::FromCell(token.Get())}).AsBoolean());
        EXPECT_FALSE(Invoke(registry, "unregister", {Value::FromCell(token.Get())}).AsBoolean());
        EXPECT_EQ(static_cast<FinalizationRegistryObject*>(registry.AsCell())->RegistrationCount(), 1u);
        EXPECT_TRUE(Invoke(registry, "unregister", {symbolToken}).AsBoolean());

        struct Case
        {
            const char* method;
            std::vector<Value> arguments;
            const char* error;
        };
        // A held value equal to the target is refused because the registry holds it strongly, so
        // the target could never die. The last case shows that a token is optional but is checked
        // when given.
        const std::vector<Case> cases = {
            {"unregister", {Value()}, "TypeError: Invalid value used as unregister token: undefined"},
            {"register", {Value::Number(5)}, "TypeError: Invalid value used as finalization registry target: 5"},
            {"register",
             {Value::FromCell(target.Get()), Value::FromCell(target.Get())},
             "TypeError: FinalizationRegistry.prototype.register: target and held value must not be the same"},
            {"register",
             {Value::FromCell(target.Get()), Value::Number(1), Value::Number(9)},
             "TypeError: Invalid value used as unregister token: 9"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(ErrorOf([&] {
                          // Invoke takes an initializer list, which cannot be made from a vector,
                          // so the lookup and the call are written out.
                          Value method = test.Read(static_cast<Object*>(registry.AsCell()), c.method);
                          Call(&runtime(), method, registry, c.arguments.data(), c.arguments.size());
                      }),
                      c.error)
                << c.method;
        }
        EXPECT_EQ(ErrorOf([&] { New("FinalizationRegistry", {Value::Number(1)}); }),
                  "TypeError: FinalizationRegistry: cleanup must be callable, not 1");
    }

    // A callback that throws is reported and the other dead registrations
    // still get theirs in the same checkpoint; a callback that registers
    // restarts the walk, skipping live registrations again.
    TEST_F(WeakReferenceTest, ThrowingAndRegisteringCallbacks)
    {
        int reports = 0;
        runtime().SetErrorHook(CountReport, &reports);
        std::vector<double> seen;
        CellRef keep = test.NewObject();
        // Declared before the callback, which captures it by reference, and filled in afterwards;
        // that is in time because the callback first runs at the checkpoint.
        Value registry;
        CellRef callback = test.Function([&](const CallContext& context) -> Value {
            const double held = context.Argument(0)->AsNumber();
            seen.push_back(held);
            // The value is recorded before the throw, so 1 appears in seen as well as in the
            // report count.
            if (held == 1)
                Throw(Value::Number(0));
            // Adds a live registration while the registry is still walking its list.
            if (held == 2)
                Invoke(registry, "register", {Value::FromCell(keep.Get()), Value::Number(9)});
            return Value();
        });
        registry = New("FinalizationRegistry", {Value::FromCell(callback.Get())});
        // This live entry comes first in the list, so the walk has to step over it to reach the
        // dead ones.
        Invoke(registry, "register", {Value::FromCell(keep.Get()), Value::Number(8)});
        {
            // Locals are destroyed in reverse, so third dies first; the expected 1, 2, 3 therefore
            // shows registration order and not order of death.
            CellRef first = test.NewObject();
            CellRef second = test.NewObject();
            CellRef third = test.NewObject();
            Invoke(registry, "register", {Value::FromCell(first.Get()), Value::Number(1)});
            Invoke(registry, "register", {Value::FromCell(second.Get()), Value::Number(2)});
            Invoke(registry, "register", {Value::FromCell(third.Get()), Value::Number(3)});
        }
        EXPECT_TRUE(runtime().RunMicrotasks());
        EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(reports, 1);
        auto* object = static_cast<FinalizationRegistryObject*>(registry.AsCell());
        // Stops here on a wrong count, because the lines below read entries 0 and 1.
        ASSERT_EQ(object->RegistrationCount(), 2u);
        EXPECT_EQ(object->RegistrationAt(0).heldValue.AsNumber(), 8);
        EXPECT_EQ(object->RegistrationAt(1).heldValue.AsNumber(), 9);
        // The runtime belongs to the fixture and outlives reports, so the hook must not keep a
        // pointer to it.
        runtime().SetErrorHook(nullptr, nullptr);
    }

    // A registry in a cycle with its callback is collected without calling
    // anything; its slots leave the targets.
    TEST_F(WeakReferenceTest, ACollectedRegistryLeavesNoSlots)
    {
        Heap& heap = runtime().GetHeap();
        CellRef target = test.NewObject();
        // A baseline, so the checks do not depend on weak targets that exist already.
        const uint64_t weakTargets = heap.WeakTargetCount();
        {
            Value registry;
            CellRef callback = test.Function([](const CallContext&) { return Value(); });
            registry = New("FinalizationRegistry", {Value::FromCell(callback.Get())});
            // The held value is the registry itself, so its registration keeps its own owner alive
            // and the count cannot reach zero when the block ends.
            Invoke(registry, "register", {Value::FromCell(target.Get()), Value::FromCell(registry.AsCell())});
            EXPECT_EQ(heap.WeakTargetCount(), weakTargets + 1);
        }
        // Only the cycle collector can free the registry. The target is still held by its handle,
        // so what disappears is its weak slot.
        heap.CollectCycles();
        EXPECT_EQ(heap.WeakTargetCount(), weakTargets);
        EXPECT_TRUE(runtime().PendingCleanups().IsEmpty());
    }
    }
}
