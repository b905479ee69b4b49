#pragma once

// vyr::ui::Theme: the colours, sizes, shader programs, typeface and images
// with which the widgets draw themselves. The theme loader fills one from a
// theme file, starting from the defaults below (which are also the value of
// every key the file leaves out); widgets receive a pointer to it when they
// join a canvas. The record owns nothing: its pointers refer to objects that
// their assets own, and copying a theme shares them.
//
// The comment before each field is the key path under which a theme file
// gives it.

#include "vyr/graphics/Colour.h"

namespace vyr::graphics
{
    class Typeface;
}

namespace vyr::g3d
{
    class IShader;
    class ITexture;
}

namespace vyr::ui
{
    struct Theme
    {
        using Colour = graphics::Colour<float>;

        // "Typeface"
        graphics::Typeface* typeface = nullptr;
        // "FontSize"
        float fontSize = 10;
        // "Shaders" / "Sprite": textured quads (images and text).
        g3d::IShader* spriteShader = nullptr;
        // "Shaders" / "VertexColour": filled and outlined rectangles.
        g3d::IShader* vertexColourShader = nullptr;

        Colour textColour{0, 0, 0, 1};
        Colour buttonFaceColour{1, 1, 1, 1};
        Colour buttonTextColour{0, 0, 0, 1};
        Colour buttonHoverFaceColour{0.8f, 0.8f, 0.8f, 1};
        Colour buttonHoverTextColour{0, 0, 0, 1};
        // "DropdownBGColour"
        Colour dropdownBackgroundColour{1, 1, 1, 1};
        Colour dropdownTextColour{0, 0, 0, 1};
        // "DropdownHighlightBGColour"
        Colour dropdownHighlightBackgroundColour{0, 0.53f, 1, 1};
        Colour dropdownHighlightTextColour{1, 1, 1, 1};
        // "Dropdown" / "Border" / "Width", "Colour", "FocusColour"
        float dropdownBorderWidth = 1;
        Colour dropdownBorderColour{0.75f, 0.75f, 0.75f, 1};
        Colour dropdownBorderFocusColour{0.5f, 0.75f, 1, 1};
        // "Dropdown" / "Inset" / "X", "Y"
        float dropdownInsetX = 2;
        float dropdownInsetY = 1;
        // "Dropdown" / "List" / "Inset" / "X", "Y"
        float dropdownListInsetX = 2;
        float dropdownListInsetY = 1;
        // "ChildWindow" / "Margin" / "Width"
        float childWindowMarginWidth = 3;
        // "ChildWindow" / "Border" / "Width", "Colour"
        float childWindowBorderWidth = 1;
        Colour childWindowBorderColour{0, 0.27f, 0.53f, 1};
        // "TitleBarBGColour"
        Colour titleBarBackgroundColour{0, 0.27f, 0.53f, 1};
        Colour titleBarTextColour{1, 1, 1, 1};
        // "TabStrip" / "Colour"
        Colour tabStripColour{0, 0.2f, 0.4f, 1};
        // "TabStrip" / "Tab" / "Colour", "TextColour"
        Colour tabStripTabColour{0, 0.27f, 0.53f, 1};
        Colour tabStripTabTextColour{0.75f, 0.82f, 0.9f, 1};
        // "TabStrip" / "ActiveTab" / "Colour", "TextColour", "AccentColour"
        Colour tabStripActiveTabColour{0, 0.4f, 0.8f, 1};
        Colour tabStripActiveTabTextColour{1, 1, 1, 1};
        Colour tabStripActiveTabAccentColour{0, 0, 0, 0};
        // "Well" / "Splitter" / "Colour", "ActiveColour"
        Colour wellSplitterColour{0, 0, 0, 0};
        Colour wellSplitterActiveColour{0, 0.53f, 1, 1};
        // "Well" / "Drop" / "Preview" / "Colour", "BorderColour"
        Colour wellDropPreviewColour{0, 0.53f, 1, 0.25f};
        Colour wellDropPreviewBorderColour{0, 0.53f, 1, 1};
        // "Well" / "Drop" / "Guide" / "Colour", "BorderColour", "IconColour",
        // "HoverColour", "HoverIconColour"
        Colour wellDropGuideColour{1, 1, 1, 1};
        Colour wellDropGuideBorderColour{0, 0.27f, 0.53f, 1};
        Colour wellDropGuideIconColour{0, 0.27f, 0.53f, 1};
        Colour wellDropGuideHoverColour{0, 0.53f, 1, 1};
        Colour wellDropGuideHoverIconColour{1, 1, 1, 1};
        // "Well" / "Floating" / "BorderColour", "ShadowColour"
        Colour wellFloatingBorderColour{0, 0.27f, 0.53f, 1};
        Colour wellFloatingShadowColour{0, 0, 0, 0.35f};
        // "ListView" / "Inset" / "X", "Y"
        float listViewInsetX = 2;
        float listViewInsetY = 1;
        // "Checkbox" / "Unchecked", "Checked"
        g3d::ITexture* checkboxUnchecked = nullptr;
        g3d::ITexture* checkboxChecked = nullptr;
        // "ProgressBar" / "Border" / "Width"
        float progressBarBorderWidth = 1;
        // "ProgressBar" / "Inset" / "X", "Y"
        float progressBarInsetX = 2;
        float progressBarInsetY = 2;
        // "ProgressBar" / "Border" / "Colour", "BGColour", "BarColour"
        Colour progressBarBorderColour{0, 0.27f, 0.53f, 1};
        Colour progressBarBackgroundColour{1, 1, 1, 1};
        Colour progressBarBarColour{0, 0.53f, 1, 1};
        // "CodeEditor" / "BGColour", "TextColour", "CaretColour",
        // "SelectionColour", "CurrentLineColour"
        Colour codeEditorBackgroundColour{1, 1, 1, 1};
        Colour codeEditorTextColour{0, 0, 0, 1};
        Colour codeEditorCaretColour{0, 0, 0, 1};
        Colour codeEditorSelectionColour{0.68f, 0.84f, 1, 1};
        Colour codeEditorCurrentLineColour{0, 0, 0, 0.05f};
        // "CodeEditor" / "Gutter" / "Colour", "LineNumberColour",
        // "CurrentLineNumberColour"
        Colour codeEditorGutterColour{0.96f, 0.96f, 0.96f, 1};
        Colour codeEditorGutterLineNumberColour{0.14f, 0.47f, 0.58f, 1};
        Colour codeEditorGutterCurrentLineNumberColour{0.04f, 0.13f, 0.44f, 1};
        // "CodeEditor" / "ScrollBar" / "Colour", "ActiveColour"
        Colour codeEditorScrollBarColour{0, 0, 0, 0.25f};
        Colour codeEditorScrollBarActiveColour{0, 0, 0, 0.45f};
        // "CodeEditor" / "Syntax" / "KeywordColour", "StringColour",
        // "CommentColour", "NumberColour", "TypeColour", "PunctuationColour",
        // "VariableColour", "FunctionColour"
        Colour codeEditorSyntaxKeywordColour{0, 0, 1, 1};
        Colour codeEditorSyntaxStringColour{0.64f, 0.08f, 0.08f, 1};
        Colour codeEditorSyntaxCommentColour{0, 0.5f, 0, 1};
        Colour codeEditorSyntaxNumberColour{0.04f, 0.53f, 0.35f, 1};
        Colour codeEditorSyntaxTypeColour{0.15f, 0.5f, 0.6f, 1};
        Colour codeEditorSyntaxPunctuationColour{0.27f, 0.27f, 0.27f, 1};
        Colour codeEditorSyntaxVariableColour{0, 0.06f, 0.5f, 1};
        Colour codeEditorSyntaxFunctionColour{0.47f, 0.37f, 0.15f, 1};
    };
}
