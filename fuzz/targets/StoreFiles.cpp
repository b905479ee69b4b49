// The profile's store files as the next start reads them: the first byte picks Web Storage's
// file, the IndexedDB databases' file or the Cache API's file, the rest is the file, given to the
// shed's own Load. A file that loads is saved and loaded into a new shed, which must take it and
// save as many bytes again: what was read is kept whole. (Only the length is compared: a shed
// writes its origins in the order of its hash map, which the keys' text decides, and a text that
// was not UTF-8 in the given file is U+FFFD in the saved one.)
#include "FuzzInput.h"

#include "browser/storage/CacheStorage.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/storage/StorageShed.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "platform/MemoryFiles.h"

#include <cstdlib>

namespace
{
    const core::PathName& First()
    {
        static const core::PathName path("C:/profile/first");
        return path;
    }

    const core::PathName& Second()
    {
        static const core::PathName path("C:/profile/second");
        return path;
    }

    core::Array<uint8_t> FileBytes(const core::PathName& path) { return core::ReadWholeFile(path); }

    void MustMatch(const core::Array<uint8_t>& a, const core::Array<uint8_t>& b)
    {
        if (a.Count() != b.Count())
            std::abort();
    }

    template <typename Shed>
    void RoundTrip(const uint8_t* data, size_t size)
    {
        fuzz::PutFile(First(), data, size);
        Shed shed;
        if (!shed.Load(First()) || !shed.Save(Second()))
            return;
        const core::Array<uint8_t> saved = FileBytes(Second());
        Shed again;
        if (!again.Load(Second()))
            std::abort();
        if (!again.Save(First()))
            return;
        MustMatch(saved, FileBytes(First()));
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::ClearFiles();
    try
    {
        switch (data[0] % 3)
        {
        case 0:
            RoundTrip<browser::storage::StorageShed>(data + 1, size - 1);
            break;
        case 1:
            RoundTrip<browser::storage::DatabaseShed>(data + 1, size - 1);
            break;
        default:
            RoundTrip<browser::CacheStorage>(data + 1, size - 1);
            break;
        }
    }
    catch (const core::OutOfMemory&)
    {
    }
    return 0;
}
