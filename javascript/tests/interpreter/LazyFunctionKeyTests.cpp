// A function's "length", "name" and "prototype" are made only when first asked for, yet every
// operation that reaches one of them first must meet it as made with the function: with the
// attributes the language gives it. Each case is checked against an ordinary object that holds the
// key with those attributes from the start, before the key was read and after.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace lazy_function_key_tests
    {
    namespace
    {
        // The script runs each operation on an ordinary model and on fresh functions, and records
        // where the two outcomes differ. null in a kind's third column leaves prototype off the
        // model; a string defines it with just the flags whose letters it holds, so 'w' gives a
        // writable key that is neither enumerable nor configurable. length and name are 'c' for
        // every kind. The model inherits from the same object as the function, so a lookup that
        // misses or follows a delete climbs the same chain. Its value comes from a sibling, so the
        // tested function's key stays unread.
        constexpr const char* AttributeTable = R"js(
var failures = [];
var V = { marker: 1 };
function valueText(v) { return v === V ? 'V' : typeof v; }
function describe(o, key) {
  var d = Object.getOwnPropertyDescriptor(o, key);
  if (!d) return 'absent';
  return (d.writable ? 'w' : '-') + (d.enumerable ? 'e' : '-') + (d.configurable ? 'c' : '-') +
         ('value' in d ? ':' + valueText(d.value) : ':accessor');
}
// Each kind: how to make a fresh one, and the attributes the language gives its keys at creation
// ('' for a key it lacks).
var GeneratorFunction = Object.getPrototypeOf(function* () {}).constructor;
var AsyncGeneratorFunction = Object.getPrototypeOf(async function* () {}).constructor;
var kinds = [
  ['declaration', function () { function d(a, b) {} return d; }, 'w'],
  ['expression', function () { return function (a) {}; }, 'w'],
  ['new Function', function () { return new Function('a', 'b', 'return a'); }, 'w'],
  ['strict function', function () { 'use strict'; return function (a) {}; }, 'w'],
  ['generator', function () { return function* g(a) {}; }, 'w'],
  ['async generator', function () { return async function* g(a) {}; }, 'w'],
  ['new GeneratorFunction', function () { return new GeneratorFunction('a', 'yield a'); }, 'w'],
  ['new AsyncGeneratorFunction', function () { return new AsyncGeneratorFunction('a', 'yield a'); }, 'w'],
  ['class', function () { return class K { constructor(a) {} }; }, ''],
  ['derived class', function () { return class D extends Array {}; }, ''],
  ['arrow', function () { return (a, b) => a; }, null],
  ['method', function () { return ({ m(a) {} }).m; }, null],
  ['async function', function () { return async function (a) {}; }, null],
  ['getter', function () { return Object.getOwnPropertyDescriptor({ get g() { return 1; } }, 'g').get; }, null],
];
function attributesOf(kind, key) {
  if (key === 'prototype') return kind[2];
  return 'c';
}
// What the object would be had the key been made with it: an ordinary object on the same
// prototype holding the key with those attributes and the value a sibling has.
function modelOf(kind, key) {
  var sibling = kind[1]();
  var model = Object.create(Object.getPrototypeOf(sibling));
  var attributes = attributesOf(kind, key);
  if (attributes !== null)
    Object.defineProperty(model, key, { value: sibling[key], writable: attributes.indexOf('w') >= 0,
      enumerable: attributes.indexOf('e') >= 0, configurable: attributes.indexOf('c') >= 0 });
  return model;
}
function named(o, key) {
  if (key === 'prototype') o.prototype = V; else if (key === 'length') o.length = V; else o.name = V;
}
var operations = [
  ['named assignment', function (o, key) { named(o, key); }],
  ['keyed assignment', function (o, key) { o[key] = V; }],
  ['strict named assignment', function (o, key) { 'use strict'; named2(o, key); }],
  ['strict keyed assignment', function (o, key) { 'use strict'; o[key] = V; }],
  ['assignment when not extensible', function (o, key) { Object.preventExtensions(o); o[key] = V; }],
  ['strict assignment when not extensible', function (o, key) { 'use strict'; Object.preventExtensions(o); named2(o, key); }],
  ['assignment when frozen', function (o, key) { Object.freeze(o); o[key] = V; }],
  ['Reflect.set', function (o, key) { return Reflect.set(o, key, V); }],
  ['Reflect.set with another receiver', function (o, key) { var r = {}; return Reflect.set(o, key, V, r) + describe(r, key); }],
  ['assignment through an heir', function (o, key) { var heir = Object.create(o); heir[key] = V; return describe(heir, key); }],
  ['defineProperty value', function (o, key) { Object.defineProperty(o, key, { value: V }); }],
  ['defineProperty enumerable', function (o, key) { Object.defineProperty(o, key, { enumerable: true }); }],
  ['defineProperty accessor', function (o, key) { Object.defineProperty(o, key, { get: function () { return 1; } }); }],
  ['defineProperty read-only', function (o, key) { return Reflect.defineProperty(o, key, { writable: false }); }],
  ['defineProperty when not extensible', function (o, key) { Object.preventExtensions(o); return Reflect.defineProperty(o, key, { value: V }); }],
  ['defineProperties', function (o, key) { var d = {}; d[key] = { value: V }; Object.defineProperties(o, d); }],
  ['delete', function (o, key) { return delete o[key]; }],
  ['strict delete', function (o, key) { 'use strict'; return delete o[key]; }],
  ['Reflect.deleteProperty', function (o, key) { return Reflect.deleteProperty(o, key); }],
  ['freeze', function (o, key) { Object.freeze(o); }],
  ['seal', function (o, key) { Object.seal(o); }],
  ['preventExtensions', function (o, key) { Object.preventExtensions(o); }],
  ['getOwnPropertyDescriptors', function (o, key) { var d = Object.getOwnPropertyDescriptors(o)[key]; return d ? d.writable + ',' + d.enumerable + ',' + d.configurable : 'none'; }],
  ['hasOwnProperty', function (o, key) { return o.hasOwnProperty(key); }],
  ['Object.hasOwn', function (o, key) { return Object.hasOwn(o, key); }],
  ['propertyIsEnumerable', function (o, key) { return o.propertyIsEnumerable(key); }],
  ['in', function (o, key) { return key in o; }],
  ['Reflect.has', function (o, key) { return Reflect.has(o, key); }],
  ['Object.keys', function (o, key) { return Object.keys(o).indexOf(key) >= 0; }],
  ['getOwnPropertyNames', function (o, key) { return Object.getOwnPropertyNames(o).indexOf(key) >= 0; }],
  ['Reflect.ownKeys', function (o, key) { return Reflect.ownKeys(o).indexOf(key) >= 0; }],
  ['for-in', function (o, key) { for (var k in o) if (k === key) return true; return false; }],
  ['Object.entries', function (o, key) { return Object.entries(o).some(function (e) { return e[0] === key; }); }],
  ['Object.values', function (o, key) { return Object.values(o).length; }],
  ['Object.assign source', function (o, key) { return Object.hasOwn(Object.assign({}, o), key); }],
  ['Object.assign target', function (o, key) { var s = {}; s[key] = V; Object.assign(o, s); }],
  ['Object.assign onto a function', function (o, key) {
     var target = function mixinTarget(a, b, c, d, e) {}; Object.assign(target, o); return target[key] === o[key]; }],
  ['spread', function (o, key) { return Object.hasOwn({ ...o }, key); }],
  ['object rest', function (o, key) { var { zz, ...rest } = o; return Object.hasOwn(rest, key); }],
  ['JSON.stringify of a copy', function (o, key) { return JSON.stringify({ ...o }); }],
];
function named2(o, key) {
  'use strict';
  if (key === 'prototype') o.prototype = V; else if (key === 'length') o.length = V; else o.name = V;
}
function outcome(operation, o, key) {
  var result;
  try { result = String(operation[1](o, key)); } catch (e) { result = 'throws ' + e.constructor.name; }
  var listed = Object.keys(o).indexOf(key) >= 0;
  return result + ' | ' + describe(o, key) + ' | listed ' + listed + ' | extensible ' + Object.isExtensible(o);
}
// Before: the operation is the first to reach the key. After: the key was read first, by a plain
// read or by a descriptor.
var touches = [
  ['before the first read', function (f, key) {}],
  ['after a read', function (f, key) { void f[key]; }],
  ['after a descriptor read', function (f, key) { Object.getOwnPropertyDescriptor(f, key); }],
  ['after reading the other lazy keys', function (f, key) { void f.length; void f.prototype; void f.name; }],
];
for (var pass = 0; pass < 2; pass++)
  kinds.forEach(function (kind) {
    ['prototype', 'length', 'name'].forEach(function (key) {
      operations.forEach(function (operation) {
        var want = outcome(operation, modelOf(kind, key), key);
        touches.forEach(function (touch) {
          var f = kind[1]();
          touch[1](f, key);
          var got = outcome(operation, f, key);
          if (got !== want)
            failures.push(kind[0] + ' ' + key + ' ' + operation[0] + ' ' + touch[0] + ': ' + got + ' (want ' + want + ')');
        });
      });
    });
  });
// The mixin idiom: a constructor's own prototype survives copying another constructor's statics.
function Base() {} Base.prototype = { base: 1 }; Base.helper = function () {};
function Mixed() {} Mixed.prototype = { mixed: 1 };
Object.assign(Mixed, Base);
if (!Mixed.prototype.mixed || Mixed.helper !== Base.helper) failures.push('the mixin replaced the prototype');
failures.slice(0, 40).join('\n') + (failures.length > 40 ? '\n... ' + failures.length : '')
)js";
    }

    // Each outcome is one string: the operation's result or the constructor name of what it threw,
    // the key's descriptor, whether Object.keys lists it, and whether the object is extensible.
    // For a declaration's prototype, keyed assignment gives 'undefined | w--:V | listed false |
    // extensible true'. For its length, which is not writable, the sloppy form leaves '--c:number'
    // and the strict form gives 'throws TypeError | --c:number | listed false | extensible true'.
    // Values other than the marker V compare by type alone, since a sibling's prototype object is
    // never the one the tested function makes.
    TEST(JavaScriptLazyFunctionKeys, EveryOperationMeetsTheKeysWithTheirAttributes)
    {
        // One realm serves the whole table, so the operation functions are shared by every kind
        // and both passes, while the functions under test are made anew for each touch. That
        // freshness matters: freeze, delete and defineProperty change their object for good, and a
        // reused function would meet the next operation already altered. The second pass repeats
        // every comparison at places in the script that have already run with other objects.
        // Strict operations on named keys go through named2, which has its own 'use strict',
        // because strictness follows the function that holds the assignment and not its caller.
        testing::ScriptRealm script;
        // The script's value is its last expression: up to 40 failure lines, then a line with the
        // total when there are more, so 41 failures end in '... 41'. With no failures it joins an
        // empty array into an empty string, which is what is expected here. A line from the table
        // names the kind, key, operation and touch, then what came out and what the model gave.
        // The mixin check relies on an assigned prototype staying non-enumerable: Object.assign
        // copies Base.helper to Mixed but must skip Base.prototype, or Mixed would lose its own.
        EXPECT_EQ("", script.Outcome(AttributeTable));
    }
    }
}
