// String, its static methods and String.prototype as script sees them: the
// character, search, slice, trim, pad, repeat and markup methods, then the
// pattern, case and Unicode methods; and the fast entries against the
// general ones.

#include "javascript/tests/builtins/ScriptRealm.h"

#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace string_builtin_tests
    {
    namespace
    {
        struct StringScriptCase
        {
            const char* source;
            const char* expected;
        };

        void RunStringCases(std::initializer_list<StringScriptCase> cases)
        {
            // One realm per case: some replace built-ins.
            for (const StringScriptCase& c : cases)
            {
                testing::ScriptRealm fresh;
                EXPECT_EQ(fresh.Outcome(c.source), c.expected) << c.source;
            }
        }

        TEST(StringBuiltins, ConstructorAndStatics)
        {
            RunStringCases({
                {"String() === ''", "true"},
                {"String(Symbol('x'))", "Symbol(x)"},
                {"new String(Symbol('x'))", "throws TypeError: Cannot convert a Symbol value to a string"},
                {"var w = new String('ab'); typeof w + ' ' + w.length + ' ' + w[1] + ' ' + (w instanceof String)",
                 "object 2 b true"},
                {"function F() {} F.prototype = Object.create(String.prototype);"
                 "var o = Reflect.construct(String, [1], F); (o instanceof F) + ' ' + o.valueOf()",
                 "true 1"},
                {"var s = String.fromCharCode(65.9, 0x10041); s.length + s", "2AA"},
                {"String.fromCharCode() === ''", "true"},
                {"String.fromCodePoint(0x1F600).length + ' ' + String.fromCodePoint(97, 0x1F600).codePointAt(1)",
                 "2 128512"},
                {"String.fromCodePoint(-1)", "throws RangeError: Invalid code point -1"},
                {"String.fromCodePoint(1.5)", "throws RangeError: Invalid code point 1.5"},
                {"String.fromCodePoint(NaN)", "throws RangeError: Invalid code point NaN"},
                {"String.fromCodePoint(0x110000)", "throws RangeError: Invalid code point 1114112"},
                // Later arguments are not converted after a bad one.
                {"var seen = false; try { String.fromCodePoint(-1, {valueOf() { seen = true; return 1; }}); } catch (e) {} seen",
                 "false"},
                {"String.raw({raw: ['a', 'b', 'c']}, 1, 2, 3)", "a1b2c"},
                {"String.raw({raw: {length: 0}}, 1)", ""},
                {"String.raw({raw: {length: -5}}) === ''", "true"},
                // The lengths are summed before the text is built.
                {"var big = 'a'.repeat(2 ** 20), list = []; for (var i = 0; i < 257; i++) list[i] = big;"
                 "String.raw({raw: list})",
                 "throws RangeError: Invalid string length"},
                {"var big = 'a'.repeat(2 ** 10 + 1); String.raw({raw: [big, '']}, big, 1, 2) === big + big", "true"},
                {"String.raw()", "throws TypeError: Cannot convert undefined to object"},
            });
        }

        TEST(StringBuiltins, ReceiversAndInstalledOrder)
        {
            RunStringCases({
                {"String.prototype.toString.call(Object('w')) + String.prototype.valueOf.call('v')", "wv"},
                {"String.prototype.toString.call(1)",
                 "throws TypeError: String.prototype.toString requires that 'this' be a String"},
                {"String.prototype.valueOf.call({})",
                 "throws TypeError: String.prototype.valueOf requires that 'this' be a String"},
                {"String.prototype.charAt.call(null)",
                 "throws TypeError: String.prototype.charAt called on null or undefined"},
                {"String.prototype.padStart.call(undefined)",
                 "throws TypeError: String.prototype.padStart called on null or undefined"},
                {"String.prototype.trimLeft === String.prototype.trimStart && "
                 "String.prototype.trimRight === String.prototype.trimEnd",
                 "true"},
                {"String.prototype.trimLeft.name", "trimStart"},
                {"var k = Reflect.ownKeys(String.prototype), r = []; for (var i = 0; i < k.length; i++) "
                 "if (typeof k[i] === 'string' && k[i] !== 'length') add(r, k[i] + String.prototype[k[i]].length); join(r)",
                 "constructor1,toString0,valueOf0,charAt1,charCodeAt1,codePointAt1,at1,indexOf1,"
                 "lastIndexOf1,includes1,startsWith1,endsWith1,slice2,substring2,substr2,toUpperCase0,"
                 "toLowerCase0,toLocaleUpperCase0,toLocaleLowerCase0,trim0,trimStart0,trimEnd0,padStart1,padEnd1,"
                 "repeat1,concat1,split2,replace2,replaceAll2,match1,matchAll1,search1,localeCompare1,isWellFormed0,"
                 "toWellFormed0,normalize0,trimLeft0,trimRight0,anchor1,big0,blink0,bold0,fixed0,fontcolor1,"
                 "fontsize1,italics0,link1,small0,strike0,sub0,sup0"},
                {"join(Object.getOwnPropertyNames(String))", "length,name,prototype,fromCharCode,fromCodePoint,raw"},
            });
        }

        TEST(StringBuiltins, CharactersAndSearching)
        {
            RunStringCases({
                {"var s = 'abc'; s.at(-1) + ' ' + s.at(3) + ' ' + s.at(-4) + ' ' + s.at()", "c undefined undefined a"},
                {"'abc'.charAt(-1) === '' && 'abc'.charAt(3) === '' && 'abc'.charAt(1.9) === 'b'", "true"},
                {"'abc'.charCodeAt(3) + ' ' + 'abc'.charCodeAt() + ' ' + 'abc'.charCodeAt('1')", "NaN 97 98"},
                {"'\\uD83D\\uDE00'.codePointAt(0) + ' ' + '\\uD83D\\uDE00'.codePointAt(1) + ' ' + 'a'.codePointAt(1)",
                 "128512 56832 undefined"},
                {"'\\uD800x'.codePointAt(0) + ' ' + '\\uD800'.codePointAt(0)", "55296 55296"},
                {"'abc'.indexOf('', 10) + ' ' + 'abcabc'.indexOf('c', 3) + ' ' + 'abc'.indexOf('d')", "3 5 -1"},
                {"'undefined'.indexOf()", "0"},
                {"'aXa'.lastIndexOf('a', 1) + ' ' + 'aXa'.lastIndexOf('a', NaN) + ' ' + 'aXa'.lastIndexOf('a', -5)",
                 "0 2 0"},
                {"'ab'.lastIndexOf('abc') + ' ' + 'abc'.lastIndexOf('') + ' ' + 'abc'.lastIndexOf('', 1)", "-1 3 1"},
                {"'abc'.endsWith('b', 2) + ' ' + 'abc'.endsWith('c') + ' ' + 'abc'.endsWith('a', -1)",
                 "true true false"},
                {"'abc'.startsWith('', 3) + ' ' + 'abc'.startsWith('bc', 1) + ' ' + 'abc'.startsWith('a', 1)",
                 "true true false"},
                {"'abc'.includes('bc') + ' ' + 'abc'.includes('a', 1)", "true false"},
                {"'a/b/'.startsWith(/b/)",
                 "throws TypeError: First argument to String.prototype.startsWith must not be a regular expression"},
                {"'abc'.includes(/b/)",
                 "throws TypeError: First argument to String.prototype.includes must not be a regular expression"},
                {"'abc'.endsWith(/c/)",
                 "throws TypeError: First argument to String.prototype.endsWith must not be a regular expression"},
                {"var r = /./; r[Symbol.match] = false; '/./x'.startsWith(r)", "true"},
            });
        }

        TEST(StringBuiltins, SlicingTrimmingPaddingAndRepeating)
        {
            RunStringCases({
                {"'abc'.slice(-2) + ' ' + 'abc'.substring(2, 0) + ' ' + 'abc'.substr(-2, 1)", "bc ab b"},
                {"'abc'.slice(2, 1) === '' && 'abc'.slice(0, -5) === '' && 'abc'.substr(1, -1) === ''", "true"},
                {"'abc'.substring(NaN, 2) + ' ' + 'abc'.substring(-1, 5) + ' ' + 'abc'.substr(1)", "ab abc bc"},
                {"'abc'.slice(0, Infinity) + 'abc'.substr(0, Infinity)", "abcabc"},
                {"'\\uFEFF\\u3000 x\\n\\u2029'.trim()", "x"},
                {"'\\u200Bx'.trim().length", "2"},
                {"'  x  '.trimStart() + '|' + '  x  '.trimEnd() + '|'", "x  |  x|"},
                {"'abc'.padStart(6, '12') + ' ' + 'abc'.padEnd(6, '12') + ' ' + 'abc'.padStart(5)",
                 "121abc abc121   abc"},
                {"'abc'.padEnd(10, '') + ' ' + 'abc'.padStart(2, 'x') + ' ' + 'abc'.padStart(-1)", "abc abc abc"},
                {"'a'.padStart(2 ** 28 + 1)", "throws RangeError: Invalid string length"},
                // The filler is converted before the length comparison.
                {"var seen = false; 'abc'.padEnd(1, {toString() { seen = true; return 'x'; }}); seen", "true"},
                {"'ab'.repeat(0) === '' && ''.repeat(5) === '' && 'ab'.repeat(2) === 'abab'", "true"},
                {"''.repeat(-1)", "throws RangeError: Invalid count value: -1"},
                {"'a'.repeat(Infinity)", "throws RangeError: Invalid count value: Infinity"},
                {"'a'.repeat(2 ** 28 + 1)", "throws RangeError: Invalid string length"},
                {"var r = 'ab'.repeat(70001); r.length + ' ' + r.slice(-3)", "140002 bab"},
                {"'a'.concat(1, null, {}) + ''.concat()", "a1null[object Object]"},
                {"var big = 'a'.repeat(2 ** 20), list = []; for (var i = 0; i < 256; i++) list[i] = big;"
                 "String.prototype.concat.apply(big, list)",
                 "throws RangeError: Invalid string length"},
            });
        }

        TEST(StringBuiltins, Markup)
        {
            RunStringCases({
                {"'x'.anchor('a\"b')", "<a name=\"a&quot;b\">x</a>"},
                {"'x'.big() + 'x'.bold() + 'x'.fixed() + 'x'.sup()", "<big>x</big><b>x</b><tt>x</tt><sup>x</sup>"},
                {"'x'.fontcolor('red') + 'x'.fontsize(7) + 'x'.link('u')",
                 "<font color=\"red\">x</font><font size=\"7\">x</font><a href=\"u\">x</a>"},
                {"'x'.anchor()", "<a name=\"undefined\">x</a>"},
                {"String.prototype.link.call(null)", "throws TypeError: String.prototype.link called on null or undefined"},
            });
        }

        TEST(StringBuiltins, SplitAndReplace)
        {
            RunStringCases({
                {"join('abc'.split('')) + ' ' + join('abc'.split('', 2))", "a,b,c a,b"},
                {"''.split('').length + ' ' + ''.split(',').length + ' ' + (''.split(',')[0] === '')", "0 1 true"},
                {"var seen = false; var r = 'a,b'.split({toString() { seen = true; return ','; }}, 0);"
                 "r.length + ' ' + seen",
                 "0 false"},
                {"join('a,b,'.split(',')) + '|' + 'a,b,'.split(',').length", "a,b,|3"},
                {"var s = 'ab'; var r = s.split(); r.length + ' ' + (r[0] === s)", "1 true"},
                {"join('a1b1c'.split('1', -1 >>> 0)) + ' ' + join('aXbXc'.split('X', 2))", "a,b,c a,b"},
                {"var seen; var sep = {[Symbol.split](s, limit) { seen = [this === sep, s, limit]; return 42; }};"
                 "'str'.split(sep, 7) + ' ' + join(seen)",
                 "42 true,str,7"},
                {"'ab'.replaceAll('', '_') + ' ' + 'ab'.replace('', '_')", "_a_b_ _ab"},
                {"'xax'.replace('a', '[$&|$1|$$|$`|$\\'|$<n>]')", "x[a|$1|$|x|x|$<n>]x"},
                {"'aaa'.replaceAll('a', 'b') + ' ' + 'aaa'.replace('a', 'b') + ' ' + 'abc'.replace('z', 'y')",
                 "bbb baa abc"},
                {"var calls = []; 'xaya'.replaceAll('a', function (m, p, s) { 'use strict';"
                 " add(calls, m + p + s + (this === undefined)); return '_'; }) + ' ' + join(calls)",
                 "x_y_ a1xayatrue,a3xayatrue"},
                {"'aba'.replaceAll(/a/, 'x')", "throws TypeError: replaceAll must be called with a global RegExp"},
                {"'aba'.replaceAll({[Symbol.match]: true, flags: undefined}, 'x')",
                 "throws TypeError: String.prototype.replaceAll called with a RegExp without flags"},
                {"'aba'.replaceAll(/a/g, 'x') + ' ' + 'aba'.replace(/a/, 'x')", "xbx xba"},
                {"'a'.replace({[Symbol.replace]: 1}, 'x')", "throws TypeError: 1 is not a function"},
                {"String.prototype.replace.call(null, 'a', 'b')",
                 "throws TypeError: String.prototype.replace called on null or undefined"},
            });
        }

        TEST(StringBuiltins, MatchSearchAndMatchAll)
        {
            RunStringCases({
                {"var m = 'a1b22'.match(/\\d+/g); join(m)", "1,22"},
                {"'a1b22'.match('\\\\d')[0] + ' ' + 'a1b22'.search('b') + ' ' + 'abc'.search(/z/)", "1 2 -1"},
                {"var r = []; for (var m of 'a1b2'.matchAll(/\\d/g)) add(r, m[0] + m.index); join(r)", "11,23"},
                {"var r = []; for (var m of 'a.b.'.matchAll('.')) add(r, m.index); join(r)", "0,1,2,3"},
                {"'ab'.matchAll(/a/)", "throws TypeError: matchAll must be called with a global RegExp"},
                {"'ab'.match('(')", "throws SyntaxError: Invalid regular expression: /(/: Unterminated group"},
                {"var seen; 'q'.search({[Symbol.search](s) { seen = s; return 9; }}) + seen", "9q"},
            });
        }

        TEST(StringBuiltins, CaseConversion)
        {
            RunStringCases({
                {"'abcXYZ1'.toUpperCase() + ' ' + 'abcXYZ1'.toLowerCase()", "ABCXYZ1 abcxyz1"},
                {"'\\u00DF'.toUpperCase()", "SS"},
                {"var l = '\\u0130'.toLowerCase(); l.length + ' ' + l.charCodeAt(0) + ' ' + l.charCodeAt(1)",
                 "2 105 775"},
                {"'A\\u03A3'.toLowerCase().charCodeAt(1) + ' ' + '\\u03A3'.toLowerCase().charCodeAt(0)",
                 "962 963"},
                // The sigma is final only at the end of a word.
                {"'A\\u03A3B'.toLowerCase().charCodeAt(1) + ' ' + 'A\\u03A3.'.toLowerCase().charCodeAt(1)",
                 "963 962"},
                {"'A\\u03A3\\u0301'.toLowerCase().charCodeAt(1)", "962"},
                {"'\\uD801\\uDC00'.toLowerCase() === '\\uD801\\uDC28' && '\\uD801\\uDC28'.toUpperCase() === "
                 "'\\uD801\\uDC00'",
                 "true"},
                {"'\\u00E9t\\u00E9'.toUpperCase() + '\\u00C9'.toLocaleLowerCase('tr')", "\xC3\x89T\xC3\x89\xC3\xA9"},
                {"'\\uD800'.toUpperCase().charCodeAt(0)", "55296"},
            });
        }

        TEST(StringBuiltins, NormalizeAndWellFormedness)
        {
            RunStringCases({
                {"'e\\u0301'.normalize() === '\\u00E9' && '\\u00E9'.normalize('NFD') === 'e\\u0301'", "true"},
                {"'\\uFB01'.normalize('NFKC') + ' ' + '\\uFB01'.normalize('NFC').length", "fi 1"},
                {"'abc'.normalize('NFKC')", "abc"},
                {"'a'.normalize('nfc')",
                 "throws RangeError: The normalization form should be one of NFC, NFD, NFKC, NFKD."},
                {"'\\uDC00'.toWellFormed().charCodeAt(0) + ' ' + 'a\\uD800'.toWellFormed().charCodeAt(1)",
                 "65533 65533"},
                {"'\\uD83D\\uDE00'.isWellFormed() + ' ' + '\\uDE00\\uD83D'.isWellFormed() + ' ' + ''.isWellFormed()",
                 "true false true"},
                {"'\\uD83D\\uDE00'.toWellFormed() === '\\uD83D\\uDE00'", "true"},
            });
        }

        TEST(StringBuiltins, LocaleCompare)
        {
            RunStringCases({
                {"['b', 'A', 'a', '\u00E1', 'B'].sort((x, y) => x.localeCompare(y)).join()", "a,A,\u00E1,b,B"},
                {"'a'.localeCompare('b') + ' ' + 'b'.localeCompare('a') + ' ' + 'a'.localeCompare('a')", "-1 1 0"},
                {"'\u00DF'.localeCompare('ss') + ' ' + 'e\u0301'.localeCompare('\u00E9')", "0 0"},
                {"'a2'.localeCompare('a10')", "1"},
                {"'a'.localeCompare()", "-1"},
                {"String.prototype.localeCompare.call(12, 3)", "-1"},
                {"'a'.localeCompare({toString() { return 'a'; }})", "0"},
                {"String.prototype.localeCompare.call(null, 'a')",
                 "throws TypeError: String.prototype.localeCompare called on null or undefined"},
                {"'a'.localeCompare(Symbol())", "throws TypeError: Cannot convert a Symbol value to a string"},
            });
        }

        // Each fast entry gives the general entry's result, and declines
        // whenever a conversion could run.
        TEST(StringBuiltins, FastEntriesMatchTheGeneralEntries)
        {
            testing::ScriptRealm realm;
            Runtime& runtime = realm.runtime;
            Object* prototype = runtime.CurrentRealm()->Fixed(FixedIntrinsic::StringPrototype);
            const Value text(runtime.NewString(core::StringView("a\xF0\x9F\x98\x80" "bc")));
            const Value prefix(runtime.NewString(core::StringView("bc")));
            const Value objectArgument = Value::FromCell(Object::New(&runtime, nullptr));
            const struct
            {
                const char* method;
                std::vector<Value> arguments;
                bool declines;
            } cases[] = {
                {"charAt", {Value::Number(1)}, false},
                {"charAt", {}, false},
                {"charAt", {Value::Number(-1)}, false},
                {"charCodeAt", {Value::Number(9)}, false},
                {"codePointAt", {Value::Number(1)}, false},
                {"codePointAt", {Value::Number(2)}, false},
                {"at", {Value::Number(-1)}, false},
                {"at", {Value()}, false},
                {"at", {Value::Number(1.5)}, false},
                {"startsWith", {prefix, Value::Number(3)}, false},
                {"startsWith", {prefix}, false},
                {"charAt", {objectArgument}, true},
                {"startsWith", {Value::Number(1)}, true},
            };
            for (const auto& c : cases)
            {
                Value method;
                prototype->GetByName(method, core::StringView(c.method));
                auto* function = static_cast<NativeFunction*>(method.AsCell());
                ASSERT_NE(function->FastCallback(), nullptr) << c.method;
                Value fast;
                const bool answered =
                    function->FastCallback()(&runtime, text, c.arguments.data(), c.arguments.size(), fast);
                EXPECT_EQ(answered, !c.declines) << c.method;
                if (!answered)
                    continue;
                const Value general = Call(&runtime, method, text, c.arguments.data(), c.arguments.size());
                EXPECT_TRUE(SameValue(fast, general)) << c.method;
            }
            Value method;
            prototype->GetByName(method, core::StringView("charAt"));
            Value out;
            const Value wrapper(ToObject(&runtime, text));
            EXPECT_FALSE(static_cast<NativeFunction*>(method.AsCell())->FastCallback()(&runtime, wrapper, nullptr, 0, out));

            Value fromCharCode;
            runtime.CurrentRealm()->GlobalObject()->GetByName(method, core::StringView("String"));
            static_cast<Object*>(method.AsCell())->GetByName(fromCharCode, core::StringView("fromCharCode"));
            auto* fromFunction = static_cast<NativeFunction*>(fromCharCode.AsCell());
            const Value codes[] = {Value::Number(0x10041), Value::Number(98)};
            ASSERT_TRUE(fromFunction->FastCallback()(&runtime, Value(), codes, 2, out));
            EXPECT_EQ(std::string(out.AsString()->ToUtf8().Data()), "Ab");
            EXPECT_FALSE(fromFunction->FastCallback()(&runtime, Value(), &prefix, 1, out));
        }
    }
    }
}
