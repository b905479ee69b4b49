// The Object constructor, its static functions and Object.prototype as
// script sees them, and the fast entry of hasOwnProperty against the
// ordinary path.

#include "javascript/builtins/ObjectBuiltins.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace object_builtin_tests
    {
    namespace
    {
        // One script and the text its outcome must have, whether it finishes or throws.
        struct ObjectScriptCase
        {
            // The value of the last expression is the outcome. The scripts use the realm's helpers
            // join, which puts commas between items and shows Symbol('s') as @s, and add, which
            // appends to a list.
            const char* source;
            // The result as text, or "throws " followed by the error's name and message. Numbers
            // and strings look alike here, so cases that care about the type spell it out with
            // typeof.
            const char* expected;
        };

        // Expectations do not stop the loop, so one wrong case still lets the rest run, and the
        // source is printed to tell which one failed.
        void RunObjectCases(std::initializer_list<ObjectScriptCase> cases)
        {
            // Each case in a realm of its own: some replace built-ins.
            for (const ObjectScriptCase& c : cases)
            {
                testing::ScriptRealm fresh;
                EXPECT_EQ(fresh.Outcome(c.source), c.expected) << c.source;
            }
        }

        // Object called with a primitive gives a wrapper, with an object gives that same object,
        // and with null or undefined gives a new plain object. Called as a constructor for another
        // new.target, it takes the prototype from there, so [5] yields no Number wrapper.
        TEST(ObjectBuiltins, ConstructorAndInstalledProperties)
        {
            // The two name lists pin the order of installation, since own string keys come out in
            // creation order. Attribute flags are joined without spaces: "2 truefalsetrue" is a
            // length of 2, then writable true, enumerable false and configurable true. The final 5
            // is the sum of two lengths, 3 for defineProperty and 2 for __defineGetter__.
            RunObjectCases({
                {"Object(1) instanceof Number", "true"},
                {"var o = {}; Object(o) === o", "true"},
                {"Object.getPrototypeOf(Object(null)) === Object.prototype && Object.getPrototypeOf(new Object(undefined)) === Object.prototype",
                 "true"},
                // Construction through another new.target ignores the argument.
                {"function F() {} var o = Reflect.construct(Object, [5], F);"
                 "(Object.getPrototypeOf(o) === F.prototype) + ' ' + (o instanceof Number)",
                 "true false"},
                {"join(Object.getOwnPropertyNames(Object))",
                 "length,name,prototype,keys,values,entries,fromEntries,groupBy,assign,create,getPrototypeOf,"
                 "setPrototypeOf,defineProperty,defineProperties,getOwnPropertyNames,getOwnPropertySymbols,"
                 "getOwnPropertyDescriptor,getOwnPropertyDescriptors,freeze,isFrozen,seal,isSealed,preventExtensions,"
                 "isExtensible,is,hasOwn"},
                {"join(Object.getOwnPropertyNames(Object.prototype))",
                 "constructor,hasOwnProperty,isPrototypeOf,propertyIsEnumerable,toString,toLocaleString,valueOf,"
                 "__defineGetter__,__defineSetter__,__lookupGetter__,__lookupSetter__,__proto__"},
                {"var d = Object.getOwnPropertyDescriptor(Object, 'assign'); Object.assign.length + ' ' + d.writable + d.enumerable + d.configurable",
                 "2 truefalsetrue"},
                {"var d = Object.getOwnPropertyDescriptor(Object.prototype, '__proto__');"
                 "d.get.name + ' ' + d.set.name + ' ' + d.set.length + ' ' + d.enumerable + d.configurable",
                 "get __proto__ set __proto__ 1 falsetrue"},
                {"Object.defineProperty.length + Object.prototype.__defineGetter__.length", "5"},
            });
        }

        // The tag is found in two steps. The kind of receiver gives a default such as Array or
        // Function, then Symbol.toStringTag is read and replaces it if, and only if, it is a
        // string. That is why a tag of 5 on a plain object leaves Object and a tag of 7 on an
        // array leaves Array.
        TEST(ObjectBuiltins, ToStringTags)
        {
            // A proxy for an array counts as an array and a proxy for a function as a function.
            // The array question has to look through the proxy to its target, so a revoked proxy
            // throws instead of getting a default tag. The Symbol and BigInt wrappers get their
            // names from the toStringTag on their prototypes.
            RunObjectCases({
                {"Object.prototype.toString.call(undefined)", "[object Undefined]"},
                {"Object.prototype.toString.call(null)", "[object Null]"},
                {"Object.prototype.toString.call(function () {})", "[object Function]"},
                {"Object.prototype.toString.call([])", "[object Array]"},
                {"Object.prototype.toString.call(new Proxy([], {}))", "[object Array]"},
                {"Object.prototype.toString.call(new Proxy(function () {}, {}))", "[object Function]"},
                {"var p = Proxy.revocable([], {}); p.revoke(); Object.prototype.toString.call(p.proxy)",
                 "throws TypeError: Cannot perform 'IsArray' on a proxy that has been revoked"},
                {"Object.prototype.toString.call(1) + Object.prototype.toString.call(true) + Object.prototype.toString.call('')",
                 "[object Number][object Boolean][object String]"},
                {"Object.prototype.toString.call(/x/)", "[object RegExp]"},
                {"Object.prototype.toString.call(Object(Symbol())) + Object.prototype.toString.call(Object(1n))",
                 "[object Symbol][object BigInt]"},
                {"Object.prototype.toString.call({[Symbol.toStringTag]: 'Custom'})", "[object Custom]"},
                {"Object.prototype.toString.call({[Symbol.toStringTag]: 5})", "[object Object]"},
                {"var a = []; a[Symbol.toStringTag] = 7; Object.prototype.toString.call(a)", "[object Array]"},
                {"'' + {}", "[object Object]"},
            });
        }

        // Own keys come in a fixed order: array indices ascending, then strings as they were
        // created, then symbols. So {b, 2, a, 1} lists 1,2,b,a. Symbols are left out of keys,
        // values and entries, and so are non-enumerable properties, which getOwnPropertyNames
        // still reports.
        TEST(ObjectBuiltins, KeysValuesEntriesAndOwnKeys)
        {
            // The key list is taken once at the start, but each key is looked up again when its
            // turn comes. In the getter case the list is a, b, c; reading a deletes b, so b is
            // skipped and the result is 1,3. A string argument is wrapped first, and its length
            // stays out of keys because it is not enumerable.
            RunObjectCases({
                {"var o = {b: 1, 2: 'two', a: 3, 1: 'one', [Symbol('s')]: 4}; join(Object.keys(o))", "1,2,b,a"},
                {"var o = {b: 1, 2: 'two', a: 3, [Symbol('s')]: 4}; join(Object.values(o))", "two,1,3"},
                {"var r = []; for (var e of Object.entries({x: 1, 0: 'z'})) add(r, e[0] + '=' + e[1]); join(r)",
                 "0=z,x=1"},
                {"var o = Object.defineProperty({a: 1}, 'hidden', {value: 2}); join(Object.keys(o)) + ' ' + join(Object.getOwnPropertyNames(o))",
                 "a a,hidden"},
                {"join(Object.keys('ab'))", "0,1"},
                {"join(Object.getOwnPropertySymbols({a: 1, [Symbol('s')]: 2}))", "@s"},
                // A getter deleting a later key hides it from values.
                {"var o = {get a() { delete this.b; return 1; }, b: 2, c: 3}; join(Object.values(o))", "1,3"},
                {"Object.keys(null)", "throws TypeError: Cannot convert null to object"},
            });
        }

        // Object.assign writes in strict fashion, so a read-only target property throws even
        // though the calling script is sloppy. Its target is converted to an object and returned,
        // which is why assign(1) gives a Number wrapper, while null and undefined as sources are
        // skipped.
        TEST(ObjectBuiltins, AssignFromEntriesAndGroupBy)
        {
            // Symbol keys are copied too, so t.a + t[s] is 1 + 2 = 3. In the fromEntries case 1 +
            // 'b' is string concatenation and gives 1b. groupBy returns an object without a
            // prototype, with its groups in the order they first appear: 1 is odd, so odd comes
            // before even.
            RunObjectCases({
                {"var t = Object.assign(1); typeof t + ' ' + (t instanceof Number)", "object true"},
                {"var s = Symbol('k'); var t = Object.assign({}, null, undefined, {a: 1}, {[s]: 2}); t.a + t[s]", "3"},
                {"Object.assign(Object.freeze({a: 1}), {a: 2})", "throws TypeError: Cannot assign to read only property 'a'"},
                // Nothing is rolled back: what was copied before the failure stays.
                {"var t = Object.defineProperty({}, 'b', {value: 0}); try { Object.assign(t, {a: 1, b: 2}); } catch (e) {} t.a",
                 "1"},
                {"var o = Object.fromEntries([['a', 1], [2, 'b']]); o.a + o[2]", "1b"},
                {"Object.fromEntries(null)", "throws TypeError: null is not iterable"},
                {"Object.fromEntries(undefined)", "throws TypeError: undefined is not iterable"},
                {"Object.fromEntries([1])", "throws TypeError: Iterator value 1 is not an entry object"},
                {"var g = Object.groupBy([1, 2, 3, 4], x => x % 2 ? 'odd' : 'even');"
                 "Object.getPrototypeOf(g) + ' ' + join(Object.keys(g)) + ' ' + join(g.odd) + ' ' + join(g.even)",
                 "null odd,even 1,3 2,4"},
                {"Object.groupBy(null, x => x)", "throws TypeError: Cannot group null"},
            });
        }

        // These functions differ in what they do with a non-object. getPrototypeOf converts it,
        // setPrototypeOf hands a primitive back unchanged but rejects undefined, and
        // defineProperty and defineProperties throw.
        TEST(ObjectBuiltins, CreatePrototypesAndDefinitions)
        {
            // The second argument of create is ignored only when it is undefined; null goes on to
            // object conversion and throws. A property defined with just a value is neither
            // writable nor configurable, so changing it from 1 to 2 counts as a forbidden
            // redefinition. An accessor's descriptor has get and set where a data property has
            // value and writable, and its keys appear in the order shown.
            RunObjectCases({
                {"Object.create(undefined)", "throws TypeError: Object prototype may only be an Object or null"},
                {"var o = Object.create(null, undefined); Object.getPrototypeOf(o) + ' ' + Reflect.ownKeys(o).length",
                 "null 0"},
                {"Object.create(null, null)", "throws TypeError: Cannot convert null to object"},
                {"var o = Object.create({p: 1}, {a: {value: 2, enumerable: true}}); o.p + o.a", "3"},
                {"Object.setPrototypeOf(1, null)", "1"},
                {"Object.setPrototypeOf(undefined, null)",
                 "throws TypeError: Object.setPrototypeOf called on null or undefined"},
                {"Object.setPrototypeOf({}, 1)", "throws TypeError: Object prototype may only be an Object or null"},
                {"Object.setPrototypeOf(Object.preventExtensions({}), {})",
                 "throws TypeError: The prototype of the object cannot be changed to that"},
                {"Object.getPrototypeOf('x') === Object.getPrototypeOf(Object('x'))", "true"},
                {"Object.defineProperty(1, 'a', {})", "throws TypeError: Object.defineProperty called on non-object"},
                {"Object.defineProperties(1, {})", "throws TypeError: Object.defineProperties called on non-object"},
                {"var o = Object.defineProperty({}, 'a', {value: 1}); Object.defineProperty(o, 'a', {value: 2})",
                 "throws TypeError: Cannot redefine property: a"},
                {"var d = Object.getOwnPropertyDescriptor({get x() { return 1; }}, 'x');"
                 "join(Object.keys(d)) + ' ' + typeof d.get",
                 "get,set,enumerable,configurable function"},
                {"Object.getOwnPropertyDescriptor({}, 'x')", "undefined"},
                {"var all = Object.getOwnPropertyDescriptors({a: 1, [Symbol('s')]: 2});"
                 "join(Reflect.ownKeys(all)) + ' ' + all.a.value + all.a.writable",
                 "a,@s 1true"},
            });
        }

        // A primitive counts as already frozen, sealed and not extensible, so freeze(5) simply
        // returns 5. Sealing fixes the set of properties but leaves them writable: o.a = 2 still
        // takes effect, and the object is sealed but not frozen.
        TEST(ObjectBuiltins, IntegrityLevelsAndComparisons)
        {
            // A proxy trap that returns false reports a refusal without throwing. The Object
            // functions must turn that refusal into a TypeError, and each of the three has a
            // message of its own. Object.is differs from === in two places, NaN being the same as
            // itself and 0 not the same as -0. hasOwn looks at own properties only, so the
            // inherited toString gives false.
            RunObjectCases({
                {"Object.freeze(5)", "5"},
                {"Object.isFrozen(5) + ' ' + Object.isSealed(5) + ' ' + Object.isExtensible(5)", "true true false"},
                {"var o = Object.seal({a: 1}); o.a = 2; Object.isSealed(o) + ' ' + Object.isFrozen(o) + ' ' + o.a",
                 "true false 2"},
                {"var o = Object.freeze({a: 1}); Object.isFrozen(o) + ' ' + Object.isExtensible(o)", "true false"},
                {"Object.freeze(new Proxy({}, {preventExtensions() { return false; }}))",
                 "throws TypeError: Cannot freeze the object"},
                {"Object.seal(new Proxy({}, {preventExtensions() { return false; }}))",
                 "throws TypeError: Cannot seal the object"},
                {"Object.preventExtensions(new Proxy({}, {preventExtensions() { return false; }}))",
                 "throws TypeError: Cannot prevent extensions of the object"},
                {"Object.is(NaN, NaN) + ' ' + Object.is(0, -0) + ' ' + Object.is('ab', 'a' + 'b') + ' ' + Object.is({}, {})",
                 "true false true false"},
                {"Object.hasOwn({a: 1}, 'a') + ' ' + Object.hasOwn({a: 1}, 'toString')", "true false"},
                {"Object.hasOwn(null, 'a')", "throws TypeError: Cannot convert null to object"},
            });
        }

        // The order of conversions is visible to script and pinned here. hasOwnProperty converts
        // its key first, so the log reads key before TypeError. isPrototypeOf looks at its
        // argument first, so a null receiver gives false with the primitive 1 and throws only when
        // the argument is an object.
        TEST(ObjectBuiltins, PrototypeMethods)
        {
            // A missing key becomes the string "undefined", which the first case has as a
            // property. The number 1.5 and the string '1.5' name the same property. Strings own
            // their indices and length, even as primitives. toLocaleString passes the primitive on
            // as the receiver without wrapping it, so the strict replacement for toString sees
            // "number" and not "object".
            RunObjectCases({
                {"({undefined: 1}).hasOwnProperty()", "true"},
                {"var o = {}; o[1.5] = 1; o.hasOwnProperty(1.5) + ' ' + o.hasOwnProperty('1.5')", "true true"},
                {"[5].hasOwnProperty(0) + ' ' + [5].hasOwnProperty(1) + ' ' + [5].hasOwnProperty('length')",
                 "true false true"},
                {"'ab'.hasOwnProperty(1) + ' ' + Object('ab').hasOwnProperty('length')", "true true"},
                {"Object.prototype.hasOwnProperty.call(null, 'a')", "throws TypeError: Cannot convert null to object"},
                // The key is converted before the receiver.
                {"var log = []; try { Object.prototype.hasOwnProperty.call(null, {toString() { add(log, 'key'); return 'a'; }}); }"
                 "catch (e) { add(log, e.constructor.name); } join(log)",
                 "key,TypeError"},
                {"Object.prototype.isPrototypeOf.call(null, 1)", "false"},
                {"Object.prototype.isPrototypeOf.call(null, {})", "throws TypeError: Cannot convert null to object"},
                {"var p = {}; var o = Object.create(Object.create(p)); p.isPrototypeOf(o) + ' ' + o.isPrototypeOf(p)",
                 "true false"},
                {"var o = Object.defineProperty({a: 1}, 'b', {value: 2});"
                 "o.propertyIsEnumerable('a') + ' ' + o.propertyIsEnumerable('b') + ' ' + o.propertyIsEnumerable('c')",
                 "true false false"},
                {"Number.prototype.toString = function () { 'use strict'; return typeof this; };"
                 "Object.prototype.toLocaleString.call(5)",
                 "number"},
                {"Object.prototype.toLocaleString.call({toString: 1})", "throws TypeError: 1 is not a function"},
                {"var w = Object.prototype.valueOf.call('s'); typeof w", "object"},
            });
        }

        // The legacy definers create enumerable, configurable accessors, unlike defineProperty,
        // whose flags default to false. The lookup functions climb the prototype chain but stop at
        // the first object that has the property, even if it is a data property there; the getter
        // further up is then hidden and the answer is undefined.
        TEST(ObjectBuiltins, LegacyAccessorsAndProto)
        {
            // In the hidden getter case, o.x = 1 creates nothing, because the inherited x has a
            // getter and no setter, so defineProperty is needed to give o its own x. Setting
            // __proto__ to a primitive is ignored, and setting it on a primitive does nothing, but
            // an undefined receiver throws. Object.prototype refuses any new prototype, although
            // it is still extensible.
            RunObjectCases({
                {"var o = {}; o.__defineGetter__('x', function () { return 7; });"
                 "var d = Object.getOwnPropertyDescriptor(o, 'x'); o.x + ' ' + d.enumerable + d.configurable",
                 "7 truetrue"},
                {"var o = {}, seen; o.__defineSetter__('x', function (v) { seen = v; }); o.x = 3; seen", "3"},
                {"({}).__defineGetter__('x', 1)", "throws TypeError: The getter must be a function"},
                {"({}).__defineSetter__('x', 1)", "throws TypeError: The setter must be a function"},
                {"Object.freeze({}).__defineGetter__('x', function () {})",
                 "throws TypeError: Cannot redefine property: x"},
                {"var g = function () {}; var p = {}; p.__defineGetter__('x', g);"
                 "Object.create(p).__lookupGetter__('x') === g",
                 "true"},
                {"var p = {}; p.__defineGetter__('x', function () {}); var o = Object.create(p); o.x = 1;"
                 "Object.defineProperty(o, 'x', {value: 1}); o.__lookupGetter__('x')",
                 "undefined"},
                {"({}).__lookupSetter__('nothing')", "undefined"},
                {"var o = {}; o.__proto__ = 5; Object.getPrototypeOf(o) === Object.prototype", "true"},
                {"var p = {}; var o = {}; o.__proto__ = p; Object.getPrototypeOf(o) === p && o.__proto__ === p", "true"},
                {"Object.getOwnPropertyDescriptor(Object.prototype, '__proto__').set.call(undefined, {})",
                 "throws TypeError: Object.prototype.__proto__ called on null or undefined"},
                {"Object.getOwnPropertyDescriptor(Object.prototype, '__proto__').set.call(1, {})", "undefined"},
                {"var o = Object.preventExtensions({}); o.__proto__ = {}",
                 "throws TypeError: The prototype of the object cannot be changed to that"},
                {"Object.prototype.__proto__ = {}", "throws TypeError: The prototype of the object cannot be changed to that"},
                {"(1).__proto__ === Number.prototype", "true"},
            });
        }

        // The fast entry answers exactly as the ordinary path wherever it
        // answers, and declines where only the object's own methods can.
        TEST(ObjectBuiltins, HasOwnPropertyFastEntryMatchesTheOrdinaryPath)
        {
            // One realm serves all rows, since the lookups change nothing and the rows share the
            // objects made by the fixture script.
            testing::ScriptRealm realm;
            Runtime& runtime = realm.runtime;
            Completion made;
            // The script's value is an array whose order must match the indices read below. plain
            // holds one key of each kind, a string, an index and a symbol, and the proxy wraps
            // that same object, so the row for it differs from the "string key" row in the
            // receiver alone.
            runtime.Evaluate(made,
                             core::StringView("var s = Symbol('s'); var plain = {a: 1, 3: 2, [s]: 3};"
                                              "[plain, [1, 2], Object('str'), new Proxy(plain, {}), s]"),
                             core::StringView("fixture.js"));
            // Stops the test if the fixture script threw, because made.value is cast to an object
            // next without a further check.
            ASSERT_FALSE(made.threw);
            Object* list = static_cast<Object*>(made.value.AsCell());
            Value plain, array, wrapper, proxy, symbol;
            list->GetIndex(plain, 0);
            list->GetIndex(array, 1);
            list->GetIndex(wrapper, 2);
            list->GetIndex(proxy, 3);
            list->GetIndex(symbol, 4);
            // The rows that must decline are those where a plain lookup is not enough. A proxy may
            // run a trap, the keys 1.5 and true have to be turned into strings first, and a
            // primitive receiver has no object to look into.
            const struct
            {
                const char* name;
                Value object;
                Value key;
                // True demands a refusal. False does not demand an answer; it only says that an
                // answer, if given, must be right.
                bool mustDecline;
            } cases[] = {
                {"string key", plain, Value(runtime.NewString(core::StringView("a"))), false},
                {"missing key", plain, Value(runtime.NewString(core::StringView("b"))), false},
                {"index number", plain, Value::Number(3), false},
                {"symbol", plain, symbol, false},
                {"fraction", plain, Value::Number(1.5), true},
                {"boolean", plain, Value::Boolean(true), true},
                {"array index", array, Value::Number(0), false},
                {"array hole", array, Value::Number(5), false},
                {"array length", array, Value(runtime.NewString(core::StringView("length"))), false},
                {"string wrapper index", wrapper, Value::Number(1), false},
                {"string wrapper length", wrapper, Value(runtime.NewString(core::StringView("length"))), false},
                {"proxy", proxy, Value(runtime.NewString(core::StringView("a"))), true},
                {"primitive", Value::Number(1), Value(runtime.NewString(core::StringView("a"))), true},
            };
            for (const auto& c : cases)
            {
                Value out;
                // The key is passed as an argument array of length one, the form in which a native
                // call delivers it.
                const bool answered = HasOwnPropertyFast(&runtime, c.object, &c.key, 1, out);
                if (c.mustDecline)
                {
                    EXPECT_FALSE(answered) << c.name;
                    // Leaving here also keeps the primitive receiver away from the cast to Object
                    // further down, which is valid for object cells only.
                    continue;
                }
                // Declining is allowed in the remaining rows, and then out holds no answer to
                // compare.
                if (!answered)
                    continue;
                // The ordinary lookup takes a finished property key, so the raw argument is
                // converted first: the number 3 becomes the key "3". The fast entry gets the raw
                // argument and has to reach the same property by itself.
                StringRef key = ToPropertyKey(&runtime, c.key);
                // The expected answer is computed by the ordinary path and not written in the
                // table, so the two can't drift apart unnoticed when lookup rules change.
                EXPECT_EQ(out.AsBoolean(), static_cast<Object*>(c.object.AsCell())->HasOwnProperty(key.Get()))
                    << c.name;
            }
            Value out;
            // Without an argument the pointer is null and must not be read. The ordinary call
            // would look for a property named "undefined" here, so the fast entry declines instead
            // of answering false.
            EXPECT_FALSE(HasOwnPropertyFast(&runtime, plain, nullptr, 0, out));
        }
    }
    }
}
