#pragma once

// Writing decoded text into a string in pieces. The string grows only to the size it is asked
// for, so the writers here grow it at least twofold whenever it is full: many small appends then
// cost amortised constant time however the text grows.

#include "core/String.h"

#include <cstdint>
#include <cstring>

namespace browser::detail
{
    inline bool IsScalarValue(uint32_t codePoint) noexcept
    {
        return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    }

    // The UTF-8 form of a scalar value; a surrogate or a value above U+10FFFF is written as U+FFFD.
    inline uint32_t EncodeUTF8(uint32_t codePoint, char* out) noexcept
    {
        if (codePoint < 0x80)
        {
            out[0] = static_cast<char>(codePoint);
            return 1;
        }
        if (codePoint < 0x800)
        {
            out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
            out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
            return 2;
        }
        if (!IsScalarValue(codePoint))
            codePoint = 0xFFFD;
        if (codePoint < 0x10000)
        {
            out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
            out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 4;
    }

    // Makes room for extra more bytes, doubling the block when it is too small.
    void MakeRoom(core::String& out, uint64_t extra);

    // Collects code points in a small buffer and appends it to the string when full and on
    // Flush, which the owner must call before the string is used again.
    class TextWriter
    {
    public:
        explicit TextWriter(core::String& out) noexcept : m_out(out) {}
        TextWriter(const TextWriter&) = delete;
        TextWriter& operator=(const TextWriter&) = delete;

        void Put(uint32_t codePoint)
        {
            if (m_used > Size - 4)
                Flush();
            if (codePoint < 0x80)
                m_buffer[m_used++] = static_cast<char>(codePoint);
            else
                m_used += EncodeUTF8(codePoint, m_buffer + m_used);
        }
        // Room for at least n bytes (n at most the buffer's size): write there, then Advance by
        // what was written.
        char* Room(uint64_t n)
        {
            if (m_used > Size - n)
                Flush();
            return m_buffer + m_used;
        }
        // The end of the room that Room gave (for loops that check room themselves).
        char* RoomEnd() noexcept { return m_buffer + Size; }
        void Advance(uint64_t n) noexcept { m_used += n; }
        void Flush()
        {
            if (m_used == 0)
                return;
            MakeRoom(m_out, m_used);
            m_out.AppendView(core::StringView(m_buffer, m_buffer + m_used));
            m_used = 0;
        }

    private:
        static constexpr uint64_t Size = 2048;
        core::String& m_out;
        uint64_t m_used = 0;
        char m_buffer[Size];
    };
}
