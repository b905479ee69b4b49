// Array.prototype in a full realm: the key order of the set-up, the
// callback methods of the built-ins script, the mutators with sort, and the
// reading, joining, flattening and copying methods, on arrays and on
// array-likes.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace
    {
        struct ArrayCase
        {
            const char* source;
            const char* expected;
        };

        // Each case's last expression statement is assigned to log as text.
        void ExpectArrayCases(const ArrayCase* cases, size_t count)
        {
            testing::ScriptRealm realm;
            for (size_t i = 0; i < count; ++i)
            {
                const std::string source = std::string("var log; log = (function () { ") + cases[i].source + " })();"
                                           " log = '' + log;";
                EXPECT_EQ(cases[i].expected, realm.Run(source)) << cases[i].source;
            }
        }
    }

    TEST(JavaScriptArrayPrototype, SetUpOrder)
    {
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

    TEST(JavaScriptArrayPrototype, CallbackMethods)
    {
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
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptArrayPrototype, Mutators)
    {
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
            {"try { [].sort(1); } catch (e) { return e.message; }", "1 is not a function"},
            {"var a = [{ k: 1, v: 'a' }, { k: 0, v: 'b' }, { k: 1, v: 'c' }, { k: 0, v: 'd' }];"
             " return a.sort((x, y) => x.k - y.k).map(x => x.v).join('');",
             "bdac"},
        };
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST(JavaScriptArrayPrototype, ReadingJoiningFlatteningCopying)
    {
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
        ExpectArrayCases(cases, sizeof(cases) / sizeof(cases[0]));
    }
}
