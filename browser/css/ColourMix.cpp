/*
 * Parses CSS colour functions that are built out of other colours, and does the arithmetic for
 * mixing two colours. The function parsers hand nested colours to ParseColourValueAtDepth with
 * depth + 1 and return an empty Optional when the syntax or a conversion fails. Apart from
 * ParseLightDark, they follow the light branch of a light/dark pair and give back a bare Deferred
 * value when an input depends on the current colour. Mixing has two stages: PrepareInterpolation
 * converts and aligns both ends, then InterpolatePremultiplied blends them. MixColours runs both,
 * while MixToRGBA8 runs only the second and so needs ends that were prepared first.
 */
#include "browser/css/ColourMix.h"

#include "browser/css/CssText.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        bool IsPolarSpace(ColourKind k) noexcept
        {
            return k == ColourKind::Lch || k == ColourKind::Oklch || k == ColourKind::Hsl || k == ColourKind::Hwb;
        }

        // Gives the position of the hue among the three components. The 0 is also returned for
        // spaces without a hue, so callers test IsPolarSpace first.
        int HueIndex(ColourKind k) noexcept { return k == ColourKind::Lch || k == ColourKind::Oklch ? 2 : 0; }

        double MixWrapHue(double h) noexcept
        {
            // fmod keeps the sign of its first argument, so -30 stays -30 here and needs the extra
            // turn below to become 330.
            double r = std::fmod(h, 360.0);
            if (r < 0)
                r += 360;
            return r;
        }

        // Deferred counts too, so a function nested inside another passes its dependence on the
        // current colour outwards.
        bool NeedsCurrentColour(const ColourValue& c) noexcept
        {
            return c.kind == ColourKind::CurrentColour || c.kind == ColourKind::Deferred;
        }

        // Follows the first branch through nested pairs until it meets another kind. The result
        // refers into the argument, so it must not outlive it.
        const ColourValue& LightBranchOf(const ColourValue& colour) noexcept
        {
            const ColourValue* c = &colour;
            while (c->kind == ColourKind::LightDark && !c->branches.IsEmpty())
                c = &c->branches[0];
            return *c;
        }

        // Carries nothing but the kind: the operands are dropped, so whoever resolves the colour
        // later has to parse the function again.
        ColourValue DeferredColour()
        {
            ColourValue c;
            c.kind = ColourKind::Deferred;
            return c;
        }
    }

    // Groups the direct children by comma, leaving out whitespace. Commas inside nested functions
    // don't split, because they belong to those children. Empty groups are kept: no children gives
    // one empty group, and "a,,b" gives three with an empty middle, which lets callers reject
    // stray commas by counting. The pointers refer into function.children, so the function must
    // outlive the result.
    core::Array<core::Array<const ComponentValue*>> SplitAtCommas(const ComponentValue& function)
    {
        core::Array<core::Array<const ComponentValue*>> groups;
        groups.PushBack(core::Array<const ComponentValue*>());
        for (const ComponentValue& child : function.children)
        {
            if (child.IsWhitespace())
                continue;
            if (child.IsPreserved(TokenKind::Comma))
            {
                groups.PushBack(core::Array<const ComponentValue*>());
                continue;
            }
            groups[groups.Count() - 1].PushBack(&child);
        }
        return groups;
    }

    core::Optional<ColourKind> ParseInterpolationSpace(core::StringView name) noexcept
    {
        // Two names may share a kind: "xyz" is an alias of "xyz-d65". Names are matched without
        // regard to ASCII case.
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
                      {"lab", ColourKind::Lab},
                      {"oklab", ColourKind::Oklab},
                      {"xyz", ColourKind::XyzD65},
                      {"xyz-d50", ColourKind::XyzD50},
                      {"xyz-d65", ColourKind::XyzD65},
                      {"hsl", ColourKind::Hsl},
                      {"hwb", ColourKind::Hwb},
                      {"lch", ColourKind::Lch},
                      {"oklch", ColourKind::Oklch}};
        for (const auto& row : spaces)
            if (EqualsIgnoringAsciiCase(name, row.name))
                return row.kind;
        return {};
    }

    core::Optional<uint8_t> ParseHueMethod(core::StringView name) noexcept
    {
        uint8_t code;
        if (ParseHueInterpolationMethod(name, code))
            return code;
        return {};
    }

    // Keeps both branches unresolved, light first, as LightBranchOf expects. Only a wrong number
    // of comma groups fails the whole function.
    core::Optional<ColourValue> ParseLightDark(const ComponentValue& function, const uint32_t* currentColour,
                                               uint32_t depth)
    {
        const auto groups = SplitAtCommas(function);
        if (groups.Count() != 2)
            return {};
        ColourValue result;
        result.kind = ColourKind::LightDark;
        for (const auto& group : groups)
        {
            core::Optional<ColourValue> branch;
            if (group.Count() == 1)
                branch = ParseColourValueAtDepth(*group[0], currentColour, depth + 1);
            if (branch.HasValue())
                result.branches.PushBack(static_cast<ColourValue&&>(branch.Value()));
            else
            {
                // A branch that doesn't parse still takes up its slot, so that index 0 stays light
                // and index 1 stays dark. With a bad second argument the result is the first
                // colour followed by an Invalid entry.
                ColourValue placeholder;
                placeholder.kind = ColourKind::Invalid;
                placeholder.alpha = 0;
                result.branches.PushBack(static_cast<ColourValue&&>(placeholder));
            }
        }
        return result;
    }

    // Makes two colours ready for straight-line blending in the given space. On success, the first
    // three slots of each end hold components and slot 3 holds alpha; on failure out is left
    // untouched.
    bool PrepareInterpolation(const ColourValue& a, const ColourValue& b, ColourKind space, uint8_t hueMethod,
                              InterpolationPair& out)
    {
        const ColourValue x = ConvertColour(a, space);
        const ColourValue y = ConvertColour(b, space);
        if (x.kind == ColourKind::Invalid || y.kind == ColourKind::Invalid || x.components.Count() < 3 ||
            y.components.Count() < 3)
            return false;
        for (uint64_t i = 0; i < 3; ++i)
        {
            // A component that is none on one side takes the other side's value, so it stays
            // constant over the blend. If both are none, both ends become 0 and noneInBoth records
            // it, so MixColours can restore the none.
            const bool xn = x.components[i].none, yn = y.components[i].none;
            out.noneInBoth[i] = xn && yn;
            out.first[i] = xn ? (yn ? 0 : y.components[i].value) : x.components[i].value;
            out.second[i] = yn ? (xn ? 0 : x.components[i].value) : y.components[i].value;
        }
        out.noneInBoth[3] = x.alphaNone && y.alphaNone;
        // Alpha follows the same rule, except that none on both sides counts as opaque, since 0
        // would wipe out the colours on premultiplying. The results are then clamped to 0..1.
        double ax = x.alphaNone ? (y.alphaNone ? 1 : y.alpha) : x.alpha;
        double ay = y.alphaNone ? (x.alphaNone ? 1 : x.alpha) : y.alpha;
        out.first[3] = ax < 0 ? 0 : (ax > 1 ? 1 : ax);
        out.second[3] = ay < 0 ? 0 : (ay > 1 ? 1 : ay);
        if (IsPolarSpace(space))
        {
            const int h = HueIndex(space);
            if (!out.noneInBoth[h])
            {
                // Both hues are brought into one turn first, because the cases below compare their
                // difference with half a turn and correct it by a single 360 at most.
                double h1 = MixWrapHue(out.first[h]);
                double h2 = MixWrapHue(out.second[h]);
                const double d = h2 - h1;
                switch (hueMethod)
                {
                // Takes the shorter arc. From 350 to 10, d is -340, so the second hue becomes 370
                // and the blend covers 20 degrees through 0. A difference of exactly 180 is left
                // as it is.
                case 0:
                    if (d > 180)
                        h1 += 360;
                    else if (d < -180)
                        h2 += 360;
                    break;
                // Takes the longer arc. From 10 to 50, d is 40, so the first hue becomes 370 and
                // the blend runs down 320 degrees. Equal hues give a full turn.
                case 1:
                    if (d > 0 && d < 180)
                        h1 += 360;
                    else if (d > -180 && d <= 0)
                        h2 += 360;
                    break;
                // Hue may only rise: from 300 to 40 the second end becomes 400.
                case 2:
                    if (h2 < h1)
                        h2 += 360;
                    break;
                // Hue may only fall: from 40 to 300 the first end becomes 400. Any code other than
                // 0, 1 or 2 lands here.
                default:
                    if (h1 < h2)
                        h1 += 360;
                    break;
                }
                // These may now be 360 or more. They must not be wrapped again before blending, or
                // the chosen direction would be lost.
                out.first[h] = h1;
                out.second[h] = h2;
            }
        }
        return true;
    }

    // Blends two prepared ends, where t is the share of the second. Components are weighted by
    // their alpha and divided by the blended alpha afterwards, so a transparent end doesn't tint
    // the result. For a red channel of 1 at alpha 1 and 0 at alpha 0, t = 0.5 gives 0.5 / 0.5 = 1
    // at alpha 0.5.
    void InterpolatePremultiplied(const double first[4], const double second[4], double t, ColourKind space,
                                  double out[4]) noexcept
    {
        const double alpha = first[3] + (second[3] - first[3]) * t;
        out[3] = alpha;
        const int hue = IsPolarSpace(space) ? HueIndex(space) : -1;
        for (int i = 0; i < 3; ++i)
        {
            // Hue is an angle, not an amount, so it isn't weighted by alpha. Wrapping undoes the
            // extra turn added during preparation.
            if (i == hue)
            {
                out[i] = MixWrapHue(first[i] + (second[i] - first[i]) * t);
                continue;
            }
            const double p1 = first[i] * first[3];
            const double p2 = second[i] * second[3];
            const double v = p1 + (p2 - p1) * t;
            // With zero alpha the weighted value is kept as it is, which avoids dividing by zero.
            out[i] = alpha != 0 ? v / alpha : v;
        }
    }

    // Reports failure through the Invalid kind rather than an Optional, so callers must check kind
    // before using the result.
    ColourValue MixColours(const ColourValue& a, const ColourValue& b, double t, ColourKind space, uint8_t hueMethod)
    {
        InterpolationPair pair;
        ColourValue result;
        if (!PrepareInterpolation(a, b, space, hueMethod, pair))
        {
            result.kind = ColourKind::Invalid;
            return result;
        }
        double mixed[4];
        InterpolatePremultiplied(pair.first, pair.second, t, space, mixed);
        result.kind = space;
        for (int i = 0; i < 3; ++i)
            result.components.PushBack({pair.noneInBoth[i] ? 0 : mixed[i], pair.noneInBoth[i]});
        result.alpha = mixed[3];
        result.alphaNone = pair.noneInBoth[3];
        return result;
    }

    // Takes ends already in the target space, so one preparation can serve many values of t.
    // Returns 0 when the space can't be turned into sRGB.
    uint32_t MixToRGBA8(const double first[4], const double second[4], double t, ColourKind space) noexcept
    {
        double mixed[4];
        InterpolatePremultiplied(first, second, t, space, mixed);
        double rgb[3];
        if (!ColourToSrgb(space, mixed, rgb))
            return 0;
        return PackRGBA8(rgb, mixed[3]);
    }

    core::Optional<ColourValue> ParseColorMix(const ComponentValue& function, const uint32_t* currentColour,
                                              uint32_t depth)
    {
        const auto groups = SplitAtCommas(function);
        if (groups.Count() != 2 && groups.Count() != 3)
            return {};
        // Used when the interpolation clause is left out, together with hue method 0, the shorter
        // arc.
        ColourKind space = ColourKind::Oklab;
        uint8_t hueMethod = 0;
        uint64_t first = 0;
        if (groups.Count() == 3)
        {
            const auto& method = groups[0];
            // The clause is either "in <space>" or "in <space> <method> hue", hence two or four
            // values. The longer form is accepted only for spaces that have a hue.
            if (method.Count() != 2 && method.Count() != 4)
                return {};
            if (!method[0]->IsPreserved(TokenKind::Ident) || !method[0]->token.MatchesIdent("in") ||
                !method[1]->IsPreserved(TokenKind::Ident))
                return {};
            const core::Optional<ColourKind> named = ParseInterpolationSpace(method[1]->token.value);
            if (!named.HasValue())
                return {};
            space = named.Value();
            if (method.Count() == 4)
            {
                if (!IsPolarSpace(space) || !method[2]->IsPreserved(TokenKind::Ident) ||
                    !method[3]->IsPreserved(TokenKind::Ident) || !method[3]->token.MatchesIdent("hue"))
                    return {};
                const core::Optional<uint8_t> hue = ParseHueMethod(method[2]->token.value);
                if (!hue.HasValue())
                    return {};
                hueMethod = hue.Value();
            }
            first = 1;
        }
        ColourValue colours[2];
        double percents[2] = {0, 0};
        bool hasPercent[2] = {false, false};
        for (uint64_t g = 0; g < 2; ++g)
        {
            const auto& group = groups[first + g];
            if (group.IsEmpty() || group.Count() > 2)
                return {};
            bool hasColour = false;
            for (const ComponentValue* child : group)
            {
                // The percentage may stand before or after the colour. Once one has been read, a
                // further value goes to the colour parser instead of replacing it.
                if (!hasPercent[g])
                {
                    if (child->IsPreserved(TokenKind::Percentage))
                    {
                        percents[g] = child->token.number;
                        hasPercent[g] = true;
                        continue;
                    }
                    uint8_t kind;
                    double value;
                    // A calc() counts as the percentage only if it evaluates to kind 1. Otherwise
                    // it falls through and is tried as a colour.
                    if (child->kind == ComponentValue::Kind::FunctionValue &&
                        EqualsIgnoringAsciiCase(child->token.value, "calc") &&
                        EvaluateColourCalc(child->children, nullptr, kind, value) && kind == 1)
                    {
                        percents[g] = value;
                        hasPercent[g] = true;
                        continue;
                    }
                }
                if (hasColour)
                    return {};
                core::Optional<ColourValue> colour = ParseColourValueAtDepth(*child, currentColour, depth + 1);
                if (!colour.HasValue())
                    return {};
                // Copied, because the parsed value ends with this loop pass.
                colours[g] = LightBranchOf(colour.Value());
                hasColour = true;
            }
            if (!hasColour)
                return {};
            if (hasPercent[g] && (percents[g] < 0 || percents[g] > 100))
                return {};
        }
        double p1 = percents[0], p2 = percents[1];
        // A missing percentage is what the other leaves of 100, so 25% alone pairs with 75%. With
        // neither given, both are 50.
        if (!hasPercent[0] && !hasPercent[1])
            p1 = p2 = 50;
        else if (!hasPercent[1])
            p2 = 100 - p1;
        else if (!hasPercent[0])
            p1 = 100 - p2;
        const double sum = p1 + p2;
        // Rejects 0% with 0%, which would divide by zero below. Written as a negation so that a
        // NaN sum is rejected as well.
        if (!(sum > 0))
            return {};
        // Comes after all the syntax checks, so a malformed function fails at once instead of
        // being deferred.
        if (NeedsCurrentColour(colours[0]) || NeedsCurrentColour(colours[1]))
            return DeferredColour();
        ColourValue mixed = MixColours(colours[0], colours[1], p2 / sum, space, hueMethod);
        if (mixed.kind == ColourKind::Invalid)
            return {};
        // Percentages adding up to less than 100 also fade the result. 30% and 20% mix at t = 20 /
        // 50 = 0.4, and alpha is then halved. Sums above 100 are only normalised: 80% and 80% mix
        // evenly with alpha unchanged.
        if (sum < 100)
        {
            mixed.alpha = (mixed.alphaNone ? 1 : mixed.alpha) * sum / 100;
            mixed.alphaNone = false;
        }
        return mixed;
    }

    // Picks black or white, whichever contrasts more with the given colour. The colour's own alpha
    // plays no part.
    core::Optional<ColourValue> ParseContrastColour(const ComponentValue& function, const uint32_t* currentColour,
                                                    uint32_t depth)
    {
        const auto groups = SplitAtCommas(function);
        if (groups.Count() != 1 || groups[0].Count() != 1)
            return {};
        core::Optional<ColourValue> parsed = ParseColourValueAtDepth(*groups[0][0], currentColour, depth + 1);
        if (!parsed.HasValue())
            return {};
        const ColourValue& colour = LightBranchOf(parsed.Value());
        if (NeedsCurrentColour(colour))
            return DeferredColour();
        const ColourValue linear = ConvertColour(colour, ColourKind::SrgbLinear);
        if (linear.kind == ColourKind::Invalid)
            return {};
        // None counts as 0, and out-of-gamut values are clamped so that the luminance stays within
        // 0..1.
        auto channel = [&](uint64_t i) {
            const double v = linear.components[i].none ? 0 : linear.components[i].value;
            return v < 0 ? 0 : (v > 1 ? 1 : v);
        };
        const double y = 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
        const double l = y + 0.05;
        ColourValue result;
        // Compares the contrast ratio against black, l / 0.05, with that against white, 1.05 / l.
        // A luminance of 0.1 gives 3 against 7, so white; 0.2 gives 5 against 4.2, so black. A tie
        // goes to white.
        const double level = l / 0.05 <= 1.05 / l ? 255 : 0;
        for (int i = 0; i < 3; ++i)
            result.components.PushBack({level, false});
        return result;
    }

    // Converts the origin colour into the function's own space and exposes its channels as
    // keywords for the remaining arguments. Child 0 isn't examined here, so the caller must
    // already have recognised the relative form; child 1 is the origin.
    core::Optional<ColourValue> ParseRelativeColour(const ComponentValue& function, core::StringView name,
                                                    const uint32_t* currentColour, uint32_t depth)
    {
        core::Array<const ComponentValue*> children;
        for (const ComponentValue& child : function.children)
            if (!child.IsWhitespace())
                children.PushBack(&child);
        if (children.Count() < 2)
            return {};
        core::Optional<ColourValue> parsedOrigin = ParseColourValueAtDepth(*children[1], currentColour, depth + 1);
        if (!parsedOrigin.HasValue())
            return {};
        const ColourValue origin = LightBranchOf(parsedOrigin.Value());
        if (NeedsCurrentColour(origin))
            return DeferredColour();
        ColourKind space;
        const char* channels[3];
        double scale = 1;
        // Number of leading children already used up, handed to ParseColourComponents below. It
        // becomes 3 for color(), which also names a space.
        uint64_t skip = 2;
        auto set = [&](ColourKind k, const char* a, const char* b, const char* c) {
            space = k;
            channels[0] = a;
            channels[1] = b;
            channels[2] = c;
        };
        core::StringView spaceName;
        if (EqualsIgnoringAsciiCase(name, "rgb") || EqualsIgnoringAsciiCase(name, "rgba"))
        {
            set(ColourKind::Srgb, "r", "g", "b");
            // Converted sRGB components run from 0 to 1 while rgb() channels run to 255, so a
            // component of 0.5 is exposed as 127.5.
            scale = 255;
        }
        else if (EqualsIgnoringAsciiCase(name, "hsl") || EqualsIgnoringAsciiCase(name, "hsla"))
            set(ColourKind::Hsl, "h", "s", "l");
        else if (EqualsIgnoringAsciiCase(name, "hwb"))
            set(ColourKind::Hwb, "h", "w", "b");
        else if (EqualsIgnoringAsciiCase(name, "lab"))
            set(ColourKind::Lab, "l", "a", "b");
        else if (EqualsIgnoringAsciiCase(name, "lch"))
            set(ColourKind::Lch, "l", "c", "h");
        else if (EqualsIgnoringAsciiCase(name, "oklab"))
            set(ColourKind::Oklab, "l", "a", "b");
        else if (EqualsIgnoringAsciiCase(name, "oklch"))
            set(ColourKind::Oklch, "l", "c", "h");
        else if (EqualsIgnoringAsciiCase(name, "color"))
        {
            if (children.Count() < 3 || !children[2]->IsPreserved(TokenKind::Ident))
                return {};
            spaceName = children[2]->token.value;
            uint8_t code;
            if (!ParseColourSpaceName(spaceName, code) || code > 9)
                return {};
            // The code is used directly as the enum value, so the two numberings must stay in
            // step.
            const ColourKind k = static_cast<ColourKind>(code);
            if (k == ColourKind::XyzD50 || k == ColourKind::XyzD65)
                set(k, "x", "y", "z");
            else
                set(k, "r", "g", "b");
            skip = 3;
        }
        else
            return {};
        const ColourValue converted = ConvertColour(origin, space);
        if (converted.kind == ColourKind::Invalid || converted.components.Count() < 3)
            return {};
        ChannelKeywords keywords;
        for (uint64_t i = 0; i < 3; ++i)
        {
            keywords.names[i] = channels[i];
            // A channel that is none reads as 0 when its keyword is used. Alpha is handled
            // separately because the scale must not apply to it.
            keywords.values[i] = converted.components[i].none ? 0 : converted.components[i].value * scale;
        }
        keywords.names[3] = "alpha";
        keywords.values[3] = origin.alphaNone ? 0 : origin.alpha;
        core::Array<ColourArgument> arguments = ParseColourComponents(function, &keywords, skip);
        for (const ColourArgument& a : arguments)
            if (a.kind == 5)
                return {};
        ColourValue result;
        // Set before the call, so the origin's alpha stands unless ParseColourFunction writes
        // another.
        result.alpha = origin.alpha;
        result.alphaNone = origin.alphaNone;
        // The space name was among the skipped children, so it is put back as the first argument
        // before the ordinary color() handling.
        if (skip == 3)
        {
            ColourArgument spaceArgument;
            spaceArgument.kind = 4;
            spaceArgument.text = spaceName;
            arguments.Insert(0, spaceArgument);
        }
        if (!ParseColourFunction(name, arguments, result))
            return {};
        return result;
    }
}
