#pragma once

// What the window tests share: a window that records its notifications, a
// receiver that records its events, and a message pump that works like the
// runner's loop (TranslateMessage, DispatchMessageW, then the rethrow of a
// kept window-procedure exception).

#include "core/String.h"
#include "vyr/foundation/Window.h"
#include "vyr/input/Receiver.h"

#include "core/Windows.h"

#include <functional>
#include <string>
#include <vector>

namespace vyr::test
{
    // Events as text ("KeyDown 65", "Character 97", "PointerMoved -5,300").
    class RecordingReceiver : public input::Receiver
    {
    public:
        // With recordCancel the cancellations are recorded as themselves;
        // without, the base class turns them into KeyUp.
        explicit RecordingReceiver(bool recordCancel = true) : m_recordCancel(recordCancel) {}

        void KeyDown(input::KeyCode key) override;
        void KeyUp(input::KeyCode key) override;
        void KeyCancelled(input::KeyCode key) override;
        void Character(uint32_t unit) override;
        void PointerMoved(core::Vector2<float> position) override;
        void RawPointerMotion(core::Vector2<float> motion) override;
        void Wheel(float notches) override;
        void StickMoved(uint8_t index, core::Vector2<float> position) override;

        // Events except StickMoved, which every controller poll raises.
        std::vector<std::string> KeyEvents() const;

        std::vector<std::string> events;
        // The notches of each Wheel event (recorded as "Wheel").
        std::vector<float> wheel;
        // Called with each event's text before it is recorded; may throw.
        std::function<void(const std::string&)> onEvent;

    private:
        void Record(std::string text);

        bool m_recordCancel;
    };

    // A framework window that records its notifications the same way.
    class TestWindow : public foundation::Window
    {
    public:
        explicit TestWindow(const foundation::WindowSettings& settings) : Window(settings) {}

        void Activated() override { Record("Activated"); }
        void Deactivated() override { Record("Deactivated"); }
        void Destroyed() override { Record("Destroyed"); }
        void CloseRequested() override { Record("CloseRequested"); }
        void Resized(int32_t width, int32_t height) override;
        void DpiChanged(float scale, core::Rect<int32_t>* clientRect) override;
        void Paint() override;
        void MenuCommand(uint16_t identifier) override;

        HWND Handle() const { return NativeHandle(); }
        foundation::Window::Impl& State() const { return *GetImpl(); }

        std::vector<std::string> notifications;
        // Runs inside DpiChanged with the suggested client rectangle.
        std::function<void(core::Rect<int32_t>*)> onDpiChanged;
        // Runs inside Paint; may throw.
        std::function<void()> onPaint;
        bool inPaintSeen = false;

    private:
        void Record(std::string text) { notifications.push_back(std::move(text)); }
    };

    // A framed, resizable 320 x 200 window with the cursor shown.
    foundation::WindowSettings DefaultSettings();

    // Dispatches everything in the thread's queue as the runner does; a kept
    // window-procedure exception is rethrown after its dispatch.
    void Pump();

    // Pumps as Pump does until done() holds, waiting for the next message in between; false once
    // `milliseconds` passed without it. For what arrives from the system later (input, X events).
    bool PumpUntil(const std::function<bool()>& done, uint32_t milliseconds = 10000);

    // Empties the queue and drops any kept exception (for clean-up).
    void Drain() noexcept;

    // lParam of a key message: repeat count 1, the scan code, the extended
    // flag, the previous key state and the transition bit.
    LPARAM KeyParam(uint32_t scanCode, bool extended, bool previouslyDown, bool releasing);

    // ShowCursor's display count for this thread, left unchanged.
    int CursorDisplayCount();
}
