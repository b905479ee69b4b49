// A small framework program for the runner's tests, started once per case.
//
//   vyr_runner_app <scenario> [more arguments, "/STDOUT" among them]
//
// Every log line (the runner's, the framework's and the events below, which
// begin with "app: ") is written to "trace.txt" in the working directory as
// "<level> <text>". The scenario picks where the program quits or fails:
//   life               the early step logs, a window from the constructor, one made
//                      during the loop, quits with 7 on the third pass (life,
//                      quit-in-start and throw-window make the window)
//   quick              reports version, product, data folder and console,
//                      quits with 0 on the first pass
//   quit-in-start      PostQuitMessage(5) and a WM_CLOSE to its window in Start
//   package            reads "/Pack/hello.txt" in Start, quits with 0
//   throw-constructor, throw-constructor-unknown, throw-start, throw-stop,
//   throw-tick, throw-tick-unknown, throw-window
//                      raise there (throw-window: the window's close handler,
//                      on a WM_CLOSE posted by the first Tick)
// The program returns the runner's result, or 70 when the runner raised.

#include "core/Exception.h"
#include "core/Log.h"
#include "core/PathName.h"
#include "core/Stream.h"
#include "vyr/foundation/Application.h"
#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/UserConfiguration.h"
#include "vyr/foundation/Window.h"

#include "core/Windows.h"

#include <cstdio>
#include <string>

namespace
{
    using vyr::foundation::Application;

    std::string g_scenario;
    std::FILE* g_trace = nullptr;

    class TraceSink final : public core::LogSink
    {
    public:
        void Write(const char*, int32_t, core::LogLevel level, const core::String& text) override
        {
            if (g_trace == nullptr)
                return;
            std::fprintf(g_trace, "%u %s\n", static_cast<unsigned>(level), text.Data());
            std::fflush(g_trace);
        }
    };

    void Event(const std::string& text)
    {
        CORE_LOG_PLAIN(("app: " + text).c_str());
    }

    std::string Text(core::StringView view) { return std::string(view.Begin(), view.End()); }

    bool MessageWindowClassRegistered()
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        return GetClassInfoExW(GetModuleHandleW(nullptr), L"msgwindow", &windowClass) != 0;
    }

    vyr::foundation::WindowSettings Settings(const char* title)
    {
        vyr::foundation::WindowSettings settings;
        settings.width = 240;
        settings.height = 160;
        settings.title = core::String(title);
        settings.framed = true;
        return settings;
    }

    class TestWindow final : public vyr::foundation::Window
    {
    public:
        explicit TestWindow(const char* title) : Window(Settings(title)) {}

        bool Visible() const { return IsWindowVisible(NativeHandle()) != 0; }

        void CloseRequested() override
        {
            Event("close");
            if (g_scenario == "throw-window")
                throw core::InvalidArgument("close refused");
        }
    };

    class RunnerTestApp final : public Application
    {
    public:
        RunnerTestApp()
        {
            Event("construct");
            if (g_scenario == "throw-constructor")
                throw core::InvalidArgument("constructor refused");
            if (g_scenario == "throw-constructor-unknown")
                throw 7;
            // Only where the case is about windows: destroying a shown window
            // costs Wine without a window manager about two seconds.
            if (g_scenario == "life" || g_scenario == "quit-in-start" || g_scenario == "throw-window")
                m_window = core::MakePtr<TestWindow>("Runner test");
        }

        // The runner's early step (life only): the configuration is read and the message window
        // is not made yet.
        static void Prepare()
        {
            if (g_scenario == "life")
                Event(std::string("prepare configured=") +
                      (vyr::foundation::EngineConfiguration.IsSection() ? "1" : "0") +
                      " message window=" + (MessageWindowClassRegistered() ? "1" : "0"));
        }

        ~RunnerTestApp() override
        {
            Event("destroy");
            // Saved only when the runner saves after destroying the object.
            vyr::foundation::SetUserBoolOption("SavedAfterDestroy", true);
        }

        void Start() override
        {
            Event(m_window ? std::string("start visible=") + (m_window->Visible() ? "1" : "0") : "start");
            vyr::foundation::SetUserBoolOption("RunnerTest", true);
            if (g_scenario == "quick")
            {
                Event("version " + Text(vyr::foundation::ProgramVersion()));
                Event("product " + Text(vyr::foundation::ProductName().View()));
                Event("data " + Text(vyr::foundation::UserDataFolder().ToNativeString().View()));
                Event(std::string("console ") + (GetConsoleWindow() != nullptr ? "1" : "0"));
            }
            else if (g_scenario == "package")
            {
                core::Ptr<core::Stream> file =
                    vyr::foundation::GlobalFileSystem->OpenFile(core::PathName("/Pack/hello.txt"), 1);
                char text[64] = {};
                const uint64_t count = file->ReadUpTo(text, sizeof text - 1);
                Event("package says " + std::string(text, count));
            }
            else if (g_scenario == "quit-in-start")
            {
                PostQuitMessage(5);
                PostMessageW(m_window->NativeHandle(), WM_CLOSE, 0, 0);
            }
            else if (g_scenario == "throw-start")
                throw core::InvalidArgument("start refused");
        }

        void Tick() override
        {
            ++m_ticks;
            Event("tick " + std::to_string(m_ticks));
            if (m_ticks == 1 && m_window)
                Event(std::string("first pass visible=") + (m_window->Visible() ? "1" : "0"));
            if (g_scenario == "life")
            {
                if (m_ticks == 2)
                {
                    m_lateWindow = core::MakePtr<TestWindow>("Runner test, later");
                    Event(std::string("late visible=") + (m_lateWindow->Visible() ? "1" : "0"));
                    Event(std::string("message window ") + (MessageWindowClassRegistered() ? "1" : "0"));
                }
                if (m_ticks == 3)
                    PostQuitMessage(7);
            }
            else if (g_scenario == "throw-tick" && m_ticks == 2)
                throw core::InvalidArgument("tick refused");
            else if (g_scenario == "throw-tick-unknown" && m_ticks == 2)
                throw 42;
            else if (g_scenario == "throw-window" && m_ticks == 1)
                PostMessageW(m_window->NativeHandle(), WM_CLOSE, 0, 0);
            else if ((g_scenario == "quick" || g_scenario == "package" || g_scenario == "throw-stop") &&
                     m_ticks == 1)
                PostQuitMessage(0);
            // A runaway loop ends the case instead of spinning for ever.
            if (m_ticks == 1000)
                PostQuitMessage(99);
            Sleep(1);
        }

        void Stop() override
        {
            Event("stop");
            if (g_scenario == "throw-stop")
                throw core::InvalidArgument("stop refused");
        }

    private:
        core::Ptr<TestWindow> m_window;
        core::Ptr<TestWindow> m_lateWindow;
        int m_ticks = 0;
    };
}

int main(int argc, char** argv)
{
    g_scenario = argc > 1 ? argv[1] : "";
    g_trace = std::fopen("trace.txt", "wb");
    TraceSink sink;
    core::AddLogSink(&sink);

    int exitCode = 70;
    try
    {
        constexpr vyr::foundation::ApplicationInfo info = vyr::foundation::ApplicationInfo::For<RunnerTestApp>();
        exitCode = vyr::foundation::RunApplication(&info);
        Event("returned " + std::to_string(exitCode));
    }
    catch (const core::Exception& exception)
    {
        Event("runner raised " + Text(exception.Text().View()));
    }
    catch (...)
    {
        Event("runner raised an unknown exception");
    }
    Event(std::string("message window ") + (MessageWindowClassRegistered() ? "1" : "0"));

    core::RemoveLogSink(&sink);
    if (g_trace != nullptr)
        std::fclose(g_trace);
    return exitCode;
}
