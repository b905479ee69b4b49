#pragma once

// The GLSL ES built-in functions: one process-wide table from a function name
// to its overloads, built from code on the first lookup (under the runtime's
// one-time initialisation of a function-local static) and read-only after
// that, so any thread may look names up. Building only allocates: a failure
// raises core::OutOfMemory out of the first lookup, and the next lookup
// builds again.

#include "browser/webgl/glsl/Type.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

#include <cstdint>
#include <initializer_list>

namespace browser::webgl::glsl
{
    // Operation ids 40 to 129 of the built-in functions, after the operator
    // codes 1 to 39, in the one `op` field of an expression.
    enum class BuiltinOp : uint16_t
    {
        Radians = 40, Degrees = 41, Sin = 42, Cos = 43, Tan = 44, Asin = 45, Acos = 46, Atan = 47, Atan2 = 48,
        Sinh = 49, Cosh = 50, Tanh = 51, Asinh = 52, Acosh = 53, Atanh = 54, Pow = 55, Exp = 56, Log = 57, Exp2 = 58,
        Log2 = 59, Sqrt = 60, InverseSqrt = 61, Abs = 62, Sign = 63, Floor = 64, Trunc = 65, Round = 66,
        RoundEven = 67, Ceil = 68, Fract = 69, Mod = 70, Modf = 71, Min = 72, Max = 73, Clamp = 74, Mix = 75,
        Step = 76, SmoothStep = 77, IsNan = 78, IsInf = 79, FloatBitsToInt = 80, FloatBitsToUint = 81,
        IntBitsToFloat = 82, UintBitsToFloat = 83, PackSnorm2x16 = 84, UnpackSnorm2x16 = 85, PackUnorm2x16 = 86,
        UnpackUnorm2x16 = 87, PackHalf2x16 = 88, UnpackHalf2x16 = 89, Length = 90, Distance = 91, Dot = 92,
        Cross = 93, Normalize = 94, FaceForward = 95, Reflect = 96, Refract = 97, MatrixCompMult = 98,
        OuterProduct = 99, Transpose = 100, Determinant = 101, Inverse = 102, LessThan = 103, LessThanEqual = 104,
        GreaterThan = 105, GreaterThanEqual = 106, Equal = 107, NotEqual = 108, Any = 109, All = 110, Not = 111,
        TextureSize = 112, Texture = 113, TextureProj = 114, TextureLod = 115, TextureOffset = 116,
        TextureProjOffset = 117, TextureLodOffset = 118, TextureProjLod = 119, TextureProjLodOffset = 120,
        TexelFetch = 121, TexelFetchOffset = 122, TextureGrad = 123, TextureGradOffset = 124, TextureProjGrad = 125,
        TextureProjGradOffset = 126, DFdx = 127, DFdy = 128, Fwidth = 129,
    };

    // One overload. Its types are never arrays or structures and carry no precision.
    struct BuiltinFunction
    {
        uint16_t op = 0;
        Type returnType;
        Type parameters[5];
        uint8_t parameterCount = 0;
        // Bit k: parameter k is an out parameter (only modf has one).
        uint8_t outParameters = 0;
        uint16_t minVersion = 100;
        uint16_t maxVersion = 300;
        uint8_t inVertexShader = 0;
        uint8_t inFragmentShader = 0;
        // The extension a 1.00 shader must enable to call it, or null.
        const char* extension = nullptr;
        // The last parameter is the optional bias of an implicit level-of-detail lookup.
        uint8_t hasBias = 0;
    };

    using BuiltinFunctionTable = core::HashMap<core::String, core::Array<BuiltinFunction>>;

    // The overloads of a name in registration order, or null; builds the table on the first call.
    const core::Array<BuiltinFunction>* FindBuiltinFunction(core::StringView name);

    BuiltinFunctionTable* BuildBuiltinFunctionTable();

    // Stage bits: 1 vertex, 2 fragment, 3 both.
    void AddBuiltinFunction(BuiltinFunctionTable& table, const char* name, BuiltinOp op, const Type& returnType,
        std::initializer_list<Type> parameters, uint16_t minVersion, uint8_t stages, const char* extension = nullptr,
        bool hasBias = false, uint8_t outParameters = 0);
    // Both stages, then once more for fragment shaders only with a trailing float bias.
    void AddBuiltinFunctionWithBias(BuiltinFunctionTable& table, const char* name, BuiltinOp op, const Type& returnType,
        std::initializer_list<Type> parameters, uint16_t minVersion);
    void AddTextureFunctions100(BuiltinFunctionTable& table);
    void AddTextureFunctions300(BuiltinFunctionTable& table);
}
