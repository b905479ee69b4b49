#pragma once

// The downloads list file, "Downloads.json" in the user data folder: one
// JSON object {"version": 1, "downloads": [...]} with one record per line.
// The writer produces a fixed layout; the reader accepts any JSON of that
// shape, taking defaults for fields of the wrong type. A download cannot
// survive a restart: records read back in a running state come back
// "cancelled".

#include "browser/downloads/Download.h"
#include "browser/net/StoreFile.h"
#include "core/Array.h"
#include "core/String.h"

namespace browser::downloads
{
    // The file's whole text for the records, in order.
    core::String DownloadListText(const DownloadInfo* records, uint64_t count);

    // Writes the whole list to "{0}.new" (missing folders created) and moves
    // it over the file in one replacing move. False on any failure (noted in
    // the health, when given); the old file is then untouched.
    bool WriteList(const core::PathName& path, const DownloadInfo* records, uint64_t count,
                   StoreWriteHealth* health = nullptr);
    inline bool WriteList(const core::PathName& path, const core::Array<DownloadInfo>& records,
                          StoreWriteHealth* health = nullptr)
    {
        return WriteList(path, records.Data(), records.Count(), health);
    }

    // Empties out and reads the list; the ".new" file is read when only it
    // exists, and no file at all is an empty list. False when the file
    // cannot be read, is not JSON, or is not an object with a "downloads"
    // array.
    bool ReadList(const core::PathName& path, core::Array<DownloadInfo>& out);

    // The records of a list text, as ReadList reads them; false for the
    // same reasons.
    bool ParseDownloadListText(core::StringView text, core::Array<DownloadInfo>& out);

    // The names the application side uses.
    inline bool WriteDownloadList(const core::PathName& path, const core::Array<DownloadInfo>& records)
    {
        return WriteList(path, records);
    }
    inline bool ReadDownloadList(const core::PathName& path, core::Array<DownloadInfo>& out)
    {
        return ReadList(path, out);
    }
}
