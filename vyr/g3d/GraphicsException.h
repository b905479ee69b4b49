#pragma once

// The 3D interface's exception family. Catching GraphicsException sees every
// refused graphics request; ShaderException covers compiling, languages and
// linking; QSHException the shader program files. Failed system calls are not
// members: they raise core::WindowsHResult with their result code.

#include "core/Exception.h"

namespace vyr::g3d
{
    CORE_EXCEPTION_WITH_MESSAGE(GraphicsException, ::core::Exception, "GraphicsException");
    CORE_EXCEPTION_ALWAYS_MESSAGE(BackendNotSupported, GraphicsException, "BackendNotSupported");

    CORE_EXCEPTION_BASE_ONLY(ShaderException, GraphicsException);
    CORE_EXCEPTION_ALWAYS_MESSAGE(ShaderCompileError, ShaderException, "ShaderCompileError");
    CORE_EXCEPTION_NO_MESSAGE(ShaderLanguageNotSupported, ShaderException, "ShaderLanguageNotSupported");
    CORE_EXCEPTION_NO_MESSAGE(ShaderLinkError, ShaderException, "ShaderLinkError");

    CORE_EXCEPTION_BASE_ONLY(QSHException, GraphicsException);
    CORE_EXCEPTION_NO_MESSAGE(UnsupportedVersion, QSHException, "UnsupportedVersion");
    CORE_EXCEPTION_NO_MESSAGE(BadFormat, QSHException, "BadFormat");
    CORE_EXCEPTION_NO_MESSAGE(OutOfBoundsShader, BadFormat, "OutOfBoundsShader");

    CORE_EXCEPTION_NO_MESSAGE(FeatureNotSupported, GraphicsException, "FeatureNotSupported");
    CORE_EXCEPTION_NO_MESSAGE(FilterModeNotSupported, FeatureNotSupported, "FilterModeNotSupported");
}
