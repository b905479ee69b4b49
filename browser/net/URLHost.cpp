/*
 * Turns the code points of a URL's host into the text stored in the record: a bracketed IPv6
 * address, an opaque host, a dotted IPv4 address or an ASCII domain. ParseHost picks the form. For
 * a domain it percent-decodes if needed, gets ASCII from DomainToASCII, and only then asks
 * EndsInANumber whether the result must be an IPv4 address. Domains with non-ASCII code points
 * pass through IDNAToASCII, which maps, splits, checks and re-encodes labels with the Punycode
 * coder. The parsers that can fail return false and write their result only at the end, so a
 * caller's old value survives a failure.
 */
#include "browser/net/URLHost.h"

#include "browser/net/Encoding.h"
#include "browser/net/URL.h"
#include "browser/net/URLInternal.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/UnicodeTables.h"


#include <utility>

namespace browser
{
    using namespace urldetail;
    using text::BidiClass;

    namespace
    {
        // "%" is not listed, so an opaque host may carry percent escapes. Domains are held to the
        // wider set in IsForbiddenDomainCodePoint.
        bool IsForbiddenHostCodePoint(uint32_t c) noexcept
        {
            switch (c)
            {
            case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
            case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
                return true;
            default:
                return false;
            }
        }



        // The digits come out lowest first and are then reversed. The loop body runs at least
        // once, so zero is written as "0", and no leading zeros appear. Eight characters hold the
        // largest 32-bit value.
        void AppendHex(core::String& out, uint32_t value)
        {
            static constexpr char hex[] = "0123456789abcdef";
            char digits[8];
            int n = 0;
            do
            {
                digits[n++] = hex[value & 15];
                value >>= 4;
            } while (value != 0);
            char text[8];
            for (int i = 0; i < n; ++i)
                text[i] = digits[n - 1 - i];
            AppendBytes(out, text, static_cast<uint64_t>(n));
        }
    }

    // ---- IPv4 ----------------------------------------------------------------------------------

    bool ParseIPv4Number(core::StringView text, uint64_t& value) noexcept
    {
        // Accepts one part of an IPv4 address in decimal, octal (leading "0") or hexadecimal
        // (leading "0x"). "010" gives 8, "08" fails on the digit 8, and "0x" with nothing after it
        // gives 0, since the digit loop never runs.
        if (text.IsEmpty())
            return false;
        const char* p = text.Begin();
        const char* end = text.End();
        uint32_t radix = 10;
        // The hexadecimal prefix has to be tested first, because "0x" would also match the octal
        // test. A lone "0" matches neither and is read as decimal.
        if (text.Length() >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        {
            radix = 16;
            p += 2;
        }
        else if (text.Length() >= 2 && p[0] == '0')
        {
            radix = 8;
            p += 1;
        }
        constexpr uint64_t Limit = uint64_t{1} << 32;
        uint64_t result = 0;
        for (; p != end; ++p)
        {
            const auto c = static_cast<unsigned char>(*p);
            uint32_t digit;
            if (IsAsciiDigit(c))
                digit = c - '0';
            else if (radix == 16 && IsAsciiHexDigit(c))
                digit = HexValue(c);
            else
                return false;
            if (digit >= radix)
                return false;
            result = result * radix + digit;
            // The result is held at 2^32 so that a long run of digits can't wrap the 64-bit value
            // and look small again. The widest range ParseIPv4 accepts ends just below 2^32, so a
            // held value is refused there.
            if (result >= Limit)
                result = Limit;
        }
        value = result;
        return true;
    }

    core::Array<core::StringView> SplitOnDots(core::StringView text) { return text.Split('.'); }

    bool IsForbiddenDomainCodePoint(uint32_t c) noexcept
    {
        // The result of a domain mapping is checked against this set, so "%", space and DEL are
        // refused here in addition to the host delimiters.
        return c <= 0x20 || c == 0x7F || c == '%' || IsForbiddenHostCodePoint(c);
    }

    // Decides whether a domain has to be read as an IPv4 address. "a.0x1f" and "1.2.3." answer
    // true, "1.2.3.a" answers false.
    bool EndsInANumber(core::StringView domain)
    {
        // The last label, after dropping one empty last label.
        const char* end = domain.End();
        if (end != domain.Begin() && end[-1] == '.')
            --end;
        const char* start = end;
        while (start != domain.Begin() && start[-1] != '.')
            --start;
        // The last label is still empty after one dot was dropped, as in "a..", or the text was
        // empty or a single dot.
        if (start == end)
            return false;
        bool allDigits = true;
        for (const char* p = start; p != end && allDigits; ++p)
            allDigits = IsAsciiDigit(static_cast<unsigned char>(*p));
        uint64_t ignored;
        return allDigits || ParseIPv4Number(core::StringView(start, end), ignored);
    }

    // Fewer than four parts are allowed, and the last one then fills all the bytes left over.
    // "127.1" is 127 * 2^24 + 1, which is 127.0.0.1.
    bool ParseIPv4(core::StringView domain, uint32_t& address)
    {
        core::Array<core::StringView> parts = SplitOnDots(domain);
        // One trailing dot is tolerated by dropping the empty part behind it. An empty part
        // elsewhere stays and fails in ParseIPv4Number.
        if (parts[parts.Count() - 1].IsEmpty() && parts.Count() > 1)
            parts.Resize(parts.Count() - 1);
        const uint64_t count = parts.Count();
        if (count > 4)
            return false;
        uint64_t numbers[4];
        for (uint64_t i = 0; i < count; ++i)
            if (!ParseIPv4Number(parts[i], numbers[i]))
                return false;
        for (uint64_t i = 0; i + 1 < count; ++i)
            if (numbers[i] > 255)
                return false;
        // The limit for the last part is 256 to the power of (5 - count): 256 with four parts,
        // 2^24 with two, and 2^32 with one. The shift is done in 64 bits because 2^32 doesn't fit
        // in 32.
        if (numbers[count - 1] >= uint64_t{1} << (8 * (5 - count)))
            return false;
        uint64_t result = numbers[count - 1];
        // Each part but the last lands in its own byte from the top. The checks above keep the
        // last part below those bytes, so the additions can't carry into them.
        for (uint64_t i = 0; i + 1 < count; ++i)
            result += numbers[i] << (8 * (3 - i));
        address = static_cast<uint32_t>(result);
        return true;
    }

    // ---- IPv6 ----------------------------------------------------------------------------------

    bool ParseIPv6(const uint32_t* input, uint64_t count, uint16_t (&pieces)[8]) noexcept
    {
        // Expects the text between the brackets. The pieces are gathered in a local array and
        // copied out only when the whole address has been accepted.
        constexpr uint32_t End = URLParser::EndOfInput;
        uint32_t address[8] = {};
        int pieceIndex = 0;
        int compress = -1;
        uint64_t pointer = 0;
        // Reading past the end yields End, so the lookahead below needs no separate bounds checks.
        auto at = [&](uint64_t i) { return i < count ? input[i] : End; };

        // A leading colon is valid only as part of "::". Piece 0 then stays zero and counting goes
        // on at 1, which is also recorded as the place where the gap was seen.
        if (at(0) == ':')
        {
            if (at(1) != ':')
                return false;
            pointer += 2;
            ++pieceIndex;
            compress = pieceIndex;
        }
        while (at(pointer) != End)
        {
            if (pieceIndex == 8)
                return false;
            if (at(pointer) == ':')
            {
                // The colon behind a piece was already consumed with that piece, so a colon here
                // is the second one of "::". Only one such gap is allowed, as two would leave
                // their lengths ambiguous.
                if (compress != -1)
                    return false;
                ++pointer;
                ++pieceIndex;
                compress = pieceIndex;
                continue;
            }
            uint32_t value = 0;
            uint64_t length = 0;
            // Stopping after four digits keeps the value within 16 bits. A fifth digit is neither
            // ":" nor the end and fails below.
            while (length < 4 && at(pointer) != End && IsAsciiHexDigit(at(pointer)))
            {
                value = value * 16 + HexValue(at(pointer));
                ++pointer;
                ++length;
            }
            if (at(pointer) == '.')
            {
                if (length == 0)
                    return false;
                // The digits before the dot were read as hexadecimal, so the pointer goes back to
                // read them again as the first decimal number of an embedded IPv4 address.
                pointer -= length;
                // The embedded address fills two pieces, so at index 7 there is no room for it.
                if (pieceIndex > 6)
                    return false;
                int numbersSeen = 0;
                while (at(pointer) != End)
                {
                    int32_t ipv4Piece = -1;
                    if (numbersSeen > 0)
                    {
                        if (at(pointer) == '.' && numbersSeen < 4)
                            ++pointer;
                        else
                            return false;
                    }
                    if (!IsAsciiDigit(at(pointer)))
                        return false;
                    while (at(pointer) != End && IsAsciiDigit(at(pointer)))
                    {
                        const auto number = static_cast<int32_t>(at(pointer) - '0');
                        // The first digit replaces the -1 marker. A digit after a leading zero is
                        // refused, so "0" is accepted but "01" is not.
                        if (ipv4Piece == -1)
                            ipv4Piece = number;
                        else if (ipv4Piece == 0)
                            return false;
                        else
                            ipv4Piece = ipv4Piece * 10 + number;
                        if (ipv4Piece > 255)
                            return false;
                        ++pointer;
                    }
                    // Two decimal numbers share one piece: for 192.168 the piece goes from 192 to
                    // 192 * 256 + 168 = 0xC0A8. The index moves on only after the second and the
                    // fourth number.
                    address[pieceIndex] = address[pieceIndex] * 0x100 + static_cast<uint32_t>(ipv4Piece);
                    ++numbersSeen;
                    if (numbersSeen == 2 || numbersSeen == 4)
                        ++pieceIndex;
                }
                if (numbersSeen != 4)
                    return false;
                // The inner loop consumed the input to its end and has already stored its pieces,
                // so the shared store at the bottom must be skipped.
                break;
            }
            if (at(pointer) == ':')
            {
                ++pointer;
                // A single colon at the end fails, as in "1:". "1::" passes, because a second
                // colon still follows here and the next round takes it as the gap.
                if (at(pointer) == End)
                    return false;
            }
            else if (at(pointer) != End)
                return false;
            address[pieceIndex] = value;
            ++pieceIndex;
        }
        if (compress != -1)
        {
            // Moves the pieces read after "::" to the end of the address, last one first, and the
            // zeros they trade places with fill the gap. For "1::2" the array starts as 1, 0, 2
            // with compress 2 and pieceIndex 3, so a single swap puts the 2 in piece 7.
            int swaps = pieceIndex - compress;
            pieceIndex = 7;
            while (pieceIndex != 0 && swaps > 0)
            {
                std::swap(address[pieceIndex], address[compress + swaps - 1]);
                --pieceIndex;
                --swaps;
            }
        }
        else if (pieceIndex != 8)
            return false;
        for (int i = 0; i < 8; ++i)
            pieces[i] = static_cast<uint16_t>(address[i]);
        return true;
    }

    core::String SerializeIPv6(const uint16_t (&pieces)[8])
    {
        // The first longest run of two or more zero pieces.
        int compress = -1;
        // Starting at 1 keeps a lone zero piece from being shortened, and the strict comparison
        // below keeps the earlier of two equal runs. 1:0:0:2:0:0:0:3 becomes "1:0:0:2::3".
        int longest = 1;
        for (int i = 0; i < 8;)
        {
            if (pieces[i] != 0)
            {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && pieces[j] == 0)
                ++j;
            if (j - i > longest)
            {
                longest = j - i;
                compress = i;
            }
            i = j;
        }
        core::String out;
        // Eight groups of four digits and seven colons take at most 39 characters.
        out.Reserve(40);
        bool ignoreZero = false;
        for (int i = 0; i < 8; ++i)
        {
            if (ignoreZero && pieces[i] == 0)
                continue;
            ignoreZero = false;
            if (compress == i)
            {
                // The piece before the run has already written its own colon, so one more makes
                // "::". Only a run that starts at piece 0 has to write both.
                AppendView(out, i == 0 ? "::" : ":");
                ignoreZero = true;
                continue;
            }
            AppendHex(out, pieces[i]);
            if (i != 7)
                AppendChar(out, ':');
        }
        return out;
    }

    // ---- Unicode rules -------------------------------------------------------------------------

    bool IsViramaCodePoint(uint32_t codePoint) noexcept
    {
        // A binary search over the half-open range [low, high), so ViramaCodePoints must stay in
        // ascending order.
        uint32_t low = 0;
        uint32_t high = ViramaCodePointCount;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            if (codePoint < ViramaCodePoints[middle])
                high = middle;
            else if (codePoint > ViramaCodePoints[middle])
                low = middle + 1;
            else
                return true;
        }
        return false;
    }

    // Appends at most one code point for each one given, and false means the code point can't
    // stand in a domain. IDNAToASCII uses it twice: to map the input, and to verify that a decoded
    // label is already in mapped form.
    bool IDNAMapCodePoint(uint32_t c, core::Array<uint32_t>& out)
    {
        if (c < 0x80)
        {
            // ASCII is only lowercased here. Characters a host may not contain pass through and
            // are caught by DomainToASCII after the mapping.
            out.PushBack(AsciiLower(c));
            return true;
        }
        // This test comes before the ignorable one because some of these, such as U+200E, are
        // default-ignorable and would otherwise vanish instead of failing. The mask test matches
        // the last two code points of each plane, such as U+1FFFE and U+1FFFF. U+FFFD is included,
        // so malformed UTF-8 makes the domain fail.
        const bool disallowed =
            c <= 0x9F || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || (c & 0xFFFE) == 0xFFFE ||
            (c >= 0xFDD0 && c <= 0xFDEF) || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFFF0 && c <= 0xFFFD) ||
            c == 0x2024 || c == 0x2025 || c == 0x2026 || c == 0x2028 || c == 0x2029 || (c >= 0x0600 && c <= 0x0605) ||
            c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891 || c == 0x08E2 || c == 0x110BD || c == 0x110CD ||
            (c >= 0x2FF0 && c <= 0x2FFF) || (c >= 0xE0000 && c <= 0xE00FF) || (c >= 0x40000 && c <= 0xDFFFF) ||
            (c >= 0xE01F0 && c <= 0xEFFFF);
        if (disallowed)
            return false;
        // Ignorable code points such as the soft hyphen disappear without an error. The two
        // joiners are kept, because IDNAToASCII accepts or refuses them by their context.
        if (c != 0x200C && c != 0x200D && text::IsDefaultIgnorable(c))
            return true;
        // The other full stops turn into "." here, before the labels are split, so they separate
        // labels just as the ASCII dot does.
        if (c == 0x3002 || c == 0xFF0E || c == 0xFF61)
        {
            out.PushBack('.');
            return true;
        }
        if (c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000)
        {
            // The mapped space isn't refused at this point; IsForbiddenDomainCodePoint rejects it
            // in the finished result.
            out.PushBack(' ');
            return true;
        }
        if (c >= 0xFF01 && c <= 0xFF5E)
        {
            // Fullwidth forms become ASCII, with capitals lowered in the same step: U+FF21 -
            // 0xFEC0 is "a" and U+FF11 - 0xFEE0 is "1". The result may also be a delimiter such as
            // "/", which is why forbidden characters are checked after mapping.
            out.PushBack(c >= 0xFF21 && c <= 0xFF3A ? c - 0xFEC0 : c - 0xFEE0);
            return true;
        }
        out.PushBack(text::SimpleLowerCase(c));
        return true;
    }

    // Tests one label in code point order. The first code point sets the direction, and the
    // direction then decides which classes may follow and which may end the label. IDNAToASCII
    // applies it to every label once one of them holds a right-to-left code point.
    bool CheckBidiRule(const uint32_t* label, uint64_t count) noexcept
    {
        if (count == 0)
            return true;
        const BidiClass first = text::GetBidiClass(label[0]);
        // A label that starts with a digit fails here, so "1a" is refused next to a right-to-left
        // label although it is fine in other domains.
        if (first != BidiClass::L && first != BidiClass::R && first != BidiClass::AL)
            return false;
        const bool rightToLeft = first != BidiClass::L;
        bool sawEN = false;
        bool sawAN = false;
        for (uint64_t i = 0; i < count; ++i)
        {
            const BidiClass c = text::GetBidiClass(label[i]);
            bool allowed;
            switch (c)
            {
            case BidiClass::EN: case BidiClass::ES: case BidiClass::CS: case BidiClass::ET: case BidiClass::ON:
            case BidiClass::BN: case BidiClass::NSM:
                allowed = true;
                break;
            case BidiClass::R: case BidiClass::AL: case BidiClass::AN:
                allowed = rightToLeft;
                break;
            case BidiClass::L:
                allowed = !rightToLeft;
                break;
            default:
                allowed = false;
                break;
            }
            if (!allowed)
                return false;
            sawEN = sawEN || c == BidiClass::EN;
            sawAN = sawAN || c == BidiClass::AN;
        }
        // European and Arabic digits may each appear in a right-to-left label, but not both in the
        // same one.
        if (rightToLeft && sawEN && sawAN)
            return false;
        // The last code point that is not NSM; the first always counts.
        uint64_t last = count - 1;
        // Trailing marks are skipped to find the class that ends the label. Index 0 stops the
        // loop, and its class is known to be L, R or AL.
        while (last > 0 && text::GetBidiClass(label[last]) == BidiClass::NSM)
            --last;
        const BidiClass end = text::GetBidiClass(label[last]);
        if (rightToLeft)
            return end == BidiClass::R || end == BidiClass::AL || end == BidiClass::EN || end == BidiClass::AN;
        return end == BidiClass::L || end == BidiClass::EN;
    }

    // ---- Punycode ------------------------------------------------------------------------------

    namespace Punycode
    {
        namespace
        {
            // The Punycode parameters of RFC 3492. Encoder and decoder have to agree on them, and
            // changing one would produce names that other software can't read. MaxValue is the
            // bound for the overflow checks.
            constexpr uint32_t Base = 36;
            constexpr uint32_t TMin = 1;
            constexpr uint32_t TMax = 26;
            constexpr uint32_t Skew = 38;
            constexpr uint32_t Damp = 700;
            constexpr uint32_t InitialBias = 72;
            constexpr uint32_t InitialN = 128;
            constexpr uint32_t MaxValue = 0xFFFFFFFFu;

            // Computes the next bias from the delta just coded, so that the digit thresholds suit
            // numbers of similar size. The loop divides by 35 until the delta is at most 455,
            // which also keeps the final multiplication far from overflow.
            uint32_t Adapt(uint32_t delta, uint32_t numPoints, bool firstTime) noexcept
            {
                delta = firstTime ? delta / Damp : delta / 2;
                delta += delta / numPoints;
                uint32_t k = 0;
                while (delta > ((Base - TMin) * TMax) / 2)
                {
                    delta /= Base - TMin;
                    k += Base;
                }
                return k + (Base - TMin + 1) * delta / (delta + Skew);
            }

            // Clamps k - bias to the range 1 to 26. Testing k <= bias first keeps the unsigned
            // subtraction from wrapping.
            uint32_t Threshold(uint32_t k, uint32_t bias) noexcept
            {
                if (k <= bias)
                    return TMin;
                if (k >= bias + TMax)
                    return TMax;
                return k - bias;
            }

            // Digit values 0 to 25 are written as "a" to "z" and 26 to 35 as "0" to "9".
            char EncodeDigit(uint32_t d) noexcept { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

            uint32_t DecodeDigit(uint32_t c) noexcept
            {
                if (c >= '0' && c <= '9')
                    return c - '0' + 26;
                if (c >= 'A' && c <= 'Z')
                    return c - 'A';
                if (c >= 'a' && c <= 'z')
                    return c - 'a';
                // Base is one more than the largest digit and marks an invalid character; Decode
                // refuses it.
                return Base;
            }
        }

        namespace
        {
            // Counts over positions (a Fenwick tree): the coder keeps positions of
            // code points already handled, so that it never rescans the whole
            // label for every code point value, nor moves the output for every
            // insertion. Labels are not limited in length, so both stay
            // O(n log n) where the textbook loops are quadratic.
            class PositionCounts
            {
            public:
                // The extra element is the unused index 0. The sums need the new elements to start
                // at zero.
                explicit PositionCounts(uint64_t size) { m_tree.Resize(size + 1); }

                void Add(uint64_t position, int32_t amount) noexcept
                {
                    // The expression i & (~i + 1) isolates the lowest set bit, which gives the
                    // next node covering this position. With size 8, position 4 updates the nodes
                    // 5, 6 and 8. The sum goes through a signed type because the amount can be -1.
                    for (uint64_t i = position + 1; i < m_tree.Count(); i += i & (~i + 1))
                        m_tree[i] = static_cast<uint32_t>(static_cast<int64_t>(m_tree[i]) + amount);
                }

                // The count over the positions [0, end).
                uint64_t Before(uint64_t end) const noexcept
                {
                    uint64_t sum = 0;
                    for (uint64_t i = end; i > 0; i -= i & (~i + 1))
                        sum += m_tree[i];
                    return sum;
                }

                // The position at which the count before it reaches k and its own
                // count is set: the k-th (from 0) counted position.
                uint64_t Find(uint64_t k) const noexcept
                {
                    // Walks down from the largest power of two inside the tree and skips a block
                    // whenever it holds no more than k counted positions. With positions 0, 2, 3
                    // and 4 counted out of five, Find(1) skips the first two positions, has k = 0
                    // left and returns 2. k must be below the total count, otherwise the result
                    // lies past the last position.
                    uint64_t step = 1;
                    while (step * 2 < m_tree.Count())
                        step *= 2;
                    uint64_t position = 0;
                    for (; step != 0; step /= 2)
                        if (position + step < m_tree.Count() && m_tree[position + step] <= k)
                        {
                            position += step;
                            k -= m_tree[position];
                        }
                    return position;
                }

            private:
                core::Array<uint32_t> m_tree;  // 1-based
            };

            // Writes q as a number of variable length, lowest digit first. A digit below its
            // threshold marks the end, so no separator is needed. With bias 72, 745 becomes the
            // digits 10, 21 and 0, written "kva".
            void AppendNumber(core::String& result, uint32_t q, uint32_t bias)
            {
                for (uint32_t k = Base;; k += Base)
                {
                    const uint32_t t = Threshold(k, bias);
                    if (q < t)
                        break;
                    AppendChar(result, EncodeDigit(t + (q - t) % (Base - t)));
                    q = (q - t) / (Base - t);
                }
                AppendChar(result, EncodeDigit(q));
            }
        }

        bool Encode(const uint32_t* input, uint64_t count, core::String& out)
        {
            // Positions are packed into 32 bits below, and handled + 1 must not wrap.
            if (count >= MaxValue)
                return false;
            core::String result;
            // The non-basic code points as (value, position), in the order the
            // encoder handles them: by value, then by position.
            core::Array<uint64_t> order;
            PositionCounts handledBefore(count);
            uint32_t basic = 0;
            for (uint64_t j = 0; j < count; ++j)
            {
                if (input[j] < 0x80)
                {
                    AppendChar(result, static_cast<char>(input[j]));
                    handledBefore.Add(j, 1);
                    ++basic;
                }
                else
                    order.PushBack((static_cast<uint64_t>(input[j]) << 32) | j);
            }
            core::HeapSort(order);
            uint32_t handled = basic;
            // The delimiter is written only when basic code points precede it. Decode reads a
            // label without "-" as having none.
            if (basic > 0)
                AppendChar(result, '-');
            uint32_t n = InitialN;
            uint32_t delta = 0;
            uint32_t bias = InitialBias;
            uint64_t next = 0;
            while (next < order.Count())
            {
                const auto m = static_cast<uint32_t>(order[next] >> 32);
                // Division is used so that the check itself can't overflow. m is never below n,
                // because the values are sorted and n was raised past the previous group.
                if (m - n > (MaxValue - delta) / (handled + 1))
                    return false;
                // Each skipped code point value counts once for every place where it could have
                // been inserted, which is handled + 1. For "bücher" that is (252 - 128) * 6 = 744,
                // and the "b" before the "ü" makes it 745.
                delta += (m - n) * (handled + 1);
                n = m;
                uint64_t groupEnd = next;
                while (groupEnd < order.Count() && static_cast<uint32_t>(order[groupEnd] >> 32) == m)
                    ++groupEnd;
                // Every handled code point (smaller than n) passed on the way adds one to delta;
                // each occurrence of n writes delta as a number.
                uint64_t from = 0;
                for (uint64_t g = next; g < groupEnd; ++g)
                {
                    const uint64_t position = order[g] & 0xFFFFFFFFu;
                    const uint64_t passed = handledBefore.Before(position) - handledBefore.Before(from);
                    if (passed > MaxValue - delta)
                        return false;
                    delta += static_cast<uint32_t>(passed);
                    AppendNumber(result, delta, bias);
                    bias = Adapt(delta, handled + 1, handled == basic);
                    delta = 0;
                    ++handled;
                    from = position + 1;
                }
                const uint64_t passed = handledBefore.Before(count) - handledBefore.Before(from);
                if (passed > MaxValue - delta)
                    return false;
                delta += static_cast<uint32_t>(passed);
                // The group is marked only once it is complete, because just code points smaller
                // than n may add to delta. Marking earlier would count equal ones as well.
                for (uint64_t g = next; g < groupEnd; ++g)
                    handledBefore.Add(order[g] & 0xFFFFFFFFu, 1);
                next = groupEnd;
                // Moves on to the next code point value. Wrapping either number is treated as
                // failure.
                if (++delta == 0 || n == MaxValue)
                    return false;
                ++n;
            }
            out.MoveAssign(std::move(result));
            return true;
        }

        bool Decode(const uint32_t* input, uint64_t count, core::Array<uint32_t>& out)
        {
            if (count >= MaxValue)
                return false;
            uint64_t lastDelimiter = count;
            // The last "-" is the delimiter, since the basic code points before it may contain "-"
            // themselves.
            for (uint64_t j = count; j-- > 0;)
                if (input[j] == '-')
                {
                    lastDelimiter = j;
                    break;
                }
            uint64_t basic = 0;
            uint64_t in = 0;
            if (lastDelimiter != count)
            {
                for (uint64_t j = 0; j < lastDelimiter; ++j)
                    if (input[j] >= 0x80)
                        return false;
                basic = lastDelimiter;
                in = lastDelimiter + 1;
            }
            // Each decoded code point with the index it is inserted at; the
            // final order is worked out once at the end.
            struct Insertion
            {
                uint32_t codePoint;
                uint32_t index;
            };
            core::Array<Insertion> insertions;
            uint32_t n = InitialN;
            uint32_t i = 0;
            uint32_t bias = InitialBias;
            while (in < count)
            {
                const uint32_t oldI = i;
                uint32_t w = 1;
                // Adds up one number of variable length into i, the mirror image of AppendNumber.
                // Input that ends before a digit below its threshold is an error.
                for (uint32_t k = Base;; k += Base)
                {
                    if (in >= count)
                        return false;
                    const uint32_t digit = DecodeDigit(input[in++]);
                    if (digit >= Base)
                        return false;
                    // The check stands before the multiplication and is phrased as a division, so
                    // neither the product nor the sum can wrap.
                    if (digit > (MaxValue - i) / w)
                        return false;
                    i += digit * w;
                    const uint32_t t = Threshold(k, bias);
                    if (digit < t)
                        break;
                    if (w > MaxValue / (Base - t))
                        return false;
                    w *= Base - t;
                }
                // The length includes the code point being inserted. For "bcher-kva" i is 745 and
                // the length 6, so n becomes 128 + 124 = 252 ("ü") and the index is 745 % 6 = 1.
                const auto length = static_cast<uint32_t>(basic + insertions.Count() + 1);
                bias = Adapt(i - oldI, length, oldI == 0);
                if (i / length > MaxValue - n)
                    return false;
                n += i / length;
                i %= length;
                // Surrogates and values above U+10FFFF can be expressed in Punycode but are not
                // characters.
                if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
                    return false;
                insertions.PushBack(Insertion{n, i});
                // The next insertion counts from behind this one; without the step the following
                // deltas would be off by one.
                ++i;
            }

            // Taken backwards, each insertion lands on the index-th slot still
            // free; the basic code points fill the slots left, in order.
            const uint64_t total = basic + insertions.Count();
            core::Array<uint32_t> output;
            output.Resize(total);
            core::Array<uint8_t> taken;
            taken.Resize(total);
            PositionCounts free(total);
            for (uint64_t j = 0; j < total; ++j)
                free.Add(j, 1);
            // The last insertion was never shifted by another, so its index is final, and each
            // earlier one then counts only the slots still free. Inserting "a" and then "b", both
            // at 0, puts "b" in slot 0 and "a" in slot 1. Each index is below the length at its
            // insertion, which equals the number of free slots here, so Find stays in range.
            for (uint64_t t = insertions.Count(); t-- > 0;)
            {
                const uint64_t slot = free.Find(insertions[t].index);
                output[slot] = insertions[t].codePoint;
                taken[slot] = 1;
                free.Add(slot, -1);
            }
            uint64_t nextBasic = 0;
            // Exactly as many slots remain as there are basic code points, so nextBasic stops at
            // the delimiter.
            for (uint64_t j = 0; j < total; ++j)
                if (!taken[j])
                    output[j] = input[nextBasic++];
            out.MoveAssign(std::move(output));
            return true;
        }
    }

    // ---- domains -------------------------------------------------------------------------------

    bool IDNAToASCII(const uint32_t* input, uint64_t count, core::String& out)
    {
        // Works in passes that depend on their order: mapping first, as it can create dots and the
        // "xn--" prefix, then splitting, decoding, checking, and finally encoding.
        core::Array<uint32_t> mapped;
        mapped.Reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            if (!IDNAMapCodePoint(input[i], mapped))
                return false;

        // The labels, each as its own array of code points; empty labels stay.
        core::Array<core::Array<uint32_t>> labels;
        {
            uint64_t start = 0;
            // The loop runs one step past the end so that the last label is stored too. Text that
            // mapped to nothing gives one empty label.
            for (uint64_t i = 0; i <= mapped.Count(); ++i)
                if (i == mapped.Count() || mapped[i] == '.')
                {
                    labels.PushBack(core::Array<uint32_t>(mapped.Data() + start, i - start));
                    start = i + 1;
                }
        }

        for (core::Array<uint32_t>& label : labels)
        {
            // Comparing with lower case is enough, because the mapping has already lowered the
            // prefix.
            if (label.Count() < 4 || label[0] != 'x' || label[1] != 'n' || label[2] != '-' || label[3] != '-')
                continue;
            for (uint32_t c : label)
                if (c >= 0x80)
                    return false;
            core::Array<uint32_t> decoded;
            // A bare "xn--" decodes to nothing and is refused.
            if (!Punycode::Decode(label.Data() + 4, label.Count() - 4, decoded) || decoded.IsEmpty())
                return false;
            bool allAscii = true;
            core::Array<uint32_t> single;
            for (uint32_t c : decoded)
            {
                allAscii = allAscii && c < 0x80;
                single.Clear();
                // The decoded text must already be what mapping would produce. A label that
                // decodes to a capital "Ü" fails, since it would otherwise be a second spelling of
                // the host with "ü".
                if (!IDNAMapCodePoint(c, single) || single.Count() != 1 || single[0] != c)
                    return false;
            }
            // A label that decodes to plain ASCII didn't need the prefix and would also give a
            // host two spellings.
            if (allAscii)
                return false;
            // From here on the label holds the decoded characters, so the checks below see the
            // real text, and the last pass encodes it again.
            label.MoveAssign(std::move(decoded));
        }

        bool anyRightToLeft = false;
        for (const core::Array<uint32_t>& label : labels)
        {
            if (label.IsEmpty())
                continue;
            // A combining mark or virama at the start would attach to the dot or whatever stands
            // before the label.
            if (text::GetBidiClass(label[0]) == BidiClass::NSM || IsViramaCodePoint(label[0]))
                return false;
            for (uint64_t i = 0; i < label.Count(); ++i)
            {
                const uint32_t c = label[i];
                // Joiners are invisible, so they are accepted only directly behind a virama, where
                // they affect how the text is shaped. The test for i == 0 protects the access to
                // the code point before.
                if ((c == 0x200C || c == 0x200D) && (i == 0 || !IsViramaCodePoint(label[i - 1])))
                    return false;
                if (!anyRightToLeft && c >= 0x80)
                {
                    const BidiClass bidi = text::GetBidiClass(c);
                    anyRightToLeft = bidi == BidiClass::R || bidi == BidiClass::AL || bidi == BidiClass::AN;
                }
            }
        }
        // One right-to-left label puts the whole domain under the rule, plain ASCII labels
        // included. That is known only after all labels have been seen, hence the second loop.
        // Empty labels pass.
        if (anyRightToLeft)
            for (const core::Array<uint32_t>& label : labels)
                if (!CheckBidiRule(label.Data(), label.Count()))
                    return false;

        core::String result;
        result.Reserve(count + 8);
        for (uint64_t l = 0; l < labels.Count(); ++l)
        {
            if (l != 0)
                AppendChar(result, '.');
            const core::Array<uint32_t>& label = labels[l];
            bool ascii = true;
            for (uint32_t c : label)
                ascii = ascii && c < 0x80;
            // ASCII labels are copied as they are; giving them to the encoder would add a
            // delimiter and a needless prefix.
            if (ascii)
            {
                for (uint32_t c : label)
                    AppendChar(result, static_cast<char>(c));
                continue;
            }
            core::String encoded;
            if (!Punycode::Encode(label.Data(), label.Count(), encoded))
                return false;
            AppendView(result, "xn--");
            AppendView(result, encoded);
        }
        out.MoveAssign(std::move(result));
        return true;
    }

    bool DomainToASCII(const uint32_t* input, uint64_t count, core::String& out)
    {
        if (count == 0)
            return false;
        bool ascii = true;
        for (uint64_t i = 0; i < count && ascii; ++i)
            ascii = input[i] < 0x80;
        core::String result;
        if (ascii)
        {
            result.Reserve(count);
            if (!AppendLowercaseAsciiDomain(input, count, result))
                return false;
        }
        else
        {
            // The result can be empty although the input wasn't, for example when it consists of
            // soft hyphens only.
            if (!IDNAToASCII(input, count, result) || result.IsEmpty())
                return false;
            // The check runs on the mapped result because mapping can create delimiters: the
            // fullwidth U+FF0F turns into "/". The encoder copies ASCII characters unchanged, so
            // they are found inside "xn--" labels too.
            for (char c : result)
                if (IsForbiddenDomainCodePoint(static_cast<unsigned char>(c)))
                    return false;
        }
        out.MoveAssign(std::move(result));
        return true;
    }

    bool ParseHost(const uint32_t* input, uint64_t count, bool opaque, core::String& out)
    {
        // The bracket is tested before the opaque flag, so IPv6 addresses are read the same way
        // for special and other schemes.
        if (count != 0 && input[0] == '[')
        {
            // A lone "[" is refused by the length test, which also keeps count - 2 from wrapping.
            if (count < 2 || input[count - 1] != ']')
                return false;
            uint16_t pieces[8];
            if (!ParseIPv6(input + 1, count - 2, pieces))
                return false;
            core::String host;
            host.Reserve(41);
            AppendChar(host, '[');
            AppendView(host, SerializeIPv6(pieces));
            AppendChar(host, ']');
            out.MoveAssign(std::move(host));
            return true;
        }
        if (opaque)
        {
            // Opaque hosts are neither lowercased nor decoded nor tested for IPv4. Controls and
            // non-ASCII are percent-encoded, existing escapes stay, and an empty input gives the
            // empty host.
            for (uint64_t i = 0; i < count; ++i)
                if (IsForbiddenHostCodePoint(input[i]))
                    return false;
            core::String host;
            AppendPercentEncoded(host, input, count, PercentEncodeSet::C0Control);
            out.MoveAssign(std::move(host));
            return true;
        }

        core::String ascii;
        bool plain = true;
        // Without "%" or non-ASCII, decoding would change nothing, so that input goes on directly.
        for (uint64_t i = 0; i < count && plain; ++i)
            plain = input[i] < 0x80 && input[i] != '%';
        if (plain)
        {
            if (!DomainToASCII(input, count, ascii))
                return false;
        }
        else
        {
            // Escapes stand for UTF-8 bytes and not for code points, so the text is encoded to
            // bytes, decoded and read back. "%C3%BC" becomes "ü" this way. Decoding happens once
            // only.
            const core::String decoded = PercentDecode(encoding::EncodeCodePoints(input, count));
            core::Array<uint32_t> domain;
            encoding::DecodeToCodePoints(decoded, domain);
            if (!DomainToASCII(domain, ascii))
                return false;
        }
        // Testing the ASCII form means that escaped or fullwidth digits are recognised as an
        // address as well.
        if (!EndsInANumber(ascii))
        {
            out.MoveAssign(std::move(ascii));
            return true;
        }
        uint32_t address;
        if (!ParseIPv4(ascii, address))
            return false;
        core::String host;
        for (int i = 3; i >= 0; --i)
        {
            AppendDecimal(host, (address >> (8 * i)) & 0xFF);
            if (i != 0)
                AppendChar(host, '.');
        }
        out.MoveAssign(std::move(host));
        return true;
    }
}
