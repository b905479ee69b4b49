#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace function_prototype_tests
    {
    namespace
    {
        class FunctionPrototypeTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            FunctionPrototypeTest() { runtime.SetUpFunction(); }

            Object* AsObject(const Value& value) { return static_cast<Object*>(value.AsCell()); }
            Object* Prototype() { return Fixed(FixedIntrinsic::FunctionPrototype); }
            static Value N(double x) { return Value::Number(x); }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }
            std::string Describe(const Value& value) { return DescribeValue(&runtime, value).Data(); }

            // A native function with the given own "name" and "length".
            Value Named(const char* name, const Value& length, Native body = nullptr, bool constructor = false)
            {
                if (!body)
                    body = [](const CallContext&) { return Value(); };
                CellRef function = Function(std::move(body), constructor);
                function.As<Object>()->SetOwnProperty(runtime.WellKnownName(WellKnown::Name),
                                                      PropertyDescriptor::Data(Str(name), PropertyAttribute::Configurable));
                if (length.IsUndefined())
                    function.As<Object>()->Delete(runtime.WellKnownName(WellKnown::Length));
                else
                    function.As<Object>()->SetOwnProperty(runtime.WellKnownName(WellKnown::Length),
                                                          PropertyDescriptor::Data(length, PropertyAttribute::Configurable));
                return Value::FromCell(function.Get());
            }
            Value Use(const Value& receiver, const char* name, std::initializer_list<Value> arguments = {})
            {
                return Invoke(receiver, Prototype(), name, arguments);
            }
        };

        TEST_F(FunctionPrototypeTest, BindComputesLengthAndName)
        {
            const Value three = Named("f", N(3));
            struct Case
            {
                Value target;
                std::vector<Value> arguments;
                double length;
                const char* name;
            };
            const Case cases[] = {
                {three, {Value(), N(1), N(2)}, 1, "bound f"},
                {three, {Value(), N(1), N(2), N(3), N(4), N(5)}, 0, "bound f"},
                {Named("g", Str("3")), {}, 0, "bound g"},
                {Named("h", Value()), {}, 0, "bound h"},
                {Named("i", N(INFINITY)), {Value(), N(1)}, INFINITY, "bound i"},
            };
            for (const Case& c : cases)
            {
                const Value bound = Call(&runtime, Read(Prototype(), "bind"), c.target, c.arguments.data(), c.arguments.size());
                EXPECT_EQ(Read(AsObject(bound), "length").AsNumber(), c.length);
                EXPECT_EQ(Text(Read(AsObject(bound), "name")), c.name);
            }
            const Value twice = Use(Use(three, "bind"), "bind");
            EXPECT_EQ(Text(Read(AsObject(twice), "name")), "bound bound f");
            EXPECT_EQ(ErrorOf([&] { Use(N(1), "bind"); }), "TypeError: Bind must be called on a function");
        }

        TEST_F(FunctionPrototypeTest, BoundCallsAndConstructsPutTheBoundArgumentsFirst)
        {
            std::vector<std::string> seen;
            Object* newTargetSeen = nullptr;
            const Value target = Named("t", N(0), [&](const CallContext& context) {
                std::string text = Describe(*context.thisValue);
                for (uint64_t i = 0; i < context.count; ++i)
                    text += " " + Describe(context.arguments[i]);
                seen.push_back(text);
                newTargetSeen = context.newTarget;
                return Value::FromCell(NewObject().Get());
            }, true);
            const Value bound = Use(target, "bind", {Str("self"), N(1)});
            Call(&runtime, bound, Value(), std::initializer_list<Value>{N(2)}.begin(), 1);
            Construct(&runtime, bound, std::initializer_list<Value>{N(3)}.begin(), 1);
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0], "self 1 2");
            EXPECT_EQ(seen[1].substr(seen[1].find(' ')), " 1 3");
            EXPECT_EQ(newTargetSeen, AsObject(target));
        }

        TEST_F(FunctionPrototypeTest, CallAndApplyBuildTheirArgumentLists)
        {
            std::vector<std::string> seen;
            const Value record = Named("r", N(0), [&](const CallContext& context) {
                std::string text = Describe(*context.thisValue) + ":";
                for (uint64_t i = 0; i < context.count; ++i)
                    text += " " + Describe(context.arguments[i]);
                seen.push_back(text);
                return Value();
            });
            Use(record, "call", {N(7), N(1), N(2)});
            Use(record, "apply", {N(7)});
            Use(record, "apply", {N(7), Value::Null()});
            CellRef arrayLike = NewObject();
            Put(arrayLike.As<Object>(), "length", N(2));
            Put(arrayLike.As<Object>(), "0", Str("a"));
            Use(record, "apply", {N(7), Value::FromCell(arrayLike.Get())});
            EXPECT_EQ(seen, (std::vector<std::string>{"7: 1 2", "7:", "7:", "7: a undefined"}));

            EXPECT_EQ(ErrorOf([&] { Use(record, "apply", {N(7), Str("ab")}); }),
                      "TypeError: The arguments of apply must be an object like an array");
            EXPECT_EQ(ErrorOf([&] { Use(N(1), "apply"); }),
                      "TypeError: Function.prototype.apply was called on something that is not a function");
            EXPECT_EQ(ErrorOf([&] { Use(N(1), "call"); }), "TypeError: 1 is not a function");
            CellRef huge = NewObject();
            Put(huge.As<Object>(), "length", N(4294967295.0));
            EXPECT_EQ(ErrorOf([&] { Use(record, "apply", {N(7), Value::FromCell(huge.Get())}); }),
                      "RangeError: Too many arguments in function call");

            EXPECT_EQ(AsObject(Read(Prototype(), "call"))->AsNativeFunction()->BuiltinCode(), NativeFunction::BuiltinCall);
            EXPECT_EQ(AsObject(Read(Prototype(), "apply"))->AsNativeFunction()->BuiltinCode(), NativeFunction::BuiltinApply);
            EXPECT_EQ(AsObject(Read(Prototype(), "bind"))->AsNativeFunction()->BuiltinCode(), 0);
        }

        TEST_F(FunctionPrototypeTest, ToStringAndHasInstance)
        {
            EXPECT_EQ(Text(Use(Named("f", N(0)), "toString")), "function f() { [native code] }");
            EXPECT_EQ(Text(Use(Use(Named("f", N(0)), "bind"), "toString")), "function () { [native code] }");
            EXPECT_EQ(ErrorOf([&] { Use(Value::FromCell(NewObject().Get()), "toString"); }),
                      "TypeError: Function.prototype.toString requires that 'this' be a Function");

            CellRef constructor = Function([](const CallContext&) { return Value(); }, true);
            CellRef instancePrototype = NewObject();
            Put(constructor.As<Object>(), "prototype", Value::FromCell(instancePrototype.Get()));
            CellRef instance(Object::New(&runtime, instancePrototype.As<Object>()));
            Value hasInstance;
            Prototype()->Get(hasInstance, runtime.WellKnownName(WellKnown::SymbolHasInstance));
            EXPECT_TRUE(Call(&runtime, hasInstance, Value::FromCell(constructor.Get()),
                             std::initializer_list<Value>{Value::FromCell(instance.Get())}.begin(), 1)
                            .AsBoolean());
            EXPECT_FALSE(Call(&runtime, hasInstance, Value::FromCell(constructor.Get()),
                              std::initializer_list<Value>{N(1)}.begin(), 1)
                             .AsBoolean());
            EXPECT_EQ(Own(Prototype(), runtime.WellKnownName(WellKnown::SymbolHasInstance)).AttributeBits(), 0);
        }

        TEST_F(FunctionPrototypeTest, CallerAndArgumentsArePoisoned)
        {
            const PropertyDescriptor caller = Own(Prototype(), "caller");
            const PropertyDescriptor arguments = Own(Prototype(), "arguments");
            EXPECT_EQ(caller.getter.AsCell(), arguments.setter.AsCell());
            EXPECT_EQ(caller.getter.AsCell(), GetRealm()->Intrinsic(IntrinsicSlot::ThrowTypeError));
            EXPECT_EQ(ErrorOf([&] { Read(Prototype(), "caller"); }),
                      "TypeError: 'caller', 'callee', and 'arguments' properties may not be accessed on strict mode "
                      "functions or the arguments objects for calls to them");
            Object* thrower = AsObject(caller.getter);
            EXPECT_FALSE(thrower->IsExtensible());
            EXPECT_EQ(Own(thrower, "length").AttributeBits(), 0);
            EXPECT_EQ(Own(thrower, "name").AttributeBits(), 0);
            EXPECT_EQ(OwnKeys(Prototype()),
                      (std::vector<std::string>{"constructor", "caller", "arguments", "call", "apply", "bind",
                                                "toString", "Symbol(Symbol.hasInstance)"}));
        }
    }
    }
}
