/*
 * Routes pointer, button, character and wheel input to widgets and keeps the raw pointers this
 * needs: focus, hover, capture, key repeat, and the tables of registered widgets. Input goes to a
 * capture handler first where one is set, then to the widgets under the pointer or to the focus,
 * with overlays shutting out what lies outside them. KeyRepeatStep and AnimationStep advance by
 * m_timeStep and call widgets too. Handlers may change the tree, so released widgets are detached
 * and forgotten at once, but their deletion waits while a dispatch is running.
 */
#include "vyr/ui/Canvas.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "core/vdf/Node.h"
#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/graphics/Font.h"
#include "vyr/input/Source.h"
#include "vyr/ui/TextCaches.h"
#include "vyr/ui/Theme.h"

#include <algorithm>
#include <utility>

using namespace core::literals;

namespace vyr::ui
{
    namespace
    {
        constexpr input::KeyCode LeftButton = input::Key::LeftMouseButton;

        // Modifiers neither stop a running key repeat nor start one, so pressing Shift does not
        // interrupt a held key.
        bool IsModifier(input::KeyCode key) noexcept
        {
            return key == input::Key::Shift || key == input::Key::Ctrl || key == input::Key::Alt ||
                   key == input::Key::AltGr;
        }

        bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
        bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
        bool IsHexDigit(char c) noexcept
        {
            return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }
        char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

        // `word` must be lower case, since only the text is folded. Running out of text counts as
        // a mismatch.
        bool StartsWithWord(const char* text, uint64_t length, uint64_t at, const char* word) noexcept
        {
            for (uint64_t i = 0; word[i] != 0; ++i)
            {
                if (at + i >= length || Lower(text[at + i]) != word[i])
                    return false;
            }
            return true;
        }

        // How many bytes of the text C's strtof would take as its number
        // (white space first, sign, decimal or hexadecimal digits with an
        // exponent, "inf", "infinity" or "nan" with an optional "(chars)");
        // 0 when it would take none.
        uint64_t LeadingNumberLength(const char* text, uint64_t length) noexcept
        {
            // i marks where the number proper starts, after white space and sign; j later runs to
            // the end of what is accepted. The text is bounded by its length and needs no
            // terminating zero.
            uint64_t i = 0;
            while (i < length && IsSpace(text[i]))
                ++i;
            if (i < length && (text[i] == '+' || text[i] == '-'))
                ++i;
            // The longer word is tried second, so "infinit" counts as "inf" and gives 3, while
            // "infinity" gives 8.
            if (StartsWithWord(text, length, i, "inf"))
                return StartsWithWord(text, length, i, "infinity") ? i + 8 : i + 3;
            if (StartsWithWord(text, length, i, "nan"))
            {
                uint64_t end = i + 3;
                if (end < length && text[end] == '(')
                {
                    uint64_t k = end + 1;
                    while (k < length && (IsDigit(text[k]) || (Lower(text[k]) >= 'a' && Lower(text[k]) <= 'z') ||
                                          text[k] == '_'))
                        ++k;
                    // Without the closing bracket only "nan" counts: "nan(1" gives 3, "nan(1)"
                    // gives 6.
                    if (k < length && text[k] == ')')
                        end = k + 1;
                }
                return end;
            }
            const bool hex = i + 1 < length && text[i] == '0' && Lower(text[i + 1]) == 'x';
            uint64_t j = hex ? i + 2 : i;
            auto digit = hex ? IsHexDigit : IsDigit;
            uint64_t digits = 0;
            while (j < length && digit(text[j]))
                ++j, ++digits;
            if (j < length && text[j] == '.')
            {
                ++j;
                while (j < length && digit(text[j]))
                    ++j, ++digits;
            }
            // At least one digit is needed on either side of the point: "5." and ".5" count, "."
            // gives 0.
            if (digits == 0)
                return hex ? i + 1 : 0; // "0x" alone is the number 0
            if (j < length && Lower(text[j]) == (hex ? 'p' : 'e'))
            {
                uint64_t k = j + 1;
                if (k < length && (text[k] == '+' || text[k] == '-'))
                    ++k;
                // The exponent belongs to the number only if a digit follows: "1e+5" gives 4,
                // while "1e+" gives 1. Exponent digits are decimal for hexadecimal numbers too.
                if (k < length && IsDigit(text[k]))
                {
                    while (k < length && IsDigit(text[k]))
                        ++k;
                    j = k;
                }
            }
            return j;
        }

        // Maps progress from 0 to 1 onto eased progress with the same end points.
        float Ease(float t, uint8_t easing)
        {
            switch (easing)
            {
            case ColourAnimation::Linear:
                return t;
            case ColourAnimation::CubicIn:
                return t * t * t;
            case ColourAnimation::CubicOut:
            {
                const float u = 1 - t;
                return 1 - u * u * u;
            }
            case ColourAnimation::CubicInOut:
            {
                // Two cubic halves that meet at 0.5: t = 0.25 gives 0.0625 and t = 0.75 gives
                // 0.9375.
                if (t < 0.5f)
                    return 4 * t * t * t;
                const float u = 1 - t;
                return 1 - 4 * u * u * u;
            }
            default:
                throw core::InvalidArgument("Unknown easing of a colour animation"_sv);
            }
        }
    }

    // ---- Construction ---------------------------------------------------------

    Canvas::Canvas(g3d::IGraphics3D* graphics, engine::AssetManager* assets, const Theme* theme)
        : m_graphics(graphics), m_assets(assets), m_theme(theme)
    {
        // Settings, caches and drawing resources come first because the OnAttach calls below
        // already receive this canvas.
        m_keyRepeatDelay = ReadTimeSetting("KeyRepeatDelay"_sv, 0.5f);
        // An interval of 0 is accepted and turns repeating off, as the repeat code asks for an
        // interval above 0.
        m_keyRepeatInterval = ReadTimeSetting("KeyRepeatInterval"_sv, 0.033333335f);
        m_fontCache = core::MakePtr<FontCache>();
        m_textCache = core::MakePtr<TextTextureCache>(graphics);
        if (graphics != nullptr)
            CreateDrawingResources();

        m_canvas = this;
        OnAttach(this);
        // Parents are attached before their children, and each widget has its canvas pointer
        // before its OnAttach runs.
        for (const core::Ptr<Widget>& child : m_children)
        {
            ForEachPreOrder(child.Get(), [this](Widget* w) {
                w->m_canvas = this;
                w->OnAttach(this);
            });
        }
        if (theme != nullptr)
        {
            // Themes go the other way, children before parents and the canvas last, so a parent's
            // ApplyTheme has the final say over its children.
            for (const core::Ptr<Widget>& child : m_children)
                ForEachPostOrder(child.Get(), [theme](Widget* w) { w->ApplyTheme(theme); });
            ApplyTheme(theme);
        }
    }

    Canvas::~Canvas()
    {
        // Every child goes now, while the canvas is whole: the widgets'
        // destructors must not reach a canvas that is half destroyed.
        SetContentRedirect(nullptr);
        RemoveAllChildren();
        // Removal may have parked widgets instead of deleting them; they go here, before the text
        // and font caches.
        DeleteReleasedWidgets();
        m_textCache.Reset();
        m_fontCache.Reset();
    }

    // Reads UI.<key>. A missing section or entry gives the default silently; an entry that is
    // present but unusable gives it with a warning.
    float Canvas::ReadTimeSetting(core::StringView key, float defaultValue)
    {
        const core::vdf::Node& root = foundation::EngineConfiguration;
        if (!root.IsSection())
            return defaultValue;
        const core::vdf::Node* section = root.Get("UI"_sv);
        if (section == nullptr || !section->IsSection())
            return defaultValue;
        const core::vdf::Node* entry = section->Get(key);
        if (entry == nullptr)
            return defaultValue;
        if (entry->IsString())
        {
            // Only the first 1023 characters are looked at; the view is shortened and nothing is
            // copied.
            core::StringView text = entry->Text().View();
            if (text.Length() > 1023)
                text = core::StringView(text.Begin(), text.Begin() + 1023);
            const uint64_t used = LeadingNumberLength(text.Data(), text.Length());
            // The number has to fill the whole text: for "0.5s" used is 3 and the length 4, so the
            // default is taken. An empty text gives 0 and is refused too.
            if (used != 0 && used == text.Length())
            {
                const float value = core::ParseFloat(text);
                // Negative values fail this test, and so does NaN, which compares false with
                // everything.
                if (value >= 0)
                    return value;
            }
        }
        CORE_LOG_WARNING(core::FormatToString("Canvas: UI.{0} in the configuration is not a time in seconds; using {1}"_sv,
                                              key, defaultValue));
        return defaultValue;
    }

    // ---- Keys -------------------------------------------------------------------

    bool Canvas::IsKeyboardKey(input::KeyCode key) noexcept
    {
        // Decides which codes count as keyboard input: a code refused here neither reaches the
        // focused widget's OnKeyDown nor stops a running repeat.
        switch (key)
        {
        case 9:
        case 13:
        case 16:
        case 17:
        case 18:
        case 27:
        case 44:
        case 46:
        case 165:
        case 220:
            return true;
        default:
            return (key >= 32 && key <= 40) || (key >= 48 && key <= 57) || (key >= 65 && key <= 90) ||
                   (key >= 112 && key <= 123);
        }
    }

    // A null m_repeatWidget is what marks "no repeat"; the other fields are reset with it so that
    // nothing of the old repeat lingers.
    void Canvas::StopKeyRepeat() noexcept
    {
        m_repeatWidget = nullptr;
        m_repeatSource = nullptr;
        m_repeatKey = 0;
        m_repeatIsCharacter = false;
        m_repeatCodePoint = 0;
        m_repeatTimer = 0;
    }

    bool Canvas::ShownWithAncestors(const Widget* widget) noexcept
    {
        return widget->IsShown();
    }

    // With no overlay under the pointer every widget is admitted; otherwise only those in the
    // overlay's subtree.
    bool Canvas::Admits(Widget* overlay, Widget* widget) const noexcept
    {
        return overlay == nullptr || overlay->IsAncestorOf(widget);
    }

    Float2 Canvas::PointerOf(input::Source* source) const
    {
        return source != nullptr ? source->PointerPosition() : Float2{0, 0};
    }

    // ---- Input routing ----------------------------------------------------------

    bool Canvas::OnButtonDown(input::Source* source, input::KeyCode key)
    {
        const SourceScope scope(*this, source);
        const bool keyboard = IsKeyboardKey(key);
        // A new key ends the previous key's repeat, even if a capture handler then consumes the
        // press.
        if (keyboard && !IsModifier(key))
            StopKeyRepeat();

        // The capture handler sees the button before any widget does, and only a true result ends
        // the routing here.
        if (m_captureHandler != nullptr)
        {
            bool consumed;
            {
                const Dispatch dispatch(*this);
                consumed = m_captureHandler->OnCapturedButtonDown(key);
            }
            if (consumed)
                return true;
        }

        if (key == LeftButton)
        {
            const Float2 p = PointerOf(source);
            Widget* const overlay = FindOverlayAt(p);
            // The table is sorted deepest first, so the first match is the innermost widget. The
            // live table can be walked because the function returns right after the one handler
            // call.
            for (Widget* widget : m_clickables)
            {
                if (!ShownWithAncestors(widget) || !widget->Contains(p) || !Admits(overlay, widget))
                    continue;
                const Dispatch dispatch(*this);
                widget->OnPointerDown(p);
                return true;
            }
        }

        if (m_focus != nullptr && keyboard)
        {
            // OnKeyDown may move the focus, so the widget that got the key is remembered.
            Widget* const target = m_focus;
            {
                const Dispatch dispatch(*this);
                target->OnKeyDown(source, key);
            }
            // The focus comparison must stand before WantsKeyRepeat: a target released by its own
            // handler has been taken out of m_focus, so the chain stops before touching it.
            if (!IsModifier(key) && m_keyRepeatInterval > 0 && m_focus == target && target->WantsKeyRepeat(key))
            {
                m_repeatWidget = target;
                m_repeatSource = source;
                m_repeatKey = key;
                m_repeatIsCharacter = false;
                // The first repeat waits for the longer delay; KeyRepeatStep then adds the
                // interval.
                m_repeatTimer = m_keyRepeatDelay;
            }
            return true;
        }
        return false;
    }

    bool Canvas::OnButtonUp(input::Source* source, input::KeyCode key)
    {
        const SourceScope scope(*this, source);
        if (m_repeatWidget != nullptr && !m_repeatIsCharacter && m_repeatKey == key)
            StopKeyRepeat();

        if (key == LeftButton)
        {
            const Float2 p = PointerOf(source);
            Widget* owner = nullptr;
            if (m_captureHandler != nullptr)
            {
                const Dispatch dispatch(*this);
                // Kept in a local because ClearCapture sets the member to null before
                // OnCaptureReleased is called.
                IInputCaptureHandler* const handler = m_captureHandler;
                const uint8_t result = handler->OnCapturedPointerUp(p);
                if (result == CaptureResult::Consumed)
                    return true;
                if (result == CaptureResult::OwnerOnly)
                {
                    // The capture stays in place, and the search below takes only widgets beneath
                    // this owner, not the owner itself. A null owner sets no limit.
                    owner = m_captureOwner;
                }
                else
                {
                    // Cleared before the notification, so a handler that sets a new capture from
                    // OnCaptureReleased keeps it.
                    ClearCapture();
                    handler->OnCaptureReleased();
                }
            }

            Widget* const overlay = FindOverlayAt(p);
            // Handlers may register and unregister clickables: walk a copy,
            // and once the table changed take only widgets it still holds.
            const core::Array<Widget*> candidates(m_clickables);
            const uint64_t version = m_clickablesVersion;
            for (Widget* widget : candidates)
            {
                // A widget that has left the table may already be released, so this test has to
                // come before any access to it. While the version is unchanged the search is
                // skipped.
                if (m_clickablesVersion != version && !m_clickables.Contains(widget))
                    continue;
                if (!ShownWithAncestors(widget) || !widget->Contains(p) || !Admits(overlay, widget))
                    continue;
                if (owner != nullptr && (owner == widget || !owner->IsAncestorOf(widget)))
                    continue;
                const Dispatch dispatch(*this);
                // A false result passes the release on to the next match in the list.
                if (!widget->OnPointerUp(p))
                    continue;
                // Looked up after the handler has run, so a widget that unregistered itself does
                // not get the focus. A clickable that is not focusable leaves the focus where it
                // was.
                FocusableWidget* const* focusable = m_focusables.Find(widget);
                if (focusable != nullptr && m_focus != widget)
                    MoveFocus(*focusable);
                return true;
            }
            // A release that no widget took removes the focus and tells its holder.
            if (m_focus != nullptr)
            {
                const Dispatch dispatch(*this);
                ClearFocus(true);
            }
            return false;
        }

        // Focus moves when the key is released, not when it is pressed, along the links stored in
        // the focused widget. A null link leaves the focus alone.
        if (m_focus != nullptr && m_focusFocusable != nullptr)
        {
            const bool shift = source != nullptr && source->IsKeyDown(input::Key::Shift);
            FocusableWidget* const from = m_focusFocusable;
            FocusableWidget* target = nullptr;
            if ((key == input::Key::Tab && !shift) || key == input::Key::PadRightShoulder)
                target = from->next;
            else if ((key == input::Key::Tab && shift) || key == input::Key::PadLeftShoulder)
                target = from->previous;
            else if (key == input::Key::PadUp)
                target = from->up;
            else if (key == input::Key::PadDown)
                target = from->down;
            else if (key == input::Key::PadLeft)
                target = from->left;
            else if (key == input::Key::PadRight)
                target = from->right;
            if (target != nullptr)
            {
                const Dispatch dispatch(*this);
                MoveFocus(target);
            }
        }
        return false;
    }

    // Picks the deepest admitted widget under the pointer and sends leave and enter only when that
    // pick changes.
    void Canvas::OnPointerMove(input::Source* source, Float2 position)
    {
        const SourceScope scope(*this, source);
        if (m_captureHandler != nullptr)
        {
            const Dispatch dispatch(*this);
            m_captureHandler->OnCapturedPointerMove(position);
        }
        Widget* const overlay = FindOverlayAt(position);
        Widget* pick = nullptr;
        for (const auto& node : m_hoverables)
        {
            Widget* const widget = node.key;
            if (!ShownWithAncestors(widget) || !widget->Contains(position) || !Admits(overlay, widget))
                continue;
            // m_hoverables is not sorted by depth, so the whole table is scanned; at equal depth
            // the first one met stays.
            if (pick == nullptr || widget->m_depth > pick->m_depth)
                pick = widget;
        }
        if (pick == m_hovered)
            return;
        const Dispatch dispatch(*this);
        Widget* const old = m_hovered;
        // Set before the leave call, so the old widget's handler already finds the new state.
        m_hovered = pick;
        if (old != nullptr)
            old->OnPointerLeave();
        // The leave handler may have released the new pick, which clears m_hovered; the comparison
        // keeps the enter call from reaching it.
        if (pick != nullptr && m_hovered == pick)
            pick->OnPointerEnter();
    }

    void Canvas::OnCharacter(input::Source* source, uint32_t codePoint)
    {
        const SourceScope scope(*this, source);
        if (m_focus == nullptr)
            return;
        // A character replaces the repeat that its key press may have started, so the two never
        // run together. Code 13 leaves that key repeat going.
        if (codePoint != 13)
            StopKeyRepeat();
        Widget* const target = m_focus;
        {
            const Dispatch dispatch(*this);
            target->OnCharacter(codePoint);
        }
        // A surrogate is half of a character sent in two parts; repeating one half alone would
        // produce no valid text.
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (codePoint != 13 && !surrogate && m_keyRepeatInterval > 0 && m_focus == target && source != nullptr &&
            source->IsCharacterKeyHeld())
        {
            m_repeatWidget = target;
            m_repeatSource = source;
            m_repeatKey = 0;
            m_repeatIsCharacter = true;
            m_repeatCodePoint = codePoint;
            m_repeatTimer = m_keyRepeatDelay;
        }
    }

    void Canvas::OnWheel(input::Source* source, float delta)
    {
        const SourceScope scope(*this, source);
        const Dispatch dispatch(*this);
        // The wheel climbs from the hovered widget through its parents until one of them takes it.
        for (Widget* widget = m_hovered; widget != nullptr; widget = widget->m_parent)
        {
            if (widget->OnWheel(delta))
                break;
        }
    }

    // Sends the repeats that fell due in this time step. The repeat ends by itself once the focus
    // moves or the key is no longer held.
    void Canvas::KeyRepeatStep()
    {
        if (m_repeatWidget == nullptr)
            return;
        input::Source* const source = m_repeatSource;
        bool held = false;
        // A character has no key code to ask for, so its repeat depends on the source's
        // character-key state.
        if (source != nullptr)
            held = m_repeatIsCharacter ? source->IsCharacterKeyHeld() : source->IsKeyDown(m_repeatKey);
        if (m_focus != m_repeatWidget || !held || !(m_keyRepeatInterval > 0))
        {
            StopKeyRepeat();
            return;
        }
        m_repeatTimer -= m_timeStep;
        int sent = 0;
        while (m_repeatTimer <= 0)
        {
            // At most four repeats per step. After a step of 0.3 s, with the timer at 0.01 and an
            // interval of 0.0333, four are sent and the timer is still near -0.157; the rest is
            // dropped and a full interval starts.
            if (sent == 4)
            {
                m_repeatTimer = m_keyRepeatInterval;
                break;
            }
            // Several intervals can fit in one step: the same timer after 0.1 s stands at -0.09
            // and needs three additions to get above 0, so three repeats go out.
            m_repeatTimer += m_keyRepeatInterval;
            ++sent;
            Widget* const target = m_repeatWidget;
            {
                const SourceScope scope(*this, source);
                const Dispatch dispatch(*this);
                if (m_repeatIsCharacter)
                    target->OnCharacter(m_repeatCodePoint);
                else
                    target->OnKeyDown(source, m_repeatKey);
            }
            if (m_repeatWidget == nullptr || m_repeatWidget != m_focus)
            {
                // The break is needed: StopKeyRepeat leaves the timer at 0, which would keep the
                // loop running with a null widget.
                StopKeyRepeat();
                break;
            }
        }
    }

    // ---- Colour animations --------------------------------------------------------

    void Canvas::AddColourAnimation(const ColourAnimation& animation)
    {
        // Refused on entry, so that Ease does not throw later in the middle of AnimationStep.
        if (animation.easing > ColourAnimation::CubicInOut)
            throw core::InvalidArgument("Unknown easing of a colour animation"_sv);
        if (animation.target == nullptr)
            throw core::InvalidArgument("A colour animation needs a widget"_sv);
        m_animations.PushBack(animation);
    }

    // Advances the animations and hands each target its new colour. The count is read again on
    // each turn, so an animation added by a handler takes its first step in the same pass.
    void Canvas::AnimationStep()
    {
        uint64_t i = 0;
        while (i < m_animations.Count())
        {
            ColourAnimation& entry = m_animations[i];
            entry.elapsed += m_timeStep;
            // A copy, because the slot may be overwritten below and a handler may grow the array,
            // which can leave the reference dangling.
            const ColourAnimation step = entry;
            // Progress is capped at 1, so the last call delivers the end colour. A duration of 0
            // or less finishes in its first step.
            const float t = step.duration > 0 ? std::min(1.0f, step.elapsed / step.duration) : 1.0f;
            const float e = Ease(t, step.easing);
            // Finished entries leave the list before their last call, so a
            // handler that changes the list cannot upset the walk.
            if (step.elapsed >= step.duration)
            {
                // The last entry fills the gap and i stays put, so the moved entry is handled
                // next. The order of the list is not kept.
                m_animations[i] = m_animations[m_animations.Count() - 1];
                m_animations.SetCount(m_animations.Count() - 1);
            }
            else
            {
                ++i;
            }
            // Blended straight along each HSL channel, so hue does not look for the shorter way
            // round the colour circle.
            const Colour a = Colour::ToHSL(step.start);
            const Colour b = Colour::ToHSL(step.end);
            Colour hsl{a.red + (b.red - a.red) * e, a.green + (b.green - a.green) * e, a.blue + (b.blue - a.blue) * e,
                       a.alpha + (b.alpha - a.alpha) * e};
            const Colour colour = Colour::FromHSL(hsl);
            const Dispatch dispatch(*this);
            step.target->SetAnimatedColour(step.property, colour);
        }
    }

    // ---- Registration -------------------------------------------------------------

    void Canvas::RegisterClickable(Widget* widget)
    {
        // Each change of the table raises the version, by which OnButtonUp notices that its copy
        // is out of date. Duplicates are not filtered.
        m_clickables.PushBack(widget);
        ++m_clickablesVersion;
        SortClickables();
    }

    void Canvas::UnregisterClickable(Widget* widget)
    {
        for (uint64_t i = 0; i < m_clickables.Count(); ++i)
        {
            if (m_clickables[i] == widget)
            {
                m_clickables.RemoveAt(i);
                ++m_clickablesVersion;
                break;
            }
        }
        // Focus ends with the registration and without an OnFocusLost call.
        if (m_focus == widget)
        {
            m_focus = nullptr;
            m_focusFocusable = nullptr;
        }
    }

    void Canvas::RegisterHoverable(Widget* widget)
    {
        m_hoverables.Insert(widget);
    }

    // The hover state goes along with the entry, so m_hovered does not keep a widget that has left
    // the table. No OnPointerLeave is sent.
    void Canvas::UnregisterHoverable(Widget* widget) noexcept
    {
        ForgetHovered(widget);
        m_hoverables.Remove(widget);
    }

    void Canvas::ForgetHovered(Widget* widget) noexcept
    {
        if (m_hovered == widget)
            m_hovered = nullptr;
    }

    // Keyed by widget, because a click finds a Widget and needs the FocusableWidget that belongs
    // to it.
    void Canvas::RegisterFocusable(FocusableWidget* focusable)
    {
        m_focusables.Insert(focusable->widget, focusable);
    }

    void Canvas::UnregisterFocusable(FocusableWidget* focusable) noexcept
    {
        m_focusables.Remove(focusable->widget);
        // The repeat would otherwise go on calling a widget that no longer takes the focus.
        if (focusable->widget == m_repeatWidget)
            StopKeyRepeat();
    }

    // Heap sort in place, needing no extra memory. Deeper widgets come first, and lower m_index
    // first at equal depth: depths 1, 3, 2 end up as 3, 2, 1.
    void Canvas::SortClickables() noexcept
    {
        const uint64_t n = m_clickables.Count();
        if (n < 2)
            return;
        Widget** const e = m_clickables.Data();
        auto precedes = [](const Widget* a, const Widget* b) {
            return a->m_depth > b->m_depth || (a->m_depth == b->m_depth && a->m_index < b->m_index);
        };
        // Moves e[k] down within e[0] to e[m] until neither child belongs after it; the entry that
        // belongs last thus rises to the top.
        auto siftDown = [&](uint64_t k, uint64_t m) {
            while (2 * k + 1 <= m)
            {
                uint64_t j = precedes(e[k], e[2 * k + 1]) ? 2 * k + 1 : k;
                if (2 * k + 2 <= m && precedes(e[j], e[2 * k + 2]))
                    j = 2 * k + 2;
                if (j == k)
                    break;
                std::swap(e[k], e[j]);
                k = j;
            }
        };
        const uint64_t last = n - 1;
        for (uint64_t k = last / 2 + 1; k-- > 0;)
            siftDown(k, last);
        // The top of the heap goes to the end of the unsorted part, which fills the table from the
        // back.
        for (uint64_t i = last; i >= 1; --i)
        {
            std::swap(e[0], e[i]);
            siftDown(0, i - 1);
        }
    }

    // Replaces any earlier capture; the call itself sends no OnCaptureReleased to the handler it
    // displaces.
    void Canvas::SetCapture(IInputCaptureHandler* handler, Widget* owner) noexcept
    {
        m_captureHandler = handler;
        m_captureOwner = owner;
    }

    void Canvas::ClearCapture() noexcept
    {
        m_captureHandler = nullptr;
        m_captureOwner = nullptr;
    }

    // `target` must not be null. OnFocusLost runs while m_focus still names the old widget,
    // OnFocusGained after the switch; the latter receives null when nothing had the focus.
    void Canvas::MoveFocus(FocusableWidget* target)
    {
        Widget* const old = m_focus;
        if (old != nullptr)
            old->OnFocusLost(target->widget);
        m_focus = target->widget;
        m_focusFocusable = target;
        target->widget->OnFocusGained(old);
    }

    void Canvas::ClearFocus(bool notify)
    {
        Widget* const old = m_focus;
        if (old == nullptr)
            return;
        if (notify)
            old->OnFocusLost(nullptr);
        // The handler may have given the focus to another widget meanwhile.
        if (m_focus == old)
        {
            m_focus = nullptr;
            m_focusFocusable = nullptr;
        }
    }

    // ---- Widget lifetime ----------------------------------------------------------

    void Canvas::ForgetWidget(Widget* widget) noexcept
    {
        // Takes out every raw pointer the canvas itself stores to this widget, as the widget may
        // be deleted soon after. None of these steps notifies a handler, not even for the capture.
        if (m_focus == widget)
        {
            m_focus = nullptr;
            m_focusFocusable = nullptr;
        }
        if (m_hovered == widget)
            m_hovered = nullptr;
        if (m_repeatWidget == widget)
            StopKeyRepeat();
        if (m_captureOwner == widget)
            ClearCapture();
        for (uint64_t i = 0; i < m_animations.Count();)
        {
            if (m_animations[i].target == widget)
            {
                // The entry moved into the gap has not been checked yet, so i advances only in the
                // other branch.
                m_animations[i] = m_animations[m_animations.Count() - 1];
                m_animations.SetCount(m_animations.Count() - 1);
            }
            else
            {
                ++i;
            }
        }
        // A widget that left without unregistering must not stay behind in
        // the input tables either.
        for (uint64_t i = 0; i < m_clickables.Count(); ++i)
        {
            if (m_clickables[i] == widget)
            {
                m_clickables.RemoveAt(i);
                ++m_clickablesVersion;
                break;
            }
        }
        m_hoverables.Remove(widget);
        m_focusables.Remove(widget);
    }

    // Detaches whole subtrees and empties the caller's array. Whether the widgets can go now
    // depends on m_dispatching.
    void Canvas::ReleaseWidgets(core::Array<core::Ptr<Widget>>& widgets)
    {
        // The overlay list holds raw pointers, so it must be rebuilt before its next use.
        m_treeChanged = true;
        for (const core::Ptr<Widget>& released : widgets)
        {
            ForEachPreOrder(released.Get(), [this](Widget* w) {
                // OnDetach comes first, while the widget still has its canvas; ForgetWidget comes
                // last and removes whatever OnDetach left registered.
                w->OnDetach(this);
                w->m_canvas = nullptr;
                ForgetWidget(w);
            });
        }
        // A handler of one of these widgets may still be on the call stack, so ownership moves to
        // m_releasedWidgets instead of ending here.
        if (m_dispatching != 0)
        {
            for (core::Ptr<Widget>& released : widgets)
                m_releasedWidgets.PushBack(std::move(released));
        }
        widgets.Clear();
    }

    void Canvas::DeleteReleasedWidgets() noexcept
    {
        // Destroying a widget can release more of them. The batch is moved out first, so newcomers
        // land in a fresh array and the loop picks them up.
        while (!m_releasedWidgets.IsEmpty())
        {
            core::Array<core::Ptr<Widget>> doomed(std::move(m_releasedWidgets));
            m_releasedWidgets = core::Array<core::Ptr<Widget>>();
            doomed.Clear();
        }
    }

    // Returns the overlay that takes the input at this point, or null. The list of shown overlays
    // is rebuilt only after a tree change; their positions are tested on each call, so moving one
    // needs no rebuild.
    Widget* Canvas::FindOverlayAt(Float2 point)
    {
        if (m_treeChanged)
        {
            m_overlayHits.Clear();
            m_overlayScan.Clear();
            if (IsShown())
            {
                m_overlayScan.PushBack(this);
                // The array serves as a queue: head advances and nothing is removed, so the tree
                // is walked level by level. Overlays go to the hit list and are not entered yet.
                for (uint64_t head = 0; head < m_overlayScan.Count(); ++head)
                {
                    Widget* const widget = m_overlayScan[head];
                    for (const core::Ptr<Widget>& child : widget->m_children)
                    {
                        // The widget's own flag is enough, since the walk gets here only through
                        // shown parents.
                        if ((child->m_flags & FlagShown) == 0)
                            continue;
                        if (child->IsOverlay())
                            m_overlayHits.PushBack(child.Get());
                        else
                            m_overlayScan.PushBack(child.Get());
                    }
                }
                // The list grows during this loop: overlays nested inside a found one are appended
                // and later searched in their turn.
                for (uint64_t i = 0; i < m_overlayHits.Count(); ++i)
                {
                    m_overlayScan.Clear();
                    m_overlayScan.PushBack(m_overlayHits[i]);
                    while (!m_overlayScan.IsEmpty())
                    {
                        Widget* const widget = m_overlayScan[m_overlayScan.Count() - 1];
                        m_overlayScan.SetCount(m_overlayScan.Count() - 1);
                        for (uint64_t c = widget->m_children.Count(); c-- > 0;)
                        {
                            Widget* const child = widget->m_children[c].Get();
                            if ((child->m_flags & FlagShown) == 0)
                                continue;
                            if (child->IsOverlay())
                                m_overlayHits.PushBack(child);
                            else
                                m_overlayScan.PushBack(child);
                        }
                    }
                }
                m_overlayScan.Clear();
            }
            m_treeChanged = false;
        }
        // Searched from the back, where nested overlays stand behind the one that contains them,
        // so the inner one wins.
        for (uint64_t i = m_overlayHits.Count(); i-- > 0;)
        {
            if (m_overlayHits[i]->Contains(point))
                return m_overlayHits[i];
        }
        return nullptr;
    }

    graphics::Font* Canvas::SizedFont(graphics::Typeface* typeface, float size)
    {
        // The typeface falls back to the theme's; with neither there is no font, and callers must
        // expect null.
        graphics::Typeface* const face = typeface != nullptr ? typeface : (m_theme != nullptr ? m_theme->typeface : nullptr);
        if (face == nullptr)
            return nullptr;
        graphics::FontParameters parameters;
        // The resolution is fixed at 96, where a size of 12 points comes to 16 pixels.
        parameters.dotsPerInch = 96;
        parameters.pointSize = size;
        parameters.variant = 1;
        parameters.smooth = true;
        return m_fontCache->Get(face, parameters);
    }
}
