/*
 * Decodes the entropy-coded bits of one JPEG scan, sequential or progressive, into the components'
 * coefficient buffers. DecodeScan resets the bit window, the end-of-band run and the DC
 * predictors, then walks blocks or MCUs in stream order and hands each block to DecodeBlock. That
 * method draws Huffman symbols and raw bits from a shared 64-bit window, topped up from the input
 * as needed. Refinement scans adjust values already in the buffers, so progressive scans must be
 * decoded in file order.
 */
#include "vyr/graphics/jpg/Decoder.h"
#include "vyr/graphics/jpg/Exception.h"

namespace vyr::graphics::jpg
{
    namespace
    {
        // Maps a coefficient's position in the stream to row * 8 + column in the block; position 2
        // maps to 8, which is row 1, column 0.
        constexpr uint8_t JpgScanZigZag[64] = {
            0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
        };

        [[noreturn]] void ThrowJpgScanError(const char* message) { throw BadFormat(core::StringView(message)); }

        // The predictor wraps on hostile data instead of overflowing.
        int32_t AddJpgDcDifference(int32_t predictor, int32_t difference)
        {
            return static_cast<int32_t>(static_cast<uint32_t>(predictor) + static_cast<uint32_t>(difference));
        }

        uint32_t JpgScanCeil8(uint32_t v) { return v / 8 + (v % 8 != 0 ? 1 : 0); }
    }

    void Decoder::ResetBitReader() noexcept
    {
        // The next unread bit is bit 63 of m_bits, and everything below the held bits is zero, so
        // FillBits can OR new bytes in.
        m_bits = 0;
        m_bitCount = 0;
        m_phantomBits = 0;
    }

    // Adds whole bytes while 56 bits or fewer are held; never passes a
    // marker: past one, or past the end, zero bytes count as phantom bits.
    void Decoder::FillBits() noexcept
    {
        while (m_bitCount <= 56)
        {
            uint32_t byte = 0;
            // The pair FF 00 stands for one data byte FF. Any other FF leaves m_position in place,
            // so only phantom bits follow until a reset.
            if (m_position < m_size && m_data[m_position] != 0xFF)
                byte = m_data[m_position++];
            else if (m_position + 1 < m_size && m_data[m_position] == 0xFF && m_data[m_position + 1] == 0)
            {
                byte = 0xFF;
                m_position += 2;
            }
            else
                m_phantomBits += 8;
            // The byte lands directly below the held bits: with 12 held, it is shifted by 44 into
            // bits 51 to 44.
            m_bits |= uint64_t(byte) << (56 - m_bitCount);
            m_bitCount += 8;
        }
    }

    uint32_t Decoder::GetBits(uint32_t n)
    {
        if (n == 0)
            return 0;
        if (m_bitCount < n)
            FillBits();
        // Phantom bits sit at the end of the window and must not be consumed: with 10 bits held, 8
        // of them phantom, 2 can be read but not 3.
        if (m_bitCount - n < m_phantomBits)
            ThrowJpgScanError("scan data ends before the scan does");
        const uint32_t value = static_cast<uint32_t>(m_bits >> (64 - n));
        m_bits <<= n;
        m_bitCount -= n;
        return value;
    }

    uint32_t Decoder::DecodeHuffman(const HuffmanTable& table)
    {
        if (m_bitCount < 16)
            FillBits();
        // The top 9 bits resolve short codes in one lookup; a stored length of 0 sends the code to
        // the search over 10 to 16 bits.
        const uint32_t look = static_cast<uint32_t>(m_bits >> 55);
        uint32_t length = table.lookLength[look];
        uint32_t symbol = 0;
        if (length != 0)
            symbol = table.lookSymbol[look];
        else
        {
            for (length = 10; length <= 16; ++length)
            {
                const int32_t code = static_cast<int32_t>(m_bits >> (64 - length));
                if (code <= table.maxcode[length])
                {
                    // The offset for this length turns the code into an index into symbols, which
                    // is checked at both ends because the table comes from the image.
                    const int32_t index = code + table.valueOffset[length];
                    if (index < 0 || uint32_t(index) >= table.symbolCount)
                        ThrowJpgScanError("invalid huffman code");
                    symbol = table.symbols[index];
                    break;
                }
            }
            if (length > 16)
                ThrowJpgScanError("invalid huffman code");
        }
        // Looking ahead into phantom bits is allowed; a code that itself needs them is an error,
        // which can be told only once its length is known.
        if (m_bitCount - length < m_phantomBits)
            ThrowJpgScanError("scan data ends before the scan does");
        m_bits <<= length;
        m_bitCount -= length;
        return symbol;
    }

    int32_t Decoder::ReceiveExtend(uint32_t s)
    {
        if (s == 0)
            return 0;
        const int32_t v = static_cast<int32_t>(GetBits(s));
        // The lower half of the raw range stands for negative values: with s = 3, 4 to 7 stay as
        // they are, while 2 becomes 2 - 8 + 1 = -5.
        return v >= (int32_t(1) << (s - 1)) ? v : v - (int32_t(1) << s) + 1;
    }

    void Decoder::ProcessRestart()
    {
        // Dropping buffered bits loses nothing that follows the marker, because FillBits stops in
        // front of it.
        ResetBitReader();
        while (m_position < m_size && m_data[m_position] != 0xFF)
            ++m_position;
        while (m_position < m_size && m_data[m_position] == 0xFF)
            ++m_position;
        if (m_position >= m_size || m_data[m_position] < 0xD0 || m_data[m_position] > 0xD7)
            ThrowJpgScanError("missing restart marker");
        ++m_position;
        m_eobRun = 0;
        for (uint32_t i = 0; i < m_scanCount; ++i)
            m_scan[i]->dcPredictor = 0;
    }

    void Decoder::DecodeBlock(Component& component, int16_t* block)
    {
        if (!m_progressive)
        {
            const uint32_t s = DecodeHuffman(*component.dcTable);
            if (s > 15)
                ThrowJpgScanError("invalid dc coefficient size");
            component.dcPredictor = AddJpgDcDifference(component.dcPredictor, ReceiveExtend(s));
            block[0] = static_cast<int16_t>(component.dcPredictor);
            for (uint32_t k = 1; k < 64; ++k)
            {
                const uint32_t rs = DecodeHuffman(*component.acTable);
                const uint32_t r = rs >> 4;
                const uint32_t size = rs & 15;
                // The symbol packs a zero run and a size: 0x23 at k = 1 skips two positions and
                // stores a 3-bit value at k = 3. Size 0 with run 15 skips 16 positions, the last
                // one through ++k; size 0 with another run ends the block.
                k += r;
                if (size != 0)
                {
                    if (k > 63)
                        ThrowJpgScanError("coefficient index out of range");
                    block[JpgScanZigZag[k]] = static_cast<int16_t>(ReceiveExtend(size));
                }
                else if (r != 15)
                    break;
            }
            return;
        }

        if (m_ss == 0)
        {
            if (m_ah == 0)
            {
                const uint32_t s = DecodeHuffman(*component.dcTable);
                if (s > 15)
                    ThrowJpgScanError("invalid dc coefficient size");
                component.dcPredictor = AddJpgDcDifference(component.dcPredictor, ReceiveExtend(s));
                // The predictor stays unshifted for the next block; the shift is done unsigned
                // because the value may be negative.
                block[0] = static_cast<int16_t>(static_cast<uint32_t>(component.dcPredictor) << m_al);
            }
            else if (GetBits(1))
                block[0] = static_cast<int16_t>(block[0] | (1 << m_al));
            return;
        }

        if (m_ah == 0)
        {
            if (m_eobRun > 0)
            {
                --m_eobRun;
                return;
            }
            for (uint32_t k = m_ss; k <= m_se; ++k)
            {
                const uint32_t rs = DecodeHuffman(*component.acTable);
                const uint32_t r = rs >> 4;
                const uint32_t size = rs & 15;
                if (size != 0)
                {
                    k += r;
                    if (k > m_se)
                        ThrowJpgScanError("coefficient index out of range");
                    block[JpgScanZigZag[k]] =
                        static_cast<int16_t>(static_cast<uint32_t>(ReceiveExtend(size)) << m_al);
                }
                else if (r == 15)
                    k += 15;
                else
                {
                    // With r = 3 and extra bits 101, 8 - 1 + 5 = 12 blocks after this one are
                    // skipped without reading any bits.
                    m_eobRun = (1u << r) - 1 + GetBits(r);
                    break;
                }
            }
            return;
        }

        // AC refinement.
        const int32_t plus = int32_t(1) << m_al;
        const int32_t minus = -plus;
        uint32_t k = m_ss;
        auto refine = [&](int16_t& coefficient) {
            // The bit is read first, so it is consumed even when the coefficient already has this
            // bit set; testing in the other order would put the reader out of step.
            if (GetBits(1) && (coefficient & plus) == 0)
                coefficient = static_cast<int16_t>(coefficient + (coefficient >= 0 ? plus : minus));
        };
        if (m_eobRun == 0)
        {
            for (; k <= m_se; ++k)
            {
                const uint32_t rs = DecodeHuffman(*component.acTable);
                int32_t r = static_cast<int32_t>(rs >> 4);
                const uint32_t size = rs & 15;
                int32_t value = 0;
                if (size != 0)
                {
                    if (size != 1)
                        ThrowJpgScanError("invalid coefficient size in refinement scan");
                    // The sign precedes the correction bits of the coefficients passed below, so
                    // it has to be read here.
                    value = GetBits(1) ? plus : minus;
                }
                else if (r != 15)
                {
                    // This count includes the current block, whose remaining coefficients are
                    // refined below before the count drops; r = 0 gives 1.
                    m_eobRun = (1u << r) + GetBits(static_cast<uint32_t>(r));
                    break;
                }
                while (k <= m_se)
                {
                    int16_t& coefficient = block[JpgScanZigZag[k]];
                    // Nonzero coefficients take a correction bit and do not count towards the run.
                    // A run of 2 passes two zeros and stops at the third; run 15 without a value
                    // stops at the sixteenth, which ++k then passes.
                    if (coefficient != 0)
                        refine(coefficient);
                    else if (--r < 0)
                        break;
                    ++k;
                }
                if (value != 0)
                {
                    if (k > m_se)
                        ThrowJpgScanError("coefficient index out of range");
                    block[JpgScanZigZag[k]] = static_cast<int16_t>(value);
                }
            }
        }
        if (m_eobRun > 0)
        {
            for (; k <= m_se; ++k)
            {
                int16_t& coefficient = block[JpgScanZigZag[k]];
                if (coefficient != 0)
                    refine(coefficient);
            }
            --m_eobRun;
        }
    }

    void Decoder::DecodeScan()
    {
        ResetBitReader();
        m_eobRun = 0;
        for (uint32_t i = 0; i < m_scanCount; ++i)
            m_scan[i]->dcPredictor = 0;

        uint64_t unit = 0;
        auto beforeUnit = [&] {
            // A unit is one block in a single-component scan and one MCU otherwise; with an
            // interval of 4, restarts come before units 4, 8 and so on, counted from 0.
            if (m_restartInterval != 0 && unit != 0 && unit % m_restartInterval == 0)
                ProcessRestart();
            ++unit;
        };

        if (m_scanCount == 1)
        {
            Component& component = *m_scan[0];
            // A single-component scan codes just the blocks that hold samples, so a width of 20
            // gives 3 columns, while blocksPerRow remains the stride of the buffer.
            const uint32_t columns = JpgScanCeil8(component.width);
            const uint32_t rows = JpgScanCeil8(component.height);
            for (uint32_t row = 0; row < rows; ++row)
                for (uint32_t column = 0; column < columns; ++column)
                {
                    beforeUnit();
                    int16_t* block =
                        component.coefficients.Data() + (uint64_t(row) * component.blocksPerRow + column) * 64;
                    DecodeBlock(component, block);
                }
            return;
        }

        for (uint32_t mcuRow = 0; mcuRow < m_mcuRows; ++mcuRow)
            for (uint32_t mcu = 0; mcu < m_mcusPerRow; ++mcu)
            {
                beforeUnit();
                for (uint32_t i = 0; i < m_scanCount; ++i)
                {
                    Component& component = *m_scan[i];
                    for (uint32_t v = 0; v < component.v; ++v)
                        for (uint32_t h = 0; h < component.h; ++h)
                        {
                            // With component.h = 2, MCU 3 covers block columns 6 and 7.
                            const uint64_t row = uint64_t(mcuRow) * component.v + v;
                            const uint64_t column = uint64_t(mcu) * component.h + h;
                            DecodeBlock(component,
                                        component.coefficients.Data() + (row * component.blocksPerRow + column) * 64);
                        }
                }
            }
    }
}
