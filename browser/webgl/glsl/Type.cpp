// GLSL type operations and the table of type names.

#include "browser/webgl/glsl/Type.h"

#include "browser/webgl/glsl/Syntax.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    // A name appears in one row only, but a shape may appear in two: "mat2" and "mat2x2" both mean
    // 2 columns by 2 rows, the first from version 100 and the second from 300. Each sampler basic
    // type has exactly one row, which Type::Name relies on when it searches the table backwards
    // from type to name.
    const TypeName TypeNames[44] = {
        {"void", BasicType::Void, 1, 1, 100},
        {"float", BasicType::Float, 1, 1, 100},
        {"int", BasicType::Int, 1, 1, 100},
        {"uint", BasicType::Uint, 1, 1, 300},
        {"bool", BasicType::Bool, 1, 1, 100},
        {"vec2", BasicType::Float, 1, 2, 100},
        {"vec3", BasicType::Float, 1, 3, 100},
        {"vec4", BasicType::Float, 1, 4, 100},
        {"ivec2", BasicType::Int, 1, 2, 100},
        {"ivec3", BasicType::Int, 1, 3, 100},
        {"ivec4", BasicType::Int, 1, 4, 100},
        {"uvec2", BasicType::Uint, 1, 2, 300},
        {"uvec3", BasicType::Uint, 1, 3, 300},
        {"uvec4", BasicType::Uint, 1, 4, 300},
        {"bvec2", BasicType::Bool, 1, 2, 100},
        {"bvec3", BasicType::Bool, 1, 3, 100},
        {"bvec4", BasicType::Bool, 1, 4, 100},
        {"mat2", BasicType::Float, 2, 2, 100},
        {"mat3", BasicType::Float, 3, 3, 100},
        {"mat4", BasicType::Float, 4, 4, 100},
        {"mat2x2", BasicType::Float, 2, 2, 300},
        {"mat2x3", BasicType::Float, 2, 3, 300},
        {"mat2x4", BasicType::Float, 2, 4, 300},
        {"mat3x2", BasicType::Float, 3, 2, 300},
        {"mat3x3", BasicType::Float, 3, 3, 300},
        {"mat3x4", BasicType::Float, 3, 4, 300},
        {"mat4x2", BasicType::Float, 4, 2, 300},
        {"mat4x3", BasicType::Float, 4, 3, 300},
        {"mat4x4", BasicType::Float, 4, 4, 300},
        {"sampler2D", BasicType::Sampler2D, 1, 1, 100},
        {"samplerCube", BasicType::SamplerCube, 1, 1, 100},
        {"sampler3D", BasicType::Sampler3D, 1, 1, 300},
        {"sampler2DArray", BasicType::Sampler2DArray, 1, 1, 300},
        {"sampler2DShadow", BasicType::Sampler2DShadow, 1, 1, 300},
        {"samplerCubeShadow", BasicType::SamplerCubeShadow, 1, 1, 300},
        {"sampler2DArrayShadow", BasicType::Sampler2DArrayShadow, 1, 1, 300},
        {"isampler2D", BasicType::ISampler2D, 1, 1, 300},
        {"isampler3D", BasicType::ISampler3D, 1, 1, 300},
        {"isamplerCube", BasicType::ISamplerCube, 1, 1, 300},
        {"isampler2DArray", BasicType::ISampler2DArray, 1, 1, 300},
        {"usampler2D", BasicType::USampler2D, 1, 1, 300},
        {"usampler3D", BasicType::USampler3D, 1, 1, 300},
        {"usamplerCube", BasicType::USamplerCube, 1, 1, 300},
        {"usampler2DArray", BasicType::USampler2DArray, 1, 1, 300},
    };

    // Names are unique in the table, so the first match decides. A name that is too new for the
    // version gives null at once, as an unknown name does: "uvec2" with version 100 finds its row,
    // fails 100 >= 300 and returns null, while version 300 returns the row.
    const TypeName* FindTypeName(core::StringView name, uint32_t version) noexcept
    {
        for (const TypeName& row : TypeNames)
            if (name == core::StringView(row.name))
                return version >= row.lowestVersion ? &row : nullptr;
        return nullptr;
    }

    namespace
    {
        // Structure members are searched with an explicit stack: a chain of
        // nested structures costs no call depth.
        template <typename Test>
        bool AnyInStructs(const StructType* root, Test test)
        {
            // The stack holds structures still to be searched and never a null pointer: callers
            // check the root, and nested ones are checked before they are pushed. Nothing marks a
            // structure as visited, so the walk ends only because structures do not contain
            // themselves.
            core::Array<const StructType*> work;
            work.PushBack(root);
            while (!work.IsEmpty())
            {
                const StructType* structure = work[work.Count() - 1];
                work.RemoveAt(work.Count() - 1);
                for (const StructMember& member : structure->members)
                {
                    if (test(member.type))
                        return true;
                    // The test has already seen the member's own type, array size included. Only
                    // the members inside a nested structure remain, so it is queued rather than
                    // tested again.
                    if (member.type.basic == BasicType::Struct && member.type.structure != nullptr)
                        work.PushBack(member.type.structure);
                }
            }
            return false;
        }
    }

    // Recurses through member types, so nested structures and arrays multiply out. A structure of
    // a vec3 and a float[2] counts 3 + 2 = 5, and an array of four of them 20. A structure type
    // without a record counts 0.
    uint32_t Type::ComponentCount() const noexcept
    {
        uint32_t count;
        if (basic == BasicType::Struct)
        {
            count = 0;
            if (structure != nullptr)
                for (const StructMember& member : structure->members)
                    count += member.type.ComponentCount();
        }
        else if (IsSamplerType(basic))
        {
            count = 1;
        }
        else
        {
            count = static_cast<uint32_t>(columns) * rows;
        }
        // Sizes 0 and -1 both skip the multiplication; casting -1 to unsigned would otherwise give
        // a huge count.
        if (arraySize > 0)
            count *= static_cast<uint32_t>(arraySize);
        return count;
    }

    bool Type::ContainsSampler() const noexcept
    {
        if (IsSamplerType(basic))
            return true;
        if (basic != BasicType::Struct || structure == nullptr)
            return false;
        return AnyInStructs(structure, [](const Type& type) { return IsSamplerType(type.basic); });
    }

    bool Type::ContainsArray() const noexcept
    {
        if (arraySize != 0)
            return true;
        if (basic != BasicType::Struct || structure == nullptr)
            return false;
        return AnyInStructs(structure, [](const Type& type) { return type.arraySize != 0; });
    }

    // The order of the tests matters: void, samplers, structures and out-of-range values are taken
    // out first, so that the last branch sees only Bool to Float and can index its five-entry
    // tables.
    core::String Type::Name() const
    {
        core::String name;
        if (basic == BasicType::Void)
        {
            name = "void";
        }
        else if (IsSamplerType(basic))
        {
            for (const TypeName& row : TypeNames)
                if (row.basic == basic)
                    name = row.name;
        }
        else if (basic == BasicType::Struct)
        {
            name = structure != nullptr ? core::String(structure->name) : core::String("struct");
        }
        else if (basic > BasicType::Struct)
        {
            return name;
        }
        else if (columns >= 2)
        {
            // Square matrices get the short name, which exists in both versions: 3 by 3 gives
            // "mat3", never "mat3x3". Columns come first otherwise, so 2 columns of 4 rows give
            // "mat2x4".
            name = columns == rows ? core::FormatToString("mat{0}", uint32_t(columns))
                                   : core::FormatToString("mat{0}x{1}", uint32_t(columns), uint32_t(rows));
        }
        else
        {
            static const char* const Scalars[] = {"", "bool", "int", "uint", "float"};
            static const char* const Vectors[] = {"", "bvec", "ivec", "uvec", "vec"};
            // The tables follow the numeric values of BasicType, with an empty entry standing in
            // for Void = 0. Uint is 3, so three rows give "uvec" and "3". Reordering the enum
            // means reordering both tables.
            const uint8_t index = static_cast<uint8_t>(basic);
            name = rows >= 2 ? core::FormatToString("{0}{1}", Vectors[index], uint32_t(rows)) : core::String(Scalars[index]);
        }
        if (arraySize > 0)
            core::Format(name, "[{0}]", arraySize);
        else if (arraySize < 0)
            name += "[]";
        return name;
    }
}
