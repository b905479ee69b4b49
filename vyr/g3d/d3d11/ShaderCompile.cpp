/*
 * Turns a stream of HLSL source or ready-made bytecode into a Direct3D 11 vertex or pixel shader,
 * along with tables describing what that shader reads. HLSL is compiled on a second thread while
 * the constructing thread stays in a loop and loads the include files the compiler asks for, so
 * the caller's loader runs on the caller's own thread. Two events carry the exchange: a path goes
 * one way, a text comes back the other. After the compile thread is joined, source and bytecode
 * follow one path: the bytes are hashed, reflected into lists of textures, samplers, constant
 * buffers and variables, and handed to the device. The lists hold positions that refer to one
 * another, so they are filled in reflection order.
 */
#include "vyr/g3d/d3d11/Shader.h"

#include "core/Windows.h"

#include <d3d11.h>
#include <d3d11shader.h>
#include <d3dcompiler.h>

#include "core/Event.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "core/Stream.h"
#include "core/SystemError.h"
#include "core/Thread.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/ShaderHash.h"

#include <cstdlib>
#include <cstring>
#include <exception>

using namespace core::literals;

namespace vyr::g3d::d3d11
{
    namespace
    {
        // Spelled out here: mingw's headers give these no __uuidof, and
        // defining them once per file keeps INITGUID out of the library.
        constexpr GUID ShaderReflectionId = {0x8d536ca1, 0x0cca, 0x4956, {0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84}};
        // The private-data key under which Direct3D debugging tools look for an object's name; the
        // constructor stores the shader's name with it.
        constexpr GUID DebugObjectNameId = {0x429b8c22, 0x9188, 0x4b0c, {0x87, 0x42, 0xac, 0xb0, 0xbf, 0x85, 0xc2, 0x00}};

        // Raises on failure codes only: S_FALSE and other success codes pass. The result of
        // D3DCompile is tested separately and more strictly, against S_OK.
        void Check(HRESULT result)
        {
            if (FAILED(result))
                throw core::WindowsHResult(int32_t(result), core::StringView());
        }

        // Gives the compiler target for a stage, for example HLSL41 with the pixel stage gives
        // "ps_4_1". A stage other than Vertex is taken as pixel. Bytecode has no target and would
        // raise here, which is why the constructor asks for a profile only in its HLSL cases.
        const char* Profile(ShaderLanguage language, ShaderStage stage)
        {
            const bool vertex = stage == ShaderStage::Vertex;
            switch (language)
            {
            case ShaderLanguage::HLSL40:
                return vertex ? "vs_4_0" : "ps_4_0";
            case ShaderLanguage::HLSL41:
                return vertex ? "vs_4_1" : "ps_4_1";
            case ShaderLanguage::HLSL50:
                return vertex ? "vs_5_0" : "ps_5_0";
            default:
                core::ThrowInvalidArgument();
            }
        }

        // The rest of a stream, from its position, in memory.
        core::Array<uint8_t> ReadRest(core::Stream& stream)
        {
            core::MemoryStream copy(stream, core::MemoryStream::Readable);
            return copy.TakeBytes();
        }

        // The compiler's include requests, answered by the constructing thread.
        // The compile thread parks in Open until the reply arrives; at most one
        // request is open at a time. Exceptions never leave Open or Close (they
        // are system frames): they are kept and rethrown by the constructor.
        class IncludeHandler final : public ID3DInclude
        {
        public:
            IncludeHandler() : request(core::Event::Create()), reply(core::Event::Create()) {}

            // Runs on the compile thread, inside D3DCompile. It publishes the path, signals the
            // request and sleeps until ServeIncludes has filled in replyText and replied. Both
            // outputs are cleared first, so a failed include leaves the compiler with no block and
            // a length of zero.
            HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, const char* fileName, const void*,
                                           const void** data, UINT* bytes) override
            {
                if (data == nullptr || bytes == nullptr)
                    return E_INVALIDARG;
                *data = nullptr;
                *bytes = 0;
                try
                {
                    core::PathName path(fileName);
                    // An include in angle brackets is looked for from the root
                    // of the loader's file system, not beside the includer.
                    if (type == D3D_INCLUDE_SYSTEM && path.GetKind() == core::PathName::Relative)
                        path.SetKind(core::PathName::Absolute);
                    // The path must be stored before the request is signalled, because the serving
                    // thread reads it as soon as it wakes. This order is what lets the two threads
                    // share the fields without a lock.
                    requestedPath = static_cast<core::PathName&&>(path);
                }
                catch (...)
                {
                    // No request has been signalled at this point, so no reply is owed and the two
                    // events stay in step. The failure code ends the compile, and the kept
                    // exception is what the caller finally sees.
                    Keep(std::current_exception());
                    return E_FAIL;
                }
                request.Signal();
                // Wait gives false when the reply event was destroyed, which happens when the
                // constructing thread leaves its block early. In that case replyText must not be
                // read.
                if (!reply.Wait() || !replied)
                    return E_FAIL;
                const uint64_t length = replyText.Length();
                // The length goes back to the compiler as a 32-bit UINT. A longer text would be
                // cut by the cast, so it is refused instead.
                if (length > UINT32_MAX)
                    return E_OUTOFMEMORY;
                // An empty include file is valid, but malloc(0) may return null, which the next
                // test would take for lack of memory. Asking for one byte keeps the two cases
                // apart, and the length reported is still 0.
                void* block = std::malloc(length == 0 ? 1 : length);
                if (block == nullptr)
                    return E_OUTOFMEMORY;
                if (length != 0)
                    std::memcpy(block, replyText.Data(), length);
                *data = block;
                *bytes = UINT(length);
                return S_OK;
            }

            HRESULT STDMETHODCALLTYPE Close(const void* data) override
            {
                // Releases the block that Open took from malloc, so the two calls must stay a
                // matching pair.
                std::free(const_cast<void*>(data));
                return S_OK;
            }

            // Keeps the first exception and drops later ones, since the first is the cause. Both
            // threads call this, but in turn: Open does so before it signals a request, and
            // ServeIncludes while Open is parked.
            void Keep(std::exception_ptr exception) noexcept
            {
                if (!failure)
                    failure = exception;
            }

            // The compile thread signals request and destroys it when it has finished; the
            // constructing thread signals reply and destroys it on the way out. The fields below
            // are written before the matching signal and read after the matching wait.
            core::Event request;
            core::Event reply;
            core::PathName requestedPath;
            core::String replyText;
            // Whether the last reply carries a text (false: the include failed).
            bool replied = false;
            // The first exception met by the loader or inside Open.
            std::exception_ptr failure;
        };

        // Serves include requests until the compile thread closes the request
        // event. A loader that fails (raises or gives no stream) fails that
        // include, which ends the compile; after a raise the loader is not
        // asked again. Whatever happens, every request gets its reply.
        void ServeIncludes(IncludeHandler& handler, const IncludeOpener& opener, core::StringView name)
        {
            while (handler.request.Wait())
            {
                // Starts as false in each round, so a missing loader, a null stream and an
                // exception all reach the reply below as a failed include. It turns true only
                // after the text has been stored.
                bool replied = false;
                // Once an exception is kept, the compile is bound to fail, so further requests are
                // only answered with a refusal. They still need that answer, or Open would stay
                // parked.
                if (!handler.failure)
                {
                    try
                    {
                        // An empty opener is treated like one that found nothing: the include
                        // fails and is logged. A null stream leaves no exception behind, so the
                        // caller gets the general compile failure rather than an error from the
                        // loader.
                        const core::Ptr<core::Stream> stream =
                            opener ? opener(handler.requestedPath) : core::Ptr<core::Stream>();
                        if (stream)
                        {
                            core::Array<uint8_t> text = ReadRest(*stream);
                            const char* begin = reinterpret_cast<const char*>(text.Data());
                            uint64_t length = text.Count();
                            // Drops a UTF-8 byte order mark, which would otherwise land in the
                            // middle of the including source. A file of EF BB BF followed by 10
                            // bytes of text arrives with length 13 and is passed on with length
                            // 10. The main source does not go through this step.
                            if (length >= 3 && uint8_t(begin[0]) == 0xEF && uint8_t(begin[1]) == 0xBB &&
                                uint8_t(begin[2]) == 0xBF)
                            {
                                begin += 3;
                                length -= 3;
                            }
                            handler.replyText.Assign(begin, length);
                            replied = true;
                        }
                        else
                        {
                            CORE_LOG_ERROR(core::FormatToString("D3D11: Shader '{0}' include '{1}' could not be opened",
                                                                name, handler.requestedPath.ToString()));
                        }
                    }
                    catch (...)
                    {
                        handler.Keep(std::current_exception());
                    }
                }
                // The outcome must be in place before the signal, because Open reads it as soon as
                // it wakes.
                handler.replied = replied;
                handler.reply.Signal();
            }
        }

        // What one reflected type turns into: its pitches in bytes, then three pairs of codes,
        // each for a single variable and for an array of them. The constructor picks one side of
        // each pair and narrows the codes to 8 bits when it stores them.
        struct TypeCodes
        {
            uint8_t rowPitch;
            uint8_t elementPitch;
            ShaderVariableType declared;
            ShaderVariableType declaredArray;
            ConstantPacking packing;
            ConstantPacking packingArray;
            VariableType value;
            VariableType valueArray;
        };

        // The codes of a reflected variable type; types outside the table
        // raise core::NotImplemented.
        // The base type of a reflected variable. Wine's reflection reports the
        // elements of integer and boolean arrays as float while it names them
        // right; the name then decides (on Windows both agree).
        D3D_SHADER_VARIABLE_TYPE BaseTypeOf(const D3D11_SHADER_TYPE_DESC& type) noexcept
        {
            // Only an array of scalars is checked by name. For example, a type reported as FLOAT
            // with 4 elements and the name "uint" becomes UINT, while one named "float" keeps its
            // reported type. Vectors, matrices and single scalars are taken as reported.
            if (type.Type == D3D_SVT_FLOAT && type.Class == D3D_SVC_SCALAR && type.Elements != 0 &&
                type.Name != nullptr)
            {
                if (std::strcmp(type.Name, "uint") == 0 || std::strcmp(type.Name, "dword") == 0)
                    return D3D_SVT_UINT;
                if (std::strcmp(type.Name, "int") == 0)
                    return D3D_SVT_INT;
                if (std::strcmp(type.Name, "bool") == 0)
                    return D3D_SVT_BOOL;
            }
            return type.Type;
        }

        // Looks the type up by base type, class and shape, and raises for whatever is left over.
        // Signed integers, booleans and structures end there, as do integer vectors. The corrected
        // base type matters for this: an int array reported as float would otherwise be accepted
        // and filled as floats.
        TypeCodes CodesOf(const D3D11_SHADER_TYPE_DESC& type)
        {
            const D3D_SHADER_VARIABLE_TYPE baseType = BaseTypeOf(type);
            using SVT = ShaderVariableType;
            using CP = ConstantPacking;
            using VT = VariableType;
            if (baseType == D3D_SVT_FLOAT)
            {
                if (type.Class == D3D_SVC_SCALAR)
                    return {4, 4, SVT::Float, SVT::FloatArray, CP::Float, CP::FloatArray, VT::Float, VT::FloatArray};
                if (type.Class == D3D_SVC_VECTOR && type.Rows == 1)
                {
                    if (type.Columns == 2)
                        return {16, 16, SVT::Float2, SVT::Float2Array, CP::Float2, CP::Float2Array, VT::Float2, VT::Float2Array};
                    if (type.Columns == 3)
                        return {16, 16, SVT::Float3, SVT::Float3Array, CP::Float3, CP::Float3Array, VT::Float3, VT::Float3Array};
                    if (type.Columns == 4)
                        return {16, 16, SVT::Float4, SVT::Float4Array, CP::Float4, CP::Float4Array, VT::Float4, VT::Float4Array};
                }
                // A matrix takes one 16-byte register per stored row or column, and elementPitch
                // is the size of the whole matrix. Row-major 3x3 gives 3 * 16 = 48 bytes and 4x4
                // gives 4 * 16 = 64.
                if (type.Class == D3D_SVC_MATRIX_ROWS)
                {
                    if (type.Rows == 3 && type.Columns == 3)
                        return {16, 48, SVT::Float3x3, SVT::Float3x3Array, CP::Float3x3Rows, CP::Float3x3RowsArray,
                                VT::Float3x3, VT::Float3x3Array};
                    if (type.Rows == 4 && type.Columns == 4)
                        return {16, 64, SVT::Float4x4, SVT::Float4x4Array, CP::Float4x4Rows, CP::Float4x4RowsArray,
                                VT::Float4x4, VT::Float4x4Array};
                }
                if (type.Class == D3D_SVC_MATRIX_COLUMNS)
                {
                    if (type.Rows == 3 && type.Columns == 3)
                        return {16, 48, SVT::Float3x3Columns, SVT::Float3x3ColumnsArray, CP::Float3x3Columns,
                                CP::Float3x3ColumnsArray, VT::Float3x3, VT::Float3x3Array};
                    // Stored by columns, a 4x3 matrix needs three registers, so 3 * 16 = 48 bytes.
                    // Its value type is nevertheless Float4x4: callers supply a full matrix, and
                    // the packing code tells this shape apart from a real 4x4.
                    if (type.Rows == 4 && type.Columns == 3)
                        return {16, 48, SVT::Float4x3Columns, SVT::Float4x3ColumnsArray, CP::Float4x3Columns,
                                CP::Float4x3ColumnsArray, VT::Float4x4, VT::Float4x4Array};
                    if (type.Rows == 4 && type.Columns == 4)
                        return {16, 64, SVT::Float4x4Columns, SVT::Float4x4ColumnsArray, CP::Float4x4Columns,
                                CP::Float4x4ColumnsArray, VT::Float4x4, VT::Float4x4Array};
                }
            }
            else if (baseType == D3D_SVT_UINT && type.Class == D3D_SVC_SCALAR)
            {
                return {4, 4, SVT::UInt, SVT::UIntArray, CP::UInt, CP::UIntArray, VT::UInt, VT::UIntArray};
            }
            // Raising here stops the construction of the shader, so an unsupported variable cannot
            // go unnoticed until somebody tries to set it. The message shows the corrected base
            // type, not the reported one.
            throw core::NotImplemented(core::FormatToString(
                "constant-buffer variables of class {0}, type {1}, {2} rows and {3} columns are not supported",
                uint32_t(type.Class), uint32_t(baseType), uint32_t(type.Rows), uint32_t(type.Columns)));
        }
    }

    // The source is read from its current position to its end. Whatever step fails raises, so a
    // constructed shader has its bytecode, its tables and its device object.
    template <ShaderStage Stage, typename Interface>
    BaseShader<Stage, Interface>::BaseShader(Graphics3D* owner, ID3D11Device* d3dDevice, core::Stream* source,
                                             core::StringView name, ShaderLanguage language,
                                             IncludeOpener includeOpener)
        : m_owner(owner), m_name(name)
    {
        if (source == nullptr || d3dDevice == nullptr)
            core::ThrowInvalidArgument();

        switch (language)
        {
        case ShaderLanguage::Bytecode:
        {
            // Ready-made bytecode is copied as it stands, without a look at its content. Bytes
            // that are not a shader are turned down by D3DReflect further down.
            core::Array<uint8_t> bytes = ReadRest(*source);
            Check(D3DCreateBlob(bytes.Count(), m_bytecode.ReleaseAndGetAddressOf()));
            if (!bytes.IsEmpty())
                std::memcpy(m_bytecode->GetBufferPointer(), bytes.Data(), bytes.Count());
            break;
        }
        case ShaderLanguage::HLSL40:
        case ShaderLanguage::HLSL41:
        case ShaderLanguage::HLSL50:
        {
            const char* profile = Profile(language, Stage);
            const uint64_t start = core::Clock::Now();
            const core::Array<uint8_t> text = ReadRest(*source);
            // Keeps the source name NUL-terminated for the compiler.
            const core::String sourceName(m_name);

            // The handler, the result and the error blob are declared outside the block below
            // because the compile thread writes to them. They must outlive the join at the end of
            // that block.
            IncludeHandler handler;
            HRESULT result = E_FAIL;
            core::ComPtr<ID3DBlob> errors;
            {
                ID3DBlob** bytecodeOut = m_bytecode.ReleaseAndGetAddressOf();
                ID3DBlob** errorsOut = errors.ReleaseAndGetAddressOf();
                // The entry point of each HLSL source is "Main", and no macros are defined. The
                // lambda is noexcept since nothing could catch an exception on this thread; the
                // handler therefore keeps its own.
                core::Thread compile([&]() noexcept {
                    result = D3DCompile(text.Data(), text.Count(), sourceName.Data(), nullptr, &handler, "Main",
                                        profile, D3DCOMPILE_DEBUG, 0, bytecodeOut, errorsOut);
                    // Ends the loop in ServeIncludes: its Wait gives false once the event is gone.
                    // Without this the constructing thread would wait for ever after a finished
                    // compile, whether that succeeded or not.
                    handler.request.Destroy();
                });
                // Leaving this block by any path first frees a compile thread
                // that may still wait for a reply, then joins it.
                struct ReleaseWaiter
                {
                    IncludeHandler& handler;
                    ~ReleaseWaiter() { handler.reply.Destroy(); }
                } releaseWaiter{handler};
                ServeIncludes(handler, includeOpener, m_name.View());
            }

            // A kept exception comes before the compile result. A loader that raises also makes
            // D3DCompile fail, and the caller should get the loader's own error rather than the
            // general one below.
            if (handler.failure)
                std::rethrow_exception(handler.failure);
            if (result != S_OK)
            {
                if (core::LogLevelEnabled(core::LogLevelError))
                {
                    CORE_LOG_ERROR(core::FormatToString("D3D11: D3DCompile() failed with error {0}",
                                                        core::ErrorNames::HResult(int32_t(result))));
                    if (errors && errors->GetBufferSize() != 0)
                    {
                        const char* message = static_cast<const char*>(errors->GetBufferPointer());
                        uint64_t length = errors->GetBufferSize();
                        // The compiler's message ends in a NUL that is counted in the buffer size.
                        // A blob of 41 bytes with one closing NUL is logged as 40 characters; one
                        // made of NULs alone shrinks to an empty text.
                        while (length != 0 && message[length - 1] == '\0')
                            --length;
                        CORE_LOG_ERROR(core::FormatToString("D3D11: Shader compilation error:\n{0}",
                                                            core::StringView(message, message + length)));
                    }
                }
                throw GraphicsException("shader compile failed"_sv);
            }
            // The code below uses the blob without a test, so success without any bytecode counts
            // as a failure too.
            if (!m_bytecode)
                throw GraphicsException("shader compile failed"_sv);
            const uint64_t end = core::Clock::Now();
            const uint64_t frequency = core::Clock::Frequency != 0 ? core::Clock::Frequency : 1;
            // Multiplies before dividing, to keep the milliseconds: 2500000 ticks at 10000000 per
            // second give 250. The time covers the loading of include files as well, as that
            // happens while the compiler waits.
            const uint64_t milliseconds = (end - start) * 1000 / frequency;
            CORE_LOG_PLAIN(core::FormatToString("D3D11: Shader '{0}' compilation took {1}ms", m_name, milliseconds));
            break;
        }
        default:
            throw ShaderLanguageNotSupported();
        }

        const void* bytecode = m_bytecode->GetBufferPointer();
        const SIZE_T bytecodeSize = m_bytecode->GetBufferSize();
        // Taken over the final bytecode, so the hash does not depend on whether the shader came
        // from source or was already compiled.
        m_hash = detail::HashBytes(bytecode, bytecodeSize);

        // Textures and samplers: their positions in the bound-resource list.
        {
            core::ComPtr<ID3D11ShaderReflection> reflection;
            Check(D3DReflect(bytecode, bytecodeSize, ShaderReflectionId,
                             reinterpret_cast<void**>(reflection.ReleaseAndGetAddressOf())));
            D3D11_SHADER_DESC description;
            Check(reflection->GetDesc(&description));
            // The stored number is the position in the reflection's list, not the register. With
            // the list constant buffer, sampler, texture, m_samplers holds 1 and m_textures holds
            // 2, and the names are filed under those same numbers. Other kinds of resource are
            // passed over.
            for (UINT i = 0; i < description.BoundResources; ++i)
            {
                D3D11_SHADER_INPUT_BIND_DESC binding;
                Check(reflection->GetResourceBindingDesc(i, &binding));
                if (binding.Type == D3D_SIT_TEXTURE)
                {
                    m_textures.PushBack(i);
                    m_textureNames.Insert(uint32_t(i), core::String(binding.Name));
                }
                else if (binding.Type == D3D_SIT_SAMPLER)
                {
                    m_samplers.PushBack(i);
                    m_samplerNames.Insert(uint32_t(i), core::String(binding.Name));
                }
            }
        }

        // Constant buffers with their variables, one buffer after another.
        {
            core::ComPtr<ID3D11ShaderReflection> reflection;
            Check(D3DReflect(bytecode, bytecodeSize, ShaderReflectionId,
                             reinterpret_cast<void**>(reflection.ReleaseAndGetAddressOf())));
            D3D11_SHADER_DESC description;
            Check(reflection->GetDesc(&description));
            // Buffer and variable positions are kept in 8 bits.
            if (description.ConstantBuffers > 256)
                throw core::NotImplemented("a shader may have at most 256 constant buffers"_sv);
            for (UINT b = 0; b < description.ConstantBuffers; ++b)
            {
                ID3D11ShaderReflectionConstantBuffer* buffer = reflection->GetConstantBufferByIndex(b);
                D3D11_SHADER_BUFFER_DESC bufferDescription;
                Check(buffer->GetDesc(&bufferDescription));
                // Set for entries that describe the element of a bound resource, such as a
                // structured buffer, rather than a true constant buffer. Their variable is handled
                // below as an array of unknown length.
                const bool bindInfo = bufferDescription.Type == D3D_CT_RESOURCE_BIND_INFO;
                // The limit is on where a buffer starts in the shared variable list, since
                // firstVariable has 8 bits. Buffers of 200 and 100 variables fit, starting at 0
                // and 200; a third would start at 300 and is refused unless it is empty.
                if (bufferDescription.Variables > 255 ||
                    (bufferDescription.Variables != 0 && m_variables.Count() > 255))
                    throw core::NotImplemented("a shader's constant buffers have too many variables"_sv);

                ConstantBufferInfo info;
                info.name = core::String(bufferDescription.Name);
                info.size = bufferDescription.Size;
                info.bindInfo = bindInfo ? 1 : 0;
                // Must be read before the loop below adds this buffer's variables. The buffer then
                // owns the run of variableCount entries that starts here.
                info.firstVariable = uint8_t(m_variables.Count());
                info.variableCount = uint8_t(bufferDescription.Variables);
                m_constantBuffers.PushBack(static_cast<ConstantBufferInfo&&>(info));

                for (UINT v = 0; v < bufferDescription.Variables; ++v)
                {
                    ID3D11ShaderReflectionVariable* variable = buffer->GetVariableByIndex(v);
                    D3D11_SHADER_VARIABLE_DESC variableDescription;
                    Check(variable->GetDesc(&variableDescription));
                    D3D11_SHADER_TYPE_DESC typeDescription;
                    Check(variable->GetType()->GetDesc(&typeDescription));

                    // Raises for an unsupported type, even if the shader's user would never set
                    // that variable.
                    const TypeCodes codes = CodesOf(typeDescription);
                    const bool array = bindInfo || typeDescription.Elements != 0;
                    VariableInfo entry;
                    // A bound resource's element is filed under the resource's own name, the one
                    // the shader's author wrote. Its array codes go with an elementCount of 0,
                    // meaning no fixed length; a plain variable also has 0 there, but with single
                    // codes and an elementPitch of 0.
                    entry.name = core::String(bindInfo ? bufferDescription.Name : variableDescription.Name);
                    entry.declaredType = uint8_t(array ? codes.declaredArray : codes.declared);
                    entry.packing = uint8_t(array ? codes.packingArray : codes.packing);
                    entry.valueType = uint8_t(array ? codes.valueArray : codes.value);
                    entry.bufferIndex = uint8_t(b);
                    entry.rowPitch = codes.rowPitch;
                    entry.elementPitch = array ? codes.elementPitch : 0;
                    // A shader sees at most 4096 constants of 16 bytes in one constant buffer,
                    // 65536 bytes in all, so the start of a variable fits in 16 bits.
                    entry.offset = uint16_t(variableDescription.StartOffset);
                    entry.elementCount = bindInfo ? 0 : typeDescription.Elements;
                    m_variables.PushBack(static_cast<VariableInfo&&>(entry));
                }
            }
        }

        // Chosen at compile time, because m_deviceShader has the type of one stage and the other
        // call would not compile with it.
        if constexpr (Stage == ShaderStage::Vertex)
            Check(d3dDevice->CreateVertexShader(bytecode, bytecodeSize, nullptr, m_deviceShader.ReleaseAndGetAddressOf()));
        else
            Check(d3dDevice->CreatePixelShader(bytecode, bytecodeSize, nullptr, m_deviceShader.ReleaseAndGetAddressOf()));
        // The length is given without a closing NUL, as the key expects plain characters. The
        // result is not looked at: the name helps debugging and nothing depends on it.
        if (!m_name.IsEmpty())
            m_deviceShader->SetPrivateData(DebugObjectNameId, UINT(m_name.Length()), m_name.Data());
    }

    template <ShaderStage Stage, typename Interface>
    BaseShader<Stage, Interface>::~BaseShader() = default;

    // Goes through two steps: index counts the textures alone, m_textures turns it into a position
    // in the bound-resource list, and the name is filed under that position. If the only texture
    // is at position 2, index 0 finds the name stored under 2. The index must be below the number
    // of textures, and the view refers to text held by this shader.
    template <ShaderStage Stage, typename Interface>
    core::StringView BaseShader<Stage, Interface>::TextureName(uint32_t index) const
    {
        const core::String* name = m_textureNames.Find(m_textures[index]);
        return name != nullptr ? name->View() : core::StringView();
    }

    // Works like TextureName, with an index that counts the samplers alone.
    template <ShaderStage Stage, typename Interface>
    core::StringView BaseShader<Stage, Interface>::SamplerName(uint32_t index) const
    {
        const core::String* name = m_samplerNames.Find(m_samplers[index]);
        return name != nullptr ? name->View() : core::StringView();
    }

    // The constructor raises if it has no bytecode, so the blob needs no test here. The pointer
    // belongs to the shader and must not be used after it is gone.
    template <ShaderStage Stage, typename Interface>
    const void* BaseShader<Stage, Interface>::BytecodeData() const noexcept
    {
        return m_bytecode->GetBufferPointer();
    }

    template <ShaderStage Stage, typename Interface>
    uint64_t BaseShader<Stage, Interface>::BytecodeSize() const noexcept
    {
        return m_bytecode->GetBufferSize();
    }

    // The member functions are defined in this source file, so other files can link only to the
    // kinds instantiated here. A further stage would need its own line, and also a profile and a
    // device call.
    template class BaseShader<ShaderStage::Vertex, IVertexShader>;
    template class BaseShader<ShaderStage::Pixel, IPixelShader>;
}
