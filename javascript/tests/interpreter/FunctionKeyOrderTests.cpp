// A function's own keys in the order the language gives them: length, name and (for those that
// have one) prototype were made with the function, so they come before every key added since,
// although they are made only when first asked for; each way of listing keys sees that order.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace function_key_order_tests
    {
    namespace
    {
        // Each case holds a label, a factory, the expected own string keys and, where needed, the
        // expected enumerable ones. By default the latter are the own keys less prototype, which
        // is not configurable on these functions and so cannot be made enumerable. The case that
        // deletes length and defines it again needs its own list: defineProperty without
        // configurable leaves the new length fixed, so the own keys are name,prototype,size,length
        // but the enumerable ones only name,size. Integer keys come first in ascending order
        // whatever the order of writing, hence 0,1,length,name,size.
        constexpr const char* KeyOrderTable = R"js(
var failures = [];
function check(label, got, want) { if (got !== want) failures.push(label + ': ' + got + ' (want ' + want + ')'); }
// Each case makes a function and touches it; then its own string keys in order, and the enumerable
// ones once every configurable key is made enumerable when they are not those less the prototype.
var cases = [
  ['arrow', function () { var f = (x) => x; f.size = 1; return f; }, 'length,name,size'],
  ['declaration', function () { function d(a, b) {} d.size = 1; return d; }, 'length,name,prototype,size'],
  ['expression', function () { var e = function (a) {}; e.size = 1; return e; }, 'length,name,prototype,size'],
  ['method', function () { var m = ({ m() {} }).m; m.size = 1; return m; }, 'length,name,size'],
  ['getter', function () { var g = Object.getOwnPropertyDescriptor({ get v() { return 1; } }, 'v').get; g.size = 1; return g; },
   'length,name,size'],
  ['generator', function () { var g = function* () {}; g.size = 1; return g; }, 'length,name,prototype,size'],
  ['async function', function () { var a = async function () {}; a.size = 1; return a; }, 'length,name,size'],
  ['async arrow', function () { var a = async () => 0; a.size = 1; return a; }, 'length,name,size'],
  ['async generator', function () { var a = async function* () {}; a.size = 1; return a; }, 'length,name,prototype,size'],
  ['class', function () { var C = class {}; C.size = 1; return C; }, 'length,name,prototype,size'],
  ['class with a static method', function () { class S { static s() {} } S.size = 1; return S; },
   'length,name,prototype,s,size'],
  ['built-in method', function () { var m = Array.prototype.map; m.size = 1; return m; }, 'length,name,size'],
  ['bound', function () { var b = function () {}.bind(null); b.size = 1; return b; }, 'length,name,size'],
  ['prototype read first', function () { var f = function () {}; f.prototype; f.size = 1; return f; },
   'length,name,prototype,size'],
  ['prototype read after the key', function () { var f = function () {}; f.size = 1; f.prototype; return f; },
   'length,name,prototype,size'],
  ['name read after the key', function () { var f = function () {}; f.size = 1; f.name; return f; },
   'length,name,prototype,size'],
  ['keys before and after', function () { var f = function () {}; f.a = 1; f.name; f.b = 2; f.prototype; f.c = 3; return f; },
   'length,name,prototype,a,b,c'],
  ['length deleted', function () { var f = function () {}; f.size = 1; delete f.length; return f; }, 'name,prototype,size'],
  ['length deleted and defined again', function () {
     var f = function () {}; f.size = 1; delete f.length; Object.defineProperty(f, 'length', { value: 3 }); f.prototype; return f;
   }, 'name,prototype,size,length', 'name,size'],
  ['name redefined', function () { var f = () => 0; f.size = 1; Object.defineProperty(f, 'name', { value: 'n' }); return f; },
   'length,name,size'],
  ['index keys', function () { var f = () => 0; f.size = 1; f[1] = 1; f[0] = 0; return f; }, '0,1,length,name,size'],
  // A setter's slot moves with its key when a key made on first read goes in before it.
  ['setter moved by a later name', function () {
     var f = function () {}; Object.defineProperty(f, 'x', { get() { return 0; }, set(v) { this.y = v; }, configurable: true });
     f.name; f.x = 3;
     check('setter moved by a later name: its setter runs', f.y, 3);
     return f;
   }, 'length,name,prototype,x,y'],
  // The name goes in among keys behind a gap that deletions from the front left.
  ['name after deletions from the front', function () {
     var g = function () {}; for (var i = 0; i < 20; i++) g['k' + i] = i; for (i = 0; i < 10; i++) delete g['k' + i]; g.name;
     check('name after deletions from the front: a value', g.k15, 15);
     return g;
   }, 'length,name,prototype,k10,k11,k12,k13,k14,k15,k16,k17,k18,k19'],
];
var many = function () {};
for (var i = 0; i < 40; i++) many['k' + i] = i;
var manyWant = 'length,name,prototype';
for (var i = 0; i < 40; i++) manyWant += ',k' + i;
cases.push(['forty keys before', function () { return many; }, manyWant]);

cases.forEach(function (c) {
  var f = c[1]();
  check(c[0] + ' getOwnPropertyNames', Object.getOwnPropertyNames(f).join(), c[2]);
  check(c[0] + ' Reflect.ownKeys', Reflect.ownKeys(f).filter(function (k) { return typeof k === 'string'; }).join(), c[2]);
  // Made enumerable, the keys show their order to the routes that list enumerable keys alone.
  var g = c[1]();
  Reflect.ownKeys(g).forEach(function (k) {
    var d = Object.getOwnPropertyDescriptor(g, k);
    if (d.configurable) Object.defineProperty(g, k, { enumerable: true });
  });
  // The prototype (and a key defined without configurable) stays as it was.
  var enumerable = c[3] || c[2].split(',').filter(function (k) { return k !== 'prototype'; }).join();
  check(c[0] + ' Object.keys', Object.keys(g).join(), enumerable);
  var forIn = []; for (var k in g) forIn.push(k);
  check(c[0] + ' for-in', forIn.join(), enumerable);
  check(c[0] + ' spread', Object.keys({ ...g }).join(), enumerable);
  check(c[0] + ' Object.entries', Object.entries(g).map(function (e) { return e[0]; }).join(), enumerable);
  check(c[0] + ' Object.assign', Object.keys(Object.assign({}, g)).join(), enumerable);
  // JSON leaves a function out; a plain object made of the function's keys keeps their order.
  check(c[0] + ' JSON.stringify', Object.keys(JSON.parse(JSON.stringify({ ...g }, function (k, v) {
    return typeof v === 'function' ? 0 : v; }))).join(), enumerable);
  check(c[0] + ' values stay', String(typeof g.length) + typeof g.name, 'numberstring');
});
check('forty keys still found', String(many.k39 + many.k0 + many.length), '39');
failures.join('\n')
)js";
    }

    // The factory is called twice for each case. The first function is only listed, so its order
    // is seen before any descriptor is touched; the second has its configurable keys made
    // enumerable for Object.keys, for-in, spread, entries, assign and JSON. In the case with keys
    // before and after, a is added first, reading name comes next, then b, prototype and c, yet
    // the listing must be length,name,prototype,a,b,c. Two cases also check values from within
    // their factories, since putting a key in ahead of others moves their slots: the setter of x
    // must still run and store 3 in y, and k15 must still read 15.
    TEST(JavaScriptFunctionKeyOrder, MadeOnFirstReadKeysKeepTheirPlaceInEveryListing)
    {
        // The script adds a size key to the realm's own Array.prototype.map and makes its keys
        // enumerable, so the realm should not be shared with other tests. That case and the one
        // with forty keys return the same function from both calls, so their second pass works on
        // a function that has already been listed.
        testing::ScriptRealm script;
        // The script ends with its mismatches joined by line breaks, so the empty string means
        // that none was found and anything else names the case and the listing that differed. The
        // last check before that adds k39, k0 and length of the forty-key function, 39 + 0 + 0, to
        // show that lookups still find the right values after the keys were rearranged.
        EXPECT_EQ("", script.Outcome(KeyOrderTable));
    }
    }
}
