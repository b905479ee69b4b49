/*
 * Turns the Layer III data of a granule into sound: scale factors and Huffman-coded integers come
 * out of a BitReader, are requantised to floats, joined across the two channels, regrouped for
 * short blocks, freed of aliasing and passed through an IMDCT and a polyphase filter bank. The
 * stages are free functions over one read-only set of tables, built on the first call of
 * GetTables, and a state for each channel. ProcessStereo expects short-block lines window after
 * window while HybridSynthesis expects them interleaved, so ReorderShortBlocks has to run between
 * the two. Scale factors, IMDCT overlap and synthesis history carry over from one granule to the
 * next, so a channel's granules must be decoded in time order with the same state.
 */
#include "vyr/audio/mp3/Layer3.h"

#include "vyr/audio/mp3/Mp3Tables.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace vyr::audio::mp3
{
    namespace
    {
        constexpr double Pi = 3.14159265358979323846;

        uint32_t Smaller(uint32_t a, uint32_t b) noexcept { return a < b ? a : b; }
        uint32_t Larger(uint32_t a, uint32_t b) noexcept { return a > b ? a : b; }

        // Appends the lookup of one code at `at`; returns the entries used.
        uint32_t BuildLookup(uint32_t code, uint32_t* table, uint32_t& firstBits)
        {
            // The words of a code lie between its own start and the next code's, so
            // HuffmanCodeStarts needs one entry more than there are codes.
            const uint32_t first = HuffmanCodeStarts[code];
            const uint32_t last = HuffmanCodeStarts[code + 1];
            uint32_t longest = 0;
            for (uint32_t i = first; i < last; ++i)
                longest = Larger(longest, HuffmanCodeLengths[i]);
            // The first level is indexed by at most 8 bits. BuildFastLookups relies on this limit
            // when it shifts its 8-bit index right by 8 - f.
            const uint32_t f = Smaller(longest, 8);
            firstBits = f;
            uint32_t used = 1u << f;
            // A bit pattern that no code word claims keeps the entry 0, which decodes as symbol 0
            // with length 0 and consumes no bits.
            for (uint32_t i = 0; i < used; ++i)
                table[i] = 0;
            for (uint32_t i = first; i < last; ++i)
            {
                const uint32_t length = HuffmanCodeLengths[i];
                if (length > f)
                    continue;
                // A code shorter than the index owns all the entries that begin with it. With f =
                // 8, the 3-bit word 101 gives base 160 and fills entries 160 to 191, so whatever
                // follows the code in the peeked bits does not matter.
                const uint32_t base = HuffmanCodeWords[i] << (f - length);
                for (uint32_t j = 0; j < (1u << (f - length)); ++j)
                    table[base + j] = HuffmanSymbols[i] | length << 16;
            }
            // Second levels, one per prefix that longer codes share.
            for (uint32_t prefix = 0; prefix < (1u << f); ++prefix)
            {
                // The second level is as wide as the longest remainder under this prefix. With f =
                // 8 and codes of 10 and 11 bits sharing the prefix, width is 3 and the level takes
                // 8 entries. It stays 0 for a prefix without longer codes.
                uint32_t width = 0;
                for (uint32_t i = first; i < last; ++i)
                {
                    const uint32_t length = HuffmanCodeLengths[i];
                    if (length > f && (HuffmanCodeWords[i] >> (length - f)) == prefix)
                        width = Larger(width, length - f);
                }
                if (width == 0)
                    continue;
                uint32_t* second = table + used;
                for (uint32_t j = 0; j < (1u << width); ++j)
                    second[j] = 0;
                for (uint32_t i = first; i < last; ++i)
                {
                    const uint32_t length = HuffmanCodeLengths[i];
                    if (length <= f || (HuffmanCodeWords[i] >> (length - f)) != prefix)
                        continue;
                    // Only the bits after the prefix index the second level, and shorter
                    // remainders are spread as in the first. A 10-bit code ending in 01 under
                    // width 3 gives base 2 and fills entries 2 and 3. The stored length is that of
                    // the whole code, so DecodeSymbol consumes once.
                    const uint32_t rest = HuffmanCodeWords[i] & ((1u << (length - f)) - 1);
                    const uint32_t base = rest << (width - (length - f));
                    for (uint32_t j = 0; j < (1u << (width - (length - f))); ++j)
                        second[base + j] = HuffmanSymbols[i] | length << 16;
                }
                // A link entry has bit 31 set, the width in bits 24 to 28 and the second level's
                // offset in the low 24 bits. The offset counts from the start of this code's
                // table, not of the shared array, so a lookup works wherever BuildTables places
                // it.
                table[prefix] = used | (0x80u | width) << 24;
                used += 1u << width;
            }
            return used;
        }

        // The one-step lookups from the two-level ones (see Tables).
        void BuildFastLookups(Tables& t)
        {
            // Several table selects can share one code and differ only in their linbits. If even
            // one of them uses linbits, a 15 in that code may be followed by extra bits, so the
            // shared fast lookup cannot answer for it.
            bool escaped[15] = {};
            for (uint32_t select = 0; select < 32; ++select)
                if (HuffmanCodeOfTable[select] >= 0 && HuffmanLinbits[select] != 0)
                    escaped[HuffmanCodeOfTable[select]] = true;
            for (uint32_t code = 0; code < 15; ++code)
            {
                const uint32_t* entries = t.huffman + t.huffmanStart[code];
                const uint32_t f = t.huffmanFirstBits[code];
                for (uint32_t i = 0; i < 256; ++i)
                {
                    // The index holds 8 bits but the first level may use fewer; with f = 5 the top
                    // 5 bits, i >> 3, pick the entry and the low 3 bits may hold signs.
                    const uint32_t entry = entries[i >> (8 - f)];
                    // Bit 31 marks a pattern that the fast lookup cannot finish; ReadSpectrum then
                    // decodes it with DecodeSymbol.
                    uint32_t result = 0x80000000u;
                    if ((entry & 0x80000000u) == 0)
                    {
                        const uint32_t length = (entry >> 16) & 0x1F;
                        int32_t x = int32_t((entry >> 4) & 15), y = int32_t(entry & 15);
                        uint32_t bits = length;
                        // The code and a sign bit for each nonzero value must all lie inside the 8
                        // peeked bits. A 7-bit code with one nonzero value fits exactly; with two
                        // it needs 9 bits and goes the slow way.
                        const bool fits = !(escaped[code] && (x == 15 || y == 15)) && length + (x != 0) + (y != 0) <= 8;
                        if (fits)
                        {
                            // Bit 7 of i is the first bit read, so the bit after the first `bits`
                            // ones is at 7 - bits. x's sign comes before y's, and a zero value
                            // takes no bit.
                            if (x != 0 && ((i >> (7 - bits++)) & 1) != 0)
                                x = -x;
                            if (y != 0 && ((i >> (7 - bits++)) & 1) != 0)
                                y = -y;
                            // Low byte x, next byte y, both in two's complement, then the total
                            // bits. A 3-bit code for x = 1, y = -1 uses 5 bits and becomes
                            // 0x05FF01.
                            result = uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8 | bits << 16;
                        }
                    }
                    t.pairLookup[code][i] = result;
                }
            }
            for (uint32_t table = 0; table < 2; ++table)
            {
                const uint32_t code = HuffmanCount1A + table;
                const uint32_t* entries = t.huffman + t.huffmanStart[code];
                const uint32_t f = t.huffmanFirstBits[code];
                for (uint32_t i = 0; i < 1024; ++i)
                {
                    // Bit 31 of the entry is not tested here, so the two quadruple codes must fit
                    // in the first level, without links. Ten index bits leave room for a 6-bit
                    // code and four signs.
                    const uint32_t entry = entries[i >> (10 - f)];
                    uint32_t bits = (entry >> 16) & 0x1F;
                    uint32_t packed = 0;
                    for (uint32_t j = 0; j < 4; ++j)
                    {
                        // The symbol's bit 3 is the first of the four values and bit 0 the last.
                        // The signs follow the code in the same order, one for each value that is
                        // not zero.
                        int32_t v = int32_t((entry >> (3 - j)) & 1);
                        if (v != 0 && ((i >> (9 - bits++)) & 1) != 0)
                            v = -v;
                        // Two bits hold v + 1, so -1, 0 and 1 become 0, 1 and 2. The values 1, 0,
                        // -1, 0 pack to 2 + 4 + 0 + 64 = 70, and the bits consumed go in the high
                        // byte.
                        packed |= uint32_t(v + 1) << (2 * j);
                    }
                    t.quadLookup[table][i] = uint16_t(packed | bits << 8);
                }
            }
            // Undoes the packing above, so 70 gives back 1, 0, -1, 0. A field of 3 would give 2,
            // but the loop above does not produce one.
            for (uint32_t packed = 0; packed < 256; ++packed)
                for (uint32_t j = 0; j < 4; ++j)
                    t.quadValues[packed][j] = int32_t((packed >> (2 * j)) & 3) - 1;
        }

        Tables* BuildTables()
        {
            // Static storage keeps the returned pointer valid for the rest of the program. Nothing
            // here stops a second fill; GetTables makes sure that this runs once.
            static Tables t;
            // Magnitudes run to 8206, which is 15 plus the largest 13-bit escape, 8191.
            // RequantiseRange indexes this table without a check.
            for (uint32_t i = 0; i < 8207; ++i)
                t.power43[i] = float(std::pow(double(i), 4.0 / 3.0));
            for (uint32_t i = 0; i < 4; ++i)
                t.quarterPowers[i] = float(std::pow(2.0, i / 4.0));
            // The mask and the arithmetic shift split negative exponents correctly too: e = -5
            // gives e & 3 = 3 and e >> 2 = -2, so 2^0.75 x 2^-2 = 2^-1.25. The quarter powers must
            // already be filled.
            for (int32_t e = Tables::LowestGainExponent; e <= Tables::HighestGainExponent; ++e)
                t.gains[e - Tables::LowestGainExponent] = std::ldexp(t.quarterPowers[e & 3], e >> 2);
            // The codes' lookups lie end to end in one array, each starting where the previous one
            // stopped.
            uint32_t at = 0;
            for (uint32_t code = 0; code < HuffmanCodeCount; ++code)
            {
                t.huffmanStart[code] = at;
                at += BuildLookup(code, t.huffman + at, t.huffmanFirstBits[code]);
            }
            // Reads the finished two-level lookups and their start positions, so it has to come
            // after the loop above.
            BuildFastLookups(t);
            // The same factor is written to four neighbouring floats, so that LongSubbandsFour can
            // read it as one vector with a copy for each lane. Index 0 holds the real parts and
            // index 1 the imaginary parts of exp(-i angle).
            for (uint32_t l = 0; l < 4; ++l)
            {
                for (uint32_t n = 0; n < 9; ++n)
                {
                    t.imdctBefore[0][n][l] = float(std::cos(Pi * (4 * n + 1) / 72));
                    t.imdctBefore[1][n][l] = float(-std::sin(Pi * (4 * n + 1) / 72));
                    t.imdctAfter[0][n][l] = float(std::cos(Pi * n / 18));
                    t.imdctAfter[1][n][l] = float(-std::sin(Pi * n / 18));
                }
                // The twiddle powers j x k1 for j and k1 of 1 and 2, in the order 1x1, 1x2, 2x1,
                // 2x2. LongSubbandsFour finds them at 2(j - 1) + (k1 - 1); the powers with a zero
                // factor are 1 and are not stored.
                static constexpr uint32_t Powers[4] = {1, 2, 2, 4};
                for (uint32_t j = 0; j < 4; ++j)
                {
                    t.imdctBetween[0][j][l] = float(std::cos(2 * Pi * Powers[j] / 9));
                    t.imdctBetween[1][j][l] = float(-std::sin(2 * Pi * Powers[j] / 9));
                }
            }
            // Six columns carry the 6-point DCT-IV. The last two are zeros, which lets the short
            // transform run over rows of eight without changing its result.
            for (uint32_t k = 0; k < 6; ++k)
                for (uint32_t m = 0; m < 8; ++m)
                    t.dct6[k][m] = m < 6 ? float(std::cos((2 * k + 1) * (2 * m + 1) * Pi / 24)) : 0.0f;
            for (uint32_t n = 0; n < 36; ++n)
            {
                // The sine window of a normal long block. The start window keeps its rising half
                // and the stop window its falling half; the other half joins onto the short
                // window's slope.
                const double longSine = std::sin((n + 0.5) * Pi / 36);
                double start, stop;
                // Start window: long rise up to 17, flat 1 for 18 to 23, the short window's fall
                // for 24 to 29, then 0. The stop window below is the same shape mirrored in time.
                if (n < 18)
                    start = longSine;
                else if (n < 24)
                    start = 1;
                else if (n < 30)
                    start = std::sin((n - 18 + 0.5) * Pi / 12);
                else
                    start = 0;
                if (n < 6)
                    stop = 0;
                else if (n < 12)
                    stop = std::sin((n - 6 + 0.5) * Pi / 12);
                else if (n < 18)
                    stop = 1;
                else
                    stop = longSine;
                // The IMDCT's 36 outputs are unfolded from 18 values, and those from the tenth on
                // need a minus. Putting it into the window saves a negation in LongSubbandsFour,
                // so these windows cannot be used as plain windows elsewhere.
                const double sign = n < 9 ? 1 : -1;
                t.longWindows[0][n] = float(sign * longSine);
                t.longWindows[1][n] = float(sign * start);
                // Row 2 is not used: short blocks have shortWindow, and the long subbands of a
                // mixed block take row 0.
                t.longWindows[2][n] = 0;
                t.longWindows[3][n] = float(sign * stop);
            }
            for (uint32_t n = 0; n < 12; ++n)
                t.shortWindow[n] = float(std::sin((n + 0.5) * Pi / 12));
            // The eight butterfly coefficients of alias reduction. Since cs = 1 / sqrt(1 + c^2)
            // and ca = c / sqrt(1 + c^2), cs^2 + ca^2 = 1 and each butterfly is a rotation that
            // keeps the energy of its two lines.
            const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
            for (uint32_t i = 0; i < 8; ++i)
            {
                const double root = std::sqrt(1 + c[i] * c[i]);
                t.aliasCs[i] = float(1 / root);
                t.aliasCa[i] = float(c[i] / root);
            }
            for (uint32_t i = 0; i < 512; ++i)
                t.synthesisWindow[i] = float(SynthesisWindowFixed[i] / 65536.0);
            // Factors for the DCT stages of 32, 16, 8, 4 and 2 points, one after another: 16 + 8 +
            // 4 + 2 + 1 = 31. ButterflyDCT steps from one stage to the next by N / 2, so this
            // order must match its recursion.
            uint32_t factor = 0;
            for (uint32_t n = 32; n >= 2; n /= 2)
                for (uint32_t i = 0; i < n / 2; ++i)
                {
                    for (uint32_t l = 0; l < 4; ++l)
                        t.dct32Factors[factor][l] = float(0.5 / std::cos((2 * i + 1) * Pi / (2 * n)));
                    ++factor;
                }
            for (uint32_t p = 0; p < 7; ++p)
            {
                // The ratios are tan / (1 + tan) and 1 / (1 + tan), written with sine and cosine
                // so that position 6, a quarter turn, needs no infinite tangent. Position 0 sends
                // all to the right, 3 half to each side, 6 all to the left.
                const double angle = p * Pi / 12;
                const double s = std::sin(angle), co = std::cos(angle);
                t.intensityMpeg1[p][0] = float(s / (s + co));
                t.intensityMpeg1[p][1] = float(co / (s + co));
            }
            for (uint32_t row = 0; row < 2; ++row)
            {
                // One row for each value of the right channel's low scalefac_compress bit. Odd
                // positions weaken the left side and even ones the right: in row 0, position 3
                // gives left 2^-0.5 and right 1, and position 4 the reverse. Position 0 leaves
                // both at 1.
                const double i0 = std::pow(2.0, row == 0 ? -0.25 : -0.5);
                for (uint32_t p = 0; p < 32; ++p)
                {
                    double kl = 1, kr = 1;
                    if (p % 2 == 1)
                        kl = std::pow(i0, (p + 1) / 2);
                    else if (p != 0)
                        kr = std::pow(i0, p / 2);
                    t.intensityLsf[row][p][0] = float(kl);
                    t.intensityLsf[row][p][1] = float(kr);
                }
            }
            return &t;
        }

        // One code of the lookup at `entries`; the reader is refilled.
        [[gnu::always_inline]] inline uint32_t DecodeSymbol(BitReader& reader, const uint32_t* entries,
                                                            uint32_t firstBits) noexcept
        {
            // Peeks without consuming, since the length of the code is known only once its entry
            // is found.
            uint32_t entry = entries[reader.Peek(firstBits)];
            if ((entry & 0x80000000u) != 0)
            {
                const uint32_t width = (entry >> 24) & 0x1F;
                // Peeks again from the start of the code and masks off the prefix. With 8 first
                // bits and width 3, 11 bits are peeked and the low 3 select the entry.
                const uint32_t bits = reader.Peek(firstBits + width) & ((1u << width) - 1);
                entry = entries[(entry & 0xFFFFFF) + bits];
            }
            // Entries of both levels hold the length of the whole code, so one Consume fits either
            // path.
            reader.Consume((entry >> 16) & 0x1F);
            return entry & 0xFFFF;
        }

        // A nonzero value's sign bit (1 negative) follows it; zero has none. Without a branch,
        // since signs and zeros come unpredictably.
        [[gnu::always_inline]] inline int32_t WithSign(BitReader& reader, int32_t value) noexcept
        {
            // For a zero value, present is 0: the peeked bit is masked away and nothing is
            // consumed, so the next code starts at the right bit.
            const uint32_t present = value != 0 ? 1 : 0;
            const int32_t negative = int32_t(reader.Peek(1) & present);
            reader.Consume(present);
            // Two's complement negation under a mask. With negative = 1, 5 ^ -1 = -6 and adding 1
            // gives -5; with negative = 0 the value passes unchanged.
            return (value ^ -negative) + negative;
        }

        // 2^(e/4) as (2^((e mod 4)/4)) x 2^floor(e/4), from the table over the exponents a granule can have.
        float Gain(const Tables& tables, int32_t e) noexcept
        {
            // Only the low end is clamped. Requantise does nothing but subtract from global_gain -
            // 210, so HighestGainExponent has to cover the largest such difference, while long
            // runs of subtractions may drop below the table.
            return tables.gains[(e < Tables::LowestGainExponent ? Tables::LowestGainExponent : e) - Tables::LowestGainExponent];
        }

        // Writes sign(v) x |v|^(4/3) x gain for the lines from `from` up to but not including
        // `to`. An empty range writes nothing. The magnitudes index power43 directly, so they must
        // stay within the range that the table covers.
        void RequantiseRange(const Tables& tables, const int32_t* values, float* out, uint32_t from, uint32_t to,
                             float gain) noexcept
        {
            // Four lines at a time: the magnitudes' powers from the table, then the gain and the
            // signs in vectors (the same arithmetic as one line at a time).
            uint32_t i = from;
            // The load of the values and the store of the results are the unaligned kind, because
            // a band can start at any line.
            const __m128 gains = _mm_set1_ps(gain);
            const __m128i signBit = _mm_set1_epi32(int32_t(0x80000000u));
            for (; i + 4 <= to; i += 4)
            {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
                // All ones for a negative value, else 0; v ^ mask - mask is then the magnitude
                // without a branch.
                const __m128i negative = _mm_srai_epi32(v, 31);
                alignas(16) int32_t magnitude[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(magnitude), _mm_sub_epi32(_mm_xor_si128(v, negative), negative));
                const __m128 powers = _mm_setr_ps(tables.power43[magnitude[0]], tables.power43[magnitude[1]],
                                                  tables.power43[magnitude[2]], tables.power43[magnitude[3]]);
                const __m128 scaled = _mm_mul_ps(powers, gains);
                // power43 and the gain are not negative, so the product's sign bit is clear and OR
                // is enough to set it. A zero value gives plain +0.
                _mm_storeu_ps(out + i, _mm_or_ps(scaled, _mm_castsi128_ps(_mm_and_si128(v, signBit))));
            }
            // The last one to three lines of the band, which do not fill a vector.
            for (; i < to; ++i)
            {
                // The sign bit of the value moves into the float's without a branch.
                const int32_t v = values[i];
                const uint32_t sign = uint32_t(v) & 0x80000000u;
                const float magnitude = tables.power43[(v ^ (v >> 31)) - (v >> 31)] * gain;
                uint32_t bits;
                std::memcpy(&bits, &magnitude, 4);
                bits |= sign;
                std::memcpy(&out[i], &bits, 4);
            }
        }

        constexpr float InverseRoot2 = 0.70710677f;

        void MiddleSide(float (&spectrum)[2][576], uint32_t from, uint32_t to) noexcept
        {
            for (uint32_t i = from; i < to; ++i)
            {
                // Both inputs are read before either is overwritten, since the result replaces the
                // middle and side lines in place: left is (m + s) / sqrt 2, right (m - s) / sqrt
                // 2.
                const float m = spectrum[0][i], s = spectrum[1][i];
                spectrum[0][i] = (m + s) * InverseRoot2;
                spectrum[1][i] = (m - s) * InverseRoot2;
            }
        }

        void Intensity(float (&spectrum)[2][576], uint32_t from, uint32_t to, const float* ratios) noexcept
        {
            for (uint32_t i = from; i < to; ++i)
            {
                // The left channel carries the shared signal; whatever the right channel held in
                // these lines is replaced. l is kept because both results need the unscaled value.
                const float l = spectrum[0][i];
                spectrum[1][i] = l * ratios[1];
                spectrum[0][i] = l * ratios[0];
            }
        }

        // The long-band rule of intensity stereo over bands [0, bands) whose lines end at `limit`.
        void LongIntensity(const Tables& tables, const FrameHeader& header, const GranuleInfo& rightInfo,
                           const ChannelState& rightState, const uint16_t* longBands, uint32_t bands,
                           uint32_t lastNonzero, uint32_t maxCount, float (&spectrum)[2][576]) noexcept
        {
            const bool middleSide = (header.modeExtension & 2) != 0;
            const bool lsf = header.version != 0;
            // Intensity applies only to bands that lie wholly above the last nonzero right line.
            // lastNonzero is one past that line, so a band starting exactly there counts. If bands
            // start at 90 and 110 and lastNonzero is 100, the region starts at 110. With no such
            // band it stays empty.
            uint32_t regionStart = bands;
            for (uint32_t b = 0; b < bands; ++b)
                if (longBands[b] >= lastNonzero)
                {
                    regionStart = b;
                    break;
                }
            for (uint32_t b = 0; b < bands; ++b)
            {
                const uint32_t from = longBands[b];
                // Clipping to maxCount can put `to` below `from` for high bands; the loops of
                // Intensity and MiddleSide then do nothing.
                const uint32_t to = Smaller(longBands[b + 1], maxCount);
                // Band 21 has no scale factor of its own in the stream, so it borrows the position
                // of band 20.
                const uint32_t source = Smaller(b, 20);
                const uint32_t position = rightState.scaleFactors[source];
                // In the intensity region the right channel's scale factors are stereo positions,
                // not gains. A position at or above the illegal one means no intensity for this
                // band, which then falls back to middle/side if that is on, else stays as it was.
                if (b >= regionStart && position < rightState.illegalPositions[source])
                {
                    const float* ratios = lsf ? tables.intensityLsf[rightInfo.scalefac_compress & 1][position]
                                              : tables.intensityMpeg1[position];
                    Intensity(spectrum, from, to, ratios);
                }
                else if (middleSide && from < maxCount)
                    MiddleSide(spectrum, from, to);
            }
        }
    }

    const Tables& GetTables()
    {
        // The language runs the initialiser of a local static once, even when several threads
        // arrive together, so all callers see complete tables.
        static const Tables* tables = BuildTables();
        return *tables;
    }

    void ReadScaleFactors(BitReader& reader, const GranuleInfo& info, uint32_t granuleIndex, uint8_t scfsi,
                          ChannelState& state) noexcept
    {
        // scalefac_compress picks a pair of bit widths: slen1 for the lower bands and slen2 for
        // the higher ones. ReadScaleFactorsLSF derives its widths in another way, so a frame must
        // go to the reader of its version.
        const uint32_t slen1 = Mpeg1ScaleFactorLengths[info.scalefac_compress & 15][0];
        const uint32_t slen2 = Mpeg1ScaleFactorLengths[info.scalefac_compress & 15][1];
        if (info.block_type == 2)
        {
            uint32_t firstShort = 0;
            if (info.mixed_block_flag)
            {
                // A mixed block codes 8 long bands first, then short bands from 3 up. The loop
                // below goes window by window inside a band, which is the order of the bits.
                for (uint32_t b = 0; b < 8; ++b)
                    state.scaleFactors[b] = uint8_t(reader.ReadBits(slen1));
                firstShort = 3;
            }
            for (uint32_t b = firstShort; b < 12; ++b)
                for (uint32_t w = 0; w < 3; ++w)
                    state.shortScaleFactors[b][w] = uint8_t(reader.ReadBits(b < 6 ? slen1 : slen2));
            // Band 12 is not in the stream and counts as 0. It must be cleared because Requantise
            // reads it.
            for (uint32_t w = 0; w < 3; ++w)
                state.shortScaleFactors[12][w] = 0;
        }
        else
        {
            // Bands 0 to 5, 6 to 10, 11 to 15 and 16 to 20 are the four groups that scfsi can
            // share. The first two groups use slen1, the others slen2.
            static constexpr uint32_t GroupStarts[5] = {0, 6, 11, 16, 21};
            for (uint32_t group = 0; group < 4; ++group)
            {
                // A set bit means that the second granule reuses the first one's factors: no bits
                // are read and the values still in state stand. With scfsi = 8 bands 0 to 5 are
                // kept. The state must therefore not be cleared between the granules of a frame.
                if (granuleIndex == 1 && ((scfsi >> (3 - group)) & 1) != 0)
                    continue;
                for (uint32_t b = GroupStarts[group]; b < GroupStarts[group + 1]; ++b)
                    state.scaleFactors[b] = uint8_t(reader.ReadBits(group < 2 ? slen1 : slen2));
            }
            // Band 21 has no transmitted factor either, but Requantise covers it.
            state.scaleFactors[21] = 0;
        }
        // In MPEG-1 position 7 is the illegal one for every band. That leaves positions 0 to 6,
        // the seven rows BuildTables fills in intensityMpeg1.
        std::memset(state.illegalPositions, 7, sizeof state.illegalPositions);
        std::memset(state.shortIllegalPositions, 7, sizeof state.shortIllegalPositions);
    }

    void ReadScaleFactorsLSF(BitReader& reader, GranuleInfo& info, bool intensityRight, ChannelState& state) noexcept
    {
        // Nothing is shared between granules here, so all is cleared first. Bands that the counts
        // below do not reach then have factor 0 and illegal position 0, which rules out intensity
        // for them.
        std::memset(state.scaleFactors, 0, sizeof state.scaleFactors);
        std::memset(state.shortScaleFactors, 0, sizeof state.shortScaleFactors);
        std::memset(state.illegalPositions, 0, sizeof state.illegalPositions);
        std::memset(state.shortIllegalPositions, 0, sizeof state.shortIllegalPositions);

        const uint32_t sfc = info.scalefac_compress;
        uint32_t slen[4] = {0, 0, 0, 0};
        uint32_t table;
        // The lower-sampling-frequency versions imply preflag through scalefac_compress instead of
        // sending it. This function writes it into info, so it has to run before Requantise reads
        // info.
        info.preflag = false;
        if (!intensityRight)
        {
            if (sfc < 400)
            {
                // The four widths are packed as mixed-radix digits. sfc = 200 gives 200 >> 4 = 12,
                // so 12 / 5 = 2 and 12 % 5 = 2, then (200 & 15) >> 2 = 2 and 200 & 3 = 0: widths
                // 2, 2, 2, 0.
                slen[0] = (sfc >> 4) / 5;
                slen[1] = (sfc >> 4) % 5;
                slen[2] = (sfc & 15) >> 2;
                slen[3] = sfc & 3;
                table = 0;
            }
            else if (sfc < 500)
            {
                slen[0] = ((sfc - 400) >> 2) / 5;
                slen[1] = ((sfc - 400) >> 2) % 5;
                slen[2] = (sfc - 400) & 3;
                table = 1;
            }
            else
            {
                // The two digits are base 3: sfc = 511 gives 11 / 3 = 3 and 11 % 3 = 2. Parts 2
                // and 3 keep width 0. This is the one range that turns preflag on.
                slen[0] = (sfc - 500) / 3;
                slen[1] = (sfc - 500) % 3;
                table = 2;
                info.preflag = true;
            }
        }
        else
        {
            // For the right channel under intensity stereo the low bit is not part of the widths;
            // it selects the row of intensityLsf in ProcessStereo.
            const uint32_t isfc = sfc >> 1;
            if (isfc < 180)
            {
                // Digits of base 6 again packed into one number: isfc = 100 gives 100 / 36 = 2, 28
                // / 6 = 4 and 28 % 6 = 4. The widths here reach 5 bits, so legal positions run up
                // to 30 and fit the 32 columns of intensityLsf.
                slen[0] = isfc / 36;
                slen[1] = (isfc % 36) / 6;
                slen[2] = (isfc % 36) % 6;
                table = 3;
            }
            else if (isfc < 244)
            {
                slen[0] = ((isfc - 180) % 64) >> 4;
                slen[1] = ((isfc - 180) % 16) >> 2;
                slen[2] = (isfc - 180) % 4;
                table = 4;
            }
            else
            {
                slen[0] = (isfc - 244) / 3;
                slen[1] = (isfc - 244) % 3;
                table = 5;
            }
        }
        // Columns of the count table: 0 long, 1 short, 2 mixed. The counts say how many factors
        // each of the four widths covers.
        const uint32_t kind = info.block_type != 2 ? 0 : info.mixed_block_flag ? 2 : 1;
        const uint8_t* counts = LsfScaleFactorCounts[table][kind];
        uint32_t index = 0;
        for (uint32_t part = 0; part < 4; ++part)
        {
            // The largest value of the width is the illegal position: 3 bits give 7, so 0 to 6 are
            // positions. Width 0 gives 0, and since no position is below 0 such a band does not
            // use intensity.
            const uint8_t illegal = slen[part] == 0 ? 0 : uint8_t((1u << slen[part]) - 1);
            for (uint32_t n = 0; n < counts[part]; ++n, ++index)
            {
                // Read before the range tests below, so a factor that has no place in the arrays
                // still uses up its bits and the reader stays in step.
                const uint8_t value = uint8_t(reader.ReadBits(slen[part]));
                if (kind == 0)
                {
                    if (index < 22)
                    {
                        state.scaleFactors[index] = value;
                        state.illegalPositions[index] = illegal;
                    }
                }
                else
                {
                    uint32_t shortIndex = index;
                    if (kind == 2)
                    {
                        // A mixed block starts with 6 long factors. The seventh, index 6, is then
                        // short index 9, which is band 3, window 0, because the short bands 0 to 2
                        // are covered by the long ones.
                        if (index < 6)
                        {
                            state.scaleFactors[index] = value;
                            state.illegalPositions[index] = illegal;
                            continue;
                        }
                        shortIndex = index - 6 + 9;
                    }
                    if (shortIndex < 39)
                    {
                        // Short factors come window by window inside a band: index 10 is band 3,
                        // window 1.
                        state.shortScaleFactors[shortIndex / 3][shortIndex % 3] = value;
                        state.shortIllegalPositions[shortIndex / 3][shortIndex % 3] = illegal;
                    }
                }
            }
        }
    }

    uint32_t ReadSpectrum(const Tables& tables, BitReader& source, uint64_t endBit, const GranuleInfo& info,
                          int32_t* values) noexcept
    {
        // A copy the compiler can keep in registers (each code's lookup waits for the last one's
        // shift); it goes back at the end.
        BitReader reader = source;
        // The three regions join without gaps, so the lines from 0 to bigValueLines are all
        // written. The loop below stores two lines a step, so the bounds have to be even,
        // ascending and at most 576 for it to stay inside its region.
        const uint32_t starts[3] = {0, info.region1Start, info.region2Start};
        const uint32_t ends[3] = {info.region1Start, info.region2Start, info.bigValueLines};
        for (uint32_t r = 0; r < 3; ++r)
        {
            const uint32_t select = info.table_select[r] & 31;
            const int32_t code = HuffmanCodeOfTable[select];
            // A negative code marks a table select without code words: its region is silent and
            // takes no bits from the stream.
            if (code < 0)
            {
                for (uint32_t i = starts[r]; i < ends[r]; ++i)
                    values[i] = 0;
                continue;
            }
            const uint32_t* entries = tables.huffman + tables.huffmanStart[code];
            const uint32_t firstBits = tables.huffmanFirstBits[code];
            const uint32_t linbits = HuffmanLinbits[select];
            const uint32_t* pairs = tables.pairLookup[code];
            // This loop is bounded by lines, not by endBit; endBit limits only the quadruples
            // further down.
            for (uint32_t i = starts[r]; i < ends[r]; i += 2)
            {
                // A pair of the one-step lookup takes at most 8 bits, so one refill serves several.
                if (reader.CachedBits() < 8)
                    reader.Refill();
                const uint32_t pair = pairs[reader.Peek(8)];
                if ((pair & 0x80000000u) == 0)
                {
                    // The cast to int8_t restores the sign, so a byte of 0xFF becomes -1. With bit
                    // 31 clear, the bits above 16 are just the count to consume.
                    values[i] = int8_t(pair & 0xFF);
                    values[i + 1] = int8_t((pair >> 8) & 0xFF);
                    reader.Consume(pair >> 16);
                    continue;
                }
                // One refill holds a code (at most 19 bits), two escapes and two signs.
                reader.Refill();
                const uint32_t symbol = DecodeSymbol(reader, entries, firstBits);
                int32_t x = int32_t(symbol >> 4);
                int32_t y = int32_t(symbol & 15);
                // The stream holds x's escape, x's sign, y's escape, y's sign, so the steps cannot
                // be regrouped. The escape is added to 15: with 4 linbits of 0110 the value is 15
                // + 6 = 21. Without linbits, 15 is an ordinary value.
                if (x == 15 && linbits != 0)
                    x += int32_t(reader.Take(linbits));
                x = WithSign(reader, x);
                if (y == 15 && linbits != 0)
                    y += int32_t(reader.Take(linbits));
                y = WithSign(reader, y);
                values[i] = x;
                values[i + 1] = y;
            }
        }

        // The quadruples of values -1, 0 and 1 start right after the pairs.
        uint32_t line = info.bigValueLines;
        const uint16_t* quads = tables.quadLookup[info.count1table_select & 1];
        // A quadruple whose bits would end past endBit is dropped.
        uint64_t position = reader.Position();
        // Stops when fewer than four lines are left, so 574 lines end it, or when the granule's
        // bits are used up. line grows on each pass, so the loop ends even on a bit pattern that
        // consumes nothing.
        while (line + 4 <= 576 && position < endBit)
        {
            if (reader.CachedBits() < 10)
                reader.Refill();
            const uint32_t quad = quads[reader.Peek(10)];
            const uint32_t bits = quad >> 8;
            // The position is counted here before the bits are consumed. With 5 bits left and a
            // quadruple of 6, the loop ends with the reader still in front of that quadruple and
            // line not advanced.
            position += bits;
            if (position > endBit)
                break;
            reader.Consume(bits);
            std::memcpy(values + line, tables.quadValues[quad & 0xFF], sizeof tables.quadValues[0]);
            line += 4;
        }
        // Lines after the last code are zero. ProcessStereo searches all 576 right values, so none
        // may be left from an earlier granule.
        for (uint32_t i = line; i < 576; ++i)
            values[i] = 0;
        source = reader;
        // One past the last decoded line, which Requantise takes as lineCount. Decoded zeros count
        // too, so the line before it may be zero.
        return line;
    }

    void Requantise(const Tables& tables, const GranuleInfo& info, const ChannelState& state, uint32_t rateIndex,
                    bool isLSF, const int32_t* values, uint32_t lineCount, float* out) noexcept
    {
        const uint16_t* longBands = LongBandBoundaries[rateIndex];
        const uint16_t* shortBands = ShortBandBoundaries[rateIndex];
        // Exponents are in quarter powers of two. With global_gain 210, scalefac_scale off and a
        // scale factor of 2, e = 0 - 2 x 2 = -4 and the gain is 2^-1. A value of 8 then becomes
        // 8^(4/3) x 0.5 = 8.
        const int32_t gain = int32_t(info.global_gain) - 210;
        // One step of a scale factor halves the amplitude with scalefac_scale on (2^(-4/4)) and
        // divides it by sqrt 2 with it off.
        const int32_t m = info.scalefac_scale ? 4 : 2;
        uint32_t longCount = 22;
        uint32_t firstShort = 13;
        if (info.block_type == 2)
        {
            // The long part of a mixed block has 6 bands in the lower-sampling-frequency versions
            // and 8 in MPEG-1, as in the scale factor readers. A pure short block has none, and a
            // long block leaves the short loop nothing to do.
            longCount = info.mixed_block_flag ? (isLSF ? 6 : 8) : 0;
            firstShort = info.mixed_block_flag ? 3 : 0;
        }
        for (uint32_t b = 0; b < longCount; ++b)
        {
            const uint32_t from = longBands[b];
            // Band starts only grow, so the bands after this one hold no decoded lines either.
            if (from >= lineCount)
                break;
            // Pretab raises the factors of the high bands when preflag is set. For short blocks it
            // plays no part.
            const int32_t e = gain - m * (state.scaleFactors[b] + (info.preflag ? Pretab[b] : 0));
            RequantiseRange(tables, values, out, from, Smaller(longBands[b + 1], lineCount), Gain(tables, e));
        }
        for (uint32_t b = firstShort; b < 13; ++b)
        {
            const uint32_t width = uint32_t(shortBands[b + 1] - shortBands[b]);
            for (uint32_t w = 0; w < 3; ++w)
            {
                const uint32_t from = 3 * shortBands[b] + w * width;
                if (from >= lineCount)
                    break;
                // A step of subblock_gain takes 8 quarter powers, so it divides its window by 4.
                const int32_t e = gain - 8 * int32_t(info.subblock_gain[w]) - m * state.shortScaleFactors[b][w];
                RequantiseRange(tables, values, out, from, Smaller(from + width, lineCount), Gain(tables, e));
            }
        }
        // The stereo step and the filter bank read past lineCount up to the end of a band or
        // subband, so the rest must be zero and not left over.
        for (uint32_t i = lineCount; i < 576; ++i)
            out[i] = 0;
    }

    void ProcessStereo(const Tables& tables, const FrameHeader& header, const GranuleInfo& rightInfo,
                       const ChannelState& rightState, const int32_t (&values)[2][576], uint32_t (&lineCount)[2],
                       float (&spectrum)[2][576]) noexcept
    {
        // Only joint stereo has anything to undo; the line counts of the channels then stay
        // separate.
        if (header.channelMode != 1)
            return;
        const bool middleSide = (header.modeExtension & 2) != 0;
        const bool intensity = (header.modeExtension & 1) != 0;
        // After either stereo mode a line can be nonzero in both channels if it was in one, so
        // both channels continue with the larger count.
        const uint32_t maxCount = Larger(lineCount[0], lineCount[1]);
        if (!intensity)
        {
            if (middleSide)
                MiddleSide(spectrum, 0, maxCount);
            lineCount[0] = lineCount[1] = maxCount;
            return;
        }
        const uint32_t rateIndex = SampleRateIndex(header.sampleRate);
        const uint16_t* longBands = LongBandBoundaries[rateIndex];
        const uint16_t* shortBands = ShortBandBoundaries[rateIndex];
        const bool lsf = header.version != 0;
        // The right channel's scalefac_compress selects the row, the same low bit that
        // ReadScaleFactorsLSF left out of its widths. MPEG-1 has a single set of ratios, so the
        // pointer stays null and is not read there.
        const float(*ratioRow)[2] = lsf ? tables.intensityLsf[rightInfo.scalefac_compress & 1] : nullptr;

        // One past the highest nonzero right line, 0 when the channel is silent. It is taken from
        // the integers, as the floats are changed by the steps below.
        uint32_t lastNonzero = 0;
        for (uint32_t i = 576; i > 0; --i)
            if (values[1][i - 1] != 0)
            {
                lastNonzero = i;
                break;
            }

        if (rightInfo.block_type != 2)
        {
            LongIntensity(tables, header, rightInfo, rightState, longBands, 22, lastNonzero, maxCount, spectrum);
            lineCount[0] = lineCount[1] = maxCount;
            return;
        }

        const bool mixed = rightInfo.mixed_block_flag;
        // In a mixed block the long bands stand for the short bands 0 to 2.
        const uint32_t firstBand = mixed ? 3 : 0;
        uint32_t count = maxCount;
        bool anyNonzero = false;
        for (uint32_t w = 0; w < 3; ++w)
        {
            // The bands above the highest one that holds a nonzero right line in this window.
            uint32_t regionStart = firstBand;
            // b runs one above the band so that the unsigned counter can stop at firstBand without
            // passing below 0. If no band holds a nonzero line, regionStart stays at firstBand and
            // intensity can cover the whole window.
            for (uint32_t b = 13; b > firstBand; --b)
            {
                const uint32_t band = b - 1;
                const uint32_t width = uint32_t(shortBands[band + 1] - shortBands[band]);
                const uint32_t from = 3 * shortBands[band] + w * width;
                bool nonzero = false;
                for (uint32_t i = from; i < from + width; ++i)
                    if (values[1][i] != 0)
                    {
                        nonzero = true;
                        break;
                    }
                if (nonzero)
                {
                    // The windows are judged separately: window 0 can go over to intensity at band
                    // 4 while window 2 does so at band 9.
                    regionStart = band + 1;
                    anyNonzero = true;
                    break;
                }
            }
            for (uint32_t b = firstBand; b < 13; ++b)
            {
                const uint32_t width = uint32_t(shortBands[b + 1] - shortBands[b]);
                const uint32_t from = 3 * shortBands[b] + w * width;
                // Band 12 has no transmitted factor, so it takes the position of band 11 in the
                // same window.
                const uint32_t source = Smaller(b, 11);
                const uint32_t position = rightState.shortScaleFactors[source][w];
                if (b >= regionStart && position < rightState.shortIllegalPositions[source][w])
                {
                    // Whole bands are handled without clipping to maxCount; the lines beyond it
                    // are zero in both channels, so the result there is zero too.
                    Intensity(spectrum, from, from + width, lsf ? ratioRow[position] : tables.intensityMpeg1[position]);
                    // The count grows to the end of a band that Intensity has written, so later
                    // stages treat that band as filled.
                    count = Larger(count, from + width);
                }
                else if (middleSide)
                    MiddleSide(spectrum, from, from + width);
            }
        }
        if (mixed)
        {
            const uint32_t longCount = lsf ? 6 : 8;
            // A nonzero right line in a short band lies above the entire long part, so no long
            // band can be in the intensity region and only middle/side is left. Otherwise
            // lastNonzero falls in the long part and the long-band rule applies, cut off at that
            // part's end.
            if (anyNonzero)
            {
                if (middleSide)
                    MiddleSide(spectrum, 0, longBands[longCount]);
            }
            else
                LongIntensity(tables, header, rightInfo, rightState, longBands, longCount, lastNonzero,
                              Smaller(maxCount, longBands[longCount]), spectrum);
        }
        lineCount[0] = lineCount[1] = count;
    }

    uint32_t ReorderShortBlocks(const GranuleInfo& info, uint32_t rateIndex, float* lines, uint32_t lineCount) noexcept
    {
        if (info.block_type != 2)
            return lineCount;
        // Turns each band from window after window to line by line with the three windows side by
        // side, the order in which HybridFilterBank reads x[3k + w]. The long bands of a mixed
        // block stay in place.
        const uint16_t* shortBands = ShortBandBoundaries[rateIndex];
        uint32_t count = lineCount;
        float scratch[576];
        for (uint32_t b = info.mixed_block_flag ? 3 : 0; b < 13; ++b)
        {
            const uint32_t start = 3u * shortBands[b];
            // A band that starts past the count holds only zeros, and so do those above it.
            if (start >= lineCount)
                break;
            const uint32_t width = uint32_t(shortBands[b + 1] - shortBands[b]);
            // With width 4, the line at start + 4 (window 1, first line) goes to start + 1, and
            // the line at start + 3 (window 0, last line) goes to start + 9. The scratch array is
            // needed because sources and targets overlap.
            for (uint32_t w = 0; w < 3; ++w)
                for (uint32_t f = 0; f < width; ++f)
                    scratch[3 * f + w] = lines[start + w * width + f];
            std::memcpy(lines + start, scratch, 3 * width * sizeof(float));
            // Reordering can carry a nonzero line up to the end of its band, so a count that ended
            // inside the band must grow to that end, or the filter bank could skip a subband with
            // sound in it.
            count = Larger(count, 3u * shortBands[b + 1]);
        }
        return count;
    }

    void ReduceAliasing(const Tables& tables, float* lines, uint32_t subbandCount) noexcept
    {
        // The eight butterflies of a boundary in two vectors of four, the lower side read backwards.
        const __m128 cs0 = _mm_loadu_ps(tables.aliasCs), cs1 = _mm_loadu_ps(tables.aliasCs + 4);
        const __m128 ca0 = _mm_loadu_ps(tables.aliasCa), ca1 = _mm_loadu_ps(tables.aliasCa + 4);
        // A boundary lies between two subbands, so a count of 0 or 1 leaves the lines unchanged.
        // The caller's count decides how far the butterflies reach.
        for (uint32_t i = 1; i < subbandCount && i < 32; ++i)
        {
            float* below = lines + 18 * i - 8;
            float* above = lines + 18 * i;
            // Lower lines k = 0 to 3 and 4 to 7 are below[7 - k].
            __m128 l0 = _mm_loadu_ps(below + 4), l1 = _mm_loadu_ps(below);
            l0 = _mm_shuffle_ps(l0, l0, _MM_SHUFFLE(0, 1, 2, 3));
            l1 = _mm_shuffle_ps(l1, l1, _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 u0 = _mm_loadu_ps(above), u1 = _mm_loadu_ps(above + 4);
            // Both new sides are computed from the old l and u, which were loaded before any
            // store. The lower side is turned back into ascending order before it is written.
            __m128 lower0 = _mm_sub_ps(_mm_mul_ps(l0, cs0), _mm_mul_ps(u0, ca0));
            __m128 lower1 = _mm_sub_ps(_mm_mul_ps(l1, cs1), _mm_mul_ps(u1, ca1));
            _mm_storeu_ps(above, _mm_add_ps(_mm_mul_ps(u0, cs0), _mm_mul_ps(l0, ca0)));
            _mm_storeu_ps(above + 4, _mm_add_ps(_mm_mul_ps(u1, cs1), _mm_mul_ps(l1, ca1)));
            lower0 = _mm_shuffle_ps(lower0, lower0, _MM_SHUFFLE(0, 1, 2, 3));
            lower1 = _mm_shuffle_ps(lower1, lower1, _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_ps(below + 4, lower0);
            _mm_storeu_ps(below, lower1);
        }
    }

    namespace
    {
        // X0 = a0 + a1 + a2, X1 = a0 + a1 w + a2 w^2, X2 = a0 + a1 w^2 + a2 w with w = exp(-2 pi i / 3),
        // over complex values in four lanes.
        [[gnu::always_inline]] inline void ThreePointDFT(__m128 a0r, __m128 a0i, __m128 a1r, __m128 a1i, __m128 a2r,
                                                         __m128 a2i, __m128* xr, __m128* xi) noexcept
        {
            const __m128 half = _mm_set1_ps(0.5f);
            const __m128 root = _mm_set1_ps(float(std::sqrt(3.0) / 2));
            // Sum and difference of the second and third inputs give both other outputs: w = -1/2
            // - i root, so X1 and X2 are a0 - s/2 minus and plus i root (a1 - a2). Multiplying by
            // -i swaps the parts, which is why the real parts use di and the imaginary ones dr.
            const __m128 sr = _mm_add_ps(a1r, a2r), si = _mm_add_ps(a1i, a2i);
            const __m128 dr = _mm_mul_ps(_mm_sub_ps(a1r, a2r), root), di = _mm_mul_ps(_mm_sub_ps(a1i, a2i), root);
            const __m128 mr = _mm_sub_ps(a0r, _mm_mul_ps(sr, half)), mi = _mm_sub_ps(a0i, _mm_mul_ps(si, half));
            xr[0] = _mm_add_ps(a0r, sr);
            xi[0] = _mm_add_ps(a0i, si);
            xr[1] = _mm_add_ps(mr, di);
            xi[1] = _mm_sub_ps(mi, dr);
            xr[2] = _mm_sub_ps(mr, di);
            xi[2] = _mm_add_ps(mi, dr);
        }

        // The 36-point IMDCT of four long subbands at once, one subband in each lane: the DCT-IV, the window, the overlap-add and
        // the frequency inversion of the odd subbands. Subbands from `lanes` on are read as zeros
        // and their overlap is left alone; their outputs are written and must be written again.
        void LongSubbandsFour(const Tables& tables, const float* window, const float* lines, uint32_t s0,
                              uint32_t lanes, float (&overlap)[32][18], float (&subbandSamples)[18][32]) noexcept
        {
            // Rows are padded from 18 to 20 so that the 4 x 4 transpositions divide them evenly.
            // The two extra columns are zeros and no result uses them.
            alignas(16) float rows[4][20];
            #pragma GCC unroll 20
            for (uint32_t l = 0; l < 4; ++l)
            {
                if (l < lanes)
                    std::memcpy(rows[l], lines + 18 * (s0 + l), 18 * sizeof(float));
                else
                    std::memset(rows[l], 0, 18 * sizeof(float));
                rows[l][18] = rows[l][19] = 0.0f;
            }
            // After the transposition x[k] holds line k of the four subbands, one in each lane, so
            // the code below reads like a transform of a single subband.
            __m128 x[20];
            #pragma GCC unroll 20
            for (uint32_t k = 0; k < 20; k += 4)
            {
                __m128 r0 = _mm_load_ps(rows[0] + k), r1 = _mm_load_ps(rows[1] + k);
                __m128 r2 = _mm_load_ps(rows[2] + k), r3 = _mm_load_ps(rows[3] + k);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                x[k] = r0;
                x[k + 1] = r1;
                x[k + 2] = r2;
                x[k + 3] = r3;
            }
            // Reading the tables as vectors requires them to be aligned to 16 bytes, with the four
            // copies of a factor next to each other as BuildTables writes them.
            const __m128 (*before)[9] = reinterpret_cast<const __m128(*)[9]>(tables.imdctBefore);
            const __m128 (*after)[9] = reinterpret_cast<const __m128(*)[9]>(tables.imdctAfter);
            const __m128 (*between)[4] = reinterpret_cast<const __m128(*)[4]>(tables.imdctBetween);
            // The DCT-IV z[m] = sum of x[k] cos((2k+1)(2m+1) pi / 72): c[n] = (x[2n] + i x[17-2n])
            // exp(-i pi (4n+1) / 72), its 9-point DFT C, then d[k] = C[k] exp(-i pi k / 18) gives
            // z[2k] = Re d[k] and z[17-2k] = -Im d[k].
            __m128 cr[9], ci[9];
            #pragma GCC unroll 20
            for (uint32_t n = 0; n < 9; ++n)
            {
                const __m128 a = x[2 * n], b = x[17 - 2 * n];
                cr[n] = _mm_sub_ps(_mm_mul_ps(a, before[0][n]), _mm_mul_ps(b, before[1][n]));
                ci[n] = _mm_add_ps(_mm_mul_ps(a, before[1][n]), _mm_mul_ps(b, before[0][n]));
            }
            // The DFT of 9 as 3 x 3: 3-point DFTs over n = j, j + 3, j + 6, the twiddles, then
            // 3-point DFTs across.
            __m128 ar[3][3], ai[3][3];
            #pragma GCC unroll 20
            for (uint32_t j = 0; j < 3; ++j)
                ThreePointDFT(cr[j], ci[j], cr[j + 3], ci[j + 3], cr[j + 6], ci[j + 6], ar[j], ai[j]);
            #pragma GCC unroll 20
            for (uint32_t j = 1; j < 3; ++j)
                #pragma GCC unroll 20
                for (uint32_t k1 = 1; k1 < 3; ++k1)
                {
                    // Same order as Powers in BuildTables: j = 2, k1 = 1 gives 2, whose power is 2
                    // x 1 = 2. The entries with j or k1 equal to 0 need no twiddle.
                    const uint32_t w = 2 * (j - 1) + (k1 - 1);
                    const __m128 r = ar[j][k1], im = ai[j][k1];
                    ar[j][k1] = _mm_sub_ps(_mm_mul_ps(r, between[0][w]), _mm_mul_ps(im, between[1][w]));
                    ai[j][k1] = _mm_add_ps(_mm_mul_ps(r, between[1][w]), _mm_mul_ps(im, between[0][w]));
                }
            __m128 z[18];
            #pragma GCC unroll 20
            for (uint32_t k1 = 0; k1 < 3; ++k1)
            {
                __m128 dr[3], di[3];
                ThreePointDFT(ar[0][k1], ai[0][k1], ar[1][k1], ai[1][k1], ar[2][k1], ai[2][k1], dr, di);
                #pragma GCC unroll 20
                for (uint32_t k2 = 0; k2 < 3; ++k2)
                {
                    // The output index of the 3 x 3 split: k1 is the low digit and k2 the high
                    // one, so k1 = 1, k2 = 2 is bin 7, giving z[14] and z[3].
                    const uint32_t k = k1 + 3 * k2;
                    z[2 * k] = _mm_sub_ps(_mm_mul_ps(dr[k2], after[0][k]), _mm_mul_ps(di[k2], after[1][k]));
                    z[17 - 2 * k] = _mm_sub_ps(_mm_setzero_ps(),
                                               _mm_add_ps(_mm_mul_ps(dr[k2], after[1][k]), _mm_mul_ps(di[k2], after[0][k])));
                }
            }
            // The saved halves of the four subbands, one time slot per vector.
            alignas(16) float saved[4][20];
            #pragma GCC unroll 20
            for (uint32_t l = 0; l < 4; ++l)
            {
                // HybridFilterBank passes multiples of 4 below 32 as s0, so s0 + l is at most 31
                // and the mask does not change it.
                std::memcpy(saved[l], overlap[(s0 + l) & 31], 18 * sizeof(float));
                saved[l][18] = saved[l][19] = 0.0f;
            }
            __m128 previous[20];
            #pragma GCC unroll 20
            for (uint32_t t = 0; t < 20; t += 4)
            {
                __m128 r0 = _mm_load_ps(saved[0] + t), r1 = _mm_load_ps(saved[1] + t);
                __m128 r2 = _mm_load_ps(saved[2] + t), r3 = _mm_load_ps(saved[3] + t);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                previous[t] = r0;
                previous[t + 1] = r1;
                previous[t + 2] = r2;
                previous[t + 3] = r3;
            }
            // y[t] = z[t+9], -z[26-t], -z[t-27]; the window carries the minus signs.
            const __m128 oddLanes = _mm_castsi128_ps(_mm_set_epi32(int32_t(0x80000000u), 0, int32_t(0x80000000u), 0));
            __m128 next[20];
            #pragma GCC unroll 20
            for (uint32_t t = 0; t < 18; ++t)
            {
                // The first half of the 36 outputs, added to what the previous granule saved. Slot
                // 0 takes z[9], slot 8 z[17] and slot 9 z[17] again, now with the minus held in
                // the window.
                const __m128 y = t < 9 ? z[t + 9] : z[26 - t];
                __m128 output = _mm_add_ps(_mm_mul_ps(y, _mm_set1_ps(window[t])), previous[t]);
                if ((t & 1) != 0)
                    output = _mm_xor_ps(output, oddLanes);
                // All four lanes are stored even if fewer are in use. The caller's loop from
                // `transformed` on then overwrites the surplus ones, so it has to run after this
                // function.
                _mm_storeu_ps(subbandSamples[t] + s0, output);
                // The second half, outputs 18 to 35, is not emitted now. It is windowed and kept
                // for the next granule, without the frequency inversion, which is applied when it
                // is output.
                const __m128 later = t + 18 < 27 ? z[26 - (t + 18)] : z[t + 18 - 27];
                next[t] = _mm_mul_ps(later, _mm_set1_ps(window[t + 18]));
            }
            next[18] = next[19] = _mm_setzero_ps();
            #pragma GCC unroll 20
            for (uint32_t t = 0; t < 20; t += 4)
            {
                __m128 r0 = next[t], r1 = next[t + 1], r2 = next[t + 2], r3 = next[t + 3];
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_store_ps(saved[0] + t, r0);
                _mm_store_ps(saved[1] + t, r1);
                _mm_store_ps(saved[2] + t, r2);
                _mm_store_ps(saved[3] + t, r3);
            }
            // Only the lanes in use are saved. The overlap of the others is still needed, as the
            // caller's loop handles those subbands itself.
            for (uint32_t l = 0; l < lanes; ++l)
                std::memcpy(overlap[s0 + l], saved[l], 18 * sizeof(float));
        }

        void HybridFilterBank(const Tables& tables, const GranuleInfo& info, uint32_t rateIndex, bool isLSF,
                              const float* lines, uint32_t lineCount, float (&overlap)[32][18],
                              float (&subbandSamples)[18][32]) noexcept
        {
            uint32_t longSubbands = 32;
            if (info.block_type == 2)
                longSubbands = info.mixed_block_flag ? LongBandBoundaries[rateIndex][isLSF ? 6 : 8] / 18u : 0;
            // Subbands holding at least one counted line, rounded up: 37 lines give 3. The last
            // one is read in full, so the lines after lineCount must be zero.
            const uint32_t n = Smaller((lineCount + 17) / 18, 32);
            const uint32_t transformed = Smaller(n, longSubbands);
            // The long subbands of a mixed block use the normal window, and the block type picks
            // the window in the other cases.
            const float* window = tables.longWindows[info.block_type == 2 ? 0 : info.block_type & 3];
            for (uint32_t s0 = 0; s0 < transformed; s0 += 4)
                LongSubbandsFour(tables, window, lines, s0, Smaller(4, transformed - s0), overlap, subbandSamples);
            for (uint32_t s = transformed; s < 32; ++s)
            {
                float* saved = overlap[s];
                float output[18];
                // With no input the transform would give zeros, so the output is just the saved
                // half, and the overlap becomes zero. Skipping such a subband altogether would
                // lose the tail of the previous granule.
                if (s >= n)
                {
                    for (uint32_t t = 0; t < 18; ++t)
                    {
                        output[t] = saved[t];
                        saved[t] = 0;
                    }
                }
                else
                {
                    // A subband below n that was not transformed above lies past longSubbands, so
                    // this branch is for short blocks only. The three windows of 12 overlap by
                    // half at offsets 6, 12 and 18; outputs 0 to 5 and 30 to 35 stay zero.
                    float block[36] = {};
                    const float* x = lines + 18 * s;
                    for (uint32_t w = 0; w < 3; ++w)
                    {
                        float z[8] = {};
                        for (uint32_t k = 0; k < 6; ++k)
                        {
                            // The lines of the three windows alternate, so window w takes every
                            // third line. This depends on ReorderShortBlocks having run.
                            const float line = x[3 * k + w];
                            const float* row = tables.dct6[k];
                            for (uint32_t m = 0; m < 8; ++m)
                                z[m] += line * row[m];
                        }
                        float y[12];
                        // Unfolds 6 values to 12 as the long transform unfolds 18 to 36: z[3] to
                        // z[5], then -z[5] down to -z[0], then -z[0] to -z[2]. Here the minus
                        // signs are explicit, since shortWindow is positive throughout.
                        for (uint32_t t = 0; t < 3; ++t)
                            y[t] = z[t + 3];
                        for (uint32_t t = 3; t < 9; ++t)
                            y[t] = -z[8 - t];
                        for (uint32_t t = 9; t < 12; ++t)
                            y[t] = -z[t - 9];
                        for (uint32_t t = 0; t < 12; ++t)
                            block[6 + 6 * w + t] += y[t] * tables.shortWindow[t];
                    }
                    for (uint32_t t = 0; t < 18; ++t)
                    {
                        // The first 18 values complete the previous granule's tail; the last 18
                        // wait for the next one. Long and short blocks share this layout, so they
                        // can follow each other.
                        output[t] = block[t] + saved[t];
                        saved[t] = block[t + 18];
                    }
                }
                // Frequency inversion: the odd slots of odd subbands change sign, as oddLanes does
                // for the long ones. The saved half is left as it is.
                if ((s & 1) != 0)
                    for (uint32_t t = 1; t < 18; t += 2)
                        output[t] = -output[t];
                for (uint32_t t = 0; t < 18; ++t)
                    subbandSamples[t][s] = output[t];
            }
        }
    }

    void HybridSynthesis(const Tables& tables, const GranuleInfo& info, uint32_t rateIndex, bool isLSF,
                         const float* lines, uint32_t lineCount, float (&overlap)[32][18],
                         float (&subbandSamples)[18][32]) noexcept
    {
        // overlap is read and rewritten here, so it must belong to one channel and go through that
        // channel's granules in order. Slots and subbands of the output are all written.
        HybridFilterBank(tables, info, rateIndex, isLSF, lines, lineCount, overlap, subbandSamples);
    }

    namespace
    {
        // The butterflies' arithmetic on one float and on four lanes of floats, so that one
        // transform serves a single time slot and four slots at once with the same rounding.
        inline float Add(float a, float b) noexcept { return a + b; }
        inline float Sub(float a, float b) noexcept { return a - b; }
        // The four floats of a factor are equal copies, so the scalar form can take the first one
        // while the vector form loads all four.
        inline float Scale(float a, const float (&factor)[4]) noexcept { return a * factor[0]; }
        inline __m128 Add(__m128 a, __m128 b) noexcept { return _mm_add_ps(a, b); }
        inline __m128 Sub(__m128 a, __m128 b) noexcept { return _mm_sub_ps(a, b); }
        // The aligned load needs the factor table to lie on a 16-byte boundary.
        inline __m128 Scale(__m128 a, const float (&factor)[4]) noexcept { return _mm_mul_ps(a, _mm_load_ps(factor)); }

        // The DCT-II of N points: X[2k] is the DCT-II of the sums a[n] = x[n] + x[N-1-n], and
        // X[2k+1] = B[k] + B[k+1] with B the DCT-II of b[n] = (x[n] - x[N-1-n]) / (2 cos((2n+1) pi / 2N))
        // and B[N/2] = 0.
        template <uint32_t N, typename T>
        [[gnu::always_inline]] inline void ButterflyDCT(const float (*factors)[4], const T* in, T* out) noexcept
        {
            // The recursion ends at one point, whose DCT-II is the value itself.
            if constexpr (N == 1)
                out[0] = in[0];
            else
            {
                // For two points 3 and 1: the sum is 4, and the difference 2 times 0.5 / cos(pi /
                // 4) is 1.414, so the output is 4 and 1.414. That equals 3 cos(pi / 4) + 1 cos(3
                // pi / 4) for the second term; no scaling is applied.
                T sums[N / 2], differences[N / 2], even[N / 2], odd[N / 2];
#pragma GCC unroll 16
                for (uint32_t n = 0; n < N / 2; ++n)
                {
                    sums[n] = Add(in[n], in[N - 1 - n]);
                    differences[n] = Scale(Sub(in[n], in[N - 1 - n]), factors[n]);
                }
                // This stage used the first N / 2 factors; the ones of the half-size transform
                // follow them. Both halves share the same factors.
                ButterflyDCT<N / 2>(factors + N / 2, sums, even);
                ButterflyDCT<N / 2>(factors + N / 2, differences, odd);
#pragma GCC unroll 16
                for (uint32_t k = 0; k < N / 2; ++k)
                {
                    out[2 * k] = even[k];
                    // The last odd output has no right neighbour, because B[N/2] is 0, and so it
                    // is taken alone.
                    out[2 * k + 1] = k + 1 < N / 2 ? Add(odd[k], odd[k + 1]) : odd[k];
                }
            }
        }
    }

    void DCT32(const Tables& tables, const float* in, float* out) noexcept
    {
        ButterflyDCT<32>(tables.dct32Factors, in, out);
    }

    namespace
    {
        // out[j] = sum for i = 0 to 7 of (D[64i + j] x V(2i)[j] + D[64i + 32 + j] x V(2i+1)[32 + j]),
        // the sums in that order in each lane whatever the vector width, so that every processor
        // gives the same samples.
        void WindowSlot(const float* d, const float (&history)[16][64], uint32_t newest, float* sums) noexcept
        {
            __m128 sum[8];
            for (uint32_t q = 0; q < 8; ++q)
                sum[q] = _mm_setzero_ps();
            for (uint32_t i = 0; i < 8; ++i)
            {
                // The newest vector is at `newest` and older ones at rising indices, wrapping at
                // 16. Vectors of even age give their first 32 values and those of odd age their
                // last 32.
                const float* even = history[(newest + 2 * i) & 15];
                const float* odd = history[(newest + 2 * i + 1) & 15] + 32;
                const float* d0 = d + 64 * i;
                const float* d1 = d0 + 32;
                // The two products are added to each other before they join the sum.
                // Floating-point addition is not associative, so WindowSlotAvx must keep this
                // grouping to match bit for bit.
                for (uint32_t q = 0; q < 8; ++q)
                    sum[q] = _mm_add_ps(sum[q], _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(d0 + 4 * q), _mm_loadu_ps(even + 4 * q)),
                                                           _mm_mul_ps(_mm_loadu_ps(d1 + 4 * q), _mm_loadu_ps(odd + 4 * q))));
            }
            for (uint32_t q = 0; q < 8; ++q)
                _mm_storeu_ps(sums + 4 * q, sum[q]);
        }

        __attribute__((target("avx"))) void WindowSlotAvx(const float* d, const float (&history)[16][64], uint32_t newest,
                                                          float* sums) noexcept
        {
            // The same sums as WindowSlot with eight lanes in place of four. Products and
            // additions are separate steps here too, as a fused multiply-add would round once
            // instead of twice and change the samples. It may only run where ProcessorHasAvx is
            // true, because the attribute permits AVX instructions in this function whatever the
            // rest is built for.
            __m256 sum0 = _mm256_setzero_ps(), sum1 = _mm256_setzero_ps();
            __m256 sum2 = _mm256_setzero_ps(), sum3 = _mm256_setzero_ps();
            for (uint32_t i = 0; i < 8; ++i)
            {
                const float* even = history[(newest + 2 * i) & 15];
                const float* odd = history[(newest + 2 * i + 1) & 15] + 32;
                const float* d0 = d + 64 * i;
                const float* d1 = d0 + 32;
                sum0 = _mm256_add_ps(sum0, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(d0), _mm256_loadu_ps(even)),
                                                         _mm256_mul_ps(_mm256_loadu_ps(d1), _mm256_loadu_ps(odd))));
                sum1 = _mm256_add_ps(sum1, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(d0 + 8), _mm256_loadu_ps(even + 8)),
                                                         _mm256_mul_ps(_mm256_loadu_ps(d1 + 8), _mm256_loadu_ps(odd + 8))));
                sum2 = _mm256_add_ps(sum2, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(d0 + 16), _mm256_loadu_ps(even + 16)),
                                                         _mm256_mul_ps(_mm256_loadu_ps(d1 + 16), _mm256_loadu_ps(odd + 16))));
                sum3 = _mm256_add_ps(sum3, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(d0 + 24), _mm256_loadu_ps(even + 24)),
                                                         _mm256_mul_ps(_mm256_loadu_ps(d1 + 24), _mm256_loadu_ps(odd + 24))));
            }
            _mm256_storeu_ps(sums, sum0);
            _mm256_storeu_ps(sums + 8, sum1);
            _mm256_storeu_ps(sums + 16, sum2);
            _mm256_storeu_ps(sums + 24, sum3);
        }

        bool ProcessorHasAvx() noexcept
        {
            // The processor is asked once and the answer kept, since PolyphaseSynthesis calls this
            // for each granule it handles.
            static const bool has = __builtin_cpu_supports("avx") != 0;
            return has;
        }
    }

    void PolyphaseSynthesis(const Tables& tables, ChannelState& state, const float (&subbandSamples)[18][32], float* out,
                            uint32_t stride) noexcept
    {
        const float* d = tables.synthesisWindow;
        const bool avx = ProcessorHasAvx();
        // The DCT-II runs on four time slots at once, the slots in the lanes.
        for (uint32_t t0 = 0; t0 < 18; t0 += 4)
        {
            // 18 slots make four groups of 4 and one of 2, so the last pass has two lanes of
            // zeros. Their results are computed but not pushed into the history.
            const uint32_t slots = Smaller(4, 18 - t0);
            __m128 in[32];
            for (uint32_t s = 0; s < 32; s += 4)
            {
                // Turned so that in[s] holds subband s of up to four successive slots. The first
                // two rows exist in every pass; only the third and fourth need the test.
                __m128 r0 = _mm_loadu_ps(subbandSamples[t0] + s);
                __m128 r1 = _mm_loadu_ps(subbandSamples[t0 + 1] + s);
                __m128 r2 = slots > 2 ? _mm_loadu_ps(subbandSamples[t0 + 2] + s) : _mm_setzero_ps();
                __m128 r3 = slots > 3 ? _mm_loadu_ps(subbandSamples[t0 + 3] + s) : _mm_setzero_ps();
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                in[s] = r0;
                in[s + 1] = r1;
                in[s + 2] = r2;
                in[s + 3] = r3;
            }
            __m128 dct[32];
            ButterflyDCT<32>(tables.dct32Factors, in, dct);
            // The matrixing's 64 values of each slot, straight from the lanes (x[32] = 0, the
            // DCT-II's value there): V[i] = x[16+i], V[16+i] = -x[32-i], V[32+i] = -x[16-i] and
            // V[48+i] = -x[i] for i below 16, each run of four made by one transposition.
            alignas(16) float v[4][64];
            // -0.0f has only its sign bit set, so XOR with it negates a lane.
            const __m128 minus = _mm_set1_ps(-0.0f);
            // Takes four successive V values, each with the slots in its lanes, and writes them as
            // runs of four floats to the four slots' rows. `at` must be a multiple of 4 for the
            // aligned stores.
            const auto put = [&v](uint32_t at, __m128 c0, __m128 c1, __m128 c2, __m128 c3) {
                _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
                _mm_store_ps(v[0] + at, c0);
                _mm_store_ps(v[1] + at, c1);
                _mm_store_ps(v[2] + at, c2);
                _mm_store_ps(v[3] + at, c3);
            };
            // k = 32 is asked for once, for V[16], and stands for the value 0 that the transform
            // does not deliver.
            const auto negated = [&dct, minus](uint32_t k) { return _mm_xor_ps(minus, k < 32 ? dct[k] : _mm_setzero_ps()); };
#pragma GCC unroll 4
            for (uint32_t i = 0; i < 16; i += 4)
            {
                put(i, dct[16 + i], dct[17 + i], dct[18 + i], dct[19 + i]);
                put(16 + i, negated(32 - i), negated(31 - i), negated(30 - i), negated(29 - i));
                put(32 + i, negated(16 - i), negated(15 - i), negated(14 - i), negated(13 - i));
                put(48 + i, negated(i), negated(i + 1), negated(i + 2), negated(i + 3));
            }
            for (uint32_t r = 0; r < slots; ++r)
            {
                // Adding 15 modulo 16 steps back by one, from 0 to 15, so the new vector replaces
                // the oldest and index + 1 is the previous slot. Slots must be pushed and windowed
                // one at a time in order, as each output draws on the 16 latest vectors.
                state.historyIndex = (state.historyIndex + 15) & 15;
                std::memcpy(state.synthesisHistory[state.historyIndex], v[r], sizeof v[r]);
                alignas(16) float sums[32];
                // A slot gives 32 samples and a call 18 x 32 = 576, spaced by stride. With stride
                // 2, slot 1 starts at float 64 and fills every second one, leaving the gaps for
                // another channel.
                float* to = out + 32 * (t0 + r) * stride;
                // Adjacent samples are written straight to the output; otherwise they go through
                // sums, because the window functions store whole vectors and would overwrite the
                // floats in between.
                float* target = stride == 1 ? to : sums;
                if (avx)
                    WindowSlotAvx(d, state.synthesisHistory, state.historyIndex, target);
                else
                    WindowSlot(d, state.synthesisHistory, state.historyIndex, target);
                if (stride != 1)
                    for (uint32_t j = 0; j < 32; ++j)
                        to[j * stride] = sums[j];
            }
        }
    }
}
