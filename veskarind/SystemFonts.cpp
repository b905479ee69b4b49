/*
 * Builds the base font cache in a fixed order: the default faces found among the engine's assets,
 * then the families whose files are in the Windows font folder, then the asset families. The
 * functions that register families know only FontFamilyTarget, and a small adapter near the end
 * forwards their calls to the real cache. Typefaces read from files are owned by the caller's
 * array, while asset typefaces are looked up by path and passed on as plain pointers. A missing
 * piece travels as null or false and is skipped where it is used.
 */
#include "veskarind/SystemFonts.h"

#include "browser/graphics/FontCache.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "vyr/engine/AssetManager.h"
#include "vyr/graphics/Typeface.h"

#include "core/Windows.h"

namespace veskarind
{
    // Entries left out of a row are zeroed, and those nulls end the loops that read it. Segoe UI
    // fills all twelve slots and has no null to stop at, so the loops need their bound as well.
    // The regular file must stand first, because slot 0 decides whether the family is registered
    // at all.
    const SystemFontFamily SystemFontTable[11] = {
        {{"verdana"},
         {{"verdana.ttf", 400, false}, {"verdanab.ttf", 700, false}, {"verdanai.ttf", 400, true},
          {"verdanaz.ttf", 700, true}}},
        {{"arial", "helvetica", "sans-serif"},
         {{"arial.ttf", 400, false}, {"arialbd.ttf", 700, false}, {"ariali.ttf", 400, true},
          {"arialbi.ttf", 700, true}}},
        {{"tahoma"}, {{"tahoma.ttf", 400, false}, {"tahomabd.ttf", 700, false}}},
        {{"trebuchet ms"},
         {{"trebuc.ttf", 400, false}, {"trebucbd.ttf", 700, false}, {"trebucit.ttf", 400, true},
          {"trebucbi.ttf", 700, true}}},
        {{"segoe ui", "system-ui"},
         {{"segoeui.ttf", 400, false},
          {"segoeuib.ttf", 700, false},
          {"segoeuii.ttf", 400, true},
          {"segoeuiz.ttf", 700, true},
          {"segoeuil.ttf", 300, false},
          {"seguili.ttf", 300, true},
          {"segoeuisl.ttf", 350, false},
          {"seguisli.ttf", 350, true},
          {"seguisb.ttf", 600, false},
          {"seguisbi.ttf", 600, true},
          {"seguibl.ttf", 900, false},
          {"seguibli.ttf", 900, true}}},
        {{"georgia"},
         {{"georgia.ttf", 400, false}, {"georgiab.ttf", 700, false}, {"georgiai.ttf", 400, true},
          {"georgiaz.ttf", 700, true}}},
        {{"times new roman", "times", "serif"},
         {{"times.ttf", 400, false}, {"timesbd.ttf", 700, false}, {"timesi.ttf", 400, true},
          {"timesbi.ttf", 700, true}}},
        {{"courier new", "courier"},
         {{"cour.ttf", 400, false}, {"courbd.ttf", 700, false}, {"couri.ttf", 400, true}, {"courbi.ttf", 700, true}}},
        {{"consolas", "monospace"},
         {{"consola.ttf", 400, false}, {"consolab.ttf", 700, false}, {"consolai.ttf", 400, true},
          {"consolaz.ttf", 700, true}}},
        {{"lucida console"}, {{"lucon.ttf", 400, false}}},
        {{"calibri"},
         {{"calibri.ttf", 400, false}, {"calibrib.ttf", 700, false}, {"calibrii.ttf", 400, true},
          {"calibriz.ttf", 700, true}, {"calibril.ttf", 300, false}, {"calibrili.ttf", 300, true}}},
    };

    // The lookups below spell the same paths out again, so a renamed asset has to be changed in
    // both places.
    const char* const EngineFontAssets[9] = {
        "/EngineAssets/Fonts/Open Sans/OpenSans-Regular.ttf",
        "/EngineAssets/Fonts/Open Sans/OpenSans-Bold.ttf",
        "/EngineAssets/Fonts/Open Sans/OpenSans-Italic.ttf",
        "/EngineAssets/Fonts/Open Sans/OpenSans-BoldItalic.ttf",
        "/EngineAssets/Fonts/Fira Mono/FiraMono-Regular.ttf",
        "/EngineAssets/Fonts/Fira Mono/FiraMono-Bold.ttf",
        "/EngineAssets/Fonts/Cardo/Cardo-Regular.ttf",
        "/EngineAssets/Fonts/Cardo/Cardo-Bold.ttf",
        "/EngineAssets/Fonts/Cardo/Cardo-Italic.ttf",
    };

    // Some of these names, such as "consolas" and "courier", are in the Windows table too. The
    // target then receives the name twice, the second time with the asset's faces.
    const char* const MonospaceFamilyNames[7] = {"monospace", "courier", "courier new", "consolas",
                                                 "menlo",     "monaco",  "lucida console"};
    const char* const SerifFamilyNames[6] = {"serif", "times", "times new roman", "georgia", "cambria", "palatino"};

    namespace
    {
        // Callers treat a null result as an absent face.
        vyr::graphics::Typeface* FindFace(vyr::engine::AssetManager& assets, const char* path)
        {
            return assets.Find<vyr::graphics::Typeface>(core::PathName(path), vyr::engine::AssetType::FACE);
        }
    }

    // The caller's path is written only after the whole path is built, so a false return leaves it
    // unchanged.
    bool FindWindowsFontFolder(core::PathName* folder)
    {
        // The wide form, so that a Windows folder named outside the ANSI code
        // page is found as well.
        wchar_t buffer[MAX_PATH + 1] = {};
        const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
        // GetWindowsDirectoryW returns 0 on failure and the size it needs when the buffer is too
        // small, so a length above MAX_PATH means that no path was written.
        if (length == 0 || length > MAX_PATH)
            return false;
        // The length excludes the terminating null, so exactly the path's characters are
        // converted.
        core::PathName path(core::Utf16ToUtf8(buffer, buffer + length));
        path.Append(core::StringView("Fonts"));
        path.Normalise();
        *folder = static_cast<core::PathName&&>(path);
        return true;
    }

    core::Ptr<vyr::graphics::GDITypeface> LoadSystemTypeface(const core::PathName& path)
    {
        // A core::Exception raised while the file is opened or read becomes the null result, so
        // one unusable file does not end the walk over the table.
        try
        {
            // A font that is not installed is answered here, without an exception.
            if (!core::FileSystem::IsFile(path))
                return {};
            core::FileStream file(path, core::FileMode::Read);
            return core::MakePtr<vyr::graphics::GDITypeface>(file);
        }
        catch (const core::Exception&)
        {
            return {};
        }
    }

    void AddSystemFontFamilies(const core::PathName& folder,
                               core::Array<core::Ptr<vyr::graphics::GDITypeface>>& typefaces, FontFamilyTarget& target)
    {
        for (const SystemFontFamily& family : SystemFontTable)
        {
            // Indexed like the table's row, so a file that fails leaves a null in its own slot and
            // the others keep their weight and slant. The pointers only borrow from the typefaces
            // array.
            vyr::graphics::GDITypeface* loaded[12] = {};
            for (int slot = 0; slot < 12 && family.faces[slot].file != nullptr; ++slot)
            {
                // If slot 0 failed, the loop ends at slot 1 and the family's other files are never
                // opened.
                if (slot > 0 && loaded[0] == nullptr)
                    break;
                core::PathName path = folder;
                path.Append(core::StringView(family.faces[slot].file));
                core::Ptr<vyr::graphics::GDITypeface> typeface = LoadSystemTypeface(path);
                if (typeface)
                {
                    // Taken before the move below, which hands the ownership to the array.
                    loaded[slot] = typeface.Get();
                    typefaces.PushBack(static_cast<core::Ptr<vyr::graphics::GDITypeface>&&>(typeface));
                }
            }
            if (loaded[0] == nullptr)
                continue;
            // Each name gets the same typeface objects. With its four files loaded, the Arial row
            // makes three AddFamily calls and nine AddFace calls.
            for (const char* name : family.names)
            {
                if (name == nullptr)
                    break;
                // Only the regular face goes in here; bold and italic follow through AddFace,
                // which also carries weights that AddFamily has no place for, such as 300 or 600.
                target.AddFamily(core::StringView(name), loaded[0], nullptr, nullptr, nullptr);
                for (int slot = 1; slot < 12; ++slot)
                    if (loaded[slot] != nullptr)
                        target.AddFace(core::StringView(name), loaded[slot], family.faces[slot].weight,
                                       family.faces[slot].italic);
            }
        }
    }

    void AddSystemFontFamilies(core::Array<core::Ptr<vyr::graphics::GDITypeface>>& typefaces, FontFamilyTarget& target)
    {
        core::PathName folder;
        if (FindWindowsFontFolder(&folder))
            AddSystemFontFamilies(folder, typefaces, target);
    }

    DefaultFontFaces FindDefaultFontFaces(vyr::engine::AssetManager& assets)
    {
        DefaultFontFaces faces;
        faces.boldItalic = FindFace(assets, "/EngineAssets/Fonts/Open Sans/OpenSans-BoldItalic.ttf");
        faces.italic = FindFace(assets, "/EngineAssets/Fonts/Open Sans/OpenSans-Italic.ttf");
        faces.bold = FindFace(assets, "/EngineAssets/Fonts/Open Sans/OpenSans-Bold.ttf");
        faces.regular = FindFace(assets, "/EngineAssets/Fonts/Open Sans/OpenSans-Regular.ttf");
        return faces;
    }

    void AddAssetFontFamilies(vyr::engine::AssetManager& assets, FontFamilyTarget& target)
    {
        vyr::graphics::Typeface* const firaMono =
            FindFace(assets, "/EngineAssets/Fonts/Fira Mono/FiraMono-Regular.ttf");
        vyr::graphics::Typeface* const cardo = FindFace(assets, "/EngineAssets/Fonts/Cardo/Cardo-Regular.ttf");
        // Only the regular face decides whether the family is added; a missing bold is passed on
        // as null.
        if (firaMono != nullptr)
            for (const char* name : MonospaceFamilyNames)
                target.AddFamily(core::StringView(name), firaMono,
                                 FindFace(assets, "/EngineAssets/Fonts/Fira Mono/FiraMono-Bold.ttf"), nullptr, nullptr);
        if (cardo != nullptr)
            for (const char* name : SerifFamilyNames)
            {
                vyr::graphics::Typeface* const italic = FindFace(assets, "/EngineAssets/Fonts/Cardo/Cardo-Italic.ttf");
                vyr::graphics::Typeface* const bold = FindFace(assets, "/EngineAssets/Fonts/Cardo/Cardo-Bold.ttf");
                target.AddFamily(core::StringView(name), cardo, bold, italic, nullptr);
            }
    }

    namespace
    {
        // Lets the functions above fill a real cache. It holds a reference, so it must not outlive
        // that cache; MakeBaseFontCache keeps it on the stack for the two registration calls.
        class FontCacheFamilyTarget final : public FontFamilyTarget
        {
        public:
            explicit FontCacheFamilyTarget(browser::graphics::FontCache& cache) : m_cache(cache) {}

            void AddFamily(core::StringView name, vyr::graphics::Typeface* regular, vyr::graphics::Typeface* bold,
                           vyr::graphics::Typeface* italic, vyr::graphics::Typeface* boldItalic) override
            {
                m_cache.AddFamily(name, regular, bold, italic, boldItalic);
            }

            void AddFace(core::StringView name, vyr::graphics::Typeface* face, uint16_t weight, bool italic) override
            {
                m_cache.AddFace(name, face, weight, italic);
            }

        private:
            browser::graphics::FontCache& m_cache;
        };
    }

    core::Ptr<browser::graphics::FontCache>
    MakeBaseFontCache(vyr::engine::AssetManager& assets, core::Array<core::Ptr<vyr::graphics::GDITypeface>>& typefaces)
    {
        // Looked up first because the cache's constructor takes the default faces; one that is not
        // loaded goes in as null.
        const DefaultFontFaces defaults = FindDefaultFontFaces(assets);
        core::Ptr<browser::graphics::FontCache> cache = core::MakePtr<browser::graphics::FontCache>(
            defaults.regular, defaults.bold, defaults.italic, defaults.boldItalic);
        FontCacheFamilyTarget target(*cache);
        AddSystemFontFamilies(typefaces, target);
        AddAssetFontFamilies(assets, target);
        return cache;
    }
}
