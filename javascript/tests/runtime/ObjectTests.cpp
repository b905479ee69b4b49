/*
 * Drives Object directly, on a bare Runtime without any script: key order, shape sharing,
 * redefinition checks, prototype walks, receivers, exotic keys, spread copying, error objects,
 * cycle collection and the extension pointer. Small Object subclasses supply what a plain object
 * lacks: a callable body, a key answered by an override, and the proxy kind. The fixture owns the
 * Runtime and holds a reference to each key made through its helper, so tests can pass raw key
 * pointers about. Objects are held by CellRef, and letting those references go out of scope is how
 * the collection tests make garbage.
 */
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace javascript
{
    namespace object_tests
    {
    // A callable object whose behaviour is a test lambda.
    class TestFunction final : public Object
    {
    public:
        using Body = std::function<void(Value& out, const Value& thisValue, const Value* arguments, uint64_t count)>;
        TestFunction(Runtime* runtime, Body body) : Object(runtime, nullptr), m_body(std::move(body))
        {
            // The kind is stored apart from the IsCallable override, so both are given here and
            // code that consults either one sees a function.
            SetKind(ObjectKind::Function);
        }
        bool IsCallable() override { return true; }
        void Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count) override
        {
            // The result travels through out. A body that does not write it leaves the caller's
            // value in place.
            m_body(out, thisValue, arguments, count);
        }

    private:
        // The bodies often capture test locals by reference, so such a function must not be called
        // once those locals are gone.
        Body m_body;
    };

    // Answers the key "magic" itself, as exotic objects do.
    class MagicObject final : public Object
    {
    public:
        MagicObject(Runtime* runtime, PrimitiveString* magic) : Object(runtime, nullptr), m_magic(magic)
        {
            MarkExotic();
        }
        bool IsExoticKey(PrimitiveString* key) override { return key == m_magic; }
        // The magic property is computed here and not stored in the property table, so a lookup
        // that searched the table alone would miss it. Its one attribute is Enumerable, which
        // makes it read-only, and the assignment test depends on that.
        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override
        {
            if (key == m_magic)
            {
                out = PropertyDescriptor::Data(Value::Number(42), PropertyAttribute::Enumerable);
                return true;
            }
            // Other keys go to the base class, so ordinary properties still work on this object.
            return Object::GetOwnProperty(key, out);
        }

    private:
        // A borrowed pointer compared by address. It works because interning the same text gives
        // the same string, and the fixture's m_keys keeps that string alive.
        PrimitiveString* m_magic;
    };

    // Stands in for a Proxy only by its kind, for the prototype walks.
    class ProxyKindObject final : public Object
    {
    public:
        explicit ProxyKindObject(Runtime* runtime) : Object(runtime, nullptr) { SetKind(ObjectKind::Proxy); }
    };

    class ObjectTest : public ::testing::Test
    {
    protected:
        // Interns the name and stores a reference, so the returned raw pointer is good for the
        // rest of the test. When the vector grows, the references move but the strings do not, so
        // pointers handed out earlier stay valid.
        PrimitiveString* Key(const char* name)
        {
            m_keys.push_back(runtime.Intern(core::StringView(name)));
            return m_keys.back().Get();
        }
        // Without an argument the prototype is null, so a lookup finds nothing but what the test
        // itself put on the object.
        CellRef NewObject(Object* prototype = nullptr) { return CellRef(Object::New(&runtime, prototype)); }
        // The result is borrowed from the reference. With a temporary, as in O(NewObject()), it
        // may be used just until the end of that full expression.
        static Object* O(const CellRef& ref) { return ref.As<Object>(); }
        // Returns the keys in the order the object reports them. A symbol gets an "@" in front, so
        // symbol s reads "@s" and cannot be mistaken for the string key "s".
        std::vector<std::string> KeysOf(Object* object)
        {
            StringArray keys;
            object->OwnPropertyKeys(keys);
            std::vector<std::string> names;
            for (const StringRef& key : keys)
                names.push_back((key->IsSymbol() ? "@" : "") + std::string(key->ToUtf8().Data()));
            return names;
        }

        // Declared before m_keys on purpose: members are destroyed in reverse, so the key
        // references are released while the runtime that interned them still exists.
        Runtime runtime;
        std::vector<StringRef> m_keys;
    };

    // The order is index keys ascending, then string keys as inserted, then symbols. Inserting 10,
    // 2, b, s, a therefore has to list 2, 10, b, a, @s.
    TEST_F(ObjectTest, OwnKeysOrder)
    {
        CellRef object = NewObject();
        StringRef symbol = PrimitiveString::NewSymbol(u"s", 1, true);
        O(object)->Set(Key("10"), Value::Number(1));
        O(object)->Set(Key("2"), Value::Number(2));
        O(object)->Set(Key("b"), Value::Number(3));
        O(object)->Set(symbol.Get(), Value::Number(4));
        O(object)->Set(Key("a"), Value::Number(5));
        EXPECT_EQ(KeysOf(O(object)), (std::vector<std::string>{"2", "10", "b", "a", "@s"}));
        EXPECT_TRUE(O(object)->MayHaveIndexedProperties());
        // Removing both index keys leaves none, yet the answer stays true. It is a "may": callers
        // can rely on false, while true still calls for a real lookup.
        O(object)->Delete(Key("2"));
        O(object)->Delete(Key("10"));
        EXPECT_TRUE(O(object)->MayHaveIndexedProperties());  // never cleared

        // Many index keys sort by value, not by text.
        CellRef many = NewObject();
        // As text, 100 would come before 11 and 20 before 3. 4294967294 is 2^32 - 2, the largest
        // array index in the language; a signed 32-bit comparison would read it as -2 and put it
        // first.
        for (uint32_t i : {5u, 100u, 3u, 4294967294u, 0u, 20u, 7u, 1000u, 9u, 11u})
            O(many)->DefineIndex(i, Value::Number(i));
        EXPECT_EQ(KeysOf(O(many)), (std::vector<std::string>{"0", "3", "5", "7", "9", "11", "20", "100", "1000",
                                                             "4294967294"}));
    }

    TEST_F(ObjectTest, DeletionKeepsOrderAndLookups)
    {
        CellRef object = NewObject();
        // Nine properties, p0 to p8, each holding its own number, so a value that ends up under
        // the wrong key after the deletion is noticed.
        for (int i = 0; i < 9; ++i)
            O(object)->Set(Key(("p" + std::to_string(i)).c_str()), Value::Number(i));
        EXPECT_EQ(O(object)->FindProperty(Key("p8")), 8);  // through the key index
        Shape* shared = O(object)->GetShape();
        EXPECT_TRUE(O(object)->Delete(Key("p2")));
        // A deletion cannot alter a shape that other objects may use, so the object moves to one
        // of its own.
        EXPECT_NE(O(object)->GetShape(), shared);
        EXPECT_TRUE(O(object)->GetShape()->IsUnshared());
        EXPECT_EQ(KeysOf(O(object)), (std::vector<std::string>{"p0", "p1", "p3", "p4", "p5", "p6", "p7", "p8"}));
        Value value;
        // The properties behind p2 close the gap in the key list, and the value of p8 must still
        // be found under its key.
        O(object)->Get(value, Key("p8"));
        EXPECT_EQ(value.AsNumber(), 8);
        EXPECT_EQ(O(object)->FindProperty(Key("p2")), -1);
        // Deleting a key that is not there counts as success, as the language's delete does; false
        // is for a property that refuses to go.
        EXPECT_TRUE(O(object)->Delete(Key("absent")));
    }

    TEST_F(ObjectTest, ShapesFollowAttributeChanges)
    {
        CellRef a = NewObject();
        CellRef b = NewObject();
        // Same keys, same order and same attributes from the same root, so both objects must
        // arrive at one shape.
        for (Object* o : {O(a), O(b)})
        {
            o->Set(Key("x"), Value::Number(1));
            o->Set(Key("y"), Value::Number(2));
        }
        EXPECT_EQ(O(a)->GetShape(), O(b)->GetShape());

        // A descriptor's has flags tell which fields are present. Fields without their flag leave
        // the existing attribute alone, so this one changes the value of x and nothing else.
        // Values are not part of the shape, hence the same pointer afterwards.
        PropertyDescriptor valueOnly;
        valueOnly.value = Value::Number(5);
        valueOnly.hasValue = true;
        Shape* before = O(a)->GetShape();
        EXPECT_TRUE(O(a)->DefineOwnProperty(Key("x"), valueOnly));
        EXPECT_EQ(O(a)->GetShape(), before);

        // An attribute does belong to the shape. Hiding x in place would hide it on b as well, so
        // a has to leave the shared shape first.
        PropertyDescriptor hide;
        hide.enumerable = false;
        hide.hasEnumerable = true;
        EXPECT_TRUE(O(a)->DefineOwnProperty(Key("x"), hide));
        Shape* unshared = O(a)->GetShape();
        EXPECT_TRUE(unshared->IsUnshared());
        EXPECT_EQ(O(b)->GetShape(), before);  // the other object keeps the shared shape
        // Once a shape is unshared, further changes happen in place and the pointer stays the
        // same. The version, one higher after each such change, is then how a holder of the
        // pointer can tell that what it remembers is stale.
        const uint64_t version = unshared->Version();
        PropertyDescriptor lock;
        lock.configurable = false;
        lock.hasConfigurable = true;
        EXPECT_TRUE(O(a)->DefineOwnProperty(Key("y"), lock));
        EXPECT_EQ(O(a)->GetShape(), unshared);
        EXPECT_EQ(unshared->Version(), version + 1);

        // Different roots never share.
        CellRef exotic(runtime.GetHeap().NewCell<MagicObject>(&runtime, Key("magic")));
        // The root for exotic objects is looked up by C++ type, so a MagicObject starts from a
        // different shape than a plain object even though both are empty.
        EXPECT_EQ(O(exotic)->GetShape(), runtime.ExoticRootShape(typeid(MagicObject)));
        EXPECT_NE(O(NewObject())->GetShape(), O(exotic)->GetShape());
    }

    // Both properties have no attributes at all, so they are neither writable nor configurable.
    // Redefining them may succeed only when it changes nothing.
    TEST_F(ObjectTest, FrozenPropertiesValidateRedefinition)
    {
        CellRef object = NewObject();
        O(object)->SetOwnProperty(Key("nan"), PropertyDescriptor::Data(Value::Number(NAN), 0));
        O(object)->SetOwnProperty(Key("zero"), PropertyDescriptor::Data(Value::Number(-0.0), 0));
        // "No change" means the language's SameValue, not the C++ ==. NaN is accepted over NaN
        // although NAN == NAN is false, and 0.0 is refused over -0.0 although the two compare
        // equal. The last row carries no value and asks for writable alone, which a
        // non-configurable property must refuse.
        const struct
        {
            const char* key;
            bool hasValue;
            double value;
            bool makeWritable;
            bool accepted;
        } cases[] = {
            {"nan", true, NAN, false, true},
            {"zero", true, -0.0, false, true},
            {"zero", true, 0.0, false, false},
            {"nan", false, 0, true, false},
        };
        for (const auto& c : cases)
        {
            // Only the fields a row asks for get their has flag, so a refusal can be traced to
            // that field.
            PropertyDescriptor d;
            if (c.hasValue)
            {
                d.value = Value::Number(c.value);
                d.hasValue = true;
            }
            if (c.makeWritable)
            {
                d.writable = true;
                d.hasWritable = true;
            }
            EXPECT_EQ(O(object)->DefineOwnProperty(Key(c.key), d), c.accepted) << c.key;
        }
        // Turning a data property into an accessor needs configurable, even when getter and setter
        // are both undefined.
        PropertyDescriptor becomeAccessor = PropertyDescriptor::Accessor(Value(), Value(), 0);
        EXPECT_FALSE(O(object)->DefineOwnProperty(Key("zero"), becomeAccessor));
        // From here on new keys are refused by definition and by assignment alike. The delete that
        // follows fails for another reason: zero is not configurable.
        O(object)->PreventExtensions();
        EXPECT_FALSE(O(object)->DefineOwnProperty(Key("new"), PropertyDescriptor::Data(Value(), 7)));
        EXPECT_FALSE(O(object)->Set(Key("new"), Value::Number(1)));
        EXPECT_FALSE(O(object)->Delete(Key("zero")));

        // A configurable data property becomes an accessor keeping its other attributes.
        CellRef other = NewObject();
        O(other)->Set(Key("p"), Value::Number(1));
        // The has flag of the getter is enough to make this an accessor descriptor; the getter
        // itself stays undefined. Enumerable and configurable are absent from it, so the ones p
        // got from the assignment must survive the conversion.
        PropertyDescriptor toAccessor;
        toAccessor.hasGetter = true;
        EXPECT_TRUE(O(other)->DefineOwnProperty(Key("p"), toAccessor));
        PropertyDescriptor now;
        ASSERT_TRUE(O(other)->GetOwnProperty(Key("p"), now));
        EXPECT_TRUE(now.IsAccessor());
        EXPECT_TRUE(now.enumerable);
        EXPECT_TRUE(now.configurable);
    }

    TEST_F(ObjectTest, PrototypeChains)
    {
        CellRef a = NewObject();
        CellRef b = NewObject(O(a));
        CellRef c = NewObject(O(b));
        // The walk from c goes c, b, a and meets the object being changed, so the request is
        // refused.
        EXPECT_FALSE(O(a)->SetPrototypeOf(O(c)));  // would close a cycle
        EXPECT_TRUE(O(a)->SetPrototypeOf(nullptr));
        // The chain is now proxy, c, b, a. Giving a the proxy as prototype does close a loop, but
        // the language ends its cycle check at a proxy, because a proxy's prototype can be decided
        // by its handler.
        CellRef proxy(runtime.GetHeap().NewCell<ProxyKindObject>(&runtime));
        O(proxy)->SetPrototypeOf(O(c));
        EXPECT_TRUE(O(a)->SetPrototypeOf(O(proxy)));  // the walk stops at the proxy
        CellRef locked = NewObject();
        O(locked)->SetImmutablePrototype();
        EXPECT_FALSE(O(locked)->SetPrototypeOf(O(a)));
        EXPECT_TRUE(O(locked)->SetPrototypeOf(nullptr));  // the same prototype is no change
        // A non-extensible object also has a fixed prototype. The prototype of b is a, so null
        // would be a real change and is refused.
        O(b)->PreventExtensions();
        EXPECT_FALSE(O(b)->SetPrototypeOf(nullptr));
    }

    TEST_F(ObjectTest, AssignmentThroughPrototypesAndReceivers)
    {
        CellRef base = NewObject();
        // Enumerable but not writable. An inherited property like this blocks assignment on
        // objects further down the chain.
        O(base)->SetOwnProperty(Key("fixed"), PropertyDescriptor::Data(Value::Number(1), PropertyAttribute::Enumerable));
        std::vector<std::pair<uint64_t, double>> calls;
        Object* receiverSeen = nullptr;
        // Records what an assignment hands to a setter: the this value, the argument count and the
        // first argument. It reads args[0] without looking at count, so it must be called with at
        // least one argument.
        CellRef setter(runtime.GetHeap().NewCell<TestFunction>(
            &runtime, [&](Value&, const Value& thisValue, const Value* args, uint64_t count) {
                receiverSeen = static_cast<Object*>(thisValue.AsCell());
                calls.emplace_back(count, args[0].AsNumber());
            }));
        // Returns true when it was given a cell as this, so the read further down shows that the
        // getter ran and had a receiver.
        CellRef getter(runtime.GetHeap().NewCell<TestFunction>(
            &runtime, [&](Value& out, const Value& thisValue, const Value*, uint64_t) {
                out = Value::Boolean(thisValue.AsCell() != nullptr);
            }));
        O(base)->DefineAccessorProperty(Key("both"), O(getter), O(setter), PropertyAttribute::Configurable);
        O(base)->DefineAccessorProperty(Key("readOnly"), O(getter), nullptr, PropertyAttribute::Configurable);
        O(base)->Set(Key("plain"), Value::Number(3));
        CellRef child = NewObject(O(base));

        // The refusal must come without a side effect: no shadowing property may appear on child.
        EXPECT_FALSE(O(child)->Set(Key("fixed"), Value::Number(2)));
        EXPECT_EQ(O(child)->FindProperty(Key("fixed")), -1);
        // The setter is found on base but must run with child as this, exactly once and with one
        // argument, hence the single entry {1, 9}.
        EXPECT_TRUE(O(child)->Set(Key("both"), Value::Number(9)));
        EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, double>>{{1, 9}}));
        EXPECT_EQ(receiverSeen, O(child));
        // An accessor without a setter refuses the assignment; it is not shadowed by a data
        // property.
        EXPECT_FALSE(O(child)->Set(Key("readOnly"), Value::Number(1)));
        Value got;
        O(child)->Get(got, Key("both"));
        EXPECT_TRUE(got.AsBoolean());
        // An inherited writable property is shadowed, not changed.
        EXPECT_TRUE(O(child)->Set(Key("plain"), Value::Number(4)));
        O(base)->Get(got, Key("plain"));
        EXPECT_EQ(got.AsNumber(), 3);
        O(child)->Get(got, Key("plain"));
        EXPECT_EQ(got.AsNumber(), 4);

        // Another receiver gets the property; the starting object stays as it was.
        CellRef start = NewObject();
        CellRef receiver = NewObject();
        Value receiverValue = Value::FromCell(O(receiver));
        // The lookup begins at start, finds nothing there and has no prototype to go on to, so the
        // property is created on the receiver, with default attributes as for any plain
        // assignment.
        EXPECT_TRUE(O(start)->Set(Key("r"), Value::Number(7), receiverValue));
        EXPECT_EQ(O(start)->FindProperty(Key("r")), -1);
        PropertyDescriptor onReceiver;
        ASSERT_TRUE(O(receiver)->GetOwnProperty(Key("r"), onReceiver));
        EXPECT_EQ(onReceiver.AttributeBits(), PropertyAttribute::Default);
        // A number cannot hold the new property, so the result is false and not an exception.
        EXPECT_FALSE(O(start)->Set(Key("r"), Value::Number(7), Value::Number(1)));  // no object receiver
    }

    TEST_F(ObjectTest, ExoticKeysAnswerThroughGetOwnProperty)
    {
        CellRef magic(runtime.GetHeap().NewCell<MagicObject>(&runtime, Key("magic")));
        CellRef child = NewObject(O(magic));
        Value value;
        // The walk up the prototypes has to ask the magic object through its override, since a
        // search of its table would find nothing and go on to the null prototype.
        O(child)->Get(value, Key("magic"));
        EXPECT_EQ(value.AsNumber(), 42);
        EXPECT_TRUE(O(child)->HasProperty(Key("magic")));
        EXPECT_FALSE(O(child)->Set(Key("magic"), Value::Number(1)));  // read-only exotic data
        EXPECT_TRUE(O(magic)->HasOwnProperty(Key("magic")));
        EXPECT_FALSE(O(magic)->HasOwnProperty(Key("other")));
    }

    // The fast path handles simple sources and returns false for the rest, so a caller needs a
    // general copy to fall back on.
    TEST_F(ObjectTest, SpreadFastPath)
    {
        CellRef source = NewObject();
        O(source)->Set(Key("a"), Value::Number(1));
        O(source)->Set(Key("skip"), Value::Number(2));
        // Not enumerable, so it must not be copied. Together with the excluded key this leaves a
        // as the one property that moves.
        O(source)->SetOwnProperty(Key("hidden"), PropertyDescriptor::Data(Value::Number(3), PropertyAttribute::Writable));
        CellRef target = NewObject();
        // The target already has a, but not enumerable. Copying defines the property anew instead
        // of assigning to it, so afterwards it holds 1 and has the default attributes; an
        // assignment would have kept it hidden.
        O(target)->SetOwnProperty(Key("a"), PropertyDescriptor::Data(Value::Number(0), PropertyAttribute::Writable |
                                                                                          PropertyAttribute::Configurable));
        core::Array<PrimitiveString*> excluded{Key("skip")};
        ASSERT_TRUE(O(target)->CopyDataPropertiesFast(O(source), &excluded));
        EXPECT_EQ(KeysOf(O(target)), (std::vector<std::string>{"a"}));
        PropertyDescriptor a;
        O(target)->GetOwnProperty(Key("a"), a);
        EXPECT_EQ(a.value.AsNumber(), 1);
        EXPECT_EQ(a.AttributeBits(), PropertyAttribute::Default);

        CellRef getter(runtime.GetHeap().NewCell<TestFunction>(&runtime, [](Value&, const Value&, const Value*, uint64_t) {}));
        StringRef symbol = PrimitiveString::NewSymbol(nullptr, 0, false);
        // Each entry gives a fresh object one property that the fast path does not take: an
        // accessor, whose getter would have to run, a symbol key, or an index key.
        const std::function<void(Object*)> refusals[] = {
            [&](Object* o) { o->DefineAccessorProperty(Key("g"), O(getter), nullptr, 7); },
            [&](Object* o) { o->Set(symbol.Get(), Value()); },
            [&](Object* o) { o->Set(Key("0"), Value()); },
        };
        for (const auto& make : refusals)
        {
            CellRef odd = NewObject();
            make(O(odd));
            EXPECT_FALSE(O(NewObject())->CopyDataPropertiesFast(O(odd), nullptr));
        }
        // At this point target holds one plain property, which would be accepted in another
        // source. The refusal comes from source and target being the same object.
        EXPECT_FALSE(O(target)->CopyDataPropertiesFast(O(target), nullptr));
    }

    // The function name in the text is taken from an own "name" property when that is a data
    // property holding a string. A number is not converted and an accessor is not consulted; both
    // give a function without a name.
    TEST_F(ObjectTest, SourceTextAndClassName)
    {
        const struct
        {
            std::function<void(Object*)> name;
            const char* text;
        } cases[] = {
            {[&](Object* o) { o->DefineDataProperty(core::StringView("name"), Value(runtime.Intern(core::StringView("push"))), 0); },
             "function push() { [native code] }"},
            {[&](Object* o) { o->DefineDataProperty(core::StringView("name"), Value::Number(3), 0); },
             "function () { [native code] }"},
            {[&](Object* o) { o->DefineAccessorPropertyByName(core::StringView("name"), nullptr, nullptr, 0); },
             "function () { [native code] }"},
        };
        for (const auto& c : cases)
        {
            CellRef object = NewObject();
            c.name(O(object));
            core::String text;
            O(object)->SourceText(text);
            EXPECT_EQ(text, core::String(c.text));
        }
        EXPECT_EQ(O(NewObject())->ClassName(), core::StringView("Object"));
    }

    TEST_F(ObjectTest, CallingAPlainObjectThrowsATypeError)
    {
        CellRef object = NewObject();
        Value out;
        try
        {
            O(object)->Call(out, Value(), nullptr, 0);
            // Without this the test would pass when nothing is thrown, because the checks are all
            // inside the handler.
            FAIL() << "no exception";
        }
        catch (const ThrownValue& thrown)
        {
            // Must hold before the cast below, which does not check anything itself.
            ASSERT_TRUE(thrown.GetValue().IsObject());
            Object* error = static_cast<Object*>(thrown.GetValue().AsCell());
            EXPECT_EQ(error->Kind(), ObjectKind::Error);
            Value message, stack;
            error->Get(message, runtime.WellKnownName(WellKnown::Message));
            // Nothing is running on behalf of a script, so the expected stack text is the error's
            // name and message with no frames after them.
            error->Get(stack, runtime.WellKnownName(WellKnown::Stack));
            EXPECT_EQ(message.AsString()->ToUtf8(), core::String("The object is not a function"));
            EXPECT_EQ(stack.AsString()->ToUtf8(), core::String("TypeError: The object is not a function"));
            // As on the language's own errors, message is writable and configurable but does not
            // show up in enumeration.
            PropertyDescriptor d;
            error->GetOwnProperty(runtime.WellKnownName(WellKnown::Message), d);
            EXPECT_EQ(d.AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);
        }
        EXPECT_THROW(O(object)->Construct(out, nullptr, 0, O(object)), ThrownValue);
    }

    TEST_F(ObjectTest, CyclesThroughPropertiesAreCollected)
    {
        {
            // The loop runs through two kinds of link: a holds b in a property, and b holds a as
            // its prototype. When the scope ends, these are the only references left to either.
            CellRef a = NewObject();
            CellRef b = NewObject(O(a));
            O(a)->Set(Key("peer"), Value::FromCell(O(b)));
        }
        // This object also refers to itself, but kept still holds it from outside, so the
        // collector must count the first two and leave this one intact.
        CellRef kept = NewObject();
        O(kept)->Set(Key("self"), Value::FromCell(O(kept)));
        EXPECT_EQ(runtime.GetHeap().CollectCycles(), 2u);
        Value self;
        O(kept)->Get(self, Key("self"));
        EXPECT_EQ(self.AsCell(), kept.Get());
    }

    // The extension shares its word with the side record: whatever first
    // needs the record, and whether the extension came before or after it,
    // the extension reads back, what needed the record still works, a clear
    // (as the cycle collector does to garbage) keeps the extension, and a
    // cycle through such objects is still collected.
    TEST_F(ObjectTest, TheExtensionSurvivesTheSideRecordComingAndGoing)
    {
        // Only the addresses matter: the tags are two distinct non-null pointers. Being static,
        // they outlive every object that points at them.
        static uint8_t firstTag = 0;
        static uint8_t secondTag = 0;
        struct Case
        {
            const char* what;
            // Runs on a new object, again on the same object after a Clear, and on both members of
            // the garbage cycle, so it must not depend on anything left over from an earlier run.
            std::function<void(Object*)> makeSideRecord;
            std::function<void(Object*)> checkWhatNeededIt;
        };
        const Case cases[] = {
            {"an accessor with a setter",
             [this](Object* object) {
                 // A plain object is enough, since the setter is stored and never called. The
                 // local reference ends with the lambda, so the accessor itself has to keep the
                 // setter alive.
                 CellRef setter(Object::New(&runtime, nullptr));
                 object->DefineAccessorProperty(Key("p"), nullptr, O(setter), PropertyAttribute::Configurable);
             },
             [this](Object* object) {
                 PropertyDescriptor descriptor;
                 ASSERT_TRUE(object->GetOwnProperty(Key("p"), descriptor));
                 EXPECT_TRUE(descriptor.setter.IsObject());
             }},
            {"a private element",
             [](Object* object) {
                 // The symbol is new on each run. Private elements are kept apart from properties,
                 // which is why the check expects a property count of zero.
                 PrivateElement element;
                 element.key = PrimitiveString::NewSymbol(u"#x", 2, true);
                 element.value = Value::Number(7);
                 ASSERT_TRUE(object->AddPrivateElement(element));
             },
             [](Object* object) { EXPECT_EQ(object->PropertyCount(), 0u); }},
            {"a table large enough for a key index",
             [this](Object* object) {
                 // Forty keys are added and found, then k3 is removed, leaving 39. The check reads
                 // k39, the last key, whose value must still be found after the deletion.
                 for (int i = 0; i < 40; ++i)
                     object->Set(Key(("k" + std::to_string(i)).c_str()), Value::Number(i));
                 for (int i = 0; i < 40; ++i)
                     EXPECT_GE(object->FindProperty(Key(("k" + std::to_string(i)).c_str())), 0);
                 EXPECT_TRUE(object->Delete(Key("k3")));
             },
             [this](Object* object) {
                 EXPECT_EQ(object->PropertyCount(), 39u);
                 EXPECT_LT(object->FindProperty(Key("k3")), 0);
                 Value value;
                 object->Get(value, Key("k39"));
                 EXPECT_EQ(value.AsNumber(), 39);
             }},
        };
        // Each way of needing the record runs in both orders, since the extension is either moved
        // when the record appears or stored after it already exists.
        for (const Case& c : cases)
            for (bool extensionFirst : {true, false})
            {
                SCOPED_TRACE(std::string(c.what) + (extensionFirst ? ", extension first" : ", extension after"));
                CellRef object = NewObject();
                EXPECT_EQ(O(object)->Extension(), nullptr);
                if (extensionFirst)
                    O(object)->SetExtension(&firstTag);
                c.makeSideRecord(O(object));
                if (!extensionFirst)
                {
                    // Creating the record must not make up an extension where none was set.
                    EXPECT_EQ(O(object)->Extension(), nullptr);
                    O(object)->SetExtension(&firstTag);
                }
                EXPECT_EQ(O(object)->Extension(), &firstTag);
                c.checkWhatNeededIt(O(object));
                // Replacing the pointer while the record exists must reach the place that
                // Extension reads from.
                O(object)->SetExtension(&secondTag);
                EXPECT_EQ(O(object)->Extension(), &secondTag);
                // Clear drops the properties but not the extension. The record is then needed a
                // second time, and the pointer has to survive that change as well.
                O(object)->Clear();
                EXPECT_EQ(O(object)->Extension(), &secondTag);
                EXPECT_EQ(O(object)->PropertyCount(), 0u);
                c.makeSideRecord(O(object));
                EXPECT_EQ(O(object)->Extension(), &secondTag);
                O(object)->SetExtension(nullptr);
                EXPECT_EQ(O(object)->Extension(), nullptr);

                // Taken while object is still alive, so the difference below counts just the cells
                // made in the inner scope.
                const uint64_t cellsBefore = runtime.GetHeap().CellCount();
                {
                    CellRef a = NewObject();
                    CellRef b = NewObject(O(a));
                    O(a)->SetExtension(&firstTag);
                    c.makeSideRecord(O(a));
                    c.makeSideRecord(O(b));
                    O(a)->Set(Key("peer"), Value::FromCell(O(b)));
                }
                // The number depends on the case: the accessor case leaves a, b and a setter for
                // each, the others no setters. It is therefore measured, and the lower bound
                // confirms that the cycle outlived its references and was left for the collector.
                const uint64_t garbage = runtime.GetHeap().CellCount() - cellsBefore;
                EXPECT_GE(garbage, 2u);
                EXPECT_EQ(runtime.GetHeap().CollectCycles(), garbage);
                EXPECT_EQ(runtime.GetHeap().CellCount(), cellsBefore);
            }
    }

    TEST_F(ObjectTest, PrivateElements)
    {
        CellRef object = NewObject();
        StringRef name = PrimitiveString::NewSymbol(u"#x", 2, true);
        PrivateElement element;
        element.key = name;
        element.value = Value::Number(1);
        EXPECT_TRUE(O(object)->AddPrivateElement(element));
        // A second element under the same key is refused and not treated as an update, so the
        // first value is the one read back.
        EXPECT_FALSE(O(object)->AddPrivateElement(element));
        ASSERT_NE(O(object)->FindPrivateElement(name.Get()), nullptr);
        EXPECT_EQ(O(object)->FindPrivateElement(name.Get())->value.AsNumber(), 1);
    }
    }
}
