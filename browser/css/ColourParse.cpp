/*
 * Turns CSS colour syntax into a ColourValue, starting from text, a token range or a component
 * value. A function is first flattened into a list of ColourArgument, one per non-blank child and
 * with calc() already worked out, and the parser for that function then checks the list by
 * position. ParseColourValueAt is the common route; it hands light-dark(), color-mix(),
 * contrast-color() and relative colours to the parsers in ColourMix.h, passing the depth along so
 * that nesting stays bounded. ParseColourRange takes a shorter route for functions with nothing
 * nested in them. With no current colour given, currentcolor stays unresolved, and
 * ParseColourTokens then returns text instead of a packed colour.
 */
#include "browser/css/Colour.h"
#include "browser/css/ColourMix.h"

#include "browser/css/CssText.h"
#include "browser/css/TokenSerialize.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        // One keyword and its colour, packed as 0xRRGGBB with no alpha; LookupColourKeyword
        // unpacks it and sets alpha to 1.
        struct NamedColourRow
        {
            const char* name;
            uint32_t rgb;
        };

        // The names are in alphabetical order, but the lookup scans from the start and does not
        // rely on it. The size 148 is written again in LookupColourKeyword, so adding a row means
        // changing both numbers. Both spellings of the greys have their own rows.
        const NamedColourRow kNamedColours[148] = {
            {"aliceblue", 0xf0f8ff},
            {"antiquewhite", 0xfaebd7},
            {"aqua", 0x00ffff},
            {"aquamarine", 0x7fffd4},
            {"azure", 0xf0ffff},
            {"beige", 0xf5f5dc},
            {"bisque", 0xffe4c4},
            {"black", 0x000000},
            {"blanchedalmond", 0xffebcd},
            {"blue", 0x0000ff},
            {"blueviolet", 0x8a2be2},
            {"brown", 0xa52a2a},
            {"burlywood", 0xdeb887},
            {"cadetblue", 0x5f9ea0},
            {"chartreuse", 0x7fff00},
            {"chocolate", 0xd2691e},
            {"coral", 0xff7f50},
            {"cornflowerblue", 0x6495ed},
            {"cornsilk", 0xfff8dc},
            {"crimson", 0xdc143c},
            {"cyan", 0x00ffff},
            {"darkblue", 0x00008b},
            {"darkcyan", 0x008b8b},
            {"darkgoldenrod", 0xb8860b},
            {"darkgray", 0xa9a9a9},
            {"darkgreen", 0x006400},
            {"darkgrey", 0xa9a9a9},
            {"darkkhaki", 0xbdb76b},
            {"darkmagenta", 0x8b008b},
            {"darkolivegreen", 0x556b2f},
            {"darkorange", 0xff8c00},
            {"darkorchid", 0x9932cc},
            {"darkred", 0x8b0000},
            {"darksalmon", 0xe9967a},
            {"darkseagreen", 0x8fbc8f},
            {"darkslateblue", 0x483d8b},
            {"darkslategray", 0x2f4f4f},
            {"darkslategrey", 0x2f4f4f},
            {"darkturquoise", 0x00ced1},
            {"darkviolet", 0x9400d3},
            {"deeppink", 0xff1493},
            {"deepskyblue", 0x00bfff},
            {"dimgray", 0x696969},
            {"dimgrey", 0x696969},
            {"dodgerblue", 0x1e90ff},
            {"firebrick", 0xb22222},
            {"floralwhite", 0xfffaf0},
            {"forestgreen", 0x228b22},
            {"fuchsia", 0xff00ff},
            {"gainsboro", 0xdcdcdc},
            {"ghostwhite", 0xf8f8ff},
            {"gold", 0xffd700},
            {"goldenrod", 0xdaa520},
            {"gray", 0x808080},
            {"green", 0x008000},
            {"greenyellow", 0xadff2f},
            {"grey", 0x808080},
            {"honeydew", 0xf0fff0},
            {"hotpink", 0xff69b4},
            {"indianred", 0xcd5c5c},
            {"indigo", 0x4b0082},
            {"ivory", 0xfffff0},
            {"khaki", 0xf0e68c},
            {"lavender", 0xe6e6fa},
            {"lavenderblush", 0xfff0f5},
            {"lawngreen", 0x7cfc00},
            {"lemonchiffon", 0xfffacd},
            {"lightblue", 0xadd8e6},
            {"lightcoral", 0xf08080},
            {"lightcyan", 0xe0ffff},
            {"lightgoldenrodyellow", 0xfafad2},
            {"lightgray", 0xd3d3d3},
            {"lightgreen", 0x90ee90},
            {"lightgrey", 0xd3d3d3},
            {"lightpink", 0xffb6c1},
            {"lightsalmon", 0xffa07a},
            {"lightseagreen", 0x20b2aa},
            {"lightskyblue", 0x87cefa},
            {"lightslategray", 0x778899},
            {"lightslategrey", 0x778899},
            {"lightsteelblue", 0xb0c4de},
            {"lightyellow", 0xffffe0},
            {"lime", 0x00ff00},
            {"limegreen", 0x32cd32},
            {"linen", 0xfaf0e6},
            {"magenta", 0xff00ff},
            {"maroon", 0x800000},
            {"mediumaquamarine", 0x66cdaa},
            {"mediumblue", 0x0000cd},
            {"mediumorchid", 0xba55d3},
            {"mediumpurple", 0x9370db},
            {"mediumseagreen", 0x3cb371},
            {"mediumslateblue", 0x7b68ee},
            {"mediumspringgreen", 0x00fa9a},
            {"mediumturquoise", 0x48d1cc},
            {"mediumvioletred", 0xc71585},
            {"midnightblue", 0x191970},
            {"mintcream", 0xf5fffa},
            {"mistyrose", 0xffe4e1},
            {"moccasin", 0xffe4b5},
            {"navajowhite", 0xffdead},
            {"navy", 0x000080},
            {"oldlace", 0xfdf5e6},
            {"olive", 0x808000},
            {"olivedrab", 0x6b8e23},
            {"orange", 0xffa500},
            {"orangered", 0xff4500},
            {"orchid", 0xda70d6},
            {"palegoldenrod", 0xeee8aa},
            {"palegreen", 0x98fb98},
            {"paleturquoise", 0xafeeee},
            {"palevioletred", 0xdb7093},
            {"papayawhip", 0xffefd5},
            {"peachpuff", 0xffdab9},
            {"peru", 0xcd853f},
            {"pink", 0xffc0cb},
            {"plum", 0xdda0dd},
            {"powderblue", 0xb0e0e6},
            {"purple", 0x800080},
            {"rebeccapurple", 0x663399},
            {"red", 0xff0000},
            {"rosybrown", 0xbc8f8f},
            {"royalblue", 0x4169e1},
            {"saddlebrown", 0x8b4513},
            {"salmon", 0xfa8072},
            {"sandybrown", 0xf4a460},
            {"seagreen", 0x2e8b57},
            {"seashell", 0xfff5ee},
            {"sienna", 0xa0522d},
            {"silver", 0xc0c0c0},
            {"skyblue", 0x87ceeb},
            {"slateblue", 0x6a5acd},
            {"slategray", 0x708090},
            {"slategrey", 0x708090},
            {"snow", 0xfffafa},
            {"springgreen", 0x00ff7f},
            {"steelblue", 0x4682b4},
            {"tan", 0xd2b48c},
            {"teal", 0x008080},
            {"thistle", 0xd8bfd8},
            {"tomato", 0xff6347},
            {"turquoise", 0x40e0d0},
            {"violet", 0xee82ee},
            {"wheat", 0xf5deb3},
            {"white", 0xffffff},
            {"whitesmoke", 0xf5f5f5},
            {"yellow", 0xffff00},
            {"yellowgreen", 0x9acd32},
        };

        // System colours have one fixed value each, from a light scheme: canvas is white and
        // canvastext black. The size 42 is repeated in LookupColourKeyword and must change
        // together with the table.
        const NamedColourRow kSystemColours[42] = {
            {"canvas", 0xffffff},          {"canvastext", 0x000000},        {"linktext", 0x0000ee},
            {"visitedtext", 0x551a8b},     {"activetext", 0xff0000},        {"buttonface", 0xefefef},
            {"buttontext", 0x000000},      {"buttonborder", 0x767676},      {"field", 0xffffff},
            {"fieldtext", 0x000000},       {"highlight", 0xb5d5ff},         {"highlighttext", 0x000000},
            {"selecteditem", 0x0075ff},    {"selecteditemtext", 0xffffff},  {"mark", 0xffff00},
            {"marktext", 0x000000},        {"graytext", 0x6d6d6d},          {"accentcolor", 0x0075ff},
            {"accentcolortext", 0xffffff}, {"activeborder", 0x767676},      {"activecaption", 0xffffff},
            {"appworkspace", 0xffffff},    {"background", 0xffffff},        {"buttonhighlight", 0xefefef},
            {"buttonshadow", 0xefefef},    {"captiontext", 0x000000},       {"inactiveborder", 0x767676},
            {"inactivecaption", 0xffffff}, {"inactivecaptiontext", 0x6d6d6d}, {"infobackground", 0xffffff},
            {"infotext", 0x000000},        {"menu", 0xffffff},              {"menutext", 0x000000},
            {"scrollbar", 0xffffff},       {"threeddarkshadow", 0x767676},  {"threedface", 0xefefef},
            {"threedhighlight", 0x767676}, {"threedlightshadow", 0x767676}, {"threedshadow", 0x767676},
            {"window", 0xffffff},          {"windowframe", 0x767676},       {"windowtext", 0x000000},
        };

        constexpr double kColourPi = 3.141592653589793;

        // Replaces whatever components were there with three on the 0 to 255 scale, none of them
        // marked "none". Kind and alpha are left alone, so callers set those themselves where they
        // matter.
        void SetRgbComponents(ColourValue& out, double r, double g, double b)
        {
            out.components.Clear();
            out.components.PushBack({r, false});
            out.components.PushBack({g, false});
            out.components.PushBack({b, false});
        }

        double ClampUnit(double v) noexcept { return v < 0 ? 0 : (v > 1 ? 1 : v); }
        double ClampRange(double v, double low, double high) noexcept { return v < low ? low : (v > high ? high : v); }

        // One comma anywhere switches a function to its legacy grammar, or makes it fail where it
        // has none. The parsers therefore ask this before they look at single positions.
        bool ColourHasComma(const core::Array<ColourArgument>& a) noexcept
        {
            for (const ColourArgument& x : a)
                if (x.kind == 5)
                    return true;
            return false;
        }

        // Reads the optional "/ alpha" tail of the space-separated forms. index is the position
        // just after the last channel: either the list ends there and out.alpha keeps its value,
        // or exactly a slash and one more argument follow. For "1 2 3 / 50%" the count is 5 and
        // index 3, so a[3] is the slash and a[4] gives alpha 0.5. A slash with nothing after it,
        // or anything following the alpha, fails the count test.
        bool ParseColourAlpha(const core::Array<ColourArgument>& a, uint64_t index, ColourValue& out)
        {
            const uint64_t count = a.Count();
            if (index == count)
                return true;
            if (count != index + 2 || a[index].kind != 6)
                return false;
            const ColourArgument& alpha = a[index + 1];
            if (alpha.kind == 0)
                out.alpha = ClampUnit(alpha.value);
            else if (alpha.kind == 1)
                out.alpha = ClampUnit(alpha.value / 100);
            else if (alpha.kind == 3)
            {
                // "none" counts as 0 when the colour is used directly, while alphaNone keeps the
                // fact that it was missing, which a plain 0 could not express.
                out.alpha = 0;
                out.alphaNone = true;
            }
            else
                return false;
            return true;
        }

        // Alpha of the comma forms. Unlike ParseColourAlpha it refuses "none", which the legacy
        // grammar does not have.
        bool LegacyAlpha(const ColourArgument& alpha, ColourValue& out)
        {
            if (alpha.kind == 0)
                out.alpha = ClampUnit(alpha.value);
            else if (alpha.kind == 1)
                out.alpha = ClampUnit(alpha.value / 100);
            else
                return false;
            return true;
        }

        // Legacy comma forms: channel, comma, channel, comma, channel [, comma, alpha].
        bool LegacyShape(const core::Array<ColourArgument>& a) noexcept
        {
            if (a.Count() != 5 && a.Count() != 7)
                return false;
            // Commas must sit at the odd positions, which leaves the channels at 0, 2 and 4 and
            // the alpha at 6. The callers index by those numbers without further checks, so they
            // must call this first.
            for (uint64_t i = 1; i < a.Count(); i += 2)
                if (a[i].kind != 5)
                    return false;
            return true;
        }

        // Keeps channels as fractional values between 0 and 255, clamped but not rounded: 50%
        // becomes 127.5. The space-separated form may mix numbers, percentages and "none", while
        // the comma form may not.
        bool ParseRgbFunction(const core::Array<ColourArgument>& a, ColourValue& out)
        {
            out.kind = ColourKind::Rgb;
            out.components.Clear();
            if (ColourHasComma(a))
            {
                if (!LegacyShape(a))
                    return false;
                // In the comma form the first channel decides the unit for all three, so "255,
                // 50%, 0" fails at its second channel.
                const uint8_t kind = a[0].kind;
                if (kind != 0 && kind != 1)
                    return false;
                for (uint64_t i = 0; i < 5; i += 2)
                {
                    if (a[i].kind != kind)
                        return false;
                    const double v = kind == 1 ? 255 * a[i].value / 100 : a[i].value;
                    out.components.PushBack({ClampRange(v, 0, 255), false});
                }
                // Five arguments are three channels and two commas, so no alpha was given and
                // out.alpha stays as it was.
                return a.Count() == 5 || LegacyAlpha(a[6], out);
            }
            if (a.Count() < 3)
                return false;
            for (uint64_t i = 0; i < 3; ++i)
            {
                if (a[i].kind == 0)
                    out.components.PushBack({ClampRange(a[i].value, 0, 255), false});
                else if (a[i].kind == 1)
                    out.components.PushBack({ClampRange(255 * a[i].value / 100, 0, 255), false});
                else if (a[i].kind == 3)
                    out.components.PushBack({0, true});
                else
                    return false;
            }
            return ParseColourAlpha(a, 3, out);
        }

        // Reads a hue in degrees. A bare number already means degrees, an angle was converted when
        // the argument was made, and "none" becomes 0. Percentages are refused.
        bool HueArgument(const ColourArgument& x, double& hue) noexcept
        {
            if (x.kind == 0 || x.kind == 2)
                hue = x.value;
            else if (x.kind == 3)
                hue = 0;
            else
                return false;
            return true;
        }

        // A number or a percentage read as the same number, or "none" (0).
        bool PercentLike(const ColourArgument& x, double& v) noexcept
        {
            if (x.kind == 0 || x.kind == 1)
                v = x.value;
            else if (x.kind == 3)
                v = 0;
            else
                return false;
            return true;
        }

        // Converts to sRGB at once and stores an Rgb colour on the 0 to 255 scale. The hue and any
        // "none" are therefore gone from the result; PercentLike and HueArgument have turned
        // "none" into 0 by then.
        bool ParseHslFunction(const core::Array<ColourArgument>& a, ColourValue& out)
        {
            double hue, s, l;
            if (ColourHasComma(a))
            {
                // The legacy form insists on percentages for saturation and lightness, whereas the
                // space-separated form below also takes bare numbers, with 50 meaning the same as
                // 50%.
                if (!LegacyShape(a) || (a[0].kind != 0 && a[0].kind != 2) || a[2].kind != 1 || a[4].kind != 1)
                    return false;
                hue = a[0].value;
                s = a[2].value;
                l = a[4].value;
                if (a.Count() == 7 && !LegacyAlpha(a[6], out))
                    return false;
            }
            else
            {
                if (a.Count() < 3 || !HueArgument(a[0], hue) || !PercentLike(a[1], s) || !PercentLike(a[2], l) ||
                    !ParseColourAlpha(a, 3, out))
                    return false;
            }
            double rgb[3];
            // HslToSrgb is given the hue as a fraction of a turn and the other two as 0 to 1. For
            // hsl(120 100% 50%) that is 1/3, 1 and 0.5. Only saturation and lightness are clamped
            // here; a hue beyond one turn is passed on as it is.
            HslToSrgb(hue / 360, ClampRange(s, 0, 100) / 100, ClampRange(l, 0, 100) / 100, rgb);
            out.kind = ColourKind::Rgb;
            SetRgbComponents(out, rgb[0] * 255, rgb[1] * 255, rgb[2] * 255);
            return true;
        }

        // There is no comma form, so one comma is enough to fail. As with HSL the result is stored
        // as Rgb and a "none" channel is read as 0.
        bool ParseHwbFunction(const core::Array<ColourArgument>& a, ColourValue& out)
        {
            double hue, w, b;
            if (ColourHasComma(a) || a.Count() < 3 || !HueArgument(a[0], hue) || !PercentLike(a[1], w) ||
                !PercentLike(a[2], b) || !ParseColourAlpha(a, 3, out))
                return false;
            double rgb[3];
            // This call takes other units than HslToSrgb: the hue goes in as degrees, and
            // whiteness and blackness stay on the 0 to 100 scale, neither divided nor clamped
            // here.
            HwbToSrgb(hue, w, b, rgb);
            out.kind = ColourKind::Rgb;
            SetRgbComponents(out, rgb[0] * 255, rgb[1] * 255, rgb[2] * 255);
            return true;
        }

        // Serves lab(), lch(), oklab() and oklch(), which differ only in what 100% stands for and
        // in whether the third channel is a hue. The colour stays in its own space, "none" is
        // kept, and the lightness and the a, b or chroma values are not clamped here.
        bool ParseLabFunction(ColourKind kind, const core::Array<ColourArgument>& a, ColourValue& out)
        {
            if (ColourHasComma(a) || a.Count() < 3)
                return false;
            const bool ok = kind == ColourKind::Oklab || kind == ColourKind::Oklch;
            const bool polar = kind == ColourKind::Lch || kind == ColourKind::Oklch;
            // The references are the values that 100% maps to. Lightness runs to 1 in the ok
            // spaces and to 100 in the others, so 50% is 0.5 or 50. For the second channel, 40% is
            // 50 in lab(), 60 in lch() and 0.16 in the ok spaces.
            const double lref = ok ? 1 : 100;
            const double r2 = kind == ColourKind::Lab ? 125 : (kind == ColourKind::Lch ? 150 : 0.4);
            // Used only by the rectangular spaces, since the polar ones read the third channel as
            // a hue.
            const double r3 = kind == ColourKind::Lab ? 125 : 0.4;
            out.kind = kind;
            out.components.Clear();
            // Appends one component for each call, so the calls have to be made in channel order.
            // It returns false without appending for an argument that is not a number, a
            // percentage or "none".
            auto linear = [&](const ColourArgument& x, double reference) {
                if (x.kind == 0)
                    out.components.PushBack({x.value, false});
                else if (x.kind == 1)
                    out.components.PushBack({x.value * reference / 100, false});
                else if (x.kind == 3)
                    out.components.PushBack({0, true});
                else
                    return false;
                return true;
            };
            if (!linear(a[0], lref) || !linear(a[1], r2))
                return false;
            if (polar)
            {
                if (a[2].kind == 0 || a[2].kind == 2)
                {
                    // Brings the hue into one turn. fmod keeps the sign of its first operand,
                    // hence the extra step for negatives: 750 gives 30, while -30 stays -30 and
                    // then becomes 330.
                    double h = std::fmod(a[2].value, 360.0);
                    if (h < 0)
                        h += 360;
                    out.components.PushBack({h, false});
                }
                else if (a[2].kind == 3)
                    out.components.PushBack({0, true});
                else
                    return false;
            }
            else if (!linear(a[2], r3))
                return false;
            return ParseColourAlpha(a, 3, out);
        }

        // Parses color(): a space name, its components, then an optional alpha. Components are
        // stored as given, without clamping, so values outside 0 to 1 survive in wide and linear
        // spaces.
        bool ParseColorFunction(const core::Array<ColourArgument>& a, ColourValue& out)
        {
            if (ColourHasComma(a) || a.IsEmpty() || a[0].kind != 4)
                return false;
            const core::StringView space = a[0].text;
            bool custom = false;
            // A name beginning with two dashes is a custom colour space and is kept by name,
            // because nothing here knows its components. The length test makes a bare "--" fall
            // through to the table, where it is not found.
            if (space.Length() > 2 && space[0] == '-' && space[1] == '-')
            {
                custom = true;
                out.kind = ColourKind::Custom;
                out.name = space;
            }
            else
            {
                // The plain name "xyz" means the D65 variant, so it shares its kind with
                // "xyz-d65".
                static const struct
                {
                    const char* name;
                    ColourKind kind;
                } spaces[] = {{"srgb", ColourKind::Srgb},
                              {"srgb-linear", ColourKind::SrgbLinear},
                              {"display-p3", ColourKind::DisplayP3},
                              {"display-p3-linear", ColourKind::DisplayP3Linear},
                              {"a98-rgb", ColourKind::A98Rgb},
                              {"prophoto-rgb", ColourKind::ProphotoRgb},
                              {"rec2020", ColourKind::Rec2020},
                              {"xyz", ColourKind::XyzD65},
                              {"xyz-d50", ColourKind::XyzD50},
                              {"xyz-d65", ColourKind::XyzD65}};
                bool found = false;
                for (const auto& row : spaces)
                    if (EqualsIgnoringAsciiCase(space, row.name))
                    {
                        out.kind = row.kind;
                        found = true;
                        break;
                    }
                if (!found)
                    return false;
            }
            out.components.Clear();
            uint64_t i = 1;
            // Reads components up to the slash or the end of the list. i then stands exactly where
            // ParseColourAlpha expects the tail, however many components a custom space had. 100%
            // is stored as 1 in every space.
            for (; i < a.Count() && a[i].kind != 6; ++i)
            {
                if (a[i].kind == 0)
                    out.components.PushBack({a[i].value, false});
                else if (a[i].kind == 1)
                    out.components.PushBack({a[i].value / 100, false});
                else if (a[i].kind == 3)
                    out.components.PushBack({0, true});
                else
                    return false;
            }
            // The built-in spaces need exactly three components. A custom space may have a
            // different number, but not zero.
            if (custom ? out.components.IsEmpty() : out.components.Count() != 3)
                return false;
            return ParseColourAlpha(a, i, out);
        }

        // Four ink amounts, clamped to 0 to 1 and kept as DeviceCmyk. The comma form is the
        // stricter one: plain numbers only, and no alpha.
        bool ParseCmykFunction(const core::Array<ColourArgument>& a, ColourValue& out)
        {
            out.kind = ColourKind::DeviceCmyk;
            out.components.Clear();
            if (ColourHasComma(a))
            {
                // Four channels and three commas make seven arguments, with the channels at the
                // even positions. Because the count is exact, there is no room for an alpha here.
                if (a.Count() != 7)
                    return false;
                for (uint64_t i = 0; i < 7; ++i)
                {
                    if (i % 2 == 1)
                    {
                        if (a[i].kind != 5)
                            return false;
                        continue;
                    }
                    if (a[i].kind != 0)
                        return false;
                    out.components.PushBack({ClampUnit(a[i].value), false});
                }
                return true;
            }
            if (a.Count() < 4)
                return false;
            for (uint64_t i = 0; i < 4; ++i)
            {
                if (a[i].kind == 0)
                    out.components.PushBack({ClampUnit(a[i].value), false});
                else if (a[i].kind == 1)
                    out.components.PushBack({ClampUnit(a[i].value / 100), false});
                else if (a[i].kind == 3)
                    out.components.PushBack({0, true});
                else
                    return false;
            }
            return ParseColourAlpha(a, 4, out);
        }

        // ---- the colour calc evaluator ----

        struct ColourCalcResult
        {
            uint8_t kind = 0;  // 0 number, 1 percentage, 2 angle
            // A percentage keeps its written number, so 50% is 50 and not 0.5, and an angle is
            // held in degrees.
            double value = 0;
        };

        // Recursive descent over the children of one calc(): Sum calls Product, Product calls
        // Value, and Value starts a new evaluator for a nested group. That layering gives * and /
        // precedence over + and -. values is a reference, so the list must outlive the evaluator,
        // and i is the cursor that all the methods move forward.
        struct ColourCalc
        {
            const ComponentValueList& values;
            // Names that stand for numbers inside the expression, such as the channels of a
            // relative colour; null when there are none.
            const ChannelKeywords* keywords;
            uint32_t depth;
            uint64_t i = 0;

            void Skip()
            {
                while (i < values.Count() && values[i].IsWhitespace())
                    ++i;
            }

            // Adds and subtracts from left to right and succeeds only with the cursor at the end
            // of the list, so trailing rubbish fails. In "50% - 10% * 2" the right side arrives
            // from Product as 20%, giving 30%.
            bool Sum(ColourCalcResult& out)
            {
                if (!Product(out))
                    return false;
                for (;;)
                {
                    Skip();
                    if (i >= values.Count())
                        return true;
                    const ComponentValue& op = values[i];
                    const bool plus = op.IsPreserved(TokenKind::Delim) && op.token.IsDelim('+');
                    const bool minus = op.IsPreserved(TokenKind::Delim) && op.token.IsDelim('-');
                    // A sign written directly against a digit belongs to the number token, so "1
                    // +2" arrives as two numbers with no operator between them and is refused
                    // here.
                    if (!plus && !minus)
                        return false;
                    ++i;
                    ColourCalcResult right;
                    // Both sides must be the same kind of value: 10% + 5 has no meaning without a
                    // reference and fails.
                    if (!Product(right) || right.kind != out.kind)
                        return false;
                    out.value = plus ? out.value + right.value : out.value - right.value;
                }
            }

            // Multiplies and divides from left to right. On an operator it does not know it stops
            // successfully with the cursor still on it, which leaves Sum to decide whether that
            // token is allowed.
            bool Product(ColourCalcResult& out)
            {
                if (!Value(out))
                    return false;
                for (;;)
                {
                    Skip();
                    if (i >= values.Count())
                        return true;
                    const ComponentValue& op = values[i];
                    const bool times = op.IsPreserved(TokenKind::Delim) && op.token.IsDelim('*');
                    const bool divide = op.IsPreserved(TokenKind::Delim) && op.token.IsDelim('/');
                    if (!times && !divide)
                        return true;
                    ++i;
                    ColourCalcResult right;
                    if (!Value(right))
                        return false;
                    if (times)
                    {
                        // At most one factor may carry a unit, and the product takes that unit: 2
                        // * 30% is 60%, but 10% * 10% fails.
                        if (out.kind != 0 && right.kind != 0)
                            return false;
                        out.kind = out.kind != 0 ? out.kind : right.kind;
                        out.value *= right.value;
                    }
                    else
                    {
                        // The divisor has to be a plain number, so the left side keeps its unit.
                        // Dividing by zero is not refused: it yields an infinity or NaN, and NaN
                        // is turned into 0 once the whole expression is done.
                        if (right.kind != 0)
                            return false;
                        out.value /= right.value;
                    }
                }
            }

            // Reads one operand and moves past it. An empty expression fails here, and so does an
            // operator with nothing after it.
            bool Value(ColourCalcResult& out)
            {
                Skip();
                if (i >= values.Count())
                    return false;
                const ComponentValue& v = values[i];
                ++i;
                // Bare parentheses and a nested calc() both just group. Another function name
                // fails the whole expression.
                if (v.kind == ComponentValue::Kind::FunctionValue || v.IsBlock(TokenKind::OpenParen))
                {
                    if (v.kind == ComponentValue::Kind::FunctionValue && !EqualsIgnoringAsciiCase(v.token.value, "calc"))
                        return false;
                    return Nested(v.children, out);
                }
                if (v.kind != ComponentValue::Kind::PreservedToken)
                    return false;
                const Token& t = v.token;
                switch (t.kind)
                {
                case TokenKind::Number:
                    out = {0, t.number};
                    return true;
                case TokenKind::Percentage:
                    out = {1, t.number};
                    return true;
                case TokenKind::Dimension:
                {
                    const core::Optional<double> degrees = AngleToDegrees(t, false);
                    if (!degrees.HasValue())
                        return false;
                    out = {2, degrees.Value()};
                    return true;
                }
                case TokenKind::Ident:
                    // Channel names are tried before the constants, so a channel that shares its
                    // name with a constant wins. Unused slots in the table are null and are
                    // skipped.
                    if (keywords != nullptr)
                        for (int k = 0; k < 4; ++k)
                            if (keywords->names[k] != nullptr && t.MatchesIdent(keywords->names[k]))
                            {
                                out = {0, keywords->values[k]};
                                return true;
                            }
                    if (t.MatchesIdent("e"))
                        out = {0, 2.718281828459045};
                    else if (t.MatchesIdent("pi"))
                        out = {0, kColourPi};
                    else if (t.MatchesIdent("infinity"))
                        out = {0, 1e30};
                    else if (t.MatchesIdent("-infinity"))
                        out = {0, -1e30};
                    else
                        return false;
                    return true;
                default:
                    return false;
                }
            }

            // Evaluates a group with its own cursor; the outer cursor has already moved past the
            // group as a whole. The depth check comes before the recursion and keeps deeply nested
            // parentheses from exhausting the stack.
            bool Nested(const ComponentValueList& children, ColourCalcResult& out)
            {
                if (depth + 1 > kMaxNestingDepth)
                    return false;
                ColourCalc inner{children, keywords, depth + 1};
                if (!inner.Sum(out))
                    return false;
                inner.Skip();
                return inner.i == children.Count();
            }
        };

        core::Optional<ColourValue> ParseColourValueAt(const ComponentValue& value, const uint32_t* currentColour,
                                                       uint32_t depth);

        // Tells colours apart by their first token. Functions built from other colours are taken
        // first, because their arguments are colours rather than channels and would not fit the
        // flat argument list. Gives no colour when the value is not a valid one or is nested too
        // deeply.
        core::Optional<ColourValue> ParseColourValueAt(const ComponentValue& value, const uint32_t* currentColour,
                                                       uint32_t depth)
        {
            if (depth > kMaxNestingDepth)
                return {};
            if (value.kind == ComponentValue::Kind::FunctionValue)
            {
                if (EqualsIgnoringAsciiCase(value.token.value, "light-dark"))
                    return ParseLightDark(value, currentColour, depth);
                if (EqualsIgnoringAsciiCase(value.token.value, "color-mix"))
                    return ParseColorMix(value, currentColour, depth);
                if (EqualsIgnoringAsciiCase(value.token.value, "contrast-color"))
                    return ParseContrastColour(value, currentColour, depth);
                // Only the first child that is not blank decides whether this is a relative
                // colour, so "from" in a later place is just another identifier for the ordinary
                // parser to judge.
                for (const ComponentValue& child : value.children)
                {
                    if (child.IsWhitespace())
                        continue;
                    if (child.IsPreserved(TokenKind::Ident) && child.token.MatchesIdent("from"))
                        return ParseRelativeColour(value, value.token.value, currentColour, depth);
                    break;
                }
                const core::Array<ColourArgument> arguments = ParseColourComponents(value, nullptr, 0);
                ColourValue result;
                if (!ParseColourFunction(value.token.value, arguments, result))
                    return {};
                return result;
            }
            if (value.IsPreserved(TokenKind::Hash))
            {
                const core::String& text = value.token.value;
                uint32_t digits[8];
                const uint64_t n = text.Length();
                // Three or four digits are the short form and six or eight the long one; the
                // fourth digit or pair is the alpha. Checking the length first also keeps the
                // digits array from overflowing.
                if (n != 3 && n != 4 && n != 6 && n != 8)
                    return {};
                for (uint64_t i = 0; i < n; ++i)
                {
                    const char c = text[i];
                    if (c >= '0' && c <= '9')
                        digits[i] = static_cast<uint32_t>(c - '0');
                    else if (c >= 'a' && c <= 'f')
                        digits[i] = static_cast<uint32_t>(c - 'a' + 10);
                    else if (c >= 'A' && c <= 'F')
                        digits[i] = static_cast<uint32_t>(c - 'A' + 10);
                    else
                        return {};
                }
                // Alpha starts at 255, so the three-digit and six-digit forms come out opaque.
                uint32_t bytes[4] = {0, 0, 0, 255};
                if (n <= 4)
                    for (uint64_t i = 0; i < n; ++i)
                        bytes[i] = 17 * digits[i];
                else
                    for (uint64_t i = 0; i < n / 2; ++i)
                        bytes[i] = digits[2 * i] * 16 + digits[2 * i + 1];
                ColourValue result;
                SetRgbComponents(result, bytes[0], bytes[1], bytes[2]);
                result.alpha = bytes[3] / 255.0;
                return result;
            }
            if (value.IsPreserved(TokenKind::Ident))
            {
                ColourValue result;
                if (value.token.MatchesIdent("currentcolor"))
                {
                    // Without a current colour the keyword cannot be resolved yet, and the kind
                    // records that for the caller. With one, the result is an ordinary colour and
                    // no longer shows where it came from.
                    if (currentColour == nullptr)
                    {
                        result.kind = ColourKind::CurrentColour;
                        return result;
                    }
                    return ColourValue::FromRGBA8(*currentColour);
                }
                if (LookupColourKeyword(value.token.value, result))
                    return result;
            }
            return {};
        }

        // Replaces light-dark() by its light branch, however deep.
        const ColourValue& LightBranch(const ColourValue& colour) noexcept
        {
            const ColourValue* c = &colour;
            // A light-dark() may have another as its light branch, hence the loop. The result
            // refers into the colour passed in, so it is valid only as long as that colour is.
            while (c->kind == ColourKind::LightDark && !c->branches.IsEmpty())
                c = &c->branches[0];
            return *c;
        }
    }

    // Looks through "transparent", then the named colours, then the system colours, ignoring case.
    // out is written only when a name is found.
    bool LookupColourKeyword(core::StringView name, ColourValue& out)
    {
        if (EqualsIgnoringAsciiCase(name, "transparent"))
        {
            SetRgbComponents(out, 0, 0, 0);
            out.kind = ColourKind::Rgb;
            out.alpha = 0;
            return true;
        }
        // An unsized pointer loses the length of its table, so the count is picked again by
        // comparing addresses.
        for (const NamedColourRow* table : {kNamedColours, kSystemColours})
        {
            const uint64_t count = table == kNamedColours ? 148 : 42;
            for (uint64_t i = 0; i < count; ++i)
            {
                if (EqualsIgnoringAsciiCase(name, table[i].name))
                {
                    const uint32_t rgb = table[i].rgb;
                    out.kind = ColourKind::Rgb;
                    SetRgbComponents(out, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
                    out.alpha = 1;
                    return true;
                }
            }
        }
        return false;
    }

    // Evaluates the children of a calc() for callers that hold no ColourArgument list. kind uses
    // the numbers of ColourCalcResult. Both outputs are written only on success, so a failed call
    // leaves the caller's values untouched.
    bool EvaluateColourCalc(const ComponentValueList& children, const ChannelKeywords* keywords, uint8_t& kind,
                            double& value)
    {
        ColourCalc calc{children, keywords, 1};
        ColourCalcResult result;
        if (!calc.Sum(result))
            return false;
        calc.Skip();
        if (calc.i != children.Count())
            return false;
        kind = result.kind;
        // 0 / 0 gives NaN, which compares false with every bound and would slip through the
        // clamps.
        value = std::isnan(result.value) ? 0 : result.value;
        return true;
    }

    // Converts deg, grad, rad and turn: 100grad is 90 and 0.5turn is 180. An unknown unit gives no
    // value. A bare number is accepted only if the caller allows it, and then only a literal 0,
    // not one that came out of a calculation.
    core::Optional<double> AngleToDegrees(const Token& token, bool allowUnitlessZero)
    {
        if (token.kind == TokenKind::Number)
        {
            if (allowUnitlessZero && token.number == 0 && !token.isComputed)
                return 0.0;
            return {};
        }
        if (token.kind != TokenKind::Dimension)
            return {};
        if (EqualsIgnoringAsciiCase(token.value, "deg"))
            return token.number;
        if (EqualsIgnoringAsciiCase(token.value, "grad"))
            return token.number * 360 / 400;
        if (EqualsIgnoringAsciiCase(token.value, "rad"))
            return token.number * 180 / kColourPi;
        if (EqualsIgnoringAsciiCase(token.value, "turn"))
            return token.number * 360;
        return {};
    }

    // Classifies one token for the function parsers, which test these numbers: 0 number, 1
    // percentage, 2 angle in degrees, 3 "none", 4 other identifier, 5 comma, 6 slash. A percentage
    // keeps its written number. Tokens outside that set come back with the default kind, so they
    // still take up a position in the list.
    ColourArgument ColourArgumentFromToken(const Token& token, const ChannelKeywords* keywords)
    {
        ColourArgument a;
        switch (token.kind)
        {
        case TokenKind::Ident:
            // Channel names become plain numbers here, so the function parsers need not know
            // whether the colour was a relative one.
            if (keywords != nullptr)
                for (int k = 0; k < 4; ++k)
                    if (keywords->names[k] != nullptr && token.MatchesIdent(keywords->names[k]))
                    {
                        a.kind = 0;
                        a.value = keywords->values[k];
                        return a;
                    }
            if (token.MatchesIdent("none"))
                a.kind = 3;
            else
            {
                a.kind = 4;
                a.text = token.value;
            }
            return a;
        case TokenKind::Number:
            a.kind = 0;
            a.value = token.number;
            return a;
        case TokenKind::Percentage:
            a.kind = 1;
            a.value = token.number;
            return a;
        case TokenKind::Dimension:
        {
            const core::Optional<double> degrees = AngleToDegrees(token, false);
            // A dimension that is not an angle, such as 10px, leaves the argument at its default
            // kind.
            if (degrees.HasValue())
            {
                a.kind = 2;
                a.value = degrees.Value();
            }
            return a;
        }
        case TokenKind::Comma:
            a.kind = 5;
            return a;
        default:
            if (token.IsDelim('/'))
                a.kind = 6;
            return a;
        }
    }

    // Makes exactly one argument for each non-blank child after the skipped ones, even when the
    // child is unusable. Dropping a bad child would shift the later ones into its place and could
    // let a broken function pass the count checks.
    core::Array<ColourArgument> ParseColourComponents(const ComponentValue& function, const ChannelKeywords* keywords,
                                                      uint64_t skip)
    {
        core::Array<ColourArgument> arguments;
        uint64_t seen = 0;
        for (const ComponentValue& child : function.children)
        {
            if (child.IsWhitespace())
                continue;
            // skip counts non-blank children, so a skip of 2 passes over "from" and the colour
            // after it, whatever the spacing.
            if (seen++ < skip)
                continue;
            if (child.kind == ComponentValue::Kind::FunctionValue && EqualsIgnoringAsciiCase(child.token.value, "calc"))
            {
                ColourCalc calc{child.children, keywords, 1};
                ColourCalcResult result;
                ColourArgument a;
                // A calc() that fails, or that does not use up all its children, still adds an
                // argument, but one with the default kind.
                if (calc.Sum(result))
                {
                    calc.Skip();
                    if (calc.i == child.children.Count())
                    {
                        a.kind = result.kind == 0 ? 0 : (result.kind == 1 ? 1 : 2);
                        // NaN (0 / 0) would survive clamping and reach packing and text: it counts as 0.
                        a.value = std::isnan(result.value) ? 0 : result.value;
                    }
                }
                arguments.PushBack(a);
                continue;
            }
            // Blocks and functions other than calc() are not evaluated; they only hold their
            // position.
            if (child.kind != ComponentValue::Kind::PreservedToken)
            {
                arguments.PushBack(ColourArgument());
                continue;
            }
            arguments.PushBack(ColourArgumentFromToken(child.token, keywords));
        }
        return arguments;
    }

    // Chooses the parser by name, with rgba and hsla as plain synonyms. out may be partly filled
    // when this returns false, so the callers here drop it. The functions that contain other
    // colours are not in this list and are handled by ParseColourValueAt.
    bool ParseColourFunction(core::StringView name, const core::Array<ColourArgument>& arguments, ColourValue& out)
    {
        if (EqualsIgnoringAsciiCase(name, "rgb") || EqualsIgnoringAsciiCase(name, "rgba"))
            return ParseRgbFunction(arguments, out);
        if (EqualsIgnoringAsciiCase(name, "hsl") || EqualsIgnoringAsciiCase(name, "hsla"))
            return ParseHslFunction(arguments, out);
        if (EqualsIgnoringAsciiCase(name, "hwb"))
            return ParseHwbFunction(arguments, out);
        if (EqualsIgnoringAsciiCase(name, "lab"))
            return ParseLabFunction(ColourKind::Lab, arguments, out);
        if (EqualsIgnoringAsciiCase(name, "lch"))
            return ParseLabFunction(ColourKind::Lch, arguments, out);
        if (EqualsIgnoringAsciiCase(name, "oklab"))
            return ParseLabFunction(ColourKind::Oklab, arguments, out);
        if (EqualsIgnoringAsciiCase(name, "oklch"))
            return ParseLabFunction(ColourKind::Oklch, arguments, out);
        if (EqualsIgnoringAsciiCase(name, "color"))
            return ParseColorFunction(arguments, out);
        if (EqualsIgnoringAsciiCase(name, "device-cmyk"))
            return ParseCmykFunction(arguments, out);
        return false;
    }

    core::Optional<ColourValue> ParseColourValue(const ComponentValue& value, const uint32_t* currentColour)
    {
        return ParseColourValueAt(value, currentColour, 0);
    }

    // Taking the depth from the caller instead of starting at 0 lets the kMaxNestingDepth check
    // count across colours nested in one another.
    core::Optional<ColourValue> ParseColourValueAtDepth(const ComponentValue& value, const uint32_t* currentColour,
                                                        uint32_t depth)
    {
        return ParseColourValueAt(value, currentColour, depth);
    }

    // Parses the tokens from first up to but not including end, and the range must be exactly one
    // colour. There is no current colour here, so currentcolor comes back unresolved. An end
    // beyond the list is cut back, and an empty range gives no colour.
    core::Optional<ColourValue> ParseColourRange(const TokenVector& tokens, uint64_t first, uint64_t end)
    {
        if (end > tokens.Count())
            end = tokens.Count();
        if (first >= end)
            return {};
        const Token& head = tokens[first];
        // The short route needs a closing parenthesis as the last token. A function left open at
        // the end of the input goes through the general route below.
        if (head.kind == TokenKind::Function && end - first > 1 && tokens[end - 1].kind == TokenKind::CloseParen)
        {
            static const char* const fast[] = {"rgb", "rgba", "hsl",   "hsla",  "hwb",        "lab",
                                               "lch", "oklab", "oklch", "color", "device-cmyk"};
            bool known = false;
            for (const char* name : fast)
                known = known || EqualsIgnoringAsciiCase(head.value, name);
            if (known)
            {
                core::Array<ColourArgument> arguments;
                bool general = false;
                // Builds the argument list straight from the tokens, saving the component value
                // tree. The bound i + 1 < end leaves out the closing parenthesis.
                for (uint64_t i = first + 1; i + 1 < end && !general; ++i)
                {
                    const Token& t = tokens[i];
                    if (t.kind == TokenKind::Whitespace)
                        continue;
                    // Nested functions or brackets, and a leading "from", need the tree, so the
                    // list built so far is dropped and the general route starts again from the
                    // tokens.
                    if (t.kind == TokenKind::Function || t.kind == TokenKind::OpenBracket ||
                        t.kind == TokenKind::CloseBracket || t.kind == TokenKind::OpenParen ||
                        t.kind == TokenKind::CloseParen || t.kind == TokenKind::OpenBrace ||
                        t.kind == TokenKind::CloseBrace || (arguments.IsEmpty() && t.MatchesIdent("from")))
                    {
                        general = true;
                        break;
                    }
                    arguments.PushBack(ColourArgumentFromToken(t, nullptr));
                }
                if (!general)
                {
                    ColourValue result;
                    // A flat function that fails here is final: the general route would produce
                    // the same arguments and fail as well.
                    if (!ParseColourFunction(head.value, arguments, result))
                        return {};
                    return result;
                }
            }
        }
        if (head.kind == TokenKind::Function)
        {
            const ComponentValueList values = ComponentValuesFromTokens(tokens, first, end);
            // More than one value means that something follows the function's closing parenthesis
            // inside the range.
            if (values.Count() != 1)
                return {};
            return ParseColourValue(values[0], nullptr);
        }
        // The tokens are const, while ComponentValue is built from a token it may move from, so it
        // gets a copy.
        Token copy = head;
        const ComponentValue single(static_cast<Token&&>(copy));
        return ParseColourValue(single, nullptr);
    }

    // Parses a whole string to a packed colour. A current colour is supplied, so the keyword
    // currentcolor resolves at once, and light-dark() is settled by its light branch.
    core::Optional<uint32_t> ParseColour(core::StringView text, uint32_t currentColour)
    {
        const ParsedComponentValue parsed = ParseComponentValue(text);
        if (parsed.status != 0)
            return {};
        const core::Optional<ColourValue> colour = ParseColourValue(parsed.value, &currentColour);
        if (!colour.HasValue())
            return {};
        return LightBranch(colour.Value()).ToRGBA8();
    }

    // Reads one colour at position and moves position past it, but only on success, so a caller
    // can try something else at the same place. A true result has two forms: a packed rgba, or
    // text in deferred for a colour that still depends on currentcolor. Each form leaves the other
    // output untouched, so deferred has to be passed in empty for the caller to tell them apart.
    bool ParseColourTokens(const TokenVector& tokens, uint64_t& position, uint32_t& rgba, core::String& deferred,
                           ColourValue* value)
    {
        if (position >= tokens.Count())
            return false;
        const Token& head = tokens[position];
        uint64_t end;
        if (head.kind == TokenKind::Ident || head.kind == TokenKind::Hash)
            end = position + 1;
        else if (head.kind == TokenKind::Function)
        {
            // The function token already contains its opening parenthesis, so the level starts at
            // 1. For rgb(calc(1) 2 3) it goes to 2 at calc, back to 1, and reaches 0 at the last
            // parenthesis. If it never does, end stays at the end of the list and the colour takes
            // all remaining tokens.
            uint64_t level = 1;
            end = tokens.Count();
            for (uint64_t i = position + 1; i < tokens.Count(); ++i)
            {
                const TokenKind k = tokens[i].kind;
                if (k == TokenKind::Function || k == TokenKind::OpenParen)
                    ++level;
                else if (k == TokenKind::CloseParen && --level == 0)
                {
                    end = i + 1;
                    break;
                }
            }
        }
        else
            return false;
        const core::Optional<ColourValue> parsed = ParseColourRange(tokens, position, end);
        if (!parsed.HasValue())
            return false;
        // This refers into parsed, which must stay alive until the colour has been packed and
        // copied.
        const ColourValue& colour = LightBranch(parsed.Value());
        if (colour.kind == ColourKind::CurrentColour || colour.kind == ColourKind::Deferred)
        {
            deferred.Clear();
            // Writes out the whole colour, not just the light branch: a light-dark() whose light
            // side is currentcolor keeps its dark side in the text.
            for (uint64_t i = position; i < end; ++i)
            {
                const TokenKind k = tokens[i].kind;
                if (i > position)
                {
                    const TokenKind previous = tokens[i - 1].kind;
                    // Neighbouring tokens need a space, or "in" and "srgb" would run together as
                    // one identifier. None is added before a comma or a closing bracket, or after
                    // an opening one, where tokens cannot merge.
                    if (k != TokenKind::Comma && k != TokenKind::CloseBracket && k != TokenKind::CloseParen &&
                        previous != TokenKind::Function && previous != TokenKind::OpenBracket &&
                        previous != TokenKind::OpenParen)
                        deferred.AppendView(" ");
                }
                SerializeToken(deferred, tokens[i]);
            }
            position = end;
            return true;
        }
        const core::Optional<uint32_t> packed = colour.ToRGBA8();
        // Some colours have no packed form; that counts as failure, and position has not moved
        // yet.
        if (!packed.HasValue())
            return false;
        rgba = packed.Value();
        if (value != nullptr)
            *value = colour;
        position = end;
        return true;
    }

    // Maps a colour space name to a number from 1 to 15; 0 is never produced. code is left alone
    // when the name is unknown.
    bool ParseColourSpaceName(core::StringView name, uint8_t& code)
    {
        static const char* const names[] = {"srgb",    "srgb-linear", "display-p3", "display-p3-linear",
                                            "a98-rgb", "prophoto-rgb", "rec2020",   "xyz-d50"};
        for (uint8_t i = 0; i < 8; ++i)
            if (EqualsIgnoringAsciiCase(name, names[i]))
            {
                // The code is the position in names plus one, so "rec2020" at index 6 gives 7.
                // Reordering or inserting names would change the numbers that callers receive.
                code = static_cast<uint8_t>(i + 1);
                return true;
            }
        static const char* const rest[] = {"xyz", "xyz-d65", "lab", "lch", "oklab", "oklch", "hsl", "hwb"};
        // Runs parallel to rest and must keep its order. It is written out because "xyz" and
        // "xyz-d65" share code 9, so the codes do not follow from the index: "oklch" at index 5 is
        // 13.
        static const uint8_t codes[] = {9, 9, 10, 11, 12, 13, 14, 15};
        for (uint8_t i = 0; i < 8; ++i)
            if (EqualsIgnoringAsciiCase(name, rest[i]))
            {
                code = codes[i];
                return true;
            }
        return false;
    }

    // The code is the position in the list, from 0 for "shorter" to 3 for "decreasing", so the
    // order of the names is part of the result.
    bool ParseHueInterpolationMethod(core::StringView name, uint8_t& code)
    {
        static const char* const names[] = {"shorter", "longer", "increasing", "decreasing"};
        for (uint8_t i = 0; i < 4; ++i)
            if (EqualsIgnoringAsciiCase(name, names[i]))
            {
                code = i;
                return true;
            }
        return false;
    }
}
