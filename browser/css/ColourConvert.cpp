/*
 * Converts colours between the spaces of ColourKind, packs them to 8-bit RGBA and writes them as
 * CSS text. XYZ-D65 is the hub: a source is clamped, made linear and multiplied into XYZ, then the
 * target's matrix and transfer curve are applied. Pairs that share a base, such as rgb and hsl or
 * lab and lch, skip the hub through ConvertColourDirect. ConvertColour adds what plain numbers
 * cannot carry, namely "none" components and hues without meaning. Several range tests rely on the
 * numeric values of ColourKind, so reordering that enum breaks conversion and naming alike.
 */
#include "browser/css/Colour.h"

#include "core/Format.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        using Matrix3 = double[3][3];

        // Y is exactly 1, which is why the Lab functions below scale only X and Z by the white
        // point.
        constexpr double kD50White[3] = {0.9642956764295677, 1, 0.8251046025104601};
        constexpr double kLabKappa = 24389.0 / 27.0;
        // The two constants belong together: kLabKappa * kLabEpsilon is 8, the lightness at which
        // LabToXyzD50 changes from the cubic to the linear branch.
        constexpr double kLabEpsilon = 216.0 / 24389.0;
        constexpr double kConvertPi = 3.141592653589793;

        // Rows give X, Y and Z, columns the share of linear red, green and blue. The middle row
        // adds up to 1, so white (1, 1, 1) has Y = 1.
        constexpr Matrix3 kLinearSrgbToXyz = {{0.41239079926595934, 0.357584339383878, 0.1804807884018343},
                                              {0.21263900587151027, 0.715168678767756, 0.07219231536073371},
                                              {0.01933081871559182, 0.11919477979462598, 0.9505321522496607}};
        constexpr Matrix3 kXyzToLinearSrgb = {{3.2409699419045226, -1.537383177570094, -0.4986107602930034},
                                              {-0.9692436362808796, 1.8759675015077202, 0.04155505740717559},
                                              {0.05563007969699366, -0.20397695888897652, 1.0569715142428786}};
        constexpr Matrix3 kDisplayP3ToXyz = {{0.4865709486482162, 0.26566769316909306, 0.1982172852343625},
                                             {0.2289745640697488, 0.6917385218365064, 0.079286914093745},
                                             {0, 0.04511338185890264, 1.043944368900976}};
        constexpr Matrix3 kA98ToXyz = {{0.5766690429101305, 0.1855582379065463, 0.1882286462349947},
                                       {0.29734497525053605, 0.6273635662554661, 0.07529145849399788},
                                       {0.02703136138641234, 0.07068885253582723, 0.9913375368376388}};
        // Unlike the other RGB matrices this one ends in XYZ-D50, so the conversions add a step
        // through kD50ToD65 or its inverse.
        constexpr Matrix3 kProphotoToXyzD50 = {{0.7977604896723027, 0.13518583717574031, 0.0313493495815248},
                                               {0.2880711282292934, 0.7118432178101014, 8.565396060525902e-5},
                                               {0, 0, 0.8251046025104601}};
        constexpr Matrix3 kRec2020ToXyz = {{0.6369580483012914, 0.14461690358620832, 0.1688809751641721},
                                           {0.2627002120112671, 0.6779980715188708, 0.05930171646986196},
                                           {0, 0.028072693049087428, 1.060985057710791}};
        constexpr Matrix3 kD50ToD65 = {{0.955473421488075, -0.02309845494876471, 0.06325924320057072},
                                       {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
                                       {0.012314014864481998, -0.020507649298898964, 1.330365926242124}};
        constexpr Matrix3 kLmsToXyz = {{1.2268798758459243, -0.5578149944602171, 0.2813910456659647},
                                       {-0.0405757452148008, 1.112286803280317, -0.0717110580655164},
                                       {-0.0763729366746601, -0.4214933324022432, 1.5869240198367816}};
        constexpr Matrix3 kOklabToLms = {{1, 0.3963377773761749, 0.2158037573099136},
                                         {1, -0.1055613458156586, -0.0638541728258133},
                                         {1, -0.0894841775298119, -1.2914855480194092}};

        void Multiply3(const Matrix3& m, const double in[3], double out[3]) noexcept
        {
            // The inputs are read before anything is written, so in and out may be the same array.
            const double x = in[0], y = in[1], z = in[2];
            for (int r = 0; r < 3; ++r)
                out[r] = m[r][0] * x + m[r][1] * y + m[r][2] * z;
        }

        // Inverse by cofactors: the first three are reused for the determinant. There is no test
        // for a zero determinant, so m must be invertible.
        void Invert3x3(const Matrix3& m, Matrix3& out) noexcept
        {
            const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
            const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
            const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
            const double determinant = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
            out[0][0] = c00 / determinant;
            out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / determinant;
            out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / determinant;
            out[1][0] = c01 / determinant;
            out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / determinant;
            out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / determinant;
            out[2][0] = c02 / determinant;
            out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / determinant;
            out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / determinant;
        }

        // Inverses of the constant matrices above, derived rather than typed in, so that
        // converting to a space and back uses matching numbers.
        struct ColourMatrices
        {
            Matrix3 xyzToDisplayP3;
            Matrix3 xyzToA98;
            Matrix3 xyzD50ToProphoto;
            Matrix3 xyzToRec2020;
            Matrix3 d65ToD50;
            Matrix3 xyzToLms;
            Matrix3 lmsToOklab;
        };

        const ColourMatrices& Matrices()
        {
            // Built on first use and read-only afterwards; the language makes the initialisation
            // of a local static safe across threads.
            static const ColourMatrices matrices = [] {
                ColourMatrices m;
                Invert3x3(kDisplayP3ToXyz, m.xyzToDisplayP3);
                Invert3x3(kA98ToXyz, m.xyzToA98);
                Invert3x3(kProphotoToXyzD50, m.xyzD50ToProphoto);
                Invert3x3(kRec2020ToXyz, m.xyzToRec2020);
                Invert3x3(kD50ToD65, m.d65ToD50);
                Invert3x3(kLmsToXyz, m.xyzToLms);
                Invert3x3(kOklabToLms, m.lmsToOklab);
                return m;
            }();
            return matrices;
        }

        // std::pow of a negative base with a fractional exponent is NaN. Colours outside a gamut
        // do have negative channels, so the curve is mirrored: the magnitude is raised and the
        // sign put back.
        double SignedPow(double x, double e) noexcept { return std::copysign(std::pow(std::fabs(x), e), x); }

        double A98ToLinear(double x) noexcept { return SignedPow(x, 563.0 / 256.0); }
        double LinearToA98(double x) noexcept { return SignedPow(x, 256.0 / 563.0); }

        // The limits of the two directions correspond: 0.03125 * 0.0625 is 0.001953125, where
        // LinearToProphoto leaves its linear part. Changing one alone would open a gap in the
        // round trip.
        double ProphotoToLinearValue(double x) noexcept
        {
            return std::fabs(x) <= 0.03125 ? x * 0.0625 : SignedPow(x, 1.8);
        }
        double LinearToProphoto(double x) noexcept
        {
            return std::fabs(x) >= 0.001953125 ? SignedPow(x, 1 / 1.8) : 16 * x;
        }

        constexpr double kRecAlpha = 1.09929682680944;
        constexpr double kRecBeta = 0.018053968510807;

        double Rec2020ToLinearValue(double x) noexcept
        {
            // The encoded limit is the linear one times the slope, kRecBeta * 4.5, or about
            // 0.0812, so both directions change branch at the same colour.
            return std::fabs(x) < kRecBeta * 4.5 ? x / 4.5 : std::copysign(std::pow((std::fabs(x) + kRecAlpha - 1) / kRecAlpha, 1 / 0.45), x);
        }
        double LinearToRec2020Value(double x) noexcept
        {
            return std::fabs(x) > kRecBeta ? std::copysign(kRecAlpha * std::pow(std::fabs(x), 0.45) - (kRecAlpha - 1), x)
                                           : 4.5 * x;
        }

        double WrapHue(double h) noexcept
        {
            // std::fmod keeps the sign of its first argument, so a negative remainder is moved up
            // by one turn: -30 becomes 330 and 750 becomes 30.
            double r = std::fmod(h, 360.0);
            if (r < 0)
                r += 360;
            return r;
        }

        // Serves Lch and Oklch alike, as lightness passes through unchanged. A negative chroma
        // counts as 0; otherwise it would point to the opposite hue.
        void PolarToRect(const double in[3], double out[3]) noexcept
        {
            const double c = in[1] < 0 ? 0 : in[1];
            const double h = in[2] * kConvertPi / 180;
            out[0] = in[0];
            out[1] = c * std::cos(h);
            out[2] = c * std::sin(h);
        }

        // For a grey, a = b = 0 and std::atan2 gives 0, so the hue is 0 here; marking it as
        // meaningless is left to ConvertColour.
        void RectToPolar(const double in[3], double out[3]) noexcept
        {
            const double l = in[0], a = in[1], b = in[2];
            out[0] = l;
            out[1] = std::sqrt(a * a + b * b);
            out[2] = WrapHue(std::atan2(b, a) * 180 / kConvertPi);
        }

        // The components of kinds 0 to 15 with their ranges clamped as conversion wants.
        void ClampedComponents(ColourKind kind, const double in[3], double out[3]) noexcept
        {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // Channels of the RGB and XYZ kinds pass unclamped, so colours outside the sRGB gamut
            // survive until packing. Hues pass as well, since the later steps are periodic.
            auto clamp = [](double v, double low, double high) { return v < low ? low : (v > high ? high : v); };
            switch (kind)
            {
            case ColourKind::Lab:
                out[0] = clamp(out[0], 0, 100);
                break;
            case ColourKind::Lch:
                out[0] = clamp(out[0], 0, 100);
                out[1] = out[1] < 0 ? 0 : out[1];
                break;
            case ColourKind::Oklab:
                out[0] = clamp(out[0], 0, 1);
                break;
            case ColourKind::Oklch:
                out[0] = clamp(out[0], 0, 1);
                out[1] = out[1] < 0 ? 0 : out[1];
                break;
            case ColourKind::Hsl:
            case ColourKind::Hwb:
                out[1] = clamp(out[1], 0, 100);
                out[2] = clamp(out[2], 0, 100);
                break;
            default:
                break;
            }
        }

        // Kinds 2 to 13 into XYZ-D65 (components already clamped).
        bool SpaceToXyzD65(ColourKind kind, const double c[3], double xyz[3]) noexcept
        {
            double t[3];
            switch (kind)
            {
            case ColourKind::SrgbLinear:
                Multiply3(kLinearSrgbToXyz, c, xyz);
                return true;
            case ColourKind::DisplayP3:
                for (int i = 0; i < 3; ++i)
                    t[i] = SrgbToLinear(c[i]);
                Multiply3(kDisplayP3ToXyz, t, xyz);
                return true;
            case ColourKind::DisplayP3Linear:
                Multiply3(kDisplayP3ToXyz, c, xyz);
                return true;
            case ColourKind::A98Rgb:
                for (int i = 0; i < 3; ++i)
                    t[i] = A98ToLinear(c[i]);
                Multiply3(kA98ToXyz, t, xyz);
                return true;
            case ColourKind::ProphotoRgb:
            {
                // The transfer curve must be undone before the matrix, which holds for linear
                // light only, and the change of white point comes last.
                double d50[3];
                for (int i = 0; i < 3; ++i)
                    t[i] = ProphotoToLinearValue(c[i]);
                Multiply3(kProphotoToXyzD50, t, d50);
                Multiply3(kD50ToD65, d50, xyz);
                return true;
            }
            case ColourKind::Rec2020:
                for (int i = 0; i < 3; ++i)
                    t[i] = Rec2020ToLinearValue(c[i]);
                Multiply3(kRec2020ToXyz, t, xyz);
                return true;
            case ColourKind::XyzD50:
                Multiply3(kD50ToD65, c, xyz);
                return true;
            case ColourKind::XyzD65:
                xyz[0] = c[0];
                xyz[1] = c[1];
                xyz[2] = c[2];
                return true;
            case ColourKind::Lab:
            case ColourKind::Lch:
            {
                double lab[3], d50[3];
                // Lch is Lab in polar form, so it is unrolled to a and b and then shares the Lab
                // path.
                if (kind == ColourKind::Lch)
                    PolarToRect(c, lab);
                else
                    lab[0] = c[0], lab[1] = c[1], lab[2] = c[2];
                LabToXyzD50(lab, d50);
                Multiply3(kD50ToD65, d50, xyz);
                return true;
            }
            case ColourKind::Oklab:
            case ColourKind::Oklch:
            {
                double lab[3];
                if (kind == ColourKind::Oklch)
                    PolarToRect(c, lab);
                else
                    lab[0] = c[0], lab[1] = c[1], lab[2] = c[2];
                OklabToXyzD65(lab, xyz);
                return true;
            }
            default:
                // The sRGB family ends up here as well; both callers handle those kinds before
                // they ask.
                return false;
            }
        }

        // A "none" component counts as 0 in arithmetic. Reads three components without a test, so
        // callers check the count first.
        void ComponentValues(const ColourValue& colour, double out[3]) noexcept
        {
            for (int i = 0; i < 3; ++i)
                out[i] = colour.components[static_cast<uint64_t>(i)].none ? 0 : colour.components[static_cast<uint64_t>(i)].value;
        }

        // Kinds 0, 1, 14 and 15 as gamma sRGB.
        void SrgbFamilyToSrgb(ColourKind kind, const double c[3], double out[3]) noexcept
        {
            // The helpers expect different scales: HslToSrgb takes turns and fractions, HwbToSrgb
            // takes degrees and percentages, and rgb components run from 0 to 255.
            double k[3];
            ClampedComponents(kind, c, k);
            switch (kind)
            {
            case ColourKind::Rgb:
                out[0] = k[0] / 255, out[1] = k[1] / 255, out[2] = k[2] / 255;
                return;
            case ColourKind::Hsl:
                HslToSrgb(k[0] / 360, k[1] / 100, k[2] / 100, out);
                return;
            case ColourKind::Hwb:
                HwbToSrgb(k[0], k[1], k[2], out);
                return;
            default:
                out[0] = k[0], out[1] = k[1], out[2] = k[2];
                return;
            }
        }

        void SrgbToFamily(ColourKind kind, const double rgb[3], double out[3]) noexcept
        {
            switch (kind)
            {
            case ColourKind::Rgb:
                out[0] = rgb[0] * 255, out[1] = rgb[1] * 255, out[2] = rgb[2] * 255;
                return;
            case ColourKind::Hsl:
                SrgbToHsl(rgb, out);
                return;
            case ColourKind::Hwb:
            {
                double hsl[3];
                SrgbToHsl(rgb, hsl);
                // Whiteness is the smallest channel and blackness the distance of the largest from
                // 1: (0.7, 0.2, 0.2) gives 20 and 30, with the hue taken from hsl.
                const double mn = std::fmin(rgb[0], std::fmin(rgb[1], rgb[2]));
                const double mx = std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
                out[0] = hsl[0];
                out[1] = mn * 100;
                out[2] = (1 - mx) * 100;
                return;
            }
            default:
                out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
                return;
            }
        }

        bool IsSrgbFamily(ColourKind k) noexcept
        {
            return k == ColourKind::Rgb || k == ColourKind::Srgb || k == ColourKind::Hsl || k == ColourKind::Hwb;
        }

        void AppendColourAlpha(core::String& out, const ColourValue& colour)
        {
            if (!colour.alphaNone && colour.alpha == 1)
                return;
            out.AppendView(" / ");
            if (colour.alphaNone)
                out.AppendView("none");
            else
                AppendColourNumber(out, colour.alpha);
        }

    }

void SerializeNestedColour(core::String& out, const ColourValue& colour)
    {
        if (colour.kind != ColourKind::Rgb)
        {
            out.Append(colour.Serialize());
            return;
        }
        // The components are 0 to 255 inside an rgb colour but 0 to 1 in color(srgb ...), so 128
        // is written as 0.501961.
        out.AppendView("color(srgb");
        for (uint64_t i = 0; i < colour.components.Count() && i < 3; ++i)
        {
            out.AppendView(" ");
            if (colour.components[i].none)
                out.AppendView("none");
            else
                AppendColourNumber(out, colour.components[i].value / 255);
        }
        if (colour.alphaNone || colour.alpha != 1)
        {
            out.AppendView(" / ");
            if (colour.alphaNone)
                out.AppendView("none");
            else
                AppendColourNumber(out, colour.alpha);
        }
        out.AppendView(")");
    }

    // Undoes the sRGB transfer curve. The branch limits of this function and LinearToSrgb match,
    // 0.04045 / 12.92 being about 0.0031308, and negative input is mirrored so that out-of-gamut
    // values survive a round trip.
    double SrgbToLinear(double x) noexcept
    {
        return std::fabs(x) <= 0.04045 ? x / 12.92 : std::copysign(std::pow((std::fabs(x) + 0.055) / 1.055, 2.4), x);
    }

    double LinearToSrgb(double x) noexcept
    {
        return std::fabs(x) <= 0.0031308 ? 12.92 * x : std::copysign(1.055 * std::pow(std::fabs(x), 1 / 2.4) - 0.055, x);
    }

    void HslToSrgb(double h, double s, double l, double out[3]) noexcept
    {
        if (s == 0)
        {
            out[0] = out[1] = out[2] = l;
            return;
        }
        // t2 and t1 are the highest and lowest channel levels. For hue 0, saturation 1 and
        // lightness 0.5 they are 1 and 0, and red, read a third of a turn ahead, falls on the
        // plateau at t2 while green and blue come out at 0.
        const double t2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
        const double t1 = 2 * l - t2;
        auto channel = [&](double x) {
            // Keeps the fraction of a turn, so hues below 0 or above 1 and the offsets of a third
            // need no wrapping by the caller.
            x = x - std::floor(x);
            if (x < 1.0 / 6)
                return t1 + (t2 - t1) * 6 * x;
            if (x < 0.5)
                return t2;
            if (x < 2.0 / 3)
                return t1 + (t2 - t1) * (2.0 / 3 - x) * 6;
            return t1;
        };
        out[0] = channel(h + 1.0 / 3);
        out[1] = channel(h);
        out[2] = channel(h - 1.0 / 3);
    }

    void HwbToSrgb(double hue, double w, double b, double out[3]) noexcept
    {
        w = w < 0 ? 0 : (w > 100 ? 100 : w);
        b = b < 0 ? 0 : (b > 100 ? 100 : b);
        // When white and black leave no room for the hue the result is a grey in their proportion:
        // 30 and 90 give 30 / 120 = 0.25.
        if (w + b >= 100)
        {
            out[0] = out[1] = out[2] = w / (w + b);
            return;
        }
        double rgb[3];
        HslToSrgb(hue / 360, 1, 0.5, rgb);
        // Squeezes the pure hue into the room that is left. For hue 0 with 20 white and 30 black,
        // red is (1 * 50 + 20) / 100 = 0.7 and green and blue are 0.2.
        for (int i = 0; i < 3; ++i)
            out[i] = (rgb[i] * (100 - w - b) + w) / 100;
    }

    void SrgbToHsl(const double rgb[3], double out[3]) noexcept
    {
        const double r = rgb[0], g = rgb[1], b = rgb[2];
        const double mx = std::fmax(r, std::fmax(g, b));
        const double mn = std::fmin(r, std::fmin(g, b));
        const double d = mx - mn;
        const double l = (mx + mn) / 2;
        double hue = 0, s = 0;
        if (d != 0)
        {
            // Saturation is the spread relative to the largest one possible at this lightness. (1,
            // 0.5, 0) has l = 0.5, so s = 0.5 / 0.5 = 1, and its hue is 0.5 * 60 = 30. m can be 0
            // while d is not, for channels beyond 0 to 1, hence the guard.
            const double m = std::fmin(l, 1 - l);
            s = m == 0 ? 0 : (mx - l) / m;
            if (mx == r)
                hue = (g - b) / d + (g < b ? 6 : 0);
            else if (mx == g)
                hue = (b - r) / d + 2;
            else
                hue = (r - g) / d + 4;
            hue *= 60;
            // A lightness outside 0 to 1, possible for out-of-gamut input, makes s negative.
            // Turning the hue by half a circle and flipping the sign describes the same colour
            // with a valid saturation; WrapHue then brings the angle back into range.
            if (s < 0)
            {
                hue += 180;
                s = -s;
            }
        }
        out[0] = WrapHue(hue);
        out[1] = s * 100;
        out[2] = l * 100;
    }

    void LabToXyzD50(const double lab[3], double out[3]) noexcept
    {
        const double l = lab[0];
        // Takes apart the formulas of XyzD50ToLab: lightness gives fy, and a and b are offsets of
        // fx and fz from it.
        const double fy = (l + 16) / 116;
        const double fx = lab[1] / 500 + fy;
        const double fz = fy - lab[2] / 200;
        const double fx3 = fx * fx * fx, fz3 = fz * fz * fz;
        out[0] = (fx3 > kLabEpsilon ? fx3 : (116 * fx - 16) / kLabKappa) * kD50White[0];
        // At l = 8 both branches give 216 / 24389: fy is 24 / 116, whose cube equals 8 /
        // kLabKappa. The curve therefore has no step there.
        out[1] = l > 8 ? fy * fy * fy : l / kLabKappa;
        out[2] = (fz3 > kLabEpsilon ? fz3 : (116 * fz - 16) / kLabKappa) * kD50White[2];
    }

    void XyzD50ToLab(const double xyz[3], double out[3]) noexcept
    {
        // The linear part near 0 avoids the infinite slope of the cube root and also takes
        // negative input.
        auto f = [](double t) { return t > kLabEpsilon ? std::cbrt(t) : (kLabKappa * t + 16) / 116; };
        const double fx = f(xyz[0] / kD50White[0]);
        const double fy = f(xyz[1]);
        const double fz = f(xyz[2] / kD50White[2]);
        out[0] = 116 * fy - 16;
        out[1] = 500 * (fx - fy);
        out[2] = 200 * (fy - fz);
    }

    void OklabToXyzD65(const double lab[3], double out[3]) noexcept
    {
        double lms[3];
        Multiply3(kOklabToLms, lab, lms);
        // Cubing keeps the sign, so no mirroring is needed on the way out of Oklab.
        for (double& v : lms)
            v = v * v * v;
        Multiply3(kLmsToXyz, lms, out);
    }

    void XyzD65ToOklab(const double xyz[3], double out[3]) noexcept
    {
        double lms[3];
        Multiply3(Matrices().xyzToLms, xyz, lms);
        for (double& v : lms)
            v = std::copysign(std::cbrt(std::fabs(v)), v);
        Multiply3(Matrices().lmsToOklab, lms, out);
    }

    // The result is gamma-encoded but not clipped, so channels may lie outside 0 to 1 and
    // PackRGBA8 has to clip them. Returns false for device-cmyk and the kinds after it, leaving
    // out alone.
    bool ColourToSrgb(ColourKind kind, const double in[3], double out[3]) noexcept
    {
        if (static_cast<uint8_t>(kind) > 15)
            return false;
        if (IsSrgbFamily(kind))
        {
            SrgbFamilyToSrgb(kind, in, out);
            return true;
        }
        double c[3], xyz[3], linear[3];
        ClampedComponents(kind, in, c);
        if (!SpaceToXyzD65(kind, c, xyz))
            return false;
        Multiply3(kXyzToLinearSrgb, xyz, linear);
        for (int i = 0; i < 3; ++i)
            out[i] = LinearToSrgb(linear[i]);
        return true;
    }

    uint32_t PackRGBA8(const double rgb[3], double alpha) noexcept
    {
        auto channel = [](double v, double bias) {
            // Rounds to the nearest byte. The bias lifts colour channels that conversion left a
            // hair below a half, so 127.4999999999 still becomes 128; alpha is not converted and
            // gets none.
            double b = std::floor(255 * v + 0.5 + bias);
            // Written as a negated test so that NaN, for which each comparison is false, becomes 0
            // before the cast. Casting NaN or an out-of-range value to uint8_t would be undefined.
            if (!(b >= 0))
                b = 0;
            if (b > 255)
                b = 255;
            return static_cast<uint8_t>(b);
        };
        return PackRgbaBytes(channel(rgb[0], 1e-9), channel(rgb[1], 1e-9), channel(rgb[2], 1e-9), channel(alpha, 0));
    }

    core::Optional<uint32_t> ColourValue::ToRGBA8() const
    {
        if (components.Count() < 3)
            return {};
        double rgb[3];
        if (kind == ColourKind::DeviceCmyk)
        {
            if (components.Count() < 4)
                return {};
            auto v = [&](uint64_t i) { return components[i].none ? 0 : components[i].value; };
            const double k = v(3);
            for (uint64_t i = 0; i < 3; ++i)
            {
                // Black fills the part the ink leaves open. Cyan 1 with black 0.5 gives 1, 0.5 and
                // 0.5 for the three inks, hence red 0 and green and blue 0.5.
                const double mixed = v(i) * (1 - k) + k;
                rgb[i] = 1 - (mixed < 0 ? 0 : (mixed > 1 ? 1 : mixed));
            }
        }
        else
        {
            double c[3];
            ComponentValues(*this, c);
            if (!ColourToSrgb(kind, c, rgb))
                return {};
        }
        return PackRGBA8(rgb, alphaNone ? 1 : alpha);
    }

    ColourValue ColourValue::FromRGBA8(uint32_t rgba)
    {
        ColourValue c;
        c.kind = ColourKind::Rgb;
        // Colour channels stay on the 0 to 255 scale of ColourKind::Rgb, while alpha becomes a
        // fraction: byte 128 gives about 0.502.
        c.components.PushBack({static_cast<double>(rgba & 0xFF), false});
        c.components.PushBack({static_cast<double>((rgba >> 8) & 0xFF), false});
        c.components.PushBack({static_cast<double>((rgba >> 16) & 0xFF), false});
        c.alpha = ((rgba >> 24) & 0xFF) / 255.0;
        return c;
    }

    bool ColourValue::ToXyzD65(double xyz[3]) const
    {
        // Kinds above device-cmyk have no fixed coordinates: custom spaces, light-dark(),
        // currentcolor, deferred text and invalid colours all fail here.
        if (components.Count() < 3 || static_cast<uint8_t>(kind) > 16)
            return false;
        double c[3];
        if (kind == ColourKind::DeviceCmyk)
        {
            // Goes through the packed form, so the inks are clipped and rounded to steps of 1/255
            // before they enter XYZ.
            const core::Optional<uint32_t> packed = ToRGBA8();
            if (!packed.HasValue())
                return false;
            c[0] = (packed.Value() & 0xFF) / 255.0;
            c[1] = ((packed.Value() >> 8) & 0xFF) / 255.0;
            c[2] = ((packed.Value() >> 16) & 0xFF) / 255.0;
        }
        else if (IsSrgbFamily(kind))
        {
            double raw[3];
            ComponentValues(*this, raw);
            SrgbFamilyToSrgb(kind, raw, c);
        }
        else
        {
            // These kinds already reach XYZ inside SpaceToXyzD65, so they return without the sRGB
            // step that follows.
            double raw[3], k[3];
            ComponentValues(*this, raw);
            ClampedComponents(kind, raw, k);
            return SpaceToXyzD65(kind, k, xyz);
        }
        double linear[3];
        for (int i = 0; i < 3; ++i)
            linear[i] = SrgbToLinear(c[i]);
        Multiply3(kLinearSrgbToXyz, linear, xyz);
        return true;
    }

    void XyzD65ToColourSpace(const double xyz[3], ColourKind kind, double out[3]) noexcept
    {
        // Each case mirrors one of SpaceToXyzD65 in reverse order: matrix first, transfer curve
        // last. Nothing is clipped, so a colour outside the target gamut keeps channels below 0 or
        // above 1.
        const ColourMatrices& m = Matrices();
        double t[3];
        switch (kind)
        {
        case ColourKind::SrgbLinear:
            Multiply3(kXyzToLinearSrgb, xyz, out);
            return;
        case ColourKind::DisplayP3:
            Multiply3(m.xyzToDisplayP3, xyz, t);
            for (int i = 0; i < 3; ++i)
                out[i] = LinearToSrgb(t[i]);
            return;
        case ColourKind::DisplayP3Linear:
            Multiply3(m.xyzToDisplayP3, xyz, out);
            return;
        case ColourKind::A98Rgb:
            Multiply3(m.xyzToA98, xyz, t);
            for (int i = 0; i < 3; ++i)
                out[i] = LinearToA98(t[i]);
            return;
        case ColourKind::ProphotoRgb:
        {
            double d50[3];
            // The white point has to change to D50 first, because the inverse matrix that follows
            // starts from XYZ-D50.
            Multiply3(m.d65ToD50, xyz, d50);
            Multiply3(m.xyzD50ToProphoto, d50, t);
            for (int i = 0; i < 3; ++i)
                out[i] = LinearToProphoto(t[i]);
            return;
        }
        case ColourKind::Rec2020:
            Multiply3(m.xyzToRec2020, xyz, t);
            for (int i = 0; i < 3; ++i)
                out[i] = LinearToRec2020Value(t[i]);
            return;
        case ColourKind::XyzD50:
            Multiply3(m.d65ToD50, xyz, out);
            return;
        case ColourKind::Lab:
        case ColourKind::Lch:
        {
            double d50[3];
            Multiply3(m.d65ToD50, xyz, d50);
            if (kind == ColourKind::Lab)
                XyzD50ToLab(d50, out);
            else
            {
                XyzD50ToLab(d50, t);
                RectToPolar(t, out);
            }
            return;
        }
        case ColourKind::Oklab:
            XyzD65ToOklab(xyz, out);
            return;
        case ColourKind::Oklch:
            XyzD65ToOklab(xyz, t);
            RectToPolar(t, out);
            return;
        case ColourKind::Rgb:
        case ColourKind::Srgb:
        case ColourKind::Hsl:
        case ColourKind::Hwb:
        {
            double linear[3], rgb[3];
            Multiply3(kXyzToLinearSrgb, xyz, linear);
            for (int i = 0; i < 3; ++i)
                rgb[i] = LinearToSrgb(linear[i]);
            SrgbToFamily(kind, rgb, out);
            return;
        }
        default:
            // This is the path of XyzD65 itself, for which the hub value is already the answer.
            out[0] = xyz[0], out[1] = xyz[1], out[2] = xyz[2];
            return;
        }
    }

    // Avoids the detour through XYZ, with its rounding and its clamping of lightness. A false
    // result means only that there is no shortcut, and ConvertColour then takes the long way.
    bool ConvertColourDirect(const ColourValue& colour, ColourKind target, double out[3]) noexcept
    {
        if (colour.components.Count() < 3)
            return false;
        double c[3];
        ComponentValues(colour, c);
        const ColourKind source = colour.kind;
        if (IsSrgbFamily(source) && IsSrgbFamily(target))
        {
            double rgb[3];
            SrgbFamilyToSrgb(source, c, rgb);
            SrgbToFamily(target, rgb, out);
            return true;
        }
        if ((source == ColourKind::Lab && target == ColourKind::Lch) ||
            (source == ColourKind::Oklab && target == ColourKind::Oklch))
        {
            RectToPolar(c, out);
            return true;
        }
        if ((source == ColourKind::Lch && target == ColourKind::Lab) ||
            (source == ColourKind::Oklch && target == ColourKind::Oklab))
        {
            PolarToRect(c, out);
            return true;
        }
        return false;
    }

    uint8_t AnalogousCategory(ColourKind kind, uint32_t index) noexcept
    {
        if (index > 2)
            return 0;
        const uint8_t k = static_cast<uint8_t>(kind);
        // The RGB-like and XYZ kinds all use 1, 2 and 3 by position, so a missing red matches a
        // missing X.
        if (k <= 9)
            return static_cast<uint8_t>(index + 1);
        // Equal codes mark components that correspond across spaces, wherever they sit: hue is 6
        // at index 2 of lch but at index 0 of hsl and hwb. Code 0 means no counterpart, and
        // ConvertColour skips it.
        static const uint8_t lab[] = {4, 7, 8}, lch[] = {4, 5, 6}, hsl[] = {6, 5, 0}, hwb[] = {6, 0, 0};
        switch (kind)
        {
        case ColourKind::Lab:
        case ColourKind::Oklab:
            return lab[index];
        case ColourKind::Lch:
        case ColourKind::Oklch:
            return lch[index];
        case ColourKind::Hsl:
            return hsl[index];
        case ColourKind::Hwb:
            return hwb[index];
        default:
            return 0;
        }
    }

    ColourValue ConvertColour(const ColourValue& colour, ColourKind target)
    {
        if (colour.kind == target)
            return colour;
        ColourValue result;
        result.alpha = colour.alpha;
        result.alphaNone = colour.alphaNone;
        double out[3];
        if (!ConvertColourDirect(colour, target, out))
        {
            double xyz[3];
            if (!colour.ToXyzD65(xyz))
            {
                // A failed conversion keeps the alpha but has no components, so callers must look
                // at the kind before they index.
                result.kind = ColourKind::Invalid;
                return result;
            }
            XyzD65ToColourSpace(xyz, target, out);
        }
        result.kind = target;
        for (double v : out)
            result.components.PushBack({v, false});
        // "none" entered the arithmetic as 0, so the converted numbers no longer show it. It is
        // put back on the matching component: lch with a missing hue, turned into hsl, gets "none"
        // at index 0.
        for (uint32_t i = 0; i < 3 && i < colour.components.Count(); ++i)
        {
            if (!colour.components[i].none)
                continue;
            const uint8_t category = AnalogousCategory(colour.kind, i);
            if (category == 0)
                continue;
            for (uint32_t j = 0; j < 3; ++j)
                if (AnalogousCategory(target, j) == category)
                    result.components[j].none = true;
        }
        // Where there is next to no chroma or saturation, the computed angle is mostly rounding
        // noise. Marking it "none" and clearing the value keeps that noise out of later work: a
        // mid grey turned into hsl has saturation 0 and so no hue.
        auto powerless = [&](uint64_t hueIndex) {
            result.components[hueIndex].none = true;
            result.components[hueIndex].value = 0;
        };
        if (target == ColourKind::Lch && result.components[1].value < 0.0015)
            powerless(2);
        else if (target == ColourKind::Oklch && result.components[1].value < 0.000004)
            powerless(2);
        else if (target == ColourKind::Hsl && result.components[1].value < 0.001)
            powerless(0);
        else if (target == ColourKind::Hwb && result.components[1].value + result.components[2].value >= 99.999)
            powerless(0);
        return result;
    }

    void AppendColourNumber(core::String& out, double value)
    {
        // Rounds to six decimals, with a small upward offset against results that fall just short:
        // 128 / 255 becomes 0.501961.
        const double rounded = std::floor((value + 1e-7) * 1000000 + 0.5) / 1000000;
        // Whole numbers are written without a decimal point. The bound keeps the cast within the
        // range of int64_t.
        if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15)
        {
            core::Format(out, "{0}", static_cast<int64_t>(rounded));
            return;
        }
        core::String text;
        core::Format(text, "{0.6}", rounded);
        // Drops trailing zeros and then a bare point, so 0.500000 is written as 0.5.
        uint64_t length = text.Length();
        while (length > 0 && text[length - 1] == '0')
            --length;
        if (length > 0 && text[length - 1] == '.')
            --length;
        out.AppendView(core::StringView(text.Data(), text.Data() + length));
    }

    core::StringView ColourSpaceName(ColourKind kind) noexcept
    {
        static const char* const names[] = {"srgb",  "srgb-linear", "display-p3", "display-p3-linear", "a98-rgb",
                                            "prophoto-rgb", "rec2020", "xyz-d50", "xyz-d65", "lab",
                                            "lch",   "oklab",       "oklch"};
        const uint8_t k = static_cast<uint8_t>(kind);
        // names starts at ColourKind::Srgb, hence k - 1, and must follow the enum through Oklch.
        // Rgb, Hsl and Hwb have no name here and give an empty view.
        if (k >= 1 && k <= 13)
            return names[k - 1];
        if (kind == ColourKind::DeviceCmyk)
            return "device-cmyk";
        return core::StringView();
    }

    // Picks the syntax by kind: rgb() with commas, the function of the space itself for the Lab
    // group, and color() with a space name for most others. Deferred and invalid colours give an
    // empty string, so callers cannot tell those two apart by the text.
    core::String ColourValue::Serialize() const
    {
        core::String out;
        switch (kind)
        {
        case ColourKind::Rgb:
        {
            const bool opaque = alphaNone || alpha == 1;
            out.AppendView(opaque ? "rgb(" : "rgba(");
            for (uint64_t i = 0; i < components.Count() && i < 3; ++i)
            {
                if (i > 0)
                    out.AppendView(", ");
                AppendColourNumber(out, components[i].none ? 0 : components[i].value);
            }
            if (!opaque)
            {
                out.AppendView(", ");
                AppendColourNumber(out, alpha);
            }
            out.AppendView(")");
            return out;
        }
        case ColourKind::Lab:
        case ColourKind::Lch:
        case ColourKind::Oklab:
        case ColourKind::Oklch:
            out.Append(core::String(ColourSpaceName(kind)));
            out.AppendView("(");
            for (uint64_t i = 0; i < components.Count(); ++i)
            {
                if (i > 0)
                    out.AppendView(" ");
                if (components[i].none)
                    out.AppendView("none");
                else
                    AppendColourNumber(out, components[i].value);
            }
            AppendColourAlpha(out, *this);
            out.AppendView(")");
            return out;
        case ColourKind::Hsl:
        case ColourKind::Hwb:
        {
            // hsl and hwb are written as rgb with whole channel values, which packing to bytes
            // provides. With fewer than three components there is nothing to pack and the text
            // stays empty.
            const core::Optional<uint32_t> packed = ToRGBA8();
            if (!packed.HasValue())
                return out;
            ColourValue rgb = FromRGBA8(packed.Value());
            // The alpha is restored from the original because packing has rounded it: 0.5 became
            // byte 128, which would be written as 0.501961.
            rgb.alpha = alpha;
            rgb.alphaNone = alphaNone;
            return rgb.Serialize();
        }
        case ColourKind::Custom:
            out.AppendView("color(");
            out.Append(name);
            for (const ColourComponent& c : components)
            {
                out.AppendView(" ");
                if (c.none)
                    out.AppendView("none");
                else
                    AppendColourNumber(out, c.value);
            }
            AppendColourAlpha(out, *this);
            out.AppendView(")");
            return out;
        case ColourKind::LightDark:
            out.AppendView("light-dark(");
            for (uint64_t i = 0; i < branches.Count(); ++i)
            {
                if (i > 0)
                    out.AppendView(", ");
                // Each branch goes through SerializeNestedColour, so an rgb branch is written as
                // color(srgb ...) here but as rgb() on its own. A branch that is itself
                // light-dark() recurses back into this function.
                SerializeNestedColour(out, branches[i]);
            }
            out.AppendView(")");
            return out;
        case ColourKind::CurrentColour:
            out.AppendView("currentcolor");
            return out;
        case ColourKind::Deferred:
        case ColourKind::Invalid:
            return out;
        default:
            out.AppendView("color(");
            out.Append(core::String(ColourSpaceName(kind)));
            for (const ColourComponent& c : components)
            {
                out.AppendView(" ");
                if (c.none)
                    out.AppendView("none");
                else
                    AppendColourNumber(out, c.value);
            }
            AppendColourAlpha(out, *this);
            out.AppendView(")");
            return out;
        }
    }
}
