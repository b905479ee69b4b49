#pragma once

// veskarind::DownloadsManager: the application's list of downloads. It
// starts the downloads that tabs ask for, asks the user where to save each
// one, follows their progress once per frame, keeps the list in
// "Downloads.json" in the user data folder (written at most every two
// seconds, and at exit), and supplies the data and carries out the actions
// of the built-in page "veskarind:downloads". It lives on the main thread;
// the running downloads are shared with the fetches that fill them and are
// only read or changed under their own locks.

#include "browser/downloads/Download.h"
#include "browser/net/StoreFile.h"
#include "core/Array.h"
#include "core/Function.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class RequestScheduler;
    namespace cookies
    {
        class CookieJar;
    }
}

namespace vyr::foundation
{
    class Window;
    struct FileTypeFilter;
}

namespace veskarind
{
    class DownloadsManager
    {
    public:
        // The list holds at most this many entries while finished ones can go.
        static constexpr uint64_t EntryLimit = 1000;

        struct Entry
        {
            // The running download; null once it has ended, and for entries read from the file.
            core::RCPtr<browser::downloads::Download> download;
            // The manager's copy of the download's record, with the entry's own id.
            browser::downloads::DownloadInfo record;
            // The user has been asked where to save it.
            bool asked = false;
            // Complete, but its file is gone.
            bool missing = false;
            // What went wrong with the last thing the page asked of the entry (opening its
            // file), for the page to show; empty when it went well.
            core::String notice;
        };

        // What the save dialog is asked to show.
        struct SaveDialogRequest
        {
            vyr::foundation::Window* owner = nullptr;
            core::String title;
            // "{0} file" with the upper-case extension, then "All files" ("*"); or none.
            core::Array<core::String> typeNames;
            core::Array<core::String> typePatterns;
            // Empty for the dialog's own choice.
            core::PathName folder;
            core::String fileName;
        };
        using SaveDialogFunction = core::Function<core::Optional<core::PathName>(const SaveDialogRequest&)>;

        // Reads the list file when one is given (none in private mode). With
        // honourUserConfiguration (off in screenshot mode) the save folder is
        // read from and written to the user configuration.
        DownloadsManager(vyr::foundation::Window* window, browser::RequestScheduler* scheduler,
                         browser::cookies::CookieJar* cookieJar, core::Optional<core::PathName> listFile,
                         bool honourUserConfiguration);
        ~DownloadsManager();
        DownloadsManager(const DownloadsManager&) = delete;
        DownloadsManager& operator=(const DownloadsManager&) = delete;

        // A page's download request: the address, the suggested file name
        // and, when the page has it, the content with its MIME type; the
        // requesting page's address.
        void Start(core::StringView url, core::StringView suggestedName, core::StringView pageAddress,
                   core::Array<uint8_t>* content = nullptr, core::StringView contentType = {});
        // Adds a download made elsewhere (a navigation that became one).
        void Add(core::RCPtr<browser::downloads::Download> download);

        // Once per frame.
        void Update();
        // The first entry whose download waits for a target and has not been asked about; null when none.
        Entry* NextToAsk();
        // Shows the save dialog for the entry; true when the user chose a file.
        bool AskWhereToSave(Entry& entry);
        // At exit: cancels what still runs and writes the list.
        void Finish();

        // The downloads page's data: a JSON array, newest first.
        const core::String& PageData();
        // One action of the downloads page; the query without "?" and "#".
        void HandleAction(core::StringView query);

        uint64_t Version() const noexcept { return m_version; }
        const core::Array<Entry>& Entries() const noexcept { return m_entries; }
        uint64_t NextId() const noexcept { return m_nextId; }
        bool IsDirty() const noexcept { return m_dirty; }
        // Whether a download still runs (its progress changes the list).
        bool HasRunning() const noexcept;
        const core::Optional<core::PathName>& ListFile() const noexcept { return m_listFile; }
        // The logged sentence when the list could not be read at start, for the application to
        // tell the user; empty otherwise.
        const core::String& UnreadListSentence() const noexcept { return m_unreadList; }
        // The failed writes of the list, for the application to tell.
        browser::StoreWriteHealth& WriteHealth() noexcept { return m_writeHealth; }

        // Shows the save dialog; the system's by default.
        SaveDialogFunction showSaveDialog;
        // Opens a file with the shell (the value ShellExecuteW gives: above 32 when it opened), and
        // shows a file selected in its folder.
        core::Function<intptr_t(const core::String&)> openWithShell;
        core::Function<void(const core::String&)> showInFolder;
        // The performance counter; replaceable so that time can be driven.
        core::Function<uint64_t()> clock;

    private:
        void ReadListFile();
        void Save();
        void Changed(uint64_t now);
        float SecondsSince(uint64_t then, uint64_t now) const;
        Entry* FindEntry(uint64_t id);

        vyr::foundation::Window* m_window;
        browser::RequestScheduler* m_scheduler;
        browser::cookies::CookieJar* m_cookieJar;
        core::Optional<core::PathName> m_listFile;
        core::String m_unreadList;
        bool m_honourUserConfiguration;
        core::PathName m_lastFolder;
        core::Array<Entry> m_entries;
        uint64_t m_nextId = 1;
        uint64_t m_version = 1;
        uint64_t m_pageVersion = 0;
        core::String m_pageData;
        uint64_t m_lastChange = 0;
        uint64_t m_lastSave = 0;
        uint64_t m_lastFileCheck = 0;
        bool m_dirty = false;
        browser::StoreWriteHealth m_writeHealth{"downloads"};
    };

    // The extension that the save dialog offers as a file type: the text
    // after the last dot, when that dot is not the first character and the
    // text is not empty and only letters, digits, "+", "-" and "_".
    core::String SaveDialogExtension(core::StringView name);

    // The system's save dialog for the request (title, file types, start
    // folder when the shell can make an item of it, proposed name).
    core::Optional<core::PathName> ShowSystemSaveDialog(const DownloadsManager::SaveDialogRequest& request);
}
