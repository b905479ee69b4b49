// IndexedDB keys from script: values to keys and back, key paths evaluated on values and keys
// injected into them, and the IDBKeyRange interface with its checks and messages.

#include "browser/scripting/indexeddb/IndexedDBBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <string>

namespace indexed_db_key_tests
{
using scripting_tests::BindingFixture;
using namespace browser::storage;

namespace
{
    // Converts script values to IndexedDB keys and key paths through the C++ binding functions,
    // and tests the script-facing IDBKeyRange and DOMStringList objects through page script.
    // Helpers in the fixture class evaluate a source text, enter the window's realm, call one
    // conversion and render its result as hex bytes or a word, so that the tests can compare plain
    // strings. Values pass between the two sides as global variables of the page. Expected bytes
    // are exact, so a change to the key encoding shows up here.
    struct Case
    {
        // An expression or short program; object literals are in parentheses, since a leading
        // brace would be read as a block.
        const char* source;
        // For keys this is the helper's rendering, for the other tests the script's own result or
        // the error's name and message.
        const char* result;
    };

    // Wraps the conversion functions so that a test names only a source text. Each helper makes a
    // fresh key, so nothing carries over from one call to the next.
    class IndexedDBKeyTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            page->SetURL("https://a.test/page.html");
        }

        // The result of ValueToKey on the script's value: "key HEX", "invalid" or "none".
        std::string Key(const char* source)
        {
            const javascript::Value value = Evaluate(source);
            // The conversion is called from C++ after the script has ended, so the window's realm
            // is entered explicitly; it stays current until the helper returns.
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            DatabaseKey key;
            // Starts empty for every top-level value and is handed to the conversion, which
            // refuses an array it has met before.
            browser::scripting::KeySeenList seen;
            // 1 means the value has a type that can be a key but is not a valid one, such as NaN;
            // 2 means its type cannot be a key at all. Anything else leaves the bytes in key.
            const uint8_t result = browser::scripting::ValueToKey(Runtime(), value, key, seen);
            if (result == 1)
                return "invalid";
            if (result == 2)
                return "none";
            return "key " + Hex(key);
        }

        std::string MultiEntryKey(const char* source)
        {
            const javascript::Value value = Evaluate(source);
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            DatabaseKey key;
            // Any code but 0 is reported as "invalid", so this helper does not tell the two kinds
            // of failure apart as Key does.
            if (browser::scripting::ValueToMultiEntryKey(Runtime(), value, key) != 0)
                return "invalid";
            return Hex(key);
        }

        // ExtractKey of the value for the key path: "HEX", "no value" or "no key".
        std::string Extract(const char* source, const std::u16string& path)
        {
            const javascript::Value value = Evaluate(source);
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            KeyPath keyPath;
            // A path of kind String holds one entry, also when it is empty; the empty path stands
            // for the value itself.
            keyPath.kind = KeyPath::String;
            keyPath.strings.PushBack(DatabaseText(path.data(), path.size()));
            DatabaseKey key;
            const uint8_t result = browser::scripting::ExtractKey(Runtime(), value, keyPath, false, key);
            // Here 1 means that the path led to no value and 2 that it led to a value that is not
            // a key, so these codes do not mean the same as those of ValueToKey.
            return result == 1 ? "no value" : result == 2 ? "no key" : Hex(key);
        }

        // Writes two digits for each byte with a space between bytes, so the byte 0xBF gives index
        // 11 and index 15, "BF". A key without bytes gives an empty string.
        static std::string Hex(const DatabaseKey& key)
        {
            static const char Digits[] = "0123456789ABCDEF";
            std::string out;
            for (uint64_t i = 0; i < key.Count(); ++i)
            {
                if (i != 0)
                    out += ' ';
                out += Digits[key.Data()[i] >> 4];
                out += Digits[key.Data()[i] & 15];
            }
            return out;
        }
    };

    // Pins the byte form of every kind of key, and the line between "invalid" and "none". A value
    // that alone would be "none" makes an array around it "invalid", as [1, {}] shows.
    TEST_F(IndexedDBKeyTest, ValuesBecomeKeysOrAreRefused)
    {
        // The first byte tells the kind. A number follows as its big-endian double with the sign
        // bit flipped: 1 is 3F F0, so BF F0. -0 gives the bytes of 0, so the two are one key.
        // Strings write 01 and two bytes for each UTF-16 unit, binary data 01 and one byte, and
        // both end with 00, as arrays do after their elements. Views contribute only the bytes
        // they cover. A buffer detached by a transfer is invalid, and so is an array that appears
        // twice, even without a cycle.
        const Case cases[] = {
            {"1", "key 10 BF F0 00 00 00 00 00 00"},
            {"-0", "key 10 80 00 00 00 00 00 00 00"},
            {"new Date(0)", "key 20 80 00 00 00 00 00 00 00"},
            {"'ab'", "key 30 01 00 61 01 00 62 00"},
            {"'\\uD800'", "key 30 01 D8 00 00"},
            {"new Uint8Array([0, 255])", "key 40 01 00 01 FF 00"},
            {"new Uint16Array([1, 2]).subarray(1)", "key 40 01 02 01 00 00"},
            {"new DataView(new Uint8Array([7, 8, 9]).buffer, 1, 1)", "key 40 01 08 00"},
            {"new Uint8Array([5]).buffer", "key 40 01 05 00"},
            {"[1, 'a']", "key 50 10 BF F0 00 00 00 00 00 00 30 01 00 61 00 00"},
            {"[[], [[]]]", "key 50 50 00 50 50 00 00 00"},
            {"NaN", "invalid"},
            {"new Date(NaN)", "invalid"},
            {"(() => { const b = new ArrayBuffer(4); structuredClone(b, {transfer: [b]}); return b; })()", "invalid"},
            {"(() => { const a = [1]; a.push(a); return a; })()", "invalid"},
            {"(() => { const a = [1]; return [a, a]; })()", "invalid"},
            {"[1, , 2]", "invalid"},
            {"[1, {}]", "invalid"},
            {"[NaN]", "invalid"},
            {"undefined", "none"},
            {"null", "none"},
            {"true", "none"},
            {"({})", "none"},
            {"Symbol()", "none"},
            {"10n", "none"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Key(entry.source), entry.result) << entry.source;
    }

    // Fixes the limit on nesting at 256 arrays, counting the innermost, and shows that far deeper
    // input is refused instead of overflowing the native stack.
    TEST_F(IndexedDBKeyTest, DeepArraysAreInvalidWithoutExhaustingTheStack)
    {
        // Starting at 1 the loop wraps 255 times, which with the inner array makes 256 levels, the
        // deepest accepted. Only the prefix is compared, because the whole key has 512 bytes: one
        // opening and one closing byte for each level.
        EXPECT_EQ(Key("(() => { let a = []; for (let i = 1; i < 256; ++i) a = [a]; return a; })()").substr(0, 7), "key 50 ");
        // One more turn of the loop makes 257 levels, the first depth that is refused.
        EXPECT_EQ(Key("(() => { let a = []; for (let i = 0; i < 256; ++i) a = [a]; return a; })()"), "invalid");
        EXPECT_EQ(Key("(() => { let a = []; for (let i = 0; i < 200000; ++i) a = [a]; return a; })()"), "invalid");
    }

    // Where an ordinary array key fails on one bad element, the multi-entry form leaves that
    // element out and keeps the rest. Leaving out duplicates matters too, since each remaining
    // element stands for an entry of its own.
    TEST_F(IndexedDBKeyTest, MultiEntryKeysKeepDistinctValidElements)
    {
        // The second 1, the object and NaN disappear; the number 1 and the string 'a' remain in
        // their order.
        EXPECT_EQ(MultiEntryKey("[1, 1, 'a', {}, NaN]"), "50 10 BF F0 00 00 00 00 00 00 30 01 00 61 00 00");
        EXPECT_EQ(MultiEntryKey("[1, , 2]"), "50 10 BF F0 00 00 00 00 00 00 10 C0 00 00 00 00 00 00 00 00");
        // The exception from the getter is swallowed and its element skipped, leaving 2.
        // IDBKeyRange.only() treats such a getter differently and lets the exception through.
        EXPECT_EQ(MultiEntryKey("(() => { const a = [1, 2]; Object.defineProperty(a, 0, {get() { throw 1; }}); return a; })()"),
                  "50 10 C0 00 00 00 00 00 00 00 00");
        // The array inside itself is dropped like any other bad element, so only the 3 is left.
        EXPECT_EQ(MultiEntryKey("(() => { const a = [3]; a.push(a); return a; })()"), "50 10 C0 08 00 00 00 00 00 00 00");
        // A value that is not an array converts as an ordinary key, without the array's opening
        // and closing bytes, and fails as one does.
        EXPECT_EQ(MultiEntryKey("'x'"), "30 01 00 78 00");
        EXPECT_EQ(MultiEntryKey("NaN"), "invalid");
    }

    // Each step of a path reads an own property, with special handling for the length of strings
    // and arrays and for the attributes of Blob and File.
    TEST_F(IndexedDBKeyTest, KeyPathsEvaluateOnValues)
    {
        const struct
        {
            const char* value;
            // Kept as a string object because Extract takes the length from it; the empty path is
            // a case of its own.
            std::u16string path;
            const char* result;
        } cases[] = {
            {"5", u"", "10 C0 14 00 00 00 00 00 00"},
            {"({a: {b: 'x'}})", u"a.b", "30 01 00 78 00"},
            {"'abc'", u"length", "10 C0 08 00 00 00 00 00 00"},
            {"[1, 2]", u"length", "10 C0 00 00 00 00 00 00 00"},
            {"new Blob(['12345'])", u"size", "10 C0 14 00 00 00 00 00 00"},
            {"new Blob(['1'], {type: 'text/plain'})", u"type", "30 01 00 74 01 00 65 01 00 78 01 00 74 01 00 2F 01 00 70 01 00 6C "
                                                              "01 00 61 01 00 69 01 00 6E 00"},
            {"new File(['1'], 'n')", u"name", "30 01 00 6E 00"},
            {"Object.assign(new Blob([]), {name: 'own'})", u"name", "30 01 00 6F 01 00 77 01 00 6E 00"},
            {"new Blob([])", u"name", "no value"},
            {"({a: 1})", u"b", "no value"},
            {"({a: undefined})", u"a", "no value"},
            {"Object.create({a: 1})", u"a", "no value"},
            {"({a: 1})", u"a.b", "no value"},
            {"({a: {}})", u"a", "no key"},
        };
        for (const auto& entry : cases)
            EXPECT_EQ(Extract(entry.value, entry.path), entry.result) << entry.value;
    }

    // Converts a script value to a key path, compares its parts, and then converts the path back
    // and checks it from script. The second half evaluates a list path on a record.
    TEST_F(IndexedDBKeyTest, KeyPathsFromValuesAndBack)
    {
        // The digit is the path's kind, 1 for a single string and 2 for a list. An iterable such
        // as a Set becomes a list, while other values are turned into strings, so null becomes the
        // path "null". An empty array stays a list with no parts.
        const Case cases[] = {
            {"'a.b'", "1 a.b"},
            {"['x', 'y']", "2 x|y"},
            {"new Set(['s'])", "2 s"},
            {"({})", "1 [object Object]"},
            {"null", "1 null"},
            {"[]", "2 "},
        };
        for (const Case& entry : cases)
        {
            const javascript::Value value = Evaluate(entry.source);
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            const KeyPath path = browser::scripting::ValueToKeyPath(Runtime(), value);
            std::string text = std::to_string(path.kind) + " ";
            // Narrows each UTF-16 unit to a char, which keeps the text intact only because the
            // paths in this table are ASCII.
            for (uint64_t i = 0; i < path.strings.Count(); ++i)
                text += (i != 0 ? "|" : "") + std::string(path.strings[i].begin(), path.strings[i].end());
            EXPECT_EQ(text, entry.result) << entry.source;
            // Published as a global so that JSON.stringify in the page can show whether it came
            // back as a string or an array.
            window->GlobalObject()->SetByName("back", browser::scripting::KeyPathToValue(Runtime(), path));
            // For a list the expected text comes from spreading the source itself, which covers
            // the Set. For a string it is the text after the kind and the space, put in quotes;
            // this works as long as no path needs escaping in JSON.
            EXPECT_EQ(Run("JSON.stringify(back)"), path.kind == KeyPath::List ? Run(("JSON.stringify([..." + std::string(entry.source) + "])").c_str())
                                                                                : "\"" + text.substr(2) + "\"")
                << entry.source;
        }

        // A list key path evaluates to a new array of its parts, and fails with any of them.
        const javascript::Value record = Evaluate("({a: 1, b: 'two'})");
        javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
        KeyPath list;
        // The parts are b, then a, against the order of the record's properties, so the key below
        // shows that the path's order counts: first the string 'two', then the number 1.
        list.kind = KeyPath::List;
        list.strings.PushBack(DatabaseText(u"b", 1));
        list.strings.PushBack(DatabaseText(u"a", 1));
        DatabaseKey key;
        ASSERT_EQ(browser::scripting::ExtractKey(Runtime(), record, list, false, key), 0);
        EXPECT_EQ(Hex(key), "50 30 01 00 74 01 00 77 01 00 6F 00 10 BF F0 00 00 00 00 00 00 00");
        // The record has no c. The whole extraction then answers 1, no value, although the first
        // two parts would still give keys.
        list.strings.PushBack(DatabaseText(u"c", 1));
        EXPECT_EQ(browser::scripting::ExtractKey(Runtime(), record, list, false, key), 1);
    }

    // Covers a path whose objects do not exist yet and one that is blocked by a value that cannot
    // hold properties.
    TEST_F(IndexedDBKeyTest, KeysAreInjectedAlongTheirPath)
    {
        // Both are globals, so the change made from C++ can be read back by script. In blocked the
        // number 1 stands at a, where the path needs an object to hold b.
        Run("var target = {}; var blocked = {a: 1};");
        const javascript::Value target = Evaluate("target");
        const javascript::Value blocked = Evaluate("blocked");
        javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
        const std::u16string path = u"a.b.c";
        const DatabaseText text(path.data(), path.size());
        EXPECT_TRUE(browser::scripting::CanInjectKey(Runtime(), target, text));
        // Neither a nor b exists in target, so both objects are created on the way to c, which
        // gets the number 7.
        browser::scripting::InjectKey(Runtime(), target, DatabaseKey::FromNumber(7), text);
        EXPECT_FALSE(browser::scripting::CanInjectKey(Runtime(), blocked, text));
        EXPECT_EQ(Run("JSON.stringify(target)"), "{\"a\":{\"b\":{\"c\":7}}}");
    }

    // The result rows cover ranges that can be built and read; the thrown rows cover the refusals,
    // with the order of the checks visible in the kind of error.
    TEST_F(IndexedDBKeyTest, KeyRangeFactoriesGettersAndIncludes)
    {
        // A side without a bound counts as open and reads as undefined, so lowerBound(5) gives
        // "true,". Equal closed bounds hold exactly that one key. Reading lower converts the key
        // to a new object each time, so two reads of a Date differ in identity but not in value.
        // With an open lower end, 'a' is outside a range that starts at 'a'.
        const Case cases[] = {
            {"IDBKeyRange.bound(1, 1).includes(1)", "true"},
            {"[IDBKeyRange.lowerBound(5).upperOpen, IDBKeyRange.lowerBound(5).upper].join()", "true,"},
            {"[IDBKeyRange.upperBound(5, true).lowerOpen, IDBKeyRange.upperBound(5, true).upperOpen].join()", "true,true"},
            {"(() => { const r = IDBKeyRange.only(new Date(3)); return r.lower !== r.lower && +r.lower; })()", "3"},
            {"IDBKeyRange.bound('a', 'c', true, true).includes('b') + ',' + IDBKeyRange.bound('a', 'c', true).includes('a')",
             "true,false"},
            {"IDBKeyRange.only([1, 'x']).upper[1]", "x"},
            {"String(IDBKeyRange.only(1))", "[object IDBKeyRange]"},
            {"new Uint8Array(IDBKeyRange.only(new Uint8Array([9])).lower)[0]", "9"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;

        // bound(1, 1, true) can hold no key and is refused like bounds in the wrong order. A
        // missing argument is a TypeError, counted before any conversion, while null or undefined
        // passed explicitly reaches the conversion and fails as a DataError.
        const Case thrown[] = {
            {"IDBKeyRange.bound(1, 1, true)", "DataError: Failed to execute 'bound' on 'IDBKeyRange': The lower key is greater "
                                              "than the upper key, or they are equal and an end is open."},
            {"IDBKeyRange.bound(2, 1)", "DataError: Failed to execute 'bound' on 'IDBKeyRange': The lower key is greater than "
                                        "the upper key, or they are equal and an end is open."},
            {"IDBKeyRange.only(NaN)", "DataError: Failed to execute 'only' on 'IDBKeyRange': The parameter is not a valid key."},
            {"IDBKeyRange.only(null)", "DataError: Failed to execute 'only' on 'IDBKeyRange': The parameter is not a valid key."},
            {"IDBKeyRange.lowerBound({})",
             "DataError: Failed to execute 'lowerBound' on 'IDBKeyRange': The parameter is not a valid key."},
            {"IDBKeyRange.only()", "TypeError: Failed to execute 'only' on 'IDBKeyRange': 1 argument required, but only 0 present."},
            {"IDBKeyRange.bound(1)",
             "TypeError: Failed to execute 'bound' on 'IDBKeyRange': 2 arguments required, but only 1 present."},
            {"IDBKeyRange.prototype.includes.call({})", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(IDBKeyRange.prototype, 'lower').get.call({})", "TypeError: Illegal invocation"},
            {"IDBKeyRange.only(1).includes(undefined)",
             "DataError: Failed to execute 'includes' on 'IDBKeyRange': The parameter is not a valid key."},
            {"new IDBKeyRange()", "TypeError: Illegal constructor"},
        };
        for (const Case& entry : thrown)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        // The inner object only looks like an array. It is refused by its type before its getter
        // can run, so the error is the DataError and not the RangeError.
        EXPECT_EQ(Run("(() => { try { IDBKeyRange.only([{ get 0() { throw new RangeError('mine'); }, length: 1 }]); }"
                      " catch (e) { return e.name; } })()"),
                  "DataError");
        // A real array has its elements read, so the getter runs and the script's own exception
        // comes out unchanged instead of being replaced by a DataError.
        EXPECT_EQ(Run("(() => { const a = [0]; Object.defineProperty(a, 0, {get() { throw new RangeError('mine'); }});"
                      " try { IDBKeyRange.only(a); } catch (e) { return e.message; } })()"),
                  "mine");
    }

    // The list is made in C++ from unsorted names and then used from script, where writes to its
    // indexes must have no effect.
    TEST_F(IndexedDBKeyTest, StringListsAreSortedReadOnlySnapshots)
    {
        {
            // The inner block ends this scope before the rows below run as ordinary page script.
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            core::Array<DatabaseText> names;
            // The order is deliberately unsorted. Sorting goes by code unit, so the capital B
            // comes before a, and ab before b.
            for (const std::u16string_view name : {u"b", u"a", u"B", u"ab"})
                names.PushBack(DatabaseText(name.data(), name.size()));
            // The names are moved into the call, so the array must not be used afterwards; from
            // here the list is reached only through the global.
            window->GlobalObject()->SetByName("list", browser::scripting::MakeStringList(Runtime(), std::move(names)));
        }
        // item() converts its argument to an unsigned 32-bit integer: 4294967296 wraps to 0 and
        // gives B, 1.7 becomes 1 and gives a, NaN becomes 0, and -1 becomes a huge index and gives
        // null. Assigning to an index is silently ignored, and deleting one answers false, but
        // true past the end. Other properties can be added and are listed after the indexes.
        const Case cases[] = {
            {"[...list].join()", "B,a,ab,b"},
            {"[list.length, list[0], list[4], list.item(-1), list.item(4294967296), list.item(1.7), list.item(NaN)].join()",
             "4,B,,,B,a,B"},
            {"list[0] = 'x'; list[0]", "B"},
            {"[delete list[0], delete list[4]].join()", "false,true"},
            {"list.foo = 1; Object.keys(list).join()", "0,1,2,3,foo"},
            {"[list.contains('ab'), list.contains('AB'), list.contains('b')].join()", "true,false,true"},
            {"String(list)", "[object DOMStringList]"},
            {"list instanceof DOMStringList", "true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // The getter must check its receiver, as a plain object has no list behind it.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(DOMStringList.prototype, 'length').get.call({})"),
                  "TypeError: Illegal invocation");
        // A missing argument is refused, although NaN, to which undefined converts, would be taken
        // as index 0.
        EXPECT_EQ(Thrown("list.item()"), "TypeError: Failed to execute 'item' on 'DOMStringList': 1 argument required, but only 0 present.");
        EXPECT_EQ(Thrown("list.contains()"),
                  "TypeError: Failed to execute 'contains' on 'DOMStringList': 1 argument required, but only 0 present.");
    }
}
}
