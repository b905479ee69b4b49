/*
 * Turns a longhand value into its canonical tokens by switching on the numeric kind that
 * ValueKindOf assigns to the property name. Each case hands the value to one normaliser, which
 * appends to the output; a few of them can refuse the value, and their answer is passed on. The
 * numbers are a contract with the tables and rules of ValueKindOf, so a kind has to be added or
 * renumbered in both places together.
 */
#include "browser/css/SpecifiedValues.h"

#include "browser/css/Shorthands.h"

namespace browser::css
{
    namespace
    {
        // Accepts either a lone none or a list made up of strings, and refuses an empty value.
        // When a later token is not a string, the strings before it are already in out, so the
        // caller must discard out on false.
        bool NormalizeAreaStrings(const TokenVector& value, TokenVector& out)
        {
            if (value.Count() == 1 && value[0].MatchesIdent("none"))
            {
                out.PushBack(MakeIdentToken("none"));
                return true;
            }
            for (const Token& token : value)
            {
                if (token.kind != TokenKind::String)
                    return false;
                out.PushBack(NormalizeAreaString(token));
            }
            return !value.IsEmpty();
        }

        // The component must be a single token, so calc(0px) does not count as zero however it
        // would compute. A bare 0 and a 0 with a unit both do.
        bool IsZeroTranslateComponent(const TokenVector& value, TokenRange range) noexcept
        {
            if (range.last != range.first + 1)
                return false;
            const Token& token = value[range.first];
            return (token.kind == TokenKind::Number || token.kind == TokenKind::Dimension) && token.number == 0;
        }

        void NormalizeTranslate(const TokenVector& value, TokenVector& out)
        {
            // Components are counted rather than tokens, since one function such as calc() spans
            // several tokens.
            const core::Array<TokenRange> components = SplitComponents(value, 0, value.Count());
            uint64_t n = components.Count();
            // A zero z, then a zero y that ends the value, say nothing.
            if (n == 3 && IsZeroTranslateComponent(value, components[2]))
                n = 2;
            // Runs after the z test so that both can apply: 10px 0 0 shrinks to two components and
            // then to 10px. 10px 0 5px keeps all three, because dropping the y would move the z
            // into its place. The first component is kept even when zero.
            if (n == 2 && IsZeroTranslateComponent(value, components[1]))
                n = 1;
            for (uint64_t i = 0; i < n; ++i)
                AppendLengths(value, components[i].first, components[i].last, out);
        }
    }

    // Appends to out without clearing it. After false, out may hold part of a result and is not to
    // be used.
    bool NormalizeLonghandValue(ValueKind kind, const TokenVector& value, TokenVector& out)
    {
        const uint64_t n = value.Count();
        switch (kind)
        {
        // Copied token for token, letter case included, which matters for author-chosen names such
        // as container-name.
        case 0:
            for (const Token& token : value)
                out.PushBack(token);
            return true;
        // The kind ValueKindOf gives to names that none of its rules match.
        case 1:
            AppendLowercased(value, 0, n, out);
            return true;
        case 2:
            AppendLengths(value, 0, n, out);
            return true;
        case 3:
            NormalizeRadius(value, out);
            return true;
        case 4:
            NormalizeAlignment(value, out);
            return true;
        case 5:
            NormalizeTextDecorationLine(value, out);
            return true;
        case 6:
            NormalizeBorderImageSlice(value, out);
            return true;
        case 7:
            NormalizeFourSides(value, out);
            return true;
        case 8:
            NormalizeKeywordPair(value, out);
            return true;
        case 9:
            return NormalizeGridLine(value, 0, n, out);
        case 10:
            NormalizeTrackList(value, 0, n, out);
            return true;
        case 11:
            return NormalizeAreaStrings(value, out);
        case 12:
            return NormalizeGridAutoFlow(value, out);
        case 13:
            return NormalizeAspectRatio(value, out);
        case 14:
            NormalizeColour(value, out);
            return true;
        case 15:
            // For this kind and the four after it, the function passed in handles one layer at a
            // time, and the comma list helper applies it across the value.
            NormalizeCommaList(value, NormalizePosition, out);
            return true;
        case 16:
            NormalizeCommaList(value, NormalizeBackgroundSizeLayer, out);
            return true;
        case 17:
            NormalizeCommaList(value, NormalizeBackgroundRepeatLayer, out);
            return true;
        case 18:
            NormalizeCommaList(value, NormalizeBackgroundClipLayer, out);
            return true;
        case 19:
            NormalizeCommaList(value, NormalizeShadowLayer, out);
            return true;
        case 20:
            NormalizeTransformList(value, out);
            return true;
        case 21:
            NormalizeTranslate(value, out);
            return true;
        case 22:
            NormalizeRotate(value, out);
            return true;
        case 23:
            NormalizeScale(value, out);
            return true;
        // The flag is what separates transform-origin, here, from perspective-origin in the next
        // case.
        case 24:
            NormalizeOrigin(value, true, out);
            return true;
        case 25:
            NormalizeOrigin(value, false, out);
            return true;
        // An unknown kind writes nothing, and NormalizedLonghand then keeps the value as it was.
        default:
            return false;
        }
    }
}
