/*
 * Expands brace patterns such as "{0}", "{1w8p0}" or "{2.3}" into UTF-8 or UTF-16 text. A walk
 * copies the literal text in runs and passes placeholders to one state machine, shared by both
 * encodings, which fills a FormatSpec and calls the emit function of the FormatCall with the
 * argument's index. The writers further down turn one value and its specification into characters
 * and padding. UTF-8 output is collected in a FormatSink and reaches the string on a flush, so
 * code that touches that string directly must flush first; UTF-16 output is appended to its string
 * at once. An error is raised where it is met, with the text before it already in the caller's
 * string.
 */
#include "core/Format.h"

#include "core/Digits.h"
#include "core/Exception.h"
#include "core/NumberText.h"

#include <charconv>
#include <cstdlib>

#include <emmintrin.h>

namespace core
{
    namespace detail
    {
        namespace
        {
            constexpr char LowerHexDigits[] = "0123456789abcdef";
            constexpr char UpperHexDigits[] = "0123456789ABCDEF";

            // One comparison checks both ends of the range, because the unsigned subtraction wraps
            // for anything below '0': '7' gives 7 and passes, '/' gives 4294967295 and fails.
            inline bool IsDigit(uint32_t c) noexcept
            {
                return c - '0' < 10;
            }

            // ---- Appending ---------------------------------------------------

            inline void AppendAscii(WideString& out, const char* text, uint64_t count)
            {
                // Widens the text through a stack buffer, 64 units a round, so no temporary string
                // is built: 150 characters go out as 64, 64 and 22.
                wchar_t units[64];
                while (count != 0)
                {
                    const uint64_t n = count < 64 ? count : 64;
                    // The step through unsigned char keeps a byte of 0x80 or more from being
                    // sign-extended when it becomes a 16-bit unit.
                    for (uint64_t i = 0; i < n; ++i)
                        units[i] = static_cast<unsigned char>(text[i]);
                    out.Append(units, n);
                    text += n;
                    count -= n;
                }
            }

            // count copies of a code point. Nothing is checked or written for
            // a count of 0; above U+10FFFF raises core::InvalidArgument before
            // anything is written.
            void WriteRepeated(FormatSink& sink, uint32_t codePoint, uint64_t count)
            {
                if (count == 0)
                    return;
                char unit[4];
                const uint32_t unitLength = Utf8::Encode(codePoint, unit);
                if (count * unitLength > FormatSink::Size)
                {
                    // Long padding: grow the output once for all of it.
                    TString<UTF8>& out = sink.Out();
                    // The product cannot wrap: the counts come from 32-bit widths, precisions and
                    // digit counts, and a code point takes at most 4 bytes. The sum with the
                    // present length could, so the test below subtracts from the limit instead of
                    // adding.
                    const uint64_t total = count * unitLength;
                    if (total > UINT64_MAX - 1 - out.Length())
                        ThrowOutOfMemory();
                    out.Reserve(out.Length() + total);
                }
                while (count != 0)
                {
                    // The division rounds down to whole code points, so a multi-byte pad is never
                    // cut between two claims and no claim is larger than the sink's buffer. In a
                    // buffer of 256 bytes a 3-byte pad would go 85 times, using 255 bytes.
                    const uint64_t fit = FormatSink::Size / unitLength;
                    const uint64_t n = count < fit ? count : fit;
                    char* p = sink.Claim(n * unitLength);
                    if (unitLength == 1)
                    {
                        // memset repeats a single byte, so it serves ASCII pads only; longer
                        // encodings are copied one code point at a time.
                        __builtin_memset(p, unit[0], n);
                        p += n;
                    }
                    else
                        for (uint64_t i = 0; i < n; ++i, p += unitLength)
                            __builtin_memcpy(p, unit, unitLength);
                    sink.Commit(p);
                    count -= n;
                }
            }

            // The same in UTF-16; above U+10FFFF raises the plain core::Exception.
            void AppendRepeated(WideString& out, uint32_t codePoint, uint64_t count)
            {
                if (count == 0)
                    return;
                if (codePoint > Utf8::MaxCodePoint)
                    throw Exception();
                wchar_t unit[2] = {0, 0};
                uint32_t unitLength = 1;
                if (codePoint < 0x10000)
                    unit[0] = static_cast<wchar_t>(codePoint);
                else
                {
                    // Splits the code point into a surrogate pair. For U+1F600 the offset is
                    // 0xF600: its upper bits give 0x3D and the unit 0xD83D, its low ten bits give
                    // 0x200 and the unit 0xDE00. The low half can be masked from the code point
                    // itself, since 0x10000 has no bits there.
                    unit[0] = static_cast<wchar_t>(0xD800 | ((codePoint - 0x10000) >> 10));
                    unit[1] = static_cast<wchar_t>(0xDC00 | (codePoint & 0x3FF));
                    unitLength = 2;
                }
                const uint64_t total = count * unitLength;
                // The limit is half the 64-bit range because a unit takes two bytes, so the size
                // in bytes has to fit as well.
                if (total > UINT64_MAX / 2 - 1 - out.Length())
                    ThrowOutOfMemory();
                out.Reserve(out.Length() + total);
                // A block of ready copies, so that long padding takes one append per 64 units. 64
                // is even, so the block is filled with whole surrogate pairs; for short padding it
                // stops at total units.
                wchar_t chunk[64];
                uint32_t chunkLength = 0;
                while (chunkLength + unitLength <= 64 && chunkLength < total)
                {
                    chunk[chunkLength] = unit[0];
                    if (unitLength == 2)
                        chunk[chunkLength + 1] = unit[1];
                    chunkLength += unitLength;
                }
                uint64_t left = total;
                while (left != 0)
                {
                    // left and chunkLength are both multiples of unitLength, so the last, shorter
                    // piece ends on a whole pair too. With 150 spaces the appends are 64, 64 and
                    // 22 units.
                    const uint64_t n = left < chunkLength ? left : chunkLength;
                    out.Append(chunk, n);
                    left -= n;
                }
            }

            inline void WriteCodePoint(FormatSink& sink, uint32_t codePoint)
            {
                // Room for the longest encoding is claimed before the length is known; Commit then
                // keeps only what was written, for example 2 bytes for U+00E9.
                char* p = sink.Claim(4);
                // Encode raises before it writes anything.
                sink.Commit(p + Utf8::Encode(codePoint, p));
            }

            // ---- Integers --------------------------------------------------

            template <typename U>
            inline char* WriteHex(char* end, U value, const char* digits) noexcept
            {
                // Writes backwards from end and returns the address of the first digit. 0x1F
                // stores 'f', then '1', and returns end - 2. Leading zeros are not written here;
                // they come from the padding.
                char* p = end;
                // The test stands at the bottom so that the value 0 still gives one digit.
                do
                {
                    *--p = digits[value & 0xF];
                    value >>= 4;
                } while (value != 0);
                return p;
            }

            // The text of an integer under a specification other than "c":
            // its characters and the padding that goes before them.
            struct IntegerText
            {
                // Filled from the back, with text marking the first character. The longest
                // contents are 20 characters (an unsigned 64-bit decimal, or a signed one with its
                // sign), so 24 are enough. Because text points into this same object, a copy of
                // the struct would still refer to the buffer of the original.
                char buffer[24];
                char* text;
                // The code point put before the text and how often; padCount is 0 when the text
                // already reaches the width asked for.
                uint32_t pad;
                uint64_t padCount;

                char* End() noexcept { return buffer + sizeof buffer; }
                uint64_t Length() noexcept { return static_cast<uint64_t>(End() - text); }
            };

            // bits holds the number (sign-extended for signed kinds); hexDigits
            // is the type's full hexadecimal width.
            template <bool Signed, typename U>
            inline void MakeIntegerText(IntegerText& t, const FormatSpec& spec, U bits, uint32_t hexDigits)
            {
                // A kind other than the two hexadecimal ones falls through to decimal. "c" must
                // have been dealt with by the caller, or the number would be printed in decimal.
                if (spec.kind == FormatSpec::LowerHex || spec.kind == FormatSpec::UpperHex)
                {
                    if constexpr (Signed)
                    {
                        // Hexadecimal letters on a signed argument are an error
                        // in the calling code's pattern literal.
                        std::abort();
                    }
                    else
                    {
                        t.text = WriteHex(t.End(), bits, spec.kind == FormatSpec::LowerHex ? LowerHexDigits : UpperHexDigits);
                        // A given width takes the place of the type's full width and never cuts
                        // digits. The 32-bit value 255 gives "000000ff" by default, "00ff" with
                        // "w4" and "ff" with "w1".
                        const uint64_t minimum = spec.width.HasValue() ? spec.width.Value() : hexDigits;
                        t.pad = spec.pad.HasValue() ? spec.pad.Value() : '0';
                        t.padCount = minimum > t.Length() ? minimum - t.Length() : 0;
                        return;
                    }
                }
                if constexpr (Signed)
                {
                    using S = std::make_signed_t<U>;
                    // The sign is read from the top bit of U, so a signed argument must arrive in
                    // an unsigned type of its own width. The int32 value -5 arrives as 0xFFFFFFFB,
                    // and 0 - bits gives back the magnitude 5.
                    const bool negative = static_cast<S>(bits) < 0;
                    // The magnitude in unsigned arithmetic: the most negative
                    // value needs no overflow.
                    t.text = WriteDecimalBefore(t.End(), negative ? static_cast<U>(0 - bits) : bits);
                    // The sign goes into the buffer directly before the digits and counts towards
                    // the width. Zero is not negative, so it gets a '+' when one is asked for.
                    // Unsigned arguments take no sign at all.
                    if (negative)
                        *--t.text = '-';
                    else if (spec.sign)
                        *--t.text = '+';
                }
                else
                    t.text = WriteDecimalBefore(t.End(), bits);
                // Decimal text is padded with spaces and only when a width is given. The padding
                // stands before the sign as well: -5 with "w4p0" gives "00-5".
                t.pad = spec.pad.HasValue() ? spec.pad.Value() : ' ';
                t.padCount = spec.width.HasValue() && spec.width.Value() > t.Length() ? spec.width.Value() - t.Length() : 0;
            }

            template <bool Signed, typename U>
            void WriteInteger(FormatSink& sink, const FormatSpec& spec, U bits, uint32_t hexDigits)
            {
                // Under "c" the width and the pad play no part.
                if (spec.kind == FormatSpec::CodePoint)
                {
                    // Only the low 32 bits are used. A negative int32 turns into a number far
                    // above U+10FFFF, which Encode refuses.
                    WriteCodePoint(sink, static_cast<uint32_t>(bits));
                    return;
                }
                IntegerText t;
                MakeIntegerText<Signed>(t, spec, bits, hexDigits);
                const uint64_t length = t.Length();
                if (t.padCount == 0)
                {
                    sink.Write(t.text, length);
                    return;
                }
                // The common case: padding and digits go into one claim. It needs a pad of a
                // single byte, since memset fills with bytes, and a total that fits the sink's
                // buffer. 42 with "w5" claims 5 bytes: three spaces, then "42".
                if (t.pad < 0x80 && t.padCount + length <= FormatSink::Size)
                {
                    char* p = sink.Claim(t.padCount + length);
                    __builtin_memset(p, static_cast<int>(t.pad), t.padCount);
                    __builtin_memcpy(p + t.padCount, t.text, length);
                    sink.Commit(p + t.padCount + length);
                    return;
                }
                // Pads outside ASCII and very long padding take the general path, which claims the
                // buffer as often as needed.
                WriteRepeated(sink, t.pad, t.padCount);
                sink.Write(t.text, length);
            }

            void AppendInteger(WideString& out, const FormatSpec& spec, uint32_t value)
            {
                if (spec.kind == FormatSpec::CodePoint)
                {
                    // Tested before anything is appended, and raised as the plain core::Exception;
                    // on the UTF-8 side the check is left to Utf8::Encode.
                    if (value > Utf8::MaxCodePoint)
                        throw Exception();
                    out.AppendCodePoint(value);
                    return;
                }
                IntegerText t;
                // The only integers that reach UTF-16 output through here are unsigned 32-bit
                // ones, hence the fixed 8 hexadecimal digits.
                MakeIntegerText<false>(t, spec, value, 8);
                AppendRepeated(out, t.pad, t.padCount);
                AppendAscii(out, t.text, t.Length());
            }

            // ---- Floating point ---------------------------------------------

            // The longest "%.*f" text of a finite double: a sign, 309 integer
            // digits, the point and the 1074 decimals that a double can hold
            // at most. Decimals beyond those are all zeros.
            constexpr uint32_t ExactDecimals = 1074;
            // The parts above add up to 1 + 309 + 1 + 1074 = 1385 characters. If ExactDecimals is
            // ever raised, this size has to follow.
            constexpr uint32_t FixedBufferSize = 1408;

            // printf's "%.*f" ("%+.*f" with plus) of the value, exactly.
            void WriteFixed(FormatSink& sink, double value, uint32_t precision, bool plus)
            {
                char buffer[FixedBufferSize];
                char* p = buffer;
                uint64_t bits;
                __builtin_memcpy(&bits, &value, sizeof bits);
                // Taken from the sign bit and not from a comparison with 0, so -0.0 counts as
                // negative and never gets a '+'.
                const bool negative = (bits >> 63) != 0;
                // All exponent bits set means infinity or NaN, and a non-zero fraction means NaN.
                // The precision is ignored for both: negative infinity is "-inf" under any
                // specification.
                if ((bits & 0x7FF0000000000000u) == 0x7FF0000000000000u)
                {
                    if (negative)
                        *p++ = '-';
                    else if (plus)
                        *p++ = '+';
                    __builtin_memcpy(p, (bits & 0x000FFFFFFFFFFFFFu) != 0 ? "nan" : "inf", 3);
                    sink.Write(buffer, static_cast<uint64_t>(p + 3 - buffer));
                    return;
                }
                // std::to_chars writes a '-' itself but never a '+', so only the plus is added by
                // hand.
                if (plus && !negative)
                    *p++ = '+';
                // Precision 1100 asks std::to_chars for 1074 decimals and leaves 26 zeros to
                // WriteRepeated. The cap also keeps the later conversion to int in range, whatever
                // the pattern asked for.
                const uint32_t exact = precision < ExactDecimals ? precision : ExactDecimals;
                // The buffer holds the longest possible result, which is why the returned error
                // code is not looked at.
                const std::to_chars_result result =
                    std::to_chars(p, buffer + sizeof buffer, value, std::chars_format::fixed, static_cast<int>(exact));
                sink.Write(buffer, static_cast<uint64_t>(result.ptr - buffer));
                if (precision > exact)
                    WriteRepeated(sink, '0', precision - exact);
            }

            // ---- Strings ----------------------------------------------------

            void WriteString(FormatSink& sink, const FormatSpec& spec, TStringView<UTF8> text)
            {
                // Strings are written first and padded afterwards, the reverse of integers, so
                // text lines up on the left and numbers on the right.
                const TString<UTF8>& target = sink.Pending();
                const char* own = target.Data();
                if (text.Begin() >= own && text.Begin() <= own + target.Length() && !text.IsEmpty())
                {
                    // Text of the output itself, read as it stands after
                    // everything before it; found again after the flush,
                    // which may move the output's storage.
                    const uint64_t offset = static_cast<uint64_t>(text.Begin() - own);
                    TString<UTF8>& out = sink.Out();
                    out.AppendView(TStringView<UTF8>(out.Data() + offset, out.Data() + offset + text.Length()));
                }
                else
                    sink.Write(text.Begin(), text.Length());
                if (spec.width.HasValue())
                {
                    const uint64_t codePoints = text.CodePointCount();
                    const uint32_t width = spec.width.Value();
                    if (codePoints < width)
                        WriteRepeated(sink, spec.pad.HasValue() ? spec.pad.Value() : ' ', width - codePoints);
                }
            }

            void PadWide(WideString& out, const FormatSpec& spec, uint64_t codePoints)
            {
                // The width is a minimum counted in code points, not in units, and longer text is
                // not cut: 2 code points with "w5" get 3 pads after them. Callers must have made
                // sure that a width is present.
                const uint32_t width = spec.width.Value();
                if (codePoints < width)
                    AppendRepeated(out, spec.pad.HasValue() ? spec.pad.Value() : ' ', width - codePoints);
            }

            void AppendString(WideString& out, const FormatSpec& spec, TStringView<UTF8> text)
            {
                // Without a width no count is needed, so the text is not scanned an extra time.
                if (!spec.width.HasValue())
                {
                    out.AppendUtf8(text);
                    return;
                }
                const uint64_t codePoints = text.CodePointCount();
                out.AppendUtf8(text);
                PadWide(out, spec, codePoints);
            }

            // Runs a writer on a sink of its own over out; what it collected
            // reaches out even when it fails half-way.
            template <typename F>
            void WithSink(TString<UTF8>& out, F write)
            {
                FormatSink sink(out);
                try
                {
                    write(sink);
                }
                catch (...)
                {
                    sink.Flush();
                    throw;
                }
                // Stands outside the try block, so that a failure of this flush is not answered
                // with a second one.
                sink.Flush();
            }

            // ---- The walk ---------------------------------------------------

            // Code points of a UTF-8 pattern, malformed sequences as U+FFFD.
            struct Utf8Reader
            {
                // Moves forward only. After the placeholder the walk goes on from this position,
                // so it must end exactly behind the "}".
                const char* cursor;
                const char* end;

                bool AtEnd() const noexcept { return cursor == end; }
                // Must not be called at the end: the byte is read before any test. Placeholder
                // asks AtEnd first each time.
                uint32_t Next() noexcept
                {
                    const unsigned char c = static_cast<unsigned char>(*cursor);
                    if (c < 0x80)
                    {
                        ++cursor;
                        return c;
                    }
                    return Utf8::NextBounded(cursor, end);
                }
            };

            // The wrapping subtraction of IsDigit again: 0xD800 to 0xDBFF become 0 to 0x3FF, and
            // everything else is larger.
            inline bool IsHighSurrogate(uint32_t unit) noexcept
            {
                return unit - 0xD800 < 0x400;
            }
            inline bool IsLowSurrogate(uint32_t unit) noexcept
            {
                return unit - 0xDC00 < 0x400;
            }

            // Code points of a UTF-16 pattern: pairs joined, lone surrogates as U+FFFD.
            struct Utf16Reader
            {
                // Gives Placeholder the same interface as Utf8Reader, so that the state machine
                // sees code points in both encodings and a pad outside the BMP arrives whole.
                const wchar_t* cursor;
                const wchar_t* end;

                bool AtEnd() const noexcept { return cursor == end; }
                uint32_t Next() noexcept
                {
                    const uint32_t unit = static_cast<uint16_t>(*cursor++);
                    // True for everything outside 0xD800 to 0xDFFF, which covers nearly all text
                    // with one comparison.
                    if (unit - 0xD800 >= 0x800)
                        return unit;
                    // A high half is joined only when a low half follows. If not, only the high
                    // half is used up and the unit after it is read on its own next time, so a "}"
                    // behind a lone surrogate is still seen.
                    if (IsHighSurrogate(unit) && cursor != end && IsLowSurrogate(static_cast<uint16_t>(*cursor)))
                    {
                        const uint32_t low = static_cast<uint16_t>(*cursor++);
                        // For 0xD83D 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    return Utf8::ReplacementCharacter;
                }
            };

            // Two overloads under one name let the Placeholder template pad either kind of output
            // without knowing which one it has.
            inline void WritePadding(FormatSink& sink, uint32_t pad, uint64_t count)
            {
                WriteRepeated(sink, pad, count);
            }
            inline void WritePadding(WideString& out, uint32_t pad, uint64_t count)
            {
                AppendRepeated(out, pad, count);
            }

            // Fetches the width or precision written as "@n". The index is checked here: "{0w@2}"
            // with two arguments raises core::InvalidArgument. An empty list raises here as well,
            // although a plain "{0}" then writes nothing.
            template <typename Out>
            uint32_t IntegerValueOf(uint32_t n, const FormatCall<Out>& call)
            {
                if (n >= call.count)
                    throw InvalidArgument();
                return call.integerAt(n, call.values);
            }

            // Reads one placeholder after its "{" (which is not followed by a
            // second "{") up to and including its "}", and writes it.
            template <typename Out, typename Reader>
            void Placeholder(typename FormatCall<Out>::Target& out, Reader& reader, const FormatCall<Out>& call)
            {
                // Letters is the hub: option letters lead out of it and finished options lead
                // back. The After states wait for the first character of something, while Index,
                // Width, Precision and the two Argument states take further digits until another
                // character ends the number.
                enum State
                {
                    AfterOpen = 1,
                    Index = 3,
                    Letters = 4,
                    AfterW = 5,
                    Width = 6,
                    AfterWAt = 7,
                    WidthArgument = 8,
                    AfterP = 9,
                    AfterPoint = 10,
                    Precision = 11,
                    AfterPointAt = 12,
                    PrecisionArgument = 13,
                };

                FormatSpec spec;
                // Stays false for a placeholder that starts with '-', which uses no argument and
                // can only write padding.
                bool hasIndex = false;
                uint32_t index = 0;
                // Collects the digits after an '@', apart from index, so that "{0w@1.@2}" can name
                // three different arguments.
                uint32_t argument = 0;
                State state = AfterOpen;
                for (;;)
                {
                    // The "}" is the only regular way out of the loop, so a pattern that ends
                    // earlier is malformed.
                    if (reader.AtEnd())
                        throw InvalidFormatString();
                    const uint32_t c = reader.Next();
                    bool again;
                    do
                    {
                        // A number ends only when a character that is no digit arrives, and that
                        // character still has to be handled. Setting again runs it through the
                        // switch once more in the state Letters. In "{0w12}" the 'w' ends the
                        // index and is repeated as a letter; the "}" ends the width 12 and is
                        // repeated to finish the placeholder.
                        again = false;
                        switch (state)
                        {
                        // A digit or '-' must come first, so "{}" and "{x}" are malformed. "{-w5}"
                        // writes five spaces.
                        case AfterOpen:
                            if (IsDigit(c))
                            {
                                hasIndex = true;
                                index = c - '0';
                                state = Index;
                            }
                            else if (c == '-')
                                state = Letters;
                            else
                                throw InvalidFormatString();
                            break;
                        case Index:
                            if (IsDigit(c))
                                index = index * 10 + (c - '0');
                            else
                            {
                                state = Letters;
                                again = true;
                            }
                            break;
                        case Letters:
                            // The options need no separator and no fixed order, and when one is
                            // repeated the last one counts: "{0xX}" gives upper-case digits.
                            switch (c)
                            {
                            case '+':
                                spec.sign = true;
                                break;
                            case 'x':
                                spec.kind = FormatSpec::LowerHex;
                                break;
                            case 'X':
                                spec.kind = FormatSpec::UpperHex;
                                break;
                            case 'c':
                                spec.kind = FormatSpec::CodePoint;
                                break;
                            case 'p':
                                state = AfterP;
                                break;
                            case 'w':
                                state = AfterW;
                                break;
                            case '.':
                                state = AfterPoint;
                                break;
                            case '}':
                                // The specification is complete only here, so nothing is written
                                // before the "}" is reached. Without an index a width becomes
                                // plain padding: "{-w3p.}" writes three dots and "{-}" writes
                                // nothing.
                                if (hasIndex)
                                {
                                    // An empty list writes nothing, padding included.
                                    if (call.count != 0)
                                        call.emit(out, spec, index, call.values);
                                }
                                else if (spec.width.HasValue())
                                    WritePadding(out, spec.pad.HasValue() ? spec.pad.Value() : ' ', spec.width.Value());
                                return;
                            default:
                                throw InvalidFormatString();
                            }
                            break;
                        case AfterW:
                            if (IsDigit(c))
                            {
                                // The first digit replaces an earlier width; the state Width then
                                // extends it, so "w12" goes through 1 to 12.
                                spec.width.Assign(c - '0');
                                state = Width;
                            }
                            else if (c == '@')
                                state = AfterWAt;
                            else
                                throw InvalidFormatString();
                            break;
                        case Width:
                            if (IsDigit(c))
                                spec.width.Value() = spec.width.Value() * 10 + (c - '0');
                            else
                            {
                                state = Letters;
                                again = true;
                            }
                            break;
                        case AfterWAt:
                            if (!IsDigit(c))
                                throw InvalidFormatString();
                            argument = c - '0';
                            state = WidthArgument;
                            break;
                        case WidthArgument:
                            if (IsDigit(c))
                                argument = argument * 10 + (c - '0');
                            else
                            {
                                // The argument is looked up when its digits end, before the value
                                // itself is written. With argument 1 equal to 6, "{0w@1}" acts
                                // like "{0w6}".
                                spec.width.Assign(IntegerValueOf(argument, call));
                                state = Letters;
                                again = true;
                            }
                            break;
                        case AfterP:
                            // Exactly one code point is taken, whatever it is, even a digit or a
                            // "}": "{0p}w4}" pads to four with "}". In "{0p05}" the '0' is the pad
                            // and the '5' is then no valid letter, so it raises.
                            spec.pad.Assign(c);
                            state = Letters;
                            break;
                        case AfterPoint:
                            // A point must be followed by a digit or '@', so "{0.}" is malformed
                            // and does not mean precision 0.
                            if (IsDigit(c))
                            {
                                spec.precision.Assign(c - '0');
                                state = Precision;
                            }
                            else if (c == '@')
                                state = AfterPointAt;
                            else
                                throw InvalidFormatString();
                            break;
                        case Precision:
                            if (IsDigit(c))
                                spec.precision.Value() = spec.precision.Value() * 10 + (c - '0');
                            else
                            {
                                state = Letters;
                                again = true;
                            }
                            break;
                        case AfterPointAt:
                            if (!IsDigit(c))
                                throw InvalidFormatString();
                            argument = c - '0';
                            state = PrecisionArgument;
                            break;
                        case PrecisionArgument:
                            if (IsDigit(c))
                                argument = argument * 10 + (c - '0');
                            else
                            {
                                spec.precision.Assign(IntegerValueOf(argument, call));
                                state = Letters;
                                again = true;
                            }
                            break;
                        }
                    } while (again);
                }
            }
        }

        namespace
        {
            void Walk(FormatSink& sink, TStringView<UTF8> pattern, const FormatCall<TString<UTF8>>& call)
            {
                const char* p = pattern.Begin();
                const char* const end = pattern.End();
                // Literal text is copied in runs. Decoding and encoding again
                // gives back the same bytes for everything but malformed
                // sequences, which become U+FFFD; only those break a run.
                const char* run = p;
                // The bytes from run to p are literal text that has been examined but not yet
                // written. Every branch below that writes something else must write this run first
                // and then set run behind what it has handled.
                const __m128i openBrace = _mm_set1_epi8('{');
                const __m128i closeBrace = _mm_set1_epi8('}');
                for (;;)
                {
                    // Skip to the next brace or non-ASCII byte, 16 bytes at a time.
                    while (end - p >= 16)
                    {
                        // The load accepts any address, and the loop condition makes sure that 16
                        // bytes remain, so nothing past the pattern is read.
                        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                        const __m128i braces =
                            _mm_or_si128(_mm_cmpeq_epi8(bytes, openBrace), _mm_cmpeq_epi8(bytes, closeBrace));
                        // movemask collects the top bit of each byte. Matching braces have become
                        // 0xFF, and non-ASCII bytes have that bit set already, so a single mask
                        // finds both. The lowest set bit is the first such byte: mask 0x0048 moves
                        // p on by 3.
                        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(braces, bytes)));
                        if (mask != 0)
                        {
                            p += __builtin_ctz(mask);
                            break;
                        }
                        p += 16;
                    }
                    // Covers a rest shorter than 16 bytes. When the block above has found a stop,
                    // this loop ends at once.
                    while (p != end && static_cast<unsigned char>(*p) < 0x80 && *p != '{' && *p != '}')
                        ++p;
                    if (p == end)
                        break;
                    const unsigned char c = static_cast<unsigned char>(*p);
                    // Any ASCII byte that stops the scan is a brace, so c is '{' or '}' from here
                    // on.
                    if (c < 0x80)
                    {
                        // Written before the brace is judged, so that the literal text stands in
                        // front of the argument and is kept when the pattern turns out to be
                        // malformed.
                        sink.Write(run, static_cast<uint64_t>(p - run));
                        // A brace as the last character can be neither doubled nor closed. The
                        // test also allows p[1] to be read below.
                        if (p + 1 == end)
                            throw InvalidFormatString();
                        if (static_cast<unsigned char>(p[1]) == c)
                        {
                            // "{{" or "}}": the second brace starts the next run.
                            run = p + 1;
                            // For "a{{b" the "a" has been written, run stands on the second brace
                            // and p on the "b"; the next write gives "{b".
                            p += 2;
                            continue;
                        }
                        // A closing brace that is neither doubled nor part of a placeholder is an
                        // error, not literal text.
                        if (c == '}')
                            throw InvalidFormatString();
                        if (end - p >= 3 && IsDigit(static_cast<unsigned char>(p[1])) && p[2] == '}')
                        {
                            // The plain "{N}" needs no walk through the letters.
                            if (call.count != 0)
                                call.emit(sink, FormatSpec(), static_cast<uint32_t>(p[1] - '0'), call.values);
                            p = run = p + 3;
                            continue;
                        }
                        // The reader starts behind the "{", as Placeholder expects, and is passed
                        // by reference, so its cursor afterwards tells where the literal text
                        // resumes.
                        Utf8Reader reader{p + 1, end};
                        Placeholder<TString<UTF8>>(sink, reader, call);
                        p = run = reader.cursor;
                        continue;
                    }
                    const char* start = p;
                    // NextBounded moves p past the sequence. A well-formed one needs nothing more:
                    // it stays in the run and is copied with it later.
                    const uint32_t codePoint = Utf8::NextBounded(p, end);
                    // U+FFFD alone does not prove an error, since the pattern may contain that
                    // character itself. Its own three bytes are therefore left in the run, and
                    // only other bytes that decode to it are replaced.
                    if (codePoint == Utf8::ReplacementCharacter &&
                        !(p - start == 3 && __builtin_memcmp(start, "\xEF\xBF\xBD", 3) == 0))
                    {
                        sink.Write(run, static_cast<uint64_t>(start - run));
                        sink.Write("\xEF\xBF\xBD", 3);
                        run = p;
                    }
                }
                sink.Write(run, static_cast<uint64_t>(end - run));
            }
        }

        void FormatSink::WriteLong(const char* text, uint64_t count)
        {
            // The collected text has to go out first, or the new text would overtake it.
            Flush();
            // Shorter text is collected again, so that several small pieces share one append; text
            // above half the buffer goes straight to the string and is not copied twice.
            if (count <= Size / 2)
            {
                __builtin_memcpy(m_cursor, text, count);
                m_cursor += count;
            }
            else
                m_out.AppendView(TStringView<UTF8>(text, text + count));
        }

        // Appends to out and does not clear it. When the walk raises, WithSink still delivers the
        // text produced before the error, so a caller that needs all or nothing has to cut the
        // string back itself.
        void FormatWalk(TString<UTF8>& out, TStringView<UTF8> pattern, const FormatCall<TString<UTF8>>& call)
        {
            WithSink(out, [&](FormatSink& sink) { Walk(sink, pattern, call); });
        }

        TString<UTF8> FormatWalkToString(TStringView<UTF8> pattern, const FormatCall<TString<UTF8>>& call)
        {
            TString<UTF8> result;
            // Only a first estimate that saves regrowth for short arguments; longer results still
            // grow the string.
            result.Reserve(2 * pattern.Length());
            FormatWalk(result, pattern, call);
            return result;
        }

        void FormatWideWalk(WideString& out, WidePattern pattern, const FormatCall<WideString>& call)
        {
            // The same rules as Walk, but without a sink: every piece is appended at once, so what
            // came before an error is in out without any flush. "{N}" has no short cut here and
            // goes through Placeholder.
            const wchar_t* p = pattern.Begin();
            const wchar_t* const end = pattern.End();
            const wchar_t* run = p;
            while (p != end)
            {
                const uint32_t unit = static_cast<uint16_t>(*p);
                if (unit == '{' || unit == '}')
                {
                    if (run != p)
                        out.Append(run, static_cast<uint64_t>(p - run));
                    if (p + 1 == end)
                        throw InvalidFormatString();
                    if (static_cast<uint16_t>(p[1]) == unit)
                    {
                        // As in the UTF-8 walk, the second brace of a doubled one becomes the
                        // first character of the next run.
                        run = p + 1;
                        p += 2;
                        continue;
                    }
                    if (unit == '}')
                        throw InvalidFormatString();
                    Utf16Reader reader{p + 1, end};
                    Placeholder<WideString>(out, reader, call);
                    p = run = reader.cursor;
                    continue;
                }
                // An ordinary unit simply joins the run; only surrogates need a closer look.
                if (unit - 0xD800 >= 0x800)
                {
                    ++p;
                    continue;
                }
                if (IsHighSurrogate(unit) && p + 1 != end && IsLowSurrogate(static_cast<uint16_t>(p[1])))
                {
                    // Both halves are passed together, so the low half is not met alone in the
                    // next round and taken for a lone surrogate.
                    p += 2;
                    continue;
                }
                // A lone surrogate reads as U+FFFD.
                if (run != p)
                    out.Append(run, static_cast<uint64_t>(p - run));
                out.AppendUnit(static_cast<wchar_t>(Utf8::ReplacementCharacter));
                // The next run starts behind the lone surrogate, so that the unit itself is not
                // copied along with the replacement.
                run = ++p;
            }
            if (run != end)
                out.Append(run, static_cast<uint64_t>(end - run));
        }

        WideString FormatWideWalkToString(WidePattern pattern, const FormatCall<WideString>& call)
        {
            WideString result;
            result.Reserve(2 * pattern.Length());
            FormatWideWalk(result, pattern, call);
            return result;
        }

        uint32_t FormatIntegerValue(uint64_t value)
        {
            // Only the low 32 bits count: 2^32 + 5 gives 5. The value with all of them set is
            // refused, so 4294967295 raises core::InvalidArgument.
            const uint32_t result = static_cast<uint32_t>(value);
            if (result == 0xFFFFFFFFu)
                throw InvalidArgument();
            return result;
        }

        uint32_t FormatIntegerValue(int64_t value)
        {
            // Through this conversion -1 becomes all ones and is refused by the unsigned overload.
            return FormatIntegerValue(static_cast<uint64_t>(value));
        }

        uint32_t FormatIntegerValue(double value)
        {
            // Truncation toward zero; NaN and values outside 64 bits give the
            // processor's "integer indefinite", whose low bits are 0.
            int64_t truncated = INT64_MIN;
            // A conversion outside the int64 range would be undefined, hence the test first. NaN
            // fails both comparisons, and -2^63 itself, left out by the strict bound, equals the
            // starting value anyway. 7.9 gives 7, 1e30 gives 0, and -1.5 becomes -1 and is
            // refused.
            if (value > -9223372036854775808.0 && value < 9223372036854775808.0)
                truncated = static_cast<int64_t>(value);
            return FormatIntegerValue(truncated);
        }

        void FormatNotANumber()
        {
            throw InvalidArgument();
        }

        // ---- The writers ----------------------------------------------------

        void FormatInto(FormatSink& sink, const FormatSpec& spec, int32_t value)
        {
            // The cast keeps the bit pattern, and the template flag tells the writer to read the
            // top bit as a sign. The digit count is never used for signed kinds, since hexadecimal
            // letters on them abort.
            WriteInteger<true>(sink, spec, static_cast<uint32_t>(value), 8);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, int64_t value)
        {
            WriteInteger<true>(sink, spec, static_cast<uint64_t>(value), 16);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint8_t value)
        {
            // Widened to 32 bits, so the 8- and 16-bit types share the writer of uint32_t. The
            // last argument carries the real size into hexadecimal output: 10 under "x" gives
            // "0a", not "0000000a".
            WriteInteger<false>(sink, spec, static_cast<uint32_t>(value), 2);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint16_t value)
        {
            WriteInteger<false>(sink, spec, static_cast<uint32_t>(value), 4);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint32_t value)
        {
            WriteInteger<false>(sink, spec, value, 8);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint64_t value)
        {
            WriteInteger<false>(sink, spec, value, 16);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, float value)
        {
            // The shortest form is used only when neither a precision nor '+' is given. A '+'
            // alone switches to six decimals, so 0.5 gives "+0.500000" under "{0+}".
            if (spec.precision.HasValue())
                WriteFixed(sink, static_cast<double>(value), spec.precision.Value(), spec.sign);
            else if (spec.sign)
                WriteFixed(sink, static_cast<double>(value), 6, true);
            else
            {
                char* p = sink.Claim(16);
                sink.Commit(p + FloatToShortestChars(value, p));
            }
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, double value)
        {
            // There is no shortest form for double: without a precision it gets six decimals, and
            // 2.5 becomes "2.500000".
            WriteFixed(sink, value, spec.precision.HasValue() ? spec.precision.Value() : 6, false);
        }

        void FormatInto(FormatSink& sink, const FormatSpec&, bool value)
        {
            // The specification is ignored, so a width does not pad a bool.
            if (value)
                sink.Write("true", 4);
            else
                sink.Write("false", 5);
        }

        void FormatInto(FormatSink& sink, const FormatSpec&, const void* value)
        {
            // Two characters for "0x" and 16 digits: the length is fixed, leading zeros are kept
            // and the specification is not used. A null pointer gives "0x0000000000000000".
            char* p = sink.Claim(18);
            p[0] = '0';
            p[1] = 'x';
            uint64_t bits = reinterpret_cast<uintptr_t>(value);
            // Fills the digits from the last to the first, one for every four bits, and stops
            // before the prefix at positions 0 and 1.
            for (int i = 17; i >= 2; --i)
            {
                p[i] = LowerHexDigits[bits & 0xF];
                bits >>= 4;
            }
            sink.Commit(p + 18);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, const char* value)
        {
            WriteString(sink, spec, TStringView<UTF8>(value));
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, TStringView<UTF8> value)
        {
            WriteString(sink, spec, value);
        }

        void FormatInto(FormatSink& sink, const FormatSpec& spec, const TString<UTF8>& value)
        {
            // The output as an argument of its own expansion: everything
            // appended before the placeholder is part of it.
            if (&value == &sink.Pending())
                sink.Flush();
            WriteString(sink, spec, value.View());
        }

        // This family serves callers that hold a string and not a sink. Most members open a sink
        // for the one value and run the matching FormatInto, so the rules for a type stand in one
        // place; a new type of argument needs both functions to work in either setting.
        template <>
        void FormatArgument<int32_t>(TString<UTF8>& out, const FormatSpec& spec, int32_t value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<int64_t>(TString<UTF8>& out, const FormatSpec& spec, int64_t value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<uint8_t>(TString<UTF8>& out, const FormatSpec& spec, uint8_t value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<uint16_t>(TString<UTF8>& out, const FormatSpec& spec, uint16_t value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<uint32_t>(TString<UTF8>& out, const FormatSpec& spec, uint32_t value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<uint64_t>(TString<UTF8>& out, const FormatSpec& spec, uint64_t value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<float>(TString<UTF8>& out, const FormatSpec& spec, float value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<double>(TString<UTF8>& out, const FormatSpec& spec, double value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<bool>(TString<UTF8>& out, const FormatSpec&, bool value)
        {
            // Fixed text with no padding gains nothing from a sink and is appended directly.
            out.AppendView(value ? "true"_sv : "false"_sv);
        }

        template <>
        void FormatArgument<const void*>(TString<UTF8>& out, const FormatSpec& spec, const void* value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<const char*>(TString<UTF8>& out, const FormatSpec& spec, const char* value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<TStringView<UTF8>>(TString<UTF8>& out, const FormatSpec& spec, TStringView<UTF8> value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<TString<UTF8>>(TString<UTF8>& out, const FormatSpec& spec, const TString<UTF8>& value)
        {
            WithSink(out, [&](FormatSink& sink) { FormatInto(sink, spec, value); });
        }

        template <>
        void FormatArgument<WideString>(TString<UTF8>& out, const FormatSpec& spec, const WideString& value)
        {
            // Converted completely before the sink opens, so an error in the conversion leaves out
            // untouched.
            const TString<UTF8> text = value.ToUtf8();
            WithSink(out, [&](FormatSink& sink) {
                sink.Write(text.Data(), text.Length());
                if (spec.width.HasValue())
                {
                    // Counted in code points, as for UTF-8 strings, so the same text is padded to
                    // the same width whichever encoding it arrives in.
                    const uint64_t codePoints = value.CodePointCount();
                    const uint32_t width = spec.width.Value();
                    if (codePoints < width)
                        WriteRepeated(sink, spec.pad.HasValue() ? spec.pad.Value() : ' ', width - codePoints);
                }
            });
        }

        template <>
        void FormatArgument<WideString>(WideString& out, const FormatSpec& spec, const WideString& value)
        {
            // Counted before the append, because value may be out itself: afterwards its count
            // would include the copy, and the padding would come out too short.
            const uint64_t codePoints = spec.width.HasValue() ? value.CodePointCount() : 0;
            out.Append(value);
            if (spec.width.HasValue())
                PadWide(out, spec, codePoints);
        }

        template <>
        void FormatArgument<TString<UTF8>>(WideString& out, const FormatSpec& spec, const TString<UTF8>& value)
        {
            AppendString(out, spec, value.View());
        }

        template <>
        void FormatArgument<TStringView<UTF8>>(WideString& out, const FormatSpec& spec, TStringView<UTF8> value)
        {
            AppendString(out, spec, value);
        }

        template <>
        void FormatArgument<const char*>(WideString& out, const FormatSpec& spec, const char* value)
        {
            AppendString(out, spec, TStringView<UTF8>(value));
        }

        template <>
        void FormatArgument<uint32_t>(WideString& out, const FormatSpec& spec, uint32_t value)
        {
            // Uses the same digits and default padding as the UTF-8 writer, through
            // MakeIntegerText, so both outputs agree for the same specification.
            AppendInteger(out, spec, value);
        }
    }
}
