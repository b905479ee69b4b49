/*
 * Checks the Array constructor, its static methods and ArraySpeciesCreate by calling them from C++
 * instead of running script text. Each test builds its inputs from the fixture's helpers, among
 * them native functions that stand in for constructors, mappers and iterators and record their
 * calls in the test's own locals. Results are compared as described text or by reading properties
 * back, and a thrown error as its name and message in one string. The locals must outlive the
 * calls, since the native functions capture many of them by reference.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/ProxyConstructor.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace javascript
{
    namespace array_constructor_tests
    {
    namespace
    {
        // GoogleTest builds a new fixture for each TEST_F, so a property that one test defines on
        // a realm object is gone when the next test starts.
        class ArrayConstructorTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            ArrayConstructorTest()
            {
                // Array alone would not be enough: the from test looks up the global Set and feeds
                // it in as an iterable.
                runtime.SetUpIterators();
                runtime.SetUpCollections();
                runtime.SetUpArray();
            }

            // Pass true for constructor where the code under test has to construct with the
            // function, as of does with its receiver and ArraySpeciesCreate with a species; the
            // default suits mappers and iterator methods.
            Value Fn(Native body, bool constructor = false)
            {
                return Value::FromCell(Function(std::move(body), constructor).Get());
            }
            // The cast is unchecked, so the value must already hold an object, not a number or a
            // string.
            Object* AsObject(const Value& value) { return static_cast<Object*>(value.AsCell()); }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }
            static Value N(double x) { return Value::Number(x); }
            // A string on its own comes out bare, while one inside an array is quoted: Str("self")
            // gives self, but an array holding "3" gives [ '3' ].
            std::string Describe(const Value& value) { return DescribeValue(&runtime, value).Data(); }
            Object* ArrayFunction() { return AsObject(Global("Array")); }
            // Looks the method up on Array but passes receiver as its this value, which is how a
            // test runs of or from against a receiver other than Array.
            Value Static(const char* name, const Value& receiver, std::initializer_list<Value> arguments)
            {
                return Invoke(receiver, ArrayFunction(), name, arguments);
            }
            // Pushes straight into the array object, so test input does not depend on the
            // constructor or on Array.of, which are under test here.
            Value ArrayOf(std::initializer_list<Value> values)
            {
                CellRef array = runtime.NewArray();
                for (const Value& v : values)
                    array.As<ArrayObject>()->Push(v);
                return Value::FromCell(array.Get());
            }
        };

        TEST_F(ArrayConstructorTest, TheConstructorTakesALengthOrElements)
        {
            const Value array = Global("Array");
            // The temporary list lives until the end of the full expression, which covers the
            // call; the count is passed apart from the pointer and must match the list.
            const Value three = Construct(&runtime, array, std::initializer_list<Value>{N(3)}.begin(), 1);
            EXPECT_EQ(static_cast<ArrayObject*>(AsObject(three))->Length(), 3u);
            // A length argument leaves holes, not elements holding undefined.
            EXPECT_FALSE(AsObject(three)->HasIndex(0));
            // Negative, fractional and 2^32, which is one more than the greatest array length,
            // 4294967295.
            for (double bad : {-1.0, 1.5, 4294967296.0})
                EXPECT_EQ(ErrorOf([&] { Construct(&runtime, array, std::initializer_list<Value>{N(bad)}.begin(), 1); }),
                          "RangeError: Invalid array length");
            // Only a number counts as a length; the string "3" becomes the single element.
            EXPECT_EQ(Describe(Construct(&runtime, array, std::initializer_list<Value>{Str("3")}.begin(), 1)), "[ '3' ]");
            EXPECT_EQ(Describe(Call(&runtime, array, Value(), std::initializer_list<Value>{N(1), N(2)}.begin(), 2)),
                      "[ 1, 2 ]");
            EXPECT_EQ(GetRealm()->Intrinsic(IntrinsicSlot::Array), AsObject(array));
            // String keys come in the order they were defined and symbols after them, so a new
            // static method or a changed set-up order shows up in this list.
            EXPECT_EQ(OwnKeys(AsObject(array)),
                      (std::vector<std::string>{"length", "name", "prototype", "isArray", "of", "from",
                                                "fromAsync", "Symbol(Symbol.species)"}));
        }

        TEST_F(ArrayConstructorTest, IsArraySeesThroughProxies)
        {
            CellRef proxy = ProxyCreate(&runtime, ArrayOf({}), Value::FromCell(NewObject().Get()));
            EXPECT_TRUE(Static("isArray", Value(), {Value::FromCell(proxy.Get())}).AsBoolean());
            EXPECT_FALSE(Static("isArray", Value(), {Value::FromCell(NewObject().Get())}).AsBoolean());
            NativeFunction* isArray = AsObject(Read(ArrayFunction(), "isArray"))->AsNativeFunction();
            Value out;
            const Value proxyValue = Value::FromCell(proxy.Get());
            // The fast callback's own result says whether it answered at all. For a proxy it
            // declines and leaves the question to the ordinary call; for a plain array it returns
            // true and puts the answer in out.
            EXPECT_FALSE(isArray->FastCallback()(&runtime, Value(), &proxyValue, 1, out));
            const Value array = ArrayOf({});
            EXPECT_TRUE(isArray->FastCallback()(&runtime, Value(), &array, 1, out));
            EXPECT_TRUE(out.AsBoolean());
        }

        TEST_F(ArrayConstructorTest, OfAndFromBuildThroughTheReceiver)
        {
            std::vector<double> constructedWith;
            const Value constructor = Fn([&](const CallContext& context) {
                // The -1 marks a construction without arguments, so a missing length could not
                // pass for a number. Here of has two arguments and constructs once with 2.
                constructedWith.push_back(context.count > 0 ? context.arguments[0].AsNumber() : -1);
                return Value::FromCell(NewObject().Get());
            }, true);
            const Value made = Static("of", constructor, {N(1), N(2)});
            EXPECT_EQ(constructedWith, (std::vector<double>{2}));
            EXPECT_EQ(Read(AsObject(made), "1").AsNumber(), 2);
            EXPECT_EQ(Read(AsObject(made), "length").AsNumber(), 2);
            // The receiver 1 is not a constructor, so the result falls back to a plain array.
            EXPECT_EQ(Describe(Static("of", N(1), {N(1), N(2)})), "[ 1, 2 ]");

            // Index 1 is missing although length is 2; from reads it as undefined and goes on to
            // the full length.
            CellRef arrayLike = NewObject();
            Put(arrayLike.As<Object>(), "length", N(2));
            Put(arrayLike.As<Object>(), "0", Str("a"));
            EXPECT_EQ(Describe(Static("from", Global("Array"), {Value::FromCell(arrayLike.Get())})), "[ 'a', undefined ]");

            // The Set drops the repeated 1 and yields 1 and 2, so the mapper runs twice, with
            // indexes 0 and 1, and gives 10 and 20.
            const Value set = Construct(&runtime, Global("Set"),
                                        std::initializer_list<Value>{ArrayOf({N(1), N(1), N(2)})}.begin(), 1);
            std::vector<std::string> calls;
            const Value thisArgument = Str("self");
            const Value mapped = Static("from", Global("Array"), {set, Fn([&](const CallContext& context) {
                                            calls.push_back(Describe(*context.thisValue) + " " +
                                                            Describe(context.arguments[0]) + "@" +
                                                            Describe(context.arguments[1]));
                                            return N(context.arguments[0].AsNumber() * 10);
                                        }),
                                                                   thisArgument});
            EXPECT_EQ(Describe(mapped), "[ 10, 20 ]");
            EXPECT_EQ(calls, (std::vector<std::string>{"self 1@0", "self 2@1"}));
            EXPECT_EQ(ErrorOf([&] { Static("from", Global("Array"), {set, N(1)}); }), "TypeError: 1 is not a function");
        }

        TEST_F(ArrayConstructorTest, AThrowingMapperClosesTheIterator)
        {
            auto returns = std::make_shared<int>(0);
            CellRef iterator = NewObject();
            // This next never reports done, so only the mapper's error can end the loop.
            Put(iterator.As<Object>(), "next", Fn([this](const CallContext&) {
                    return Value(CreateIterResultObject(&runtime, N(1), false));
                }));
            Put(iterator.As<Object>(), "return", Fn([this, returns](const CallContext&) {
                    ++*returns;
                    return Value::FromCell(NewObject().Get());
                }));
            CellRef iterable = NewObject();
            iterable.As<Object>()->SetOwnProperty(
                runtime.WellKnownName(WellKnown::SymbolIterator),
                PropertyDescriptor::Data(Fn([&](const CallContext&) { return Value::FromCell(iterator.Get()); }),
                                         PropertyAttribute::Default));
            const Value failing = Fn([](const CallContext& context) -> Value {
                context.runtime->ThrowTypeError(core::StringView("mapper"));
            });
            EXPECT_EQ(ErrorOf([&] { Static("from", Global("Array"), {Value::FromCell(iterable.Get()), failing}); }),
                      "TypeError: mapper");
            // The mapper fails on its first call; the iterator is closed exactly once and the
            // mapper's error still comes out.
            EXPECT_EQ(*returns, 1);
        }

        TEST_F(ArrayConstructorTest, SpeciesCreateFollowsTheConstructor)
        {
            Value out;
            const Value plain = ArrayOf({N(1)});
            ArraySpeciesCreate(&runtime, out, AsObject(plain), 2);
            EXPECT_EQ(AsObject(out)->Kind(), ObjectKind::Array);
            EXPECT_EQ(static_cast<ArrayObject*>(AsObject(out))->Length(), 2u);
            EXPECT_EQ(ErrorOf([&] { ArraySpeciesCreate(&runtime, out, AsObject(plain), 4294967296.0); }),
                      "RangeError: Invalid array length");

            // A subclass constructor through its species.
            std::vector<double> lengths;
            const Value subclass = Fn([&](const CallContext& context) {
                lengths.push_back(context.arguments[0].AsNumber());
                return Value::FromCell(NewObject().Get());
            }, true);
            AsObject(subclass)->SetOwnProperty(runtime.WellKnownName(WellKnown::SymbolSpecies),
                                               PropertyDescriptor::Data(subclass, PropertyAttribute::Default));
            const Value derived = ArrayOf({});
            // An own constructor property hides the one inherited from Array.prototype, so the
            // species is looked up on subclass, whose Symbol.species is subclass itself.
            Put(AsObject(derived), "constructor", subclass);
            ArraySpeciesCreate(&runtime, out, AsObject(derived), -0.0);
            EXPECT_EQ(lengths, (std::vector<double>{0}));
            EXPECT_NE(AsObject(out)->Kind(), ObjectKind::Array);

            Put(AsObject(derived), "constructor", Value::FromCell(NewObject().Get()));
            ArraySpeciesCreate(&runtime, out, AsObject(derived), 1);  // no species: a plain array
            EXPECT_EQ(AsObject(out)->Kind(), ObjectKind::Array);
            // A missing species falls back to a plain array, but a species of 1 is present and not
            // a constructor, so it is an error.
            CellRef badSpecies = NewObject();
            badSpecies.As<Object>()->SetOwnProperty(runtime.WellKnownName(WellKnown::SymbolSpecies),
                                                    PropertyDescriptor::Data(N(1), PropertyAttribute::Default));
            Put(AsObject(derived), "constructor", Value::FromCell(badSpecies.Get()));
            EXPECT_EQ(ErrorOf([&] { ArraySpeciesCreate(&runtime, out, AsObject(derived), 1); }),
                      "TypeError: The array's [Symbol.species] is not a constructor");
        }
    }
    }
}
