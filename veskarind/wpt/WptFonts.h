#pragma once

// veskarind::wpt::EngineFonts: the fonts a test host's pages measure and draw with, made as the
// application makes its tabs' fonts: the engine's font files loaded from an engine assets folder
// (the build's EngineAssets) under their asset names, then the application's base font cache of
// them and of the Windows font folder (veskarind::MakeBaseFontCache). One is made per host
// process; each page load copies the cache, as a tab's load does, and adds the page's web fonts to
// its copy.
//
// Failures: the constructor raises core::Exception with a sentence naming the folder when the
// default family's regular face does not load (the pages would be measured by no real font);
// the other faces are left out silently, as the application leaves them.

#include "core/Array.h"
#include "core/Pointer.h"

#include <memory>
#include <string>

namespace vyr::graphics
{
    class GDITypeface;
}

namespace browser::graphics
{
    class FontCache;
}

namespace veskarind::wpt
{
    class EngineFonts
    {
    public:
        // folder: the engine assets folder, as a Windows path.
        explicit EngineFonts(const std::string& folder);
        ~EngineFonts();
        EngineFonts(const EngineFonts&) = delete;
        EngineFonts& operator=(const EngineFonts&) = delete;

        // The base cache; it belongs to the thread that loads pages.
        browser::graphics::FontCache& Cache() noexcept { return *m_cache; }

        // The engine assets folder beside a built host program: the build's EngineAssets, two
        // folders above the program's own (build/veskarind/wpt).
        static std::string DefaultFolder();

    private:
        struct Loaded;
        std::unique_ptr<Loaded> m_loaded;
        core::Array<core::Ptr<vyr::graphics::GDITypeface>> m_systemTypefaces;
        core::Ptr<browser::graphics::FontCache> m_cache;
    };
}
