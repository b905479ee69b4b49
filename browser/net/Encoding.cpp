/*
 * Converts bytes in nine encodings to UTF-8 text, and converts between UTF-8 and code points. A
 * label is first resolved to an Encoding, then DecodeIn picks the decoder for it, and malformed
 * input becomes U+FFFD instead of stopping the work. The public decoders append to the caller's
 * string and go through WithStableInput, because the input may lie inside that same string.
 * DecodeToUTF8 and DecodeResourceText let a byte order mark override the chosen encoding; the
 * other entry points decode such a mark as ordinary input.
 */
#include "browser/net/Encoding.h"

#include "browser/net/EncodingIndexes.h"
#include "browser/net/TextOutput.h"

#include <cstring>

namespace browser::encoding
{
    // EncodingFromLabel lowers its input and compares bytes, so a label written here with a
    // capital letter would never match. No label may be longer than LongestLabel.
    const LabelRow LabelTable[LabelCount] = {
        {"unicode-1-1-utf-8", Encoding::UTF8},
        {"unicode11utf8", Encoding::UTF8},
        {"unicode20utf8", Encoding::UTF8},
        {"utf-8", Encoding::UTF8},
        {"utf8", Encoding::UTF8},
        {"x-unicode20utf8", Encoding::UTF8},
        {"csunicode", Encoding::UTF16LE},
        {"iso-10646-ucs-2", Encoding::UTF16LE},
        {"ucs-2", Encoding::UTF16LE},
        {"unicode", Encoding::UTF16LE},
        {"unicodefeff", Encoding::UTF16LE},
        {"utf-16", Encoding::UTF16LE},
        {"utf-16le", Encoding::UTF16LE},
        {"unicodefffe", Encoding::UTF16BE},
        {"utf-16be", Encoding::UTF16BE},
        {"ansi_x3.4-1968", Encoding::Windows1252},
        {"ascii", Encoding::Windows1252},
        {"cp1252", Encoding::Windows1252},
        {"cp819", Encoding::Windows1252},
        {"csisolatin1", Encoding::Windows1252},
        {"ibm819", Encoding::Windows1252},
        {"iso-8859-1", Encoding::Windows1252},
        {"iso-ir-100", Encoding::Windows1252},
        {"iso8859-1", Encoding::Windows1252},
        {"iso88591", Encoding::Windows1252},
        {"iso_8859-1", Encoding::Windows1252},
        {"iso_8859-1:1987", Encoding::Windows1252},
        {"l1", Encoding::Windows1252},
        {"latin1", Encoding::Windows1252},
        {"us-ascii", Encoding::Windows1252},
        {"windows-1252", Encoding::Windows1252},
        {"x-cp1252", Encoding::Windows1252},
        {"csisolatin2", Encoding::ISO8859_2},
        {"iso-8859-2", Encoding::ISO8859_2},
        {"iso-ir-101", Encoding::ISO8859_2},
        {"iso8859-2", Encoding::ISO8859_2},
        {"iso88592", Encoding::ISO8859_2},
        {"iso_8859-2", Encoding::ISO8859_2},
        {"iso_8859-2:1987", Encoding::ISO8859_2},
        {"l2", Encoding::ISO8859_2},
        {"latin2", Encoding::ISO8859_2},
        {"csisolatincyrillic", Encoding::ISO8859_5},
        {"cyrillic", Encoding::ISO8859_5},
        {"iso-8859-5", Encoding::ISO8859_5},
        {"iso-ir-144", Encoding::ISO8859_5},
        {"iso8859-5", Encoding::ISO8859_5},
        {"iso88595", Encoding::ISO8859_5},
        {"iso_8859-5", Encoding::ISO8859_5},
        {"iso_8859-5:1988", Encoding::ISO8859_5},
        {"csshiftjis", Encoding::ShiftJIS},
        {"ms932", Encoding::ShiftJIS},
        {"ms_kanji", Encoding::ShiftJIS},
        {"shift-jis", Encoding::ShiftJIS},
        {"shift_jis", Encoding::ShiftJIS},
        {"sjis", Encoding::ShiftJIS},
        {"windows-31j", Encoding::ShiftJIS},
        {"x-sjis", Encoding::ShiftJIS},
        {"arabic", Encoding::ISO8859_6},
        {"asmo-708", Encoding::ISO8859_6},
        {"csiso88596e", Encoding::ISO8859_6},
        {"csiso88596i", Encoding::ISO8859_6},
        {"csisolatinarabic", Encoding::ISO8859_6},
        {"ecma-114", Encoding::ISO8859_6},
        {"iso-8859-6", Encoding::ISO8859_6},
        {"iso-8859-6-e", Encoding::ISO8859_6},
        {"iso-8859-6-i", Encoding::ISO8859_6},
        {"iso-ir-127", Encoding::ISO8859_6},
        {"iso8859-6", Encoding::ISO8859_6},
        {"iso88596", Encoding::ISO8859_6},
        {"iso_8859-6", Encoding::ISO8859_6},
        {"iso_8859-6:1987", Encoding::ISO8859_6},
        {"big5", Encoding::Big5},
        {"big5-hkscs", Encoding::Big5},
        {"cn-big5", Encoding::Big5},
        {"csbig5", Encoding::Big5},
        {"x-x-big5", Encoding::Big5},
    };

    namespace
    {
        // Both name arrays are indexed by the numeric value of Encoding, so their order must
        // follow the enumerators. These are the names EncodingName returns.
        constexpr const char* Names[9] = {"utf-8", "utf-16le", "utf-16be", "windows-1252", "iso-8859-2",
                                          "iso-8859-5", "iso-8859-6", "shift_jis", "big5"};
        // The same nine encodings in mixed-case spelling, returned by CharsetNameForLabel.
        constexpr const char* CharsetNames[9] = {"UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252", "ISO-8859-2",
                                                 "ISO-8859-5", "ISO-8859-6", "Shift_JIS", "Big5"};

        constexpr uint32_t Replacement = 0xFFFD;
        // U+FFFD already encoded as UTF-8, so the UTF-8 path can append it without an encoding
        // step.
        constexpr char ReplacementBytes[3] = {'\xEF', '\xBF', '\xBD'};
        // The top bit of each byte in a word: a word masked with this is zero exactly when all
        // eight bytes are ASCII.
        constexpr uint64_t HighBits = 0x8080808080808080ull;

        // Longer than any label: a longer text cannot match one.
        constexpr uint64_t LongestLabel = 32;

        bool IsLabelSpace(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

        // Copies the bytes instead of casting the pointer, because p may have any alignment. The
        // caller must make sure that eight bytes are readable.
        uint64_t LoadWord(const uint8_t* p) noexcept
        {
            uint64_t word;
            std::memcpy(&word, p, sizeof(word));
            return word;
        }

        void AppendRun(core::String& out, const uint8_t* begin, const uint8_t* end)
        {
            if (begin == end)
                return;
            const auto length = static_cast<uint64_t>(end - begin);
            detail::MakeRoom(out, length);
            out.AppendView(core::StringView(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(end)));
        }

        // Valid input is already in the output form, so it is not copied piece by piece. The bytes
        // from run up to p are checked but not yet written; they go out in one append when a
        // malformed sequence or the end is reached.
        void AppendUTF8Run(core::String& out, const uint8_t* p, const uint8_t* end)
        {
            detail::MakeRoom(out, static_cast<uint64_t>(end - p));
            const uint8_t* run = p;
            while (p < end)
            {
                // ASCII passes without decoding, eight bytes at a time where it can.
                while (end - p >= 8 && (LoadWord(p) & HighBits) == 0)
                    p += 8;
                if (p == end)
                    break;
                if (*p < 0x80)
                {
                    ++p;
                    continue;
                }
                // Well-formed two- and three-byte sequences of the common ranges pass as they are.
                if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80)
                {
                    p += 2;
                    continue;
                }
                // E0 and ED are left out because their second byte has a narrower range than 80 to
                // BF; they go to the full decoder below.
                if (*p >= 0xE1 && *p <= 0xEF && *p != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                    (p[2] & 0xC0) == 0x80)
                {
                    p += 3;
                    continue;
                }
                // What arrives here is a four-byte sequence, a lead of E0 or ED, or something
                // malformed.
                const UTF8Sequence sequence =
                    DecodeUTF8Sequence(reinterpret_cast<const char*>(p), static_cast<uint64_t>(end - p));
                // In the bytes 41 E2 82 42 the sequence E2 82 is cut short: 41 is written, then
                // one U+FFFD for both bytes, and the next run starts at 42.
                if (!sequence.valid)
                {
                    AppendRun(out, run, p);
                    detail::MakeRoom(out, 3);
                    out.AppendView(core::StringView(ReplacementBytes, ReplacementBytes + 3));
                    run = p + sequence.length;
                }
                // The length is at least 1 even for a malformed sequence, so the loop always moves
                // on.
                p += sequence.length;
            }
            AppendRun(out, run, end);
        }

        // Each byte's UTF-8 form in the first three bytes and its length in the fourth, so that a
        // byte decodes with one four-byte copy.
        struct SingleByteTable
        {
            // The mapped code points come from 16-bit values and need at most three bytes, which
            // keeps the fourth free for the length.
            char entries[256][4];
        };

        SingleByteTable MakeSingleByteTable(Encoding encoding) noexcept
        {
            // Bytes from `first` up go through `high`; the others are their own code points.
            const uint16_t* high = indexes::Windows1252High;
            // The default range suits Windows-1252, where only 80 to 9F differ from the code
            // points of the same number. The table behind high needs an entry for each byte of the
            // range: 32 here, 96 for the ISO encodings.
            uint32_t first = 0x80;
            uint32_t last = 0x9F;
            switch (encoding)
            {
            case Encoding::ISO8859_2: high = indexes::ISO8859_2High; first = 0xA0; last = 0xFF; break;
            case Encoding::ISO8859_5: high = indexes::ISO8859_5High; first = 0xA0; last = 0xFF; break;
            case Encoding::ISO8859_6: high = indexes::ISO8859_6High; first = 0xA0; last = 0xFF; break;
            default: break;
            }
            SingleByteTable table = {};
            for (uint32_t byte = 0; byte < 256; ++byte)
            {
                uint32_t codePoint = byte;
                // A zero in the index marks a byte with no character, which decodes to U+FFFD.
                if (byte >= first && byte <= last)
                    codePoint = high[byte - first] == 0 ? Replacement : high[byte - first];
                char* entry = table.entries[byte];
                // Windows-1252 byte E9 lies above the mapped range, stays U+00E9 and is stored as
                // C3 A9 with length 2.
                entry[3] = static_cast<char>(detail::EncodeUTF8(codePoint, entry));
            }
            return table;
        }

        const SingleByteTable& SingleByteTableFor(Encoding encoding) noexcept
        {
            // Built once, on the first call, and shared by later ones. The order of the
            // initializers must match the indexes returned below; an encoding not named in the
            // switch gets the Windows-1252 table.
            static const SingleByteTable tables[4] = {
                MakeSingleByteTable(Encoding::Windows1252), MakeSingleByteTable(Encoding::ISO8859_2),
                MakeSingleByteTable(Encoding::ISO8859_5), MakeSingleByteTable(Encoding::ISO8859_6)};
            switch (encoding)
            {
            case Encoding::ISO8859_2: return tables[1];
            case Encoding::ISO8859_5: return tables[2];
            case Encoding::ISO8859_6: return tables[3];
            default: return tables[0];
            }
        }

        void DecodeSingleByteInto(const uint8_t* p, const uint8_t* end, Encoding encoding, core::String& out)
        {
            const SingleByteTable& table = SingleByteTableFor(encoding);
            detail::TextWriter writer(out);
            while (p < end)
            {
                // One step writes at most 8 bytes, then up to 7 of them kept and a four-byte copy.
                char* const begin = writer.Room(64);
                // The margin must cover the widest step, 7 + 4 = 11 bytes, since nothing inside
                // the inner loop checks the room again.
                char* const stop = writer.RoomEnd() - 16;
                char* dst = begin;
                while (p < end && dst <= stop)
                {
                    if (end - p >= 8)
                    {
                        // The ASCII bytes before the first high byte are copied at once (all eight
                        // go, the ones after it are written over).
                        const uint64_t high = LoadWord(p) & HighBits;
                        std::memcpy(dst, p, 8);
                        if (high == 0)
                        {
                            dst += 8;
                            p += 8;
                            continue;
                        }
                        // On a little-endian machine the first byte in memory is the lowest in the
                        // word, so the trailing zeros count the ASCII bytes. For 61 62 E9 the
                        // lowest set bit is 23, and 23 >> 3 = 2 bytes are kept.
                        const auto ascii = static_cast<uint32_t>(__builtin_ctzll(high) >> 3);
                        dst += ascii;
                        p += ascii;
                    }
                    // p now stands on the first high byte or, with fewer than eight bytes left, on
                    // any byte; the table covers both.
                    const char* entry = table.entries[*p++];
                    // Always copies four bytes but advances by the real length, so the surplus is
                    // overwritten by the next step or not counted by Advance.
                    std::memcpy(dst, entry, 4);
                    dst += entry[3];
                }
                writer.Advance(static_cast<uint64_t>(dst - begin));
            }
            writer.Flush();
        }

        // Shift_JIS: one code point (or U+FFFD) for the lead byte at p[-1], consuming its trail
        // byte when that belongs to it.
        uint32_t ShiftJISDoubleByte(uint32_t lead, const uint8_t*& p, const uint8_t* end) noexcept
        {
            // The caller has already handled 80 and A1 to DF, so the leads that go on are 81 to 9F
            // and E0 to FC.
            if (lead == 0xA0 || lead >= 0xFD || p == end)
                return Replacement; // bytes that are no lead, and a lead with nothing after it
            const uint32_t trail = *p;
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))
            {
                // The two lead ranges are joined without a gap: 9F gives 30 and E0 gives 31. The
                // trail offsets likewise close the hole at 7F, as 7E gives 62 and 80 gives 63, for
                // 188 trails per lead.
                const uint32_t leadOffset = lead < 0xA0 ? 0x81 : 0xC1;
                const uint32_t trailOffset = trail < 0x7F ? 0x40 : 0x41;
                // The bytes 82 A0 give (0x82 - 0x81) * 188 + 0xA0 - 0x41 = 188 + 95 = 283.
                const uint32_t pointer = (lead - leadOffset) * 188 + trail - trailOffset;
                uint32_t codePoint = 0;
                // Leads F0 to F9 map by arithmetic to the private use area, from U+E000 for
                // pointer 8836 to U+E757 for 10715. Other pointers are looked up, and the bound is
                // needed because lead FC can reach 11279.
                if (pointer >= 8836 && pointer <= 10715)
                    codePoint = 0xE000 + pointer - 8836;
                else if (pointer <= 11103)
                    codePoint = indexes::Jis0208[pointer];
                // Zero means that the pair has no character. The trail byte is consumed here only
                // once a code point is known.
                if (codePoint != 0)
                {
                    ++p;
                    return codePoint;
                }
            }
            // No code point: an ASCII trail byte is decoded afresh, any other is consumed.
            if (trail >= 0x80)
                ++p;
            return Replacement;
        }

        void DecodeShiftJISInto(const uint8_t* p, const uint8_t* end, core::String& out)
        {
            detail::TextWriter writer(out);
            while (p < end)
            {
                // One step writes at most 8 bytes (a run of ASCII) or 3 (a code point of the BMP).
                char* const begin = writer.Room(64);
                // Keeps eight bytes free beyond dst, enough for either kind of step without
                // another check.
                char* const stop = writer.RoomEnd() - 8;
                char* dst = begin;
                while (p < end && dst <= stop)
                {
                    const uint32_t byte = *p;
                    if (byte < 0x80)
                    {
                        // Eight ASCII bytes go at once; near the end of the input, or with a high
                        // byte close by, they go one at a time.
                        if (end - p >= 8 && (LoadWord(p) & HighBits) == 0)
                        {
                            std::memcpy(dst, p, 8);
                            dst += 8;
                            p += 8;
                            continue;
                        }
                        *dst++ = static_cast<char>(byte);
                        ++p;
                        continue;
                    }
                    // The lead must be passed first: ShiftJISDoubleByte expects p on the trail
                    // byte and moves it only if it consumes that byte.
                    ++p;
                    uint32_t codePoint;
                    // 80 stands for U+0080, and A1 to DF are single-byte half-width katakana: B1
                    // gives FF61 + 10 hexadecimal, U+FF71. Everything else is treated as a lead
                    // byte.
                    if (byte == 0x80)
                        codePoint = 0x80;
                    else if (byte >= 0xA1 && byte <= 0xDF)
                        codePoint = 0xFF61 + (byte - 0xA1);
                    else
                        codePoint = ShiftJISDoubleByte(byte, p, end);
                    dst += detail::EncodeUTF8(codePoint, dst);
                }
                writer.Advance(static_cast<uint64_t>(dst - begin));
            }
            writer.Flush();
        }

        void DecodeBig5Into(const uint8_t* p, const uint8_t* end, core::String& out)
        {
            detail::TextWriter writer(out);
            while (p < end)
            {
                // One step writes at most 8 bytes: a run of ASCII, or two code points.
                char* const begin = writer.Room(64);
                char* const stop = writer.RoomEnd() - 8;
                char* dst = begin;
                while (p < end && dst <= stop)
                {
                    const uint32_t byte = *p++;
                    if (byte < 0x80)
                    {
                        // p has already moved past the current byte, so the word starts at p - 1
                        // and seven more bytes are enough.
                        if (end - p >= 7 && (LoadWord(p - 1) & HighBits) == 0)
                        {
                            std::memcpy(dst, p - 1, 8);
                            dst += 8;
                            p += 7;
                            continue;
                        }
                        *dst++ = static_cast<char>(byte);
                        continue;
                    }
                    // 80 and FF are no leads, and a lead at the very end has no trail; each gives
                    // one U+FFFD.
                    if (byte == 0x80 || byte == 0xFF || p == end)
                    {
                        dst += detail::EncodeUTF8(Replacement, dst);
                        continue;
                    }
                    const uint32_t trail = *p;
                    uint32_t trailOffset;
                    // The offsets join the two trail ranges: 40 to 7E give 0 to 62, and A1 to FE
                    // give 63 to 156, so each lead has 157 trails.
                    if (trail >= 0x40 && trail <= 0x7E)
                        trailOffset = 0x40;
                    else if (trail >= 0xA1 && trail <= 0xFE)
                        trailOffset = 0x62;
                    else
                    {
                        // A trail byte outside both ranges is decoded afresh, whatever its value.
                        dst += detail::EncodeUTF8(Replacement, dst);
                        continue;
                    }
                    // The bytes A4 40 give (0xA4 - 0x81) * 157 + 0 = 35 * 157 = 5495.
                    const uint32_t pointer = (byte - 0x81) * 157 + (trail - trailOffset);
                    // The largest pointer, from FE FE, is 125 * 157 + 156 = 19781, so the index
                    // table must reach that far.
                    uint32_t first = pointer <= 19781 ? indexes::Big5[pointer] : 0;
                    uint32_t second = 0;
                    // Four pairs decode to a letter plus a combining mark, which one table entry
                    // cannot hold. The bytes 88 62 give 7 * 157 + 34 = 1133 and so U+00CA U+0304,
                    // four bytes of UTF-8.
                    switch (pointer)
                    {
                    case 1133: first = 0x00CA; second = 0x0304; break;
                    case 1135: first = 0x00CA; second = 0x030C; break;
                    case 1164: first = 0x00EA; second = 0x0304; break;
                    case 1166: first = 0x00EA; second = 0x030C; break;
                    default: break;
                    }
                    // p still stands on the trail byte here, so it can be taken or left depending
                    // on whether the pair has a character.
                    if (first != 0)
                        ++p;
                    else
                    {
                        // No code point: an ASCII trail byte is decoded afresh, any other is consumed.
                        if (trail >= 0x80)
                            ++p;
                        first = Replacement;
                    }
                    dst += detail::EncodeUTF8(first, dst);
                    if (second != 0)
                        dst += detail::EncodeUTF8(second, dst);
                }
                writer.Advance(static_cast<uint64_t>(dst - begin));
            }
            writer.Flush();
        }

        void DecodeUTF16Into(const uint8_t* p, uint64_t length, bool bigEndian, core::String& out)
        {
            detail::TextWriter writer(out);
            // Rounds the length down to whole 16-bit units; an odd last byte is dealt with after
            // the loop.
            const uint8_t* end = p + (length & ~uint64_t(1));
            // Position of the more significant byte within a unit; 1 - high is then the other one.
            const int high = bigEndian ? 0 : 1;
            // A high surrogate waiting for its partner. Zero can mean "none" because it is not a
            // surrogate value.
            uint32_t lead = 0;
            for (; p < end; p += 2)
            {
                const uint32_t unit = (uint32_t(p[high]) << 8) | p[1 - high];
                if (lead != 0)
                {
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                    {
                        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                        writer.Put(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                        lead = 0;
                        continue;
                    }
                    // The waiting surrogate found no partner and becomes U+FFFD; the current unit
                    // is then judged on its own below and may itself be a new lead.
                    writer.Put(Replacement);
                    lead = 0;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF)
                    lead = unit;
                else if (unit >= 0xDC00 && unit <= 0xDFFF)
                    writer.Put(Replacement);
                else
                    writer.Put(unit);
            }
            // One U+FFFD at most for an unfinished end: a pending lead or an odd byte.
            if (lead != 0 || (length & 1) != 0)
                writer.Put(Replacement);
            writer.Flush();
        }

        // Looks for no byte order mark, which is the caller's business. A value outside the named
        // encodings is decoded as UTF-8.
        void DecodeIn(const uint8_t* p, uint64_t length, Encoding encoding, core::String& out)
        {
            switch (encoding)
            {
            case Encoding::UTF16LE: DecodeUTF16Into(p, length, false, out); break;
            case Encoding::UTF16BE: DecodeUTF16Into(p, length, true, out); break;
            case Encoding::Windows1252:
            case Encoding::ISO8859_2:
            case Encoding::ISO8859_5:
            case Encoding::ISO8859_6: DecodeSingleByteInto(p, p + length, encoding, out); break;
            case Encoding::ShiftJIS: DecodeShiftJISInto(p, p + length, out); break;
            case Encoding::Big5: DecodeBig5Into(p, p + length, out); break;
            default: AppendUTF8Run(out, p, p + length); break;
            }
        }

        // The decoders write into out while reading the input: bytes that lie in out's own text
        // would move under them when out grows, so such input is decoded from a copy.
        template <typename Decode>
        void WithStableInput(const void* bytes, uint64_t length, core::String& out, Decode decode)
        {
            const auto* p = static_cast<const uint8_t*>(bytes);
            // Empty input returns before decode is called, so out stays as it is.
            if (length == 0)
                return;
            const auto* own = reinterpret_cast<const uint8_t*>(out.Data());
            // Tests whether two half-open ranges overlap. Even a partial overlap matters, since
            // growing out may move the text while it is being read.
            if (p + length > own && p < own + out.Length())
            {
                // The copy lives until decode returns, which is as long as the input pointer is
                // used.
                const core::String copy(reinterpret_cast<const char*>(p), length);
                decode(reinterpret_cast<const uint8_t*>(copy.Data()), length);
                return;
            }
            decode(p, length);
        }
    }

    // ---- UTF-8 primitives ----------------------------------------------------------------------

    UTF8Sequence DecodeUTF8Sequence(const char* bytes, uint64_t available) noexcept
    {
        // The first byte is read before available is looked at, so the caller must pass at least
        // one byte.
        const auto* b = reinterpret_cast<const uint8_t*>(bytes);
        const uint32_t lead = b[0];
        if (lead < 0x80)
            return {lead, true, 1};
        uint32_t needed;
        uint32_t codePoint;
        // The range allowed for the next continuation byte. Some leads narrow it for the first
        // one, and the loop widens it again afterwards.
        uint32_t lower = 0x80;
        uint32_t upper = 0xBF;
        // C0 and C1 could only start overlong forms. Like stray continuation bytes and F5 to FF,
        // they match no branch and are reported as malformed with length 1.
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            needed = 1;
            codePoint = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            // The first continuation byte's range excludes overlong forms and surrogates.
            if (lead == 0xE0)
                lower = 0xA0;
            else if (lead == 0xED)
                upper = 0x9F;
            needed = 2;
            codePoint = lead & 0x0F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            // After F0 a second byte under 90 would be an overlong form; after F4 one over 8F
            // would pass U+10FFFF.
            if (lead == 0xF0)
                lower = 0x90;
            else if (lead == 0xF4)
                upper = 0x8F;
            needed = 3;
            codePoint = lead & 0x07;
        }
        else
            return {Replacement, false, 1};
        for (uint32_t i = 1; i <= needed; ++i)
        {
            // The length check comes first so that no byte past the input is read. On failure i
            // counts only the bytes accepted so far: E2 82 41 reports length 2, and 41 is decoded
            // again as a character of its own.
            if (i >= available || b[i] < lower || b[i] > upper)
                return {Replacement, false, i};
            // E2 82 AC starts with 2, becomes 2 * 64 + 2 = 0x82 and then 0x82 * 64 + 0x2C =
            // 0x20AC.
            codePoint = (codePoint << 6) | (b[i] & 0x3F);
            lower = 0x80;
            upper = 0xBF;
        }
        return {codePoint, true, needed + 1};
    }

    void AppendCodePoint(core::String& out, uint32_t codePoint)
    {
        // Four bytes are the longest UTF-8 form.
        char bytes[4];
        const uint32_t length = detail::EncodeUTF8(codePoint, bytes);
        detail::MakeRoom(out, length);
        out.AppendView(core::StringView(bytes, bytes + length));
    }

    void AppendUTF8Replacing(core::String& out, const char* bytes, uint64_t length)
    {
        // The lambda receives either the caller's bytes or a copy, so it must use p and not bytes.
        WithStableInput(bytes, length, out,
                        [&](const uint8_t* p, uint64_t n) { AppendUTF8Run(out, p, p + n); });
    }

    core::String DecodeUTF8Replacing(const char* bytes, uint64_t length)
    {
        core::String out;
        AppendUTF8Replacing(out, bytes, length);
        return out;
    }

    // Walks the text as the replacing decoder does, but stops at the first malformed sequence,
    // including one cut off by the end. Empty text is valid.
    bool IsValidUTF8(const char* bytes, uint64_t length) noexcept
    {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes);
        const uint8_t* end = p + length;
        while (p < end)
        {
            while (end - p >= 8 && (LoadWord(p) & HighBits) == 0)
                p += 8;
            if (p == end)
                break;
            if (*p < 0x80)
            {
                ++p;
                continue;
            }
            const UTF8Sequence sequence =
                DecodeUTF8Sequence(reinterpret_cast<const char*>(p), static_cast<uint64_t>(end - p));
            if (!sequence.valid)
                return false;
            p += sequence.length;
        }
        return true;
    }

    void DecodeToCodePoints(core::StringView text, core::Array<uint32_t>& out)
    {
        const char* p = text.Begin();
        const char* end = text.End();
        // A code point takes at least one byte, so the byte count is an upper bound. New values go
        // after those already in out.
        out.ReserveMore(text.Length());
        while (p < end)
        {
            const auto byte = static_cast<unsigned char>(*p);
            if (byte < 0x80)
            {
                out.PushBack(byte);
                ++p;
                continue;
            }
            const UTF8Sequence sequence = DecodeUTF8Sequence(p, static_cast<uint64_t>(end - p));
            // A malformed sequence carries U+FFFD as its code point, so valid need not be looked
            // at here.
            out.PushBack(sequence.codePoint);
            p += sequence.length;
        }
    }

    core::Array<uint32_t> DecodeToCodePoints(core::StringView text)
    {
        core::Array<uint32_t> out;
        DecodeToCodePoints(text, out);
        return out;
    }

    core::String EncodeCodePoints(const uint32_t* codePoints, uint64_t count)
    {
        core::String out;
        // One byte per code point is the least the result can need; longer forms make the writer
        // ask for more.
        detail::MakeRoom(out, count);
        detail::TextWriter writer(out);
        for (uint64_t i = 0; i < count; ++i)
            writer.Put(detail::IsScalarValue(codePoints[i]) ? codePoints[i] : Replacement);
        writer.Flush();
        return out;
    }

    // ---- Encodings -----------------------------------------------------------------------------

    const char* EncodingName(Encoding encoding) noexcept
    {
        // An out-of-range value is named "utf-8", in line with DecodeIn, which decodes it as
        // UTF-8.
        const auto value = static_cast<uint32_t>(encoding);
        return value <= 8 ? Names[value] : Names[0];
    }

    bool EncodingFromLabel(core::StringView label, Encoding& encoding) noexcept
    {
        const char* begin = label.Begin();
        const char* end = label.End();
        while (begin < end && IsLabelSpace(*begin))
            ++begin;
        while (end > begin && IsLabelSpace(end[-1]))
            --end;
        const auto length = static_cast<uint64_t>(end - begin);
        // Must come before the copy below, because lowered holds only LongestLabel bytes.
        if (length == 0 || length > LongestLabel)
            return false;
        // Has no terminating zero, so the comparison below works with the length.
        char lowered[LongestLabel];
        for (uint64_t i = 0; i < length; ++i)
        {
            const char c = begin[i];
            lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
        }
        for (const LabelRow& row : LabelTable)
        {
            // Equal lengths are required first; otherwise "utf" would match the start of "utf-8".
            // encoding is written only on a match, which lets callers keep a default.
            if (std::strlen(row.label) == length && std::memcmp(row.label, lowered, length) == 0)
            {
                encoding = row.encoding;
                return true;
            }
        }
        return false;
    }

    core::String CharsetNameForLabel(core::StringView label)
    {
        Encoding encoding;
        if (!EncodingFromLabel(label, encoding))
            return core::String();
        // Needs no range check, since the value comes from LabelTable. "latin1" gives
        // "windows-1252", and an unknown label has already returned an empty string.
        return core::String(CharsetNames[static_cast<uint32_t>(encoding)]);
    }

    void DecodeToUTF8(const void* bytes, uint64_t length, Encoding encoding, core::String& out, Encoding& used)
    {
        const auto* p = static_cast<const uint8_t*>(bytes);
        // A byte order mark wins over the encoding passed in and is left out of the text. FF FE 41
        // 00 labelled Windows-1252 therefore decodes as UTF-16LE to "A".
        if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        {
            encoding = Encoding::UTF8;
            p += 3;
            length -= 3;
        }
        else if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        {
            encoding = Encoding::UTF16BE;
            p += 2;
            length -= 2;
        }
        else if (length >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        {
            encoding = Encoding::UTF16LE;
            p += 2;
            length -= 2;
        }
        // Settled before decoding so that used reports the encoding that was really applied.
        if (static_cast<uint32_t>(encoding) > 8)
            encoding = Encoding::UTF8;
        WithStableInput(p, length, out, [&](const uint8_t* input, uint64_t n) {
            // Only a first estimate: a single high byte can become two or three bytes of UTF-8,
            // and the decoders ask for more room as they go.
            detail::MakeRoom(out, n);
            DecodeIn(input, n, encoding, out);
        });
        // Set even for empty input, for which the lambda above does not run.
        used = encoding;
    }

    // Picks the encoding in falling order of weight: a byte order mark, seen later by
    // DecodeToUTF8, then charset, an @charset rule at the start, fallback and finally UTF-8.
    DecodedText DecodeResourceText(const void* bytes, uint64_t length, core::StringView charset, core::StringView fallback)
    {
        Encoding encoding = Encoding::UTF8;
        bool chosen = EncodingFromLabel(charset, encoding);
        if (!chosen)
        {
            // @charset "label"; within the first 1024 bytes.
            const auto* p = static_cast<const char*>(bytes);
            const uint64_t limit = length < 1024 ? length : 1024;
            // The rule must begin at the first byte with exactly this spelling and one space. The
            // length test comes first so that memcmp does not read past short input.
            if (limit >= 10 && std::memcmp(p, "@charset \"", 10) == 0)
            {
                for (uint64_t i = 10; i < limit; ++i)
                {
                    const auto c = static_cast<uint8_t>(p[i]);
                    // A zero or non-ASCII byte cannot be part of a label, so the search ends and
                    // fallback decides.
                    if (c == 0 || c >= 0x80)
                        break;
                    if (c != '"')
                        continue;
                    Encoding named;
                    // The label runs from offset 10 to the closing quote, and the semicolon must
                    // follow at once. In @charset "big5"; the quote is at 14 and the label is
                    // "big5".
                    if (i + 1 < limit && p[i + 1] == ';' && EncodingFromLabel(core::StringView(p + 10, p + i), named))
                    {
                        // A style sheet that could name UTF-16 in ASCII is not UTF-16.
                        encoding = (named == Encoding::UTF16LE || named == Encoding::UTF16BE) ? Encoding::UTF8 : named;
                        chosen = true;
                    }
                    // The first closing quote settles the matter, whether or not the label was
                    // known.
                    break;
                }
            }
        }
        if (!chosen && !EncodingFromLabel(fallback, encoding))
            encoding = Encoding::UTF8;
        DecodedText result;
        Encoding used;
        DecodeToUTF8(bytes, length, encoding, result.text, used);
        // Named from used, not from encoding, since a byte order mark may have changed the choice.
        result.encoding = EncodingName(used);
        return result;
    }

    // Trusts the label alone: a byte order mark is not looked for and is decoded like other input.
    // An unknown label returns false before out is touched.
    bool DecodeLabelled(const void* bytes, uint64_t length, core::StringView label, core::String& out)
    {
        Encoding encoding;
        if (!EncodingFromLabel(label, encoding))
            return false;
        WithStableInput(bytes, length, out, [&](const uint8_t* p, uint64_t n) {
            detail::MakeRoom(out, n);
            DecodeIn(p, n, encoding, out);
        });
        return true;
    }

    // The caller states the byte order, and a mark at the start does not change it; it stays in
    // the text as U+FEFF or whatever that order makes of it.
    void DecodeUTF16(const void* bytes, uint64_t length, bool bigEndian, core::String& out)
    {
        WithStableInput(bytes, length, out, [&](const uint8_t* p, uint64_t n) {
            detail::MakeRoom(out, n);
            DecodeUTF16Into(p, n, bigEndian, out);
        });
    }

    // Meant for the four single-byte encodings; another value is decoded with the Windows-1252
    // table.
    void DecodeSingleByte(const void* bytes, uint64_t length, Encoding encoding, core::String& out)
    {
        WithStableInput(bytes, length, out, [&](const uint8_t* p, uint64_t n) {
            detail::MakeRoom(out, n);
            DecodeSingleByteInto(p, p + n, encoding, out);
        });
    }

    // Appends to out; a lead byte left alone at the end becomes one U+FFFD.
    void DecodeShiftJIS(const void* bytes, uint64_t length, core::String& out)
    {
        WithStableInput(bytes, length, out, [&](const uint8_t* p, uint64_t n) {
            detail::MakeRoom(out, n);
            DecodeShiftJISInto(p, p + n, out);
        });
    }

    // Appends to out. A pair without a character gives U+FFFD, and an ASCII trail byte survives
    // it: 81 41 can yield U+FFFD followed by "A".
    void DecodeBig5(const void* bytes, uint64_t length, core::String& out)
    {
        WithStableInput(bytes, length, out, [&](const uint8_t* p, uint64_t n) {
            detail::MakeRoom(out, n);
            DecodeBig5Into(p, p + n, out);
        });
    }
}
