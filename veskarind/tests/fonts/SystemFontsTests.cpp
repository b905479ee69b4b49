// The font families of the Windows font folder and of the engine's assets, as
// they are handed to the font cache. A fresh Wine prefix has no system fonts,
// so the folder is a temporary one holding copies of a font from Debian's
// packages (fonts-open-sans, fonts-cardo) under the Windows file names.

#include "core/AsyncScheduler.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "browser/graphics/FontCache.h"
#include "veskarind/SystemFonts.h"
#include "vyr/engine/AssetManager.h"
#include "vyr/graphics/Typeface.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace system_fonts_tests
    {
    using core::test::Std;

    // Under Wine, drive Z: is the root of the host's file system, so these paths reach the
    // installed packages.
    const char* const OpenSans = "Z:/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
    const char* const CardoRegular = "Z:/usr/share/fonts/truetype/cardo/Cardo104s.ttf";
    const char* const CardoBold = "Z:/usr/share/fonts/truetype/cardo/Cardob101.ttf";
    // There is no bold italic file of Cardo here, so the fourth face of the serif families below
    // stays empty.
    const char* const CardoItalic = "Z:/usr/share/fonts/truetype/cardo/Cardoi99.ttf";

    // Every registration, read back as text once the faces are labelled:
    // "family NAME R B I BI" with each face named by its label ("-" for
    // null), or "face NAME LABEL WEIGHT italic|upright".
    class RecordingTarget final : public FontFamilyTarget
    {
    public:
        // The name is copied to a string, but the typefaces are kept as bare pointers: whoever
        // loaded them must keep them alive until Calls has been read.
        void AddFamily(core::StringView name, vyr::graphics::Typeface* regular, vyr::graphics::Typeface* bold,
                       vyr::graphics::Typeface* italic, vyr::graphics::Typeface* boldItalic) override
        {
            m_calls.push_back({true, Std(name), {regular, bold, italic, boldItalic}, 0, false});
        }

        // Uses the first of the four slots and leaves the others null. Calls reads just that slot
        // for a record of this kind.
        void AddFace(core::StringView name, vyr::graphics::Typeface* face, uint16_t weight, bool italic) override
        {
            m_calls.push_back({false, Std(name), {face, nullptr, nullptr, nullptr}, weight, italic});
        }

        // Tells a missing face from an unknown one: null gives "-", while a face that nobody
        // labelled gives "?", so an unexpected typeface stands out in a failed comparison.
        std::string Label(const vyr::graphics::Typeface* face) const
        {
            if (face == nullptr)
                return "-";
            const auto found = labels.find(face);
            return found != labels.end() ? found->second : "?";
        }

        // Builds the text when asked and not when a family is registered, because Walk can label
        // its typefaces only after the registrations have been made.
        std::vector<std::string> Calls() const
        {
            std::vector<std::string> calls;
            for (const Call& call : m_calls)
                calls.push_back(call.family ? "family " + call.name + " " + Label(call.faces[0]) + " " +
                                                  Label(call.faces[1]) + " " + Label(call.faces[2]) + " " +
                                                  Label(call.faces[3])
                                            : "face " + call.name + " " + Label(call.faces[0]) + " " +
                                                  std::to_string(call.weight) +
                                                  (call.italic ? " italic" : " upright"));
            return calls;
        }

        // Filled in by the tests. The key is the address, so two typefaces loaded from identical
        // files still have different labels.
        std::map<const vyr::graphics::Typeface*, std::string> labels;

    private:
        struct Call
        {
            bool family;
            std::string name;
            // In the order regular, bold, italic, bold italic for a family.
            const vyr::graphics::Typeface* faces[4];
            // Means something for a single face only; a family is recorded with 0 and upright, and
            // neither is printed.
            uint16_t weight;
            bool italic;
        };
        std::vector<Call> m_calls;
    };

    // Truncates the target, so a file already there under that name is replaced as a whole.
    void Copy(const char* from, const core::PathName& to)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(core::PathName(from));
        core::FileStream file(to, core::FileMode::Write | core::FileMode::Truncate);
        file.WriteAll(bytes.Data(), bytes.Count());
    }

    TEST(SystemFontsTest, TheFontFolderIsTheWindowsFolderOfFonts)
    {
        core::PathName folder;
        ASSERT_TRUE(FindWindowsFontFolder(&folder));
        EXPECT_EQ(core::PathName::Drive, folder.GetKind());
        EXPECT_EQ("Fonts", Std(folder.FileName().View()));
        // One element longer than the size passed to the call and filled with zeros, so the text
        // is terminated whatever the call writes.
        wchar_t windows[MAX_PATH + 1] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        // Builds the expected path independently from what Windows reports and compares the two as
        // text.
        EXPECT_EQ(Std(core::PathName(core::Utf16ToUtf8(windows)).Join(core::PathName("Fonts")).ToString().View()),
                  Std(folder.ToString().View()));
    }

    // Works on a temporary folder in place of the real font folder. root, At and log come from the
    // base class.
    class SystemFontFolderTest : public core::test::TemporaryFolderTest
    {
    protected:
        SystemFontFolderTest() : TemporaryFolderTest("fnt") {}

        // Copies Open Sans under each name.
        void Install(std::initializer_list<const char*> names)
        {
            // All the names get the same bytes, so these tests tell faces apart by the order in
            // which they were loaded and not by what is in them.
            for (const char* name : names)
                Copy(OpenSans, At(name));
        }

        // Walks the table over the folder; each new typeface is labelled "#n"
        // by its place among the typefaces this walk loaded.
        std::vector<std::string> Walk()
        {
            RecordingTarget target;
            // Numbering starts from what is already loaded, so a second walk in the same test
            // would begin at "#0" again.
            const uint64_t before = typefaces.Count();
            AddSystemFontFamilies(root, typefaces, target);
            // The labels come after the walk because the typefaces do not exist before it. Calls
            // then turns the recorded pointers into text.
            for (uint64_t i = before; i < typefaces.Count(); ++i)
                target.labels[typefaces[i].Get()] = "#" + std::to_string(i - before);
            return target.Calls();
        }

        // Owns the loaded typefaces and outlives the target inside Walk, and lets a test count how
        // many files were really loaded.
        core::Array<core::Ptr<vyr::graphics::GDITypeface>> typefaces;
    };

    TEST_F(SystemFontFolderTest, FamiliesAreRegisteredInTableOrderWithTheFacesThatLoaded)
    {
        // Segoe UI without its light face, Arial complete, Tahoma regular only.
        Install({"segoeui.ttf", "segoeuib.ttf", "seguibli.ttf", "arial.ttf", "arialbd.ttf", "ariali.ttf",
                 "arialbi.ttf", "tahoma.ttf"});
        // Segoe UI was installed first, yet its regular face is #5: the numbers follow the table,
        // with Arial's four files as #0 to #3 and Tahoma as #4. The family call brings the regular
        // face alone, and the others follow as single faces with their weight, such as 900 italic
        // for seguibli.ttf. Helvetica and sans-serif repeat Arial's numbers, and system-ui those
        // of Segoe UI.
        EXPECT_EQ((std::vector<std::string>{
                      "family arial #0 - - -",
                      "face arial #1 700 upright",
                      "face arial #2 400 italic",
                      "face arial #3 700 italic",
                      "family helvetica #0 - - -",
                      "face helvetica #1 700 upright",
                      "face helvetica #2 400 italic",
                      "face helvetica #3 700 italic",
                      "family sans-serif #0 - - -",
                      "face sans-serif #1 700 upright",
                      "face sans-serif #2 400 italic",
                      "face sans-serif #3 700 italic",
                      "family tahoma #4 - - -",
                      "family segoe ui #5 - - -",
                      "face segoe ui #6 700 upright",
                      "face segoe ui #7 900 italic",
                      "family system-ui #5 - - -",
                      "face system-ui #6 700 upright",
                      "face system-ui #7 900 italic",
                  }),
                  Walk());
        // Nineteen registrations come from eight files, so the aliases share typefaces and load
        // nothing twice.
        EXPECT_EQ(8u, typefaces.Count());
    }

    TEST_F(SystemFontFolderTest, AFamilyWithoutItsRegularFaceIsLeftOutUnopened)
    {
        // Calibri's other files are there, its regular one is not.
        Install({"calibrib.ttf", "calibrii.ttf", "calibril.ttf", "lucon.ttf"});
        // Lucida Console gets #0 although three Calibri files are present, so none of those took a
        // number before it.
        EXPECT_EQ((std::vector<std::string>{"family lucida console #0 - - -"}), Walk());
        // Only Lucida Console's file was loaded.
        EXPECT_EQ(1u, typefaces.Count());
    }

    // Puts three kinds of bad file under font names: plain text, a folder, and a file cut off
    // after four bytes. None may stop the walk or spoil a family whose regular face is good.
    TEST_F(SystemFontFolderTest, FilesThatAreNoFontsAreLeftOut)
    {
        Install({"verdana.ttf"});
        {
            // The inner scope closes the file before the walk opens it.
            core::FileStream junk(At("verdanab.ttf"), core::FileMode::Write | core::FileMode::Truncate);
            junk.WriteAll("not a font", 10);
        }
        // A folder whose name is that of a font file: the name exists, but there is nothing to
        // read as a font.
        core::FileSystem::CreateDirectory(At("verdanai.ttf"));
        {
            core::FileStream broken(At("georgia.ttf"), core::FileMode::Write | core::FileMode::Truncate);
            // The length is given outright because the text begins with a null character and would
            // otherwise count as empty.
            broken.WriteAll("\0\1\0\0", 4);
        }
        // A good bold file beside the broken regular one. It must not be registered, since a
        // family without a usable regular face is left out altogether.
        Install({"georgiab.ttf"});
        EXPECT_EQ((std::vector<std::string>{"family verdana #0 - - -"}), Walk());
        // Verdana's regular face alone: the bold Georgia was not kept either.
        EXPECT_EQ(1u, typefaces.Count());
        // Bad files are passed over in silence; they leave no line in the log.
        EXPECT_TRUE(log.Lines().empty());

        // The same files through the single loader, which gives back an empty result for the bad
        // ones and for a file that is not there.
        EXPECT_TRUE(LoadSystemTypeface(At("verdana.ttf")));
        EXPECT_FALSE(LoadSystemTypeface(At("verdanab.ttf")));
        EXPECT_FALSE(LoadSystemTypeface(At("verdanai.ttf")));
        EXPECT_FALSE(LoadSystemTypeface(At("missing.ttf")));
    }

    TEST_F(SystemFontFolderTest, AnEmptyFolderGivesNoFamilies)
    {
        EXPECT_TRUE(Walk().empty());
        // Checked before the second walk, so this count speaks for the empty folder alone.
        EXPECT_TRUE(typefaces.IsEmpty());
        // The same over a folder that does not exist.
        RecordingTarget none;
        AddSystemFontFamilies(At("missing"), typefaces, none);
        EXPECT_TRUE(none.Calls().empty());
    }

    // ---- the asset families ------------------------------------------------------------------------

    class AssetFontTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Comes first because the asset manager is given a bare pointer to it.
            scheduler = core::MakePtr<core::AsyncScheduler>(2);
            assets = core::MakePtr<vyr::engine::AssetManager>(nullptr, nullptr, scheduler.Get());
        }

        void TearDown() override
        {
            // Resets both by hand, because plain destruction of the members would take the assets
            // first. Here the scheduler goes before the manager that was using it.
            scheduler.Reset();
            assets.Reset();
        }

        // Loads the host file as the asset of that name; labels it.
        void Load(const char* file, const char* name, const char* label)
        {
            // The asset name is free of the host file's own name, so a test can put one font in
            // the place of another, as with Open Sans under the name of Fira Mono.
            auto task = assets->LoadAsset(core::PathName(file), core::PathName(name), vyr::engine::AssetFormat::TTF,
                                          vyr::engine::AssetType::FACE);
            // The load runs as a task; Find below could miss the asset if it were asked before the
            // task had ended.
            task.Wait();
            auto* face = assets->Find<vyr::graphics::Typeface>(core::PathName(name), vyr::engine::AssetType::FACE);
            // A failed assertion in a helper leaves only the helper. The test goes on, and the
            // label stays unset.
            ASSERT_NE(nullptr, face) << name;
            target.labels[face] = label;
        }

        core::Ptr<core::AsyncScheduler> scheduler;
        core::Ptr<vyr::engine::AssetManager> assets;
        // Labels are set while loading, before anything is registered, so one target serves both
        // for naming faces and for recording families.
        RecordingTarget target;
    };

    TEST_F(AssetFontTest, SerifNamesGetCardoAndMonospaceNamesNothingWithoutFiraMono)
    {
        Load(CardoRegular, "/EngineAssets/Fonts/Cardo/Cardo-Regular.ttf", "CR");
        Load(CardoBold, "/EngineAssets/Fonts/Cardo/Cardo-Bold.ttf", "CB");
        Load(CardoItalic, "/EngineAssets/Fonts/Cardo/Cardo-Italic.ttf", "CI");
        // A bold Fira Mono alone adds nothing: the regular face decides.
        Load(OpenSans, "/EngineAssets/Fonts/Fira Mono/FiraMono-Bold.ttf", "FB");
        AddAssetFontFamilies(*assets, target);
        // Asset families come as one call with all their faces, unlike the system families, which
        // add theirs one by one. Cardo's missing bold italic shows as "-", and FB appears nowhere.
        EXPECT_EQ((std::vector<std::string>{"family serif CR CB CI -", "family times CR CB CI -",
                                            "family times new roman CR CB CI -", "family georgia CR CB CI -",
                                            "family cambria CR CB CI -", "family palatino CR CB CI -"}),
                  target.Calls());
    }

    TEST_F(AssetFontTest, MonospaceNamesGetFiraMonoWithTheFacesThereAre)
    {
        Load(OpenSans, "/EngineAssets/Fonts/Fira Mono/FiraMono-Regular.ttf", "FR");
        Load(CardoRegular, "/EngineAssets/Fonts/Cardo/Cardo-Regular.ttf", "CR");
        AddAssetFontFamilies(*assets, target);
        // The seven monospace names come before the six serif ones. Each name takes the faces
        // found for its group, here a regular one and three gaps.
        EXPECT_EQ((std::vector<std::string>{"family monospace FR - - -", "family courier FR - - -",
                                            "family courier new FR - - -", "family consolas FR - - -",
                                            "family menlo FR - - -", "family monaco FR - - -",
                                            "family lucida console FR - - -", "family serif CR - - -",
                                            "family times CR - - -", "family times new roman CR - - -",
                                            "family georgia CR - - -", "family cambria CR - - -",
                                            "family palatino CR - - -"}),
                  target.Calls());
    }

    TEST_F(AssetFontTest, TheDefaultFamilyIsOpenSans)
    {
        // With no assets loaded the answer is an empty set of faces and not an error.
        EXPECT_EQ(nullptr, FindDefaultFontFaces(*assets).regular);
        Load(OpenSans, "/EngineAssets/Fonts/Open Sans/OpenSans-Regular.ttf", "OR");
        // A file of Cardo under an Open Sans name: the lookup goes by asset name, whatever font is
        // inside.
        Load(CardoBold, "/EngineAssets/Fonts/Open Sans/OpenSans-BoldItalic.ttf", "OBI");
        const DefaultFontFaces faces = FindDefaultFontFaces(*assets);
        EXPECT_EQ("OR", target.Label(faces.regular));
        // The gaps between regular and bold italic stay null; no other face is put in their place.
        EXPECT_EQ("-", target.Label(faces.bold));
        EXPECT_EQ("-", target.Label(faces.italic));
        EXPECT_EQ("OBI", target.Label(faces.boldItalic));
        // Nothing else is registered from the assets without Fira Mono and Cardo.
        AddAssetFontFamilies(*assets, target);
        // Open Sans serves as the default and is not registered under a family name of its own.
        EXPECT_TRUE(target.Calls().empty());
    }
    }
}

namespace veskarind::test
{
    namespace system_fonts_tests
    {
    // The base font cache over the test prefix's Fonts folder, which tools/wine-run fills with Debian's
    // metric-compatible fonts (fonts-liberation, fonts-crosextra-carlito, fonts-wine), and the assets
    // of Open Sans (fonts-open-sans) and Fira Mono (Fira Code of fonts-firacode). Without Cardo and
    // Consolas, "serif" is Times New Roman's file and "monospace" the Fira Mono alias.
    class BaseFontCacheTest : public AssetFontTest
    {
    };

    TEST_F(BaseFontCacheTest, GenericAndSystemNamesResolveToThePrefixFontsAndTheAssets)
    {
        Load(OpenSans, "/EngineAssets/Fonts/Open Sans/OpenSans-Regular.ttf", "OR");
        // Fira Code takes the place of Fira Mono, since the asset name decides.
        Load("Z:/usr/share/fonts/truetype/firacode/FiraCode-Regular.ttf",
             "/EngineAssets/Fonts/Fira Mono/FiraMono-Regular.ttf", "FR");
        // Declared before the cache, so the typefaces are still there while the cache is
        // destroyed.
        core::Array<core::Ptr<vyr::graphics::GDITypeface>> typefaces;
        core::Ptr<browser::graphics::FontCache> cache = MakeBaseFontCache(*assets, typefaces);
        // Arial (4 files), Times New Roman (4), Courier New (4), Calibri (4 of 6) and Tahoma (2).
        EXPECT_EQ(typefaces.Count(), 18u);
        struct Case
        {
            const char* families;
            uint32_t weight;
            bool italic;
            const char* fullName; // of a system face; null for an asset face, given by its label
            const char* label;
        };
        // The cases cover direct names, aliases and fallbacks. Calibri at 300 gets the regular
        // Carlito because there is no light file. Consolas at 700 gets FR because the alias has no
        // bold face. Verdana, cursive, Segoe UI and system-ui are not to be had, so those lists
        // end at the default, OR. "Helvetica" also shows that case does not matter.
        const Case cases[] = {
            {"sans-serif", 400, false, "Liberation Sans", nullptr},
            {"Helvetica", 700, false, "Liberation Sans Bold", nullptr},
            {"arial", 700, true, "Liberation Sans Bold Italic", nullptr},
            {"serif", 400, true, "Liberation Serif Italic", nullptr},
            {"courier new", 400, false, "Liberation Mono", nullptr},
            {"calibri", 700, false, "Carlito Bold", nullptr},
            {"calibri", 300, false, "Carlito", nullptr},
            {"tahoma", 700, false, "Tahoma Bold", nullptr},
            {"monospace", 400, false, nullptr, "FR"},
            {"consolas", 700, false, nullptr, "FR"},
            {"verdana, cursive", 400, false, nullptr, "OR"},
            {"segoe ui, system-ui", 400, false, nullptr, "OR"},
        };
        for (const Case& c : cases)
        {
            // Two steps: the list of names becomes a resolved set of families, and weight and
            // slant then pick one face from it.
            vyr::graphics::Typeface* face =
                cache->PrimaryFace(cache->ResolveFamilies(c.families), c.weight, c.italic);
            // Stops the whole test, because the checks below would use the null face.
            ASSERT_NE(face, nullptr) << c.families;
            if (c.label != nullptr)
            {
                // Asset faces are recognised by address through the labels that Load set.
                EXPECT_EQ(target.Label(face), c.label) << c.families;
                continue;
            }
            // The cast is needed for the full name, and it also proves that the face came from a
            // system file and not from the assets.
            auto* system = dynamic_cast<vyr::graphics::GDITypeface*>(face);
            ASSERT_NE(system, nullptr) << c.families;
            EXPECT_EQ(Std(system->FullName()), c.fullName) << c.families;
        }
    }
    }
}
