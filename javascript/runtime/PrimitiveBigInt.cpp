#include "javascript/runtime/PrimitiveBigInt.h"

namespace javascript
{
    void PrimitiveBigInt::Free(PrimitiveBigInt* payload) noexcept { delete payload; }
}
