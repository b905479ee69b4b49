#pragma once

// javascript::StableSortValues: the engine's one sort of script values, a
// stable bottom-up merge sort over the caller's work vector with runs of 32
// sorted by insertion first. It moves elements, never copies them; the
// ordering's Less(x, y) answers whether x must come before y and is always
// given the element that currently stands later first.
//
// Orderings here: NumericSortOrder (numbers, NaN last, -0 before +0) and
// BigIntSortOrder; a comparison function's is javascript::SortComparator.
//
// Given a runtime, the sort counts its runs and merges against the runtime's
// interrupt budget, so that its deadline stops a long sort between merges.
//
// Whatever Less throws passes through at once (as does the deadline's stop),
// and core::OutOfMemory when a scratch run cannot be allocated; the vector then holds undefined in the
// slots moved out and not refilled, so callers discard it. Nothing else here
// throws.

#include "core/Array.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Value.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace javascript
{
    constexpr uint64_t SortRunLength = 32;

    struct NumericSortOrder
    {
        bool Less(const Value& x, const Value& y) const noexcept
        {
            const double a = x.AsNumber();
            const double b = y.AsNumber();
            if (std::isnan(a))
                return false;
            if (std::isnan(b))
                return true;
            if (a < b)
                return true;
            return a == 0 && b == 0 && std::signbit(a) && !std::signbit(b);
        }
    };

    struct BigIntSortOrder
    {
        bool Less(const Value& x, const Value& y) const noexcept { return x.AsBigInt()->Compare(*y.AsBigInt()) < 0; }
    };

    // Sorts items[first, last) in place by insertion.
    template <typename Element, typename Order>
    void InsertionSortRun(Element* first, Element* last, Order& order)
    {
        const uint64_t m = static_cast<uint64_t>(last - first);
        for (uint64_t i = 1; i < m; ++i)
        {
            // An exception leaves the held element to its destructor.
            Element held(std::move(first[i]));
            uint64_t j = i;
            while (j > 0 && order.Less(held, first[j - 1]))
            {
                first[j] = std::move(first[j - 1]);
                --j;
            }
            first[j] = std::move(held);
        }
    }

    // Merges the sorted runs items[lo..mid] and items[mid+1..hi] (inclusive). Only the earlier
    // run moves out, into the caller's scratch (room for it, empty on entry and on return):
    // the merge writes below the later run's next unread element, so that run stays in place.
    template <typename Element, typename Order>
    void MergeSortedRuns(Element* items, uint64_t lo, uint64_t mid, uint64_t hi, Order& order,
                         core::Array<Element>& scratch)
    {
        const uint64_t a = mid - lo + 1;
        for (uint64_t k = lo; k <= mid; ++k)
            scratch.PushBack(std::move(items[k]));
        Element* runA = scratch.Data();
        uint64_t i = 0;
        uint64_t j = mid + 1;
        uint64_t k = lo;
        while (i < a && j <= hi)
        {
            // A tie takes the earlier run's element: the merge stays stable.
            if (order.Less(items[j], runA[i]))
                items[k] = std::move(items[j++]);
            else
                items[k] = std::move(runA[i++]);
            ++k;
        }
        while (i < a)
            items[k++] = std::move(runA[i++]);
        scratch.Clear();
    }

    template <typename Element, typename Order>
    void StableSortValues(core::Array<Element>& vector, Order& order, Runtime* runtime = nullptr)
    {
        const uint64_t n = vector.Count();
        Element* items = vector.Data();
        for (uint64_t start = 0; start < n; start += SortRunLength)
        {
            InsertionSortRun(items + start, items + (n - start < SortRunLength ? n : start + SortRunLength), order);
            if (runtime != nullptr)
                runtime->CountInterruptWork(SortRunLength);
        }
        if (n <= SortRunLength)
            return;
        // One scratch for every merge: an earlier run is at most half the widest pair, and
        // under n elements.
        core::Array<Element> scratch;
        uint64_t widest = SortRunLength;
        while (widest * 2 < n)
            widest *= 2;
        scratch.Reserve(widest);
        for (uint64_t width = SortRunLength; width < n; width *= 2)
        {
            for (uint64_t lo = 0; lo < n; lo += 2 * width)
            {
                const uint64_t mid = (lo + width < n ? lo + width : n) - 1;
                const uint64_t hi = (n - lo > 2 * width ? lo + 2 * width : n) - 1;
                if (mid < hi)
                {
                    MergeSortedRuns(items, lo, mid, hi, order, scratch);
                    if (runtime != nullptr)
                        runtime->CountInterruptWork(hi - lo + 1);
                }
            }
        }
    }
}
