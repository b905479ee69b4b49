// Reads of a key an object lacks where the object has no prototype: every object kind, every
// way a script reads a name, and the caches of a read's place in each state they pass through
// (empty, filled by the same object, met by another of the same shape and one of another shape,
// the object's shape or prototype changed since). The reads give undefined, the writes do what
// the object allows, and the engine still runs after them.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace absent_key_read_tests
    {
    namespace
    {
        // The table runs in script: each case's result is checked there and a mismatch listed.
        constexpr const char* ReadTable = R"js(
var failures = [];
function show(v) {
  if (typeof v === 'function') return 'function';
  if (typeof v === 'symbol') return 'symbol';
  if (v !== null && typeof v === 'object') return 'object';
  return String(v);
}
function attempt(run) {
  try { return run(); } catch (e) { return e instanceof TypeError ? 'TypeError' : 'threw ' + e; }
}
// Object kinds: each makes a fresh object without a prototype; extensible says whether a key may be added.
var kinds = [
  ['Object.create(null)', true, function () { return Object.create(null); }],
  ['setPrototypeOf', true, function () { return Object.setPrototypeOf({}, null); }],
  ['Reflect.setPrototypeOf', true, function () { var o = {}; Reflect.setPrototypeOf(o, null); return o; }],
  ['__proto__ = null', true, function () { var o = {}; o.__proto__ = null; return o; }],
  ['__proto__: null literal', true, function () { return { __proto__: null }; }],
  ['frozen', false, function () { return Object.freeze(Object.create(null)); }],
  ['sealed', false, function () { return Object.seal(Object.create(null)); }],
  ['non-extensible', false, function () { return Object.preventExtensions(Object.create(null)); }],
  ['array', true, function () { return Object.setPrototypeOf([], null); }],
  ['array with elements', true, function () { return Object.setPrototypeOf([1, 2], null); }],
  ['frozen array', false, function () { return Object.freeze(Object.setPrototypeOf([], null)); }],
  ['Map', true, function () { return Object.setPrototypeOf(new Map(), null); }],
  ['Set', true, function () { return Object.setPrototypeOf(new Set(), null); }],
  ['WeakMap', true, function () { return Object.setPrototypeOf(new WeakMap(), null); }],
  ['typed array', true, function () { return Object.setPrototypeOf(new Uint8Array(2), null); }],
  ['ArrayBuffer', true, function () { return Object.setPrototypeOf(new ArrayBuffer(2), null); }],
  ['DataView', true, function () { return Object.setPrototypeOf(new DataView(new ArrayBuffer(2)), null); }],
  ['Number wrapper', true, function () { return Object.setPrototypeOf(Object(1), null); }],
  ['String wrapper', true, function () { return Object.setPrototypeOf(Object('s'), null); }],
  ['Boolean wrapper', true, function () { return Object.setPrototypeOf(Object(true), null); }],
  ['Symbol wrapper', true, function () { return Object.setPrototypeOf(Object(Symbol()), null); }],
  ['Date', true, function () { return Object.setPrototypeOf(new Date(0), null); }],
  ['RegExp', true, function () { return Object.setPrototypeOf(/a/, null); }],
  ['Error', true, function () { return Object.setPrototypeOf(new Error('e'), null); }],
  ['Promise', true, function () { return Object.setPrototypeOf(Promise.resolve(), null); }],
  ['function never read', true, function () { return Object.setPrototypeOf(function () {}, null); }],
  ['arrow never read', true, function () { return Object.setPrototypeOf(() => 0, null); }],
  ['class never read', true, function () { return Object.setPrototypeOf(class {}, null); }],
  ['generator never read', true, function () { return Object.setPrototypeOf(function* () {}, null); }],
  ['async function never read', true, function () { return Object.setPrototypeOf(async function () {}, null); }],
  ['bound function', true, function () { return Object.setPrototypeOf(function () {}.bind(null), null); }],
  ['built-in function', true, function () { return Object.setPrototypeOf(Array.prototype.map, null); }],
  ['private fields only', true, function () { class C { #a = 1; #b() {} } return Object.setPrototypeOf(new C(), null); }],
  ['arguments', true, function () { return Object.setPrototypeOf(arguments, null); }],
  ['Math', true, function () { return Object.setPrototypeOf(Math, null); }],
  ['JSON', true, function () { return Object.setPrototypeOf(JSON, null); }],
  ['Object.groupBy([])', true, function () { return Object.groupBy([], function () { return 'k'; }); }],
  ['Object.groupBy result', true, function () { return Object.groupBy([1], function () { return 'k'; }); }],
];
if (typeof otherRealm === 'object')
  kinds.push(['another realm', true, function () { return otherRealm.Object.create(null); }],
             ['another realm built-in', true, function () { return otherRealm.Object.setPrototypeOf(otherRealm.Reflect, null); }]);

// Reads of x, each its own site (made anew for each kind by new Function); absent is what an
// object without x gives, present(v) what one whose x is v gives.
var reads = [
  ['o.x', 'return show(o.x)', function (v) { return show(v); }],
  ['typeof o.x', 'return typeof o.x', function (v) { return typeof v; }],
  ['o.x()', 'return show(o.x())', function (v) { return typeof v === 'function' ? show(v()) : 'TypeError'; }],
  ['o?.x', 'return show(o?.x)', function (v) { return show(v); }],
  ['o.x?.()', 'return show(o.x?.())', function (v) { return v == null ? 'undefined' : typeof v === 'function' ? show(v()) : 'TypeError'; }],
  ['template', 'return `${o.x}`', function (v) { return String(v); }],
  ['destructuring', 'var { x } = o; return show(x)', function (v) { return show(v); }],
  ['destructuring default', 'var { x = "d" } = o; return show(x)', function (v) { return v === undefined ? 'd' : show(v); }],
  ['in a loop', 'var r; for (var i = 0; i < 3; i++) r = o.x; return show(r)', function (v) { return show(v); }],
  ['o.x == null', 'return String(o.x == null)', function (v) { return String(v == null); }],
  ['o.x || d', 'return show(o.x || "d")', function (v) { return show(v || 'd'); }],
  ['o.x.y', 'return show(o.x.y)', function (v) { return v == null ? 'TypeError' : show(v.y); }],
  ['o.x.y?.z', 'return show(o.x?.y)', function (v) { return v == null ? 'undefined' : show(v.y); }],
  ['strict o.x', '"use strict"; return show(o.x)', function (v) { return show(v); }],
  ['arrow', 'return (() => show(o.x))()', function (v) { return show(v); }],
];
var present = [5, function () { return 'called'; }];

function check(label, got, want) {
  if (got !== want) failures.push(label + ': ' + got + ' (want ' + want + ')');
}

kinds.forEach(function (kind) {
  var name = kind[0], extensible = kind[1], make = kind[2];
  reads.forEach(function (read) {
    var site = new Function('o', 'show', read[1]);
    var run = function (o) { return attempt(function () { return site(o, show); }); };
    var label = name + ' / ' + read[0];
    var o = make();
    check(label + ' first', run(o), read[2](undefined));
    check(label + ' second', run(o), read[2](undefined));
    for (var i = 3; i <= 10; i++) run(o);
    check(label + ' tenth', run(o), read[2](undefined));
    check(label + ' same shape', run(make()), read[2](undefined));
    present.forEach(function (v) { check(label + ' another shape', run({ x: v }), read[2](v)); });
    check(label + ' after another shape', run(o), read[2](undefined));
    if (extensible) {
      var p = make();
      Object.setPrototypeOf(p, { x: 9 });
      check(label + ' prototype given', run(p), read[2](9));
      Object.setPrototypeOf(p, null);
      check(label + ' prototype taken', run(p), read[2](undefined));
      var q = make();
      run(q); run(q);
      q.x = 7;
      check(label + ' key added', run(q), read[2](7));
      delete q.x;
      check(label + ' key deleted', run(q), read[2](undefined));
    }
  });
  // Writes, each on a fresh object of the kind: a compound assignment, and a failed one then a read.
  var writes = [
    ['o.x += 1', 'o.x += 1; return show(o.x)', extensible ? 'NaN' : 'undefined'],
    ['o.x ??= 1', 'o.x ??= 1; return show(o.x)', extensible ? '1' : 'undefined'],
    ['o.x++', 'o.x++; return show(o.x)', extensible ? 'NaN' : 'undefined'],
    ['assignment then read', 'o.x = 1; return show(o.x)', extensible ? '1' : 'undefined'],
    ['strict assignment then read', '"use strict"; try { o.x = 1; } catch (e) { return e.constructor.name + show(o.x); } return show(o.x)',
     extensible ? '1' : 'TypeErrorundefined'],
  ];
  writes.forEach(function (write) {
    var site = new Function('o', 'show', write[1]);
    for (var i = 1; i <= 10; i++)
      check(name + ' / ' + write[0] + ' run ' + i, attempt(function () {
        // Math, JSON and a built-in function are one object each time: the last run's x goes.
        var fresh = make();
        delete fresh.x;
        return site(fresh, show);
      }), write[2]);
  });
});

// Global code: the reads at one place of a script run anew, and of a loop in it.
globalThis.show = show;
for (var g = 0; g < 3; g++) {
  globalThis.held = Object.create(null);
  check('global code ' + g, (0, eval)('show(held.x) + typeof held.x + show(held?.x) + `${held.x}`'), 'undefinedundefinedundefinedundefined');
}
check('global loop', (0, eval)('var r = ""; for (let j = 0; j < 10; j++) r += show(Object.create(null).x); r'), 'undefined'.repeat(10));
var f = new Function('return Object.create(null).x');
check('new Function', show(f()) + show(f()) + show(f()), 'undefinedundefinedundefined');
failures.join('\n')
)js";
    }

    TEST(JavaScriptAbsentKeyReads, ObjectsWithoutAPrototypeGiveUndefinedAtEveryCacheState)
    {
        testing::ScriptRealm script;
        Runtime& runtime = script.runtime;
        CellRef other = runtime.NewRealm(nullptr, nullptr);
        script.Global()->SetByName("otherRealm", Value::FromCell(other.As<Realm>()->GlobalObject()));
        EXPECT_EQ("", script.Outcome(ReadTable));
        EXPECT_EQ("2", script.Outcome("Object.create(null).x === undefined ? 1 + 1 : 0"));
    }
    }
}
