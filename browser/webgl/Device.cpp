/*
 * Builds and caches the Direct3D 11 objects behind WebGL drawing, and replays queued draws, clears
 * and uploads into a command list. Device::Shared gets its device from a slot that waits longer
 * after each failure and replaces a lost device. CreateProgram, GetSampler and a program's
 * GetPipelineState fill caches under cacheLock, while Submit, Read and DefaultTexture work under
 * gpuLock. Constant data travels in reference-counted ConstantBytes blocks, so records with equal
 * data can share one block and Replay can skip repeated uploads. When the graphics interface
 * reports a loss, CheckRemoved tells the registered observers once per device.
 */
#include "browser/webgl/Device.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/Windows.h"
#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/GraphicsLibraryCheck.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"

#include <cstring>

namespace browser::webgl
{
    namespace g3d = vyr::g3d;

    namespace
    {
        constexpr uint64_t FnvBasis = 0xCBF29CE484222325ull;
        constexpr uint64_t FnvPrime = 0x100000001B3ull;

        // Thomas Wang's 64-bit integer hash.
        constexpr uint64_t Mix(uint64_t k) noexcept
        {
            // Each step can be undone, since the multipliers are odd and the xors use a shifted
            // copy, so two different inputs never mix to the same value. An input of 0 becomes all
            // ones here, so zero fields still stir the hash.
            k = ~k + (k << 21);
            k ^= k >> 24;
            // 265 is 1 + 8 + 256, so this equals k + (k << 3) + (k << 8); likewise 21 below is 1 +
            // 4 + 16.
            k *= 265;
            k ^= k >> 14;
            k *= 21;
            k ^= k >> 28;
            k += k << 31;
            return k;
        }

        // One FNV-1a step taken over a whole 64-bit value instead of a byte. The result depends on
        // the order of the folds, so both sides of a comparison must fold the same fields in the
        // same order.
        constexpr uint64_t Fold(uint64_t hash, uint64_t value) noexcept { return (hash ^ value) * FnvPrime; }

        // The pattern needs a {0} where the exception's text goes.
        void LogFailure(const char* pattern, const core::Exception& exception)
        {
            CORE_LOG_ERROR(core::FormatToString(core::StringView::FromCString(pattern), exception.Text()));
        }

        // Gives the shader compiler an include handler that throws, so source text with an include
        // directive fails to compile instead of reading a file.
        core::Function<core::Ptr<core::Stream>(const core::PathName&)> NoIncludes()
        {
            return [](const core::PathName&) -> core::Ptr<core::Stream>
            { throw g3d::ShaderCompileError(core::StringView::FromCString("no includes")); };
        }

        // The constructs of the program writer's full HLSL that vkd3d's
        // compiler refuses. No array is indexed: a non-constant index can
        // abort that compiler together with the process.
        const char* const ProbeVertexSource = R"(
cbuffer _probe_buffer : register(b0)
{
    uint4 _probe_value;
};
uint _probe_pick(uint x)
{
    return x > 1u ? x - 1u : x + 1u;
}
float4 Main(uint id : SV_VertexID) : SV_Position
{
    return float4(float(_probe_pick(id + _probe_value.x)), 0.0, 0.0, 1.0);
}
)";
        // The smallest pixel stage that lets the probe vertex shader be linked, so that the probe
        // covers linking as well as compiling.
        const char* const ProbePixelSource = R"(
float4 Main(float4 position : SV_Position) : SV_Target
{
    return float4(0.0, 0.0, 0.0, 1.0);
}
)";

        // One list serves all devices, so an observer hears of the loss of whichever device fails
        // and need not register again when a new one is made.
        struct Observers
        {
            core::SRWLock lock;
            core::Array<DeviceLossObserver*> list;
        };

        // A function-local static is built on first use, and the language makes that first use
        // safe between threads.
        Observers& LossObservers() noexcept
        {
            static Observers observers;
            return observers;
        }

        // Both BC1 kinds share DXT1. Storages without a case, RGBA8 and SRGBA8 among them, fall to
        // R8G8B8A8; the difference between those two is carried by the colour space that
        // CreateTexture picks.
        g3d::TextureFormat TextureFormatOf(Storage storage) noexcept
        {
            switch (storage)
            {
            case Storage::R8:
                return g3d::TextureFormat::R8;
            case Storage::RGB10A2:
                return g3d::TextureFormat::R10G10B10A2;
            case Storage::RGBA16F:
                return g3d::TextureFormat::R16G16B16A16F;
            case Storage::Integer:
                return g3d::TextureFormat::R32U;
            case Storage::D16:
                return g3d::TextureFormat::D16;
            case Storage::D24S8:
                return g3d::TextureFormat::D24S8;
            case Storage::D32F:
                return g3d::TextureFormat::D32F;
            case Storage::D32FS8:
                return g3d::TextureFormat::D32FS8;
            case Storage::BC1:
            case Storage::BC1Alpha:
                return g3d::TextureFormat::DXT1;
            case Storage::BC2:
                return g3d::TextureFormat::DXT3;
            case Storage::BC3:
                return g3d::TextureFormat::DXT5;
            default:
                return g3d::TextureFormat::R8G8B8A8;
            }
        }

        // Relies on the order of the enumeration: the depth storages must stay together between
        // D16 and D32FS8.
        bool IsDepthStorage(Storage storage) noexcept
        {
            return storage >= Storage::D16 && storage <= Storage::D32FS8;
        }

        // Relies on the block-compressed storages being the last values of the enumeration; a
        // plain storage added after BC1 would be taken for a compressed one.
        bool IsCompressedStorage(Storage storage) noexcept { return storage >= Storage::BC1; }
    }

    // Works on the key's first 11 bytes, split into their packed bit fields. The hash only narrows
    // the search: GetPipelineState still compares whole keys, so a collision costs time and not
    // correctness.
    uint64_t HashPipelineKey(const PipelineKey& key) noexcept
    {
        uint8_t b[11];
        std::memcpy(b, &key, 11);
        uint64_t hash = FnvBasis;
        auto field = [&hash](uint64_t value) { hash = Fold(hash, Mix(value)); };
        // Each of the low seven flag bits folds in one of two complementary patterns, so a clear
        // flag changes the hash as much as a set one.
        for (int bit = 0; bit < 7; ++bit)
            hash = Fold(hash, (b[0] >> bit) & 1 ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull);
        field(b[1] & 15);
        field(b[1] >> 4);
        field(b[2] & 7);
        field((b[2] >> 3) & 7);
        // Byte 3 holds three fields. For example 0xCA, binary 11 001 010, gives 2 here, then 1,
        // then 3.
        field(b[3] & 7);
        field((b[3] >> 3) & 7);
        field(b[3] >> 6);
        field(b[4] & 1);
        field((b[4] >> 1) & 1);
        field((b[4] >> 2) & 15);
        field(b[5]);
        // Bit 4 of the first byte decides whether byte 6 counts, and bit 5 whether bytes 9 and 10
        // do. With b[0] equal to 0x10, byte 6 is hashed as it is and bytes 9 and 10 are hashed as
        // zeros.
        const bool byte6 = (b[0] >> 4) & 1;
        const bool backFaces = (b[0] >> 5) & 1;
        field(byte6 ? b[6] : 0);
        for (int i = 7; i <= 10; ++i)
        {
            // Ignored fields are folded as 0 rather than skipped, which keeps the number of folds
            // fixed. Keys that differ only in ignored bits share a hash but still count as
            // different keys in the byte comparison.
            const bool matters = i <= 8 || backFaces;
            field(matters ? b[i] & 15 : 0);
            field(matters ? b[i] >> 4 : 0);
        }
        return hash;
    }

    // Folds the seven byte-sized settings first and the four floats after them; GetSampler
    // compares the whole key once the hash matches.
    uint64_t HashSamplerKey(const SamplerKey& key) noexcept
    {
        const uint8_t bytes[7] = {key.minFilter, key.magFilter, key.mipFilter, key.wrapS,
                                  key.wrapT,     key.wrapR,     key.comparison};
        uint64_t hash = FnvBasis;
        for (uint8_t byte : bytes)
            hash = Fold(hash, Mix(byte));
        // The floats are hashed by their bit patterns, not their values, so 0.0 and -0.0 give
        // different hashes and lead to separate cache entries.
        for (float value : {key.minLod, key.maxLod, key.lodBias, key.maxAnisotropy})
        {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            hash = Fold(hash, Mix(bits));
        }
        return hash;
    }

    GPUProgram::~GPUProgram() = default;

    // Looks the key up, makes the state without the lock if it is absent, then looks again before
    // storing it. The returned pointer is borrowed from the entry in pipelineStates. A failure
    // gives null and is not remembered, so the next call with that key tries again.
    g3d::IPipelineState* GPUProgram::GetPipelineState(const PipelineKey& key)
    {
        const uint64_t hash = HashPipelineKey(key);
        auto find = [&]() -> g3d::IPipelineState*
        {
            for (const GPUPipelineEntry& entry : pipelineStates)
            {
                // The cheap hash test comes first. The comparison covers every byte of the key, so
                // callers must fill unused bits the same way each time or equal states are made
                // twice.
                if (entry.hash == hash && std::memcmp(&entry.key, &key, sizeof(PipelineKey)) == 0)
                    return entry.state.Get();
            }
            return nullptr;
        };
        {
            // The guard ends with this block, so that the slow creation below does not hold up
            // other threads that need cacheLock.
            core::SRWLockGuard guard(device->cacheLock);
            if (g3d::IPipelineState* state = find())
                return state;
        }
        core::RCPtr<g3d::IPipelineState> made;
        try
        {
            // Vertices are pulled by the shaders: the layout is a placeholder.
            g3d::VertexInput input;
            input.name = core::String("unused");
            input.semanticName = core::String("WEBGL_UNUSED");
            input.type = 3;
            made.Reset(device->graphics->CreatePipelineState(&key, shader.Get(), 1, &input));
        }
        catch (const core::Exception& exception)
        {
            LogFailure("WebGL: pipeline state not made: {0}", exception);
            return nullptr;
        }
        core::SRWLockGuard guard(device->cacheLock);
        // Another thread may have made the same state meanwhile.
        if (g3d::IPipelineState* state = find())
            return state;
        GPUPipelineEntry& entry = pipelineStates.PushBack(GPUPipelineEntry{hash, key, std::move(made)});
        return entry.state.Get();
    }

    Device::Device(g3d::IGraphics3D* graphics) noexcept : graphics(graphics) {}

    Device::~Device()
    {
        if (backendModule != nullptr)
            FreeLibrary(static_cast<HMODULE>(backendModule));
    }

    // Returns the current device, or makes one when there is none and the waiting time has passed.
    // The lock is held while making, so threads that arrive together wait for one attempt instead
    // of starting several. The result is null after a failure and until the next attempt is due.
    Device* detail::DeviceSlot::Get(const Make& make, uint64_t now)
    {
        core::SRWLockGuard guard(lock);
        // Clearing attempted lets the new device be made in this same call: the waiting time
        // applies after failed attempts, not after a loss.
        if (attempted && device != nullptr && device->IsLost())
        {
            // The lost device and its 3D interface stay alive for the objects
            // that still point into them; the next device is a fresh one.
            attempted = false;
            device = nullptr;
        }
        if (attempted && (device != nullptr || now < retryAt))
            return device;
        attempted = true;
        // Room is reserved before the device exists, so the PushBack at the end need not allocate
        // once there is a device to record.
        made.ReserveMore(1);
        // The callback receives this pointer by reference and updates it as it goes, so the log
        // line names the step that threw.
        const char* step = "making the device";
        try
        {
            // Detach gives up the smart pointer's ownership; from here on the device is held as a
            // plain pointer, recorded in made.
            device = make(step).Detach();
        }
        catch (const core::Exception& exception)
        {
            CORE_LOG_ERROR(core::FormatToString("WebGL: no GPU device: {0} failed: {1}",
                                                core::StringView::FromCString(step), exception.Text()));
            device = nullptr;
        }
        // Covers both a thrown exception and a callback that returned null without throwing.
        if (device == nullptr)
        {
            const uint64_t delay = nextDelay != 0 ? nextDelay : FirstRetryDelay;
            retryAt = now + delay;
            // Doubles the wait up to a ceiling. A delay below half of LongestRetryDelay is doubled
            // and any other becomes LongestRetryDelay itself, so the value neither passes the
            // limit nor overflows.
            nextDelay = delay < LongestRetryDelay / 2 ? delay * 2 : LongestRetryDelay;
            return nullptr;
        }
        // A success resets the waiting time, so a later failure starts again from FirstRetryDelay.
        nextDelay = 0;
        made.PushBack(device);
        return device;
    }

    // Safe to call from several threads, as the slot is a static and locks itself. Callers must
    // expect null, and should ask again rather than keep the pointer, because a lost device is
    // replaced on the next call.
    Device* Device::Shared()
    {
        static detail::DeviceSlot slot;
        return slot.Get(
            [](const char*& step)
            {
                step = "checking the system's graphics libraries";
                vyr::foundation::VerifySystemGraphicsLibraries();
                step = "creating the Direct3D 11 device";
                g3d::Graphics3DDescription description;
                description.name = core::String("Veskarind WebGL");
                // Held by a smart pointer until Create has returned, so that an exception in
                // between still frees the graphics interface.
                core::Ptr<g3d::IGraphics3D> graphics(new vyr::g3d::d3d11::Graphics3D(description));
                step = "setting up the device";
                core::Ptr<Device> device = Create(graphics.Get());
                // Never destroyed: textures and programs of every device may live until exit.
                static_cast<void>(graphics.Detach());
                return device;
            },
            GetTickCount64());
    }

    // The device only borrows the graphics interface, which must outlive it. An exception on the
    // way destroys the half-prepared device through the smart pointer.
    core::Ptr<Device> Device::Create(g3d::IGraphics3D* graphics)
    {
        core::Ptr<Device> device(new Device(graphics));
        device->LoadBackendModule();
        device->supportsClearView = graphics->Supports(g3d::Feature::RectangleClears);
        device->ProbeCompiler();
        return device;
    }

    // Loads a library from the application's own folder by full path. Without it the device simply
    // carries on with backendModule unset.
    void Device::LoadBackendModule()
    {
        // The library is optional: a folder that cannot be named is like a missing library.
        core::WideString native;
        try
        {
            const core::String name = core::FormatToString("G3D.{0}.DLL", "D3D11");
            native = vyr::foundation::ApplicationFolder().Join(core::PathName(name)).ToWin32();
        }
        catch (const core::OutOfMemory&)
        {
            // Running out of memory is kept apart from the other failures, which only mean that
            // the optional library is absent.
            throw;
        }
        catch (const core::Exception&)
        {
            return;
        }
        HMODULE module = LoadLibraryW(native.Data());
        if (module == nullptr)
            return;
        // The new module is loaded before the old one is let go, so loading the same file twice
        // just raises and lowers its reference count and never unloads it in between.
        if (backendModule != nullptr)
            FreeLibrary(static_cast<HMODULE>(backendModule));
        backendModule = module;
    }

    // Compiles and links a small shader pair once, to learn whether the compiler in use accepts
    // the full HLSL. The shaders are dropped at the end of the scope; subsetHlsl is the only
    // result.
    void Device::ProbeCompiler()
    {
        try
        {
            core::MemoryStream vertexStream(ProbeVertexSource, std::strlen(ProbeVertexSource));
            core::Ptr<g3d::IVertexShader> vertex(graphics->CreateVertexShader(
                &vertexStream, core::StringView::FromCString("webgl probe vertex"), g3d::ShaderLanguage::HLSL50,
                NoIncludes()));
            core::MemoryStream pixelStream(ProbePixelSource, std::strlen(ProbePixelSource));
            core::Ptr<g3d::IPixelShader> pixel(graphics->CreatePixelShader(
                &pixelStream, core::StringView::FromCString("webgl probe pixel"), g3d::ShaderLanguage::HLSL50,
                NoIncludes()));
            core::Ptr<g3d::IShader> linked(graphics->CreateShader(vertex.Get(), pixel.Get()));
            subsetHlsl = false;
        }
        catch (const core::Exception&)
        {
            // Any failure selects the subset, whether it came from compiling, linking or memory,
            // since the narrower HLSL is the choice that asks less of the compiler.
            subsetHlsl = true;
        }
    }

    // Fills exactly one of the two members of the returned stage and leaves the other null.
    // Compile errors pass to the caller, and CreateProgram turns them into a null result.
    core::RCPtr<GPUShader> Device::CompileStage(core::StringView text, bool vertex)
    {
        core::MemoryStream stream(text.Data(), text.Length());
        core::RCPtr<GPUShader> stage(new GPUShader);
        if (vertex)
            stage->vertex.Reset(graphics->CreateVertexShader(&stream, core::StringView::FromCString("webgl vertex"),
                                                             g3d::ShaderLanguage::HLSL50, NoIncludes()));
        else
            stage->pixel.Reset(graphics->CreatePixelShader(&stream, core::StringView::FromCString("webgl pixel"),
                                                           g3d::ShaderLanguage::HLSL50, NoIncludes()));
        return stage;
    }

    // Reuses a linked program for the same pair of texts, and reuses each stage on its own, so a
    // vertex shader paired with a second pixel shader is compiled once. Compile and link errors
    // are logged and give null; running out of memory is thrown on. Failures are not cached.
    core::RCPtr<GPUProgram> Device::CreateProgram(core::StringView vertexHlsl, core::StringView pixelHlsl)
    {
        // The separator line keeps the two texts apart in the key, so that moving text from the
        // end of one stage to the start of the other gives a different key.
        const core::String key = core::FormatToString("{0}\n//pixel\n{1}", vertexHlsl, pixelHlsl);
        core::RCPtr<GPUShader> vertex;
        core::RCPtr<GPUShader> pixel;
        {
            core::SRWLockGuard guard(cacheLock);
            if (core::RCPtr<GPUProgram>* found = programs.Find(key.View()))
                return *found;
        }
        {
            core::SRWLockGuard guard(cacheLock);
            if (core::RCPtr<GPUShader>* found = vertexShaders.Find(vertexHlsl))
                vertex = *found;
            if (core::RCPtr<GPUShader>* found = pixelShaders.Find(pixelHlsl))
                pixel = *found;
        }
        try
        {
            // Done without cacheLock, because compiling is slow. Two threads may therefore compile
            // the same text at once; each one then links and returns a program of its own.
            if (!vertex)
                vertex = CompileStage(vertexHlsl, true);
            if (!pixel)
                pixel = CompileStage(pixelHlsl, false);
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception& exception)
        {
            LogFailure("WebGL: shader not compiled: {0}", exception);
            return nullptr;
        }
        core::RCPtr<GPUProgram> program(new GPUProgram);
        program->vertex = vertex;
        program->pixel = pixel;
        // GetPipelineState reaches the graphics interface and cacheLock through this pointer, so
        // the device must outlive the program.
        program->device = this;
        try
        {
            program->shader.Reset(graphics->CreateShader(vertex->vertex.Get(), pixel->pixel.Get()));
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception& exception)
        {
            LogFailure("WebGL: shaders not linked: {0}", exception);
            return nullptr;
        }
        // Stages are stored only after a successful link, together with the program, so a pair
        // that fails to link leaves nothing in the caches.
        core::SRWLockGuard guard(cacheLock);
        vertexShaders.TryInsert(core::String(vertexHlsl), vertex);
        pixelShaders.TryInsert(core::String(pixelHlsl), pixel);
        programs.TryInsert(key, program);
        return program;
    }

    // Returns a pointer borrowed from the cache. Unlike pipeline states, the sampler is made while
    // cacheLock is held, so no second search is needed before it is stored.
    g3d::ISampler* Device::GetSampler(const SamplerKey& key)
    {
        const uint64_t hash = HashSamplerKey(key);
        core::SRWLockGuard guard(cacheLock);
        for (const SamplerEntry& entry : samplers)
        {
            if (entry.hash == hash && entry.key == key)
                return entry.sampler.Get();
        }
        try
        {
            g3d::SamplerDescription description;
            description.minFilter = g3d::FilterMode(key.minFilter);
            description.magFilter = g3d::FilterMode(key.magFilter);
            description.mipFilter = g3d::FilterMode(key.mipFilter);
            description.addressU = g3d::AddressMode(key.wrapS);
            description.addressV = g3d::AddressMode(key.wrapT);
            description.addressW = g3d::AddressMode(key.wrapR);
            // Clamped to the range 1 to 16 before the cast to a byte, which drops the fraction: 0
            // becomes 1, 7.9 becomes 7 and 100 becomes 16.
            const float anisotropy = key.maxAnisotropy < 1.0f ? 1.0f : (key.maxAnisotropy > 16.0f ? 16.0f : key.maxAnisotropy);
            description.maxAnisotropy = uint8_t(anisotropy);
            description.comparison = key.comparison != 0;
            // In the key, 0 means no comparison and the functions start at 1, so a stored 3
            // becomes function 2. With no comparison the function is 0 and the flag above stays
            // false.
            description.comparisonFunction = g3d::CompareFunction(key.comparison != 0 ? key.comparison - 1 : 0);
            description.minLod = key.minLod;
            description.maxLod = key.maxLod;
            description.lodBias = key.lodBias;
            core::Ptr<g3d::ISampler> sampler(graphics->CreateSampler(&description));
            SamplerEntry& entry = samplers.PushBack(SamplerEntry{hash, key, std::move(sampler)});
            return entry.sampler.Get();
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception& exception)
        {
            LogFailure("WebGL: sampler not made: {0}", exception);
            return nullptr;
        }
    }

    // Makes a cube, layered or plain texture from the descriptor and wraps it with the facts later
    // calls need. Failures other than running out of memory are logged and give null, so callers
    // must test the result.
    core::RCPtr<GPUTexture> Device::CreateTexture(const GPUTextureDesc& d)
    {
        try
        {
            const g3d::TextureFormat format = TextureFormatOf(d.storage);
            const bool depth = IsDepthStorage(d.storage);
            // Depth is never converted. Colour is sRGB either through its storage or through the
            // srgb flag, which lets compressed storages be sRGB too.
            const g3d::ColourSpace space = depth ? g3d::ColourSpace::Raw
                                            : (d.storage == Storage::SRGBA8 || d.srgb ? g3d::ColourSpace::SRGB
                                                                                       : g3d::ColourSpace::Linear);
            // Earlier cases win: dynamic has no effect on a render target or on D24S8. Of the
            // depth storages only D24S8 can also be read by shaders.
            g3d::TextureFlags flags = g3d::TextureFlags::None;
            if (d.renderTarget)
            {
                if (!depth)
                    flags = g3d::TextureFlags::RenderTarget | g3d::TextureFlags::ShaderResource;
                else if (d.storage == Storage::D24S8)
                    flags = g3d::TextureFlags::DepthStencil | g3d::TextureFlags::ShaderResource;
                else
                    flags = g3d::TextureFlags::DepthStencil;
            }
            else if (d.storage == Storage::D24S8)
                flags = g3d::TextureFlags::DepthStencil | g3d::TextureFlags::ShaderResource;
            else if (d.dynamic)
                flags = g3d::TextureFlags::Dynamic | g3d::TextureFlags::CPUWrite;

            // Checked before the casts of levels to a byte and before the shifts by level further
            // down, which need a shift count below 32.
            if (d.width == 0 || d.height == 0 || d.depth == 0 || d.levels == 0 || d.levels > 32)
                throw core::InvalidArgument("a texture has a size and from 1 to 32 levels");
            const core::Vector2<unsigned> size{d.width, d.height};
            core::Ptr<g3d::ITexture> texture;
            if (d.cube)
            {
                if (d.levels > 0xFF)
                    core::ThrowInvalidArgument();
                const void* const* faces[6] = {};
                const uint64_t* facePitches[6] = {};
                for (int face = 0; face < 6; ++face)
                {
                    // The pointers arrive as one flat list, all levels of face 0 first, then those
                    // of face 1. With 3 levels, face 2 starts at entry 6. The pitches follow the
                    // same order.
                    faces[face] = d.data != nullptr ? d.data + uint64_t(face) * d.levels : nullptr;
                    facePitches[face] = d.pitches != nullptr ? d.pitches + uint64_t(face) * d.levels : nullptr;
                }
                texture.Reset(graphics->CreateCubeTexture(size, format, space, flags, 1, uint8_t(d.levels),
                                                          d.data != nullptr ? faces : nullptr,
                                                          d.pitches != nullptr ? facePitches : nullptr));
            }
            else if (d.layered)
            {
                if (d.levels > 0xFF)
                    core::ThrowInvalidArgument();
                // Without both the data and the pitches the array is made with no initial
                // contents.
                if (d.data == nullptr || d.pitches == nullptr)
                {
                    texture.Reset(graphics->CreateTextureArray(size, format, space, flags, 1, d.depth,
                                                               uint8_t(d.levels), nullptr));
                }
                else
                {
                    // One view per layer and level; a level's layers lie one
                    // after another, pitch times its rows apart.
                    const uint64_t count = uint64_t(d.depth) * d.levels;
                    core::Array<vyr::graphics::MemoryImageView> views;
                    // Sized in full before any address is taken: images points into views and
                    // layers points into images, so growing either array later would leave
                    // dangling pointers.
                    views.Resize(count);
                    core::Array<vyr::graphics::IImage*> images;
                    images.Resize(count);
                    core::Array<vyr::graphics::IImage* const*> layers;
                    layers.Resize(d.depth);
                    for (uint32_t layer = 0; layer < d.depth; ++layer)
                    {
                        for (uint32_t level = 0; level < d.levels; ++level)
                        {
                            // A level's size halves each time but never drops below 1: a width of
                            // 5 gives 5, 2, 1, 1.
                            const uint32_t width = d.width >> level != 0 ? d.width >> level : 1;
                            const uint32_t height = d.height >> level != 0 ? d.height >> level : 1;
                            // Compressed data is stored in rows of 4 by 4 blocks, so the height is
                            // rounded up: 5 texel rows take 2 block rows.
                            const uint64_t rows = IsCompressedStorage(d.storage) ? (uint64_t(height) + 3) / 4 : height;
                            const uint64_t pitch = d.pitches[level];
                            uint8_t* base = static_cast<uint8_t*>(const_cast<void*>(d.data[level]));
                            const uint64_t index = uint64_t(layer) * d.levels + level;
                            // Skips the layers before this one: with a pitch of 64 and 8 rows,
                            // layer 2 starts 1024 bytes into the level. A level without data keeps
                            // a null pointer. The view names R8G8B8A8 whatever the storage; the
                            // real format is the one passed to CreateTextureArray.
                            views[index] = vyr::graphics::MemoryImageView(
                                base != nullptr ? base + uint64_t(layer) * pitch * rows : nullptr, pitch, width,
                                height, vyr::graphics::PixelFormat::R8G8B8A8);
                            images[index] = &views[index];
                        }
                        layers[layer] = images.Data() + uint64_t(layer) * d.levels;
                    }
                    texture.Reset(graphics->CreateTextureArray(size, format, space, flags, 1, d.depth,
                                                               uint8_t(d.levels), layers.Data()));
                }
            }
            else
            {
                texture.Reset(graphics->CreateTexture(size, format, space, flags, 1, d.levels, d.data, d.pitches));
            }
            core::RCPtr<GPUTexture> result(new GPUTexture);
            result->texture = std::move(texture);
            result->storage = d.storage;
            result->width = d.width;
            result->height = d.height;
            result->depth = d.cube ? 1 : d.depth;
            result->renderTarget = d.renderTarget;
            result->dynamic = d.dynamic;
            result->value0 = d.value0;
            result->value1 = d.value1;
            return result;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception& exception)
        {
            CORE_LOG_ERROR(core::FormatToString("WebGL: texture of {0} by {1} not made: {2}", d.width, d.height,
                                                exception.Text()));
            // A failed creation can be the first sign that the device is gone, so the loss is
            // checked here as well.
            CheckRemoved();
            return nullptr;
        }
    }

    GPUTexture* Device::DefaultTexture(Storage storage, bool cube, bool layered)
    {
        core::SRWLockGuard guard(gpuLock);
        // Integer storage always uses the layered form, so asking for it with or without layered
        // leads to the same slot.
        if (storage == Storage::Integer)
            layered = true;
        // Four slots per storage: bit 0 marks a cube and bit 1 a layered texture. Storage value 3,
        // layered and not cube, gives 3 * 4 + 2 = 14. Values below 16 have slots of their own.
        const uint32_t slot = (uint32_t(storage) * 4 + (layered ? 2 : 0) + (cube ? 1 : 0)) % 64;
        if (!defaultTextures[slot])
        {
            // Large enough for the biggest texel or block used here. RGBA8 and RGBA16F become
            // opaque black, the other storages all zero bytes.
            uint8_t texel[16] = {};
            if (storage == Storage::RGBA8 || storage == Storage::SRGBA8)
                texel[3] = 255;
            else if (storage == Storage::RGBA16F)
            {
                // Alpha is the fourth 16-bit half, so it lies at bytes 6 and 7 of the texel.
                const uint16_t one = FloatToHalf(1.0f);
                std::memcpy(texel + 6, &one, 2);
            }
            // One entry for each face of a cube, all pointing at the same texel. The size and
            // level count stay at the descriptor's defaults.
            const void* data[6] = {texel, texel, texel, texel, texel, texel};
            const uint64_t pitches[6] = {16, 16, 16, 16, 16, 16};
            GPUTextureDesc description;
            description.storage = storage;
            description.cube = cube;
            description.layered = layered && !cube;
            description.data = data;
            description.pitches = pitches;
            defaultTextures[slot] = CreateTexture(description);
        }
        return defaultTextures[slot].Get();
    }

    // Hands out one pooled buffer for each stage, slot and size class, made when first asked for.
    // Class 0 holds 16 bytes, class 3 holds 128 and class 12 holds 65536.
    g3d::IConstantBuffer* Device::ConstantBuffer(uint32_t stage, uint32_t slot, uint32_t sizeClass)
    {
        // There are 13 classes per slot and 14 slots per stage, hence 182 per stage. Replay
        // indexes constantContents with the same formula, and the two must stay in step.
        core::Ptr<g3d::IConstantBuffer>& buffer = constantBuffers[stage * 182 + slot * 13 + sizeClass];
        if (!buffer)
            buffer.Reset(graphics->CreateConstantBuffer(uint64_t(16) << sizeClass, g3d::BufferFlags::Mutable | g3d::BufferFlags::CPUWrite,
                                                        nullptr));
        return buffer.Get();
    }

    // Turns the records into one command list, in order, and executes it at the end. Submit calls
    // it with gpuLock held, which protects the pooled constant buffers and the record of their
    // contents.
    void Device::Replay(g3d::IRenderContext* context, core::Array<GPUCommand>& commands)
    {
        core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
        // No real count is -1, so the first draw or clear binds its targets even when it has none.
        int64_t boundCount = -1;
        GPUTexture* boundDepth = nullptr;
        // These plain pointers can be compared safely because the records keep their textures
        // until the whole batch is done, so an address cannot be reused by another texture
        // meanwhile.
        GPUTexture* boundTargets[8] = {};
        // What the list has set so far (a new list starts with nothing set).
        struct Bound
        {
            bool viewportSet = false;
            float viewport[4] = {};
            float depthRange[2] = {};
            bool scissorSet = false;
            int32_t scissor[4] = {};
            g3d::IPipelineState* pipelineState = nullptr;
            GPUTexture* vertexTextures[33] = {};
            GPUTexture* pixelTextures[16] = {};
            g3d::ISampler* vertexSamplers[16] = {};
            g3d::ISampler* pixelSamplers[16] = {};
            g3d::IConstantBuffer* constants[2][14] = {};
            // Differs from the primitive types in use, so the first draw sets its type.
            uint8_t primitive = 0xFF;
        } bound;
        for (GPUCommand& command : commands)
        {
            if (command.kind == GPUCommand::Kind::Upload)
            {
                GPUTexture* target = command.uploadTexture.Get();
                if (target == nullptr)
                    continue;
                const g3d::TextureMapping mapping = list->MapTexture(target->texture.Get(), 0, 0, g3d::MapWriteDiscard);
                // Uploads are taken as 4 bytes per texel, tightly packed, while the mapped rows
                // may be further apart.
                const uint64_t rowLength = uint64_t(target->width) * 4;
                const uint64_t available = command.uploadData.Count();
                for (uint64_t row = 0; row < target->height; ++row)
                {
                    uint8_t* out = static_cast<uint8_t*>(mapping.data) + row * mapping.rowPitch;
                    const uint64_t start = row * rowLength;
                    // Data may end early. With a width of 4 and 40 bytes, row 2 starts at 32 and
                    // copies 8 bytes, and row 3 starts past the end and copies none.
                    const uint64_t copied = start < available ? (available - start < rowLength ? available - start : rowLength) : 0;
                    if (copied != 0)
                        std::memcpy(out, command.uploadData.Data() + start, copied);
                    // Discard leaves the old contents undefined, so what the data does not cover
                    // must be written as zeros.
                    if (copied < rowLength)
                        std::memset(out + copied, 0, rowLength - copied);
                }
                list->UnmapTexture(target->texture.Get(), 0, 0);
                continue;
            }

            const uint32_t count = command.targetCount < 8 ? command.targetCount : 8;
            // Any change of count, depth buffer or a single target sets the whole group again,
            // since they are bound by one call.
            bool rebind = int64_t(count) != boundCount || command.depthStencil.Get() != boundDepth;
            for (uint32_t i = 0; i < count && !rebind; ++i)
                rebind = command.targets[i].Get() != boundTargets[i];
            if (rebind)
            {
                boundCount = count;
                boundDepth = command.depthStencil.Get();
                g3d::ITexture* textures[8] = {};
                for (uint32_t i = 0; i < 8; ++i)
                {
                    boundTargets[i] = i < count ? command.targets[i].Get() : nullptr;
                    textures[i] = boundTargets[i] != nullptr ? boundTargets[i]->texture.Get() : nullptr;
                }
                list->SetRenderTargets(textures, count, boundDepth != nullptr ? boundDepth->texture.Get() : nullptr);
                // Binding a texture as a target unbinds its shader views.
                std::memset(bound.vertexTextures, 0, sizeof bound.vertexTextures);
                std::memset(bound.pixelTextures, 0, sizeof bound.pixelTextures);
            }

            const core::Rect<int> scissor{command.scissor[0], command.scissor[1], command.scissor[2],
                                          command.scissor[3]};
            switch (command.kind)
            {
            case GPUCommand::Kind::ClearColour:
                if (command.scissored)
                    list->ClearRenderTargetRect(command.clearTarget, &scissor, command.clearColour);
                else
                    list->ClearRenderTarget(uint64_t(command.clearTarget), command.clearColour);
                // Clears act on the targets bound just above and skip the state tracking below,
                // which belongs to draws.
                continue;
            case GPUCommand::Kind::ClearDepthStencil:
                if (command.scissored)
                {
                    if (command.clearDepth)
                        list->ClearDepthRect(&scissor, command.depthValue);
                }
                else if (command.clearDepth && command.clearStencil)
                    list->ClearDepthStencil(command.depthValue, command.stencilValue);
                else if (command.clearDepth)
                    list->ClearDepth(command.depthValue);
                else if (command.clearStencil)
                    list->ClearStencil(command.stencilValue);
                continue;
            default:
                break;
            }

            // Only what differs from the draw before is set: every call costs
            // the driver state work, and most draws of a frame share nearly
            // all of theirs.
            const bool sameViewport = bound.viewportSet && std::memcmp(bound.viewport, command.viewport, sizeof bound.viewport) == 0 &&
                                      std::memcmp(bound.depthRange, command.depthRange, sizeof bound.depthRange) == 0;
            if (!sameViewport)
            {
                list->SetViewport(command.viewport, command.depthRange[0], command.depthRange[1]);
                std::memcpy(bound.viewport, command.viewport, sizeof bound.viewport);
                std::memcpy(bound.depthRange, command.depthRange, sizeof bound.depthRange);
                bound.viewportSet = true;
            }
            if (!bound.scissorSet || std::memcmp(bound.scissor, command.scissor, sizeof bound.scissor) != 0)
            {
                list->SetScissorRect(&scissor);
                std::memcpy(bound.scissor, command.scissor, sizeof bound.scissor);
                bound.scissorSet = true;
            }
            if (command.pipelineState != bound.pipelineState)
            {
                list->SetPipelineState(command.pipelineState);
                bound.pipelineState = command.pipelineState;
            }
            for (uint32_t slot = 0; slot < 33; ++slot)
            {
                // A null entry leaves the earlier binding of that slot as it is, both for textures
                // and for samplers.
                GPUTexture* texture = command.vertexTextures[slot].Get();
                if (texture != nullptr && texture != bound.vertexTextures[slot])
                {
                    list->SetTexture(g3d::ShaderStage::Vertex, slot, texture->texture.Get());
                    bound.vertexTextures[slot] = texture;
                }
            }
            for (uint32_t slot = 0; slot < 16; ++slot)
            {
                if (command.vertexSamplers[slot] != nullptr && command.vertexSamplers[slot] != bound.vertexSamplers[slot])
                {
                    list->SetSampler(g3d::ShaderStage::Vertex, slot, command.vertexSamplers[slot]);
                    bound.vertexSamplers[slot] = command.vertexSamplers[slot];
                }
                GPUTexture* texture = command.pixelTextures[slot].Get();
                if (texture != nullptr && texture != bound.pixelTextures[slot])
                {
                    list->SetTexture(g3d::ShaderStage::Pixel, slot, texture->texture.Get());
                    bound.pixelTextures[slot] = texture;
                }
                if (command.pixelSamplers[slot] != nullptr && command.pixelSamplers[slot] != bound.pixelSamplers[slot])
                {
                    list->SetSampler(g3d::ShaderStage::Pixel, slot, command.pixelSamplers[slot]);
                    bound.pixelSamplers[slot] = command.pixelSamplers[slot];
                }
            }
            for (uint32_t stage = 0; stage < 2; ++stage)
            {
                for (uint32_t slot = 0; slot < 14; ++slot)
                {
                    const ConstantBytes& bytes = command.constants[stage][slot];
                    if (bytes.IsEmpty())
                        continue;
                    // Finds the smallest class that holds the data: 100 bytes step past 16, 32 and
                    // 64 to class 3 with 128. The search stops at class 12, so anything longer is
                    // cut to 65536 bytes.
                    uint32_t sizeClass = 0;
                    while (sizeClass < 12 && (uint64_t(16) << sizeClass) < bytes.Count())
                        ++sizeClass;
                    g3d::IConstantBuffer* buffer = ConstantBuffer(stage, slot, sizeClass);
                    const uint64_t capacity = uint64_t(16) << sizeClass;
                    const uint64_t size = bytes.Count() < capacity ? bytes.Count() : capacity;
                    // A pool buffer keeps its bytes from one draw (and one
                    // submission) to the next: the same bytes are not sent again.
                    // Records that share a block send the same bytes, so the block itself is held.
                    ConstantBytes& held = constantContents[stage * 182 + slot * 13 + sizeClass];
                    // Sharing a block is the quick test and spares the byte comparison. When the
                    // data was cut, held contains just the first size bytes, so only a comparison
                    // of that length can match.
                    const bool same = bytes.Count() == size ? held.SharesWith(bytes) || held.Equals(bytes.Bytes(), size)
                                                            : held.Equals(bytes.Bytes(), size);
                    if (!same)
                    {
                        const g3d::BufferMapping mapping = list->MapConstantBuffer(buffer, g3d::MapWriteDiscard, 0, nullptr);
                        std::memcpy(mapping.data, bytes.Bytes(), size);
                        list->UnmapConstantBuffer(buffer);
                        // Holding the block costs no copy. A record that later changes its bytes
                        // through Data gets a block of its own, so what is held stays equal to
                        // what was sent.
                        if (bytes.Count() == size)
                            held = bytes;
                        else
                            held.Assign(bytes.Bytes(), size);
                    }
                    // The same slot may use another pooled buffer when its data changes size
                    // class, so the binding is tracked apart from the contents.
                    if (bound.constants[stage][slot] != buffer)
                    {
                        list->SetConstantBuffer(stage == 0 ? g3d::ShaderStage::Vertex : g3d::ShaderStage::Pixel, slot, buffer);
                        bound.constants[stage][slot] = buffer;
                    }
                }
            }
            if (command.primitive != bound.primitive)
            {
                // No vertex buffer is set, since the shaders fetch the vertices themselves; the
                // call is needed for the primitive type.
                list->SetVertexBuffer(nullptr, 0, g3d::PrimitiveType(command.primitive), false, 0);
                bound.primitive = command.primitive;
            }
            list->Draw(command.vertexCount, 0);
        }
        // Everything before this was only recorded. An exception thrown earlier drops the list,
        // while constantContents may already describe uploads that never ran, which is why Submit
        // resets it on failure.
        context->Execute(list.Get());
    }

    // Runs the batch and empties it whether or not it worked, so failed commands are not tried
    // again. Failures are logged and not reported to the caller. An empty batch returns without
    // taking the lock.
    void Device::Submit(core::Array<GPUCommand>& commands)
    {
        if (commands.IsEmpty())
            return;
        bool failed = false;
        {
            core::SRWLockGuard guard(gpuLock);
            try
            {
                graphics->Render([this, &commands](g3d::IRenderContext* context) { Replay(context, commands); });
            }
            catch (const core::Exception& exception)
            {
                LogFailure("WebGL: commands not done: {0}", exception);
                failed = true;
                // What the pool buffers hold is no longer known.
                for (ConstantBytes& held : constantContents)
                    held = ConstantBytes();
            }
            // Releases the textures and constant blocks held by the records only after Render has
            // returned or thrown.
            commands.Clear();
        }
        // Done after gpuLock is released, so an observer told of the loss can use the device's
        // locked methods without waiting on itself.
        if (failed)
            CheckRemoved();
    }

    // The callback runs with gpuLock held, and that lock is not recursive, so it must not call
    // Submit, Read or DefaultTexture on this device. Rows are rowPitch apart, which may be more
    // than their visible bytes; CopyRows packs them.
    bool Device::Read(GPUTexture* texture, core::Function<void(const uint8_t* data, uint64_t rowPitch)> read)
    {
        if (texture == nullptr || !texture->texture)
            return false;
        bool done = false;
        bool failed = false;
        {
            core::SRWLockGuard guard(gpuLock);
            try
            {
                graphics->ReadTexture(texture->texture.Get(),
                                      [&](vyr::graphics::ImageView* view)
                                      {
                                          read(view->Data(), view->Pitch());
                                          done = true;
                                      });
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception& exception)
            {
                LogFailure("WebGL: texture not read: {0}", exception);
                failed = true;
            }
        }
        if (failed)
            CheckRemoved();
        // The callback may have run before a later step threw; the read then counts as failed, and
        // the caller should drop what was copied.
        return done && !failed;
    }

    core::String Device::AdapterName()
    {
        try
        {
            return graphics->GetString(g3d::Property::AdapterName);
        }
        catch (const core::Exception&)
        {
            return core::String("Direct3D 11");
        }
    }

    // Reports a loss once for each device, however many failing calls lead here and from whichever
    // threads.
    void Device::CheckRemoved()
    {
        // The order matters: lost is set only when the interface really reports a loss, and the
        // exchange lets just the first thread that sets it go on.
        if (!graphics->IsDeviceLost() || lost.exchange(true, std::memory_order_acq_rel))
            return;
        CORE_LOG_ERROR(core::String("WebGL: the GPU device was lost"));
        Observers& observers = LossObservers();
        // Observers are called from a copy, without the list's lock, so that one may add or remove
        // itself during the call.
        core::Array<DeviceLossObserver*> told;
        {
            core::SRWLockGuard guard(observers.lock);
            told = observers.list;
        }
        for (DeviceLossObserver* observer : told)
            observer->DeviceLost(this);
    }

    void Device::AddLossObserver(DeviceLossObserver* observer)
    {
        Observers& observers = LossObservers();
        core::SRWLockGuard guard(observers.lock);
        observers.list.PushBack(observer);
    }

    // Removes one entry only: an observer added twice must be removed twice. One that is not in
    // the list is ignored.
    void Device::RemoveLossObserver(DeviceLossObserver* observer)
    {
        Observers& observers = LossObservers();
        core::SRWLockGuard guard(observers.lock);
        for (uint64_t i = 0; i < observers.list.Count(); ++i)
        {
            if (observers.list[i] == observer)
            {
                observers.list.RemoveAt(i);
                return;
            }
        }
    }

    GPUCommand::~GPUCommand() = default;

    // Shares the block instead of copying its bytes. Relaxed order is enough for the count, as
    // other already keeps the block alive.
    ConstantBytes::ConstantBytes(const ConstantBytes& other) noexcept : m_block(other.m_block)
    {
        if (m_block != nullptr)
            m_block->references.fetch_add(1, std::memory_order_relaxed);
    }

    ConstantBytes& ConstantBytes::operator=(const ConstantBytes& other) noexcept
    {
        if (other.m_block != nullptr)
            other.m_block->references.fetch_add(1, std::memory_order_relaxed);
        Release();
        m_block = other.m_block;
        return *this;
    }

    ConstantBytes& ConstantBytes::operator=(ConstantBytes&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }

    // Drops this object's share and leaves it empty; whoever takes the count from 1 to 0 frees the
    // block. The acquire and release order makes the other holders' accesses finish before the
    // memory goes.
    void ConstantBytes::Release() noexcept
    {
        if (m_block != nullptr && m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            // The block was built by placement new in raw memory, so it is destroyed and freed in
            // two steps.
            m_block->~Block();
            core::SystemDefaultAllocator::Free(m_block);
        }
        m_block = nullptr;
    }

    // Returns a block with one reference that belongs to the caller. Its bytes are not
    // initialised, so each caller must fill all of them.
    ConstantBytes::Block* ConstantBytes::NewBlock(uint64_t size)
    {
        // The size is kept in 32 bits; the test also stops the sum in the allocation below from
        // wrapping.
        if (size > UINT32_MAX)
            core::detail::ThrowOutOfMemory();
        void* memory = core::SystemDefaultAllocator::Allocate(sizeof(Block) + size);
        if (memory == nullptr)
            core::detail::ThrowOutOfMemory();
        Block* block = ::new (memory) Block;
        block->references.store(1, std::memory_order_relaxed);
        block->size = uint32_t(size);
        return block;
    }

    // Gives writable bytes, first making a private copy if the block is shared, so that other
    // holders never see the change. Use the pointer before this object is copied again: writes
    // after that would show in the copy. Empty objects give null.
    uint8_t* ConstantBytes::Data()
    {
        if (m_block == nullptr)
            return nullptr;
        // A count of 1 means that no one else holds the block, and acquire makes earlier releases
        // by other threads visible before writing begins.
        if (m_block->references.load(std::memory_order_acquire) != 1)
        {
            Block* own = NewBlock(m_block->size);
            std::memcpy(own->Bytes(), m_block->Bytes(), m_block->size);
            Release();
            m_block = own;
        }
        return m_block->Bytes();
    }

    // Keeps the common beginning and fills the rest with zeros: growing from 20 to 32 bytes keeps
    // 20 and clears 12. A changed size always takes a new block, so other holders of the old one
    // are not affected.
    void ConstantBytes::Resize(uint64_t n)
    {
        if (m_block != nullptr && m_block->size == n)
            return;
        Block* fresh = NewBlock(n);
        const uint64_t kept = Count() < n ? Count() : n;
        if (kept != 0)
            std::memcpy(fresh->Bytes(), m_block->Bytes(), kept);
        std::memset(fresh->Bytes() + kept, 0, n - kept);
        Release();
        m_block = fresh;
    }

    // Writes in place when the block has the right size and no other holder, which saves an
    // allocation. The bytes must not come from this object's own block, since it may be released
    // before the copy.
    void ConstantBytes::Assign(const uint8_t* bytes, uint64_t count)
    {
        if (m_block == nullptr || m_block->size != count || m_block->references.load(std::memory_order_acquire) != 1)
        {
            // Allocated before the old block is released, so if memory runs out the object keeps
            // its earlier contents.
            Block* fresh = NewBlock(count);
            Release();
            m_block = fresh;
        }
        if (count != 0)
            std::memcpy(m_block->Bytes(), bytes, count);
    }

    // Lets successive records with equal data share one block. The caller passes the same last
    // each time: on a match this object joins its block, otherwise it gets a new one and last
    // moves on to it.
    void ConstantBytes::AssignShared(const uint8_t* bytes, uint64_t count, ConstantBytes& last)
    {
        if (last.Equals(bytes, count))
        {
            *this = last;
            return;
        }
        // A block of its own: last's may still be shared with queued records.
        Release();
        m_block = NewBlock(count);
        if (count != 0)
            std::memcpy(m_block->Bytes(), bytes, count);
        last = *this;
    }

    // An empty object equals nothing, not even zero bytes. Replay depends on this after a reset:
    // every held entry then differs and the data is sent again.
    bool ConstantBytes::Equals(const uint8_t* bytes, uint64_t count) const noexcept
    {
        return m_block != nullptr && m_block->size == count && (count == 0 || std::memcmp(m_block->Bytes(), bytes, count) == 0);
    }

    // Packs rows that lie rowPitch apart into rows without gaps. With a pitch of 256 and 12 bytes
    // a row, row 2 is read at 512 and written at 24. The destination needs rowBytes * rows bytes
    // and must not overlap the source.
    void CopyRows(const uint8_t* data, uint64_t rowPitch, uint64_t rowBytes, uint64_t rows,
                  uint8_t* destination) noexcept
    {
        for (uint64_t i = 0; i < rows; ++i)
            std::memcpy(destination + i * rowBytes, data + i * rowPitch, rowBytes);
    }

    // Does the same for 4-byte pixels with alpha last, for images whose alpha must read as fully
    // opaque.
    void CopyRowsOpaque(const uint8_t* data, uint64_t rowPitch, uint64_t rowBytes, uint64_t rows,
                        uint8_t* destination) noexcept
    {
        CopyRows(data, rowPitch, rowBytes, rows, destination);
        // Walks the packed result as one run, which needs rowBytes to be a multiple of 4 for the
        // alpha bytes to line up on every row. The bound keeps i + 3 inside the buffer.
        for (uint64_t i = 0; i + 3 < rowBytes * rows; i += 4)
            destination[i + 3] = 255;
    }
}
