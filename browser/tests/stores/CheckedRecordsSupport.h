#pragma once

// The first version of a binary store file made from the checked file that a store writes now: the
// same records unframed, then the byte 0. The tests of the first version's damage and cuts read
// such files, which loading still takes.

#include "browser/net/StoreFile.h"

#include <string>

namespace browser::test
{
    inline std::string FirstVersionOf(const std::string& checked, const std::string& firstHeader)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(checked.data());
        uint64_t damaged = 0;
        std::string out = firstHeader;
        for (const core::Array<uint8_t>& record :
             ReadCheckedRecords(bytes + firstHeader.size(), checked.size() - firstHeader.size(), damaged))
            out.append(reinterpret_cast<const char*>(record.Data()), record.Count());
        out.push_back('\0');
        return out;
    }
}
