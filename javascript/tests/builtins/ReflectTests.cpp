/*
 * Calls the functions of the global Reflect object from C++ and checks their results, their error
 * messages and what reaches the functions they call. A fixture builds a realm with Proxy and
 * Reflect in it, and its helpers turn C++ values into script arguments. Native callbacks write
 * what they receive into local variables of the test, which are read once the call has returned.
 * Failing calls are gathered in tables of actions and compared by the start of their message.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ProxyConstructor.h"
#include "javascript/builtins/ReflectBuiltins.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace reflect_tests
    {
    namespace
    {
        class ReflectTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // The base classes are constructed first, so the runtime exists by the time Proxy and
            // Reflect are added to it. Reflect() and the ProxyCreate call further down depend on
            // this step.
            ReflectTest() { runtime.SetUpProxyAndReflect(); }

            Object* Reflect() { return static_cast<Object*>(Global("Reflect").AsCell()); }
            // Passes on just the arguments listed, so leaving out a trailing argument differs from
            // giving an empty Value. The receiver checks of "get" rely on that difference.
            Value Use(const char* name, std::initializer_list<Value> arguments)
            {
                return Invoke(Value(), Reflect(), name, arguments);
            }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }
            // Pushes in list order; an empty list gives an empty array, which serves as the
            // argument list of a call without arguments.
            Value ArrayOf(std::initializer_list<Value> values)
            {
                CellRef array = runtime.NewArray();
                for (const Value& v : values)
                    array.As<ArrayObject>()->Push(v);
                return Value::FromCell(array.Get());
            }
        };

        TEST_F(ReflectTest, ApplyAndConstructBuildTheirArgumentLists)
        {
            std::vector<double> seen;
            Value seenThis;
            // Records its call in the two locals above and returns the argument count. The list is
            // cleared on entry, so it holds the latest call only. As a double cannot be undefined,
            // -1 stands for it, and no case may pass a real -1.
            const Value collect = Value::FromCell(Function([&](const CallContext& context) {
                seen.clear();
                for (uint64_t i = 0; i < context.count; ++i)
                    seen.push_back(context.arguments[i].IsUndefined() ? -1 : context.arguments[i].AsNumber());
                seenThis = *context.thisValue;
                return Value::Number(static_cast<double>(context.count));
            }).Get());

            // The numbers 0 to 19, so each argument equals its index: a count of 20 with 19 in the
            // last place shows that the tail of the list arrived too.
            std::vector<Value> twenty;
            for (int i = 0; i < 20; ++i)
                twenty.push_back(Value::Number(i));
            CellRef list = runtime.NewArray();
            for (const Value& v : twenty)
                list.As<ArrayObject>()->Push(v);
            EXPECT_EQ(Use("apply", {collect, Value::Number(7), Value::FromCell(list.Get())}).AsNumber(), 20);
            EXPECT_EQ(seen.size(), 20u);
            EXPECT_EQ(seen[19], 19);
            EXPECT_EQ(seenThis.AsNumber(), 7);

            // An array-like with a numeric-string length and a hole.
            CellRef arrayLike = NewObject();
            // The string "3" has to be converted to a number before the list is read. Index 1 is
            // never defined and reads as undefined, so the three arguments are recorded as 5, -1,
            // 6.
            Put(arrayLike.As<Object>(), "length", Str("3"));
            Put(arrayLike.As<Object>(), "0", Value::Number(5));
            Put(arrayLike.As<Object>(), "2", Value::Number(6));
            Use("apply", {collect, Value(), Value::FromCell(arrayLike.Get())});
            EXPECT_EQ(seen, (std::vector<double>{5, -1, 6}));

            struct Failure
            {
                std::function<void()> action;
                const char* message;
            };
            CellRef huge = NewObject();
            // 1e15 is below 2^53 - 1 and thus a valid length, so the expected RangeError is about
            // the number of arguments and not about the length itself.
            Put(huge.As<Object>(), "length", Value::Number(1e15));
            const Failure failures[] = {
                {[&] { Use("apply", {collect}); }, "TypeError: CreateListFromArrayLike called on non-object"},
                {[&] { Use("apply", {Value::Number(1), Value(), ArrayOf({})}); }, "TypeError: 1 is not a function"},
                {[&] { Use("apply", {collect, Value(), Value::FromCell(huge.Get())}); },
                 "RangeError: Too many arguments in function call"},
                {[&] { Use("construct", {collect, ArrayOf({})}); }, "TypeError: [Function: native] is not a constructor"},
            };
            // Compares only as many characters as the expected message has; whatever the error
            // text adds after them is ignored.
            for (const Failure& f : failures)
                EXPECT_EQ(ErrorOf(f.action).substr(0, std::string(f.message).size()), f.message);
        }

        TEST_F(ReflectTest, ConstructPassesNewTarget)
        {
            Object* seenNewTarget = nullptr;
            // The trailing true makes the native function usable as a constructor. "plain" below
            // is made without it and is therefore refused as a new target.
            CellRef constructor = Function(
                [&](const CallContext& context) {
                    seenNewTarget = context.newTarget;
                    return Value::FromCell(NewObject().Get());
                },
                true);
            CellRef other = Function([](const CallContext&) { return Value(); }, true);
            CellRef plain = Function([](const CallContext&) { return Value(); });
            const Value target = Value::FromCell(constructor.Get());
            // With no third argument the target is its own new target.
            Use("construct", {target, ArrayOf({})});
            EXPECT_EQ(seenNewTarget, constructor.Get());
            Use("construct", {target, ArrayOf({}), Value::FromCell(other.Get())});
            EXPECT_EQ(seenNewTarget, other.Get());
            // Any error passes here; its text is not pinned down.
            EXPECT_NE(ErrorOf([&] { Use("construct", {target, ArrayOf({}), Value::FromCell(plain.Get())}); }), "");
        }

        TEST_F(ReflectTest, PropertyFunctions)
        {
            CellRef object = NewObject();
            Object* o = object.As<Object>();
            const Value target = Value::FromCell(o);
            Put(o, "a", Value::Number(1));

            EXPECT_TRUE(Use("has", {target, Str("a")}).AsBoolean());
            EXPECT_EQ(Use("get", {target, Str("a")}).AsNumber(), 1);
            EXPECT_TRUE(Use("set", {target, Str("b"), Value::Number(2)}).AsBoolean());
            EXPECT_EQ(Read(o, "b").AsNumber(), 2);
            EXPECT_TRUE(Use("deleteProperty", {target, Str("b")}).AsBoolean());
            EXPECT_FALSE(Use("has", {target, Str("b")}).AsBoolean());

            // The receiver of get: an explicit undefined is used as given.
            Value seenReceiver = Value::Number(0);
            // The recorded receiver starts as the number 0, so finding undefined afterwards proves
            // that the getter ran and was handed undefined.
            const Value getter = Value::FromCell(Function([&](const CallContext& context) {
                seenReceiver = *context.thisValue;
                return Value();
            }).Get());
            o->DefineOwnProperty(Key("g").Get(), PropertyDescriptor::Accessor(getter, Value(), PropertyAttribute::Configurable));
            Use("get", {target, Str("g"), Value()});
            EXPECT_TRUE(seenReceiver.IsUndefined());
            // Two arguments only: the receiver falls back to the target.
            Use("get", {target, Str("g")});
            EXPECT_EQ(seenReceiver.AsCell(), o);

            // Frozen: false answers, nothing thrown.
            Put(o, "fixed", Value::Number(1), 0);
            // The attributes 0 leave "fixed" neither writable nor configurable; the first blocks
            // the set, the second the delete.
            EXPECT_FALSE(Use("set", {target, Str("fixed"), Value::Number(2)}).AsBoolean());
            EXPECT_FALSE(Use("deleteProperty", {target, Str("fixed")}).AsBoolean());
            // From here on the object takes no new properties, so everything the test adds to it
            // has to come earlier.
            EXPECT_TRUE(Use("preventExtensions", {target}).AsBoolean());
            EXPECT_FALSE(Use("isExtensible", {target}).AsBoolean());
            // An empty object is a valid description, so the false comes from the object no longer
            // being extensible.
            EXPECT_FALSE(Use("defineProperty", {target, Str("new"), Value::FromCell(NewObject().Get())}).AsBoolean());

            const Value descriptor = Use("getOwnPropertyDescriptor", {target, Str("a")});
            ASSERT_TRUE(descriptor.IsObject());
            EXPECT_EQ(Read(static_cast<Object*>(descriptor.AsCell()), "value").AsNumber(), 1);
            EXPECT_TRUE(Use("getOwnPropertyDescriptor", {target, Str("none")}).IsUndefined());
            EXPECT_EQ(Use("getPrototypeOf", {target}).AsCell(), Fixed(FixedIntrinsic::ObjectPrototype));

            // A new object is needed, because one that is not extensible refuses a different
            // prototype.
            CellRef fresh = NewObject();
            EXPECT_TRUE(Use("setPrototypeOf", {Value::FromCell(fresh.Get()), Value::Null()}).AsBoolean());
            EXPECT_TRUE(Use("getPrototypeOf", {Value::FromCell(fresh.Get())}).IsNull());

            struct Failure
            {
                std::function<void()> action;
                const char* message;
            };
            // Unlike their namesakes on Object, these functions do not accept a primitive as the
            // target: the number 1 and the string "s" are refused.
            const Failure failures[] = {
                {[&] { Use("getPrototypeOf", {Value::Number(1)}); },
                 "TypeError: Reflect.getPrototypeOf called on non-object"},
                {[&] { Use("setPrototypeOf", {Value::FromCell(fresh.Get()), Value::Number(1)}); },
                 "TypeError: Object prototype may only be an Object or null"},
                {[&] { Use("defineProperty", {Value::FromCell(fresh.Get()), Str("x"), Value::Number(1)}); },
                 "TypeError: A property description must be an object"},
                {[&] { Use("has", {Str("s"), Str("x")}); }, "TypeError: Reflect.has called on non-object"},
            };
            for (const Failure& f : failures)
                EXPECT_EQ(ErrorOf(f.action).substr(0, std::string(f.message).size()), f.message);
        }

        TEST_F(ReflectTest, OwnKeysAndOneTrapPerCall)
        {
            CellRef object = NewObject();
            Put(object.As<Object>(), "b", Value::Number(1));
            Put(object.As<Object>(), "1", Value::Number(1));
            StringRef symbol = PrimitiveString::NewSymbol(u"s", 1, true);
            object.As<Object>()->DefineOwnProperty(symbol.Get(),
                                                   PropertyDescriptor::Data(Value::Number(0), PropertyAttribute::Default));
            // "b" was defined before "1", yet the order is integer indices first, then strings,
            // then symbols: "1", "b", the symbol.
            const Value keys = Use("ownKeys", {Value::FromCell(object.Get())});
            ASSERT_TRUE(keys.IsObject());
            Object* list = static_cast<Object*>(keys.AsCell());
            EXPECT_EQ(Read(list, "length").AsNumber(), 3);
            EXPECT_EQ(Text(Read(list, "0")), "1");
            EXPECT_EQ(Text(Read(list, "1")), "b");
            // A symbol is held as a primitive string cell here, hence AsString; comparing the
            // pointers shows it is the same symbol and not one with an equal description.
            EXPECT_EQ(Read(list, "2").AsString(), symbol.Get());

            std::vector<std::string> traps;
            CellRef handler = NewObject();
            // The trap name is captured by value, since the loop variable is gone when a trap
            // runs; the list is captured by reference and gathers the names across calls.
            // Answering false breaks no proxy rule, as the target is empty and extensible.
            for (const char* trap : {"has", "get", "getPrototypeOf", "deleteProperty"})
                Put(handler.As<Object>(), trap, Value::FromCell(Function([&traps, trap](const CallContext&) {
                    traps.push_back(trap);
                    return Value::Boolean(false);
                }).Get()));
            CellRef target = NewObject();
            CellRef proxy = ProxyCreate(&runtime, Value::FromCell(target.Get()), Value::FromCell(handler.Get()));
            const Value p = Value::FromCell(proxy.Get());
            // The trap's false is final. Going on to the prototype would add "getPrototypeOf" to
            // the list, and a "get" that first asked for existence would add a second "has".
            Use("has", {p, Str("x")});
            EXPECT_EQ(traps, (std::vector<std::string>{"has"}));
            Use("get", {p, Str("x")});
            EXPECT_EQ(traps, (std::vector<std::string>{"has", "get"}));

            EXPECT_EQ(Text(Own(Reflect(), runtime.WellKnownName(WellKnown::SymbolToStringTag)).value), "Reflect");
            EXPECT_EQ(OwnKeys(Reflect()).front(), "apply");
        }
    }
    }
}
