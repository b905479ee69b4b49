/*
 * Folds bytes into a CRC-32 state by table look-up and applies that to data passing through a
 * stream. The tables are built at compile time, so Update needs no set-up call. Each stream method
 * that moves data calls the inner stream first and then gives Update the bytes that moved, keeping
 * the result in m_state.
 */
#include "core/CRC.h"

#include "core/Exception.h"

#include <cstring>

namespace core
{
    namespace
    {
        // Eight tables: the first is the ordinary byte table; table k gives
        // the effect of a byte followed by k zero bytes, so eight bytes fold
        // with eight independent look-ups ("slicing by 8").
        struct Tables
        {
            uint32_t t[8][256];
        };

        constexpr Tables MakeTables()
        {
            Tables tables{};
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int bit = 0; bit < 8; ++bit)
                    c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                tables.t[0][i] = c;
            }
            // This needs t[0] complete, because table k sends the low byte of the entry in table k
            // - 1 back through t[0], which is one more zero byte folded in.
            for (uint32_t i = 0; i < 256; ++i)
                for (int k = 1; k < 8; ++k)
                {
                    const uint32_t previous = tables.t[k - 1][i];
                    tables.t[k][i] = (previous >> 8) ^ tables.t[0][previous & 0xFF];
                }
            return tables;
        }

        constexpr Tables g_tables = MakeTables();

        static_assert(g_tables.t[0][1] == 0x77073096u && g_tables.t[0][255] == 0x2D02EF8Du);

        uint32_t Load32(const uint8_t* p) noexcept
        {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }

        constexpr uint64_t ReadPiece = 512;
    }

    const uint32_t* CRC::Table() noexcept { return g_tables.t[0]; }

    // Single bytes are folded until p is 8-byte aligned, then eight at a time, then the rest. With
    // an address ending in 5 and a size of 13, that is 3 single bytes, one group of 8 and 2 single
    // bytes.
    uint32_t CRC::Update(uint32_t state, const void* data, uint64_t size) noexcept
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        const auto& t = g_tables.t;
        while (size != 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0)
        {
            state = (state >> 8) ^ t[0][(state ^ *p++) & 0xFF];
            --size;
        }
        while (size >= 8)
        {
            // The 32-bit state only overlaps the first four bytes. Byte 0 goes through t[7]
            // because seven bytes follow it, byte 7 through t[0]. Taking byte 0 from the low bits
            // relies on a little-endian processor.
            const uint32_t low = Load32(p) ^ state;
            const uint32_t high = Load32(p + 4);
            state = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
                    t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
            p += 8;
            size -= 8;
        }
        while (size != 0)
        {
            state = (state >> 8) ^ t[0][(state ^ *p++) & 0xFF];
            --size;
        }
        return state;
    }

    uint64_t CRCStream::ReadSome(void* buffer, uint64_t size)
    {
        const uint64_t got = m_inner->ReadSome(buffer, size);
        // Only got bytes are folded, since the buffer beyond them was not filled by this read.
        m_state = CRC::Update(m_state, buffer, got);
        return got;
    }

    void CRCStream::ReadExact(void* buffer, uint64_t size)
    {
        m_inner->ReadExact(buffer, size);
        m_state = CRC::Update(m_state, buffer, size);
    }

    uint64_t CRCStream::ReadUpTo(void* buffer, uint64_t size)
    {
        const uint64_t got = m_inner->ReadUpTo(buffer, size);
        m_state = CRC::Update(m_state, buffer, got);
        return got;
    }

    uint64_t CRCStream::WriteSome(const void* data, uint64_t size)
    {
        const uint64_t written = m_inner->WriteSome(data, size);
        m_state = CRC::Update(m_state, data, written);
        return written;
    }

    void CRCStream::WriteAll(const void* data, uint64_t size)
    {
        m_inner->WriteAll(data, size);
        // Reached only when the inner write returns, so a write that throws leaves the state as it
        // was.
        m_state = CRC::Update(m_state, data, size);
    }

    // Skipping 1200 bytes asks for 512, 512 and 176. A short read just shortens the count, and
    // bytes read before EndOfStream is thrown stay folded.
    void CRCStream::Skip(uint64_t count)
    {
        uint8_t piece[ReadPiece];
        while (count != 0)
        {
            const uint64_t want = count < ReadPiece ? count : ReadPiece;
            const uint64_t got = ReadSome(piece, want);
            if (got == 0)
                throw EndOfStream();
            count -= got;
        }
    }
}
