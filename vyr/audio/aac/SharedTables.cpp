/*
 * Computes the decoder's constant tables: Huffman lookups, rising window halves, power and gain
 * tables, TNS coefficients and two inverse MDCT setups. The first call of InitSharedTables has
 * BuildSharedTables fill one object, and later calls return that same object. Nothing here frees
 * it, so the reference stays valid until the process ends.
 */
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/aac/AacTables.h"

#include <cmath>
#include <numbers>

namespace vyr::audio::aac
{
    namespace
    {
        // I0 by its series, summed until a term adds less than 1e-20 of the sum.
        double BesselI0(double x) noexcept
        {
            double sum = 1.0;
            double term = 1.0;
            for (int i = 1; i < 1000; ++i)
            {
                // Term i is ((x/2)^i / i!) squared, so each follows from the one before. For x = 2
                // the terms run 1, 1, 0.25.
                const double f = x / (2.0 * i);
                term *= f * f;
                sum += term;
                // The negated comparison lets a NaN end the loop too.
                if (!(term > 1e-20 * sum))
                    break;
            }
            return sum;
        }

        // Writes the rising half, n values, as roots of running sums over n + 1 symmetric weights.
        // That symmetry makes out[i]^2 + out[n-1-i]^2 equal 1, which overlap-add needs. The weight
        // array limits n to 1024.
        void KbdWindow(double alpha, uint32_t n, float* out) noexcept
        {
            double weights[1025];
            double total = 0.0;
            for (uint32_t j = 0; j <= n; ++j)
            {
                const double r = 2.0 * j / n - 1.0;
                weights[j] = BesselI0(std::numbers::pi * alpha * std::sqrt(1.0 - r * r));
                total += weights[j];
            }
            double running = 0.0;
            for (uint32_t i = 0; i < n; ++i)
            {
                running += weights[i];
                out[i] = float(std::sqrt(running / total));
            }
        }

        // The scale factor table and the 11 spectrum tables share t.huffman and are found by root
        // offset and width. The values array is refilled for each codebook, and no count may
        // exceed its 289 entries.
        void BuildCodebooks(SharedTables& t)
        {
            uint16_t values[289];
            for (uint32_t i = 0; i < 121; ++i)
                values[i] = uint16_t(i);
            HuffmanTable sf = BuildHuffmanTable(tables::ScalefactorCodes, tables::ScalefactorLengths, values, 121, t.huffman);
            t.scalefactorRoot = sf.rootOffset;
            t.scalefactorWidth = sf.rootWidth;
            for (uint32_t cb = 0; cb < 11; ++cb)
            {
                const bool isUnsigned = tables::SpectrumParameters[cb * 3] != 0;
                const uint32_t dimension = tables::SpectrumParameters[cb * 3 + 1];
                const int32_t lav = tables::SpectrumParameters[cb * 3 + 2];
                const int32_t m = isUnsigned ? lav + 1 : 2 * lav + 1;
                const int32_t o = isUnsigned ? 0 : lav;
                const uint32_t count = tables::SpectrumCounts[cb];
                for (uint32_t j = 0; j < count; ++j)
                {
                    const int32_t jj = int32_t(j);
                    if (dimension == 4)
                    {
                        const int32_t w = jj / (m * m * m) - o, x = (jj / (m * m)) % m - o, y = (jj / m) % m - o, z = jj % m - o;
                        // The index is read as four base-m digits, each stored in a nibble with a
                        // bias of 8. A signed book with lav 1 has m = 3, so index 40 is 0,0,0,0
                        // and packs to 0x8888.
                        values[j] = uint16_t(((w + 8) << 12) | ((x + 8) << 8) | ((y + 8) << 4) | (z + 8));
                    }
                    else
                    {
                        const int32_t y = jj / m - o, z = jj % m - o;
                        // Pairs use a bias of 32 per byte: signed with lav 4, index 0 is -4,-4 and
                        // packs to 0x1C1C.
                        values[j] = uint16_t(((y + 32) << 8) | (z + 32));
                    }
                }
                HuffmanTable table =
                    BuildHuffmanTable(tables::SpectrumCodes[cb], tables::SpectrumLengths[cb], values, count, t.huffman);
                t.spectrumRoot[cb] = table.rootOffset;
                t.spectrumWidth[cb] = table.rootWidth;
            }
        }

        SharedTables* BuildSharedTables()
        {
            core::Ptr<SharedTables> t = core::MakePtr<SharedTables>();
            BuildCodebooks(*t);
            for (uint32_t n = 0; n < 1024; ++n)
                t->longWindow[0][n] = float(std::sin((n + 0.5) * std::numbers::pi / 2048.0));
            for (uint32_t n = 0; n < 128; ++n)
                t->shortWindow[0][n] = float(std::sin((n + 0.5) * std::numbers::pi / 256.0));
            KbdWindow(4.0, 1024, t->longWindow[1]);
            KbdWindow(6.0, 128, t->shortWindow[1]);
            for (uint32_t q = 0; q < 8252; ++q)
                t->powers[q] = float(std::pow(double(q), 4.0 / 3.0));
            // Four steps double the gain: s = 100 gives 1 and s = 104 gives 2.
            for (uint32_t s = 0; s < 256; ++s)
                t->gains[s] = float(std::pow(2.0, (double(s) - 100.0) / 4.0));
            for (uint32_t k = 0; k < 4; ++k)
                t->quarter[k] = float(std::pow(2.0, k / 4.0));
            for (uint32_t row = 0; row < 2; ++row)
            {
                const int32_t h = row == 0 ? 4 : 8;
                for (int32_t c = -h; c < h; ++c)
                {
                    // Negative and non-negative codes use different divisors, which keeps the
                    // sine's argument inside a quarter turn either way. With h = 4, code -4 gives
                    // about -0.985 and code 3 about 0.975.
                    const double d = c < 0 ? (h + 0.5) / (std::numbers::pi / 2) : (h - 0.5) / (std::numbers::pi / 2);
                    t->tns[row][c + h] = float(std::sin(c / d));
                }
            }
            ImdctSetup(1024, t->imdct1024);
            ImdctSetup(128, t->imdct128);
            // Until this point the Ptr owns the object, so an exception during the build releases
            // it.
            return t.Detach();
        }
    }

    const SharedTables& InitSharedTables()
    {
        // A throwing initialiser leaves the static unbuilt, so the next caller tries again.
        static const SharedTables* const shared = BuildSharedTables();
        return *shared;
    }
}
