#pragma once

// Small helpers the file-system and configuration tests share.

#include "core/FileStream.h"
#include "core/PathName.h"
#include "core/Stream.h"
#include "core/tests/TestSupport.h"

#include <string>

namespace vyr::foundation::test
{
    using core::test::Std;

    // Writes the bytes as the whole file (created or replaced).
    inline void WriteFile(const core::PathName& path, const std::string& bytes)
    {
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
        file.WriteAll(bytes.data(), bytes.size());
    }

    // Everything that remains of the stream.
    inline std::string ReadRest(core::Stream& stream)
    {
        std::string bytes;
        char piece[512];
        for (;;)
        {
            const uint64_t count = stream.ReadSome(piece, sizeof piece);
            if (count == 0)
                return bytes;
            bytes.append(piece, count);
        }
    }

    inline std::string ReadFile(const core::PathName& path)
    {
        core::FileStream file(path, core::FileMode::Read);
        return ReadRest(file);
    }

    // The messages logged so far at the level, in order.
    inline std::vector<std::string> Messages(core::test::CaptureSink& log, core::LogLevel level)
    {
        std::vector<std::string> lines;
        for (const auto& message : log.messages)
            if (message.level == level)
                lines.push_back(message.text);
        return lines;
    }
}
