#pragma once

// The runner's reads of the suite's folder: paths are UTF-8 with forward slashes, answers are
// plain values, and nothing raises but allocation (a missing or unreadable file is simply absent).

#include <string>
#include <string_view>
#include <vector>

namespace veskarind::wpt
{
    bool IsFile(const std::string& path);
    bool IsFolder(const std::string& path);
    // The file's bytes; false when it cannot be read.
    bool ReadFileBytes(const std::string& path, std::string& bytes);
    // The names of a folder's entries, folders marked by a trailing '/'; false when it cannot be listed.
    bool ListFolder(const std::string& path, std::vector<std::string>& names);
    // root + "/" + relative, without a doubled slash.
    std::string JoinPath(std::string_view root, std::string_view relative);
}
