/*
 * Builds the font cache that a host's pages start from. The constructor mounts the given folder,
 * starts the loads of the engine's fonts, waits for them, checks the first and then makes the
 * cache from the asset manager and the system typefaces. The destructor takes these apart in the
 * opposite order.
 */
#include "veskarind/wpt/WptFonts.h"
#include "veskarind/wpt/WptText.h"

#include "browser/graphics/FontCache.h"
#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "veskarind/SystemFonts.h"
#include "vyr/engine/AssetManager.h"
#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/NativeFileSystem.h"
#include "vyr/graphics/Typeface.h"

namespace veskarind::wpt
{
    // The asset manager owns the loaded faces; it reads them through a file system that mounts the
    // folder where the application's configuration mounts it, so that the faces have the names the
    // font cache's families are found by.
    struct EngineFonts::Loaded
    {
        // The manager is given the addresses of the scheduler and the file system, so it is
        // declared after them and destroyed before them.
        core::AsyncScheduler scheduler{1};
        vyr::foundation::VirtualFileSystem files;
        core::Ptr<vyr::engine::AssetManager> assets;
    };

    EngineFonts::EngineFonts(const std::string& folder) : m_loaded(std::make_unique<Loaded>())
    {
        const core::PathName root(CoreView(folder));
        m_loaded->files.Mount(core::StringView("/EngineAssets"), core::MakePtr<vyr::foundation::NativeFileSystem>(root));
        m_loaded->assets = core::MakePtr<vyr::engine::AssetManager>(&m_loaded->files, nullptr, &m_loaded->scheduler);
        core::Array<core::detail::AsyncTaskHandle<void>> loads;
        for (const char* font : EngineFontAssets)
            loads.PushBack(m_loaded->assets->LoadAsset(core::PathName(font), vyr::engine::AssetFormat::TTF));
        // Every load was started before the first wait; all must end before the lookup and the
        // cache below use the faces.
        for (core::detail::AsyncTaskHandle<void>& load : loads)
            load.Wait();
        // Only entry 0 is required, so the default face must stay first in EngineFontAssets. A
        // throw here skips the destructor, but the members still release what was loaded.
        if (m_loaded->assets->Find<vyr::graphics::Typeface>(core::PathName(EngineFontAssets[0]),
                                                            vyr::engine::AssetType::FACE) == nullptr)
            throw core::Exception(core::FormatToString(
                "The engine's default font could not be loaded from the engine assets folder {0}: build the "
                "engine assets, or name their folder with --engine-assets",
                root.ToNativeString()));
        m_cache = MakeBaseFontCache(*m_loaded->assets, m_systemTypefaces);
    }

    EngineFonts::~EngineFonts()
    {
        // The cache refers to the faces: it goes first.
        m_cache.Reset();
        m_systemTypefaces.Clear();
        m_loaded.reset();
    }

    std::string EngineFonts::DefaultFolder()
    {
        // From build/veskarind/wpt the two Parent calls lead to build, giving build/EngineAssets.
        // Whether the folder exists is not checked here.
        const core::PathName folder =
            vyr::foundation::ApplicationFolder().Parent().Parent().Join(core::PathName("EngineAssets"));
        const core::String text = folder.ToNativeString();
        return std::string(text.Data(), text.Length());
    }
}
