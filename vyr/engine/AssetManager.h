#pragma once

// vyr::engine::AssetManager: loads the framework's assets (textures, shaders,
// shader programs, include texts, typefaces, the user-interface theme) from
// the virtual file system, each as a task of its own on the manager's
// scheduler, so that a loader can wait for the assets it needs without
// holding a worker thread.
//
//   vyr::engine::AssetManager assets(fileSystem, device, &scheduler);
//   auto theme = assets.LoadAsset("/EngineAssets/UI/Default.uitheme.vdf");
//   theme.Wait();                       // from outside the scheduler
//   auto* record = assets.Find<vyr::ui::Theme>("/EngineAssets/UI/Default.uitheme.vdf",
//                                              vyr::engine::AssetType::THEM);
//
// Every asset stays in the manager's table under its name and type until the
// manager is destroyed. A second request for the same name and type gets the
// asset of the first load, or waits for that load while it runs. A load that
// failed is never tried again: later requests for it get no asset and read
// nothing. The manager must outlive every load task it started (wait for
// them before destroying it).

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/engine/Asset.h"

#include <cstdint>

namespace vyr::foundation
{
    class VirtualFileSystem;
}

namespace vyr::g3d
{
    class IGraphics3D;
}

namespace vyr::engine
{
    // The key of the asset table: the name's text and the type.
    struct AssetKeyView
    {
        core::StringView name;
        AssetType type;
    };

    struct AssetKey
    {
        core::String name;
        AssetType type;

        operator AssetKeyView() const noexcept { return AssetKeyView{name.View(), type}; }
    };
}

namespace core
{
    // The name's string hash XOR the type's integer hash.
    template <>
    struct HashKey<vyr::engine::AssetKey>
    {
        using Lookup = vyr::engine::AssetKeyView;
        static uint32_t Hash(Lookup key) noexcept { return HashString(key.name) ^ HashUInt32(uint32_t(key.type)); }
        static bool Equal(const vyr::engine::AssetKey& stored, Lookup key) noexcept
        {
            return stored.type == key.type && stored.name.View().Equals(key.name);
        }
    };
}

namespace vyr::engine
{
    class AssetManager
    {
    public:
        // The coroutine stack of every load task.
        static constexpr uint64_t LoadStackSize = 1048576;

        // Keeps the three (none is owned) and registers the seven loaders.
        // The file system may be null (only host paths are read then); the
        // device is needed by the texture and shader loaders; the scheduler
        // is required (core::InvalidArgument).
        AssetManager(vyr::foundation::VirtualFileSystem* fileSystem, vyr::g3d::IGraphics3D* device,
                     core::AsyncScheduler* scheduler);
        ~AssetManager();

        AssetManager(const AssetManager&) = delete;
        AssetManager& operator=(const AssetManager&) = delete;

        // Starts loading the file at path and returns the load's task at
        // once; name is the table key and the text of the log lines. Without
        // a type the loader is chosen here (the format guessed from the path
        // when none is given); an unguessable name or a format without a
        // loader raise here and queue nothing. With a type, a missing format
        // is guessed inside the task. When out is given it is set to null now
        // and to the asset when the load has finished (null if it failed);
        // it must stay valid until the task is done.
        core::detail::AsyncTaskHandle<void> LoadAsset(const core::PathName& path, const core::PathName& name,
                                                      core::Optional<AssetFormat> format = {},
                                                      core::Optional<AssetType> type = {}, IAsset** out = nullptr);
        // The same with the path as the name.
        core::detail::AsyncTaskHandle<void> LoadAsset(const core::PathName& path,
                                                      core::Optional<AssetFormat> format = {},
                                                      core::Optional<AssetType> type = {}, IAsset** out = nullptr)
        {
            return LoadAsset(path, path, static_cast<core::Optional<AssetFormat>&&>(format),
                             static_cast<core::Optional<AssetType>&&>(type), out);
        }

        // The object of the loaded asset, or null when there is none (not
        // loaded, still loading, or failed). It stays owned by the manager.
        void* GetAsset(const core::PathName& name, AssetType type);
        // The asset itself, or null as above.
        IAsset* FindAsset(const core::PathName& name, AssetType type);
        // GetAsset cast to the object type of the tag: ITexture for TXTR,
        // IVertexShader, IPixelShader, IShader, core::String for SINC,
        // vyr::graphics::Typeface for FACE and vyr::ui::Theme for THEM.
        template <typename T>
        T* Find(const core::PathName& name, AssetType type)
        {
            return static_cast<T*>(GetAsset(name, type));
        }

        // The format the file name says (case does not matter): names ending
        // in ".uitheme.vdf" give THMV; otherwise the extension: png PNG, qsh
        // and ssh SHDR, hlsl and hlsli SINC, ttf TTF, vs VRTX, ps PIXL.
        // Anything else gives none.
        static core::Optional<AssetFormat> GuessAssetFormat(const core::PathName& path);

        // The first loader of the format (of the type, when one is asked
        // for). core::Exception "No asset provider exists for format {0}" or
        // "No asset provider exists for format {0}, type {1}" when there is none.
        IAssetLoader* FindLoader(AssetFormat format, core::Optional<AssetType> type = {}) const;

        vyr::foundation::VirtualFileSystem* GetFileSystem() const noexcept { return m_fileSystem; }
        vyr::g3d::IGraphics3D* GetDevice() const noexcept { return m_device; }
        core::AsyncScheduler* GetScheduler() const noexcept { return m_scheduler; }

    private:
        struct AssetEntry
        {
            // Null until the load has finished (for good when it failed).
            core::Ptr<IAsset> asset;
            // The task loading the asset; dropped once the asset is stored.
            core::RCPtr<core::AsyncScheduler::BaseTask> task;
        };

        void RegisterLoader(AssetFormat format, core::Ptr<IAssetLoader> loader);
        void RunLoad(core::AsyncYielder& yielder, const core::PathName& path, const core::PathName& name,
                     core::Optional<AssetFormat> format, AssetType type, IAssetLoader* loader, IAsset** out);

        vyr::foundation::VirtualFileSystem* m_fileSystem;
        vyr::g3d::IGraphics3D* m_device;
        core::HashMap<AssetFormat, core::Array<core::Ptr<IAssetLoader>>> m_loaders;
        // Guards the asset table; held only around look-ups, never while a
        // file is read or a loader runs.
        core::SpinRWLock m_lock;
        core::HashMap<AssetKey, AssetEntry> m_assets;
        core::AsyncScheduler* m_scheduler;
    };

    // The context of one load, built on the loading task's stack.
    class AssetLoadContext final : public IAssetLoadContext
    {
    public:
        AssetLoadContext(const core::PathName& path, AssetManager* manager)
            : m_path(path), m_pathText(path.ToString()), m_manager(manager)
        {
        }

        core::AsyncScheduler* GetScheduler() const override { return m_manager->GetScheduler(); }
        AssetManager* GetAssetManager() const override { return m_manager; }
        const core::PathName& GetPath() const override { return m_path; }
        core::StringView GetPathText() const override { return m_pathText.View(); }

    private:
        core::PathName m_path;
        core::String m_pathText;
        AssetManager* m_manager;
    };

    // Loads started together, each with its format and no type.
    class AssetLoadBatch
    {
    public:
        explicit AssetLoadBatch(AssetManager* manager) noexcept : m_manager(manager) {}

        // LoadAsset(path, path, format) and keeps the task.
        void Load(const core::PathName& path, AssetFormat format);
        // Forgets the loads that have finished; true when none is left.
        bool Poll();
        // From outside the scheduler: returns once every load has finished.
        void Wait();

        uint64_t Count() const noexcept { return m_tasks.Count(); }

    private:
        AssetManager* m_manager;
        core::Array<core::detail::AsyncTaskHandle<void>> m_tasks;
    };

    // The path a file names for a dependency (an include, a program's
    // shader, a theme's typeface), resolved against the file that names it:
    // a relative path is joined to that file's folder, any other is used as
    // it is.
    core::PathName ResolveDependencyPath(const core::PathName& naming, const core::PathName& named);
}
