#pragma once

// browser::forms::StandardTheme: the built-in control theme. Its options pick one of four looks,
// light or dark, an accent colour, a font, a corner radius and extra CSS; the look and the dark flag
// choose a palette of named colours, and the palette and options fill the variables of a style sheet
// template, parsed once at construction. Construction fails only as the style sheet parser and
// allocation do (core::OutOfMemory); malformed extra CSS is dropped by the parser like any other.
// The theme never changes afterwards.

#include "browser/css/StyleSheet.h"
#include "browser/forms/ControlTheme.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

namespace browser::forms
{
    // The palette's colours, in the order of ThemePalette::colours.
    enum class ThemeColour : uint8_t
    {
        field,
        field_text,
        field_border,
        field_border_hover,
        field_bottom,
        placeholder,
        button,
        button_text,
        button_border,
        button_hover,
        button_active,
        check_background,
        check_background_hover,
        check_border,
        check_border_hover,
        on_accent,
        track,
        track_border,
        thumb,
        thumb_border,
        accent,
        meter_optimum,
        meter_suboptimum,
        meter_even_less_good,
        disabled_text,
        disabled_field,
        disabled_border,
        focus,
        bevel_light,
        bevel_face,
        bevel_shadow,
        bevel_dark,
        selection_background,
        selection_text,
        selection_background_inactive,
        selection_text_inactive,
        option_selected_background,
        option_selected_text,
        option_selected_background_inactive,
        option_selected_text_inactive
    };

    constexpr uint32_t ThemeColourCount = 40;

    struct ThemePalette
    {
        style::Rgba colours[ThemeColourCount];

        style::Rgba& operator[](ThemeColour colour) noexcept { return colours[static_cast<uint8_t>(colour)]; }
        const style::Rgba& operator[](ThemeColour colour) const noexcept { return colours[static_cast<uint8_t>(colour)]; }
    };

    // The name of a palette colour as the template's variables spell it ("field_text").
    core::StringView ThemeColourName(ThemeColour colour) noexcept;

    ThemePalette PlainPalette(bool dark) noexcept;
    ThemePalette UnderlinePalette(bool dark) noexcept;
    ThemePalette SoftPalette(bool dark) noexcept;
    ThemePalette BevelPalette() noexcept;

    struct ThemeVariable
    {
        core::String name;
        core::String value;
    };
    using ThemeVariables = core::Array<ThemeVariable>;

    // Each channel, alpha included, is (b - a) * t + a rounded and clamped to 0..255.
    style::Rgba MixColour(style::Rgba a, style::Rgba b, float t) noexcept;
    // "#rrggbb" when opaque, else "rgba(r, g, b, 0.ddd)".
    core::String ColourToCSS(style::Rgba colour);
    void AppendHexByte(core::String& text, uint8_t byte);
    // At most two decimals, trailing zeros dropped, negative as 0: "1.5px", "1.05px", "0px".
    core::String LengthToCSS(float px);
    // Replaces every "$name" (name: the longest run of a-z and "_") by the first variable of that
    // name; an unknown or empty name expands to nothing.
    core::String ExpandTemplate(core::StringView text, const ThemeVariables& variables);

    class StandardTheme final : public ControlTheme
    {
    public:
        struct Options
        {
            ThemeStyle style = ThemeStyle::Underline;
            bool dark = false;             // ignored by Bevel
            core::Optional<style::Rgba> accent;
            core::String fontFamily;       // empty: the look's own
            float fontSize = 0;            // px; 0 or less: 13.3333px
            core::Optional<float> radius;  // px, for fields, buttons and check boxes
            core::String extraCSS;         // appended after one line feed
        };

        explicit StandardTheme(Options options);

        const css::StyleSheet& StyleSheet() const noexcept override { return m_sheet; }
        ControlMetrics Metrics(ControlKind kind, const style::ComputedStyle& style) const noexcept override;
        style::Rgba Accent() const noexcept override { return m_palette[ThemeColour::accent]; }
        forms::SelectionColours SelectionColours() const noexcept override;
        // Underline: text fields and text areas (their accent underline). Bevel: those and
        // selects, which that look marks by their caret or selection alone.
        bool ShowsOwnFocus(ControlKind kind) const noexcept override;

        // Drawing (ThemeDrawing.cpp).
        void PaintControl(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintPopup(const core::Rect<float>& rect, const style::ComputedStyle& style,
                        const ControlPaintTarget& target) const override;
        void PaintCheckbox(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintRadio(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintDropDownButton(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintSpinButtons(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintRange(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintBar(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintColourSwatch(const ControlBox& box, const ControlPaintTarget& target) const override;
        void PaintFileButton(const ControlBox& box, const ControlPaintTarget& target) const override;

        // The generated rules without the extra CSS.
        core::String BuildSheetText() const;
        const Options& GetOptions() const noexcept { return m_options; }
        const ThemePalette& Palette() const noexcept { return m_palette; }
        // The sheet text as parsed, extra CSS included.
        core::StringView SheetText() const noexcept { return m_sheetText.View(); }

    private:
        Options m_options;
        ThemePalette m_palette;
        core::String m_sheetText;
        css::StyleSheet m_sheet;
    };

    // The options of the process-wide theme: Underline, light, no accent, no radius, the look's font,
    // and extra CSS that gives text fields and buttons 2 px borders, the metrics of the common
    // browsers' controls.
    StandardTheme::Options DefaultControlThemeOptions();

    // The process-wide theme of pages without one of their own, built from DefaultControlThemeOptions
    // once on first use, even when threads race for it, and kept until the process ends.
    const StandardTheme& DefaultControlTheme();
}
