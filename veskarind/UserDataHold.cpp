#include "veskarind/UserDataHold.h"

#include "core/Console.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Lock.h"
#include "core/Log.h"
#include "core/SystemError.h"
#include "core/Thread.h"
#include "core/WideString.h"
#include "veskarind/Options.h"
#include "veskarind/ProgramEntry.h"
#include "vyr/foundation/ApplicationFolders.h"

#include "core/Windows.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace veskarind
{
    namespace
    {
        // What a hand-over begins with; then per address its UTF-8 length (4 bytes, little-endian)
        // and bytes. The holder answers one byte: Taken once its main thread has the list, or
        // Closing when it has begun to close and opens nothing more (the sender then waits for the
        // hold to end and holds the folder itself).
        constexpr char HandOverMagic[] = "Veskarind tabs 1\n";
        constexpr uint32_t HandOverMagicBytes = sizeof HandOverMagic - 1;
        constexpr uint8_t Taken = 'Y';
        constexpr uint8_t Closing = 'C';
        // Bounds on what a hand-over may carry, so that no sender makes the holder hold much.
        constexpr uint32_t MostHandOverAddresses = 1000;
        constexpr uint32_t MostHandOverBytes = 1u << 20;
        // How long a start waits for a holder that is starting (before its pipe is made) or closing
        // (its pipe gone, its stores still being written).
        constexpr DWORD HoldWaitMilliseconds = 10000;
        constexpr DWORD RetryMilliseconds = 50;
        // How long one side waits for the other's bytes.
        constexpr DWORD TransferMilliseconds = 5000;
        constexpr DWORD PipeBufferBytes = 65536;
        // How long the holder's main thread has to take a list (it may still be starting).
        constexpr DWORD TakeMilliseconds = 15000;
        // How many clients are served at once, each on a thread of its own, so that one that
        // dawdles holds up no other; more wait for a free one.
        constexpr LONG MostServedAtOnce = 8;
        // How long a start waits for a holder that said it is closing to end: its last saves may
        // take long on a busy machine, and only one that hangs is given up on.
        constexpr DWORD ClosingWaitMilliseconds = 300000;

        std::wstring Wide(const core::String& text)
        {
            const core::WideString wide = core::Utf8ToWide(text.View());
            return std::wstring(wide.Data());
        }

        // Per folder (case folded, as the file system compares names): FNV-1a over its UTF-16 path.
        std::wstring PipeNameFor(const core::PathName& folder)
        {
            std::wstring path = Wide(folder.ToNativeString());
            if (!path.empty())
                CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
            uint64_t hash = 14695981039346656037ull;
            for (wchar_t c : path)
            {
                hash ^= static_cast<uint16_t>(c);
                hash *= 1099511628211ull;
            }
            wchar_t hex[17] = {};
            for (int i = 0; i < 16; ++i)
                hex[i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xF];
            return std::wstring(L"\\\\.\\pipe\\Veskarind-") + hex;
        }

        // The user a process runs as, as a SID's bytes; empty when it cannot be read.
        std::string ProcessUser(HANDLE process)
        {
            HANDLE token = nullptr;
            if (!OpenProcessToken(process, TOKEN_QUERY, &token))
                return {};
            std::string sid;
            DWORD size = 0;
            GetTokenInformation(token, TokenUser, nullptr, 0, &size);
            if (size != 0)
            {
                std::string buffer(size, '\0');
                if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
                {
                    const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
                    if (IsValidSid(user->User.Sid))
                        sid.assign(static_cast<const char*>(user->User.Sid), GetLengthSid(user->User.Sid));
                }
            }
            CloseHandle(token);
            return sid;
        }

        enum class User : uint8_t
        {
            Same,
            Other,
            // The process could not be asked (it may be ending).
            Unknown,
        };

        // Whether the process runs as this process's user.
        User UserOf(ULONG processId)
        {
            if (processId == 0)
                return User::Unknown;
            const std::string own = ProcessUser(GetCurrentProcess());
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
            if (process == nullptr)
                return User::Unknown;
            const std::string other = ProcessUser(process);
            CloseHandle(process);
            if (own.empty() || other.empty())
                return User::Unknown;
            return own == other ? User::Same : User::Other;
        }

        // One read or write on an overlapped handle, given up (and cancelled) after the time.
        bool Transfer(HANDLE handle, bool write, void* bytes, DWORD count, DWORD milliseconds, DWORD& done)
        {
            done = 0;
            OVERLAPPED overlapped{};
            overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (overlapped.hEvent == nullptr)
                return false;
            const BOOL started = write ? WriteFile(handle, bytes, count, nullptr, &overlapped)
                                       : ReadFile(handle, bytes, count, nullptr, &overlapped);
            bool ok = started != FALSE;
            if (!started && GetLastError() == ERROR_IO_PENDING)
            {
                if (WaitForSingleObject(overlapped.hEvent, milliseconds) != WAIT_OBJECT_0)
                    CancelIoEx(handle, &overlapped);
                ok = true;
            }
            if (ok)
                ok = GetOverlappedResult(handle, &overlapped, &done, TRUE) != FALSE;
            CloseHandle(overlapped.hEvent);
            return ok;
        }

        bool TransferAll(HANDLE handle, bool write, void* bytes, DWORD count,
                         DWORD milliseconds = TransferMilliseconds)
        {
            const ULONGLONG deadline = GetTickCount64() + milliseconds;
            uint8_t* at = static_cast<uint8_t*>(bytes);
            while (count > 0)
            {
                const ULONGLONG now = GetTickCount64();
                if (now >= deadline)
                    return false;
                DWORD done = 0;
                if (!Transfer(handle, write, at, count, static_cast<DWORD>(deadline - now), done) || done == 0)
                    return false;
                at += done;
                count -= done;
            }
            return true;
        }

        // ---- The holder's side --------------------------------------------------------------

        struct QueuedTabs
        {
            uint64_t number = 0;
            core::Array<core::String> addresses;
        };

        struct HandOvers
        {
            core::SRWLock lock;
            core::Array<QueuedTabs> queued;
            // Numbers the hand-overs; those up to taken are in the main thread's hands, and those
            // up to shown were in a frame drawn before any close of the window.
            uint64_t made = 0;
            uint64_t taken = 0;
            uint64_t shown = 0;
            std::atomic<HWND> window{nullptr};
            // Set once the holder begins to close: from then on every client is answered Closing.
            HANDLE closing = nullptr;
            // Free serving threads.
            HANDLE slots = nullptr;
            core::Thread thread;
            bool stopped = false;
        };

        HandOvers& TheHandOvers()
        {
            // Left to the end of the process: the pipe thread may still run at exit.
            static HandOvers* handOvers = new HandOvers();
            return *handOvers;
        }

        // Whether a close of the holder's window waits in its queue (posted while the main thread
        // was busy): the holder closes once it is dispatched.
        bool CloseIsQueued(HandOvers& handOvers) noexcept
        {
            const HWND window = handOvers.window.load();
            if (window == nullptr)
                return false;
            MSG message;
            return PeekMessageW(&message, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE | PM_NOYIELD) != FALSE ||
                   PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE | PM_NOYIELD) != FALSE;
        }

        // The lock file's handle, held until the process ends.
        HANDLE HeldLock = INVALID_HANDLE_VALUE;

        HANDLE MakePipeInstance(const std::wstring& name, bool first)
        {
            // No security attributes: the default access lets other users only read, so no other
            // user can send a list; remote clients are refused outright.
            const DWORD openMode =
                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
            return CreateNamedPipeW(name.c_str(), openMode,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                    PIPE_UNLIMITED_INSTANCES, PipeBufferBytes, PipeBufferBytes, 0, nullptr);
        }

        // Reads one hand-over from a connected client; false for anything that is not one. The
        // whole of it has TransferMilliseconds, so a client that dawdles holds the pipe no longer.
        bool ReadHandOver(HANDLE pipe, core::Array<core::String>& addresses)
        {
            const ULONGLONG deadline = GetTickCount64() + TransferMilliseconds;
            const auto read = [&](void* bytes, DWORD count) {
                const ULONGLONG now = GetTickCount64();
                return now < deadline && TransferAll(pipe, false, bytes, count, static_cast<DWORD>(deadline - now));
            };
            const auto number = [](const uint8_t* b) {
                return b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
            };
            char magic[HandOverMagicBytes];
            if (!read(magic, HandOverMagicBytes) || std::memcmp(magic, HandOverMagic, HandOverMagicBytes) != 0)
                return false;
            uint8_t countBytes[4];
            if (!read(countBytes, 4))
                return false;
            const uint32_t count = number(countBytes);
            if (count > MostHandOverAddresses)
                return false;
            uint64_t total = 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                uint8_t lengthBytes[4];
                if (!read(lengthBytes, 4))
                    return false;
                const uint32_t length = number(lengthBytes);
                total += length;
                if (total > MostHandOverBytes)
                    return false;
                std::string text(length, '\0');
                if (length > 0 && !read(text.data(), length))
                    return false;
                // Through UTF-16 and back, so that only well-formed text goes on.
                const core::WideString wide =
                    core::Utf8ToWide(core::StringView(text.data(), text.data() + text.size()));
                addresses.PushBack(core::Utf16ToUtf8(wide.Data()));
            }
            return true;
        }

        void Serve(HandOvers& handOvers, HANDLE pipe)
        {
            ULONG client = 0;
            if (!GetNamedPipeClientProcessId(pipe, &client) || UserOf(client) != User::Same)
                return;
            uint64_t number = 0;
            try
            {
                QueuedTabs handOver;
                if (!ReadHandOver(pipe, handOver.addresses))
                    return;
                core::SRWLockGuard guard(handOvers.lock);
                if (!handOvers.stopped)
                {
                    number = handOver.number = ++handOvers.made;
                    handOvers.queued.PushBack(std::move(handOver));
                }
            }
            catch (const core::Exception&)
            {
                return;
            }
            // Answered only once the window has shown the tabs: one that begins to close first
            // (though it may have opened them a moment) gives the list back and says so, and the
            // sender waits for the hold and opens them itself. One whose main thread does not take
            // the list in time answers nothing (it is stuck), and the sender gives up on it.
            uint8_t answer = Closing;
            const ULONGLONG deadline = GetTickCount64() + TakeMilliseconds;
            while (number != 0)
            {
                if (HWND window = handOvers.window.load())
                    PostMessageW(window, WM_NULL, 0, 0);
                const bool closing = WaitForSingleObject(handOvers.closing, RetryMilliseconds) == WAIT_OBJECT_0;
                core::SRWLockGuard guard(handOvers.lock);
                if (handOvers.shown >= number)
                {
                    answer = Taken;
                    break;
                }
                if (closing || handOvers.stopped)
                {
                    for (uint64_t i = 0; i < handOvers.queued.Count(); ++i)
                        if (handOvers.queued[i].number == number)
                        {
                            handOvers.queued.RemoveAt(i);
                            break;
                        }
                    break;
                }
                // Taken by a holder that stays open but has drawn no frame since (a long task): the
                // tabs are there.
                if (GetTickCount64() >= deadline && handOvers.taken >= number)
                {
                    answer = Taken;
                    break;
                }
                if (GetTickCount64() >= deadline)
                {
                    for (uint64_t i = 0; i < handOvers.queued.Count(); ++i)
                        if (handOvers.queued[i].number == number)
                        {
                            handOvers.queued.RemoveAt(i);
                            break;
                        }
                    return;
                }
            }
            if (!TransferAll(pipe, true, &answer, 1))
                return;
            // The answer is lost when the pipe is cut before the client read it: wait for its close.
            uint8_t rest = 0;
            DWORD done = 0;
            Transfer(pipe, false, &rest, 1, TransferMilliseconds, done);
        }

        // One connected client, then its pipe instance goes and its slot is free again.
        void ServeAndRelease(HandOvers& handOvers, HANDLE pipe)
        {
            Serve(handOvers, pipe);
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
            ReleaseSemaphore(handOvers.slots, 1, nullptr);
        }

        // Serves until the process ends: a holder that has begun to close still answers that it is
        // closing, so that a later start waits for its end rather than give up on a pipe gone quiet.
        void ServeHandOvers(HandOvers& handOvers, std::wstring name, HANDLE pipe)
        {
            HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            while (connected != nullptr && pipe != INVALID_HANDLE_VALUE)
            {
                WaitForSingleObject(handOvers.slots, INFINITE);
                OVERLAPPED overlapped{};
                ResetEvent(connected);
                overlapped.hEvent = connected;
                bool ok = ConnectNamedPipe(pipe, &overlapped) != FALSE;
                const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
                if (error == ERROR_PIPE_CONNECTED)
                    ok = true;
                else if (error == ERROR_IO_PENDING)
                {
                    DWORD unused = 0;
                    ok = GetOverlappedResult(pipe, &overlapped, &unused, TRUE) != FALSE;
                }
                // The next instance is made before this one goes, so the name is never free for
                // another process to take.
                const HANDLE next = MakePipeInstance(name, false);
                if (ok)
                {
                    try
                    {
                        core::Thread([&handOvers, pipe]() { ServeAndRelease(handOvers, pipe); },
                                     "Veskarind Hand-over")
                            .Detach();
                    }
                    catch (const core::Exception&)
                    {
                        ServeAndRelease(handOvers, pipe);
                    }
                }
                else
                {
                    DisconnectNamedPipe(pipe);
                    CloseHandle(pipe);
                    ReleaseSemaphore(handOvers.slots, 1, nullptr);
                }
                pipe = next;
            }
            if (pipe != INVALID_HANDLE_VALUE)
                CloseHandle(pipe);
            if (connected != nullptr)
                CloseHandle(connected);
        }

        // ---- A later start's side -----------------------------------------------------------

        enum class Handed : uint8_t
        {
            Taken,
            NoHolder,
            // The holder has begun to close: the hold ends with its process.
            Closing,
            Refused,
        };

        // Says a note on the standard error, where there is one, and in the log.
        void Note(const core::String& text)
        {
            CORE_LOG_WARNING(text);
            if (!StandardErrorIsOpen())
                return;
            core::WriteConsoleText(stderr, text.View());
            core::WriteConsoleText(stderr, core::StringView("\n"));
            std::fflush(stderr);
        }

        Handed HandOver(const std::wstring& name, const core::Array<core::String>& addresses, ULONG& holder)
        {
            HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
            {
                if (GetLastError() == ERROR_PIPE_BUSY)
                    WaitNamedPipeW(name.c_str(), RetryMilliseconds);
                return Handed::NoHolder;
            }
            // Addresses go only to a holder of this user's. One that cannot be asked (a holder
            // that is ending) is tried again, as one that is not there yet.
            ULONG server = 0;
            const User user = GetNamedPipeServerProcessId(pipe, &server) ? UserOf(server) : User::Unknown;
            if (user != User::Same)
            {
                CloseHandle(pipe);
                return user == User::Other ? Handed::Refused : Handed::NoHolder;
            }
            holder = server;
            std::string message(HandOverMagic, HandOverMagicBytes);
            const auto put = [&message](uint32_t value) {
                for (int i = 0; i < 4; ++i)
                    message.push_back(static_cast<char>(value >> (8 * i)));
            };
            // The leading addresses the holder takes at once (as many, and as many bytes, as it reads).
            uint32_t count = 0;
            uint64_t total = 0;
            for (const core::String& address : addresses)
            {
                if (count == MostHandOverAddresses || total + address.Length() > MostHandOverBytes)
                    break;
                total += address.Length();
                ++count;
            }
            put(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                put(static_cast<uint32_t>(addresses[i].Length()));
                message.append(addresses[i].Data(), addresses[i].Length());
            }
            // The holder may bring its window to the front on the user's behalf.
            AllowSetForegroundWindow(server);
            uint8_t answer = 0;
            const bool answered = TransferAll(pipe, true, message.data(), static_cast<DWORD>(message.size())) &&
                                  TransferAll(pipe, false, &answer, 1, TakeMilliseconds + TransferMilliseconds);
            CloseHandle(pipe);
            if (answered && answer == Taken)
            {
                if (count < addresses.Count())
                    Note(core::FormatToString("{0} of the addresses given are more than the running Veskarind takes at "
                                              "once, and were not opened.",
                                              addresses.Count() - count));
                return Handed::Taken;
            }
            // A holder that is closing takes nothing: wait for its hold to end.
            return answered && answer == Closing ? Handed::Closing : Handed::NoHolder;
        }

        // The system's text for an error, without its closing full stop.
        core::String ErrorText(DWORD error)
        {
            core::String text = core::ErrorNames::FormatMessage(error);
            core::StringView view = text.View();
            while (!view.IsEmpty() && (view.End()[-1] == '.' || view.End()[-1] == ' ' || view.End()[-1] == '\n' ||
                                       view.End()[-1] == '\r'))
                view = core::StringView(view.Begin(), view.End() - 1);
            return core::String(view);
        }
    }

    core::PathName UserDataLockPath(const core::PathName& folder) { return folder.Join(core::PathName("Lock")); }

    core::String UserDataPipeName(const core::PathName& folder) { return core::Utf16ToUtf8(PipeNameFor(folder).c_str()); }

    UserDataHold HoldUserDataFolder(const core::PathName& folder, const core::Array<core::String>& addresses,
                                    core::String* problem)
    {
        const std::wstring lockPath = Wide(UserDataLockPath(folder).ToNativeString());
        const std::wstring name = PipeNameFor(folder);
        ULONGLONG deadline = GetTickCount64() + HoldWaitMilliseconds;
        DWORD lastError = ERROR_SUCCESS;
        // A holder that said it is closing, waited for until its process has ended.
        HANDLE closingHolder = nullptr;
        ULONGLONG closingDeadline = 0;
        bool holderAnswered = false;
        bool madeWritable = false;
        const auto unusable = [&](core::String text) {
            if (closingHolder != nullptr)
                CloseHandle(closingHolder);
            if (problem != nullptr)
                *problem = std::move(text);
            return UserDataHold::LockUnusable;
        };
        const auto cannotOpen = [&](DWORD error) {
            return unusable(UserDataLockUnusableText(
                folder, core::FormatToString("cannot be opened ({0}), and no running Veskarind answers for it",
                                             ErrorText(error))));
        };
        for (;;)
        {
            // No sharing, and gone when closed: the hold ends with the process however it ends.
            const HANDLE lock = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (lock != INVALID_HANDLE_VALUE)
            {
                if (closingHolder != nullptr)
                    CloseHandle(closingHolder);
                HeldLock = lock;
                HandOvers& handOvers = TheHandOvers();
                const HANDLE pipe = MakePipeInstance(name, true);
                handOvers.closing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                handOvers.slots = CreateSemaphoreW(nullptr, MostServedAtOnce, MostServedAtOnce, nullptr);
                if (pipe != INVALID_HANDLE_VALUE && handOvers.closing != nullptr && handOvers.slots != nullptr)
                {
                    try
                    {
                        handOvers.thread = core::Thread(
                            [&handOvers, name, pipe]() { ServeHandOvers(handOvers, name, pipe); },
                            "Veskarind Hand-overs");
                        handOvers.thread.Detach();
                    }
                    catch (const core::Exception&)
                    {
                        // Later starts wait and then say the folder is in use.
                        CloseHandle(pipe);
                    }
                }
                else if (pipe != INVALID_HANDLE_VALUE)
                    CloseHandle(pipe);
                return UserDataHold::Held;
            }
            lastError = GetLastError();
            if (lastError == ERROR_ACCESS_DENIED)
            {
                // Denied outright, not held: a folder of that name, or a file left read-only (the
                // lock holds nothing, so it is made writable once). A lock being deleted by a holder
                // that has just let go is denied too, for a moment.
                const DWORD attributes = GetFileAttributesW(lockPath.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    return unusable(UserDataLockUnusableText(folder, core::String("is a folder, not a file")));
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                    !madeWritable)
                {
                    madeWritable = true;
                    if (SetFileAttributesW(lockPath.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
                        continue;
                }
            }
            else if (lastError != ERROR_SHARING_VIOLATION)
                return cannotOpen(lastError);
            if (closingHolder != nullptr)
            {
                // The hold ends with the closing holder's process; the lock is free moments after.
                if (WaitForSingleObject(closingHolder, RetryMilliseconds) == WAIT_OBJECT_0)
                {
                    CloseHandle(closingHolder);
                    closingHolder = nullptr;
                    deadline = GetTickCount64() + HoldWaitMilliseconds;
                }
                else if (GetTickCount64() >= closingDeadline)
                    break;
                continue;
            }
            ULONG holder = 0;
            switch (HandOver(name, addresses, holder))
            {
            case Handed::Taken:
                return UserDataHold::HandedOver;
            case Handed::Refused:
                return UserDataHold::HeldElsewhere;
            case Handed::Closing:
                holderAnswered = true;
                closingHolder = OpenProcess(SYNCHRONIZE, FALSE, holder);
                closingDeadline = GetTickCount64() + ClosingWaitMilliseconds;
                // Already gone: its lock goes with it.
                if (closingHolder == nullptr)
                    deadline = GetTickCount64() + HoldWaitMilliseconds;
                continue;
            case Handed::NoHolder:
                break;
            }
            if (holder != 0)
                holderAnswered = true;
            if (GetTickCount64() >= deadline)
                break;
            Sleep(RetryMilliseconds);
        }
        if (lastError == ERROR_ACCESS_DENIED && !holderAnswered)
            return cannotOpen(lastError);
        // Held all along with no hand-over pipe ever there: not a Veskarind, or one that hangs.
        if (lastError == ERROR_SHARING_VIOLATION && !holderAnswered)
            return unusable(UserDataLockHeldText(folder));
        if (closingHolder != nullptr)
            CloseHandle(closingHolder);
        return UserDataHold::HeldElsewhere;
    }

    UserDataHold HoldUserDataFolderForRun()
    {
        core::PathName folder;
        core::Array<core::String> addresses;
        try
        {
            folder = vyr::foundation::UserDataFolder();
            // Relative paths name files in this start's folder, not the holder's.
            for (const core::String& argument : GlobalOptions.addresses)
                addresses.PushBack(LocalFileToAddress(argument.View()));
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            return UserDataHold::NotHeld;
        }
        core::String problem;
        const UserDataHold hold = HoldUserDataFolder(folder, addresses, &problem);
        if (hold == UserDataHold::HeldElsewhere)
            ReportUserDataHoldFailure(UserDataHeldElsewhereText(folder));
        else if (hold == UserDataHold::LockUnusable)
            ReportUserDataHoldFailure(problem);
        else if (hold == UserDataHold::HandedOver)
        {
            // What only a window of its own would have used.
            core::String dropped;
            const Options defaults;
            const auto drop = [&dropped](const char* option) {
                if (!dropped.IsEmpty())
                    dropped.Append(core::String(", "));
                dropped.Append(core::String(option));
            };
            if (GlobalOptions.sizeGiven)
                drop("/SIZE");
            if (GlobalOptions.maxRequests != defaults.maxRequests)
                drop("/MAXREQUESTS");
            if (GlobalOptions.maxTabRequests != defaults.maxTabRequests)
                drop("/MAXTABREQUESTS");
            if (GlobalOptions.maxSiteRequests != defaults.maxSiteRequests)
                drop("/MAXSITEREQUESTS");
            if (!dropped.IsEmpty())
                Note(core::FormatToString("The addresses were opened in the Veskarind already running with the user "
                                          "data in {0}, which keeps its own window and settings: {1} went unused.",
                                          folder.ToNativeString(), dropped));
        }
        return hold;
    }

    void WakeForHandOvers(HWND__* window) noexcept { TheHandOvers().window.store(window); }

    core::Array<core::Array<core::String>> TakeHandedOverTabs()
    {
        HandOvers& handOvers = TheHandOvers();
        core::Array<core::Array<core::String>> taken;
        {
            core::SRWLockGuard guard(handOvers.lock);
            if (handOvers.queued.IsEmpty())
                return taken;
        }
        // A close that waited behind a long task is dispatched after this frame: it answers them.
        if (CloseIsQueued(handOvers))
            return taken;
        core::SRWLockGuard guard(handOvers.lock);
        // A holder that has begun to close opens nothing more: those waiting are answered Closing.
        if (handOvers.stopped)
            return taken;
        for (QueuedTabs& handOver : handOvers.queued)
        {
            handOvers.taken = handOver.number;
            taken.PushBack(std::move(handOver.addresses));
        }
        handOvers.queued.Clear();
        return taken;
    }

    void ConfirmHandedOverTabs() noexcept
    {
        HandOvers& handOvers = TheHandOvers();
        {
            core::SRWLockGuard guard(handOvers.lock);
            if (handOvers.stopped || handOvers.shown == handOvers.taken)
                return;
        }
        if (CloseIsQueued(handOvers))
            return;
        core::SRWLockGuard guard(handOvers.lock);
        if (!handOvers.stopped)
            handOvers.shown = handOvers.taken;
    }

    void StopHandOvers() noexcept
    {
        HandOvers& handOvers = TheHandOvers();
        {
            core::SRWLockGuard guard(handOvers.lock);
            handOvers.stopped = true;
        }
        handOvers.window.store(nullptr);
        if (handOvers.closing != nullptr)
            SetEvent(handOvers.closing);
    }

    core::String UserDataHeldElsewhereText(const core::PathName& folder)
    {
        return core::FormatToString("Veskarind is already running with the user data in {0}, and did not take "
                                    "the addresses: close it, or wait until it has closed, and start Veskarind again.",
                                    folder.ToNativeString());
    }

    core::String UserDataLockHeldText(const core::PathName& folder)
    {
        return core::FormatToString("The user data in {0} is in use: its lock {1} is held open by a process that does "
                                    "not answer as Veskarind does, so this start could neither hand its addresses "
                                    "over nor keep the user data itself. Close the program that holds the lock (or "
                                    "a Veskarind that has stopped answering), and start Veskarind again.",
                                    folder.ToNativeString(), UserDataLockPath(folder).ToNativeString());
    }

    core::String UserDataLockUnusableText(const core::PathName& folder, const core::String& wrong)
    {
        return core::FormatToString("The user data in {0} cannot be used: its lock {1} {2}, so this start could "
                                    "not make sure that no other Veskarind writes the same files. Remove it, or "
                                    "make it a file this user may open, and start Veskarind again.",
                                    folder.ToNativeString(), UserDataLockPath(folder).ToNativeString(), wrong);
    }

    void ReportUserDataHoldFailure(const core::String& text)
    {
        try
        {
            if (StandardErrorIsOpen())
            {
                core::WriteConsoleText(stderr, text.View());
                core::WriteConsoleText(stderr, core::StringView("\n"));
                std::fflush(stderr);
                return;
            }
            // Started without a console or a file for its errors (from a shortcut): the user is
            // there to read the box.
            const core::WideString wide = core::Utf8ToWide(text.View());
            MessageBoxW(nullptr, wide.Data(), L"Veskarind", MB_OK | MB_ICONINFORMATION);
        }
        catch (...)
        {
            // Nothing is left to tell a report's own failure to.
        }
    }
}
