#pragma once

// The fuzzing build's files: the store files of the profile (cookies, local storage, IndexedDB,
// the Cache API) and whole-file reads are kept in memory by path, so that a target hands a file
// to a layer's own Load without a disk and several targets run at once without sharing files.

#include "core/Array.h"
#include "core/PathName.h"

#include <cstddef>
#include <cstdint>

namespace fuzz
{
    void PutFile(const core::PathName& path, const uint8_t* data, size_t size);
    void ClearFiles();
}
