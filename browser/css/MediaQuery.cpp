/*
 * Parses media query lists and evaluates them against a MediaEnvironment. ParseComponents splits
 * the values at commas; each part goes through ParseMediaQuery, then ParseMediaCondition and
 * ParseMediaInParens, which call each other for nesting, down to ParseMediaFeature. Evaluation
 * walks the resulting tree and combines masks of kMediaTrue, kMediaFalse and kMediaUnknown. Both
 * halves are driven by kMediaFeatures: the parser takes from a row the kind of value it accepts,
 * the evaluator where the actual value comes from. A part that fails to parse stays in the list as
 * an invalid query that does not match.
 */
#include "browser/css/MediaQuery.h"

#include "browser/css/CalcUnits.h"
#include "browser/css/CssText.h"

#include <cmath>

namespace browser::css
{
    // After the name come the value type (0 length, 1 ratio, 2 resolution, 3 number, 4 integer, 5
    // keyword), whether comparisons and min-/max- are allowed, the source in the environment (0
    // for a fixed answer), the fixed number, the fixed keyword and the accepted keywords, parted
    // by single spaces. The type and source numbers are the case labels in ParseMediaFeatureValue
    // and EvaluateMediaFeature, so they must change together. "color" is fixed at 8, so
    // (min-color: 8) holds and (min-color: 9) does not.
    const MediaFeatureDescriptor kMediaFeatures[22] = {
        {"width", 0, 1, 1, 0, "", ""},
        {"height", 0, 1, 2, 0, "", ""},
        {"aspect-ratio", 1, 1, 3, 0, "", ""},
        {"orientation", 5, 0, 4, 0, "", "portrait landscape"},
        {"device-width", 0, 1, 1, 0, "", ""},
        {"device-height", 0, 1, 2, 0, "", ""},
        {"device-aspect-ratio", 1, 1, 3, 0, "", ""},
        {"resolution", 2, 1, 5, 0, "", ""},
        {"-webkit-device-pixel-ratio", 3, 1, 5, 0, "", ""},
        {"color", 4, 1, 0, 8, "", ""},
        {"color-index", 4, 1, 0, 0, "", ""},
        {"monochrome", 4, 1, 0, 0, "", ""},
        {"grid", 4, 0, 0, 0, "", ""},
        {"hover", 5, 0, 0, 0, "hover", "none hover"},
        {"any-hover", 5, 0, 0, 0, "hover", "none hover"},
        {"pointer", 5, 0, 0, 0, "fine", "none coarse fine"},
        {"any-pointer", 5, 0, 0, 0, "fine", "none coarse fine"},
        {"prefers-color-scheme", 5, 0, 0, 0, "light", "light dark"},
        {"prefers-reduced-motion", 5, 0, 0, 0, "no-preference", "no-preference reduce"},
        {"prefers-contrast", 5, 0, 0, 0, "no-preference", "no-preference more less custom"},
        {"forced-colors", 5, 0, 0, 0, "none", "none active"},
        {"scripting", 5, 0, 0, 0, "none", "none initial-only enabled"},
    };

    namespace
    {
        // One non-blank item of a feature. The pointer borrows from the caller's value list, and
        // op counts only when isOperator is set: 0 is <, 1 is <=, 2 is =, 3 is >= and 4 is >.
        struct MediaEntry
        {
            const ComponentValue* value = nullptr;
            bool isOperator = false;
            uint8_t op = 0;
        };

        // The comparison is exact and the table is in lower case, so a caller must lowercase the
        // name first. The returned row lives as long as the program.
        const MediaFeatureDescriptor* FindMediaFeature(core::StringView name) noexcept
        {
            for (const MediaFeatureDescriptor& row : kMediaFeatures)
                if (name.Equals(row.name))
                    return &row;
            return nullptr;
        }

        // Serves the operator forms, where a feature without the range flag is refused:
        // (orientation = portrait) does not parse, although (orientation: portrait) does.
        const MediaFeatureDescriptor* FindRangeMediaFeature(const ComponentValue& value)
        {
            const MediaFeatureDescriptor* row = FindMediaFeature(AsciiLowercase(value.token.value));
            return row != nullptr && row->range ? row : nullptr;
        }

        bool MediaIsIdent(const ComponentValue& v) noexcept { return v.IsPreserved(TokenKind::Ident); }

        bool MediaKeywordAllowed(const MediaFeatureDescriptor& row, core::StringView keyword) noexcept
        {
            const char* p = row.keywords;
            while (*p != '\0')
            {
                const char* end = p;
                while (*end != '\0' && *end != ' ')
                    ++end;
                // Whole words are compared, so "land" does not pass for "landscape".
                if (keyword.Equals(core::StringView(p, end)))
                    return true;
                // Steps over the separating space; after the last word p rests on the terminator
                // and ends the loop.
                p = *end == ' ' ? end + 1 : end;
            }
            return false;
        }

        // Reads the entries from start up to but not including end as a value of the row's type.
        // It leaves op to the caller, who knows on which side of the operator the value stood.
        bool ParseMediaFeatureValue(const core::Array<MediaEntry>& entries, uint64_t start, uint64_t end,
                                    const MediaFeatureDescriptor& row, MediaComparison& out)
        {
            if (start >= end)
                return false;
            // The cases below read plain tokens, so a function or block anywhere in the value,
            // calc() included, makes the feature fail.
            for (uint64_t i = start; i < end; ++i)
                if (entries[i].isOperator || entries[i].value->kind != ComponentValue::Kind::PreservedToken)
                    return false;
            const uint64_t count = end - start;
            const Token& t = entries[start].value->token;
            switch (row.type)
            {
            case 0:
                if (count != 1)
                    return false;
                // Zero is the one length allowed without a unit, and none is recorded for it.
                if (t.kind == TokenKind::Number && t.number == 0)
                {
                    out.value = 0;
                    return true;
                }
                if (t.kind == TokenKind::Dimension)
                {
                    double px;
                    // The conversion only proves that the unit is known, and px is dropped. Number
                    // and unit are stored as written because a unit such as vw has no pixel size
                    // until a viewport is given at evaluation.
                    const RelativeLengthBases bases;
                    if (!ConvertToPixels(1, t.value, bases, px))
                        return false;
                    out.value = t.number;
                    out.unit = AsciiLowercase(t.value);
                    return true;
                }
                return false;
            case 1:
                if (count == 1 && t.kind == TokenKind::Number && t.number >= 0)
                {
                    out.value = t.number;
                    return true;
                }
                // A ratio such as 16/9 arrives as three entries and is kept as value 16 and
                // denominator 9. Zero is allowed on either side, since the evaluator multiplies
                // and does not divide.
                if (count == 3 && t.kind == TokenKind::Number && t.number >= 0 &&
                    entries[start + 1].value->token.IsDelim('/') &&
                    entries[start + 2].value->token.kind == TokenKind::Number &&
                    entries[start + 2].value->token.number >= 0)
                {
                    out.value = t.number;
                    out.denominator = entries[start + 2].value->token.number;
                    return true;
                }
                return false;
            case 2:
                // Written as a negated >= so that NaN is refused along with negative numbers.
                if (count != 1 || t.kind != TokenKind::Dimension || !(t.number >= 0))
                    return false;
                // Resolutions are stored in dots per px, the scale of devicePixelRatio: 192dpi
                // becomes 192 / 96 = 2.
                if (EqualsIgnoringAsciiCase(t.value, "dppx") || EqualsIgnoringAsciiCase(t.value, "x"))
                    out.value = t.number;
                else if (EqualsIgnoringAsciiCase(t.value, "dpi"))
                    out.value = t.number / 96;
                else if (EqualsIgnoringAsciiCase(t.value, "dpcm"))
                    out.value = t.number * 2.54 / 96;
                else
                    return false;
                return true;
            case 3:
            case 4:
                // Both types take a single number, negative ones too; type 4 also needs it to be
                // written as an integer.
                if (count != 1 || t.kind != TokenKind::Number || (row.type == 4 && !t.isInteger))
                    return false;
                out.value = t.number;
                return true;
            default:
            {
                if (count != 1 || t.kind != TokenKind::Ident)
                    return false;
                // Lowercased here because both the row's list and the evaluator compare exactly.
                core::String keyword = AsciiLowercase(t.value);
                if (!MediaKeywordAllowed(row, keyword))
                    return false;
                out.keyword = static_cast<core::String&&>(keyword);
                return true;
            }
            }
        }

        // Mirrors an operator for swapped sides: < (0) becomes > (4), <= (1) becomes >= (3), and =
        // (2) stays. It relies on the codes being symmetric about 2.
        uint8_t ReverseMediaOperator(uint8_t op) noexcept { return static_cast<uint8_t>(4 - op); }

        // Parses the content of one pair of parentheses: a comparison with one or two operators, a
        // bare name, or name, colon and value. The feature is written only once the whole form has
        // been accepted.
        bool ParseMediaFeature(const ComponentValueList& values, MediaFeature& feature)
        {
            core::Array<MediaEntry> entries;
            core::Array<uint64_t> operators;
            for (uint64_t i = 0; i < values.Count(); ++i)
            {
                const ComponentValue& v = values[i];
                if (v.IsWhitespace())
                    continue;
                MediaEntry entry;
                entry.value = &v;
                if (v.kind == ComponentValue::Kind::PreservedToken && (v.token.IsDelim('<') || v.token.IsDelim('>')))
                {
                    entry.isOperator = true;
                    const bool less = v.token.IsDelim('<');
                    // "<=" arrives as two delimiters and is joined only when they touch. In "< ="
                    // the blank between them is itself a value, so two separate operators result
                    // and the feature is refused.
                    if (i + 1 < values.Count() && values[i + 1].kind == ComponentValue::Kind::PreservedToken &&
                        values[i + 1].token.IsDelim('='))
                    {
                        entry.op = less ? 1 : 3;
                        ++i;
                    }
                    else
                        entry.op = less ? 0 : 4;
                }
                else if (v.kind == ComponentValue::Kind::PreservedToken && v.token.IsDelim('='))
                {
                    entry.isOperator = true;
                    entry.op = 2;
                }
                // The count before the push is the index the operator is about to get.
                if (entry.isOperator)
                    operators.PushBack(entries.Count());
                entries.PushBack(entry);
            }
            const uint64_t n = entries.Count();
            if (operators.Count() == 1)
            {
                const uint64_t k = operators[0];
                const uint8_t op = entries[k].op;
                const MediaFeatureDescriptor* row = nullptr;
                MediaComparison comparison;
                // Name first: in "width >= 600px" the operator has index 1 and the value starts at
                // entry 2.
                if (k == 1 && MediaIsIdent(*entries[0].value))
                {
                    row = FindRangeMediaFeature(*entries[0].value);
                    if (row == nullptr || !ParseMediaFeatureValue(entries, 2, n, *row, comparison))
                        return false;
                    comparison.op = op;
                }
                else if (k + 2 == n && MediaIsIdent(*entries[n - 1].value))
                {
                    // Name last: "600px <= width" is stored as width >= 600px, so that evaluation
                    // always has the feature on the left.
                    row = FindRangeMediaFeature(*entries[n - 1].value);
                    if (row == nullptr || !ParseMediaFeatureValue(entries, 0, k, *row, comparison))
                        return false;
                    comparison.op = ReverseMediaOperator(op);
                }
                else
                    return false;
                feature.name = row->name;
                feature.comparisons.PushBack(static_cast<MediaComparison&&>(comparison));
                return true;
            }
            if (operators.Count() == 2)
            {
                const uint64_t k1 = operators[0], k2 = operators[1];
                const uint8_t a = entries[k1].op, b = entries[k2].op;
                const bool less = a <= 1 && b <= 1;
                const bool more = a >= 3 && b >= 3;
                // Both operators must point the same way, and exactly one entry, the name, may
                // stand between them. The distance is tested before entry k1 + 1 is read as that
                // name. An = fits neither direction.
                if (!(less || more) || k2 != k1 + 2 || !MediaIsIdent(*entries[k1 + 1].value))
                    return false;
                const MediaFeatureDescriptor* row = FindRangeMediaFeature(*entries[k1 + 1].value);
                MediaComparison low, high;
                if (row == nullptr || !ParseMediaFeatureValue(entries, 0, k1, *row, low) ||
                    !ParseMediaFeatureValue(entries, k2 + 1, n, *row, high))
                    return false;
                // "400px < width <= 800px" becomes width > 400px and width <= 800px. Only the
                // first operator is mirrored, because only there does the value stand on the left.
                low.op = ReverseMediaOperator(a);
                high.op = b;
                feature.name = row->name;
                feature.comparisons.PushBack(static_cast<MediaComparison&&>(low));
                feature.comparisons.PushBack(static_cast<MediaComparison&&>(high));
                return true;
            }
            if (!operators.IsEmpty())
                return false;
            // A bare name gets no comparisons, which the evaluator takes as a yes-or-no question.
            // Prefixed names are not in the table, so (min-width) alone fails.
            if (n == 1 && MediaIsIdent(*entries[0].value))
            {
                const MediaFeatureDescriptor* row = FindMediaFeature(AsciiLowercase(entries[0].value->token.value));
                if (row == nullptr)
                    return false;
                feature.name = row->name;
                return true;
            }
            // The plain form: name ":" value, with "min-" and "max-" prefixes.
            if (n < 3 || !MediaIsIdent(*entries[0].value) || !entries[1].value->IsPreserved(TokenKind::Colon))
                return false;
            core::String name = AsciiLowercase(entries[0].value->token.value);
            // A view into name, narrowed step by step as prefixes come off, so name must stay
            // unchanged while rest is in use.
            core::StringView rest = name;
            bool webkit = false;
            if (rest.Length() > 7 && StartsWithIgnoringAsciiCase(rest, "-webkit-"))
            {
                webkit = true;
                rest = core::StringView(rest.Begin() + 8, rest.End());
            }
            uint8_t op = 2;
            bool prefixed = false;
            if (rest.Length() > 3 && (StartsWithIgnoringAsciiCase(rest, "min-") || StartsWithIgnoringAsciiCase(rest, "max-")))
            {
                // The second letter tells "min-" from "max-": min gives >= (3) and max gives <=
                // (1).
                op = rest[1] == 'i' ? 3 : 1;
                prefixed = true;
                rest = core::StringView(rest.Begin() + 4, rest.End());
            }
            // The vendor prefix stands before min- or max-, so it has to be put back:
            // "-webkit-min-device-pixel-ratio" is looked up as "-webkit-device-pixel-ratio" with
            // the operator >=.
            core::String lookup;
            if (prefixed && webkit)
            {
                lookup = "-webkit-";
                lookup.AppendView(rest);
            }
            else if (prefixed)
                lookup = rest;
            else
                lookup = name;
            const MediaFeatureDescriptor* row = FindMediaFeature(lookup);
            // A prefix makes sense only for a range feature, so "min-hover" is refused even though
            // "hover" exists.
            if (row == nullptr || (prefixed && !row->range))
                return false;
            MediaComparison comparison;
            if (!ParseMediaFeatureValue(entries, 2, n, *row, comparison))
                return false;
            comparison.op = op;
            feature.name = row->name;
            feature.comparisons.PushBack(static_cast<MediaComparison&&>(comparison));
            return true;
        }

        // Declared ahead because conditions and parentheses nest in each other.
        bool ParseMediaCondition(const core::Array<const ComponentValue*>& parts, uint64_t first, bool orAllowed,
                                 MediaCondition& out);

        // False means only that the value is neither a function nor a parenthesised block. Content
        // that cannot be understood still counts as parsed, so it does not invalidate the query
        // around it.
        bool ParseMediaInParens(const ComponentValue& value, MediaCondition& out)
        {
            if (value.kind == ComponentValue::Kind::FunctionValue)
            {
                out = MediaCondition();
                return true;
            }
            if (!value.IsBlock(TokenKind::OpenParen))
                return false;
            core::Array<const ComponentValue*> inner;
            for (const ComponentValue& child : value.children)
                if (!child.IsWhitespace())
                    inner.PushBack(&child);
            MediaCondition nested;
            // A nested condition is tried before a feature. The two do not collide: a feature such
            // as (width > 1px) begins with a name, which a condition cannot, apart from "not".
            if (!inner.IsEmpty() && ParseMediaCondition(inner, 0, true, nested))
            {
                out = static_cast<MediaCondition&&>(nested);
                return true;
            }
            out = MediaCondition();
            MediaFeature feature;
            // On failure out keeps the default condition set above, and the result is still true.
            if (ParseMediaFeature(value.children, feature))
            {
                out.kind = 0;
                out.feature = static_cast<MediaFeature&&>(feature);
            }
            return true;
        }

        // Reads parts from first to the end. first must not exceed the count, or the unsigned
        // subtraction wraps; when it equals the count, as for "screen and", the condition is empty
        // and fails.
        bool ParseMediaCondition(const core::Array<const ComponentValue*>& parts, uint64_t first, bool orAllowed,
                                 MediaCondition& out)
        {
            const uint64_t n = parts.Count() - first;
            if (n == 0)
                return false;
            if (parts[first]->token.MatchesIdent("not") && parts[first]->kind == ComponentValue::Kind::PreservedToken)
            {
                MediaCondition child;
                // "not" takes exactly one operand and cannot be chained: "not (hover) and (grid)"
                // has four parts and fails.
                if (n != 2 || !ParseMediaInParens(*parts[first + 1], child))
                    return false;
                out = MediaCondition();
                out.kind = 1;
                out.children.PushBack(static_cast<MediaCondition&&>(child));
                return true;
            }
            MediaCondition head;
            if (!ParseMediaInParens(*parts[first], head))
                return false;
            if (n == 1)
            {
                out = static_cast<MediaCondition&&>(head);
                return true;
            }
            const ComponentValue& keyword = *parts[first + 1];
            const bool isAnd = MediaIsIdent(keyword) && keyword.token.MatchesIdent("and");
            const bool isOr = MediaIsIdent(keyword) && keyword.token.MatchesIdent("or");
            // "or" is refused directly after a media type: "screen and (grid) or (hover)" fails,
            // while "screen and ((grid) or (hover))" passes because parentheses allow it again.
            if (!isAnd && !(isOr && orAllowed))
                return false;
            MediaCondition combined;
            combined.kind = isAnd ? 2 : 3;
            combined.children.PushBack(static_cast<MediaCondition&&>(head));
            // Starts again at the first keyword and walks in pairs of word and operand. Each word
            // must repeat the first one, so "and" and "or" cannot mix on one level, and a trailing
            // word without an operand fails.
            for (uint64_t k = first + 1; k < parts.Count(); k += 2)
            {
                const ComponentValue& word = *parts[k];
                if (!MediaIsIdent(word) || !word.token.MatchesIdent(isAnd ? "and" : "or") || k + 1 >= parts.Count())
                    return false;
                MediaCondition child;
                if (!ParseMediaInParens(*parts[k + 1], child))
                    return false;
                combined.children.PushBack(static_cast<MediaCondition&&>(child));
            }
            out = static_cast<MediaCondition&&>(combined);
            return true;
        }

        // May leave the query partly filled when it returns false; ParseComponents then replaces
        // it.
        bool ParseMediaQuery(const core::Array<const ComponentValue*>& parts, MediaQuery& query)
        {
            if (parts.IsEmpty())
                return false;
            const ComponentValue& first = *parts[0];
            const bool firstIdent = MediaIsIdent(first);
            // "not" opens a media type only when a name follows, as in "not screen". In "not
            // (hover)" it belongs to the condition and is left to ParseMediaCondition.
            if (firstIdent && (!first.token.MatchesIdent("not") || (parts.Count() >= 2 && MediaIsIdent(*parts[1]))))
            {
                uint64_t typeIndex = 0;
                if (first.token.MatchesIdent("not") || first.token.MatchesIdent("only"))
                {
                    if (parts.Count() < 2)
                        return false;
                    // The flag negates type and condition together. "only" is skipped and changes
                    // nothing.
                    query.negated = first.token.MatchesIdent("not");
                    typeIndex = 1;
                }
                const ComponentValue& type = *parts[typeIndex];
                if (!MediaIsIdent(type))
                    return false;
                // These words cannot name a media type, which makes texts such as "only and" or
                // "not only" fail.
                static const char* const reserved[] = {"only", "not", "and", "or", "layer"};
                for (const char* word : reserved)
                    if (type.token.MatchesIdent(word))
                        return false;
                query.mediaType = AsciiLowercase(type.token.value);
                const uint64_t next = typeIndex + 1;
                if (next >= parts.Count())
                    return true;
                if (!MediaIsIdent(*parts[next]) || !parts[next]->token.MatchesIdent("and"))
                    return false;
                if (!ParseMediaCondition(parts, next + 1, false, query.condition))
                    return false;
                query.hasCondition = true;
                return true;
            }
            if (!ParseMediaCondition(parts, 0, true, query.condition))
                return false;
            query.hasCondition = true;
            return true;
        }

        // ---- evaluation ----

        uint8_t MediaAnd(uint8_t a, uint8_t b) noexcept
        {
            // A mask is a set of possible outcomes, and the result holds each outcome that some
            // pair from a and b can produce. True|False with True stays True|False, while Unknown
            // with False is just False, since one false side settles it.
            uint8_t r = 0;
            if ((a & kMediaTrue) && (b & kMediaTrue))
                r |= kMediaTrue;
            if ((a & kMediaFalse) || (b & kMediaFalse))
                r |= kMediaFalse;
            if (((a & kMediaUnknown) && (b & (kMediaTrue | kMediaUnknown))) ||
                ((b & kMediaUnknown) && (a & (kMediaTrue | kMediaUnknown))))
                r |= kMediaUnknown;
            return r;
        }

        uint8_t MediaOr(uint8_t a, uint8_t b) noexcept
        {
            // The mirror of MediaAnd: here one true side settles the outcome, so Unknown with True
            // is just True.
            uint8_t r = 0;
            if ((a & kMediaTrue) || (b & kMediaTrue))
                r |= kMediaTrue;
            if ((a & kMediaFalse) && (b & kMediaFalse))
                r |= kMediaFalse;
            if (((a & kMediaUnknown) && (b & (kMediaFalse | kMediaUnknown))) ||
                ((b & kMediaUnknown) && (a & (kMediaFalse | kMediaUnknown))))
                r |= kMediaUnknown;
            return r;
        }

        uint8_t MediaNot(uint8_t a) noexcept
        {
            // Unknown stays unknown, and true and false trade places. A mask with both keeps both.
            uint8_t r = a & kMediaUnknown;
            if (a & kMediaTrue)
                r |= kMediaFalse;
            if (a & kMediaFalse)
                r |= kMediaTrue;
            return r;
        }

        bool CompareMedia(double left, uint8_t op, double right) noexcept
        {
            switch (op)
            {
            case 0: return left < right;
            case 1: return left <= right;
            case 2: return left == right;
            case 3: return left >= right;
            default: return left > right;
            }
        }

        uint8_t EvaluateMediaFeature(const MediaFeature& feature, const MediaEnvironment* environment)
        {
            const MediaFeatureDescriptor* row = FindMediaFeature(feature.name);
            if (row == nullptr)
                return kMediaUnknown;
            // The row's fixed answers are the starting point and stand for rows whose source is 0.
            double number = row->fixedNumber;
            double denominator = 1;
            core::StringView keyword = row->fixedKeyword;
            if (row->source != 0)
            {
                // Without an environment the feature could go either way, so both outcomes are
                // reported. Rows with a fixed answer are still decided.
                if (environment == nullptr)
                    return kMediaTrue | kMediaFalse;
                switch (row->source)
                {
                case 1: number = environment->width; break;
                case 2: number = environment->height; break;
                // The ratio is kept as two numbers, so a viewport of height 0 causes no division.
                case 3:
                    number = environment->width;
                    denominator = environment->height;
                    break;
                // A square viewport counts as portrait.
                case 4: keyword = environment->height >= environment->width ? "portrait" : "landscape"; break;
                default: number = environment->devicePixelRatio; break;
                }
            }
            if (feature.comparisons.IsEmpty())
            {
                // Asked without a value, a keyword feature is false for "none" and
                // "no-preference": (hover) is true and (scripting) false with the table's fixed
                // answers. Numeric ones are false at zero, so (color) is true and (grid) false.
                if (row->type == 5)
                    return keyword.Equals("none") || keyword.Equals("no-preference") ? kMediaFalse : kMediaTrue;
                return number == 0 ? kMediaFalse : kMediaTrue;
            }
            for (const MediaComparison& c : feature.comparisons)
            {
                bool holds;
                if (row->type == 5)
                    holds = c.keyword.View().Equals(keyword);
                else
                {
                    double stored = c.value;
                    if (!c.unit.IsEmpty())
                    {
                        // Only the viewport is filled in; the other bases keep their defaults, so
                        // font-relative units do not follow the fonts of a page.
                        RelativeLengthBases bases;
                        bases.viewportWidth = environment != nullptr ? environment->width : 0;
                        bases.viewportHeight = environment != nullptr ? environment->height : 0;
                        double px;
                        if (!ConvertToPixels(c.value, c.unit, bases, px))
                            return kMediaFalse;
                        stored = px;
                    }
                    // Both sides are cross-multiplied, which keeps ratios exact: a 1920 by 1080
                    // viewport against 16/9 compares 1920 * 9 with 16 * 1080, and both are 17280.
                    holds = CompareMedia(number * c.denominator, c.op, stored * denominator);
                }
                // Comparisons are joined by "and", so the two halves of "400px < width <= 800px"
                // must both hold.
                if (!holds)
                    return kMediaFalse;
            }
            return kMediaTrue;
        }

        // Kind 0 is a feature, 1 "not", 2 "and" and 3 "or", as the parser sets them. Other kinds
        // are unknown, and that survives a "not", so negating something not understood does not
        // make it match.
        uint8_t EvaluateMediaCondition(const MediaCondition& condition, const MediaEnvironment* environment)
        {
            switch (condition.kind)
            {
            case 0: return EvaluateMediaFeature(condition.feature, environment);
            case 1:
                return condition.children.IsEmpty() ? kMediaUnknown
                                                    : MediaNot(EvaluateMediaCondition(condition.children[0], environment));
            case 2:
            {
                // True is the neutral start for "and", as false is for "or" below; the opposite
                // start would fix the result whatever the children say.
                uint8_t r = kMediaTrue;
                for (const MediaCondition& child : condition.children)
                    r = MediaAnd(r, EvaluateMediaCondition(child, environment));
                return r;
            }
            case 3:
            {
                uint8_t r = kMediaFalse;
                for (const MediaCondition& child : condition.children)
                    r = MediaOr(r, EvaluateMediaCondition(child, environment));
                return r;
            }
            default: return kMediaUnknown;
            }
        }
    }

    uint8_t EvaluateMediaQuery(const MediaQuery& query, const MediaEnvironment* environment)
    {
        // Tested before negation, so an invalid query can never be turned into a match.
        if (query.invalid)
            return kMediaFalse;
        const core::StringView type = query.mediaType;
        // A query without a type applies to all media, so "(hover)" is judged by its condition
        // alone. Other types, such as "print", are false.
        uint8_t r = type.IsEmpty() || type.Equals("all") || type.Equals("screen") ? kMediaTrue : kMediaFalse;
        if (query.hasCondition)
            r = MediaAnd(r, EvaluateMediaCondition(query.condition, environment));
        // Negation comes last and covers the whole query: "not print" is true, and "not screen and
        // (hover)" is false when hover holds.
        return query.negated ? MediaNot(r) : r;
    }

    MediaQueryList MediaQueryList::ParseComponents(const ComponentValueList& values, uint64_t first, uint64_t last)
    {
        MediaQueryList list;
        if (last > values.Count())
            last = values.Count();
        bool any = false;
        // A blank range gives an empty list, which Matches accepts. A lone comma is not blank: it
        // yields two invalid queries and matches nothing.
        for (uint64_t i = first; i < last; ++i)
            any = any || !values[i].IsWhitespace();
        if (!any)
            return list;
        core::Array<const ComponentValue*> parts;
        // Runs one step past the range on purpose, so that the end closes the final query as a
        // comma would. The test i < last must come first, since values[last] may not exist.
        for (uint64_t i = first; i <= last; ++i)
        {
            if (i < last && !values[i].IsPreserved(TokenKind::Comma))
            {
                if (!values[i].IsWhitespace())
                    parts.PushBack(&values[i]);
                continue;
            }
            MediaQuery query;
            if (!ParseMediaQuery(parts, query))
            {
                // Drops whatever the failed parse had filled in. The other queries are unaffected:
                // "foo bar, screen" still matches through its second one.
                query = MediaQuery();
                query.invalid = true;
            }
            list.queries.PushBack(static_cast<MediaQuery&&>(query));
            parts.Clear();
        }
        return list;
    }

    MediaQueryList MediaQueryList::Parse(core::StringView text)
    {
        // Held in a local because ParseComponents collects pointers into these values while it
        // works.
        const ComponentValueList values = ComponentValuesFromTokens(Tokenize(text));
        return ParseComponents(values, 0, values.Count());
    }

    bool MediaQueryList::Matches(const MediaEnvironment* environment) const
    {
        // No queries means no restriction.
        if (queries.IsEmpty())
            return true;
        for (const MediaQuery& query : queries)
            if (EvaluateMediaQuery(query, environment) & kMediaTrue)
                return true;
        return false;
    }
}
