#pragma once

// The record behind a resource-timing entry of a page's performance
// timeline: what was fetched, when, and what of its response a page of the
// given origin may see (status and content type only when the response is
// same-origin or passed a plain Access-Control-Allow-Origin test; sizes only
// when it is same-origin or its Timing-Allow-Origin lets the origin in).

#include "core/String.h"

#include <cstdint>

namespace browser
{
    class ResourceResponse;

    struct ResourceTiming
    {
        core::String name;
        core::String initiatorType;
        // Performance-counter values.
        uint64_t startTime = 0;
        uint64_t endTime = 0;
        bool timingAllowed = false;
        bool readable = false;
        // 0 unless readable.
        int32_t status = 0;
        // The MIME essence of Content-Type; empty unless readable.
        core::String contentType;
        // The delivered (decoded) body length; 0 unless timing is allowed.
        uint64_t encodedBodySize = 0;
        uint64_t decodedBodySize = 0;
    };

    // The origin is the serialised origin of the document the fetch ran for
    // ("null" for an opaque one). Reads the performance counter for the end time.
    ResourceTiming MakeResourceTiming(core::StringView url, core::StringView initiatorType, uint64_t startTime,
                                      bool succeeded, const ResourceResponse* response, core::StringView origin);
}
