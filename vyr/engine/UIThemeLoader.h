#pragma once

// The loader of user-interface theme files (format THMV, names ending in
// ".uitheme.vdf", type THEM): a text configuration file whose keys fill a
// vyr::ui::Theme record that starts with the record's defaults. The theme's
// typeface, its two shader programs and its two checkbox images are loaded
// as assets of their own, one after the other, and held as dependencies of
// the theme asset; the record only points at them.
//
// Keys, all optional except "Typeface" (paths relative to the theme file's
// folder unless absolute; numbers read as floats; colours "#RRGGBB",
// "#RRGGBBAA" or a section with "R", "G", "B" and optionally "A"):
//   Typeface, FontSize, Shaders/Sprite, Shaders/VertexColour,
//   Checkbox/Unchecked, Checkbox/Checked, then the colours and metrics of the
//   widgets (TextColour ... CodeEditor/Syntax/FunctionColour).
// Without shader or checkbox keys the engine's own files are loaded:
// "/EngineAssets/Shaders/UI.qsh", "/EngineAssets/Shaders/UI_VertexColour.qsh",
// "/EngineAssets/Images/UI/Checkbox.png", "/EngineAssets/Images/UI/Checkbox_Checked.png".

#include "vyr/engine/Asset.h"

namespace vyr::engine
{
    class UIThemeLoader final : public IAssetLoader
    {
    public:
        UIThemeLoader() noexcept : IAssetLoader(AssetType::THEM) {}
        core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream, IAssetLoadContext* context) override;
    };
}
