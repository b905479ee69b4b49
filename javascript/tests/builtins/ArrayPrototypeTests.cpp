// Array.prototype in a full realm: the key order of the set-up, the
// callback methods of the built-ins script, the mutators with sort, and the
// reading, joining, flattening and copying methods, on arrays and on
// array-likes.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace array_prototype_tests
    {
    namespace
    {
        using ArrayCase = testing::BodyCase;

        // Each source is a function body that gives its result with return; the tests below that
        // call Outcome or OutcomeWithinChecks take whole scripts and use the value of the last
        // expression. The count has to be passed because the pointer no longer carries the array's
        // size.
        void ExpectArrayCases(const ArrayCase* cases, size_t count) { testing::ExpectBodyCases(cases, count); }
    }

    // Pins the order in which the prototype's properties are created, since Reflect.ownKeys lists
    // string keys in that order and symbols last. Moving a definition in the set-up changes the
    // first string even if every method still works. Symbols are written as S because adding a
    // symbol to a string throws. The name length comes first because Array.prototype is itself an
    // array.
    TEST(JavaScriptArrayPrototype, SetUpOrder)
    {
        // The unscopables object has a null prototype, so names such as toString are not found on
        // it by inheritance. The descriptor case checks that methods are not enumerable, which
        // keeps them out of a for-in loop over an array, and that map reports a length of 1
        // although it also takes a this argument.
        const ArrayCase cases[] = {
            {"var names = Reflect.ownKeys(Array.prototype); var text = '';"
             " for (var i = 0; i < names.length; i++) text += (typeof names[i] === 'symbol' ? 'S' : names[i]) + ' ';"
             " return text;",
             "length keys values entries constructor push pop shift unshift slice splice concat join toString"
             " toLocaleString reverse indexOf lastIndexOf includes forEach map filter some every find findIndex"
             " findLast findLastIndex reduce reduceRight fill at sort copyWithin toReversed toSorted toSpliced with"
             " flat flatMap S S "},
            {"var u = Array.prototype[Symbol.unscopables]; return Reflect.getPrototypeOf(u) + ':' + Reflect.ownKeys(u).join();",
             "null:at,copyWithin,entries,fill,find,findIndex,findLast,findLastIndex,flat,flatMap,includes,keys,"
             "toReversed,toSorted,toSpliced,values"},
            {"var d = Reflect.getOwnPropertyDescriptor(Array.prototype, 'map');"
             " return d.writable + ',' + d.enumerable + ',' + d.configurable + ',' + Array.prototype.map.length + ','"
             " + Array.prototype.map.name + ',' + Array.prototype.push.length;",
             "true,false,true,1,map,1"},
        };
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // shift, unshift and splice of arrays move their elements in one step where every generic step
    // would be a plain move of the array's own elements; holes, prototypes' elements and
    // getters, non-extensible and frozen arrays, a read-only length and proxies give what the
    // generic steps give.
    TEST(JavaScriptArrayPrototype, FrontMutatorsKeepTheGenericResults)
    {
        // Holes must move as holes: shifting [1, , 3, , 5] takes the elements at 2 and 4 to 1 and
        // 3 and leaves length 4. A hole over a prototype's element is different, because the
        // generic step reads through it: with 'proto' at Array.prototype[1], shifting [0, , 2]
        // makes 'proto' an own element at 0. When a step fails, the steps before it stay done. In
        // the non-extensible [1, , 3], index 0 is deleted first and only then does storing at 1
        // throw, so key 2 alone remains.
        const ArrayCase cases[] = {
            {"var a = [1, , 3, , 5]; var r = a.shift(); return r + ':' + a.length + ':' + Object.keys(a).join() + ':' + (1 in a);",
             "1:4:1,3:true"},
            {"var a = [, 2, 3]; var r = a.shift(); return r + ':' + a.length + ':' + Object.keys(a).join();",
             "undefined:2:0,1"},
            {"var a = [1, 2, , 4]; a.unshift('x', 'y'); return a.length + ':' + Object.keys(a).join() + ':' + a.join('-');",
             "6:0,1,2,3,5:x-y-1-2--4"},
            {"Array.prototype[1] = 'proto'; try { var a = [0, , 2]; var r = a.shift(); return r + ':' + a.length + ':' + Object.keys(a).join() + ':' + a[0]; } finally { delete Array.prototype[1]; }",
             "0:2:0,1:proto"},
            {"Object.defineProperty(Array.prototype, 0, {get: function () { return 'g'; }, configurable: true}); var a = [, 1, 2]; try { var r = a.shift(); return r + ':' + a.join(); } catch (e) { return e.constructor.name + ':' + a.length + ':' + Object.keys(a).join(); } finally { delete Array.prototype[0]; }",
             "TypeError:3:1,2"},
            {"var a = [1, , 3]; Object.preventExtensions(a); try { a.shift(); return 'no throw:' + Object.keys(a).join(); } catch (e) { return e.constructor.name + ':' + Object.keys(a).join() + ':' + a.length; }",
             "TypeError:2:3"},
            {"var a = [1, 2, 3]; Object.preventExtensions(a); var r = a.shift(); return r + ':' + a.join() + ':' + a.length;",
             "1:2,3:2"},
            {"var a = [1, 2, 3]; Object.preventExtensions(a); try { a.unshift(0); return 'no throw'; } catch (e) { return e.constructor.name + ':' + a.join(); }",
             "TypeError:1,2,3"},
            {"var a = Object.freeze([1, 2, 3]); try { a.shift(); return 'no throw'; } catch (e) { return e.constructor.name + ':' + a.join(); }",
             "TypeError:1,2,3"},
            {"var a = [1, 2, 3]; Object.defineProperty(a, 'length', {writable: false}); try { a.shift(); return 'no throw'; } catch (e) { return e.constructor.name + ':' + a.join() + ':' + a.length; }",
             "TypeError:2,3,:3"},
            {"var a = [1, 2, 3]; Object.defineProperty(a, 'length', {writable: false}); try { a.unshift(0); return 'no throw'; } catch (e) { return e.constructor.name + ':' + a.join() + ':' + a.length; }",
             "TypeError:1,2,3:3"},
            {"var log = []; var p = new Proxy([1, 2, 3], {set: function (t, k, v) { log.push(k); t[k] = v; return true; }}); p.shift(); p.unshift(9); return log.join() + ':' + Array.prototype.join.call(p);",
             "0,1,length,2,1,0,length:9,2,3"},
            {"var a = []; for (var i = 0; i < 100; i++) a.unshift(i); for (var i = 0; i < 50; i++) a.shift(); a.push('end'); a.unshift('start'); return a.length + ':' + a[0] + ':' + a[1] + ':' + a[50] + ':' + a[51];",
             "52:start:49:0:end"},
            {"var a = []; for (var i = 0; i < 20; i++) a.push(i); var r = a.splice(2, 3); var s = a.splice(14, 1, 'a', 'b', 'c'); a.splice(1, 0, 'x'); a.splice(0, 2); return r.join() + '|' + s.join() + '|' + a.join();",
             "2,3,4|17|1,5,6,7,8,9,10,11,12,13,14,15,16,a,b,c,18,19"},
            {"var a = [0, 1, , 3, 4, 5, , 7]; var r = a.splice(1, 2, 'n'); return r.length + ':' + Object.keys(r).join() + '|' + a.length + ':' + Object.keys(a).join() + ':' + a.join('-');",
             "2:0|7:0,1,2,3,4,6:0-n-3-4-5--7"},
            {"var a = [1, 2, 3]; a.unshift(); var b = []; var r = b.shift(); return a.join() + ':' + r + ':' + b.length;",
             "1,2,3:undefined:0"},
            {"var a = [{}, 'two', 3]; var o = a[0]; var q = []; q.push(a.shift()); q.push(a.shift()); return (q[0] === o) + ':' + q[1] + ':' + a.join() + ':' + a.length;",
             "true:two:3:1"},
        };
        // A read-only length stops the two methods at different points. shift moves and deletes
        // first and fails on the length, leaving 2,3 and a hole; unshift fails on its first store,
        // at index 3 past the length, and changes nothing. The proxy log shows the directions:
        // shift stores upwards, 0 then 1, and unshift downwards, 2 then 1 then 0, so that no
        // element is overwritten before it has moved.
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Emptying, filling and draining long arrays from the front: far within a bound on the work
    // (counted in interrupt checks) that the element-by-element forms passed at these sizes.
    TEST(JavaScriptArrayPrototype, FrontMutatorsOfLongArraysFinishWithinTheirBound)
    {
        // The first script sums 0 to 199999, which is 199999 * 200000 / 2 = 19999900000. The third
        // inserts at the front, so the first value, 0, ends up last and is the one left over. The
        // fourth adds two elements and drops one in each round: 200000 remain, and as each number
        // was pushed twice, the 200000 dropped ones cover 0 to 99999 and the front holds 100000.
        const char* const scripts[] = {
            "var a = []; for (var i = 0; i < 200000; i++) a.push(i); var s = 0; while (a.length) s += a.shift(); s",
            "var a = []; for (var i = 0; i < 200000; i++) a.unshift(i); a[0] + ':' + a[199999]",
            "var a = []; for (var i = 0; i < 200000; i++) a.splice(0, 0, i); while (a.length > 1) a.splice(0, 1); a[0]",
            "var a = []; for (var i = 0; i < 200000; i++) { a.push(i, i); a.shift(); } a.length + ':' + a[0]",
        };
        const char* const expected[] = {"19999900000", "199999:0", "0", "200000:100000"};
        // Each takes 400 to 800 checks; the element-by-element forms, millions.
        constexpr uint64_t Checks = 4000;
        // Counting checks instead of time gives the same verdict on a slow machine as on a fast
        // one. The bound covers the whole script, its own loops included.
        for (size_t i = 0; i < sizeof(scripts) / sizeof(scripts[0]); ++i)
            EXPECT_EQ(expected[i], testing::OutcomeWithinChecks(Checks, scripts[i])) << scripts[i];
    }

    // A single call of a built-in that works through many elements meets the deadline as the
    // interpreter's loops do: past it, the call ends with the stop, not with its result.
    TEST(JavaScriptArrayPrototype, LongBuiltInCallsStopAtTheDeadline)
    {
        // The string after each call would be the outcome if the call ran to its end, so getting
        // "stopped" shows that the built-in itself gave way. The search for -1 finds nothing and
        // would have to pass over all 300000 elements.
        const char* const calls[] = {
            "strings.sort(); 'sorted'",
            "numbers.sort(); 'sorted'",
            "typed.sort(); 'sorted'",
            "strings.join(); 'joined'",
            "strings.slice(); 'copied'",
            "numbers.indexOf(-1); 'searched'",
        };
        for (const char* call : calls)
        {
            // A fresh realm for each call, so that what one stopped call leaves behind cannot
            // affect the next.
            testing::ScriptRealm realm;
            // 7919 and 300000 share no factor, so i * 7919 % 300000 takes each value from 0 to
            // 299999 once, in an unsorted order. Index 1 holds 7919, where a finished sort would
            // have put 1.
            EXPECT_EQ("ready", realm.Outcome("var strings = [], numbers = [], typed = new Float64Array(300000);"
                                             " for (var i = 0; i < 300000; i++) { strings.push('s' + (i * 7919 % 300000));"
                                             " numbers.push(i * 7919 % 300000); typed[i] = numbers[i]; } 'ready'"));
            // Set only after the data is ready, because filling the arrays under a deadline that
            // has already passed would be stopped as well.
            realm.runtime.SetDeadline(0);
            EXPECT_EQ("stopped", realm.Outcome(call)) << call;
            // The deadline has to go before the next script, which copies and sorts the strings in
            // full. That script also shows that the realm goes on working after a stop.
            realm.runtime.ClearDeadline();
            // A sort stops before it writes anything back.
            EXPECT_EQ("s7919,7919,7919,s0", realm.Outcome("[strings[1], numbers[1], typed[1], strings.slice().sort()[0]].join()"))
                << call;
        }
    }

    // The callback methods differ in what they do with holes: reduce and map skip them, while find
    // visits them as undefined. Most cases here turn on that difference, on what counts as a given
    // argument, or on the direction of the walk.
    TEST(JavaScriptArrayPrototype, CallbackMethods)
    {
        // An initial value of undefined counts as given, so reducing an empty array with it
        // returns undefined, where leaving it out throws. In [, 1] the hole is skipped and 1
        // becomes the starting value, which leaves nothing to call back for: result 1, calls 0.
        // reduceRight starts from 3 and appends 2 and then 1, giving 321. find on [1, , 3] stops
        // at index 1, having seen indexes 0 and 1, because the hole reads as undefined there.
        const ArrayCase cases[] = {
            {"try { [].reduce((a, b) => a); } catch (e) { return e.message; }",
             "Reduce of empty array with no initial value"},
            {"return [].reduce(() => 1, undefined);", "undefined"},
            {"var calls = 0; var r = [, 1].reduce(() => { calls++; }); return r + ',' + calls;", "1,0"},
            {"return [1, 2, 3].reduceRight((a, b) => a + '' + b);", "321"},
            {"var m = [1, , 3].map(x => x * 2); return m.length + ',' + (1 in m) + ',' + m[2];", "3,false,6"},
            {"var seen = ''; var r = [1, , 3].find((x, i) => { seen += i; return x === undefined; });"
             " return r + ':' + seen;",
             "undefined:01"},
            {"return [5, 6, 7].findLastIndex(x => x < 7) + ',' + [5, 6].findLast(x => x > 9) + ',' + [1].findIndex(x => 0);",
             "1,undefined,-1"},
            {"return [1, 2, 3, 4].filter(function (x) { return x % this.m === 0; }, { m: 2 }).join();", "2,4"},
            {"return [1, 2].some(x => x > 1) + ',' + [1, 2].every(x => x > 1);", "true,false"},
            {"var t = ''; Array.prototype.forEach.call({ length: 2, 0: 'a', 1: 'b' }, (v, i) => { t += i + v; });"
             " return t;",
             "0a1b"},
            {"try { [1].map(3); } catch (e) { return e.message; }", "3 is not a function"},
            {"return Array.prototype.forEach.toString();", "function forEach() { [native code] }"},
        };
        // The callback is checked before it is needed, so map(3) reports the value that is not a
        // function. The toString case matters because these methods come from a script and must
        // still print as native functions.
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Covers the methods that change their receiver, with most of the cases on sort: where
    // undefined and holes end up, what the comparator may do to the array while it is being
    // sorted, and which kinds of function can compare.
    TEST(JavaScriptArrayPrototype, Mutators)
    {
        // Negative positions count from the end: fill(0, 1, -1) on four elements stops before
        // index 3 and gives 1,0,0,4. copyWithin(1, 0, 3) overlaps its own source, so it has to
        // copy from the back; from the front, the first 1 would spread over the whole range
        // instead of giving 1,1,2,3,5. pop writes the length even of an empty array, which is why
        // a read-only length makes it throw. push refuses to take a length past 2^53 - 1.
        const ArrayCase cases[] = {
            {"var a = [1]; return a.push(2, 3) + ':' + a.join();", "3:1,2,3"},
            {"var o = { length: 1 }; Array.prototype.push.call(o, 'x'); return o.length + o[1];", "2x"},
            {"try { Array.prototype.push.call({ length: 2 ** 53 - 1 }, 1); } catch (e) { return e.message; }",
             "The array would be too long"},
            {"var a = []; var r = a.pop(); return r + ',' + a.length;", "undefined,0"},
            {"var a = []; Reflect.defineProperty(a, 'length', { writable: false });"
             " try { a.pop(); } catch (e) { return e.message; }",
             "Cannot assign to read only property 'length'"},
            {"var a = [1, 2, 3]; return a.pop() + ':' + a.shift() + ':' + a.join() + ':' + a.length;", "3:1:2:1"},
            {"var a = [3, 4]; return a.unshift(1, 2) + ':' + a.join();", "4:1,2,3,4"},
            {"var a = [1, 2, 3, 4, 5]; var r = a.splice(1, 2, 'x'); return r.join() + ':' + a.join();", "2,3:1,x,4,5"},
            {"var a = [1, 2, 3]; var r = a.splice(1); return r.join() + ':' + a.join();", "2,3:1"},
            {"var a = [1, 2]; a.splice(1, 0, 'a', 'b', 'c'); return a.join();", "1,a,b,c,2"},
            {"var o = { length: 3, 0: 'a' }; Array.prototype.reverse.call(o); return (0 in o) + ',' + o[2] + ',' + o.length;",
             "false,a,3"},
            {"return [1, 2, 3, 4].fill(0, 1, -1).join();", "1,0,0,4"},
            {"return [1, 2, 3, 4, 5].copyWithin(0, 3).join() + ':' + [1, 2, 3, 4, 5].copyWithin(1, 0, 3).join();",
             "4,5,3,4,5:1,1,2,3,5"},
            {"var a = [3, 1, undefined, , 2].sort(); return a.length + ':' + a.slice(0, 4).join() + ':' + (3 in a) + (4 in a);",
             "5:1,2,3,:truefalse"},
            {"var a = [3, 1, undefined, , 2].toSorted(); return a.length + ':' + (4 in a) + ':' + a[3] + a[4];",
             "5:true:undefinedundefined"},
            {"return [10, 9, 1].sort().join() + ':' + [10, 9, 1].sort((a, b) => a - b).join() + ':' +"
             " [3, 1, 2].sort(() => NaN).join();",
             "1,10,9:1,9,10:3,1,2"},
            {"var a = [2, 1]; try { a.sort(() => { throw 'stop'; }); } catch (e) { return e + a.join(); }", "stop2,1"},
            // The comparator's writes are overwritten where the sorted values
            // go back and kept beyond; its results convert as numbers.
            {"var a = [3, 1, 2]; a.sort((x, y) => { a[0] = 9; a[5] = 8; return x - y; }); return a.join();", "1,2,3,,,8"},
            {"var a = [3, 1, 2, 5, 4]; a.sort((x, y) => { a.length = 1; return y - x; }); return a.join() + ':' + a.length;",
             "5,4,3,2,1:5"},
            {"var a = [3, 1, 2]; a.sort((x, y) => ({ valueOf() { return x - y; } })); return a.join();", "1,2,3"},
            {"var a = [2, 1]; try { a.sort(() => 1n); } catch (e) { return e.constructor.name + a.join(); }", "TypeError2,1"},
            // Every kind of function compares: the calls of plain script
            // functions take a shorter path than the others'.
            {"class C {} try { [2, 1].sort(C); } catch (e) { return e.constructor.name + ':' + e.message; }",
             "TypeError:Class constructor C cannot be invoked without 'new'"},
            {"function* g() {} async function h() {} return [3, 1, 2].sort(g).join() + ';' + [3, 1, 2].sort(h).join();",
             "3,1,2;3,1,2"},
            {"return [1, 2, 3].sort(function () { return this === globalThis ? -1 : 1; }).join() + ';' +"
             " [1, 2, 3].sort(function () { 'use strict'; return this === undefined ? -1 : 1; }).join();",
             "3,2,1;3,2,1"},
            {"return [3, 1, 2].sort(((x, y) => x - y).bind(null)).join() + ';' +"
             " [3, 1, 2].sort(function (x, y) { return arguments.length * (x - y); }).join();",
             "1,2,3;1,2,3"},
            {"var depth = 0; function cmp(x, y) { if (depth < 3) { depth++; [5, 4, 6].sort(cmp); } return x - y; }"
             " return [3, 1, 2].sort(cmp).join() + ':' + depth;",
             "1,2,3:3"},
            {"return new Int8Array([3, 1, 2]).sort((x, y) => y - x).join();", "3,2,1"},
            {"try { [].sort(1); } catch (e) { return e.message; }", "1 is not a function"},
            {"var a = [{ k: 1, v: 'a' }, { k: 0, v: 'b' }, { k: 1, v: 'c' }, { k: 0, v: 'd' }];"
             " return a.sort((x, y) => x.k - y.k).map(x => x.v).join('');",
             "bdac"},
        };
        // sort puts undefined after the values and holes last, so index 3 is present and index 4
        // is not; toSorted reads holes as undefined and fills both. A comparator result that
        // converts to NaN counts as equal, and the sort is stable, so a generator or async
        // function, which returns an object, leaves 3,1,2 as it was. A BigInt result cannot
        // convert to a number and throws with the array unchanged. The comparator that sorts
        // inside itself needs each sort to keep its own working state. Stability also gives bdac:
        // b and d share key 0, a and c key 1.
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Splices of arrays take block moves of the element vector when every step touches only the
    // array's own elements; each case here must leave what the generic steps leave: holes read
    // through or past the prototypes, stores into prototype setters, array-likes, species
    // results, read-only elements and lengths, non-extensible and frozen arrays, proxies, and a
    // species lookup that shortens the array before the elements move.
    TEST(JavaScriptArrayPrototype, SpliceEdgesOfTheDenseMoves)
    {
        // The setter case stores through the prototype: inserting into [1, 2, 3] moves the 3 to
        // index 3, where the inherited setter takes it, so the array gets length 4 but no own
        // element there. In the getter case the length 4 is read before the constructor lookup
        // cuts the array to 2. The removed part still has length 2 but only its first element, and
        // the array ends with length 2 and no element at index 1. Block moves chosen before that
        // lookup would work from the old length.
        const ArrayCase cases[] = {
            {"var a = [1, , 3, , 5]; var r = a.splice(1, 2, 'x'); return r.length + ':' + (0 in r) + (1 in r) "
             "+ ':' + a.length + ':' + (2 in a) + ':' + a.join();",
             "2:falsetrue:4:false:1,x,,5"},
            {"var a = [1, 2, , ]; var r = a.splice(0, 1); return r.join() + ':' + a.length + ':' + (1 in a) + "
             "':' + Object.keys(a).join();",
             "1:2:false:0"},
            {"var a = [0, , 2, 3]; Array.prototype[1] = 'p'; try { var r = a.splice(0, 1); return r.join() + "
             "':' + a.join() + ':' + a.hasOwnProperty(0); } finally { delete Array.prototype[1]; }",
             "0:p,2,3:true"},
            {"var seen = []; Object.defineProperty(Array.prototype, 3, { set(v) { seen.push(v); }, "
             "configurable: true }); try { var a = [1, 2, 3]; a.splice(1, 0, 'x'); return seen.join() + ':' + "
             "a.length + ':' + a.hasOwnProperty(3) + ':' + a.slice(0, 3).join(); } finally { delete "
             "Array.prototype[3]; }",
             "3:4:false:1,x,2"},
            {"var o = { length: 4, 0: 'a', 1: 'b', 3: 'd' }; var r = Array.prototype.splice.call(o, 1, 2, "
             "'x'); return Array.isArray(r) + ':' + r.length + (1 in r) + ':' + o.length + ':' + "
             "Object.keys(o).join() + ':' + o[1] + o[2];",
             "true:2false:3:0,1,2,length:xd"},
            {"class B extends Array {} var b = B.from([1, 2, 3]); var r = b.splice(0, 1, 'y'); return (r "
             "instanceof B) + ':' + r.join() + ':' + b.join();",
             "true:1:y,2,3"},
            {"var a = [1, 2, 3]; a.constructor = { [Symbol.species]: function (n) { return { length: 0, n: n "
             "}; } }; var r = a.splice(1, 1); return r.n + ':' + r.length + r[0] + ':' + a.join();",
             "1:12:1,3"},
            {"var a = [1, 2, 3, 4]; Object.defineProperty(a, 'constructor', { get() { a.length = 2; return "
             "undefined; } }); var r = a.splice(1, 2); return r.length + ':' + (0 in r) + (1 in r) + ':' + "
             "a.length + ':' + (1 in a) + ':' + a[0];",
             "2:truefalse:2:false:1"},
            {"var a = [1, 2, 3]; Object.defineProperty(a, 1, { writable: false }); try { a.splice(0, 1); } "
             "catch (e) { return e.constructor.name + ':' + a.join(); }",
             "TypeError:2,2,3"},
            {"var a = [1, 2, 3]; Object.preventExtensions(a); try { a.splice(1, 0, 'x'); } catch (e) { var r "
             "= a.splice(0, 1, 'y'); return e.constructor.name + ':' + a.join() + ':' + r.join(); }",
             "TypeError:y,2,3:1"},
            {"var a = Object.freeze([1, 2, 3]); try { a.splice(1, 1); } catch (e) { return e.constructor.name "
             "+ ':' + a.join(); }",
             "TypeError:1,2,3"},
            {"var a = [1, 2, 3]; Object.defineProperty(a, 'length', { writable: false }); try { a.splice(1, "
             "1); } catch (e) { return e.constructor.name + ':' + a.join() + ':' + a.length; }",
             "TypeError:1,3,:3"},
            {"var log = []; var p = new Proxy([1, 2, 3, 4], { set(t, k, v) { log.push(k); t[k] = v; return "
             "true; } }); var r = p.splice(1, 1); return r.join() + ':' + Array.prototype.join.call(p) + ':' "
             "+ log.join();",
             "2:1,3,4:1,2,length"},
            {"var a = [1, 2, 3]; var r = a.splice(1, 0); var s = a.splice(3, 5, 'z'); var t = a.splice(-2); "
             "return r.length + ':' + s.length + ':' + t.join() + ':' + a.join();",
             "0:0:3,z:1,2"},
            {"var o1 = {id: 1}, o2 = {id: 2}, o3 = {id: 3}; var a = [o1, o2, o3]; var r = a.splice(0, 2, o3, "
             "o3, o1); r = r.concat(a.splice(1, 3)); return r.map(o => o.id).join() + ':' + a.map(o => "
             "o.id).join() + ':' + (a[0] === o3);",
             "1,2,3,1,3:3:true"},
            // Random splices of a holey array of numbers and objects against slice and concat.
            {"var seed = 7; function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % "
             "n; } function same(x, y) { if (x.length !== y.length) return false; for (var i = 0; i < "
             "x.length; i++) if ((i in x) !== (i in y) || x[i] !== y[i]) return false; return true; } var a = "
             "[]; for (var i = 0; i < 3000; i++) if (i % 17 !== 5) a[i] = i % 3 ? i : { i: i }; for (var step "
             "= 0; step < 400; step++) { var s = rnd(a.length + 1), d = rnd(40), n = rnd(40), items = []; for "
             "(var j = 0; j < n; j++) items.push(j % 2 ? step : { step: step }); var expectRemoved = "
             "a.slice(s, s + d), expect = a.slice(0, s).concat(items, a.slice(s + d)); var removed = "
             "a.splice.apply(a, [s, d].concat(items)); if (!same(a, expect) || !same(removed, expectRemoved)) "
             "return 'differs at step ' + step; } return 'same:' + a.length;",
             "same:2887"},
        };
        // The random case has a fixed seed, so each run makes the same 400 splices and ends at the
        // same length, 2887. The expected arrays are built before the splice, while the original
        // is still intact. same compares presence as well as value, which tells a hole from a
        // stored undefined, and compares objects by identity. A delete count that runs past the
        // end needs no special handling, as both slice and splice cut it to what is there.
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Covers the methods that leave their receiver as it is. The cases pair up near relatives,
    // such as includes with indexOf or flat with flatMap, where the rules for holes, NaN and depth
    // differ.
    TEST(JavaScriptArrayPrototype, ReadingJoiningFlatteningCopying)
    {
        // An array that contains itself joins as an empty string at that place, which ends the
        // recursion. includes finds NaN and reads a hole as undefined; indexOf compares strictly
        // and skips holes, so it gives -1 for both. On an empty array the start position is not
        // even converted, or the throwing valueOf would show. lastIndexOf(1, -2) on three elements
        // starts at 3 - 2 = 1 and walks back to 0. A depth of -1 makes flat copy without
        // flattening.
        const ArrayCase cases[] = {
            {"var a = [1]; a.push(a); return a.join() + '|' + ('' + [1, [2, [3]]]);", "1,|1,2,3"},
            {"return [null, undefined, 1].join('-') + '|' + [1, 2].join(undefined);", "--1|1,2"},
            {"return [NaN].includes(NaN) + ',' + [NaN].indexOf(NaN) + ',' + [-0].includes(0) + ','"
             " + [, ].includes(undefined) + ',' + [, ].indexOf(undefined);",
             "true,-1,true,true,-1"},
            {"var x = { valueOf() { throw 'called'; } }; return [].indexOf(1, x) + ',' + [].includes(1, x);", "-1,false"},
            {"return [1, 2, 1].lastIndexOf(1) + ',' + [1, 2, 1].lastIndexOf(1, -2) + ',' + [1, 2, 3].indexOf(3, -1);",
             "2,0,2"},
            {"return [1, 2, 3].at(-1) + ',' + [1, 2, 3].at(3) + ',' + [1, 2, 3].at(-4);", "3,undefined,undefined"},
            {"try { [1, 2, 3].with(3, 0); } catch (e) { return e.message + ',' + [1, 2, 3].with(-1, 0).join(); }",
             "Invalid index,1,2,0"},
            {"return JSON.stringify([[1, [2]], 3].flat()) + JSON.stringify([[1, [2]], 3].flat(Infinity))"
             " + JSON.stringify([[1], 2].flat(-1));",
             "[1,[2],3][1,2,3][[1],2]"},
            {"return JSON.stringify([1, 2].flatMap(x => [x, x])) + JSON.stringify([1].flatMap(x => [[x]]));",
             "[1,1,2,2][[1]]"},
            {"var r = [1, , 3].toReversed(); return r.join() + ':' + (1 in r);", "3,,1:true"},
            {"var a = [1, 2, 3]; var r = a.toSpliced(1, 1, 'a', 'b'); return r.join() + ':' + a.join();",
             "1,a,b,3:1,2,3"},
            {"var o = { length: 2, 0: 'x', 1: 'y', [Symbol.isConcatSpreadable]: true }; var b = [7];"
             " b[Symbol.isConcatSpreadable] = false; var r = [0].concat(o, b, 9);"
             " return r.length + ':' + r[1] + r[2] + ':' + (r[3] === b);",
             "5:xy:true"},
            {"var seen = ''; var e = { toLocaleString(a, b) { seen += a + b; return 'E'; } };"
             " return [e, null, e].toLocaleString('L', 'O') + ':' + seen;",
             "E,,E:LOLO"},
            {"return [1, 2, 3, 4].slice(1, -1).join() + ':' + [1, 2].slice(5).length;", "2,3:0"},
            {"var deep = []; for (var i = 0; i < 100000; i++) deep = [deep];"
             " try { deep.flat(Infinity); return 'flat'; } catch (e) { return e.message; }",
             "Maximum call stack size exceeded"},
        };
        // flatMap removes one level only, so a callback returning [[x]] leaves [x] as the element.
        // In the concat case the array-like spreads because its symbol is true and the array b
        // stays whole because its symbol is false: 0, x, y, b and 9 make length 5. The deeply
        // nested array must end in an error that script can catch, not exhaust the native stack.
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // The steps the generic forms take, in their order, as a proxy's traps and a read-only length
    // show them: reverse reads each side before it asks for the other and leaves a pair with neither
    // side alone, sort deletes what lies past
    // its values without asking first, and pop, shift and splice delete before the length they
    // cannot write stops them.
    TEST(JavaScriptArrayPrototype, GenericStepsInTheirOrder)
    {
        // The trap log of a call of method on a proxy of target; get logs string keys only.
        const std::string logged =
            "function steps(target, call) { var log = []; var p = new Proxy(target, {"
            " has(t, k) { log.push('has ' + String(k)); return Reflect.has(t, k); },"
            " get(t, k, r) { if (typeof k === 'string') log.push('get ' + k); return Reflect.get(t, k, r); },"
            " set(t, k, v) { log.push('set ' + k); t[k] = v; return true; },"
            " deleteProperty(t, k) { log.push('delete ' + k); return Reflect.deleteProperty(t, k); } });"
            " call(p); return log.join(); } ";
        // The outcome of a call on an array whose length is read-only: error, length, the keys left.
        const std::string readOnly =
            "function frozenLength(a, call) { Object.defineProperty(a, 'length', { writable: false }); var r = 'none';"
            " try { call(a); } catch (e) { r = e.constructor.name; } return r + ':' + a.length + ':' +"
            " Object.keys(a).map(k => k + '=' + a[k]).join(); } ";
        // Sorting [3, , 1] gathers two values, stores them at 0 and 1 and deletes 2 without asking
        // whether it is there. Reversing [1, , , 4, 5] treats 1 and 3 as a pair, stores 4 at 1 and
        // deletes 3; the middle index 2 is not touched. In the read-only cases the keys show how
        // far a call got: pop has already deleted index 2 when the length stops it, but with an
        // element that is not configurable the delete itself fails and the element stays.
        const std::string cases[][2] = {
            {logged + "return steps([1, 2, 3, 4], p => Array.prototype.reverse.call(p));",
             "get length,has 0,get 0,has 3,get 3,set 0,set 3,has 1,get 1,has 2,get 2,set 1,set 2"},
            {logged + "return steps([1, , , 4, 5], p => Array.prototype.reverse.call(p));",
             "get length,has 0,get 0,has 4,get 4,set 0,set 4,has 1,has 3,get 3,set 1,delete 3"},
            {logged + "return steps([, 2, , , ], p => Array.prototype.reverse.call(p));",
             "get length,has 0,has 3,has 1,get 1,has 2,delete 1,set 2"},
            {logged + "return steps([3, , 1], p => Array.prototype.sort.call(p));",
             "get length,has 0,get 0,has 1,has 2,get 2,set 0,set 1,delete 2"},
            {logged + "return steps([, undefined, 2, , ], p => Array.prototype.sort.call(p));",
             "get length,has 0,has 1,get 1,has 2,get 2,has 3,set 0,set 1,delete 2,delete 3"},
            {logged + "return steps([1, , 3], p => Array.prototype.shift.call(p));",
             "get length,get 0,has 1,delete 0,has 2,get 2,set 1,delete 2,set length"},
            {logged + "return steps([1, , 3], p => Array.prototype.pop.call(p));",
             "get length,get 2,delete 2,set length"},
            {readOnly + "return frozenLength([1, 2, 3], a => a.pop());", "TypeError:3:0=1,1=2"},
            {readOnly + "return frozenLength([1, 2, 3], a => a.shift());", "TypeError:3:0=2,1=3"},
            {readOnly + "return frozenLength([1, 2, 3], a => a.splice(0, 1));", "TypeError:3:0=2,1=3"},
            {readOnly + "return frozenLength([1], a => a.push(2));", "TypeError:1:0=1"},
            {readOnly + "return frozenLength([1, 2], a => a.unshift(0));", "TypeError:2:0=1,1=2"},
            {readOnly + "return frozenLength([], a => a.pop());", "TypeError:0:"},
            {readOnly + "var a = [1, 2]; Object.defineProperty(a, 1, { configurable: false });"
                        " return frozenLength(a, a => a.pop());",
             "TypeError:2:0=1,1=2"},
        };
        // One realm runs all the cases, so each script is wrapped in a function; its helper
        // functions and variables are then local and do not carry over into the next case.
        testing::ScriptRealm realm;
        for (const auto& c : cases)
            EXPECT_EQ(c[1], realm.Outcome("(function () { " + c[0] + " })()")) << c[0];
    }

    // Copying, searching, joining and moving the elements of an array of length 2^32 - 1 with a
    // few elements takes the time of those elements: each script here walks such an array several
    // times, which index by index took minutes. What the walks must still see is seen: a
    // prototype's element, a getter that adds an element further on, the results' lengths (2^32 -
    // 1 is a length, one more is not).
    TEST(JavaScriptArrayPrototype, SparseArraysTakeTheTimeOfTheirElements)
    {
        // Setting the length adds no elements. The last element sits at 2^32 - 2, the greatest
        // array index, and the one at 3000000000 lies beyond the range of a signed 32-bit integer.
        const std::string sparse = "var a = []; a.length = 2 ** 32 - 1; a[1] = 'b'; a[3000000000] = 'y'; a[2 ** 32 - 2] = 'z'; ";
        const std::string keys = "function keys(o) { return Object.keys(o).join(); } ";
        // Reversal takes index i to 4294967294 - i, so 3000000000 goes to 1294967294 and 1 to
        // 4294967293. join('') of the sparse array is three characters long, but the default comma
        // would need over four thousand million of them and throws. In the unshift that throws, z
        // moves from 4294967294 to 4294967295, which is not an array index but an ordinary
        // property, so it appears among the keys while the length stays 4294967295.
        const std::string cases[][2] = {
            {sparse + keys + "var c = [].concat(a); var s = a.slice(1); var r; try { [0].concat(a); } catch (e) { r = e.constructor.name; }"
                             " [c.length, keys(c), s.length, keys(s), r].join(':')",
             "4294967295:1,3000000000,4294967294:4294967294:0,2999999999,4294967293:RangeError"},
            {sparse + "[a.indexOf('y'), a.indexOf('z', 3000000001), a.lastIndexOf('b'), a.lastIndexOf('y', -2),"
                      " a.includes('z'), a.includes(undefined), a.includes('q'), a.indexOf(undefined)].join()",
             "3000000000,4294967294,1,3000000000,true,true,false,-1"},
            {sparse + "[a.join('').length, a.flat().join(), a.flatMap(x => [x, x]).length].join(':')"
                      " + ':' + (function () { try { a.join(); } catch (e) { return e.constructor.name; } })()",
             "3:b,y,z:6:RangeError"},
            {sparse + keys + "a.reverse(); var r = keys(a); a.shift(); r += ':' + keys(a) + ':' + a.length;"
                             " a.sort(); r + ':' + keys(a) + ':' + a.join('')",
             "0,1294967294,4294967293:1294967293,4294967292:4294967294:0,1:by"},
            {sparse + keys + "a.length = 2 ** 32 - 10; a[4000000000] = 'w'; a.unshift('u'); var r = keys(a);"
                             " a.splice(1, 2); r += ':' + keys(a); a.splice(1, 0, 'p', 'q'); r += ':' + keys(a);"
                             " a.copyWithin(5, 0); r += ':' + keys(a); a.copyWithin(0, 5); r + ':' + keys(a) + ':' + a.length",
             "0,2,3000000001,4000000001:0,2999999999,3999999999:0,1,2,3000000001,4000000001:"
             "0,1,2,5,6,7,3000000006,4000000006:0,1,2,3000000001,4000000001:4294967287"},
            // A length past 2^32 - 1 is thrown at the end, after the moves.
            {sparse + keys + "var r; try { a.unshift(0); } catch (e) { r = e.constructor.name; }"
                             " r + ':' + a.length + ':' + keys(a)",
             "RangeError:4294967295:0,2,3000000001,4294967295"},
            {"var a = []; a.length = 2 ** 32 - 1; Object.defineProperty(a, 3, { get() { a[4000000000] = 'late'; return 'g'; } });"
             " var c = a.slice(); c[3] + c[4000000000] + ':' + Object.keys(c).join()",
             "glate:3,4000000000"},
            {"var a = []; a.length = 20; a[2] = 'a'; Array.prototype[7] = 'p';"
             " try { var c = a.slice(); a.reverse(); c.hasOwnProperty(7) + ':' + Object.keys(c).join() + ':' + Object.keys(a).join(); }"
             " finally { delete Array.prototype[7]; }",
             "true:2,7:12,17"},
            {"var o = { length: 2 ** 32 - 1, 5: 'f', 4000000000: 'g' };"
             " [Array.prototype.indexOf.call(o, 'g'), Array.prototype.slice.call(o, 4).length, Array.prototype.join.call(o, '')].join()",
             "4000000000,4294967291,fg"},
            // Many string keys and a few index accessors further apart than the steps before a
            // gathering, each changing the table: the keys are gathered again after as many steps
            // as the table has entries, not at every accessor.
            {"var o = { length: 37500 }; for (var i = 0; i < 20000; i++) o['s' + i] = i; var n = 0;"
             " for (var i = 0; i < 37500; i += 250) Object.defineProperty(o, i, { get() { o['g' + n++] = 1; return 'x'; } });"
             " var p = Array.prototype;"
             " [p.indexOf.call(o, 'y'), p.lastIndexOf.call(o, 'y'), p.slice.call(o).length, n].join()",
             "-1,-1,37500,450"},
        };
        // The last case takes about 200 checks (about 470 when every accessor's change gathers
        // the keys again); an index at a time would take millions.
        constexpr uint64_t Checks = 300;
        // The 450 in the last case counts accessor calls: 37500 / 250 = 150 accessors, each read
        // once by indexOf, lastIndexOf and slice. Each call adds a string key to an object that
        // already has 20000 of them, so gathering all keys again after every accessor would go
        // through millions of entries.
        for (const auto& c : cases)
            EXPECT_EQ(c[1], testing::OutcomeWithinChecks(Checks, c[0])) << c[0];
    }

    // concat spreads an item only after the species constructor and its Symbol.isConcatSpreadable,
    // and reads a length only of an item it spreads (never the receiver's first). Its walk takes
    // the time of the elements the chain has: a prototype's element does not make it take every
    // index, nor does a spreadable array-like's length past the last array index.
    TEST(JavaScriptArrayPrototype, ConcatReadsOnlyWhatItSpreadsInTheTimeOfTheElements)
    {
        const std::string keys = "function keys(o) { return Object.keys(o).join(); } ";
        // Two of the three elements lie past the greatest array index, at 2^32 and at 2^33 - 1. A
        // walk that looked only for array indexes would miss b and c.
        const std::string huge = "var o = { length: 2 ** 33, [Symbol.isConcatSpreadable]: true, 0: 'a', 4294967296: 'b',"
                                 " 8589934591: 'c' }; ";
        // In the first case the receiver is not spreadable, so it becomes one element and its
        // throwing length getter does not run. The proxy logs record get alone, so the presence
        // tests in between are not listed. With the species that returns an ordinary object, the
        // empty receiver adds nothing: o fills indexes 0 to 8589934591, d lands at 8589934592 and
        // the length becomes 8589934593.
        const std::string cases[][2] = {
            {"var o = { get length() { throw new Error('read'); } }; var r = Array.prototype.concat.call(o, 1);"
             " r.length + ':' + (r[0] === o) + ':' + r[1]",
             "2:true:1"},
            {"var log = []; var p = new Proxy([1, 2], { get(t, k, r) { log.push(String(k)); return Reflect.get(t, k, r); } });"
             " var r = Array.prototype.concat.call(p, [3]); log.join() + ':' + r.join()",
             "constructor,Symbol(Symbol.isConcatSpreadable),length,0,1:1,2,3"},
            {"var log = []; var p = new Proxy({ length: 1, 0: 'e' }, { get(t, k, r) { log.push(String(k)); return Reflect.get(t, k, r); } });"
             " var r = [].concat(p); log.join() + ':' + r.length + ':' + (r[0] === p)",
             "Symbol(Symbol.isConcatSpreadable):1:true"},
            {keys + "var a = [0]; a.length = 2 ** 32 - 2; Array.prototype[1] = 'p';"
                    " try { var c = a.concat(['z']); var s = a.slice(); var f = a.indexOf('p');"
                    " [c.length, keys(c), c[1], s.length, keys(s), f].join(':'); } finally { delete Array.prototype[1]; }",
             "4294967295:0,1,4294967294:p:4294967294:0,1:1"},
            {"var a = []; a.length = 2 ** 32 - 1; Array.prototype[1] = 'p'; Object.prototype[7] = 'q';"
             " try { [a.concat().length, a.lastIndexOf('p'), a.includes('q')].join(); }"
             " finally { delete Array.prototype[1]; delete Object.prototype[7]; }",
             "4294967295,1,true"},
            {huge + "try { [].concat(o); } catch (e) { e.constructor.name }", "RangeError"},
            {keys + huge + "var a = []; a.constructor = { [Symbol.species]: function () { return {}; } }; var r = a.concat(o, 'd');"
                           " r.length + ':' + keys(r) + ':' + r[0] + r[4294967296] + r[8589934591] + r[8589934592]",
             "8589934593:0,4294967296,8589934591,8589934592,length:abcd"},
            {"var o = { length: 2 ** 53 - 1, [Symbol.isConcatSpreadable]: true }; try { [].concat(o, 1); } catch (e) { e.constructor.name }",
             "TypeError"},
        };
        // Each takes a few checks; an index at a time, billions.
        constexpr uint64_t Checks = 300;
        // The two error types mark two limits. A result array cannot take the length 2^33 of o,
        // which is a RangeError, whereas an item after 2^53 - 1 positions would pass the greatest
        // length any array-like may have, which is a TypeError. Reaching that second error within
        // the bound also shows that an empty array-like of length 2^53 - 1 is passed over without
        // visiting its indexes.
        for (const auto& c : cases)
            EXPECT_EQ(c[1], testing::OutcomeWithinChecks(Checks, c[0])) << c[0];
    }
    }
}
