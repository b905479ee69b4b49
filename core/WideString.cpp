/*
 * Converts between UTF-8 and UTF-16 and implements the growing and editing of WideString. A
 * conversion takes two passes: Utf16Length or Utf8Length counts the output, then the matching
 * Convert function writes it into room reserved for that count. Both passes must treat malformed
 * input alike, because a difference would overrun the room or leave part of it unwritten. Edits
 * follow a similar order: Reserve or Extend makes room, the units are written, and Commit then
 * sets the new length.
 */
#include "core/WideString.h"

#include "core/Exception.h"
#include "core/StringInternals.h"

#include <emmintrin.h>

#include <cstring>
#include <cwchar>

namespace core
{
    namespace
    {
        using Unit = WideString::Unit;

        constexpr uint32_t Replacement = Utf8::ReplacementCharacter;

        // __builtin_ctz is undefined for 0, so that case is answered here; 32 then passes the
        // callers' "16 or more" test, meaning that no byte had its top bit set.
        inline uint32_t CountTrailingZeros(uint32_t mask) noexcept
        {
            return mask == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(mask));
        }

        // Writes the UTF-16 form of the range to out, which has room for
        // exactly the count Utf8::Utf16Length gave (the ASCII path may store
        // whole 16-unit blocks only where that much room is left).
        void ConvertUtf8ToUtf16(const uint8_t* p, const uint8_t* end, Unit* out, Unit* outEnd) noexcept
        {
            // Interleaving bytes with zeros widens them to 16-bit units on this little-endian
            // platform: 0x41 becomes 0x0041.
            const __m128i zero = _mm_setzero_si128();
            while (p < end)
            {
                if (*p < 0x80)
                {
                    if (end - p >= 16)
                    {
                        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                        // One bit per byte, set for 0x80 and above, so the lowest set bit is the
                        // index of the first non-ASCII byte. It is at least 1 here because *p is
                        // ASCII, so each round moves forward.
                        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
                        // Sixteen ASCII bytes are sixteen units, so the room is there.
                        const uint32_t ascii = CountTrailingZeros(mask);
                        // With three ASCII bytes before a non-ASCII one, all 16 units may still be
                        // stored if the room is there: only three are kept, and later rounds
                        // overwrite the rest. Near the end of the output that store would overrun,
                        // because multi-byte sequences yield fewer units than bytes.
                        if (ascii >= 16 || outEnd - out >= 16)
                        {
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
                        }
                        else
                        {
                            for (uint32_t i = 0; i < ascii; ++i)
                                out[i] = static_cast<Unit>(p[i]);
                        }
                        const uint32_t step = ascii >= 16 ? 16 : ascii;
                        p += step;
                        out += step;
                        continue;
                    }
                    *out++ = static_cast<Unit>(*p++);
                    continue;
                }
                // The decoder of core::Utf8::NextBounded, kept inline here.
                const uint32_t codePoint = detail::DecodeNonAscii<true>(p, end);
                if (codePoint < 0x10000)
                {
                    *out++ = static_cast<Unit>(codePoint);
                }
                else
                {
                    // U+1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D, and the low ten bits are
                    // 0x200. The second line need not subtract 0x10000, which leaves those ten
                    // bits unchanged.
                    out[0] = static_cast<Unit>(0xD800 | ((codePoint - 0x10000) >> 10));
                    out[1] = static_cast<Unit>(0xDC00 | (codePoint & 0x3FF));
                    out += 2;
                }
            }
        }

        // ---- UTF-16 to UTF-8 --------------------------------------------------------------------

        inline bool AllAscii8(const Unit* p) noexcept
        {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
            return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
        }

        // Has no bound on out: the caller must provide the bytes that Utf16::Utf8Length counted
        // for the same range.
        void ConvertUtf16ToUtf8(const Unit* p, const Unit* end, uint8_t* out) noexcept
        {
            while (p < end)
            {
                // The cast gives the plain 16-bit value whatever the sign of the unit type, which
                // the range tests below need.
                const uint32_t u = static_cast<uint16_t>(*p);
                if (u < 0x80)
                {
                    if (end - p >= 8 && AllAscii8(p))
                    {
                        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                        // Packing saturates, but units below 0x80 pass unchanged. Only the low
                        // eight bytes are stored, so the write stays within the eight counted.
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
                        p += 8;
                        out += 8;
                        continue;
                    }
                    *out++ = static_cast<uint8_t>(u);
                    ++p;
                    continue;
                }
                if (u < 0x800)
                {
                    // 0x00E9 becomes C3 A9: the upper bits 3 go into the first byte, the lower six
                    // bits 0x29 into the second.
                    out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
                    out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
                    out += 2;
                    ++p;
                    continue;
                }
                uint32_t codePoint = u;
                if ((u & 0xF800) == 0xD800)
                {
                    // Only a high surrogate directly followed by a low one forms a pair; the
                    // length test keeps p[1] inside the range.
                    if (u <= 0xDBFF && end - p >= 2 && (static_cast<uint16_t>(p[1]) & 0xFC00) == 0xDC00)
                    {
                        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98
                        // 80.
                        codePoint = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint16_t>(p[1]) - 0xDC00);
                        out[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
                        out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
                        out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
                        out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
                        out += 4;
                        p += 2;
                        continue;
                    }
                    // A lone surrogate uses up one unit and falls through to the three-byte form.
                    // Utf8Length counts three bytes for it, so the replacement must lie between
                    // 0x800 and 0xFFFF.
                    codePoint = Replacement;
                }
                out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
                out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
                out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
                out += 3;
                ++p;
            }
        }
    }

    // ---- length passes ----------------------------------------------------------------------------

    namespace
    {
        // Byte compares on signed bytes: 0x80-0xBF are -128..-65, 0xC0-0xF7 -64..-9.
        inline __m128i Bytes(uint8_t value) noexcept
        {
            return _mm_set1_epi8(static_cast<char>(value));
        }
        inline __m128i IsContinuation(__m128i x) noexcept
        {
            // As signed values, only 0x80-0xBF lie below 0xC0 (-64); ASCII is positive and stays
            // out.
            return _mm_cmplt_epi8(x, Bytes(0xC0));
        }
        // Bytes from low up to 0xF7, for a low of 0x80 or more.
        inline __m128i IsLeadFrom(__m128i x, uint8_t low) noexcept
        {
            // ASCII bytes pass this first compare, since they are positive and low - 1 is
            // negative; the second compare, against 0xF8 (-8), removes them.
            const __m128i atLeastLow = _mm_cmpgt_epi8(x, Bytes(static_cast<uint8_t>(low - 1)));
            return _mm_and_si128(atLeastLow, _mm_cmplt_epi8(x, Bytes(0xF8)));
        }

        // Units of one 16-byte block of UTF-8, given the 16 bytes before it
        // (only the last three matter). Every byte that the decoder does not
        // swallow as a continuation byte of an earlier lead starts one code
        // point, so it counts one unit; a complete four-byte sequence in
        // range counts one more, at its last byte. Leads are 0xC0-0xF7 and
        // want 1, 2 or 3 continuation bytes; the first byte that is not a
        // continuation ends a sequence early, as in the decoder.
        inline uint32_t Utf16UnitsOfBlock(__m128i previous, __m128i current) noexcept
        {
            // The bytes one, two and three places back.
            const __m128i b1 = _mm_or_si128(_mm_slli_si128(current, 1), _mm_srli_si128(previous, 15));
            // Shifting in the end of the previous block lets a sequence cross the boundary: a lead
            // in its last byte is seen one place before byte 0 of this block.
            const __m128i b2 = _mm_or_si128(_mm_slli_si128(current, 2), _mm_srli_si128(previous, 14));
            const __m128i b3 = _mm_or_si128(_mm_slli_si128(current, 3), _mm_srli_si128(previous, 13));
            const __m128i c0 = IsContinuation(current);
            const __m128i c1 = IsContinuation(b1);
            const __m128i c2 = IsContinuation(b2);
            const __m128i c1c2 = _mm_and_si128(c1, c2);
            // A lead one, two or three bytes back that wants at least that many continuations.
            const __m128i lead1 = IsLeadFrom(b1, 0xC0);
            // The bytes between lead and current byte must be continuations as well, otherwise the
            // sequence has already ended and the current byte starts anew.
            const __m128i lead2 = _mm_and_si128(IsLeadFrom(b2, 0xE0), c1);
            const __m128i lead3 = _mm_and_si128(IsLeadFrom(b3, 0xF0), c1c2);
            const __m128i swallowed = _mm_and_si128(c0, _mm_or_si128(lead1, _mm_or_si128(lead2, lead3)));
            // The fourth byte of F0 90-BF, F1-F3 any, F4 80-8F: code points U+10000 to U+10FFFF.
            const __m128i secondHigh = _mm_cmpgt_epi8(b2, Bytes(0x8F));
            const __m128i f0 = _mm_and_si128(_mm_cmpeq_epi8(b3, Bytes(0xF0)), secondHigh);
            const __m128i f1to3 = _mm_and_si128(_mm_cmpgt_epi8(b3, Bytes(0xF0)), _mm_cmplt_epi8(b3, Bytes(0xF4)));
            const __m128i f4 = _mm_andnot_si128(secondHigh, _mm_cmpeq_epi8(b3, Bytes(0xF4)));
            const __m128i inRange = _mm_or_si128(f0, _mm_or_si128(f1to3, f4));
            // The compare behind secondHigh is also true for ASCII and lead bytes; c1c2 removes
            // those cases. A complete sequence outside the range, such as one led by F5, gets no
            // extra unit.
            const __m128i pair = _mm_and_si128(_mm_and_si128(swallowed, c1c2), inRange);
            const auto swallowedCount = __builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(swallowed)));
            const auto pairCount = __builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(pair)));
            // F0 9F 98 80 followed by twelve ASCII bytes gives 16 - 3 + 1 = 14 units: one pair and
            // twelve single units.
            return static_cast<uint32_t>(16 - swallowedCount + pairCount);
        }
    }

    uint64_t Utf8::Utf16Length(const char* begin, const char* end) noexcept
    {
        // The decoder never yields a code point above U+10FFFF, so there is
        // nothing here to refuse; the count follows its rules block by block.
        auto p = reinterpret_cast<const uint8_t*>(begin);
        const auto stop = reinterpret_cast<const uint8_t*>(end);
        uint64_t count = 0;
        // Zeros act as ASCII before the text, so nothing at its start is taken for the rest of an
        // earlier sequence.
        __m128i previous = _mm_setzero_si128();
        while (stop - p >= 16)
        {
            const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Without continuation bytes nothing is swallowed and no pair ends here.
            if (_mm_movemask_epi8(current) == 0)
                count += 16;
            else
                count += Utf16UnitsOfBlock(previous, current);
            // Must be updated after an ASCII block too, or the next block would look back at the
            // wrong bytes.
            previous = current;
            p += 16;
        }
        if (p < stop)
        {
            const auto rest = static_cast<uint32_t>(stop - p);
            uint32_t any = 0;
            for (uint32_t i = 0; i < rest; ++i)
                any |= p[i];
            if ((any & 0x80) == 0)
                return count + rest;
            // The tail, padded with NULs that each count one unit of their own.
            alignas(16) uint8_t tail[16] = {};
            // Copied out because loading 16 bytes straight from p would read beyond stop.
            std::memcpy(tail, p, rest);
            const __m128i current = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
            // For the five bytes of "a" and U+1F600 the block counts 16 - 3 + 1 = 14, less 11 for
            // the padding: 3 units. A sequence cut off by the end counts one unit, since the NUL
            // after it ends it.
            count += Utf16UnitsOfBlock(previous, current) - (16 - rest);
        }
        return count;
    }

    // Counts what ConvertUtf16ToUtf8 writes for the same range, so a change to the branches of one
    // must be made in the other.
    uint64_t Utf16::Utf8Length(const wchar_t* begin, const wchar_t* end) noexcept
    {
        const Unit* p = begin;
        uint64_t count = 0;
        while (p < end)
        {
            const uint32_t u = static_cast<uint16_t>(*p);
            if (u < 0x80)
            {
                if (end - p >= 8 && AllAscii8(p))
                {
                    p += 8;
                    count += 8;
                    continue;
                }
                ++count;
                ++p;
                continue;
            }
            if (u < 0x800)
            {
                count += 2;
                ++p;
                continue;
            }
            // The pairing test of the conversion, the end of the range included.
            if (u <= 0xDBFF && u >= 0xD800 && end - p >= 2 && (static_cast<uint16_t>(p[1]) & 0xFC00) == 0xDC00)
            {
                count += 4;
                p += 2;
                continue;
            }
            // Covers other units from 0x800 up as well as lone surrogates, whose replacement also
            // takes three bytes.
            count += 3;
            ++p;
        }
        return count;
    }

    // ---- WideString -----------------------------------------------------------------------------------

    WideString::WideString(const Unit* data, uint64_t count) : WideString()
    {
        Assign(data, count);
    }

    WideString::WideString(const Unit* cstr) : WideString()
    {
        // A null pointer gives the empty string; wcslen must not be called on it.
        if (cstr != nullptr)
            Assign(cstr, std::wcslen(cstr));
    }

    WideString::WideString(const WideString& other) : WideString()
    {
        Assign(other.Data(), other.m_length);
    }

    void WideString::FreeBuffer() noexcept
    {
        // A capacity of 0 means that there is no heap block to free. The fields are not reset, so
        // the caller must replace them before the string is used or freed again.
        if (m_capacity != 0)
            SystemDefaultAllocator::Free(m_storage.heap);
    }

    // The units may move to another block here, so pointers obtained from Data() must be fetched
    // again afterwards.
    void WideString::Reserve(uint64_t n)
    {
        detail::ReserveUnits(n, m_length, m_capacity, m_storage.heap, m_storage.units);
    }

    void WideString::Assign(const Unit* data, uint64_t count)
    {
        // The source may lie inside this string, so the pointer that comes back has to replace the
        // old one before copying; memmove then allows source and target to overlap.
        data = detail::ReserveKeeping(*this, data, count, count);
        Unit* text = Data();
        if (count != 0)
            std::memmove(text, data, count * sizeof(Unit));
        Commit(count);
    }

    // Returns where the new units go, but leaves m_length alone: the caller writes exactly count
    // units and then calls Commit. The sum is checked first, since a wrapped value would reserve
    // too little.
    WideString::Unit* WideString::Extend(uint64_t count)
    {
        if (count > UINT64_MAX - m_length)
            detail::ThrowOutOfMemory();
        Reserve(m_length + count);
        return Data() + m_length;
    }

    void WideString::Append(const Unit* data, uint64_t count)
    {
        if (count == 0)
            return;
        const Unit* own = Data();
        if (detail::PointsInto(data, own, own + m_length))
        {
            // The position must be taken as an offset before Extend, which may move the text.
            // Appending two units from Data() + 1 to "abc" reads them at offset 1 of the new block
            // and gives "abcbc".
            const uint64_t offset = static_cast<uint64_t>(data - own);
            Unit* out = Extend(count);
            std::memmove(out, Data() + offset, count * sizeof(Unit));
        }
        else
        {
            Unit* out = Extend(count);
            std::memcpy(out, data, count * sizeof(Unit));
        }
        Commit(m_length + count);
    }

    void WideString::AppendUnit(Unit unit)
    {
        Unit* out = Extend(1);
        out[0] = unit;
        Commit(m_length + 1);
    }

    void WideString::AppendCodePoint(uint32_t codePoint)
    {
        if (codePoint > Utf8::MaxCodePoint)
            ThrowInvalidArgument();
        if (codePoint < 0x10000)
        {
            AppendUnit(static_cast<Unit>(codePoint));
            return;
        }
        // Room for both halves is made at once, so a failed allocation cannot leave half a pair
        // behind. A code point from 0xD800 to 0xDFFF has already gone in above as a single unit.
        Unit* out = Extend(2);
        out[0] = static_cast<Unit>(0xD800 | ((codePoint - 0x10000) >> 10));
        out[1] = static_cast<Unit>(0xDC00 | (codePoint & 0x3FF));
        Commit(m_length + 2);
    }

    WideString& WideString::AppendUtf8(TStringView<UTF8> text)
    {
        // Converted straight into place: counting first raises before anything changes.
        const uint64_t count = Utf8::Utf16Length(text.Begin(), text.End());
        if (count == 0)
            return *this;
        Unit* out = Extend(count);
        ConvertUtf8ToUtf16(reinterpret_cast<const uint8_t*>(text.Begin()), reinterpret_cast<const uint8_t*>(text.End()),
                           out, out + count);
        Commit(m_length + count);
        return *this;
    }

    // Compares raw units without normalising: an accented letter stored as one code point differs
    // from the same letter with a combining mark.
    bool WideString::Equals(const WideString& other) const noexcept
    {
        return m_length == other.m_length &&
               (m_length == 0 || std::memcmp(Data(), other.Data(), m_length * sizeof(Unit)) == 0);
    }

    uint64_t WideString::CodePointCount() const noexcept
    {
        const Unit* p = Data();
        const Unit* const end = p + m_length;
        uint64_t count = 0;
        while (p < end)
        {
            const uint32_t u = static_cast<uint16_t>(*p++);
            // A surrogate without its partner counts as one code point, matching the single
            // replacement it gets in UTF-8.
            if (u >= 0xD800 && u <= 0xDBFF && p < end && (static_cast<uint16_t>(*p) & 0xFC00) == 0xDC00)
                ++p;
            ++count;
        }
        return count;
    }

    // Works from the stored length, so a NUL within the text is converted like other units and
    // does not end it.
    TString<UTF8> WideString::FromUtf16Range() const
    {
        const Unit* data = Data();
        return Utf16ToUtf8(data, data + m_length);
    }

    // ---- conversions --------------------------------------------------------------------------------

    WideString Utf8ToWide(TStringView<UTF8> text)
    {
        WideString result;
        const uint64_t count = Utf8::Utf16Length(text.Begin(), text.End());
        if (count == 0)
            return result;
        result.Reserve(count);
        // Data() must be read after Reserve, which may have changed where the units live.
        WideString::Unit* out = result.Data();
        ConvertUtf8ToUtf16(reinterpret_cast<const uint8_t*>(text.Begin()), reinterpret_cast<const uint8_t*>(text.End()),
                           out, out + count);
        result.Commit(count);
        return result;
    }

    WideString TString<UTF8>::ToWide() const
    {
        return Utf8ToWide(View());
    }

    // Malformed input does not fail: a lone surrogate comes out as the replacement character, so
    // converting back does not restore it.
    TString<UTF8> Utf16ToUtf8(const wchar_t* begin, const wchar_t* end)
    {
        TString<UTF8> result;
        const uint64_t count = Utf16::Utf8Length(begin, end);
        if (count == 0)
            return result;
        result.Reserve(count);
        char* out = result.Data();
        ConvertUtf16ToUtf8(begin, end, reinterpret_cast<uint8_t*>(out));
        // The bytes are already in place: assigning them to themselves sets
        // the length and the NUL without another allocation.
        result.Assign(out, count);
        return result;
    }

    TString<UTF8> Utf16ToUtf8(const wchar_t* cstr)
    {
        // Null gives the empty string; otherwise the text ends at its first NUL.
        if (cstr == nullptr)
            return TString<UTF8>();
        return Utf16ToUtf8(cstr, cstr + std::wcslen(cstr));
    }
}
