/*
 * Turns each callback of the recording receiver and window into one line of text, so a test can
 * compare an ordered list of strings. Record runs the receiver's hook before storing, while the
 * window stores first and then runs its hooks. The pump functions move messages from the thread's
 * queue through the window procedure and so cause those records. Pump and PumpUntil let a kept
 * exception out to the test, and Drain swallows it.
 */
#include "vyr/tests/windows/WindowsTestSupport.h"

#include <charconv>

namespace vyr::test
{
    namespace
    {
        // Writes the shortest text that reads back as the same float, so -5 becomes "-5" and 0.5
        // becomes "0.5". to_chars adds no terminating zero, which is why the string is built up to
        // end.ptr.
        std::string Number(float value)
        {
            char text[32];
            const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value);
            return std::string(text, end.ptr);
        }

        std::string Pair(core::Vector2<float> value)
        {
            return Number(value.x) + "," + Number(value.y);
        }
    }

    void RecordingReceiver::Record(std::string text)
    {
        // The hook runs before the push, so an event whose hook throws never appears in events.
        if (onEvent)
            onEvent(text);
        events.push_back(std::move(text));
    }

    void RecordingReceiver::KeyDown(input::KeyCode key)
    {
        Record("KeyDown " + std::to_string(key));
    }

    void RecordingReceiver::KeyUp(input::KeyCode key)
    {
        Record("KeyUp " + std::to_string(key));
    }

    void RecordingReceiver::KeyCancelled(input::KeyCode key)
    {
        // The base class answers a cancellation by a KeyUp call, which is virtual and lands in the
        // override above; the event then reads "KeyUp" plus the key.
        if (m_recordCancel)
            Record("KeyCancelled " + std::to_string(key));
        else
            Receiver::KeyCancelled(key);
    }

    void RecordingReceiver::Character(uint32_t unit)
    {
        Record("Character " + std::to_string(unit));
    }

    void RecordingReceiver::PointerMoved(core::Vector2<float> position)
    {
        Record("PointerMoved " + Pair(position));
    }

    void RecordingReceiver::RawPointerMotion(core::Vector2<float> motion)
    {
        Record("RawPointerMotion " + Pair(motion));
    }

    void RecordingReceiver::Wheel(float notches)
    {
        // If onEvent throws here, the notches are not stored either, so wheel and the "Wheel"
        // entries keep the same count.
        Record("Wheel");
        wheel.push_back(notches);
    }

    void RecordingReceiver::StickMoved(uint8_t index, core::Vector2<float> position)
    {
        Record("StickMoved " + std::to_string(index) + " " + Pair(position));
    }

    std::vector<std::string> RecordingReceiver::KeyEvents() const
    {
        std::vector<std::string> keys;
        for (const std::string& event : events)
            if (event.rfind("StickMoved", 0) != 0)
                keys.push_back(event);
        return keys;
    }

    void TestWindow::Resized(int32_t width, int32_t height)
    {
        Record("Resized " + std::to_string(width) + "x" + std::to_string(height));
    }

    void TestWindow::DpiChanged(float scale, core::Rect<int32_t>* clientRect)
    {
        // The rectangle is written down before onDpiChanged gets the pointer, so the text shows
        // the values as they arrived even if the hook changes them. A scale of 1.5 with a 480 by
        // 300 rectangle at 10,20 gives "DpiChanged 1.5 10,20 480x300".
        if (clientRect == nullptr)
            Record("DpiChanged " + Number(scale) + " none");
        else
            Record("DpiChanged " + Number(scale) + " " + std::to_string(clientRect->x) + "," +
                   std::to_string(clientRect->y) + " " + std::to_string(clientRect->width) + "x" +
                   std::to_string(clientRect->height));
        if (onDpiChanged)
            onDpiChanged(clientRect);
    }

    void TestWindow::Paint()
    {
        // Copied before the hook runs, so a test can still read the flag when onPaint throws.
        inPaintSeen = GetImpl()->inPaint;
        Record("Paint");
        if (onPaint)
            onPaint();
    }

    void TestWindow::MenuCommand(uint16_t identifier)
    {
        Record("MenuCommand " + std::to_string(identifier));
    }

    foundation::WindowSettings DefaultSettings()
    {
        foundation::WindowSettings settings;
        settings.width = 320;
        settings.height = 200;
        settings.title = core::String("Veskarind window test");
        settings.framed = true;
        settings.resizable = true;
        settings.cursorVisible = true;
        return settings;
    }

    void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            // Checked after each dispatch, not after the loop: when it throws, the messages behind
            // the failing one stay in the queue.
            foundation::RethrowWindowProcedureException();
        }
    }

    bool PumpUntil(const std::function<bool()>& done, uint32_t milliseconds)
    {
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        for (;;)
        {
            // Pumping comes before the deadline test, so done() is asked at least once even with a
            // limit of 0.
            Pump();
            if (done())
                return true;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return false;
            // The remaining time is at most `milliseconds` and so fits a DWORD.
            // MWMO_INPUTAVAILABLE makes the wait return for input that is already queued, even if
            // an earlier peek has seen it.
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
        }
    }

    void Drain() noexcept
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The function is noexcept, so a kept exception has to end in this handler; leaving the
        // function would terminate the process.
        try
        {
            foundation::RethrowWindowProcedureException();
        }
        catch (...)
        {
        }
    }

    LPARAM KeyParam(uint32_t scanCode, bool extended, bool previouslyDown, bool releasing)
    {
        // The mask keeps the scan code inside bits 16 to 23, clear of the extended flag in bit 24.
        // Scan code 0x1E, previously down and releasing, gives 0xC01E0001.
        uint32_t value = 1 | ((scanCode & 0xFF) << 16);
        if (extended)
            value |= 1u << 24;
        if (previouslyDown)
            value |= 1u << 30;
        if (releasing)
            value |= 1u << 31;
        return static_cast<LPARAM>(value);
    }

    int CursorDisplayCount()
    {
        // ShowCursor returns the count after its change, so the count goes up by one and the
        // second call returns the old value: 0 becomes 1, then 0 is returned.
        ShowCursor(TRUE);
        return ShowCursor(FALSE);
    }
}
