/*
 * Answers the runner's file questions through the core file classes, with std::string paths going
 * in and false coming back for a failed read or listing. Paths bound for the file system first
 * pass through ToPathName, while JoinPath works on text alone and touches no disk.
 */
#include "veskarind/wpt/WptFiles.h"
#include "veskarind/wpt/WptText.h"

#include "core/DirectoryEnumeration.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"

namespace veskarind::wpt
{
    namespace
    {
        core::PathName ToPathName(const std::string& path)
        {
            return core::PathName(CoreView(path));
        }
    }

    bool IsFile(const std::string& path)
    {
        return core::FileSystem::IsFile(ToPathName(path));
    }

    bool IsFolder(const std::string& path)
    {
        return core::FileSystem::IsDirectory(ToPathName(path));
    }

    bool ReadFileBytes(const std::string& path, std::string& bytes)
    {
        const core::PathName name = ToPathName(path);
        // A folder or a missing path leaves here with bytes untouched; the read below can still
        // fail, hence the try.
        if (!core::FileSystem::IsFile(name))
            return false;
        try
        {
            const core::Array<uint8_t> data = core::ReadWholeFile(name);
            bytes.assign(reinterpret_cast<const char*>(data.Data()), data.Count());
            return true;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    // Adds to names without clearing it, in the enumeration's order, so a listing that fails
    // midway leaves the entries found so far.
    bool ListFolder(const std::string& path, std::vector<std::string>& names)
    {
        try
        {
            for (core::DirectoryEnumerator entries(ToPathName(path)); !entries.AtEnd(); entries.Next())
            {
                const core::String name = entries.FileNameUtf8();
                names.emplace_back(name.Data(), name.Length());
                if (entries.IsDirectory())
                    names.back() += '/';
            }
            return true;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    std::string JoinPath(std::string_view root, std::string_view relative)
    {
        std::string path(root);
        // Root "data/webgl/root" with "/glsl/a.html" gives "data/webgl/root/glsl/a.html"; an empty
        // root gives "glsl/a.html", and an empty relative gives the root unchanged.
        while (!relative.empty() && relative.front() == '/')
            relative.remove_prefix(1);
        if (!path.empty() && path.back() != '/' && path.back() != '\\' && !relative.empty())
            path += '/';
        path += relative;
        return path;
    }
}
