#include "javascript/binary/SortComparator.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"

namespace javascript
{
    bool SortComparator::Less(const Value& x, const Value& y)
    {
        m_arguments[0] = x;
        m_arguments[1] = y;
        // The caller checked the function once: a function stays callable.
        Value result;
        static_cast<Object*>(m_function.AsCell())->Call(result, Value(), m_arguments, 2);
        // The arguments are not kept past the call, so the elements' counts
        // return to what the sort's vector alone holds.
        m_arguments[0].Release();
        m_arguments[1].Release();
        if (result.IsNumber())
            return result.AsNumber() < 0;
        return ToNumber(m_runtime, result) < 0;
    }
}
