/*
 * Sets up the surroundings of an asset test and keeps a record of what the loads do there. SetUp
 * mounts the folders, wraps the shared device, starts two workers and builds a manager on top;
 * Load and RunInTask then start work on those workers and wait for it, and a test looks at the
 * log, the recorded creations and the counted opens. Loads run on worker threads while the test's
 * thread reads, so each recorder keeps its data behind its own mutex and passes calls on outside
 * it.
 */
#include "EngineTestSupport.h"

#include "core/Windows.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "vyr/foundation/NativeFileSystem.h"
#include "vyr/g3d/d3d11/Graphics3D.h"

#include <chrono>
#include <cstdio>

namespace engine_test
{
    vyr::g3d::IGraphics3D& Device()
    {
        // Never destroyed: it lives as long as the test program.
        static vyr::g3d::IGraphics3D* device = [] {
            vyr::g3d::Graphics3DDescription description;
            description.name = core::String("Veskarind asset tests");
            return static_cast<vyr::g3d::IGraphics3D*>(new vyr::g3d::d3d11::Graphics3D(description));
        }();
        return *device;
    }

    // Hands out a copy made under the lock, so a test can walk through it while workers are still
    // adding. The three methods below do the same.
    std::vector<RecordingGraphics::TextureCall> RecordingGraphics::Textures()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_textures;
    }

    std::vector<vyr::g3d::PipelineDescription> RecordingGraphics::Pipelines()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_pipelines;
    }

    std::vector<vyr::g3d::SamplerDescription> RecordingGraphics::Samplers()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_samplers;
    }

    std::vector<uint64_t> RecordingGraphics::ConstantBufferIndices()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_constantBuffers;
    }

    vyr::g3d::IPipelineState* RecordingGraphics::CreatePipelineState(const vyr::g3d::PipelineDescription* description,
                                                                     vyr::g3d::IShader* shader, uint64_t inputCount,
                                                                     const vyr::g3d::VertexInput* inputs)
    {
        {
            // Noted before the device is asked, so a creation that fails is on record too. The
            // lock ends with this block and isn't held during the creation.
            std::lock_guard<std::mutex> hold(m_mutex);
            m_pipelines.push_back(*description);
        }
        return m_device.CreatePipelineState(description, shader, inputCount, inputs);
    }

    vyr::g3d::IConstantBuffer* RecordingGraphics::CreateConstantBuffer(vyr::g3d::IShader* shader, uint64_t index)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_constantBuffers.push_back(index);
        }
        return m_device.CreateConstantBuffer(shader, index);
    }

    vyr::g3d::ITexture* RecordingGraphics::CreateTexture(core::Vector2<unsigned> size, vyr::g3d::TextureFormat format,
                                                         vyr::g3d::ColourSpace colourSpace,
                                                         vyr::g3d::TextureFlags flags, uint32_t samples,
                                                         uint32_t mipLevels, const void* const* levelData,
                                                         const uint64_t* levelPitches)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // Only the pitch of the first level is kept, and 0 stands for a call without pitches.
            m_textures.push_back(TextureCall{size, format, colourSpace, flags, samples, mipLevels,
                                             levelPitches != nullptr ? levelPitches[0] : 0});
        }
        return m_device.CreateTexture(size, format, colourSpace, flags, samples, mipLevels, levelData, levelPitches);
    }

    vyr::g3d::ISampler* RecordingGraphics::CreateSampler(const vyr::g3d::SamplerDescription* description)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_samplers.push_back(*description);
        }
        return m_device.CreateSampler(description);
    }

    CountingFileSystem::CountingFileSystem(core::PathName root)
        : m_inner(core::MakePtr<vyr::foundation::NativeFileSystem>(static_cast<core::PathName&&>(root)))
    {
    }

    CountingFileSystem::~CountingFileSystem() = default;

    // Questions about a path are passed on uncounted, so Opens tells how often a file was opened,
    // not how often it was looked for.
    bool CountingFileSystem::Exists(const core::PathName& path) { return m_inner->Exists(path); }
    bool CountingFileSystem::IsFile(const core::PathName& path) { return m_inner->IsFile(path); }
    bool CountingFileSystem::IsDirectory(const core::PathName& path) { return m_inner->IsDirectory(path); }

    core::Ptr<vyr::foundation::IDirectoryIterator> CountingFileSystem::OpenDirectory(const core::PathName& path)
    {
        return m_inner->OpenDirectory(path);
    }

    core::Ptr<core::Stream> CountingFileSystem::OpenFile(const core::PathName& path, uint32_t mode)
    {
        {
            std::unique_lock<std::mutex> hold(m_mutex);
            // Counted before the inner open, so an attempt that fails counts as well.
            ++m_opens[Std(path.ToString().View())];
            // When nothing is held, the wait below returns without giving up the mutex, so this
            // rise and the fall after it happen under one lock and WaitUntilHeld never sees them.
            ++m_waiting;
            m_changed.notify_all();
            // Gives up the mutex while it sleeps, or Release could never get in. The condition is
            // tested again after each wake-up, because arriving opens notify the same variable.
            m_changed.wait(hold, [this] { return !m_held; });
            --m_waiting;
        }
        return m_inner->OpenFile(path, mode);
    }

    core::String CountingFileSystem::Describe() { return core::String("Counting file system"); }

    int CountingFileSystem::Opens(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto found = m_opens.find(path);
        return found != m_opens.end() ? found->second : 0;
    }

    int CountingFileSystem::TotalOpens()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        int total = 0;
        for (const auto& entry : m_opens)
            total += entry.second;
        return total;
    }

    void CountingFileSystem::Hold()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Stops only opens that come later; one already past its wait goes on.
        m_held = true;
    }

    void CountingFileSystem::Release()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

    bool CountingFileSystem::WaitUntilHeld()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_waiting > 0; });
    }

    void AssetTest::SetUp()
    {
        TemporaryFolderTest::SetUp();
        // Taken from the working directory, so the tests have to be started in the folder that
        // holds data/engine.
        const core::PathName data = core::FileSystem::CurrentDirectory().Join(core::PathName("data/engine"));
        auto mount = [this](const char* name, const core::PathName& folder) {
            fileSystem.Mount(core::StringView(name), core::MakePtr<vyr::foundation::NativeFileSystem>(folder));
        };
        mount("/Data", data);
        mount("/Shaders", data.Join(core::PathName("Shaders")));
        mount("/EngineAssets", data.Join(core::PathName("EngineAssets")));
        mount("/UISource", core::FileSystem::CurrentDirectory().Join(core::PathName("../assets/Shaders")));
        mount("/Fonts", core::PathName(HostFonts));
        mount("/Temp", root);
        auto countingFileSystem = core::MakePtr<CountingFileSystem>(data);
        // Fetched before ownership moves into the mounts on the next line. This plain pointer owns
        // nothing and is good only as long as fileSystem keeps the object.
        counting = countingFileSystem.Get();
        fileSystem.Mount(core::StringView("/Count"), static_cast<core::Ptr<CountingFileSystem>&&>(countingFileSystem));

        // A new recorder for each test, so its lists start empty although the device is shared.
        device = core::MakePtr<RecordingGraphics>(Device());
        scheduler = core::MakePtr<core::AsyncScheduler>(2);
        NewManager();
    }

    void AssetTest::TearDown()
    {
        // Stop the loads before the manager and its objects go.
        scheduler.Reset();
        manager.Reset();
        TemporaryFolderTest::TearDown();
    }

    void AssetTest::NewManager()
    {
        // Lets the old manager go before the new one is built; a plain assignment would have both
        // alive for a moment. Mounts, counts, device and scheduler stay as they are.
        manager.Reset();
        manager = core::MakePtr<vyr::engine::AssetManager>(&fileSystem, device.Get(), scheduler.Get());
    }

    vyr::engine::IAsset* AssetTest::Load(const char* path, core::Optional<vyr::engine::AssetFormat> format,
                                         core::Optional<vyr::engine::AssetType> type)
    {
        vyr::engine::IAsset* asset = nullptr;
        auto task = manager->LoadAsset(core::PathName(path), format, type, &asset);
        // The task writes to the local variable above, so this function must not return before it
        // is done.
        task.Wait();
        return asset;
    }

    void AssetTest::WriteFile(const char* relative, const std::string& bytes)
    {
        const core::PathName path = At(relative);
        if (!core::FileSystem::IsDirectory(path.Parent()))
            core::FileSystem::CreateDirectory(path.Parent());
        core::FileStream file(path, 2 | 16);
        file.WriteAll(bytes.data(), bytes.size());
    }

    void AssetTest::CopyInto(const core::PathName& from, const char* relative)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(from);
        WriteFile(relative, std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()));
    }

    void AssetTest::RunInTask(std::function<void(core::AsyncYielder&)> body)
    {
        // The body is captured by reference, which works only because the Wait below keeps this
        // call open until the task ends. The task gets the stack size the manager names for its
        // loads.
        auto task = scheduler->EnqueueTask([&body](core::AsyncYielder& yielder) { body(yielder); },
                                           vyr::engine::AssetManager::LoadStackSize);
        task.Wait();
    }

    std::vector<std::string> AssetTest::LinesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& line : log.Lines())
        {
            // compare cuts the line to the length of the prefix, so a shorter line simply doesn't
            // match.
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        }
        return found;
    }
}
