#include "core/Function.h"

#include "core/Exception.h"

namespace core::detail
{
    void ThrowFunctionNotCopyable()
    {
        throw FunctionNotCopyable();
    }
}
