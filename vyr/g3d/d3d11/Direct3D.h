#pragma once

// The system headers of the Direct3D 11 back end and its small helpers. For
// the back end's .cpp files and tests only: never include it from a header
// that the rest of the framework sees.

#include "core/Exception.h"
#include "core/String.h"
#include "core/Windows.h"

#include <d3d11_1.h>
#include <dxgi1_4.h>

namespace vyr::g3d::d3d11
{
    // Raises core::WindowsHResult for a failed result.
    inline void CheckResult(HRESULT result, core::StringView message = {})
    {
        if (FAILED(result))
            throw core::WindowsHResult(int32_t(result), message);
    }

    // Names a Direct3D or DXGI object for debuggers (the text without a terminator).
    template <typename Object>
    void SetDebugName(Object* object, core::StringView name) noexcept
    {
        object->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(name.Length()), name.Data());
    }
}
