/*
 * Exercises RegExp as scripts see it: construction, exec and test, the symbol-keyed protocol
 * methods, the accessors, RegExp.escape and the matchAll iterator. A fixture builds a realm with
 * RegExp installed, and its helpers construct objects, call methods and turn results into plain
 * text for comparison. A second fixture derives from it and runs the protocol cases twice, once on
 * a pristine RegExp and once on one with an additional own property, so that the fast and the
 * generic path must agree. Much of the state under test is lastIndex, which is set before a call
 * and read back after it.
 */
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/regexp/RegExpBuiltins.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/regexp/RegExpProtocol.h"

#include "javascript/builtins/ArrayObject.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace javascript
{
    namespace reg_exp_object_tests
    {
    namespace
    {
        ::testing::AssertionResult Contains(const std::string& text, const char* part)
        {
            // Looks for a part and not the whole text, so an expectation can name just the telling
            // portion of an error. On failure both strings are printed.
            if (text.find(part) != std::string::npos)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
        }

        // Googletest builds a new fixture for each test, so properties put on a RegExp or its
        // prototype in one test cannot leak into another.
        class RegExpObjects : public ::testing::Test
        {
        protected:
            RegExpObjects()
            {
                // The order of the set-up counts. The prototype object is stored in its fixed slot
                // first, the iterators follow, and InstallRegExp comes last, when both are there
                // to build on.
                CellRef prototype(Object::New(&realm.runtime, realm.Fixed(FixedIntrinsic::ObjectPrototype)));
                realm.GetRealm()->SetFixed(FixedIntrinsic::RegExpPrototype, prototype.As<Object>());
                // The iteration set-up runs before RegExp's in a realm.
                realm.runtime.SetUpIterators();
                InstallRegExp(&realm.runtime);
            }

            // The helpers below go through the realm on each call and keep no copies of
            // intrinsics.
            Runtime* R() { return &realm.runtime; }
            Object* Prototype() { return realm.Fixed(FixedIntrinsic::RegExpPrototype); }
            // Scripts have no global name for this prototype, so it is read from its realm slot.
            Object* IteratorPrototype() { return realm.GetRealm()->Intrinsic(RegExpRealmSlot::StringIteratorPrototype); }
            Value Constructor() { return realm.Global("RegExp"); }
            // Takes UTF-16 units with an explicit length, so lone surrogates reach the engine
            // unchanged. The overload below takes narrow text, which the tests write as UTF-8 when
            // it is not ASCII.
            Value Str(const std::u16string& text) { return Value(PrimitiveString::New(text.data(), text.size())); }
            Value Str(const char* text) { return Value(R()->NewString(core::StringView(text))); }

            // new RegExp(pattern, flags).
            Value Make(const Value& pattern, const Value& flags = Value())
            {
                // Two arguments are passed even when flags were left out, in which case the second
                // is undefined. That is how a copied RegExp gets to keep its own flags.
                const Value arguments[] = {pattern, flags};
                return javascript::Construct(R(), Constructor(), arguments, 2);
            }
            // Left-out flags are the empty string here, not undefined as in the overload above.
            Value Make(const char* pattern, const char* flags = "") { return Make(Str(pattern), Str(flags)); }

            Value Method(const Value& receiver, const char* name, std::initializer_list<Value> arguments = {})
            {
                // The method is taken from RegExp.prototype and not from the receiver. A plain
                // object or a number can thus be given to the built-in, and an exec of the
                // receiver's own does not replace the one being called.
                return realm.Invoke(receiver, Prototype(), name, arguments);
            }
            Value Exec(const Value& regexp, const char* subject) { return Method(regexp, "exec", {Str(subject)}); }

            // The cast is unchecked, so the value must already be known to hold an object. Tests
            // assert that first where a null result is possible.
            static Object* O(const Value& value) { return static_cast<Object*>(value.AsCell()); }
            Value Get(const Value& object, const char* name) { return realm.Read(O(object), name); }
            Value Element(const Value& array, uint32_t index)
            {
                Value out;
                O(array)->GetIndex(out, index);
                return out;
            }
            std::string Text(const Value& value) { return testing::BuiltinsRealm::Text(value); }
            // [a,b] or "undefined".
            std::string Pair(const Value& value)
            {
                if (value.IsUndefined())
                    return "undefined";
                // Expects an array with two numbers, as found in the indices of a match. An
                // undefined entry, left by a group that took no part, is dealt with above.
                return "[" + std::to_string(static_cast<int>(Element(value, 0).AsNumber())) + "," +
                       std::to_string(static_cast<int>(Element(value, 1).AsNumber())) + "]";
            }
            double LastIndex(const Value& regexp) { return Get(regexp, "lastIndex").AsNumber(); }
            void SetLastIndexValue(const Value& regexp, const Value& value)
            {
                // Assigns as a script would, with the RegExp as receiver, so values that are not
                // numbers can be stored as well.
                O(regexp)->Set(R()->WellKnownName(WellKnown::LastIndex), value, regexp);
            }

            // Declared in the fixture and not in the tests, so it outlives the Values and CellRefs
            // that a test body creates.
            testing::BuiltinsRealm realm;
        };

        TEST_F(RegExpObjects, ExecReadsAndWritesLastIndexByFlags)
        {
            // Not global: same match each time, lastIndex untouched but still converted.
            const Value plain = Make("a");
            // The second round would fail if the first had left lastIndex at 2, the end of its
            // match.
            for (int i = 0; i < 2; ++i)
            {
                const Value match = Exec(plain, "ba");
                ASSERT_TRUE(match.IsObject());
                EXPECT_EQ(1, Get(match, "index").AsNumber());
                EXPECT_EQ("a", Text(Element(match, 0)));
                EXPECT_EQ("ba", Text(Get(match, "input")));
                EXPECT_EQ(0, LastIndex(plain));
            }
            int valueOfCalls = 0;
            CellRef counter = realm.NewObject();
            // Counts conversions. Even a RegExp that ignores lastIndex has to convert it, and
            // scripts can observe that through valueOf, so two calls of exec must give exactly
            // two.
            realm.Put(counter.As<Object>(), "valueOf", Value(realm.Function([&](const CallContext&) {
                ++valueOfCalls;
                return Value::Number(0);
            })));
            SetLastIndexValue(plain, Value::FromCell(counter.Get()));
            Exec(plain, "ba");
            Exec(plain, "ba");
            EXPECT_EQ(2, valueOfCalls);

            // Global past the end: null and lastIndex back to 0.
            const Value global = Make("a", "g");
            // 5 lies beyond the two characters of the subject, so exec fails without searching and
            // resets the index. The next call starts at 0, finds the a at 1 and stores its end, 2.
            SetLastIndexValue(global, Value::Number(5));
            EXPECT_TRUE(Exec(global, "ba").IsNull());
            EXPECT_EQ(0, LastIndex(global));
            Exec(global, "ba");
            EXPECT_EQ(2, LastIndex(global));

            // Sticky: no search.
            const Value sticky = Make("a", "y");
            // At index 0 the subject has b, and sticky does not move on to the a at 1. Once
            // lastIndex is 1 the match succeeds there.
            EXPECT_TRUE(Exec(sticky, "ba").IsNull());
            EXPECT_EQ(0, LastIndex(sticky));
            SetLastIndexValue(sticky, Value::Number(1));
            EXPECT_EQ(1, Get(Exec(sticky, "ba"), "index").AsNumber());
            EXPECT_EQ(2, LastIndex(sticky));

            // A read-only lastIndex that must be reset.
            const Value frozen = Make("a", "g");
            // The value has to be set before the property is made read-only. With 5 past the end,
            // exec must write 0, and that refused write is what raises the TypeError.
            SetLastIndexValue(frozen, Value::Number(5));
            O(frozen)->DefineOwnProperty(R()->WellKnownName(WellKnown::LastIndex),
                                         PropertyDescriptor::Data(Value::Number(5), 0));
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Exec(frozen, "ba"); }),
                        "TypeError: Cannot assign to read only property 'lastIndex' of object"));
        }

        TEST_F(RegExpObjects, GroupsAndIndices)
        {
            const Value alternatives = Make("(?<a>x)|(?<a>y)");
            for (const char* subject : {"x", "y"})
            {
                const Value groups = Get(Exec(alternatives, subject), "groups");
                // The two groups share a name but only one takes part in a match. For x that is
                // the first, and the second, left undefined, must not overwrite its value; for y
                // it is the other way round.
                EXPECT_EQ(subject, Text(Get(groups, "a")));
                // With no prototype, a lookup on groups can only find names of groups and nothing
                // inherited.
                EXPECT_EQ(nullptr, O(groups)->Prototype());
            }
            // Here the groups follow each other, so both could match at once, and the constructor
            // refuses the pattern.
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Make("(?<a>x)?(?<a>y)?"); }), "SyntaxError"));

            // The subject has one character, which group a takes, leaving the optional b unset.
            // The entry for b must be undefined in the array and in both groups objects, not an
            // empty range.
            const Value match = Exec(Make("(?<a>.)(?<b>.)?", "d"), "z");
            const Value indices = Get(match, "indices");
            EXPECT_EQ("[0,1]", Pair(Element(indices, 0)));
            EXPECT_EQ("[0,1]", Pair(Element(indices, 1)));
            EXPECT_EQ("undefined", Pair(Element(indices, 2)));
            const Value indexGroups = Get(indices, "groups");
            EXPECT_EQ("[0,1]", Pair(Get(indexGroups, "a")));
            EXPECT_TRUE(Get(indexGroups, "b").IsUndefined());
            EXPECT_TRUE(Get(Get(match, "groups"), "b").IsUndefined());
            EXPECT_EQ(nullptr, O(Get(match, "groups"))->Prototype());
            // Without named groups "groups" is there and undefined.
            const Value unnamed = Exec(Make("b"), "abc");
            EXPECT_TRUE(realm.Own(O(unnamed), "groups").value.IsUndefined());
            // The indices property is built only under the d flag.
            EXPECT_TRUE(Get(unnamed, "indices").IsUndefined());
        }

        TEST_F(RegExpObjects, ExecDispatchAndReceivers)
        {
            CellRef object = realm.NewObject();
            // An exec supplied by the object is used, but its result has to be an object or null;
            // the number 1 is neither.
            realm.Put(object.As<Object>(), "exec", Value(realm.Function([](const CallContext&) { return Value::Number(1); })));
            const Value subject = Str("s");
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { RegExpExec(R(), object.As<Object>(), subject.AsString()); }),
                        "TypeError: The result of exec has to be an object or null"));
            // With no exec to call, the built-in matcher takes over, and that one accepts only
            // real RegExp objects.
            CellRef noExec = realm.NewObject();
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { RegExpExec(R(), noExec.As<Object>(), subject.AsString()); }),
                        "TypeError: RegExp exec method called on an incompatible receiver"));

            // exec requires a RegExp; test takes any object with an exec.
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Method(Value::FromCell(object.Get()), "exec", {subject}); }),
                        "RegExp.prototype.exec requires that 'this' be a RegExp object"));
            CellRef found = realm.NewObject();
            // Any object counts as a match for test, even this empty one, since only null means
            // failure. A receiver that is no object at all is refused before exec is looked up.
            realm.Put(found.As<Object>(), "exec", Value(realm.Function([&](const CallContext&) {
                return Value::FromCell(realm.NewObject().Get());
            })));
            EXPECT_TRUE(Method(Value::FromCell(found.Get()), "test", {subject}).AsBoolean());
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Method(Value::Number(3), "test", {subject}); }),
                        "RegExp.prototype.test called on incompatible receiver"));

            // A pristine RegExp tests without building results; an own exec is honoured.
            const Value global = Make("a", "g");
            // The first call finds the a at 1 and leaves lastIndex at 2. The second starts at 2,
            // the end of the subject, so it fails and resets the index to 0.
            EXPECT_TRUE(Method(global, "test", {Str("xa")}).AsBoolean());
            EXPECT_EQ(2, LastIndex(global));
            EXPECT_FALSE(Method(global, "test", {Str("xa")}).AsBoolean());
            EXPECT_EQ(0, LastIndex(global));
            EXPECT_NE(nullptr, IsPristineRegExp(R(), O(global)));
            // An own exec must take the object off the fast path. The built-in would find the a in
            // the subject below, so a result of false proves that the replacement ran.
            realm.Put(O(global), "exec", Value(realm.Function([](const CallContext&) { return Value::Null(); })));
            EXPECT_EQ(nullptr, IsPristineRegExp(R(), O(global)));
            EXPECT_FALSE(Method(global, "test", {Str("a")}).AsBoolean());

            // toString is generic: it joins source and flags of whatever object it gets. On a real
            // RegExp the source getter has already escaped the slash, so the pattern / shows as
            // /\//g.
            CellRef like = realm.NewObject();
            realm.Put(like.As<Object>(), "source", Str("a|b"));
            realm.Put(like.As<Object>(), "flags", Str("gi"));
            EXPECT_EQ("/a|b/gi", Text(Method(Value::FromCell(like.Get()), "toString")));
            EXPECT_EQ("/\\//g", Text(Method(Make("/", "g"), "toString")));
        }

        TEST_F(RegExpObjects, ConstructorErrors)
        {
            struct Case
            {
                const char* pattern;
                const char* flags;
                const char* error;
            };
            // The letters u and v are valid on their own but exclude each other, gg repeats one,
            // and x is unknown. A pattern error quotes the pattern between slashes before giving
            // the reason.
            const Case cases[] = {
                {"a", "gg", "SyntaxError: Invalid flags supplied to RegExp constructor 'gg'"},
                {"a", "uv", "SyntaxError: Invalid flags supplied to RegExp constructor 'uv'"},
                {"a", "x", "SyntaxError: Invalid flags supplied to RegExp constructor 'x'"},
                {"(", "", "SyntaxError: Invalid regular expression: /(/: Unterminated group"},
            };
            for (const Case& c : cases)
                EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Make(c.pattern, c.flags); }), c.error))
                    << c.pattern << " " << c.flags;
        }

        TEST_F(RegExpObjects, ConstructorCopiesAndReturns)
        {
            const Value original = Make("a.c", "gi");
            const Value arguments[] = {original};
            // Calling RegExp without new on a RegExp, and without flags, returns that same object.
            // With new the result is a fresh object even for equal input.
            EXPECT_EQ(original.AsCell(), Call(R(), Constructor(), Value(), arguments, 1).AsCell());
            const Value copy = Make(original);
            EXPECT_NE(original.AsCell(), copy.AsCell());
            EXPECT_EQ("a.c", Text(Get(copy, "source")));
            EXPECT_EQ("gi", Text(Get(copy, "flags")));
            // Flags given explicitly replace those of the original; they are not merged with them,
            // so the g is gone.
            EXPECT_EQ("i", Text(Get(Make(original, Str("i")), "flags")));

            CellRef like = realm.NewObject();
            realm.Put(like.As<Object>(), "source", Str("x+"));
            realm.Put(like.As<Object>(), "flags", Str("y"));
            // A truthy Symbol.match makes a plain object count as a RegExp, so its source and
            // flags are read. Without it the object would be converted to a string and that text
            // compiled.
            like.As<Object>()->DefineOwnProperty(R()->WellKnownName(WellKnown::SymbolMatch),
                                                 PropertyDescriptor::Data(Value::Boolean(true), 7));
            const Value fromLike = Make(Value::FromCell(like.Get()));
            EXPECT_EQ("x+", Text(Get(fromLike, "source")));
            EXPECT_TRUE(Get(fromLike, "sticky").AsBoolean());

            // No arguments and two undefined ones mean the same: an empty pattern, not the text
            // "undefined". Its source reads (?:), because an empty source between slashes would
            // begin a comment.
            for (const Value& empty : {javascript::Construct(R(), Constructor(), nullptr, 0), Make(Value(), Value())})
            {
                EXPECT_EQ("(?:)", Text(Get(empty, "source")));
                EXPECT_EQ("", Text(Get(empty, "flags")));
            }
        }

        TEST_F(RegExpObjects, SourceEscaping)
        {
            // The shown source must be readable again between slashes. A slash is escaped unless
            // it is in a class or already escaped, and line terminators become escapes. A
            // backslash before a real line feed is not doubled: the two characters together become
            // \n.
            const std::pair<std::u16string, std::string> cases[] = {
                {u"", "(?:)"},       {u"/", "\\/"},          {u"[/]", "[/]"},          {u"a\nb", "a\\nb"},
                {u"\\/", "\\/"},     {u"[\\]/]", "[\\]/]"},  {u"\\\n", "\\n"},         {u"a\u2028", "a\\u2028"},
                {u"x\\", "x\\"},
            };
            for (const auto& [pattern, shown] : cases)
                EXPECT_EQ(shown, EscapeRegExpPattern(*Str(pattern).AsString())->ToUtf8().Data());
            EXPECT_EQ("\\/", Text(Get(Make("/"), "source")));
            // The prototype is not a RegExp, yet its source getter answers with the empty pattern
            // and does not throw.
            EXPECT_EQ("(?:)", Text(Get(Value::FromCell(Prototype()), "source")));
        }

        TEST_F(RegExpObjects, AdvanceStringIndexSteps)
        {
            // In UTF-16 this is three units: the a and a surrogate pair. From index 1 unicode mode
            // steps over both halves to 3, and otherwise to 2. A high surrogate with nothing after
            // it counts as one unit in either mode.
            const Value pair = Str(u"a\U0001F600");
            const Value lone = Str(u"a\xD800");
            EXPECT_EQ(3, AdvanceStringIndex(*pair.AsString(), 1, true));
            EXPECT_EQ(2, AdvanceStringIndex(*pair.AsString(), 1, false));
            EXPECT_EQ(2, AdvanceStringIndex(*lone.AsString(), 1, true));
        }

        TEST_F(RegExpObjects, Compile)
        {
            const Value regexp = Make("a", "g");
            SetLastIndexValue(regexp, Value::Number(1));
            // When the pattern is itself a RegExp, any flags besides undefined are an error. The
            // next call leaves them out and takes both source and flags from the argument.
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Method(regexp, "compile", {Make("b"), Str("g")}); }),
                        "TypeError: Cannot supply flags when constructing one RegExp from another"));
            Method(regexp, "compile", {Make("b", "y")});
            EXPECT_EQ("b", Text(Get(regexp, "source")));
            EXPECT_EQ("y", Text(Get(regexp, "flags")));
            // With no arguments the object becomes the empty pattern. lastIndex, set to 1 at the
            // start, has to be 0 again after compiling.
            Method(regexp, "compile");
            EXPECT_EQ("(?:)", Text(Get(regexp, "source")));
            EXPECT_EQ(0, LastIndex(regexp));
            // A failed compile leaves the object as it was.
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Method(regexp, "compile", {Str("("), Str("")}); }),
                        "SyntaxError"));
            EXPECT_EQ("(?:)", Text(Get(regexp, "source")));
        }

        TEST_F(RegExpObjects, Escape)
        {
            // A leading letter or digit is written in hex, a as \x61 and 1 as \x31, so it cannot
            // join an escape that stands before the inserted text. Further on, letters stay plain,
            // and the y in _,y-z is kept while the comma and hyphen become \x2c and \x2d. A lone
            // surrogate is escaped, while a proper pair is left as it is.
            const std::pair<std::u16string, std::u16string> cases[] = {
                {u"abc", u"\\x61bc"},  {u"a.b", u"\\x61\\.b"},     {u" x", u"\\x20x"},    {u"\xD800", u"\\ud800"},
                {u"1+1", u"\\x31\\+1"}, {u"a\tb", u"\\x61\\tb"},    {u"_,y-z", u"_\\x2cy\\x2dz"},
                {u"\U0001F600", u"\U0001F600"}, {u"_\u00A0", u"_\\xa0"}, {u"", u""},
            };
            const Value escape = Get(Constructor(), "escape");
            for (const auto& [text, escaped] : cases)
            {
                const Value argument = Str(text);
                const Value result = Call(R(), escape, Value(), &argument, 1);
                // Compares UTF-16 units directly, without a detour through UTF-8.
                EXPECT_EQ(escaped, std::u16string(result.AsString()->Data(), result.AsString()->Length()));
            }
            // The argument is not converted: a number is refused even though it has an obvious
            // text.
            const Value number = Value::Number(1);
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Call(R(), escape, Value(), &number, 1); }),
                        "TypeError: RegExp.escape takes a string"));
        }

        TEST_F(RegExpObjects, CreationEntryPoints)
        {
            const Value regexp = Make("a");
            EXPECT_TRUE(IsRegExp(R(), regexp));
            // Symbol.match has the last word in both directions: false makes a real RegExp fail
            // the check, and the truthy 1 makes a plain object pass it. A string is not an object
            // and fails outright.
            O(regexp)->DefineOwnProperty(R()->WellKnownName(WellKnown::SymbolMatch),
                                         PropertyDescriptor::Data(Value::Boolean(false), 7));
            EXPECT_FALSE(IsRegExp(R(), regexp));
            CellRef like = realm.NewObject();
            like.As<Object>()->DefineOwnProperty(R()->WellKnownName(WellKnown::SymbolMatch),
                                                 PropertyDescriptor::Data(Value::Number(1), 7));
            EXPECT_TRUE(IsRegExp(R(), Value::FromCell(like.Get())));
            EXPECT_FALSE(IsRegExp(R(), Str("a")));

            const Value source = Str("b+");
            const Value flags = Str("g");
            RegExpProgram* program = AsRegExpObject(Make(source, flags))->Program();
            // Two objects built from one program share it by pointer and skip compilation. They
            // remain separate objects with their own lastIndex, which starts at 0.
            CellRef first = NewRegExpFromProgram(R(), source.AsString(), flags.AsString(), program);
            CellRef second = NewRegExpFromProgram(R(), source.AsString(), flags.AsString(), program);
            EXPECT_NE(first.Get(), second.Get());
            EXPECT_EQ(first.As<RegExpObject>()->Program(), second.As<RegExpObject>()->Program());
            EXPECT_EQ(0, first.As<RegExpObject>()->LastIndexSlot().AsNumber());
            EXPECT_EQ(1, Get(Exec(Value::FromCell(first.Get()), "abb"), "index").AsNumber());

            // The pattern is compiled during creation, so a syntax error surfaces here and not at
            // the first match. The undefined flags stand for none.
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { RegExpCreate(R(), Str("[a"), Value()); }),
                        "SyntaxError: Invalid regular expression: /[a/"));
            CellRef created = RegExpCreate(R(), Str("c"), Str("i"));
            EXPECT_EQ(Prototype(), created.As<Object>()->Prototype());
        }

        TEST_F(RegExpObjects, Accessors)
        {
            CellRef like = realm.NewObject();
            realm.Put(like.As<Object>(), "global", Value::Boolean(true));
            realm.Put(like.As<Object>(), "sticky", Value::Number(1));
            // The getter works on any object: it reads the flag properties and converts them to
            // booleans, so the number 1 counts for sticky. Properties that are absent add no
            // letter, which leaves gy.
            PropertyDescriptor flags = realm.Own(Prototype(), "flags");
            EXPECT_FALSE(flags.enumerable);
            EXPECT_TRUE(flags.configurable);
            EXPECT_EQ("gy", Text(Call(R(), flags.getter, Value::FromCell(like.Get()), nullptr, 0)));
            // Table order, whatever order the letters were given in.
            EXPECT_EQ("dgimsuy", Text(Get(Make("a", "yusmigd"), "flags")));

            const Value globalGetter = realm.Own(Prototype(), "global").getter;
            // The prototype is the one object without flags that gets undefined back. Other
            // objects that are not RegExps throw, and a primitive receiver gets its own message.
            EXPECT_TRUE(Call(R(), globalGetter, Value::FromCell(Prototype()), nullptr, 0).IsUndefined());
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] {
                            Call(R(), globalGetter, Value::FromCell(realm.Fixed(FixedIntrinsic::ObjectPrototype)),
                                 nullptr, 0);
                        }),
                        "TypeError: RegExp.prototype.global getter called on non-RegExp object"));
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { Call(R(), globalGetter, Value::Number(1), nullptr, 0); }),
                        "TypeError: RegExp.prototype.global getter called on non-object"));

            // The species getter returns its receiver unchanged, whatever that is, so calling it
            // on the number 7 gives 7.
            const Value species = realm.Own(O(Constructor()), R()->WellKnownName(WellKnown::SymbolSpecies)).getter;
            EXPECT_EQ(Constructor().AsCell(), Call(R(), species, Constructor(), nullptr, 0).AsCell());
            EXPECT_EQ(7, Call(R(), species, Value::Number(7), nullptr, 0).AsNumber());
            for (const char* name : {"exec", "test", "toString", "compile"})
            {
                const PropertyDescriptor method = realm.Own(Prototype(), name);
                EXPECT_TRUE(method.writable && method.configurable && !method.enumerable) << name;
            }
        }

        // The protocol methods give the same results on the fast path and on
        // the generic one (taken when the RegExp has an own property besides
        // lastIndex).
        class RegExpProtocol : public RegExpObjects, public ::testing::WithParamInterface<bool>
        {
        protected:
            // The parameter selects the path: true adds an own property, which makes the RegExp
            // leave the fast path without changing what it matches.
            Value Pattern(const std::u16string& pattern, const char* flags)
            {
                const Value regexp = Make(Str(pattern), Str(flags));
                if (GetParam())
                    realm.Put(O(regexp), "extra", Value::Number(1));
                // Checks that the intended path is really taken. Without this both runs could slip
                // onto the same one and the comparison would prove nothing.
                EXPECT_EQ(!GetParam(), IsPristineRegExp(R(), O(regexp)) != nullptr);
                return regexp;
            }
            // Looks the method up through the object itself, as a string method such as replace
            // would do, and calls it with the RegExp as receiver.
            Value Symbol(const Value& regexp, WellKnown key, std::initializer_list<Value> arguments)
            {
                Value method;
                O(regexp)->Get(method, R()->WellKnownName(key));
                return Call(R(), method, regexp, arguments.begin(), arguments.size());
            }
            // The elements joined by "|", "undefined" for undefined; "null" for null.
            std::string List(const Value& value)
            {
                if (value.IsNull())
                    return "null";
                std::string out;
                // The value must be an array at this point. An array holding one empty string
                // gives the same text as an empty array, so tests that care about the difference
                // look at the length too.
                ArrayObject* array = static_cast<ArrayObject*>(O(value));
                for (uint32_t i = 0; i < array->Length(); ++i)
                {
                    Value element;
                    array->GetIndex(element, i);
                    if (i > 0)
                        out += "|";
                    out += element.IsUndefined() ? std::string("undefined")
                                                 : std::string(element.AsString()->ToUtf8().Data());
                }
                return out;
            }
        };

        TEST_P(RegExpProtocol, Match)
        {
            struct Case
            {
                std::u16string pattern;
                const char* flags;
                std::u16string subject;
                const char* expected;
            };
            // An empty match moves on by one character. Over an astral character that gives
            // matches at 0 and 2 with u, shown as one separator between two empty strings, and at
            // 0, 1 and 2 without it, shown as two separators.
            const Case cases[] = {
                {u"a*", "g", u"", ""},
                {u"a.", "g", u"a1 a2 b3", "a1|a2"},
                {u"x", "g", u"abc", "null"},
                {u"(?:)", "gu", u"\U0001F600", "|"},
                {u"(?:)", "g", u"\U0001F600", "||"},
            };
            for (const Case& c : cases)
            {
                const Value regexp = Pattern(c.pattern, c.flags);
                // A global match starts over from 0. If this leftover 3 were used, the a1 in the
                // second case would be missed.
                SetLastIndexValue(regexp, Value::Number(3));
                const Value result = Symbol(regexp, WellKnown::SymbolMatch, {Str(c.subject)});
                if (std::string(c.expected).empty())
                {
                    // Tells one empty match from no elements, which List shows alike.
                    EXPECT_EQ(1u, static_cast<ArrayObject*>(O(result))->Length());
                }
                EXPECT_EQ(c.expected, List(result)) << c.expected;
                // Holds for hits and misses alike, since a global match runs until exec fails, and
                // that failure resets the index.
                EXPECT_EQ(0, LastIndex(regexp));
            }
            // Not global: the exec result itself.
            const Value single = Symbol(Pattern(u"b(c)", ""), WellKnown::SymbolMatch, {Str("abc")});
            EXPECT_EQ("bc|c", List(single));
            EXPECT_EQ(1, Get(single, "index").AsNumber());
        }

        TEST_P(RegExpProtocol, Replace)
        {
            struct Case
            {
                std::u16string pattern;
                const char* flags;
                const char* subject;
                const char* replacement;
                const char* expected;
            };
            // With one group, $2 and $0 name nothing and stay as text, and $11 is read as $1
            // followed by 1, so abc becomes a$2$0b1c. $<x> is special only if the pattern has
            // named groups; then an unknown name such as m gives nothing.
            const Case cases[] = {
                {u"b", "", "abc", "[$`|$&|$']", "a[a|b|c]c"},
                {u"(b)", "", "abc", "$2$0$11", "a$2$0b1c"},
                {u"(b)", "", "abc", "$<x>", "a$<x>c"},
                {u"(?<n>b)", "", "abc", "[$<n>$<m>]", "a[b]c"},
                {u"(?:)", "g", "ab", "-", "-a-b-"},
                {u"(?:)", "gu", "\xF0\x9F\x98\x80", "-", "-\xF0\x9F\x98\x80-"},
                {u"x", "g", "abc", "-", "abc"},
                {u"c", "g", "abc", "", "ab"},
            };
            for (const Case& c : cases)
            {
                const Value regexp = Pattern(c.pattern, c.flags);
                EXPECT_EQ(c.expected, Text(Symbol(regexp, WellKnown::SymbolReplace, {Str(c.subject), Str(c.replacement)})))
                    << c.replacement;
            }

            // A replacer gets (matched, captures, position, S[, groups]) with this undefined.
            for (const std::u16string& pattern : {std::u16string(u"(b)(x)?"), std::u16string(u"(?<g>b)(x)?")})
            {
                std::vector<std::string> seen;
                // Records what the replacer is given. The arguments are the match, two captures,
                // the position and the subject, so index 3 is the position and index 2 the
                // optional group, which did not match and must arrive as undefined.
                const Value replacer(realm.Function([&](const CallContext& call) {
                    seen.push_back(call.thisValue->IsUndefined() ? "this undefined" : "this set");
                    seen.push_back(std::to_string(call.count));
                    seen.push_back(std::to_string(static_cast<int>(call.Argument(3)->AsNumber())));
                    seen.push_back(call.Argument(2)->IsUndefined() ? "undefined" : "set");
                    return Value(R()->NewString(core::StringView("R")));
                }));
                EXPECT_EQ("aRc", Text(Symbol(Pattern(pattern, "g"), WellKnown::SymbolReplace, {Str("abc"), replacer})));
                // The character after the parenthesis tells the two patterns apart. The named one
                // passes six arguments, the other five.
                const bool named = pattern[1] == u'?';
                EXPECT_EQ((std::vector<std::string>{"this undefined", named ? "6" : "5", "1", "undefined"}), seen);
            }
        }

        TEST_P(RegExpProtocol, Split)
        {
            struct Case
            {
                std::u16string pattern;
                const char* flags;
                std::u16string subject;
                Value limit;
                const char* expected;
            };
            // An empty subject gives one empty string if the pattern does not match it and no
            // elements if it does. Captures are spliced in between the parts and count toward the
            // limit, so a limit of 2 yields a and 1. A group that took no part adds undefined. The
            // y flag does not tie the split to the start.
            const Case cases[] = {
                {u"x", "", u"", Value(), ""},
                {u"(?:)", "", u"", Value(), "(empty)"},
                {u"(?:)", "", u"ab", Value(), "a|b"},
                {u"(?:)", "u", u"\U0001F600", Value(), "\xF0\x9F\x98\x80"},
                {u"(\\d)", "", u"a1b2c", Value(), "a|1|b|2|c"},
                {u"(\\d)", "", u"a1b2c", Value::Number(2), "a|1"},
                {u"(\\d)", "", u"a1b2c", Value::Number(0), "(empty)"},
                {u"(x)?b", "g", u"ab", Value(), "a|undefined|"},
                {u",", "y", u"a,b", Value(), "a|b"},
            };
            for (const Case& c : cases)
            {
                const Value regexp = Pattern(c.pattern, c.flags);
                const Value result = Symbol(regexp, WellKnown::SymbolSplit, {Str(c.subject), c.limit});
                const std::string list = List(result);
                // An array without elements is named explicitly, since its List text would equal
                // that of one empty string.
                EXPECT_EQ(c.expected, static_cast<ArrayObject*>(O(result))->Length() == 0 ? "(empty)" : list)
                    << c.expected;
            }
            // Without the u flag an astral character splits into its halves.
            const Value halves = Symbol(Pattern(u"(?:)", ""), WellKnown::SymbolSplit, {Str(u"\U0001F600")});
            EXPECT_EQ(2u, static_cast<ArrayObject*>(O(halves))->Length());
        }

        TEST_P(RegExpProtocol, Search)
        {
            const Value regexp = Pattern(u"c", "g");
            // Search begins at 0 and puts lastIndex back afterwards. A plain global exec would
            // have left 3, the end of the match, in place of the 2 stored here.
            SetLastIndexValue(regexp, Value::Number(2));
            EXPECT_EQ(2, Symbol(regexp, WellKnown::SymbolSearch, {Str("abc")}).AsNumber());
            EXPECT_EQ(2, LastIndex(regexp));
            EXPECT_EQ(-1, Symbol(regexp, WellKnown::SymbolSearch, {Str("xyz")}).AsNumber());
            // Negative zero has to be restored as it was. Since -0.0 compares equal to 0, only the
            // sign bit shows whether it survived.
            SetLastIndexValue(regexp, Value::Number(-0.0));
            Symbol(regexp, WellKnown::SymbolSearch, {Str("abc")});
            EXPECT_TRUE(std::signbit(Get(regexp, "lastIndex").AsNumber()));
        }

        // Runs the tests of this fixture with false, the pristine RegExp, and with true, the one
        // with an extra property.
        INSTANTIATE_TEST_SUITE_P(FastAndGeneric, RegExpProtocol, ::testing::Bool());

        TEST_F(RegExpObjects, ReplaceDropsOverlappingResultsAndCountsCaptures)
        {
            // A script exec whose results go backwards: the one before the consumed text is dropped.
            CellRef like = realm.NewObject();
            realm.Put(like.As<Object>(), "flags", Str("g"));
            realm.Put(like.As<Object>(), "lastIndex", Value::Number(0));
            int calls = 0;
            // Gives b at position 1, then a at position 0, then null. The g flag on the object
            // makes replace keep asking, so the null is needed to end the loop.
            realm.Put(like.As<Object>(), "exec", Value(realm.Function([&](const CallContext&) {
                if (++calls > 2)
                    return Value::Null();
                CellRef result = R()->NewArray();
                static_cast<ArrayObject*>(result.As<Object>())->Push(Str(calls == 1 ? "b" : "a"));
                realm.Put(result.As<Object>(), "index", Value::Number(calls == 1 ? 1 : 0));
                return Value(std::move(result));
            })));
            // The first result copies the a, writes X and moves the consumed position to 2. The
            // second lies at 0, before that, and adds nothing, so the result is aX.
            EXPECT_EQ("aX", Text(RegExpPrototypeReplace(R(), like.As<Object>(), Str("ab"), Str("X"))));

            struct Case
            {
                int captures;
                const char* replacement;
                const char* expected;
            };
            // Two digits are tried first. With three captures $10 is out of range and falls back
            // to $1 followed by 0, giving A0. $05 has no such fallback, because $0 is no capture,
            // and stays as text. $03 needs a third capture, so it gives C with three and stays as
            // text with two. A dollar at the end stands for itself.
            const Case cases[] = {
                {3, "$10", "A0"}, {3, "$05", "$05"}, {3, "$03", "C"}, {2, "$03", "$03"}, {1, "$$", "$"}, {1, "x$", "x$"},
            };
            const Value captureTexts[] = {Str("A"), Str("B"), Str("C")};
            for (const Case& c : cases)
            {
                ValueArray captures;
                for (int i = 0; i < c.captures; ++i)
                    captures.PushBack(captureTexts[i]);
                StringRef result = GetSubstitution(R(), Str("m").AsString(), Str("m").AsString(), 0, captures, Value(),
                                                   Str(c.replacement).AsString());
                EXPECT_EQ(c.expected, std::string(result->ToUtf8().Data())) << c.replacement;
            }
        }

        TEST_F(RegExpObjects, MatchAllIterator)
        {
            for (const char* flags : {"g", ""})
            {
                const Value regexp = Make("a(.)", flags);
                // The subject has matches at 0, 2 and 4. Starting at 2, the global run should see
                // just the groups 2 and 3.
                SetLastIndexValue(regexp, Value::Number(2));
                Value matchAll;
                O(regexp)->Get(matchAll, R()->WellKnownName(WellKnown::SymbolMatchAll));
                const Value subject = Str("a1a2a3");
                const Value iterator = Call(R(), matchAll, regexp, &subject, 1);
                // The iterator works on a copy of the RegExp, so creating it leaves lastIndex of
                // the original alone.
                EXPECT_EQ(2, LastIndex(regexp));
                std::string seen;
                // Five steps go well past the last match, to see that a finished iterator stays
                // finished and does not start over. A semicolon in the record stands for a step
                // that was done.
                for (int i = 0; i < 5; ++i)
                {
                    const Value step = realm.Invoke(iterator, IteratorPrototype(), "next");
                    if (Get(step, "done").AsBoolean())
                    {
                        EXPECT_TRUE(Get(step, "value").IsUndefined());
                        seen += ";";
                        continue;
                    }
                    seen += Text(Element(Get(step, "value"), 1));
                }
                // Global starts at the copied lastIndex; otherwise one match, then done for good.
                EXPECT_EQ(std::string(flags) == "g" ? "23;;;" : "1;;;;", seen) << flags;
            }
            // next depends on internal state of the iterator, so an ordinary object is refused as
            // receiver.
            EXPECT_TRUE(Contains(testing::TestRealm::ErrorOf([&] { realm.Invoke(Value::FromCell(realm.NewObject().Get()), IteratorPrototype(), "next"); }),
                                 "TypeError: %RegExpStringIteratorPrototype%.next called on incompatible receiver"));
            // The iterators share %Iterator.prototype% (and with it [Symbol.iterator]).
            EXPECT_EQ(realm.GetRealm()->Intrinsic(IntrinsicSlot::IteratorPrototype), IteratorPrototype()->Prototype());
        }
    }
    }
}
