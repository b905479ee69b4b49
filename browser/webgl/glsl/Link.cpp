// The program linker: varyings, invariance, attributes, uniforms, uniform
// blocks, fragment outputs and transform feedback, in this order, each step
// reporting its first failing check through ThrowLinkError.

#include "browser/webgl/glsl/Link.h"

#include "core/Format.h"

namespace browser::webgl::glsl
{
    // Links a vertex and a fragment shader into one ProgramInfo, which records where each varying,
    // attribute, uniform, uniform block, output and feedback varying lives. Link runs the steps
    // over one shared LinkRecords; a step that finds a mismatch or an exceeded limit throws a
    // LinkError, which Link turns into a message and a false result. Default-block uniforms and
    // uniform block members are laid out by the same std140 helpers, so a change to those moves
    // both. Sampler units are numbered depth first in several separate walks over a type, and
    // these must keep the same order to agree.
    void ThrowLinkError(core::String message)
    {
        throw LinkError{std::move(message)};
    }

    // Compares two types by shape: basic type, columns, rows and array size, then structures
    // member by member through recursion. Precision counts only when withPrecision is set, and
    // then at every nesting level, since the flag is passed down.
    bool TypeEquals(const Type& a, const Type& b, bool withPrecision) noexcept
    {
        if (a.basic != b.basic || a.columns != b.columns || a.rows != b.rows || a.arraySize != b.arraySize)
            return false;
        if (a.basic == BasicType::Struct)
        {
            // One shared declaration needs no walk. Types from two different shaders normally have
            // separate StructType objects, so differing pointers prove nothing and the names and
            // members have to be compared.
            if (a.structure == b.structure)
                return true;
            if (a.structure == nullptr || b.structure == nullptr)
                return false;
            const StructType& sa = *a.structure;
            const StructType& sb = *b.structure;
            if (!(sa.name.View() == sb.name.View()) || sa.members.Count() != sb.members.Count())
                return false;
            // Member order matters: the same members in another order make a different type,
            // because their offsets would differ too.
            for (uint64_t i = 0; i < sa.members.Count(); ++i)
                if (!(sa.members[i].name.View() == sb.members[i].name.View()) ||
                    !TypeEquals(sa.members[i].type, sb.members[i].type, withPrecision))
                    return false;
            return true;
        }
        // Booleans carry no precision in GLSL, so a difference there is ignored.
        if (withPrecision && a.basic != BasicType::Bool && a.precision != b.precision)
            return false;
        return true;
    }

    namespace
    {
        // Rounds up to the next multiple by integer division, so 20 rounded to 16 gives 35 / 16 *
        // 16 = 32 and 32 stays 32. It expects a value that is not negative and a positive
        // multiple.
        int64_t LinkRoundUp(int64_t value, int64_t to) noexcept { return (value + to - 1) / to * to; }
    }

    // Gives the byte alignment under std140: arrays, structures and matrices start on 16 bytes
    // whatever they hold, a scalar on 4, a two-component vector on 8, and three- and
    // four-component vectors on 16.
    int64_t Std140Alignment(const Type& type) noexcept
    {
        if (type.IsArray() || type.basic == BasicType::Struct || type.columns >= 2)
            return 16;
        return type.rows == 1 ? 4 : type.rows == 2 ? 8 : 16;
    }

    // Gives the size in bytes without padding after plain vectors, so a vec3 is 12 and a following
    // float may sit right behind it. Arrays pad each element to 16 bytes: float[3] takes 48, not
    // 12. An array whose size is not positive counts as one element.
    int64_t Std140Size(const Type& type, bool rowMajor) noexcept
    {
        if (type.IsArray())
            return LinkRoundUp(Std140Size(type.Element(), rowMajor), 16) * (type.arraySize > 0 ? type.arraySize : 1);
        if (type.basic == BasicType::Struct)
        {
            const StructType* structure = type.structure;
            // A structure that is missing or has no members still takes 16 bytes, which keeps the
            // lookup of the last member below from running with an index of -1.
            if (structure == nullptr || structure->members.IsEmpty())
                return 16;
            const uint64_t last = structure->members.Count() - 1;
            // The size is the end of the last member rounded to 16. For a vec3 followed by a
            // float, the float is at 12 and ends at 16, so the structure takes 16 bytes.
            return LinkRoundUp(Std140MemberOffset(*structure, last, rowMajor) + Std140Size(structure->members[last].type, rowMajor), 16);
        }
        if (type.columns == 1)
            return int64_t(type.rows) * 4;
        // Each stored vector of a matrix takes 16 bytes, and the matrix has one per column, or one
        // per row when row-major. With 2 columns and 3 rows that is 32 bytes column-major and 48
        // row-major.
        return 16 * int64_t(rowMajor ? type.rows : type.columns);
    }

    // Walks the members from the start, so each call costs time in proportion to the index. For
    // float, vec3, float the offsets are 0, 16 and 28. An index at or past the member count gives
    // the end of the last member, not rounded up.
    int64_t Std140MemberOffset(const StructType& structure, uint64_t member, bool rowMajor) noexcept
    {
        int64_t offset = 0;
        for (uint64_t i = 0; i < member && i < structure.members.Count(); ++i)
        {
            const Type& type = structure.members[i].type;
            offset = LinkRoundUp(offset, Std140Alignment(type)) + Std140Size(type, rowMajor);
        }
        // The loop stops at the end of the previous member; the requested member still has to be
        // moved up to its own alignment.
        if (member < structure.members.Count())
            offset = LinkRoundUp(offset, Std140Alignment(structure.members[member].type));
        return offset;
    }

    namespace
    {
        using InfoVariable = ProgramInfo::Variable;

        // The records of one link, handed to every step.
        struct LinkRecords
        {
            // The records hold references only, so the shaders, limits and info must outlive them;
            // they live on the stack of Link for a single call.
            const Shader& vertex;
            const Shader& fragment;
            const LinkLimits& limits;
            ProgramInfo& info;
            // Index of every default-block uniform by name, so that a uniform
            // of both stages is found without a search over the whole list.
            core::HashMap<core::String, int32_t> defaultUniforms = {};
            // The first global user vertex output of each name, made on first
            // use, so that hostile shaders with many unused varyings do not
            // make matching quadratic.
            core::HashMap<core::String, const Variable*> vertexOutputs = {};
            // Kept apart from the map's contents because a vertex shader without user outputs
            // leaves the map empty, and would otherwise be scanned again at each lookup.
            bool vertexOutputsIndexed = false;
        };

        const char* StageName(int stage) noexcept { return stage == 0 ? "vertex" : "fragment"; }

        // Sizes and offsets are computed in 64 bits and saturate when stored, so that a huge array
        // yields a large value instead of wrapping to a small or negative one.
        int32_t ClampToInt32(int64_t value) noexcept
        {
            return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
        }

        // True for a variable at global scope that is neither a builtin nor a member of a uniform
        // block and has the given storage. Whether the shader uses it is left to the callers.
        bool IsUserGlobal(const Variable& variable, Storage storage) noexcept
        {
            return variable.global && variable.builtin == BuiltinVariable::None && variable.storage == storage && variable.block == nullptr;
        }

        // Looks through the shader's variables whether the builtin is used or not, which suits
        // qualifier checks; UsesBuiltin answers the other question. The result is null when there
        // is no such global.
        const Variable* FindBuiltin(const Shader& shader, BuiltinVariable builtin) noexcept
        {
            for (const core::Ptr<Variable>& variable : shader.variables)
                if (variable->global && variable->builtin == builtin)
                    return variable.Get();
            return nullptr;
        }

        bool UsesBuiltin(const Shader& shader, BuiltinVariable builtin) noexcept
        {
            for (const Variable* variable : shader.usedBuiltins)
                if (variable->builtin == builtin)
                    return true;
            return false;
        }

        // Returns null when the vertex shader has no such output. LinkVaryings and
        // LinkTransformFeedback share the index, and whichever asks first builds it.
        const Variable* FindVertexOutput(LinkRecords& link, core::StringView name)
        {
            if (!link.vertexOutputsIndexed)
            {
                for (const core::Ptr<Variable>& variable : link.vertex.variables)
                    if (IsUserGlobal(*variable, Storage::VertexOutput))
                        link.vertexOutputs.TryInsert(variable->name, variable.Get());
                link.vertexOutputsIndexed = true;
            }
            const Variable* const* found = link.vertexOutputs.Find(name);
            return found != nullptr ? *found : nullptr;
        }

        // One packing candidate: a varying, or one member of a struct varying.
        struct PackCandidate
        {
            // The fragment shader's variable, which supplies the name of the resulting varying
            // even where the candidate is a single structure member.
            const Variable* input;
            Type type;
            // Index of the structure member, or -1 when the candidate is the whole varying.
            int32_t member;
            // Number of vectors to place: columns times array elements, so a mat3[2] needs 6.
            int64_t vectors;
            // Components in each of those vectors, taken from the type's rows.
            int32_t width;
            // Interpolation class from 0 to 3: flat adds 2 and centroid adds 1. Vectors of
            // different classes do not share a register.
            int32_t packClass;
            uint8_t flat;
            uint8_t centroid;
            // One entry for each vector, holding register * 4 + first component.
            core::Array<int32_t> slots;
        };

        struct PackRegister
        {
            int32_t packClass;
            // Components filled so far, counted from the first one, so the free ones are always
            // the tail of the register.
            int32_t used;
        };

        // Matches fragment inputs to vertex outputs by name, then packs the matched ones into
        // four-component registers. Vertex outputs that the fragment shader does not declare take
        // no register, while a matched input takes one even if it is unused.
        void LinkVaryings(LinkRecords& link)
        {
            // Link has already checked that both shaders have the same version, so either one
            // could be asked.
            const uint32_t version = link.fragment.version;
            core::Array<PackCandidate> candidates;
            for (const core::Ptr<Variable>& input : link.fragment.variables)
            {
                if (!IsUserGlobal(*input, Storage::FragmentInput))
                    continue;
                const Variable* output = FindVertexOutput(link, input->name.View());
                if (output == nullptr)
                {
                    // An input with no matching output fails only if the fragment shader uses it;
                    // an unused one is dropped and gets no varying entry.
                    if (input->used)
                        ThrowLinkError(core::FormatToString("the fragment shader's {0} '{1}' is not written by the vertex shader",
                            version == 300 ? "input" : "varying", input->name));
                    continue;
                }
                // Precision is left out on purpose: the two stages may declare a varying with
                // different precisions.
                if (!TypeEquals(input->type, output->type, false))
                    ThrowLinkError(core::FormatToString("'{0}' is of different types in the vertex and fragment shaders", input->name));
                if (version == 300 && input->flat != output->flat)
                    ThrowLinkError(core::FormatToString("'{0}' is interpolated differently in the vertex and fragment shaders", input->name));
                // Version 100 requires matching invariance on both sides; for version 300 the
                // qualifier is not compared.
                if (version != 300 && input->invariant != output->invariant)
                    ThrowLinkError(core::FormatToString("'{0}' is invariant in only one of the shaders", input->name));
                // Centroid, unlike flat, need not match: either shader asking for it is enough. A
                // flat varying that is also centroid ends up in class 3.
                const uint8_t centroid = (input->centroid || output->centroid) ? 1 : 0;
                const int32_t packClass = (output->flat ? 2 : 0) + centroid;
                auto addCandidate = [&](const Type& type, int32_t member) {
                    PackCandidate candidate{input.Get(), type, member, 0, type.rows, packClass, output->flat, centroid, {}};
                    candidate.vectors = int64_t(type.columns) * (type.arraySize > 0 ? type.arraySize : 1);
                    candidates.PushBack(std::move(candidate));
                };
                // Structure members are packed on their own, since they may differ in width, and
                // each later becomes its own varying entry with its member index.
                if (output->type.basic == BasicType::Struct && output->type.structure != nullptr)
                {
                    const StructType& structure = *output->type.structure;
                    for (uint64_t i = 0; i < structure.members.Count(); ++i)
                        addCandidate(structure.members[i].type, static_cast<int32_t>(i));
                }
                else
                {
                    addCandidate(input->type, -1);
                }
            }

            // Wide varyings take fresh registers first; narrow ones fill the
            // components left over by registers of their class.
            const int32_t limit = version == 300 ? link.limits.varyingVectors300 : link.limits.varyingVectors100;
            core::Array<PackRegister> registers;
            // Going from width 4 down to 1 leaves the narrow vectors for the gaps. A vec3, a vec2
            // and a float of one class take components 0 to 2 of register 0, components 0 and 1 of
            // register 1, and then the last component of register 0: two registers in all.
            for (int32_t width = 4; width >= 1; --width)
            {
                for (PackCandidate& candidate : candidates)
                {
                    if (candidate.width != width)
                        continue;
                    // Each vector is placed separately, so the elements of an array or the columns
                    // of a matrix may end up in registers that are not next to each other. Readers
                    // must go through the slots and not assume a run.
                    for (int64_t v = 0; v < candidate.vectors; ++v)
                    {
                        uint64_t r = 0;
                        // First fit: the lowest register of the same class with room for the
                        // entire vector, because a vector is never split across two registers.
                        while (r < registers.Count() &&
                               (registers[r].packClass != candidate.packClass || registers[r].used + width > 4))
                            ++r;
                        if (r == registers.Count())
                        {
                            registers.PushBack(PackRegister{candidate.packClass, 0});
                            // The front end bounds the varyings already; this
                            // keeps a huge limit-breaking program from packing on.
                            if (int64_t(registers.Count()) > int64_t(limit < 0 ? 0 : limit) + 4096)
                                ThrowLinkError(core::FormatToString("the shaders pass {0} vectors of varyings, more than the {1} there can be",
                                    registers.Count(), limit));
                        }
                        // With 3 components already used in register 0, a float gets slot 0 * 4 +
                        // 3 = 3. The slot must be computed before the used count grows.
                        candidate.slots.PushBack(static_cast<int32_t>(r * 4 + registers[r].used));
                        registers[r].used += width;
                    }
                }
            }
            // The real limit is checked only after everything is packed, so that the message can
            // give the full number of registers.
            if (registers.Count() > uint64_t(limit < 0 ? 0 : limit))
                ThrowLinkError(core::FormatToString("the shaders pass {0} vectors of varyings, more than the {1} there can be", registers.Count(), limit));
            // The candidates were never reordered, only visited by width, so the varyings come out
            // in the order of the fragment shader's variables.
            for (PackCandidate& candidate : candidates)
            {
                ProgramInfo::Varying varying;
                varying.name = candidate.input->name;
                varying.type = candidate.type;
                varying.flat = candidate.flat;
                varying.centroid = candidate.centroid;
                varying.slots = std::move(candidate.slots);
                varying.member = candidate.member;
                link.info.varyings.PushBack(std::move(varying));
            }
            // The point coordinate takes the register just after the varyings: with 3 registers in
            // use, numbered 0 to 2, it gets 3. It is counted neither in varyingRegisters nor
            // against the limit above.
            link.info.varyingRegisters = static_cast<int32_t>(registers.Count());
            if (UsesBuiltin(link.fragment, BuiltinVariable::PointCoord))
                link.info.pointCoordRegister = static_cast<int32_t>(registers.Count());
        }

        // Applies to version 100 only: an invariant fragment builtin needs its vertex counterpart
        // to be invariant as well. A counterpart that is not found counts as not invariant.
        void CheckInvariance(LinkRecords& link)
        {
            if (link.fragment.version == 300)
                return;
            const Variable* fragCoord = FindBuiltin(link.fragment, BuiltinVariable::FragCoord);
            const Variable* position = FindBuiltin(link.vertex, BuiltinVariable::Position);
            if (fragCoord != nullptr && fragCoord->invariant && (position == nullptr || !position->invariant))
                ThrowLinkError("gl_FragCoord is invariant but gl_Position is not");
            const Variable* pointCoord = FindBuiltin(link.fragment, BuiltinVariable::PointCoord);
            const Variable* pointSize = FindBuiltin(link.vertex, BuiltinVariable::PointSize);
            if (pointCoord != nullptr && pointCoord->invariant && (pointSize == nullptr || !pointSize->invariant))
                ThrowLinkError("gl_PointCoord is invariant but gl_PointSize is not");
        }

        // Claims one location per column and records the attribute. Both checks finish before
        // anything is marked, and the range check must come first because it keeps the indexing of
        // taken within bounds. With 16 locations a mat4 at 13 fails, since 13 + 4 is 17.
        void PlaceAttribute(LinkRecords& link, core::Array<uint8_t>& taken, const Variable& attribute, int64_t location)
        {
            const int64_t columns = attribute.type.columns;
            if (location < 0 || location + columns > int64_t(taken.Count()))
                ThrowLinkError(core::FormatToString("attribute '{0}' is at a location out of range", attribute.name));
            for (int64_t k = 0; k < columns; ++k)
                if (taken[location + k])
                    ThrowLinkError(core::FormatToString("attribute '{0}' is at a location another attribute is at too", attribute.name));
            for (int64_t k = 0; k < columns; ++k)
                taken[location + k] = 1;
            link.info.attributes.PushBack(InfoVariable{attribute.name, attribute.type, static_cast<int32_t>(location)});
        }

        // Places attributes in two passes: those with a fixed location first, then the rest in the
        // gaps. A single pass could hand an automatic attribute a location that a later one is
        // bound to.
        void LinkAttributes(LinkRecords& link)
        {
            const Shader& vertex = link.vertex;
            const int32_t count = link.limits.maxVertexAttributes > 0 ? link.limits.maxVertexAttributes : 0;
            core::Array<uint8_t> taken;
            // The entries are read before they are first written, so this relies on Resize giving
            // zeros. A limit that is not positive leaves no locations, and every used attribute
            // then fails.
            taken.Resize(uint64_t(count));
            if (vertex.version == 300)
            {
                // In version 300 two bindings that overlap are an error even if the attributes are
                // unused, which the placing pass below would miss because it skips unused ones.
                core::Array<uint8_t> bound;
                bound.Resize(uint64_t(count));
                for (const core::Ptr<Variable>& attribute : vertex.variables)
                {
                    // A location written in the shader overrides the binding, so the binding of
                    // such an attribute cannot conflict.
                    if (!IsUserGlobal(*attribute, Storage::VertexInput) || attribute->location >= 0)
                        continue;
                    const int32_t* binding = link.limits.attributeBindings.Find(attribute->name.View());
                    if (binding == nullptr)
                        continue;
                    for (int64_t k = 0; k < attribute->type.columns; ++k)
                    {
                        const int64_t location = int64_t(*binding) + k;
                        // Locations out of range are only passed over here. If the attribute is
                        // used and reaches past the last location, PlaceAttribute reports it.
                        if (location < 0 || location >= count)
                            continue;
                        if (bound[location])
                            ThrowLinkError(core::FormatToString("attribute '{0}' is bound to a location another attribute is bound to", attribute->name));
                        bound[location] = 1;
                    }
                }
            }
            // These builtins are recorded with location -1 because they take up no attribute
            // location.
            for (const core::Ptr<Variable>& variable : vertex.variables)
                if (variable->global && variable->used &&
                    (variable->builtin == BuiltinVariable::VertexID || variable->builtin == BuiltinVariable::InstanceID))
                    link.info.builtinInputs.PushBack(InfoVariable{variable->name, variable->type, -1});
            core::Array<const Variable*> waiting;
            for (const core::Ptr<Variable>& attribute : vertex.variables)
            {
                if (!IsUserGlobal(*attribute, Storage::VertexInput) || !attribute->used)
                    continue;
                // The location in the shader wins over the binding from the limits; with neither,
                // or with a negative binding, the attribute waits for the second pass.
                int64_t location = attribute->location;
                if (location < 0)
                {
                    const int32_t* binding = link.limits.attributeBindings.Find(attribute->name.View());
                    location = binding != nullptr ? *binding : -1;
                }
                if (location < 0)
                    waiting.PushBack(attribute.Get());
                else
                    PlaceAttribute(link, taken, *attribute, location);
            }
            for (const Variable* attribute : waiting)
            {
                const int64_t columns = attribute->type.columns;
                int64_t start = -1;
                // Finds the lowest run of free neighbouring locations, one per column. With 0 and
                // 2 taken, an attribute of two columns skips 1, where the run is broken, and
                // starts at 3. The loop bound keeps j + k below count.
                for (int64_t j = 0; j + columns <= count && start < 0; ++j)
                {
                    bool free = true;
                    for (int64_t k = 0; k < columns && free; ++k)
                        free = !taken[j + k];
                    if (free)
                        start = j;
                }
                if (start < 0)
                    ThrowLinkError(core::FormatToString("too many attributes: no locations left for '{0}'", attribute->name));
                PlaceAttribute(link, taken, *attribute, start);
            }
        }

        // The default-block uniforms of a shader, in source order.
        core::Array<const Variable*> CollectUniforms(const Shader& shader)
        {
            // Unused uniforms are collected too, because LinkUniforms compares the declarations of
            // both stages regardless of use; it filters them out itself when it hands out space.
            core::Array<const Variable*> uniforms;
            for (const Declaration& declaration : shader.declarations)
            {
                if (declaration.kind != DeclarationKind::Variables || declaration.statement == nullptr)
                    continue;
                for (const Declarator& declarator : declaration.statement->declarators)
                {
                    const Variable* variable = declarator.variable;
                    if (variable != nullptr && variable->storage == Storage::Uniform && variable->block == nullptr &&
                        variable->builtin == BuiltinVariable::None)
                        uniforms.PushBack(variable);
                }
            }
            return uniforms;
        }

        // Counts the sampler units of a type: every sampler or sampler array
        // is one leaf of its array size.
        void CollectSamplers(const Type& type, int64_t& count) noexcept
        {
            // A structure array repeats its members' samplers for each element: three elements
            // that each hold a sampler2D[2] add 3 * 2 = 6. The count is added to, not reset, so
            // the caller can run it across several uniforms.
            const int64_t elements = type.arraySize > 0 ? type.arraySize : 1;
            if (IsSamplerType(type.basic))
            {
                count += elements;
                return;
            }
            if (type.basic != BasicType::Struct || type.structure == nullptr || !type.ContainsSampler())
                return;
            for (int64_t e = 0; e < elements; ++e)
                for (const StructMember& member : type.structure->members)
                    CollectSamplers(member.type, count);
        }

        // Breaks a uniform down to leaves that are not structures and records each one. The offset
        // is the place in the stage's default block, or -1 for none; block and blockOffset matter
        // for uniform block members, and block is -1 otherwise. unitCounter is shared through the
        // recursion so that sampler leaves get consecutive units. New entries are listed in
        // appended if it is given.
        void AddUniform(LinkRecords& link, const core::String& name, const Type& type, int stage, int64_t offset, int64_t& unitCounter,
            int32_t block, int64_t blockOffset, bool rowMajor, core::Array<int32_t>* appended)
        {
            // Each element of a structure array gets leaves of its own, such as s[0].a and s[1].a,
            // whereas an array of a plain type stays a single leaf.
            if (type.IsArray() && type.basic == BasicType::Struct)
            {
                const Type element = type.Element();
                // This stride must match the one inside Std140Size, or the leaves would drift away
                // from the space reserved for the uniform.
                const int64_t stride = LinkRoundUp(Std140Size(element, rowMajor), 16);
                for (int32_t i = 0; i < type.arraySize; ++i)
                    AddUniform(link, core::FormatToString("{0}[{1}]", name, i), element, stage, offset < 0 ? -1 : offset + i * stride,
                        unitCounter, block, blockOffset + i * stride, rowMajor, appended);
                return;
            }
            if (type.basic == BasicType::Struct && type.structure != nullptr)
            {
                const StructType& structure = *type.structure;
                for (uint64_t i = 0; i < structure.members.Count(); ++i)
                {
                    const int64_t memberOffset = Std140MemberOffset(structure, i, rowMajor);
                    AddUniform(link, core::FormatToString("{0}.{1}", name, structure.members[i].name), structure.members[i].type, stage,
                        offset < 0 ? -1 : offset + memberOffset, unitCounter, block, blockOffset + memberOffset, rowMajor, appended);
                }
                return;
            }
            // A plain array is known by its first element: float w[4] is recorded once as w[0]
            // with size 4.
            const core::String leafName = type.IsArray() ? core::FormatToString("{0}[0]", name) : name;
            const Type element = type.Element();
            int32_t index = -1;
            // Only default-block uniforms are looked up by name, so that one used in both stages
            // shares an entry. Block members skip this, since their block is added just once.
            if (block < 0)
            {
                if (const int32_t* found = link.defaultUniforms.Find(leafName.View()))
                    index = *found;
            }
            if (index < 0)
            {
                ProgramInfo::Uniform uniform;
                uniform.name = leafName;
                uniform.type = element;
                uniform.size = type.arraySize > 0 ? type.arraySize : 1;
                uniform.isArray = type.IsArray() ? 1 : 0;
                uniform.arrayStride = type.IsArray() ? ClampToInt32(LinkRoundUp(Std140Size(element, rowMajor), 16)) : 0;
                uniform.blockIndex = block;
                uniform.blockOffset = ClampToInt32(blockOffset);
                uniform.matrixStride = element.columns >= 2 ? 16 : 0;
                uniform.rowMajor = (rowMajor && element.columns >= 2) ? 1 : 0;
                // The index has to be taken before the push, as it is the position the new entry
                // is about to get.
                index = static_cast<int32_t>(link.info.uniforms.Count());
                link.info.uniforms.PushBack(std::move(uniform));
                if (block < 0)
                    link.defaultUniforms.Insert(leafName, index);
                if (appended != nullptr)
                    appended->PushBack(index);
            }
            // Members of a uniform block have only their block offset; the offsets and units per
            // stage below belong to the default block.
            if (block >= 0)
                return;
            // Fetched by index after any push, because a push may move the array's storage. Only
            // this stage's field is written, so a second stage adds its place to the same entry.
            ProgramInfo::Uniform& uniform = link.info.uniforms[uint64_t(index)];
            if (IsSamplerType(type.basic))
            {
                uniform.samplerUnit[stage] = ClampToInt32(unitCounter);
                // An array takes a unit for each element: with the counter at 2, a sampler array
                // of 4 starts at unit 2 and leaves the counter at 6.
                unitCounter += type.arraySize > 0 ? type.arraySize : 1;
            }
            else
            {
                uniform.offset[stage] = ClampToInt32(offset);
            }
        }

        // Checks the declarations of both stages against each other, then lays out each stage on
        // its own, and records leaf uniforms last. A uniform of both stages can therefore have a
        // different offset and unit in each.
        void LinkUniforms(LinkRecords& link)
        {
            const core::Array<const Variable*> stageUniforms[2] = {CollectUniforms(link.vertex), CollectUniforms(link.fragment)};
            core::HashMap<core::String, const Variable*> fragmentByName;
            for (const Variable* f : stageUniforms[1])
                fragmentByName.TryInsert(f->name, f);
            for (const Variable* v : stageUniforms[0])
            {
                const Variable* const* match = fragmentByName.Find(v->name.View());
                if (match == nullptr)
                    continue;
                const Variable* f = *match;
                {
                    // The comparison runs twice only to tell the two errors apart: first without
                    // precision, then with it.
                    if (!TypeEquals(v->type, f->type, false))
                        ThrowLinkError(core::FormatToString("uniform '{0}' is of different types in the vertex and fragment shaders", v->name));
                    if (!TypeEquals(v->type, f->type, true))
                        ThrowLinkError(core::FormatToString("uniform '{0}' is of different precisions in the vertex and fragment shaders", v->name));
                }
            }
            const int32_t vectorLimits[2] = {link.limits.vertexUniformVectors, link.limits.fragmentUniformVectors};
            const int32_t samplerLimits[2] = {link.limits.vertexSamplers, link.limits.fragmentSamplers};
            for (int stage = 0; stage < 2; ++stage)
            {
                // End in bytes of the default block so far. A float, a vec3 and a float land at 0,
                // 16 and 28 and end at 32, which makes 2 vectors.
                int64_t end = 0;
                int64_t samplers = 0;
                for (const Variable* uniform : stageUniforms[stage])
                {
                    if (!uniform->used)
                        continue;
                    if (uniform->type.ContainsSampler())
                    {
                        // The first unit has to be noted before CollectSamplers moves the counter
                        // past this uniform's own samplers.
                        link.info.samplerUnits[stage].InsertOrAssign(uniform->name, ClampToInt32(samplers));
                        CollectSamplers(uniform->type, samplers);
                    }
                    // Only a bare sampler or sampler array stays out of the byte layout. A
                    // structure that holds samplers gets a first unit as well as an offset, and
                    // its size covers all its members.
                    if (!IsSamplerType(uniform->type.basic))
                    {
                        const int64_t offset = LinkRoundUp(end, Std140Alignment(uniform->type));
                        link.info.uniformOffsets[stage].InsertOrAssign(uniform->name, ClampToInt32(offset));
                        end = offset + Std140Size(uniform->type, false);
                    }
                }
                // The limits are counted in vectors of 16 bytes, so the block is padded to whole
                // vectors first. The tests below use the 64-bit values, not the clamped ones that
                // were stored.
                const int64_t bytes = LinkRoundUp(end, 16);
                link.info.uniformBytes[stage] = static_cast<uint32_t>(bytes > INT32_MAX ? INT32_MAX : bytes);
                link.info.samplerCounts[stage] = static_cast<uint32_t>(samplers > INT32_MAX ? INT32_MAX : samplers);
                if (bytes / 16 > vectorLimits[stage])
                    ThrowLinkError(core::FormatToString("the {0} shader's uniforms take {1} vectors, more than the {2} there can be", StageName(stage),
                        bytes / 16, vectorLimits[stage]));
                if (samplers > samplerLimits[stage])
                    ThrowLinkError(core::FormatToString("the {0} shader uses {1} samplers, more than the {2} there can be", StageName(stage), samplers,
                        samplerLimits[stage]));
            }
            // A sampler used by both stages counts twice here, once in each stage's total. The sum
            // is made in 64 bits so that it cannot overflow.
            if (int64_t(link.info.samplerCounts[0]) + link.info.samplerCounts[1] > link.limits.combinedSamplers)
                ThrowLinkError("the shaders use more samplers than there can be together");
            // Names are expanded only after all limits have passed, so an oversized array of
            // structures fails before a name is built for each of its elements.
            for (int stage = 0; stage < 2; ++stage)
                for (const Variable* uniform : stageUniforms[stage])
                {
                    if (!uniform->used)
                        continue;
                    const int32_t* offset = link.info.uniformOffsets[stage].Find(uniform->name.View());
                    const int32_t* unit = link.info.samplerUnits[stage].Find(uniform->name.View());
                    // Continues from the unit noted during the layout. A uniform without samplers
                    // has none and starts at 0, which no leaf then reads.
                    int64_t counter = unit != nullptr ? *unit : 0;
                    AddUniform(link, uniform->name, uniform->type, stage, offset != nullptr ? *offset : -1, counter, -1, 0, false, nullptr);
                }
            // One set of entries serves both stages. They bypass AddUniform, so they get no offset
            // of their own here and are not in the name index.
            if (UsesBuiltin(link.vertex, BuiltinVariable::DepthRange) || UsesBuiltin(link.fragment, BuiltinVariable::DepthRange))
            {
                for (const char* name : {"gl_DepthRange.near", "gl_DepthRange.far", "gl_DepthRange.diff"})
                {
                    ProgramInfo::Uniform uniform;
                    uniform.name = name;
                    uniform.type = Type::Scalar(BasicType::Float);
                    uniform.type.precision = Precision::High;
                    link.info.uniforms.PushBack(std::move(uniform));
                }
            }
        }

        int32_t FindUniformBlock(LinkRecords& link, core::StringView name) noexcept
        {
            for (uint64_t i = 0; i < link.info.blocks.Count(); ++i)
                if (link.info.blocks[i].name.View() == name)
                    return static_cast<int32_t>(i);
            return -1;
        }

        // Repeats the offset steps of AddUniformBlock without recording anything, and the two must
        // stay in step. A float followed by a mat3 ends at 16 + 48 = 64 bytes. Each member uses
        // its own matrix layout.
        int64_t UniformBlockSize(const UniformBlock& block) noexcept
        {
            int64_t end = 0;
            for (const Variable* member : block.members)
                end = LinkRoundUp(end, Std140Alignment(member->type)) + Std140Size(member->type, member->rowMajor != 0);
            return LinkRoundUp(end, 16);
        }

        // Adds one block, or one element of a block array, and returns its index. The size is
        // checked before anything is pushed.
        int32_t AddUniformBlock(LinkRecords& link, const UniformBlock& block, const core::String& elementName, int32_t templateIndex)
        {
            const int64_t size = UniformBlockSize(block);
            if (size > link.limits.uniformBlockSize)
                ThrowLinkError(core::FormatToString("uniform block '{0}' is larger than a uniform block can be", block.name));
            const int32_t index = static_cast<int32_t>(link.info.blocks.Count());
            ProgramInfo::Block entry;
            entry.name = elementName;
            entry.size = ClampToInt32(size);
            // The entry goes in before its members because AddUniform stores this index in each of
            // them.
            link.info.blocks.PushBack(std::move(entry));
            core::Array<int32_t> members;
            if (templateIndex >= 0)
            {
                // Later elements of a block array copy the member list of element 0 and add no
                // uniforms, so the members exist once and name element 0 as their block.
                members = link.info.blocks[uint64_t(templateIndex)].members;
            }
            else
            {
                int64_t offset = 0;
                for (const Variable* member : block.members)
                {
                    offset = LinkRoundUp(offset, Std140Alignment(member->type));
                    // With an instance name, members are prefixed with the block's name and not
                    // with the instance's: member a of block B becomes B.a. Without one, the bare
                    // member name is used.
                    const core::String name =
                        block.instanceName.IsEmpty() ? member->name : core::FormatToString("{0}.{1}", block.name, member->name);
                    // Needed only as an argument: AddUniform returns for block members before it
                    // touches the counter, and ignores the stage and the -1 offset.
                    int64_t counter = 0;
                    AddUniform(link, name, member->type, 0, -1, counter, index, offset, member->rowMajor != 0, &members);
                    offset += Std140Size(member->type, member->rowMajor != 0);
                }
            }
            link.info.blocks[uint64_t(index)].members = std::move(members);
            return index;
        }

        // The instance names themselves may differ between the stages, but both or neither must
        // have one, since that decides how members are named. Members must agree in order, name,
        // type, precision and matrix layout.
        bool SameBlockDeclaration(const UniformBlock& a, const UniformBlock& b) noexcept
        {
            if (a.members.Count() != b.members.Count() || a.arraySize != b.arraySize || a.instanceName.IsEmpty() != b.instanceName.IsEmpty())
                return false;
            for (uint64_t i = 0; i < a.members.Count(); ++i)
            {
                const Variable& ma = *a.members[i];
                const Variable& mb = *b.members[i];
                if (!(ma.name.View() == mb.name.View()) || !TypeEquals(ma.type, mb.type, true) || ma.rowMajor != mb.rowMajor)
                    return false;
            }
            return true;
        }

        // The uniform blocks of a shader in declaration order.
        core::Array<const UniformBlock*> DeclaredBlocks(const Shader& shader)
        {
            // Use is not tested, so a block that is declared but not read still takes a register
            // and counts towards the limit.
            core::Array<const UniformBlock*> blocks;
            for (const Declaration& declaration : shader.declarations)
                if (declaration.kind == DeclarationKind::UniformBlock && declaration.block != nullptr)
                    blocks.PushBack(declaration.block);
            return blocks;
        }

        // Compares blocks of the same name, then gives each stage's blocks registers in
        // declaration order. The vertex stage runs first, so the fragment stage finds shared
        // blocks already added and only sets its own register.
        void LinkUniformBlocks(LinkRecords& link)
        {
            const core::Array<const UniformBlock*> stageBlocks[2] = {DeclaredBlocks(link.vertex), DeclaredBlocks(link.fragment)};
            core::HashMap<core::String, const UniformBlock*> fragmentByName;
            for (const UniformBlock* f : stageBlocks[1])
                fragmentByName.TryInsert(f->name, f);
            for (const UniformBlock* v : stageBlocks[0])
            {
                const UniformBlock* const* match = fragmentByName.Find(v->name.View());
                if (match != nullptr && !SameBlockDeclaration(*v, **match))
                    ThrowLinkError(core::FormatToString("uniform block '{0}' is declared differently in the vertex and fragment shaders", v->name));
            }
            const int32_t blockLimits[2] = {link.limits.vertexUniformBlocks, link.limits.fragmentUniformBlocks};
            for (int stage = 0; stage < 2; ++stage)
            {
                int64_t registers = 0;
                for (const UniformBlock* block : stageBlocks[stage])
                {
                    // An array of size 1 is still an array: it yields the name B[0] and not B.
                    const bool isArray = block->arraySize >= 1;
                    const int32_t elements = isArray ? block->arraySize : 1;
                    for (int32_t e = 0; e < elements; ++e)
                    {
                        const core::String name = isArray ? core::FormatToString("{0}[{1}]", block->name, e) : block->name;
                        // Past the limit the link fails after this stage; only
                        // a block's first element can still fail on its size.
                        if (registers >= blockLimits[stage])
                        {
                            // Elements after the first have the same size, and a block already in
                            // the list was checked when it was added, so neither needs another
                            // test.
                            if (e == 0 && FindUniformBlock(link, name.View()) < 0 && UniformBlockSize(*block) > link.limits.uniformBlockSize)
                                ThrowLinkError(core::FormatToString("uniform block '{0}' is larger than a uniform block can be", block->name));
                            // Counts the remaining elements without creating them, so that the
                            // message gives the full total. With a limit of 12 and a first block
                            // of 20 elements, e is 12 here and the count becomes 12 + 8 = 20.
                            registers += elements - e;
                            break;
                        }
                        int32_t index = FindUniformBlock(link, name.View());
                        if (index < 0)
                        {
                            // Element 0 is always in the list by the time a later element needs it
                            // as its template.
                            const int32_t templateIndex =
                                e > 0 ? FindUniformBlock(link, core::FormatToString("{0}[0]", block->name).View()) : -1;
                            index = AddUniformBlock(link, *block, name, templateIndex);
                        }
                        // Numbering starts at 2 in each stage, so a stage's third block gets
                        // register 4.
                        link.info.blocks[uint64_t(index)].registers[stage] = static_cast<int32_t>(registers + 2);
                        // The block's plain name maps to the register of its first element; the
                        // other elements follow consecutively.
                        if (e == 0)
                            link.info.blockRegisters[stage].InsertOrAssign(block->name, static_cast<int32_t>(registers + 2));
                        ++registers;
                    }
                }
                if (registers > blockLimits[stage])
                    ThrowLinkError(core::FormatToString("the {0} shader uses {1} uniform blocks, more than the {2} there can be", StageName(stage),
                        registers, blockLimits[stage]));
            }
        }

        void LinkOutputs(LinkRecords& link)
        {
            // Outputs are listed whether used or not, and one without a location is given 0.
            for (const core::Ptr<Variable>& output : link.fragment.variables)
                if (IsUserGlobal(*output, Storage::FragmentOutput))
                    link.info.outputs.PushBack(InfoVariable{output->name, output->type, output->location >= 0 ? output->location : 0});
        }

        // Resolves each requested name to a type and an element count and checks the component
        // limits. Outputs are looked up in the vertex shader alone, so one that the fragment
        // shader ignores can be captured too.
        void LinkTransformFeedback(LinkRecords& link)
        {
            link.info.interleaved = link.limits.interleaved ? 1 : 0;
            int64_t total = 0;
            core::HashMap<core::String, int32_t> seen;
            for (const core::String& name : link.limits.feedbackVaryings)
            {
                // The map serves only as a set, so the stored 0 means nothing. An insert result
                // equal to end() is how a repeated name is recognised.
                if (seen.TryInsert(name, 0) == seen.end())
                    ThrowLinkError(core::FormatToString("transform feedback varying '{0}' is given twice", name));
                Type type;
                int64_t components = 0;
                int64_t count = 1;
                if (name.View() == "gl_Position")
                {
                    // FindVertexOutput leaves builtins out of its index, so the types of these two
                    // are spelled out here.
                    type = Type::Vector(BasicType::Float, 4);
                    type.precision = Precision::High;
                    components = 4;
                }
                else if (name.View() == "gl_PointSize")
                {
                    type = Type::Scalar(BasicType::Float);
                    type.precision = Precision::Medium;
                    components = 1;
                }
                else
                {
                    const Variable* output = FindVertexOutput(link, name.View());
                    if (output == nullptr)
                        ThrowLinkError(core::FormatToString("transform feedback varying '{0}' is not an output of the vertex shader", name));
                    // An array is split into its element type and a count: a vec3[2] output gives
                    // 3 components, count 2, and so 6 components in total.
                    type = output->type.Element();
                    count = output->type.arraySize > 0 ? output->type.arraySize : 1;
                    components = type.ComponentCount();
                }
                // With separate buffers the limit holds for each varying by itself; with
                // interleaving it holds for the sum, which is known only after the loop.
                if (!link.limits.interleaved && components * count > link.limits.separateComponents)
                    ThrowLinkError(core::FormatToString(
                        "transform feedback varying '{0}' has more components than a buffer of separate attributes can take", name));
                total += components * count;
                // The last field holds the element count here, whereas for attributes and outputs
                // it holds the location.
                link.info.feedbackVaryings.PushBack(InfoVariable{name, type, static_cast<int32_t>(count)});
            }
            if (link.limits.interleaved && total > link.limits.interleavedComponents)
                ThrowLinkError("the transform feedback varyings have more components than interleaved feedback can take");
            // A negative limit is raised to 0 before the unsigned cast, which would otherwise turn
            // it into a huge number and let everything pass.
            if (!link.limits.interleaved && link.limits.feedbackVaryings.Count() > uint64_t(link.limits.separateAttributes < 0 ? 0 : link.limits.separateAttributes))
                ThrowLinkError("more transform feedback varyings than there can be separate buffers");
        }
    }

    // Returns true on success and leaves message alone. On failure it returns false with the
    // message set, and info keeps whatever the earlier steps wrote, so its contents should not be
    // used. The steps append to info without clearing it, so it should be fresh on entry.
    // Exceptions other than LinkError pass through to the caller.
    bool Link(const Shader& vertex, const Shader& fragment, const LinkLimits& limits, ProgramInfo& info, core::String& message)
    {
        try
        {
            if (vertex.version != fragment.version)
                ThrowLinkError("the vertex and fragment shaders are of different versions");
            info.version = vertex.version;
            info.drawBuffers = limits.drawBuffers;
            // Set only when all three hold: version 100, draw buffers on in the fragment shader,
            // and a write to gl_FragColor.
            info.broadcastColor = (fragment.version == 100 && fragment.drawBuffers && fragment.writesFragColor) ? 1 : 0;
            LinkRecords link{.vertex = vertex, .fragment = fragment, .limits = limits, .info = info};
            LinkVaryings(link);
            CheckInvariance(link);
            LinkAttributes(link);
            LinkUniforms(link);
            LinkUniformBlocks(link);
            LinkOutputs(link);
            LinkTransformFeedback(link);
            return true;
        }
        catch (LinkError& error)
        {
            message = std::move(error.message);
            return false;
        }
    }

    namespace
    {
        // Lists the samplers of a type with their paths and relative units. For two elements of a
        // structure with a sampler a and a sampler array b[2], the leaves are [0].a at 0, [0].b at
        // 1, [1].a at 3 and [1].b at 4. AddUniform visits leaves in this same order, so a
        // uniform's first unit plus the leaf's unitOffset gives the leaf's unit.
        void LinkCollectSamplerLeaves(const Type& type, const core::String& path, int64_t& unit, core::Array<SamplerLeaf>& leaves)
        {
            if (IsSamplerType(type.basic))
            {
                SamplerLeaf leaf;
                // A sampler array stays one leaf and its path has no subscript, unlike the uniform
                // name in AddUniform, which ends in [0].
                leaf.path = path;
                leaf.type = type;
                leaf.unitOffset = unit;
                leaves.PushBack(std::move(leaf));
                unit += type.arraySize > 0 ? type.arraySize : 1;
                return;
            }
            if (type.basic != BasicType::Struct || type.structure == nullptr || !type.ContainsSampler())
                return;
            if (type.arraySize > 0)
            {
                // Element() drops the array size, so each recursive call goes on to the member
                // loop below.
                for (int32_t e = 0; e < type.arraySize; ++e)
                    LinkCollectSamplerLeaves(type.Element(), core::FormatToString("{0}[{1}]", path, e), unit, leaves);
                return;
            }
            for (const StructMember& member : type.structure->members)
                LinkCollectSamplerLeaves(member.type, core::FormatToString("{0}.{1}", path, member.name), unit, leaves);
        }
    }

    // Starts from unit 0 and an empty path, so the results are relative to the uniform: a bare
    // sampler gives one leaf with an empty path, and a type without samplers adds nothing. Leaves
    // are appended to what the array already holds.
    void CollectSamplers(const Type& type, core::Array<SamplerLeaf>& leaves)
    {
        int64_t unit = 0;
        LinkCollectSamplerLeaves(type, core::String(), unit, leaves);
    }
}
