/*
 * Keeps the list of downloads: each entry pairs a plain record with the live download behind it,
 * and drops the live part once that reaches a final state. Start and Add put entries in, Update
 * copies live state into the records once per call, and HandleAction carries out what the
 * downloads page asks for by id. Changes raise a version number, which PageData uses to rebuild
 * its JSON only when needed, and most also set a dirty flag that makes Update write the list file.
 * Entries read from that file have no live download and so count as ended.
 */
#include "veskarind/DownloadsManager.h"

#include "browser/downloads/DownloadList.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/WideString.h"
#include "core/vdf/Node.h"
#include "veskarind/DownloadFetch.h"
#include "veskarind/DownloadsPage.h"
#include "vyr/foundation/Dialogs.h"
#include "vyr/foundation/UserConfiguration.h"
#include "vyr/foundation/Window.h"

#include "core/Windows.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

using namespace core::literals;

namespace veskarind
{
    using browser::downloads::Download;
    using browser::downloads::DownloadInfo;
    namespace fetchtext = browser::fetchtext;
    using browser::downloads::DownloadState;
    using browser::downloads::IsFinalState;

    namespace
    {
        // The user configuration's key for the last folder saved to; AskWhereToSave both reads and
        // writes it.
        constexpr const char* DownloadDirectoryKey = "DownloadDirectory";

        bool IsDataAddress(core::StringView url) noexcept
        {
            return fetchtext::StartsWithIgnoringAsciiCase(url, "data:");
        }

    }

    // Gives the text after the last dot, or nothing when it is unfit for a "*.ext" pattern.
    // "archive.tar.gz" gives "gz"; "README", ".profile" and "notes." give nothing.
    core::String SaveDialogExtension(core::StringView name)
    {
        // The length stands for "no dot found", as no real index can reach it.
        uint64_t dot = name.Length();
        for (uint64_t i = name.Length(); i > 0; --i)
            if (name[i - 1] == '.')
            {
                dot = i - 1;
                break;
            }
        // A dot in first place marks a name without an extension, and a dot in last place has
        // nothing after it.
        if (dot == 0 || dot >= name.Length() || dot + 1 == name.Length())
            return {};
        const core::StringView extension(name.Data() + dot + 1, name.End());
        for (char c : extension)
        {
            // The extension ends up in a filter pattern, where characters such as "*", "?" or ";"
            // have a meaning of their own. One character outside this set rejects the whole
            // extension.
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '+' || c == '-' || c == '_';
            if (!allowed)
                return {};
        }
        return core::String(extension);
    }

    namespace
    {
        // Tells changes worth saving from mere progress. The received count is left out on
        // purpose: it moves with nearly every look at a running download, and counting it would
        // mark the list dirty each time.
        bool SignificantChange(const DownloadInfo& a, const DownloadInfo& b)
        {
            return a.state != b.state || !a.name.Equals(b.name) || !a.path.Equals(b.path) || !a.url.Equals(b.url) ||
                   a.size != b.size;
        }

        // 1 to 19 decimal digits and nothing else.
        bool ParseId(core::StringView text, uint64_t& value)
        {
            value = 0;
            // The largest number of 19 digits, 9999999999999999999, still fits in 64 bits; with 20
            // digits the sum below could wrap round to another entry's id.
            if (text.IsEmpty() || text.Length() > 19)
                return false;
            for (char c : text)
            {
                if (c < '0' || c > '9')
                    return false;
                // "407" runs 4, 40, 407. After a bad character the value holds the digits read so
                // far, so callers must go by the result and not by the value.
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            return true;
        }

        intptr_t DefaultOpenWithShell(const core::String& path) { return core::ShellOpen(path); }

        // ShellExecuteW's answers below 33 that a user can act on.
        constexpr intptr_t kShellNoAssociation = SE_ERR_NOASSOC;
        constexpr intptr_t kShellAccessDenied = SE_ERR_ACCESSDENIED;
        constexpr intptr_t kShellFileNotFound = SE_ERR_FNF;
        // ShellExecuteW reports success with a value above 32, so 32 itself and everything below
        // it is a failure.
        constexpr intptr_t kShellOpened = 32;

        // Why the shell did not open the file, in a sentence.
        core::String ShellOpenFailure(const core::String& path, intptr_t result)
        {
            // Only the file name goes into the sentence, not the whole path.
            const core::String name(core::PathName(path).FileName());
            switch (result)
            {
            case kShellNoAssociation:
                return core::FormatToString("Windows has no program set to open {0}. Use Show in folder and open it "
                                            "from there.",
                                            name);
            case kShellAccessDenied:
                return core::FormatToString("Windows refused to open {0}: access is denied.", name);
            case kShellFileNotFound:
                return core::FormatToString("{0} could not be found: it may have been moved or deleted.", name);
            default:
                return core::FormatToString("Windows could not open {0} (error {1}).", name, result);
            }
        }

        void DefaultShowInFolder(const core::String& path)
        {
            const core::WideString wide = core::Utf8ToWide(path.View());
            // This gives null when the path cannot be resolved, as for a deleted file, and control
            // then falls through to the folder. A list that was made must be released with ILFree.
            if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.Data()))
            {
                // With a count of zero, the item itself is what gets selected, in a window of its
                // parent folder.
                SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
                ILFree(item);
                return;
            }
            // The file is gone: open its folder when that still exists.
            const core::PathName folder = core::PathName(path).Parent();
            if (core::FileSystem::IsDirectory(folder))
                core::ShellOpen(folder.ToNativeString());
        }
    }

    // Builds the dialog step by step from the request and shows it modally. Failures to set the
    // types are thrown, and AskWhereToSave turns them into a cancelled download; a folder that
    // cannot be opened is merely passed over.
    core::Optional<core::PathName> ShowSystemSaveDialog(const DownloadsManager::SaveDialogRequest& request)
    {
        core::ComPtr<IFileSaveDialog> dialog(vyr::foundation::CreateFileSaveDialog());
        const core::WideString title = core::Utf8ToWide(request.title.View());
        dialog->SetTitle(title.Data());
        vyr::foundation::ConfigureFileDialog(dialog.Get(), {}, vyr::foundation::OpenFileDialogOptions);
        if (!request.typeNames.IsEmpty())
        {
            // The filter specs below hold bare pointers into these strings, so the array has to
            // stay alive and unchanged until SetFileTypes has been called. That is why all texts
            // are converted before the first spec is made.
            core::Array<core::WideString> texts;
            texts.Reserve(request.typeNames.Count() * 2);
            for (uint64_t i = 0; i < request.typeNames.Count(); ++i)
            {
                texts.PushBack(core::Utf8ToWide(request.typeNames[i].View()));
                texts.PushBack(core::Utf8ToWide(request.typePatterns[i].View()));
            }
            core::Array<COMDLG_FILTERSPEC> specs;
            // Names and patterns alternate in the texts: type 0 uses 0 and 1, type 1 uses 2 and 3.
            for (uint64_t i = 0; i < request.typeNames.Count(); ++i)
                specs.PushBack(COMDLG_FILTERSPEC{texts[2 * i].Data(), texts[2 * i + 1].Data()});
            const HRESULT hr = dialog->SetFileTypes(static_cast<UINT>(specs.Count()), specs.Data());
            if (FAILED(hr))
                throw core::Exception(core::FormatToString("IFileDialog::SetFileTypes failed, code {0}",
                                                           static_cast<uint32_t>(hr)));
        }
        if (request.folder.HasComponents())
        {
            const core::WideString folder = core::Utf8ToWide(request.folder.ToNativeString().View());
            core::ComPtr<IShellItem> item;
            // A remembered folder may have been deleted or be on a drive that is gone. The dialog
            // then opens wherever it would by itself.
            if (SUCCEEDED(
                    SHCreateItemFromParsingName(folder.Data(), nullptr, IID_PPV_ARGS(item.ReleaseAndGetAddressOf()))))
                dialog->SetFolder(item.Get());
        }
        const core::WideString name = core::Utf8ToWide(request.fileName.View());
        dialog->SetFileName(name.Data());
        return vyr::foundation::ShowFileDialog(dialog.Get(),
                                               request.owner != nullptr ? request.owner->NativeHandle() : nullptr);
    }

    // Installs the system's dialog, shell and clock as replaceable functions, then reads the saved
    // list. Starting the three timers at the present time puts the first file check and the first
    // save at least two seconds off.
    DownloadsManager::DownloadsManager(vyr::foundation::Window* window, browser::RequestScheduler* scheduler,
                                       browser::cookies::CookieJar* cookieJar, core::Optional<core::PathName> listFile,
                                       bool honourUserConfiguration)
        : showSaveDialog([](const SaveDialogRequest& request) { return ShowSystemSaveDialog(request); }),
          openWithShell([](const core::String& path) { return DefaultOpenWithShell(path); }),
          showInFolder([](const core::String& path) { DefaultShowInFolder(path); }),
          clock([] { return core::Clock::Now(); }),
          m_window(window),
          m_scheduler(scheduler),
          m_cookieJar(cookieJar),
          m_listFile(static_cast<core::Optional<core::PathName>&&>(listFile)),
          m_honourUserConfiguration(honourUserConfiguration)
    {
        const uint64_t now = core::Clock::Now();
        m_lastChange = now;
        m_lastSave = now;
        m_lastFileCheck = now;
        ReadListFile();
    }

    DownloadsManager::~DownloadsManager() = default;

    // Fills the entries from the list file. After a failed read the manager goes on without a
    // file, so Save writes nothing for the rest of the run.
    void DownloadsManager::ReadListFile()
    {
        if (m_listFile.IsEmpty())
            return;
        core::Array<DownloadInfo> records;
        if (!browser::downloads::ReadList(m_listFile.Value(), records))
        {
            m_unreadList = core::FormatToString(
                "The downloads in {0} could not be read, and are listed only as long as Veskarind runs",
                m_listFile.Value().ToNativeString());
            CORE_LOG_WARNING(m_unreadList);
            // Writing now would replace the list the user may still want back.
            m_listFile = core::Optional<core::PathName>();
            return;
        }
        for (DownloadInfo& record : records)
        {
            // Keeps new ids above every id read: records 3, 7 and 5 leave the next id at 8 or
            // more. The largest possible id is skipped, as adding one to it would wrap to 0.
            if (record.id != UINT64_MAX && record.id + 1 > m_nextId)
                m_nextId = record.id + 1;
            Entry entry;
            entry.record = static_cast<DownloadInfo&&>(record);
            m_entries.PushBack(static_cast<Entry&&>(entry));
        }
    }

    // Turns clock ticks into seconds. A time that is not later than the first gives 0, because the
    // unsigned subtraction would otherwise wrap to a huge span and set off every timer.
    float DownloadsManager::SecondsSince(uint64_t then, uint64_t now) const
    {
        if (now <= then)
            return 0.0f;
        return static_cast<float>(static_cast<double>(now - then) / static_cast<double>(core::Clock::Frequency));
    }

    // Marks a change that belongs in the list file as well as on the page. Changes that only the
    // page shows raise the version by themselves and leave the dirty flag alone.
    void DownloadsManager::Changed(uint64_t now)
    {
        ++m_version;
        m_lastChange = now;
        m_dirty = true;
    }

    // Picks the source of the bytes: content the caller already has, a data address decoded on the
    // spot, or a fetch. Given content is moved from, so the caller's array must not be relied on
    // afterwards.
    void DownloadsManager::Start(core::StringView url, core::StringView suggestedName, core::StringView pageAddress,
                                 core::Array<uint8_t>* content, core::StringView contentType)
    {
        core::RCPtr<Download> download(new Download(url, pageAddress, suggestedName));
        if (content != nullptr)
            download->StartWithBody(static_cast<core::Array<uint8_t>&&>(*content), contentType);
        else
        {
            core::Array<uint8_t> body;
            core::String type;
            // A data address that does not parse goes on to the fetch, which reports its failure
            // through the download.
            if (IsDataAddress(url) && browser::ParseDataURL(url, body, &type))
                download->StartWithBody(static_cast<core::Array<uint8_t>&&>(body), type);
            else
                StartDownloadFetch(m_scheduler, m_cookieJar, download, url, pageAddress);
        }
        // The entry is made whatever the outcome, so a download that failed at once is still
        // listed with its error.
        Add(static_cast<core::RCPtr<Download>&&>(download));
    }

    // Lists a download under a new id and trims the list to its limit; null is ignored.
    void DownloadsManager::Add(core::RCPtr<Download> download)
    {
        if (download == nullptr)
            return;
        Entry entry;
        entry.record = download->Info();
        // The manager numbers the entries itself, so the id in the download's own info is replaced
        // here and wherever that info is copied again.
        entry.record.id = m_nextId++;
        entry.download = static_cast<core::RCPtr<Download>&&>(download);
        m_entries.PushBack(static_cast<Entry&&>(entry));
        // New entries go to the end, so this removes the oldest ended ones first. Entries with a
        // live download are stepped over, the one just added among them, so the list can stay
        // above the limit while many are running. The index stays put after a removal because the
        // next entry has moved into its place.
        for (uint64_t i = 0; m_entries.Count() > EntryLimit && i < m_entries.Count();)
        {
            if (m_entries[i].download == nullptr)
                m_entries.RemoveAt(i);
            else
                ++i;
        }
        Changed(clock());
    }

    // Brings the records up to date with the live downloads, then does the timed work: page
    // refreshes for progress, the check for missing files and the save.
    void DownloadsManager::Update()
    {
        const uint64_t now = clock();
        bool progress = false;
        for (Entry& entry : m_entries)
        {
            if (entry.download == nullptr)
                continue;
            DownloadInfo copy = entry.download->Info();
            copy.id = entry.record.id;
            // Must be compared before the record is overwritten below, or the two would always be
            // equal.
            const bool significant = SignificantChange(copy, entry.record);
            if (copy.received != entry.record.received)
                progress = true;
            entry.record = static_cast<DownloadInfo&&>(copy);
            if (IsFinalState(entry.record.state))
            {
                // The last info has just been copied, so the record can stand alone. From here on
                // the entry counts as ended: it can be retried, cleared or trimmed.
                entry.download.Reset();
                Changed(now);
            }
            else if (significant)
                Changed(now);
        }
        // Progress alone refreshes the page at most about four times a second, and does not mark
        // the list dirty. Any other change resets the same timer, since its new version already
        // shows the latest count.
        if (progress && SecondsSince(m_lastChange, now) >= 0.25f)
        {
            ++m_version;
            m_lastChange = now;
        }
        // Looking at the disk for every completed entry on every call would be costly, so it is
        // done every two seconds.
        if (SecondsSince(m_lastFileCheck, now) >= 2.0f)
        {
            m_lastFileCheck = now;
            for (Entry& entry : m_entries)
            {
                const bool missing = entry.record.state == DownloadState::Complete &&
                                     !core::FileSystem::IsFile(core::PathName(entry.record.path));
                // Works both ways: a file that comes back clears the mark again. The mark is not
                // part of the saved record, so only the version is raised.
                if (missing != entry.missing)
                {
                    entry.missing = missing;
                    ++m_version;
                    m_lastChange = now;
                }
            }
        }
        // Changes in quick succession end up in one write, as saves from here are at least two
        // seconds apart.
        if (m_dirty && SecondsSince(m_lastSave, now) >= 2.0f)
            Save();
    }

    void DownloadsManager::Save()
    {
        // Cleared before writing and set again on failure. As the save time is also renewed first,
        // a failing disk is tried every two seconds and not on every call.
        m_dirty = false;
        m_lastSave = clock();
        if (m_listFile.IsEmpty())
            return;
        core::Array<DownloadInfo> records;
        records.Reserve(m_entries.Count());
        for (const Entry& entry : m_entries)
            records.PushBack(entry.record);
        // A list that could not be written is tried again at the next save; the application tells why.
        if (!browser::downloads::WriteList(m_listFile.Value(), records, &m_writeHealth))
            m_dirty = true;
    }

    // Finds the first download still waiting for a place to be saved. It asks the download for its
    // state directly, as the record is only as fresh as the last Update.
    DownloadsManager::Entry* DownloadsManager::NextToAsk()
    {
        for (Entry& entry : m_entries)
            if (!entry.asked && entry.download != nullptr && entry.download->Info().state == DownloadState::Waiting)
                return &entry;
        return nullptr;
    }

    // Asks for a target and hands it to the download. Returns true only when a target was set; a
    // dismissed dialog, one that failed and a path already in use all cancel the download and
    // return false.
    bool DownloadsManager::AskWhereToSave(Entry& entry)
    {
        if (entry.download == nullptr)
            return false;
        // The entry may move while the dialog runs; keep the download itself.
        const core::RCPtr<Download> download = entry.download;
        const DownloadInfo info = download->Info();

        SaveDialogRequest request;
        request.owner = m_window;
        request.title = core::String("Save As");
        const core::String extension = SaveDialogExtension(info.name);
        // "photo.png" offers "PNG file" with "*.png", then "All files". Without a usable extension
        // no types are given, and the dialog sets none.
        if (!extension.IsEmpty())
        {
            request.typeNames.PushBack(core::FormatToString("{0} file", extension.ToUpperAscii()));
            request.typePatterns.PushBack(core::FormatToString("*.{0}", extension));
            request.typeNames.PushBack(core::String("All files"));
            request.typePatterns.PushBack(core::String("*"));
        }
        if (m_honourUserConfiguration)
        {
            const core::vdf::Node* folder =
                vyr::foundation::UserConfiguration.IsSection()
                    ? vyr::foundation::UserConfiguration.Get(core::StringView(DownloadDirectoryKey))
                    : nullptr;
            if (folder != nullptr && folder->IsString())
            {
                try
                {
                    request.folder = core::PathName(folder->Text());
                }
                catch (const core::Exception&)
                {
                    // Text that makes no valid path leaves the folder empty, and the dialog then
                    // keeps its own starting place.
                    request.folder = core::PathName();
                }
            }
        }
        else
            request.folder = m_lastFolder;
        request.fileName = info.name;

        core::Optional<core::PathName> chosen;
        try
        {
            chosen = showSaveDialog(request);
        }
        catch (const core::Exception&)
        {
            CORE_LOG_WARNING(core::FormatToString("The dialog to save {0} in could not be shown", info.name));
            chosen = core::Optional<core::PathName>();
        }
        if (chosen.IsEmpty())
        {
            download->Cancel();
            return false;
        }

        const core::String native = chosen.Value().ToNativeString();
        // Two downloads must not write to the same file. The dialog cannot know of this clash, so
        // the chosen path is compared with those of the other unfinished downloads. Case is
        // ignored for ASCII letters, as Windows treats "A.zip" and "a.zip" as one file.
        for (const Entry& other : m_entries)
        {
            if (other.download == nullptr || other.download == download)
                continue;
            const DownloadInfo running = other.download->Info();
            if (!IsFinalState(running.state) && fetchtext::EqualsIgnoringAsciiCase(running.path, native))
            {
                CORE_LOG_WARNING(core::FormatToString(
                    "{0} is being downloaded already; the download of {1} is cancelled", native, info.name));
                download->Cancel();
                return false;
            }
        }

        download->SetTarget(chosen.Value());
        // Remembered for the next dialog, directly or through the user configuration written
        // below.
        m_lastFolder = chosen.Value().Parent();
        if (m_honourUserConfiguration)
        {
            // A key can only be set on a section, so a configuration that is anything else is
            // replaced by an empty one first.
            if (!vyr::foundation::UserConfiguration.IsSection())
                vyr::foundation::UserConfiguration = core::vdf::Node::NewSection();
            vyr::foundation::UserConfiguration.Set(core::StringView(DownloadDirectoryKey),
                                                   core::vdf::Node(m_lastFolder.ToNativeString().View()));
            vyr::foundation::SaveUserConfiguration();
        }
        return true;
    }

    // Ends everything that is still live and saves once, without waiting for the save timer. The
    // info is read after the cancel, so that the record holds the state the cancel led to.
    void DownloadsManager::Finish()
    {
        bool anyRunning = false;
        for (Entry& entry : m_entries)
        {
            if (entry.download == nullptr)
                continue;
            anyRunning = true;
            entry.download->Cancel();
            const uint64_t id = entry.record.id;
            entry.record = entry.download->Info();
            entry.record.id = id;
            entry.download.Reset();
        }
        if (anyRunning || m_dirty)
            Save();
    }

    // Gives the entries as a JSON array, newest first. The text is kept until the version changes,
    // so repeated calls cost nothing; the reference returned is to that kept text, which a later
    // rebuild replaces.
    const core::String& DownloadsManager::PageData()
    {
        if (m_pageVersion == m_version)
            return m_pageData;
        m_pageVersion = m_version;
        core::String out("[");
        // Counting from the end puts the newest first. The first object follows a bare line break
        // and the others a comma, so ids 1 and 2 give 2, a comma, then 1, and an empty list is
        // still a valid array.
        for (uint64_t i = m_entries.Count(); i > 0; --i)
        {
            const Entry& entry = m_entries[i - 1];
            const DownloadInfo& r = entry.record;
            out.AppendView(i == m_entries.Count() ? "\n"_sv : ",\n"_sv);
            // The doubled brace stands for a single one in the format text; the closing brace is
            // appended without formatting and needs no doubling.
            out.Append(core::FormatToString("{{\"id\": {0}, \"name\": ", r.id));
            AppendJSONString(out, r.name);
            out.AppendView(", \"url\": "_sv);
            AppendJSONString(out, r.url);
            out.AppendView(", \"page\": "_sv);
            AppendJSONString(out, r.page);
            out.AppendView(", \"path\": "_sv);
            AppendJSONString(out, r.path);
            out.Append(
                core::FormatToString(", \"state\": \"{0}\", \"received\": {1}, \"started\": {2}, \"ended\": {3}, "
                                     "\"missing\": {4}",
                                     browser::downloads::DownloadStateName(r.state), r.received, r.started, r.ended,
                                     entry.missing ? "true" : "false"));
            out.AppendView(", \"notice\": "_sv);
            AppendJSONString(out, entry.notice);
            out.AppendView(", \"size\": "_sv);
            // An unknown size is written as null, which the page can tell apart from a size of 0.
            if (r.size.HasValue())
                out.Append(core::FormatToString("{0}", r.size.Value()));
            else
                out.AppendView("null"_sv);
            out.AppendView(", \"error\": "_sv);
            AppendJSONString(out, r.error);
            out.AppendView("}"_sv);
        }
        out.AppendView("\n]"_sv);
        m_pageData = static_cast<core::String&&>(out);
        return m_pageData;
    }

    // Also true for a download that waits for its target, and for one that has ended but has not
    // yet been through Update.
    bool DownloadsManager::HasRunning() const noexcept
    {
        for (const Entry& entry : m_entries)
            if (entry.download != nullptr)
                return true;
        return false;
    }

    DownloadsManager::Entry* DownloadsManager::FindEntry(uint64_t id)
    {
        for (Entry& entry : m_entries)
            if (entry.record.id == id)
                return &entry;
        return nullptr;
    }

    // Carries out a query such as "action=open&id=12". When a name is repeated the last one
    // counts, and a malformed id counts as none. Unknown actions and ids that are no longer listed
    // do nothing.
    void DownloadsManager::HandleAction(core::StringView query)
    {
        core::StringPairArray pairs;
        browser::ParseFormURLEncoded(query, pairs);
        core::String action;
        bool hasId = false;
        uint64_t id = 0;
        for (const core::StringPair& pair : pairs)
        {
            if (pair.first.EqualsCString("action"))
                action = pair.second;
            else if (pair.first.EqualsCString("id"))
                hasId = ParseId(pair.second, id);
        }
        // Handled before the id is looked at, as it concerns the whole list. Entries with a live
        // download stay.
        if (action.EqualsCString("clear"))
        {
            for (uint64_t i = 0; i < m_entries.Count();)
            {
                if (m_entries[i].download == nullptr)
                    m_entries.RemoveAt(i);
                else
                    ++i;
            }
            Changed(clock());
            return;
        }
        if (!hasId)
            return;
        Entry* entry = FindEntry(id);
        if (entry == nullptr)
            return;
        if (action.EqualsCString("cancel"))
        {
            // Only the download is told; the next Update copies its final state into the record
            // and marks the change.
            if (entry->download != nullptr)
                entry->download->Cancel();
        }
        else if (action.EqualsCString("open"))
        {
            if (entry->record.state != DownloadState::Complete || entry->record.path.IsEmpty())
                return;
            core::String notice;
            // Checked first so that a deleted file gets a clear sentence without the shell being
            // called.
            if (!core::FileSystem::IsFile(core::PathName(entry->record.path)))
                notice = core::FormatToString("{0} could not be found: it may have been moved or deleted.",
                                              core::PathName(entry->record.path).FileName());
            else if (const intptr_t result = openWithShell(entry->record.path); result <= kShellOpened)
                notice = ShellOpenFailure(entry->record.path, result);
            // A successful open leaves the notice empty, which clears an earlier failure from the
            // page. The same failure twice changes nothing and causes no rebuild.
            if (!notice.Equals(entry->notice))
            {
                entry->notice = static_cast<core::String&&>(notice);
                Changed(clock());
            }
        }
        else if (action.EqualsCString("folder"))
        {
            if (!entry->record.path.IsEmpty())
                showInFolder(entry->record.path);
        }
        else if (action.EqualsCString("retry"))
        {
            // Ignored while the download is live. The old entry stays, and the new attempt is
            // listed beside it under its own id.
            if (entry->download == nullptr)
            {
                // A copy is needed: Start adds to the entries, which can move them or trim this
                // very one while its strings are still in use.
                const DownloadInfo record = entry->record;
                Start(record.url, record.name, record.page);
            }
        }
        else if (action.EqualsCString("remove"))
        {
            if (entry->download != nullptr)
                entry->download->Cancel();
            // The entry's position is its distance from the start of the array. The pointer no
            // longer refers to this entry once it is removed, so the cancel has to come first.
            m_entries.RemoveAt(static_cast<uint64_t>(entry - m_entries.Data()));
            Changed(clock());
        }
    }
}
