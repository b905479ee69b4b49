/*
 * Checks bind, call, apply, toString and Symbol.hasInstance on the function prototype, the
 * throwing caller and arguments accessors, and the names of bound functions. The fixture's tests
 * work from C++: they make native functions with a chosen name and length, invoke prototype
 * methods on them, and let recording callbacks write down the this value, the arguments and the
 * new target. The last two tests do without the fixture and run script in realms of their own, one
 * comparing results with expected texts and the other measuring memory while a long chain of binds
 * is built and named.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"
#include "javascript/tests/builtins/ScriptRealm.h"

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
            // Sets up the function built-ins before a test body runs, since the tests look up
            // bind, call, apply and toString on Prototype().
            FunctionPrototypeTest() { runtime.SetUpFunction(); }

            // The cast is unchecked: the value must be known to hold an object. Handing it a
            // number would treat something else as an Object pointer.
            Object* AsObject(const Value& value) { return static_cast<Object*>(value.AsCell()); }
            Object* Prototype() { return Fixed(FixedIntrinsic::FunctionPrototype); }
            static Value N(double x) { return Value::Number(x); }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }
            std::string Describe(const Value& value) { return DescribeValue(&runtime, value).Data(); }

            // A native function with the given own "name" and "length".
            Value Named(const char* name, const Value& length, Native body = nullptr, bool constructor = false)
            {
                // Without a body the function returns undefined, which is enough where a test
                // looks at its properties alone.
                if (!body)
                    body = [](const CallContext&) { return Value(); };
                CellRef function = Function(std::move(body), constructor);
                function.As<Object>()->SetOwnProperty(runtime.WellKnownName(WellKnown::Name),
                                                      PropertyDescriptor::Data(Str(name), PropertyAttribute::Configurable));
                // An undefined length means no own "length" at all rather than one that holds
                // undefined, so bind can be tried on a function that lacks the property.
                if (length.IsUndefined())
                    function.As<Object>()->Delete(runtime.WellKnownName(WellKnown::Length));
                else
                    function.As<Object>()->SetOwnProperty(runtime.WellKnownName(WellKnown::Length),
                                                          PropertyDescriptor::Data(length, PropertyAttribute::Configurable));
                return Value::FromCell(function.Get());
            }
            // The method is looked up on Prototype() and not on the receiver, so a number or a
            // plain object, which has no bind or apply of its own, can still be passed as this to
            // reach the method's type check.
            Value Use(const Value& receiver, const char* name, std::initializer_list<Value> arguments = {})
            {
                return Invoke(receiver, Prototype(), name, arguments);
            }
        };

        // The bound length is the target's length less the bound arguments, not counting the this
        // value, and not below zero. A length of 3 with two arguments bound gives 1, and with five
        // gives 0. A length that is the string "3" or is missing counts as 0, and infinity less 1
        // stays infinity.
        TEST_F(FunctionPrototypeTest, BindComputesLengthAndName)
        {
            const Value three = Named("f", N(3));
            struct Case
            {
                Value target;
                // The first entry is the this value to bind; those after it are the bound
                // arguments and reduce the length.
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
                // Calls bind directly because Use takes an initializer list, whose size is fixed
                // in the source, while the argument count here differs from row to row.
                const Value bound = Call(&runtime, Read(Prototype(), "bind"), c.target, c.arguments.data(), c.arguments.size());
                EXPECT_EQ(Read(AsObject(bound), "length").AsNumber(), c.length);
                EXPECT_EQ(Text(Read(AsObject(bound), "name")), c.name);
            }
            // The prefix is put before the name the target has, and the target here is itself a
            // bound function, so "bound " appears twice.
            const Value twice = Use(Use(three, "bind"), "bind");
            EXPECT_EQ(Text(Read(AsObject(twice), "name")), "bound bound f");
            EXPECT_EQ(ErrorOf([&] { Use(N(1), "bind"); }), "TypeError: Bind must be called on a function");
        }

        TEST_F(FunctionPrototypeTest, BoundCallsAndConstructsPutTheBoundArgumentsFirst)
        {
            std::vector<std::string> seen;
            Object* newTargetSeen = nullptr;
            // Made as a constructor, since a bound function can be constructed only if its target
            // can. The callback records the this value first, then the arguments, separated by
            // spaces.
            const Value target = Named("t", N(0), [&](const CallContext& context) {
                std::string text = Describe(*context.thisValue);
                for (uint64_t i = 0; i < context.count; ++i)
                    text += " " + Describe(context.arguments[i]);
                seen.push_back(text);
                newTargetSeen = context.newTarget;
                return Value::FromCell(NewObject().Get());
            }, true);
            const Value bound = Use(target, "bind", {Str("self"), N(1)});
            // The list's backing array lives until the end of this full expression, so the pointer
            // from begin() is good for the call and must not be kept beyond it.
            Call(&runtime, bound, Value(), std::initializer_list<Value>{N(2)}.begin(), 1);
            Construct(&runtime, bound, std::initializer_list<Value>{N(3)}.begin(), 1);
            // Asserted, not just expected, because the lines below index into the vector.
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0], "self 1 2");
            // The bound this value does not apply to a construct call, so the text before the
            // first space is left out of the comparison. What remains shows the bound 1 ahead of
            // the 3 passed by the caller.
            EXPECT_EQ(seen[1].substr(seen[1].find(' ')), " 1 3");
            // Constructing through the bound function reports the target as new target, not the
            // bound function itself.
            EXPECT_EQ(newTargetSeen, AsObject(target));
        }

        TEST_F(FunctionPrototypeTest, CallAndApplyBuildTheirArgumentLists)
        {
            std::vector<std::string> seen;
            // Writes the this value, a colon and then the arguments, so a call without arguments
            // leaves "7:" with nothing after it.
            const Value record = Named("r", N(0), [&](const CallContext& context) {
                std::string text = Describe(*context.thisValue) + ":";
                for (uint64_t i = 0; i < context.count; ++i)
                    text += " " + Describe(context.arguments[i]);
                seen.push_back(text);
                return Value();
            });
            Use(record, "call", {N(7), N(1), N(2)});
            // A missing list and a null list both mean a call without arguments.
            Use(record, "apply", {N(7)});
            Use(record, "apply", {N(7), Value::Null()});
            CellRef arrayLike = NewObject();
            // The length promises two elements but only "0" exists, so the second argument is read
            // as undefined instead of being skipped.
            Put(arrayLike.As<Object>(), "length", N(2));
            Put(arrayLike.As<Object>(), "0", Str("a"));
            Use(record, "apply", {N(7), Value::FromCell(arrayLike.Get())});
            EXPECT_EQ(seen, (std::vector<std::string>{"7: 1 2", "7:", "7:", "7: a undefined"}));

            // A string has a length and indexes, yet it is refused because it is a primitive and
            // not an object.
            EXPECT_EQ(ErrorOf([&] { Use(record, "apply", {N(7), Str("ab")}); }),
                      "TypeError: The arguments of apply must be an object like an array");
            // The two methods word the same mistake differently: apply names itself, while call
            // describes the receiver.
            EXPECT_EQ(ErrorOf([&] { Use(N(1), "apply"); }),
                      "TypeError: Function.prototype.apply was called on something that is not a function");
            EXPECT_EQ(ErrorOf([&] { Use(N(1), "call"); }), "TypeError: 1 is not a function");
            CellRef huge = NewObject();
            // The object has a length of 4294967295 and no elements, so the length alone has to
            // bring the RangeError, before a list of that size is built.
            Put(huge.As<Object>(), "length", N(4294967295.0));
            EXPECT_EQ(ErrorOf([&] { Use(record, "apply", {N(7), Value::FromCell(huge.Get())}); }),
                      "RangeError: Too many arguments in function call");

            // Call and apply carry builtin codes of their own and bind carries 0, so code that
            // tells functions apart by this number sees bind as an ordinary native function.
            EXPECT_EQ(AsObject(Read(Prototype(), "call"))->AsNativeFunction()->BuiltinCode(), NativeFunction::BuiltinCall);
            EXPECT_EQ(AsObject(Read(Prototype(), "apply"))->AsNativeFunction()->BuiltinCode(), NativeFunction::BuiltinApply);
            EXPECT_EQ(AsObject(Read(Prototype(), "bind"))->AsNativeFunction()->BuiltinCode(), 0);
        }

        TEST_F(FunctionPrototypeTest, ToStringAndHasInstance)
        {
            EXPECT_EQ(Text(Use(Named("f", N(0)), "toString")), "function f() { [native code] }");
            // The source text of a bound function leaves the name out, although its name property
            // reads "bound f".
            EXPECT_EQ(Text(Use(Use(Named("f", N(0)), "bind"), "toString")), "function () { [native code] }");
            EXPECT_EQ(ErrorOf([&] { Use(Value::FromCell(NewObject().Get()), "toString"); }),
                      "TypeError: Function.prototype.toString requires that 'this' be a Function");

            CellRef constructor = Function([](const CallContext&) { return Value(); }, true);
            CellRef instancePrototype = NewObject();
            Put(constructor.As<Object>(), "prototype", Value::FromCell(instancePrototype.Get()));
            // Built straight on the prototype object without running the constructor, which shows
            // that the prototype chain decides the answer.
            CellRef instance(Object::New(&runtime, instancePrototype.As<Object>()));
            Value hasInstance;
            // Fetched by its symbol key, because Use and Read are given names as text here.
            Prototype()->Get(hasInstance, runtime.WellKnownName(WellKnown::SymbolHasInstance));
            EXPECT_TRUE(Call(&runtime, hasInstance, Value::FromCell(constructor.Get()),
                             std::initializer_list<Value>{Value::FromCell(instance.Get())}.begin(), 1)
                            .AsBoolean());
            // A primitive on the left gives false and does not throw.
            EXPECT_FALSE(Call(&runtime, hasInstance, Value::FromCell(constructor.Get()),
                              std::initializer_list<Value>{N(1)}.begin(), 1)
                             .AsBoolean());
            EXPECT_EQ(Own(Prototype(), runtime.WellKnownName(WellKnown::SymbolHasInstance)).AttributeBits(), 0);
        }

        TEST_F(FunctionPrototypeTest, CallerAndArgumentsArePoisoned)
        {
            const PropertyDescriptor caller = Own(Prototype(), "caller");
            const PropertyDescriptor arguments = Own(Prototype(), "arguments");
            // One function serves as getter and setter for both properties, and it is the realm's
            // ThrowTypeError intrinsic. Comparing one property's getter with the other's setter
            // covers both in a single check.
            EXPECT_EQ(caller.getter.AsCell(), arguments.setter.AsCell());
            EXPECT_EQ(caller.getter.AsCell(), GetRealm()->Intrinsic(IntrinsicSlot::ThrowTypeError));
            EXPECT_EQ(ErrorOf([&] { Read(Prototype(), "caller"); }),
                      "TypeError: 'caller', 'callee', and 'arguments' properties may not be accessed on strict mode "
                      "functions or the arguments objects for calls to them");
            // The shared thrower is locked: it takes no new properties, and its length and name
            // can be neither changed nor deleted.
            Object* thrower = AsObject(caller.getter);
            EXPECT_FALSE(thrower->IsExtensible());
            EXPECT_EQ(Own(thrower, "length").AttributeBits(), 0);
            EXPECT_EQ(Own(thrower, "name").AttributeBits(), 0);
            EXPECT_EQ(OwnKeys(Prototype()),
                      (std::vector<std::string>{"constructor", "caller", "arguments", "call", "apply", "bind",
                                                "toString", "Symbol(Symbol.hasInstance)"}));
        }
        // A bound function's name reads as "bound " and the target's name as it was at bind time,
        // with the attributes, place among the keys and behaviour of a property made with the
        // function, however it is reached first. The expectations are Node's.
        TEST(BoundFunctionNames, ReadAsMadeAtBindTime)
        {
            // A script and the text of its last value. The fields point at string literals, so the
            // rows own nothing.
            struct Case
            {
                const char* source;
                const char* expected;
            };
            // Some expected values are sums. "bound bound f" has 13 characters, so 50 functions
            // read in 3 passes give 1950; every third one had its name read earlier. In the last
            // row f has 3 parameters: bind(1, 2) fixes this as 1 and one argument, leaving 2, and
            // bind(3, 4) adds the argument 4 while its this value 3 is ignored, leaving 1. Calling
            // b(5) therefore joins to "1,2,4,5". A name that is not a string counts as empty,
            // which leaves "bound " alone.
            const Case cases[] = {
                // a deep chain, its links read top first and bottom first
                {"function f() {} var b = f; for (var i = 0; i < 10000; i++) b = b.bind(); "
                 "b.name === 'bound '.repeat(10000) + 'f'",
                 "true"},
                {"function f() {} var l = [f]; for (var i = 0; i < 300; i++) l.push(l[i].bind()); "
                 "l.every((g, i) => g.name === 'bound '.repeat(i) + 'f')",
                 "true"},
                {"function f() {} var l = [f]; for (var i = 0; i < 300; i++) l.push(l[i].bind()); l[150].name; "
                 "l.slice().reverse().every((g, j) => g.name === 'bound '.repeat(300 - j) + 'f')",
                 "true"},
                // the name is taken at bind time
                {"function f() {} var b = f.bind(); Object.defineProperty(f, 'name', {value: 'g'}); "
                 "b.name + '|' + b.bind().name",
                 "bound f|bound bound f"},
                {"function f() {} var b1 = f.bind(), b2 = b1.bind(); Object.defineProperty(f, 'name', {value: 'x'}); "
                 "Object.defineProperty(b1, 'name', {value: 'y'}); b2.name + '|' + b1.name + '|' + b1.bind().name",
                 "bound bound f|y|bound y"},
                {"function f() {} var b1 = f.bind(); Object.defineProperty(b1, 'name', {value: 'y'}); "
                 "b1.bind().bind().name",
                 "bound bound y"},
                {"function f() {} var b1 = f.bind(); delete b1.name; "
                 "b1.bind().name + '|' + b1.name + '|' + b1.hasOwnProperty('name')",
                 "bound ||false"},
                {"var n = 0; function f() {} Object.defineProperty(f, 'name', {get() { n++; return 'g' + n; }}); "
                 "var b = f.bind(); var c = b.bind(); n + ' ' + b.name + ' ' + c.name + ' ' + n",
                 "1 bound g1 bound bound g1 1"},
                // a target whose name getter throws
                {"function f() {} Object.defineProperty(f, 'name', {get() { throw new Error('no name'); }}); "
                 "try { f.bind(); 'bound' } catch (e) { e.message }",
                 "no name"},
                {"function f() {} var b = f.bind(); "
                 "Object.defineProperty(b, 'name', {get() { throw new Error('no name'); }}); try { b.bind(); "
                 "'bound' } catch (e) { e.message }",
                 "no name"},
                // names that are not strings
                {"function f() {} Object.defineProperty(f, 'name', {value: Symbol('s')}); "
                 "JSON.stringify(f.bind().name) + JSON.stringify(f.bind().bind().name)",
                 "\"bound \"\"bound bound \""},
                {"function f() {} Object.defineProperty(f, 'name', {value: 42}); JSON.stringify(f.bind().bind().name)",
                 "\"bound bound \""},
                {"function f() {} delete f.name; JSON.stringify(f.bind().name)", "\"bound \""},
                {"var o = {}; Object.defineProperty(o, 'f', {value: function () {}}); "
                 "JSON.stringify(o.f.bind().name) + JSON.stringify((() => {}).bind().bind().name)",
                 "\"bound value\"\"bound bound \""},
                {"var k = class K {}.bind(), m = Math.max.bind().bind(); "
                 "var p = new Proxy(function p() {}, {}).bind(); JSON.stringify([k.name, m.name, p.name])",
                 "[\"bound K\",\"bound bound max\",\"bound p\"]"},
                {"var p = new Proxy(function p() {}, {get(t, k) { return k === 'name' ? 'trapped' : t[k]; }}); "
                 "p.bind().bind().name",
                 "bound bound trapped"},
                // the property as made with the function
                {"function f() {} var b = f.bind().bind(); JSON.stringify(Object.getOwnPropertyDescriptor(b, 'name'))",
                 "{\"value\":\"bound bound f\",\"writable\":false,\"enumerable\":false,\"configurable\":true}"},
                {"function f() {} var b = f.bind().bind(); Reflect.ownKeys(b).join()", "length,name"},
                {"function f() {} var b = f.bind().bind(); b.x = 1; b[Symbol.iterator] = 2; "
                 "Reflect.ownKeys(b).map(String).join() + ' ' + b.name",
                 "length,name,x,Symbol(Symbol.iterator) bound bound f"},
                {"function f() {} var b = f.bind().bind(); b.x = 1; delete b.length; "
                 "Reflect.ownKeys(b).join() + ' ' + b.name",
                 "name,x bound bound f"},
                {"function f() {} var b = f.bind().bind(); delete b.name; "
                 "b.name === '' && !b.hasOwnProperty('name') && Reflect.ownKeys(b).join()",
                 "length"},
                {"function f() {} var b = f.bind().bind(); "
                 "'name' in b && b.hasOwnProperty('name') && Object.hasOwn(b, 'name')",
                 "true"},
                {"function f() {} var b = f.bind().bind(); b.name = 'z'; b.name", "bound bound f"},
                {"(function () { 'use strict'; var b = function f() {}.bind().bind(); try { b.name = 'z'; "
                 "return 'set' } catch (e) { return e.constructor.name } })()",
                 "TypeError"},
                {"function f() {} var b = f.bind().bind(); Object.freeze(b); "
                 "var d = Object.getOwnPropertyDescriptor(b, 'name'); "
                 "Object.isFrozen(b) + ' ' + d.value + ' ' + d.configurable",
                 "true bound bound f false"},
                {"function f() {} var b = f.bind().bind(); Object.preventExtensions(b); "
                 "b.name + ' ' + Object.isExtensible(b)",
                 "bound bound f false"},
                {"function f() {} var b = f.bind().bind(); "
                 "Object.defineProperty(b, 'name', {value: 'w', writable: true}); b.name = 'v'; "
                 "b.name + ' ' + b.bind().name",
                 "v bound v"},
                {"function f() {} var b = f.bind().bind(); Object.defineProperty(b, 'name', {enumerable: true}); "
                 "Object.keys(b).join() + ' ' + b.name",
                 "name bound bound f"},
                {"function f() {} var b = f.bind().bind(); var o = Object.create(b); "
                 "o.name + ' ' + o.hasOwnProperty('name')",
                 "bound bound f false"},
                {"function f() {} var b = f.bind().bind(); "
                 "JSON.stringify(Object.getOwnPropertyNames(b)) + ' ' + String(b).slice(0, 9)",
                 "[\"length\",\"name\"] function "},
                {"function f() {} var b = f.bind(); var r = []; for (var k in b) r.push(k); "
                 "r.join() + '|' + JSON.stringify(Object.assign({}, b))",
                 "|{}"},
                // a read site that sees many bound functions, some named already
                {"function f() {} var fs = []; for (var i = 0; i < 50; i++) { fs.push(f.bind().bind()); "
                 "if (i % 3 === 0) fs[i].name; } var s = 0; for (var j = 0; j < 3; j++) for (var i = 0; i < 50; "
                 "i++) s += fs[i].name.length; s",
                 "1950"},
                {"function f() {} function read(o) { return o.name; } var a = f.bind(), c = f.bind().bind(); read(a); "
                 "read(a); read(function g() {}); read(c) + '|' + read(a)",
                 "bound bound f|bound f"},
                // bind of a bound function keeps its length and call
                {"function f(a, b, c) { return [this, a, b, c].join(); } var b = f.bind(1, 2).bind(3, 4); "
                 "b.length + ' ' + b(5) + ' ' + b.name",
                 "1 1,2,4,5 bound bound f"},
            };
            for (const Case& c : cases)
            {
                // A realm for each, so that no case sees another's functions.
                testing::ScriptRealm realm;
                // The source is printed on a mismatch, since the rows share this line and its
                // location would not tell them apart.
                EXPECT_EQ(realm.Outcome(c.source), c.expected) << c.source;
            }
        }

        // A chain of binds holds its names in about what its functions take: 10,000 links took
        // about 600 MB of names, each link's a whole text a link longer than the last.
        TEST(BoundFunctionNames, AChainOfBindsHoldsOneName)
        {
            testing::ScriptRealm realm;
            // Taken once the realm stands, so its own set-up is not counted.
            const uint64_t before = realm.runtime.Memory().Bytes();
            // The script's variable is global and stays reachable, so the whole chain is still
            // alive when memory is read and when the second script runs in the same realm.
            EXPECT_EQ(realm.Outcome("function f() {} var chain = f; for (var i = 0; i < 10000; i++) chain = chain.bind(); "
                                    "chain.length"),
                      "0");
            // The subtraction is unsigned: were the total below `before`, the result would wrap to
            // a huge number and fail the bound.
            const uint64_t grown = realm.runtime.Memory().Bytes() - before;
            // 16 << 20 is 16,777,216 bytes, or some 1,677 for each of the 10,000 links. Whole
            // texts would not fit: at 6 characters a link plus the "f", they add up to about 300
            // million characters.
            EXPECT_LT(grown, uint64_t(16) << 20) << grown;
            // Reading the last link's name makes that one text alone.
            EXPECT_EQ(realm.Outcome("chain.name.length"), "60001");
            // Still measured from `before`, so the chain and the text of 60,001 characters (10,000
            // times 6, plus 1) share the same bound. Naming the links in between and keeping those
            // texts would exceed it.
            EXPECT_LT(realm.runtime.Memory().Bytes() - before, uint64_t(16) << 20);
        }
    }
    }
}
