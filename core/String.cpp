#include "core/String.h"

#include "core/Exception.h"
#include "core/Optional.h"
#include "core/StringInternals.h"

#include <cstring>

namespace core
{
    namespace
    {
        constexpr uint32_t Replacement = Utf8::ReplacementCharacter;
    }

    // ---- code points ---------------------------------------------------------------------------

    uint32_t Utf8::EncodedLength(uint32_t codePoint)
    {
        if (codePoint < 0x80)
            return 1;
        if (codePoint < 0x800)
            return 2;
        if (codePoint < 0x10000)
            return 3;
        if (codePoint <= MaxCodePoint)
            return 4;
        ThrowInvalidArgument();
    }

    uint32_t Utf8::Encode(uint32_t codePoint, char* out)
    {
        static constexpr unsigned char LeadMarks[4] = {0x00, 0xC0, 0xE0, 0xF0};
        const uint32_t length = EncodedLength(codePoint);
        for (uint32_t i = length - 1; i > 0; --i)
        {
            out[i] = static_cast<char>(0x80 | (codePoint & 0x3F));
            codePoint >>= 6;
        }
        out[0] = static_cast<char>(LeadMarks[length - 1] | codePoint);
        return length;
    }

    uint32_t Utf8::Next(const char*& cursor) noexcept
    {
        auto p = reinterpret_cast<const uint8_t*>(cursor);
        const uint32_t lead = *p;
        if (lead < 0x80)
        {
            cursor += 1;
            return lead;
        }
        const uint32_t value = detail::DecodeNonAscii<false>(p, nullptr);
        cursor = reinterpret_cast<const char*>(p);
        return value;
    }

    uint32_t Utf8::NextBounded(const char*& cursor, const char* end) noexcept
    {
        auto p = reinterpret_cast<const uint8_t*>(cursor);
        const uint32_t lead = *p;
        if (lead < 0x80)
        {
            cursor += 1;
            return lead;
        }
        const uint32_t value = detail::DecodeNonAscii<true>(p, reinterpret_cast<const uint8_t*>(end));
        cursor = reinterpret_cast<const char*>(p);
        return value;
    }

    namespace
    {
        // The backward step of Previous; a null begin means no bound.
        uint32_t StepBack(const char*& cursor, const char* begin) noexcept
        {
            auto p = reinterpret_cast<const unsigned char*>(cursor);
            const auto first = reinterpret_cast<const unsigned char*>(begin);
            uint32_t value = 0;
            for (uint32_t read = 1; read <= 4; ++read)
            {
                const uint32_t byte = *--p;
                cursor = reinterpret_cast<const char*>(p);
                if (read == 1)
                {
                    if (byte < 0x80)
                        return byte;
                    if (byte >= 0xC0)
                        return Replacement;
                    value = byte & 0x3F;
                    if (first != nullptr && p == first)
                        return Replacement;
                    continue;
                }
                // Lead bytes that end the walk at this distance.
                static constexpr uint32_t LeadLow[5] = {0, 0, 0xC0, 0xE0, 0xF0};
                static constexpr uint32_t LeadHigh[5] = {0, 0, 0xDF, 0xEF, 0xF7};
                static constexpr uint32_t LeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
                if (byte >= LeadLow[read] && byte <= LeadHigh[read])
                    return ((byte & LeadMask[read]) << (6 * (read - 1))) | value;
                if (!detail::IsContinuation(byte) || read == 4)
                    return Replacement;
                value |= (byte & 0x3F) << (6 * (read - 1));
                if (first != nullptr && p == first)
                    return Replacement;
            }
            return Replacement;
        }
    }

    uint32_t Utf8::Previous(const char*& cursor) noexcept
    {
        return StepBack(cursor, nullptr);
    }

    uint32_t Utf8::PreviousBounded(const char*& cursor, const char* begin) noexcept
    {
        return StepBack(cursor, begin);
    }

    // ---- views ---------------------------------------------------------------------------------

    int TStringView<UTF8>::Compare(TStringView a, TStringView b) noexcept
    {
        const char* p = a.m_begin;
        const char* q = b.m_begin;
        while (p != a.m_end && q != b.m_end)
        {
            const uint32_t x = Utf8::NextBounded(p, a.m_end);
            const uint32_t y = Utf8::NextBounded(q, b.m_end);
            if (x != y)
                return x < y ? -1 : 1;
        }
        if (p == a.m_end)
            return q == b.m_end ? 0 : -1;
        return 1;
    }

    TStringView<UTF8> TStringView<UTF8>::SliceCodePoints(int64_t start) const noexcept
    {
        const char* cursor;
        if (start >= 0)
        {
            cursor = m_begin;
            for (int64_t i = 0; i < start; ++i)
            {
                if (cursor == m_end)
                    return Empty;
                Utf8::NextBounded(cursor, m_end);
            }
        }
        else
        {
            cursor = m_end;
            const uint64_t steps = 0 - static_cast<uint64_t>(start);
            for (uint64_t i = 0; i < steps; ++i)
            {
                if (cursor == m_begin)
                    return Empty;
                Utf8::PreviousBounded(cursor, m_begin);
            }
        }
        return TStringView(cursor, m_end);
    }

    TStringView<UTF8> TStringView<UTF8>::SliceCodePoints(int64_t start, uint64_t count) const noexcept
    {
        const TStringView rest = SliceCodePoints(start);
        if (rest.m_begin == nullptr)
            return rest;
        const char* cursor = rest.m_begin;
        for (uint64_t i = 0; i < count && cursor != m_end; ++i)
            Utf8::NextBounded(cursor, m_end);
        return TStringView(rest.m_begin, cursor);
    }

    uint64_t TStringView<UTF8>::CodePointCount() const noexcept
    {
        uint64_t count = 0;
        for (const char* cursor = m_begin; cursor != m_end; ++count)
            Utf8::NextBounded(cursor, m_end);
        return count;
    }

    Array<TStringView<UTF8>> TStringView<UTF8>::Split(uint32_t separator, uint64_t n) const
    {
        Array<TStringView> pieces;
        SplitInto(pieces, separator, n);
        return pieces;
    }

    void TStringView<UTF8>::SplitInto(Array<TStringView>& pieces, uint32_t separator, uint64_t n) const
    {
        if (n == 1)
        {
            pieces.PushBack(*this);
            return;
        }
        if (n > 1)
        {
            if (n > Array<TStringView>::MaxCount - pieces.Count())
                detail::ThrowOutOfMemory();
            pieces.ReserveMore(n);
        }
        const char* pieceStart = m_begin;
        const char* cursor = m_begin;
        uint64_t appended = 0;
        while (cursor != m_end && (n == 0 || appended < n - 1))
        {
            const char* at = cursor;
            if (Utf8::NextBounded(cursor, m_end) == separator)
            {
                pieces.PushBack(TStringView(pieceStart, at));
                ++appended;
                pieceStart = cursor;
            }
        }
        pieces.PushBack(TStringView(pieceStart, m_end));
    }

    // ---- strings -------------------------------------------------------------------------------

    using StringUtf8 = TString<UTF8, SystemDefaultAllocator, 8>;

    StringUtf8::TString(const char* cstr) : TString()
    {
        if (cstr != nullptr)
            AppendBytes(cstr, std::strlen(cstr));
    }

    StringUtf8::TString(const char* data, uint64_t length) : TString()
    {
        AppendBytes(data, length);
    }

    StringUtf8::TString(ViewType view) : TString()
    {
        AppendBytes(view.Begin(), view.Length());
    }

    StringUtf8::TString(const TString& other) : TString()
    {
        AppendBytes(other.Data(), other.m_length);
    }

    void StringUtf8::FreeBuffer() noexcept
    {
        if (m_capacity != 0)
            SystemDefaultAllocator::Free(m_storage.heap);
    }

    void StringUtf8::Reserve(uint64_t n)
    {
        detail::ReserveUnits(n, m_length, m_capacity, m_storage.heap, m_storage.bytes);
    }

    void StringUtf8::AppendBytes(const char* data, uint64_t count)
    {
        if (count > UINT64_MAX - 1 - m_length)
            detail::ThrowOutOfMemory();
        const uint64_t length = m_length + count;
        // Growth at least doubles a heap block, so that appending piece by
        // piece costs amortised linear time; a block that fits stays.
        uint64_t room = length;
        if (m_capacity != 0 && length + 1 > m_capacity && m_capacity <= UINT64_MAX / 4 && m_capacity * 2 > length)
            room = m_capacity * 2;
        data = detail::ReserveKeeping(*this, data, count, room);
        char* text = Data();
        if (count != 0)
            std::memcpy(text + m_length, data, count);
        text[length] = '\0';
        m_length = length;
    }

    void StringUtf8::Assign(const char* data, uint64_t count)
    {
        data = detail::ReserveKeeping(*this, data, count, count);
        char* text = Data();
        if (count != 0)
            std::memmove(text, data, count);
        text[count] = '\0';
        m_length = count;
    }

    void StringUtf8::AppendView(ViewType view)
    {
        AppendBytes(view.Begin(), view.Length());
    }

    void StringUtf8::AppendCodePoint(uint32_t codePoint)
    {
        char bytes[4];
        const uint32_t length = Utf8::Encode(codePoint, bytes);
        AppendBytes(bytes, length);
    }

    StringUtf8 StringUtf8::FromCodePoint(uint32_t codePoint)
    {
        TString result;
        result.AppendCodePoint(codePoint);
        return result;
    }

    StringUtf8 StringUtf8::Repeat(ViewType view, uint64_t count)
    {
        TString result;
        const uint64_t length = view.Length();
        if (count == 0 || length == 0)
            return result;
        if (count > (UINT64_MAX - 2) / length)
            detail::ThrowOutOfMemory();
        const uint64_t total = length * count;
        if (total >= 7)
            result.Reserve(total + 1);
        for (uint64_t i = 0; i < count; ++i)
            result.AppendBytes(view.Begin(), length);
        return result;
    }

    StringUtf8 StringUtf8::Concat(const TString& other) const
    {
        TString result;
        if (other.m_length > UINT64_MAX - 1 - m_length)
            detail::ThrowOutOfMemory();
        result.Reserve(m_length + other.m_length);
        result.AppendBytes(Data(), m_length);
        result.AppendBytes(other.Data(), other.m_length);
        return result;
    }

    StringUtf8 StringUtf8::ToLowerAscii() const
    {
        // An ASCII byte is never part of a multi-byte sequence (the decoder
        // ends a sequence at the first byte that is no continuation byte), so
        // lowering bytes lowers exactly the code points A-Z. Every other byte,
        // malformed ones included, is copied as it is: the result has the
        // source's length and always fits the storage reserved for it.
        TString result;
        result.Reserve(m_length);
        const char* source = Data();
        char* target = result.Data();
        for (uint64_t i = 0; i < m_length; ++i)
        {
            const char c = source[i];
            target[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
        }
        target[m_length] = '\0';
        result.m_length = m_length;
        return result;
    }

    StringUtf8 StringUtf8::ToUpperAscii() const { return core::ToUpperAscii(View()); }

    TString<UTF8> ToUpperAscii(TStringView<UTF8> text)
    {
        // Two passes: malformed bytes come back as three-byte replacement characters, so the result
        // may be up to three times the input; sizing it first keeps the growth to one block.
        uint64_t length = 0;
        for (const char* cursor = text.Begin(); cursor < text.End();)
            length += Utf8::EncodedLength(Utf8::NextBounded(cursor, text.End()));
        TString<UTF8> result;
        result.Reserve(length);
        for (const char* cursor = text.Begin(); cursor < text.End();)
        {
            uint32_t codePoint = Utf8::NextBounded(cursor, text.End());
            if (codePoint >= 'a' && codePoint <= 'z')
                codePoint -= 'a' - 'A';
            result.AppendCodePoint(codePoint);
        }
        return result;
    }

    StringUtf8 StringUtf8::ReplaceAll(ViewType needle, ViewType replacement) const
    {
        TString result;
        if (m_length == 0)
            return result;
        if (needle.IsEmpty())
            return TString(*this);
        result.Reserve(m_capacity == 0 ? InlineCapacity : m_capacity - 1);
        const char* cursor = Data();
        const char* end = cursor + m_length;
        const uint64_t needleLength = needle.Length();
        while (static_cast<uint64_t>(end - cursor) >= needleLength)
        {
            if (std::memcmp(cursor, needle.Begin(), needleLength) == 0)
            {
                result.AppendBytes(replacement.Begin(), replacement.Length());
                cursor += needleLength;
            }
            else
            {
                result.AppendCodePoint(Utf8::NextBounded(cursor, end));
            }
        }
        result.AppendBytes(cursor, static_cast<uint64_t>(end - cursor));
        return result;
    }

    uint32_t StringUtf8::CodePointAt(uint64_t index) const noexcept
    {
        const char* cursor = Data();
        const char* end = cursor + m_length;
        for (uint64_t i = 0; i < index; ++i)
        {
            if (cursor == end)
                return 0;
            Utf8::NextBounded(cursor, end);
        }
        return cursor == end ? 0 : Utf8::NextBounded(cursor, end);
    }

    StringUtf8 StringUtf8::SliceCodePoints(int64_t start, int64_t count) const
    {
        const ViewType view = View();
        return TString(count < 0 ? view.SliceCodePoints(start) : view.SliceCodePoints(start, static_cast<uint64_t>(count)));
    }

    StringUtf8 operator+(TStringView<UTF8> a, TStringView<UTF8> b)
    {
        if (b.Length() > UINT64_MAX - 1 - a.Length())
            detail::ThrowOutOfMemory();
        StringUtf8 result;
        result.Reserve(a.Length() + b.Length());
        result.AppendView(a);
        result.AppendView(b);
        return result;
    }

    namespace
    {
        template <typename IsSeparator>
        Array<StringUtf8> SplitPieces(TStringView<UTF8> text, IsSeparator&& isSeparator)
        {
            Array<StringUtf8> pieces;
            const char* pieceStart = text.Begin();
            const char* cursor = text.Begin();
            while (cursor != text.End())
            {
                const char* at = cursor;
                if (isSeparator(Utf8::NextBounded(cursor, text.End())))
                {
                    pieces.PushBack(StringUtf8(TStringView<UTF8>(pieceStart, at)));
                    pieceStart = cursor;
                }
            }
            pieces.PushBack(StringUtf8(TStringView<UTF8>(pieceStart, text.End())));
            return pieces;
        }
    }

    Array<StringUtf8> StringUtf8::SplitAny(const Array<uint32_t>& separators) const
    {
        return SplitPieces(View(), [&separators](uint32_t codePoint) {
            for (const uint32_t separator : separators)
                if (separator == codePoint)
                    return true;
            return false;
        });
    }

    Array<StringUtf8> StringUtf8::SplitAtSpaces() const
    {
        return SplitPieces(View(), [](uint32_t codePoint) { return codePoint == 0x20; });
    }

    // ---- text search ------------------------------------------------------------------------------

    Optional<uint64_t> TStringView<UTF8>::FindLast(uint32_t codePoint) const
    {
        const char* cursor = m_end;
        while (cursor != m_begin)
        {
            // One whole code point back, then read forwards within it.
            const char* start = cursor;
            Utf8::PreviousBounded(start, m_begin);
            const char* read = start;
            if (Utf8::NextBounded(read, cursor) == codePoint)
            {
                uint64_t index = 0;
                for (const char* p = m_begin; p < start; ++index)
                    Utf8::NextBounded(p, start);
                return Optional<uint64_t>(index);
            }
            cursor = start;
        }
        return Optional<uint64_t>();
    }
}
