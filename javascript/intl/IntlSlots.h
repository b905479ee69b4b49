#pragma once

// The realm slots of the Intl prototypes (javascript::Realm::Intrinsic): the
// nine constructors' prototypes in alphabetical order, then the prototypes of
// the Segments objects and their iterators.

#include <cstdint>

namespace javascript::IntlSlot
{
    constexpr uint32_t CollatorPrototype = 81;
    constexpr uint32_t DateTimeFormatPrototype = 82;
    constexpr uint32_t DisplayNamesPrototype = 83;
    constexpr uint32_t ListFormatPrototype = 84;
    constexpr uint32_t LocalePrototype = 85;
    constexpr uint32_t NumberFormatPrototype = 86;
    constexpr uint32_t PluralRulesPrototype = 87;
    constexpr uint32_t RelativeTimeFormatPrototype = 88;
    constexpr uint32_t SegmenterPrototype = 89;
    constexpr uint32_t SegmentsPrototype = 90;
    constexpr uint32_t SegmentIteratorPrototype = 91;
}
