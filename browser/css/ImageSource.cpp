/*
 * Turns the src, srcset and sizes texts of an image into a list of candidates and picks the one
 * that best suits the device pixel ratio. BuildSourceSet parses srcset, resolves sizes to one
 * width in px, adds src as a fallback and then gives every candidate a density, dividing width
 * descriptors by that px width. ChooseImageCandidate compares densities alone, so it needs a set
 * whose densities are already filled in. Malformed entries are dropped one by one while the rest
 * of the text is still used. The image type check stands apart from this path.
 */
#include "browser/css/ImageSource.h"

#include "browser/css/CalcParse.h"
#include "browser/css/CalcUnits.h"
#include "browser/css/CssText.h"
#include "browser/css/HtmlMicrosyntax.h"
#include "browser/net/MimeType.h"

#include "core/NumberText.h"

#include <cmath>

namespace browser
{
    namespace
    {
        bool SrcsetIsSpace(char c) noexcept { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
        bool SrcsetIsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // Splits the descriptors after a URL with a small state machine and leaves p past the
        // comma that ends the candidate, or at the end of the text. For " 100w 50h, b.png" it
        // returns "100w" and "50h", and p stands on the space before "b.png". Commas and spaces
        // inside parentheses belong to the descriptor and do not end it.
        core::Array<core::String> TokenizeSrcsetDescriptors(core::StringView text, uint64_t& p)
        {
            core::Array<core::String> descriptors;
            core::String current;
            while (p < text.Length() && SrcsetIsSpace(text[p]))
                ++p;
            enum
            {
                InDescriptor,
                InParens,
                AfterDescriptor
            } state = InDescriptor;
            // Empty descriptors are never stored; ParseSrcsetDescriptors relies on this when it
            // reads the last character of each one.
            auto add = [&] {
                if (!current.IsEmpty())
                    descriptors.PushBack(static_cast<core::String&&>(current));
                current = core::String();
            };
            for (;;)
            {
                const bool end = p >= text.Length();
                const char c = end ? '\0' : text[p];
                switch (state)
                {
                case InDescriptor:
                    if (end || c == ',')
                    {
                        add();
                        if (!end)
                            ++p;
                        return descriptors;
                    }
                    if (SrcsetIsSpace(c))
                    {
                        add();
                        state = AfterDescriptor;
                    }
                    else
                    {
                        current.AppendView(core::StringView(text.Begin() + p, text.Begin() + p + 1));
                        if (c == '(')
                            state = InParens;
                    }
                    ++p;
                    break;
                case InParens:
                    // An unclosed parenthesis runs to the end of the text, and what was gathered
                    // still counts as one descriptor.
                    if (end)
                    {
                        add();
                        return descriptors;
                    }
                    current.AppendView(core::StringView(text.Begin() + p, text.Begin() + p + 1));
                    if (c == ')')
                        state = InDescriptor;
                    ++p;
                    break;
                case AfterDescriptor:
                    if (end)
                        return descriptors;
                    // A character that is not a space is not consumed here; the InDescriptor state
                    // reads it again, so a comma or an opening parenthesis gets its usual
                    // handling.
                    if (SrcsetIsSpace(c))
                        ++p;
                    else
                        state = InDescriptor;
                    break;
                }
            }
        }

        bool AllDigits(core::StringView text) noexcept
        {
            if (text.IsEmpty())
                return false;
            for (char c : text)
                if (!SrcsetIsDigit(c))
                    return false;
            return true;
        }

        // Expects digits only. It stops once the value reaches 1e15, so an endless digit string
        // yields a finite number of about 1e16 at most, with the remaining digits ignored. The
        // result is zero only if all the digits are zero.
        double ParseSrcsetInteger(core::StringView digits) noexcept
        {
            double value = 0;
            for (char c : digits)
            {
                if (value >= 1e15)
                    break;
                value = value * 10 + (c - '0');
            }
            return value;
        }


        // Reads the last character of each descriptor as its unit and the rest as its number. No
        // descriptors at all is valid and leaves both flags unset, which FillMissingDensities
        // later turns into density 1. The candidate may be partly filled when this returns false,
        // so the caller must discard it.
        bool ParseSrcsetDescriptors(const core::Array<core::String>& descriptors, ImageCandidate& candidate)
        {
            bool error = false;
            bool hasHeight = false;
            for (const core::String& d : descriptors)
            {
                const char last = d[d.Length() - 1];
                const core::StringView body(d.Data(), d.Data() + d.Length() - 1);
                if (last == 'w')
                {
                    // Width and density exclude each other and neither may repeat, so "100w 2x"
                    // and "1x 2x" both fail. A bare "w" fails too, because its body is empty.
                    if (!AllDigits(body) || candidate.hasWidth || candidate.hasDensity)
                        error = true;
                    else
                    {
                        const double value = ParseSrcsetInteger(body);
                        if (value == 0)
                            error = true;
                        candidate.hasWidth = true;
                        candidate.width = value;
                    }
                }
                else if (last == 'x')
                {
                    if (!HasFloatingPointNumberForm(body) || candidate.hasWidth || candidate.hasDensity || hasHeight)
                        error = true;
                    else
                    {
                        const double value = core::ParseDouble(body);
                        // The form check allows a minus sign and large exponents, so the value is
                        // tested as well: "-1x" and "1e999x" are errors, while "0x" passes.
                        if (value < 0 || !std::isfinite(value))
                            error = true;
                        candidate.hasDensity = true;
                        candidate.density = value;
                    }
                }
                else if (last == 'h')
                {
                    if (!AllDigits(body) || hasHeight || candidate.hasDensity || ParseSrcsetInteger(body) == 0)
                        error = true;
                    hasHeight = true;
                }
                else
                    error = true;
            }
            // A height is only checked, never stored, and is valid only beside a width: "100w 50h"
            // passes, "50h" alone fails.
            return !error && !(hasHeight && !candidate.hasWidth);
        }

        // Resolves one size to px, with the viewport as the only bases set here. Percentages and
        // plain numbers other than zero are refused.
        bool ParseSourceSizeValue(const css::ComponentValue& value, const css::MediaEnvironment& environment,
                                  float& out)
        {
            css::RelativeLengthBases bases;
            bases.viewportWidth = environment.width;
            bases.viewportHeight = environment.height;
            if (value.IsPreserved(css::TokenKind::Number) && value.token.number == 0)
            {
                out = 0;
                return true;
            }
            if (value.IsPreserved(css::TokenKind::Dimension))
            {
                double px;
                // Written as a negated comparison so that NaN is refused together with negative
                // numbers.
                if (!(value.token.number >= 0) || !css::ConvertToPixels(value.token.number, value.token.value, bases, px))
                    return false;
                out = static_cast<float>(px);
                return true;
            }
            if (value.kind == css::ComponentValue::Kind::FunctionValue && css::IsCalcFunction(value.token.value))
            {
                css::ComponentValueList single;
                single.PushBack(value);
                const css::TokenVector tokens = css::ComponentValuesToTokens(single);
                uint64_t position = 0;
                css::CalcExpression tree;
                // The math function must use up all its tokens and have the type of a length, so a
                // calc() that yields a plain number is refused.
                if (!css::ParseCalc(tokens, position, tree) || position != tokens.Count() ||
                    tree.TypeCategory() != css::CalcCategory::Length)
                    return false;
                css::SimplifyCalc(tree, &bases);
                const double result = css::CalcExpression::Evaluate(tree, 0);
                if (!std::isfinite(result))
                    return false;
                // A negative literal is refused above, but a negative math result is clamped to 0.
                out = static_cast<float>(result < 0 ? 0 : result);
                return true;
            }
            return false;
        }
    }

    // Takes each URL as a run of non-space characters, so commas inside it are kept: "a.png,b.png"
    // is one URL, while "a.png, b.png 2x" gives two candidates. Duplicates stay in the list, in
    // text order.
    core::Array<ImageCandidate> ParseSrcset(core::StringView text)
    {
        core::Array<ImageCandidate> candidates;
        uint64_t p = 0;
        const uint64_t n = text.Length();
        for (;;)
        {
            while (p < n && (SrcsetIsSpace(text[p]) || text[p] == ','))
                ++p;
            if (p >= n)
                return candidates;
            const uint64_t start = p;
            while (p < n && !SrcsetIsSpace(text[p]))
                ++p;
            uint64_t end = p;
            ImageCandidate candidate;
            core::Array<core::String> descriptors;
            // A comma at the end of the URL closes the candidate, so no descriptors are read for
            // it. The run starts with neither a space nor a comma, so it has at least one
            // character and stripping cannot empty it.
            if (text[end - 1] == ',')
            {
                while (end > start && text[end - 1] == ',')
                    --end;
            }
            else
                descriptors = TokenizeSrcsetDescriptors(text, p);
            candidate.url = core::StringView(text.Begin() + start, text.Begin() + end);
            if (ParseSrcsetDescriptors(descriptors, candidate))
                candidates.PushBack(static_cast<ImageCandidate&&>(candidate));
        }
    }

    // Returns the first entry whose condition holds. With "(max-width: 600px) 480px, 800px", a
    // 500px viewport gives 480 and a 1000px one gives 800. Empty or malformed entries are skipped,
    // and the viewport width is the answer if none applies, as for an empty text.
    float ParseSizes(core::StringView text, const css::MediaEnvironment& environment)
    {
        const css::ComponentValueList values = css::ComponentValuesFromTokens(css::Tokenize(text));
        uint64_t start = 0;
        // The extra step at i equal to the count closes the last entry, which has no comma after
        // it. Commas inside functions are nested in their component value and do not split
        // entries.
        for (uint64_t i = 0; i <= values.Count(); ++i)
        {
            if (i < values.Count() && !values[i].IsPreserved(css::TokenKind::Comma))
                continue;
            uint64_t end = i;
            const uint64_t entryStart = start;
            // Moved on before any of the continues below, so a skipped entry cannot leak into the
            // next one.
            start = i + 1;
            while (end > entryStart && values[end - 1].IsWhitespace())
                --end;
            if (end == entryStart)
                continue;
            // The last component is the size, and whatever stands before it is the condition.
            const css::ComponentValue& size = values[end - 1];
            const bool isAuto = size.IsPreserved(css::TokenKind::Ident) && size.token.MatchesIdent("auto");
            float px = 0;
            if (!isAuto && !ParseSourceSizeValue(size, environment, px))
                continue;
            uint64_t conditionEnd = end - 1;
            while (conditionEnd > entryStart && values[conditionEnd - 1].IsWhitespace())
                --conditionEnd;
            bool applies = true;
            if (conditionEnd > entryStart)
            {
                const css::MediaQueryList list = css::MediaQueryList::ParseComponents(values, entryStart, conditionEnd);
                // The condition must be a single valid query without a media type, so an entry
                // such as "print 50vw" is skipped whatever the environment is.
                applies = list.queries.Count() == 1 && !list.queries[0].invalid && list.queries[0].mediaType.IsEmpty() &&
                          list.Matches(&environment);
            }
            // An "auto" entry never supplies a width here, even if its condition holds; the search
            // goes on to the next entry.
            if (applies && !isAuto)
                return px;
        }
        return environment.width;
    }

    bool IsSupportedImageType(core::StringView type)
    {
        // Only the essence is compared, so parameters after the type do not matter.
        const core::String essence = MimeType::ParseEssence(type);
        static const char* const types[] = {"image/png", "image/gif", "image/apng", "image/jpeg", "image/webp",
                                            "image/svg+xml"};
        for (const char* t : types)
            if (essence.View().Equals(t))
                return true;
        return false;
    }

    void FillMissingDensities(SourceSet& set) noexcept
    {
        for (ImageCandidate& c : set.candidates)
        {
            if (c.hasDensity)
                continue;
            // An 800w image shown at 400px has density 2. With a source size of 0 the division is
            // avoided and every width candidate gets the same huge but finite density, so
            // ChooseImageCandidate keeps only the first of them.
            if (c.hasWidth)
                c.density = set.sourceSize > 0 ? c.width / set.sourceSize : 1e300;
            else
                c.density = 1.0;
            c.hasDensity = true;
        }
    }

    SourceSet BuildSourceSet(core::StringView src, core::StringView srcset, core::StringView sizes,
                             const css::MediaEnvironment& environment)
    {
        SourceSet set;
        if (!srcset.IsEmpty())
            set.candidates = ParseSrcset(srcset);
        set.sourceSize = ParseSizes(sizes, environment);
        if (!src.IsEmpty())
        {
            bool anyWidth = false, anyOne = false;
            for (const ImageCandidate& c : set.candidates)
            {
                anyWidth = anyWidth || c.hasWidth;
                anyOne = anyOne || (c.hasDensity && c.density == 1.0);
            }
            // The src joins as a 1x candidate only if srcset has neither widths nor an explicit
            // 1x. This is tested before the densities are filled in, so an entry without
            // descriptors does not count as 1x. Both then end up at density 1, and the srcset
            // entry wins because it comes first.
            if (!anyWidth && !anyOne)
            {
                ImageCandidate own;
                own.url = src;
                set.candidates.PushBack(static_cast<ImageCandidate&&>(own));
            }
        }
        FillMissingDensities(set);
        return set;
    }

    // Returns false and leaves out untouched for an empty set. Otherwise it sorts pointers into
    // the set, which must stay unchanged meanwhile, and looks for the two neighbouring densities
    // around the pixel ratio.
    bool ChooseImageCandidate(const SourceSet& set, const css::MediaEnvironment& environment, ImageChoice& out)
    {
        if (set.candidates.IsEmpty())
            return false;
        // By density ascending, the first of equal densities kept (insertion keeps attribute order).
        core::Array<const ImageCandidate*> ordered;
        for (const ImageCandidate& c : set.candidates)
        {
            bool duplicate = false;
            for (const ImageCandidate* k : ordered)
                duplicate = duplicate || k->density == c.density;
            if (duplicate)
                continue;
            uint64_t at = ordered.Count();
            while (at > 0 && ordered[at - 1]->density > c.density)
                --at;
            ordered.Insert(at, &c);
        }
        const double r = environment.devicePixelRatio;
        // The densest image is the default: it stands if there is just one density or if the ratio
        // exceeds them all.
        const ImageCandidate* chosen = ordered[ordered.Count() - 1];
        for (uint64_t i = 0; i + 1 < ordered.Count(); ++i)
        {
            const double d1 = ordered[i]->density, d2 = ordered[i + 1]->density;
            if (d2 < r)
                continue;
            // Between two neighbours the geometric mean decides: for densities 1 and 2 it is about
            // 1.41, so a ratio of 1.5 takes 2 and a ratio of 1.25 takes 1. At ratios up to 1 a
            // density below the ratio always loses to the next one. If even the lowest density
            // reaches the ratio, the lowest is chosen.
            if ((r <= 1 && d1 < r) || std::sqrt(d1 * d2) <= r)
                chosen = ordered[i + 1];
            else
                chosen = ordered[i];
            break;
        }
        out.url = chosen->url;
        out.density = chosen->density;
        return true;
    }
}
