// What every store's loader makes of a file's start and of its damage: no system call of its own
// (the copy goes through KeepStoreFileCopy), so it is shared by every build of the stores.
#include "browser/net/StoreFile.h"

#include "core/Format.h"
#include "core/Log.h"
#include "core/PathName.h"

namespace browser
{
    StoreFileStart ReadStoreFileStart(const void* bytes, uint64_t count, core::StringView header) noexcept
    {
        const auto* data = static_cast<const uint8_t*>(bytes);
        const uint64_t compared = count < header.Length() ? count : header.Length();
        for (uint64_t i = 0; i < compared; ++i)
            if (data[i] != static_cast<uint8_t>(header[i]))
                return StoreFileStart::Foreign;
        return count < header.Length() ? StoreFileStart::Cut : StoreFileStart::Header;
    }

    bool KeepDamagedStoreFile(const core::PathName& file, const void* bytes, uint64_t count, core::StringView what,
                              core::Optional<core::PathName>& copy)
    {
        core::Optional<core::PathName> kept = KeepStoreFileCopy(file, bytes, count);
        if (kept.HasValue())
        {
            copy = static_cast<core::Optional<core::PathName>&&>(kept);
            return true;
        }
        copy.Reset();
        CORE_LOG_WARNING(core::FormatToString("The {0} in {1} held damage, and no copy of the file could be kept beside it",
                                              what, file.ToNativeString()));
        return false;
    }
}
