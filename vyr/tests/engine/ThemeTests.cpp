// The theme loader: defaults, every key, the value forms, and damaged or
// hostile theme files, which fail with the loader's messages and never crash.

#include "EngineTestSupport.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Stream.h"
#include "vyr/engine/UIThemeLoader.h"
#include "vyr/g3d/Shader.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/Theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace theme_tests
{
using namespace vyr::engine;
using namespace engine_test;
using vyr::ui::Theme;

namespace
{
    // Put in front of most theme texts, because the loader refuses a theme without a typeface
    // before anything else in it could be judged. It ends with a line break so that further keys
    // can simply be appended.
    constexpr const char* OpenSans = "Typeface \"/Fonts/OpenSans-Regular.ttf\"\n";

    // Makes a readable text of a colour for failure messages, since a bitwise comparison alone
    // would not tell which channel was off.
    std::string Describe(const Theme::Colour& c)
    {
        return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " +
               std::to_string(c.alpha) + ")";
    }

    // Compares bit for bit without tolerance. Expected colours must therefore be computed so that
    // they give the very same floats, and 0.0 and -0.0 count as different.
    bool Same(const Theme::Colour& a, const Theme::Colour& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }

    // Every number and colour of the record with its key path, for
    // comparisons and for writing a file that gives every key.
    struct Field
    {
        // Key path with a slash between sections: "Dropdown/Border/Width" is the key Width in the
        // section Border in the section Dropdown.
        const char* path;
        // Exactly one of the two member pointers is set in each row. The code tests this one for
        // null and otherwise uses the colour, so a row with neither would dereference a null
        // member pointer.
        float Theme::*number;
        Theme::Colour Theme::*colour;
    };

    // A key added to the theme needs a row here, or Differences cannot see it and
    // EveryKeyFillsItsField does not write it. The typeface, shader and texture pointers are left
    // out and are checked by the tests themselves. The position of a row also sets the value it
    // gets in EveryKeyFillsItsField.
    const Field Fields[] = {
        {"FontSize", &Theme::fontSize, nullptr},
        {"TextColour", nullptr, &Theme::textColour},
        {"ButtonFaceColour", nullptr, &Theme::buttonFaceColour},
        {"ButtonTextColour", nullptr, &Theme::buttonTextColour},
        {"ButtonHoverFaceColour", nullptr, &Theme::buttonHoverFaceColour},
        {"ButtonHoverTextColour", nullptr, &Theme::buttonHoverTextColour},
        {"DropdownBGColour", nullptr, &Theme::dropdownBackgroundColour},
        {"DropdownTextColour", nullptr, &Theme::dropdownTextColour},
        {"DropdownHighlightBGColour", nullptr, &Theme::dropdownHighlightBackgroundColour},
        {"DropdownHighlightTextColour", nullptr, &Theme::dropdownHighlightTextColour},
        {"Dropdown/Border/Width", &Theme::dropdownBorderWidth, nullptr},
        {"Dropdown/Border/Colour", nullptr, &Theme::dropdownBorderColour},
        {"Dropdown/Border/FocusColour", nullptr, &Theme::dropdownBorderFocusColour},
        {"Dropdown/Inset/X", &Theme::dropdownInsetX, nullptr},
        {"Dropdown/Inset/Y", &Theme::dropdownInsetY, nullptr},
        {"Dropdown/List/Inset/X", &Theme::dropdownListInsetX, nullptr},
        {"Dropdown/List/Inset/Y", &Theme::dropdownListInsetY, nullptr},
        {"ChildWindow/Margin/Width", &Theme::childWindowMarginWidth, nullptr},
        {"ChildWindow/Border/Width", &Theme::childWindowBorderWidth, nullptr},
        {"ChildWindow/Border/Colour", nullptr, &Theme::childWindowBorderColour},
        {"TitleBarBGColour", nullptr, &Theme::titleBarBackgroundColour},
        {"TitleBarTextColour", nullptr, &Theme::titleBarTextColour},
        {"TabStrip/Colour", nullptr, &Theme::tabStripColour},
        {"TabStrip/Tab/Colour", nullptr, &Theme::tabStripTabColour},
        {"TabStrip/Tab/TextColour", nullptr, &Theme::tabStripTabTextColour},
        {"TabStrip/ActiveTab/Colour", nullptr, &Theme::tabStripActiveTabColour},
        {"TabStrip/ActiveTab/TextColour", nullptr, &Theme::tabStripActiveTabTextColour},
        {"TabStrip/ActiveTab/AccentColour", nullptr, &Theme::tabStripActiveTabAccentColour},
        {"Well/Splitter/Colour", nullptr, &Theme::wellSplitterColour},
        {"Well/Splitter/ActiveColour", nullptr, &Theme::wellSplitterActiveColour},
        {"Well/Drop/Preview/Colour", nullptr, &Theme::wellDropPreviewColour},
        {"Well/Drop/Preview/BorderColour", nullptr, &Theme::wellDropPreviewBorderColour},
        {"Well/Drop/Guide/Colour", nullptr, &Theme::wellDropGuideColour},
        {"Well/Drop/Guide/BorderColour", nullptr, &Theme::wellDropGuideBorderColour},
        {"Well/Drop/Guide/IconColour", nullptr, &Theme::wellDropGuideIconColour},
        {"Well/Drop/Guide/HoverColour", nullptr, &Theme::wellDropGuideHoverColour},
        {"Well/Drop/Guide/HoverIconColour", nullptr, &Theme::wellDropGuideHoverIconColour},
        {"Well/Floating/BorderColour", nullptr, &Theme::wellFloatingBorderColour},
        {"Well/Floating/ShadowColour", nullptr, &Theme::wellFloatingShadowColour},
        {"ListView/Inset/X", &Theme::listViewInsetX, nullptr},
        {"ListView/Inset/Y", &Theme::listViewInsetY, nullptr},
        {"ProgressBar/Border/Width", &Theme::progressBarBorderWidth, nullptr},
        {"ProgressBar/Border/Colour", nullptr, &Theme::progressBarBorderColour},
        {"ProgressBar/Inset/X", &Theme::progressBarInsetX, nullptr},
        {"ProgressBar/Inset/Y", &Theme::progressBarInsetY, nullptr},
        {"ProgressBar/BGColour", nullptr, &Theme::progressBarBackgroundColour},
        {"ProgressBar/BarColour", nullptr, &Theme::progressBarBarColour},
        {"CodeEditor/BGColour", nullptr, &Theme::codeEditorBackgroundColour},
        {"CodeEditor/TextColour", nullptr, &Theme::codeEditorTextColour},
        {"CodeEditor/CaretColour", nullptr, &Theme::codeEditorCaretColour},
        {"CodeEditor/SelectionColour", nullptr, &Theme::codeEditorSelectionColour},
        {"CodeEditor/CurrentLineColour", nullptr, &Theme::codeEditorCurrentLineColour},
        {"CodeEditor/Gutter/Colour", nullptr, &Theme::codeEditorGutterColour},
        {"CodeEditor/Gutter/LineNumberColour", nullptr, &Theme::codeEditorGutterLineNumberColour},
        {"CodeEditor/Gutter/CurrentLineNumberColour", nullptr, &Theme::codeEditorGutterCurrentLineNumberColour},
        {"CodeEditor/ScrollBar/Colour", nullptr, &Theme::codeEditorScrollBarColour},
        {"CodeEditor/ScrollBar/ActiveColour", nullptr, &Theme::codeEditorScrollBarActiveColour},
        {"CodeEditor/Syntax/KeywordColour", nullptr, &Theme::codeEditorSyntaxKeywordColour},
        {"CodeEditor/Syntax/StringColour", nullptr, &Theme::codeEditorSyntaxStringColour},
        {"CodeEditor/Syntax/CommentColour", nullptr, &Theme::codeEditorSyntaxCommentColour},
        {"CodeEditor/Syntax/NumberColour", nullptr, &Theme::codeEditorSyntaxNumberColour},
        {"CodeEditor/Syntax/TypeColour", nullptr, &Theme::codeEditorSyntaxTypeColour},
        {"CodeEditor/Syntax/PunctuationColour", nullptr, &Theme::codeEditorSyntaxPunctuationColour},
        {"CodeEditor/Syntax/VariableColour", nullptr, &Theme::codeEditorSyntaxVariableColour},
        {"CodeEditor/Syntax/FunctionColour", nullptr, &Theme::codeEditorSyntaxFunctionColour},
    };

    // The fields of two records that differ, by key path.
    std::vector<std::string> Differences(const Theme& a, const Theme& b)
    {
        // Collects all differing keys instead of stopping at the first, so one run shows
        // everything that is wrong. An empty result means that all numbers and colours agree; it
        // says nothing about the pointers.
        std::vector<std::string> differing;
        for (const Field& field : Fields)
        {
            // Numbers are compared by their bits, like the colours in Same.
            if (field.number != nullptr ? std::memcmp(&(a.*field.number), &(b.*field.number), sizeof(float)) != 0
                                        : !Same(a.*field.colour, b.*field.colour))
                differing.push_back(field.path);
        }
        return differing;
    }

    // Offers a second way to load beside the manager. The manager answers a failed load with null,
    // while Run calls the loader itself and so gets hold of the exception and its text.
    class ThemeTest : public AssetTest
    {
    protected:
        // What one call of the loader on a theme file gave.
        struct Outcome
        {
            bool loaded = false;
            std::string failure; // the exception's text
            // A copy of the loaded record. The pointers in it still lead to assets owned
            // elsewhere, which live on because the theme asset is kept.
            Theme theme;
            // Not owned here: the reference is in kept. It stays null when the load failed.
            IAsset* asset = nullptr;
        };

        // Writes the theme under /Temp and runs the loader on it directly, in
        // a task of the manager's scheduler, keeping the asset it returns.
        Outcome Run(const std::string& name, const std::string& text)
        {
            // The name may contain folders, as in "Look/Look.uitheme.vdf", which places the theme
            // beside files that it names by relative paths.
            WriteFile(name.c_str(), text);
            const core::PathName path(("/Temp/" + name).c_str());
            Outcome outcome;
            // The lambda writes to locals of this function by reference, so Run depends on the
            // task being finished when RunInTask returns.
            RunInTask([&](core::AsyncYielder& yielder) {
                UIThemeLoader loader;
                core::Ptr<core::Stream> stream = fileSystem.OpenFile(path, 1);
                // Gives the loader the path of the theme, from which relative names are resolved,
                // and the manager, through which it loads what the theme names.
                AssetLoadContext context(path, manager.Get());
                try
                {
                    // Stored before anything is read from it, so that the asset is already held
                    // when the plain pointer is taken from the vector.
                    kept.push_back(loader.Load(yielder, stream.Get(), &context));
                    outcome.asset = kept.back().Get();
                    outcome.theme = *static_cast<Theme*>(outcome.asset->Get());
                    // Set last, so an exception at any step before it leaves the outcome marked as
                    // not loaded.
                    outcome.loaded = true;
                }
                catch (const core::Exception& exception)
                {
                    outcome.failure = Std(exception.Text().View());
                }
                catch (...)
                {
                    // Catches everything else inside the task and leaves a fixed text behind,
                    // which the test of damaged files looks for.
                    outcome.failure = "not a core::Exception";
                }
            });
            return outcome;
        }

        void TearDown() override
        {
            // The assets the loader returned count on the manager's assets.
            scheduler.Reset();
            // Must come before the base class's part, while the manager that these assets depend
            // on is still there.
            kept.clear();
            AssetTest::TearDown();
        }

        // Grows by one for each successful Run and is emptied only in TearDown, so outcomes of
        // several runs can be used side by side.
        std::vector<core::Ptr<IAsset>> kept;
    };

    TEST_F(ThemeTest, OnlyATypefaceGivesTheDefaultsAndTheEngineFiles)
    {
        auto* theme = LoadObject<Theme>("/Data/Themes/Minimal.uitheme.vdf");
        ASSERT_NE(theme, nullptr);
        // Covers numbers and colours only. The pointers are not in the table and are checked one
        // by one below.
        EXPECT_TRUE(Differences(*theme, Theme()).empty());
        // Names the default itself. The comparison with a fresh Theme would still pass if the
        // default in the record were changed.
        EXPECT_EQ(theme->fontSize, 10.0f);

        // GetAsset hands back what the manager already has, so equal pointers show that the theme
        // uses the manager's object and not one of its own. Two nulls would be equal as well,
        // hence the separate checks against null.
        EXPECT_EQ(theme->typeface, manager->GetAsset("/Fonts/OpenSans-Regular.ttf", AssetType::FACE));
        EXPECT_NE(theme->typeface, nullptr);
        EXPECT_EQ(theme->spriteShader, manager->GetAsset("/EngineAssets/Shaders/UI.qsh", AssetType::SHDR));
        EXPECT_EQ(theme->vertexColourShader,
                  manager->GetAsset("/EngineAssets/Shaders/UI_VertexColour.qsh", AssetType::SHDR));
        EXPECT_EQ(theme->checkboxUnchecked,
                  manager->GetAsset("/EngineAssets/Images/UI/Checkbox.png", AssetType::TXTR));
        EXPECT_EQ(theme->checkboxChecked,
                  manager->GetAsset("/EngineAssets/Images/UI/Checkbox_Checked.png", AssetType::TXTR));
        // An assertion and not an expectation, because the shader is used through this pointer a
        // few lines further down.
        ASSERT_NE(theme->spriteShader, nullptr);
        ASSERT_NE(theme->vertexColourShader, nullptr);
        EXPECT_NE(theme->checkboxUnchecked, nullptr);
        EXPECT_NE(theme->checkboxChecked, nullptr);
        EXPECT_EQ(Std(theme->spriteShader->ConstantBufferName(0)), "c_Scene");

        // The theme holds one count on each of the five.
        IAsset* asset = manager->FindAsset("/Data/Themes/Minimal.uitheme.vdf", AssetType::THEM);
        ASSERT_NE(asset, nullptr);
        ASSERT_EQ(asset->Dependencies().Count(), 5u);
        for (IAsset* dependency : asset->Dependencies())
            EXPECT_EQ(dependency->RefCount(), 1u);
        // The order follows the loading: the typeface at 0, the two shaders at 1 and 2, the two
        // checkbox images at 3 and 4.
        EXPECT_EQ(asset->Dependencies()[0]->Type(), AssetType::FACE);
        EXPECT_EQ(asset->Dependencies()[1]->Type(), AssetType::SHDR);
        EXPECT_EQ(asset->Dependencies()[3]->Type(), AssetType::TXTR);

        // A second theme shares them: the counts go up, nothing is read again.
        WriteFile("Second.uitheme.vdf", OpenSans);
        // This theme names the same typeface and leaves the rest to the engine files, so it needs
        // the same five assets as the first.
        ASSERT_NE(Load("/Temp/Second.uitheme.vdf"), nullptr);
        for (IAsset* dependency : asset->Dependencies())
            EXPECT_EQ(dependency->RefCount(), 2u);
        // Still one line after two themes, so the shader was loaded for the first only.
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/EngineAssets/Shaders/UI.qsh'").size(), 1u);
    }

    TEST_F(ThemeTest, EveryKeyFillsItsField)
    {
        // A file that gives every key a value of its own (numbers i + 0.5,
        // colours with red i), written as one tree of sections.
        struct Section
        {
            // Kept as a vector so that sections are written in the order in which the table first
            // mentions them.
            std::vector<std::pair<std::string, Section>> children;
            // Used only by nodes without children; a node with children is written as a section,
            // and its value is ignored.
            std::string value;
        };
        Section root;
        Theme expected;
        // Each pass puts one row of the table into the tree and the same value into the expected
        // record, so file and expectation cannot drift apart.
        for (size_t i = 0; i < std::size(Fields); ++i)
        {
            const Field& field = Fields[i];
            Section* node = &root;
            const std::string path = field.path;
            // Walks down the path one part at a time. For "Dropdown/Border/Width" the slash at 8
            // gives "Dropdown", the next at 15 gives "Border", and from 16 on no slash is left, so
            // "Width" is the last part and the node reached takes the value.
            for (size_t start = 0;;)
            {
                const size_t slash = path.find('/', start);
                // Without a further slash the length is npos, which makes substr take everything
                // up to the end.
                const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
                // An existing section is reused, so Dropdown/Border/Width and
                // Dropdown/Border/Colour end up in one block. Writing a section twice would give
                // the same key twice, which the loader's parser refuses.
                auto found = std::find_if(node->children.begin(), node->children.end(),
                                          [&part](const auto& child) { return child.first == part; });
                if (found == node->children.end())
                    found = node->children.emplace(node->children.end(), part, Section());
                // Taken after the insertion, because a growing vector may move its elements. The
                // pointer is not kept beyond this row; the next one starts again at the root.
                node = &found->second;
                if (slash == std::string::npos)
                    break;
                start = slash + 1;
            }
            if (field.number != nullptr)
            {
                // Row 10, Dropdown/Border/Width, is written as "10.5". Halves are exact in a
                // float, so the bitwise comparison holds.
                node->value = "\"" + std::to_string(i) + ".5\"";
                expected.*field.number = float(i) + 0.5f;
            }
            else
            {
                // Red is the row number, far above 1 for most rows, which works because the loader
                // stores channels of a section without scaling or clamping. The other channels are
                // fractions a float holds exactly.
                node->value = "{ R " + std::to_string(i) + " G 0.25 B 1 A 0.5 }";
                expected.*field.colour = Theme::Colour{float(i), 0.25f, 1.0f, 0.5f};
            }
        }
        // A std::function because the lambda has to call itself for nested sections, which it does
        // through the reference it captures.
        std::function<std::string(const Section&)> write = [&write](const Section& section) {
            std::string out;
            // A node without children writes its value behind the key; any other opens braces and
            // writes its children between them.
            for (const auto& [key, child] : section.children)
                out += key + " " + (child.children.empty() ? child.value : "{\n" + write(child) + "}") + "\n";
            return out;
        };

        const Outcome outcome = Run("Every.uitheme.vdf", std::string(OpenSans) + write(root));
        ASSERT_TRUE(outcome.loaded) << outcome.failure;
        // One failure per wrong key, each with its path, so a pair of swapped fields shows up as
        // two names.
        for (const std::string& differing : Differences(outcome.theme, expected))
            ADD_FAILURE() << "wrong value for " << differing;
        // The pointers are the assets', whatever the values.
        EXPECT_NE(outcome.theme.typeface, nullptr);
        EXPECT_NE(outcome.theme.spriteShader, nullptr);
    }

    TEST_F(ThemeTest, ColoursAndNumbersInTheirForms)
    {
        // The step of an 8-bit channel. The hex digits 80 are 128, expected as 128 times this
        // step; since Same compares bits, 128 / 255 computed in one division might differ in the
        // last place.
        const float third = 1.0f / 255.0f;
        // Six hex digits mean alpha 1, eight carry alpha in the last pair, and the case of the
        // letters does not matter. In a section the order is free, A may be missing and then
        // counts as 1, and unknown keys are passed over.
        const struct
        {
            const char* value;
            Theme::Colour colour;
        } colours[] = {
            {"\"#FF8000\"", {1.0f, 128 * third, 0.0f, 1.0f}},
            {"\"#ff800080\"", {1.0f, 128 * third, 0.0f, 128 * third}},
            {"\"#000000\"", {0.0f, 0.0f, 0.0f, 1.0f}},
            {"{ R 0.5 G 0.25 B 1 }", {0.5f, 0.25f, 1.0f, 1.0f}},
            {"{ R 2 G -1 B 300 A 7 }", {2.0f, -1.0f, 300.0f, 7.0f}}, // stored as given, no scaling
            {"{ A 0.5 B 1 G 0.25 R 0.5 }", {0.5f, 0.25f, 1.0f, 0.5f}},
            {"{ R 0.5 G 0.25 B 1 Extra 9 }", {0.5f, 0.25f, 1.0f, 1.0f}},
        };
        // Counts on through both loops, so every theme gets a file name of its own: Colour0 to
        // Colour6, then Number7 onwards.
        int n = 0;
        for (const auto& c : colours)
        {
            SCOPED_TRACE(c.value);
            const Outcome outcome =
                Run("Colour" + std::to_string(n++) + ".uitheme.vdf", std::string(OpenSans) + "TextColour " + c.value);
            ASSERT_TRUE(outcome.loaded) << outcome.failure;
            EXPECT_TRUE(Same(outcome.theme.textColour, c.colour))
                << Describe(outcome.theme.textColour) << " expected " << Describe(c.colour);
        }
        // Checks the expectation itself: 128 / 255 is about 0.501961.
        EXPECT_NEAR(128 * third, 0.501961f, 1e-6);

        // The reading follows the rules of strtod: leading blanks are skipped, text behind the
        // number is ignored, hex is understood, a text without digits gives 0, and a number too
        // large for the type gives infinity. None of these fails the theme.
        const struct
        {
            const char* value;
            float number;
        } numbers[] = {
            {"12.5px", 12.5f}, {"px", 0.0f},      {"  7", 7.0f},  {"-3e1", -30.0f},
            {"0x10", 16.0f},   {"", 0.0f},    {"1e999", INFINITY},
        };
        for (const auto& c : numbers)
        {
            SCOPED_TRACE(c.value);
            // The value is put in quotes so that the blanks and the empty text reach the loader as
            // they stand.
            const Outcome outcome = Run("Number" + std::to_string(n++) + ".uitheme.vdf",
                                        std::string(OpenSans) + "FontSize \"" + c.value + "\"");
            ASSERT_TRUE(outcome.loaded) << outcome.failure;
            EXPECT_EQ(outcome.theme.fontSize, c.number);
        }
    }

    TEST_F(ThemeTest, AMissingSectionSkipsOnlyItsOwnKeys)
    {
        // Border is missing as a whole, and each of the two Inset sections gives only one of its
        // keys. A loader that gave up on Dropdown at the first gap would miss the 5 or the 7.
        const Outcome outcome = Run("Dropdown.uitheme.vdf", std::string(OpenSans) +
                                                                "Dropdown { Inset { X 5 } List { Inset { Y 7 } } }\n");
        ASSERT_TRUE(outcome.loaded) << outcome.failure;
        // The three Border fields keep their defaults.
        EXPECT_EQ(outcome.theme.dropdownBorderWidth, 1.0f);
        EXPECT_TRUE(Same(outcome.theme.dropdownBorderColour, Theme().dropdownBorderColour));
        EXPECT_TRUE(Same(outcome.theme.dropdownBorderFocusColour, Theme().dropdownBorderFocusColour));
        // X comes from the file and Y stays at its default of 1. In the list it is the other way
        // round: X stays at 2 and Y becomes 7.
        EXPECT_EQ(outcome.theme.dropdownInsetX, 5.0f);
        EXPECT_EQ(outcome.theme.dropdownInsetY, 1.0f);
        EXPECT_EQ(outcome.theme.dropdownListInsetX, 2.0f);
        EXPECT_EQ(outcome.theme.dropdownListInsetY, 7.0f);
    }

    TEST_F(ThemeTest, PathsAreTakenFromTheThemesFolder)
    {
        // The bold face is copied under a neutral name, so the full name read from the font later
        // proves that this file was used and not the regular face other themes name.
        CopyInto(core::PathName(HostFonts).Join(core::PathName("OpenSans-Bold.ttf")), "Look/Face.ttf");
        CopyInto(core::PathName("data/engine/Images/rgb8.png"), "Look/Images/Box.png");
        // Face.ttf and Images/Box.png are relative and become /Temp/Look/Face.ttf and
        // /Temp/Look/Images/Box.png. The sprite shader begins with a slash and is taken from the
        // root.
        const Outcome outcome = Run("Look/Look.uitheme.vdf", "Typeface Face.ttf\n"
                                                             "Shaders { Sprite \"/Shaders/Quad.qsh\" }\n"
                                                             "Checkbox { Checked \"Images/Box.png\" }\n");
        ASSERT_TRUE(outcome.loaded) << outcome.failure;
        EXPECT_EQ(outcome.theme.typeface, manager->GetAsset("/Temp/Look/Face.ttf", AssetType::FACE));
        ASSERT_NE(outcome.theme.typeface, nullptr);
        EXPECT_EQ(Std(dynamic_cast<vyr::graphics::GDITypeface*>(outcome.theme.typeface)->FullName().View()),
                  "Open Sans Bold");
        EXPECT_EQ(outcome.theme.spriteShader, manager->GetAsset("/Shaders/Quad.qsh", AssetType::SHDR));
        // The Shaders section is present but does not name this program, so it still comes from
        // the engine's files.
        EXPECT_EQ(outcome.theme.vertexColourShader,
                  manager->GetAsset("/EngineAssets/Shaders/UI_VertexColour.qsh", AssetType::SHDR));
        EXPECT_EQ(outcome.theme.checkboxChecked, manager->GetAsset("/Temp/Look/Images/Box.png", AssetType::TXTR));
        EXPECT_NE(outcome.theme.checkboxChecked, nullptr);
    }

    TEST_F(ThemeTest, MissingCheckboxImagesOnlyWarn)
    {
        // Two different failures: Gone.png has a known ending but no file, while the ending of
        // Box.picture does not tell the manager any format.
        const Outcome outcome = Run("Boxes.uitheme.vdf", std::string(OpenSans) +
                                                             "Checkbox { Unchecked \"Gone.png\" Checked \"Box.picture\" }\n");
        ASSERT_TRUE(outcome.loaded) << outcome.failure;
        // The fields stay null and do not fall back to the engine's images, so code that draws
        // checkboxes has to expect a null texture.
        EXPECT_EQ(outcome.theme.checkboxUnchecked, nullptr);
        EXPECT_EQ(outcome.theme.checkboxChecked, nullptr);
        // These lines start with 2, while a typeface or shader that cannot be loaded is logged
        // with 1 and ends the load.
        EXPECT_EQ(LinesStartingWith("2 UIThemeLoader: Could not load checkbox image '/Temp/Gone.png'").size(), 1u);
        EXPECT_EQ(LinesStartingWith("2 UIThemeLoader: Could not load checkbox image '/Temp/Box.picture'").size(), 1u);
        EXPECT_EQ(LinesStartingWith("1 AssetManager: Can't guess format of asset '/Temp/Box.picture'").size(), 1u);
        // Only the typeface and the two programs are held.
        EXPECT_EQ(outcome.asset->Dependencies().Count(), 3u);
    }

    TEST_F(ThemeTest, DamagedAndHostileFilesFailWithTheirMessages)
    {
        // 300 sections inside each other. The braces are balanced, so it is the depth that has to
        // be refused, with an error and not with an exhausted stack.
        const std::string deep = std::string(OpenSans) + "Well " + std::string(300, '{') + std::string(300, '}');
        // Bytes from a fixed rule, so every run sees the same file: 7, 138, 13 and so on. As 131
        // is odd, 256 steps pass through all byte values, and the 512 bytes hold each of them
        // twice, zero included.
        std::string binary(512, '\0');
        for (size_t i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 131 + 7) & 0xFF);
        const struct
        {
            const char* name;
            std::string text;
            // Compared only over its own length. The empty text of the Binary row accepts any
            // failure, since where the parser gives up on such bytes is not fixed here.
            const char* failure; // the start of the exception's text
            const char* logged;  // a line that must have been logged, or null
        } cases[] = {
            {"Empty", "", "InvalidArgument: Theme has no typeface",
             "1 UIThemeLoader: Theme '/Temp/Empty.uitheme.vdf' does not name a typeface"},
            {"NoTypeface", "FontSize 12\n", "InvalidArgument: Theme has no typeface", nullptr},
            {"TypefaceSection", "Typeface { Name x }\n", "Exception", nullptr},
            {"TypefaceList", "Typeface [ a b ]\n", "Exception", nullptr},
            {"Unterminated", "Typeface \"/Fonts/OpenSans", "ParseError", nullptr},
            {"TwoTypefaces", std::string(OpenSans) + OpenSans, "ElementAlreadyExists", nullptr},
            {"TooDeep", deep, "ParseError", nullptr},
            {"Binary", binary, "", nullptr},
            {"FontSizeSection", std::string(OpenSans) + "FontSize { }\n", "Exception", nullptr},
            {"ShadersString", std::string(OpenSans) + "Shaders \"UI.qsh\"\n", "Exception", nullptr},
            {"SpriteSection", std::string(OpenSans) + "Shaders { Sprite { } }\n", "Exception", nullptr},
            {"CheckboxList", std::string(OpenSans) + "Checkbox [ a ]\n", "Exception", nullptr},
            {"ShortHex", std::string(OpenSans) + "TextColour \"#F80\"\n", "InvalidArgument: Invalid length of hex colour",
             nullptr},
            {"LongHex", std::string(OpenSans) + "TextColour \"#FF80000\"\n",
             "InvalidArgument: Invalid length of hex colour", nullptr},
            {"NoHash", std::string(OpenSans) + "TextColour FF8000\n", "InvalidArgument: Node is not a colour", nullptr},
            {"EmptyColour", std::string(OpenSans) + "TextColour \"\"\n", "InvalidArgument: Node is not a colour",
             nullptr},
            {"BadDigit", std::string(OpenSans) + "TextColour \"#FF80G0\"\n", "InvalidArgument", nullptr},
            {"NoGreen", std::string(OpenSans) + "TextColour { R 0.5 B 1 }\n", "InvalidArgument: Node is not a colour",
             nullptr},
            {"ColourList", std::string(OpenSans) + "TextColour [ 1 2 3 ]\n", "InvalidArgument: Node is not a colour",
             nullptr},
            {"AlphaSection", std::string(OpenSans) + "TextColour { R 1 G 1 B 1 A { } }\n", "Exception", nullptr},
            {"RedSection", std::string(OpenSans) + "TextColour { R { } G 1 B 1 }\n", "Exception", nullptr},
            {"DropdownString", std::string(OpenSans) + "Dropdown \"wide\"\n", "Exception", nullptr},
            {"WidthSection", std::string(OpenSans) + "Dropdown { Border { Width { } } }\n", "Exception", nullptr},
            {"NoSuchFont", "Typeface Gone.ttf\n", "Exception: Theme typeface could not be loaded",
             "1 UIThemeLoader: Could not load typeface '/Temp/Gone.ttf'"},
            {"UnknownFont", "Typeface Face.font\n", "Exception",
             "1 AssetManager: Can't guess format of asset '/Temp/Face.font' based on the filename"},
            {"PictureAsFont", "Typeface \"/Data/Images/rgb8.png\"\n", "Exception: Theme typeface could not be loaded",
             "1 UIThemeLoader: Could not load typeface '/Data/Images/rgb8.png'"},
            {"BrokenShader", std::string(OpenSans) + "Shaders { VertexColour \"/Shaders/Missing.qsh\" }\n",
             "Exception: Theme shader could not be loaded",
             "1 UIThemeLoader: Could not load shader '/Shaders/Missing.qsh'"},
            {"FontAsShader", std::string(OpenSans) + "Shaders { Sprite \"/Fonts/OpenSans-Regular.ttf\" }\n",
             "Exception: Theme shader could not be loaded", nullptr},
            {"AboveTheRoot", "Typeface \"../../../../x.ttf\"\n", "InvalidPath", nullptr},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Outcome outcome = Run(std::string(c.name) + ".uitheme.vdf", c.text);
            EXPECT_FALSE(outcome.loaded);
            // Cuts the real text to the length of the expected start, while the full text goes
            // into the message.
            EXPECT_EQ(outcome.failure.substr(0, std::strlen(c.failure)), c.failure) << outcome.failure;
            // Needed mainly for the Binary row, whose empty start would also match a foreign
            // exception.
            EXPECT_NE(outcome.failure, "not a core::Exception");
            // A row that says just "Exception" expects no message at all. As a start it would also
            // match "Exception: Theme shader could not be loaded", so these rows are compared
            // whole.
            if (std::strcmp(c.failure, "Exception") == 0)
            {
                EXPECT_EQ(outcome.failure, "Exception"); // no message
            }
            // The other hex colour errors carry a message, but a wrong digit gives the bare kind,
            // which the comparison of the start alone would not show.
            if (std::strcmp(c.name, "BadDigit") == 0)
            {
                EXPECT_EQ(outcome.failure, "InvalidArgument");
            }
            if (c.logged != nullptr)
            {
                // Lines of earlier cases are still in the log, but each expected line names a path
                // that no other row uses, so an old line cannot stand in for a missing one.
                EXPECT_FALSE(LinesStartingWith(c.logged).empty()) << c.logged;
            }
        }

        // Through the manager a failed theme is simply absent, and stays so.
        WriteFile("Broken.uitheme.vdf", "TextColour \"#F80\"\n");
        // The colour has three digits, the same fault as in the ShortHex row, but the manager
        // turns the exception into null. The second call must give the same answer.
        EXPECT_EQ(Load("/Temp/Broken.uitheme.vdf"), nullptr);
        EXPECT_EQ(Load("/Temp/Broken.uitheme.vdf"), nullptr);
        // One line for two calls: the manager remembers the failure and does not load the file
        // again.
        EXPECT_EQ(LinesStartingWith("0 AssetManager: Loading asset '/Temp/Broken.uitheme.vdf'").size(), 1u);
    }
}
}
