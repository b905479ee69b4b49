#pragma once

// The constant tables of spectral band replication, generated at build time
// by tools/generate-sbr-tables from SbrTables.data beside this header.

#include <cstdint>

namespace vyr::audio::aac
{
    // One Huffman code of envelope or noise floor values: its code words
    // (right-aligned) and lengths for the symbols 0 .. 2 lav, where a symbol
    // stands for the difference symbol - lav.
    struct SbrHuffmanCode
    {
        const uint32_t* words;
        const uint8_t* lengths;
        uint32_t count;
        int32_t lav;
    };

    // In this order: time and frequency codes of envelopes in 1.5 dB steps,
    // the same for balance values, both again in 3 dB steps, then the time
    // codes of noise floors and of their balance.
    extern const SbrHuffmanCode SbrHuffmanCodes[10];

    // The 640 coefficients of the QMF banks' prototype window.
    extern const float SbrQmfWindow[640];

    // 512 complex noise values, real and imaginary part in turn.
    extern const float SbrNoiseTable[1024];
}
