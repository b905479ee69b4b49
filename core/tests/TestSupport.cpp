#include "core/tests/TestSupport.h"
#include "core/tests/ProcessStart.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/Windows.h"

#include <psapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>

namespace core::test
{
    std::string ReadFileBytes(const PathName& path)
    {
        const Array<uint8_t> bytes = ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    void WriteFileBytes(const PathName& path, const std::string& bytes)
    {
        FileStream stream(path, FileMode::Write | FileMode::Truncate | FileMode::CreateDirectories);
        stream.WriteAll(bytes.data(), bytes.size());
    }

    std::vector<uint8_t> ReadDataFile(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return bytes;
        uint8_t piece[4096];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, file)) != 0)
            bytes.insert(bytes.end(), piece, piece + got);
        std::fclose(file);
        return bytes;
    }

    const char* const ConformanceAbsentMessage =
        "skipped: the public test suites are not beside this checkout (shared/conformance)";

    bool ConformanceSuitesPresent() { return FileSystem::IsDirectory(PathName(VESKARIND_CONFORMANCE_DIR)); }

    std::string ConformancePath(const std::string& relative)
    {
        return std::string(VESKARIND_CONFORMANCE_DIR) + "/" + relative;
    }

    std::string FailurePrefix(const std::string& head, uint32_t code)
    {
        return head + ", code " + std::to_string(code) + " (" + Std(ErrorNames::Win32(code)) + "), message: \"";
    }

    void CaptureSink::Write(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        messages.push_back({file, line, level, Std(text)});
        if (m_order != nullptr)
            m_order->push_back(m_name);
    }

    std::vector<std::string> CaptureSink::Lines()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<std::string> lines;
        for (const Message& message : messages)
            lines.push_back(std::to_string(message.level) + " " + message.text);
        return lines;
    }

    PathName MakeUniqueTemporaryFolder(const char* stem)
    {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH)
            return PathName();
        const PathName folder(Utf16ToUtf8(temp, temp + length));
        // Counted across the process, so that two fixtures of one run never try the same name.
        static std::atomic<uint32_t> count{0};
        const std::string head = std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-";
        for (int tries = 0; tries < 1000; ++tries)
        {
            const std::string name = head + std::to_string(++count);
            const PathName path = folder.Join(PathName(name.c_str()));
            if (CreateDirectoryW(path.ToWin32().Data(), nullptr))
                return path;
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                return PathName();
        }
        return PathName();
    }

    TemporaryFolder::~TemporaryFolder()
    {
        // Only the folder made here: an empty path would mean the current directory.
        if (Made())
            FileSystem::DeleteTree(m_path);
    }

    TemporaryFile::TemporaryFile(const wchar_t* prefix)
    {
        wchar_t folder[MAX_PATH + 1];
        wchar_t path[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, folder);
        GetTempFileNameW(folder, prefix, 0, path);
        m_path = path;
    }

    TemporaryFile::~TemporaryFile() { DeleteFileW(m_path.c_str()); }

    std::FILE* TemporaryFile::Open() { return _wfopen(m_path.c_str(), L"wb"); }

    DescriptorCapture::DescriptorCapture(int descriptor) : m_descriptor(descriptor)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_saved = _dup(descriptor);
        const int file = _wopen(m_file.Path().c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        _dup2(file, descriptor);
        _close(file);
    }

    DescriptorCapture::~DescriptorCapture() { Restore(); }

    std::string DescriptorCapture::Take()
    {
        Restore();
        return m_file.Read();
    }

    void DescriptorCapture::Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(m_descriptor == 1 ? stdout : stderr);
        _dup2(m_saved, m_descriptor);
        _close(m_saved);
        m_saved = -1;
    }

    std::string TemporaryFile::Read() const
    {
        std::string text;
        if (std::FILE* f = _wfopen(m_path.c_str(), L"rb"))
        {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
                text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }

    BOOL StartProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                      const wchar_t* directory, STARTUPINFOW& startup, PROCESS_INFORMATION& process)
    {
        BOOL created = FALSE;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt != 0)
                Sleep(500);
            created = CreateProcessW(program, commandLine, nullptr, nullptr, inheritHandles, flags, nullptr, directory,
                                     &startup, &process);
            if (created || GetLastError() != ERROR_INTERNAL_ERROR)
                break;
        }
        return created;
    }

    uint32_t RunChildProcess(const std::wstring& program, std::wstring commandLine, const PathName& folder,
                             const PathName& outputFile, const PathName& errorFile)
    {
        // Under Wine the first program of a session that needs the desktop window starts the
        // desktop's own process, which is handed copies of that program's standard handles and keeps
        // them for the session. Asked for here, the desktop gets the test's; asked for first by the
        // child, it would hold the child's output files open after the child ended, so that they
        // could be neither read nor deleted.
        GetDesktopWindow();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto open = [&](const PathName& path) {
            return CreateFileW(path.ToWin32().Data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        const HANDLE output = open(outputFile);
        const HANDLE error = open(errorFile);
        EXPECT_NE(INVALID_HANDLE_VALUE, output);
        EXPECT_NE(INVALID_HANDLE_VALUE, error);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = error;
        PROCESS_INFORMATION process{};
        const WideString directory = Utf8ToWide(folder.ToNativeString());
        const BOOL created = StartProcess(program.c_str(), commandLine.data(), TRUE, DETACHED_PROCESS,
                                          directory.Data(), startup, process);
        const DWORD createError = created ? 0 : GetLastError();
        CloseHandle(output);
        CloseHandle(error);
        if (!created)
        {
            ADD_FAILURE() << "CreateProcessW failed with code " << createError;
            return 1000;
        }
        DWORD exitCode = 1000;
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        {
            TerminateProcess(process.hProcess, 1000);
            WaitForSingleObject(process.hProcess, INFINITE);
            ADD_FAILURE() << "the program did not end within a minute";
        }
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return exitCode;
    }

    void TemporaryFolderTest::SetUp()
    {
        root = MakeUniqueTemporaryFolder(m_prefix);
        ASSERT_TRUE(root.HasComponents()) << "no temporary folder could be made";
        created = true;
        AddLogSink(&log);
    }

    void TemporaryFolderTest::TearDown()
    {
        RemoveLogSink(&log);
        // Only the folder this fixture made: an empty path would mean the
        // current directory.
        if (!created)
            return;
        EXPECT_TRUE(FileSystem::DeleteTree(root));
    }

    uint64_t ResidentBytes()
    {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
    }
}
