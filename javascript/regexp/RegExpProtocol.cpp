/*
 * Runs the RegExp side of the String methods: match, replace, split, search, and matchAll with its
 * iterator. The natives check the receiver and hand over to a worker, which converts the subject
 * to a string before it looks at the RegExp. Match, replace, split and search each have two
 * routes: a generic one made of script-visible reads and RegExpExec, and a fast one that works on
 * raw capture positions when a test shows that no script could notice the skipped lookups. Global
 * operations carry their position from match to match in the RegExp's lastIndex, so an empty match
 * must advance it or the loop would not end. Fast split instead runs the compiled program directly
 * and leaves lastIndex alone.
 */
#include "javascript/regexp/RegExpProtocol.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/regexp/RegExpBuiltins.h"
#include "javascript/regexp/RegExpObject.h"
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
        // A match takes two positions for itself and two for each group, so nine groups still fit
        // inline: 2 x (9 + 1) = 20. A tenth group makes 22 and moves the vector to the heap.
        constexpr uint32_t RegExpProtocolInlineCaptures = 20;
        // 2^28 = 268435456 code units, the bound that split checks before it lengthens a flags
        // text.
        constexpr uint64_t RegExpProtocolMaximumStringLength = uint64_t(1) << 28;

        // One capture vector, inline up to twenty positions.
        class RegExpProtocolCaptures
        {
        public:
            // The count is in positions, not groups; callers pass 2 x (capture count + 1), the
            // size that the matcher fills.
            explicit RegExpProtocolCaptures(uint32_t count) : m_count(count)
            {
                if (count > RegExpProtocolInlineCaptures)
                {
                    m_heap.Resize(count);
                    m_data = m_heap.Data();
                }
                // Filling once is enough for a loop that reuses the vector: a successful match
                // writes every slot, with -1 for unset groups, and a failed one leaves the slots
                // as they were.
                Reset();
            }
            void Reset() noexcept
            {
                for (uint32_t i = 0; i < m_count; ++i)
                    m_data[i] = -1;
            }
            int32_t* Data() noexcept { return m_data; }

        private:
            int32_t m_inline[RegExpProtocolInlineCaptures];
            core::Array<int32_t> m_heap;
            // Points either into this object or at the heap array, so an instance has to stay
            // where it was built; a member-wise copy would still point at the inline buffer of its
            // source.
            int32_t* m_data = m_inline;
            uint32_t m_count;
        };

        bool RegExpFlagsHaveLetter(const PrimitiveString& flags, char16_t letter) noexcept
        {
            return StringContainsCodeUnit(flags, letter);
        }

        // Needs start <= end <= length, because the length is an unsigned difference. A slice that
        // covers the whole subject returns the subject itself instead of a new string.
        Value RegExpSubjectSlice(PrimitiveString* subject, uint64_t start, uint64_t end)
        {
            if (start == 0 && end == subject->Length())
                return Value::FromString(subject);
            return Value(PrimitiveString::New(subject->Data() + start, end - start));
        }

        // The own property at key of object, as a data value or an accessor's getter.
        bool ProtocolOwnEntry(Object* object, PrimitiveString* key, PropertyEntry const*& entry)
        {
            const int64_t position = object->FindProperty(key);
            if (position < 0)
                return false;
            // The result points into the object's own property storage, so it is meant to be read
            // at once, before anything changes the object. On a miss entry keeps its former value.
            entry = &object->PropertyAt(static_cast<uint32_t>(position));
            return true;
        }

        // The fast routes ask for this because converting any other lastIndex, say an object with
        // a valueOf, could run script in the middle of the match.
        bool RegExpLastIndexIsNumber(RegExpObject* regexp) noexcept { return regexp->LastIndexSlot().IsNumber(); }

        // SameValue as search compares lastIndex values.
        bool SearchSameValue(const Value& a, const Value& b) noexcept { return SameValue(a, b); }

        // Negative zero fails the test. Under SameValue -0 and +0 differ, so search must overwrite
        // a -0 and put it back afterwards.
        bool SearchIsPositiveZero(const Value& value) noexcept
        {
            return value.IsNumber() && value.AsNumber() == 0 && !std::signbit(value.AsNumber());
        }

        void RegExpPushValue(ArrayObject* array, const Value& value) { array->Push(value); }
    }

    // Tells whether reading "flags" from an unmodified RegExp would reach the built-in getters
    // alone, by comparing function identities instead of calling anything. It looks at the current
    // realm's prototype and not at the RegExp, so callers first put the object itself through
    // IsPristineRegExp.
    bool HasBuiltinFlagGetters(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        Object* prototype = realm->Fixed(FixedIntrinsic::RegExpPrototype);
        auto isRecorded = [&](PrimitiveString* key, uint32_t slot) {
            const PropertyEntry* entry = nullptr;
            // A data property in the getter's place also counts as a change, hence the accessor
            // test before the value is taken as a getter.
            if (!ProtocolOwnEntry(prototype, key, entry) || (entry->attributes & PropertyAttribute::Accessor) == 0)
                return false;
            Object* recorded = realm->Intrinsic(slot);
            // An empty realm slot gives false, which sends the caller down the generic route
            // instead of taking an unrecorded getter for the built-in one.
            return recorded != nullptr && entry->value.IsObject() && entry->value.AsCell() == recorded;
        };
        if (!isRecorded(runtime->WellKnownName(WellKnown::Flags), RegExpRealmSlot::FlagsGetter))
            return false;
        // The flags getter reads the individual flag getters in turn, so replacing any one of them
        // is visible too. Entry i of the flag table belongs to slot 94 + i, which makes 94 to 101,
        // just below the species getter at 102.
        for (uint32_t i = 0; i < 8; ++i)
        {
            if (!isRecorded(runtime->WellKnownName(static_cast<WellKnown>(RegExpFlagTable[i].wellKnown)),
                            RegExpRealmSlot::FirstFlagGetter + i))
                return false;
        }
        return true;
    }

    // ---- match

    Value RegExpFastMatch(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject)
    {
        // The counted reference keeps the program, and with it the capture count that sizes the
        // vector below, alive for the whole loop.
        const RegExpProgramRef program = regexp->ProgramRef();
        if (!program->flags.global)
            return RegExpBuiltinExec(runtime, regexp, subject);
        const bool fullUnicode = program->flags.UnicodeMode();
        // A global match starts from the beginning, whatever lastIndex held. This also raises the
        // TypeError for a read-only lastIndex before any matching.
        SetLastIndex(runtime, regexp, 0);
        RegExpProtocolCaptures captures(2 * (program->captureCount + 1));
        CellRef array = runtime->NewArray();
        for (;;)
        {
            runtime->CheckStackAndBudget();
            // The match begins at lastIndex and leaves lastIndex at its end, which is how each
            // round continues from the one before. The failing round that ends the loop resets it
            // to 0.
            if (!RegExpBuiltinMatch(runtime, regexp, subject, captures.Data()))
                break;
            const int32_t start = captures.Data()[0];
            const int32_t end = captures.Data()[1];
            RegExpPushValue(array.As<ArrayObject>(), RegExpSubjectSlice(subject, start, end));
            if (end == start)
                SetLastIndex(runtime, regexp,
                             AdvanceStringIndex(*subject, GetLastIndex(runtime, regexp), fullUnicode));
        }
        // No match at all yields null, not an empty array.
        if (array.As<ArrayObject>()->Length() == 0)
            return Value::Null();
        return Value(std::move(array));
    }

    Value RegExpPrototypeMatch(Runtime* runtime, Object* regexp, const Value& string)
    {
        // The conversion can run script that alters the RegExp or its prototype, so it has to come
        // before the tests for the fast route.
        StringRef subject = ToString(runtime, string);
        RegExpObject* pristine = IsPristineRegExp(runtime, regexp);
        if (pristine != nullptr && RegExpLastIndexIsNumber(pristine) && HasBuiltinFlagGetters(runtime))
            return RegExpFastMatch(runtime, pristine, subject.Get());
        StringRef flags = GetFlagsString(runtime, regexp);
        // Without g the result is whatever exec returns, the full result with its groups and
        // index, and lastIndex is not reset.
        if (!RegExpFlagsHaveLetter(*flags, u'g'))
            return RegExpExec(runtime, regexp, subject.Get());
        const bool fullUnicode = RegExpFlagsHaveLetter(*flags, u'u') || RegExpFlagsHaveLetter(*flags, u'v');
        SetLastIndex(runtime, regexp, 0);
        CellRef array = runtime->NewArray();
        for (;;)
        {
            runtime->CheckStackAndBudget();
            Value result = RegExpExec(runtime, regexp, subject.Get());
            if (result.IsNull())
                break;
            Value first;
            // RegExpExec returns an object or null, so after the null test the value can be taken
            // as an object. It may come from a script's own exec, which is why element 0 is read
            // as a property and converted.
            static_cast<Object*>(result.AsCell())->GetIndex(first, 0);
            StringRef matched = ToString(runtime, first);
            RegExpPushValue(array.As<ArrayObject>(), Value::FromString(matched.Get()));
            // The matched text decides here, not positions, since a script exec need not report
            // any. If such an exec keeps returning empty text without ever returning null, the
            // loop ends only through the check at its top.
            if (matched->IsEmpty())
                SetLastIndex(runtime, regexp,
                             AdvanceStringIndex(*subject, GetLastIndex(runtime, regexp), fullUnicode));
        }
        if (array.As<ArrayObject>()->Length() == 0)
            return Value::Null();
        return Value(std::move(array));
    }

    // ---- replace

    StringRef GetSubstitution(Runtime* runtime, PrimitiveString* matched, PrimitiveString* str, uint64_t position,
                              const ValueArray& captures, const Value& namedCaptures, PrimitiveString* replacement)
    {
        // Expands the $ patterns of a replacement template in one pass from left to right;
        // inserted text is not scanned again. The captures array starts at group 1 and holds
        // strings or undefined, a form both callers prepare beforehand.
        const uint64_t length = replacement->Length();
        if (length == 0)
            return PrimitiveString::New(nullptr, 0);
        const char16_t* text = replacement->Data();
        const uint64_t m = captures.Count();
        const uint64_t strLength = str->Length();
        // May lie beyond the end of str, because a script exec can report matched text longer than
        // what remains there. With position 3, five matched units and a str of length 4 it is 8,
        // and $' then adds nothing.
        const uint64_t tailPos = position + matched->Length();
        Utf16Builder out;
        auto appendCapture = [&](uint64_t index) {
            const Value& capture = captures[index - 1];
            // An undefined capture, from a group that took no part in the match, adds nothing.
            if (capture.IsString())
                out.Append(capture.AsString()->Data(), capture.AsString()->Length());
        };
        auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
        for (uint64_t i = 0; i < length;)
        {
            const char16_t c = text[i];
            // A $ as the last unit has nothing to introduce and is copied as it is. Testing this
            // here lets the branches below read text[i + 1] freely.
            if (c != u'$' || i + 1 == length)
            {
                out.Append(c);
                ++i;
                continue;
            }
            const char16_t next = text[i + 1];
            if (next == u'$')
            {
                out.Append(u'$');
                i += 2;
            }
            else if (next == u'&')
            {
                out.Append(matched->Data(), matched->Length());
                i += 2;
            }
            else if (next == u'`')
            {
                out.Append(str->Data(), position < strLength ? position : strLength);
                i += 2;
            }
            else if (next == u'\'')
            {
                if (tailPos < strLength)
                    out.Append(str->Data() + tailPos, strLength - tailPos);
                i += 2;
            }
            else if (isDigit(next))
            {
                const uint64_t first = next - u'0';
                // Two digits win when they name an existing group, otherwise one digit is tried.
                // With 12 groups "$12" is group 12; with 3 groups it is group 1 followed by a
                // literal "2", because only two units are consumed. "$05" reaches group 5 through
                // the two-digit form.
                if (i + 2 < length && isDigit(text[i + 2]))
                {
                    const uint64_t two = first * 10 + (text[i + 2] - u'0');
                    if (two >= 1 && two <= m)
                    {
                        appendCapture(two);
                        i += 3;
                        continue;
                    }
                }
                // "$0" and numbers above the group count are no references and stay in the output
                // as written, so "$4" with three groups comes out as "$4".
                if (first >= 1 && first <= m)
                    appendCapture(first);
                else
                {
                    out.Append(u'$');
                    out.Append(next);
                }
                i += 2;
            }
            else if (next == u'<')
            {
                uint64_t close = i + 2;
                while (close < length && text[close] != u'>')
                    ++close;
                // Without a groups object, or without a closing >, the "$<" is plain text. Only
                // these two units are consumed, so what follows is scanned as usual and may hold
                // further $ patterns.
                if (namedCaptures.IsUndefined() || close == length)
                {
                    out.Append(u'$');
                    out.Append(u'<');
                    i += 2;
                    continue;
                }
                StringRef name = runtime->Intern(text + i + 2, close - (i + 2));
                Value capture;
                // The cast relies on the caller: namedCaptures is either undefined, ruled out
                // above, or an object. The generic route passes it through ToObject for this
                // reason.
                static_cast<Object*>(namedCaptures.AsCell())->Get(capture, name.Get());
                // A name that is unknown, or whose group did not take part, is replaced by
                // nothing, and the whole "$<name>" is still consumed.
                if (!capture.IsUndefined())
                {
                    StringRef captureText = ToString(runtime, capture);
                    out.Append(captureText->Data(), captureText->Length());
                }
                i = close + 1;
            }
            else
            {
                // Any other unit after $ leaves the $ literal. Only the $ is consumed, so the next
                // unit goes through the loop on its own.
                out.Append(u'$');
                ++i;
            }
        }
        return out.ToString();
    }

    namespace
    {
        StringRef CallReplacer(Runtime* runtime, const Value& replacer, const ValueArray& arguments)
        {
            // The replacer is called with undefined as its this value, and whatever it returns is
            // converted to a string; a function that returns nothing inserts "undefined".
            Value result = Call(runtime, replacer, Value(), arguments.Data(), arguments.Count());
            return ToString(runtime, result);
        }

        Value RegExpFastReplace(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject,
                                const Value* replacer, PrimitiveString* replacement)
        {
            // Works in two phases: all matches are collected first, then the output is built. The
            // replacer runs in the second phase alone, so script that changes the RegExp or its
            // lastIndex there cannot affect which matches are replaced, and this reference keeps
            // the program for the groups.
            const RegExpProgramRef program = regexp->ProgramRef();
            const uint32_t groups = program->captureCount;
            const uint32_t slots = 2 * (groups + 1);
            const bool global = program->flags.global;
            const bool fullUnicode = program->flags.UnicodeMode();
            // Without g, lastIndex is left alone here, as a sticky RegExp starts its single match
            // from it.
            if (global)
                SetLastIndex(runtime, regexp, 0);
            // All matches lie one after another, slots positions each. With one group slots is 4,
            // so the second match begins at index 4 with its start, its end and the pair of group
            // 1.
            core::Array<int32_t> matches;
            for (;;)
            {
                runtime->CheckStackAndBudget();
                const uint64_t base = matches.Count();
                // Resizing can move the storage, so the address passed to the matcher is computed
                // afresh in each round.
                matches.Resize(base + slots);
                if (!RegExpBuiltinMatch(runtime, regexp, subject, matches.Data() + base))
                {
                    // Removes the room made for the match that failed; the second phase would
                    // otherwise read it as a match.
                    matches.Resize(base);
                    break;
                }
                if (!global)
                    break;
                if (matches[base] == matches[base + 1])
                    SetLastIndex(runtime, regexp,
                                 AdvanceStringIndex(*subject, GetLastIndex(runtime, regexp), fullUnicode));
            }
            // The replacement is null when a replacer is given, so the order of the two tests
            // matters. A template without any $ is inserted as it is, which saves building the
            // captures for every match.
            const bool hasDollar = replacer == nullptr && StringContainsCodeUnit(*replacement, u'$');
            Utf16Builder out;
            uint64_t nextSourcePosition = 0;
            for (uint64_t base = 0; base < matches.Count(); base += slots)
            {
                const int32_t* match = matches.Data() + base;
                const uint64_t position = static_cast<uint64_t>(match[0]);
                const uint64_t matchEnd = static_cast<uint64_t>(match[1]);
                StringRef piece;
                if (replacer != nullptr || hasDollar)
                {
                    const Value matched = RegExpSubjectSlice(subject, position, matchEnd);
                    ValueArray captures;
                    for (uint32_t g = 1; g <= groups; ++g)
                    {
                        // A group without positions becomes undefined, not an empty string, so a
                        // replacer can tell it from a group that matched nothing.
                        if (match[2 * g] < 0 || match[2 * g + 1] < 0)
                            captures.PushBack(Value());
                        else
                            captures.PushBack(RegExpSubjectSlice(subject, match[2 * g], match[2 * g + 1]));
                    }
                    Value named;
                    if (program->hasNamedGroups)
                        named = Value(MakeGroupsObject(runtime, *program, captures.Data(), nullptr));
                    if (replacer != nullptr)
                    {
                        // The replacer receives the matched text, the groups, the position, the
                        // subject and, only if the pattern names a group, the groups object. Its
                        // argument count therefore depends on the pattern.
                        ValueArray arguments;
                        arguments.PushBack(matched);
                        for (const Value& capture : captures)
                            arguments.PushBack(capture);
                        arguments.PushBack(Value::Number(static_cast<double>(position)));
                        arguments.PushBack(Value::FromString(subject));
                        if (program->hasNamedGroups)
                            arguments.PushBack(named);
                        piece = CallReplacer(runtime, *replacer, arguments);
                    }
                    else
                    {
                        piece = GetSubstitution(runtime, matched.AsString(), subject, position, captures, named,
                                                replacement);
                    }
                }
                else
                {
                    piece = StringRef(replacement);
                }
                // Copies the text between the previous match and this one. For /X/g on "aXbX" with
                // "-" the matches are 1-2 and 3-4: "a", "-", "b", "-" are appended and
                // nextSourcePosition ends at 4, so no tail is left.
                if (position > nextSourcePosition)
                    out.Append(subject->Data() + nextSourcePosition, position - nextSourcePosition);
                out.Append(piece->Data(), piece->Length());
                nextSourcePosition = matchEnd;
            }
            if (nextSourcePosition < subject->Length())
                out.Append(subject->Data() + nextSourcePosition, subject->Length() - nextSourcePosition);
            return Value(out.ToString());
        }
    }

    Value RegExpPrototypeReplace(Runtime* runtime, Object* regexp, const Value& string, const Value& replaceValue)
    {
        StringRef subject = ToString(runtime, string);
        const uint64_t lengthS = subject->Length();
        // The order of conversions can be seen by script: the subject first, then the replacement
        // unless it is callable, and only then the flags.
        const bool functional = replaceValue.IsObject() && static_cast<Object*>(replaceValue.AsCell())->IsCallable();
        StringRef replacement;
        if (!functional)
            replacement = ToString(runtime, replaceValue);
        // Tested after both conversions, since either may have run script that changed the RegExp.
        RegExpObject* pristine = IsPristineRegExp(runtime, regexp);
        if (pristine != nullptr && RegExpLastIndexIsNumber(pristine) && HasBuiltinFlagGetters(runtime))
            return RegExpFastReplace(runtime, pristine, subject.Get(), functional ? &replaceValue : nullptr,
                                     replacement.Get());
        StringRef flags = GetFlagsString(runtime, regexp);
        const bool global = RegExpFlagsHaveLetter(*flags, u'g');
        bool fullUnicode = false;
        if (global)
        {
            fullUnicode = RegExpFlagsHaveLetter(*flags, u'u') || RegExpFlagsHaveLetter(*flags, u'v');
            SetLastIndex(runtime, regexp, 0);
        }
        // All results are collected before the first is read or a replacer runs, so that script
        // called later cannot disturb the matching.
        ValueArray results;
        for (;;)
        {
            runtime->CheckStackAndBudget();
            Value result = RegExpExec(runtime, regexp, subject.Get());
            if (result.IsNull())
                break;
            results.PushBack(result);
            if (!global)
                break;
            Value first;
            static_cast<Object*>(result.AsCell())->GetIndex(first, 0);
            StringRef matched = ToString(runtime, first);
            if (matched->IsEmpty())
                SetLastIndex(runtime, regexp,
                             AdvanceStringIndex(*subject, GetLastIndex(runtime, regexp), fullUnicode));
        }
        Utf16Builder out;
        uint64_t nextSourcePosition = 0;
        for (const Value& resultValue : results)
        {
            runtime->CheckStackAndBudget();
            Object* result = static_cast<Object*>(resultValue.AsCell());
            const double resultLength = LengthOfArrayLike(runtime, result);
            // The length counts the whole match as element 0. A result from a script exec may have
            // length 0, which gives no captures instead of -1.
            const double nCaptures = resultLength - 1 > 0 ? resultLength - 1 : 0;
            Value first;
            result->GetIndex(first, 0);
            StringRef matched = ToString(runtime, first);
            Value indexValue;
            result->Get(indexValue, runtime->WellKnownName(WellKnown::Index));
            double position = ToIntegerOrInfinity(ToNumber(runtime, indexValue));
            // A script exec can report any index, so it is brought into the subject: with length
            // 5, an index of 9 becomes 5 and -2 becomes 0. NaN has already become 0. The casts to
            // an unsigned integer below depend on this.
            position = position < 0 ? 0 : position > static_cast<double>(lengthS) ? static_cast<double>(lengthS)
                                                                                  : position;
            ValueArray captures;
            // Counts in a double because the length of an array-like can go up to 2^53 - 1; the
            // key is made by the general property-key conversion for the same reason.
            for (double n = 1; n <= nCaptures; ++n)
            {
                StringRef key = ToPropertyKey(runtime, Value::Number(n));
                Value capture;
                result->Get(capture, key.Get());
                // Undefined stays undefined so that replacers see it; everything else becomes a
                // string, the one form that GetSubstitution inserts.
                if (!capture.IsUndefined())
                    capture = Value(ToString(runtime, capture));
                captures.PushBack(capture);
            }
            Value named;
            result->Get(named, runtime->WellKnownName(WellKnown::Groups));
            StringRef piece;
            if (functional)
            {
                ValueArray arguments;
                arguments.PushBack(Value::FromString(matched.Get()));
                for (const Value& capture : captures)
                    arguments.PushBack(capture);
                arguments.PushBack(Value::Number(position));
                arguments.PushBack(Value::FromString(subject.Get()));
                // Here the presence of a groups value decides about the extra argument, not the
                // pattern, as the result may be a script's own object.
                if (!named.IsUndefined())
                    arguments.PushBack(named);
                piece = CallReplacer(runtime, replaceValue, arguments);
            }
            else
            {
                // Turns a primitive into an object for the lookups of "$<name>"; null cannot be
                // converted and raises a TypeError. A replacer function gets the value
                // unconverted.
                if (!named.IsUndefined())
                    named = Value(ToObject(runtime, named));
                piece = GetSubstitution(runtime, matched.Get(), subject.Get(), static_cast<uint64_t>(position),
                                        captures, named, replacement.Get());
            }
            const uint64_t at = static_cast<uint64_t>(position);
            // Results that start before the end of the last replacement are dropped, since a
            // script exec may return them out of order or overlapping. Their replacer has been
            // called all the same.
            if (at >= nextSourcePosition)
            {
                out.Append(subject->Data() + nextSourcePosition, at - nextSourcePosition);
                out.Append(piece->Data(), piece->Length());
                nextSourcePosition = at + matched->Length();
            }
        }
        // The sum of position and matched length can exceed the subject's length, in which case
        // there is no tail.
        if (nextSourcePosition < lengthS)
            out.Append(subject->Data() + nextSourcePosition, lengthS - nextSourcePosition);
        return Value(out.ToString());
    }

    // ---- split

    namespace
    {
        bool SplitMayTakeFastPath(Runtime* runtime, Object* regexp, const Value& limit, RegExpObject*& pristine)
        {
            // Decides whether the splitter object that the generic route constructs can be left
            // out. All that its construction would look up must still be the built-in thing: the
            // flag getters, the constructor, its species getter and Symbol.match. lastIndex does
            // not matter, as split does not use the original's.
            pristine = IsPristineRegExp(runtime, regexp);
            if (pristine == nullptr || !HasBuiltinFlagGetters(runtime))
                return false;
            // Converting an object could run script, and the generic route does so only after it
            // has constructed the splitter. A number converts without any effect that script could
            // see.
            if (!limit.IsUndefined() && !limit.IsNumber())
                return false;
            Realm* realm = runtime->CurrentRealm();
            Object* prototype = realm->Fixed(FixedIntrinsic::RegExpPrototype);
            Object* constructor = realm->Intrinsic(RegExpRealmSlot::Constructor);
            const PropertyEntry* entry = nullptr;
            // The prototype's constructor must be a plain data property holding the recorded
            // constructor; a getter or another value would be noticed or would choose a different
            // splitter.
            if (constructor == nullptr ||
                !ProtocolOwnEntry(prototype, runtime->WellKnownName(WellKnown::Constructor), entry) ||
                (entry->attributes & PropertyAttribute::Accessor) != 0 || !entry->value.IsObject() ||
                entry->value.AsCell() != constructor)
                return false;
            // Species is expected as an accessor, and its getter must be the recorded one.
            // Anything else could name another class for the splitter.
            if (!ProtocolOwnEntry(constructor, runtime->WellKnownName(WellKnown::SymbolSpecies), entry) ||
                (entry->attributes & PropertyAttribute::Accessor) == 0 || !entry->value.IsObject() ||
                entry->value.AsCell() != realm->Intrinsic(RegExpRealmSlot::SpeciesGetter))
                return false;
            // Constructing a RegExp from another one reads Symbol.match to recognise it. As a data
            // property this read runs no script, so leaving it out goes unnoticed.
            return ProtocolOwnEntry(prototype, runtime->WellKnownName(WellKnown::SymbolMatch), entry) &&
                   (entry->attributes & PropertyAttribute::Accessor) == 0;
        }

        Value RegExpFastSplit(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject, uint32_t limit)
        {
            CellRef array = runtime->NewArray();
            ArrayObject* result = array.As<ArrayObject>();
            if (limit == 0)
                return Value(std::move(array));
            const RegExpProgramRef program = regexp->ProgramRef();
            const bool unicodeMatching = program->flags.UnicodeMode();
            const uint32_t groups = program->captureCount;
            RegExpProtocolCaptures captures(2 * (groups + 1));
            const uint64_t size = subject->Length();
            bool gaveUp = false;
            // An empty subject gives an empty array when the pattern matches it and an array with
            // the empty string when it does not. The loop below would not run at all for it.
            if (size == 0)
            {
                if (!program->Match(runtime, *subject, 0, captures.Data(), true, 0, gaveUp))
                    result->Push(Value::FromString(subject));
                return Value(std::move(array));
            }
            // p is where the piece being gathered begins, q where the search for the next
            // separator starts. For /\d/ on "a1b2" the matches 1-2 and 3-4 push "a" and "b", p
            // ends at 4, and the final push adds "".
            uint64_t p = 0;
            uint64_t q = 0;
            while (q < size)
            {
                runtime->CheckStackAndBudget();
                // Searches forward from q in one call, where the generic route tries one position
                // after another with a sticky splitter. The budget of 0 means no step limit, so
                // false here means that there is no further separator.
                if (!program->Match(runtime, *subject, static_cast<uint32_t>(q), captures.Data(), false, 0, gaveUp))
                    break;
                const uint64_t start = static_cast<uint64_t>(captures.Data()[0]);
                const uint64_t end = static_cast<uint64_t>(captures.Data()[1]);
                // A separator has to begin before the end of the subject. /$/ on "ab" matches at
                // 2, which is the size, so the result is the whole "ab" without an empty piece
                // after it.
                if (start >= size)
                    break;
                // An empty match right where the current piece starts would cut off nothing, so
                // the search moves on by one character. For an empty pattern on "ab", the match at
                // 0 is passed over, the one at 1 pushes "a", the next at 1 is passed over again,
                // and the tail gives "b".
                if (end == p)
                {
                    q = static_cast<uint64_t>(AdvanceStringIndex(*subject, static_cast<double>(start), unicodeMatching));
                    continue;
                }
                result->Push(RegExpSubjectSlice(subject, p, start));
                // The limit counts captures as well as pieces, so it is tested after every push
                // and the text behind it is dropped.
                if (result->Length() == limit)
                    return Value(std::move(array));
                for (uint32_t g = 1; g <= groups; ++g)
                {
                    const int32_t* pair = captures.Data() + 2 * g;
                    result->Push(pair[0] < 0 || pair[1] < 0 ? Value() : RegExpSubjectSlice(subject, pair[0], pair[1]));
                    if (result->Length() == limit)
                        return Value(std::move(array));
                }
                p = end;
                q = p;
            }
            result->Push(RegExpSubjectSlice(subject, p, size));
            return Value(std::move(array));
        }
    }

    Value RegExpPrototypeSplit(Runtime* runtime, Object* regexp, const Value& string, const Value& limit)
    {
        StringRef subject = ToString(runtime, string);
        RegExpObject* pristine = nullptr;
        if (SplitMayTakeFastPath(runtime, regexp, limit, pristine))
        {
            // A missing limit means 2^32 - 1. Numbers wrap modulo 2^32, so -1 also gives
            // 4294967295, while 0 gives an empty array.
            const uint32_t lim =
                limit.IsUndefined() ? 0xFFFFFFFFu : static_cast<uint32_t>(ToUint32(limit.AsNumber()));
            return RegExpFastSplit(runtime, pristine, subject.Get(), lim);
        }
        Realm* realm = runtime->CurrentRealm();
        Object* defaultConstructor = realm->Intrinsic(RegExpRealmSlot::Constructor);
        // The constructor comes from the RegExp's species, so a subclass decides what does the
        // matching; the steps up to the limit's conversion follow the standard's order because
        // script can observe them.
        Value constructor =
            SpeciesConstructor(runtime, regexp, defaultConstructor ? Value::FromCell(defaultConstructor) : Value());
        StringRef flags = GetFlagsString(runtime, regexp);
        const bool unicodeMatching = RegExpFlagsHaveLetter(*flags, u'u') || RegExpFlagsHaveLetter(*flags, u'v');
        // The flags text may come from a script's getter and have any length; the 1 stands for the
        // y that may be appended.
        if (flags->Length() + 1 > RegExpProtocolMaximumStringLength)
            runtime->ThrowRangeError(core::StringView("Invalid string length"));
        Utf16Builder newFlags;
        newFlags.Append(flags->Data(), flags->Length());
        // With y the splitter matches exactly at its lastIndex or not at all, which lets the loop
        // below find where a separator starts: it is the q that was tried.
        if (!RegExpFlagsHaveLetter(*flags, u'y'))
            newFlags.Append(u'y');
        // Matching is done by a new object, so the lastIndex of the RegExp being split is not
        // moved by the loop.
        const Value constructArguments[] = {Value::FromCell(regexp), Value(newFlags.ToString())};
        Value splitterValue = Construct(runtime, constructor, constructArguments, 2);
        Object* splitter = static_cast<Object*>(splitterValue.AsCell());
        CellRef array = runtime->NewArray();
        ArrayObject* result = array.As<ArrayObject>();
        const uint32_t lim =
            limit.IsUndefined() ? 0xFFFFFFFFu : static_cast<uint32_t>(ToUint32(ToNumber(runtime, limit)));
        // Tested after the splitter has been constructed, so that the effects of its construction
        // take place even for a limit of 0.
        if (lim == 0)
            return Value(std::move(array));
        const uint64_t size = subject->Length();
        if (size == 0)
        {
            if (RegExpExec(runtime, splitter, subject.Get()).IsNull())
                result->Push(Value::FromString(subject.Get()));
            return Value(std::move(array));
        }
        uint64_t p = 0;
        uint64_t q = 0;
        while (q < size)
        {
            runtime->CheckStackAndBudget();
            SetLastIndex(runtime, splitter, static_cast<double>(q));
            Value z = RegExpExec(runtime, splitter, subject.Get());
            // No separator begins at q, so the next character is tried; in unicode mode a
            // surrogate pair counts as one.
            if (z.IsNull())
            {
                q = static_cast<uint64_t>(AdvanceStringIndex(*subject, static_cast<double>(q), unicodeMatching));
                continue;
            }
            double e = GetLastIndex(runtime, splitter);
            // lastIndex after the match is the separator's end. A script exec can leave it beyond
            // the subject, hence the cut to size before it is used as a position.
            e = e < static_cast<double>(size) ? e : static_cast<double>(size);
            // The separator ends where the current piece begins, so it is passed over in the same
            // way as in the fast route.
            if (static_cast<uint64_t>(e) == p)
            {
                q = static_cast<uint64_t>(AdvanceStringIndex(*subject, static_cast<double>(q), unicodeMatching));
                continue;
            }
            result->Push(RegExpSubjectSlice(subject.Get(), p, q));
            if (result->Length() == lim)
                return Value(std::move(array));
            Object* match = static_cast<Object*>(z.AsCell());
            for (double i = 1; i < LengthOfArrayLike(runtime, match); ++i)
            {
                StringRef key = ToPropertyKey(runtime, Value::Number(i));
                Value capture;
                match->Get(capture, key.Get());
                result->Push(capture);
                if (result->Length() == lim)
                    return Value(std::move(array));
            }
            p = static_cast<uint64_t>(e);
            q = p;
        }
        // The rest after the last separator is pushed even when empty, so a subject that ends with
        // a separator yields a final "".
        result->Push(RegExpSubjectSlice(subject.Get(), p, size));
        return Value(std::move(array));
    }

    // ---- search

    Value RegExpPrototypeSearch(Runtime* runtime, Object* regexp, const Value& string)
    {
        StringRef subject = ToString(runtime, string);
        RegExpObject* pristine = IsPristineRegExp(runtime, regexp);
        if (pristine != nullptr && RegExpLastIndexIsNumber(pristine))
        {
            // A copy, since the slot is overwritten below and the old value has to be compared and
            // restored.
            const Value previous = pristine->LastIndexSlot();
            if (!SearchIsPositiveZero(previous))
                SetLastIndex(runtime, pristine, 0);
            RegExpProtocolCaptures captures(2 * (pristine->Program()->captureCount + 1));
            const bool matched = RegExpBuiltinMatch(runtime, pristine, subject.Get(), captures.Data());
            // Search leaves lastIndex as it found it. With 5 in the slot, 0 is written, the match
            // runs from the start, and 5 goes back. Comparing first avoids a write, and its
            // TypeError on a read-only property, when nothing has changed.
            if (!SearchSameValue(pristine->LastIndexSlot(), previous) && !pristine->SetLastIndexSlot(previous))
                runtime->ThrowTypeError(core::StringView("Cannot assign to read only property 'lastIndex' of object"));
            return Value::Number(matched ? captures.Data()[0] : -1);
        }
        PrimitiveString* lastIndexKey = runtime->WellKnownName(WellKnown::LastIndex);
        Value previous;
        regexp->Get(previous, lastIndexKey);
        // A read-only lastIndex that already holds +0 passes, because nothing is written to it.
        if (!SearchIsPositiveZero(previous))
            SetLastIndex(runtime, regexp, 0);
        Value result = RegExpExec(runtime, regexp, subject.Get());
        Value current;
        regexp->Get(current, lastIndexKey);
        // Set reports a refused write by returning false, which must become a TypeError here
        // instead of being ignored.
        if (!SearchSameValue(current, previous) && !regexp->Set(lastIndexKey, previous, Value::FromCell(regexp)))
            runtime->ThrowTypeError(core::StringView("Cannot assign to read only property 'lastIndex' of object"));
        if (result.IsNull())
            return Value::Number(-1);
        Value index;
        static_cast<Object*>(result.AsCell())->Get(index, runtime->WellKnownName(WellKnown::Index));
        // Returned as the result object holds it, without conversion, so a script exec can make
        // search return something that is no number.
        return index;
    }

    // ---- matchAll and its iterator

    namespace
    {
        // Done exactly when the RegExp is gone.
        class RegExpStringIteratorObject final : public Object
        {
        public:
            RegExpStringIteratorObject(Runtime* runtime, Object* prototype, Object* matcher, PrimitiveString* subject,
                                       bool global, bool fullUnicode)
                : Object(runtime, prototype), matcher(matcher), subject(subject), global(global),
                  fullUnicode(fullUnicode)
            {
                SetKind(ObjectKind::RegExpStringIterator);
            }
            void Trace(Visitor& visitor) override
            {
                Object::Trace(visitor);
                if (matcher)
                    visitor.VisitCell(matcher.Get());
            }
            // Clearing also drops the matcher, which leaves the iterator in its finished state: a
            // later call of next reports done.
            void Clear() noexcept override
            {
                Object::Clear();
                Finish();
            }
            // Lets go of the matcher and subject as soon as the outcome is settled, so a finished
            // iterator that is still referenced does not keep them alive.
            void Finish() noexcept
            {
                matcher.Release();
                subject = StringRef();
            }

            CellRef matcher;
            StringRef subject;
            // Fixed when the iterator is made, from the flags text; changes to the matcher's flags
            // later on do not alter how next steps.
            bool global;
            bool fullUnicode;
        };

        Value RegExpIteratorResult(Runtime* runtime, const Value& value, bool done)
        {
            CellRef result(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            result.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Value),
                                                PropertyDescriptor::Data(value, PropertyAttribute::Default));
            result.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::Done),
                                                PropertyDescriptor::Data(Value::Boolean(done), PropertyAttribute::Default));
            return Value(std::move(result));
        }
    }

    void RegExpSymbolMatchAll(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        Object* regexp = RegExpMethodThis(*context, core::StringView("[Symbol.matchAll]"));
        StringRef subject = ToString(runtime, *context->Argument(0));
        Realm* realm = runtime->CurrentRealm();
        Object* defaultConstructor = realm->Intrinsic(RegExpRealmSlot::Constructor);
        Value constructor =
            SpeciesConstructor(runtime, regexp, defaultConstructor ? Value::FromCell(defaultConstructor) : Value());
        StringRef flags = GetFlagsString(runtime, regexp);
        // The iterator works on a new RegExp made with the same flags, so stepping through the
        // matches leaves the original's lastIndex alone.
        const Value arguments[] = {Value::FromCell(regexp), Value::FromString(flags.Get())};
        Value matcher = Construct(runtime, constructor, arguments, 2);
        Object* matcherObject = static_cast<Object*>(matcher.AsCell());
        // The copy starts where the original stands: with lastIndex 3 on the original, matches
        // before position 3 are not reported.
        SetLastIndex(runtime, matcherObject, GetLastIndex(runtime, regexp));
        const bool global = RegExpFlagsHaveLetter(*flags, u'g');
        const bool fullUnicode = RegExpFlagsHaveLetter(*flags, u'u') || RegExpFlagsHaveLetter(*flags, u'v');
        Object* prototype = realm->Intrinsic(RegExpRealmSlot::StringIteratorPrototype);
        *out = Value(CellRef(runtime->GetHeap().NewCell<RegExpStringIteratorObject>(
            runtime, prototype, matcherObject, subject.Get(), global, fullUnicode)));
    }

    void RegExpStringIteratorNext(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value& self = *context->thisValue;
        // The method can be called on any value, so the kind is checked before the cast to the
        // iterator type.
        if (!self.IsObject() || static_cast<Object*>(self.AsCell())->Kind() != ObjectKind::RegExpStringIterator)
        {
            core::String message;
            core::Format(message, "%RegExpStringIteratorPrototype%.next called on incompatible receiver {0}",
                         DescribeValue(runtime, self));
            runtime->ThrowTypeError(message.View());
        }
        // Held for the call: a script exec may drop the iterator's last other reference.
        CellRef held(static_cast<Object*>(self.AsCell()));
        RegExpStringIteratorObject* iterator = held.As<RegExpStringIteratorObject>();
        if (!iterator->matcher)
        {
            *out = RegExpIteratorResult(runtime, Value(), true);
            return;
        }
        // Local references, because exec and the conversion below can run script that calls next
        // on this same iterator and finishes it, which would release both members while they are
        // in use.
        CellRef matcher = iterator->matcher;
        StringRef subject = iterator->subject;
        Value match = RegExpExec(runtime, matcher.As<Object>(), subject.Get());
        if (match.IsNull())
        {
            iterator->Finish();
            *out = RegExpIteratorResult(runtime, Value(), true);
            return;
        }
        // Only a global iterator goes on. Without g this match is the sole one, and finishing now
        // makes the next call report done.
        if (iterator->global)
        {
            Value first;
            static_cast<Object*>(match.AsCell())->GetIndex(first, 0);
            StringRef matched = ToString(runtime, first);
            // As in match, an empty match must move lastIndex on, or the following call would
            // return it again.
            if (matched->IsEmpty())
                SetLastIndex(runtime, matcher.As<Object>(),
                             AdvanceStringIndex(*subject, GetLastIndex(runtime, matcher.As<Object>()),
                                                iterator->fullUnicode));
        }
        else
        {
            iterator->Finish();
        }
        *out = RegExpIteratorResult(runtime, match, false);
    }

    // ---- the natives

    void RegExpSymbolMatch(Value* out, CallContext* context)
    {
        // The receiver is checked before any argument is converted, so a wrong this raises its
        // TypeError without running the script of an argument; the other natives keep the same
        // order.
        Object* regexp = RegExpMethodThis(*context, core::StringView("[Symbol.match]"));
        *out = RegExpPrototypeMatch(context->runtime, regexp, *context->Argument(0));
    }

    void RegExpSymbolReplace(Value* out, CallContext* context)
    {
        Object* regexp = RegExpMethodThis(*context, core::StringView("[Symbol.replace]"));
        *out = RegExpPrototypeReplace(context->runtime, regexp, *context->Argument(0), *context->Argument(1));
    }

    void RegExpSymbolSplit(Value* out, CallContext* context)
    {
        Object* regexp = RegExpMethodThis(*context, core::StringView("[Symbol.split]"));
        *out = RegExpPrototypeSplit(context->runtime, regexp, *context->Argument(0), *context->Argument(1));
    }

    void RegExpSymbolSearch(Value* out, CallContext* context)
    {
        Object* regexp = RegExpMethodThis(*context, core::StringView("[Symbol.search]"));
        *out = RegExpPrototypeSearch(context->runtime, regexp, *context->Argument(0));
    }
}
