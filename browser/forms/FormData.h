#pragma once

// The form data set: entries in append order, each a name and a value, or a file. A file entry made
// from a chosen file carries the file's byte ranges, not its bytes: the body writer reads them when
// the body is written, so building the set never loads files into memory. Entries own their strings
// and move when the array grows; a failed allocation raises core::OutOfMemory.

#include "browser/storage/ByteSource.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser
{
    struct FormDataEntry
    {
        core::String name;
        core::String value; // UTF-8 text, or a file entry's bytes when it holds them itself
        bool isFile = false;
        core::String fileName;
        core::String contentType;
        double lastModified = 0;
        bool hasLastModified = false;
        dom::Element* sourceElement = nullptr;
        uint64_t fileIndex = 0;
        // A chosen file, whose bytes are read when a body is written (hasFileData); none otherwise.
        bool hasFileData = false;
        BlobData fileData;
    };

    class FormData
    {
    public:
        void Append(core::StringView name, core::StringView value)
        {
            FormDataEntry entry;
            entry.name = core::String(name);
            entry.value = core::String(value);
            Add(static_cast<FormDataEntry&&>(entry));
        }

        // Doubles the capacity when full (first capacity 1).
        void Add(FormDataEntry&& entry)
        {
            if (entries.Count() == entries.Capacity())
                entries.Reserve(entries.Capacity() == 0 ? 1 : entries.Capacity() * 2);
            entries.PushBack(static_cast<FormDataEntry&&>(entry));
        }

        core::Array<FormDataEntry> entries;
    };
}
