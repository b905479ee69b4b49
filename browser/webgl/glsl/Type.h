#pragma once

// browser::webgl::glsl::Type: the GLSL type of a variable, member,
// expression or function result, as a plain value shared by the front end
// and the back end, and the table of the language's type names.
//
// Two types are the same type when basic type, columns, rows, array size and
// structure record agree (SameType); precision is a qualifier and takes no
// part. Structures therefore compare by identity. Name fails only with
// core::OutOfMemory; nothing else here fails.

#include "core/String.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    struct StructType;

    enum class BasicType : uint8_t
    {
        Void = 0,
        Bool = 1,
        Int = 2,
        Uint = 3,
        Float = 4,
        Sampler2D = 5,
        Sampler3D = 6,
        SamplerCube = 7,
        Sampler2DArray = 8,
        Sampler2DShadow = 9,
        SamplerCubeShadow = 10,
        Sampler2DArrayShadow = 11,
        ISampler2D = 12,
        ISampler3D = 13,
        ISamplerCube = 14,
        ISampler2DArray = 15,
        USampler2D = 16,
        USampler3D = 17,
        USamplerCube = 18,
        USampler2DArray = 19,
        Struct = 20,
    };

    enum class Precision : uint8_t
    {
        None = 0,
        Low = 1,
        Medium = 2,
        High = 3,
    };

    inline bool IsSamplerType(BasicType basic) noexcept { return basic >= BasicType::Sampler2D && basic <= BasicType::USampler2DArray; }
    inline bool IsNumericType(BasicType basic) noexcept { return basic >= BasicType::Int && basic <= BasicType::Float; }

    struct Type
    {
        BasicType basic = BasicType::Void;
        uint8_t columns = 1;
        uint8_t rows = 1;
        // 0 not an array, above 0 the element count, -1 a size not given yet ("[]").
        int32_t arraySize = 0;
        StructType* structure = nullptr;
        Precision precision = Precision::None;

        static Type Scalar(BasicType basic) noexcept
        {
            Type type;
            type.basic = basic;
            return type;
        }
        static Type Vector(BasicType basic, uint8_t size) noexcept
        {
            Type type;
            type.basic = basic;
            type.rows = size;
            return type;
        }
        static Type Matrix(uint8_t columns, uint8_t rows) noexcept
        {
            Type type;
            type.basic = BasicType::Float;
            type.columns = columns;
            type.rows = rows;
            return type;
        }
        static Type OfStruct(StructType* structure) noexcept
        {
            Type type;
            type.basic = BasicType::Struct;
            type.structure = structure;
            return type;
        }

        bool IsArray() const noexcept { return arraySize != 0; }
        bool IsScalar() const noexcept { return columns == 1 && rows == 1 && basic != BasicType::Struct && !IsArray(); }
        bool IsVector() const noexcept { return columns == 1 && rows > 1 && !IsArray(); }
        bool IsMatrix() const noexcept { return columns > 1 && !IsArray(); }
        // The type of one element of an array type.
        Type Element() const noexcept
        {
            Type element = *this;
            element.arraySize = 0;
            return element;
        }

        // 32-bit words of a value: members summed for a structure, 1 for a
        // sampler, columns times rows otherwise; times the array size when
        // positive (an unsized array counts as one element).
        uint32_t ComponentCount() const noexcept;
        // A sampler type, or a structure holding one at any depth.
        bool ContainsSampler() const noexcept;
        // An array, or a structure holding one at any depth.
        bool ContainsArray() const noexcept;
        // The GLSL text: "vec3", "mat2x4", "sampler2D", the structure's name,
        // with "[n]" or "[]" for arrays.
        core::String Name() const;
    };

    // Same basic type, columns, rows, array size and structure; precision ignored.
    inline bool SameType(const Type& a, const Type& b) noexcept
    {
        return a.basic == b.basic && a.columns == b.columns && a.rows == b.rows && a.arraySize == b.arraySize && a.structure == b.structure;
    }

    // One row of the table of the language's 44 type names.
    struct TypeName
    {
        const char* name;
        BasicType basic;
        uint8_t columns;
        uint8_t rows;
        uint32_t lowestVersion; // 100 or 300
    };

    extern const TypeName TypeNames[44];

    // The row of a type name that exists in the given version (100 or 300), or null.
    const TypeName* FindTypeName(core::StringView name, uint32_t version) noexcept;
}
