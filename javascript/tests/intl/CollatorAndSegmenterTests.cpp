/*
 * Runs small JavaScript snippets against Intl.Collator and Intl.Segmenter and checks the text of
 * each result. The table tests pair a script with its expected string, and a row that must fail
 * expects "throws" followed by the error type and message, so rewording an engine error breaks
 * these rows. The last test skips the tables: it drives a realm's runtime directly and compares
 * heap cell counts after two identical runs, to show that dropped collators and segment iterators
 * are freed.
 */
#include "javascript/tests/intl/IntlScriptTable.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace collator_and_segmenter_tests
    {
    namespace
    {
        using testing::IntlScriptCase;
        using testing::RunIntlScriptTable;

        // Covers how constructor options are read, checked and reported back. The property order
        // of resolvedOptions is part of the contract, because the first row joins Object.keys
        // without sorting. That row also fixes en-US as the locale used when none is given.
        TEST(IntlCollator, OptionsAndResolvedOptions)
        {
            // A collation name needs parts of three to eight letters or digits joined by hyphens:
            // 'ab' is too short, 'a_b' has an underscore, and the second part of 'abc-defghijkl'
            // has nine letters. The well-formed 'phonebk' is not an error for English and falls
            // back to default. Booleans go by truthiness, so 1 and 'yes' become true, while string
            // options must match exactly, so 'Upper' is refused. The string 'search' passed as
            // options becomes an object with no usage property, leaving sort. The proxy returns
            // undefined for each key, so it records the read order without changing any default.
            const IntlScriptCase cases[] = {
                {"var o = Intl.Collator().resolvedOptions(); Object.keys(o).map(function (k) { return k + '=' + o[k]; })"
                 ".join()",
                 "locale=en-US,usage=sort,sensitivity=variant,ignorePunctuation=false,collation=default,numeric=false,"
                 "caseFirst=false"},
                {"Intl.Collator() instanceof Intl.Collator", "true"},
                {"var o = new Intl.Collator('en', { usage: 'search' }).resolvedOptions(); o.locale + ' ' + o.usage + ' ' + "
                 "o.sensitivity",
                 "en search variant"},
                {"new Intl.Collator('en', { collation: 'phonebk' }).resolvedOptions().collation", "default"},
                {"new Intl.Collator('en', { collation: 'ab' })", "throws RangeError: Invalid collation : ab"},
                {"new Intl.Collator('en', { collation: 'a_b' })", "throws RangeError: Invalid collation : a_b"},
                {"new Intl.Collator('en', { collation: 'abc-defghijkl' })", "throws RangeError: Invalid collation : abc-defghijkl"},
                {"new Intl.Collator('en-u-kn-true').resolvedOptions().numeric", "false"},
                {"var o = new Intl.Collator('en', { numeric: 1, caseFirst: 'upper', ignorePunctuation: 'yes',"
                 " sensitivity: 'base' }).resolvedOptions(); [o.numeric, o.caseFirst, o.ignorePunctuation, o.sensitivity]"
                 ".join()",
                 "true,upper,true,base"},
                {"new Intl.Collator('en', { sensitivity: 'tertiary' })",
                 "throws RangeError: Value tertiary out of range for Intl options property sensitivity"},
                {"new Intl.Collator('en', { usage: 'find' })",
                 "throws RangeError: Value find out of range for Intl options property usage"},
                {"new Intl.Collator('en', { caseFirst: 'Upper' })",
                 "throws RangeError: Value Upper out of range for Intl options property caseFirst"},
                {"new Intl.Collator('en', 'search').resolvedOptions().usage", "sort"},
                {"new Intl.Collator('en', null)", "throws TypeError: Cannot convert null to object"},
                {"var order = []; var p = new Proxy({}, { get: function (t, k) { order.push(k); } });"
                 " new Intl.Collator('en', p); order.join()",
                 "usage,localeMatcher,collation,numeric,caseFirst,sensitivity,ignorePunctuation"},
                {"class C extends Intl.Collator {} new C() instanceof C", "true"},
            };
            RunIntlScriptTable(cases);
        }

        // Checks the compare getter, the function it returns, and String.prototype.localeCompare,
        // which takes the same locale and option arguments. The getter must return the same
        // function each time for one collator, and that function must work detached, since sort
        // calls it without a receiver.
        TEST(IntlCollator, CompareFunctionAndLocaleCompare)
        {
            // Missing arguments turn into the string 'undefined': compare() compares it with
            // itself and gives 0, while compare('a') gives -1 because 'a' sorts before it. Without
            // numeric, '2' sorts after '10' since the first characters decide; with numeric, 2 is
            // less than 10 and the result flips to -1. Base sensitivity ignores both case and
            // accent, so 'a' equals 'Á', whereas accent sensitivity still separates 'a' from 'á'.
            // The receiver rows show that another Intl object is refused just like a plain one.
            const IntlScriptCase cases[] = {
                {"var c = new Intl.Collator(); c.compare === c.compare", "true"},
                {"var f = new Intl.Collator().compare; f.length + '/' + f.name + '/' + Object.getPrototypeOf(f).constructor"
                 ".name",
                 "2//Function"},
                {"join(['b', 'a', 'B'].sort(new Intl.Collator().compare))", "a,b,B"},
                {"join(['b', 'a', 'B'].sort(new Intl.Collator('en', { caseFirst: 'upper' }).compare))", "a,B,b"},
                {"join(['10', '9', '1'].sort(new Intl.Collator('en', { numeric: true }).compare))", "1,9,10"},
                {"new Intl.Collator().compare()", "0"},
                {"new Intl.Collator().compare('a')", "-1"},
                {"new Intl.Collator('en', { sensitivity: 'base' }).compare('a', 'Á')", "0"},
                {"new Intl.Collator('en', { sensitivity: 'accent' }).compare('a', 'á')", "-1"},
                {"new Intl.Collator('en', { ignorePunctuation: true }).compare('a-b', 'ab')", "0"},
                {"new Intl.Collator().compare(Symbol(), 'a')", "throws TypeError: Cannot convert a Symbol value to a string"},
                {"Object.getOwnPropertyDescriptor(Intl.Collator.prototype, 'compare').get.call({})",
                 "throws TypeError: Method get Intl.Collator.prototype.compare called on incompatible receiver"},
                {"var d = Object.getOwnPropertyDescriptor(Intl.Collator.prototype, 'compare');"
                 " d.get.name + ' ' + d.set + ' ' + d.enumerable + ' ' + d.configurable",
                 "get compare undefined false true"},
                {"Intl.Collator.prototype.resolvedOptions.call(new Intl.Segmenter())",
                 "throws TypeError: Method Intl.Collator.prototype.resolvedOptions called on incompatible receiver"},
                {"'a'.localeCompare('A', 'en', { sensitivity: 'base' })", "0"},
                {"'a'.localeCompare('A')", "-1"},
                {"'2'.localeCompare('10', undefined, { numeric: true })", "-1"},
                {"'2'.localeCompare('10')", "1"},
                {"'a'.localeCompare('b', 'en_US')", "throws RangeError: Incorrect locale information provided: en_US"},
                {"'a'.localeCompare('b', 'en', { sensitivity: 'none' })",
                 "throws RangeError: Value none out of range for Intl options property sensitivity"},
            };
            RunIntlScriptTable(cases);
        }

        // Segmenter is stricter than Collator in two ways: calling it without new throws, and a
        // string passed as options is a TypeError rather than being wrapped in an object.
        TEST(IntlSegmenter, ConstructorAndOptions)
        {
            // The symbol row throws from segment() itself, so the text is converted to a string up
            // front and not when iteration begins.
            const IntlScriptCase cases[] = {
                {"var o = new Intl.Segmenter().resolvedOptions(); Object.keys(o).map(function (k) { return k + '=' + o[k]; })"
                 ".join()",
                 "locale=en-US,granularity=grapheme"},
                {"new Intl.Segmenter('en', { granularity: 'sentence' }).resolvedOptions().granularity", "sentence"},
                {"Intl.Segmenter()", "throws TypeError: Constructor Intl.Segmenter requires 'new'"},
                {"new Intl.Segmenter('en', 'word')", "throws TypeError: Options must be an object"},
                {"new Intl.Segmenter('en', { granularity: 'line' })",
                 "throws RangeError: Value line out of range for Intl options property granularity"},
                {"Intl.Segmenter.prototype.segment.call(new Intl.Collator(), 'a')",
                 "throws TypeError: Method Intl.Segmenter.prototype.segment called on incompatible receiver"},
                {"new Intl.Segmenter().segment(Symbol())", "throws TypeError: Cannot convert a Symbol value to a string"},
            };
            RunIntlScriptTable(cases);
        }

        // Checks the object returned by segment(), through both its containing() lookup and its
        // iterators. Indexes count UTF-16 code units, not characters, and isWordLike exists only
        // on results of word granularity; for the others the property is absent, not merely
        // undefined.
        TEST(IntlSegmenter, SegmentsContainingAndIteration)
        {
            // The doubled backslashes leave the escapes for the script parser to decode. In that
            // row 'e' plus its combining accent fills units 0 and 1, the surrogate pair fills 2
            // and 3, and 'x' starts at 4, giving 0,2,4. containing() truncates its argument, so
            // 0.9 and a missing argument both mean 0; for 'abc', -1 and 3 lie outside the text and
            // give undefined. Empty text has no segments at all. Iterators from one segments
            // object keep separate positions: i1 has reached 'b' while i2 still yields 'a', hence
            // "ba". A finished iterator stays finished.
            const IntlScriptCase cases[] = {
                {"var out = []; for (var s of new Intl.Segmenter('en', { granularity: 'word' }).segment('Hi you'))"
                 " out.push(s.segment + '@' + s.index + ':' + s.isWordLike + ':' + s.input); out.join('|')",
                 "Hi@0:true:Hi you| @2:false:Hi you|you@3:true:Hi you"},
                {"var s = new Intl.Segmenter('en', { granularity: 'word' }).segment('Hi you').containing(1);"
                 " Object.keys(s).join()",
                 "segment,index,input,isWordLike"},
                {"Object.keys(new Intl.Segmenter().segment('ab').containing(0)).join()", "segment,index,input"},
                {"'isWordLike' in new Intl.Segmenter('en', { granularity: 'sentence' }).segment('A. B.').containing(0)",
                 "false"},
                {"var out = []; for (var s of new Intl.Segmenter('en', { granularity: 'sentence' }).segment('One. Two?'))"
                 " out.push(s.segment); out.join('|')",
                 "One. |Two?"},
                {"var out = []; for (var s of new Intl.Segmenter().segment('e\\u0301\\uD83D\\uDE00x')) out.push(s.index);"
                 " out.join()",
                 "0,2,4"},
                {"var n = 0; for (var s of new Intl.Segmenter().segment('')) n++; n", "0"},
                {"String(new Intl.Segmenter().segment('').containing(0))", "undefined"},
                {"var g = new Intl.Segmenter().segment('abc'); var a = g.containing(), b = g.containing(0.9);"
                 " a.segment + a.index + b.segment + b.index",
                 "a0a0"},
                {"var g = new Intl.Segmenter().segment('abc'); [g.containing(-1), g.containing(3), g.containing(Infinity)]"
                 ".map(String).join()",
                 "undefined,undefined,undefined"},
                {"var g = new Intl.Segmenter().segment('abc'); g.containing(2).segment + g.containing('1').index", "c1"},
                {"new Intl.Segmenter().segment('abc').containing(1n)",
                 "throws TypeError: Cannot convert a BigInt value to a number"},
                {"var text = 'one segment'; var s = new Intl.Segmenter('en', { granularity: 'sentence' }).segment(text)"
                 ".containing(0); s.segment === s.input",
                 "true"},
                {"var it = new Intl.Segmenter().segment('a')[Symbol.iterator](); it.next(); var r = it.next(), q = it.next();"
                 " String(r.value) + r.done + String(q.value) + q.done",
                 "undefinedtrueundefinedtrue"},
                {"Object.prototype.toString.call(new Intl.Segmenter().segment('a')[Symbol.iterator]())",
                 "[object Segmenter String Iterator]"},
                {"Object.prototype.toString.call(new Intl.Segmenter().segment('a'))", "[object Object]"},
                {"var segs = new Intl.Segmenter().segment('ab'); var i1 = segs[Symbol.iterator](), i2 = segs[Symbol.iterator]();"
                 " i1.next(); i1.next().value.segment + i2.next().value.segment",
                 "ba"},
                {"var p = Object.getPrototypeOf(new Intl.Segmenter().segment('a')[Symbol.iterator]());"
                 " Object.getPrototypeOf(p) === Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()))",
                 "true"},
                {"var p = Object.getPrototypeOf(new Intl.Segmenter().segment('a')); p[Symbol.iterator].name + ' ' +"
                 " p.containing.length",
                 "[Symbol.iterator] 1"},
                {"var it = new Intl.Segmenter().segment('a')[Symbol.iterator](); it.next.call({})",
                 "throws TypeError: Method %SegmentIterator.prototype%.next called on incompatible receiver"},
                {"var p = Object.getPrototypeOf(new Intl.Segmenter().segment('a')); p.containing.call(new Intl.Segmenter(), 0)",
                 "throws TypeError: Method %Segments.prototype%.containing called on incompatible receiver"},
                {"var p = Object.getPrototypeOf(new Intl.Segmenter().segment('a')); p[Symbol.iterator].call(5)",
                 "throws TypeError: Method %Segments.prototype%[@@iterator] called on incompatible receiver"},
            };
            RunIntlScriptTable(cases);
        }
    }
    }
}

namespace javascript
{
    namespace collator_and_segmenter_tests
    {
    namespace
    {
        // A collator and its bound compare function hold each other; the cycle
        // collector must free both, and iterators with their Segments objects.
        TEST(IntlCollator, CompareFunctionCyclesAreCollected)
        {
            testing::ScriptRealm realm;
            // The function wrapper keeps c and it out of the global object; as global variables,
            // the last pair would stay reachable after the script ends. Reading c.compare is what
            // brings the bound function, and so the cycle, into being.
            const char* script = "(function () { for (var i = 0; i < 200; i++) { var c = new Intl.Collator();"
                                 " c.compare('a', 'b'); var it = new Intl.Segmenter().segment('ab')[Symbol.iterator]();"
                                 " it.next(); } })();";
            Heap& heap = realm.runtime.GetHeap();
            Completion completion;
            realm.runtime.Evaluate(completion, core::StringView(script), core::StringView("cycles.js"));
            // A script that threw would have stopped its loop early, making the cell counts
            // meaningless, so the test ends here.
            ASSERT_FALSE(completion.threw);
            heap.CollectCycles();
            // The baseline is taken after a full first run and a collection, so anything that run
            // leaves behind for good is already counted and does not look like a leak.
            const uint64_t settled = heap.CellCount();
            realm.runtime.Evaluate(completion, core::StringView(script), core::StringView("cycles.js"));
            ASSERT_FALSE(completion.threw);
            heap.CollectCycles();
            // The margin of 50 tolerates small drift yet stays well below the 200 iterations:
            // leaking a single cell per pass would add 200 and fail. Adding to the baseline
            // instead of subtracting also avoids unsigned wraparound if the count has dropped.
            EXPECT_LT(heap.CellCount(), settled + 50);
        }
    }
    }
}
