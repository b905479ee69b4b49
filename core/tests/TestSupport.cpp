#include "core/tests/TestSupport.h"

#include "core/FileSystem.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/Windows.h"

namespace core::test
{
    namespace
    {
        void RemoveTree(const PathName& directory)
        {
            WIN32_FIND_DATAW entry;
            const HANDLE find = FindFirstFileW(Child(directory, "*").ToWin32().Data(), &entry);
            if (find != INVALID_HANDLE_VALUE)
            {
                do
                {
                    const String name = Utf16ToUtf8(entry.cFileName);
                    if (name.EqualsCString(".") || name.EqualsCString(".."))
                        continue;
                    PathName item(directory);
                    item.Append(name);
                    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                        RemoveTree(item);
                    else
                        DeleteFileW(item.ToWin32().Data());
                } while (FindNextFileW(find, &entry));
                FindClose(find);
            }
            RemoveDirectoryW(directory.ToWin32().Data());
        }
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

    void TemporaryFolderTest::SetUp()
    {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        ASSERT_GT(length, 0u);
        const std::string name = std::string(m_prefix) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64());
        root = PathName(Utf16ToUtf8(temp, temp + length)).Join(PathName(name.c_str()));
        FileSystem::CreateDirectory(root);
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
        RemoveTree(root);
        EXPECT_FALSE(FileSystem::IsDirectory(root));
    }
}
