// The asset manager: tags, format guessing, loader choice, the load task
// with its log lines, sharing of loads, the table that never forgets a
// failure, dependent loads and circles of loads.

#include "EngineTestSupport.h"

#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "vyr/engine/AssetLoaders.h"
#include "vyr/engine/UIThemeLoader.h"
#include "vyr/g3d/Shader.h"

#include <gtest/gtest.h>

#include <regex>

namespace asset_manager_tests
{
using namespace core::literals;
using namespace vyr::engine;
using namespace engine_test;

namespace
{
    // A tag packs its characters lowest byte first, so TagText reads them from the low byte
    // upwards and stops after the highest byte that is not zero. Tag 0 has no such byte and gives
    // an empty text.
    TEST(AssetTags, TextHasOneCharacterPerFilledByte)
    {
        const struct
        {
            uint32_t tag;
            // A std::string with its own length, because the last case holds two zero bytes in
            // front of the X, where a plain C string would end at once.
            std::string text;
        } cases[] = {
            {0, ""},
            {'A', "A"},
            {MakeTag("PN"), "PN"},
            {MakeTag("PNG"), "PNG"},
            {MakeTag("THEM"), "THEM"},
            // Only the highest filled byte decides the length.
            {uint32_t('X') << 16, std::string("\0\0X", 3)},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Std(TagText(c.tag).View()), c.text) << std::hex << c.tag;
        // Spelled out by hand and not through MakeTag, so that the byte order is checked on its
        // own: P, N and G are 0x50, 0x4E and 0x47, which makes 0x474E50.
        EXPECT_EQ(uint32_t(AssetFormat::PNG), uint32_t('P') | uint32_t('N') << 8 | uint32_t('G') << 16);
        EXPECT_EQ(Std(TagText(AssetType::FACE).View()), "FACE");
    }

    // Letter case does not matter to the guess. The theme suffix has to match with its leading
    // dot, so uitheme.vdf, eleven characters long, is no theme, and vdf alone stands for no
    // format.
    TEST(AssetFormatGuess, FollowsTheFileName)
    {
        const struct
        {
            const char* path;
            core::Optional<AssetFormat> format;
        } cases[] = {
            {"/UI/Theme.UITheme.vdf", AssetFormat::THMV},
            {"/UI/.uitheme.vdf", AssetFormat::THMV}, // the whole name is the twelve characters
            {"/UI/x.vdf", {}},
            {"/UI/uitheme.vdf", {}},
            {"/Images/Logo.Png", AssetFormat::PNG},
            {"/Shaders/UI.qsh", AssetFormat::SHDR},
            {"/Shaders/UI.SSH", AssetFormat::SHDR},
            {"/Shaders/Common.hlsl", AssetFormat::SINC},
            {"/Shaders/Common.hlsli", AssetFormat::SINC},
            {"/Fonts/Face.TTF", AssetFormat::TTF},
            {"/Shaders/Quad.vs", AssetFormat::VRTX},
            {"/Shaders/Quad.ps", AssetFormat::PIXL},
            {"/Shaders/Quad.ps.hlsl", AssetFormat::SINC}, // only the last extension counts
            {"/Shaders/NoDot", {}},
            {"/Shaders/EndsInDot.", {}},
            {"/Shaders.png/NoDot", {}}, // a dot in a folder name does not count
            {"/Images/Logo.png2", {}},
            {"", {}},
        };
        for (const auto& c : cases)
        {
            const core::Optional<AssetFormat> guessed = AssetManager::GuessAssetFormat(core::PathName(c.path));
            // Ends the test on a mismatch, because the comparison below reads both optionals and
            // may do so only when both are filled.
            ASSERT_EQ(guessed.HasValue(), c.format.HasValue()) << c.path;
            if (guessed.HasValue())
            {
                EXPECT_EQ(Std(TagText(*guessed).View()), Std(TagText(*c.format).View())) << c.path;
            }
        }
    }

    class AssetManagerTest : public AssetTest
    {
    };

    TEST_F(AssetManagerTest, LogsItsWorkersAndHasOneLoaderPerFormat)
    {
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Using").size(), 1u);
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Using 2 worker threads").size(), 1u);

        const struct
        {
            AssetFormat format;
            AssetType type;
        } registered[] = {
            {AssetFormat::PNG, AssetType::TXTR},  {AssetFormat::VRTX, AssetType::VRTX},
            {AssetFormat::PIXL, AssetType::PIXL}, {AssetFormat::SHDR, AssetType::SHDR},
            {AssetFormat::SINC, AssetType::SINC}, {AssetFormat::TTF, AssetType::FACE},
            {AssetFormat::THMV, AssetType::THEM},
        };
        for (const auto& entry : registered)
        {
            IAssetLoader* loader = manager->FindLoader(entry.format);
            ASSERT_NE(loader, nullptr);
            EXPECT_EQ(loader->Type(), entry.type) << Std(TagText(entry.format).View());
            EXPECT_EQ(manager->FindLoader(entry.format, entry.type), loader);
        }
        EXPECT_NE(dynamic_cast<UIThemeLoader*>(manager->FindLoader(AssetFormat::THMV)), nullptr);
        EXPECT_NE(dynamic_cast<PNGLoader*>(manager->FindLoader(AssetFormat::PNG)), nullptr);
    }

    TEST_F(AssetManagerTest, FindLoaderNamesWhatIsMissing)
    {
        // Turns the exception into its text so that it can be compared. If nothing is thrown, the
        // returned words match none of the expected messages and the check fails.
        const auto failure = [this](AssetFormat format, core::Optional<AssetType> type) -> std::string {
            try
            {
                manager->FindLoader(format, type);
            }
            catch (const core::Exception& exception)
            {
                return Std(exception.Text().View());
            }
            return "no failure";
        };
        EXPECT_EQ(failure(AssetFormat(MakeTag("XYZ")), {}), "Exception: No asset provider exists for format XYZ");
        EXPECT_EQ(failure(AssetFormat::TTF, AssetType::TXTR),
                  "Exception: No asset provider exists for format TTF, type TXTR");
        EXPECT_EQ(failure(AssetFormat::TTF, AssetType(MakeTag("QQQQ"))),
                  "Exception: No asset provider exists for format TTF, type QQQQ");
    }

    // With neither format nor type, LoadAsset guesses the format during the call itself, so the
    // exception reaches the caller directly. Compare the next test, where a type is given and the
    // caller sees just a null asset.
    TEST_F(AssetManagerTest, AnUnguessableNameFailsBeforeAnythingIsQueued)
    {
        const int64_t tasks = core::detail::LiveAsyncTasks();
        IAsset* out = reinterpret_cast<IAsset*>(uintptr_t(1));
        try
        {
            manager->LoadAsset(core::PathName("/Data/Themes/Minimal.vdf"), {}, {}, &out);
            FAIL() << "no failure";
        }
        catch (const core::Exception& exception)
        {
            EXPECT_EQ(Std(exception.Text().View()), "Exception");
        }
        EXPECT_EQ(core::detail::LiveAsyncTasks(), tasks);
        EXPECT_EQ(LinesStartingWith("1 AssetManager: Can't guess format of asset '/Data/Themes/Minimal.vdf' based on "
                                    "the filename")
                      .size(),
                  1u);

        // A format without a loader fails at the call as well.
        EXPECT_THROW(manager->LoadAsset(core::PathName("/Data/x.bin"), AssetFormat(MakeTag("BIN"))), core::Exception);
        EXPECT_EQ(core::detail::LiveAsyncTasks(), tasks);
    }

    TEST_F(AssetManagerTest, WithATypeTheFormatIsGuessedInTheTask)
    {
        // Queued, then failing inside its task: the caller only sees no asset.
        IAsset* asset = Load("/Data/Shaders/Quad.bin", {}, AssetType::SINC);
        EXPECT_EQ(asset, nullptr);
        // The same message as for a failed guess at the call. The missing loading line after it
        // shows that the load gave up before its loader ran.
        EXPECT_EQ(LinesStartingWith("1 AssetManager: Can't guess format of asset '/Data/Shaders/Quad.bin'").size(), 1u);
        EXPECT_TRUE(LinesStartingWith("0 AssetManager: Loading asset").empty());

        // A guessable name with a type loads with the type's loader.
        const auto* text = LoadObject<core::String>("/Data/Shaders/Common.hlsli", {}, AssetType::SINC);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(Std(text->View()).find("QUAD_SCALE"), std::string::npos);

        // The guessed format must have a loader of that type: a vertex
        // shader's file asked for as an include text is not loaded.
        EXPECT_EQ(Load("/Data/Shaders/Quad.vs", {}, AssetType::SINC), nullptr);
        // The name is guessed as VRTX, whose loader makes VRTX and not SINC, so the load fails
        // before the loading line is written.
        EXPECT_TRUE(LinesStartingWith("0 AssetManager: Loading asset '/Data/Shaders/Quad.vs'").empty());
        // That name and type have failed for good, even with the format given.
        EXPECT_EQ(Load("/Data/Shaders/Quad.vs", AssetFormat::SINC, AssetType::SINC), nullptr);
        // Under another name (the table's key) the same file loads.
        IAsset* other = nullptr;
        // The first path says which file to read, the second under which name the result is kept.
        // The new name has no failed entry, so this load runs although the same file and type
        // failed above.
        manager->LoadAsset(core::PathName("/Data/Shaders/Quad.vs"), core::PathName("/QuadText"), AssetFormat::SINC,
                           AssetType::SINC, &other)
            .Wait();
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(manager->GetAsset("/QuadText", AssetType::SINC), other->Get());
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/QuadText'").size(), 1u);
    }

    TEST_F(AssetManagerTest, LoadsAreLoggedWithTheirTime)
    {
        const auto* text = LoadObject<core::String>("/Shaders/Common.hlsli");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Std(text->View()).substr(0, 2), "//");

        // The prefix also catches the line about the worker threads from SetUp, which is lines[0];
        // the load itself adds the other two. The ASSERT guards the indexing below.
        const std::vector<std::string> lines = LinesStartingWith("0 AssetManager: ");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "0 AssetManager: Loading asset '/Shaders/Common.hlsli'");
        // The time differs from run to run, so it is matched as digits; the dot of the file name
        // is escaped because a bare one would match any character.
        EXPECT_TRUE(std::regex_match(lines[2],
                                     std::regex("0 AssetManager: Finished loading asset '/Shaders/Common\\.hlsli', "
                                                "took [0-9]+ms")))
            << lines[2];

        // The same object comes back from the table, under the name and type only.
        EXPECT_EQ(manager->Find<core::String>("/Shaders/Common.hlsli", AssetType::SINC), text);
        // The type is part of the key, and so is the letter case of the name, although the guess
        // from the extension ignores case.
        EXPECT_EQ(manager->GetAsset("/Shaders/Common.hlsli", AssetType::VRTX), nullptr);
        EXPECT_EQ(manager->GetAsset("/shaders/Common.hlsli", AssetType::SINC), nullptr);
    }

    // These names lie under none of the mounts, so the files can only come from the host. Both
    // depend on the tests being started in the folder that holds data/engine.
    TEST_F(AssetManagerTest, HostPathsAreReadWhenTheVirtualFileSystemHasNoSuchFile)
    {
        // Relative (from the working directory) and absolute host paths.
        const auto* relative = LoadObject<core::String>("data/engine/Shaders/Post/Tint.hlsli");
        ASSERT_NE(relative, nullptr);
        EXPECT_NE(Std(relative->View()).find("TINT_COLOUR"), std::string::npos);

        const core::PathName absolute =
            core::FileSystem::CurrentDirectory().Join(core::PathName("data/engine/Shaders/Common.hlsli"));
        // The std::string made here lives until the end of the full expression. That is long
        // enough, because LoadObject waits for the load before it returns.
        const auto* text = LoadObject<core::String>(Std(absolute.ToString().View()).c_str());
        ASSERT_NE(text, nullptr);
        EXPECT_NE(Std(text->View()).find("QUAD_SCALE"), std::string::npos);
    }

    TEST_F(AssetManagerTest, AMissingAssetIsLoggedOnceAndNeverLookedForAgain)
    {
        EXPECT_EQ(Load("/Shaders/Nothing.hlsli"), nullptr);
        EXPECT_EQ(LinesStartingWith("1 AssetManager: Asset '/Shaders/Nothing.hlsli' not found").size(), 1u);
        const size_t lines = log.Lines().size();

        // Starts out as something other than null, so a null afterwards proves that LoadAsset
        // wrote the result for the remembered failure too. Load can't show this, since it starts
        // from null. The value is never followed as a pointer.
        IAsset* again = reinterpret_cast<IAsset*>(uintptr_t(1));
        manager->LoadAsset(core::PathName("/Shaders/Nothing.hlsli"), {}, {}, &again).Wait();
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(log.Lines().size(), lines);
    }

    // Goes through /Count, because the number of opens is the proof: a retry would open the file
    // again even if it logged nothing.
    TEST_F(AssetManagerTest, AFailedLoadIsNotRetried)
    {
        // The file exists and is read once; its compile fails.
        EXPECT_EQ(Load("/Count/Shaders/Broken.ps"), nullptr);
        EXPECT_EQ(counting->Opens("Shaders/Broken.ps"), 1);
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Count/Shaders/Broken.ps'").size(), 1u);
        EXPECT_TRUE(LinesStartingWith("0 AssetManager: Finished loading asset '/Count/Shaders/Broken.ps'").empty());

        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_EQ(Load("/Count/Shaders/Broken.ps"), nullptr);
        EXPECT_EQ(counting->Opens("Shaders/Broken.ps"), 1);
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Count/Shaders/Broken.ps'").size(), 1u);

        // A new manager has a table of its own and tries again.
        NewManager();
        EXPECT_EQ(Load("/Count/Shaders/Broken.ps"), nullptr);
        // The file system and its counts outlive the manager, so the new manager's single read
        // brings the total from 1 to 2.
        EXPECT_EQ(counting->Opens("Shaders/Broken.ps"), 2);
    }

    TEST_F(AssetManagerTest, LoadsOfOneAssetStartedTogetherReadItOnce)
    {
        // Has to come before the first load, or its worker could pass through OpenFile before the
        // gate is shut.
        counting->Hold();
        IAsset* first = nullptr;
        IAsset* second = nullptr;
        auto one = manager->LoadAsset(core::PathName("/Count/Shaders/Common.hlsli"), {}, {}, &first);
        // Waits until a worker really stands inside OpenFile, so the second load is certain to
        // start while the first is unfinished.
        ASSERT_TRUE(counting->WaitUntilHeld());
        auto two = manager->LoadAsset(core::PathName("/Count/Shaders/Common.hlsli"), {}, {}, &second);
        // Neither has an asset while the first is still reading.
        EXPECT_EQ(manager->GetAsset("/Count/Shaders/Common.hlsli", AssetType::SINC), nullptr);
        EXPECT_FALSE(one.IsFinished());
        // Must come before the waits: the first load can't finish while its OpenFile is held up.
        counting->Release();
        one.Wait();
        two.Wait();

        ASSERT_NE(first, nullptr);
        // The same IAsset, not merely equal text, and a single open: the second load was given the
        // result of the first.
        EXPECT_EQ(first, second);
        EXPECT_EQ(counting->Opens("Shaders/Common.hlsli"), 1);
        EXPECT_EQ(manager->GetAsset("/Count/Shaders/Common.hlsli", AssetType::SINC), first->Get());
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Count/Shaders/Common.hlsli'").size(), 1u);

        // Later requests come straight from the table.
        IAsset* third = nullptr;
        manager->LoadAsset(core::PathName("/Count/Shaders/Common.hlsli"), {}, {}, &third).Wait();
        EXPECT_EQ(third, first);
        EXPECT_EQ(counting->Opens("Shaders/Common.hlsli"), 1);
    }

    TEST_F(AssetManagerTest, OneFileWithTwoTypesGivesTwoAssets)
    {
        // No format is given here, so .ps is guessed as PIXL and the file is compiled. The next
        // line forces SINC and gets the same file as text; name and type together form the key, so
        // the two don't collide.
        auto* shader = LoadObject<vyr::g3d::IPixelShader>("/Shaders/Post/Tint.ps");
        auto* text = LoadObject<core::String>("/Shaders/Post/Tint.ps", AssetFormat::SINC);
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(static_cast<void*>(shader), static_cast<void*>(text));
        EXPECT_EQ(manager->GetAsset("/Shaders/Post/Tint.ps", AssetType::PIXL), shader);
        EXPECT_EQ(manager->GetAsset("/Shaders/Post/Tint.ps", AssetType::SINC), text);
    }

    TEST_F(AssetManagerTest, AProgramLoadsItsShadersAndTheirIncludesOnce)
    {
        // One request sets off the whole chain: the program loads its two shaders, and those load
        // their includes. All this happens before LoadObject returns, so the checks below need no
        // further waiting.
        auto* program = LoadObject<vyr::g3d::IShader>("/Count/Shaders/Quad.qsh");
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->ConstantBufferCount(), 1u);
        EXPECT_EQ(Std(program->ConstantBufferName(0)), "c_Scene");

        // The shaders are assets of their own, resolved beside the program file.
        auto* vertex = manager->Find<vyr::g3d::IVertexShader>("/Count/Shaders/Quad.vs", AssetType::VRTX);
        auto* pixel = manager->Find<vyr::g3d::IPixelShader>("/Count/Shaders/Post/Tint.ps", AssetType::PIXL);
        EXPECT_NE(vertex, nullptr);
        EXPECT_NE(pixel, nullptr);
        // The vertex shader's include is in angle brackets: from the root.
        EXPECT_NE(manager->GetAsset("/Shaders/Common.hlsli", AssetType::SINC), nullptr);
        // The pixel shader's includes are quoted: beside it and one folder up.
        EXPECT_NE(manager->GetAsset("/Count/Shaders/Post/Tint.hlsli", AssetType::SINC), nullptr);
        EXPECT_NE(manager->GetAsset("/Count/Shaders/Common.hlsli", AssetType::SINC), nullptr);
        // Only opens through /Count are counted. Common.hlsli was also read as
        // /Shaders/Common.hlsli for the vertex shader, but that mount leads past the counter, so
        // the 1 below is the pixel shader's include alone.
        EXPECT_EQ(counting->Opens("Shaders/Post/Tint.hlsli"), 1);
        EXPECT_EQ(counting->Opens("Shaders/Common.hlsli"), 1);

        // Each file was read once; the program asset records no dependencies.
        EXPECT_EQ(counting->Opens("Shaders/Quad.qsh"), 1);
        EXPECT_EQ(counting->Opens("Shaders/Quad.vs"), 1);
        EXPECT_EQ(counting->Opens("Shaders/Post/Tint.ps"), 1);
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Shaders/Common.hlsli'").size(), 1u);
        // FindAsset gives the table's IAsset itself, which is where the dependencies are; GetAsset
        // and Find give the object inside it.
        IAsset* asset = manager->FindAsset("/Count/Shaders/Quad.qsh", AssetType::SHDR);
        ASSERT_NE(asset, nullptr);
        EXPECT_TRUE(asset->Dependencies().IsEmpty());
    }

    TEST_F(AssetManagerTest, TwoShadersIncludingOneFileShareOneLoad)
    {
        // Quad.vs includes <Shaders/Common.hlsli>; Tint.ps includes "../Common.hlsli":
        // both resolve to /Shaders/Common.hlsli.
        auto vertex = manager->LoadAsset(core::PathName("/Shaders/Quad.vs"));
        // Started before the first load is waited for, so that with two workers both shaders can
        // ask for the common include at the same time.
        auto pixel = manager->LoadAsset(core::PathName("/Shaders/Post/Tint.ps"));
        vertex.Wait();
        pixel.Wait();
        EXPECT_NE(manager->GetAsset("/Shaders/Quad.vs", AssetType::VRTX), nullptr);
        EXPECT_NE(manager->GetAsset("/Shaders/Post/Tint.ps", AssetType::PIXL), nullptr);
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Shaders/Common.hlsli'").size(), 1u);
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Shaders/Post/Tint.hlsli'").size(), 1u);
    }

    TEST_F(AssetManagerTest, FailedDependenciesFailWhatNeedsThem)
    {
        // An include that is not there fails the compile of its shader.
        EXPECT_EQ(Load("/Shaders/Missing.ps"), nullptr);
        EXPECT_EQ(LinesStartingWith("1 AssetManager: Asset '/Shaders/Nowhere.hlsli' not found").size(), 1u);
        // A program whose pixel shader is missing gives no program.
        EXPECT_EQ(Load("/Shaders/Missing.qsh"), nullptr);
        EXPECT_EQ(LinesStartingWith("1 AssetManager: Asset '/Shaders/Nothing.ps' not found").size(), 1u);
        // Its vertex shader loaded and stays.
        EXPECT_NE(manager->GetAsset("/Shaders/Quad.vs", AssetType::VRTX), nullptr);
    }

    TEST_F(AssetManagerTest, ABatchWaitsForAllItsLoads)
    {
        AssetLoadBatch batch(manager.Get());
        batch.Load(core::PathName("/Shaders/Common.hlsli"), AssetFormat::SINC);
        batch.Load(core::PathName("/Data/Images/rgba8.png"), AssetFormat::PNG);
        batch.Load(core::PathName("/Fonts/OpenSans-Regular.ttf"), AssetFormat::TTF);
        // This one fails. The batch still counts it, Wait still returns without an exception, and
        // the failure shows as the null from GetAsset at the end.
        batch.Load(core::PathName("/Shaders/Nothing.hlsli"), AssetFormat::SINC);
        EXPECT_EQ(batch.Count(), 4u);
        batch.Wait();
        EXPECT_EQ(batch.Count(), 0u);
        EXPECT_TRUE(batch.Poll());
        EXPECT_NE(manager->GetAsset("/Shaders/Common.hlsli", AssetType::SINC), nullptr);
        EXPECT_NE(manager->GetAsset("/Data/Images/rgba8.png", AssetType::TXTR), nullptr);
        EXPECT_NE(manager->GetAsset("/Fonts/OpenSans-Regular.ttf", AssetType::FACE), nullptr);
        EXPECT_EQ(manager->GetAsset("/Shaders/Nothing.hlsli", AssetType::SINC), nullptr);
    }

    TEST_F(AssetManagerTest, AThemeNamingAThemeAsItsTypefaceFailsInsteadOfWaitingForItself)
    {
        // A theme that names itself as its typeface, and two themes that name
        // each other: neither is loaded as a typeface, so no load ever waits
        // for itself.
        WriteFile("Self.uitheme.vdf", "Typeface \"Self.uitheme.vdf\"\n");
        // A and B need each other: loading A asks for B as a typeface, and if that loaded B as a
        // theme, B would ask for A, whose task is still waiting.
        WriteFile("A.uitheme.vdf", "Typeface \"B.uitheme.vdf\"\n");
        WriteFile("B.uitheme.vdf", "Typeface \"A.uitheme.vdf\"\n");
        EXPECT_EQ(Load("/Temp/Self.uitheme.vdf"), nullptr);
        EXPECT_EQ(LinesStartingWith("1 UIThemeLoader: Could not load typeface '/Temp/Self.uitheme.vdf'").size(), 1u);
        EXPECT_EQ(Load("/Temp/A.uitheme.vdf"), nullptr);
        EXPECT_EQ(LinesStartingWith("1 UIThemeLoader: Could not load typeface '/Temp/B.uitheme.vdf'").size(), 1u);
        // B was asked for as a typeface but no loader was started for it, so the circle ends at
        // its first step. For the same reason no theme is in the table under B's name.
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Temp/B.uitheme.vdf'").size(), 0u);
        EXPECT_EQ(manager->GetAsset("/Temp/B.uitheme.vdf", AssetType::THEM), nullptr);
    }
}
}
