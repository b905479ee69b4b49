// The table of GLSL ES built-in functions.

#include "browser/webgl/glsl/BuiltinFunctions.h"

namespace browser::webgl::glsl
{
    namespace
    {
        using Op = BuiltinOp;

        // A size of 1 stands for the scalar: F(1) is the return type of length and dot, and B(1)
        // that of any and all. That lets one loop from 1 to 4 cover the scalar and the vector
        // overloads together.
        Type F(uint8_t n) { return Type::Vector(BasicType::Float, n); }
        Type I(uint8_t n) { return Type::Vector(BasicType::Int, n); }
        Type U(uint8_t n) { return Type::Vector(BasicType::Uint, n); }
        Type B(uint8_t n) { return Type::Vector(BasicType::Bool, n); }
        Type S(BasicType sampler) { return Type::Scalar(sampler); }
        // Columns come first, as in GLSL's matCxR names, so M(2, 3) is mat2x3: two columns of
        // three rows. Swapping the arguments goes unnoticed for square matrices only.
        Type M(uint8_t columns, uint8_t rows) { return Type::Matrix(columns, rows); }

        // Stage masks, tested bit by bit in AddBuiltinFunction. Both is Vertex | Fragment, 1 | 2 =
        // 3.
        constexpr uint8_t Vertex = 1;
        constexpr uint8_t Fragment = 2;
        constexpr uint8_t Both = 3;
        constexpr const char* Derivatives = "GL_OES_standard_derivatives";
        constexpr const char* TextureLodExt = "GL_EXT_shader_texture_lod";

        // Narrows every overload registered under the name so far to version 100. It has to run
        // after they are added, because AddBuiltinFunction sets maxVersion to 300 and overloads
        // pushed later keep that. A name that isn't in the table is skipped.
        void SetMaxVersion100(BuiltinFunctionTable& table, const char* name)
        {
            if (core::Array<BuiltinFunction>* overloads = table.Find(core::StringView(name)))
                for (BuiltinFunction& overload : *overloads)
                    overload.maxVersion = 100;
        }

        // Registers the component-wise and geometric functions for each size from 1 to 4. The
        // tables hold names whose parameters all have the type of the result; signatures that mix
        // sizes or basic types are written out one by one. For example, min ends up with 21
        // overloads: for float, int and uint each, four with equal sizes and three that pair a
        // vector with a scalar.
        void AddCommonFunctions(BuiltinFunctionTable& table)
        {
            struct Named
            {
                const char* name;
                Op op;
            };
            static const Named Unary100[] = {
                {"radians", Op::Radians}, {"degrees", Op::Degrees}, {"sin", Op::Sin}, {"cos", Op::Cos}, {"tan", Op::Tan},
                {"asin", Op::Asin}, {"acos", Op::Acos}, {"atan", Op::Atan}, {"exp", Op::Exp}, {"log", Op::Log},
                {"exp2", Op::Exp2}, {"log2", Op::Log2}, {"sqrt", Op::Sqrt}, {"inversesqrt", Op::InverseSqrt},
                {"abs", Op::Abs}, {"sign", Op::Sign}, {"floor", Op::Floor}, {"ceil", Op::Ceil}, {"fract", Op::Fract},
                {"normalize", Op::Normalize},
            };
            static const Named Unary300[] = {
                {"sinh", Op::Sinh}, {"cosh", Op::Cosh}, {"tanh", Op::Tanh}, {"asinh", Op::Asinh}, {"acosh", Op::Acosh},
                {"atanh", Op::Atanh}, {"trunc", Op::Trunc}, {"round", Op::Round}, {"roundEven", Op::RoundEven},
            };
            // atan is also in the one-argument table with a different op. Both land under the same
            // name, and the argument count tells the overloads apart.
            static const Named Binary100[] = {
                {"atan", Op::Atan2}, {"pow", Op::Pow}, {"step", Op::Step}, {"reflect", Op::Reflect}, {"mod", Op::Mod},
                {"min", Op::Min}, {"max", Op::Max},
            };
            static const Named Ternary100[] = {
                {"clamp", Op::Clamp}, {"mix", Op::Mix}, {"smoothstep", Op::SmoothStep}, {"faceforward", Op::FaceForward},
            };
            for (uint8_t n = 1; n <= 4; ++n)
            {
                const Type g = F(n);
                const Type gi = I(n);
                const Type gu = U(n);
                const Type gb = B(n);
                // The mixed vector and scalar forms below are added only for sizes 2 to 4. At size
                // 1 they would have the same parameters as the all-g overload, and the name would
                // hold two identical signatures.
                const bool vector = n > 1;
                for (const Named& f : Unary100)
                    AddBuiltinFunction(table, f.name, f.op, g, {g}, 100, Both);
                for (const Named& f : Unary300)
                    AddBuiltinFunction(table, f.name, f.op, g, {g}, 300, Both);
                for (const Named& f : Binary100)
                    AddBuiltinFunction(table, f.name, f.op, g, {g, g}, 100, Both);
                if (vector)
                {
                    AddBuiltinFunction(table, "mod", Op::Mod, g, {g, F(1)}, 100, Both);
                    AddBuiltinFunction(table, "min", Op::Min, g, {g, F(1)}, 100, Both);
                    AddBuiltinFunction(table, "max", Op::Max, g, {g, F(1)}, 100, Both);
                    // step takes its scalar edge first, unlike mod, min and max, whose scalar
                    // comes second. The parameter order here is the order of arguments in the
                    // shader call. smoothstep below likewise starts with its two scalar edges.
                    AddBuiltinFunction(table, "step", Op::Step, g, {F(1), g}, 100, Both);
                }
                for (const Named& f : Ternary100)
                    AddBuiltinFunction(table, f.name, f.op, g, {g, g, g}, 100, Both);
                if (vector)
                {
                    AddBuiltinFunction(table, "clamp", Op::Clamp, g, {g, F(1), F(1)}, 100, Both);
                    AddBuiltinFunction(table, "mix", Op::Mix, g, {g, g, F(1)}, 100, Both);
                    AddBuiltinFunction(table, "smoothstep", Op::SmoothStep, g, {F(1), F(1), g}, 100, Both);
                }
                // refract has no size guard because its third parameter is a scalar at every size
                // and it is registered just once per size, so nothing is duplicated at size 1.
                AddBuiltinFunction(table, "refract", Op::Refract, g, {g, g, F(1)}, 100, Both);
                AddBuiltinFunction(table, "length", Op::Length, F(1), {g}, 100, Both);
                AddBuiltinFunction(table, "distance", Op::Distance, F(1), {g, g}, 100, Both);
                AddBuiltinFunction(table, "dot", Op::Dot, F(1), {g, g}, 100, Both);
                // abs and sign gain signed integer forms in 3.00 but no unsigned ones, so they
                // stay outside the loops over gi and gu. The float forms added above remain
                // available from 100.
                AddBuiltinFunction(table, "abs", Op::Abs, gi, {gi}, 300, Both);
                AddBuiltinFunction(table, "sign", Op::Sign, gi, {gi}, 300, Both);
                for (const Type& integer : {gi, gu})
                {
                    // The scalar takes its basic type from the vector, so ivec3 pairs with int and
                    // uvec3 with uint. GLSL ES has no implicit conversion between them, so each
                    // needs its own overload.
                    const Type scalar = Type::Scalar(integer.basic);
                    AddBuiltinFunction(table, "min", Op::Min, integer, {integer, integer}, 300, Both);
                    if (vector)
                        AddBuiltinFunction(table, "min", Op::Min, integer, {integer, scalar}, 300, Both);
                    AddBuiltinFunction(table, "max", Op::Max, integer, {integer, integer}, 300, Both);
                    if (vector)
                        AddBuiltinFunction(table, "max", Op::Max, integer, {integer, scalar}, 300, Both);
                }
                for (const Type& integer : {gi, gu})
                {
                    const Type scalar = Type::Scalar(integer.basic);
                    AddBuiltinFunction(table, "clamp", Op::Clamp, integer, {integer, integer, integer}, 300, Both);
                    if (vector)
                        AddBuiltinFunction(table, "clamp", Op::Clamp, integer, {integer, scalar, scalar}, 300, Both);
                }
                // The selector is a bool vector of the same size as the operands, which picks
                // whole components instead of blending. Its bool type keeps it distinct from the
                // float mix overloads.
                AddBuiltinFunction(table, "mix", Op::Mix, g, {g, g, gb}, 300, Both);
                // modf returns the fractional part and writes the whole part through its second
                // parameter. It is the one registration here that passes outParameters, and the
                // nullptr and false before it are there only to reach that last argument.
                AddBuiltinFunction(table, "modf", Op::Modf, g, {g, g}, 300, Both, nullptr, false, 2);
                AddBuiltinFunction(table, "isnan", Op::IsNan, gb, {g}, 300, Both);
                AddBuiltinFunction(table, "isinf", Op::IsInf, gb, {g}, 300, Both);
                AddBuiltinFunction(table, "floatBitsToInt", Op::FloatBitsToInt, gi, {g}, 300, Both);
                AddBuiltinFunction(table, "floatBitsToUint", Op::FloatBitsToUint, gu, {g}, 300, Both);
                AddBuiltinFunction(table, "intBitsToFloat", Op::IntBitsToFloat, g, {gi}, 300, Both);
                AddBuiltinFunction(table, "uintBitsToFloat", Op::UintBitsToFloat, g, {gu}, 300, Both);
                // Registered at first as one overload valid from 100 to 300 that needs the
                // extension. SplitDerivatives later divides each into a 100 and a 300 entry, and
                // relies on these three names being present.
                AddBuiltinFunction(table, "dFdx", Op::DFdx, g, {g}, 100, Fragment, Derivatives);
                AddBuiltinFunction(table, "dFdy", Op::DFdy, g, {g}, 100, Fragment, Derivatives);
                AddBuiltinFunction(table, "fwidth", Op::Fwidth, g, {g}, 100, Fragment, Derivatives);
            }
        }

        // The relational functions exist for vectors only, since scalars use the operators, so
        // sizes start at 2. Float and int comparisons are there from 100, while the unsigned ones
        // need 300 because 1.00 has no unsigned types.
        void AddVectorRelationalFunctions(BuiltinFunctionTable& table)
        {
            struct Named
            {
                const char* name;
                Op op;
            };
            static const Named Relations[] = {
                {"lessThan", Op::LessThan}, {"lessThanEqual", Op::LessThanEqual}, {"greaterThan", Op::GreaterThan},
                {"greaterThanEqual", Op::GreaterThanEqual}, {"equal", Op::Equal}, {"notEqual", Op::NotEqual},
            };
            for (uint8_t n = 2; n <= 4; ++n)
            {
                for (const Named& f : Relations)
                {
                    AddBuiltinFunction(table, f.name, f.op, B(n), {F(n), F(n)}, 100, Both);
                    AddBuiltinFunction(table, f.name, f.op, B(n), {I(n), I(n)}, 100, Both);
                    AddBuiltinFunction(table, f.name, f.op, B(n), {U(n), U(n)}, 300, Both);
                }
                // Bool vectors can be compared for equality but not ordered, so they are added
                // apart from the Relations loop. With them equal has 12 overloads, four basic
                // types times three sizes, while lessThan has 9.
                AddBuiltinFunction(table, "equal", Op::Equal, B(n), {B(n), B(n)}, 100, Both);
                AddBuiltinFunction(table, "notEqual", Op::NotEqual, B(n), {B(n), B(n)}, 100, Both);
                AddBuiltinFunction(table, "any", Op::Any, B(1), {B(n)}, 100, Both);
                AddBuiltinFunction(table, "all", Op::All, B(1), {B(n)}, 100, Both);
                AddBuiltinFunction(table, "not", Op::Not, B(n), {B(n)}, 100, Both);
            }
        }

        // Registers cross, the matrix functions and the pack and unpack pairs. The nested loops go
        // through all nine column and row combinations from 2 to 4, and the loop over n covers the
        // square-only functions.
        void AddGeometryAndMatrixFunctions(BuiltinFunctionTable& table)
        {
            AddBuiltinFunction(table, "cross", Op::Cross, F(3), {F(3), F(3)}, 100, Both);
            // Version 1.00 has only square matrices, so mat2, mat3 and mat4 are valid from 100 and
            // the six non-square shapes from 300.
            for (uint8_t c = 2; c <= 4; ++c)
                for (uint8_t r = 2; r <= 4; ++r)
                    AddBuiltinFunction(table, "matrixCompMult", Op::MatrixCompMult, M(c, r), {M(c, r), M(c, r)}, c == r ? 100 : 300, Both);
            // The first argument is the column vector, whose length is the number of rows, and the
            // second supplies the columns. With c = 2 and r = 3, a vec3 and a vec2 give a mat2x3.
            for (uint8_t c = 2; c <= 4; ++c)
                for (uint8_t r = 2; r <= 4; ++r)
                    AddBuiltinFunction(table, "outerProduct", Op::OuterProduct, M(c, r), {F(r), F(c)}, 300, Both);
            // The result swaps the dimensions of the argument: with c = 2 and r = 3, a mat2x3
            // becomes a mat3x2.
            for (uint8_t c = 2; c <= 4; ++c)
                for (uint8_t r = 2; r <= 4; ++r)
                    AddBuiltinFunction(table, "transpose", Op::Transpose, M(r, c), {M(c, r)}, 300, Both);
            for (uint8_t n = 2; n <= 4; ++n)
            {
                AddBuiltinFunction(table, "determinant", Op::Determinant, F(1), {M(n, n)}, 300, Both);
                AddBuiltinFunction(table, "inverse", Op::Inverse, M(n, n), {M(n, n)}, 300, Both);
            }
            AddBuiltinFunction(table, "packSnorm2x16", Op::PackSnorm2x16, U(1), {F(2)}, 300, Both);
            AddBuiltinFunction(table, "unpackSnorm2x16", Op::UnpackSnorm2x16, F(2), {U(1)}, 300, Both);
            AddBuiltinFunction(table, "packUnorm2x16", Op::PackUnorm2x16, U(1), {F(2)}, 300, Both);
            AddBuiltinFunction(table, "unpackUnorm2x16", Op::UnpackUnorm2x16, F(2), {U(1)}, 300, Both);
            AddBuiltinFunction(table, "packHalf2x16", Op::PackHalf2x16, U(1), {F(2)}, 300, Both);
            AddBuiltinFunction(table, "unpackHalf2x16", Op::UnpackHalf2x16, F(2), {U(1)}, 300, Both);
        }

        // The derivatives of 1.00 need their extension; in 3.00 they are core.
        void SplitDerivatives(BuiltinFunctionTable& table)
        {
            // All three names must already be in the table, because the result of Find is used
            // without a null check; AddCommonFunctions adds them. This step is meant to run once
            // per table: a second run would lower the 300 entries to maxVersion 100 and append
            // further copies.
            for (const char* name : {"dFdx", "dFdy", "fwidth"})
            {
                core::Array<BuiltinFunction>* overloads = table.Find(core::StringView(name));
                // The count is taken before the loop because the loop appends to the same array.
                // Four overloads become eight; testing against the live count would make the loop
                // chase its own additions.
                const uint64_t count = overloads->Count();
                for (uint64_t i = 0; i < count; ++i)
                {
                    (*overloads)[i].maxVersion = 100;
                    // A copy by value, not a reference: PushBack below may grow the array and move
                    // its elements. The copy is changed to cover 300 alone without the extension,
                    // while the original keeps the extension and covers 100.
                    BuiltinFunction copy = (*overloads)[i];
                    copy.minVersion = 300;
                    copy.maxVersion = 300;
                    copy.extension = nullptr;
                    overloads->PushBack(copy);
                }
            }
        }
    }

    // Appends one overload under the name, in registration order. Nothing checks for an equal
    // signature, so callers must avoid duplicates. The version range runs from minVersion to 300;
    // functions that 3.00 drops are narrowed afterwards by SetMaxVersion100.
    void AddBuiltinFunction(BuiltinFunctionTable& table, const char* name, BuiltinOp op, const Type& returnType,
        std::initializer_list<Type> parameters, uint16_t minVersion, uint8_t stages, const char* extension, bool hasBias,
        uint8_t outParameters)
    {
        BuiltinFunction overload;
        overload.op = static_cast<uint16_t>(op);
        overload.returnType = returnType;
        // The count doubles as the write position. The parameters array must have room for the
        // longest signature, which is five entries here: textureGradOffset takes a sampler,
        // coordinates, two gradients and an offset.
        for (const Type& parameter : parameters)
            overload.parameters[overload.parameterCount++] = parameter;
        overload.outParameters = outParameters;
        overload.minVersion = minVersion;
        overload.maxVersion = 300;
        overload.inVertexShader = (stages & Vertex) ? 1 : 0;
        overload.inFragmentShader = (stages & Fragment) ? 1 : 0;
        overload.extension = extension;
        overload.hasBias = hasBias ? 1 : 0;
        // The first overload of a name creates its array, and later ones join it. The pointer is
        // used at once and not kept, since a later insertion could move the entries.
        core::Array<BuiltinFunction>* overloads = table.Find(core::StringView(name));
        if (overloads == nullptr)
            overloads = &table.Insert(core::String(name), core::Array<BuiltinFunction>())->value;
        overloads->PushBack(overload);
    }

    // Registers a pair: the plain form for both stages, then a form for the fragment stage alone
    // with a trailing float bias. For texture2D that gives (sampler2D, vec2) and (sampler2D, vec2,
    // float). Bias is limited to fragment shaders because it adjusts the level of detail that is
    // computed from implicit derivatives.
    void AddBuiltinFunctionWithBias(BuiltinFunctionTable& table, const char* name, BuiltinOp op, const Type& returnType,
        std::initializer_list<Type> parameters, uint16_t minVersion)
    {
        AddBuiltinFunction(table, name, op, returnType, parameters, minVersion, Both);
        AddBuiltinFunction(table, name, op, returnType, parameters, minVersion, Fragment, nullptr, true);
        // The biased overload is the one just pushed, hence the last in the array. This must stay
        // directly after the second add, or the extra parameter would go to another overload.
        BuiltinFunction& biased = (*table.Find(core::StringView(name)))[table.Find(core::StringView(name))->Count() - 1];
        // The bias always goes at the end, even after an offset: textureOffset becomes (sampler,
        // coordinates, offset, bias).
        biased.parameters[biased.parameterCount++] = F(1);
    }

    // Registers the 1.00 texture functions, whose names carry the sampler type. The explicit Lod
    // forms are for the vertex stage only; fragment shaders get them, along with the Grad forms,
    // under EXT names that need the extension.
    void AddTextureFunctions100(BuiltinFunctionTable& table)
    {
        const Type s2 = S(BasicType::Sampler2D);
        const Type sc = S(BasicType::SamplerCube);
        const Type v4 = F(4);
        AddBuiltinFunctionWithBias(table, "texture2D", Op::Texture, v4, {s2, F(2)}, 100);
        // The projective form takes a vec3 or a vec4, and in both cases the last component is the
        // divisor. With the bias variants this name has four overloads.
        AddBuiltinFunctionWithBias(table, "texture2DProj", Op::TextureProj, v4, {s2, F(3)}, 100);
        AddBuiltinFunctionWithBias(table, "texture2DProj", Op::TextureProj, v4, {s2, F(4)}, 100);
        AddBuiltinFunctionWithBias(table, "textureCube", Op::Texture, v4, {sc, F(3)}, 100);
        AddBuiltinFunction(table, "texture2DLod", Op::TextureLod, v4, {s2, F(2), F(1)}, 100, Vertex);
        AddBuiltinFunction(table, "texture2DProjLod", Op::TextureProjLod, v4, {s2, F(3), F(1)}, 100, Vertex);
        AddBuiltinFunction(table, "texture2DProjLod", Op::TextureProjLod, v4, {s2, F(4), F(1)}, 100, Vertex);
        AddBuiltinFunction(table, "textureCubeLod", Op::TextureLod, v4, {sc, F(3), F(1)}, 100, Vertex);
        AddBuiltinFunction(table, "texture2DLodEXT", Op::TextureLod, v4, {s2, F(2), F(1)}, 100, Fragment, TextureLodExt);
        AddBuiltinFunction(table, "texture2DProjLodEXT", Op::TextureProjLod, v4, {s2, F(3), F(1)}, 100, Fragment, TextureLodExt);
        AddBuiltinFunction(table, "texture2DProjLodEXT", Op::TextureProjLod, v4, {s2, F(4), F(1)}, 100, Fragment, TextureLodExt);
        AddBuiltinFunction(table, "textureCubeLodEXT", Op::TextureLod, v4, {sc, F(3), F(1)}, 100, Fragment, TextureLodExt);
        AddBuiltinFunction(table, "texture2DGradEXT", Op::TextureGrad, v4, {s2, F(2), F(2), F(2)}, 100, Fragment, TextureLodExt);
        AddBuiltinFunction(table, "texture2DProjGradEXT", Op::TextureProjGrad, v4, {s2, F(3), F(2), F(2)}, 100, Fragment, TextureLodExt);
        AddBuiltinFunction(table, "texture2DProjGradEXT", Op::TextureProjGrad, v4, {s2, F(4), F(2), F(2)}, 100, Fragment, TextureLodExt);
        AddBuiltinFunction(table, "textureCubeGradEXT", Op::TextureGrad, v4, {sc, F(3), F(3), F(3)}, 100, Fragment, TextureLodExt);
        // The list must name every function registered above; one left out would stay valid in
        // 3.00. None of these names is used by AddTextureFunctions300, so narrowing by name
        // touches no 3.00 overload.
        for (const char* name : {"texture2D", "texture2DProj", "textureCube", "texture2DLod", "texture2DProjLod", "textureCubeLod",
                 "texture2DLodEXT", "texture2DProjLodEXT", "textureCubeLodEXT", "texture2DGradEXT", "texture2DProjGradEXT",
                 "textureCubeGradEXT"})
            SetMaxVersion100(table, name);
    }

    // Registers the 3.00 texture functions, which share one name across sampler types, so the
    // sampler parameter selects the overload. The loops cover float, int and uint samplers over
    // four shapes; the shadow samplers follow by hand because their signatures are less regular.
    // The name texture alone gets 29 overloads: 24 from the loops and 5 for shadows.
    void AddTextureFunctions300(BuiltinFunctionTable& table)
    {
        // The order must match the samplers array in Family, because the loop index is used both
        // as an index there and as a Dim.
        enum class Dim : uint8_t
        {
            D2,
            D3,
            Cube,
            Array2D,
        };
        struct Family
        {
            BasicType samplers[4]; // 2D, 3D, Cube, 2DArray
            Type result;
        };
        const Family families[] = {
            {{BasicType::Sampler2D, BasicType::Sampler3D, BasicType::SamplerCube, BasicType::Sampler2DArray}, F(4)},
            {{BasicType::ISampler2D, BasicType::ISampler3D, BasicType::ISamplerCube, BasicType::ISampler2DArray}, I(4)},
            {{BasicType::USampler2D, BasicType::USampler3D, BasicType::USamplerCube, BasicType::USampler2DArray}, U(4)},
        };
        auto add = [&](const char* name, Op op, const Type& result, std::initializer_list<Type> parameters) {
            AddBuiltinFunction(table, name, op, result, parameters, 300, Both);
        };
        auto addBias = [&](const char* name, Op op, const Type& result, std::initializer_list<Type> parameters) {
            AddBuiltinFunctionWithBias(table, name, op, result, parameters, 300);
        };
        for (const Family& family : families)
        {
            const Type r = family.result;
            for (uint8_t d = 0; d < 4; ++d)
            {
                const Dim dim = static_cast<Dim>(d);
                const Type s = S(family.samplers[d]);
                // Coordinates are a vec2 for 2D and a vec3 for the rest: a position in 3D, a
                // direction for cubes, and x, y and layer for arrays.
                const Type p = dim == Dim::D2 ? F(2) : F(3);
                // The size of gradients and offsets. An array has 2 although its coordinates have
                // 3, because the layer is selected, not filtered across. Cubes have 3 for their
                // gradients; the offset of that size goes unused, as cubes take no offsets.
                const uint8_t k = (dim == Dim::D2 || dim == Dim::Array2D) ? 2 : 3;
                const Type grad = F(k);
                const Type offset = I(k);
                const bool offsets = dim != Dim::Cube;
                const bool projective = dim == Dim::D2 || dim == Dim::D3;
                // The projective coordinates: vec3 and vec4 for 2D, vec4 for 3D.
                Type projCoords[2] = {F(3), F(4)};
                // Index of the first usable entry in projCoords. 2D starts at 0 and gets vec3 and
                // vec4; 3D starts at 1 and gets vec4 alone, as it needs three coordinates plus the
                // divisor.
                const int projFirst = dim == Dim::D2 ? 0 : 1;

                // The second parameter is the mipmap level. Cubes report the width and height of a
                // face, while 3D adds the depth and arrays the number of layers.
                add("textureSize", Op::TextureSize, (dim == Dim::D2 || dim == Dim::Cube) ? I(2) : I(3), {s, I(1)});
                addBias("texture", Op::Texture, r, {s, p});
                if (projective)
                    for (int q = projFirst; q < 2; ++q)
                        addBias("textureProj", Op::TextureProj, r, {s, projCoords[q]});
                add("textureLod", Op::TextureLod, r, {s, p, F(1)});
                // Cubes are left out of texelFetch as well as of the offset forms, because they
                // are addressed by direction and not by texel position.
                if (offsets)
                {
                    addBias("textureOffset", Op::TextureOffset, r, {s, p, offset});
                    const Type fetch = dim == Dim::D2 ? I(2) : I(3);
                    add("texelFetch", Op::TexelFetch, r, {s, fetch, I(1)});
                    add("texelFetchOffset", Op::TexelFetchOffset, r, {s, fetch, I(1), offset});
                }
                if (projective)
                {
                    for (int q = projFirst; q < 2; ++q)
                    {
                        const Type pc = projCoords[q];
                        addBias("textureProjOffset", Op::TextureProjOffset, r, {s, pc, offset});
                        add("textureProjLod", Op::TextureProjLod, r, {s, pc, F(1)});
                        add("textureProjLodOffset", Op::TextureProjLodOffset, r, {s, pc, F(1), offset});
                        add("textureProjGrad", Op::TextureProjGrad, r, {s, pc, grad, grad});
                        add("textureProjGradOffset", Op::TextureProjGradOffset, r, {s, pc, grad, grad, offset});
                    }
                }
                if (offsets)
                    add("textureLodOffset", Op::TextureLodOffset, r, {s, p, F(1), offset});
                add("textureGrad", Op::TextureGrad, r, {s, p, grad, grad});
                if (offsets)
                    add("textureGradOffset", Op::TextureGradOffset, r, {s, p, grad, grad, offset});
            }
        }

        // Shadow lookups return a single float, the comparison result. The reference value travels
        // inside the coordinates, so they are one component longer than for plain sampling: vec3
        // for 2D, and vec4 for cubes and arrays.
        const Type f = F(1);
        const Type shadow2D = S(BasicType::Sampler2DShadow);
        const Type shadowCube = S(BasicType::SamplerCubeShadow);
        const Type shadowArray = S(BasicType::Sampler2DArrayShadow);
        add("textureSize", Op::TextureSize, I(2), {shadow2D, I(1)});
        add("textureSize", Op::TextureSize, I(2), {shadowCube, I(1)});
        add("textureSize", Op::TextureSize, I(3), {shadowArray, I(1)});
        addBias("texture", Op::Texture, f, {shadow2D, F(3)});
        addBias("texture", Op::Texture, f, {shadowCube, F(4)});
        // Uses add and not addBias: GLSL ES 3.00 defines no bias form of texture for
        // sampler2DArrayShadow.
        add("texture", Op::Texture, f, {shadowArray, F(4)});
        addBias("textureProj", Op::TextureProj, f, {shadow2D, F(4)});
        add("textureLod", Op::TextureLod, f, {shadow2D, F(3), f});
        addBias("textureOffset", Op::TextureOffset, f, {shadow2D, F(3), I(2)});
        addBias("textureProjOffset", Op::TextureProjOffset, f, {shadow2D, F(4), I(2)});
        add("textureLodOffset", Op::TextureLodOffset, f, {shadow2D, F(3), f, I(2)});
        // The vec4 holds x, y, the reference value and the divisor, so there is no vec3 projective
        // form for shadows.
        add("textureProjLod", Op::TextureProjLod, f, {shadow2D, F(4), f});
        add("textureProjLodOffset", Op::TextureProjLodOffset, f, {shadow2D, F(4), f, I(2)});
        add("textureGrad", Op::TextureGrad, f, {shadow2D, F(3), F(2), F(2)});
        add("textureGradOffset", Op::TextureGradOffset, f, {shadow2D, F(3), F(2), F(2), I(2)});
        add("textureProjGrad", Op::TextureProjGrad, f, {shadow2D, F(4), F(2), F(2)});
        add("textureProjGradOffset", Op::TextureProjGradOffset, f, {shadow2D, F(4), F(2), F(2), I(2)});
        add("textureGrad", Op::TextureGrad, f, {shadowCube, F(4), F(3), F(3)});
        add("textureGrad", Op::TextureGrad, f, {shadowArray, F(4), F(2), F(2)});
        add("textureGradOffset", Op::TextureGradOffset, f, {shadowArray, F(4), F(2), F(2), I(2)});
    }

    // Fills a new table that the caller owns. SplitDerivatives has to come after
    // AddCommonFunctions, which registers the names it looks up. If any step throws, the partly
    // filled table is deleted and the exception passes on.
    BuiltinFunctionTable* BuildBuiltinFunctionTable()
    {
        BuiltinFunctionTable* table = new BuiltinFunctionTable();
        try
        {
            AddCommonFunctions(*table);
            AddVectorRelationalFunctions(*table);
            AddGeometryAndMatrixFunctions(*table);
            AddTextureFunctions100(*table);
            AddTextureFunctions300(*table);
            SplitDerivatives(*table);
        }
        catch (...)
        {
            delete table;
            throw;
        }
        return table;
    }

    // Returns all overloads of the name, or null if there is none. They are not filtered, so the
    // caller has to check version, stage, extension and parameter types on each. The pointer stays
    // valid, as the table isn't changed once built. If building throws, the static remains
    // uninitialised and the next call tries again.
    const core::Array<BuiltinFunction>* FindBuiltinFunction(core::StringView name)
    {
        // Built once under the runtime's one-time initialisation; never freed.
        static const BuiltinFunctionTable* const table = BuildBuiltinFunctionTable();
        const core::String key(name);
        return table->Find(key.View());
    }
}
