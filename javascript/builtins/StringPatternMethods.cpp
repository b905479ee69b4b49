/*
 * Implements the String.prototype methods that take a pattern, change case, normalize, collate or
 * look for lone surrogates. The pattern methods check this first, then offer the work to a method
 * found on the pattern object under a well-known symbol. Only when there is none do they convert
 * this to a string and go on themselves: split, replace and replaceAll by plain substring search,
 * match, matchAll and search through a newly created regular expression. Case conversion and
 * normalization hand back the original string when nothing changes. No state outlives a call
 * except the default collator options.
 */
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/StringBuiltins.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/regexp/RegExpProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/intl/Collation.h"
#include "javascript/intl/Collator.h"
#include "javascript/unicode/Normalization.h"

namespace javascript
{
    namespace
    {
        [[noreturn]] void ThrowPatternMethodError(Runtime* runtime, const char* format, const char* name)
        {
            core::String message;
            core::Format(message, format, name);
            runtime->ThrowTypeError(message.View());
        }

        // Runs after text has been appended, so the builder may pass the limit by its last piece,
        // but no string is made from it. A count of exactly MaxLength is accepted.
        void CheckPatternResultLength(Runtime* runtime, const Utf16Builder& text)
        {
            if (text.Count() > PrimitiveString::MaxLength)
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
        }

        // RequireGlobalRegExp: replaceAll and matchAll refuse a regular
        // expression without the g flag.
        void RequireGlobalRegExp(Runtime* runtime, const Value& argument, const char* name)
        {
            // Anything that is not a regular expression passes without a flags check. Past this
            // point the argument is an object, which the cast below relies on.
            if (!IsRegExp(runtime, argument))
                return;
            Value flags;
            // Read as an ordinary property, so an override or getter on the object decides the
            // answer.
            static_cast<Object*>(argument.AsCell())->GetByName(flags, core::StringView("flags"));
            if (flags.IsNullish())
                ThrowPatternMethodError(runtime, "String.prototype.{0} called with a RegExp without flags", name);
            StringRef text = ToString(runtime, flags);
            for (uint64_t i = 0; i < text->Length(); ++i)
                if (text->Data()[i] == u'g')
                    return;
            ThrowPatternMethodError(runtime, "{0} must be called with a global RegExp", name);
        }

        // Offers the work to argument 0's own method under the symbol (objects
        // only); true when that method answered.
        bool DelegateToPatternMethod(CallContext* context, WellKnown symbol, bool passSecond, Value* out)
        {
            Runtime* runtime = context->runtime;
            const Value& pattern = *context->Argument(0);
            // A primitive pattern such as "," is not asked for a symbol method, so one added to
            // String.prototype has no effect here.
            if (!pattern.IsObject())
                return false;
            const Value method = GetMethod(runtime, pattern, runtime->WellKnownName(symbol));
            // The caller then runs its own algorithm; out has not been written.
            if (method.IsUndefined())
                return false;
            // this is handed over unconverted, so any string conversion is left to the method
            // called. The second slot carries the limit of split or the replacement of replace and
            // replaceAll; without passSecond the count of 1 hides it.
            const Value arguments[2] = {*context->thisValue, *context->Argument(1)};
            *out = Call(runtime, method, pattern, arguments, passSecond ? 2 : 1);
            return true;
        }

        // match, search and matchAll without a method of the argument's own.
        void CallThroughNewRegExp(CallContext* context, WellKnown symbol, const char* flags, Value* out)
        {
            Runtime* runtime = context->runtime;
            // Converting this before the expression is created means an error from its toString
            // comes ahead of a syntax error in the pattern.
            StringRef s = CoercibleThisString(*context, symbol == WellKnown::SymbolMatch    ? "match"
                                                        : symbol == WellKnown::SymbolSearch ? "search"
                                                                                            : "matchAll");
            // Null flags become undefined, which means no flags. matchAll passes "g", so the new
            // expression meets the same demand RequireGlobalRegExp makes of one supplied by the
            // caller.
            const Value flagsValue = flags != nullptr ? Value(runtime->Intern(core::StringView(flags))) : Value();
            const Value regexp(RegExpCreate(runtime, *context->Argument(0), flagsValue));
            // Looked up on the new object instead of being called directly, so a method replaced
            // on RegExp.prototype is honoured.
            const Value method = GetMethod(runtime, regexp, runtime->WellKnownName(symbol));
            const Value argument = Value::FromString(s.Get());
            *out = Call(runtime, method, regexp, &argument, 1);
        }

        // An empty range is pushed as an empty string, which keeps adjacent separators visible:
        // "a,,b" split at "," gives "a", "" and "b".
        void PushStringPiece(Runtime* runtime, ArrayObject* array, PrimitiveString* s, uint64_t start, uint64_t end)
        {
            array->Push(Value(StringSlice(runtime, s, start, end)));
        }

        // replace (all false) and replaceAll after delegation.
        void ReplaceInString(CallContext* context, bool all, Value* out)
        {
            Runtime* runtime = context->runtime;
            // Script can observe the order of the conversions through toString methods: this, then
            // the search value, then a replacement that is not callable.
            StringRef s = CoercibleThisString(*context, all ? "replaceAll" : "replace");
            StringRef search = ToString(runtime, *context->Argument(0));
            const Value& replaceValue = *context->Argument(1);
            const bool functional =
                replaceValue.IsObject() && static_cast<Object*>(replaceValue.AsCell())->IsCallable();
            // Stays unset for a callable replacement. Otherwise the conversion happens once,
            // before the search, so it takes place even if nothing matches.
            StringRef replaceTemplate;
            if (!functional)
                replaceTemplate = ToString(runtime, replaceValue);
            int64_t position = StringIndexOf(*s, *search, 0);
            if (position < 0)
            {
                *out = Value(static_cast<StringRef&&>(s));
                return;
            }
            const uint64_t length = s->Length();
            // An empty search string must still advance by one unit or the loop would find the
            // same position forever. For "ab" with "" replaced by "-", matches at 0, 1 and 2 give
            // "-a-b-".
            const uint64_t step = search->Length() > 0 ? search->Length() : 1;
            Utf16Builder text;
            // Units of s before end are already dealt with, either copied or replaced; each round
            // copies the gap from end to the next match.
            uint64_t end = 0;
            const ValueArray noCaptures;
            while (position >= 0)
            {
                const uint64_t p = static_cast<uint64_t>(position);
                text.Append(s->Data() + end, p - end);
                StringRef replacement;
                if (functional)
                {
                    // The function receives the matched text, its position and the whole string,
                    // with undefined as this. It runs once per match, and its result is converted
                    // before the next search.
                    const Value arguments[3] = {Value::FromString(search.Get()),
                                                Value::Number(static_cast<double>(p)), Value::FromString(s.Get())};
                    replacement = ToString(runtime, Call(runtime, replaceValue, Value(), arguments, 3));
                }
                else
                {
                    // A plain substring match has no capture groups, hence the empty list and the
                    // undefined named captures.
                    replacement = GetSubstitution(runtime, search.Get(), s.Get(), p, noCaptures, Value(),
                                                  replaceTemplate.Get());
                }
                text.Append(replacement->Data(), replacement->Length());
                // Checking in every round stops a growing replaceAll at the first match that
                // passes the limit, not after the last one.
                CheckPatternResultLength(runtime, text);
                end = p + search->Length();
                // p + step may equal length, since an empty search string also matches at the very
                // end; only beyond that is there nothing left to search.
                if (!all || p + step > length)
                    break;
                // Resuming behind the match keeps matches from overlapping: "aa" in "aaa" is found
                // at 0, and the search from 2 finds nothing.
                position = StringIndexOf(*s, *search, p + step);
            }
            text.Append(s->Data() + end, length - end);
            CheckPatternResultLength(runtime, text);
            *out = Value(text.ToString());
        }

        // IsFinalSigma for the capital sigma at units i .. i + n - 1.
        bool IsFinalSigma(const PrimitiveString& s, uint64_t i, uint64_t n) noexcept
        {
            // A sigma that opens the text has nothing cased before it, so it takes the ordinary
            // small form.
            if (i == 0)
                return false;
            const char16_t* data = s.Data();
            uint64_t before = i;
            bool casedBefore = false;
            // Walks backwards over case-ignorable code points; the first other one decides. If the
            // start is reached without one, casedBefore stays false.
            while (before > 0)
            {
                // The code point ending at before - 1, a pair combined.
                uint64_t start = before - 1;
                // Moves back one more unit only when a low surrogate follows a high one, so
                // CodePointAt reads the whole pair and not its second half.
                if (start > 0 && data[start] >= 0xDC00 && data[start] <= 0xDFFF && data[start - 1] >= 0xD800 &&
                    data[start - 1] <= 0xDBFF)
                    --start;
                uint32_t units;
                const uint32_t c = CodePointAt(s, start, units);
                before = start;
                if (IsCaseIgnorable(c))
                    continue;
                casedBefore = IsCased(c);
                break;
            }
            if (!casedBefore)
                return false;
            // Looks forward in the same way, starting behind the sigma's own n units. A cased code
            // point here means the word goes on, so the sigma is not final.
            for (uint64_t after = i + n; after < s.Length();)
            {
                uint32_t units;
                const uint32_t c = CodePointAt(s, after, units);
                after += units;
                if (IsCaseIgnorable(c))
                    continue;
                return !IsCased(c);
            }
            // Only case-ignorable code points, or none, follow. In "ΟΔΟΣ" the sigma at 3 has the
            // cased Ο before it and nothing after, so it is final.
            return true;
        }

        // Pure ASCII text is mapped unit by unit; one unit of 128 or more sends the whole text
        // through the Unicode mappings, where the length may change.
        void ConvertCase(CallContext* context, bool upper, Value* out)
        {
            Runtime* runtime = context->runtime;
            StringRef s = CoercibleThisString(*context, upper ? "toUpperCase" : "toLowerCase");
            const char16_t* data = s->Data();
            const uint64_t length = s->Length();
            const char16_t first = upper ? u'a' : u'A';
            const char16_t last = upper ? u'z' : u'Z';
            bool ascii = true;
            bool changes = false;
            // Stops at the first non-ASCII unit. changes is then incomplete, but it is read only
            // when ascii is still true.
            for (uint64_t i = 0; i < length && ascii; ++i)
            {
                ascii = data[i] < 128;
                changes = changes || (data[i] >= first && data[i] <= last);
            }
            if (ascii)
            {
                if (!changes)
                {
                    *out = Value(static_cast<StringRef&&>(s));
                    return;
                }
                // ASCII mapping keeps the length, so the exact size can be reserved and no length
                // check is needed.
                core::Array<char16_t> units;
                units.Reserve(length);
                for (uint64_t i = 0; i < length; ++i)
                {
                    const char16_t c = data[i];
                    // ASCII letters differ between cases only in bit 0x20: 'a' is 0x61 and 'A' is
                    // 0x41, so the same exclusive or serves both directions. The range test keeps
                    // digits and punctuation out of it.
                    units.PushBack(c >= first && c <= last ? static_cast<char16_t>(c ^ 0x20) : c);
                }
                *out = Value(PrimitiveString::New(units.Data(), units.Count()));
                return;
            }
            Utf16Builder text;
            for (uint64_t i = 0; i < length;)
            {
                uint32_t units;
                const uint32_t c = CodePointAt(*s, i, units);
                if (upper)
                {
                    // A full upper case mapping can yield up to three code points; U+00DF, for
                    // instance, becomes "SS".
                    uint32_t mapped[3];
                    const uint32_t count = ToUpperCaseFull(c, mapped);
                    for (uint32_t j = 0; j < count; ++j)
                        text.AppendCodePoint(mapped[j]);
                }
                else if (c == 0x03A3)
                {
                    // Capital sigma is the one letter here whose result depends on its neighbours:
                    // U+03C2 at the end of a word, U+03C3 elsewhere. The test reads the source
                    // string, not the text built so far.
                    text.AppendCodePoint(IsFinalSigma(*s, i, units) ? 0x03C2 : 0x03C3);
                }
                else if (c == 0x0130)
                {
                    text.Append(u"\u0069\u0307", 2);
                }
                else
                {
                    text.AppendCodePoint(ToLowerCaseSimple(c));
                }
                i += units;
                // Upper case may triple a text.
                CheckPatternResultLength(runtime, text);
            }
            // Non-ASCII text may still come out the same, as with caseless scripts; s is then
            // returned and no second string is made. The counts are compared first so that memcmp
            // stays within both buffers.
            if (text.Count() == length && __builtin_memcmp(text.Data(), data, length * sizeof(char16_t)) == 0)
                *out = Value(static_cast<StringRef&&>(s));
            else
                *out = Value(text.ToString());
        }

        // i must be below the length. Either half of a pair may be asked about: the first looks
        // ahead and the second looks back, so both halves of D83D DE00 give false.
        bool IsLoneSurrogateAt(const PrimitiveString& s, uint64_t i) noexcept
        {
            const char16_t* data = s.Data();
            const char16_t c = data[i];
            if (c >= 0xD800 && c <= 0xDBFF)
                return !(i + 1 < s.Length() && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF);
            if (c >= 0xDC00 && c <= 0xDFFF)
                return !(i > 0 && data[i - 1] >= 0xD800 && data[i - 1] <= 0xDBFF);
            return false;
        }
    }

    void StringPrototypeSplit(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        // Only the nullish check comes before delegation. Conversion to a string waits until the
        // separator has declined, because a delegated method receives the original this.
        RequireObjectCoercibleThis(*context, "split");
        if (DelegateToPatternMethod(context, WellKnown::SymbolSplit, true, out))
            return;
        StringRef s = CoercibleThisString(*context, "split");
        const Value& limit = *context->Argument(1);
        // ToUint32 wraps, so a limit of -1 becomes 4294967295, the same as leaving it out.
        const uint64_t lim = limit.IsUndefined() ? 0xFFFFFFFFu : static_cast<uint32_t>(ToUint32(ToNumber(runtime, limit)));
        CellRef result = runtime->NewArray();
        ArrayObject* array = result.As<ArrayObject>();
        const Value& separator = *context->Argument(0);
        if (lim == 0)
        {
            *out = Value(static_cast<CellRef&&>(result));
            return;
        }
        if (separator.IsUndefined())
        {
            array->Push(Value::FromString(s.Get()));
            *out = Value(static_cast<CellRef&&>(result));
            return;
        }
        StringRef r = ToString(runtime, separator);
        const uint64_t length = s->Length();
        if (r->IsEmpty())
        {
            // Splits by code units, not code points, so a surrogate pair ends up as two one-unit
            // strings.
            for (uint64_t i = 0; i < length && array->Length() < lim; ++i)
                array->Push(Value(runtime->CharacterString(s->Data()[i])));
            *out = Value(static_cast<CellRef&&>(result));
            return;
        }
        uint64_t p = 0;
        while (true)
        {
            const int64_t q = StringIndexOf(*s, *r, p);
            if (q < 0)
            {
                // The rest after the last separator is always a piece, even when empty: "a," gives
                // "a" and "", and an empty s gives one empty string.
                PushStringPiece(runtime, array, s.Get(), p, length);
                break;
            }
            PushStringPiece(runtime, array, s.Get(), p, static_cast<uint64_t>(q));
            // Tested after each push, so there is room for at least one more piece whenever the
            // loop goes round. "a,b,c" with limit 2 stops after "b", and the rest is dropped, not
            // joined on.
            if (array->Length() >= lim)
                break;
            p = static_cast<uint64_t>(q) + r->Length();
        }
        *out = Value(static_cast<CellRef&&>(result));
    }

    void StringPrototypeReplace(Value* out, CallContext* context)
    {
        RequireObjectCoercibleThis(*context, "replace");
        if (!DelegateToPatternMethod(context, WellKnown::SymbolReplace, true, out))
            ReplaceInString(context, false, out);
    }

    void StringPrototypeReplaceAll(Value* out, CallContext* context)
    {
        RequireObjectCoercibleThis(*context, "replaceAll");
        // Comes before delegation, so a regular expression without g is refused before its own
        // replace method can run.
        RequireGlobalRegExp(context->runtime, *context->Argument(0), "replaceAll");
        // There is no separate symbol for replaceAll: a global regular expression already replaces
        // every match through its SymbolReplace method.
        if (!DelegateToPatternMethod(context, WellKnown::SymbolReplace, true, out))
            ReplaceInString(context, true, out);
    }

    void StringPrototypeMatch(Value* out, CallContext* context)
    {
        RequireObjectCoercibleThis(*context, "match");
        if (!DelegateToPatternMethod(context, WellKnown::SymbolMatch, false, out))
            CallThroughNewRegExp(context, WellKnown::SymbolMatch, nullptr, out);
    }

    void StringPrototypeMatchAll(Value* out, CallContext* context)
    {
        RequireObjectCoercibleThis(*context, "matchAll");
        RequireGlobalRegExp(context->runtime, *context->Argument(0), "matchAll");
        if (!DelegateToPatternMethod(context, WellKnown::SymbolMatchAll, false, out))
            CallThroughNewRegExp(context, WellKnown::SymbolMatchAll, "g", out);
    }

    void StringPrototypeSearch(Value* out, CallContext* context)
    {
        RequireObjectCoercibleThis(*context, "search");
        if (!DelegateToPatternMethod(context, WellKnown::SymbolSearch, false, out))
            CallThroughNewRegExp(context, WellKnown::SymbolSearch, nullptr, out);
    }

    void StringPrototypeToUpperCase(Value* out, CallContext* context) { ConvertCase(context, true, out); }

    void StringPrototypeToLowerCase(Value* out, CallContext* context) { ConvertCase(context, false, out); }

    void StringPrototypeNormalize(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        StringRef s = CoercibleThisString(*context, "normalize");
        NormalizationForm form = NormalizationForm::NFC;
        const Value& formValue = *context->Argument(0);
        // undefined keeps NFC. Any other value is converted, so null becomes "null" and ends in
        // the RangeError.
        if (!formValue.IsUndefined())
        {
            StringRef name = ToString(runtime, formValue);
            if (name->EqualsUtf8(core::StringView("NFD")))
                form = NormalizationForm::NFD;
            else if (name->EqualsUtf8(core::StringView("NFKC")))
                form = NormalizationForm::NFKC;
            else if (name->EqualsUtf8(core::StringView("NFKD")))
                form = NormalizationForm::NFKD;
            else if (!name->EqualsUtf8(core::StringView("NFC")))
                runtime->ThrowRangeError(
                    core::StringView("The normalization form should be one of NFC, NFD, NFKC, NFKD."));
        }
        // Nothing below the first unit any form changes.
        const char16_t unchangedBelow =
            form == NormalizationForm::NFC || form == NormalizationForm::NFD ? char16_t(192) : char16_t(160);
        const char16_t* data = s->Data();
        const uint64_t length = s->Length();
        uint64_t i = 0;
        // Every unit has to be below the bound, not just the first few, since a later combining
        // mark can change the plain letter before it. "e" followed by U+0301 stops the scan at 1
        // and goes through Normalize.
        while (i < length && data[i] < unchangedBelow)
            ++i;
        if (i == length)
        {
            *out = Value(static_cast<StringRef&&>(s));
            return;
        }
        Utf16Builder text;
        Normalize(data, length, form, text);
        CheckPatternResultLength(runtime, text);
        // Text beyond the quick scan may already be in the requested form; s itself is then the
        // answer.
        if (text.Count() == length && __builtin_memcmp(text.Data(), data, length * sizeof(char16_t)) == 0)
            *out = Value(static_cast<StringRef&&>(s));
        else
            *out = Value(text.ToString());
    }

    void StringPrototypeLocaleCompare(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        StringRef s = CoercibleThisString(*context, "localeCompare");
        StringRef t = ToString(runtime, *context->Argument(0));
        const Value& locales = *context->Argument(1);
        const Value& options = *context->Argument(2);
        // Either argument is enough to build a collator for this call, which is where bad locales
        // or options are reported. Both strings have been converted by then, so their errors come
        // first.
        if (!locales.IsUndefined() || !options.IsUndefined())
        {
            CellRef collator = NewInitializedCollator(runtime, locales, options);
            *out = Value::Number(CompareStrings(*s, *t, collator.As<CollatorObject>()->options));
            return;
        }
        // Made once for the process, then only read.
        static const CollatorOptions defaultOptions = [] {
            CollatorOptions options;
            InitCollatorOptions(options);
            return options;
        }();
        *out = Value::Number(CompareStrings(*s, *t, defaultOptions));
    }

    void StringPrototypeIsWellFormed(Value* out, CallContext* context)
    {
        StringRef s = CoercibleThisString(*context, "isWellFormed");
        // A proper pair is visited twice, once for each half, and passes both times.
        for (uint64_t i = 0; i < s->Length(); ++i)
            if (IsLoneSurrogateAt(*s, i))
            {
                *out = Value::Boolean(false);
                return;
            }
        *out = Value::Boolean(true);
    }

    void StringPrototypeToWellFormed(Value* out, CallContext* context)
    {
        StringRef s = CoercibleThisString(*context, "toWellFormed");
        core::Array<char16_t> units;
        units.Reserve(s->Length());
        // Each test looks at the source, so a replacement just written cannot affect its
        // neighbour. One unit replaces one unit, and the length stays that of s.
        for (uint64_t i = 0; i < s->Length(); ++i)
            units.PushBack(IsLoneSurrogateAt(*s, i) ? char16_t(0xFFFD) : s->Data()[i]);
        *out = Value(PrimitiveString::New(units.Data(), units.Count()));
    }
}
