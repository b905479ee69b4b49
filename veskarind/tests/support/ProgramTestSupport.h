#pragma once

// What the tests of the real program share: the line a refused command line
// leaves beside the picture, and reading a file whole as bytes.

#include "core/Array.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"

#include <string>

namespace veskarind::test
{
    inline const std::string UsageLine =
        "could not run: Exception: Usage: Veskarind [ADDRESS...] [/PRIVATE] [/SIZE WIDTHxHEIGHT] [/SCREENSHOT "
        "file]\r\n";

    // The file's bytes; empty when there is no such file.
    inline std::string ReadFileText(const core::PathName& path)
    {
        if (!core::FileSystem::IsFile(path))
            return {};
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }
}
