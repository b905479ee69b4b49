/*
 * Turns the coefficients gathered by the scans into finished pixels. Finish drives the work:
 * blocks are dequantised and transformed into a sample plane for each component, the planes are
 * brought to picture size, and colour planes are merged into RGB rows. Planes are padded to whole
 * blocks, so their stride can exceed the picture width and the extra samples are dropped while
 * upsampling. Coefficients are freed once transformed, so Finish can run only once for a decoder.
 */
#include "vyr/graphics/Image.h"
#include "vyr/graphics/jpg/Decoder.h"
#include "vyr/graphics/jpg/Exception.h"

#include <cstring>

namespace vyr::graphics::jpg
{
    namespace
    {
        // Multipliers scaled by 2^JpgConstBits: 0.541196100 * 8192 = 4433.48, kept as 4433.
        // JpgConstBits cannot be changed alone, because the shifts by 11 and 18 in InverseDCT
        // depend on it.
        constexpr int32_t Fix0298631336 = 2446;
        constexpr int32_t Fix0390180644 = 3196;
        constexpr int32_t Fix0541196100 = 4433;
        constexpr int32_t Fix0765366865 = 6270;
        constexpr int32_t Fix0899976223 = 7373;
        constexpr int32_t Fix1175875602 = 9633;
        constexpr int32_t Fix1501321110 = 12299;
        constexpr int32_t Fix1847759065 = 15137;
        constexpr int32_t Fix1961570560 = 16069;
        constexpr int32_t Fix2053119869 = 16819;
        constexpr int32_t Fix2562915447 = 20995;
        constexpr int32_t Fix3072711026 = 25172;
        constexpr int JpgConstBits = 13;

        // Values outside the range wrap modulo 1024 before clamping, as a
        // range-limit table indexed by the low 10 bits does.
        uint8_t JpgRangeLimit(int64_t value)
        {
            // The input is centred on zero and 128 is added at the end: 20 gives 148 and 200 gives
            // 255, while 600 wraps to -424 and gives 0.
            int32_t v = static_cast<int32_t>(value & 1023);
            if (v >= 512)
                v -= 1024;
            if (v < -128)
                return 0;
            if (v > 127)
                return 255;
            return static_cast<uint8_t>(v + 128);
        }

        // One 8-point pass of the accurate integer IDCT, in[0..7] to
        // out[0..7] before descaling. In 32 bits when every input lies
        // within +-32767: the largest
        // intermediate value is then 61214 x 32767 plus the rounding, below
        // 2^31; larger (hostile) inputs take 64 bits. Both give the same
        // results.
        template <typename T>
        void JpgIdctEight(const T* in, T* out)
        {
            // The even half works on inputs 0, 2, 4 and 6. Sharing the product z1 lets inputs 2
            // and 6 be rotated with three multiplications instead of four.
            T z2 = in[2];
            T z3 = in[6];
            T z1 = (z2 + z3) * Fix0541196100;
            T tmp2 = z1 + z3 * -Fix1847759065;
            T tmp3 = z1 + z2 * Fix0765366865;
            z2 = in[0];
            z3 = in[4];
            // Inputs 0 and 4 have a factor of one, so they are scaled by 2^13 to match the
            // multiplied terms they are added to.
            T tmp0 = (z2 + z3) * (T(1) << JpgConstBits);
            T tmp1 = (z2 - z3) * (T(1) << JpgConstBits);
            const T tmp10 = tmp0 + tmp3;
            const T tmp13 = tmp0 - tmp3;
            const T tmp11 = tmp1 + tmp2;
            const T tmp12 = tmp1 - tmp2;

            tmp0 = in[7];
            tmp1 = in[5];
            tmp2 = in[3];
            tmp3 = in[1];
            // The odd half works on inputs 1, 3, 5 and 7. These four sums must be taken before
            // tmp0 to tmp3 are scaled in place below.
            z1 = tmp0 + tmp3;
            z2 = tmp1 + tmp2;
            z3 = tmp0 + tmp2;
            T z4 = tmp1 + tmp3;
            const T z5 = (z3 + z4) * Fix1175875602;
            tmp0 *= Fix0298631336;
            tmp1 *= Fix2053119869;
            tmp2 *= Fix3072711026;
            tmp3 *= Fix1501321110;
            z1 *= -Fix0899976223;
            z2 *= -Fix2562915447;
            z3 *= -Fix1961570560;
            z4 *= -Fix0390180644;
            z3 += z5;
            z4 += z5;
            tmp0 += z1 + z3;
            tmp1 += z2 + z4;
            tmp2 += z2 + z3;
            tmp3 += z1 + z4;

            // Outputs i and 7 - i are the same even term plus and minus the same odd term. They
            // still carry the factor 2^13, which the caller shifts out.
            out[0] = tmp10 + tmp3;
            out[7] = tmp10 - tmp3;
            out[1] = tmp11 + tmp2;
            out[6] = tmp11 - tmp2;
            out[2] = tmp12 + tmp1;
            out[5] = tmp12 - tmp1;
            out[3] = tmp13 + tmp0;
            out[4] = tmp13 - tmp0;
        }

        uint8_t JpgClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
    }

    // Transforms the columns into workspace, then its rows into 8 x 8 samples that lie stride
    // bytes apart at destination. Coefficients and quantisation values must both be in natural
    // order, as they are multiplied index by index.
    void Decoder::InverseDCT(const int16_t* coefficients, const uint16_t* quantisation, uint8_t* destination,
                             uint64_t stride)
    {
        int32_t workspace[64];
        for (int column = 0; column < 8; ++column)
        {
            bool acZero = true;
            for (int row = 1; row < 8; ++row)
                if (coefficients[row * 8 + column] != 0)
                    acZero = false;
            // With only its first coefficient set, a column is flat, and the factor 4 is what the
            // full pass would give: (v * 8192 + 1024) >> 11 = 4 * v.
            if (acZero)
            {
                // Kept in 32 bits as the workspace is; wraps on hostile data.
                const int32_t dc = static_cast<int32_t>(int64_t(coefficients[column]) * quantisation[column] * 4);
                for (int row = 0; row < 8; ++row)
                    workspace[row * 8 + column] = dc;
                continue;
            }
            int64_t in[8];
            bool narrow = true;
            for (int row = 0; row < 8; ++row)
            {
                in[row] = int64_t(coefficients[row * 8 + column]) * quantisation[row * 8 + column];
                narrow = narrow && in[row] >= -32767 && in[row] <= 32767;
            }
            if (narrow)
            {
                int32_t in32[8];
                int32_t out32[8];
                for (int row = 0; row < 8; ++row)
                    in32[row] = static_cast<int32_t>(in[row]);
                JpgIdctEight(in32, out32);
                // Shifting by 11 instead of 13 keeps two fraction bits for the row pass; 1024 is
                // half the divisor, for rounding.
                for (int row = 0; row < 8; ++row)
                    workspace[row * 8 + column] = (out32[row] + 1024) >> 11;
                continue;
            }
            int64_t out[8];
            JpgIdctEight(in, out);
            for (int row = 0; row < 8; ++row)
                workspace[row * 8 + column] = static_cast<int32_t>((out[row] + 1024) >> 11);
        }
        for (int row = 0; row < 8; ++row)
        {
            const int32_t* w = workspace + row * 8;
            uint8_t* target = destination + stride * row;
            bool acZero = true;
            for (int i = 1; i < 8; ++i)
                if (w[i] != 0)
                    acZero = false;
            if (acZero)
            {
                // Equals the full pass for a flat row, since (w * 8192 + 131072) >> 18 is (w + 16)
                // >> 5. A lone DC coefficient of 10 with quantiser 16 puts 640 in the workspace,
                // then 656 >> 5 = 20 and a sample of 148.
                const uint8_t value = JpgRangeLimit((int64_t(w[0]) + 16) >> 5);
                std::memset(target, value, 8);
                continue;
            }
            bool narrow = true;
            for (int i = 0; i < 8; ++i)
                narrow = narrow && w[i] >= -32767 && w[i] <= 32767;
            if (narrow)
            {
                int32_t out32[8];
                JpgIdctEight(w, out32);
                // The 18 bits are 13 for the multipliers, 2 kept by the column pass and 3 for the
                // factor of 8 that the two passes together leave in.
                for (int i = 0; i < 8; ++i)
                    target[i] = JpgRangeLimit((out32[i] + 131072) >> 18);
                continue;
            }
            int64_t in[8];
            int64_t out[8];
            for (int i = 0; i < 8; ++i)
                in[i] = w[i];
            JpgIdctEight(in, out);
            for (int i = 0; i < 8; ++i)
                target[i] = JpgRangeLimit((out[i] + 131072) >> 18);
        }
    }

    // Writes m_width by m_height samples, with rows pitch bytes apart, choosing the method by how
    // the component's factors relate to the largest ones. Ratios of 2 are interpolated with
    // weights 3 and 1, and the remaining cases repeat samples. Interpolation stops at w and h,
    // because the plane beyond them is only block padding.
    void Decoder::UpsampleComponent(const Component& component, uint8_t* destination, uint64_t pitch)
    {
        const uint32_t w = component.width;
        const uint32_t h = component.height;
        const uint32_t hh = component.h;
        const uint32_t vv = component.v;
        const uint64_t stride = uint64_t(component.blocksPerRow) * 8;
        const uint8_t* plane = component.plane.Data();
        const uint32_t x = m_width;
        const uint32_t y = m_height;

        // Already at full size, but the plane's rows may be longer than the picture's, so x bytes
        // of each are copied.
        if (hh == m_hMax && vv == m_vMax)
        {
            for (uint32_t i = 0; i < y; ++i)
                std::memcpy(destination + pitch * i, plane + stride * i, x);
            return;
        }
        // Each output is three parts its own sample and one part the neighbour on that side. The
        // edge formulas read in[1] and in[w - 2], and planes of one or two columns go to the last
        // loop instead.
        if (m_hMax == 2 * hh && vv == m_vMax && w > 2)
        {
            core::Array<uint8_t> rowBuffer;
            // Two outputs for each sample can be one more than the picture is wide: 5 pixels give
            // w = 3 and 6 outputs. Building the row here and copying x bytes keeps the extra one
            // out of the destination.
            rowBuffer.Resize(uint64_t(w) * 2);
            uint8_t* out = rowBuffer.Data();
            for (uint32_t i = 0; i < y; ++i)
            {
                const uint8_t* in = plane + stride * i;
                out[0] = in[0];
                out[1] = uint8_t((3 * in[0] + in[1] + 2) >> 2);
                for (uint32_t j = 1; j + 1 < w; ++j)
                {
                    // The biases 1 and 2 alternate so that rounding does not lean one way along
                    // the row. Between samples 10 and 20 the two outputs are 52 >> 2 = 13 and 71
                    // >> 2 = 17.
                    out[2 * j] = uint8_t((3 * in[j] + in[j - 1] + 1) >> 2);
                    out[2 * j + 1] = uint8_t((3 * in[j] + in[j + 1] + 2) >> 2);
                }
                out[2 * w - 2] = uint8_t((3 * in[w - 1] + in[w - 2] + 1) >> 2);
                out[2 * w - 1] = in[w - 1];
                std::memcpy(destination + pitch * i, out, x);
            }
            return;
        }
        if (hh == m_hMax && m_vMax == 2 * vv)
        {
            for (uint32_t i = 0; i < y; ++i)
            {
                // Picture rows 2n and 2n + 1 both lie nearest to plane row n; the even one mixes
                // in the row above, the odd one the row below. At the edges f stays inside the
                // plane: with h = 3, row 5 has n = 2 and f = 2.
                const uint32_t n = i >> 1;
                uint32_t f;
                uint32_t bias;
                if (i & 1)
                {
                    f = n + 1 < h ? n + 1 : h - 1;
                    bias = 2;
                }
                else
                {
                    f = i < 2 ? 0 : n - 1;
                    bias = 1;
                }
                const uint8_t* near = plane + stride * n;
                const uint8_t* far = plane + stride * f;
                uint8_t* out = destination + pitch * i;
                for (uint32_t j = 0; j < x; ++j)
                    out[j] = uint8_t((3 * near[j] + far[j] + bias) >> 2);
            }
            return;
        }
        if (m_hMax == 2 * hh && m_vMax == 2 * vv && w > 2)
        {
            core::Array<uint32_t> sums;
            sums.Resize(w);
            core::Array<uint8_t> rowBuffer;
            rowBuffer.Resize(uint64_t(w) * 2);
            uint32_t* c = sums.Data();
            uint8_t* out = rowBuffer.Data();
            for (uint32_t i = 0; i < y; ++i)
            {
                const uint32_t n = i >> 1;
                const uint32_t f = (i & 1) ? (n + 1 < h ? n + 1 : h - 1) : (i < 2 ? 0 : n - 1);
                const uint8_t* near = plane + stride * n;
                const uint8_t* far = plane + stride * f;
                // The vertical step is left unrounded, at most 4 * 255 = 1020, so rounding happens
                // once, after the horizontal step. The four samples then weigh 9, 3, 3 and 1
                // sixteenths.
                for (uint32_t j = 0; j < w; ++j)
                    c[j] = 3u * near[j] + far[j];
                // The first output has no outer neighbour, so its own sum counts four times to
                // keep the total weight at 16. Near 100 and far 60 give 360, then 1448 >> 4 = 90.
                out[0] = uint8_t((4 * c[0] + 8) >> 4);
                for (uint32_t j = 0; j + 1 < w; ++j)
                    out[2 * j + 1] = uint8_t((3 * c[j] + c[j + 1] + 7) >> 4);
                for (uint32_t j = 1; j + 1 < w; ++j)
                    out[2 * j] = uint8_t((3 * c[j] + c[j - 1] + 8) >> 4);
                out[2 * w - 2] = uint8_t((3 * c[w - 1] + c[w - 2] + 8) >> 4);
                out[2 * w - 1] = uint8_t((4 * c[w - 1] + 7) >> 4);
                std::memcpy(destination + pitch * i, out, x);
            }
            return;
        }
        // Repeats samples for any other ratio and for the narrow planes passed over above. With hh
        // = 2 and m_hMax = 3, columns 0 to 5 read samples 0, 0, 1, 2, 2 and 3.
        for (uint32_t i = 0; i < y; ++i)
        {
            const uint8_t* in = plane + stride * (uint64_t(i) * vv / m_vMax);
            uint8_t* out = destination + pitch * i;
            for (uint32_t j = 0; j < x; ++j)
                out[j] = in[uint64_t(j) * hh / m_hMax];
        }
    }

    void Decoder::Finish(Image& image)
    {
        // Checked for all components before any plane is sized, since a component that no scan
        // named has no quantisation values of its own either.
        for (uint32_t i = 0; i < m_componentCount; ++i)
        {
            Component& component = m_components[i];
            if (!component.hasData)
                throw BadFormat(core::StringView("component without any data"));
        }
        for (uint32_t i = 0; i < m_componentCount; ++i)
        {
            Component& component = m_components[i];
            const uint64_t stride = uint64_t(component.blocksPerRow) * 8;
            // InverseDCT writes full 8 x 8 blocks, so the plane must hold the padding too. Block
            // row r starts stride * 8 * r bytes in.
            component.plane.Resize(stride * component.blockRows * 8);
            for (uint32_t r = 0; r < component.blockRows; ++r)
                for (uint32_t c = 0; c < component.blocksPerRow; ++c)
                    InverseDCT(component.coefficients.Data() + (uint64_t(r) * component.blocksPerRow + c) * 64,
                               component.quantisation, component.plane.Data() + stride * 8 * r + 8 * c, stride);
            // Freed inside the loop, so that the coefficients of all components and all their
            // planes are not held at the same time.
            component.coefficients.FreeStorage();
        }

        if (m_componentCount == 1)
        {
            image.SetFormat(PixelFormat::Y8);
            image.Resize(m_width, m_height);
            // A single component's factors are also the largest, so this takes the plain copy
            // whatever they are and writes straight into the image.
            UpsampleComponent(m_components[0], image.Pixels(), image.Pitch());
            return;
        }

        image.SetFormat(PixelFormat::R8G8B8);
        image.Resize(m_width, m_height);
        const uint64_t planeSize = uint64_t(m_width) * m_height;
        core::Array<uint8_t> planes[4];
        for (uint32_t i = 0; i < m_componentCount; ++i)
        {
            planes[i].Resize(planeSize);
            UpsampleComponent(m_components[i], planes[i].Data(), m_width);
            m_components[i].plane.FreeStorage();
        }

        // For three components JFIF outranks Adobe, an Adobe transform of 0 means RGB, and without
        // either segment only the identifiers R, G, B do. Four components count as YCC coded only
        // with a nonzero Adobe transform.
        bool ycc;
        if (m_componentCount == 3)
        {
            if (m_jfif)
                ycc = true;
            else if (m_adobe)
                ycc = m_adobeTransform != 0;
            else
                ycc = !(m_components[0].identifier == 'R' && m_components[1].identifier == 'G' &&
                        m_components[2].identifier == 'B');
        }
        else
            ycc = m_adobe && m_adobeTransform != 0;

        const uint8_t* p0 = planes[0].Data();
        const uint8_t* p1 = planes[1].Data();
        const uint8_t* p2 = planes[2].Data();
        // A null p3 also serves below as the sign that there is no fourth component.
        const uint8_t* p3 = m_componentCount == 4 ? planes[3].Data() : nullptr;
        for (uint32_t row = 0; row < m_height; ++row)
        {
            uint8_t* out = image.Row(row);
            const uint64_t base = uint64_t(row) * m_width;
            for (uint32_t column = 0; column < m_width; ++column)
            {
                const uint64_t at = base + column;
                int32_t r, g, b;
                if (ycc)
                {
                    const int32_t yv = p0[at];
                    const int32_t cb = int32_t(p1[at]) - 128;
                    const int32_t cr = int32_t(p2[at]) - 128;
                    // Factors are in units of 1/65536, so 91881 is 1.402, and 32768 rounds to
                    // nearest. cr = 100 adds 9220868 >> 16 = 140, which can push the sum past 255,
                    // hence the clamp.
                    r = JpgClampByte(yv + ((91881 * cr + 32768) >> 16));
                    g = JpgClampByte(yv + ((32768 - 22554 * cb - 46802 * cr) >> 16));
                    b = JpgClampByte(yv + ((116130 * cb + 32768) >> 16));
                    if (p3 != nullptr)
                    {
                        // Inverting gives the converted values the same sense as the stored ones
                        // in the other branch, so that k can be applied to both alike.
                        r = 255 - r;
                        g = 255 - g;
                        b = 255 - b;
                    }
                }
                else
                {
                    r = p0[at];
                    g = p1[at];
                    b = p2[at];
                }
                if (p3 != nullptr)
                {
                    const int32_t k = p3[at];
                    // Computes v * k / 255, rounded, without a division: 200 and 128 give t =
                    // 25728, then (25728 + 100) >> 8 = 100. k = 255 leaves v unchanged and k = 0
                    // gives black.
                    auto apply = [k](int32_t v) {
                        const int32_t t = v * k + 128;
                        return (t + (t >> 8)) >> 8;
                    };
                    r = apply(r);
                    g = apply(g);
                    b = apply(b);
                }
                out[column * 3] = uint8_t(r);
                out[column * 3 + 1] = uint8_t(g);
                out[column * 3 + 2] = uint8_t(b);
            }
        }
    }
}
