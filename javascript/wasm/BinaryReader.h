#pragma once

// javascript::wasm::BinaryReader: the cursor over the bytes of a WebAssembly
// module binary, with the format's LEB128 integers (over-long encodings and
// unused bits refused), raw little-endian constants and UTF-8 names; and
// javascript::wasm::DecodeError, the one exception of every decoding and
// validation failure: a short lower-case message and the absolute byte
// offset in the module at which the failure was noticed.
//
// A reader does not own its bytes. Sub-readers over a section or a function
// body carry the absolute offset of their first byte, so an error deep inside
// a body reports its place in the whole binary. Every read past the end fails
// "unexpected end"; nothing allocates except names and error messages.

#include "core/String.h"

#include <cstdint>

namespace javascript::wasm
{
    struct DecodeError
    {
        DecodeError(core::String text, uint64_t at) : message(static_cast<core::String&&>(text)), offset(at) {}
        DecodeError(const DecodeError&) = default;

        core::String message;
        uint64_t offset;
    };

    struct BinaryReader
    {
        const uint8_t* begin = nullptr;
        const uint8_t* cursor = nullptr;
        const uint8_t* end = nullptr;
        uint64_t base = 0;

        BinaryReader() noexcept = default;
        BinaryReader(const uint8_t* data, uint64_t length, uint64_t baseOffset = 0) noexcept
            : begin(data), cursor(data), end(data + length), base(baseOffset)
        {
        }

        uint64_t Offset() const noexcept { return base + static_cast<uint64_t>(cursor - begin); }
        uint64_t Left() const noexcept { return static_cast<uint64_t>(end - cursor); }
        bool AtEnd() const noexcept { return cursor == end; }

        // Throws a DecodeError with the message at Offset.
        [[noreturn]] void Fail(core::StringView message) const;

        // One byte; "unexpected end" when none is left.
        uint8_t ReadByte()
        {
            if (cursor == end)
                Fail("unexpected end");
            return *cursor++;
        }

        uint32_t ReadU32();
        uint64_t ReadU64();
        int32_t ReadS32();
        // A 33-bit signed value (heap and block types), sign-extended to 64 bits.
        int64_t ReadS33();
        int64_t ReadS64();
        // Exactly 4 or 8 bytes, little-endian (the bits of float constants).
        uint32_t ReadRaw32();
        uint64_t ReadRaw64();
        // A u32 length and that many bytes of valid UTF-8: "length out of
        // bounds" when they are not all there, "malformed UTF-8 encoding".
        core::String ReadName();

        // A reader over the next length bytes (the caller checked Left), which
        // this reader then steps past.
        BinaryReader Take(uint64_t length) noexcept
        {
            BinaryReader sub(cursor, length, Offset());
            cursor += length;
            return sub;
        }
    };

    // Whether the bytes are UTF-8 as the format defines names (no over-long
    // forms, no surrogates, nothing above U+10FFFF).
    bool IsValidName(const uint8_t* bytes, uint64_t length) noexcept;
}
