/*
 * Exercises the Symbol function, its registry, its prototype and the symbols it carries, by
 * calling them as script would. The fixture sets up Symbol in a fresh realm, and its helpers
 * create symbols and run the description getter on a receiver of the test's choice. Symbols are
 * compared through AsString, which stands for their identity, not their description. The last test
 * builds a second realm by hand and sets up Symbol there, to show what realms share and what they
 * own.
 */
#include "javascript/builtins/SymbolBuiltins.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace symbol_tests
    {
    namespace
    {
        class SymbolTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            SymbolTest() { runtime.SetUpSymbol(); }

            Object* SymbolFunction() { return static_cast<Object*>(Global("Symbol").AsCell()); }
            Object* Prototype() { return Fixed(FixedIntrinsic::SymbolPrototype); }

            // Calls Symbol as a plain function with undefined as receiver, since constructing it
            // is an error. An empty list means a call with no arguments.
            Value MakeSymbol(std::initializer_list<Value> arguments)
            {
                return Call(&runtime, Global("Symbol"), Value(), arguments.begin(), arguments.size());
            }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }

            // Takes the getter out of its descriptor and calls it with the given value as
            // receiver. A test can therefore pass a value that is not a symbol and reach the
            // getter's own receiver check.
            Value Description(const Value& symbol)
            {
                PropertyDescriptor accessor = Own(Prototype(), "description");
                return Call(&runtime, accessor.getter, symbol, nullptr, 0);
            }
        };

        TEST_F(SymbolTest, DescriptionsTellMissingFromEmpty)
        {
            const Value none = MakeSymbol({});
            // An explicit undefined counts as no description, while the number 12 below is
            // converted to the text 12.
            const Value undefinedGiven = MakeSymbol({Value()});
            const Value empty = MakeSymbol({Str("")});
            const Value number = MakeSymbol({Value::Number(12)});
            ASSERT_TRUE(none.IsSymbol());
            EXPECT_TRUE(Description(none).IsUndefined());
            EXPECT_TRUE(Description(undefinedGiven).IsUndefined());
            EXPECT_EQ(Text(Description(empty)), "");
            EXPECT_EQ(Text(Description(number)), "12");
            // Equal descriptions still make two different symbols, so this comparison would fail
            // if it looked at the text.
            EXPECT_NE(MakeSymbol({Str("a")}).AsString(), MakeSymbol({Str("a")}).AsString());

            struct Case
            {
                Value symbol;
                const char* text;
            };
            const Case cases[] = {{MakeSymbol({Str("x")}), "Symbol(x)"}, {none, "Symbol()"}, {empty, "Symbol()"}};
            for (const Case& c : cases)
                EXPECT_EQ(Text(Invoke(c.symbol, Prototype(), "toString")), c.text);
        }

        TEST_F(SymbolTest, RegistryAnswersOnlyForItsOwnSymbols)
        {
            // The registry creates a symbol on the first request for a key and hands out the same
            // one afterwards, and keyFor leads back from the symbol to the key.
            const Value first = Invoke(Value(), SymbolFunction(), "for", {Str("a")});
            const Value second = Invoke(Value(), SymbolFunction(), "for", {Str("a")});
            ASSERT_TRUE(first.IsSymbol());
            EXPECT_EQ(first.AsString(), second.AsString());
            EXPECT_EQ(Text(Invoke(Value(), SymbolFunction(), "keyFor", {first})), "a");

            // Having the same description as a registered key does not put a symbol in the
            // registry. The well-known iterator symbol is not in it either, so keyFor answers
            // undefined for both.
            const Value plain = MakeSymbol({Str("a")});
            const Value iterator = Read(SymbolFunction(), "iterator");
            EXPECT_TRUE(Invoke(Value(), SymbolFunction(), "keyFor", {plain}).IsUndefined());
            EXPECT_TRUE(Invoke(Value(), SymbolFunction(), "keyFor", {iterator}).IsUndefined());
            // An argument that is not a symbol is an error, unlike an unregistered symbol, even
            // though this string is a registered key.
            EXPECT_EQ(ErrorOf([&] { Invoke(Value(), SymbolFunction(), "keyFor", {Str("a")}); }),
                      "TypeError: a is not a symbol");
        }

        TEST_F(SymbolTest, ErrorsOfTheFunctionAndTheReceiverChecks)
        {
            EXPECT_EQ(ErrorOf([&] { Construct(&runtime, Global("Symbol"), nullptr, 0); }),
                      "TypeError: Symbol is not a constructor");
            const Value symbol = MakeSymbol({Str("s")});
            // Both the description and the registry key are converted to strings, and a symbol
            // refuses that conversion with an exception.
            EXPECT_NE(ErrorOf([&] { MakeSymbol({symbol}); }), "");
            EXPECT_NE(ErrorOf([&] { Invoke(Value(), SymbolFunction(), "for", {symbol}); }), "");

            struct Case
            {
                const char* method;
                const char* message;
            };
            const Case cases[] = {
                {"toString", "TypeError: Symbol.prototype.toString requires that 'this' be a Symbol"},
                {"valueOf", "TypeError: Symbol.prototype.valueOf requires that 'this' be a Symbol"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(ErrorOf([&] { Invoke(Value::Number(1), Prototype(), c.method); }), c.message);
            EXPECT_EQ(ErrorOf([&] { Description(Str("s")); }),
                      "TypeError: Symbol.prototype.description requires that 'this' be a Symbol");
            // This method is stored under a symbol key, so it is fetched with the runtime's
            // well-known name and not by text.
            Value toPrimitive;
            Prototype()->Get(toPrimitive, runtime.WellKnownName(WellKnown::SymbolToPrimitive));
            const Value plainObject = Value::FromCell(NewObject().Get());
            // The message names valueOf although Symbol.toPrimitive was called; a change to the
            // shared receiver check shows up here.
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, toPrimitive, plainObject, nullptr, 0); }),
                      "TypeError: Symbol.prototype.valueOf requires that 'this' be a Symbol");
        }

        TEST_F(SymbolTest, WrappersUnwrap)
        {
            const Value symbol = MakeSymbol({Str("w")});
            // Builds the wrapper object directly around the symbol, with Symbol.prototype as its
            // prototype. The methods must accept it as receiver and work on the symbol inside.
            Value wrapper = Value::FromCell(
                runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, Prototype(), symbol));
            EXPECT_EQ(Invoke(wrapper, Prototype(), "valueOf").AsString(), symbol.AsString());
            EXPECT_EQ(Text(Invoke(wrapper, Prototype(), "toString")), "Symbol(w)");
            Value toPrimitive;
            Prototype()->Get(toPrimitive, runtime.WellKnownName(WellKnown::SymbolToPrimitive));
            // The hint makes no difference: even when a number is asked for, the result is the
            // wrapped symbol.
            const Value hint = Str("number");
            EXPECT_EQ(Call(&runtime, toPrimitive, wrapper, &hint, 1).AsString(), symbol.AsString());
        }

        TEST_F(SymbolTest, PropertiesAndAttributes)
        {
            // The list fixes the creation order as well as the names, so a property added or moved
            // during setup must be changed here too.
            EXPECT_EQ(OwnKeys(SymbolFunction()),
                      (std::vector<std::string>{"length", "name", "prototype", "for", "keyFor", "asyncIterator",
                                                "hasInstance", "isConcatSpreadable", "iterator", "match", "matchAll",
                                                "replace", "search", "species", "split", "toPrimitive", "toStringTag",
                                                "unscopables"}));
            // No bits set means the property is neither writable, enumerable nor configurable, so
            // script cannot replace a well-known symbol.
            EXPECT_EQ(Own(SymbolFunction(), "iterator").AttributeBits(), 0);
            EXPECT_EQ(Read(SymbolFunction(), "iterator").AsString(), runtime.WellKnownName(WellKnown::SymbolIterator));
            EXPECT_EQ(Own(Global(), "Symbol").AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);

            const PropertyDescriptor description = Own(Prototype(), "description");
            EXPECT_TRUE(description.getter.IsObject());
            EXPECT_TRUE(description.setter.IsUndefined());
            // The accessor bit only tells the kind of property, so it is masked off before the
            // attributes are compared.
            EXPECT_EQ(description.AttributeBits() & ~PropertyAttribute::Accessor, PropertyAttribute::Configurable);
            EXPECT_EQ(Text(Read(static_cast<Object*>(description.getter.AsCell()), "name")), "get description");

            const PropertyDescriptor toPrimitive = Own(Prototype(), runtime.WellKnownName(WellKnown::SymbolToPrimitive));
            EXPECT_EQ(toPrimitive.AttributeBits(), PropertyAttribute::Configurable);
            EXPECT_EQ(Text(Read(static_cast<Object*>(toPrimitive.value.AsCell()), "name")), "[Symbol.toPrimitive]");
            const PropertyDescriptor tag = Own(Prototype(), runtime.WellKnownName(WellKnown::SymbolToStringTag));
            EXPECT_EQ(Text(tag.value), "Symbol");
            EXPECT_EQ(tag.AttributeBits(), PropertyAttribute::Configurable);
            EXPECT_EQ(Read(Prototype(), "constructor").AsCell(), SymbolFunction());
        }

        TEST_F(SymbolTest, WellKnownSymbolsAreSharedByTheRuntimesRealms)
        {
            // Read before the second realm exists, so that the comparison at the end is against
            // the first realm's symbol.
            const Value iterator = Read(SymbolFunction(), "iterator");
            CellRef other(runtime.GetHeap().NewCell<Realm>());
            Realm* realm = other.As<Realm>();
            // The object prototype has no prototype itself and comes first, because the objects
            // made below inherit from it. The intrinsics and the global object are in place before
            // Symbol is set up in this realm.
            CellRef objectPrototype(Object::New(&runtime, nullptr));
            realm->SetFixed(FixedIntrinsic::ObjectPrototype, objectPrototype.As<Object>());
            CellRef functionPrototype(Object::New(&runtime, objectPrototype.As<Object>()));
            realm->SetFixed(FixedIntrinsic::FunctionPrototype, functionPrototype.As<Object>());
            CellRef symbolPrototype(Object::New(&runtime, objectPrototype.As<Object>()));
            realm->SetFixed(FixedIntrinsic::SymbolPrototype, symbolPrototype.As<Object>());
            CellRef global(Object::New(&runtime, objectPrototype.As<Object>()));
            realm->SetGlobalObject(global.As<Object>());
            // While the scope lasts the new realm is the current one, so SetUpSymbol defines its
            // Symbol on the new global object.
            RealmScope scope(&runtime, realm);
            runtime.SetUpSymbol();

            Value otherSymbol;
            global.As<Object>()->GetByName(otherSymbol, core::StringView("Symbol"));
            ASSERT_TRUE(otherSymbol.IsObject());
            // Each realm has its own Symbol function, but both functions expose the same iterator
            // symbol, so an iterable from one realm works in the other.
            EXPECT_NE(otherSymbol.AsCell(), SymbolFunction());
            EXPECT_EQ(Read(static_cast<Object*>(otherSymbol.AsCell()), "iterator").AsString(), iterator.AsString());
        }
    }
    }
}
