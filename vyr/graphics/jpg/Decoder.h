#pragma once

// The working record of one JPEG decode (private to the reader): the file
// bytes, the entropy bit reader, the tables, the frame and its components,
// and the current scan. Run parses markers and segments, DecodeScan decodes
// one scan's entropy data into the coefficient buffers and Finish rebuilds the
// pixels. Errors are vyr::graphics::jpg::BadFormat or core::NotImplemented.

#include "core/Array.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace vyr::graphics::jpg
{
    struct HuffmanTable
    {
        uint8_t defined = 0;
        // 9-bit look-ahead: code length (0 = longer) and symbol.
        uint8_t lookLength[512];
        uint8_t lookSymbol[512];
        int32_t maxcode[17];
        int32_t valueOffset[17];
        uint8_t symbols[256];
        uint32_t symbolCount = 0;
    };

    struct QuantisationTable
    {
        uint8_t defined = 0;
        uint16_t values[64];
    };

    struct Component
    {
        uint8_t identifier = 0;
        uint32_t h = 1;
        uint32_t v = 1;
        uint8_t tq = 0;
        uint8_t hasData = 0;
        uint16_t quantisation[64] = {};
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t blocksPerRow = 0;
        uint32_t blockRows = 0;
        core::Array<int16_t> coefficients;
        core::Array<uint8_t> plane;
        int32_t dcPredictor = 0;
        const HuffmanTable* dcTable = nullptr;
        const HuffmanTable* acTable = nullptr;
    };

    class Decoder
    {
    public:
        Decoder(const uint8_t* data, uint64_t size) noexcept : m_data(data), m_size(size) {}

        // Parses the file and builds the picture into the image.
        void Run(Image& image);

        // Exposed for the reconstruction step.
        static void InverseDCT(const int16_t* coefficients, const uint16_t* quantisation, uint8_t* destination,
                               uint64_t stride);

    private:
        void ReadFrameHeader(uint64_t end, bool progressive);
        void ReadQuantisationTables(uint64_t end);
        void ReadHuffmanTables(uint64_t end);
        void ReadScanHeader(uint64_t end);

        void DecodeScan();
        void DecodeBlock(Component& component, int16_t* block);
        void ProcessRestart();
        void ResetBitReader() noexcept;
        void FillBits() noexcept;
        uint32_t GetBits(uint32_t n);
        uint32_t DecodeHuffman(const HuffmanTable& table);
        int32_t ReceiveExtend(uint32_t s);

        void Finish(Image& image);
        void UpsampleComponent(const Component& component, uint8_t* destination, uint64_t pitch);

        const uint8_t* m_data;
        uint64_t m_size;
        uint64_t m_position = 0;

        uint64_t m_bits = 0;
        uint32_t m_bitCount = 0;
        uint32_t m_phantomBits = 0;

        HuffmanTable m_dcTables[4];
        HuffmanTable m_acTables[4];
        QuantisationTable m_quantisation[4];

        uint32_t m_restartInterval = 0;
        uint8_t m_jfif = 0;
        uint8_t m_adobe = 0;
        uint8_t m_frameSeen = 0;
        uint8_t m_progressive = 0;
        uint8_t m_adobeTransform = 0;

        uint32_t m_width = 0;
        uint32_t m_height = 0;
        uint32_t m_hMax = 1;
        uint32_t m_vMax = 1;
        uint32_t m_mcusPerRow = 0;
        uint32_t m_mcuRows = 0;

        Component m_components[4];
        uint32_t m_componentCount = 0;

        Component* m_scan[4] = {};
        uint32_t m_scanCount = 0;
        uint32_t m_ss = 0;
        uint32_t m_se = 0;
        uint32_t m_ah = 0;
        uint32_t m_al = 0;
        uint32_t m_eobRun = 0;
    };
}
