#pragma once

// veskarind::AddressField: the browser window's one-line address box. A text
// field that refuses control characters, remembers the current page's address
// to fall back to when the user leaves without pressing Enter, selects all of
// its text when a click gives it the focus, copies and cuts through the
// system clipboard, hands its text to the browser window on Enter, and shows
// a grey hint while it is empty. What the text means (an address, a search,
// a script address) is decided by whoever receives it.

#include "core/Function.h"
#include "core/Optional.h"
#include "core/String.h"
#include "veskarind/SystemClipboard.h"
#include "vyr/ui/TextField.h"

namespace veskarind
{
    class AddressField : public vyr::ui::TextField
    {
    public:
        // Shown in grey while the text is empty.
        static constexpr const char* HintText = "Search or type an address";

        AddressField();

        // The text while the user has changed it since it was last set from
        // the page's address; nothing otherwise. Kept per tab by the browser
        // window so that switching tabs does not lose what was typed.
        core::Optional<core::String> EditedText() const;

        // The current tab changed: its address becomes the one to fall back
        // to, and the field shows the typed text the tab kept (still counted
        // as edited) or else the address. Caret and anchor go to the end.
        void SetAddress(core::StringView address, const core::Optional<core::String>& keptText = {});

        void ApplyTheme(const vyr::ui::Theme* theme) override;
        void Draw() override;
        bool OnPointerUp(vyr::ui::Float2 position) override;
        bool OnPointerDown(vyr::ui::Float2 position) override;
        void OnFocusLost(vyr::ui::Widget* next) override;
        void OnKeyDown(vyr::input::Source* source, vyr::input::KeyCode key) override;

        uint8_t OnCapturedPointerUp(vyr::ui::Float2 position) override;
        void OnCapturedPointerMove(vyr::ui::Float2 position) override;
        void OnCaptureReleased() override;

        // Whether a press that gave the field the focus is still held.
        bool IsFocusedByPress() const noexcept { return focusedByPress; }

        // Called with the whole (untrimmed) text when Enter is pressed on a
        // text that is not blank; may be empty.
        core::Function<void(core::StringView)> onEnter;
        // The address of the current tab's page.
        core::String currentAddress;
        // The text field's own fontSize (initially 10) is this field's font
        // size: a theme does not change it, and the hint is drawn at it too.
        using TextField::fontSize;
        // Copy and cut write here; paste reads the same system clipboard.
        SystemClipboard clipboard;
        // Set by every edit; cleared on Enter, when the focus leaves and when
        // the address is set without a kept text.
        bool edited = false;

    private:
        bool focusedByPress = false;
    };
}
