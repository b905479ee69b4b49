// Shaders and programs: createShader, compileShader, the shader and program
// queries, bindAttribLocation, linkProgram (the front end again, Link, and
// the HLSL of both stages kept for the draw path), useProgram and the
// translated source of WEBGL_debug_shaders.

#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"
#include "browser/webgl/glsl/Compile.h"
#include "browser/webgl/glsl/Hlsl.h"

namespace browser::webgl
{
    namespace
    {
        // These two values tell the stages apart throughout. Code that has a Shader tests for the
        // vertex value and takes everything else as the fragment stage, which relies on
        // CreateShader refusing other types on a live context.
        constexpr uint32_t ProgramsVertexShader = 0x8B31;
        constexpr uint32_t ProgramsFragmentShader = 0x8B30;

        // Accepts the five whitespace codes from tab to carriage return and printable ASCII except
        // the six characters below. Bytes from 0x7F up are refused, so a name with any multi-byte
        // UTF-8 character fails.
        bool ProgramsNameCharacter(uint8_t c) noexcept
        {
            if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
                return true;
            if (c < 0x20 || c > 0x7E)
                return false;
            return c != '"' && c != '$' && c != '\'' && c != '@' && c != '\\' && c != '`';
        }

        // The length is tested before each read because text carries its own length and need not
        // end in a zero. The text "gl" does not start with "gl_": at i = 2 the text has run out.
        bool ProgramsStartsWith(core::StringView text, const char* prefix) noexcept
        {
            uint64_t i = 0;
            for (; prefix[i] != 0; ++i)
            {
                if (i >= text.Length() || text.Data()[i] != prefix[i])
                    return false;
            }
            return true;
        }

        // Full is used when there is no device as well as when the device does not ask for the
        // subset. Linking and the translated source both ask here, so they get the same form.
        glsl::HlslForm ProgramsHlslForm() noexcept
        {
            Device* device = Device::Shared();
            return device != nullptr && device->SubsetHlsl() ? glsl::HlslForm::Subset : glsl::HlslForm::Full;
        }

        // The numbers have to agree with what Context::GetParameter reports, such as 16
        // attributes, 15 varying vectors and 65536 bytes per uniform block; otherwise a program
        // within the advertised limits could fail to link. Attribute bindings and feedback
        // varyings depend on the program and are left to the caller.
        void ProgramsLinkLimits(const Context::State& s, glsl::LinkLimits& limits)
        {
            limits.maxVertexAttributes = 16;
            limits.frontEndVertexUniformVectors = 4096;
            limits.varyingVectors300 = 15;
            limits.varyingVectors100 = 15;
            limits.vertexSamplers = 16;
            limits.combinedSamplers = 32;
            limits.fragmentSamplers = 16;
            limits.frontEndFragmentUniformVectors = 1024;
            limits.frontEndFragmentInputVectors = 15;
            // The condition covers both tests before the choice: 8 for WebGL 2 or with the
            // extension, else 1. MakeCompileOptions makes the same choice for the compiler, and
            // the two must not drift apart.
            limits.drawBuffers = s.webgl2 || s.extensions[uint32_t(Extension::WEBGL_draw_buffers)] ? 8 : 1;
            limits.vertexUniformVectors = 4096;
            limits.fragmentUniformVectors = 1024;
            limits.uniformBlockSize = 65536;
            limits.vertexUniformBlocks = 12;
            limits.fragmentUniformBlocks = 12;
            limits.interleavedComponents = 64;
            limits.separateAttributes = 4;
            limits.separateComponents = 4;
        }
    }

    // A name of exactly 256 characters passes in WebGL 1 and one of 257 does not; WebGL 2 allows
    // 1024. With limitLength false only the characters are checked. An empty name is valid.
    bool ValidLocationName(core::StringView name, bool webgl2, bool limitLength) noexcept
    {
        if (limitLength && name.Length() > (webgl2 ? 1024u : 256u))
            return false;
        for (uint64_t i = 0; i < name.Length(); ++i)
        {
            if (!ProgramsNameCharacter(uint8_t(name.Data()[i])))
                return false;
        }
        return true;
    }

    // The comparison is case-sensitive and looks at the start alone: "gl_Position" is reserved,
    // "glow" is not.
    bool ReservedLocationName(core::StringView name) noexcept
    {
        return ProgramsStartsWith(name, "webgl_") || ProgramsStartsWith(name, "_webgl_") || ProgramsStartsWith(name, "gl_");
    }

    // Clears the extension list and resets the limits before filling them, so LinkProgram can
    // reuse one pair of objects for both stages. The extensions are those enabled at the moment of
    // the call, so enabling one affects later compiles and not earlier results.
    void Context::State::MakeCompileOptions(uint32_t type, glsl::CompileOptions& options, glsl::ShaderLimits& limits) const
    {
        options.fragment = type != ProgramsVertexShader;
        options.webgl2 = webgl2;
        options.extensions.Clear();
        if (extensions[uint32_t(Extension::OES_standard_derivatives)])
            options.extensions.PushBack(core::String("GL_OES_standard_derivatives"));
        if (extensions[uint32_t(Extension::EXT_shader_texture_lod)])
            options.extensions.PushBack(core::String("GL_EXT_shader_texture_lod"));
        if (extensions[uint32_t(Extension::EXT_frag_depth)])
            options.extensions.PushBack(core::String("GL_EXT_frag_depth"));
        if (extensions[uint32_t(Extension::WEBGL_draw_buffers)])
            options.extensions.PushBack(core::String("GL_EXT_draw_buffers"));
        limits = glsl::ShaderLimits();
        limits.maxDrawBuffers = webgl2 || extensions[uint32_t(Extension::WEBGL_draw_buffers)] ? 8 : 1;
    }

    // On a lost context the type is not checked and an object still comes back, created with the
    // lost flag; null is returned just for a bad type on a live context.
    core::RCPtr<Shader> Context::CreateShader(uint32_t type)
    {
        State& s = *state;
        if (!s.lost && type != ProgramsVertexShader && type != ProgramsFragmentShader)
        {
            s.SetError(gl::INVALID_ENUM);
            return nullptr;
        }
        core::RCPtr<Shader> shader = core::MakeRCPtr<Shader>(s.id, s.lost);
        shader->type = type;
        return shader;
    }

    void Context::State::CompileShaderSource(Shader& shader)
    {
        glsl::CompileOptions options;
        glsl::ShaderLimits limits;
        MakeCompileOptions(shader.type, options, limits);
        shader.unit = glsl::Compile(shader.source.View(), options, limits, webgl2, shader.infoLog);
        shader.compileStatus = bool(shader.unit);
        // The text is kept together with its result, so compileStatus and compiledSource describe
        // the same compile even after the script sets a new source.
        shader.compiledSource = shader.source;
    }

    void Context::CompileShader(Shader* shader)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(shader) || shader == nullptr)
            return;
        // A failed compile is reported through compileStatus and infoLog, where the script has to
        // look for it.
        s.CompileShaderSource(*shader);
    }

    Value Context::GetShaderParameter(Shader* shader, uint32_t pname)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(shader) || shader == nullptr)
            return Value();
        switch (pname)
        {
        case 0x8B4F:
            return Value(shader->type);
        case 0x8B80:
            return Value(shader->deleted);
        case 0x8B81:
            return Value(shader->compileStatus);
        case 0x91B1:
            // Compiling is finished by the time CompileShader returns, so completion is reported
            // as true without looking at the shader. Without the extension the pname is unknown.
            if (s.extensions[uint32_t(Extension::KHR_parallel_shader_compile)])
                return Value(true);
            break;
        default:
            break;
        }
        s.SetError(gl::INVALID_ENUM);
        return Value();
    }

    void Context::AttachShader(Program* program, Shader* shader)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || !s.ValidateObject(shader) || program == nullptr || shader == nullptr)
            return;
        const bool vertex = shader->type == ProgramsVertexShader;
        // A program holds one shader per stage. A second one is refused, even if it is the shader
        // already attached; it has to be detached first.
        if ((vertex ? program->vertexShader : program->fragmentShader))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        program->Attach(shader, vertex);
    }

    void Context::DetachShader(Program* program, Shader* shader)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr || shader == nullptr)
            return;
        const bool vertex = shader->type == ProgramsVertexShader;
        // The shader is checked by its owner and by whether it is the one in the slot for its
        // stage. An empty slot gives null, which differs from the shader, so detaching something
        // that was not attached is an INVALID_OPERATION.
        if (shader->owner != s.id || (vertex ? program->vertexShader : program->fragmentShader).Get() != shader)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        program->Detach(vertex);
    }

    // Records a wish for the next LinkProgram, which copies the table into its limits; a program
    // that is already linked keeps its locations until then.
    void Context::BindAttribLocation(Program* program, uint32_t index, core::StringView name)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return;
        if (index > 15 || !ValidLocationName(name, s.webgl2, true))
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (ReservedLocationName(name))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        const core::String key(name);
        // A name bound again has its entry overwritten: after 1 and then 4 for the same name, the
        // next link sees 4.
        if (int32_t* found = program->attribBindings.Find(key.View()))
            *found = int32_t(index);
        else
            program->attribBindings.TryInsert(key, int32_t(index));
    }

    // Links in numbered steps. Once the old results are cleared, each failure returns with
    // linkStatus false and the reason in infoLog, without a GL error; the errors proper come
    // before that point.
    void Context::LinkProgram(Program* program)
    {
        State& s = *state;
        // 1.
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return;
        // Refused while feedback is active on the current program, paused or not. The test stands
        // before the clearing, so a refused call leaves the previous link usable.
        if (s.transformFeedback->active && s.program.Get() == program)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        Program& p = *program;
        // 2.
        p.linkStatus = false;
        p.validateStatus = false;
        p.infoLog = core::String();
        // Counts attempts, failed ones included, so a count noted before this call no longer
        // matches, whatever the outcome.
        ++p.linkCount;
        p.vertexHlsl = core::String();
        p.pixelHlsl = core::String();
        // The variants came from the old HLSL and go with it; kept, they could be drawn with after
        // a relink.
        p.variants.Clear();
        p.linked = glsl::ProgramInfo();
        // 3-4.
        if (!p.vertexShader || !p.fragmentShader)
        {
            p.infoLog = core::String("the program needs a vertex and a fragment shader");
            return;
        }
        if (!p.vertexShader->compileStatus || !p.fragmentShader->compileStatus)
        {
            p.infoLog = core::String("a shader of the program did not compile");
            return;
        }
        // 5. The text of the last compileShader, not of a later shaderSource.
        core::String log;
        glsl::CompileOptions options;
        glsl::ShaderLimits limits;
        s.MakeCompileOptions(ProgramsVertexShader, options, limits);
        // Compiling again gives the program units of its own, so a later compileShader on the
        // shader does not alter them. Extensions enabled since the first compile count here, so
        // the earlier compileStatus does not settle the result and both units are tested below.
        p.vertexUnit = glsl::Compile(p.vertexShader->compiledSource.View(), options, limits, s.webgl2, log);
        s.MakeCompileOptions(ProgramsFragmentShader, options, limits);
        p.fragmentUnit = glsl::Compile(p.fragmentShader->compiledSource.View(), options, limits, s.webgl2, log);
        if (!p.vertexUnit || !p.fragmentUnit)
        {
            p.infoLog = std::move(log);
            return;
        }
        // 6.
        glsl::LinkLimits linkLimits;
        ProgramsLinkLimits(s, linkLimits);
        // The table is copied over the common limits, so Link sees the bindings as they stand now.
        for (const auto& entry : p.attribBindings)
            linkLimits.attributeBindings.TryInsert(entry.key, entry.value);
        linkLimits.feedbackVaryings = p.feedbackVaryings;
        linkLimits.interleaved = p.feedbackBufferMode == 0x8C8C;
        core::String message;
        if (!glsl::Link(*p.vertexUnit, *p.fragmentUnit, linkLimits, p.linked, message))
        {
            p.infoLog = std::move(message);
            return;
        }
        // 7.
        const glsl::HlslForm form = ProgramsHlslForm();
        const uint8_t plain = 0;
        core::String vertex = glsl::WriteProgramHlsl(*p.vertexUnit, p.linked, &plain, form);
        core::String pixel = glsl::WriteProgramHlsl(*p.fragmentUnit, p.linked, &plain, form);
        // The writer reports failure in its text, which then begins with "#error", and that text
        // becomes the info log. Both stages are tested before either is stored, so the program
        // never keeps the HLSL of just one.
        if (ProgramsStartsWith(vertex.View(), "#error"))
        {
            p.infoLog = std::move(vertex);
            return;
        }
        if (ProgramsStartsWith(pixel.View(), "#error"))
        {
            p.infoLog = std::move(pixel);
            return;
        }
        // 8.
        p.vertexHlsl = std::move(vertex);
        p.pixelHlsl = std::move(pixel);
        // Storage is sized by the new link and zeroed explicitly, because a relink may find old
        // contents in these arrays. Every uniform, sampler unit and block binding therefore starts
        // at 0 again, and the script has to set its values anew.
        for (int stage = 0; stage < 2; ++stage)
        {
            p.uniformData[stage].Resize(p.linked.uniformBytes[stage]);
            for (uint8_t& byte : p.uniformData[stage])
                byte = 0;
            p.samplerUnits[stage].Resize(p.linked.samplerCounts[stage]);
            for (int32_t& unit : p.samplerUnits[stage])
                unit = 0;
        }
        p.blockBindings.Resize(p.linked.blocks.Count());
        for (uint32_t& binding : p.blockBindings)
            binding = 0;
        // Set last, so a true linkStatus means that the HLSL, the uniform storage and the bindings
        // are all in place.
        p.linkStatus = true;
    }

    // Null is allowed and leaves no program current. The switch is refused while feedback is
    // active and not paused, even to null; pausing is enough here, whereas LinkProgram refuses in
    // that state too.
    void Context::UseProgram(Program* program)
    {
        State& s = *state;
        // 1.
        if (s.lost || (program != nullptr && !s.ValidateObject(program)))
            return;
        // 2.
        if ((program != nullptr && !program->linkStatus) || (s.transformFeedback->active && !s.transformFeedback->paused))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 3. A deleted program that stops being current lets its shaders go.
        core::RCPtr<Program> previous = std::move(s.program);
        s.program.Reset(program);
        if (previous && previous.Get() != program && previous->deleted)
            previous->DetachAll();
    }

    // Marks the program and detaches its shaders at once, unless it is current: then it goes on
    // working and UseProgram detaches them when another takes its place. Null and a second delete
    // are ignored without an error.
    void Context::DeleteProgram(Program* program)
    {
        State& s = *state;
        if (s.lost || program == nullptr)
            return;
        if (program->owner != s.id)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        if (program->deleted)
            return;
        program->deleted = true;
        if (s.program.Get() != program)
            program->DetachAll();
    }

    Value Context::GetProgramParameter(Program* program, uint32_t pname)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(program) || program == nullptr)
            return Value();
        const Program& p = *program;
        switch (pname)
        {
        case 0x8B80:
            return Value(p.deleted);
        case 0x8B82:
            return Value(p.linkStatus);
        case 0x8B83:
            return Value(p.validateStatus);
        case 0x8B85:
            return Value(int32_t(bool(p.vertexShader)) + int32_t(bool(p.fragmentShader)));
        case 0x8B89:
            // Every link-dependent count is 0 unless linkStatus is true, because a failed Link may
            // have left p.linked partly filled.
            return Value(int64_t(p.linkStatus ? p.linked.attributes.Count() : 0));
        case 0x8B86:
            return Value(int64_t(p.linkStatus ? p.linked.uniforms.Count() : 0));
        case 0x91B1:
            if (s.extensions[uint32_t(Extension::KHR_parallel_shader_compile)])
                return Value(true);
            break;
        case 0x8A36:
            // On WebGL 1 the pname falls through to INVALID_ENUM, as do the two feedback queries
            // below.
            if (s.webgl2)
                return Value(int64_t(p.linkStatus ? p.linked.blocks.Count() : 0));
            break;
        case 0x8C7F:
            if (s.webgl2)
                return Value(p.feedbackBufferMode);
            break;
        case 0x8C83:
            if (s.webgl2)
                return Value(int64_t(p.linkStatus ? p.linked.feedbackVaryings.Count() : 0));
            break;
        default:
            break;
        }
        s.SetError(gl::INVALID_ENUM);
        return Value();
    }

    // Writes the HLSL of a single shader by linking it with a minimal partner. It works on the
    // unit of the last compile and returns an empty string when there is none or when the call is
    // refused.
    core::String Context::GetTranslatedShaderSource(Shader* shader)
    {
        State& s = *state;
        if (s.lost || !s.ValidateObject(shader) || shader == nullptr || !shader->compileStatus || !shader->unit)
            return core::String();
        // 2-3. A companion of the other stage, so that the pair links.
        const bool vertex = shader->type == ProgramsVertexShader;
        // The partner is written in the same GLSL version as the shader, since stages of different
        // versions do not link.
        const bool es300 = shader->unit->version == 300;
        const char* companion =
            vertex ? (es300 ? "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.0); }"
                            : "precision mediump float;\nvoid main() {}")
                   : (es300 ? "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }"
                            : "void main() { gl_Position = vec4(0.0); }");
        glsl::CompileOptions options;
        glsl::ShaderLimits limits;
        // The options are made for the partner's stage, the opposite of the shader's own.
        s.MakeCompileOptions(vertex ? ProgramsFragmentShader : ProgramsVertexShader, options, limits);
        core::String log;
        core::Ptr<glsl::Shader> other = glsl::Compile(core::StringView(companion), options, limits, s.webgl2, log);
        if (!other)
            return core::String();
        // 4. The outcome of the link is ignored.
        glsl::LinkLimits linkLimits;
        ProgramsLinkLimits(s, linkLimits);
        // Has to follow ProgramsLinkLimits, which sets 65536 and would overwrite this value.
        linkLimits.uniformBlockSize = 16384;
        glsl::ProgramInfo info;
        core::String message;
        // Link takes the vertex unit first and the fragment unit second, so the shader's place
        // depends on its stage.
        if (vertex)
            glsl::Link(*shader->unit, *other, linkLimits, info, message);
        else
            glsl::Link(*other, *shader->unit, linkLimits, info, message);
        // 5.
        const uint8_t plain = 0;
        // The partner serves just to fill info; the text is written from the shader's own unit. A
        // text beginning with "#error" is returned as it is, unlike in LinkProgram.
        return glsl::WriteProgramHlsl(*shader->unit, info, &plain, ProgramsHlslForm());
    }
}
