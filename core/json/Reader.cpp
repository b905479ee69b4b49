/*
 * Turns JSON text into a Value tree and resolves string escapes. Parser::Run walks the text once
 * with a read position p and a pointer, slot, to the Null value to fill next; strings, numbers and
 * literals fill it directly, while brackets and commas move it. ScanString finds the end of each
 * string and decides whether its bytes can be used as they stand or must pass through
 * UnescapeInto, which writes to the parser's shared Scratch buffer. Number tokens are cut out by
 * character class first and judged afterwards by ConvertNumber. Syntax errors in all these steps
 * leave through Fail, so helpers return only on success.
 */
#include "core/json/Reader.h"

#include "core/Exception.h"
#include "core/NumberText.h"

#include <emmintrin.h>

#include <cstring>

namespace core::json
{
    namespace
    {
        [[noreturn]] void Fail()
        {
            throw ParseError();
        }

        // TAB, LF, CR and SPACE, and nothing else.
        inline bool IsSpace(unsigned char c) noexcept
        {
            // The constant has bits 9, 10, 13 and 32 set, one for each accepted character code.
            // The range test must come first, because shifting a 64-bit value by 64 or more is
            // undefined.
            return c <= 32 && ((0x100002600ull >> c) & 1) != 0;
        }

        inline bool IsDigit(char c) noexcept
        {
            // Characters below "0" wrap round to large values ("/" gives 255), so a single
            // comparison checks both ends of the range.
            return static_cast<unsigned char>(c - '0') < 10;
        }

        // The characters of a number token: "+", "-", ".", the digits, "E", "e".
        struct NumberCharacters
        {
            // Indexed by the unsigned byte value, hence the casts where a plain char is looked up;
            // a negative char would index before the table.
            bool table[256] = {};
            constexpr NumberCharacters()
            {
                for (char c : {'+', '-', '.', 'E', 'e'})
                    table[static_cast<unsigned char>(c)] = true;
                for (int c = '0'; c <= '9'; ++c)
                    table[c] = true;
            }
        };
        constexpr NumberCharacters NumberCharacter;

        // May return end, so callers compare the result with end before they read from it.
        inline const char* SkipSpace(const char* p, const char* end) noexcept
        {
            while (p != end && IsSpace(static_cast<unsigned char>(*p)))
                ++p;
            return p;
        }

        // A growable byte buffer that unescaping writes into; the parser keeps
        // one for all its strings.
        struct Scratch
        {
            char* data = nullptr;
            // Bytes in use. Ensure leaves it alone; UnescapeInto sets it when it knows how much it
            // has written.
            uint64_t length = 0;
            uint64_t capacity = 0;

            Scratch() = default;
            // The destructor frees data, so a copied Scratch would free the same block a second
            // time.
            Scratch(const Scratch&) = delete;
            Scratch& operator=(const Scratch&) = delete;
            ~Scratch() { SystemDefaultAllocator::Free(data); }

            // Makes room for n bytes in total, not n more. Capacity at least doubles when it
            // grows, with a floor of 64: from 0, a request for 10 gives 64; from 64, a request for
            // 100 gives 128 and one for 200 gives 200. The block may move, so pointers into data
            // must be taken again afterwards.
            void Ensure(uint64_t n)
            {
                if (n <= capacity)
                    return;
                // Doubling is skipped where it would overflow 64 bits, and the exact request is
                // used instead.
                uint64_t grown = capacity <= UINT64_MAX / 2 ? capacity * 2 : n;
                if (grown < n)
                    grown = n;
                if (grown < 64)
                    grown = 64;
                // The result is checked before data is overwritten, so that on failure data still
                // names the old block and the destructor can free it.
                void* block = SystemDefaultAllocator::Reallocate(data, grown);
                if (block == nullptr)
                    detail::ThrowOutOfMemory();
                data = static_cast<char*>(block);
                capacity = grown;
            }

            // The view points into the buffer and holds only until the next UnescapeInto or Ensure
            // on it.
            TStringView<UTF8> View() const noexcept { return TStringView<UTF8>(data, data + length); }
        };

        // Returns 0 to 15, or -1 for a character that is no hexadecimal digit.
        inline int32_t HexDigit(char c) noexcept
        {
            if (IsDigit(c))
                return c - '0';
            // Setting bit 0x20 turns "A" to "F" into "a" to "f" and maps no other character into
            // that range, so one range test serves both cases.
            const char lower = static_cast<char>(c | 0x20);
            if (lower >= 'a' && lower <= 'f')
                return lower - 'a' + 10;
            return -1;
        }

        // Four hexadecimal digits at p (exactly four, either case).
        uint32_t ReadHex4(const char*& p, const char* end)
        {
            // The length is checked once here, which lets the loop index p[0] to p[3] freely.
            if (end - p < 4)
                Fail();
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int32_t digit = HexDigit(p[i]);
                if (digit < 0)
                    Fail();
                // Each digit shifts the earlier ones up by four bits: "00e9" ends as 14 * 16 + 9 =
                // 233.
                value = (value << 4) | static_cast<uint32_t>(digit);
            }
            p += 4;
            return value;
        }

        // Writes one to four bytes of UTF-8 and returns the position after them. It checks neither
        // the room at out nor for surrogates; UnescapeInto sees to both before calling.
        inline char* PutCodePoint(char* out, uint32_t codePoint) noexcept
        {
            // The lead byte carries the top bits and each following byte six more: 0x20AC takes
            // the three-byte branch and gives E2 82 AC.
            if (codePoint < 0x80)
            {
                *out++ = static_cast<char>(codePoint);
            }
            else if (codePoint < 0x800)
            {
                *out++ = static_cast<char>(0xC0 | (codePoint >> 6));
                *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
            }
            else if (codePoint < 0x10000)
            {
                *out++ = static_cast<char>(0xE0 | (codePoint >> 12));
                *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
            }
            else
            {
                *out++ = static_cast<char>(0xF0 | (codePoint >> 18));
                *out++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
            }
            return out;
        }

        // The first byte at or after p that is a backslash or not ASCII, or end.
        inline const char* FindEscapeOrHigh(const char* p, const char* end) noexcept
        {
            const __m128i backslash = _mm_set1_epi8('\\');
            // Whole blocks are loaded only while 16 bytes remain, so no load reaches past end; the
            // byte loop below handles the rest.
            while (end - p >= 16)
            {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                // The mask collects the top bit of each byte. That bit is set in every non-ASCII
                // byte already, so the raw bytes serve as their own test, and the comparison sets
                // it for backslashes.
                const uint32_t hits =
                    static_cast<uint32_t>(_mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
                // Bit i stands for p[i], so the lowest set bit is the earliest hit. The zero test
                // is needed because __builtin_ctz is undefined for 0.
                if (hits != 0)
                    return p + __builtin_ctz(hits);
                p += 16;
            }
            while (p != end && *p != '\\' && static_cast<unsigned char>(*p) < 0x80)
                ++p;
            return p;
        }

        // Resolves the escapes of [p, end) into the scratch buffer (replacing
        // its content). Every escape is at most as long as the text it stands
        // for, and a valid UTF-8 sequence is copied as it is, so the output
        // stays within the input's length except where a malformed sequence
        // (as short as one byte) becomes the three bytes of U+FFFD.
        void UnescapeInto(const char* p, const char* end, Scratch& out)
        {
            out.length = 0;
            // From here on the loop keeps at least end - p bytes free behind o, which is why the
            // copies and escapes below need no checks of their own. The block also exists after
            // this call even for empty input.
            out.Ensure(static_cast<uint64_t>(end - p) + 4);
            char* o = out.data;
            while (p != end)
            {
                const char* run = p;
                p = FindEscapeOrHigh(p, end);
                std::memcpy(o, run, static_cast<size_t>(p - run));
                o += p - run;
                if (p == end)
                    break;
                if (*p == '\\')
                {
                    ++p;
                    // A backslash with nothing after it. This can happen for UnescapeString, whose
                    // input has not been through ScanString.
                    if (p == end)
                        Fail();
                    const char c = *p++;
                    switch (c)
                    {
                    case '"':
                    case '/':
                    case '\\':
                        *o++ = c;
                        break;
                    case 'b':
                        *o++ = '\b';
                        break;
                    case 'f':
                        *o++ = '\f';
                        break;
                    case 'n':
                        *o++ = '\n';
                        break;
                    case 'r':
                        *o++ = '\r';
                        break;
                    case 't':
                        *o++ = '\t';
                        break;
                    case 'u':
                    {
                        // ReadHex4 moves p past the four digits, so p already stands where the
                        // second half of a pair would have to begin.
                        uint32_t codePoint = ReadHex4(p, end);
                        if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
                        {
                            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                                Fail();
                            p += 2;
                            const uint32_t low = ReadHex4(p, end);
                            if (low < 0xDC00 || low > 0xDFFF)
                                Fail();
                            // Each half supplies ten bits: D83D followed by DE00 gives 0x10000 +
                            // 0x3D * 0x400 + 0x200 = 0x1F600.
                            codePoint = 0x10000 + (codePoint - 0xD800) * 0x400 + (low - 0xDC00);
                        }
                        else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                        {
                            // A low half reached here had no high half before it, since a proper
                            // pair is consumed whole by the branch above.
                            Fail();
                        }
                        // Six characters of escape become at most three bytes, and a pair of
                        // twelve becomes four. Code point 0 is written as a zero byte, which is
                        // kept because the buffer counts its length.
                        o = PutCodePoint(o, codePoint);
                        break;
                    }
                    default:
                        // Any other character after a backslash, a non-ASCII one included.
                        Fail();
                    }
                }
                else
                {
                    const char* start = p;
                    // NextBounded advances p past what it read; the distance from start is the
                    // length of the sequence.
                    const uint32_t codePoint = Utf8::NextBounded(p, end);
                    if (codePoint != Utf8::ReplacementCharacter)
                    {
                        // A well-formed sequence: its own bytes are its encoding.
                        std::memcpy(o, start, static_cast<size_t>(p - start));
                        o += p - start;
                    }
                    else
                    {
                        // Ensure may move the block, so the position is saved as a length and o is
                        // rebuilt from the new data. The request covers the three bytes plus all
                        // remaining input, which restores the room the loop relies on. A correctly
                        // encoded replacement character also comes this way and yields the same
                        // three bytes.
                        out.length = static_cast<uint64_t>(o - out.data);
                        out.Ensure(out.length + 3 + static_cast<uint64_t>(end - p));
                        o = PutCodePoint(out.data + out.length, Utf8::ReplacementCharacter);
                    }
                }
            }
            out.length = static_cast<uint64_t>(o - out.data);
        }

        // Finds the closing quote of a string or name whose text begins at p.
        // A backslash takes the character after it along (a quote included).
        // plain tells that the text holds neither a backslash nor a non-ASCII
        // byte, so that it is its own value. The end of the text before the
        // closing quote is an error.
        const char* ScanString(const char* p, const char* end, bool& plain)
        {
            const __m128i quote = _mm_set1_epi8('"');
            const __m128i backslash = _mm_set1_epi8('\\');
            // Gathers evidence of non-ASCII bytes from both loops; only whether it is zero
            // matters, not which bits are set.
            uint32_t high = 0;
            bool escaped = false;
            for (;;)
            {
                bool found = false;
                while (end - p >= 16)
                {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const uint32_t stops = static_cast<uint32_t>(
                        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
                    const uint32_t nonAscii = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
                    if (stops != 0)
                    {
                        const uint32_t at = static_cast<uint32_t>(__builtin_ctz(stops));
                        // Only bytes before the stop count. With at = 3 the mask is binary 111, so
                        // non-ASCII text after the closing quote cannot make this string look
                        // non-plain.
                        high |= nonAscii & ((1u << at) - 1);
                        p += at;
                        found = true;
                        break;
                    }
                    high |= nonAscii;
                    p += 16;
                }
                if (!found)
                {
                    // Fewer than 16 bytes are left, so the search goes on byte by byte. Reaching
                    // end here means that the closing quote is absent.
                    while (p != end && *p != '"' && *p != '\\')
                    {
                        high |= static_cast<unsigned char>(*p) & 0x80;
                        ++p;
                    }
                    if (p == end)
                        Fail();
                }
                if (*p == '"')
                {
                    plain = !escaped && high == 0;
                    return p;
                }
                // Once this is set, plain will be false, so the character skipped below need not
                // be added to high.
                escaped = true;
                if (end - p < 2)
                    Fail();
                // Skipping two bytes keeps escapes paired: in a text ending with two backslashes
                // and a quote, the backslashes go together and the quote closes the string. If a
                // multi-byte character follows the backslash, its remaining bytes can match
                // neither stop character. Whether the escape is a known one is left to
                // UnescapeInto.
                p += 2;
            }
        }

        // Powers of ten that doubles hold exactly.
        constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

        // Converts a number token [begin, end) (it starts with "-" or a digit
        // and holds only number characters) into the Null value `slot`.
        void ConvertNumber(const char* begin, const char* end, Value& slot)
        {
            const char* p = begin;
            const bool negative = *p == '-';
            if (negative)
                ++p;
            const char* const digits = p;
            while (p != end && IsDigit(*p))
                ++p;

            // A plain integer: digits only, no leading zero before another
            // digit, within the signed 64-bit range.
            const uint64_t integerDigits = static_cast<uint64_t>(p - digits);
            // Nineteen digits are at most 9999999999999999999, which fits in uint64_t, so the loop
            // below cannot overflow. A token such as "007" is kept out and becomes a Double.
            if (p == end && integerDigits >= 1 && integerDigits <= 19 && !(digits[0] == '0' && integerDigits > 1))
            {
                uint64_t value = 0;
                for (const char* d = digits; d != end; ++d)
                    value = value * 10 + static_cast<uint64_t>(*d - '0');
                if (!negative && value <= uint64_t(INT64_MAX))
                {
                    slot.SetInteger(static_cast<int64_t>(value));
                    return;
                }
                // The negative side reaches one further than the positive: 9223372036854775808 is
                // accepted only with a minus sign. Unsigned subtraction from 0 forms it without
                // signed overflow. "-0" also comes here and becomes the Integer 0.
                if (negative && value <= (uint64_t(1) << 63))
                {
                    slot.SetInteger(static_cast<int64_t>(0 - value));
                    return;
                }
            }

            // Otherwise the token must read whole as a C decimal number:
            // digits with an optional point (at least one digit in all), then
            // an optional exponent letter, optional sign and at least one
            // digit. The first 19 significant digits are kept on the way.
            p = digits;
            // The number read so far is mantissa * 10^exponent, apart from nonzero digits noted in
            // dropped. For "12.5e1" the mantissa is 125 and the exponent goes from -1 to 0, giving
            // the Double 125.
            uint64_t mantissa = 0;
            int32_t kept = 0;
            int64_t exponent = 0;
            bool dropped = false;
            bool anyDigit = false;
            for (; p != end && IsDigit(*p); ++p)
            {
                anyDigit = true;
                const uint32_t d = static_cast<uint32_t>(*p - '0');
                // Leading zeros are not counted in kept, so they do not use up the 19 places.
                if (mantissa == 0 && d == 0)
                    continue;
                if (kept < 19)
                {
                    mantissa = mantissa * 10 + d;
                    ++kept;
                }
                else
                {
                    dropped |= d != 0;
                    // An integer digit that is not kept still makes the number ten times larger.
                    ++exponent;
                }
            }
            if (p != end && *p == '.')
            {
                for (++p; p != end && IsDigit(*p); ++p)
                {
                    anyDigit = true;
                    const uint32_t d = static_cast<uint32_t>(*p - '0');
                    if (mantissa == 0 && d == 0)
                    {
                        // A zero right after the point changes only the scale: "0.001" reaches
                        // mantissa 1 with exponent -3.
                        --exponent;
                        continue;
                    }
                    if (kept < 19)
                    {
                        mantissa = mantissa * 10 + d;
                        ++kept;
                        --exponent;
                    }
                    else
                    {
                        // Unlike in the integer part, a fraction digit that is not kept leaves the
                        // exponent as it is.
                        dropped |= d != 0;
                    }
                }
            }
            // Rejects tokens such as "-" and "-.e5", while "1." and "-.5" have a digit on one side
            // and go on.
            if (!anyDigit)
                Fail();
            if (p != end && (*p == 'e' || *p == 'E'))
            {
                ++p;
                bool negativeExponent = false;
                if (p != end && (*p == '+' || *p == '-'))
                {
                    negativeExponent = *p == '-';
                    ++p;
                }
                if (p == end || !IsDigit(*p))
                    Fail();
                int64_t written = 0;
                for (; p != end && IsDigit(*p); ++p)
                    if (written < 100000000)
                        written = written * 10 + (*p - '0');
                exponent += negativeExponent ? -written : written;
            }
            // The token was cut by character class alone, so leftovers such as the second half of
            // "1-2" or "1.2.3" are caught here.
            if (p != end)
                Fail();

            double value;
            if (mantissa == 0)
            {
                // Handled apart so that the exponent has no effect: "0e999" is 0. The sign is
                // applied at the end, so "-0.0" keeps it.
                value = 0.0;
            }
            else if (!dropped && mantissa <= (uint64_t(1) << 53) && exponent >= -22 && exponent <= 22)
            {
                // Both operands are exact, so one rounding gives the correctly
                // rounded result.
                const double m = static_cast<double>(mantissa);
                // The exponent limits above match the 23 table entries. "1.5" is computed as 15 /
                // 10; multiplying by 0.1 instead would bring in a second rounding, as 0.1 is not
                // exact.
                value = exponent >= 0 ? m * ExactPowersOfTen[exponent] : m / ExactPowersOfTen[-exponent];
            }
            else
            {
                // Gets the whole token with its sign, so the result must not be negated again.
                slot.SetDouble(ParseDouble(TStringView<UTF8>(begin, end)));
                return;
            }
            slot.SetDouble(negative ? -value : value);
        }

        // Holds the state of one parse: the open containers, the innermost of them in m_top, and
        // the scratch buffer. The text must outlive the parser, which keeps only pointers to it.
        class Parser
        {
        public:
            Parser(const char* begin, const char* end) noexcept : m_p(begin), m_end(end) {}

            // The outer loop begins a value in *slot; the inner loop runs after a finished value
            // and either finds the slot for the next one or closes containers. At the start of
            // each outer round slot points to a Null value, either the result itself or one just
            // added to the innermost container.
            Value Run()
            {
                Value result;
                Value* slot = &result;
                const char* p = m_p;
                const char* const end = m_end;
                for (;;)
                {
                    // Begin a value in *slot with the character at p.
                    p = SkipSpace(p, end);
                    if (p == end)
                        Fail();
                    switch (*p)
                    {
                    case '"':
                        p = ReadString(p + 1, *slot);
                        break;
                    case '-':
                    case '0':
                    case '1':
                    case '2':
                    case '3':
                    case '4':
                    case '5':
                    case '6':
                    case '7':
                    case '8':
                    case '9':
                    {
                        const char* start = p;
                        ++p;
                        while (p != end && NumberCharacter.table[static_cast<unsigned char>(*p)])
                            ++p;
                        // The first character is taken without a look at the table, and the run
                        // may be malformed; ConvertNumber accepts or rejects it as a whole.
                        ConvertNumber(start, p, *slot);
                        break;
                    }
                    case 't':
                        p = ExpectLiteral(p, "true", 4);
                        slot->SetBoolean(true);
                        break;
                    case 'f':
                        p = ExpectLiteral(p, "false", 5);
                        slot->SetBoolean(false);
                        break;
                    case 'n':
                        p = ExpectLiteral(p, "null", 4);
                        // Nothing is stored, because the slot is Null already. ReadMember sees to
                        // that for a repeated name too, so a later null replaces an earlier value.
                        break;
                    case '[':
                        slot->SetEmptyArray();
                        // The container is pushed before its content is read, because Append and
                        // ReadMember work on m_top.
                        Push(slot);
                        p = SkipSpace(p + 1, end);
                        if (p == end)
                            Fail();
                        if (*p != ']')
                        {
                            // The element is added first and filled in place on the next round, so
                            // no finished subtree has to be moved into its parent.
                            slot = &m_top->Append(Value());
                            continue;
                        }
                        ++p;
                        Pop();
                        break;
                    case '{':
                        slot->SetEmptyObject();
                        Push(slot);
                        p = SkipSpace(p + 1, end);
                        if (p == end)
                            Fail();
                        if (*p == '"')
                        {
                            p = ReadMember(p + 1, slot);
                            continue;
                        }
                        if (*p != '}')
                            Fail();
                        ++p;
                        Pop();
                        break;
                    default:
                        Fail();
                    }

                    // After a value: close containers until one goes on.
                    for (;;)
                    {
                        // No container is open, so the top-level value is complete and only white
                        // space may follow it.
                        if (m_top == nullptr)
                        {
                            if (SkipSpace(p, end) != end)
                                Fail();
                            return result;
                        }
                        p = SkipSpace(p, end);
                        if (p == end)
                            Fail();
                        const char c = *p++;
                        if (m_top->IsObject())
                        {
                            if (c == ',')
                            {
                                p = SkipSpace(p, end);
                                // A comma must be followed by another name, so a comma before the
                                // closing brace is an error.
                                if (p == end || *p != '"')
                                    Fail();
                                p = ReadMember(p + 1, slot);
                                break;
                            }
                            if (c != '}')
                                Fail();
                        }
                        else
                        {
                            if (c == ',')
                            {
                                // For "[1,]" this adds a Null element, and the next round then
                                // fails on the bracket, which cannot begin a value.
                                slot = &m_top->Append(Value());
                                break;
                            }
                            if (c != ']')
                                Fail();
                        }
                        // The container just closed is itself a finished value, so the loop goes
                        // on with its parent. For "[[1]]" the second bracket is handled by the
                        // second round here.
                        Pop();
                    }
                }
            }

        private:
            void Push(Value* container)
            {
                m_stack.PushBack(container);
                m_top = container;
            }

            // Needs at least one open container. m_top is set again from the shortened stack, or
            // to null after the outermost container, which is what ends Run.
            void Pop() noexcept
            {
                const uint64_t count = m_stack.Count() - 1;
                m_stack.SetCount(count);
                m_top = count != 0 ? m_stack[count - 1] : nullptr;
            }

            const char* ExpectLiteral(const char* p, const char* word, uint32_t length)
            {
                // The length test comes first so that memcmp does not read past the end. What
                // follows the word is not examined here; in "truex" the loop after a value rejects
                // the "x".
                if (static_cast<uint64_t>(m_end - p) < length || std::memcmp(p, word, length) != 0)
                    Fail();
                return p + length;
            }

            // The string whose text begins at p becomes the value of the Null
            // slot; returns the position after its closing quote.
            const char* ReadString(const char* p, Value& slot)
            {
                bool plain;
                const char* close = ScanString(p, m_end, plain);
                if (plain)
                {
                    slot.SetString(TStringView<UTF8>(p, close));
                }
                else
                {
                    // Replaces what the buffer held before, so the string must be stored before
                    // the next one is unescaped.
                    UnescapeInto(p, close, m_scratch);
                    slot.SetString(m_scratch.View());
                }
                return close + 1;
            }

            // A member whose name begins at p: the name, the colon, and the
            // new member (Null, or an earlier member of that name made Null)
            // of the innermost object becomes the slot. Returns the position
            // after the colon.
            const char* ReadMember(const char* p, Value*& slot)
            {
                bool plain;
                const char* close = ScanString(p, m_end, plain);
                // The name gets a string of its own, which is then moved into the object.
                TString<UTF8> name;
                if (plain)
                {
                    name = TStringView<UTF8>(p, close);
                }
                else
                {
                    UnescapeInto(p, close, m_scratch);
                    name = m_scratch.View();
                }
                p = SkipSpace(close + 1, m_end);
                if (p == m_end || *p != ':')
                    Fail();
                // Passing a Null value also clears an earlier member of the same name. The
                // reference is used until its value is finished; until then nothing else is
                // inserted into this object, so the slot stays where it is.
                slot = &m_top->Insert(std::move(name), Value());
                return p + 1;
            }

            // Only the starting position; Run advances a local copy and hands it to the helpers.
            const char* m_p;
            const char* m_end;
            // The open containers, innermost last; their addresses stay put
            // while they are open, because only the innermost one grows.
            Array<Value*> m_stack;
            // Repeats the last entry of m_stack, or is null when the stack is empty. Push and Pop
            // must keep the two in step.
            Value* m_top = nullptr;
            Scratch m_scratch;
        };
    }

    Value ParseJson(TStringView<UTF8> text)
    {
        // The parser and its buffers live for this call only; when an exception passes through,
        // their destructors release what they hold.
        Parser parser(text.Begin(), text.End());
        return parser.Run();
    }

    TString<UTF8> UnescapeString(TStringView<UTF8> raw)
    {
        Scratch scratch;
        // The input is taken without its quotes, and a bare quote inside it is copied like any
        // other character.
        UnescapeInto(raw.Begin(), raw.End(), scratch);
        return TString<UTF8>(scratch.View());
    }
}
