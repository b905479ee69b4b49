#pragma once

// What the asset tests share: one Direct3D 11 device, a device wrapper that
// keeps what it was asked to create, a file system that counts (and can hold
// up) the files it opens, and a fixture with an asset manager over the
// test data:
//
//   /Data         vyr/tests/data/engine
//   /Shaders      vyr/tests/data/engine/Shaders
//   /EngineAssets vyr/tests/data/engine/EngineAssets (the theme's defaults)
//   /UISource     vyr/assets/Shaders (the user interface's HLSL)
//   /Fonts        the host's Open Sans folder
//   /Temp         a fresh folder of the test, for files written at run time
//   /Count        vyr/tests/data/engine again, through a CountingFileSystem

#include "core/AsyncScheduler.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/tests/TestSupport.h"
#include "vyr/engine/AssetManager.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/g3d/Graphics3D.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace engine_test
{
    using core::test::Std;

    // The host folder of the Open Sans files (Wine maps the host's root to Z:).
    inline constexpr const char* HostFonts = "Z:/usr/share/fonts/truetype/open-sans";

    // One device of the 3D interface for the whole test program.
    vyr::g3d::IGraphics3D& Device();

    // Forwards every call to another device and keeps the arguments of the
    // creations the asset code makes.
    class RecordingGraphics final : public vyr::g3d::IGraphics3D
    {
    public:
        struct TextureCall
        {
            core::Vector2<unsigned> size;
            vyr::g3d::TextureFormat format;
            vyr::g3d::ColourSpace colourSpace;
            vyr::g3d::TextureFlags flags;
            uint32_t samples;
            uint32_t mipLevels;
            uint64_t pitch;
        };

        explicit RecordingGraphics(vyr::g3d::IGraphics3D& device) : m_device(device) {}

        std::vector<TextureCall> Textures();
        std::vector<vyr::g3d::PipelineDescription> Pipelines();
        std::vector<vyr::g3d::SamplerDescription> Samplers();
        std::vector<uint64_t> ConstantBufferIndices();

        bool Supports(vyr::g3d::Feature feature) override { return m_device.Supports(feature); }
        int32_t GetInt(vyr::g3d::Property property) override { return m_device.GetInt(property); }
        uint8_t GetBackend() override { return m_device.GetBackend(); }
        uint64_t GetInt64(vyr::g3d::Property property) override { return m_device.GetInt64(property); }
        core::String GetString(vyr::g3d::Property property) override { return m_device.GetString(property); }
        uint64_t GetFrameNumber() override { return m_device.GetFrameNumber(); }
        vyr::g3d::ISwapChain* GetSwapChain() override { return m_device.GetSwapChain(); }
        void Resize() override { m_device.Resize(); }
        vyr::g3d::ITexture* GetBackBuffer() override { return m_device.GetBackBuffer(); }
        vyr::g3d::ITexture* GetDepthBuffer() override { return m_device.GetDepthBuffer(); }
        vyr::g3d::ISwapChain* CreateSwapChain(vyr::foundation::Window* window, vyr::g3d::TextureFormat format,
                                              uint32_t samples, vyr::g3d::ColourSpace colourSpace,
                                              uint64_t flags) override
        {
            return m_device.CreateSwapChain(window, format, samples, colourSpace, flags);
        }
        vyr::g3d::IVertexShader* CreateVertexShader(core::Stream* source, core::StringView name,
                                                    vyr::g3d::ShaderLanguage language,
                                                    core::Function<core::Ptr<core::Stream>(const core::PathName&)> opener) override
        {
            return m_device.CreateVertexShader(source, name, language, static_cast<decltype(opener)&&>(opener));
        }
        vyr::g3d::IPixelShader* CreatePixelShader(core::Stream* source, core::StringView name,
                                                  vyr::g3d::ShaderLanguage language,
                                                  core::Function<core::Ptr<core::Stream>(const core::PathName&)> opener) override
        {
            return m_device.CreatePixelShader(source, name, language, static_cast<decltype(opener)&&>(opener));
        }
        vyr::g3d::IShader* CreateShader(vyr::g3d::IVertexShader* vertex, vyr::g3d::IPixelShader* pixel) override
        {
            return m_device.CreateShader(vertex, pixel);
        }
        vyr::g3d::IPipelineState* CreatePipelineState(const vyr::g3d::PipelineDescription* description,
                                                      vyr::g3d::IShader* shader, uint64_t inputCount,
                                                      const vyr::g3d::VertexInput* inputs) override;
        vyr::g3d::IVertexBuffer* CreateVertexBuffer(uint64_t byteSize, vyr::g3d::BufferFlags flags,
                                                    const void* initialData) override
        {
            return m_device.CreateVertexBuffer(byteSize, flags, initialData);
        }
        vyr::g3d::IIndexBuffer* CreateIndexBuffer(uint64_t indexCount, uint8_t bytesPerIndex,
                                                  vyr::g3d::BufferFlags flags, const void* initialData) override
        {
            return m_device.CreateIndexBuffer(indexCount, bytesPerIndex, flags, initialData);
        }
        vyr::g3d::IConstantBuffer* CreateConstantBuffer(uint64_t byteSize, vyr::g3d::BufferFlags flags,
                                                        const void* initialData) override
        {
            return m_device.CreateConstantBuffer(byteSize, flags, initialData);
        }
        vyr::g3d::IConstantBuffer* CreateConstantBuffer(vyr::g3d::IShader* shader, uint64_t index) override;
        vyr::g3d::ITexture* CreateTexture(core::Vector2<unsigned> size, vyr::g3d::TextureFormat format,
                                          vyr::g3d::ColourSpace colourSpace, vyr::g3d::TextureFlags flags,
                                          uint32_t samples, uint32_t mipLevels,
                                          vyr::graphics::IImage* const* images) override
        {
            return m_device.CreateTexture(size, format, colourSpace, flags, samples, mipLevels, images);
        }
        vyr::g3d::ITexture* CreateTexture(core::Vector2<unsigned> size, vyr::g3d::TextureFormat format,
                                          vyr::g3d::ColourSpace colourSpace, vyr::g3d::TextureFlags flags,
                                          uint32_t samples, uint32_t mipLevels, const void* const* levelData,
                                          const uint64_t* levelPitches) override;
        vyr::g3d::ITexture* CreateCubeTexture(core::Vector2<unsigned> size, vyr::g3d::TextureFormat format,
                                              vyr::g3d::ColourSpace colourSpace, vyr::g3d::TextureFlags flags,
                                              uint32_t samples, uint8_t mipLevels,
                                              const void* const* const* faceLevelData,
                                              const uint64_t* const* faceLevelPitches) override
        {
            return m_device.CreateCubeTexture(size, format, colourSpace, flags, samples, mipLevels, faceLevelData,
                                              faceLevelPitches);
        }
        vyr::g3d::ITexture* CreateCubeTextureFromFaces(core::Vector2<unsigned> size, vyr::g3d::TextureFormat format,
                                                       vyr::g3d::ColourSpace colourSpace,
                                                       vyr::g3d::TextureFlags flags, uint32_t samples,
                                                       const void* const* faceData,
                                                       const uint64_t* facePitches) override
        {
            return m_device.CreateCubeTextureFromFaces(size, format, colourSpace, flags, samples, faceData,
                                                       facePitches);
        }
        vyr::g3d::ITexture* CreateTextureArray(core::Vector2<unsigned> size, vyr::g3d::TextureFormat format,
                                               vyr::g3d::ColourSpace colourSpace, vyr::g3d::TextureFlags flags,
                                               uint32_t samples, uint64_t sliceCount, uint8_t mipLevels,
                                               vyr::graphics::IImage* const* const* images) override
        {
            return m_device.CreateTextureArray(size, format, colourSpace, flags, samples, sliceCount, mipLevels,
                                               images);
        }
        void ReadTexture(vyr::g3d::ITexture* texture, vyr::g3d::ReadTextureCallback callback) override
        {
            m_device.ReadTexture(texture, static_cast<vyr::g3d::ReadTextureCallback&&>(callback));
        }
        vyr::g3d::ISampler* CreateSampler(const vyr::g3d::SamplerDescription* description) override;
        void Render(core::Function<void(vyr::g3d::IRenderContext*)> function) override
        {
            m_device.Render(static_cast<decltype(function)&&>(function));
        }

    private:
        vyr::g3d::IGraphics3D& m_device;
        std::mutex m_mutex;
        std::vector<TextureCall> m_textures;
        std::vector<vyr::g3d::PipelineDescription> m_pipelines;
        std::vector<vyr::g3d::SamplerDescription> m_samplers;
        std::vector<uint64_t> m_constantBuffers;
    };

    // A host folder that counts how often each file is opened and, while
    // held, keeps every OpenFile waiting (on the worker that asked) until
    // released.
    class CountingFileSystem final : public vyr::foundation::FileSystem
    {
    public:
        explicit CountingFileSystem(core::PathName root);
        ~CountingFileSystem() override;

        bool Exists(const core::PathName& path) override;
        bool IsFile(const core::PathName& path) override;
        bool IsDirectory(const core::PathName& path) override;
        core::Ptr<vyr::foundation::IDirectoryIterator> OpenDirectory(const core::PathName& path) override;
        core::Ptr<core::Stream> OpenFile(const core::PathName& path, uint32_t mode) override;
        core::String Describe() override;

        // Opens of the path inside this file system (its text with '/').
        int Opens(const std::string& path);
        int TotalOpens();
        void Hold();
        void Release();
        // Waits until an OpenFile is held up (false after ten seconds).
        bool WaitUntilHeld();

    private:
        core::Ptr<vyr::foundation::FileSystem> m_inner;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::map<std::string, int> m_opens;
        bool m_held = false;
        int m_waiting = 0;
    };

    // An asset manager over the test data (the mounts above).
    class AssetTest : public core::test::TemporaryFolderTest
    {
    protected:
        AssetTest() : TemporaryFolderTest("ast") {}

        void SetUp() override;
        void TearDown() override;

        // A new manager (and with it an empty table) over the same mounts.
        void NewManager();

        // Starts a load and waits for it from the test's thread; the asset,
        // or null when the load failed.
        vyr::engine::IAsset* Load(const char* path, core::Optional<vyr::engine::AssetFormat> format = {},
                                  core::Optional<vyr::engine::AssetType> type = {});
        template <typename T>
        T* LoadObject(const char* path, core::Optional<vyr::engine::AssetFormat> format = {},
                      core::Optional<vyr::engine::AssetType> type = {})
        {
            vyr::engine::IAsset* asset = Load(path, format, type);
            return asset != nullptr ? static_cast<T*>(asset->Get()) : nullptr;
        }

        // Writes a file under the test's folder ("/Temp/<relative>").
        void WriteFile(const char* relative, const std::string& bytes);
        void CopyInto(const core::PathName& from, const char* relative);

        // Runs the body inside a task of the manager's scheduler and waits for it.
        void RunInTask(std::function<void(core::AsyncYielder&)> body);

        // The lines logged so far that start with the prefix (as "level text").
        std::vector<std::string> LinesStartingWith(const std::string& prefix);

        core::Ptr<vyr::engine::AssetManager> manager;
        core::Ptr<RecordingGraphics> device;
        vyr::foundation::VirtualFileSystem fileSystem;
        CountingFileSystem* counting = nullptr;
        // Last, so that it stops first: a test that failed half-way leaves no
        // task running into the objects above.
        core::Ptr<core::AsyncScheduler> scheduler;
    };
}
