/*
 * Builds array-valued Values from raw element buffers. Each factory sets the kind tag, sizes the
 * one matching array and copies the elements in, so the result keeps no pointer to the caller's
 * buffer. The bindings read the array that `kind` names, so the two have to be set together.
 */
#include "browser/webgl/Value.h"

namespace browser::webgl
{
    Value::~Value() = default;

    Value Value::FromInts(const int32_t* values, uint64_t count)
    {
        Value result;
        result.kind = Ints;
        // A count of 0 leaves the array empty and never reads `values`, yet the kind stays Ints.
        result.ints.Resize(count);
        for (uint64_t i = 0; i < count; ++i)
            result.ints[i] = values[i];
        return result;
    }

    Value Value::FromUints(const uint32_t* values, uint64_t count)
    {
        Value result;
        result.kind = Uints;
        result.uints.Resize(count);
        for (uint64_t i = 0; i < count; ++i)
            result.uints[i] = values[i];
        return result;
    }

    Value Value::FromFloats(const float* values, uint64_t count)
    {
        Value result;
        result.kind = Floats;
        result.floats.Resize(count);
        for (uint64_t i = 0; i < count; ++i)
            result.floats[i] = values[i];
        return result;
    }

    Value Value::FromBools(const bool* values, uint64_t count)
    {
        Value result;
        result.kind = Bools;
        result.bools.Resize(count);
        for (uint64_t i = 0; i < count; ++i)
            result.bools[i] = values[i];
        return result;
    }
}
