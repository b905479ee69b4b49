#pragma once

// browser::webgl::Device: the one GPU device that every WebGL context of the
// process shares, over a window-less vyr::g3d::d3d11::Graphics3D. It keeps
// what is worth sharing: compiled shader stages and linked programs (keyed by
// their HLSL texts), their pipeline states, samplers, a pool of 364 constant
// buffers for the replay, and 1 x 1 fallback textures. Contexts record
// GPUCommand records and hand the list to Submit; the device also makes the
// GPU textures of WebGL textures, renderbuffers and drawing buffers, and
// reads textures back for presenting and readPixels.
//
// Failures of the 3D interface never reach script: each operation catches
// the core::Exception at its boundary, logs one line at level 1 beginning
// "WebGL: " and ending with the exception's text, and returns null or false;
// nothing is cached on failure. Only core::OutOfMemory of our own records
// may escape.
//
// Shaders: at creation the device compiles one probe program with the
// constructs that the full HLSL of the program writer uses (a "1u" literal,
// "?:", a call of a function of its own). A compiler that refuses it (vkd3d's
// under Wine) makes subsetHlsl true: programs must then be asked in the
// subset form. The device's own shaders stay inside that subset.
//
// Loss: when a submission, read-back or texture creation fails and the 3D
// interface reports its device removed, the device becomes lost (IsLost) and
// tells every registered DeviceLossObserver once; the next Shared call makes
// a new device, so later contexts draw again. A lost device is never
// destroyed: the objects it made stay valid but draw nothing.
//
// Threads: any. Shared serialises creation with a process-wide lock;
// cacheLock guards the shader, program, sampler and pipeline-state caches
// (compiling runs outside it, so two threads may compile the same program
// and the first insert wins); gpuLock makes each Submit, Read and
// DefaultTexture run alone. CreateTexture takes no device lock.

#include "browser/webgl/GPUCommand.h"
#include "browser/webgl/GPUObjects.h"
#include "core/Array.h"
#include "core/Function.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <atomic>
#include <cstdint>

namespace browser::webgl
{
    class Device;

    // Told once when a device becomes lost, on the thread that found it and
    // possibly under the device's own locks (so an observer only records the
    // fact or queues work for its own thread, and never calls the device).
    // Observers are not owned; whoever adds one removes it before it dies.
    class DeviceLossObserver
    {
    public:
        virtual void DeviceLost(Device* device) = 0;

    protected:
        ~DeviceLossObserver() = default;
    };

    namespace detail
    {
        // The slot behind Device::Shared, apart so that its rules can be
        // tried on a slot of their own: the device is made on the first call
        // and again after it became lost. make names the step it is at
        // through its argument; a failed making is logged as "WebGL: no GPU
        // device: {step} failed: {error}" and gives null until a call at
        // least the retry delay later (now counts milliseconds), which tries
        // again. The delay starts at FirstRetryDelay and doubles with each
        // failure in a row up to LongestRetryDelay: a refusal that passes
        // (a driver refusing under load) costs the pages of the process
        // their WebGL for a moment only, while a machine that has no device
        // pays for one attempt a minute at most. Devices are never destroyed
        // (objects made from them may live until exit); the slot lists every
        // device it made.
        class DeviceSlot
        {
        public:
            using Make = core::Function<core::Ptr<Device>(const char*& step)>;
            static constexpr uint64_t FirstRetryDelay = 1000;
            static constexpr uint64_t LongestRetryDelay = 64000;

            Device* Get(const Make& make, uint64_t now);
            const core::Array<Device*>& Made() const noexcept { return made; }

        private:
            core::SRWLock lock;
            bool attempted = false;
            Device* device = nullptr;
            // After a failure: when the next attempt may be made, and the
            // delay that follows if it fails too (0 after a success).
            uint64_t retryAt = 0;
            uint64_t nextDelay = 0;
            core::Array<Device*> made;
        };
    }

    class Device
    {
    public:
        // The process-wide device, made on the first call; null when it cannot
        // be made (logged as "WebGL: no GPU device: {step} failed: {error}"
        // and tried again after a delay, see DeviceSlot). A lost device is
        // replaced by a new one here.
        static Device* Shared();

        // A device over the 3D interface, which must outlive it. Throws what
        // the 3D interface throws.
        static core::Ptr<Device> Create(vyr::g3d::IGraphics3D* graphics);

        ~Device();
        Device(const Device&) = delete;
        Device& operator=(const Device&) = delete;

        // The program of the two HLSL texts, compiled and linked once per
        // distinct pair (each stage once per distinct text); null on failure
        // ("WebGL: shader not compiled: {0}", "WebGL: shaders not linked: {0}").
        core::RCPtr<GPUProgram> CreateProgram(core::StringView vertexHlsl, core::StringView pixelHlsl);

        // The cached sampler of the key (borrowed); null on failure ("WebGL:
        // sampler not made: {0}").
        vyr::g3d::ISampler* GetSampler(const SamplerKey& key);

        // A new texture of the description; null on failure ("WebGL: texture
        // of {0} by {1} not made: {2}").
        core::RCPtr<GPUTexture> CreateTexture(const GPUTextureDesc& description);

        // The 1 x 1 fallback texture of the kind (borrowed): opaque black for
        // byte kinds, (0, 0, 0, 1) for half floats, zero for integers (always
        // layered). Null when it cannot be made; tried again on the next call.
        GPUTexture* DefaultTexture(Storage storage, bool cube, bool layered);

        // Replays the records in order and empties the list; an empty list
        // takes no lock. A failure drops the whole list ("WebGL: commands not
        // done: {0}").
        void Submit(core::Array<GPUCommand>& commands);

        // Calls read once, before returning, with the texture's first level:
        // the address of its top row's first byte and the distance between
        // rows. False, without calling it, when the read fails ("WebGL:
        // texture not read: {0}").
        bool Read(GPUTexture* texture, core::Function<void(const uint8_t* data, uint64_t rowPitch)> read);

        // The adapter's description, or "Direct3D 11".
        core::String AdapterName();

        bool SupportsClearView() const noexcept { return supportsClearView; }
        // Whether programs must be written in the HLSL subset (see above).
        bool SubsetHlsl() const noexcept { return subsetHlsl; }
        bool IsLost() const noexcept { return lost.load(std::memory_order_acquire); }
        vyr::g3d::IGraphics3D* Graphics() const noexcept { return graphics; }

        static void AddLossObserver(DeviceLossObserver* observer);
        static void RemoveLossObserver(DeviceLossObserver* observer);

        // The replay of one list on a render context (the body of Submit's
        // Render call); throws what the 3D interface throws.
        void Replay(vyr::g3d::IRenderContext* context, core::Array<GPUCommand>& commands);

        // The pool's buffer of a stage, slot and size class (16 << k bytes),
        // made on first use. Under gpuLock only.
        vyr::g3d::IConstantBuffer* ConstantBuffer(uint32_t stage, uint32_t slot, uint32_t sizeClass);

    private:
        friend struct GPUProgram;

        struct SamplerEntry
        {
            uint64_t hash = 0;
            SamplerKey key;
            core::Ptr<vyr::g3d::ISampler> sampler;
        };

        explicit Device(vyr::g3d::IGraphics3D* graphics) noexcept;
        void LoadBackendModule();
        void ProbeCompiler();
        core::RCPtr<GPUShader> CompileStage(core::StringView text, bool vertex);
        // After a failed submission, read-back or texture creation: becomes
        // lost when the 3D interface says its device was removed.
        void CheckRemoved();

        void* backendModule = nullptr; // HMODULE
        vyr::g3d::IGraphics3D* graphics = nullptr;
        bool supportsClearView = false;
        bool subsetHlsl = false;
        core::SRWLock cacheLock;
        core::SRWLock gpuLock;
        core::Array<SamplerEntry> samplers;
        core::HashMap<core::String, core::RCPtr<GPUShader>> vertexShaders;
        core::HashMap<core::String, core::RCPtr<GPUShader>> pixelShaders;
        core::HashMap<core::String, core::RCPtr<GPUProgram>> programs;
        core::Ptr<vyr::g3d::IConstantBuffer> constantBuffers[364];
        // The bytes each pool buffer was last given (empty when unknown).
        ConstantBytes constantContents[364];
        core::RCPtr<GPUTexture> defaultTextures[64];
        std::atomic<bool> lost{false};
    };
}
