// A cache record made at a property access must never answer for an object of another kind: every
// kind of object the engine makes is read and written at a site (and at another) that first saw
// another kind once, twice or ten times, and at a site that saw every kind; each answer must be
// the one the uncached Reflect operations give. Objects of two exotic classes that answer keys
// differently never share a layout either, even when both start empty.

#include "javascript/tests/builtins/ScriptRealm.h"

#include "javascript/runtime/Object.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace cross_kind_cache_tests
    {
    namespace
    {
        // The script's completion value is the list of mismatches, so an empty string means that
        // each check agreed. Each kind is a factory, which gives the site and the Reflect twin
        // separate fresh objects, so a write to one cannot change what the other answers.
        // attempt() turns a result or a throw into text and appends the trap and accessor log, so
        // a skipped, repeated or reordered trap call counts as a mismatch too. A strict named
        // write of 42 to the frozen kind must give "throws TypeError then 3" on both sides, while
        // the sloppy write gives "undefined then 3".
        constexpr const char* KindTable = R"js(
var failures = [];
// Each kind: a fresh object of it on each call; trap and accessor calls go to the log.
var log = [];
function proxyWithTraps(target) {
  return new Proxy(target, {
    get: function (t, k, r) { if (typeof k === 'string') log.push('get ' + k); return k === 'x' ? 'trapped' : Reflect.get(t, k, r); },
    set: function (t, k, v, r) { log.push('set ' + k + '=' + v); return Reflect.set(t, k, v); },
    has: function (t, k) { log.push('has ' + String(k)); return k in t; },
  });
}
function nullPrototype(o) { Object.setPrototypeOf(o, null); return o; }
function withX(o, v) { o.x = v; return o; }
var kinds = [
  ['plain with x', function () { return { x: 1 }; }],
  ['plain without x', function () { return { y: 1 }; }],
  ['plain with x deleted', function () { var o = { x: 1, y: 2 }; delete o.x; return o; }],
  ['plain with many keys', function () { var o = {}; for (var i = 0; i < 70; i++) o['k' + i] = i; o.x = 70; return o; }],
  ['null prototype', function () { return Object.create(null); }],
  ['null prototype with x', function () { return withX(Object.create(null), 2); }],
  ['frozen', function () { return Object.freeze({ x: 3 }); }],
  ['non-extensible without x', function () { return Object.preventExtensions({ y: 3 }); }],
  ['inherited x', function () { return Object.create({ x: 4 }); }],
  ['inherited read-only x', function () { return Object.create(Object.freeze({ x: 4 })); }],
  ['accessor x on the prototype', function () {
     return Object.create({ get x() { log.push('getter'); return 5; }, set x(v) { log.push('setter ' + v); } }); }],
  ['array', function () { return [1, 2]; }],
  ['array with x', function () { return withX([1, 2], 6); }],
  ['array with null prototype', function () { return nullPrototype([1]); }],
  ['typed array', function () { return new Uint8Array(4); }],
  ['typed array with null prototype', function () { return nullPrototype(new Uint8Array(4)); }],
  ['typed array with x', function () { return withX(new Float64Array(2), 7); }],
  ['mapped arguments', function () { return (function (a) { return arguments; })(1, 2); }],
  ['unmapped arguments', function () { 'use strict'; return (function (a) { return arguments; })(1); }],
  ['function', function () { return function f() {}; }],
  ['function with x', function () { return withX(function g() {}, 8); }],
  ['arrow with null prototype', function () { return nullPrototype(() => 0); }],
  ['bound function', function () { return function h() {}.bind(null); }],
  ['class', function () { return class K {}; }],
  ['class with a static x', function () { return class S { static x = 9; }; }],
  ['Map', function () { return new Map([[1, 2]]); }],
  ['Set with null prototype', function () { return nullPrototype(new Set()); }],
  ['WeakMap', function () { return new WeakMap(); }],
  ['Date', function () { return new Date(0); }],
  ['RegExp', function () { return /a/g; }],
  ['Error', function () { return new Error('e'); }],
  ['Promise', function () { return Promise.resolve(1); }],
  ['String wrapper', function () { return new String('ab'); }],
  ['String wrapper with null prototype', function () { return nullPrototype(new String('ab')); }],
  ['Number wrapper', function () { return new Number(1); }],
  ['ArrayBuffer', function () { return new ArrayBuffer(8); }],
  ['DataView with null prototype', function () { return nullPrototype(new DataView(new ArrayBuffer(8))); }],
  ['generator object', function () { return (function* () {})(); }],
  ['array iterator', function () { return [].values(); }],
  ['WeakRef', function () { return new WeakRef({}); }],
  ['Proxy without traps', function () { return new Proxy({ x: 1 }, {}); }],
  ['Proxy without traps or x', function () { return new Proxy({}, {}); }],
  ['Proxy with traps', function () { return proxyWithTraps({}); }],
  ['Proxy of a null-prototype typed array', function () { return proxyWithTraps(nullPrototype(new Uint8Array(2))); }],
  ['Proxy of a function', function () { return new Proxy(function () {}, {}); }],
  ['revoked Proxy', function () { var r = Proxy.revocable({ x: 1 }, {}); r.revoke(); return r.proxy; }],
  ['object with a Proxy prototype', function () { return Object.create(proxyWithTraps({ x: 10 })); }],
];
if (typeof WebAssembly !== 'undefined')
  kinds.push(['WebAssembly memory', function () { return new WebAssembly.Memory({ initial: 0 }); }]);
if (typeof Intl !== 'undefined')
  kinds.push(['Intl collator with null prototype', function () { return nullPrototype(new Intl.Collator()); }]);

function attempt(f) {
  log = [];
  var result;
  try { result = String(f()); } catch (e) { result = 'throws ' + e.constructor.name; }
  return result + (log.length ? ' [' + log.join(';') + ']' : '');
}
// What the access does, done through Reflect (which no cache serves) on a twin.
function after(o) { return attempt(function () { return Reflect.get(o, 'x'); }); }
var modes = [
  ['named read', 'return o.x;', function (o) { return attempt(function () { return Reflect.get(o, 'x'); }); }],
  ['keyed read', 'return o[k];', function (o) { return attempt(function () { return Reflect.get(o, 'x'); }); }],
  ['named write', 'o.x = v;', function (o, v) { return attempt(function () { Reflect.set(o, 'x', v); }) + ' then ' + after(o); }, true],
  ['keyed write', 'o[k] = v;', function (o, v) { return attempt(function () { Reflect.set(o, 'x', v); }) + ' then ' + after(o); }, true],
  ['strict named write', '"use strict"; o.x = v;', function (o, v) {
     return attempt(function () { if (!Reflect.set(o, 'x', v)) throw new TypeError(); }) + ' then ' + after(o); }, true],
  ['named call', 'return typeof o.x;', function (o) { return attempt(function () { return typeof Reflect.get(o, 'x'); }); }],
];
function site(mode) { return new Function('o', 'k', 'v', mode[1]); }
function run(mode, f, o, v) {
  var result = attempt(function () { return f(o, 'x', v); });
  return mode[3] ? result + ' then ' + after(o) : result;
}
var primings = [1, 2, 10];
kinds.forEach(function (a) {
  kinds.forEach(function (b) {
    modes.forEach(function (mode) {
      primings.forEach(function (times) {
        var one = site(mode), other = site(mode);
        for (var i = 0; i < times; i++) run(mode, one, a[1](), i);
        var want = mode[2](b[1](), 42);
        var here = run(mode, one, b[1](), 42);
        if (here !== want)
          failures.push(mode[0] + ' of ' + b[0] + ' at a site run ' + times + ' times on ' + a[0] + ': ' + here + ' (want ' + want + ')');
        if (times === 10) {
          var there = run(mode, other, b[1](), 42);
          if (there !== want)
            failures.push(mode[0] + ' of ' + b[0] + ' at another site after ' + a[0] + ': ' + there + ' (want ' + want + ')');
        }
      });
    });
  });
});
// Megamorphic: one site has seen every kind, twice, before each kind again.
modes.forEach(function (mode) {
  var every = site(mode);
  for (var round = 0; round < 2; round++)
    kinds.forEach(function (a) { run(mode, every, a[1](), round); });
  kinds.forEach(function (b) {
    var want = mode[2](b[1](), 42);
    var got = run(mode, every, b[1](), 42);
    if (got !== want) failures.push(mode[0] + ' of ' + b[0] + ' at a site that saw every kind: ' + got + ' (want ' + want + ')');
  });
});
failures.slice(0, 30).join('\n') + (failures.length > 30 ? '\n... ' + failures.length + ' in all' : '')
)js";

        // Answers only index keys itself, as a host's list of tokens does: its named keys are ordinary.
        class IndexKeysObject final : public Object
        {
        public:
            // Both test classes hand the same arguments to Object and mark themselves exotic while
            // being constructed, before a property access can reach them. They differ only in what
            // they override, so a layout chosen without regard to the class would be the same for
            // both.
            explicit IndexKeysObject(Runtime* runtime) : Object(runtime, nullptr) { MarkExotic(); }
            // Decides key by key whether the object answers for itself. A false result leaves the
            // key to the ordinary property path, which is what makes a named read on this object
            // open to caching.
            bool IsExoticKey(PrimitiveString* key) override
            {
                // The key "7" has the array index 7 and is therefore exotic; "x" has none, so it
                // yields NotAnArrayIndex and stays ordinary.
                return key->ArrayIndex() != PrimitiveString::NotAnArrayIndex;
            }
        };

        // Answers every key itself, as a host's storage does: "x" is one of its items.
        class EveryKeyObject final : public Object
        {
        public:
            // IsExoticKey is not overridden here, so this class does not declare its named keys
            // ordinary as IndexKeysObject does. Its special answer lives in GetOwnProperty alone.
            explicit EveryKeyObject(Runtime* runtime) : Object(runtime, nullptr) { MarkExotic(); }
            bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override
            {
                // The comparison is by address against the interned "x", so it relies on keys
                // arriving interned. An equal string at another address would fall through to the
                // base class like any other key.
                if (key != GetRuntime()->Intern(core::StringView("x")).Get())
                    return Object::GetOwnProperty(key, out);
                // The item is built on each call and never stored as a property of the object.
                // Only a call of this override can find it: a site that reused "no such property"
                // from another object would answer undefined instead of "item".
                out = PropertyDescriptor::Data(Value(GetRuntime()->Intern(core::StringView("item"))),
                                               PropertyAttribute::Default);
                // True reports the key as present, with the descriptor in out filled in first.
                return true;
            }
        };
    }

    // Runs the table's two passes. The first takes each ordered pair of kinds, a kind with itself
    // included, through six access modes and three priming counts, 18 primed sites for a pair.
    // Each site is a new Function, so it starts without history from an earlier combination. After
    // ten primings a second, untouched site with the same source is tried as well, which would
    // show an answer carried from one site to another. The second pass keeps one site for each
    // mode and shows it all kinds twice before checking each kind again.
    TEST(JavaScriptCrossKindCaches, NoRecordAnswersForAnotherKind)
    {
        // The table patches nothing global, but it leaves its own variables and functions in the
        // realm, so it gets a realm to itself.
        testing::ScriptRealm script;
        // Comparing with the empty string makes the test's failure output name the mode, both
        // kinds, the priming count, and the answer got and wanted. The script lists at most 30
        // mismatches and adds the total when there are more, since one bad record can fail for
        // many pairs.
        EXPECT_EQ("", script.Outcome(KindTable));
    }

    // Checks the layouts directly, then the effect in script. read() sees the index-key object
    // twice, giving undefined both times, and must then give "item" for the other class at the
    // same site. other() is primed once with its result dropped, and gives the fourth entry,
    // "item" again. The script maps with String before joining because join() turns undefined into
    // an empty text, which would hide the first two answers.
    TEST(JavaScriptCrossKindCaches, ExoticClassesThatAnswerKeysDifferentlyNeverShareALayout)
    {
        testing::ScriptRealm script;
        Runtime& runtime = script.runtime;
        CellRef indexKeys(runtime.GetHeap().NewCell<IndexKeysObject>(&runtime));
        CellRef otherIndexKeys(runtime.GetHeap().NewCell<IndexKeysObject>(&runtime));
        CellRef everyKey(runtime.GetHeap().NewCell<EveryKeyObject>(&runtime));
        // Two objects of one class do share a layout. Without this check the next one could pass
        // merely because each exotic object had a layout of its own.
        EXPECT_EQ(indexKeys.As<Object>()->GetShape(), otherIndexKeys.As<Object>()->GetShape());
        // Neither object has had a property added at this point, so the difference in layout can
        // come only from the class.
        EXPECT_NE(indexKeys.As<Object>()->GetShape(), everyKey.As<Object>()->GetShape());
        // The objects are made natively and have no script constructor, so they become globals for
        // the script to reach them by name.
        script.Global()->DefineDataProperty(core::StringView("indexKeys"), Value::FromCell(indexKeys.Get()),
                                            PropertyAttribute::Default);
        script.Global()->DefineDataProperty(core::StringView("everyKey"), Value::FromCell(everyKey.Get()),
                                            PropertyAttribute::Default);
        // A named read of the first is cached (the key is ordinary there); the second answers it.
        EXPECT_EQ("undefined,undefined,item,item",
                  script.Outcome("function read(o) { return o.x; } var got = [read(indexKeys), read(indexKeys), "
                                 "read(everyKey)]; function other(o) { return o.x; } other(indexKeys); "
                                 "got.push(other(everyKey)); got.map(String).join()"));
    }
    }
}
