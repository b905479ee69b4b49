#pragma once

// The prelude of an @container rule: a comma-separated list of container
// queries, each an optional name and a condition over size features, style
// queries and "not" / "and" / "or", parsed from component values into a tree
// of QueryNode records that keep the canonical text the object model shows.
//
// Parsing reports only true or false: one bad query fails the list, an empty
// list fails. Inside a condition, constructs that do not parse become
// GeneralEnclosed nodes. Only core::OutOfMemory is raised.

#include "browser/css/ComponentValue.h"
#include "browser/css/NodeList.h"

namespace browser::css
{
    enum class QueryNodeKind : uint8_t
    {
        SizeFeature = 0,
        StyleFeature = 1,
        StyleRange = 2,
        StyleFunction = 3,
        Parenthesized = 4,
        Not = 5,
        And = 6,
        Or = 7,
        GeneralEnclosed = 8,
    };

    // Read as the feature compared with the value: 0 "<", 1 "<=", 2 "=", 3 ">=", 4 ">".
    struct QueryComparison
    {
        uint8_t code = 0;
        TokenVector value;
    };

    struct QueryNode
    {
        QueryNodeKind kind = QueryNodeKind::GeneralEnclosed;
        core::String name;
        core::Array<QueryComparison> comparisons;
        uint8_t hasValue = 0;
        TokenVector value;
        core::Array<TokenVector> rangeOperands;
        core::Array<uint8_t> rangeOperators;
        core::String text;
        NodeList<QueryNode> children;
    };

    struct ContainerQuery
    {
        core::String name;
        uint8_t hasCondition = 0;
        QueryNode condition;
        // Bit 0: width or inline size; bit 1: height or block size.
        uint8_t axes = 0;
        uint8_t hasGeneralEnclosed = 0;
    };

    struct SizeFeatureRow
    {
        const char* name;
        // 0 length, 1 ratio, 2 keyword.
        uint8_t valueType;
        uint8_t axes;
    };
    extern const SizeFeatureRow kSizeFeatures[6];

    // One value (or operator) of a feature, whitespace skipped.
    struct QueryEntry
    {
        uint64_t valueIndex = 0;
        uint8_t isOperator = 0;
        uint8_t code = 0;
    };

    bool ParseContainerQueryList(const ComponentValueList& values, core::Array<ContainerQuery>& list);
    bool ParseContainerQuery(const ComponentValueList& values, uint64_t first, uint64_t last, ContainerQuery& query);
    bool ParseContainerCondition(const ComponentValueList& values, const core::Array<uint64_t>& indices, uint64_t first,
                                 uint64_t last, bool styleMode, QueryNode& node);
    bool ParseQueryInParens(const ComponentValue& value, bool styleMode, QueryNode& node);
    bool ParseStyleQuery(const ComponentValueList& values, QueryNode& node);
    bool ParseStyleFeature(const ComponentValueList& values, QueryNode& node);
    bool ParseSizeFeature(const ComponentValueList& values, QueryNode& node);
    bool ParseSizeFeatureValue(const ComponentValueList& values, const core::Array<QueryEntry>& entries, uint64_t first,
                               uint64_t last, const SizeFeatureRow& row, TokenVector& operand);

    void ScanRangeOperators(const ComponentValueList& values, core::Array<QueryEntry>& entries,
                            core::Array<uint64_t>& operatorPositions);
    core::Array<uint64_t> NonWhitespaceIndices(const ComponentValueList& values, uint64_t first, uint64_t last);

    void MakeGeneralEnclosed(const ComponentValue& value, QueryNode& node);
    void CollectQueryRequirements(const QueryNode& node, uint8_t& axes, uint8_t& hasGeneralEnclosed);

    core::String SerializeQueryNode(const QueryNode& node);
    core::String SerializeContainerQuery(const ContainerQuery& query);
    core::String SerializeCollapsedValues(const ComponentValueList& values, uint64_t first, uint64_t last);
}
