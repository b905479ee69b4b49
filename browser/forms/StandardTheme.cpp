/*
 * Builds a form control theme from a few options: a colour palette, a style sheet and the fixed
 * metrics of the control kinds. The constructor works in order: it picks a palette column for the
 * look, applies the accent, then expands the CSS templates with the finished colours and parses
 * the result. The templates name colours as $variables, which ExpandTemplate replaces from a list
 * that BuildSheetText fills. After construction the const methods only read the options and the
 * palette. DefaultControlTheme shares one instance built from the default options plus a small CSS
 * addition.
 */
#include "browser/forms/StandardTheme.h"

#include "core/Format.h"

#include <cmath>

namespace browser::forms
{
    namespace
    {
        // Columns: Plain light, Plain dark, Underline light, Underline dark, Soft light, Soft dark, Bevel;
        // each colour 0xRRGGBBAA.
        constexpr uint32_t themePaletteTable[40][7] = {
            {0xffffffff, 0x3b3b3bff, 0xffffffff, 0x2d2d2dff, 0xffffffff, 0x2a2a2aff, 0xffffffff}, // field
            {0x000000ff, 0xffffffff, 0x000000ff, 0xffffffff, 0x000000ff, 0xdfdfdfff, 0x000000ff}, // field_text
            {0x767676ff, 0x858585ff, 0xd6d6d6ff, 0x353535ff, 0xbebebeff, 0x4a4a4aff, 0x808080ff}, // field_border
            {0x4f4f4fff, 0xacacacff, 0xc2c2c2ff, 0x424242ff, 0xb0b0b0ff, 0x5a5a5aff, 0x808080ff}, // field_border_hover
            {0x767676ff, 0x858585ff, 0x8a8a8aff, 0x9a9a9aff, 0xbebebeff, 0x4a4a4aff, 0xffffffff}, // field_bottom
            {0x757575ff, 0xa9a9a9ff, 0x6e6e6eff, 0xb0b0b0ff, 0xa8a8a8ff, 0x7a7a7aff, 0x808080ff}, // placeholder
            {0xefefefff, 0x6b6b6bff, 0xfbfbfbff, 0x2d2d2dff, 0xffffffff, 0x656565ff, 0xd4d0c8ff}, // button
            {0x000000ff, 0xffffffff, 0x000000ff, 0xffffffff, 0x000000ff, 0xffffffff, 0x000000ff}, // button_text
            {0x767676ff, 0x858585ff, 0xe3e3e3ff, 0x353535ff, 0xc5c5c5ff, 0x6f6f6fff, 0x404040ff}, // button_border
            {0xe5e5e5ff, 0x7b7b7bff, 0xf6f6f6ff, 0x323232ff, 0xffffffff, 0x6c6c6cff, 0xd4d0c8ff}, // button_hover
            {0xf5f5f5ff, 0x636363ff, 0xf0f0f0ff, 0x272727ff, 0xe8e8e8ff, 0x7a7a7aff, 0xd4d0c8ff}, // button_active
            {0xffffffff, 0x3b3b3bff, 0xf7f7f7ff, 0x272727ff, 0xffffffff, 0x464646ff, 0xffffffff}, // check_background
            {0xffffffff, 0x3b3b3bff, 0xecececff, 0x2f2f2fff, 0xffffffff, 0x4e4e4eff, 0xffffffff}, // check_background_hover
            {0x767676ff, 0x858585ff, 0x8a8a8aff, 0x9a9a9aff, 0xb4b4b4ff, 0x707070ff, 0x808080ff}, // check_border
            {0x4f4f4fff, 0xacacacff, 0x787878ff, 0xaaaaaaff, 0x9c9c9cff, 0x808080ff, 0x808080ff}, // check_border_hover
            {0xffffffff, 0x1b1b1bff, 0xffffffff, 0x000000ff, 0xffffffff, 0xffffffff, 0x000000ff}, // on_accent
            {0xefefefff, 0x3b3b3bff, 0x8a8a8aff, 0x9a9a9aff, 0xd9d9d9ff, 0x4d4d4dff, 0xd4d0c8ff}, // track
            {0xb2b2b2ff, 0x858585ff, 0x8a8a8aff, 0x9a9a9aff, 0xcfcfcfff, 0x565656ff, 0x808080ff}, // track_border
            {0xffffffff, 0x3b3b3bff, 0xffffffff, 0x454545ff, 0xffffffff, 0xccccccff, 0xd4d0c8ff}, // thumb
            {0x767676ff, 0x858585ff, 0xd6d6d6ff, 0x3f3f3fff, 0xc3c3c3ff, 0x9a9a9aff, 0x404040ff}, // thumb_border
            {0x0075ffff, 0x99c8ffff, 0x005fb8ff, 0x60cdffff, 0x007affff, 0x0a84ffff, 0x0a246aff}, // accent
            {0x107c10ff, 0x74b374ff, 0x0f7b0fff, 0x6ccb5fff, 0x28cd41ff, 0x30d158ff, 0x008000ff}, // meter_optimum
            {0xffb900ff, 0xf2c812ff, 0x9d5d00ff, 0xfce100ff, 0xffcc00ff, 0xffd60aff, 0xc4a000ff}, // meter_suboptimum
            {0xd83b01ff, 0xe98f6fff, 0xc42b1cff, 0xff99a4ff, 0xff3b30ff, 0xff453aff, 0xc00000ff}, // meter_even_less_good
            {0x1010104d, 0xffffff4d, 0x0000005c, 0xffffff5c, 0x00000040, 0xffffff40, 0x808080ff}, // disabled_text
            {0xefefef4d, 0x3b3b3b4d, 0xf5f5f5ff, 0x262626ff, 0xf7f7f7ff, 0x282828ff, 0xd4d0c8ff}, // disabled_field
            {0x7676764d, 0x8585854d, 0xe5e5e5ff, 0x303030ff, 0xd9d9d9ff, 0x3d3d3dff, 0x808080ff}, // disabled_border
            {0x101010ff, 0xffffffff, 0x1a1a1aff, 0xffffffff, 0x007aff80, 0x0a84ff80, 0x000000ff}, // focus
            {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}, // bevel_light
            {0xefefefff, 0x6b6b6bff, 0xfbfbfbff, 0x2d2d2dff, 0xffffffff, 0x656565ff, 0xd4d0c8ff}, // bevel_face
            {0xa0a0a0ff, 0xa0a0a0ff, 0x8a8a8aff, 0x9a9a9aff, 0xc5c5c5ff, 0x6f6f6fff, 0x808080ff}, // bevel_shadow
            {0x696969ff, 0x696969ff, 0x8a8a8aff, 0x9a9a9aff, 0xc5c5c5ff, 0x6f6f6fff, 0x404040ff}, // bevel_dark
            {0xb4d5feff, 0x4a72a8ff, 0x005fb8ff, 0x60cdffff, 0xb3d7ffff, 0x3f638bff, 0x0a246aff}, // selection_background
            {0x00000000, 0x00000000, 0xffffffff, 0x000000ff, 0x00000000, 0x00000000, 0xffffffff}, // selection_text
            {0xd4d4d4ff, 0x545454ff, 0xe5e5e5ff, 0x3a3a3aff, 0xdcdcdcff, 0x464646ff, 0xd4d0c8ff}, // selection_background_inactive
            {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000}, // selection_text_inactive
            {0x0075ffff, 0x99c8ffff, 0x005fb8ff, 0x60cdffff, 0x007affff, 0x0a84ffff, 0x0a246aff}, // option_selected_background
            {0xffffffff, 0x1b1b1bff, 0xffffffff, 0x000000ff, 0xffffffff, 0xffffffff, 0xffffffff}, // option_selected_text
            {0xcececeff, 0x545454ff, 0xe5e5e5ff, 0x3a3a3aff, 0xdcdcdcff, 0x464646ff, 0xd4d0c8ff}, // option_selected_background_inactive
            {0x000000ff, 0xffffffff, 0x1a1a1aff, 0xffffffff, 0x262626ff, 0xffffffff, 0x000000ff}, // option_selected_text_inactive
        };

        // Indexed by ThemeColour, as are the rows of themePaletteTable, so the enum, the table and
        // this list must keep one order. The names also serve as template variables, so they may
        // hold only the bytes IsThemeVariableByte accepts.
        constexpr const char* themeColourNames[ThemeColourCount] = {
            "field", "field_text", "field_border", "field_border_hover", "field_bottom", "placeholder", "button", "button_text", "button_border", "button_hover", "button_active", "check_background", "check_background_hover", "check_border", "check_border_hover", "on_accent", "track", "track_border", "thumb", "thumb_border", "accent", "meter_optimum", "meter_suboptimum", "meter_even_less_good", "disabled_text", "disabled_field", "disabled_border", "focus", "bevel_light", "bevel_face", "bevel_shadow", "bevel_dark", "selection_background", "selection_text", "selection_background_inactive", "selection_text_inactive", "option_selected_background", "option_selected_text", "option_selected_background_inactive", "option_selected_text_inactive"};

        // One rule a line.
        constexpr const char* themeMainTemplate =
            "input, textarea, select, button { margin: 0; font: $font_size $font_family; color: $field_text; }\n"
            "$text_inputs, textarea { background-color: $field; border: 1px solid $field_border; border-bottom-color: $field_bottom; border-radius: $field_radius; padding: 1px 2px; cursor: text; }\n"
            "textarea { padding: 2px; font-family: monospace; }\n"
            "$text_inputs:hover:enabled:not(:focus), textarea:hover:enabled:not(:focus) { border-color: $field_border_hover; border-bottom-color: $field_bottom; }\n"
            "select { background-color: $field; border: 1px solid $field_border; border-radius: $field_radius; padding: 1px 0 1px 4px; cursor: default; }\n"
            "select:hover:enabled { border-color: $field_border_hover; }\n"
            "$buttons, input[type=color i] { background-color: $button; color: $button_text; border: 1px solid $button_border; border-bottom-color: $button_bottom; border-radius: $button_radius; padding: 1px 6px; cursor: default; }\n"
            "$buttons:hover:enabled, input[type=color i]:hover:enabled { background-color: $button_hover; }\n"
            "$buttons:active:enabled, input[type=color i]:active:enabled { background-color: $button_active; }\n"
            "input:is([type=checkbox i], [type=radio i], [type=range i], [type=file i], [type=image i]) { background-color: transparent; border: none; border-radius: 0; padding: 0; cursor: default; }\n"
            "input[type=checkbox i] { margin: 3px 3px 3px 4px; }\n"
            "input[type=radio i] { margin: 3px 3px 0 5px; }\n"
            "input[type=range i] { margin: 2px; }\n"
            "input[type=color i] { width: 50px; height: 27px; padding: 1px 2px; }\n"
            "progress { width: 10em; height: 1em; vertical-align: -0.2em; }\n"
            "meter { width: 5em; height: 1em; vertical-align: -0.2em; }\n"
            ":is(input, textarea, select, button):disabled { color: $disabled_text; cursor: default; }\n"
            "$text_inputs:disabled, textarea:disabled, select:disabled, $buttons:disabled, input[type=color i]:disabled { background-color: $disabled_field; border-color: $disabled_border; }\n"
            ":is(input, textarea, select, button):focus-visible { outline: 2px auto $focus; outline-offset: 0; }\n"
            "::placeholder { color: $placeholder; }\n";

        // Follows the main template, so at equal selector weight these rules win. The focused
        // underline grows from 1 to 2 pixels and the padding gives up that pixel: a text field
        // goes from 1 + 1 to 2 + 0, a textarea from 1 + 2 to 2 + 1, so the text does not move.
        constexpr const char* themeUnderlineAddition =
            "$text_inputs:focus, textarea:focus { border-bottom: 2px solid $accent; padding-bottom: 0; background-color: $field; }\n"
            "textarea:focus { padding-bottom: 1px; }\n"
            "select { background-color: $button; border-color: $button_border; border-bottom-color: $button_bottom; padding: 1px 0 1px 6px; }\n"
            "select:hover:enabled { background-color: $button_hover; border-color: $button_border; }\n"
            ":is($buttons, select, input[type=color i], input[type=checkbox i], input[type=radio i], input[type=range i]):focus-visible { outline-offset: 1px; }\n";

        // A select is drawn in button colours here, though it keeps the field's corner radius. The
        // 3 pixel focus ring replaces the main template's 2 pixel one; its $focus is the accent at
        // about half alpha, set by the constructor.
        constexpr const char* themeSoftAddition =
            "$buttons, input[type=color i], select { box-shadow: 0 1px 1px rgba(0, 0, 0, 0.12); }\n"
            "select { background-color: $button; border-color: $button_border; padding: 1px 0 1px 6px; }\n"
            ":is(input, textarea, select, button):focus-visible { outline: 3px auto $focus; outline-offset: 0; }\n";

        // The four border colours run top, right, bottom, left: shadow on top and left sinks a
        // field, light there raises a button. A pressed button swaps them, and its padding goes
        // from 2px 6px to 3px 5px 1px 7px, which moves the label 1 pixel down and right while the
        // sums of 4 and 12 keep the button's size.
        constexpr const char* themeBevelAddition =
            "$text_inputs, textarea, select { border: 1px solid; border-color: $bevel_shadow $bevel_light $bevel_light $bevel_shadow; box-shadow: inset 1px 1px $bevel_dark, inset -1px -1px $bevel_face; border-radius: 0; padding: 2px 3px; }\n"
            "textarea { padding: 3px; }\n"
            "select { padding: 2px 0 2px 3px; }\n"
            "$text_inputs:hover:enabled:not(:focus), textarea:hover:enabled:not(:focus), select:hover:enabled { border-color: $bevel_shadow $bevel_light $bevel_light $bevel_shadow; }\n"
            "$buttons, input[type=color i] { border: 1px solid; border-color: $bevel_light $bevel_dark $bevel_dark $bevel_light; box-shadow: inset -1px -1px $bevel_shadow, inset 1px 1px $bevel_face; border-radius: 0; padding: 2px 6px; }\n"
            "$buttons:active:enabled, input[type=color i]:active:enabled { border-color: $bevel_dark $bevel_light $bevel_light $bevel_dark; box-shadow: inset 1px 1px $bevel_shadow, inset -1px -1px $bevel_face; padding: 3px 5px 1px 7px; }\n"
            ":is($buttons, input[type=color i]):focus-visible { outline: 1px dotted $field_text; outline-offset: -4px; }\n"
            ":is(input[type=checkbox i], input[type=radio i], input[type=range i]):focus-visible { outline: 1px dotted $field_text; outline-offset: 1px; }\n"
            ":is($text_inputs, textarea, select):disabled { background-color: $bevel_face; }\n";

        // The column must be 0 to 6, as it indexes the table directly.
        ThemePalette ThemePaletteColumn(int column) noexcept
        {
            ThemePalette palette;
            for (uint32_t i = 0; i < ThemeColourCount; ++i)
            {
                // Each cast keeps the low 8 bits after its shift: 0x11223344 would give red 0x11,
                // green 0x22, blue 0x33 and alpha 0x44.
                const uint32_t v = themePaletteTable[i][column];
                palette.colours[i] = style::Rgba{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                                 static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
            }
            return palette;
        }

        // Digits, capitals and hyphens end a name, as does punctuation, so in "$buttons:hover" the
        // name stops at the colon.
        bool IsThemeVariableByte(char c) noexcept { return (c >= 'a' && c <= 'z') || c == '_'; }

        void AddThemeVariable(ThemeVariables& variables, core::StringView name, core::String value)
        {
            variables.PushBack(ThemeVariable{core::String(name), static_cast<core::String&&>(value)});
        }

        // The selectors of the templates: every input drawn as a text field, and every button.
        void AddSelectorVariables(ThemeVariables& variables)
        {
            // Listing the types that are not text makes an input with no type, or an unknown one,
            // a text field. It is one compound selector without a top-level comma, so a suffix
            // such as :focus applies to the whole.
            AddThemeVariable(variables, "text_inputs",
                             core::String("input:not([type=checkbox i], [type=radio i], [type=range i], [type=color i], "
                                          "[type=file i], [type=image i], [type=button i], [type=submit i], [type=reset i], "
                                          "[type=hidden i])"));
            // The outer :is lets $buttons:hover cover each alternative, where a plain comma list
            // would put :hover on the last one alone. It also gives a plain button the weight of
            // an input with a type, the same as the later :disabled colour rule, which therefore
            // wins by coming after it.
            AddThemeVariable(variables, "buttons", core::String(":is(input:is([type=button i], [type=submit i], [type=reset i]), button)"));
        }

        // Pages are drawn as the common browsers draw them, so the default theme's controls take
        // those browsers' metrics: 2 px borders on text fields and buttons, kept in the look's
        // colours. A focused field's 2 px accent underline then takes only 1 px of the padding, so
        // focus moves no text.
        constexpr const char* defaultThemeAddition =
            "$text_inputs { border-width: 2px; }\n"
            "$text_inputs:focus { padding-bottom: 1px; }\n"
            "$buttons { border-width: 2px; }\n";

        // Any style value outside the four counts as Plain.
        ThemeStyle KnownThemeStyle(ThemeStyle style) noexcept
        {
            return static_cast<uint8_t>(style) <= 3 ? style : ThemeStyle::Plain;
        }
    }

    core::StringView ThemeColourName(ThemeColour colour) noexcept
    {
        // Values at or past ThemeColourCount give an empty view rather than reading beyond the
        // names.
        const uint8_t index = static_cast<uint8_t>(colour);
        return index < ThemeColourCount ? core::StringView(themeColourNames[index]) : core::StringView();
    }

    ThemePalette PlainPalette(bool dark) noexcept { return ThemePaletteColumn(dark ? 1 : 0); }
    ThemePalette UnderlinePalette(bool dark) noexcept { return ThemePaletteColumn(dark ? 3 : 2); }
    ThemePalette SoftPalette(bool dark) noexcept { return ThemePaletteColumn(dark ? 5 : 4); }
    // Bevel has a single column, so the dark option changes nothing for it.
    ThemePalette BevelPalette() noexcept { return ThemePaletteColumn(6); }

    style::Rgba MixColour(style::Rgba a, style::Rgba b, float t) noexcept
    {
        auto mix = [t](uint8_t from, uint8_t to) {
            // Adding 0.5 before truncating rounds to nearest: from 227 to 138 at t 0.35 is 195.85,
            // giving 196.
            const float v = std::trunc((float(to) - float(from)) * t + float(from) + 0.5f);
            // A t outside 0 to 1 can overshoot the byte range, so the result is clamped before the
            // cast.
            return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        };
        return style::Rgba{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
    }

    void AppendHexByte(core::String& text, uint8_t byte)
    {
        constexpr const char* digits = "0123456789abcdef";
        // High half first, and two digits even for small values: 10 becomes "0a". The pair has no
        // terminator, hence the view with an explicit end.
        const char pair[2] = {digits[byte >> 4], digits[byte & 15]};
        text += core::StringView(pair, pair + 2);
    }

    core::String ColourToCSS(style::Rgba colour)
    {
        core::String text;
        // The short hex form carries no alpha, so only fully opaque colours use it.
        if (colour.a == 255)
        {
            text += "#";
            AppendHexByte(text, colour.r);
            AppendHexByte(text, colour.g);
            AppendHexByte(text, colour.b);
            return text;
        }
        // Alpha in thousandths, rounded by adding about half the divisor: 128 gives 128127 / 255 =
        // 502. Alpha is below 255 here, so n stays under 1000 and the whole part is 0.
        const uint32_t n = (uint32_t(colour.a) * 1000 + 127) / 255;
        core::Format(text, "rgba({0}, {1}, {2}, {3}.", uint32_t(colour.r), uint32_t(colour.g), uint32_t(colour.b), n / 1000);
        // Written digit by digit to keep leading zeros: alpha 4 gives n = 16, which must read
        // 0.016 and not 0.16.
        const char thousandths[3] = {char('0' + (n / 100) % 10), char('0' + (n / 10) % 10), char('0' + n % 10)};
        text += core::StringView(thousandths, thousandths + 3);
        text += ")";
        return text;
    }

    core::String LengthToCSS(float px)
    {
        // NaN reads as 0, and a huge value saturates rather than overflowing the integer.
        const double scaled = std::floor(double(px > 0 ? px : 0) * 100 + 0.5);
        // Hundredths of a pixel: 13.3333 becomes 1333 and prints as 13.33px, while a negative
        // length becomes 0px.
        const int64_t v = scaled < 1e15 ? static_cast<int64_t>(scaled) : int64_t(1e15);
        core::String text;
        core::Format(text, "{0}", v / 100);
        // Trailing zeros are left out: 200 prints 2px, 250 prints 2.5px and 205 prints 2.05px.
        if (v % 100 != 0)
        {
            const char tenths[2] = {'.', char('0' + (v / 10) % 10)};
            text += core::StringView(tenths, tenths + 2);
            if (v % 10 != 0)
            {
                const char hundredths = char('0' + v % 10);
                text += core::StringView(&hundredths, &hundredths + 1);
            }
        }
        text += "px";
        return text;
    }

    // Copies the text in stretches between variables. Inserted values are not scanned again, so a
    // '$' inside one comes through as written.
    core::String ExpandTemplate(core::StringView text, const ThemeVariables& variables)
    {
        core::String result;
        const uint64_t length = text.Length();
        uint64_t copied = 0;
        for (uint64_t i = 0; i < length;)
        {
            if (text[i] != '$')
            {
                ++i;
                continue;
            }
            result += core::StringView(text.Begin() + copied, text.Begin() + i);
            uint64_t end = i + 1;
            // The name takes the longest run of name bytes, so $field_border is never read as
            // $field followed by _border.
            while (end < length && IsThemeVariableByte(text[end]))
                ++end;
            const core::StringView name(text.Begin() + i + 1, text.Begin() + end);
            // The first match wins. A name that is not in the list matches nothing and vanishes
            // from the output, as does a '$' with no name after it.
            for (const ThemeVariable& variable : variables)
                if (variable.name.View().Equals(name))
                {
                    result += variable.value.View();
                    break;
                }
            // Both positions jump past the name, so the next stretch begins right after it: "a
            // $focus;" yields "a ", the value, then ";".
            i = copied = end;
        }
        // The tail after the last variable, or the whole text when it has none.
        result += core::StringView(text.Begin() + copied, text.End());
        return result;
    }

    StandardTheme::StandardTheme(Options options) : m_options(static_cast<Options&&>(options))
    {
        const ThemeStyle look = KnownThemeStyle(m_options.style);
        m_palette = look == ThemeStyle::Underline ? UnderlinePalette(m_options.dark)
                  : look == ThemeStyle::Soft      ? SoftPalette(m_options.dark)
                  : look == ThemeStyle::Bevel     ? BevelPalette()
                                                  : PlainPalette(m_options.dark);
        // The accent goes in before anything is derived from it, so the focus, selection and
        // option colours set below follow a custom one.
        if (m_options.accent.HasValue())
            m_palette[ThemeColour::accent] = *m_options.accent;
        const style::Rgba accent = m_palette[ThemeColour::accent];
        if (look == ThemeStyle::Soft)
            m_palette[ThemeColour::focus] = style::Rgba{accent.r, accent.g, accent.b, 0x80};
        // Plain and Soft keep the palette's own text selection colour even with a custom accent;
        // selected option rows take the accent in each look.
        if (look == ThemeStyle::Underline || look == ThemeStyle::Bevel)
            m_palette[ThemeColour::selection_background] = accent;
        m_palette[ThemeColour::option_selected_background] = accent;
        m_palette[ThemeColour::option_selected_text] = m_palette[ThemeColour::on_accent];
        // Bevel's on_accent is black, so its selected options get white explicitly in place of the
        // value just copied.
        if (look == ThemeStyle::Bevel)
            m_palette[ThemeColour::option_selected_text] = style::Rgba{255, 255, 255, 255};
        // Reads m_palette, so it must come after the last palette change.
        m_sheetText = BuildSheetText();
        // Added last, so at equal weight it overrides the theme's rules. It is not expanded: a
        // $name in it reaches the parser as written.
        if (!m_options.extraCSS.IsEmpty())
        {
            m_sheetText += "\n";
            m_sheetText += m_options.extraCSS.View();
        }
        m_sheet = css::StyleSheet::Parse(m_sheetText.View());
    }

    core::String StandardTheme::BuildSheetText() const
    {
        const ThemeStyle look = KnownThemeStyle(m_options.style);
        ThemeVariables variables;
        // A size of 0, below 0 or NaN falls back to the default, written out because LengthToCSS
        // would round it to 13.33px.
        AddThemeVariable(variables, "font_size", m_options.fontSize > 0 ? LengthToCSS(m_options.fontSize) : core::String("13.3333px"));
        core::StringView family = m_options.fontFamily.View();
        if (family.IsEmpty())
            family = look == ThemeStyle::Underline ? "\"Segoe UI\", Arial, sans-serif"
                   : look == ThemeStyle::Soft      ? "-apple-system, \"Helvetica Neue\", Helvetica, Arial, sans-serif"
                   : look == ThemeStyle::Bevel     ? "Tahoma, Arial, sans-serif"
                                                   : "Arial, sans-serif";
        AddThemeVariable(variables, "font_family", core::String(family));
        // Registers a colour under its ThemeColourName, so the templates and the palette share one
        // spelling.
        auto colour = [&](ThemeColour c) { AddThemeVariable(variables, ThemeColourName(c), ColourToCSS(m_palette[c])); };
        // Only colours the templates use become variables; a template that named another, such as
        // $track, would lose it to an empty expansion.
        for (ThemeColour c : {ThemeColour::field, ThemeColour::field_text, ThemeColour::field_border,
                              ThemeColour::field_border_hover, ThemeColour::field_bottom, ThemeColour::placeholder,
                              ThemeColour::button, ThemeColour::button_text, ThemeColour::button_border})
            colour(c);
        // Not a palette entry but a derived one: Underline moves the button border 35 percent
        // towards field_bottom, the others reuse the border colour.
        AddThemeVariable(variables, "button_bottom",
                         ColourToCSS(look == ThemeStyle::Underline ? MixColour(m_palette[ThemeColour::button_border],
                                                                                m_palette[ThemeColour::field_bottom], 0.35f)
                                                                   : m_palette[ThemeColour::button_border]));
        for (ThemeColour c : {ThemeColour::button_hover, ThemeColour::button_active, ThemeColour::disabled_text,
                              ThemeColour::disabled_field, ThemeColour::disabled_border, ThemeColour::focus,
                              ThemeColour::accent, ThemeColour::bevel_light, ThemeColour::bevel_face,
                              ThemeColour::bevel_shadow, ThemeColour::bevel_dark})
            colour(c);
        const float fieldRadius = look == ThemeStyle::Underline ? 4 : look == ThemeStyle::Soft ? 3 : look == ThemeStyle::Bevel ? 0 : 2;
        const float buttonRadius = look == ThemeStyle::Underline ? 4 : look == ThemeStyle::Soft ? 5 : look == ThemeStyle::Bevel ? 0 : 2;
        // An explicit radius replaces both defaults, 0 included, since its presence is tested and
        // not its value. Bevel's own rules set border-radius 0 afterwards, so there it has no
        // effect on fields and buttons.
        AddThemeVariable(variables, "field_radius", LengthToCSS(m_options.radius.HasValue() ? *m_options.radius : fieldRadius));
        AddThemeVariable(variables, "button_radius", LengthToCSS(m_options.radius.HasValue() ? *m_options.radius : buttonRadius));
        AddSelectorVariables(variables);

        core::String text = ExpandTemplate(themeMainTemplate, variables);
        const char* addition = look == ThemeStyle::Underline ? themeUnderlineAddition
                             : look == ThemeStyle::Soft      ? themeSoftAddition
                             : look == ThemeStyle::Bevel     ? themeBevelAddition
                                                             : nullptr;
        // Plain has no rules beyond the main template.
        if (addition != nullptr)
            text += ExpandTemplate(addition, variables).View();
        return text;
    }

    ControlMetrics StandardTheme::Metrics(ControlKind kind, const style::ComputedStyle&) const noexcept
    {
        const ThemeStyle look = KnownThemeStyle(m_options.style);
        const bool bevel = look == ThemeStyle::Bevel;
        // Members not set for a kind keep the ControlMetrics defaults, and kinds not listed get
        // only those.
        ControlMetrics m;
        switch (kind)
        {
        case ControlKind::TextField:
            m.partWidth = bevel ? 16 : 15;
            break;
        case ControlKind::Checkbox:
        case ControlKind::Radio:
            m.width = m.height = 13;
            break;
        case ControlKind::DropDown:
            m.partWidth = look == ThemeStyle::Underline ? 26 : look == ThemeStyle::Soft ? 22 : bevel ? 17 : 20;
            break;
        case ControlKind::Range:
            m.width = 129, m.height = 16, m.thumbSize = bevel ? 11 : 16;
            break;
        case ControlKind::Progress:
            // The same as the sheet's 10em by 1em at a font size of 16 pixels; the meter's 80 by
            // 16 matches its 5em by 1em in the same way.
            m.width = 160, m.height = 16;
            break;
        case ControlKind::Meter:
            m.width = 80, m.height = 16;
            break;
        case ControlKind::Color:
            // The main template's 50 by 27 less its 1 pixel borders and its 1px 2px padding: 50 -
            // 2 - 4 = 44 and 27 - 2 - 2 = 23.
            m.width = 44, m.height = 23;
            break;
        case ControlKind::File:
            m.paddingX = bevel ? 8 : 7, m.paddingY = bevel ? 3 : 2, m.gap = 4;
            break;
        default:
            break;
        }
        return m;
    }

    bool StandardTheme::ShowsOwnFocus(ControlKind kind) const noexcept
    {
        const bool field = kind == ControlKind::TextField || kind == ControlKind::TextArea;
        // The raw style is enough here: an unknown value reaches the default, as Plain does.
        switch (m_options.style)
        {
        case ThemeStyle::Underline:
            // The underline rules thicken and colour a focused field's bottom border.
            return field;
        case ThemeStyle::Bevel:
            return field || kind == ControlKind::DropDown || kind == ControlKind::ListBox;
        default:
            return false;
        }
    }

    forms::SelectionColours StandardTheme::SelectionColours() const noexcept
    {
        const ThemePalette& p = m_palette;
        // Filled by position, so the order must match the members of SelectionColours. An option
        // text entry with alpha 0 passes through, and PaintSelectPopup then keeps the row's normal
        // colour.
        return forms::SelectionColours{p[ThemeColour::selection_background],
                                       p[ThemeColour::selection_text],
                                       p[ThemeColour::selection_background_inactive],
                                       p[ThemeColour::selection_text_inactive],
                                       p[ThemeColour::option_selected_background],
                                       p[ThemeColour::option_selected_text],
                                       p[ThemeColour::option_selected_background_inactive],
                                       p[ThemeColour::option_selected_text_inactive]};
    }

    StandardTheme::Options DefaultControlThemeOptions()
    {
        ThemeVariables selectors;
        // Only the selectors are defined, so a colour variable in defaultThemeAddition would
        // expand to nothing.
        AddSelectorVariables(selectors);
        StandardTheme::Options options;
        // Expanded here because the constructor appends extraCSS as it stands.
        options.extraCSS = ExpandTemplate(defaultThemeAddition, selectors);
        return options;
    }

    // Built on the first call; C++ runs the initialisation of a local static once even when
    // threads race for it, and later calls return the same object.
    const StandardTheme& DefaultControlTheme()
    {
        // Never destroyed: pages may still hold it while the process shuts down.
        static const StandardTheme* const defaultControlTheme = new StandardTheme(DefaultControlThemeOptions());
        return *defaultControlTheme;
    }
}
