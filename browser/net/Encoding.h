#pragma once

// Text encodings: the UTF-8 primitives the engine uses on untrusted bytes, and the decoders of the
// nine web encodings behind their labels. All text inside the engine is UTF-8; nothing here writes
// any other encoding. Malformed input is never an error: every malformed sequence becomes U+FFFD.
// Pure functions over constant tables; any thread may call them.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::encoding
{
    enum class Encoding : uint8_t
    {
        UTF8 = 0,
        UTF16LE = 1,
        UTF16BE = 2,
        Windows1252 = 3,
        ISO8859_2 = 4,
        ISO8859_5 = 5,
        ISO8859_6 = 6,
        ShiftJIS = 7,
        Big5 = 8,
    };

    // One row of the label table: a label in lower case and the encoding it names.
    struct LabelRow
    {
        const char* label;
        Encoding encoding;
    };

    inline constexpr uint64_t LabelCount = 76;
    extern const LabelRow LabelTable[LabelCount];

    // A fetched body as text, and the lower-case name of the encoding it was decoded with.
    struct DecodedText
    {
        core::String text;
        core::String encoding;
    };

    // ---- UTF-8 primitives ----------------------------------------------------------------------

    struct UTF8Sequence
    {
        uint32_t codePoint; // U+FFFD when not valid
        bool valid;
        uint32_t length; // bytes consumed, at least 1
    };

    // Decodes the sequence at bytes (available > 0) within the bounds of the Encoding Standard's
    // decoder: an invalid sequence consumes its lead and the continuation bytes accepted so far.
    UTF8Sequence DecodeUTF8Sequence(const char* bytes, uint64_t available) noexcept;

    // Appends the UTF-8 form of one code point; a surrogate or a value above U+10FFFF, which has
    // no well-formed UTF-8 form, is appended as U+FFFD.
    void AppendCodePoint(core::String& out, uint32_t codePoint);

    // Appends the bytes with every maximal malformed sequence replaced by U+FFFD.
    void AppendUTF8Replacing(core::String& out, const char* bytes, uint64_t length);
    inline void AppendUTF8Replacing(core::String& out, core::StringView text)
    {
        AppendUTF8Replacing(out, text.Data(), text.Length());
    }
    core::String DecodeUTF8Replacing(const char* bytes, uint64_t length);
    inline core::String DecodeUTF8Replacing(core::StringView text) { return DecodeUTF8Replacing(text.Data(), text.Length()); }

    bool IsValidUTF8(const char* bytes, uint64_t length) noexcept;
    inline bool IsValidUTF8(core::StringView text) noexcept { return IsValidUTF8(text.Data(), text.Length()); }

    // The code points of UTF-8 text, malformed sequences as U+FFFD; the first form appends.
    void DecodeToCodePoints(core::StringView text, core::Array<uint32_t>& out);
    core::Array<uint32_t> DecodeToCodePoints(core::StringView text);

    // Code points into UTF-8 (as AppendCodePoint does for each).
    core::String EncodeCodePoints(const uint32_t* codePoints, uint64_t count);
    inline core::String EncodeCodePoints(const core::Array<uint32_t>& codePoints)
    {
        return EncodeCodePoints(codePoints.Data(), codePoints.Count());
    }

    // ---- Encodings -----------------------------------------------------------------------------

    // The lower-case name ("utf-8" for any value that names no encoding).
    const char* EncodingName(Encoding encoding) noexcept;

    // Label lookup after trimming ASCII whitespace and lowering A-Z; false for an unknown label,
    // leaving encoding untouched.
    bool EncodingFromLabel(core::StringView label, Encoding& encoding) noexcept;

    // The encoding's name in the standard's letter case, or the empty string for an unknown label.
    core::String CharsetNameForLabel(core::StringView label);

    // Appends the bytes decoded from the given encoding to out; a byte-order mark overrides that
    // encoding and is not part of the text. used receives the encoding actually decoded with.
    void DecodeToUTF8(const void* bytes, uint64_t length, Encoding encoding, core::String& out, Encoding& used);

    // The encoding of a fetched body by the style sheet rule: the Content-Type charset, else an
    // @charset rule at the start of the body, else the fallback label, else UTF-8.
    DecodedText DecodeResourceText(const void* bytes, uint64_t length, core::StringView charset, core::StringView fallback);

    // Decodes in the labelled encoding without byte-order-mark handling; false, with nothing
    // appended, for an unknown label.
    bool DecodeLabelled(const void* bytes, uint64_t length, core::StringView label, core::String& out);

    // The decoders behind them; each appends to out.
    void DecodeUTF16(const void* bytes, uint64_t length, bool bigEndian, core::String& out);
    // For windows-1252 and ISO-8859-2, -5 and -6; any other encoding is decoded as windows-1252.
    void DecodeSingleByte(const void* bytes, uint64_t length, Encoding encoding, core::String& out);
    void DecodeShiftJIS(const void* bytes, uint64_t length, core::String& out);
    void DecodeBig5(const void* bytes, uint64_t length, core::String& out);
}
