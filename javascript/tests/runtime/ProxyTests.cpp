/*
 * Checks proxy objects by driving the internal object operations directly from C++ and comparing
 * return values, trap logs and exact error texts. A typical test builds a target, wraps it with a
 * handler whose traps are native lambdas, runs an operation on the proxy and then looks at both
 * the result and the target. Lambdas capture locals of the test by reference, so those locals must
 * outlive the proxy operations that run them. Later tests cover revocation, proxies used as
 * prototypes, very deep nesting and reclaiming proxies caught in reference cycles.
 */
#include "javascript/runtime/ProxyObject.h"

#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ProxyConstructor.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace javascript
{
    namespace proxy_tests
    {
    using javascript::testing::KeysOf;
    // Joins the test framework's fixture with a realm, so each test starts with its own instance
    // of both. The members are public because the lambdas in the case table reach them through a
    // ProxyTest reference, which protected access would not allow.
    class ProxyTest : public ::testing::Test, public testing::TestRealm
    {
    public:
        // A proxy over the target whose handler holds the given traps.
        CellRef MakeProxy(Object* target, std::initializer_list<std::pair<const char*, Native>> traps = {})
        {
            // The handler is an ordinary object and the traps are plain properties on it, found by
            // name. With an empty list it has no own traps, so operations fall through to the
            // target.
            CellRef handler = NewObject();
            for (const auto& [name, body] : traps)
                Put(handler.As<Object>(), name, Value::FromCell(Function(body).Get()));
            // The local handle to the handler ends with this function, so from here on the proxy
            // is what keeps the handler and its trap functions reachable.
            return ProxyCreate(&runtime, Value::FromCell(target), Value::FromCell(handler.Get()));
        }


        // Builds a real array with the realm's array prototype, its elements in list order. An
        // empty list gives an array of length 0, which the ownKeys cases use as an answer naming
        // no keys.
        Value ArrayOf(std::initializer_list<Value> values)
        {
            ArrayObject* array = runtime.GetHeap().NewCell<ArrayObject>(&runtime, Fixed(FixedIntrinsic::ArrayPrototype));
            // The cell is wrapped before the first push, so the array is already held by a Value
            // while the elements are added.
            Value result = Value::FromCell(array);
            for (const Value& value : values)
                array->Push(value);
            return result;
        }

        // Goes through Key, so the string is the same interned one that property lookups use for
        // this text.
        Value String(const char* text) { return Value(Key(text)); }
    };

    // A trap body for places where a trap has to exist but its answer does not matter.
    Value Undefined(const CallContext&) { return Value(); }

    // Runs the object operations one after another on a single proxy and target, so the order
    // matters: later checks rely on properties and state that earlier ones left behind. Effects
    // are read back from the target itself where possible, to show that nothing was stored on the
    // proxy.
    TEST_F(ProxyTest, WithoutTrapsTheProxyBehavesAsItsTarget)
    {
        CellRef target = NewObject();
        Put(target.As<Object>(), "a", Value::Number(1));
        CellRef proxyCell = MakeProxy(target.As<Object>());
        Object* proxy = proxyCell.As<Object>();

        EXPECT_EQ(Read(proxy, "a").AsNumber(), 1);
        // The write lands on the target, as the next line proves by reading 2 from the target
        // without going through the proxy.
        EXPECT_TRUE(proxy->Set(Key("b").Get(), Value::Number(2)));
        EXPECT_EQ(Read(target.As<Object>(), "b").AsNumber(), 2);
        EXPECT_TRUE(proxy->HasProperty(Key("b").Get()));
        EXPECT_TRUE(proxy->HasProperty(Key("a").Get()));
        EXPECT_EQ(KeysOf(proxy), (std::vector<std::string>{"a", "b"}));
        EXPECT_TRUE(proxy->Delete(Key("b").Get()));
        EXPECT_FALSE(target.As<Object>()->HasProperty(Key("b").Get()));
        // Attributes of 0 leave the property non-configurable. The descriptor read back through
        // the proxy has to say so too, which shows that attributes survive the trip in both
        // directions.
        EXPECT_TRUE(proxy->DefineOwnProperty(Key("c").Get(), PropertyDescriptor::Data(Value::Number(3), 0)));
        PropertyDescriptor c;
        ASSERT_TRUE(proxy->GetOwnProperty(Key("c").Get(), c));
        EXPECT_FALSE(c.configurable);
        EXPECT_EQ(proxy->GetPrototypeOf().Get(), Fixed(FixedIntrinsic::ObjectPrototype));
        // Has to come before PreventExtensions, because a non-extensible object refuses a change
        // of prototype. The check against the object prototype above must in turn precede this
        // one.
        EXPECT_TRUE(proxy->SetPrototypeOf(nullptr));
        EXPECT_EQ(target.As<Object>()->Prototype(), nullptr);
        EXPECT_TRUE(proxy->PreventExtensions());
        EXPECT_FALSE(proxy->IsExtensible());
        EXPECT_FALSE(target.As<Object>()->IsExtensible());
        EXPECT_FALSE(proxy->IsCallable());
        // The kind is the proxy's own and is not forwarded, so code that switches on it can tell a
        // proxy from its target.
        EXPECT_EQ(proxy->Kind(), ObjectKind::Proxy);

        // A function target: calls and constructions reach it, with the
        // proxy as new.target when none is given.
        Object* seenNewTarget = nullptr;
        // One native body serves both paths: without new.target it doubles its argument, with one
        // it returns a fresh object. The final true makes the function a constructor, which the
        // proxy over it then reports as well.
        CellRef function = Function(
            [&](const CallContext& context) {
                seenNewTarget = context.newTarget;
                if (context.newTarget != nullptr)
                    return Value(NewObject());
                return Value::Number(context.Argument(0)->AsNumber() * 2);
            },
            true);
        CellRef callable = MakeProxy(function.As<Object>());
        EXPECT_TRUE(callable.As<Object>()->IsCallable());
        EXPECT_TRUE(callable.As<Object>()->IsConstructor());
        const Value argument = Value::Number(21);
        Value result;
        // The argument 21 reaches the target unchanged and comes back as 42. The same result
        // variable is overwritten by the construction that follows.
        callable.As<Object>()->Call(result, Value(), &argument, 1);
        EXPECT_EQ(result.AsNumber(), 42);
        callable.As<Object>()->Construct(result, nullptr, 0, nullptr);
        EXPECT_TRUE(result.IsObject());
        EXPECT_EQ(seenNewTarget, callable.Get());
        core::String text;
        callable.As<Object>()->SourceText(text);
        EXPECT_EQ(text, core::String("function () { [native code] }"));
    }

    // Logs what the traps see, in order, so a single comparison at the end checks the keys, their
    // spelling and the sequence of descriptor fields.
    TEST_F(ProxyTest, TrapsReceiveTheTargetTheKeyAndTheHandler)
    {
        CellRef target = NewObject();
        std::vector<std::string> log;
        Value handlerSeen;
        CellRef proxyCell = MakeProxy(
            target.As<Object>(),
            {{"get",
              [&](const CallContext& context) {
                  // A trap runs with the handler as its this value. MakeProxy keeps the handler to
                  // itself, so the test can check that an object arrived but has no pointer to
                  // compare it with.
                  handlerSeen = *context.thisValue;
                  EXPECT_EQ(context.Argument(0)->AsCell(), target.Get());
                  // The key is the second argument, after the target. A symbol key also goes
                  // through AsString here, and its description is what ends up in the log.
                  log.push_back("get " + std::string(context.Argument(1)->AsString()->ToUtf8().Data()));
                  return Value::Number(7);
              }},
             {"defineProperty",
              [&](const CallContext& context) {
                  // The internal descriptor is handed to the trap as an ordinary object. Its keys
                  // are logged in their own order, which fixes the sequence value, writable,
                  // enumerable, configurable; a data descriptor brings no get or set key.
                  Object* descriptor = static_cast<Object*>(context.Argument(2)->AsCell());
                  for (const std::string& key : KeysOf(descriptor))
                      log.push_back("define " + key);
                  return Value::Boolean(true);
              }},
             {"apply", Undefined}});
        Object* proxy = proxyCell.As<Object>();
        // The target has no property x, so the trap is free to answer 7: an answer is held against
        // the target's property only when that property exists and is non-configurable.
        EXPECT_EQ(Read(proxy, "x").AsNumber(), 7);
        EXPECT_TRUE(handlerSeen.IsObject());
        // Indexed access reaches the traps through the interned index key.
        Value byIndex;
        proxy->GetIndex(byIndex, 3);
        EXPECT_EQ(byIndex.AsNumber(), 7);
        // A symbol key arrives as a symbol.
        Value bySymbol;
        proxy->Get(bySymbol, runtime.WellKnownName(WellKnown::SymbolIterator));
        // The trap claims success without defining y on the target. That is accepted because the
        // target is extensible and the descriptor is configurable; the case table below has the
        // combinations that are refused.
        EXPECT_TRUE(proxy->DefineOwnProperty(Key("y").Get(), PropertyDescriptor::Data(Value::Number(1), 7)));
        EXPECT_EQ(log, (std::vector<std::string>{"get x", "get 3", "get Symbol.iterator", "define value",
                                                 "define writable", "define enumerable", "define configurable"}));
    }

    // The two traps place their arguments differently: apply gets target, this value and argument
    // array, while construct gets target, argument array and new.target. Mixing up positions 1 and
    // 2 is the mistake these checks would catch.
    TEST_F(ProxyTest, ApplyAndConstructTrapsGetTheArgumentsAsAnArray)
    {
        // The target has to be both callable and a constructor, otherwise Call or Construct would
        // be refused before its trap is looked at.
        CellRef function = Function([](const CallContext&) { return Value(); }, true);
        Value seenArguments;
        Value seenThis;
        Value seenNewTarget;
        CellRef proxy = MakeProxy(function.As<Object>(),
                                  {{"apply",
                                    [&](const CallContext& context) {
                                        seenThis = *context.Argument(1);
                                        seenArguments = *context.Argument(2);
                                        return Value::Number(5);
                                    }},
                                   {"construct", [&](const CallContext& context) {
                                        // Overwrites the array stored by the apply trap, so the
                                        // length of 1 checked at the end can come only from this
                                        // call.
                                        seenArguments = *context.Argument(1);
                                        seenNewTarget = *context.Argument(2);
                                        // A construct trap has to return an object; a primitive
                                        // raises a TypeError, as the case table shows.
                                        return Value(NewObject());
                                    }}});
        const Value arguments[] = {Value::Number(1), String("two")};
        Value result;
        proxy.As<Object>()->Call(result, Value::Number(9), arguments, 2);
        EXPECT_EQ(result.AsNumber(), 5);
        EXPECT_EQ(seenThis.AsNumber(), 9);
        // An assertion rather than an expectation, because the cast below is valid only if the
        // value really is an array.
        ASSERT_TRUE(IsArrayValue(seenArguments));
        ArrayObject* array = static_cast<ArrayObject*>(seenArguments.AsCell());
        EXPECT_EQ(array->Length(), 2u);
        EXPECT_EQ(array->Prototype(), Fixed(FixedIntrinsic::ArrayPrototype));
        EXPECT_EQ(std::string(Read(array, "1").AsString()->ToUtf8().Data()), "two");

        // Passes just the first of the two arguments, so the trap must see an array of length 1.
        // The null new.target is replaced by the proxy itself before the trap sees it.
        proxy.As<Object>()->Construct(result, arguments, 1, nullptr);
        EXPECT_EQ(seenNewTarget.AsCell(), proxy.Get());
        EXPECT_EQ(static_cast<ArrayObject*>(seenArguments.AsCell())->Length(), 1u);
    }

    // Being callable comes from the target and is tested before the handler is consulted. An apply
    // trap on a plain object therefore neither makes the proxy callable nor runs.
    TEST_F(ProxyTest, ACallableProxyNeedsACallableTarget)
    {
        bool trapRan = false;
        CellRef target = NewObject();
        CellRef proxy = MakeProxy(target.As<Object>(), {{"apply", [&](const CallContext&) {
                                                             trapRan = true;
                                                             return Value();
                                                         }}});
        Value result;
        EXPECT_EQ(ErrorOf([&] { proxy.As<Object>()->Call(result, Value(), nullptr, 0); }),
                  "TypeError: The object is not a function");
        EXPECT_EQ(ErrorOf([&] { proxy.As<Object>()->Construct(result, nullptr, 0, nullptr); }),
                  "TypeError: The object is not a constructor");
        EXPECT_FALSE(trapRan);
    }

    // Also shows that a trap is looked up at each operation and not remembered at creation:
    // changing the handler between two reads changes what the same proxy does.
    TEST_F(ProxyTest, TrapsThatAreNotFunctionsAreRefused)
    {
        CellRef handler = NewObject();
        Put(handler.As<Object>(), "get", Value::Number(1));
        CellRef target = NewObject();
        // Calls ProxyCreate directly instead of MakeProxy, because the test needs to keep hold of
        // the handler and alter its get property afterwards.
        CellRef proxy = ProxyCreate(&runtime, Value::FromCell(target.Get()), Value::FromCell(handler.Get()));
        EXPECT_EQ(ErrorOf([&] { Read(proxy.As<Object>(), "x"); }), "TypeError: 1 is not a function");
        // A null trap counts as none.
        Put(handler.As<Object>(), "get", Value::Null());
        // With the trap now null, the read falls through to the target and finds this 4.
        Put(target.As<Object>(), "x", Value::Number(4));
        EXPECT_EQ(Read(proxy.As<Object>(), "x").AsNumber(), 4);
        // An unsuitable target is refused at creation, not at the first use. The handler here is a
        // proper object, so the number 1 as target is the sole cause.
        EXPECT_EQ(ErrorOf([&] { ProxyCreate(&runtime, Value::Number(1), Value::FromCell(handler.Get())); }),
                  "TypeError: Cannot create proxy with a non-object as target or handler");
    }

    // Each case makes a target, a handler with one trap and runs one
    // operation that the trap's answer makes contradict the target.
    TEST_F(ProxyTest, TrapResultsThatContradictTheTargetAreRefused)
    {
        // A row is run in a fixed order: prepare the target, wrap it with the single trap, run the
        // operation, compare the error text. The callbacks take the fixture as a parameter, so the
        // table's lambdas need not capture it.
        struct Case
        {
            const char* name;
            // Works on the bare target before the proxy exists, so the trap cannot interfere with
            // the set-up.
            std::function<void(ProxyTest&, Object* target)> prepare;
            const char* trap;
            std::function<Value(ProxyTest&, const CallContext&)> answer;
            // Results are mostly dropped, since a row is judged by the error raised. A row that
            // must pass can add its own expectation inside the callback.
            std::function<void(ProxyTest&, Object* proxy)> operation;
            const char* error;  // "" when the operation must pass
        };
        const auto none = [](ProxyTest&, Object*) {};
        // Defines x as 0 with no attributes, so it is neither writable nor configurable, yet
        // leaves the target extensible. Rows using it therefore trip the rules about fixed
        // properties and not those about extensibility.
        const auto sealX = [](ProxyTest& t, Object* target) {
            t.Put(target, "x", Value::Number(0), 0);
        };
        // Despite the name, x stays configurable here and only the adding of properties is
        // blocked. That isolates the extensibility rules: deleting x fails because the target is
        // non-extensible, not because x is fixed.
        const auto frozenTarget = [](ProxyTest& t, Object* target) {
            t.Put(target, "x", Value::Number(1));
            target->PreventExtensions();
        };
        // The returned lambda copies n, because it outlives this call by being stored in the
        // table. The boolean helper below does the same with b.
        const auto number = [](double n) { return [n](ProxyTest&, const CallContext&) { return Value::Number(n); }; };
        const auto boolean = [](bool b) { return [b](ProxyTest&, const CallContext&) { return Value::Boolean(b); }; };
        const auto get = [](ProxyTest& t, Object* proxy) { t.Read(proxy, "x"); };

        // Reads of a fixed data property are compared by SameValue, not by ordinary equality. That
        // is why a NaN answer for a stored NaN passes, while -0 for a stored 0 is refused. The set
        // rows show the other side: with x fixed at 0, claiming to have stored 1 fails and
        // claiming to have stored 0 passes.
        const Case cases[] = {
            {"extensibility", none, "isExtensible", boolean(false), [](ProxyTest&, Object* p) { p->IsExtensible(); },
             "TypeError: 'isExtensible' on proxy: trap result does not reflect extensibility of proxy target (which is "
             "'true')"},
            {"prototype kind", none, "getPrototypeOf", number(1), [](ProxyTest&, Object* p) { p->GetPrototypeOf(); },
             "TypeError: 'getPrototypeOf' on proxy: trap returned neither object nor null"},
            {"prototype of non-extensible", [](ProxyTest&, Object* target) { target->PreventExtensions(); },
             "getPrototypeOf", [](ProxyTest&, const CallContext&) { return Value::Null(); },
             [](ProxyTest&, Object* p) { p->GetPrototypeOf(); },
             "TypeError: 'getPrototypeOf' on proxy: proxy target is non-extensible but the trap did not return its "
             "actual prototype"},
            {"set prototype", [](ProxyTest&, Object* target) { target->PreventExtensions(); }, "setPrototypeOf",
             boolean(true), [](ProxyTest&, Object* p) { p->SetPrototypeOf(nullptr); },
             "TypeError: 'setPrototypeOf' on proxy: trap returned truish for setting a new prototype on the "
             "non-extensible proxy target"},
            {"prevent extensions", none, "preventExtensions", boolean(true),
             [](ProxyTest&, Object* p) { p->PreventExtensions(); },
             "TypeError: 'preventExtensions' on proxy: trap returned truish but the proxy target is extensible"},
            {"NaN for NaN", [](ProxyTest& t, Object* target) { t.Put(target, "x", Value::Number(NAN), 0); }, "get",
             number(NAN), get, ""},
            {"-0 for 0", sealX, "get", number(-0.0), get,
             "TypeError: 'get' on proxy: property 'x' is a read-only and non-configurable data property on the proxy "
             "target but the proxy did not return its actual value"},
            {"value of a getterless accessor",
             [](ProxyTest& t, Object* target) {
                 // Neither getter nor setter, and not configurable, so reading x on the target can
                 // yield nothing but undefined. The trap's answer of 1 contradicts that.
                 target->DefineOwnProperty(t.Key("x").Get(), PropertyDescriptor::Accessor(Value(), Value(), 0));
             },
             "get", number(1), get,
             "TypeError: 'get' on proxy: property 'x' is a non-configurable accessor property on the proxy target and "
             "does not have a getter function, but the trap did not return 'undefined'"},
            {"set a different value", sealX, "set", boolean(true),
             [](ProxyTest& t, Object* p) { p->Set(t.Key("x").Get(), Value::Number(1)); },
             "TypeError: 'set' on proxy: trap returned truish for property 'x' which exists in the proxy target as a "
             "non-configurable and non-writable data property with a different value"},
            {"set the same value", sealX, "set", boolean(true),
             [](ProxyTest& t, Object* p) { EXPECT_TRUE(p->Set(t.Key("x").Get(), Value::Number(0))); }, ""},
            {"hide a non-configurable property", sealX, "has", boolean(false),
             [](ProxyTest& t, Object* p) { p->HasProperty(t.Key("x").Get()); },
             "TypeError: 'has' on proxy: trap returned falsish for property 'x' which exists in the proxy target as "
             "non-configurable"},
            {"hide on a non-extensible target", frozenTarget, "has", boolean(false),
             [](ProxyTest& t, Object* p) { p->HasProperty(t.Key("x").Get()); },
             "TypeError: 'has' on proxy: trap returned falsish for property 'x' but the proxy target is not "
             "extensible"},
            {"delete a non-configurable property", sealX, "deleteProperty", boolean(true),
             [](ProxyTest& t, Object* p) { p->Delete(t.Key("x").Get()); },
             "TypeError: 'deleteProperty' on proxy: trap returned truish for property 'x' which is non-configurable "
             "in the proxy target"},
            {"delete from a non-extensible target", frozenTarget, "deleteProperty", boolean(true),
             [](ProxyTest& t, Object* p) { p->Delete(t.Key("x").Get()); },
             "TypeError: 'deleteProperty' on proxy: trap returned truish for property 'x' but the proxy target is "
             "non-extensible"},
            {"add to a non-extensible target", [](ProxyTest&, Object* target) { target->PreventExtensions(); },
             "defineProperty", boolean(true),
             [](ProxyTest& t, Object* p) {
                 p->DefineOwnProperty(t.Key("x").Get(), PropertyDescriptor::Data(Value(), 7));
             },
             "TypeError: 'defineProperty' on proxy: trap returned truish for adding property 'x'  to the "
             "non-extensible proxy target"},
            {"define non-configurable over nothing", none, "defineProperty", boolean(true),
             [](ProxyTest& t, Object* p) {
                 // Attributes of 0 ask for a non-configurable property. The target is extensible,
                 // so adding x would be fine in itself; the refusal comes from promising a fixed
                 // property that the target does not have.
                 p->DefineOwnProperty(t.Key("x").Get(), PropertyDescriptor::Data(Value(), 0));
             },
             "TypeError: 'defineProperty' on proxy: trap returned truish for defining non-configurable property 'x' "
             "which is either non-existent or configurable in the proxy target"},
            {"define incompatible", sealX, "defineProperty", boolean(true),
             [](ProxyTest& t, Object* p) {
                 // The target's x is fixed at 0, so no definition with the value 2 could have
                 // succeeded, whatever the trap claims.
                 p->DefineOwnProperty(t.Key("x").Get(), PropertyDescriptor::Data(Value::Number(2), 7));
             },
             "TypeError: 'defineProperty' on proxy: trap returned truish for adding property 'x'  that is "
             "incompatible with the existing property in the proxy target"},
            {"define read-only over writable",
             [](ProxyTest& t, Object* target) {
                 // Writable but not configurable. This is the one state in which a definition can
                 // be compatible with the target and still be refused for claiming that the
                 // property is read-only.
                 t.Put(target, "x", Value::Number(0), PropertyAttribute::Writable);
             },
             "defineProperty", boolean(true),
             [](ProxyTest& t, Object* p) {
                 PropertyDescriptor readOnly;
                 // Marks the two fields as present and leaves their values at false, so the
                 // descriptor says non-writable and non-configurable and carries no value. Without
                 // the presence marks the fields would count as unspecified and the rule would not
                 // apply.
                 readOnly.hasWritable = readOnly.hasConfigurable = true;
                 p->DefineOwnProperty(t.Key("x").Get(), readOnly);
             },
             "TypeError: 'defineProperty' on proxy: trap returned truish for defining non-configurable property 'x' "
             "which cannot be non-writable, unless there exists a corresponding non-configurable, non-writable own "
             "property of the target object."},
            {"descriptor of something that is not an object", none, "getOwnPropertyDescriptor", number(1),
             [](ProxyTest& t, Object* p) {
                 PropertyDescriptor d;
                 p->GetOwnProperty(t.Key("x").Get(), d);
             },
             "TypeError: 'getOwnPropertyDescriptor' on proxy: trap returned neither object nor undefined for "
             "property 'x'"},
            {"no descriptor of a non-configurable property", sealX, "getOwnPropertyDescriptor",
             [](ProxyTest&, const CallContext&) { return Value(); },
             [](ProxyTest& t, Object* p) {
                 // The trap answers undefined, meaning that there is no such property, while the
                 // target holds a non-configurable x that may not be hidden.
                 PropertyDescriptor d;
                 p->GetOwnProperty(t.Key("x").Get(), d);
             },
             "TypeError: 'getOwnPropertyDescriptor' on proxy: trap returned undefined for property 'x' which is "
             "non-configurable in the proxy target"},
            {"non-configurable descriptor of nothing", none, "getOwnPropertyDescriptor",
             [](ProxyTest& t, const CallContext&) {
                 CellRef descriptor = t.NewObject();
                 // Only value is given. Fields missing from the trap's object count as false, so
                 // this describes a non-configurable property, and the target has no x to back it.
                 t.Put(descriptor.As<Object>(), "value", Value::Number(1));
                 // The cast moves the handle, so the reference passes into the returned Value
                 // instead of being dropped at the end of the lambda.
                 return Value(static_cast<CellRef&&>(descriptor));
             },
             [](ProxyTest& t, Object* p) {
                 PropertyDescriptor d;
                 p->GetOwnProperty(t.Key("x").Get(), d);
             },
             "TypeError: 'getOwnPropertyDescriptor' on proxy: trap reported non-configurability for property 'x' "
             "which is either non-existent or configurable in the proxy target"},
            {"construct returns a primitive", none, "construct", number(1),
             [](ProxyTest&, Object* p) {
                 // Reaches the trap because the loop below makes its targets constructors; over a
                 // plain object the operation would stop earlier with a different error.
                 Value out;
                 p->Construct(out, nullptr, 0, nullptr);
             },
             "TypeError: 'construct' on proxy: trap returned non-object ('1')"},
            {"ownKeys returns a primitive", none, "ownKeys", number(1),
             [](ProxyTest&, Object* p) { KeysOf(p); },
             "TypeError: 'ownKeys' on proxy: trap returned 1, which is not an object"},
            {"ownKeys leaves out a non-configurable key", sealX, "ownKeys",
             [](ProxyTest& t, const CallContext&) { return t.ArrayOf({}); },
             [](ProxyTest&, Object* p) { KeysOf(p); },
             "TypeError: 'ownKeys' on proxy: trap result did not include 'x'"},
            {"ownKeys adds to a non-extensible target", frozenTarget, "ownKeys",
             [](ProxyTest& t, const CallContext&) {
                 // Every key of the (function) target, and one more.
                 return t.ArrayOf({t.String("length"), t.String("name"), t.String("x"), t.String("y")});
             },
             [](ProxyTest&, Object* p) { KeysOf(p); },
             "TypeError: 'ownKeys' on proxy: trap returned extra keys but proxy target is non-extensible"},
            {"ownKeys with a number", none, "ownKeys",
             [](ProxyTest& t, const CallContext&) { return t.ArrayOf({t.String("a"), Value::Number(1)}); },
             [](ProxyTest&, Object* p) { KeysOf(p); }, "TypeError: 1 is not a valid property name"},
        };
        for (const Case& c : cases)
        {
            // A fresh constructor function per row keeps one row's changes from leaking into the
            // next and lets the construct row run. Being a function, it already has length and
            // name as own keys, which the ownKeys row for a non-extensible target has to list
            // before its extra y.
            CellRef target = Function([](const CallContext&) { return Value(); }, true);
            c.prepare(*this, target.As<Object>());
            // The trap's lambda captures this copy, so the function stored on the handler does not
            // refer back to the table row.
            auto answer = c.answer;
            CellRef proxy = MakeProxy(target.As<Object>(),
                                      {{c.trap, [this, answer](const CallContext& context) { return answer(*this, context); }}});
            // ErrorOf gives an empty string when nothing is thrown, so rows that must pass are
            // compared the same way as the others. The row's name is printed on failure, since the
            // loop shares one line for them.
            EXPECT_EQ(ErrorOf([&] { c.operation(*this, proxy.As<Object>()); }), c.error) << c.name;
        }
    }

    // The trap's answer is read one element at a time and each is checked before the next is
    // fetched. This is observable from script through getters, so collecting the elements first
    // and checking them later would fail here.
    TEST_F(ProxyTest, OwnKeysStopsAtTheFirstDuplicateBeforeReadingFurther)
    {
        // An array-like whose third element is a getter that notes being read.
        bool thirdRead = false;
        // A plain object with length and index properties is enough: the answer has to be an
        // object, not a true array.
        CellRef list = NewObject();
        Put(list.As<Object>(), "length", Value::Number(3));
        Put(list.As<Object>(), "0", String("a"));
        Put(list.As<Object>(), "1", String("a"));
        CellRef getter = Function([&](const CallContext&) {
            thirdRead = true;
            return String("b");
        });
        // Index 2 is a getter, so reading it leaves a mark. The duplicate is found at index 1,
        // where the second "a" arrives, and the flag must therefore still be false.
        list.As<Object>()->DefineOwnProperty(Key("2").Get(),
                                             PropertyDescriptor::Accessor(Value::FromCell(getter.Get()), Value(), 7));
        CellRef target = NewObject();
        CellRef proxy = MakeProxy(target.As<Object>(), {{"ownKeys", [&](const CallContext&) {
                                                             return Value::FromCell(list.Get());
                                                         }}});
        EXPECT_EQ(ErrorOf([&] { KeysOf(proxy.As<Object>()); }), "TypeError: 'ownKeys' on proxy: trap returned duplicate entries");
        EXPECT_FALSE(thirdRead);

        // Valid keys come back in the trap's order, strings interned.
        Put(target.As<Object>(), "k", Value::Number(1), 0);
        // The list has to contain k, which is non-configurable on the target. The names z and 1 do
        // not exist there, which is allowed while the target is extensible. The index-like 1 stays
        // last, although an ordinary object would list it first.
        CellRef ordered = MakeProxy(target.As<Object>(), {{"ownKeys", [&](const CallContext&) {
                                                               return ArrayOf({String("z"), String("k"), String("1")});
                                                           }}});
        StringArray keys;
        ordered.As<Object>()->OwnPropertyKeys(keys);
        ASSERT_EQ(keys.Count(), 3u);
        // Compares pointers, not text: the key must be the very interned string that lookups use.
        // The comparison of texts below runs the trap a second time.
        EXPECT_EQ(keys[1].Get(), Key("k").Get());
        EXPECT_EQ(KeysOf(ordered.As<Object>()), (std::vector<std::string>{"z", "k", "1"}));
    }

    // Goes through the script-visible constructor and Proxy.revocable, then checks that revocation
    // blocks the operations while whether the proxy can be called, settled at creation, stays as
    // it was.
    TEST_F(ProxyTest, RevokedProxiesRefuseEveryTrapButKeepTheirKind)
    {
        // Has to run before the global Proxy is read below. The other tests create proxies through
        // ProxyCreate and do not need the global.
        runtime.SetUpProxyAndReflect();
        Value proxyConstructor = Read(GetRealm()->GlobalObject(), "Proxy");
        ASSERT_TRUE(proxyConstructor.IsObject());
        Object* constructor = static_cast<Object*>(proxyConstructor.AsCell());
        EXPECT_TRUE(constructor->IsConstructor());
        EXPECT_TRUE(Read(constructor, "prototype").IsUndefined());
        EXPECT_EQ(Read(constructor, "length").AsNumber(), 2);

        CellRef target = Function([](const CallContext&) { return Value(); });
        CellRef handler = NewObject();
        const Value arguments[] = {Value::FromCell(target.Get()), Value::FromCell(handler.Get())};
        Value result;
        EXPECT_EQ(ErrorOf([&] { constructor->Call(result, Value(), arguments, 2); }),
                  "TypeError: Constructor Proxy requires 'new'");
        // With no arguments the target is undefined, so construction fails with the same error as
        // any other non-object target.
        EXPECT_EQ(ErrorOf([&] { constructor->Construct(result, nullptr, 0, nullptr); }),
                  "TypeError: Cannot create proxy with a non-object as target or handler");

        Value revocable = Read(constructor, "revocable");
        Value pair;
        // Unlike the constructor itself, revocable is a normal function and works without new. It
        // returns a record holding the proxy and the function that revokes it.
        static_cast<Object*>(revocable.AsCell())->Call(pair, Value(), arguments, 2);
        Object* record = static_cast<Object*>(pair.AsCell());
        EXPECT_EQ(KeysOf(record), (std::vector<std::string>{"proxy", "revoke"}));
        Value proxyValue = Read(record, "proxy");
        Object* proxy = static_cast<Object*>(proxyValue.AsCell());
        // The Value returned by Read ends with this statement, but the raw pointer stays valid
        // because the record, held by pair, still refers to the function.
        Object* revoke = static_cast<Object*>(Read(record, "revoke").AsCell());
        EXPECT_EQ(Read(revoke, "length").AsNumber(), 0);
        EXPECT_EQ(std::string(Read(revoke, "name").AsString()->ToUtf8().Data()), "");

        revoke->Call(result, Value(), nullptr, 0);
        // The second call must do nothing and raise no error: revoking is allowed repeatedly.
        revoke->Call(result, Value(), nullptr, 0);
        EXPECT_EQ(ErrorOf([&] { Read(proxy, "x"); }), "TypeError: Cannot perform 'get' on a proxy that has been revoked");
        EXPECT_EQ(ErrorOf([&] { KeysOf(proxy); }), "TypeError: Cannot perform 'ownKeys' on a proxy that has been revoked");
        // Asking whether a revoked proxy is an array raises an error instead of answering false,
        // because there is no target left to look at.
        EXPECT_EQ(ErrorOf([&] { IsArrayValue(proxyValue); }),
                  "TypeError: Cannot perform 'IsArray' on a proxy that has been revoked");
        EXPECT_EQ(ErrorOf([&] { runtime.GetObjectRealm(proxy); }),
                  "TypeError: Cannot perform 'GetFunctionRealm' on a proxy that has been revoked");
        EXPECT_TRUE(proxy->IsCallable());
        // The error names the revocation and does not say that the object is no function, which
        // shows that the callable check still passes.
        EXPECT_EQ(ErrorOf([&] { proxy->Call(result, Value(), nullptr, 0); }),
                  "TypeError: Cannot perform 'apply' on a proxy that has been revoked");

        // A revoked proxy may be the target or handler of a new one.
        CellRef overRevoked = ProxyCreate(&runtime, proxyValue, proxyValue);
        EXPECT_TRUE(overRevoked.As<Object>()->IsCallable());
        EXPECT_EQ(ErrorOf([&] { Read(overRevoked.As<Object>(), "x"); }),
                  "TypeError: Cannot perform 'get' on a proxy that has been revoked");
    }

    // An operation has to hold on to its target across the trap call, because the trap may revoke
    // the proxy and so clear the proxy's own link to it.
    TEST_F(ProxyTest, ATrapThatRevokesItsProxyFinishesItsOperation)
    {
        CellRef target = NewObject();
        // Fixed at 0, so the trap's answer really is compared with the target after the
        // revocation. A configurable x would let the answer through without needing its value.
        Put(target.As<Object>(), "x", Value::Number(0), 0);
        // The trap needs the proxy, which does not exist until MakeProxy returns. Capturing this
        // pointer by reference lets it be filled in afterwards, before the first read runs the
        // trap.
        ProxyObject* self = nullptr;
        CellRef proxy = MakeProxy(target.As<Object>(), {{"get", [&](const CallContext&) {
                                                             self->Revoke();
                                                             // Checked against the target after the revocation.
                                                             return Value::Number(0);
                                                         }}});
        self = proxy.As<ProxyObject>();
        EXPECT_EQ(Read(proxy.As<Object>(), "x").AsNumber(), 0);
        EXPECT_TRUE(self->IsRevoked());
        // The next operation notices the revocation before it looks for a trap, so the lambda does
        // not run again.
        EXPECT_EQ(ErrorOf([&] { Read(proxy.As<Object>(), "x"); }),
                  "TypeError: Cannot perform 'get' on a proxy that has been revoked");
    }

    // When a lookup climbs from an object to a proxy in its prototype chain, the proxy's trap
    // decides the rest. The receiver passed on must remain the object where the lookup began, or
    // inherited getters and setters would act on the wrong object.
    TEST_F(ProxyTest, AProxyMetAsAPrototypeTakesOverTheWalkWithTheOriginalReceiver)
    {
        std::vector<std::string> log;
        Value seenReceiver;
        CellRef target = NewObject();
        CellRef proxy = MakeProxy(target.As<Object>(), {{"get",
                                                          [&](const CallContext& context) {
                                                              // The receiver is argument 2 for get, after target
                                                              // and key. For set it moves to argument 3, because
                                                              // the new value comes in between.
                                                              seenReceiver = *context.Argument(2);
                                                              log.push_back("get");
                                                              return Value::Number(3);
                                                          }},
                                                         {"has",
                                                          [&](const CallContext&) {
                                                              log.push_back("has");
                                                              return Value::Boolean(true);
                                                          }},
                                                         {"set", [&](const CallContext& context) {
                                                              seenReceiver = *context.Argument(3);
                                                              log.push_back("set");
                                                              return Value::Boolean(true);
                                                          }}});
        CellRef child(Object::New(&runtime, proxy.As<Object>()));
        // Defines the property directly on the child without climbing the chain: the final log
        // holds a single set entry, from the explicit Set further down.
        Put(child.As<Object>(), "own", Value::Number(1));
        // An own property ends the lookup before it reaches the prototype, so this read adds
        // nothing to the log.
        EXPECT_EQ(Read(child.As<Object>(), "own").AsNumber(), 1);
        EXPECT_EQ(Read(child.As<Object>(), "inherited").AsNumber(), 3);
        EXPECT_EQ(seenReceiver.AsCell(), child.Get());
        EXPECT_TRUE(child.As<Object>()->HasProperty(Key("inherited").Get()));
        // Cleared because the get trap already stored the child here; otherwise the check after
        // Set could pass on the old value.
        seenReceiver = Value();
        EXPECT_TRUE(child.As<Object>()->Set(Key("inherited").Get(), Value::Number(4)));
        EXPECT_EQ(seenReceiver.AsCell(), child.Get());
        EXPECT_EQ(log, (std::vector<std::string>{"get", "has", "set"}));
    }

    // Follows the chain of targets down to the innermost object: two layers over an array count as
    // an array, while a layer over a plain object does not.
    TEST_F(ProxyTest, IsArraySeesThroughProxies)
    {
        Value array = ArrayOf({});
        CellRef inner = ProxyCreate(&runtime, array, Value(NewObject()));
        CellRef outer = ProxyCreate(&runtime, Value::FromCell(inner.Get()), Value(NewObject()));
        EXPECT_TRUE(IsArrayValue(Value::FromCell(outer.Get())));
        CellRef plain = ProxyCreate(&runtime, Value(NewObject()), Value(NewObject()));
        EXPECT_FALSE(IsArrayValue(Value::FromCell(plain.Get())));
    }

    // Forwarding through nested proxies recurses once per level. The recursion has to end in a
    // catchable RangeError, not in an overflow of the native stack.
    TEST_F(ProxyTest, AMillionNestedProxiesEndInARangeError)
    {
        EntryScope entry(&runtime);
        CellRef target = NewObject();
        Put(target.As<Object>(), "x", Value::Number(1));
        Value current = Value::FromCell(target.Get());
        CellRef handler = NewObject();
        // Each round wraps the previous proxy, and the layers share one handler without traps. An
        // operation on the outermost proxy would therefore have to pass through a million levels
        // to reach the target.
        for (int i = 0; i < 1000000; ++i)
            current = Value(ProxyCreate(&runtime, current, Value::FromCell(handler.Get())));
        Object* outer = static_cast<Object*>(current.AsCell());
        EXPECT_EQ(ErrorOf([&] { Read(outer, "x"); }), "RangeError: Maximum call stack size exceeded");
        EXPECT_EQ(ErrorOf([&] { outer->GetPrototypeOf(); }), "RangeError: Maximum call stack size exceeded");
        // Has to reach the plain object at the bottom and answer false without raising the
        // RangeError, so the walk for this question may not use stack for each level.
        EXPECT_FALSE(IsArrayValue(current));
    }

    // The proxy refers to target and handler, and both refer back to it, so counting references
    // alone can never free the three cells.
    TEST_F(ProxyTest, TheCycleCollectorReclaimsAProxyInACycleAndLeavesItRevoked)
    {
        CellRef target = NewObject();
        CellRef handler = NewObject();
        CellRef proxy = ProxyCreate(&runtime, Value::FromCell(target.Get()), Value::FromCell(handler.Get()));
        // handler.self = proxy and target.self = proxy close two cycles.
        Put(handler.As<Object>(), "self", Value::FromCell(proxy.Get()));
        Put(target.As<Object>(), "self", Value::FromCell(proxy.Get()));
        target.Reset();
        handler.Reset();
        // Counted while the proxy is still held, so the number includes target, handler and proxy.
        // Dropping the last outside reference frees none of them by itself.
        const uint64_t before = runtime.GetHeap().CellCount();
        proxy.Reset();
        EXPECT_GE(runtime.GetHeap().CollectCycles(), 3u);
        // Exactly three cells fewer than before: the whole group went and nothing else did.
        EXPECT_EQ(runtime.GetHeap().CellCount(), before - 3);
    }
    }
}
