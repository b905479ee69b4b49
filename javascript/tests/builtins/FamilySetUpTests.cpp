/*
 * Checks the runtime calls that wire a native constructor to its prototype and the global object,
 * list the enumerable own string keys of plain objects and proxies, and stop deep recursion and
 * long loops. The tests call the runtime from C++ and read results back as attribute bits, key
 * lists and error texts. The constructor callback leaves what it saw in static fields, which the
 * tests read after the call, while the proxy test gathers its trap calls in captured locals.
 */
#include "javascript/builtins/ProxyConstructor.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace family_set_up_tests
    {
    namespace
    {
        class FamilySetUpTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // What the constructor's callback saw on its last run.
            static inline bool s_sawNewTarget = false;
            // Compared by address and not dereferenced here; it keeps no object alive.
            static inline Object* s_newTarget = nullptr;

            // A static function has no captured state, so it reports through the two fields above.
            // The tests do not look at the 1 it returns.
            static void RecordingConstructor(Value* out, CallContext* context)
            {
                s_sawNewTarget = context->newTarget != nullptr;
                s_newTarget = context->newTarget;
                *out = Value::Number(1);
            }
        };

        TEST_F(FamilySetUpTest, ConstructorLinksPrototypeAndGlobal)
        {
            CellRef prototype = NewObject();
            CellRef made = runtime.NewConstructor(core::StringView("Widget"), RecordingConstructor, 2,
                                                  prototype.As<Object>());
            Object* constructor = made.As<Object>();

            EXPECT_EQ(OwnKeys(constructor), (std::vector<std::string>{"length", "name", "prototype"}));
            struct Case
            {
                Object* holder;
                const char* key;
                // The exact set of bits expected, so an extra flag fails as well as a missing one.
                uint8_t attributes;
            };
            // No row has the enumerable bit. The 0 for "prototype" means a property that can be
            // neither assigned to nor deleted.
            const Case cases[] = {
                {constructor, "length", PropertyAttribute::Configurable},
                {constructor, "name", PropertyAttribute::Configurable},
                {constructor, "prototype", 0},
                {prototype.As<Object>(), "constructor", PropertyAttribute::Writable | PropertyAttribute::Configurable},
                {Global(), "Widget", PropertyAttribute::Writable | PropertyAttribute::Configurable},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Own(c.holder, c.key).AttributeBits(), c.attributes) << c.key;

            // These compare cell identity, so an equal copy of the prototype or constructor would
            // fail.
            EXPECT_EQ(Read(constructor, "prototype").AsCell(), prototype.Get());
            EXPECT_EQ(Read(prototype.As<Object>(), "constructor").AsCell(), constructor);
            EXPECT_EQ(Global("Widget").AsCell(), constructor);
            EXPECT_EQ(Text(Read(constructor, "name")), "Widget");
            EXPECT_EQ(Read(constructor, "length").AsNumber(), 2);
            // A fresh prototype gets "constructor" as its first property.
            EXPECT_EQ(OwnKeys(prototype.As<Object>()), (std::vector<std::string>{"constructor"}));
        }

        TEST_F(FamilySetUpTest, ConstructorSeesNewTargetOnlyOnNew)
        {
            CellRef prototype = NewObject();
            CellRef made = runtime.NewConstructor(core::StringView("Widget"), RecordingConstructor, 0,
                                                  prototype.As<Object>());
            const Value function = Value::FromCell(made.Get());

            // A plain call leaves newTarget null; the construct call after it passes the
            // constructor itself.
            Call(&runtime, function, Value(), nullptr, 0);
            EXPECT_FALSE(s_sawNewTarget);
            Construct(&runtime, function, nullptr, 0);
            EXPECT_TRUE(s_sawNewTarget);
            EXPECT_EQ(s_newTarget, made.Get());

            // Methods are no constructors.
            CellRef method = runtime.DefineNativeMethod(prototype.As<Object>(), core::StringView("m"),
                                                        RecordingConstructor, 0, nullptr);
            // The method shares the callback, so a run would have overwritten s_newTarget. The
            // wording of the error is left open; an empty text would mean that nothing was thrown.
            EXPECT_NE(ErrorOf([&] { Construct(&runtime, Value::FromCell(method.Get()), nullptr, 0); }), "");
            EXPECT_EQ(s_newTarget, made.Get());  // the method never ran
        }

        TEST_F(FamilySetUpTest, EnumerableOwnStringKeysOfPlainObjects)
        {
            auto keysOf = [](Object* object) {
                StringArray keys;
                object->EnumerableOwnStringKeys(keys);
                std::vector<std::string> texts;
                for (const StringRef& key : keys)
                    texts.push_back(key->ToUtf8().Data());
                return texts;
            };

            CellRef mixed = NewObject();
            Put(mixed.As<Object>(), "b", Value::Number(1));
            Put(mixed.As<Object>(), "a", Value::Number(2));
            StringRef symbol = PrimitiveString::NewSymbol(u"s", 1, true);
            // The symbol's property is enumerable, so being a symbol is what must keep it out of
            // the list. "c" below is the reverse: a string key without the enumerable bit.
            mixed.As<Object>()->DefineOwnProperty(symbol.Get(),
                                                  PropertyDescriptor::Data(Value::Number(3), PropertyAttribute::Default));
            Put(mixed.As<Object>(), "c", Value::Number(4), PropertyAttribute::Writable);
            EXPECT_EQ(keysOf(mixed.As<Object>()), (std::vector<std::string>{"b", "a"}));

            // Index keys come first, ascending, once an object has any.
            CellRef indexed = NewObject();
            for (const char* key : {"b", "2", "1"})
                Put(indexed.As<Object>(), key, Value::Number(0));
            EXPECT_EQ(keysOf(indexed.As<Object>()), (std::vector<std::string>{"1", "2", "b"}));

            // The array is appended to, not replaced.
            StringArray keys;
            // One key is there beforehand, so with "b" and "a" appended the count comes to 3.
            keys.PushBack(Key("first"));
            mixed.As<Object>()->EnumerableOwnStringKeys(keys);
            ASSERT_EQ(keys.Count(), 3u);
            EXPECT_EQ(std::string(keys[0]->ToUtf8().Data()), "first");
        }

        TEST_F(FamilySetUpTest, EnumerableOwnStringKeysAsksAProxyPerKey)
        {
            CellRef target = NewObject();
            // The first letter picks the attributes: "hidden" becomes writable, but neither
            // enumerable nor configurable.
            for (const char* key : {"x", "y", "hidden"})
                Put(target.As<Object>(), key, Value::Number(0),
                    key[0] == 'h' ? PropertyAttribute::Writable : PropertyAttribute::Default);
            StringRef symbol = PrimitiveString::NewSymbol(u"s", 1, true);
            target.As<Object>()->DefineOwnProperty(symbol.Get(),
                                                   PropertyDescriptor::Data(Value::Number(0), PropertyAttribute::Default));

            int ownKeysCalls = 0;
            std::vector<std::string> asked;
            CellRef handler = NewObject();
            Put(handler.As<Object>(), "ownKeys", Value::FromCell(Function([&](const CallContext& context) {
                ++ownKeysCalls;
                Value reflectKeys = Value::FromCell(runtime.NewArray().Get());
                Object* list = static_cast<Object*>(reflectKeys.AsCell());
                StringArray keys;
                // The symbol is passed on as well, so leaving it out is up to the code that lists
                // the keys. A proxy has to report the keys its target cannot delete, so "hidden"
                // may not be missing either.
                static_cast<Object*>(context.Argument(0)->AsCell())->OwnPropertyKeys(keys);
                for (uint32_t i = 0; i < keys.Count(); ++i)
                    list->DefineOwnProperty(runtime.InternIndex(i).Get(),
                                            PropertyDescriptor::Data(Value::FromStringRef(keys[i]),
                                                                     PropertyAttribute::Default));
                return reflectKeys;
            }).Get()));
            Put(handler.As<Object>(), "getOwnPropertyDescriptor",
                Value::FromCell(Function([&](const CallContext& context) {
                    StringRef key = ToPropertyKey(&runtime, *context.Argument(1));
                    // Noted before the lookup, so a key counts as asked whatever the answer is.
                    asked.push_back(PropertyKeyText(*key).Data());
                    Object* object = static_cast<Object*>(context.Argument(0)->AsCell());
                    PropertyDescriptor own;
                    // Undefined tells the proxy that there is no such property.
                    if (!object->GetOwnProperty(key.Get(), own))
                        return Value();
                    // The flags are copied unchanged. A proxy may not report a property as
                    // configurable when its target holds it as non-configurable, so a wrong flag
                    // for "hidden" would end in a TypeError.
                    CellRef result = NewObject();
                    Put(result.As<Object>(), "value", own.value);
                    Put(result.As<Object>(), "writable", Value::Boolean(own.writable));
                    Put(result.As<Object>(), "enumerable", Value::Boolean(own.enumerable));
                    Put(result.As<Object>(), "configurable", Value::Boolean(own.configurable));
                    return Value::FromCell(result.Get());
                }).Get()));
            CellRef proxy = ProxyCreate(&runtime, Value::FromCell(target.Get()), Value::FromCell(handler.Get()));

            StringArray keys;
            proxy.As<Object>()->EnumerableOwnStringKeys(keys);
            std::vector<std::string> texts;
            for (const StringRef& key : keys)
                texts.push_back(key->ToUtf8().Data());
            // "hidden" is asked about yet dropped, since its descriptor is what shows that it is
            // not enumerable.
            EXPECT_EQ(texts, (std::vector<std::string>{"x", "y"}));
            EXPECT_EQ(ownKeysCalls, 1);
            EXPECT_EQ(asked, (std::vector<std::string>{"x", "y", "hidden"}));  // never the symbol
        }

        // Recurses until the check stops it; the work after the call keeps
        // the compiler from turning the recursion into a loop.
        uint64_t DescendWithChecks(Runtime* runtime, uint64_t depth)
        {
            // Comes first in the frame, so the limit is tested before the walk goes one level
            // deeper.
            runtime->CheckStackAndBudget();
            // An end that the test does not reach: with a 64-byte pad in each frame, 64 KB of
            // stack lasts for about 1,000 levels at most.
            if (depth > (uint64_t(1) << 40))
                return depth;
            // Volatile and read after the recursive call, so the frame has to keep it. Its zeros
            // leave the sum unchanged, and depth % 64 stays inside the array.
            volatile char pad[64] = {};
            return DescendWithChecks(runtime, depth + 1) + pad[depth % 64];
        }

        TEST_F(FamilySetUpTest, CheckStackAndBudgetStopsDeepAndLongWalks)
        {
            {
                runtime.SetStackSize(64 * 1024);
                EntryScope entry(&runtime);
                EXPECT_EQ(ErrorOf([&] { DescendWithChecks(&runtime, 0); }),
                          "RangeError: Maximum call stack size exceeded");
            }
            {
                EntryScope entry(&runtime);
                runtime.SetDeadline(0);  // long past
                // The loop makes InterruptBudget + 1 checks, so a passed deadline need not be
                // noticed on the first one. It surfaces as the C++ type Termination, not as an
                // error text read through ErrorOf.
                EXPECT_THROW(
                    for (int32_t i = 0; i <= Runtime::InterruptBudget; ++i) runtime.CheckStackAndBudget(),
                    Termination);
            }
        }
    }
    }
}
