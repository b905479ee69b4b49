#pragma once

// One file chosen for a file input: where it lives, the name and MIME type it shows, and its
// last-modified time when the file record had one. The record only refers to the file; its bytes
// are read when a request body is written, so choosing a large file costs no memory.

#include "core/String.h"

namespace browser::forms
{
    struct PickedFile
    {
        core::String path;         // the file on disk, read when a body is written
        core::String name;         // the file name without folders
        core::String contentType;  // may be empty
        double lastModified = 0;   // milliseconds since 1970, when hasLastModified
        bool hasLastModified = false;
    };
}
