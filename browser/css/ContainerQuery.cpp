/*
 * Turns the component values of a container query prelude into a tree of QueryNode, and turns such
 * trees back into text. Parsing descends from the comma-separated list to one query, then its
 * and/or/not condition, then each function or parenthesised operand, and ends at a size feature or
 * a style feature. Conditions and features nest, so the condition and operand parsers call each
 * other; styleMode tells them which kind of feature a parenthesis may hold. A parenthesis or
 * function that fits no known form does not fail the parse but is kept as a GeneralEnclosed node
 * with its text. Leaf nodes store their text while being parsed, so serialization only has to join
 * the pieces. The parsers report failure by returning false, and the caller then discards the
 * node.
 */
#include "browser/css/ContainerQuery.h"

#include "browser/css/CalcParse.h"
#include "browser/css/CalcUnits.h"
#include "browser/css/CssText.h"
#include "browser/css/Declaration.h"

#include "core/Format.h"

namespace browser::css
{
    // Each row gives the lower-case name, the value type (0 a length, 1 a ratio, 2 a keyword) and
    // the axes the feature needs as bits. Bit 1 is shared by width and inline-size, bit 2 by
    // height and block-size, and 3 asks for both.
    const SizeFeatureRow kSizeFeatures[6] = {
        {"width", 0, 1},       {"height", 0, 2},       {"inline-size", 0, 1},
        {"block-size", 0, 2},  {"aspect-ratio", 1, 3}, {"orientation", 2, 3},
    };

    namespace
    {
        // Identifiers refused as a container name, which makes the whole query fail to parse.
        // "not" is tested before this table is consulted, because at the head of a query it begins
        // a condition.
        const char* const kReservedContainerNames[] = {"none",    "and",    "or",          "not",
                                                       "initial", "inherit", "unset",      "default",
                                                       "revert",  "revert-layer", "revert-rule"};

        // Indexed by operator code, and the order matters: codes are symmetric around "=" (2), so
        // mirroring is a subtraction and direction is a comparison with 2. Reordering the entries
        // would break both helpers below as well as the stored comparisons.
        const char* const kQueryOperatorTexts[5] = {"<", "<=", "=", ">=", ">"};

        // Callers pass names that are already lower-case. The result points into the static table,
        // so it stays valid, and is null for an unknown name.
        const SizeFeatureRow* FindSizeFeature(core::StringView name) noexcept
        {
            for (const SizeFeatureRow& row : kSizeFeatures)
                if (name.Equals(row.name))
                    return &row;
            return nullptr;
        }

        // Mirrors an operator when its two sides are swapped: "400px <= width" has code 1 and
        // becomes 4 - 1 = 3, that is width >= 400px. "=" maps to itself.
        uint8_t ReverseQueryCode(uint8_t code) noexcept { return static_cast<uint8_t>(4 - code); }

        // True for two less-than codes or two greater-than codes. "=" belongs to neither group, so
        // a double range containing it is refused, even with "=" on both sides.
        bool QueryCodesSameDirection(uint8_t a, uint8_t b) noexcept
        {
            const bool aLess = a <= 1, bLess = b <= 1;
            const bool aMore = a >= 3, bMore = b >= 3;
            return (aLess && bLess) || (aMore && bMore);
        }

        void ResetQueryNode(QueryNode& node) { node = QueryNode(); }

        const ComponentValue& EntryValue(const ComponentValueList& values, const QueryEntry& entry)
        {
            return values[entry.valueIndex];
        }

        bool EntryIsIdent(const ComponentValueList& values, const QueryEntry& entry)
        {
            return !entry.isOperator && EntryValue(values, entry).IsPreserved(TokenKind::Ident);
        }

        // Covers values from first up to but not including last, counted in value indices rather
        // than entry indices, so whitespace between the entries is part of the span.
        core::String SerializeValueSpan(const ComponentValueList& values, uint64_t first, uint64_t last)
        {
            core::String out;
            bool pending = false;
            SerializeComponentValueRange(out, values, first, last, pending);
            return out;
        }

        // Here first and last are entry indices. Operator entries would contribute only the one
        // value they point at, so callers check beforehand that the span holds none.
        TokenVector FlattenEntries(const ComponentValueList& values, const core::Array<QueryEntry>& entries,
                                   uint64_t first, uint64_t last)
        {
            TokenVector tokens;
            for (uint64_t i = first; i < last; ++i)
                FlattenWithoutWhitespace(values[entries[i].valueIndex], tokens);
            return tokens;
        }

        // The text of a range feature: segments between operators, the name segment lower-cased.
        core::String SerializeRangeFeature(const ComponentValueList& values, const core::Array<QueryEntry>& entries,
                                           const core::Array<uint64_t>& operators, uint64_t nameEntry)
        {
            // With n operators there are n + 1 segments, hence the loop bound that includes
            // Count(). The name must be the only entry of its segment, which the callers ensure.
            // For "400px<=WIDTH" the operator is entry 1, so segment 0 gives "400px", then " <= "
            // follows, and segment 2 is the name entry and gives "width".
            core::String out;
            uint64_t segmentStart = 0;
            for (uint64_t s = 0; s <= operators.Count(); ++s)
            {
                const uint64_t segmentEnd = s < operators.Count() ? operators[s] : entries.Count();
                if (segmentStart == nameEntry)
                    out.Append(AsciiLowercase(EntryValue(values, entries[nameEntry]).token.value));
                else if (segmentStart < segmentEnd)
                    out.Append(SerializeValueSpan(values, entries[segmentStart].valueIndex,
                                                  entries[segmentEnd - 1].valueIndex + 1));
                if (s < operators.Count())
                    core::Format(out, " {0} ", kQueryOperatorTexts[entries[operators[s]].code]);
                // Steps over the operator entry, so the next segment starts at the first entry
                // after it.
                segmentStart = segmentEnd + 1;
            }
            return out;
        }
    }

    // The result holds positions in values, so the condition parser can count and step over
    // meaningful values without handling whitespace. An end past the list is clamped, and an empty
    // span gives an empty array.
    core::Array<uint64_t> NonWhitespaceIndices(const ComponentValueList& values, uint64_t first, uint64_t last)
    {
        core::Array<uint64_t> indices;
        if (last > values.Count())
            last = values.Count();
        for (uint64_t i = first; i < last; ++i)
            if (!values[i].IsWhitespace())
                indices.PushBack(i);
        return indices;
    }

    // Builds one entry per non-whitespace value, with "<=" and ">=" folded into a single entry.
    // operatorPositions holds indices into entries, not into values; the two differ as soon as
    // whitespace or a folded operator occurs. Both output arrays are cleared first.
    void ScanRangeOperators(const ComponentValueList& values, core::Array<QueryEntry>& entries,
                            core::Array<uint64_t>& operatorPositions)
    {
        entries.Clear();
        operatorPositions.Clear();
        for (uint64_t i = 0; i < values.Count(); ++i)
        {
            const ComponentValue& v = values[i];
            if (v.IsWhitespace())
                continue;
            QueryEntry entry;
            entry.valueIndex = i;
            if (v.kind == ComponentValue::Kind::PreservedToken && v.token.IsDelim('='))
            {
                entry.isOperator = 1;
                entry.code = 2;
            }
            else if (v.kind == ComponentValue::Kind::PreservedToken && (v.token.IsDelim('<') || v.token.IsDelim('>')))
            {
                entry.isOperator = 1;
                const bool less = v.token.IsDelim('<');
                // Only an "=" directly after the sign is folded. In "< =" the whitespace value
                // lies between, so two separate operators result and the feature parsers then
                // refuse the sequence.
                if (i + 1 < values.Count() && values[i + 1].kind == ComponentValue::Kind::PreservedToken &&
                    values[i + 1].token.IsDelim('='))
                {
                    entry.code = less ? 1 : 3;
                    // Consumes the "=" as well; otherwise the next round would record it as an
                    // operator of its own.
                    ++i;
                }
                else
                    entry.code = less ? 0 : 4;
            }
            if (entry.isOperator)
                operatorPositions.PushBack(entries.Count());
            entries.PushBack(entry);
        }
    }

    // The whole value is serialized, including its function name or brackets, so the text can be
    // written back without anything around it.
    void MakeGeneralEnclosed(const ComponentValue& value, QueryNode& node)
    {
        ResetQueryNode(node);
        node.kind = QueryNodeKind::GeneralEnclosed;
        bool pending = false;
        SerializeComponentValue(node.text, value, pending);
    }

    // Walks the tree and only ever adds to the two outputs, so the caller must start them at zero.
    // For "(width > 1px) and (height > 1px)" the axes become 1 | 2 = 3. Style features add no
    // axis.
    void CollectQueryRequirements(const QueryNode& node, uint8_t& axes, uint8_t& hasGeneralEnclosed)
    {
        if (node.kind == QueryNodeKind::SizeFeature)
        {
            if (const SizeFeatureRow* row = FindSizeFeature(node.name))
                axes |= row->axes;
        }
        else if (node.kind == QueryNodeKind::GeneralEnclosed)
            hasGeneralEnclosed = 1;
        for (const QueryNode& child : node.children)
            CollectQueryRequirements(child, axes, hasGeneralEnclosed);
    }

    // All or nothing: queries gather in a local array and reach list only when each one parsed, so
    // on failure list is left empty. Empty input, a trailing comma or two commas in a row give an
    // empty span, which ParseContainerQuery refuses.
    bool ParseContainerQueryList(const ComponentValueList& values, core::Array<ContainerQuery>& list)
    {
        list.Clear();
        core::Array<ContainerQuery> parsed;
        uint64_t start = 0;
        // Runs one step past the last value so that the end of input closes the final query just
        // as a comma does.
        for (uint64_t i = 0; i <= values.Count(); ++i)
        {
            if (i < values.Count() && !values[i].IsPreserved(TokenKind::Comma))
                continue;
            ContainerQuery query;
            if (!ParseContainerQuery(values, start, i, query))
                return false;
            parsed.PushBack(static_cast<ContainerQuery&&>(query));
            start = i + 1;
        }
        list = static_cast<core::Array<ContainerQuery>&&>(parsed);
        return !list.IsEmpty();
    }

    // Accepts a name, a condition, or a name followed by a condition. The query must be freshly
    // constructed: fields are filled as parsing goes on, the requirements are added to what is
    // there, and a failure can leave the name set.
    bool ParseContainerQuery(const ComponentValueList& values, uint64_t first, uint64_t last, ContainerQuery& query)
    {
        const core::Array<uint64_t> indices = NonWhitespaceIndices(values, first, last);
        if (indices.IsEmpty())
            return false;
        uint64_t conditionStart = 0;
        const ComponentValue& head = values[indices[0]];
        if (head.IsPreserved(TokenKind::Ident) && !head.token.MatchesIdent("not"))
        {
            for (const char* reserved : kReservedContainerNames)
                if (head.token.MatchesIdent(reserved))
                    return false;
            query.name = head.token.value;
            conditionStart = 1;
        }
        // Indices left over after the name must form a complete condition. A name alone, such as
        // "sidebar", is accepted and leaves hasCondition unset.
        if (conditionStart < indices.Count())
        {
            QueryNode condition;
            if (!ParseContainerCondition(values, indices, conditionStart, indices.Count(), false, condition))
                return false;
            query.hasCondition = 1;
            query.condition = static_cast<QueryNode&&>(condition);
            CollectQueryRequirements(query.condition, query.axes, query.hasGeneralEnclosed);
        }
        return true;
    }

    // first and last index into indices, not into values. The span must be used up entirely by one
    // operand, by "not" with one operand, or by operands joined with a single kind of keyword. The
    // node is written only on success.
    bool ParseContainerCondition(const ComponentValueList& values, const core::Array<uint64_t>& indices, uint64_t first,
                                 uint64_t last, bool styleMode, QueryNode& node)
    {
        if (first >= last)
            return false;
        const ComponentValue& head = values[indices[first]];
        if (head.IsPreserved(TokenKind::Ident) && head.token.MatchesIdent("not"))
        {
            // "not" takes exactly one operand and cannot be combined at the same level: "not (a)
            // and (b)" has four entries and fails, while "(not (a)) and (b)" is accepted.
            if (last - first != 2)
                return false;
            QueryNode child;
            if (!ParseQueryInParens(values[indices[first + 1]], styleMode, child))
                return false;
            ResetQueryNode(node);
            node.kind = QueryNodeKind::Not;
            node.children.PushBack(static_cast<QueryNode&&>(child));
            return true;
        }
        QueryNode firstNode;
        if (!ParseQueryInParens(head, styleMode, firstNode))
            return false;
        // A lone operand is passed up as it is, without an And or Or node around it.
        if (last - first == 1)
        {
            node = static_cast<QueryNode&&>(firstNode);
            return true;
        }
        const ComponentValue& keyword = values[indices[first + 1]];
        if (!keyword.IsPreserved(TokenKind::Ident))
            return false;
        const bool isAnd = keyword.token.MatchesIdent("and");
        if (!isAnd && !keyword.token.MatchesIdent("or"))
            return false;
        QueryNode combined;
        combined.kind = isAnd ? QueryNodeKind::And : QueryNodeKind::Or;
        combined.children.PushBack(static_cast<QueryNode&&>(firstNode));
        // Starts at the keyword already examined, so each round handles one keyword and operand
        // pair. In "(a) and (b) or (c)" the second round meets "or" while isAnd is set and fails;
        // mixing needs parentheses.
        for (uint64_t k = first + 1; k < last; k += 2)
        {
            const ComponentValue& word = values[indices[k]];
            if (!word.IsPreserved(TokenKind::Ident) || !word.token.MatchesIdent(isAnd ? "and" : "or"))
                return false;
            // A keyword at the very end has no operand, as in "(a) and".
            if (k + 1 >= last)
                return false;
            QueryNode operand;
            if (!ParseQueryInParens(values[indices[k + 1]], styleMode, operand))
                return false;
            combined.children.PushBack(static_cast<QueryNode&&>(operand));
        }
        node = static_cast<QueryNode&&>(combined);
        return true;
    }

    // Returns false only when the value is neither a function nor a parenthesis block. Content
    // that cannot be understood still returns true with a GeneralEnclosed node, so one unknown
    // operand does not invalidate the rest of the query.
    bool ParseQueryInParens(const ComponentValue& value, bool styleMode, QueryNode& node)
    {
        if (value.kind == ComponentValue::Kind::FunctionValue)
        {
            // style() is recognised only outside style mode; nested inside another style() it is
            // kept as GeneralEnclosed, like a function of any other name.
            if (!styleMode && EqualsIgnoringAsciiCase(value.token.value, "style"))
            {
                QueryNode inner;
                if (ParseStyleQuery(value.children, inner))
                {
                    ResetQueryNode(node);
                    node.kind = QueryNodeKind::StyleFunction;
                    node.children.PushBack(static_cast<QueryNode&&>(inner));
                    return true;
                }
            }
            MakeGeneralEnclosed(value, node);
            return true;
        }
        if (value.IsBlock(TokenKind::OpenParen))
        {
            QueryNode inner;
            bool ok;
            if (styleMode)
                ok = ParseStyleQuery(value.children, inner);
            else
            {
                const core::Array<uint64_t> indices = NonWhitespaceIndices(value.children, 0, value.children.Count());
                // A nested condition is tried before a size feature. "(width > 400px)" fails as a
                // condition because its head is a plain identifier, and "(calc(1px) < width)"
                // fails because "<" is not a keyword; both then go to ParseSizeFeature.
                ok = ParseContainerCondition(value.children, indices, 0, indices.Count(), false, inner);
                if (!ok)
                {
                    ResetQueryNode(inner);
                    ok = ParseSizeFeature(value.children, inner);
                }
            }
            if (!ok)
            {
                MakeGeneralEnclosed(value, node);
                return true;
            }
            ResetQueryNode(node);
            node.kind = QueryNodeKind::Parenthesized;
            node.children.PushBack(static_cast<QueryNode&&>(inner));
            return true;
        }
        return false;
    }

    // Serves both the content of style() and a parenthesis inside it. As with ParseQueryInParens,
    // the condition form is tried first, and a bare feature such as "--a: b" is the fallback.
    bool ParseStyleQuery(const ComponentValueList& values, QueryNode& node)
    {
        const core::Array<uint64_t> indices = NonWhitespaceIndices(values, 0, values.Count());
        if (ParseContainerCondition(values, indices, 0, indices.Count(), true, node))
            return true;
        ResetQueryNode(node);
        return ParseStyleFeature(values, node);
    }

    // Writes a custom property value with each run of whitespace as one space. Leading whitespace
    // is dropped because out is still empty, and trailing whitespace because a pending space is
    // written only ahead of another value.
    core::String SerializeCollapsedValues(const ComponentValueList& values, uint64_t first, uint64_t last)
    {
        core::String out;
        bool pending = false;
        if (last > values.Count())
            last = values.Count();
        for (uint64_t i = first; i < last; ++i)
        {
            const ComponentValue& v = values[i];
            if (v.IsWhitespace())
            {
                if (!out.IsEmpty())
                    pending = true;
                continue;
            }
            if (pending)
            {
                out.AppendView(" ");
                pending = false;
            }
            const TokenKind k = v.token.kind;
            // Numeric tokens use their stored representation instead of being formatted from the
            // number. It lacks the percent sign and the unit, so these are appended here.
            if (v.kind == ComponentValue::Kind::PreservedToken &&
                (k == TokenKind::Number || k == TokenKind::Percentage || k == TokenKind::Dimension) &&
                !v.token.Representation().IsEmpty())
            {
                out.AppendView(v.token.Representation());
                if (k == TokenKind::Percentage)
                    out.AppendView("%");
                else if (k == TokenKind::Dimension)
                    AppendSerializedIdentifier(out, v.token.value);
            }
            else
            {
                // A fresh flag for each value, since spacing between top-level values is already
                // handled by pending.
                bool inner = false;
                SerializeComponentValue(out, v, inner);
            }
        }
        return out;
    }

    // Parses "--name", "--name: value" or a range with one or two operators. The node may be
    // partly filled when false is returned, so callers must not use it then.
    bool ParseStyleFeature(const ComponentValueList& values, QueryNode& node)
    {
        core::Array<QueryEntry> entries;
        core::Array<uint64_t> operators;
        ScanRangeOperators(values, entries, operators);
        if (entries.IsEmpty())
            return false;
        const ComponentValue& head = EntryValue(values, entries[0]);
        // The name needs at least one character after the two dashes, so a bare "--" does not
        // count.
        const bool customName = !entries[0].isOperator && head.IsPreserved(TokenKind::Ident) &&
                                head.token.value.Length() > 2 && head.token.value[0] == '-' &&
                                head.token.value[1] == '-';
        // With an operator as second entry, as in "--x > 5", the test fails and the name is
        // handled below as an ordinary range operand.
        if (customName && (entries.Count() == 1 || (!entries[1].isOperator &&
                                                    EntryValue(values, entries[1]).IsPreserved(TokenKind::Colon))))
        {
            ResetQueryNode(node);
            node.kind = QueryNodeKind::StyleFeature;
            node.name = head.token.value;
            if (entries.Count() == 1)
            {
                node.text = SerializeIdentifier(node.name);
                return true;
            }
            uint64_t valueEnd = values.Count();
            const uint64_t n = entries.Count();
            // Cuts a closing "!important" off the value. n > 3 ensures that name, colon, "!" and
            // the keyword are separate entries, so "--a: !important" leaves an empty value instead
            // of reading the colon as part of it.
            if (n > 3 && EntryValue(values, entries[n - 1]).token.MatchesIdent("important") &&
                !entries[n - 2].isOperator && EntryValue(values, entries[n - 2]).IsPreserved(TokenKind::Delim) &&
                EntryValue(values, entries[n - 2]).token.IsDelim('!'))
                valueEnd = entries[n - 2].valueIndex;
            const uint64_t valueStart = entries[1].valueIndex + 1;
            TokenVector tokens;
            for (uint64_t i = valueStart; i < valueEnd; ++i)
                FlattenWithoutWhitespace(values[i], tokens);
            if (!CheckVariableReferences(tokens))
                return false;
            // Distinguishes a comparison with a value, even an empty one, from the bare "--name"
            // form, which returned earlier without setting it.
            node.hasValue = 1;
            node.value = static_cast<TokenVector&&>(tokens);
            core::Format(node.text, "{0}: {1}", SerializeIdentifier(node.name),
                         SerializeCollapsedValues(values, valueStart, valueEnd));
            return true;
        }
        // A range: value op value [op value], one value entry beside each operator.
        const uint64_t opCount = operators.Count();
        // One operator needs 3 entries and two need 5. The loop that follows then requires
        // operators at the odd positions, which is what makes reading entries[1] and entries[3]
        // valid.
        if (opCount < 1 || opCount > 2 || entries.Count() != 2 * opCount + 1)
            return false;
        for (uint64_t i = 0; i < entries.Count(); ++i)
            if ((entries[i].isOperator != 0) != (i % 2 == 1))
                return false;
        if (opCount == 2 && !QueryCodesSameDirection(entries[1].code, entries[3].code))
            return false;
        ResetQueryNode(node);
        node.kind = QueryNodeKind::StyleRange;
        for (uint64_t i = 0; i < entries.Count(); ++i)
        {
            if (i > 0)
                node.text.AppendView(" ");
            if (entries[i].isOperator)
            {
                // Codes are kept in written order and are not mirrored, unlike in size features:
                // "10 < --x < 20" stores operators 0, 0 and three operands, with the name as the
                // middle one.
                node.rangeOperators.PushBack(entries[i].code);
                node.text.AppendView(kQueryOperatorTexts[entries[i].code]);
            }
            else
            {
                TokenVector operand;
                FlattenWithoutWhitespace(EntryValue(values, entries[i]), operand);
                node.rangeOperands.PushBack(static_cast<TokenVector&&>(operand));
                bool pending = false;
                SerializeComponentValue(node.text, EntryValue(values, entries[i]), pending);
            }
        }
        return true;
    }

    // Checks the entries from first up to last against the value type of the row and stores their
    // tokens in operand. An empty span fails for each type. Operator entries are refused first, so
    // "width: = 5px" does not parse.
    bool ParseSizeFeatureValue(const ComponentValueList& values, const core::Array<QueryEntry>& entries, uint64_t first,
                               uint64_t last, const SizeFeatureRow& row, TokenVector& operand)
    {
        for (uint64_t i = first; i < last; ++i)
            if (entries[i].isOperator)
                return false;
        const uint64_t count = last - first;
        if (row.valueType == 0)
        {
            if (count != 1)
                return false;
            const ComponentValue& v = EntryValue(values, entries[first]);
            if (v.kind == ComponentValue::Kind::FunctionValue)
            {
                TokenVector tokens;
                FlattenWithoutWhitespace(v, tokens);
                bool substitution = false;
                for (const Token& t : tokens)
                    substitution = substitution || t.IsVarOrEnv();
                // With var() or env() inside, the type cannot be known yet, so the function is
                // accepted unchecked. Otherwise it must be a math function that yields a length:
                // calc(1px + 2px) passes, calc(1 + 2) does not.
                if (!substitution)
                {
                    if (!IsCalcFunction(v.token.value))
                        return false;
                    uint64_t position = 0;
                    CalcExpression tree;
                    if (!ParseCalc(tokens, position, tree) || tree.TypeCategory() != CalcCategory::Length)
                        return false;
                }
                operand = static_cast<TokenVector&&>(tokens);
                return true;
            }
            if (v.IsPreserved(TokenKind::Dimension))
            {
                double px;
                const UnitBases defaults;
                // The conversion serves only to test whether the unit is a known length unit; the
                // pixel result is dropped and the token itself is stored. The sign is not checked,
                // so a negative length is accepted.
                if (!ConvertDimension(v.token.number, v.token.value, defaults, px))
                    return false;
            }
            else if (!(v.IsPreserved(TokenKind::Number) && v.token.number == 0))
                return false;
            operand.Clear();
            operand.PushBack(v.token);
            return true;
        }
        if (row.valueType == 1)
        {
            // Both parts of a ratio must be literal numbers of zero or more, so functions are
            // refused here, including var().
            auto nonNegativeNumber = [&](uint64_t i) {
                const ComponentValue& v = EntryValue(values, entries[i]);
                return v.IsPreserved(TokenKind::Number) && v.token.number >= 0;
            };
            if (count == 1 && nonNegativeNumber(first))
            {
                operand = FlattenEntries(values, entries, first, last);
                return true;
            }
            // The form "16 / 9" makes three entries, since "/" is not a range operator. All three
            // tokens are kept in operand; a single number stays one token.
            if (count == 3 && nonNegativeNumber(first) && EntryValue(values, entries[first + 1]).token.IsDelim('/') &&
                EntryValue(values, entries[first + 1]).kind == ComponentValue::Kind::PreservedToken &&
                nonNegativeNumber(first + 2))
            {
                operand = FlattenEntries(values, entries, first, last);
                return true;
            }
            return false;
        }
        if (count != 1)
            return false;
        const ComponentValue& v = EntryValue(values, entries[first]);
        if (!(v.token.MatchesIdent("portrait") || v.token.MatchesIdent("landscape")) ||
            v.kind != ComponentValue::Kind::PreservedToken)
            return false;
        operand = FlattenEntries(values, entries, first, last);
        return true;
    }

    // Chooses the form by the number of operators: none for "width" or "min-width: 400px", one for
    // "width > 400px", two for "100px < width < 500px". Comparisons are always stored with the
    // feature on the left, whatever the written order, while the text keeps that order.
    bool ParseSizeFeature(const ComponentValueList& values, QueryNode& node)
    {
        core::Array<QueryEntry> entries;
        core::Array<uint64_t> operators;
        ScanRangeOperators(values, entries, operators);
        const uint64_t n = entries.Count();
        if (operators.IsEmpty())
        {
            // A bare feature name gets no comparison at all. "min-width" alone fails, because only
            // the names of the table are looked up here.
            if (n == 1 && EntryIsIdent(values, entries[0]))
            {
                const core::String name = AsciiLowercase(EntryValue(values, entries[0]).token.value);
                if (FindSizeFeature(name) == nullptr)
                    return false;
                ResetQueryNode(node);
                node.kind = QueryNodeKind::SizeFeature;
                node.name = name;
                node.text = name;
                return true;
            }
            if (n >= 3 && EntryIsIdent(values, entries[0]) && EntryValue(values, entries[1]).IsPreserved(TokenKind::Colon))
            {
                const core::String written = AsciiLowercase(EntryValue(values, entries[0]).token.value);
                uint8_t code = 2;
                core::StringView rest = written;
                // The prefix becomes an operator: "min-width: 400px" is stored as name "width"
                // with code 3 (>=), and "max-" gives code 1 (<=). The text keeps the prefixed
                // name. rest is a view into written, so written has to outlive it.
                if (written.Length() >= 4 && StartsWithIgnoringAsciiCase(written, "min-"))
                {
                    code = 3;
                    rest = core::StringView(written.Data() + 4, written.Data() + written.Length());
                }
                else if (written.Length() >= 4 && StartsWithIgnoringAsciiCase(written, "max-"))
                {
                    code = 1;
                    rest = core::StringView(written.Data() + 4, written.Data() + written.Length());
                }
                const SizeFeatureRow* row = FindSizeFeature(rest);
                // A keyword feature has no order, so "min-orientation" and "max-orientation" are
                // refused.
                if (row == nullptr || (code != 2 && row->valueType == 2))
                    return false;
                TokenVector operand;
                if (!ParseSizeFeatureValue(values, entries, 2, n, *row, operand))
                    return false;
                ResetQueryNode(node);
                node.kind = QueryNodeKind::SizeFeature;
                node.name = row->name;
                node.comparisons.PushBack({code, static_cast<TokenVector&&>(operand)});
                core::Format(node.text, "{0}: {1}", written,
                             SerializeValueSpan(values, entries[2].valueIndex, entries[n - 1].valueIndex + 1));
                return true;
            }
            return false;
        }
        if (operators.Count() == 1)
        {
            const uint64_t k = operators[0];
            const uint8_t code = entries[k].code;
            uint64_t nameEntry;
            uint64_t valueFirst, valueLast;
            uint8_t stored;
            // The name is looked for on the left first, then on the right, where it must be the
            // last entry. In "16 / 9 < aspect-ratio" the operator is entry 3 of 5, so entries 0 to
            // 2 are the value and code 0 is stored as 4.
            if (k == 1 && EntryIsIdent(values, entries[0]))
            {
                nameEntry = 0;
                valueFirst = 2;
                valueLast = n;
                stored = code;
            }
            else if (k + 2 == n && EntryIsIdent(values, entries[n - 1]))
            {
                nameEntry = n - 1;
                valueFirst = 0;
                valueLast = k;
                stored = ReverseQueryCode(code);
            }
            else
                return false;
            const core::String name = AsciiLowercase(EntryValue(values, entries[nameEntry]).token.value);
            const SizeFeatureRow* row = FindSizeFeature(name);
            // Orientation is refused in range form, even with "=".
            if (row == nullptr || row->valueType > 1)
                return false;
            TokenVector operand;
            // Guards against a missing value, as in "width >", where valueFirst and valueLast are
            // both 2.
            if (valueFirst >= valueLast || !ParseSizeFeatureValue(values, entries, valueFirst, valueLast, *row, operand))
                return false;
            ResetQueryNode(node);
            node.kind = QueryNodeKind::SizeFeature;
            node.name = row->name;
            node.comparisons.PushBack({stored, static_cast<TokenVector&&>(operand)});
            node.text = SerializeRangeFeature(values, entries, operators, nameEntry);
            return true;
        }
        if (operators.Count() == 2)
        {
            const uint64_t g = operators[0];
            const uint64_t h = operators[1];
            // Exactly one entry, the feature name, may stand between the two operators.
            if (h != g + 2 || !EntryIsIdent(values, entries[g + 1]))
                return false;
            if (!QueryCodesSameDirection(entries[g].code, entries[h].code))
                return false;
            const core::String name = AsciiLowercase(EntryValue(values, entries[g + 1]).token.value);
            const SizeFeatureRow* row = FindSizeFeature(name);
            if (row == nullptr || row->valueType > 1)
                return false;
            // Named by written position, not by size: in "500px >= width > 100px" low holds 500px.
            TokenVector low, high;
            if (g == 0 || h + 1 >= n || !ParseSizeFeatureValue(values, entries, 0, g, *row, low) ||
                !ParseSizeFeatureValue(values, entries, h + 1, n, *row, high))
                return false;
            ResetQueryNode(node);
            node.kind = QueryNodeKind::SizeFeature;
            node.name = row->name;
            // The left operator is mirrored and the right one is not. "100px < width <= 500px" has
            // codes 0 and 1 and is stored as > 100px (4) and <= 500px (1), both of which have to
            // hold.
            node.comparisons.PushBack({ReverseQueryCode(entries[g].code), static_cast<TokenVector&&>(low)});
            node.comparisons.PushBack({entries[h].code, static_cast<TokenVector&&>(high)});
            node.text = SerializeRangeFeature(values, entries, operators, g + 1);
            return true;
        }
        return false;
    }

    // Rebuilds the text from the tree. And and Or add no parentheses of their own, because each
    // operand made by ParseQueryInParens carries its own brackets or function name. A
    // Parenthesized node over a size feature gives "(min-width: 400px)".
    core::String SerializeQueryNode(const QueryNode& node)
    {
        core::String out;
        switch (node.kind)
        {
        case QueryNodeKind::StyleFunction:
            core::Format(out, "style({0})", node.children.IsEmpty() ? core::String() : SerializeQueryNode(node.children[0]));
            break;
        case QueryNodeKind::Parenthesized:
            core::Format(out, "({0})", node.children.IsEmpty() ? core::String() : SerializeQueryNode(node.children[0]));
            break;
        case QueryNodeKind::Not:
            core::Format(out, "not {0}", node.children.IsEmpty() ? core::String() : SerializeQueryNode(node.children[0]));
            break;
        case QueryNodeKind::And:
        case QueryNodeKind::Or:
            for (uint64_t i = 0; i < node.children.Count(); ++i)
            {
                if (i > 0)
                    out.AppendView(node.kind == QueryNodeKind::And ? " and " : " or ");
                out.Append(SerializeQueryNode(node.children[i]));
            }
            break;
        case QueryNodeKind::SizeFeature:
        case QueryNodeKind::StyleFeature:
        case QueryNodeKind::StyleRange:
        case QueryNodeKind::GeneralEnclosed:
            // Leaves return the text stored when they were parsed, so code that changes a leaf's
            // comparisons or value must update text too.
            out = node.text;
            break;
        }
        return out;
    }

    // Gives the name, the condition, or both with one space between, as in "sidebar (min-width:
    // 400px)". A query with neither gives an empty string.
    core::String SerializeContainerQuery(const ContainerQuery& query)
    {
        core::String out;
        if (!query.name.IsEmpty())
            AppendSerializedIdentifier(out, query.name);
        if (query.hasCondition)
        {
            if (!query.name.IsEmpty())
                out.AppendView(" ");
            out.Append(SerializeQueryNode(query.condition));
        }
        return out;
    }
}
