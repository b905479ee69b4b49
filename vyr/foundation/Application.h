#pragma once

// The application runner: the whole life of a framework program on its main
// thread. The program's entry point parses its own options and then hands a
// description of its application object to RunApplication, which prepares
// the process (optional console log, engine configuration, virtual file
// system, user configuration, COM, the hidden message window, the game
// controller, the HID listing), constructs the object in storage of its own,
// runs the message loop around the object's Tick and takes everything down
// again. The runner is called once per process.
//
//   int main()
//   {
//       // ... parse the command line ...
//       const auto info = vyr::foundation::ApplicationInfo::For<MyApp>();
//       return vyr::foundation::RunApplication(&info);
//   }

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>
#include <new>

namespace vyr::foundation
{
    // The base class of every application object. Start, Stop and Tick are
    // called by the runner only, on the main thread; here they do nothing.
    class Application
    {
    public:
        virtual ~Application();

        // After construction, before the first loop pass. Windows made by the
        // constructor are shown by the first pass, unless Start shows them.
        virtual void Start();
        // After the loop has seen WM_QUIT, before the object is destroyed.
        virtual void Stop();
        // Once per loop pass, after that pass's messages. The loop never
        // waits for messages, so Tick paces it (sleeps or works until its
        // next frame is due).
        virtual void Tick();

    protected:
        Application() = default;
        Application(const Application&) = default;
        Application& operator=(const Application&) = default;
    };

    // What the runner needs to make and unmake the application object.
    struct ApplicationInfo
    {
        // Bytes of the object; the runner reserves this many (rounded up to
        // 16, aligned to 16) in its own stack frame, at most MaximumSize.
        uint64_t Size = 0;
        // Constructs the object in place in the storage and returns it as
        // its Application base.
        Application* (*Construct)(void* storage) = nullptr;
        // Destroys the object in place through its virtual destructor,
        // without freeing the storage.
        void (*Destroy)(void* storage) = nullptr;
        // Optional: called once the console and the configuration are ready, before the message
        // window and the input devices are set up and the object is made; it may start work the
        // constructor takes up later (a class's static Prepare() is taken by For).
        void (*Prepare)() = nullptr;

        static constexpr uint64_t MaximumSize = 65536;

        // The record for an application class with a default constructor.
        template <typename T>
        static constexpr ApplicationInfo For() noexcept
        {
            static_assert(alignof(T) <= 16, "the runner's storage is aligned to 16 bytes");
            static_assert(sizeof(T) <= MaximumSize, "the runner keeps the object in its stack frame");
            ApplicationInfo info;
            info.Size = sizeof(T);
            info.Construct = [](void* storage) -> Application* { return ::new (storage) T(); };
            info.Destroy = [](void* storage) { static_cast<T*>(storage)->~T(); };
            if constexpr (requires { T::Prepare(); })
                info.Prepare = [] { T::Prepare(); };
            return info;
        }
    };

    // Runs the application and returns the exit code of the WM_QUIT that
    // ended the loop (PostQuitMessage's argument). Whatever a step raises
    // passes on to the caller: failures of the application object are logged
    // here first (the object is destroyed before its failure is logged, and
    // the user configuration is then not saved); the start-up steps log
    // their own. core::InvalidArgument for a record without routines or
    // with a Size above ApplicationInfo::MaximumSize.
    int32_t RunApplication(const ApplicationInfo* info);

    namespace detail
    {
        // Removes every "/STDOUT" (ASCII letters in any case) from the
        // arguments after the first (the program path, never examined);
        // true when there was at least one.
        bool RemoveConsoleSwitches(core::Array<core::String>& arguments);
    }
}
