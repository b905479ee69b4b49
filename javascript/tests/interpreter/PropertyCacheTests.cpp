// Inline property caches, the hashed tables behind them and the caches of
// global names: each case runs its access often enough to fill and hit the
// caches, then changes what they remember and checks that the next access
// sees the change (a miss, never a stale position or a write the language
// refuses).

#include "javascript/tests/builtins/ScriptRealm.h"
#include "javascript/tests/interpreter/InterpreterTestMachine.h"

#include "javascript/interpreter/PropertyCaches.h"
#include "javascript/runtime/ScriptFunction.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace property_cache_tests
    {
    namespace
    {
        // One row is a whole script and the text its last expression must come out as. Rows hold
        // only pointers to string literals, so a table owns nothing and can be built on the stack
        // of each test.
        struct CacheCase
        {
            const char* name;
            // The quoted pieces are joined with no separator, and the script has no line breaks.
            // Each piece must therefore end where the next may follow directly, and a line comment
            // inside the script would swallow everything after it. The script ends in an
            // expression, because that value is what gets compared.
            const char* source;
            // Most scripts append every read to one string, so the expected text records the reads
            // in order. In the first layout case rx(a), rx(b), rx(a) give 1, 1, 1, then b.x
            // becomes 5 and the reads of b and a give 5 and 1, hence 11151. A wrong digit shows
            // which read went wrong.
            const char* expected;
        };

        // The count has to be passed because the table arrives as a plain pointer and no longer
        // knows its length. A failing row is reported under its name and the loop goes on, so one
        // run shows all the rows that break.
        void ExpectCacheCases(const CacheCase* cases, uint64_t count)
        {
            for (uint64_t i = 0; i < count; ++i)
            {
                // The realm is made anew for each row because scripts change things others rely
                // on: one replaces String.prototype.toUpperCase, another adds a property to
                // Object.prototype, and several use the same global h for different ends. A realm
                // declared outside the loop would carry those changes into later rows.
                testing::ScriptRealm realm;
                EXPECT_EQ(cases[i].expected, realm.Outcome(cases[i].source)) << cases[i].name;
            }
        }
    }

    // Layout changes the shapes record: an attribute change or a removal on
    // an object whose shape is its own keeps the property count, yet the
    // cache must miss.
    TEST(JavaScriptPropertyCaches, LayoutChangesMiss)
    {
        // The repeated reads or writes before a change are what give a cache something stale to
        // answer with; keep them when editing a row. With {a, b, c}, deleting a and then b moves c
        // each time while its value stays 3, so the reads give 3, 3, 3, and only deleting c itself
        // gives undefined. In the prototype row p1 and p2 have the same layout but different
        // values, so comparing shapes alone would answer 1 where 2 is due. In the last row the
        // same property lies five steps from chain and four from its prototype.
        const CacheCase cases[] = {
            {"an added property changes the shape",
             "function P() { this.x = 1; } var a = new P(), b = new P(); function rx(o) { return o.x; }"
             "var r = '' + rx(a) + rx(b) + rx(a); b.x = 5; b.y = 2; r + rx(b) + rx(a)",
             "11151"},
            {"a removal on an unshared shape shifts the positions",
             "var o = { a: 1, b: 2, c: 3 }; delete o.a; function rc() { return o.c; }"
             "var r = '' + rc() + rc(); delete o.b; r += rc(); delete o.c; r + rc()",
             "333undefined"},
            {"an attribute change on an unshared shape refuses the cached write",
             "var o = { a: 1, b: 2 }; delete o.a;"
             "function w(v) { 'use strict'; o.b = v; } w(3); w(4);"
             "Object.defineProperty(o, 'b', { writable: false });"
             "var r; try { w(5); r = 'no error'; } catch (e) { r = e.constructor.name; } r + o.b",
             "TypeError4"},
            {"a frozen object refuses the cached write in sloppy code",
             "var o = { b: 1 }; function w(v) { o.b = v; } w(2); w(3); Object.freeze(o); w(9); o.b",
             "3"},
            {"an attribute change turns data into an accessor",
             "var o = { a: 1, v: 2 }; delete o.a; function rv() { return o.v; } var r = '' + rv() + rv();"
             "Object.defineProperty(o, 'v', { get() { return 'got'; } }); r + rv()",
             "22got"},
            {"an object past the shared layouts keeps its own shape",
             "var o = {}; for (var i = 0; i < 70; i++) o['k' + i] = i; function r69() { return o.k69; }"
             "var r = '' + r69() + r69(); delete o.k0; r += r69(); o.k69 = 'x'; r += r69(); delete o.k69; r + r69()",
             "696969xundefined"},
            {"a prototype change is seen, also to a prototype of the same shape",
             "var p1 = { m: 1 }, p2 = { m: 2 }, p3 = { n: 0, m: 3 }; var o = Object.create(p1);"
             "function rm(x) { return x.m; } var r = '' + rm(o) + rm(o); Object.setPrototypeOf(o, p2);"
             "r += rm(o); Object.setPrototypeOf(o, p3); r += rm(o); Object.setPrototypeOf(o, null); r + rm(o)",
             "1123undefined"},
            {"a key absent along the chain appears later on any object of it",
             "var top = {}; var mid = Object.create(top); var o = Object.create(mid); function rz() { return o.z; }"
             "var r = '' + rz() + rz(); top.z = 't'; r += rz(); mid.z = 'm'; r += rz(); o.z = 'o'; r + rz()",
             "undefinedundefinedtmo"},
            {"properties found four and five prototypes away",
             "var chain = { deep: 'five' }; for (var i = 0; i < 5; i++) chain = Object.create(chain);"
             "var four = Object.getPrototypeOf(chain); function rd(o) { return o.deep; }"
             "var r = rd(chain) + rd(chain) + rd(four) + rd(four);"
             "Object.getPrototypeOf(four).deep = 'changed'; r + rd(chain) + rd(four)",
             "fivefivefivefivechangedchanged"},
        };
        // The division gives the number of rows only while cases is an array in this scope.
        // Applied to a pointer, as inside ExpectCacheCases, it would give an unrelated number, so
        // it is done here at the call. Rows can be added without touching a count.
        ExpectCacheCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Writes that add an own property, and accessors met by the caches.
    TEST(JavaScriptPropertyCaches, AddsAndAccessors)
    {
        // Several rows first let a site add the property to fresh objects, then change what the
        // add depended on. After two adds of q, base gains a setter; the third object must reach
        // it, so seen has length 1 and no own q appears. The constructor row checks the position
        // of late adds: G makes 20 properties, and p0, p13, p19, the key count and the last key
        // read 0, 13, 19, 20 and p19. In the getter row the second write leaves base at 3, so both
        // reads give 6 and calls ends at 2.
        const CacheCase cases[] = {
            {"an inherited writable property is shadowed by an own one",
             "var proto = { v: 1 }; function w(o) { o.v = 5; } var a = Object.create(proto), b = Object.create(proto);"
             "w(a); w(b); a.hasOwnProperty('v') + ':' + b.hasOwnProperty('v') + ':' + a.v + b.v + proto.v",
             "true:true:551"},
            {"an inherited read-only property is never added",
             "var proto = {}; Object.defineProperty(proto, 'r', { value: 1 }); var o = Object.create(proto);"
             "function sloppy() { o.r = 2; } function strict() { 'use strict'; o.r = 2; } sloppy(); sloppy();"
             "var t; try { strict(); t = 'no error'; } catch (e) { t = e.constructor.name; }"
             "t + o.hasOwnProperty('r') + o.r",
             "TypeErrorfalse1"},
            {"a setter defined later on a prototype takes the write",
             "var base = {}; var seen = []; function s(o) { o.q = 1; } s(Object.create(base)); s(Object.create(base));"
             "Object.defineProperty(base, 'q', { set(v) { seen.push(v); } }); var o = Object.create(base); s(o);"
             "seen.length + ':' + o.hasOwnProperty('q')",
             "1:false"},
            {"a prototype given to the end of the chain may bring a setter",
             "var root = Object.create(null); var mid = Object.create(root); var hit = 0;"
             "function s(o) { o.q = 1; } s(Object.create(mid)); s(Object.create(mid));"
             "Object.setPrototypeOf(root, { set q(v) { hit = v; } }); var o = Object.create(mid); s(o);"
             "hit + ':' + Object.getOwnPropertyNames(o).length",
             "1:0"},
            {"a non-extensible receiver gains nothing",
             "function s(o) { o.n = 1; } s({}); s({}); var o = Object.preventExtensions({}); s(o);"
             "var t; try { (function () { 'use strict'; s2(o); })(); t = 'no error'; } catch (e) { t = e.constructor.name; }"
             "function s2(o) { 'use strict'; o.n = 1; } t + Object.keys(o).length",
             "TypeError0"},
            {"object literals add their keys through the cache",
             "function make(v) { return { a: v, b: v + 1, c: v + 2 }; } var x = make(1), y = make(2);"
             "var z = make(3); z.d = 0; '' + x.c + y.b + z.a + Object.keys(z).join('')",
             "333abcd"},
            {"adds into the room a constructor's instances are made with, past it, and beside private elements",
             "function F() { for (var i = 0; i < 3; i++) {} this.a = 1; this.b = 2; } var f1 = new F(), f2 = new F();"
             "function G() { this.p0 = 0; this.p1 = 1; this.p2 = 2; this.p3 = 3; this.p4 = 4; this.p5 = 5; this.p6 = 6;"
             " this.p7 = 7; this.p8 = 8; this.p9 = 9; this.p10 = 10; this.p11 = 11; this.p12 = 12; this.p13 = 13;"
             " this.p14 = 14; this.p15 = 15; this.p16 = 16; this.p17 = 17; this.p18 = 18; this.p19 = 19; }"
             "var g1 = new G(), g2 = new G(), g3 = new G();"
             "class C { #h = 7; constructor(v) { this.x = v; this.y = v + 1; } h() { return this.#h; } }"
             "var c1 = new C(1), c2 = new C(2), c3 = new C(3);"
             "'' + f2.a + f2.b + Object.keys(f2).join('') + ':' + g3.p0 + g3.p13 + g3.p19 + Object.keys(g3).length +"
             " Object.keys(g3)[19] + ':' + c3.x + c3.y + c3.h() + Object.keys(c3).join('') + c1.y",
             "12ab:0131920p19:347xy2"},
            {"getters and setters found by the cache",
             "var calls = 0; var proto = { get g() { calls++; return this.base * 2; }, set s(v) { this.base = v; },"
             " get only() { return 1; }, set wo(v) {} };"
             "function r(o) { return o.g; } function w(o, v) { o.s = v; } function ro(o) { return o.wo; }"
             "var o = Object.create(proto); w(o, 2); w(o, 3); var t = '' + r(o) + r(o) + ro(o) + ro(o);"
             "function wonly(o) { 'use strict'; o.only = 5; } var e1; try { wonly(o); wonly(o); } catch (e) { e1 = e.constructor.name; }"
             "t + calls + e1",
             "66undefinedundefined2TypeError"},
            {"a native getter through the cache",
             "var m = new Map([[1, 2], [3, 4]]); function size(x) { return x.size; } '' + size(m) + size(m) + size(new Map())",
             "220"},
            {"a getter that throws propagates its exception",
             "var o = { get bad() { throw new RangeError('no'); } }; function r() { return o.bad; } var t = '';"
             "for (var i = 0; i < 3; i++) { try { r(); } catch (e) { t += e.message; } } t",
             "nonono"},
        };
        ExpectCacheCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // One site meeting many shapes, element access with string keys, and
    // objects the caches must never remember.
    TEST(JavaScriptPropertyCaches, PolymorphicSitesAndElements)
    {
        // The loops return to each shape many times, so a record taken from the wrong one shows up
        // in the total. Six shapes holding 0 to 5 add 15 a round, and 200 rounds give 3000. In the
        // row that stays long on one shape, 50 rounds of 1 + 2 + 3 make 300, 300 reads of 3 add
        // 900, and the final 1 and 2 bring 1203. The removal row reads everything twice after the
        // change, so that both the first access and the one following it are checked.
        const CacheCase cases[] = {
            {"a site cycling through many shapes",
             "var shapes = []; for (var i = 0; i < 6; i++) { var o = {}; o['pad' + i] = 0; o.x = i; shapes.push(o); }"
             "function rx(o) { return o.x; } var sum = 0;"
             "for (var n = 0; n < 200; n++) for (var i = 0; i < 6; i++) sum += rx(shapes[i]); sum",
             "3000"},
            // A read site over four shapes takes three of them from the
            // hashed table in the loop's own fast path: every change to what
            // those records remember must still be seen at once.
            {"a polymorphic site sees a property become an accessor",
             "var s = [{x: 1}, {a: 0, x: 2}, {b: 0, x: 3}, {c: 0, d: 0, x: 4}];"
             "function rx(o) { return o.x; } var t = 0; for (var n = 0; n < 100; n++) for (var i = 0; i < 4; i++) t += rx(s[i]);"
             "Object.defineProperty(s[2], 'x', { get() { return 30; } }); var u = '';"
             "for (var i = 0; i < 4; i++) u += rx(s[i]) + ','; t + ':' + u",
             "1000:1,2,30,4,"},
            {"a polymorphic site sees a removal, a new own property and a prototype's change",
             "var proto = {x: 'p'}; function mk(k) { var o = Object.create(proto); o[k] = 0; return o; }"
             "var s = [{x: 1}, mk('a'), mk('b'), {c: 0, x: 4}];"
             "function rx(o) { return o.x; } for (var n = 0; n < 100; n++) for (var i = 0; i < 4; i++) rx(s[i]);"
             "var u = ''; delete s[3].x; s[1].x = 'own'; proto.x = 'q';"
             "for (var n = 0; n < 2; n++) for (var i = 0; i < 4; i++) u += rx(s[i]) + ','; u",
             "1,own,q,undefined,1,own,q,undefined,"},
            // The table's record for a shape may be an accessor's or a miss's: the fast path takes
            // only data records, so a getter still runs and an absent key still reads undefined.
            {"a polymorphic site over a prototype's getter and an absent key",
             "var s = [{x: 1}, {a: 0, x: 2}, {b: 0, x: 3}, Object.create({get x() { return 9; }}), {e: 0}];"
             "function rx(o) { return o.x; } var u = '';"
             "for (var n = 0; n < 100; n++) { u = ''; for (var i = 0; i < 5; i++) u += rx(s[i]) + ','; } u",
             "1,2,3,9,undefined,"},
            {"a polymorphic site long on one shape and back keeps its answers",
             "var s = [{x: 1}, {a: 0, x: 2}, {b: 0, x: 3}]; function rx(o) { return o.x; } var t = 0;"
             "for (var n = 0; n < 50; n++) for (var i = 0; i < 3; i++) t += rx(s[i]);"
             "for (var n = 0; n < 300; n++) t += rx(s[2]); t += rx(s[0]) + rx(s[1]); t",
             "1203"},
            {"writes at a site cycling through shapes",
             "var shapes = []; for (var i = 0; i < 5; i++) { var o = {}; o['pad' + i] = 0; o.x = 0; shapes.push(o); }"
             "function wx(o, v) { o.x += v; } for (var n = 0; n < 100; n++) for (var i = 0; i < 5; i++) wx(shapes[i], i);"
             "shapes.map(function (o) { return o.x; }).join()",
             "0,100,200,300,400"},
            {"string keys through the element tables",
             "var o = { alpha: 1, beta: 2 }; var keys = ['alpha', 'beta', 'gamma']; var t = '';"
             "for (var n = 0; n < 3; n++) for (var i = 0; i < 3; i++) t += o[keys[i]];"
             "delete o.alpha; o['be' + 'ta'] = 5; t + o[keys[0]] + o[keys[1]]",
             "12undefined12undefined12undefinedundefined5"},
            {"element writes to a frozen object",
             "var o = { k: 1 }; function w(k, v) { o[k] = v; } w('k', 2); w('k', 3); Object.freeze(o); w('k', 4);"
             "var t; try { (function () { 'use strict'; o['k'] = 5; })(); } catch (e) { t = e.constructor.name; } t + o.k",
             "TypeError3"},
            {"symbol keys",
             "var s = Symbol('s'); var o = {}; o[s] = 1; function r(x) { return x[s]; } '' + r(o) + r(o) + r({})",
             "11undefined"},
            {"a proxy always runs its trap",
             "var n = 0; var p = new Proxy({ x: 1 }, { get(t, k) { n++; return t[k]; } });"
             "function rx(o) { return o.x; } rx(p); rx(p); rx(p); n",
             "3"},
            {"lazily made function properties",
             "function f(a, b) {} function rp(g) { return typeof g.prototype + g.length; }"
             "var t = rp(f) + rp(f); f.extra = 1; t + rp(f) + rp(function (x) {})",
             "object2object2object2object1"},
            {"typed arrays keep numeric-looking keys their own",
             "var a = new Uint8Array(2); a[0] = 7; function r(x, k) { return x[k]; }"
             "'' + r(a, '0') + r(a, '0') + r(a, '-0') + r(a, 'length') + a.length",
             "77undefined22"},
            {"strings answer length and indexes, and their methods come from String.prototype",
             "function r(s) { return s.length + s.toUpperCase() + s[1]; } var t = r('abc') + r('de');"
             "String.prototype.toUpperCase = function () { return '!'; }; t + r('xy')",
             "3ABCb2DEe2!y"},
            {"array length",
             "function len(a) { return a.length; } var a = [1, 2, 3]; var t = '' + len(a) + len(a); a.push(4); t + len(a)",
             "334"},
        };
        // Among the element rows, 'be' + 'ta' builds its key while the script runs and must still
        // reach the property named by the literal beta. For the typed array, '0' names element 0
        // and gives 7, while '-0' is a numeric key that is no valid index and reads undefined
        // without looking at the prototypes.
        ExpectCacheCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Element writes store present dense elements in place; holes, growth,
    // frozen and sealed arrays, setters and array-likes take the full road.
    TEST(JavaScriptPropertyCaches, ElementWritesInPlace)
    {
        // The same small writer function serves present elements and the odd cases, so a store in
        // place must check its conditions on each call. In the first row three rounds leave 2 and
        // h2 at the front, and writing index 5 raises the length from 3 to 6 with two holes. In
        // the setter row index 3 is missing, so Array.prototype takes y and the array stays three
        // long; the setter is configurable, or the delete before the join could not remove it. The
        // key 4294967295 is one past the largest array index, so it becomes an ordinary property
        // and the length stays 2.
        const CacheCase cases[] = {
            {"present elements, holes and growth",
             "function w(a, i, v) { a[i] = v; } var a = [1, , 3];"
             "for (var n = 0; n < 3; n++) { w(a, 0, n); w(a, 1, 'h' + n); } w(a, 5, 'g'); a.length + ':' + a.join()",
             "6:2,h2,3,,,g"},
            {"a frozen array refuses, strict code throws",
             "var a = [1, 2]; function w(i, v) { a[i] = v; } w(0, 5); Object.freeze(a); w(0, 6); var t;"
             "try { (function () { 'use strict'; a[1] = 7; })(); } catch (e) { t = e.constructor.name; } t + a.join()",
             "TypeError5,2"},
            {"a non-writable element",
             "var a = [1, 2, 3]; Object.defineProperty(a, 1, { writable: false }); function w(i) { a[i] = 9; }"
             "w(0); w(1); w(2); a.join()",
             "9,2,9"},
            {"a setter on the prototype sees writes to holes only",
             "var seen = []; Object.defineProperty(Array.prototype, 3, { set(v) { seen.push(v); }, configurable: true });"
             "var a = [0, 1, 2]; function w(i, v) { a[i] = v; } w(1, 'x'); w(3, 'y'); w(2, 'z');"
             "delete Array.prototype[3]; a.join() + ':' + seen.join()",
             "0,x,z:y"},
            {"fractional, negative and huge keys",
             "var a = [1, 2]; function w(k) { a[k] = 'v'; } w(0.5); w(-1); w(4294967295); w(1);"
             "a.length + a.join() + a[0.5] + a[-1] + a[4294967295]",
             "21,vvvv"},
            {"typed arrays and array-likes",
             "var t = new Float64Array(2); var o = { length: 1, 0: 'a' }; function w(x, i, v) { x[i] = v; }"
             "w(t, 0, 1.5); w(t, 5, 2); w(o, 0, 'b'); t[0] + ':' + t[5] + ':' + o[0]",
             "1.5:undefined:b"},
        };
        ExpectCacheCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // `new` reads a plain function's prototype in place: a replaced or
    // non-object prototype, an accessor-free lazy one, new.target and the
    // size hint behave as through the full construction.
    TEST(JavaScriptPropertyCaches, ConstructorsReadTheirPrototypeInPlace)
    {
        // An instance keeps the prototype that was current when it was made: a was built before
        // the replacement, so a.k stays undefined, while b and a new instance see the later k = 2.
        // In the argument row new F(1) sums 1 + 2 + 0 + 1 = 4, using the default for b, and four
        // ones sum 1 + 1 + 2 + 4 = 8, with two of them in the rest array. The captured scope row
        // adds 4 + 1 and 5 + 1 to give 11, so each instance must have its own k.
        const CacheCase cases[] = {
            {"a replaced prototype",
             "function F() {} var a = new F(); F.prototype = { k: 1 }; var b = new F(); F.prototype.k = 2;"
             "(a.k === undefined) + ':' + b.k + ':' + new F().k",
             "true:2:2"},
            {"a non-object prototype gives Object.prototype",
             "function F() {} new F(); F.prototype = null; var o = new F();"
             "(Object.getPrototypeOf(o) === Object.prototype) + ':' + typeof o",
             "true:object"},
            {"a prototype never read before",
             "function F(x) { this.x = x; } var o = new F(3); (Object.getPrototypeOf(o) === F.prototype) + ':' + o.x",
             "true:3"},
            {"new.target, arguments, defaults and rest",
             "function F(a, b = 2, ...r) { this.t = new.target === F; this.s = a + b + r.length + arguments.length; }"
             "var x = new F(1), y = new F(1, 1, 1, 1); x.t + ':' + x.s + ':' + y.s",
             "true:4:8"},
            {"a constructor with a scope captured by its methods",
             "function C(n) { var k = n; this.get = () => k + this.d; this.d = 1; } new C(4).get() + new C(5).get()",
             "11"},
            {"constructors from another realm's natives and through Reflect",
             "function F(v) { this.v = v; } [1, 2].map(function (v) { return new F(v).v; }).join() +"
             "':' + Reflect.construct(F, [3]).v",
             "1,2:3"},
            {"deep construction meets the stack limit",
             "function R(n) { this.c = new R(n + 1); } var t; try { new R(0); } catch (e) { t = e.constructor.name; } t",
             "RangeError"},
            {"bound, class and generator constructors",
             "function F(a) { this.a = a; } var B = F.bind(null, 7); class K { constructor() { this.k = 1; } }"
             "function* G() {} var t; try { new G(); } catch (e) { t = e.constructor.name; } new B().a + new K().k + t",
             "8TypeError"},
        };
        ExpectCacheCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Global names: cached reads, calls and writes of properties of the
    // global object, until a declaration or a redefinition changes them.
    TEST(JavaScriptPropertyCaches, GlobalNames)
    {
        // The rows that delete or redefine a global create it by plain assignment, h = 1, rather
        // than with var. A var makes a property that is not configurable, so the delete would fail
        // and turning it into an accessor would throw. In the call row f is sloppy code called
        // from a strict function, and its this is still the global object, hence object twice; the
        // replacement is then found by the same call site.
        const CacheCase cases[] = {
            {"reads and writes of a global variable",
             "var g = 1; function rg() { return g; } function wg(v) { g = v; } var t = '' + rg() + rg();"
             "wg(2); wg(3); t + rg() + globalThis.g",
             "1133"},
            {"a global redefined as an accessor",
             "h = 1; function rh() { return h; } var t = '' + rh() + rh();"
             "Object.defineProperty(globalThis, 'h', { get() { return 'getter'; } }); t + rh()",
             "11getter"},
            {"a global deleted",
             "h = 1; function rh() { return h; } var t = '' + rh() + rh(); delete globalThis.h;"
             "try { rh(); } catch (e) { t += e.constructor.name; } t",
             "11ReferenceError"},
            {"a global made read-only",
             "h = 1; function wh(v) { 'use strict'; h = v; } wh(2); wh(3); Object.defineProperty(globalThis, 'h', { writable: false });"
             "var t; try { wh(4); } catch (e) { t = e.constructor.name; } t + h",
             "TypeError3"},
            {"a global function called through the cache",
             "function f() { return this === undefined ? 'u' : typeof this; } function c() { 'use strict'; return f(); }"
             "var t = c() + c(); f = function () { 'use strict'; return 'new'; }; t + c()",
             "objectobjectnew"},
            {"a global found on the global object's prototype",
             "Object.prototype.inherited = 'p'; function ri() { return inherited; } var t = ri() + ri();"
             "globalThis.inherited = 'own'; t + ri()",
             "ppown"},
        };
        ExpectCacheCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // A later script's let, const or class binding shadows a global property
    // that functions of an earlier script read through their caches.
    TEST(JavaScriptPropertyCaches, LaterGlobalDeclarationsShadow)
    {
        // All scripts of this test share one realm, unlike the rows of the tables. The functions
        // and their filled caches must outlive the script that defined them, or the later
        // declarations would have nothing to affect.
        testing::ScriptRealm realm;
        // Two calls, so the second runs after the first has had the chance to leave a record for
        // the name.
        EXPECT_EQ("11", realm.Outcome("var shadowed = 1; function read() { return shadowed; } '' + read() + read()"));
        // This script adds a global property and a lexical binding that have nothing to do with
        // the name read, then assigns to that name. The read must give the new value 2, whatever
        // those additions did to the layout of the globals.
        EXPECT_EQ("2", realm.Outcome("globalThis.later = 0; let unrelated = 1; shadowed = 2; read()"));
        // Both calls happen before Math is declared by a script, so the name still leads to the
        // built-in object, whose floor is a function.
        EXPECT_EQ("function", realm.Outcome("function readMath() { return typeof Math.floor; } readMath(); readMath()"));
        EXPECT_EQ("string", realm.Outcome("let Math = { floor: 'shadow' }; typeof readMath() === 'string' ? 'string' : readMath()"));
    }

    // Scopes a global name's record cannot see past: a with object that
    // gains the name, a var that a direct eval adds to a function's scope,
    // and a proxy on the global object's prototype chain, whose traps answer
    // every read. None of these sites keeps a record: a function with a with
    // statement or a direct eval runs on the tree walker, a closure under
    // one starts inside its scope, which refuses any record, and a proxy
    // answers for itself. Each read after the change must see it, never a
    // record refreshed past the scope.
    TEST(JavaScriptPropertyCaches, GlobalNamesBehindOtherScopes)
    {
        // Three or more reads come before or around each change, to give a wrongly kept record
        // time to be used. Each call of re has its own scope, so the var made by eval lasts only
        // for re(true): three calls give six g, then local twice, then two g again. In the proxy
        // row the has trap must claim viaProxy, or the name would count as undeclared and throw a
        // ReferenceError. Only that key is counted, so other lookups passing through the proxy
        // leave reads at 3, the last character of the result.
        const CacheCase cases[] = {
            {"a with object that gains the name",
             "var w = 'g'; var o = {}; function rw() { with (o) { return w; } } var t = rw() + rw() + rw();"
             "o.w = 'o'; t + rw()",
             "gggo"},
            {"a with object around a closure that gains the name",
             "var w = 'g'; var o = {}; var rw; with (o) { rw = function () { return w; }; } var t = rw() + rw() + rw();"
             "o.w = 'o'; t + rw()",
             "gggo"},
            {"a var that a direct eval adds to the function's scope",
             "var e = 'g'; function re(add) { if (add) eval('var e = \"local\"'); var a = e; return a + e; }"
             "re(false) + re(false) + re(false) + re(true) + re(false)",
             "gggggglocallocalgg"},
            {"a var that a direct eval adds to an outer function's scope",
             "var e = 'g'; function outer(add) { if (add) eval('var e = \"local\"'); function inner() { return e; }"
             " return inner() + inner() + inner(); } outer(false) + outer(true) + outer(false)",
             "ggglocallocallocalggg"},
            {"a proxy on the global object's prototype chain",
             "var reads = 0; var base = Object.getPrototypeOf(globalThis);"
             "Object.setPrototypeOf(globalThis, new Proxy(base, { get(target, key, receiver) {"
             " if (key === 'viaProxy') { reads++; return 'trap' + reads; } return Reflect.get(target, key, receiver); },"
             " has(target, key) { return key === 'viaProxy' || key in target; } }));"
             "function rp() { return viaProxy; } rp() + rp() + rp() + reads",
             "trap1trap2trap33"},
        };
        ExpectCacheCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // A global found on a prototype of the global object: the site's record
    // covers that chain, and a redefinition on the prototype or a new
    // prototype must make it miss.
    TEST(JavaScriptPropertyCaches, GlobalsOnAPrototypeOfTheGlobalObject)
    {
        // Each row is a second script run after the record has been filled, so the record can be
        // inspected from C++ between the two.
        struct Case
        {
            const char* name;
            // The script relies on p, t and rn, which the first script left as globals. Since t
            // already holds pp, a correct read after the change makes the result ppq, and a stale
            // record would make it ppp.
            const char* change;
        };
        const Case cases[] = {
            {"redefined there", "Object.defineProperty(p, 'n', { get() { return 'q'; } }); t + rn()"},
            {"replaced", "Object.setPrototypeOf(globalThis, { n: 'q' }); t + rn()"},
        };
        for (const Case& entry : cases)
        {
            // Each row leaves the global object with an altered prototype chain, so the next one
            // needs its own realm, and with it a newly filled record.
            testing::ScriptRealm realm;
            // The name n exists only on p, one step up from the global object, so both reads have
            // to go through the prototype.
            EXPECT_EQ("pp", realm.Outcome("var p = { n: 'p' }; Object.setPrototypeOf(globalThis, p);"
                                          "function rn() { return n; } var t = rn() + rn(); t"))
                << entry.name;
            // The function is fetched from the global object as a value, because its compiled
            // code, where the records live, can't be reached from a script.
            Value function;
            realm.Global()->GetByName(function, core::StringView("rn"));
            // The casts below are unchecked, so the value must be known to be an object first.
            // ASSERT leaves the whole test on failure, while the EXPECT lines let the remaining
            // rows run.
            ASSERT_TRUE(function.IsObject()) << entry.name;
            const FunctionCode* code = static_cast<ScriptFunction*>(function.AsCell())->Node()->code;
            ASSERT_NE(nullptr, code) << entry.name;
            // The body of rn names a single global, so there is exactly one record. This also has
            // to hold before element 0 is read.
            ASSERT_EQ(1u, code->nameCaches.Count()) << entry.name;
            // Proves that the site really holds a data record before the change. Without this
            // check the next line could pass simply because nothing had been cached.
            EXPECT_EQ(PropertyCache::Data, code->nameCaches[0].cache.kind) << entry.name;
            EXPECT_EQ("ppq", realm.Outcome(entry.change)) << entry.name;
        }
    }

    // A global name's record keeps only the address of its environment, which
    // the collector may free and hand to another one. A with environment
    // found there, or below one, is refused even when it holds that address,
    // the count and an object that passes the record's chain check.
    TEST(JavaScriptPropertyCaches, AWithEnvironmentAtTheRecordedAddressIsRefused)
    {
        // This test works below the level of scripts: it builds environments and a record by hand,
        // since a reused address can't be produced on demand. The machine gives it the heap, the
        // realm and the interpreter's own lookup.
        interpreter_tests::Machine machine;
        PrimitiveString* key = machine.runtime.Intern(core::StringView("k")).Get();
        auto* globalEnvironment = static_cast<Environment*>(machine.realm.As<Realm>()->GlobalEnvironment());
        // Puts k on the global object, so that the record for the first row can be filled from
        // there as a data property.
        machine.Run("k = 1");
        // The parentheses make the braces an object literal rather than a block. This object also
        // has k, with another value, so a record filled on it is a valid one in its own right.
        const Value value = machine.Run("({ k: 2 })");
        auto* object = static_cast<Object*>(value.AsCell());
        CellRef with = Environment::Create(machine.runtime.GetHeap(), globalEnvironment, 0);
        // The object that supplies the names and the mark that makes this a with environment are
        // set separately. Both are needed to build the case under test: the record's object
        // matches, and the mark is the reason to refuse it.
        with.As<Environment>()->SetBindingObject(object);
        with.As<Environment>()->SetWith();
        // A child of the with environment, so that the recorded one is reached only after a step
        // outwards.
        CellRef below = Environment::Create(machine.runtime.GetHeap(), with.As<Environment>(), 0);

        struct Case
        {
            const char* name;
            // Where the lookup begins; it becomes the environment of the frame.
            Cell* start;
            // How many environments to step outwards from start. In every row this leads exactly
            // to recorded: none for the first two, one for the environment below.
            int32_t hops;
            // The environment whose address and count are written into the record, as if it had
            // been filled there.
            Environment* recorded;
            Object* filledOn;
            // The expected answer: the object holding the name when the record may be used, or
            // null when it is refused.
            Object* holder;
        };
        // The first row is the control. It goes through the same steps with the global environment
        // and must be accepted, which shows that records built by hand this way are usable and
        // that the null in the other two rows comes from the with environment.
        const Case cases[] = {
            {"the global environment", globalEnvironment, 0, globalEnvironment, machine.globalThis.As<Object>(),
             machine.globalThis.As<Object>()},
            {"a with environment", with.Get(), 0, with.As<Environment>(), object, nullptr},
            {"an environment below a with one", below.Get(), 1, with.As<Environment>(), object, nullptr},
        };
        for (const Case& entry : cases)
        {
            GlobalNameCache cache;
            // Filled on an object that has k as its own property, so the chain check has nothing
            // to object to. The assertion after it stops the test if no data record came out, as a
            // null result would then prove nothing.
            cache.cache.FillGet(entry.filledOn, key);
            ASSERT_EQ(PropertyCache::Data, cache.cache.kind) << entry.name;
            cache.environment = entry.recorded;
            // The count is taken from the same environment as the address, so both agree at
            // lookup. If the count differed, a refusal could be put down to it and the row would
            // no longer test the with mark.
            cache.globalBindings = entry.recorded->Count();
            Interpreter::Frame frame;
            // The frame is given only its environment, the starting point for the steps that the
            // hint counts.
            frame.environment = CellRef(entry.start);
            HopSlot hint;
            hint.hops = entry.hops;
            hint.index = -1;
            Object* global = nullptr;
            EXPECT_EQ(entry.holder, machine.interpreter.GlobalNameHolder(&frame, hint, cache, global)) << entry.name;
        }
    }

    // What the first access leaves in a record: the chain a record covers
    // ends four prototypes away, and "length" of strings and arrays is
    // answered before any cache.
    TEST(JavaScriptPropertyCaches, RecordsFilledOnlyWhereTheyApply)
    {
        // One machine serves all rows here, because they only make their own functions and objects
        // and leave the built-ins as they are.
        interpreter_tests::Machine machine;
        struct Case
        {
            // A function expression in parentheses, so that running it yields the function itself.
            // Each one has a single property access, which makes the record at index 0 the one to
            // look at.
            const char* source;
            const char* argument;
            // The kind of record expected after one call, where Empty means that the access left
            // none.
            uint8_t kind;
        };
        // In an object literal __proto__: sets the prototype instead of adding a property, so the
        // nesting counts the steps: four levels put k on the fourth prototype and give Data, five
        // put it out of reach and give Empty. A null prototype ends the chain at once, so the
        // absence of k can itself be recorded. The same write gives Add on an object without k and
        // Data on one that already has it.
        const Case cases[] = {
            {"(function (o) { return o.k; })", "({ k: 1 })", PropertyCache::Data},
            {"(function (o) { return o.k; })", "({ __proto__: { __proto__: { __proto__: { __proto__: { k: 1 } } } } })",
             PropertyCache::Data},
            {"(function (o) { return o.k; })",
             "({ __proto__: { __proto__: { __proto__: { __proto__: { __proto__: { k: 1 } } } } } })",
             PropertyCache::Empty},
            {"(function (o) { return o.k; })", "({ __proto__: null })", PropertyCache::Absent},
            {"(function (o) { return o.k; })", "({ get k() { return 1; } })", PropertyCache::Accessor},
            {"(function (o) { o.k = 1; })", "({})", PropertyCache::Add},
            {"(function (o) { o.k = 1; })", "({ k: 0 })", PropertyCache::Data},
            {"(function (o) { return o.length; })", "'abc'", PropertyCache::Empty},
            {"(function (o) { return o.length; })", "[1, 2]", PropertyCache::Empty},
        };
        for (const Case& entry : cases)
        {
            const Value function = machine.Run(entry.source);
            // The added parentheses make any row's text an expression. Rows that already have
            // their own are merely wrapped twice, which changes nothing.
            const Value argument = machine.Run(std::string("(") + entry.argument + ")");
            auto* script = static_cast<ScriptFunction*>(function.AsCell());
            // Called exactly once, because the rows state what the first access leaves behind. The
            // result is not looked at; only the record matters.
            Call(&machine.runtime, function, Value(), &argument, 1);
            const FunctionCode* code = script->Node()->code;
            ASSERT_NE(nullptr, code) << entry.source;
            // Confirms the one access per function that the rows are built on, and that element 0
            // exists before the next line reads it.
            ASSERT_EQ(1u, code->propertyCaches.Count()) << entry.source;
            // Several rows share the same source and differ only in the object passed, so the
            // message names both.
            EXPECT_EQ(entry.kind, code->propertyCaches[0].kind) << entry.source << " with " << entry.argument;
        }
    }
    }
}
