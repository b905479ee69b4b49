/*
 * Creates script RegExp objects, runs their compiled programs against strings and turns raw
 * capture slots into the values a script sees. Construction converts pattern and flags to strings,
 * finds the program in the runtime's cache or compiles it, and stores it with both texts on the
 * object. Matching starts at lastIndex for global and sticky expressions and writes lastIndex back
 * afterwards. Captures travel as pairs of start and end positions, where a negative value marks a
 * group that took no part. RegExpExec goes straight to the built-in matcher while object and
 * prototype are untouched, and otherwise through the script-visible exec property.
 */
#include "javascript/regexp/RegExpObject.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/compiler/Parser.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // 2^53 - 1, the upper bound that lastIndex is clamped to; integers up to here are exact in
        // a double.
        constexpr double RegExpMaximumLastIndex = 9007199254740991.0;
        // Counted in slots, two per group: room for the whole match and nine groups. A tenth group
        // needs 22 slots and moves to the heap.
        constexpr uint32_t RegExpInlineCaptures = 20;

        // Captures kept inline up to 20 entries, allocated beyond.
        class RegExpCaptureVector
        {
        public:
            // Every slot starts at -1, the mark of a group that has not matched.
            explicit RegExpCaptureVector(uint32_t count)
            {
                if (count > RegExpInlineCaptures)
                {
                    m_heap.Resize(count);
                    m_data = m_heap.Data();
                }
                for (uint32_t i = 0; i < count; ++i)
                    m_data[i] = -1;
            }
            int32_t* Data() noexcept { return m_data; }

        private:
            int32_t m_inline[RegExpInlineCaptures];
            core::Array<int32_t> m_heap;
            // Points into this same object for small counts, so a memberwise copy would still
            // refer to the original's storage.
            int32_t* m_data = m_inline;
        };

        bool RegExpIsLineTerminatorUnit(char16_t unit) noexcept
        {
            return unit == 0x0A || unit == 0x0D || unit == 0x2028 || unit == 0x2029;
        }

        // Writes what follows the backslash, which the caller has already appended. Any unit other
        // than the three tested comes out as "u2029", so the unit must have passed
        // RegExpIsLineTerminatorUnit first.
        void AppendRegExpLineTerminatorLetter(Utf16Builder& out, char16_t unit)
        {
            const char* text = unit == 0x0A ? "n" : unit == 0x0D ? "r" : unit == 0x2028 ? "u2028" : "u2029";
            out.AppendUtf8(core::StringView(text));
        }

        // A range covering the whole subject reuses the subject string itself. Otherwise end must
        // not be below start, since the difference is cast to unsigned: 1 and 3 in "abcd" give the
        // two units "bc".
        StringRef RegExpSubstring(PrimitiveString* subject, int32_t start, int32_t end)
        {
            if (start == 0 && static_cast<uint64_t>(end) == subject->Length())
                return StringRef(subject);
            return PrimitiveString::New(subject->Data() + start, static_cast<uint64_t>(end - start));
        }

        void DefineRegExpResultProperty(Object* object, PrimitiveString* key, const Value& value)
        {
            object->SetOwnProperty(key, PropertyDescriptor::Data(value, PropertyAttribute::Default));
        }

        Value RegExpPositionPair(Runtime* runtime, int32_t start, int32_t end)
        {
            CellRef pair = runtime->NewArray();
            pair.As<ArrayObject>()->Push(Value::Number(start));
            pair.As<ArrayObject>()->Push(Value::Number(end));
            return Value(std::move(pair));
        }

        // Reached when SetLastIndex has its store refused, for example after a script has frozen
        // the object.
        [[noreturn]] void ThrowReadOnlyLastIndex(Runtime* runtime)
        {
            runtime->ThrowTypeError(core::StringView("Cannot assign to read only property 'lastIndex' of object"));
        }
    }

    RegExpObject::RegExpObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype)
    {
        // AsRegExpObject relies on this kind for its static_cast.
        SetKind(ObjectKind::RegExp);
        // The sole own property of a new object, which IsPristineRegExp counts on: a second own
        // property added here would turn its fast path off for every expression. It is writable,
        // but neither enumerable nor configurable, and stays undefined until SetLastIndex stores
        // 0.
        SetOwnProperty(runtime->WellKnownName(WellKnown::LastIndex),
                       PropertyDescriptor::Data(Value(), PropertyAttribute::Writable));
    }

    // Replaces texts and program together so that they keep describing the same expression.
    // lastIndex is not touched; RegExpInitialize and NewRegExpFromProgram reset it right after.
    void RegExpObject::SetPattern(PrimitiveString* source, PrimitiveString* flags, const RegExpProgramRef& program)
    {
        m_source = StringRef(source);
        m_flags = StringRef(flags);
        m_program = program;
    }

    RegExpObject* AsRegExpObject(Object* object) noexcept
    {
        if (object == nullptr || object->Kind() != ObjectKind::RegExp)
            return nullptr;
        return static_cast<RegExpObject*>(object);
    }

    RegExpObject* AsRegExpObject(const Value& value) noexcept
    {
        if (!value.IsObject())
            return nullptr;
        return AsRegExpObject(static_cast<Object*>(value.AsCell()));
    }

    // The object's Symbol.match property decides before its kind does: a plain object with a
    // truthy value there counts as a regular expression, and a real one with false there does not.
    // The lookup can run a script getter, and so can throw.
    bool IsRegExp(Runtime* runtime, const Value& argument)
    {
        if (!argument.IsObject())
            return false;
        Object* object = static_cast<Object*>(argument.AsCell());
        Value matcher;
        object->Get(matcher, runtime->WellKnownName(WellKnown::SymbolMatch));
        if (!matcher.IsUndefined())
            return ToBoolean(matcher);
        return AsRegExpObject(object) != nullptr;
    }

    CellRef RegExpCreate(Runtime* runtime, const Value& pattern, const Value& flags)
    {
        Object* prototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::RegExpPrototype);
        // The reference keeps the new cell alive while RegExpInitialize converts its arguments,
        // which can run script.
        CellRef object(runtime->GetHeap().NewCell<RegExpObject>(runtime, prototype));
        RegExpInitialize(runtime, object.As<RegExpObject>(), pattern, flags);
        return object;
    }

    // Wraps an already compiled program without parsing or a cache lookup, so source and flags
    // have to be the texts that belong to it.
    CellRef NewRegExpFromProgram(Runtime* runtime, PrimitiveString* source, PrimitiveString* flags,
                                 RegExpProgram* program)
    {
        Object* prototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::RegExpPrototype);
        CellRef object(runtime->GetHeap().NewCell<RegExpObject>(runtime, prototype));
        // Adopt takes over a reference without adding one. The extra count makes the object an
        // owner of its own and leaves the caller's reference intact.
        program->AddRef();
        object.As<RegExpObject>()->SetPattern(source, flags, RegExpProgramRef::Adopt(program));
        SetLastIndex(runtime, object.As<Object>(), 0);
        return object;
    }

    // The object stays unchanged until the flags have parsed and a program exists, so a bad
    // pattern or bad flags leave an existing expression as it was.
    void RegExpInitialize(Runtime* runtime, RegExpObject* object, const Value& pattern, const Value& flags)
    {
        // Pattern first, then flags: both conversions are observable.
        StringRef patternText =
            pattern.IsUndefined() ? StringRef(runtime->WellKnownName(WellKnown::Empty)) : ToString(runtime, pattern);
        StringRef flagsText =
            flags.IsUndefined() ? StringRef(runtime->WellKnownName(WellKnown::Empty)) : ToString(runtime, flags);
        RegExpFlags parsed;
        // Flags are checked before the pattern is compiled, so when both are wrong the error names
        // the flags.
        if (!ParseRegExpFlags(flagsText->Data(), flagsText->Length(), parsed))
        {
            core::String message;
            core::Format(message, "Invalid flags supplied to RegExp constructor '{0}'", flagsText->ToUtf8());
            runtime->ThrowSyntaxError(message.View());
        }
        RegExpCache& cache = runtime->GetRegExpCache();
        // The lookup uses the flags text as written, not the parsed flags.
        RegExpProgramRef program = cache.Find(*patternText, *flagsText);
        if (!program)
        {
            core::String error;
            // Successful programs alone enter the cache; an invalid pattern is compiled again, and
            // throws again, on each use.
            program = CompileRegExp(*patternText, parsed, error);
            if (!program)
            {
                core::String message;
                core::Format(message, "Invalid regular expression: /{0}/{1}: {2}", patternText->ToUtf8(),
                             flagsText->ToUtf8(), error);
                runtime->ThrowSyntaxError(message.View());
            }
            cache.Insert(patternText.Get(), flagsText.Get(), program);
        }
        object->SetPattern(patternText.Get(), flagsText.Get(), program);
        // Throws when a script has made lastIndex read-only; the new pattern is already in place
        // by then.
        SetLastIndex(runtime, object, 0);
    }

    // Gives an integer from 0 to RegExpMaximumLastIndex: 2.7 becomes 2, while -3 and NaN become 0.
    // If the stored value is not a number, ToNumber may run script.
    double GetLastIndex(Runtime* runtime, Object* object)
    {
        Value value;
        if (RegExpObject* regexp = AsRegExpObject(object))
            value = regexp->LastIndexSlot();
        else
            object->Get(value, runtime->WellKnownName(WellKnown::LastIndex));
        const double number = value.IsNumber() ? value.AsNumber() : ToNumber(runtime, value);
        const double integer = ToIntegerOrInfinity(number);
        if (integer < 0)
            return 0;
        return integer > RegExpMaximumLastIndex ? RegExpMaximumLastIndex : integer;
    }

    // Behaves like a strict-mode assignment: a refused store throws. Real RegExp objects are
    // written through their slot; other objects go through Set with themselves as receiver, so
    // setters run.
    void SetLastIndex(Runtime* runtime, Object* object, double value)
    {
        const Value number = Value::Number(value);
        bool stored;
        if (RegExpObject* regexp = AsRegExpObject(object))
            stored = regexp->SetLastIndexSlot(number);
        else
            stored = object->Set(runtime->WellKnownName(WellKnown::LastIndex), number, Value::FromCell(object));
        if (!stored)
            ThrowReadOnlyLastIndex(runtime);
    }

    // Steps over one code unit, or over a whole surrogate pair in unicode mode. At index 0 of D83D
    // DE00 the result is 2 in unicode mode and 1 otherwise; from index 1, inside the pair, it is 2
    // in both.
    double AdvanceStringIndex(const PrimitiveString& subject, double index, bool unicode) noexcept
    {
        const uint64_t length = subject.Length();
        // Also the bounds check for the two reads below: past this line both index and index + 1
        // lie inside the string.
        if (!unicode || index + 1 >= static_cast<double>(length) || index < 0)
            return index + 1;
        const uint64_t at = static_cast<uint64_t>(index);
        const char16_t first = subject.Data()[at];
        const char16_t second = subject.Data()[at + 1];
        if (first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF)
            return index + 2;
        return index + 1;
    }

    // No return follows the throw, so this depends on ThrowTypeError not coming back.
    Object* RegExpMethodThis(const CallContext& context, core::StringView methodName)
    {
        if (context.thisValue->IsObject())
            return static_cast<Object*>(context.thisValue->AsCell());
        core::String message;
        core::Format(message, "RegExp.prototype.{0} called on incompatible receiver {1}", methodName,
                     DescribeValue(context.runtime, *context.thisValue));
        context.runtime->ThrowTypeError(message.View());
    }

    // Reads the flags property rather than the stored flags text, so an overriding getter is
    // honoured.
    StringRef GetFlagsString(Runtime* runtime, Object* regexp)
    {
        Value flags;
        regexp->Get(flags, runtime->WellKnownName(WellKnown::Flags));
        return ToString(runtime, flags);
    }

    bool StringContainsCodeUnit(const PrimitiveString& string, char16_t unit) noexcept
    {
        const char16_t* data = string.Data();
        for (uint64_t i = 0, n = string.Length(); i < n; ++i)
        {
            if (data[i] == unit)
                return true;
        }
        return false;
    }

    // Produces text that can stand between two slashes and still mean the same pattern: a/b
    // becomes a\/b, and a raw line feed becomes \n. An empty pattern turns into (?:) because two
    // bare slashes would begin a comment.
    StringRef EscapeRegExpPattern(const PrimitiveString& source)
    {
        if (source.IsEmpty())
            return PrimitiveString::New(u"(?:)", 4);
        Utf16Builder out;
        const char16_t* data = source.Data();
        const uint64_t length = source.Length();
        bool inClass = false;
        for (uint64_t i = 0; i < length; ++i)
        {
            const char16_t unit = data[i];
            // A backslash and the unit after it are consumed together. Thus an existing \/ is not
            // escaped twice and \[ does not open a class. A backslash before a raw line feed
            // serves as the backslash of \n. A lone one at the end is copied as is.
            if (unit == u'\\')
            {
                out.Append(unit);
                if (i + 1 < length)
                {
                    const char16_t escaped = data[++i];
                    if (RegExpIsLineTerminatorUnit(escaped))
                        AppendRegExpLineTerminatorLetter(out, escaped);
                    else
                        out.Append(escaped);
                }
                continue;
            }
            // Slashes inside a class need no escape: [/]/ becomes [/]\/. A further [ within a
            // class changes nothing, and the first unescaped ] ends it.
            if (unit == u'[')
                inClass = true;
            else if (unit == u']')
                inClass = false;
            if (unit == u'/' && !inClass)
            {
                out.Append(u'\\');
                out.Append(u'/');
            }
            else if (RegExpIsLineTerminatorUnit(unit))
            {
                out.Append(u'\\');
                AppendRegExpLineTerminatorLetter(out, unit);
            }
            else
            {
                out.Append(unit);
            }
        }
        return out.ToString();
    }

    // groupValues is indexed from group 1 at position 0, whereas keys is indexed by the group
    // number and, when given, must hold captureCount + 1 entries.
    CellRef MakeGroupsObject(Runtime* runtime, const RegExpProgram& program, const Value* groupValues,
                             StringArray* keys)
    {
        // Without a prototype, a group name such as toString cannot be confused with an inherited
        // property.
        CellRef groups(Object::New(runtime, nullptr));
        core::Array<PrimitiveString*> matchedNames;
        for (uint32_t j = 1; j <= program.captureCount; ++j)
        {
            if (j >= program.groupNames.Count() || !program.groupNames[j])
                continue;
            PrimitiveString* name = program.groupNames[j].Get();
            bool seen = false;
            for (PrimitiveString* matched : matchedNames)
                seen = seen || matched->Equals(*name);
            // Several groups may share a name, and the one that matched must win. For
            // (?<y>a)|(?<y>b) on "a", group 2 is skipped here, so its undefined does not overwrite
            // "a". On "b", group 1 defines y as undefined and group 2 then replaces it.
            if (seen)
                continue;
            StringRef key = runtime->AdoptString(*name);
            const Value& value = groupValues[j - 1];
            if (!value.IsUndefined())
                matchedNames.PushBack(name);
            DefineRegExpResultProperty(groups.As<Object>(), key.Get(), value);
            if (keys != nullptr)
                (*keys)[j] = key;
        }
        return groups;
    }

    // Mirrors the match array with [start, end] pairs in place of substrings. keys comes from
    // MakeGroupsObject and is empty when no group is named.
    CellRef MakeMatchIndicesArray(Runtime* runtime, const RegExpProgram& program, const int32_t* captures,
                                  const StringArray& keys)
    {
        CellRef indices = runtime->NewArray();
        CellRef groups;
        if (program.hasNamedGroups)
            groups = CellRef(Object::New(runtime, nullptr));
        for (uint32_t i = 0; i <= program.captureCount; ++i)
        {
            const int32_t start = captures[2 * i];
            const int32_t end = captures[2 * i + 1];
            Value value = start < 0 || end < 0 ? Value() : RegExpPositionPair(runtime, start, end);
            indices.As<ArrayObject>()->Push(value);
            // Groups that MakeGroupsObject skipped have no key, so duplicate names resolve to the
            // same group here as in the groups object.
            if (i >= 1 && groups && i < keys.Count() && keys[i])
                DefineRegExpResultProperty(groups.As<Object>(), keys[i].Get(), value);
        }
        DefineRegExpResultProperty(indices.As<Object>(), runtime->WellKnownName(WellKnown::Groups),
                                   groups ? Value::FromCell(groups.Get()) : Value());
        return indices;
    }

    CellRef BuildMatchResult(Runtime* runtime, const RegExpProgram& program, PrimitiveString* subject,
                             const int32_t* captures)
    {
        const uint32_t n = program.captureCount;
        CellRef result = runtime->NewArray();
        ArrayObject* array = result.As<ArrayObject>();
        array->Reserve(n + 1);
        // Matches the properties defined below: index, input and groups, plus indices with that
        // flag. Keep the numbers in step when adding one.
        array->ReserveProperties(program.flags.hasIndices ? 4 : 3);
        for (uint32_t i = 0; i <= n; ++i)
        {
            const int32_t start = captures[2 * i];
            const int32_t end = captures[2 * i + 1];
            // A group that took no part gives undefined, while one that matched nothing has equal
            // start and end and gives an empty string.
            if (start < 0 || end < 0)
                array->Push(Value());
            else
                array->Push(Value(RegExpSubstring(subject, start, end)));
        }
        DefineRegExpResultProperty(array, runtime->WellKnownName(WellKnown::Index), Value::Number(captures[0]));
        DefineRegExpResultProperty(array, runtime->WellKnownName(WellKnown::Input), Value::FromString(subject));
        StringArray keys;
        Value groups;
        if (program.hasNamedGroups)
        {
            core::Array<Value> groupValues;
            groupValues.Resize(n);
            // Reads the substrings back from the array rather than cutting them a second time;
            // element 0, the whole match, is left out.
            for (uint32_t i = 1; i <= n; ++i)
                array->GetIndex(groupValues[i - 1], i);
            if (program.flags.hasIndices)
                keys.Resize(n + 1);
            groups = Value(MakeGroupsObject(runtime, program, groupValues.Data(),
                                            program.flags.hasIndices ? &keys : nullptr));
        }
        DefineRegExpResultProperty(array, runtime->WellKnownName(WellKnown::Groups), groups);
        if (program.flags.hasIndices)
        {
            CellRef indices = MakeMatchIndicesArray(runtime, program, captures, keys);
            StringRef indicesKey = runtime->Intern(core::StringView("indices"));
            DefineRegExpResultProperty(array, indicesKey.Get(), Value::FromCell(indices.Get()));
        }
        return result;
    }

    Value RegExpBuiltinExec(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject)
    {
        // Read even when neither flag is set, because the conversion is observable. It comes
        // before the program is fetched, since a valueOf may give the object a new pattern.
        double lastIndex = GetLastIndex(runtime, regexp);
        // Held for the call: a getter or valueOf cannot free it under the match.
        const RegExpProgramRef program = regexp->ProgramRef();
        if (!program)
            runtime->ThrowTypeError(core::StringView("RegExp exec method called on an incompatible receiver"));
        const bool global = program->flags.global;
        const bool sticky = program->flags.sticky;
        if (!global && !sticky)
            lastIndex = 0;
        RegExpCaptureVector captures(2 * (program->captureCount + 1));
        // Must precede the cast to uint32_t, as lastIndex can be far larger than that type holds.
        // A value equal to the length passes, because an empty match at the end is possible: for
        // "abc", 3 is tried and 4 fails.
        if (lastIndex > static_cast<double>(subject->Length()))
        {
            if (global || sticky)
                SetLastIndex(runtime, regexp, 0);
            return Value::Null();
        }
        bool gaveUp = false;
        const bool matched = program->Match(runtime, *subject, static_cast<uint32_t>(lastIndex), captures.Data(),
                                            sticky, 0, gaveUp);
        if (!matched)
        {
            if (global || sticky)
                SetLastIndex(runtime, regexp, 0);
            return Value::Null();
        }
        // Slot 1 is the end of the whole match. For /a/g on "banana" the first call matches 1 to 2
        // and stores 2, and the next matches 3 to 4. An empty match leaves its own position here,
        // so a loop has to advance the index itself.
        if (global || sticky)
            SetLastIndex(runtime, regexp, captures.Data()[1]);
        return Value(BuildMatchResult(runtime, *program, subject, captures.Data()));
    }

    // Does the work of RegExpBuiltinExec without building a result array. The caller supplies 2 *
    // (captureCount + 1) slots and guarantees that the object has a program and, for global or
    // sticky expressions, that lastIndex holds a number; no conversion takes place here.
    bool RegExpBuiltinMatch(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject, int32_t* captures)
    {
        const RegExpProgramRef program = regexp->ProgramRef();
        const bool global = program->flags.global;
        const bool sticky = program->flags.sticky;
        double lastIndex = 0;
        if (global || sticky)
        {
            lastIndex = ToIntegerOrInfinity(regexp->LastIndexSlot().AsNumber());
            lastIndex = lastIndex < 0 ? 0 : lastIndex > RegExpMaximumLastIndex ? RegExpMaximumLastIndex : lastIndex;
        }
        const uint32_t slots = 2 * (program->captureCount + 1);
        // Filled before the length check, so the slots read as unmatched on the early return too.
        for (uint32_t i = 0; i < slots; ++i)
            captures[i] = -1;
        if (lastIndex > static_cast<double>(subject->Length()))
        {
            if (global || sticky)
                SetLastIndex(runtime, regexp, 0);
            return false;
        }
        bool gaveUp = false;
        const bool matched =
            program->Match(runtime, *subject, static_cast<uint32_t>(lastIndex), captures, sticky, 0, gaveUp);
        if (global || sticky)
            SetLastIndex(runtime, regexp, matched ? captures[1] : 0);
        return matched;
    }

    // Returns the object if looking up its exec is certain to find the realm's built-in function,
    // and null otherwise. It inspects properties directly, so the test itself runs no script.
    RegExpObject* IsPristineRegExp(Runtime* runtime, Object* object)
    {
        RegExpObject* regexp = AsRegExpObject(object);
        // One own property means lastIndex alone, so no exec on the object can shadow the
        // prototype's.
        if (regexp == nullptr || regexp->PropertyCount() != 1 || !regexp->Program())
            return nullptr;
        Realm* realm = runtime->CurrentRealm();
        Object* prototype = realm->Fixed(FixedIntrinsic::RegExpPrototype);
        Object* builtinExec = realm->Intrinsic(RegExpRealmSlot::Exec);
        if (builtinExec == nullptr || regexp->Prototype() != prototype)
            return nullptr;
        const int64_t position = prototype->FindProperty(runtime->WellKnownName(WellKnown::Exec));
        if (position < 0)
            return nullptr;
        const PropertyEntry& entry = prototype->PropertyAt(static_cast<uint32_t>(position));
        // An accessor is rejected before its value is considered, as calling its getter could have
        // effects a script can see.
        if ((entry.attributes & PropertyAttribute::Accessor) != 0 || !entry.value.IsObject() ||
            entry.value.AsCell() != builtinExec)
            return nullptr;
        return regexp;
    }

    // The fast path skips the lookup and call of exec, which a script cannot notice for a pristine
    // object. Otherwise exec is fetched and called, and may be any script function.
    Value RegExpExec(Runtime* runtime, Object* regexp, PrimitiveString* subject)
    {
        if (RegExpObject* pristine = IsPristineRegExp(runtime, regexp))
            return RegExpBuiltinExec(runtime, pristine, subject);
        Value exec;
        regexp->Get(exec, runtime->WellKnownName(WellKnown::Exec));
        if (exec.IsObject() && static_cast<Object*>(exec.AsCell())->IsCallable())
        {
            const Value argument = Value::FromString(subject);
            Value result = Call(runtime, exec, Value::FromCell(regexp), &argument, 1);
            // A script's exec can return anything, so its result is checked here and callers can
            // count on an object or null.
            if (!result.IsObject() && !result.IsNull())
                runtime->ThrowTypeError(core::StringView("The result of exec has to be an object or null"));
            return result;
        }
        // When exec is not callable, a real RegExp object still falls back to the built-in
        // matcher; any other object is a TypeError.
        RegExpObject* builtin = AsRegExpObject(regexp);
        if (builtin == nullptr)
            runtime->ThrowTypeError(core::StringView("RegExp exec method called on an incompatible receiver"));
        return RegExpBuiltinExec(runtime, builtin, subject);
    }
}
