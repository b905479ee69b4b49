// Starts a program with this launcher's command line (less its own name) and standard handles,
// waits for it and ends with its exit code; with VESKARIND_EXIT_CODE_FILE set, it first writes the
// code there as decimal text.
//
// Why: Wine's server ends a process that still lingers a moment after its last thread ended with
// SIGKILL, and on a loaded machine the native libraries' own clean-up at exit (graphics, X) can take
// that long. The program's Windows exit code is then lost to whoever waits for the Linux process,
// though the program finished; its parent here reads it from the server. The file carries it even
// when this small launcher is ended the same way.

#include <windows.h>

#include <cwchar>

namespace
{
    // The command line after the first argument, as the program wrote it.
    const wchar_t* AfterFirstArgument(const wchar_t* line)
    {
        bool quoted = false;
        for (; *line != L'\0'; ++line)
        {
            if (*line == L'"')
                quoted = !quoted;
            else if (!quoted && (*line == L' ' || *line == L'\t'))
                break;
        }
        while (*line == L' ' || *line == L'\t')
            ++line;
        return line;
    }

    void WriteExitCode(DWORD code)
    {
        wchar_t path[MAX_PATH * 4];
        const DWORD length = GetEnvironmentVariableW(L"VESKARIND_EXIT_CODE_FILE", path, MAX_PATH * 4);
        if (length == 0 || length >= MAX_PATH * 4)
            return;
        const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        char text[16];
        int count = 0;
        char digits[16];
        do
        {
            digits[count++] = static_cast<char>('0' + code % 10);
            code /= 10;
        } while (code != 0);
        for (int i = 0; i < count; ++i)
            text[i] = digits[count - 1 - i];
        DWORD written = 0;
        WriteFile(file, text, static_cast<DWORD>(count), &written, nullptr);
        CloseHandle(file);
    }
}

int main()
{
    const wchar_t* rest = AfterFirstArgument(GetCommandLineW());
    if (*rest == L'\0')
    {
        const char usage[] = "Usage: WineLauncher PROGRAM.exe [ARGUMENTS...]\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), usage, sizeof usage - 1, &written, nullptr);
        return 2;
    }
    const size_t length = std::wcslen(rest);
    wchar_t* commandLine = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t)));
    if (commandLine == nullptr)
        return 3;
    std::wmemcpy(commandLine, rest, length + 1);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Under heavy load Wine now and then fails a process start with ERROR_INTERNAL_ERROR before
    // anything of the program ran; a new attempt starts it. Windows does not report that error here.
    BOOL created = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !created; ++attempt)
    {
        if (attempt != 0)
            Sleep(500);
        created = CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        error = created ? 0 : GetLastError();
        if (error != ERROR_INTERNAL_ERROR)
            break;
    }
    if (!created)
    {
        char message[96];
        const int count = wsprintfA(message, "WineLauncher: the program could not be started (error %lu).\n", error);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, static_cast<DWORD>(count), &written, nullptr);
        return 127;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    WriteExitCode(code);
    ExitProcess(code);
}
