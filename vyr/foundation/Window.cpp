#include "vyr/foundation/Window.h"

#include "core/Exception.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "vyr/foundation/Monitors.h"

#include "core/Windows.h"

#include <dwmapi.h>

namespace vyr::foundation
{
    bool ApplicationStarted = false;

    core::SpinLock WindowList::Lock;
    core::Array<Window*> WindowList::Windows;

    void WindowList::PostToAll(uint32_t message, uint64_t wParam, int64_t lParam) noexcept
    {
        core::SpinLockGuard guard(Lock);
        for (uint64_t i = 0; i < Windows.Count(); ++i)
        {
            // A window joins the list at the end of its Impl's construction,
            // a moment before the Window holds the Impl.
            HWND handle = Windows[i]->NativeHandle();
            if (handle != nullptr)
                PostMessageW(handle, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
        }
    }

    namespace
    {
        // "window%p" with the Impl's address: every window has a class of its own.
        struct ClassName
        {
            explicit ClassName(const void* impl) noexcept { wsprintfW(text, L"window%p", impl); }
            wchar_t text[32];
        };

        HINSTANCE ModuleInstance() noexcept
        {
            return GetModuleHandleW(nullptr);
        }

        // The DPI functions, each taken once by name and kept with its
        // library for the whole process.
        using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
        using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

        struct DpiForWindow
        {
            DpiForWindow()
                : library(core::DynamicLibrary::Load(core::PathName("User32.dll"))),
                  function(library->GetFunction<GetDpiForWindowFunction>("GetDpiForWindow"))
            {
            }
            core::Ptr<core::DynamicLibrary> library;
            GetDpiForWindowFunction function;
        };

        struct DpiForMonitor
        {
            DpiForMonitor()
                : library(core::DynamicLibrary::Load(core::PathName("Shcore.dll"))),
                  function(library->GetFunction<GetDpiForMonitorFunction>("GetDpiForMonitor"))
            {
            }
            core::Ptr<core::DynamicLibrary> library;
            GetDpiForMonitorFunction function;
        };

        uint32_t WindowDpi(HWND handle)
        {
            const uint32_t version = SystemVersionWord();
            if (version >= 0x0A003839)
            {
                static const DpiForWindow dpiForWindow;
                const UINT dpi = dpiForWindow.function(handle);
                if (dpi == 0)
                    throw core::Exception();
                return dpi;
            }
            if (version >= 0x06030000)
            {
                static const DpiForMonitor dpiForMonitor;
                UINT dpiX = 0;
                UINT dpiY = 0;
                const HRESULT result =
                    dpiForMonitor.function(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), 0, &dpiX, &dpiY);
                if (FAILED(result))
                    throw core::WindowsHResult(result, "GetDpiForMonitor failed");
                return dpiX;
            }
            HDC context = GetDC(handle);
            const int dpi = GetDeviceCaps(context, LOGPIXELSX);
            ReleaseDC(handle, context);
            return static_cast<uint32_t>(dpi);
        }
    }

    void detail::RegisterRawMouseInput(HWND__* handle) noexcept
    {
        RAWINPUTDEVICE device;
        device.usUsagePage = 1;
        device.usUsage = 2;
        device.dwFlags = RIDEV_INPUTSINK;
        device.hwndTarget = handle;
        RegisterRawInputDevices(&device, 1, sizeof(device));
    }

    // ---- Impl -------------------------------------------------------------------------------------

    Window::Impl::Impl(Window* owningWindow, const WindowSettings& settings)
        : clientWidth(settings.width),
          clientHeight(settings.height),
          x(settings.hasPosition ? settings.x : CW_USEDEFAULT),
          y(settings.hasPosition ? settings.y : 0),
          title(settings.title),
          framed(settings.framed),
          resizable(settings.resizable),
          noRedirectionBitmap(settings.noRedirectionBitmap),
          layered(settings.layered),
          topmost(settings.topmost),
          noActivate(settings.noActivate),
          modal(settings.modal),
          cursorVisible(settings.cursorVisible),
          pointerOverClient(true)
    {
        const ClassName className(this);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &Window::Impl::WindowProc;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 8;
        windowClass.hInstance = ModuleInstance();
        windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        windowClass.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszMenuName = nullptr;
        windowClass.lpszClassName = className.text;
        if (RegisterClassExW(&windowClass) == 0)
            throw core::Exception();

        try
        {
            DWORD style;
            if (framed && resizable)
                style = WS_OVERLAPPEDWINDOW;
            else if (framed)
                style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
            else
                style = WS_POPUP;
            DWORD extendedStyle = 0;
            if (noRedirectionBitmap)
                extendedStyle |= WS_EX_NOREDIRECTIONBITMAP;
            if (layered)
                extendedStyle |= WS_EX_LAYERED | WS_EX_TRANSPARENT;
            if (topmost)
                extendedStyle |= WS_EX_TOPMOST;
            if (noActivate)
                extendedStyle |= WS_EX_NOACTIVATE;

            const core::WideString wideTitle = core::Utf8ToWide(title);
            handle = CreateWindowExW(extendedStyle, className.text, wideTitle.Data(), style, x, y, 0, 0, nullptr,
                                     nullptr, ModuleInstance(), this);
            if (handle == nullptr)
                throw core::Exception();

            if (layered && !SetLayeredWindowAttributes(handle, 0, 255, LWA_ALPHA))
                throw core::WindowsError(core::ErrorNames::FormatMessage(GetLastError()));

            window = owningWindow;
            // The dark title bar; systems that do not know the attribute refuse it.
            const BOOL darkMode = TRUE;
            DwmSetWindowAttribute(handle, 20, &darkMode, sizeof(darkMode));

            if (settings.dpiScaled)
            {
                const float scale = GetDpiScale();
                clientWidth = static_cast<int32_t>(static_cast<float>(settings.width) * scale);
                clientHeight = static_cast<int32_t>(static_cast<float>(settings.height) * scale);
            }

            RECT clientRect;
            RECT windowRect;
            if (!GetClientRect(handle, &clientRect) || !GetWindowRect(handle, &windowRect))
                throw core::Exception();
            outerWidth = clientWidth + (windowRect.right - windowRect.left) - (clientRect.right - clientRect.left);
            outerHeight = clientHeight + (windowRect.bottom - windowRect.top) - (clientRect.bottom - clientRect.top);
            sizing = true;
            const BOOL moved = MoveWindow(handle, x, y, outerWidth, outerHeight, TRUE);
            sizing = false;
            if (!moved)
                throw core::Exception();

            if (ApplicationStarted)
                Show();

            core::SpinLockGuard guard(WindowList::Lock);
            WindowList::Windows.PushBack(owningWindow);
        }
        catch (...)
        {
            // Nothing of the half-made window may reach the Window that is
            // failing to construct.
            window = nullptr;
            receiver = nullptr;
            if (handle != nullptr)
            {
                DestroyWindow(handle);
                handle = nullptr;
            }
            UnregisterOwnClass();
            throw;
        }
        constructed = true;
    }

    Window::Impl::~Impl()
    {
        {
            core::SpinLockGuard guard(WindowList::Lock);
            for (uint64_t i = 0; i < WindowList::Windows.Count(); ++i)
                if (WindowList::Windows[i] == window)
                {
                    WindowList::Windows.RemoveAt(i);
                    break;
                }
        }
        // The owning Window is being destroyed and the receiver may be gone
        // already: what the destruction causes (deactivation, WM_DESTROY)
        // is delivered to no one.
        window = nullptr;
        receiver = nullptr;
        if (handle != nullptr)
        {
            DestroyWindow(handle);
            handle = nullptr;
        }
        UnregisterOwnClass();
    }

    void Window::Impl::UnregisterOwnClass() noexcept
    {
        const ClassName className(this);
        UnregisterClassW(className.text, ModuleInstance());
    }

    void Window::Impl::Show()
    {
        ShowWindow(handle, noActivate ? SW_SHOWNA : SW_SHOW);
        UpdateWindow(handle);
        if (!cursorVisible)
            ShowCursor(FALSE);
        if (!noActivate)
            detail::RegisterRawMouseInput(handle);
        InvalidateRect(handle, nullptr, FALSE);
    }

    void Window::Impl::SetReceiver(input::Receiver* newReceiver)
    {
        receiver = newReceiver;
    }

    bool Window::Impl::IsKeyDown(input::KeyCode key) const
    {
        return heldKeys.Contains(key);
    }

    bool Window::Impl::IsCharacterKeyHeld() const
    {
        return characterKeyHeld;
    }

    core::Vector2<float> Window::Impl::PointerPosition() const
    {
        POINT point{};
        GetCursorPos(&point);
        ScreenToClient(handle, &point);
        return {static_cast<float>(point.x), static_cast<float>(point.y)};
    }

    int32_t Window::Impl::AuxiliaryCount() const
    {
        return 0;
    }

    bool Window::Impl::AuxiliaryState(uint32_t) const
    {
        throw core::InvalidArgument();
    }

    core::Vector2<float> Window::Impl::AuxiliaryPosition(uint32_t) const
    {
        throw core::InvalidArgument();
    }

    core::Vector2<float> Window::Impl::StickPosition(uint8_t index) const
    {
        return StickVector(lastControllerState, index);
    }

    float Window::Impl::GetDpiScale() const
    {
        return static_cast<float>(WindowDpi(handle)) * 0.010416667f;
    }

    // ---- Window -----------------------------------------------------------------------------------

    Window::Window(const WindowSettings& settings) : m_impl(new Impl(this, settings)) {}

    Window::~Window()
    {
        m_impl.Reset();
    }

    void Window::SetReceiver(input::Receiver* receiver)
    {
        m_impl->SetReceiver(receiver);
    }

    bool Window::IsKeyDown(input::KeyCode key) const
    {
        return m_impl->IsKeyDown(key);
    }

    bool Window::IsCharacterKeyHeld() const
    {
        return m_impl->IsCharacterKeyHeld();
    }

    core::Vector2<float> Window::PointerPosition() const
    {
        return m_impl->PointerPosition();
    }

    int32_t Window::AuxiliaryCount() const
    {
        return m_impl->AuxiliaryCount();
    }

    bool Window::AuxiliaryState(uint32_t index) const
    {
        return m_impl->AuxiliaryState(index);
    }

    core::Vector2<float> Window::AuxiliaryPosition(uint32_t index) const
    {
        return m_impl->AuxiliaryPosition(index);
    }

    core::Vector2<float> Window::StickPosition(uint8_t index) const
    {
        return m_impl->StickPosition(index);
    }

    void Window::Activated() {}
    void Window::Deactivated() {}
    void Window::Destroyed() {}
    void Window::CloseRequested() {}
    void Window::Resized(int32_t, int32_t) {}
    void Window::DpiChanged(float, core::Rect<int32_t>*) {}
    void Window::Paint() {}
    void Window::MenuCommand(uint16_t) {}

    float Window::GetDpiScale() const
    {
        return m_impl->GetDpiScale();
    }

    HWND__* Window::NativeHandle() const noexcept
    {
        return m_impl ? m_impl->handle : nullptr;
    }
}
