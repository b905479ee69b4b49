/*
 * Builds the functions and constants a realm's global object offers, from parseInt and isNaN to
 * the URI and escape functions. Each native entry converts its argument first, which can run
 * script or throw, and then works on the resulting text or number alone. The encoders walk their
 * text twice, once to count the result and once to write it, while the decoders write as they
 * read; all of them collect UTF-16 units in a GlobalTextBuffer, which refuses to outgrow the
 * longest string. SetUpGlobalFunctions puts the entries on the current realm's global object, so
 * that realm must already be in place.
 */
#include "core/Digits.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // The result text of the URI functions, escape and unescape: the
        // longest string is checked before anything is appended.
        class GlobalTextBuffer
        {
        public:
            explicit GlobalTextBuffer(Runtime* runtime) : m_runtime(runtime) {}

            // Throws a RangeError unless this many more units fit. The first comparison must come
            // first: it keeps the subtraction in the second from wrapping below zero, and no sum
            // is formed that could overflow.
            void Room(uint64_t units)
            {
                if (units > MaxStringLength || m_units.Count() > MaxStringLength - units)
                    m_runtime->ThrowRangeError(core::StringView("Invalid string length"));
            }
            // The exact length of the result, known before it is built: too
            // long is refused before any memory is taken.
            void ReserveExactly(uint64_t units)
            {
                Room(units);
                m_units.Reserve(units);
            }
            void Append(char16_t unit)
            {
                Room(1);
                m_units.PushBack(unit);
            }
            // The whole run is checked at once, so it is either added completely or not at all.
            void Append(const char16_t* units, uint64_t count)
            {
                Room(count);
                m_units.InsertRange(m_units.end(), units, units + count);
            }
            // A percent sign and two upper-case hexadecimal digits.
            void AppendPercentByte(uint32_t byte)
            {
                // Both digits are masked to 0 to 15, which keeps the index inside the table. The
                // byte 0xE2 gives the digits at 14 and 2, so %E2 is appended.
                static const char Hex[] = "0123456789ABCDEF";
                const char16_t escape[3] = {u'%', static_cast<char16_t>(Hex[(byte >> 4) & 0xF]),
                                            static_cast<char16_t>(Hex[byte & 0xF])};
                Append(escape, 3);
            }
            Value ToValue() const { return Value(PrimitiveString::New(m_units.Data(), m_units.Count())); }

        private:
            // Used only to throw when the text would become too long.
            Runtime* m_runtime;
            // The count stays at or below MaxStringLength, because each append passes through Room
            // first; Room's subtraction relies on that.
            core::Array<char16_t> m_units;
        };


        // ASCII letters and digits only: an accented letter is not alphanumeric here and gets
        // escaped. The URI encoders and escape share this test.
        bool IsUriAlphanumeric(char16_t unit) noexcept
        {
            return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
        }

        // The loop ends at the terminating zero without comparing it, so a NUL unit is not a mark
        // and is escaped as %00.
        bool IsUriMark(char16_t unit) noexcept
        {
            for (const char* p = "-_.!~*'()"; *p != 0; ++p)
                if (unit == static_cast<char16_t>(*p))
                    return true;
            return false;
        }

        // Takes 32 bits so that it serves both the units of EncodeUri and the decoded bytes of
        // DecodeUri. Besides the separators the set holds #, so encodeURI leaves a fragment mark
        // alone and decodeURI leaves %23 as it is.
        bool IsUriReserved(uint32_t unit) noexcept
        {
            for (const char* p = "#$&+,/:;=?@"; *p != 0; ++p)
                if (unit == static_cast<uint32_t>(*p))
                    return true;
            return false;
        }

        // Must not return: DecodeUri calls it on a path where its count, code point and minimum
        // have not been set.
        [[noreturn]] void ThrowUriMalformed(Runtime* runtime)
        {
            runtime->ThrowError(static_cast<uint8_t>(6), core::StringView("URI malformed"));
        }

        // The byte of a percent escape at k, or -1.
        int32_t ReadPercentByte(const char16_t* units, uint64_t length, uint64_t k) noexcept
        {
            // An escape takes the units k to k + 2, so one cut off by the end of the text gives -1
            // just as a wrong digit does. Callers may therefore pass a k at or past the end.
            if (k + 2 >= length || units[k] != u'%')
                return -1;
            const int32_t high = core::detail::HexDigitValue(units[k + 1]);
            const int32_t low = core::detail::HexDigitValue(units[k + 2]);
            if (high < 0 || low < 0)
                return -1;
            return high * 16 + low;
        }

        // Both passes of EncodeUri ask this same question; if they differed, the counted length
        // would no longer match what is written.
        bool IsUriUnescaped(char16_t unit, bool keepReserved) noexcept
        {
            return IsUriAlphanumeric(unit) || IsUriMark(unit) || (keepReserved && IsUriReserved(unit));
        }

        // Writes each code point as the percent escapes of its UTF-8 bytes, except for units that
        // may stand as they are. With keepReserved the separators of a whole URI also stay:
        // "a/b?c" is unchanged with it and becomes "a%2Fb%3Fc" without it.
        Value EncodeUri(Runtime* runtime, const Value& argument, bool keepReserved)
        {
            StringRef string = ToString(runtime, argument);
            const char16_t* units = string->Data();
            const uint64_t length = string->Length();
            // The first pass only counts: one unit for a kept character, three for each UTF-8 byte
            // otherwise. The euro sign, U+20AC, takes three bytes and so nine units.
            uint64_t resultLength = 0;
            for (uint64_t k = 0; k < length; ++k)
            {
                const char16_t unit = units[k];
                if (IsUriUnescaped(unit, keepReserved))
                    resultLength += 1;
                else if (unit < 0x80)
                    resultLength += 3;
                else if (unit < 0x800)
                    resultLength += 6;
                else if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < length && units[k + 1] >= 0xDC00 &&
                         units[k + 1] <= 0xDFFF)
                {
                    // A surrogate pair is one code point of four UTF-8 bytes, and its second half
                    // is skipped so that it is not counted again. An unpaired surrogate falls to
                    // the nine below, a count that is never filled because the second pass throws
                    // on it.
                    resultLength += 12;
                    ++k;
                }
                else
                    resultLength += 9;
            }
            GlobalTextBuffer out(runtime);
            // This comes before the second pass looks for unpaired surrogates, so text that is
            // both too long and malformed gives the RangeError.
            out.ReserveExactly(resultLength);
            for (uint64_t k = 0; k < length; ++k)
            {
                const char16_t unit = units[k];
                if (IsUriUnescaped(unit, keepReserved))
                {
                    out.Append(unit);
                    continue;
                }
                uint32_t codePoint = unit;
                // Pairs are consumed together further down, so a low surrogate met here has no
                // high one before it.
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    ThrowUriMalformed(runtime);
                if (unit >= 0xD800 && unit <= 0xDBFF)
                {
                    if (k + 1 >= length || units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF)
                        ThrowUriMalformed(runtime);
                    // Each half carries ten bits above 0x10000. For D83D DE00 that is 0x10000 +
                    // (0x3D << 10) + 0x200 = 0x1F600, written below as %F0%9F%98%80.
                    codePoint = 0x10000 + ((unit - 0xD800u) << 10) + (units[k + 1] - 0xDC00u);
                    ++k;
                }
                if (codePoint < 0x80)
                    out.AppendPercentByte(codePoint);
                else if (codePoint < 0x800)
                {
                    // In each multi-byte form the first byte announces the length and holds the
                    // top bits, and every following byte is 0x80 plus six more bits. U+00E9 gives
                    // 0xC3 and 0xA9, so %C3%A9.
                    out.AppendPercentByte(0xC0 | (codePoint >> 6));
                    out.AppendPercentByte(0x80 | (codePoint & 0x3F));
                }
                else if (codePoint < 0x10000)
                {
                    out.AppendPercentByte(0xE0 | (codePoint >> 12));
                    out.AppendPercentByte(0x80 | ((codePoint >> 6) & 0x3F));
                    out.AppendPercentByte(0x80 | (codePoint & 0x3F));
                }
                else
                {
                    out.AppendPercentByte(0xF0 | (codePoint >> 18));
                    out.AppendPercentByte(0x80 | ((codePoint >> 12) & 0x3F));
                    out.AppendPercentByte(0x80 | ((codePoint >> 6) & 0x3F));
                    out.AppendPercentByte(0x80 | (codePoint & 0x3F));
                }
            }
            return out.ToValue();
        }

        // Reverses EncodeUri and is strict about it: a percent sign that does not start a
        // well-formed UTF-8 sequence of escapes throws. With keepReserved an escape of a reserved
        // character stays an escape, so "%2f" remains "%2f" instead of turning into a separator;
        // without it the result is "/".
        Value DecodeUri(Runtime* runtime, const Value& argument, bool keepReserved)
        {
            StringRef string = ToString(runtime, argument);
            const char16_t* units = string->Data();
            const uint64_t length = string->Length();
            // Nothing is reserved here, since the result's length is not known until the escapes
            // are read; each append checks the limit itself.
            GlobalTextBuffer out(runtime);
            for (uint64_t k = 0; k < length; ++k)
            {
                if (units[k] != u'%')
                {
                    out.Append(units[k]);
                    continue;
                }
                const int32_t lead = ReadPercentByte(units, length, k);
                if (lead < 0)
                    ThrowUriMalformed(runtime);
                if (lead < 0x80)
                {
                    if (keepReserved && IsUriReserved(static_cast<uint32_t>(lead)))
                        out.Append(units + k, 3);  // the escape as written, case kept
                    else
                        out.Append(static_cast<char16_t>(lead));
                    // Leaves k on the escape's last digit; the loop's own increment then moves to
                    // the next character.
                    k += 2;
                    continue;
                }
                // The total number of bytes in the sequence, the bits gathered so far, and the
                // smallest code point that needs that many bytes.
                int32_t count;
                uint32_t codePoint;
                uint32_t minimum;
                // The lead byte's high bits choose the length. Bytes 0x80 to 0xBF, which can only
                // continue a sequence, and 0xF8 to 0xFF match none of the three patterns and are
                // malformed.
                if ((lead & 0xE0) == 0xC0)
                {
                    count = 2;
                    codePoint = lead & 0x1F;
                    minimum = 0x80;
                }
                else if ((lead & 0xF0) == 0xE0)
                {
                    count = 3;
                    codePoint = lead & 0x0F;
                    minimum = 0x800;
                }
                else if ((lead & 0xF8) == 0xF0)
                {
                    count = 4;
                    codePoint = lead & 0x07;
                    minimum = 0x10000;
                }
                else
                    ThrowUriMalformed(runtime);
                k += 2;
                for (int32_t i = 1; i < count; ++i)
                {
                    // k rests on the last digit of the previous escape, so the next one must begin
                    // right after it. A plain character there, or the end of the text, gives -1
                    // and throws.
                    const int32_t next = ReadPercentByte(units, length, k + 1);
                    if (next < 0 || (next & 0xC0) != 0x80)
                        ThrowUriMalformed(runtime);
                    // Each continuation byte adds six bits. For %E2%82%AC the value goes from 0x2
                    // to 0x82 to 0x20AC, the euro sign.
                    codePoint = (codePoint << 6) | static_cast<uint32_t>(next & 0x3F);
                    k += 3;
                }
                // Refuses overlong forms, encoded surrogates and values past the last code point.
                // %C0%80, for example, decodes to 0, which is below the two-byte minimum of 0x80.
                if (codePoint < minimum || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
                    ThrowUriMalformed(runtime);
                if (codePoint < 0x10000)
                    out.Append(static_cast<char16_t>(codePoint));
                else
                {
                    // Splits the twenty bits above 0x10000 into two halves: 0x1F600 leaves 0xF600,
                    // whose upper part 0x3D gives D83D and whose lower part 0x200 gives DE00.
                    const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)),
                                              static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF))};
                    out.Append(pair, 2);
                }
            }
            return out.ToValue();
        }

        void GlobalEval(Value* out, CallContext* context)
        {
            const Value* x = context->Argument(0);
            // A value that is not a string is the result itself; it is neither converted to text
            // nor evaluated.
            if (!x->IsString())
            {
                *out = *x;
                return;
            }
            // The script runner evaluates the text; without one there is
            // nothing that can.
            ScriptRunner* runner = context->runtime->GetScriptRunner();
            // A runner that answers false is treated like a missing one: both end in the same
            // error.
            if (runner == nullptr || !runner->IndirectEval(*out, *x))
                context->runtime->ThrowError(static_cast<uint8_t>(1),
                                             core::StringView("eval of source text is not supported"));
        }

        void GlobalParseInt(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef text = ToString(runtime, *context->Argument(0));
            // The text is converted before the radix, an order script can observe because either
            // conversion may call its methods. An undefined radix becomes NaN and then 0.
            const uint32_t radix = static_cast<uint32_t>(ToUint32(ToNumber(runtime, *context->Argument(1))));
            // Radixes above 36 (up to 2^32 - 1) are as invalid as 1.
            const int32_t usable = radix > 36 ? 1 : static_cast<int32_t>(radix);
            *out = Value::Number(ParseInt(text->Data(), text->Length(), usable));
        }

        void GlobalParseFloat(Value* out, CallContext* context)
        {
            StringRef text = ToString(context->runtime, *context->Argument(0));
            *out = Value::Number(ParseFloat(text->Data(), text->Length()));
        }

        // The conversion of the fast entries: false for values whose
        // conversion could run script or throw.
        bool GlobalQuietNumber(const Value* arguments, uint64_t count, double& out) noexcept
        {
            // A missing argument counts as undefined, which converts to NaN, so isNaN() is true
            // and isFinite() is false.
            if (count == 0)
            {
                out = NAN;
                return true;
            }
            return ToNumberPrimitive(arguments[0], out);
        }

        void GlobalIsNaN(Value* out, CallContext* context)
        {
            *out = Value::Boolean(std::isnan(ToNumber(context->runtime, *context->Argument(0))));
        }
        bool GlobalIsNaNFast(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            double x;
            // On false the result is left unwritten; such an argument needs GlobalIsNaN, where
            // conversion may run script.
            if (!GlobalQuietNumber(arguments, count, x))
                return false;
            out = Value::Boolean(std::isnan(x));
            return true;
        }
        void GlobalIsFinite(Value* out, CallContext* context)
        {
            *out = Value::Boolean(std::isfinite(ToNumber(context->runtime, *context->Argument(0))));
        }
        bool GlobalIsFiniteFast(Runtime*, const Value&, const Value* arguments, uint64_t count, Value& out)
        {
            double x;
            if (!GlobalQuietNumber(arguments, count, x))
                return false;
            out = Value::Boolean(std::isfinite(x));
            return true;
        }

        void GlobalEncodeUri(Value* out, CallContext* context)
        {
            *out = EncodeUri(context->runtime, *context->Argument(0), true);
        }
        void GlobalEncodeUriComponent(Value* out, CallContext* context)
        {
            *out = EncodeUri(context->runtime, *context->Argument(0), false);
        }
        void GlobalDecodeUri(Value* out, CallContext* context)
        {
            *out = DecodeUri(context->runtime, *context->Argument(0), true);
        }
        void GlobalDecodeUriComponent(Value* out, CallContext* context)
        {
            *out = DecodeUri(context->runtime, *context->Argument(0), false);
        }

        // Differs from the URI sets: @, + and / stay plain, while ~, !, the apostrophe and
        // parentheses are escaped. So escape turns "~" into "%7E" where encodeURI keeps it.
        bool IsEscapePlain(char16_t unit) noexcept
        {
            bool plain = IsUriAlphanumeric(unit);
            for (const char* p = "@*_+-./"; *p != 0 && !plain; ++p)
                plain = unit == static_cast<char16_t>(*p);
            return plain;
        }

        // Works on single UTF-16 units instead of code points, so an unpaired surrogate is no
        // error. U+00E9 becomes %E9 and U+20AC becomes %u20AC; a surrogate pair becomes two %u
        // escapes.
        void GlobalEscape(Value* out, CallContext* context)
        {
            static const char Hex[] = "0123456789ABCDEF";
            Runtime* runtime = context->runtime;
            StringRef string = ToString(runtime, *context->Argument(0));
            uint64_t resultLength = 0;
            for (uint64_t k = 0; k < string->Length(); ++k)
            {
                const char16_t unit = string->Data()[k];
                // These lengths must agree with the three branches of the writing loop below.
                resultLength += IsEscapePlain(unit) ? 1 : unit < 256 ? 3 : 6;
            }
            GlobalTextBuffer text(runtime);
            text.ReserveExactly(resultLength);
            for (uint64_t k = 0; k < string->Length(); ++k)
            {
                const char16_t unit = string->Data()[k];
                if (IsEscapePlain(unit))
                    text.Append(unit);
                else if (unit < 256)
                    text.AppendPercentByte(unit);
                else
                {
                    const char16_t escape[6] = {u'%', u'u', static_cast<char16_t>(Hex[unit >> 12]),
                                                static_cast<char16_t>(Hex[(unit >> 8) & 0xF]),
                                                static_cast<char16_t>(Hex[(unit >> 4) & 0xF]),
                                                static_cast<char16_t>(Hex[unit & 0xF])};
                    text.Append(escape, 6);
                }
            }
            *out = text.ToValue();
        }

        // Never reports malformed text: it tries the six-unit form, then the three-unit form, and
        // otherwise copies the percent sign as an ordinary character. "%u20AC" gives the euro
        // sign, "%E9" gives U+00E9, and "%uZZZZ" comes back unchanged.
        void GlobalUnescape(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef string = ToString(runtime, *context->Argument(0));
            const char16_t* units = string->Data();
            const uint64_t length = string->Length();
            GlobalTextBuffer text(runtime);
            for (uint64_t k = 0; k < length; ++k)
            {
                if (units[k] == u'%')
                {
                    // The long form occupies k to k + 5, so the last of those must still lie
                    // inside the text.
                    if (k + 5 < length && units[k + 1] == u'u')
                    {
                        int32_t value = 0;
                        bool valid = true;
                        for (uint64_t i = k + 2; i < k + 6; ++i)
                        {
                            const int32_t digit = core::detail::HexDigitValue(units[i]);
                            // One wrong digit turns valid off for good, and value is used only
                            // while it is on.
                            valid = valid && digit >= 0;
                            value = value * 16 + digit;
                        }
                        if (valid)
                        {
                            text.Append(static_cast<char16_t>(value));
                            k += 5;
                            continue;
                        }
                    }
                    const int32_t byte = ReadPercentByte(units, length, k);
                    if (byte >= 0)
                    {
                        text.Append(static_cast<char16_t>(byte));
                        k += 2;
                        continue;
                    }
                }
                text.Append(units[k]);
            }
            *out = text.ToValue();
        }
    }

    void Runtime::SetUpGlobalFunctions()
    {
        Realm* realm = CurrentRealm();
        Object* global = realm->GlobalObject();
        // Without the enumerable attribute, so that a for-in loop over the global object does not
        // list globalThis.
        constexpr uint8_t Method = PropertyAttribute::Writable | PropertyAttribute::Configurable;
        global->DefineDataProperty(core::StringView("globalThis"), Value::FromCell(global), Method);
        // No attributes at all: script can neither overwrite, delete nor reconfigure these three
        // constants.
        global->DefineDataProperty(core::StringView("undefined"), Value(), 0);
        global->DefineDataProperty(core::StringView("NaN"), Value::Number(NAN), 0);
        global->DefineDataProperty(core::StringView("Infinity"), Value::Number(INFINITY), 0);
        // Made at once, unlike the functions below, because the function object itself has to go
        // into the realm's slot.
        CellRef eval = DefineNativeMethod(global, core::StringView("eval"), GlobalEval, 1, nullptr);
        realm->SetIntrinsic(IntrinsicSlot::Eval, eval.As<Object>());
        DefineNativeMethodOnDemand(global, core::StringView("parseInt"), GlobalParseInt, 2, nullptr);
        DefineNativeMethodOnDemand(global, core::StringView("parseFloat"), GlobalParseFloat, 1, nullptr);
        // The last argument is the quick variant, which handles only arguments whose conversion
        // cannot run script.
        DefineNativeMethodOnDemand(global, core::StringView("isNaN"), GlobalIsNaN, 1, nullptr, GlobalIsNaNFast);
        DefineNativeMethodOnDemand(global, core::StringView("isFinite"), GlobalIsFinite, 1, nullptr, GlobalIsFiniteFast);
        DefineNativeMethodOnDemand(global, core::StringView("encodeURI"), GlobalEncodeUri, 1, nullptr);
        DefineNativeMethodOnDemand(global, core::StringView("encodeURIComponent"), GlobalEncodeUriComponent, 1, nullptr);
        DefineNativeMethodOnDemand(global, core::StringView("decodeURI"), GlobalDecodeUri, 1, nullptr);
        DefineNativeMethodOnDemand(global, core::StringView("decodeURIComponent"), GlobalDecodeUriComponent, 1, nullptr);
        DefineNativeMethodOnDemand(global, core::StringView("escape"), GlobalEscape, 1, nullptr);
        DefineNativeMethodOnDemand(global, core::StringView("unescape"), GlobalUnescape, 1, nullptr);
    }
}
