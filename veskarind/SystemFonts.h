#pragma once

// The font families that pages can name: the default family and the
// monospace and serif families that ship with the engine's assets under
// "/EngineAssets/Fonts", and a fixed table of the Windows font folder's
// files. The families are handed, in the order the font cache must receive
// them, to a FontFamilyTarget, which the application points at its font
// cache; the typefaces of the Windows files are owned by the caller's array
// (the cache only refers to them).
//
// Anything missing (the Windows folder, its font folder, a file, an asset)
// leaves that family or face out, silently.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;
}

namespace vyr::graphics
{
    class Typeface;
    class GDITypeface;
}

namespace vyr::engine
{
    class AssetManager;
}

namespace browser::graphics
{
    class FontCache;
}

namespace veskarind
{
    // What receives the families: the font cache's two registrations.
    class FontFamilyTarget
    {
    public:
        virtual ~FontFamilyTarget() = default;
        // A family under the name with its four faces; absent faces are null.
        virtual void AddFamily(core::StringView name, vyr::graphics::Typeface* regular, vyr::graphics::Typeface* bold,
                               vyr::graphics::Typeface* italic, vyr::graphics::Typeface* boldItalic) = 0;
        // A further face of the family with its CSS weight and italic flag.
        virtual void AddFace(core::StringView name, vyr::graphics::Typeface* face, uint16_t weight, bool italic) = 0;

    protected:
        FontFamilyTarget() = default;
        FontFamilyTarget(const FontFamilyTarget&) = default;
        FontFamilyTarget& operator=(const FontFamilyTarget&) = default;
    };

    // One file of the Windows font folder.
    struct SystemFontFace
    {
        const char* file;
        uint16_t weight;
        bool italic;
    };

    // Up to three names and twelve faces; the first face is the regular one.
    // Unused entries are null names and faces with a null file.
    struct SystemFontFamily
    {
        const char* names[3];
        SystemFontFace faces[12];
    };

    // The eleven families, in the order they are registered.
    extern const SystemFontFamily SystemFontTable[11];

    // The font files of the engine's assets, by their asset names: the
    // default family's four faces first (the regular one first of all),
    // then the monospace and serif faces.
    extern const char* const EngineFontAssets[9];

    // The names under which the engine's monospace and serif faces are
    // registered, in order.
    extern const char* const MonospaceFamilyNames[7];
    extern const char* const SerifFamilyNames[6];

    // The "Fonts" folder of the Windows folder; false when the system does
    // not name its Windows folder.
    bool FindWindowsFontFolder(core::PathName* folder);

    // The typeface of a font file, or null when the path is no file or the
    // file is no font the system takes. Nothing is logged.
    core::Ptr<vyr::graphics::GDITypeface> LoadSystemTypeface(const core::PathName& path);

    // Walks the table over the folder: a family whose regular file does not
    // load is left out without opening its other files; of the others, each
    // name gets the regular face as a family, then every further face that
    // loaded, in table order. Every loaded typeface is appended to typefaces.
    void AddSystemFontFamilies(const core::PathName& folder,
                               core::Array<core::Ptr<vyr::graphics::GDITypeface>>& typefaces, FontFamilyTarget& target);
    // The same over the Windows font folder; nothing when there is none.
    void AddSystemFontFamilies(core::Array<core::Ptr<vyr::graphics::GDITypeface>>& typefaces, FontFamilyTarget& target);

    // The default family: the four Open Sans faces of the assets, each null
    // when not loaded.
    struct DefaultFontFaces
    {
        vyr::graphics::Typeface* regular = nullptr;
        vyr::graphics::Typeface* bold = nullptr;
        vyr::graphics::Typeface* italic = nullptr;
        vyr::graphics::Typeface* boldItalic = nullptr;
    };
    DefaultFontFaces FindDefaultFontFaces(vyr::engine::AssetManager& assets);

    // The families of the assets, after the system's: Fira Mono (regular and
    // bold) under every monospace name when its regular face is loaded, then
    // Cardo (regular, bold, italic) under every serif name when its regular
    // face is loaded.
    void AddAssetFontFamilies(vyr::engine::AssetManager& assets, FontFamilyTarget& target);

    // The application's base font cache: the default family of the assets,
    // then the system families of the Windows font folder (their typefaces
    // appended to typefaces, which must outlive the cache), then the asset
    // families. Raises core::OutOfMemory only.
    core::Ptr<browser::graphics::FontCache>
    MakeBaseFontCache(vyr::engine::AssetManager& assets, core::Array<core::Ptr<vyr::graphics::GDITypeface>>& typefaces);
}
