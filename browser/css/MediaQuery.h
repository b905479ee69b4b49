#pragma once

// Media query lists (Media Queries Level 4): parsed once from component
// values, evaluated many times against the viewing environment with
// three-valued logic (true, false, unknown). Queries that do not parse become
// invalid entries; parenthesised parts and functions that do not parse become
// unknown conditions. Nothing but core::OutOfMemory is raised.

#include "browser/css/ComponentValue.h"
#include "browser/css/NodeList.h"

namespace browser::css
{
    struct MediaComparison
    {
        // The environment value on the left: 0 "<", 1 "<=", 2 "=", 3 ">=", 4 ">".
        uint8_t op = 2;
        double value = 0;
        double denominator = 1;
        core::String keyword;
        // Lengths: the lower-cased unit; empty for a bare 0 and other types.
        core::String unit;
    };

    struct MediaFeature
    {
        core::String name;
        core::Array<MediaComparison> comparisons;
    };

    struct MediaCondition
    {
        // 0 feature, 1 not, 2 and, 3 or, 4 unknown.
        uint8_t kind = 4;
        MediaFeature feature;
        NodeList<MediaCondition> children;
    };

    struct MediaQuery
    {
        bool invalid = false;
        bool negated = false;
        core::String mediaType;
        bool hasCondition = false;
        MediaCondition condition;
    };

    struct MediaEnvironment
    {
        float width = 0;
        float height = 0;
        float devicePixelRatio = 1;
    };

    // Outcome sets of the three-valued evaluation.
    inline constexpr uint8_t kMediaTrue = 1;
    inline constexpr uint8_t kMediaFalse = 2;
    inline constexpr uint8_t kMediaUnknown = 4;

    struct MediaFeatureDescriptor
    {
        const char* name;
        // 0 length, 1 ratio, 2 resolution, 3 number, 4 integer, 5 keyword.
        uint8_t type;
        uint8_t range;
        // 0 fixed, 1 width, 2 height, 3 width over height, 4 orientation, 5 device pixel ratio.
        uint8_t source;
        double fixedNumber;
        const char* fixedKeyword;
        const char* keywords;
    };
    extern const MediaFeatureDescriptor kMediaFeatures[22];

    class MediaQueryList
    {
    public:
        core::Array<MediaQuery> queries;

        static MediaQueryList Parse(core::StringView text);
        static MediaQueryList ParseComponents(const ComponentValueList& values, uint64_t first, uint64_t last);
        // True for an empty list or when some query may be true; environment may be null.
        bool Matches(const MediaEnvironment* environment) const;
        bool IsEmpty() const noexcept { return queries.IsEmpty(); }
    };

    uint8_t EvaluateMediaQuery(const MediaQuery& query, const MediaEnvironment* environment);
}
