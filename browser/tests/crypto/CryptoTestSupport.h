#pragma once

// Helpers of the crypto tests: hexadecimal text and byte strings, and the
// Wycheproof test files read in place from the conformance folder.

#include "core/Array.h"
#include "core/json/Reader.h"
#include "core/json/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace crypto_test
{
    using Bytes = std::vector<uint8_t>;

    inline Bytes FromHex(const std::string& text)
    {
        Bytes out;
        auto value = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        int high = -1;
        for (char c : text)
        {
            const int v = value(c);
            if (v < 0)
                continue;
            if (high < 0)
                high = v;
            else
            {
                out.push_back(uint8_t(high * 16 + v));
                high = -1;
            }
        }
        return out;
    }

    inline std::string ToHex(const uint8_t* bytes, uint64_t length)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint64_t i = 0; i < length; ++i)
        {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 15];
        }
        return out;
    }
    inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }
    inline std::string ToHex(const core::Array<uint8_t>& bytes) { return ToHex(bytes.Data(), bytes.Count()); }

    inline Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

    inline core::Array<uint8_t> ToArray(const Bytes& bytes) { return core::Array<uint8_t>(bytes.data(), bytes.size()); }

    // A hexadecimal integer (odd length allowed) as exactly length big-endian bytes; false when it
    // does not fit, as no valid coordinate or scalar of that length can.
    inline bool FixedLengthBytes(const std::string& hex, uint64_t length, Bytes& out)
    {
        Bytes bytes = FromHex(hex.size() % 2 != 0 ? "0" + hex : hex);
        size_t first = 0;
        while (first < bytes.size() && bytes[first] == 0)
            ++first;
        if (bytes.size() - first > length)
            return false;
        out.assign(length - (bytes.size() - first), 0);
        out.insert(out.end(), bytes.begin() + long(first), bytes.end());
        return true;
    }

    // A member of a JSON object as text ("" when absent or not a string).
    std::string Text(const core::json::Value& object, const char* name);
    // A member as a number (0 when absent).
    int64_t Number(const core::json::Value& object, const char* name);

    // One Wycheproof case with its group.
    struct WycheproofCase
    {
        const core::json::Value* group;
        const core::json::Value* test;
        int64_t id;
        std::string result;  // "valid", "invalid" or "acceptable"
        std::string comment;
    };

    // Where a Wycheproof file is read: the conformance folder's wycheproof/,
    // or the folder VESKARIND_WYCHEPROOF_DIR names (tools/run-wycheproof).
    std::string WycheproofPath(const std::string& name);

    // The cases of one Wycheproof file, in file order; false when the file is
    // absent or not JSON.
    struct WycheproofFile
    {
        core::json::Value root;
        std::vector<WycheproofCase> cases;
        bool Load(const std::string& name);
    };

    // The expected failures (file name and case id) of data/wycheproof-expected-failures.txt.
    bool ExpectedToFail(const std::string& file, int64_t id);
}
