// The origin-private file system's index as the next start reads it: the input is the folder's
// "FileSystem.dat", given to the store's own Load over the in-memory files (its content files are
// absent, so every file reads as empty). An index that loads is serialised, loaded into a new store
// from a second folder and serialised again: the two must be the same bytes, since the origins keep
// the order they were read in and every tree is written as it was read.
#include "FuzzInput.h"

#include "browser/storage/FileSystemShed.h"
#include "core/Exception.h"
#include "platform/MemoryFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    bool LoadFrom(const char* folder, const uint8_t* data, size_t size, core::Array<uint8_t>& index)
    {
        const core::PathName path(folder);
        fuzz::PutFile(path.Join(core::PathName("FileSystem.dat")), data, size);
        browser::storage::FileSystemShed shed;
        if (!shed.Load(path))
            return false;
        shed.Serialize(index);
        return true;
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ClearFiles();
    try
    {
        core::Array<uint8_t> first;
        if (!LoadFrom("C:/profile/first", data, size, first))
            return 0;
        core::Array<uint8_t> second;
        if (!LoadFrom("C:/profile/second", first.Data(), first.Count(), second))
        {
            std::fprintf(stderr, "fuzz: the serialised index (%llu bytes) does not load\n",
                         static_cast<unsigned long long>(first.Count()));
            std::abort();
        }
        if (first.Count() != second.Count() || (first.Count() != 0 && std::memcmp(first.Data(), second.Data(), first.Count()) != 0))
        {
            std::fprintf(stderr, "fuzz: the index loaded again serialises as other bytes\n");
            std::abort();
        }
    }
    catch (const core::OutOfMemory&)
    {
    }
    return 0;
}
