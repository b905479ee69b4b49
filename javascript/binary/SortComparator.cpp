#include "javascript/binary/SortComparator.h"

#include "javascript/runtime/AbstractOperations.h"

namespace javascript
{
    bool SortComparator::Less(const Value& x, const Value& y)
    {
        m_arguments[0] = x;
        m_arguments[1] = y;
        const Value result = Call(m_runtime, m_function, Value(), m_arguments, 2);
        // The arguments are not kept past the call, so the elements' counts
        // return to what the sort's vector alone holds.
        m_arguments[0].Release();
        m_arguments[1].Release();
        return ToNumber(m_runtime, result) < 0;
    }
}
