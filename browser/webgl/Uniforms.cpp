// Attribute and uniform locations, the uniform setters with their type and
// size checks, and getUniform. Values live in the program's per-stage
// uniformData, laid out as the stage's constant buffer; sampler uniforms in
// its samplerUnits. Setting a uniform records no GPU work.

#include "browser/webgl/Context.h"

#include "browser/webgl/GLEnums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::webgl
{
    // These two are defined elsewhere and declared by hand, so the parameter types must match the
    // definitions exactly. A mismatch would compile here as another overload and fail at link
    // time.
    bool ValidLocationName(core::StringView name, bool webgl2, bool limitLength) noexcept;
    bool ReservedLocationName(core::StringView name) noexcept;

    namespace
    {
        // Reflected array names can carry this suffix. The lookups below strip it, so a caller may
        // write either "a" or "a[0]" for the start of an array.
        constexpr const char* UniformsArraySuffix = "[0]";

        bool UniformsEndsWithZeroIndex(core::StringView name) noexcept
        {
            // The length test comes first, because for a shorter name the subtraction would wrap
            // and memcmp would read outside the string.
            return name.Length() >= 3 && std::memcmp(name.Data() + name.Length() - 3, UniformsArraySuffix, 3) == 0;
        }

        // Parses plain decimal digits into an array index. An empty text, a sign, a space or a
        // value above 2147483647 gives false and leaves element untouched. Leading zeros are
        // accepted, so "007" gives 7.
        bool UniformsParseElement(core::StringView text, int64_t& element) noexcept
        {
            if (text.Length() == 0)
                return false;
            int64_t value = 0;
            for (uint64_t i = 0; i < text.Length(); ++i)
            {
                const char c = text.Data()[i];
                if (c < '0' || c > '9')
                    return false;
                value = value * 10 + (c - '0');
                // Checking after each digit keeps value small enough that the next multiplication
                // by ten cannot overflow int64_t. It also means an accepted index fits the int32_t
                // that callers narrow it to.
                if (value > 2147483647)
                    return false;
            }
            element = value;
            return true;
        }
    }

    // Returns -1 both for failures and for names that are simply not found. Just the invalid name
    // and the unlinked program record a GL error here, so an unknown or reserved name is a quiet
    // -1.
    int32_t Context::GetAttribLocation(Program* program, core::StringView name)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return -1;
        if (!ValidLocationName(name, s.webgl2, true))
        {
            s.SetError(gl::INVALID_VALUE);
            return -1;
        }
        if (!program->linkStatus)
        {
            s.SetError(gl::INVALID_OPERATION);
            return -1;
        }
        // Placed after the link check, so a reserved name on an unlinked program still reports
        // INVALID_OPERATION.
        if (ReservedLocationName(name))
            return -1;
        for (const glsl::ProgramInfo::Variable& attribute : program->linked.attributes)
        {
            if (attribute.name.View().Equals(name))
                return attribute.location;
        }
        return -1;
    }

    // Resolves a name to an entry of info.uniforms plus an array element. With a stored
    // "lights[0]" of size 4, "lights[0]" and "lights" give element 0, "lights[2]" gives element 2,
    // and "lights[4]" is not found. On false, index and element keep the caller's values.
    bool FindUniform(const glsl::ProgramInfo& info, core::StringView name, int32_t& index, int32_t& element) noexcept
    {
        for (uint64_t i = 0; i < info.uniforms.Count(); ++i)
        {
            const glsl::ProgramInfo::Uniform& uniform = info.uniforms[i];
            // Members of uniform blocks have no location; their values come from buffers, so the
            // search passes over them.
            if (uniform.blockIndex >= 0)
                continue;
            const core::StringView stored = uniform.name.View();
            // 1.
            if (stored.Equals(name))
            {
                index = int32_t(i);
                element = 0;
                return true;
            }
            // From here on the other spellings of an array are tried, which need a stored name
            // ending in "[0]" to cut a base from.
            if (!uniform.isArray || !UniformsEndsWithZeroIndex(stored))
                continue;
            // The stored name without its last three characters, "lights" for "lights[0]".
            const core::StringView base(stored.Data(), stored.Data() + stored.Length() - 3);
            // 2.
            if (base.Equals(name))
            {
                index = int32_t(i);
                element = 0;
                return true;
            }
            // 3.
            if (name.Length() > base.Length() + 2 && std::memcmp(name.Data(), base.Data(), base.Length()) == 0 &&
                name.Data()[base.Length()] == '[' && name.Data()[name.Length() - 1] == ']')
            {
                int64_t value = 0;
                const core::StringView digits(name.Data() + base.Length() + 1, name.Data() + name.Length() - 1);
                // An index at or past the array size does not end the search here; the loop goes
                // on and normally falls through to false.
                if (UniformsParseElement(digits, value) && value < uniform.size)
                {
                    index = int32_t(i);
                    element = int32_t(value);
                    return true;
                }
            }
        }
        return false;
    }

    // Builds the handle that the setters and GetUniform take. A name that matches no uniform gives
    // null without an error, and the setters in turn ignore a null location, so callers can set
    // uniforms that the linker dropped.
    core::RCPtr<UniformLocation> Context::GetUniformLocation(Program* program, core::StringView name)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return nullptr;
        if (!ValidLocationName(name, s.webgl2, true))
        {
            s.SetError(gl::INVALID_VALUE);
            return nullptr;
        }
        if (!program->linkStatus)
        {
            s.SetError(gl::INVALID_OPERATION);
            return nullptr;
        }
        if (ReservedLocationName(name))
            return nullptr;
        int32_t index = -1, element = 0;
        if (!FindUniform(program->linked, name, index, element))
            return nullptr;
        core::RCPtr<UniformLocation> location = core::MakeRCPtr<UniformLocation>();
        location->program.Reset(program);
        // The link count ties the handle to this link of the program. After a relink the counts
        // differ, and the setters and GetUniform refuse the old handle, whose uniformIndex may now
        // mean another uniform.
        location->linkCount = program->linkCount;
        location->uniformIndex = index;
        location->element = element;
        return location;
    }

    // The shared steps 1 to 4 of the setters; the uniform entry or null.
    const glsl::ProgramInfo::Uniform* Context::State::UniformForSetter(const UniformLocation* location, uint32_t n,
                                                                       uint64_t count, uint64_t offset, uint64_t length,
                                                                       bool transposeRefused, uint64_t& elements)
    {
        // 1.
        if (lost || location == nullptr)
            return nullptr;
        // 2.
        if (!program || location->program.Get() != program.Get() || location->linkCount != program->linkCount ||
            location->uniformIndex < 0 || uint64_t(location->uniformIndex) >= program->linked.uniforms.Count())
        {
            // Reached when no program is current, when the location belongs to another program or
            // to an earlier link, or when its index is outside the uniform table.
            SetError(gl::INVALID_OPERATION);
            return nullptr;
        }
        // 3.
        if (offset >= count || transposeRefused)
        {
            // An offset equal to count is refused as well, so an empty value list ends here with
            // INVALID_VALUE.
            SetError(gl::INVALID_VALUE);
            return nullptr;
        }
        // Cannot wrap, since offset is known to be below count. From here count means the values
        // available after the offset.
        count -= offset;
        if (length != 0 && length > count)
        {
            SetError(gl::INVALID_VALUE);
            return nullptr;
        }
        // A length of zero means everything from the offset to the end, not zero values.
        if (length != 0)
            count = length;
        // 4.
        if (count < n || count % n != 0)
        {
            SetError(gl::INVALID_VALUE);
            return nullptr;
        }
        // n values make one element. With count 10, offset 2, length 0 and n 4, eight values
        // remain and elements becomes 2; with length 6 the remainder test above would have refused
        // the call. Setters must not use elements when the result is null, as it is not written
        // then.
        elements = count / n;
        return &program->linked.uniforms[uint64_t(location->uniformIndex)];
    }

    namespace
    {
        // Writes element values (rows 32-bit words per column, columns 16
        // bytes apart) at each stage's position of the element.
        void UniformsWrite(Program& program, const glsl::ProgramInfo::Uniform& uniform, int64_t element,
                           const uint32_t* words, uint32_t columns, uint32_t rows)
        {
            // A uniform used by both stages has a separate position in each stage's data, so both
            // copies are written and stay equal. GetUniform relies on this when it reads just one
            // of them.
            for (int stage = 0; stage < 2; ++stage)
            {
                // A negative offset marks a stage that does not hold the uniform.
                if (uniform.offset[stage] < 0)
                    continue;
                core::Array<uint8_t>& data = program.uniformData[stage];
                const uint64_t start = uint64_t(uniform.offset[stage]) + uint64_t(element) * uint64_t(uniform.arrayStride);
                // The last column counts its own rows only, without padding to 16 bytes. A 3 by 3
                // matrix therefore ends 2 * 16 + 12 = 44 bytes after start, and may sit at the
                // very end of the data.
                const uint64_t end = start + uint64_t(columns - 1) * 16 + uint64_t(rows) * 4;
                if (end > data.Count())
                    continue;
                // The source is tightly packed while the target columns start 16 bytes apart. Each
                // column is copied on its own, which leaves the padding after a short column
                // unchanged; with three rows, source words 3 to 5 land at byte 16.
                for (uint32_t c = 0; c < columns; ++c)
                    std::memcpy(data.Data() + start + uint64_t(c) * 16, words + uint64_t(c) * rows, uint64_t(rows) * 4);
            }
        }
    }

    // Sets float vectors and scalars, and also bool uniforms, which accept float, int and unsigned
    // values alike. The type check runs before the first write, so a refused call changes nothing.
    void Context::SetUniformFloats(const UniformLocation* location, uint32_t n, const float* values, uint64_t count,
                                   uint64_t offset, uint64_t length)
    {
        State& s = *state;
        uint64_t k = 0;
        const glsl::ProgramInfo::Uniform* uniform = s.UniformForSetter(location, n, count, offset, length, false, k);
        if (uniform == nullptr)
            return;
        // 5.
        const bool boolean = uniform->type.basic == glsl::BasicType::Bool;
        // Needs a single column with exactly n rows. More than one element is accepted only for an
        // array, while a single element may go to either.
        if ((uniform->type.basic != glsl::BasicType::Float && !boolean) || uniform->type.columns != 1 ||
            uniform->type.rows != n || (k > 1 && !uniform->isArray))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 6.
        for (uint64_t i = 0; i < k && int64_t(location->element) + int64_t(i) < uniform->size; ++i)
        {
            uint32_t words[4] = {};
            for (uint32_t c = 0; c < n; ++c)
            {
                const float v = values[offset + i * n + c];
                // Bools are stored as the words 1 and 0, and NaN counts as true.
                if (boolean)
                    words[c] = v != 0.0f || std::isnan(v) ? 1 : 0;
                else
                    std::memcpy(&words[c], &v, 4);
            }
            UniformsWrite(*s.program, *uniform, location->element + int64_t(i), words, 1, n);
        }
    }

    // Sets int and bool uniforms in uniformData, and sampler uniforms in samplerUnits. Unsigned
    // uniforms are refused with INVALID_OPERATION; they go through SetUniformUnsignedInts.
    void Context::SetUniformInts(const UniformLocation* location, uint32_t n, const int32_t* values, uint64_t count,
                                 uint64_t offset, uint64_t length)
    {
        State& s = *state;
        uint64_t k = 0;
        const glsl::ProgramInfo::Uniform* uniform = s.UniformForSetter(location, n, count, offset, length, false, k);
        if (uniform == nullptr)
            return;
        const glsl::BasicType basic = uniform->type.basic;
        const bool sampler = glsl::IsSamplerType(basic);
        if ((basic != glsl::BasicType::Int && basic != glsl::BasicType::Bool && !sampler) ||
            uniform->type.columns != 1 || uniform->type.rows != n || (k > 1 && !uniform->isArray) || (sampler && n != 1))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        if (sampler)
        {
            // All units are checked before any is stored, so one bad value leaves the whole array
            // as it was. Values that the array end would cut off are checked too.
            for (uint64_t i = 0; i < k; ++i)
            {
                // The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295,
                // which is above 31.
                if (uint32_t(values[offset + i]) > 31)
                {
                    s.SetError(gl::INVALID_VALUE);
                    return;
                }
            }
            for (uint64_t i = 0; i < k && int64_t(location->element) + int64_t(i) < uniform->size; ++i)
            {
                // Each stage numbers its sampler slots separately, so the same unit goes into both
                // tables where the uniform is present.
                for (int stage = 0; stage < 2; ++stage)
                {
                    if (uniform->samplerUnit[stage] < 0)
                        continue;
                    // samplerUnit is the slot of element 0. With samplerUnit 4, a location at
                    // element 1 and i = 2, the value lands in slot 7.
                    const uint64_t slot = uint64_t(uniform->samplerUnit[stage]) + uint64_t(location->element) + i;
                    if (slot < s.program->samplerUnits[stage].Count())
                        s.program->samplerUnits[stage][slot] = values[offset + i];
                }
            }
            // Samplers have no words in uniformData, so the write loop below must not run for
            // them.
            return;
        }
        for (uint64_t i = 0; i < k && int64_t(location->element) + int64_t(i) < uniform->size; ++i)
        {
            uint32_t words[4] = {};
            for (uint32_t c = 0; c < n; ++c)
            {
                const int32_t v = values[offset + i * n + c];
                // Any nonzero value, negative ones included, becomes 1 for a bool; an int keeps
                // its bits through the unsigned cast.
                words[c] = basic == glsl::BasicType::Bool ? (v != 0 ? 1u : 0u) : uint32_t(v);
            }
            UniformsWrite(*s.program, *uniform, location->element + int64_t(i), words, 1, n);
        }
    }

    // The unsigned counterpart of SetUniformInts. Int and sampler uniforms are refused here, so
    // just uint and bool ones can be written.
    void Context::SetUniformUnsignedInts(const UniformLocation* location, uint32_t n, const uint32_t* values,
                                         uint64_t count, uint64_t offset, uint64_t length)
    {
        State& s = *state;
        uint64_t k = 0;
        const glsl::ProgramInfo::Uniform* uniform = s.UniformForSetter(location, n, count, offset, length, false, k);
        if (uniform == nullptr)
            return;
        const glsl::BasicType basic = uniform->type.basic;
        if ((basic != glsl::BasicType::Uint && basic != glsl::BasicType::Bool) || uniform->type.columns != 1 ||
            uniform->type.rows != n || (k > 1 && !uniform->isArray))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        for (uint64_t i = 0; i < k && int64_t(location->element) + int64_t(i) < uniform->size; ++i)
        {
            uint32_t words[4] = {};
            for (uint32_t c = 0; c < n; ++c)
            {
                const uint32_t v = values[offset + i * n + c];
                words[c] = basic == glsl::BasicType::Bool ? (v != 0 ? 1u : 0u) : v;
            }
            UniformsWrite(*s.program, *uniform, location->element + int64_t(i), words, 1, n);
        }
    }

    // Sets matrices of columns by rows floats. uniformData holds them column by column whichever
    // way the caller supplies them, so transposing happens here and nothing has to be remembered
    // for later reads.
    void Context::SetUniformMatrices(const UniformLocation* location, uint32_t columns, uint32_t rows, bool transpose,
                                     const float* values, uint64_t count, uint64_t offset, uint64_t length)
    {
        State& s = *state;
        const uint32_t n = columns * rows;
        uint64_t k = 0;
        // Transposing is allowed in WebGL 2 alone. Passing the refusal into the shared checks
        // makes it an INVALID_VALUE that is reported before a type mismatch would be.
        const glsl::ProgramInfo::Uniform* uniform =
            s.UniformForSetter(location, n, count, offset, length, transpose && !s.webgl2, k);
        if (uniform == nullptr)
            return;
        // Both dimensions are compared separately, since 2 by 3 and 3 by 2 matrices have the same
        // n and would otherwise be confused.
        if (uniform->type.basic != glsl::BasicType::Float || uniform->type.columns != columns ||
            uniform->type.rows != rows || (k > 1 && !uniform->isArray))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        for (uint64_t i = 0; i < k && int64_t(location->element) + int64_t(i) < uniform->size; ++i)
        {
            uint32_t words[16] = {};
            const float* element = values + offset + i * n;
            for (uint32_t c = 0; c < columns; ++c)
            {
                for (uint32_t r = 0; r < rows; ++r)
                {
                    // Transposed input is read row by row. For 2 columns and 3 rows, the value at
                    // c = 1, r = 0 comes from index 1 when transposed and from index 3 otherwise,
                    // and goes to words[3] in both cases.
                    const float v = transpose ? element[c + columns * r] : element[c * rows + r];
                    std::memcpy(&words[c * rows + r], &v, 4);
                }
            }
            UniformsWrite(*s.program, *uniform, location->element + int64_t(i), words, columns, rows);
        }
    }

    // Reads back the one element that the location names, not the whole array. It works on the
    // program passed in, which need not be the current one, and the location must come from that
    // program's latest link.
    Value Context::GetUniform(Program* program, const UniformLocation* location)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return Value();
        // 1.
        if (location == nullptr || location->program.Get() != program || location->linkCount != program->linkCount ||
            !program->linkStatus || location->uniformIndex < 0 ||
            uint64_t(location->uniformIndex) >= program->linked.uniforms.Count())
        {
            s.SetError(gl::INVALID_OPERATION);
            return Value();
        }
        const glsl::ProgramInfo::Uniform& uniform = program->linked.uniforms[uint64_t(location->uniformIndex)];
        // 2.
        if (glsl::IsSamplerType(uniform.type.basic))
        {
            // The setters keep both stages equal, so the first one that has the uniform is enough.
            // If neither has it, slot becomes -1 and the answer is unit 0.
            const int stage = uniform.samplerUnit[0] >= 0 ? 0 : 1;
            const int64_t slot = uniform.samplerUnit[stage] < 0 ? -1 : int64_t(uniform.samplerUnit[stage]) + location->element;
            const core::Array<int32_t>& units = program->samplerUnits[stage];
            return Value(slot >= 0 && uint64_t(slot) < units.Count() ? units[uint64_t(slot)] : 0);
        }
        // 3.
        const int stage = uniform.offset[0] >= 0 ? 0 : 1;
        const uint32_t columns = uniform.type.columns;
        const uint32_t rows = uniform.type.rows;
        // Starts as zeros, so a uniform held by neither stage, or a word outside the data, reads
        // as zero.
        uint32_t words[16] = {};
        if (uniform.offset[stage] >= 0)
        {
            const core::Array<uint8_t>& data = program->uniformData[stage];
            const uint64_t start = uint64_t(uniform.offset[stage]) + uint64_t(location->element) * uint64_t(uniform.arrayStride);
            for (uint32_t c = 0; c < columns; ++c)
            {
                for (uint32_t r = 0; r < rows; ++r)
                {
                    // The reverse of UniformsWrite: columns lie 16 bytes apart in the data and are
                    // packed together in words, the layout the caller gets.
                    const uint64_t at = start + uint64_t(c) * 16 + uint64_t(r) * 4;
                    if (at + 4 <= data.Count())
                        std::memcpy(&words[c * rows + r], data.Data() + at, 4);
                }
            }
        }
        const uint32_t total = columns * rows;
        // The word bits are turned back into the uniform's own type, whichever setter wrote them.
        // One component gives a plain value, several give an array.
        switch (uniform.type.basic)
        {
        case glsl::BasicType::Bool:
        {
            bool flags[16];
            for (uint32_t i = 0; i < total; ++i)
                flags[i] = words[i] != 0;
            return total == 1 ? Value(flags[0]) : Value::FromBools(flags, total);
        }
        case glsl::BasicType::Int:
            return total == 1 ? Value(int32_t(words[0])) : Value::FromInts(reinterpret_cast<const int32_t*>(words), total);
        case glsl::BasicType::Uint:
            return total == 1 ? Value(words[0]) : Value::FromUints(words, total);
        // Float scalars, vectors and matrices end here; samplers have already returned above.
        default:
        {
            float floats[16];
            std::memcpy(floats, words, sizeof floats);
            return total == 1 ? Value(floats[0]) : Value::FromFloats(floats, total);
        }
        }
    }
}

namespace browser::webgl
{
    uint32_t GLTypeOf(const glsl::Type& type) noexcept;

    // Finds the colour location of a fragment output, with an optional index at the end of the
    // name. For "color[2]", base is "color", index is 2, and the result is the output's location
    // plus 2 if the array has at least three elements.
    int32_t Context::GetFragDataLocation(Program* program, core::StringView name)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return -1;
        // 1-2.
        if (!ValidLocationName(name, s.webgl2, false))
        {
            s.SetError(gl::INVALID_VALUE);
            return -1;
        }
        if (!program->linkStatus)
        {
            s.SetError(gl::INVALID_OPERATION);
            return -1;
        }
        if (ReservedLocationName(name))
            return -1;
        // 3.
        core::StringView base = name;
        int64_t index = 0;
        if (name.Length() != 0 && name.Data()[name.Length() - 1] == ']')
        {
            uint64_t open = 0;
            // Stops at the first '[' or at the end of the name if there is none.
            while (open < name.Length() && name.Data()[open] != '[')
                ++open;
            // The length test comes first, so a name such as "a]" without '[' leaves before the
            // digits are cut out. Empty or non-numeric brackets give -1 without an error.
            if (open + 2 > name.Length() ||
                !UniformsParseElement(core::StringView(name.Data() + open + 1, name.Data() + name.Length() - 1), index))
                return -1;
            base = core::StringView(name.Data(), name.Data() + open);
        }
        // 4.
        for (const glsl::ProgramInfo::Variable& output : program->linked.outputs)
        {
            if (!output.name.View().Equals(base))
                continue;
            // The limit is at least 1, so an output with an arraySize of 0 still accepts "[0]" and
            // refuses "[1]".
            if (index >= std::max<int64_t>(output.type.arraySize, 1))
                return -1;
            return output.location + int32_t(index);
        }
        return -1;
    }

    // Appends one index per name to out, in the order of names, with 0xFFFFFFFF for a name that is
    // not found. out is not cleared first. On false nothing has been appended, because the checks
    // finish before the second loop starts.
    bool Context::GetUniformIndices(Program* program, const core::Array<core::String>& names, core::Array<uint32_t>& out)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return false;
        for (const core::String& name : names)
        {
            if (!ValidLocationName(name.View(), s.webgl2, false))
            {
                s.SetError(gl::INVALID_VALUE);
                return false;
            }
        }
        if (!program->linkStatus)
        {
            s.SetError(gl::INVALID_OPERATION);
            return false;
        }
        const auto& uniforms = program->linked.uniforms;
        for (const core::String& name : names)
        {
            uint32_t found = 0xFFFFFFFFu;
            // Unlike FindUniform, this search includes block members, and it does not resolve
            // elements: "a[1]" does not match a stored "a[0]".
            for (uint64_t i = 0; i < uniforms.Count() && found == 0xFFFFFFFFu; ++i)
            {
                const core::StringView stored = uniforms[i].name.View();
                // Accepts the exact name, or the array name without its suffix: for "a", a stored
                // "a[0]" is three characters longer and starts with the same bytes.
                if (stored.Equals(name.View()) ||
                    (uniforms[i].isArray && UniformsEndsWithZeroIndex(stored) && stored.Length() == name.Length() + 3 &&
                     std::memcmp(stored.Data(), name.View().Data(), name.Length()) == 0))
                    found = uint32_t(i);
            }
            out.PushBack(found);
        }
        return true;
    }

    // Answers one property for several uniforms, as an array in the order of indices. pname
    // decides which of the three lists is filled, and the same choice is repeated at the end to
    // return that list.
    Value Context::GetActiveUniforms(Program* program, const core::Array<uint32_t>& indices, uint32_t pname)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return Value();
        const auto& uniforms = program->linked.uniforms;
        // Every index is checked before the first lookup, so a single bad one refuses the whole
        // query.
        for (uint32_t index : indices)
        {
            if (index >= uniforms.Count())
            {
                s.SetError(gl::INVALID_VALUE);
                return Value();
            }
        }
        core::Array<int32_t> ints;
        core::Array<uint32_t> uints;
        core::Array<bool> bools;
        for (uint32_t index : indices)
        {
            const glsl::ProgramInfo::Uniform& u = uniforms[index];
            const bool inBlock = u.blockIndex >= 0;
            switch (pname)
            {
            case 0x8A37:
                uints.PushBack(GLTypeOf(u.type));
                break;
            case 0x8A38:
                ints.PushBack(u.size);
                break;
            case 0x8A3A:
                ints.PushBack(u.blockIndex);
                break;
            case 0x8A3B:
                // Offsets and strides have meaning just for block members; other uniforms report
                // -1 in these cases.
                ints.PushBack(inBlock ? u.blockOffset : -1);
                break;
            case 0x8A3C:
                // Zero tells a block member that is no array apart from a uniform outside any
                // block, which gives -1.
                ints.PushBack(!inBlock ? -1 : (u.isArray ? u.arrayStride : 0));
                break;
            case 0x8A3D:
                // Matrix columns are 16 bytes apart; a member with fewer than two columns has no
                // such stride and gives 0.
                ints.PushBack(!inBlock ? -1 : (u.type.columns < 2 ? 0 : 16));
                break;
            case 0x8A3E:
                bools.PushBack(inBlock && u.rowMajor);
                break;
            default:
                s.SetError(gl::INVALID_ENUM);
                return Value();
            }
        }
        if (pname == 0x8A37)
            return Value::FromUints(uints.Data(), uints.Count());
        if (pname == 0x8A3E)
            return Value::FromBools(bools.Data(), bools.Count());
        return Value::FromInts(ints.Data(), ints.Count());
    }

    // Returns the position in the linked block list, the number the two block methods below take.
    // 0xFFFFFFFF stands for both failure and an unknown name, but the unknown name records no
    // error.
    uint32_t Context::GetUniformBlockIndex(Program* program, core::StringView name)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return 0xFFFFFFFFu;
        if (!ValidLocationName(name, s.webgl2, false))
        {
            s.SetError(gl::INVALID_VALUE);
            return 0xFFFFFFFFu;
        }
        if (!program->linkStatus)
        {
            s.SetError(gl::INVALID_OPERATION);
            return 0xFFFFFFFFu;
        }
        const auto& blocks = program->linked.blocks;
        for (uint64_t i = 0; i < blocks.Count(); ++i)
        {
            const core::StringView stored = blocks[i].name.View();
            // A block array is found by its bare name too: "Lights" matches a stored "Lights[0]"
            // and so gives that first block.
            if (stored.Equals(name) || (UniformsEndsWithZeroIndex(stored) && stored.Length() == name.Length() + 3 &&
                                        std::memcmp(stored.Data(), name.Data(), name.Length()) == 0))
                return uint32_t(i);
        }
        return 0xFFFFFFFFu;
    }

    Value Context::GetActiveUniformBlockParameter(Program* program, uint32_t blockIndex, uint32_t pname)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return Value();
        // An unlinked program gives INVALID_VALUE here, like a bad index, whereas
        // UniformBlockBinding reports INVALID_OPERATION for it.
        if (!program->linkStatus || blockIndex >= program->linked.blocks.Count())
        {
            s.SetError(gl::INVALID_VALUE);
            return Value();
        }
        const glsl::ProgramInfo::Block& block = program->linked.blocks[blockIndex];
        switch (pname)
        {
        case 0x8A3F:
            // The binding can change after linking through UniformBlockBinding, so it is read from
            // the program and not from the linked block.
            return Value(blockIndex < program->blockBindings.Count() ? program->blockBindings[blockIndex] : 0u);
        case 0x8A40:
            return Value(block.size);
        case 0x8A42:
            return Value(int64_t(block.members.Count()));
        case 0x8A43:
        {
            // The members are indices into the linked uniform list, copied into an unsigned array
            // for the result.
            core::Array<uint32_t> indices;
            for (int32_t member : block.members)
                indices.PushBack(uint32_t(member));
            return Value::FromUints(indices.Data(), indices.Count());
        }
        case 0x8A44:
            // A register below zero means the block is absent there, so this case and the next
            // each answer from one of the two entries.
            return Value(block.registers[0] >= 0);
        case 0x8A46:
            return Value(block.registers[1] >= 0);
        default:
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
    }

    // Stores which binding point the block reads from. A refused call leaves the old binding in
    // place, and nothing but the program's table changes here.
    void Context::UniformBlockBinding(Program* program, uint32_t blockIndex, uint32_t binding)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return;
        if (!program->linkStatus)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // Valid binding points are 0 to 23. The block index is checked against the very table that
        // is written below.
        if (blockIndex >= program->blockBindings.Count() || binding >= 24)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        program->blockBindings[blockIndex] = binding;
    }
}
