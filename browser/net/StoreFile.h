#pragma once

// How the stores of the user data folder (cookies, permissions, the Cache
// API store) put their files on disk. A save writes the whole new content to
// the companion "{0}.new", flushes it to the disk and moves it over the file
// in one replacing move, so that at every moment the file's name holds either
// the old or the new content; a load reads the file, or the companion when
// only that exists (core::FileSystem::FileToLoad).

#include "core/Array.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/Stream.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;
}

namespace browser
{
    // Writes the bytes as the file's new content. Raises the file layer's
    // core::Exception kinds; a companion that could not be written whole is
    // deleted again, and the old file is then untouched.
    void WriteStoreFile(const core::PathName& path, const void* data, uint64_t size);

    // The same for a store's periodic save: false when the file layer failed
    // (the store keeps its changes for the next save); core::OutOfMemory
    // still passes.
    bool TryWriteStoreFile(const core::PathName& path, const void* data, uint64_t size);

    // Reads a store's file whole (the file, or the companion when only that
    // exists) into bytes. False when the file layer failed; true with found
    // false and no bytes when there is neither (a first run). core::OutOfMemory
    // still passes.
    bool TryReadStoreFile(const core::PathName& path, core::Array<uint8_t>& bytes, bool& found);

    // Opens a store's file (or the companion when only that exists) to be
    // read in pieces; null when there is neither. Throws core::Exception when
    // the file layer fails.
    core::Ptr<core::Stream> OpenStoreFileToRead(const core::PathName& path);

    // Moves a file that could not be read aside, to "{0}.damaged" beside it
    // (or "{0}.damaged.2" and so on when that name is taken), so that its
    // content is kept for the user while a new file is started. Returns the
    // new name, or nothing when the file could not be moved.
    core::Optional<core::PathName> SetStoreFileAside(const core::PathName& path);

    // Writes a copy of a file that loaded only in part (the bytes read from it) to the same free
    // "{0}.damaged" name, so that what the next save writes away is kept for the user. Returns the
    // copy's name, or nothing when it could not be written.
    core::Optional<core::PathName> KeepStoreFileCopy(const core::PathName& path, const void* bytes, uint64_t count);

    // How a store's file begins, against the header its writer puts first.
    enum class StoreFileStart : uint8_t
    {
        Header = 0,  // the whole header: read on
        Cut = 1,     // the file ends inside the header, or is empty: the store's file, damaged
        Foreign = 2, // anything else: no file of the store's, left alone
    };
    StoreFileStart ReadStoreFileStart(const void* bytes, uint64_t count, core::StringView header) noexcept;

    // What a store's load does with a file it read with damage (a cut header included): the file
    // as it was is kept beside it (KeepStoreFileCopy), and the store saves what it read over it,
    // so that the damage is told once and the writes of every later run are kept. False, with a
    // warning naming what the store keeps ("the caches"), when no copy could be kept: nothing may
    // be saved over the only copy, so the load then refuses the file.
    bool KeepDamagedStoreFile(const core::PathName& file, const void* bytes, uint64_t count, core::StringView what,
                              core::Optional<core::PathName>& copy);
}
