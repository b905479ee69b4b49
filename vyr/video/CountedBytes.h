#pragma once

// vyr::video::CountedBytes: a byte array shared between decode states and
// frame jobs through counted references (atomic count), such as a video
// codec's segment map that later frames keep reading. Only allocation of
// the bytes (core::OutOfMemory) throws.

#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace vyr::video
{
    struct CountedBytes : core::detail::AtomicCountedRecord
    {
        core::Array<uint8_t> bytes;

        // Drops the reference *holder holds, when it holds one; the last
        // reference frees the bytes and the record. *holder keeps its value.
        static void Release(CountedBytes** holder) noexcept;
    };
}
