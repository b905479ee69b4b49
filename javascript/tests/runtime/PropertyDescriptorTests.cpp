/*
 * Checks the translation between script objects and PropertyDescriptor in both directions, then
 * the operations that rely on it: defining several properties at once, sealing and freezing. Much
 * of what is tested is order, which scripts can observe, so proxies with logging handlers record
 * which fields are probed and read. Failures are compared as the error's text, because both the
 * kind of error and which of several problems is reported first are part of the expected
 * behaviour.
 */
#include "javascript/builtins/PropertyDescriptors.h"

#include "javascript/builtins/ProxyConstructor.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace property_descriptor_tests
    {
    using javascript::testing::KeysOf;
    // The realm is a base class, so its helpers are called without a prefix, and gtest builds a
    // new fixture, and with it a new realm, for every test.
    class PropertyDescriptorTest : public ::testing::Test, public testing::TestRealm
    {
    protected:

        // An object with the named fields; "fn" stands for a function.
        Value Describe(std::initializer_list<std::pair<const char*, const char*>> fields)
        {
            // The fields are added in the order given, which lets a test show that the conversion
            // follows its own order and not the object's.
            CellRef object = NewObject();
            for (const auto& [name, what] : fields)
            {
                const std::string kind = what;
                // A word not matched below, such as "undefined", leaves this default value. The
                // field is then present but undefined, which is not the same as leaving it out.
                Value value;
                if (kind == "fn")
                    value = Value::FromCell(Function([](const CallContext&) { return Value(); }).Get());
                else if (kind == "1")
                    value = Value::Number(1);
                else if (kind == "true")
                    value = Value::Boolean(true);
                Put(object.As<Object>(), name, value);
            }
            // The cast does the work of std::move: the local gives its reference to the returned
            // Value.
            return Value(static_cast<CellRef&&>(object));
        }
    };

    TEST_F(PropertyDescriptorTest, ObjectsBecomeDescriptorsWithTheirChecks)
    {
        struct Case
        {
            const char* name;
            Value object;
            const char* error;
            bool accessor;
            bool data;
        };
        // Presence decides the kind, not the value: a getter field that is undefined still makes
        // an accessor, while an empty object is neither accessor nor data. In the row that has a
        // bad setter and a bad getter, the getter is reported although the setter was added first.
        const Case cases[] = {
            {"empty", Describe({}), "", false, false},
            {"getter undefined", Describe({{"get", "undefined"}}), "", true, false},
            {"value and flags", Describe({{"value", "1"}, {"writable", "true"}, {"enumerable", "1"}}), "", false, true},
            {"getter not callable", Describe({{"get", "1"}}), "TypeError: A getter must be a function", false, false},
            {"setter not callable", Describe({{"set", "1"}}), "TypeError: A setter must be a function", false, false},
            {"getter and value", Describe({{"get", "fn"}, {"value", "1"}}),
             "TypeError: A property cannot have both accessors and a value or writability", false, false},
            {"getter tested first", Describe({{"set", "1"}, {"get", "1"}}), "TypeError: A getter must be a function",
             false, false},
            {"not an object", Value::Number(1), "TypeError: A property description must be an object", false, false},
        };
        for (const Case& c : cases)
        {
            PropertyDescriptor descriptor;
            EXPECT_EQ(ErrorOf([&] { descriptor = ToPropertyDescriptor(&runtime, c.object); }), c.error) << c.name;
            // When an error is expected the conversion threw before the assignment, so there is no
            // result to inspect.
            if (*c.error != 0)
                continue;
            EXPECT_EQ(descriptor.IsAccessor(), c.accessor) << c.name;
            EXPECT_EQ(descriptor.IsData(), c.data) << c.name;
        }
        // The number 1 given for enumerable becomes true. Fields missing from the object must stay
        // marked as absent, not be recorded as false, because a later redefinition leaves absent
        // attributes unchanged.
        PropertyDescriptor flags = ToPropertyDescriptor(&runtime, Describe({{"value", "1"}, {"enumerable", "1"}}));
        EXPECT_TRUE(flags.hasEnumerable && flags.enumerable);
        EXPECT_FALSE(flags.hasWritable || flags.hasConfigurable || flags.hasGetter);
        EXPECT_EQ(flags.value.AsNumber(), 1);
    }

    TEST_F(PropertyDescriptorTest, AProxySeesEachProbeBeforeItsRead)
    {
        std::vector<std::string> log;
        CellRef handler = NewObject();
        // A proxy trap receives the target first and the key second, hence Argument(1). Only value
        // and enumerable are said to exist, so only those two may be read afterwards.
        Put(handler.As<Object>(), "has", Value::FromCell(Function([&](const CallContext& context) {
                                                          const std::string key = context.Argument(1)->AsString()->ToUtf8().Data();
                                                          log.push_back("has " + key);
                                                          return Value::Boolean(key == "value" || key == "enumerable");
                                                      }).Get()));
        Put(handler.As<Object>(), "get", Value::FromCell(Function([&](const CallContext& context) {
                                                          log.push_back("get " + std::string(context.Argument(1)->AsString()->ToUtf8().Data()));
                                                          return Value::Boolean(true);
                                                      }).Get()));
        CellRef proxy = ProxyCreate(&runtime, Value(NewObject()), Value::FromCell(handler.Get()));
        // The descriptor is dropped; the log filled by the traps is the result that counts.
        ToPropertyDescriptor(&runtime, Value::FromCell(proxy.Get()));
        // Each probe is followed at once by its read, if there is one. Probing all the fields
        // first and reading later would give the same descriptor but a different log.
        EXPECT_EQ(log, (std::vector<std::string>{"has enumerable", "get enumerable", "has configurable", "has value",
                                                 "get value", "has writable", "has get", "has set"}));
    }

    TEST_F(PropertyDescriptorTest, DescriptorObjectsListTheirFieldsInOrder)
    {
        Value data = FromPropertyDescriptor(&runtime, PropertyDescriptor::Data(Value::Number(1), 5));
        EXPECT_EQ(KeysOf(static_cast<Object*>(data.AsCell())),
                  (std::vector<std::string>{"value", "writable", "enumerable", "configurable"}));
        EXPECT_EQ(static_cast<Object*>(data.AsCell())->Prototype(), Fixed(FixedIntrinsic::ObjectPrototype));
        // A complete descriptor writes out every attribute, so one that is off appears as false
        // and is not left out.
        EXPECT_FALSE(Read(static_cast<Object*>(data.AsCell()), "enumerable").AsBoolean());
        // Getter and setter are both undefined here, yet both must be listed.
        Value accessor = FromPropertyDescriptor(&runtime, PropertyDescriptor::Accessor(Value(), Value(), 0));
        EXPECT_EQ(KeysOf(static_cast<Object*>(accessor.AsCell())),
                  (std::vector<std::string>{"get", "set", "enumerable", "configurable"}));
        // Only the present fields.
        PropertyDescriptor partial;
        // The flag alone makes the field appear; no other field is marked present, so the object
        // must have exactly one key.
        partial.hasConfigurable = true;
        Value one = FromPropertyDescriptor(&runtime, partial);
        EXPECT_EQ(KeysOf(static_cast<Object*>(one.AsCell())), (std::vector<std::string>{"configurable"}));
    }

    // The work has two phases: all descriptors are converted first, and definitions follow. The
    // bad getter under b is met in the first phase, so not even the valid a reaches the target.
    TEST_F(PropertyDescriptorTest, DefinePropertiesReadsEveryDescriptorBeforeDefiningAny)
    {
        CellRef target = NewObject();
        CellRef properties = NewObject();
        Put(properties.As<Object>(), "a", Describe({{"value", "1"}}));
        Put(properties.As<Object>(), "b", Describe({{"get", "1"}}));
        EXPECT_EQ(ErrorOf([&] { ObjectDefineProperties(&runtime, target.As<Object>(), Value::FromCell(properties.Get())); }),
                  "TypeError: A getter must be a function");
        EXPECT_TRUE(KeysOf(target.As<Object>()).empty());

        CellRef valid = NewObject();
        // Added before the string key, to show that symbol keys are included and still come after
        // the strings.
        valid.As<Object>()->DefineOwnProperty(runtime.WellKnownName(WellKnown::SymbolIterator),
                                              PropertyDescriptor::Data(Describe({{"value", "1"}}), 7));
        Put(valid.As<Object>(), "a", Describe({{"value", "1"}}));
        // The property holding this descriptor is not enumerable, so it is passed over and the
        // target gets no "hidden".
        Put(valid.As<Object>(), "hidden", Describe({{"value", "1"}}), PropertyAttribute::Writable);
        ObjectDefineProperties(&runtime, target.As<Object>(), Value::FromCell(valid.Get()));
        EXPECT_EQ(KeysOf(target.As<Object>()), (std::vector<std::string>{"a", "Symbol.iterator"}));

        // A refused definition names the key; the earlier ones stay.
        CellRef clash = NewObject();
        // The target's a was defined from a value alone, so its other attributes are off and it
        // can be neither changed nor reconfigured. Here c comes first and is defined, then a with
        // true in place of 1 is refused. The second phase does not undo what it has already done.
        Put(clash.As<Object>(), "c", Describe({{"value", "1"}}));
        Put(clash.As<Object>(), "a", Describe({{"value", "true"}}));
        EXPECT_EQ(ErrorOf([&] { ObjectDefineProperties(&runtime, target.As<Object>(), Value::FromCell(clash.Get())); }),
                  "TypeError: Cannot redefine property: a");
        EXPECT_EQ(KeysOf(target.As<Object>()), (std::vector<std::string>{"a", "c", "Symbol.iterator"}));
    }

    // The boolean selects the level: false is sealed, true is frozen. The object has one data
    // property and one accessor, because freezing treats them differently.
    TEST_F(PropertyDescriptorTest, SealingAndFreezing)
    {
        CellRef getter = Function([](const CallContext&) { return Value::Number(1); });
        CellRef object = NewObject();
        Put(object.As<Object>(), "x", Value::Number(1));
        object.As<Object>()->DefineOwnProperty(Key("y").Get(),
                                               PropertyDescriptor::Accessor(Value::FromCell(getter.Get()), Value(), 7));
        EXPECT_FALSE(TestIntegrityLevel(object.As<Object>(), false));
        ASSERT_TRUE(SetIntegrityLevel(&runtime, object.As<Object>(), false));
        EXPECT_TRUE(TestIntegrityLevel(object.As<Object>(), false));
        // Sealing removes configurable but leaves x writable, so the object is not yet frozen.
        EXPECT_FALSE(TestIntegrityLevel(object.As<Object>(), true));
        ASSERT_TRUE(SetIntegrityLevel(&runtime, object.As<Object>(), true));
        EXPECT_TRUE(TestIntegrityLevel(object.As<Object>(), true));
        // An accessor has no writable attribute to clear. Freezing must leave its getter in place
        // and not turn y into a data property.
        PropertyDescriptor y;
        ASSERT_TRUE(object.As<Object>()->GetOwnProperty(Key("y").Get(), y));
        EXPECT_EQ(y.getter.AsCell(), getter.Get());
        EXPECT_FALSE(y.configurable);

        // A proxy that refuses to become non-extensible is never asked for its keys.
        bool keysAsked = false;
        CellRef handler = NewObject();
        Put(handler.As<Object>(), "preventExtensions",
            Value::FromCell(Function([](const CallContext&) { return Value::Boolean(false); }).Get()));
        Put(handler.As<Object>(), "ownKeys", Value::FromCell(Function([&](const CallContext&) {
                                                              keysAsked = true;
                                                              return Value();
                                                          }).Get()));
        CellRef proxy = ProxyCreate(&runtime, Value(NewObject()), Value::FromCell(handler.Get()));
        // The refusal is reported as false and not thrown. It has to come before the keys are
        // requested, since a script can see each trap being called.
        EXPECT_FALSE(SetIntegrityLevel(&runtime, proxy.As<Object>(), true));
        EXPECT_FALSE(keysAsked);
    }
    }
}
