#pragma once

// One file chosen for a file input: where it lives, the name and MIME type it shows, and its
// last-modified time when the file record had one, and the parts its bytes come from. The record
// only refers to the file; its bytes are read through the parts when a request body is written, so
// choosing a large file costs no memory, and a file changed since it was chosen is not sent.

#include "browser/storage/ByteSource.h"
#include "core/String.h"

namespace browser::forms
{
    struct PickedFile
    {
        core::String path;         // the file on disk
        core::String name;         // the file name without folders
        core::String contentType = {};  // may be empty
        double lastModified = 0;        // milliseconds since 1970, when hasLastModified
        bool hasLastModified = false;
        BlobData parts = {};            // the file's bytes, read when a body is written
        core::String relativePath = {}; // a folder pick's path from the picked folder down; empty otherwise
    };
}
