#pragma once

// browser::forms::ControlTheme: where form controls get their look. A theme supplies the style sheet
// that gives controls their fonts, colours, borders, radii, paddings, focus outlines and state
// rules, the natural metrics of fixed-size controls and parts, the accent colour and the selection
// colours, and it draws the parts of controls that CSS cannot express (check marks, arrows, tracks,
// bars, swatches, pop-up frames) into a display list. StandardTheme (StandardTheme.h) is the
// implementation. A theme is immutable once built and may be shared by many pages and threads; the
// queries never throw, the drawing operations raise core::OutOfMemory only.

#include "browser/forms/ControlKinds.h"
#include "browser/style/ComputedValues.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::css
{
    class StyleSheet;
}

namespace browser::layout
{
    class TextMeasurer;
}

namespace browser::paint
{
    class DisplayList;
}

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::forms
{
    // Unset values are 0.
    struct ControlMetrics
    {
        float width = 0;     // natural size of a fixed-size control
        float height = 0;
        float partWidth = 0; // a number field's spin buttons, a drop-down's button
        float paddingX = 0;  // inner padding of a file input's button
        float paddingY = 0;
        float gap = 0;       // between a file input's button and its file-name text
        float thumbSize = 0; // range thumb
    };

    // A text colour with alpha 0 keeps the normal text colour.
    struct SelectionColours
    {
        style::Rgba selectionBackground;
        style::Rgba selectionText;
        style::Rgba inactiveSelectionBackground;
        style::Rgba inactiveSelectionText;
        style::Rgba selectedOptionBackground;
        style::Rgba selectedOptionText;
        style::Rgba inactiveSelectedOptionBackground;
        style::Rgba inactiveSelectedOptionText;
    };

    enum class ThemeStyle : uint8_t
    {
        Plain = 0,     // neutral, small radii
        Underline = 1, // fields marked by their bottom border, focused ones underlined in the accent
        Soft = 2,      // larger radii, light shadows, a wide translucent focus ring
        Bevel = 3,     // two-pixel 3D bevels, square corners
    };

    struct ControlBox;

    // Where theme and control drawing goes: the display list being recorded and the font cache
    // (any text measurer), both borrowed.
    struct ControlPaintTarget
    {
        paint::DisplayList& list;
        layout::TextMeasurer& fonts;
    };

    class ControlTheme
    {
    public:
        virtual ~ControlTheme() = default;
        // The parsed sheet, owned by the theme.
        virtual const css::StyleSheet& StyleSheet() const noexcept = 0;
        virtual ControlMetrics Metrics(ControlKind kind, const style::ComputedStyle& style) const noexcept = 0;
        // Draws the theme part of a control by its kind (TextArea, Button and ListBox have none).
        virtual void PaintControl(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        // The frame of a select's pop-up list or of a validation message bubble.
        virtual void PaintPopup(const core::Rect<float>& rect, const style::ComputedStyle& style,
                                const ControlPaintTarget& target) const = 0;
        virtual style::Rgba Accent() const noexcept = 0;
        virtual forms::SelectionColours SelectionColours() const noexcept = 0;
        // Whether a focused control of the kind shows its focus by its own look, which then
        // stands for the theme's outline-style: auto ring (no ring is drawn round it); an auto
        // outline the page sets is drawn all the same.
        virtual bool ShowsOwnFocus(ControlKind kind) const noexcept = 0;
        virtual void PaintCheckbox(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        virtual void PaintRadio(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        virtual void PaintDropDownButton(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        virtual void PaintSpinButtons(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        virtual void PaintRange(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        // Progress and meter.
        virtual void PaintBar(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        virtual void PaintColourSwatch(const ControlBox& box, const ControlPaintTarget& target) const = 0;
        virtual void PaintFileButton(const ControlBox& box, const ControlPaintTarget& target) const = 0;
    };
}
