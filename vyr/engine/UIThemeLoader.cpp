/*
 * Reads a theme file into a tree of nodes and builds a theme asset from it. Load first fetches the
 * typeface, the shaders and the checkbox images through the asset manager, waiting for each before
 * starting the next, and registers what it got as dependencies of the asset. It then walks a table
 * that ties key paths to members of the theme record, so a plain number or colour needs one table
 * row and no code of its own. Absent optional keys keep their defaults, while malformed values
 * raise an exception that discards the whole theme.
 */
#include "vyr/engine/UIThemeLoader.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "core/PathName.h"
#include "core/vdf/Node.h"
#include "core/vdf/Reader.h"
#include "vyr/engine/AssetManager.h"
#include "vyr/ui/Theme.h"

using namespace core::literals;

namespace vyr::engine
{
    namespace
    {
        using vyr::ui::Theme;
        using Colour = Theme::Colour;

        // The child of a section; null when missing. A node that should be a
        // section and is not fails the theme.
        const core::vdf::Node* Child(const core::vdf::Node& section, core::StringView key)
        {
            // Separates a wrong shape from a missing key: if "Well" is a plain string, looking up
            // "Splitter" in it throws, while a "Well" section without "Splitter" gives null.
            if (!section.IsSection())
                throw core::Exception();
            return section.Get(key);
        }

        // The reference points into the node, so it is good only while the tree lives; Load keeps
        // the tree on its stack until it returns.
        const core::String& StringOf(const core::vdf::Node& node)
        {
            if (!node.IsString())
                throw core::Exception();
            return node.Text();
        }

        // Numbers are stored as text in the file. A section in place of a number throws in
        // StringOf, before any parsing.
        float NumberOf(const core::vdf::Node& node) { return core::ParseFloat(StringOf(node).View()); }

        // Accepts a section of float components or a hex string. Other shapes end in the throw at
        // the bottom, so a colour key that is present but unreadable is an error and does not fall
        // back to the default.
        Colour ColourOf(const core::vdf::Node& node)
        {
            // All three components must be there before any is read; a section lacking one, say
            // "G", falls through to "Node is not a colour".
            if (node.IsSection() && node.Contains("R"_sv) && node.Contains("G"_sv) && node.Contains("B"_sv))
            {
                // Alpha starts at 1, so a section without "A" is opaque.
                Colour colour{0, 0, 0, 1};
                if (const core::vdf::Node* alpha = node.Get("A"_sv))
                    colour.alpha = NumberOf(*alpha);
                // Section components are used as written, without the division by 255 that hex
                // colours get: "R" of "0.5" is half intensity, and "255" would be stored as 255.0.
                colour.blue = NumberOf(node.At("B"_sv));
                colour.green = NumberOf(node.At("G"_sv));
                colour.red = NumberOf(node.At("R"_sv));
                return colour;
            }
            if (node.IsString())
            {
                const core::StringView text = node.Text().View();
                // The empty check must come first, since text[0] needs at least one character.
                if (!text.IsEmpty() && text[0] == '#')
                {
                    // The lengths include the '#': 7 is six digits, or three bytes, and 9 is eight
                    // digits, or four bytes. The indexing of bytes below relies on this.
                    if (text.Length() != 7 && text.Length() != 9)
                        throw core::InvalidArgument("Invalid length of hex colour"_sv);
                    // Begin() + 1 skips the '#', leaving just the digits.
                    const core::Array<uint8_t> bytes = core::HexToBytes(core::StringView(text.Begin() + 1, text.End()));
                    constexpr float OneIn255 = 1.0f / 255.0f;
                    // Scales each byte to 0..1, with a missing fourth byte meaning opaque.
                    // "#FF800040" gives bytes 255, 128, 0 and 64, so about 1.0, 0.502, 0.0 and
                    // 0.251.
                    return Colour{bytes[0] * OneIn255, bytes[1] * OneIn255, bytes[2] * OneIn255,
                                  bytes.Count() == 4 ? bytes[3] * OneIn255 : 1.0f};
                }
            }
            // Also reached by strings that do not start with '#', such as "red", and by the empty
            // string.
            throw core::InvalidArgument("Node is not a colour"_sv);
        }

        // One number or colour of the record, under its key path from the
        // top of the file.
        struct Key
        {
            // Unused slots are null because the initialisers name fewer entries, and Find stops at
            // the first null. The longest paths in the table have four names; one with more than
            // five would not compile.
            const char* path[5];
            // Each row sets exactly one of the two member pointers. Load tests number and
            // otherwise uses colour without a check, so a row with both null would dereference a
            // null member pointer.
            float Theme::*number;
            Colour Theme::*colour;
        };

        // Typed nulls that keep the table readable and show which of the two kinds a row does not
        // use.
        constexpr float Theme::*NoNumber = nullptr;
        constexpr Colour Theme::*NoColour = nullptr;

        // In the order the file is read.
        const Key Keys[] = {
            {{"TextColour"}, NoNumber, &Theme::textColour},
            {{"ButtonFaceColour"}, NoNumber, &Theme::buttonFaceColour},
            {{"ButtonTextColour"}, NoNumber, &Theme::buttonTextColour},
            {{"ButtonHoverFaceColour"}, NoNumber, &Theme::buttonHoverFaceColour},
            {{"ButtonHoverTextColour"}, NoNumber, &Theme::buttonHoverTextColour},
            {{"DropdownBGColour"}, NoNumber, &Theme::dropdownBackgroundColour},
            {{"DropdownTextColour"}, NoNumber, &Theme::dropdownTextColour},
            {{"DropdownHighlightBGColour"}, NoNumber, &Theme::dropdownHighlightBackgroundColour},
            {{"DropdownHighlightTextColour"}, NoNumber, &Theme::dropdownHighlightTextColour},
            {{"Dropdown", "Border", "Width"}, &Theme::dropdownBorderWidth, NoColour},
            {{"Dropdown", "Border", "Colour"}, NoNumber, &Theme::dropdownBorderColour},
            {{"Dropdown", "Border", "FocusColour"}, NoNumber, &Theme::dropdownBorderFocusColour},
            {{"Dropdown", "Inset", "X"}, &Theme::dropdownInsetX, NoColour},
            {{"Dropdown", "Inset", "Y"}, &Theme::dropdownInsetY, NoColour},
            {{"Dropdown", "List", "Inset", "X"}, &Theme::dropdownListInsetX, NoColour},
            {{"Dropdown", "List", "Inset", "Y"}, &Theme::dropdownListInsetY, NoColour},
            {{"ChildWindow", "Margin", "Width"}, &Theme::childWindowMarginWidth, NoColour},
            {{"ChildWindow", "Border", "Width"}, &Theme::childWindowBorderWidth, NoColour},
            {{"ChildWindow", "Border", "Colour"}, NoNumber, &Theme::childWindowBorderColour},
            {{"TitleBarBGColour"}, NoNumber, &Theme::titleBarBackgroundColour},
            {{"TitleBarTextColour"}, NoNumber, &Theme::titleBarTextColour},
            {{"TabStrip", "Colour"}, NoNumber, &Theme::tabStripColour},
            {{"TabStrip", "Tab", "Colour"}, NoNumber, &Theme::tabStripTabColour},
            {{"TabStrip", "Tab", "TextColour"}, NoNumber, &Theme::tabStripTabTextColour},
            {{"TabStrip", "ActiveTab", "Colour"}, NoNumber, &Theme::tabStripActiveTabColour},
            {{"TabStrip", "ActiveTab", "TextColour"}, NoNumber, &Theme::tabStripActiveTabTextColour},
            {{"TabStrip", "ActiveTab", "AccentColour"}, NoNumber, &Theme::tabStripActiveTabAccentColour},
            {{"Well", "Splitter", "Colour"}, NoNumber, &Theme::wellSplitterColour},
            {{"Well", "Splitter", "ActiveColour"}, NoNumber, &Theme::wellSplitterActiveColour},
            {{"Well", "Drop", "Preview", "Colour"}, NoNumber, &Theme::wellDropPreviewColour},
            {{"Well", "Drop", "Preview", "BorderColour"}, NoNumber, &Theme::wellDropPreviewBorderColour},
            {{"Well", "Drop", "Guide", "Colour"}, NoNumber, &Theme::wellDropGuideColour},
            {{"Well", "Drop", "Guide", "BorderColour"}, NoNumber, &Theme::wellDropGuideBorderColour},
            {{"Well", "Drop", "Guide", "IconColour"}, NoNumber, &Theme::wellDropGuideIconColour},
            {{"Well", "Drop", "Guide", "HoverColour"}, NoNumber, &Theme::wellDropGuideHoverColour},
            {{"Well", "Drop", "Guide", "HoverIconColour"}, NoNumber, &Theme::wellDropGuideHoverIconColour},
            {{"Well", "Floating", "BorderColour"}, NoNumber, &Theme::wellFloatingBorderColour},
            {{"Well", "Floating", "ShadowColour"}, NoNumber, &Theme::wellFloatingShadowColour},
            {{"ListView", "Inset", "X"}, &Theme::listViewInsetX, NoColour},
            {{"ListView", "Inset", "Y"}, &Theme::listViewInsetY, NoColour},
            {{"ProgressBar", "Border", "Width"}, &Theme::progressBarBorderWidth, NoColour},
            {{"ProgressBar", "Border", "Colour"}, NoNumber, &Theme::progressBarBorderColour},
            {{"ProgressBar", "Inset", "X"}, &Theme::progressBarInsetX, NoColour},
            {{"ProgressBar", "Inset", "Y"}, &Theme::progressBarInsetY, NoColour},
            {{"ProgressBar", "BGColour"}, NoNumber, &Theme::progressBarBackgroundColour},
            {{"ProgressBar", "BarColour"}, NoNumber, &Theme::progressBarBarColour},
            {{"CodeEditor", "BGColour"}, NoNumber, &Theme::codeEditorBackgroundColour},
            {{"CodeEditor", "TextColour"}, NoNumber, &Theme::codeEditorTextColour},
            {{"CodeEditor", "CaretColour"}, NoNumber, &Theme::codeEditorCaretColour},
            {{"CodeEditor", "SelectionColour"}, NoNumber, &Theme::codeEditorSelectionColour},
            {{"CodeEditor", "CurrentLineColour"}, NoNumber, &Theme::codeEditorCurrentLineColour},
            {{"CodeEditor", "Gutter", "Colour"}, NoNumber, &Theme::codeEditorGutterColour},
            {{"CodeEditor", "Gutter", "LineNumberColour"}, NoNumber, &Theme::codeEditorGutterLineNumberColour},
            {{"CodeEditor", "Gutter", "CurrentLineNumberColour"}, NoNumber,
             &Theme::codeEditorGutterCurrentLineNumberColour},
            {{"CodeEditor", "ScrollBar", "Colour"}, NoNumber, &Theme::codeEditorScrollBarColour},
            {{"CodeEditor", "ScrollBar", "ActiveColour"}, NoNumber, &Theme::codeEditorScrollBarActiveColour},
            {{"CodeEditor", "Syntax", "KeywordColour"}, NoNumber, &Theme::codeEditorSyntaxKeywordColour},
            {{"CodeEditor", "Syntax", "StringColour"}, NoNumber, &Theme::codeEditorSyntaxStringColour},
            {{"CodeEditor", "Syntax", "CommentColour"}, NoNumber, &Theme::codeEditorSyntaxCommentColour},
            {{"CodeEditor", "Syntax", "NumberColour"}, NoNumber, &Theme::codeEditorSyntaxNumberColour},
            {{"CodeEditor", "Syntax", "TypeColour"}, NoNumber, &Theme::codeEditorSyntaxTypeColour},
            {{"CodeEditor", "Syntax", "PunctuationColour"}, NoNumber, &Theme::codeEditorSyntaxPunctuationColour},
            {{"CodeEditor", "Syntax", "VariableColour"}, NoNumber, &Theme::codeEditorSyntaxVariableColour},
            {{"CodeEditor", "Syntax", "FunctionColour"}, NoNumber, &Theme::codeEditorSyntaxFunctionColour},
        };

        // The node under the key path, or null when a section on the way or
        // the key itself is missing.
        const core::vdf::Node* Find(const core::vdf::Node& root, const char* const* path)
        {
            // Descends one name per pass: {"Dropdown", "Border", "Width"} goes from the root to
            // "Dropdown", then "Border", then returns the node of "Width". An empty path would
            // return the root itself.
            const core::vdf::Node* node = &root;
            for (uint64_t i = 0; i < 5 && path[i] != nullptr; ++i)
            {
                // Throws when a node on the way is not a section, so null from Find means absent,
                // never malformed. The last node's own shape is left to NumberOf or ColourOf.
                node = Child(*node, core::StringView(path[i]));
                if (node == nullptr)
                    return nullptr;
            }
            return node;
        }

        // A path that the theme file gives, taken from its folder when relative.
        core::PathName ThemePath(IAssetLoadContext* context, const core::vdf::Node& node)
        {
            return ResolveDependencyPath(context->GetPath(), core::PathName(StringOf(node).View()));
        }

        // Loads an asset the theme needs and waits for it inside this task.
        IAsset* LoadForTheme(core::AsyncYielder& yielder, IAssetLoadContext* context, const core::PathName& path,
                             AssetType type)
        {
            AssetManager* manager = context->GetAssetManager();
            // The wait has to come before FindAsset, which looks the result up by the same path
            // and type. Callers treat a null result as a failed load.
            context->GetScheduler()->Wait(yielder, manager->LoadAsset(path, path, {}, type));
            return manager->FindAsset(path, type);
        }

        // A typeface or shader program, named without format or type: the
        // file name must say the expected kind of file (a picture or another
        // theme named as the typeface would otherwise be used as one, and a
        // theme naming itself would wait for itself for ever), and the load
        // must succeed, or the theme fails.
        IAsset* LoadRequired(core::AsyncYielder& yielder, IAssetLoadContext* context, const core::PathName& path,
                             AssetType expected, const char* what)
        {
            AssetManager* manager = context->GetAssetManager();
            // The kind is judged from the file name alone, before any load starts, because a theme
            // that waited for itself could not be stopped afterwards.
            const core::Optional<AssetFormat> format = AssetManager::GuessAssetFormat(path);
            IAsset* asset = nullptr;
            if (!format.HasValue())
            {
                // Raises the manager's own "can't guess" failure.
                manager->LoadAsset(path, path);
            }
            else if (manager->FindLoader(*format)->Type() == expected)
            {
                // Reached only when the loader for the guessed format produces the expected type.
                // A ".uitheme.vdf" file named as the typeface has type THEM, not FACE, so asset
                // stays null and nothing is loaded.
                asset = LoadForTheme(yielder, context, path, expected);
            }
            // A file of the wrong kind and a load that gave no asset both end here, with the path
            // in the log and the general kind in the exception.
            if (asset == nullptr)
            {
                CORE_LOG_ERROR(core::FormatToString("UIThemeLoader: Could not load {0} '{1}'", what, path.ToString()));
                throw core::Exception(core::FormatToString("Theme {0} could not be loaded", what).View());
            }
            return asset;
        }
    }

    // The order matters for failures: the typeface key is checked before any load, required assets
    // come next, then the optional images, and the table of numbers and colours last. An exception
    // at any point leaves no theme asset behind.
    core::Ptr<IAsset> UIThemeLoader::Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context)
    {
        const core::vdf::Node root = core::vdf::Load(*stream);
        // Asset and record are owned separately until the end, so an exception in between frees
        // both. The record begins with its defaults, which later steps overwrite key by key.
        core::Ptr<TAsset<Theme>> asset(new TAsset<Theme>(AssetType::THEM));
        core::Ptr<Theme> theme = core::MakePtr<Theme>();

        const core::vdf::Node* typeface = Child(root, "Typeface"_sv);
        if (typeface == nullptr)
        {
            CORE_LOG_ERROR(
                core::FormatToString("UIThemeLoader: Theme '{0}' does not name a typeface", context->GetPathText()));
            throw core::InvalidArgument("Theme has no typeface"_sv);
        }
        {
            IAsset* face = LoadRequired(yielder, context, ThemePath(context, *typeface), AssetType::FACE, "typeface");
            // The record stores a bare pointer, so the dependency is what ties the typeface's
            // lifetime to the theme. The same holds for the shaders and images below.
            asset->AddDependency(face);
            theme->typeface = static_cast<vyr::graphics::Typeface*>(face->Get());
        }

        if (const core::vdf::Node* fontSize = Child(root, "FontSize"_sv))
            theme->fontSize = NumberOf(*fontSize);

        // Both paths start as the engine's files and are replaced one by one, so a theme that
        // gives only "Sprite" still gets the engine's vertex colour shader.
        core::PathName spritePath("/EngineAssets/Shaders/UI.qsh");
        core::PathName vertexColourPath("/EngineAssets/Shaders/UI_VertexColour.qsh");
        if (const core::vdf::Node* shaders = Child(root, "Shaders"_sv))
        {
            if (const core::vdf::Node* sprite = Child(*shaders, "Sprite"_sv))
                spritePath = ThemePath(context, *sprite);
            if (const core::vdf::Node* vertexColour = Child(*shaders, "VertexColour"_sv))
                vertexColourPath = ThemePath(context, *vertexColour);
        }
        {
            // Shaders go through LoadRequired even when the path is the engine's default, so a
            // default file that cannot be loaded fails the theme as well.
            IAsset* sprite = LoadRequired(yielder, context, spritePath, AssetType::SHDR, "shader");
            asset->AddDependency(sprite);
            theme->spriteShader = static_cast<vyr::g3d::IShader*>(sprite->Get());
            IAsset* vertexColour = LoadRequired(yielder, context, vertexColourPath, AssetType::SHDR, "shader");
            asset->AddDependency(vertexColour);
            theme->vertexColourShader = static_cast<vyr::g3d::IShader*>(vertexColour->Get());
        }

        core::PathName uncheckedPath("/EngineAssets/Images/UI/Checkbox.png");
        core::PathName checkedPath("/EngineAssets/Images/UI/Checkbox_Checked.png");
        if (const core::vdf::Node* checkbox = Child(root, "Checkbox"_sv))
        {
            if (const core::vdf::Node* unchecked = Child(*checkbox, "Unchecked"_sv))
                uncheckedPath = ThemePath(context, *unchecked);
            if (const core::vdf::Node* checked = Child(*checkbox, "Checked"_sv))
                checkedPath = ThemePath(context, *checked);
        }
        // Pairs a path with the record member that receives its texture, so one loop serves both
        // images. It points at the local paths above, which outlive the loop.
        struct Image
        {
            const core::PathName* path;
            vyr::g3d::ITexture* Theme::*field;
        };
        for (const Image& image : {Image{&uncheckedPath, &Theme::checkboxUnchecked},
                                   Image{&checkedPath, &Theme::checkboxChecked}})
        {
            // A missing picture only costs the widget its image.
            IAsset* texture = LoadForTheme(yielder, context, *image.path, AssetType::TXTR);
            // Unlike the typeface and shaders, a null result here is tolerated: the member keeps
            // its default and loading goes on after a warning.
            if (texture != nullptr)
            {
                asset->AddDependency(texture);
                (*theme).*image.field = static_cast<vyr::g3d::ITexture*>(texture->Get());
            }
            else
            {
                CORE_LOG_WARNING(core::FormatToString("UIThemeLoader: Could not load checkbox image '{0}'",
                                                      image.path->ToString()));
            }
        }

        // Absent keys are skipped and leave the default in place. A malformed value throws even
        // here, after the assets have been loaded, and the whole theme is lost.
        for (const Key& key : Keys)
        {
            const core::vdf::Node* node = Find(root, key.path);
            if (node == nullptr)
                continue;
            if (key.number != nullptr)
                (*theme).*key.number = NumberOf(*node);
            else
                (*theme).*key.colour = ColourOf(*node);
        }

        // Detach gives up the local ownership as the record passes to the asset. This comes last
        // so that the asset never carries a half-filled theme.
        asset->SetObject(theme.Detach());
        return asset;
    }
}
