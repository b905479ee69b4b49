#pragma once

// The constant data of the Brotli format, generated from Debian's Brotli library by
// tools/generate-brotli-data into BrotliData.cpp. Private to the decoder.

#include <cstdint>

namespace core::brotli::data
{
    enum class TransformKind : uint8_t
    {
        Identity,
        OmitLast,  // drops `amount` bytes from the end of the word
        OmitFirst, // drops `amount` bytes from the start of the word
        UppercaseFirst,
        UppercaseAll,
    };

    inline constexpr int kLongestPrefix = 5;
    inline constexpr int kLongestSuffix = 8;

    // A word transform: prefix, the operation on the word, suffix.
    struct Transform
    {
        uint8_t prefixLength;
        uint8_t suffixLength;
        TransformKind kind;
        uint8_t amount;
        char prefix[kLongestPrefix + 1];
        char suffix[kLongestSuffix + 1];
    };

    // One insert-and-copy symbol: the insert and copy length ranges it stands for, and whether
    // the command reuses the last distance without reading a distance code.
    struct Command
    {
        uint16_t insertBase;
        uint16_t copyBase;
        uint8_t insertExtra;
        uint8_t copyExtra;
        uint8_t impliedDistance;
    };

    // One block count symbol: the smallest count and the number of extra bits.
    struct BlockCountRange
    {
        uint16_t base;
        uint8_t extra;
    };

    // Static dictionary: words of length L (4 to 24) start at kDictionaryOffsets[L]; there are
    // 2^kDictionaryBits[L] of them.
    extern const uint8_t kDictionaryBits[25];
    extern const uint32_t kDictionaryOffsets[25];
    extern const uint8_t kDictionary[122785];
    extern const Transform kTransforms[121];

    extern const Command kCommands[704];
    extern const BlockCountRange kBlockCounts[26];
    // For context mode m: context = kContextLookup[m * 512 + last byte] | kContextLookup[m * 512 + 256 + byte before].
    extern const uint8_t kContextLookup[2048];
    // The order of the code-length code lengths, and the fixed code that gives each of them:
    // the low 4 bits of the input index the length of the code and the value it stands for.
    extern const uint8_t kCodeLengthOrder[18];
    extern const uint8_t kCodeLengthCodeLength[16];
    extern const uint8_t kCodeLengthCodeSymbol[16];
}
