/*
 * Loads the file for each pair of name and type at most once, in a task on the scheduler, and
 * keeps the result in a table until the manager is destroyed. LoadAsset picks the loader where it
 * can and queues RunLoad, which claims the key under m_lock, opens the file and runs the loader
 * without the lock, then stores the asset under the lock again. Tasks that find the key claimed
 * wait for the claiming task. An entry without an asset is either still loading or has failed, and
 * it stays in the table, which is what prevents a second attempt.
 */
#include "vyr/engine/AssetManager.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Stream.h"
#include "vyr/engine/AssetLoaders.h"
#include "vyr/engine/UIThemeLoader.h"
#include "vyr/foundation/FileSystem.h"

using namespace core::literals;

namespace vyr::engine
{
    // Turns a tag into readable text for messages, lowest byte first. The highest non-zero byte
    // decides the length: 0x00474E50 is at least 1 << 16 but below 1 << 24, so three characters
    // are taken, 0x50, 0x4E and 0x47, giving "PNG". Zero gives an empty text.
    core::String TagText(uint32_t tag)
    {
        uint32_t count = 0;
        if (tag >= (1u << 24))
            count = 4;
        else if (tag >= (1u << 16))
            count = 3;
        else if (tag >= (1u << 8))
            count = 2;
        else if (tag != 0)
            count = 1;
        char characters[4];
        for (uint32_t i = 0; i < count; ++i)
            characters[i] = char(uint8_t(tag >> (8 * i)));
        return core::String(characters, count);
    }

    IAsset::~IAsset() = default;

    // Lists other as something this asset uses and raises its count. Adding the same asset twice
    // counts and lists it twice, so ReleaseDependencies still gives back exactly what was taken.
    // The list holds bare pointers and owns nothing.
    void IAsset::AddDependency(IAsset* other)
    {
        if (other == nullptr)
            core::ThrowInvalidArgument();
        __atomic_add_fetch(&other->m_refCount, 1, __ATOMIC_ACQ_REL);
        try
        {
            m_dependencies.PushBack(other);
        }
        catch (...)
        {
            // Not listed, so it must not stay counted either.
            __atomic_sub_fetch(&other->m_refCount, 1, __ATOMIC_ACQ_REL);
            throw;
        }
    }

    void IAsset::ReleaseDependencies() noexcept
    {
        for (IAsset* dependency : m_dependencies)
            __atomic_sub_fetch(&dependency->m_refCount, 1, __ATOMIC_ACQ_REL);
        // Emptying the list makes a second call harmless: it finds no dependency left to count
        // down.
        m_dependencies.Clear();
        m_dependencies.FreeStorage();
    }

    AssetManager::AssetManager(vyr::foundation::VirtualFileSystem* fileSystem, vyr::g3d::IGraphics3D* device,
                               core::AsyncScheduler* scheduler)
        : m_fileSystem(fileSystem), m_device(device), m_scheduler(scheduler)
    {
        // Checked before the worker count is read from the scheduler just below.
        if (scheduler == nullptr)
            throw core::InvalidArgument("An asset manager needs a scheduler for its loads"_sv);
        CORE_LOG_PLAIN(core::FormatToString("AssetManager: Using {0} worker threads", scheduler->WorkerCount()));
        // The device may be null here; the loaders keep the pointer and raise an error only when
        // one of them needs it.
        RegisterLoader(AssetFormat::PNG, core::MakePtr<PNGLoader>(device));
        RegisterLoader(AssetFormat::VRTX, core::MakePtr<VertexShaderAssetProvider>(device));
        RegisterLoader(AssetFormat::PIXL, core::MakePtr<PixelShaderAssetProvider>(device));
        RegisterLoader(AssetFormat::SHDR, core::MakePtr<ShaderAssetProvider>(device));
        RegisterLoader(AssetFormat::SINC, core::MakePtr<ShaderIncludeLoader>());
        RegisterLoader(AssetFormat::TTF, core::MakePtr<TTFAssetProvider>());
        RegisterLoader(AssetFormat::THMV, core::MakePtr<UIThemeLoader>());
    }

    AssetManager::~AssetManager()
    {
        // Every count goes back before any asset is deleted, so no asset is
        // ever deleted while another still counts on it.
        {
            core::SpinWriteGuard guard(m_lock);
            for (auto& node : m_assets)
            {
                // Entries whose load failed are still in the table and hold no asset.
                if (node.value.asset)
                    node.value.asset->ReleaseDependencies();
            }
        }
        m_assets.Clear();
        m_loaders.Clear();
    }

    // Adds a loader behind those already registered for the format; the order matters because
    // FindLoader returns the first one when no type is asked for. Only the constructor calls this,
    // before any load can start, which is why m_loaders is read without a lock.
    void AssetManager::RegisterLoader(AssetFormat format, core::Ptr<IAssetLoader> loader)
    {
        core::Array<core::Ptr<IAssetLoader>>* loaders = m_loaders.Find(format);
        if (loaders == nullptr)
            loaders = &m_loaders.Insert(format, core::Array<core::Ptr<IAssetLoader>>())->value;
        loaders->PushBack(static_cast<core::Ptr<IAssetLoader>&&>(loader));
    }

    core::Optional<AssetFormat> AssetManager::GuessAssetFormat(const core::PathName& path)
    {
        // Upper case on both sides makes the comparison ignore case, so new entries in the table
        // below must be written in upper case.
        const core::String fileName = core::ToUpperAscii(path.FileName().View());
        const core::StringView name = fileName.View();
        constexpr core::StringView ThemeSuffix = ".UITHEME.VDF"_sv;
        // The suffix has 12 characters, so a length above 11 keeps the start of the compared part
        // inside the name. This test comes before the extension look-up, which would see only
        // "VDF" and find no format.
        if (name.Length() > 11 &&
            core::StringView(name.End() - ThemeSuffix.Length(), name.End()).Equals(ThemeSuffix))
            return AssetFormat::THMV;

        // The last dot counts, so "wall.old.png" is a PNG. A name without a dot gives no format,
        // and neither does one that ends in a dot, as the empty extension matches no entry.
        const core::Optional<uint64_t> dot = name.FindLast('.');
        if (!dot.HasValue())
            return {};
        const core::StringView extension(name.Begin() + *dot + 1, name.End());
        struct Known
        {
            core::StringView extension;
            AssetFormat format;
        };
        // Shader programs are ".qsh" files; ".ssh" is taken as well, the
        // older name of the same program files.
        static constexpr Known known[] = {
            {"PNG"_sv, AssetFormat::PNG},   {"QSH"_sv, AssetFormat::SHDR},  {"SSH"_sv, AssetFormat::SHDR},
            {"HLSL"_sv, AssetFormat::SINC}, {"HLSLI"_sv, AssetFormat::SINC}, {"TTF"_sv, AssetFormat::TTF},
            {"VS"_sv, AssetFormat::VRTX},   {"PS"_sv, AssetFormat::PIXL},
        };
        for (const Known& entry : known)
        {
            if (extension.Equals(entry.extension))
                return entry.format;
        }
        return {};
    }

    // Never returns null: a missing loader always ends in an exception, so callers use the result
    // unchecked. The pointer stays owned by m_loaders.
    IAssetLoader* AssetManager::FindLoader(AssetFormat format, core::Optional<AssetType> type) const
    {
        const core::Array<core::Ptr<IAssetLoader>>* loaders = m_loaders.Find(format);
        if (loaders == nullptr || loaders->IsEmpty())
            throw core::Exception(core::FormatToString("No asset provider exists for format {0}", TagText(format)).View());
        if (!type.HasValue())
            return (*loaders)[0].Get();
        // Loaders of one format may produce different types; the first whose type matches wins.
        for (const core::Ptr<IAssetLoader>& loader : *loaders)
        {
            if (loader->Type() == *type)
                return loader.Get();
        }
        throw core::Exception(core::FormatToString("No asset provider exists for format {0}, type {1}",
                                                   TagText(format), TagText(*type))
                                  .View());
    }

    namespace
    {
        [[noreturn]] void CannotGuess(const core::PathName& path)
        {
            CORE_LOG_ERROR(core::FormatToString("AssetManager: Can't guess format of asset '{0}' based on the filename",
                                                path.ToString()));
            throw core::Exception();
        }
    }

    core::detail::AsyncTaskHandle<void> AssetManager::LoadAsset(const core::PathName& path, const core::PathName& name,
                                                                core::Optional<AssetFormat> format,
                                                                core::Optional<AssetType> type, IAsset** out)
    {
        IAssetLoader* loader = nullptr;
        // With a type given, loader stays null and format may stay empty; RunLoad then settles
        // both inside the task, and its errors show up there instead of at the caller.
        if (!type.HasValue())
        {
            if (!format.HasValue())
            {
                format = GuessAssetFormat(path);
                if (!format.HasValue())
                    CannotGuess(path);
            }
            loader = FindLoader(*format);
            type = loader->Type();
        }
        // Must happen before the task is queued: a worker could finish the load before this
        // function returns, and a later reset would wipe out its result. Errors raised above leave
        // the caller's pointer untouched.
        if (out != nullptr)
            *out = nullptr;
        // Path and name are captured by value because the caller's references may be gone when the
        // task runs. Only out still points at the caller's memory.
        return m_scheduler->EnqueueTask(
            [this, path, name, format, type = *type, loader, out](core::AsyncYielder& yielder) {
                RunLoad(yielder, path, name, format, type, loader, out);
            },
            LoadStackSize);
    }

    // The body of a load task. It either returns an asset that is already there, waits for the
    // task that claimed the key, or claims the key and does the load itself. An exception after
    // the claim leaves the entry with its task and no asset, which later requests see as a failed
    // load.
    void AssetManager::RunLoad(core::AsyncYielder& yielder, const core::PathName& path, const core::PathName& name,
                               core::Optional<AssetFormat> format, AssetType type, IAssetLoader* loader, IAsset** out)
    {
        const core::String nameText = name.ToString();
        // Only a view into nameText, which therefore has to live as long as the key is used.
        const AssetKeyView key{nameText.View(), type};

        // The first task for a key claims it; later ones wait for that task.
        core::RCPtr<core::AsyncScheduler::BaseTask> loading;
        {
            // A write lock even for the look-up, because a miss inserts under the same hold. With
            // the lock dropped in between, two tasks could both miss and load the file twice.
            core::SpinWriteGuard guard(m_lock);
            if (AssetEntry* entry = m_assets.Find(key))
            {
                if (entry->asset)
                {
                    IAsset* asset = entry->asset.Get();
                    guard.Release();
                    if (out != nullptr)
                        *out = asset;
                    return;
                }
                // The counted reference keeps the task alive for the wait below, even if that task
                // finishes first and drops the reference in the entry.
                loading = entry->task;
            }
            else
            {
                m_assets.Insert(AssetKey{nameText, type},
                                AssetEntry{core::Ptr<IAsset>(), core::RCPtr<core::AsyncScheduler::BaseTask>(yielder.Task())});
            }
        }

        // Runs after the claim and for waiting tasks too, so a request whose own format cannot be
        // settled fails here without waiting.
        if (!format.HasValue())
        {
            format = GuessAssetFormat(path);
            if (!format.HasValue())
                CannotGuess(path);
        }
        if (loader == nullptr)
            loader = FindLoader(*format, type);

        if (loading)
        {
            // No lock is held while waiting; the other task needs the write lock to store its
            // asset.
            m_scheduler->Wait(yielder, *loading);
            if (out != nullptr)
            {
                core::SpinReadGuard guard(m_lock);
                // Looked up afresh, since the table was unlocked during the wait and other tasks
                // may have inserted into it. The asset is null if the load failed.
                const AssetEntry* entry = m_assets.Find(key);
                *out = entry != nullptr ? entry->asset.Get() : nullptr;
            }
            return;
        }

        CORE_LOG_PLAIN(core::FormatToString("AssetManager: Loading asset '{0}'", nameText));
        const uint64_t start = core::Clock::Now();

        core::Ptr<core::Stream> stream;
        // The virtual file system comes first, so its file wins over a host file at the same path.
        if (m_fileSystem != nullptr && m_fileSystem->IsFile(path))
            stream = m_fileSystem->OpenFile(path, 1);
        else if (core::FileSystem::IsFile(path))
            stream = core::MakePtr<core::FileStream>(path, 1);
        else
        {
            CORE_LOG_ERROR(core::FormatToString("AssetManager: Asset '{0}' not found", nameText));
            throw core::FileNotFound();
        }

        AssetLoadContext context(path, this);
        // Runs without m_lock because a loader may queue further loads and wait for them, and
        // those tasks take the lock themselves.
        core::Ptr<IAsset> asset = loader->Load(yielder, stream.Get(), &context);
        if (!asset)
            throw core::Exception(
                core::FormatToString("The loader of format {0} gave no asset", TagText(*format)).View());

        const uint64_t end = core::Clock::Now();
        const uint64_t frequency = core::Clock::Frequency != 0 ? core::Clock::Frequency : 1;
        // Multiplying first keeps the precision: 25000 ticks at a frequency of 10000000 give 2 ms,
        // while dividing first would give 0. The fallback of 1 above avoids a division by zero.
        const uint64_t milliseconds = (end - start) * 1000 / frequency;
        CORE_LOG_PLAIN(
            core::FormatToString("AssetManager: Finished loading asset '{0}', took {1}ms", nameText, milliseconds));

        // Taken now because the move below empties asset.
        IAsset* stored = asset.Get();
        {
            core::SpinWriteGuard guard(m_lock);
            AssetEntry* entry = m_assets.Find(key);
            if (entry == nullptr)
                throw core::ElementDoesNotExist();
            // The asset goes in and the task goes out under one hold of the lock, so a look-up
            // never sees an entry with neither.
            entry->asset = static_cast<core::Ptr<IAsset>&&>(asset);
            entry->task.Release();
        }
        // Only once the table owns it, so out never points at an asset that
        // a failure here would have deleted.
        if (out != nullptr)
            *out = stored;
    }

    IAsset* AssetManager::FindAsset(const core::PathName& name, AssetType type)
    {
        const core::String nameText = name.ToString();
        core::SpinReadGuard guard(m_lock);
        const AssetEntry* entry = m_assets.Find(AssetKeyView{nameText.View(), type});
        // Null both for an unknown key and for an entry whose asset is not there. The pointer
        // stays good after the guard ends, because entries are not removed before the manager is
        // destroyed.
        return entry != nullptr ? entry->asset.Get() : nullptr;
    }

    void* AssetManager::GetAsset(const core::PathName& name, AssetType type)
    {
        IAsset* asset = FindAsset(name, type);
        return asset != nullptr ? asset->Get() : nullptr;
    }

    void AssetLoadBatch::Load(const core::PathName& path, AssetFormat format)
    {
        // LoadAsset throws when the format has no loader; nothing is added to the batch then.
        m_tasks.PushBack(m_manager->LoadAsset(path, path, format));
    }

    bool AssetLoadBatch::Poll()
    {
        // Moves the unfinished tasks to the front in their old order and cuts off the rest. With
        // tasks done, running, done, running, the second moves to place 0 and the fourth to place
        // 1, and the array shrinks to 2. An empty batch gives true.
        uint64_t kept = 0;
        for (uint64_t i = 0; i < m_tasks.Count(); ++i)
        {
            if (!m_tasks[i].IsFinished())
            {
                // Skips moving a task onto itself while nothing before it has been dropped.
                if (kept != i)
                    m_tasks[kept] = static_cast<core::detail::AsyncTaskHandle<void>&&>(m_tasks[i]);
                ++kept;
            }
        }
        m_tasks.Resize(kept);
        return kept == 0;
    }

    void AssetLoadBatch::Wait()
    {
        // Sleeping on each task's event rather than spinning: the loads may
        // take a while (shader compiles) and need the processor themselves.
        for (const core::detail::AsyncTaskHandle<void>& task : m_tasks)
            task.Wait();
        // Leaves the batch empty and ready for new loads.
        m_tasks.Clear();
    }

    core::PathName ResolveDependencyPath(const core::PathName& naming, const core::PathName& named)
    {
        if (named.GetKind() != core::PathName::Relative)
            return named;
        // An include "common.hlsli" named by "/Shaders/Lit.ps" becomes "/Shaders/common.hlsli".
        return naming.Parent().Join(named);
    }
}
