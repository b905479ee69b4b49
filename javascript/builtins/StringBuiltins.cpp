/*
 * Implements the String constructor, its static methods and most of String.prototype, and installs
 * them, along with methods whose callbacks are declared elsewhere, on the current realm. A
 * prototype method first turns its receiver into a string, then converts its arguments from left
 * to right, clamps the resulting numbers to positions inside the string, and builds its result.
 * Conversions can run script or throw, so the order in which they are written is visible to
 * programs. Some methods keep their work in a core function that is shared with a fast entry,
 * which accepts just those argument types whose conversion runs no script. Tables in the installer
 * tie names to callbacks, and a row's data word lets one callback serve several names.
 */
#include "javascript/builtins/StringBuiltins.h"

#include "core/Format.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // 2^53 - 1, the largest length a JavaScript length conversion yields; the padding methods
        // clamp their target to it.
        constexpr double StringMaxSafeInteger = 9007199254740991.0;

        // Argument i when it is present and not undefined, else null.
        const Value* GivenStringArgument(const Value* arguments, uint64_t count, uint64_t i) noexcept
        {
            // The count is tested first, so arguments is not read past its end. An explicit
            // undefined is treated like a missing argument, which is what lets slice(1, undefined)
            // run to the end of the string.
            return i < count && !arguments[i].IsUndefined() ? arguments + i : nullptr;
        }

        // Both steps matter: ToNumber may call script on an object and throws for a symbol, and
        // the integer step then turns NaN into 0 and drops the fraction, so "2.7" gives 2 and "x"
        // gives 0. Infinities survive, so callers must clamp or compare before casting to an
        // integer.
        double StringIntegerOf(Runtime* runtime, const Value& value)
        {
            return ToIntegerOrInfinity(ToNumber(runtime, value));
        }

        // The fallback is returned as given, with no conversion. Callers pass 0 for a start and
        // the string's length for an end, so a missing argument selects the widest range.
        double StringPositionArgument(Runtime* runtime, const Value* arguments, uint64_t count, uint64_t i,
                                      double fallback)
        {
            const Value* given = GivenStringArgument(arguments, count, i);
            return given != nullptr ? StringIntegerOf(runtime, *given) : fallback;
        }

        Value EmptyStringValue(Runtime* runtime)
        {
            return Value::FromString(runtime->WellKnownName(WellKnown::Empty));
        }

        // Shared by the builders here that check a length against PrimitiveString::MaxLength. It
        // is a RangeError, as script expects for a result that is too long, and callers rely on
        // control not coming back.
        [[noreturn]] void ThrowStringLengthError(Runtime* runtime)
        {
            runtime->ThrowRangeError(core::StringView("Invalid string length"));
        }

        // The format holds one {0}, filled with the method's name. Being noreturn matters to
        // ThisStringValue, which ends in this call and has no return statement after it.
        [[noreturn]] void ThrowStringMethodError(Runtime* runtime, const char* format, const char* name)
        {
            core::String message;
            core::Format(message, format, name);
            runtime->ThrowTypeError(message.View());
        }

        // ---- The constructor and static methods.

        void StringConstructorNative(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& argument = *context->Argument(0);
            // A null newTarget means a plain call, String(x), which yields a primitive string;
            // otherwise the call came through new and yields a wrapper object.
            if (context->newTarget == nullptr)
            {
                // The count is tested, not the value: String() is the empty string while
                // String(undefined) is "undefined". A symbol gets its descriptive text here,
                // because ToString would throw a TypeError for it.
                if (context->count == 0)
                    *out = EmptyStringValue(runtime);
                else if (argument.IsSymbol())
                    *out = Value(runtime->StringFromUtf8(SymbolDescriptiveString(*argument.AsString()).View()));
                else
                    *out = Value(ToString(runtime, argument));
                return;
            }
            // No symbol case on this path, so new String(symbol) throws from ToString.
            StringRef text = context->count == 0 ? StringRef(runtime->WellKnownName(WellKnown::Empty))
                                                 : ToString(runtime, argument);
            // Looked up after the text is converted. Both steps can run script through
            // user-defined conversions or a prototype getter, so swapping them would be
            // observable.
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Fixed(FixedIntrinsic::StringPrototype));
            *out = Value::FromCell(runtime->GetHeap().NewCell<PrimitiveObject>(
                runtime, prototype.As<Object>(), Value(static_cast<StringRef&&>(text))));
        }

        // Each number is reduced modulo 2^32 and then cut to its low 16 bits: 65601 is 0x10041,
        // which becomes 0x0041, "A". Out of range input therefore wraps and does not throw.
        void StringFromCharCodeCore(const Value* arguments, uint64_t count, Value& out, Runtime* runtime)
        {
            // One number is the common call, and CharacterString answers it without building an
            // array.
            if (count == 1 && arguments[0].IsNumber())
            {
                out = Value(runtime->CharacterString(static_cast<char16_t>(ToUint32(arguments[0].AsNumber()))));
                return;
            }
            // Units are collected before the string is made because ToNumber can throw or run
            // script at any argument.
            core::Array<char16_t> units;
            units.Reserve(count);
            for (uint64_t i = 0; i < count; ++i)
                units.PushBack(static_cast<char16_t>(ToUint32(ToNumber(runtime, arguments[i]))));
            out = Value(PrimitiveString::New(units.Data(), units.Count()));
        }

        void StringFromCharCode(Value* out, CallContext* context)
        {
            StringFromCharCodeCore(context->arguments, context->count, *out, context->runtime);
        }

        // Tests all arguments before doing any work, so a refusal leaves out untouched and has
        // converted nothing. With numbers alone, the ToNumber calls in the core cannot reach
        // script.
        bool StringFromCharCodeFast(Runtime* runtime, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            for (uint64_t i = 0; i < count; ++i)
                if (!arguments[i].IsNumber())
                    return false;
            StringFromCharCodeCore(arguments, count, out, runtime);
            return true;
        }

        void StringFromCodePoint(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            Utf16Builder text;
            for (uint64_t i = 0; i < context->count; ++i)
            {
                const double number = ToNumber(runtime, context->arguments[i]);
                // The range test is written as a negation so that NaN, which fails both
                // comparisons, is rejected too. The floor comparison rejects fractions such as
                // 1.5. Arguments after the first bad one are not converted.
                if (!(number >= 0 && number <= 0x10FFFF) || std::floor(number) != number)
                {
                    core::String message;
                    core::Format(message, "Invalid code point {0}", FormatNumber(number));
                    runtime->ThrowRangeError(message.View());
                }
                text.AppendCodePoint(static_cast<uint32_t>(number));
            }
            *out = Value(text.ToString());
        }

        // The pieces of a joined result: their lengths are summed as they
        // come, and the text is built once, after the last check.
        class StringPieceList
        {
        public:
            void Add(Runtime* runtime, StringRef piece)
            {
                // The sum is checked before the piece is stored, so an oversized result is refused
                // as soon as it is known and before Join reserves memory for it.
                m_total += piece->Length();
                if (m_total > PrimitiveString::MaxLength)
                    ThrowStringLengthError(runtime);
                m_pieces.PushBack(static_cast<StringRef&&>(piece));
            }

            StringRef Join() const
            {
                core::Array<char16_t> units;
                // Add has kept m_total equal to the summed piece lengths, so one reservation
                // covers the appends below.
                units.Reserve(m_total);
                for (const StringRef& piece : m_pieces)
                    units.InsertRange(units.Data() + units.Count(), piece->Data(), piece->Data() + piece->Length());
                return PrimitiveString::New(units.Data(), units.Count());
            }

        private:
            // In the order they will appear in the result; holding references keeps earlier pieces
            // alive while later ones are converted by script.
            core::Array<StringRef> m_pieces;
            // Sum of the lengths of m_pieces in code units, at most PrimitiveString::MaxLength
            // once Add has returned.
            uint64_t m_total = 0;
        };

        void StringRaw(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // ToObject throws for null and undefined, both for the template object here and for
            // its raw property below.
            CellRef cooked = ToObject(runtime, *context->Argument(0));
            Value rawValue;
            cooked.As<Object>()->GetByName(rawValue, core::StringView("raw"));
            CellRef raw = ToObject(runtime, rawValue);
            // The length is kept as a double since an array-like may report up to 2^53 - 1, and
            // the loop index follows suit.
            const double length = LengthOfArrayLike(runtime, raw.As<Object>());
            if (length <= 0)
            {
                *out = EmptyStringValue(runtime);
                return;
            }
            StringPieceList pieces;
            for (double i = 0; i < length; ++i)
            {
                // Empty pieces never reach the cap: the deadline bounds the walk.
                runtime->CountInterruptCheck();
                // Read anew on each turn: getting an element or converting it can run script that
                // changes the object.
                Value element;
                GetByIndex(runtime, element, raw.As<Object>(), i);
                pieces.Add(runtime, ToString(runtime, element));
                // A substitution goes between two raw pieces, so none follows the last. Argument 0
                // is the template, which puts the substitution after piece i at i + 1. With three
                // pieces and five substitutions, the first two are used and the rest are ignored
                // without being converted.
                if (i + 1 < length && i + 1 < static_cast<double>(context->count))
                    pieces.Add(runtime, ToString(runtime, context->arguments[static_cast<uint64_t>(i) + 1]));
            }
            *out = Value(pieces.Join());
        }

        // ---- Receivers.

        // ThisStringValue: the string of this or of a String wrapper.
        PrimitiveString* ThisStringValue(const CallContext& context, const char* name)
        {
            // There is no conversion here, unlike CoercibleThisString: toString and valueOf must
            // reject other receivers, and converting an object would call these very methods
            // again.
            const Value& thisValue = *context.thisValue;
            if (thisValue.IsString())
                return thisValue.AsString();
            if (thisValue.IsObject())
            {
                Object* object = static_cast<Object*>(thisValue.AsCell());
                // The kind must be checked before the cast, since just a StringWrapper is known to
                // hold a string as its primitive.
                if (object->Kind() == ObjectKind::StringWrapper)
                    return static_cast<PrimitiveObject*>(object)->Primitive().AsString();
            }
            ThrowStringMethodError(context.runtime, "String.prototype.{0} requires that 'this' be a String", name);
        }

        void StringPrototypeToString(Value* out, CallContext* context)
        {
            *out = Value::FromString(ThisStringValue(*context, "toString"));
        }

        void StringPrototypeValueOf(Value* out, CallContext* context)
        {
            *out = Value::FromString(ThisStringValue(*context, "valueOf"));
        }

        // ---- The character methods with fast entries: each core takes the
        // receiver's string and the raw arguments.

        using StringPositionCore = void (*)(Runtime* runtime, PrimitiveString* s, const Value* arguments,
                                            uint64_t count, Value& out);

        void StringCharAtCore(Runtime* runtime, PrimitiveString* s, const Value* arguments, uint64_t count, Value& out)
        {
            const double p = StringPositionArgument(runtime, arguments, count, 0, 0);
            // The comparison is done on doubles, before the cast, because p may be an infinity or
            // far beyond what uint64_t holds. The same guard appears in the cores below.
            if (p < 0 || p >= static_cast<double>(s->Length()))
                out = EmptyStringValue(runtime);
            else
                out = Value(runtime->CharacterString(s->Data()[static_cast<uint64_t>(p)]));
        }

        void StringCharCodeAtCore(Runtime* runtime, PrimitiveString* s, const Value* arguments, uint64_t count,
                                  Value& out)
        {
            const double p = StringPositionArgument(runtime, arguments, count, 0, 0);
            // Out of range gives NaN here, where charAt gives the empty string and codePointAt
            // gives undefined.
            if (p < 0 || p >= static_cast<double>(s->Length()))
                out = Value::Number(NAN);
            else
                out = Value::Number(s->Data()[static_cast<uint64_t>(p)]);
        }

        void StringCodePointAtCore(Runtime* runtime, PrimitiveString* s, const Value* arguments, uint64_t count,
                                   Value& out)
        {
            const double p = StringPositionArgument(runtime, arguments, count, 0, 0);
            if (p < 0 || p >= static_cast<double>(s->Length()))
            {
                out = Value();
                return;
            }
            // CodePointAt requires this out parameter, but the number of units consumed is of no
            // use to the result.
            uint32_t units;
            out = Value::Number(CodePointAt(*s, static_cast<uint64_t>(p), units));
        }

        void StringAtCore(Runtime* runtime, PrimitiveString* s, const Value* arguments, uint64_t count, Value& out)
        {
            const double length = static_cast<double>(s->Length());
            double k = StringPositionArgument(runtime, arguments, count, 0, 0);
            // A negative position counts from the end: for length 5, -2 becomes 3. One that is
            // still negative afterwards, such as -9 becoming -4, yields undefined and is not
            // clamped to 0.
            if (k < 0)
                k += length;
            if (k < 0 || k >= length)
                out = Value();
            else
                out = Value(runtime->CharacterString(s->Data()[static_cast<uint64_t>(k)]));
        }

        // The general entry for a position method. Core is a template argument, so each
        // instantiation is a distinct callback, while the name for error messages arrives through
        // data, set by the installer. The local reference holds the receiver's string while Core
        // converts arguments, which may run script.
        template <StringPositionCore Core>
        void StringPositionMethod(Value* out, CallContext* context)
        {
            StringRef s = CoercibleThisString(*context, static_cast<const char*>(context->data));
            Core(context->runtime, s.Get(), context->arguments, context->count, *out);
        }

        // The fast entry over the same Core. It takes a primitive string receiver whose arguments
        // are each undefined or a number, so the conversions in Core run no script and cannot
        // throw. It returns false before touching out in the other cases.
        template <StringPositionCore Core>
        bool StringPositionFast(Runtime* runtime, const Value& thisValue, const Value* arguments, uint64_t count,
                                Value& out)
        {
            if (!thisValue.IsString())
                return false;
            for (uint64_t i = 0; i < count; ++i)
                if (!arguments[i].IsUndefined() && !arguments[i].IsNumber())
                    return false;
            Core(runtime, thisValue.AsString(), arguments, count, out);
            return true;
        }

        // ---- Searching.

        // RejectRegExpArgument: ToString of argument 0 unless it is a regular expression.
        StringRef RejectRegExpArgument(const CallContext& context, const char* name)
        {
            const Value& argument = *context.Argument(0);
            // The test comes before ToString, as a regular expression would otherwise convert
            // quietly to its source text and be searched for literally. IsRegExp may itself run
            // script, through a Symbol.match getter.
            if (IsRegExp(context.runtime, argument))
                ThrowStringMethodError(context.runtime,
                                       "First argument to String.prototype.{0} must not be a regular expression", name);
            return ToString(context.runtime, argument);
        }

        // Receiver, search text and position are converted in that order. The position is clamped
        // to the length, so searching "abc" for an empty string from 9 finds it at 3.
        void StringIndexOfMethod(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef s = CoercibleThisString(*context, "indexOf");
            StringRef t = ToString(runtime, *context->Argument(0));
            const double p = StringPositionArgument(runtime, context->arguments, context->count, 1, 0);
            *out = Value::Number(static_cast<double>(StringIndexOf(*s, *t, ClampIndex(p, s->Length()))));
        }

        void StringLastIndexOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef s = CoercibleThisString(*context, "lastIndexOf");
            StringRef t = ToString(runtime, *context->Argument(0));
            const double n = ToNumber(runtime, *context->Argument(1));
            const uint64_t length = s->Length();
            // NaN means search from the end, and a missing argument converts to NaN as well. This
            // is why the position is not passed through StringPositionArgument, which would turn
            // NaN into 0.
            const uint64_t p = std::isnan(n) ? length : ClampIndex(ToIntegerOrInfinity(n), length);
            // Must come before the subtraction below, which would wrap around for a search text
            // longer than the string.
            if (t->Length() > length)
            {
                *out = Value::Number(-1);
                return;
            }
            // Starts at the last place where t still fits, or at p if that is lower, and walks
            // down. For "canal" and "a" the start is min(5, 4) = 4, which holds "l"; the next step
            // finds 3.
            for (uint64_t i = p < length - t->Length() ? p : length - t->Length();; --i)
            {
                if (StringMatchesAt(*s, *t, i))
                {
                    *out = Value::Number(static_cast<double>(i));
                    return;
                }
                // The index is unsigned, so the loop has to stop here: decrementing 0 would wrap
                // to a huge value. Position 0 itself has been tested by now.
                if (i == 0)
                    break;
            }
            *out = Value::Number(-1);
        }

        void StringIncludes(Value* out, CallContext* context)
        {
            // The order is receiver, then the regular expression check, then the position;
            // startsWith and endsWith follow it too.
            StringRef s = CoercibleThisString(*context, "includes");
            StringRef t = RejectRegExpArgument(*context, "includes");
            const double p = StringPositionArgument(context->runtime, context->arguments, context->count, 1, 0);
            *out = Value::Boolean(StringIndexOf(*s, *t, ClampIndex(p, s->Length())) != -1);
        }

        // Takes t already converted, so the general entry can reject regular expressions first and
        // the fast entry can pass its argument straight in.
        void StringStartsWithCore(Runtime* runtime, PrimitiveString* s, PrimitiveString* t, const Value* arguments,
                                  uint64_t count, Value& out)
        {
            const double p = StringPositionArgument(runtime, arguments, count, 1, 0);
            out = Value::Boolean(StringMatchesAt(*s, *t, ClampIndex(p, s->Length())));
        }

        void StringStartsWith(Value* out, CallContext* context)
        {
            StringRef s = CoercibleThisString(*context, "startsWith");
            StringRef t = RejectRegExpArgument(*context, "startsWith");
            StringStartsWithCore(context->runtime, s.Get(), t.Get(), context->arguments, context->count, *out);
        }

        bool StringStartsWithFast(Runtime* runtime, const Value& thisValue, const Value* arguments, uint64_t count,
                                  Value& out)
        {
            // Argument 0 must be present and a primitive string, which also rules out a regular
            // expression, so that check can be skipped. A position that is neither undefined nor a
            // number needs the general path's conversion.
            if (!thisValue.IsString() || count == 0 || !arguments[0].IsString() ||
                (count > 1 && !arguments[1].IsUndefined() && !arguments[1].IsNumber()))
                return false;
            StringStartsWithCore(runtime, thisValue.AsString(), arguments[0].AsString(), arguments, count, out);
            return true;
        }

        void StringEndsWith(Value* out, CallContext* context)
        {
            StringRef s = CoercibleThisString(*context, "endsWith");
            StringRef t = RejectRegExpArgument(*context, "endsWith");
            const Value* given = GivenStringArgument(context->arguments, context->count, 1);
            // The position here is an end, so its default is the length and not 0. The length
            // comparison below guards the unsigned subtraction. For "abcde", "cd" and 4, the match
            // is tried at 4 - 2 = 2 and succeeds.
            const uint64_t end =
                given != nullptr ? ClampIndex(StringIntegerOf(context->runtime, *given), s->Length()) : s->Length();
            *out = Value::Boolean(end >= t->Length() && StringMatchesAt(*s, *t, end - t->Length()));
        }

        // ---- Slicing.

        // A relative position: negative counts from the end; clamped to 0 .. length.
        uint64_t RelativeStringIndex(double x, uint64_t length) noexcept
        {
            // For length 5, -2 gives 3, -9 gives 0 and 7 gives 5. Negative infinity falls to 0 and
            // positive infinity to the length, so neither reaches a cast.
            const double n = static_cast<double>(length);
            if (x < 0)
                return x + n <= 0 ? 0 : static_cast<uint64_t>(x + n);
            return x >= n ? length : static_cast<uint64_t>(x);
        }

        void StringPrototypeSlice(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef s = CoercibleThisString(*context, "slice");
            const uint64_t length = s->Length();
            // For "hello" with -3 and -1 the bounds are 2 and 4, giving "ll". Bounds that cross
            // are not swapped; StringSlice answers them with the empty string.
            const uint64_t start = RelativeStringIndex(
                StringPositionArgument(runtime, context->arguments, context->count, 0, 0), length);
            const uint64_t end = RelativeStringIndex(
                StringPositionArgument(runtime, context->arguments, context->count, 1, static_cast<double>(length)),
                length);
            *out = Value(StringSlice(runtime, s.Get(), start, end));
        }

        void StringPrototypeSubstring(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef s = CoercibleThisString(*context, "substring");
            const uint64_t length = s->Length();
            // ClampIndex sends negative positions to 0; they do not count from the end as in
            // slice.
            uint64_t start =
                ClampIndex(StringPositionArgument(runtime, context->arguments, context->count, 0, 0), length);
            uint64_t end = ClampIndex(
                StringPositionArgument(runtime, context->arguments, context->count, 1, static_cast<double>(length)),
                length);
            // Crossed bounds are exchanged: "hello" with 4 and 1 becomes 1 to 4, giving "ell",
            // where slice would give the empty string.
            if (end < start)
            {
                const uint64_t swap = start;
                start = end;
                end = swap;
            }
            *out = Value(StringSlice(runtime, s.Get(), start, end));
        }

        void StringPrototypeSubstr(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef s = CoercibleThisString(*context, "substr");
            const uint64_t length = s->Length();
            const uint64_t start = RelativeStringIndex(
                StringPositionArgument(runtime, context->arguments, context->count, 0, 0), length);
            // The second argument is a count, not an end. The full length as default is more than
            // enough, because the end is capped below.
            const double count =
                StringPositionArgument(runtime, context->arguments, context->count, 1, static_cast<double>(length));
            // Worked out in doubles so that an infinite or huge count is capped at the length
            // before the cast. "hello" with -3 and 2 starts at 2 and ends at 4, giving "ll". A
            // count of 0 or less makes an empty range.
            const double end = count <= 0 ? static_cast<double>(start)
                                          : std::fmin(static_cast<double>(start) + count, static_cast<double>(length));
            *out = Value(StringSlice(runtime, s.Get(), start, static_cast<uint64_t>(end)));
        }

        // ---- Trimming, padding, repeating and joining.

        enum StringTrimSides : uintptr_t
        {
            // These values travel through the method's data pointer and also index the names array
            // in StringTrimMethod, so they must stay in step with that array.
            TrimBothSides = 0,
            TrimStartOnly = 1,
            TrimEndOnly = 2,
        };

        void StringTrimMethod(Value* out, CallContext* context)
        {
            const auto sides = static_cast<StringTrimSides>(reinterpret_cast<uintptr_t>(context->data));
            static const char* const names[] = {"trim", "trimStart", "trimEnd"};
            StringRef s = CoercibleThisString(*context, names[sides]);
            const char16_t* units = s->Data();
            uint64_t start = 0;
            uint64_t end = s->Length();
            // The first loop stops at end and the second at start, so for text that is all white
            // space start reaches end, the second loop does nothing, and StringSlice returns the
            // empty string.
            if (sides != TrimEndOnly)
                while (start < end && IsStrWhiteSpace(units[start]))
                    ++start;
            if (sides != TrimStartOnly)
                while (end > start && IsStrWhiteSpace(units[end - 1]))
                    --end;
            *out = Value(StringSlice(context->runtime, s.Get(), start, end));
        }

        // padStart (data null) and padEnd.
        void StringPadMethod(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const bool atEnd = context->data != nullptr;
            StringRef s = CoercibleThisString(*context, atEnd ? "padEnd" : "padStart");
            double target = StringIntegerOf(runtime, *context->Argument(0));
            // Clamped to 0 .. 2^53 - 1, which also brings an infinite target down to a finite
            // value.
            target = target < 0 ? 0 : (target > StringMaxSafeInteger ? StringMaxSafeInteger : target);
            const Value* given = GivenStringArgument(context->arguments, context->count, 1);
            StringRef filler = given != nullptr ? ToString(runtime, *given) : runtime->CharacterString(u' ');
            const uint64_t length = s->Length();
            // With nothing to add, or nothing to add it with, the receiver's string is returned as
            // it is. This also keeps an empty filler away from the remainder operation below,
            // which would divide by zero.
            if (target <= static_cast<double>(length) || filler->IsEmpty())
            {
                *out = Value(static_cast<StringRef&&>(s));
                return;
            }
            // Checked after the early return, so a huge target with an empty filler does not
            // throw, and before the cast and the reservation.
            if (target > static_cast<double>(PrimitiveString::MaxLength))
                ThrowStringLengthError(runtime);
            const uint64_t fill = static_cast<uint64_t>(target) - length;
            core::Array<char16_t> units;
            units.Reserve(fill + length);
            if (atEnd)
                units.InsertRange(units.Data() + units.Count(), s->Data(), s->Data() + length);
            // The filler repeats and is cut off wherever the space runs out, starting from its
            // first unit on either side: "5" padded at the start to 4 with "ab" needs 3 units and
            // becomes "aba5".
            for (uint64_t i = 0; i < fill; ++i)
                units.PushBack(filler->Data()[i % filler->Length()]);
            if (!atEnd)
                units.InsertRange(units.Data() + units.Count(), s->Data(), s->Data() + length);
            *out = Value(PrimitiveString::New(units.Data(), units.Count()));
        }

        void StringRepeat(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef s = CoercibleThisString(*context, "repeat");
            const double n = StringPositionArgument(runtime, context->arguments, context->count, 0, 0);
            // NaN has already become 0 and is accepted. Infinity has to be refused here, ahead of
            // the empty string case, so that repeating an empty string infinitely often still
            // throws.
            if (n < 0 || std::isinf(n))
            {
                core::String message;
                core::Format(message, "Invalid count value: {0}", FormatNumber(n));
                runtime->ThrowRangeError(message.View());
            }
            // An empty text returns at once however large the count is. The copy loop below also
            // depends on a non-empty text, since it would make no progress from a done of 0.
            if (s->IsEmpty() || n == 0)
            {
                *out = EmptyStringValue(runtime);
                return;
            }
            // Multiplied as doubles, so an enormous count cannot wrap around and slip under the
            // limit. Past this check the integer product fits.
            if (static_cast<double>(s->Length()) * n > static_cast<double>(PrimitiveString::MaxLength))
                ThrowStringLengthError(runtime);
            // Doubling copies: a one-unit text repeated 2^28 times is 28 copies.
            const uint64_t total = s->Length() * static_cast<uint64_t>(n);
            core::Array<char16_t> units;
            Heap::GrowWithCollection([&] { units.Resize(total); });
            // Taken after the resize, which may move the storage.
            char16_t* data = units.Data();
            __builtin_memcpy(data, s->Data(), s->Length() * sizeof(char16_t));
            for (uint64_t done = s->Length(); done < total;)
            {
                // The filled part doubles each turn until the remainder is smaller. For "ab"
                // repeated 5 times, done goes 2, 4, 8, then takes the last 2 to reach 10. As take
                // is at most done, source and destination do not overlap, which memcpy requires. A
                // partial take still lines up, because done and total are both multiples of the
                // text's length.
                const uint64_t take = done <= total - done ? done : total - done;
                __builtin_memcpy(data + done, data, take * sizeof(char16_t));
                done += take;
            }
            *out = Value(PrimitiveString::New(data, total));
        }

        void StringConcat(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringPieceList pieces;
            // The receiver goes in first and counts toward the length limit like the arguments.
            pieces.Add(runtime, CoercibleThisString(*context, "concat"));
            for (uint64_t i = 0; i < context->count; ++i)
                pieces.Add(runtime, ToString(runtime, context->arguments[i]));
            *out = Value(pieces.Join());
        }

        // ---- The markup methods.

        struct StringMarkupRow
        {
            // The property name on the prototype, and the method name in the error for a null or
            // undefined receiver.
            const char* name;
            // The element name, which can differ from the method's: anchor and link both use "a".
            const char* tag;
            const char* attribute;  // null for none
        };

        const StringMarkupRow StringMarkupTable[] = {
            {"anchor", "a", "name"},     {"big", "big", nullptr},         {"blink", "blink", nullptr},
            {"bold", "b", nullptr},      {"fixed", "tt", nullptr},        {"fontcolor", "font", "color"},
            {"fontsize", "font", "size"}, {"italics", "i", nullptr},      {"link", "a", "href"},
            {"small", "small", nullptr}, {"strike", "strike", nullptr},   {"sub", "sub", nullptr},
            {"sup", "sup", nullptr},
        };

        void StringMarkupMethod(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const auto* row = static_cast<const StringMarkupRow*>(context->data);
            StringRef s = CoercibleThisString(*context, row->name);
            Utf16Builder text;
            text.Append(u'<');
            text.AppendUtf8(core::StringView(row->tag));
            if (row->attribute != nullptr)
            {
                // Converted even when the argument is missing, in which case the attribute's value
                // is the text "undefined".
                StringRef value = ToString(runtime, *context->Argument(0));
                text.Append(u' ');
                text.AppendUtf8(core::StringView(row->attribute));
                text.Append(u"=\"", 2);
                for (uint64_t i = 0; i < value->Length(); ++i)
                {
                    // A double quote would end the attribute early, so it is replaced by its
                    // entity; other characters are copied unchanged.
                    if (value->Data()[i] == u'"')
                        text.Append(u"&quot;", 6);
                    else
                        text.Append(value->Data()[i]);
                    // Tested inside the loop because each quote grows to six units, so a value
                    // well within the limit can still expand past it.
                    if (text.Count() > PrimitiveString::MaxLength)
                        ThrowStringLengthError(runtime);
                }
                text.Append(u'"');
            }
            text.Append(u'>');
            // Tested before the receiver's text is appended, so an oversized text is refused
            // without being copied.
            if (text.Count() + s->Length() > PrimitiveString::MaxLength)
                ThrowStringLengthError(runtime);
            text.Append(s->Data(), s->Length());
            text.Append(u"</", 2);
            text.AppendUtf8(core::StringView(row->tag));
            text.Append(u'>');
            *out = Value(text.ToString());
        }

        // A method row whose data is its own name.
        constexpr uintptr_t StringNameAsData = ~uintptr_t{0};

        struct StringMethodRow
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
            // Null when the method has no fast entry.
            FastNativeCallback fast;
            // Read by the callback according to its own convention: a name for the position
            // methods, a StringTrimSides value for the trim methods, zero or nonzero for padStart
            // and padEnd.
            uintptr_t data;
        };
    }

    // The explicit check is needed since ToString would turn null and undefined into the words
    // "null" and "undefined" instead of failing.
    void RequireObjectCoercibleThis(const CallContext& context, const char* name)
    {
        if (context.thisValue->IsNullish())
            ThrowStringMethodError(context.runtime, "String.prototype.{0} called on null or undefined", name);
    }

    // The usual first step of a prototype method here. An object receiver is converted through its
    // own methods, so this can run script and throw.
    StringRef CoercibleThisString(const CallContext& context, const char* name)
    {
        RequireObjectCoercibleThis(context, name);
        return ToString(context.runtime, *context.thisValue);
    }

    bool StringMatchesAt(const PrimitiveString& s, const PrimitiveString& t, uint64_t at) noexcept
    {
        const uint64_t n = t.Length();
        // The first test makes the subtraction in the second one valid, and comparing against the
        // remaining length avoids the overflow that at + n could have. An empty t matches at any
        // position up to and including s.Length().
        if (at > s.Length() || n > s.Length() - at)
            return false;
        const char16_t* a = s.Data() + at;
        const char16_t* b = t.Data();
        for (uint64_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    int64_t StringIndexOf(const PrimitiveString& s, const PrimitiveString& t, uint64_t from) noexcept
    {
        const uint64_t length = s.Length();
        const uint64_t n = t.Length();
        // Without this, length - n would wrap around and the loop would run far past the text.
        if (n > length)
            return -1;
        // The bound is inclusive, the last place where t fits: for "banana" and "ana" it is 3, and
        // a search from 2 finds the match there. A start beyond the bound gives -1.
        for (uint64_t i = from; i <= length - n; ++i)
            if (StringMatchesAt(s, t, i))
                return static_cast<int64_t>(i);
        return -1;
    }

    uint64_t ClampIndex(double x, uint64_t length) noexcept
    {
        // Negated so that NaN lands on 0 along with negative numbers.
        if (!(x > 0))
            return 0;
        // Compared before the cast because converting an infinity or an oversized double to an
        // integer is undefined in C++. The result lies in 0 .. length, so it may be one past the
        // last unit.
        return x >= static_cast<double>(length) ? length : static_cast<uint64_t>(x);
    }

    // The caller must ensure i is less than the length. units receives how far to advance: 2 for a
    // surrogate pair, otherwise 1.
    uint32_t CodePointAt(const PrimitiveString& s, uint64_t i, uint32_t& units) noexcept
    {
        const char16_t* data = s.Data();
        const uint32_t first = data[i];
        units = 1;
        // A high surrogate as the last unit has no partner to read, so it is returned on its own,
        // as is one followed by something other than a low surrogate.
        if (first >= 0xD800 && first <= 0xDBFF && i + 1 < s.Length())
        {
            const uint32_t second = data[i + 1];
            if (second >= 0xDC00 && second <= 0xDFFF)
            {
                units = 2;
                // Each half carries ten bits. For 0xD83D and 0xDE00 that is 0x10000 + (0x3D << 10)
                // + 0x200 = 0x1F600.
                return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
            }
        }
        return first;
    }

    // Expects end to be at most the string's length; start may exceed end, which gives the empty
    // string. The whole string, the empty string and a single unit are answered without copying a
    // range.
    StringRef StringSlice(Runtime* runtime, PrimitiveString* s, uint64_t start, uint64_t end)
    {
        if (start >= end)
            return StringRef(runtime->WellKnownName(WellKnown::Empty));
        if (start == 0 && end == s->Length())
            return StringRef(s);
        if (end - start == 1)
            return runtime->CharacterString(s->Data()[start]);
        return PrimitiveString::New(s->Data() + start, end - start);
    }

    void Runtime::InstallStringBuiltins()
    {
        Object* prototype = CurrentRealm()->Fixed(FixedIntrinsic::StringPrototype);
        CellRef constructor = NewConstructor(core::StringView("String"), StringConstructorNative, 1, prototype);
        Object* string = constructor.As<Object>();
        const StringMethodRow statics[] = {
            {"fromCharCode", StringFromCharCode, 1, StringFromCharCodeFast, 0},
            {"fromCodePoint", StringFromCodePoint, 1, nullptr, 0},
            {"raw", StringRaw, 1, nullptr, 0},
        };
        for (const StringMethodRow& row : statics)
        {
            CellRef function = NewNativeFunction(core::StringView(row.name), row.callback, row.length, nullptr);
            // Set per row because not each static method has a fast entry.
            if (row.fast != nullptr)
                function.As<NativeFunction>()->SetFastCallback(row.fast);
            string->DefineDataProperty(core::StringView(row.name), Value::FromCell(function.Get()),
                                       PropertyAttribute::Writable | PropertyAttribute::Configurable);
        }

        // The position methods carry their own name as data, for the messages.
        const StringMethodRow methods[] = {
            {"toString", StringPrototypeToString, 0, nullptr, 0},
            {"valueOf", StringPrototypeValueOf, 0, nullptr, 0},
            {"charAt", StringPositionMethod<StringCharAtCore>, 1, StringPositionFast<StringCharAtCore>, StringNameAsData},
            {"charCodeAt", StringPositionMethod<StringCharCodeAtCore>, 1, StringPositionFast<StringCharCodeAtCore>, StringNameAsData},
            {"codePointAt", StringPositionMethod<StringCodePointAtCore>, 1, StringPositionFast<StringCodePointAtCore>, StringNameAsData},
            {"at", StringPositionMethod<StringAtCore>, 1, StringPositionFast<StringAtCore>, StringNameAsData},
            {"indexOf", StringIndexOfMethod, 1, nullptr, 0},
            {"lastIndexOf", StringLastIndexOf, 1, nullptr, 0},
            {"includes", StringIncludes, 1, nullptr, 0},
            {"startsWith", StringStartsWith, 1, StringStartsWithFast, 0},
            {"endsWith", StringEndsWith, 1, nullptr, 0},
            {"slice", StringPrototypeSlice, 2, nullptr, 0},
            {"substring", StringPrototypeSubstring, 2, nullptr, 0},
            {"substr", StringPrototypeSubstr, 2, nullptr, 0},
            {"toUpperCase", StringPrototypeToUpperCase, 0, nullptr, 0},
            {"toLowerCase", StringPrototypeToLowerCase, 0, nullptr, 0},
            {"toLocaleUpperCase", StringPrototypeToUpperCase, 0, nullptr, 0},
            {"toLocaleLowerCase", StringPrototypeToLowerCase, 0, nullptr, 0},
            {"trim", StringTrimMethod, 0, nullptr, TrimBothSides},
            {"trimStart", StringTrimMethod, 0, nullptr, TrimStartOnly},
            {"trimEnd", StringTrimMethod, 0, nullptr, TrimEndOnly},
            {"padStart", StringPadMethod, 1, nullptr, 0},
            {"padEnd", StringPadMethod, 1, nullptr, 1},
            {"repeat", StringRepeat, 1, nullptr, 0},
            {"concat", StringConcat, 1, nullptr, 0},
            {"split", StringPrototypeSplit, 2, nullptr, 0},
            {"replace", StringPrototypeReplace, 2, nullptr, 0},
            {"replaceAll", StringPrototypeReplaceAll, 2, nullptr, 0},
            {"match", StringPrototypeMatch, 1, nullptr, 0},
            {"matchAll", StringPrototypeMatchAll, 1, nullptr, 0},
            {"search", StringPrototypeSearch, 1, nullptr, 0},
            {"localeCompare", StringPrototypeLocaleCompare, 1, nullptr, 0},
            {"isWellFormed", StringPrototypeIsWellFormed, 0, nullptr, 0},
            {"toWellFormed", StringPrototypeToWellFormed, 0, nullptr, 0},
            {"normalize", StringPrototypeNormalize, 0, nullptr, 0},
        };
        for (const StringMethodRow& row : methods)
        {
            // The name pointer refers to a string literal, so it stays valid after this local
            // table is gone; a pointer to the row itself would not. Other rows pass their small
            // number as the pointer's value, and it is not dereferenced.
            void* data = row.data == StringNameAsData ? const_cast<char*>(row.name) : reinterpret_cast<void*>(row.data);
            DefineNativeMethodOnDemand(prototype, core::StringView(row.name), row.callback, row.length, data, row.fast);
        }
        // Runs after the methods above are defined, since it looks them up. The old name receives
        // the same function value, so trimLeft and trimStart compare equal in script.
        const char* const aliases[][2] = {{"trimStart", "trimLeft"}, {"trimEnd", "trimRight"}};
        for (const auto& alias : aliases)
        {
            Value function;
            prototype->GetByName(function, core::StringView(alias[0]));
            prototype->DefineDataProperty(core::StringView(alias[1]), function,
                                          PropertyAttribute::Writable | PropertyAttribute::Configurable);
        }
        // The loop variable must be a reference: its address becomes the method's data, and the
        // table has static storage, so the row outlives this call. The length is 1 for methods
        // that take an attribute value and 0 for the others.
        for (const StringMarkupRow& row : StringMarkupTable)
            DefineNativeMethodOnDemand(prototype, core::StringView(row.name), StringMarkupMethod,
                                       row.attribute != nullptr ? 1 : 0, const_cast<StringMarkupRow*>(&row));
    }
}
