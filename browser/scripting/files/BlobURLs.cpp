// The engine's blob URL store, the URLs script elements hold while their loads run, reading a
// blob URL for the page's loader, and which windows may read local files.

#include "browser/Page.h"
#include "browser/net/FetchText.h"
#include "browser/scripting/engine/ScriptEngine.h"

namespace browser::scripting
{
    using namespace core::literals;

    namespace
    {
        // A "blob:" URL names its Blob without its fragment.
        core::StringView WithoutBlobFragment(core::StringView url) noexcept
        {
            if (!fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv))
                return url;
            for (const char* p = url.Begin(); p < url.End(); ++p)
                if (*p == '#')
                    return core::StringView(url.Begin(), p);
            return url;
        }

        ScriptEngine::BlobURLEntry CopyOf(const ScriptEngine::BlobURLEntry& entry)
        {
            ScriptEngine::BlobURLEntry copy;
            copy.blob = entry.blob;
            copy.ownerWindowId = entry.ownerWindowId;
            copy.parts = BlobData(entry.parts);
            copy.type = entry.type;
            return copy;
        }

        bool IsLocalFileURL(core::StringView url) noexcept
        {
            return fetchtext::StartsWithIgnoringAsciiCase(url, "file:"_sv);
        }
    }

    void ScriptEngine::RegisterBlobURL(core::StringView url, const javascript::Value& blob, const Window* owner,
                                       const BlobData& parts, core::StringView type)
    {
        BlobURLEntry entry;
        entry.blob = blob;
        entry.ownerWindowId = owner != nullptr ? owner->id : 0;
        entry.parts = BlobData(parts);
        entry.type = core::String(type);
        m_blobURLs.InsertOrAssign(core::String(WithoutBlobFragment(url)), static_cast<BlobURLEntry&&>(entry));
    }

    bool ScriptEngine::RevokeBlobURL(core::StringView url)
    {
        return m_blobURLs.Remove(core::String(WithoutBlobFragment(url)));
    }

    const ScriptEngine::BlobURLEntry* ScriptEngine::LookUpBlobURL(core::StringView url) const
    {
        return m_blobURLs.Find(core::String(WithoutBlobFragment(url)));
    }

    void ScriptEngine::HoldBlobURL(core::StringView url)
    {
        const BlobURLEntry* entry = LookUpBlobURL(url);
        if (entry == nullptr)
            return;
        HeldBlobURL held;
        held.url = core::String(url);
        held.entry = CopyOf(*entry);
        m_heldBlobURLs.PushBack(static_cast<HeldBlobURL&&>(held));
    }

    void ScriptEngine::ReleaseHeldBlobURL(core::StringView url)
    {
        for (uint64_t i = 0; i < m_heldBlobURLs.Count(); ++i)
            if (m_heldBlobURLs[i].url.View() == url)
            {
                m_heldBlobURLs.RemoveAt(i);
                return;
            }
    }

    core::Optional<uint8_t> ScriptEngine::BlobURLCreatorSpace(core::StringView url)
    {
        const BlobURLEntry* entry = LookUpBlobURL(url);
        Window* owner = entry != nullptr ? FindWindowById(entry->ownerWindowId) : nullptr;
        if (owner == nullptr)
            return {};
        if (owner->IsWorker())
            return owner->workerState->addressSpace;
        if (owner->page != nullptr)
            return owner->page->AddressSpace();
        return {};
    }

    bool ScriptEngine::ReadBlobURL(core::StringView url, core::Array<uint8_t>& bytes, core::String& type)
    {
        const BlobURLEntry* entry = LookUpBlobURL(url);
        if (entry == nullptr)
            for (const HeldBlobURL& held : m_heldBlobURLs)
                if (held.url.View() == url)
                {
                    entry = &held.entry;
                    break;
                }
        if (entry == nullptr || !entry->blob.IsObject())
            return false;
        // Copied first: reading a file's bytes may take a while, and the entry is only borrowed.
        const BlobData parts = BlobData(entry->parts);
        type = entry->type;
        return parts.ReadAll(bytes);
    }

    bool ScriptEngine::ReadBlobResponse(core::StringView url, ResourceResponse& response)
    {
        core::String type;
        if (!ReadBlobURL(url, response.body, type))
            return false;
        response.status = 200;
        response.statusText = core::String("OK");
        response.url = core::String(url);
        response.headers.PushBack(core::StringPair{core::String("Content-Type"), type});
        return true;
    }

    bool ScriptEngine::MayReadLocalFiles(const Window& window) const
    {
        if (window.IsWorker())
        {
            const WorkerState& state = *window.workerState;
            // A parallel worker's engine cannot look at its owner: the link says what it may.
            if (state.link)
                return state.mayReadLocalFiles;
            const core::StringView url = state.scriptURL.View();
            if (IsLocalFileURL(url))
                return true;
            if (!fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv) || state.owner == nullptr)
                return false;
            return MayReadLocalFiles(*state.owner);
        }
        // A document that inherits its origin has the files of the one it inherits it from.
        Page* page = window.page != nullptr ? window.page->OriginPage() : nullptr;
        return page != nullptr && !page->InheritsOrigin() && IsLocalFileURL(page->OriginAddress().View());
    }

    void ScriptEngine::ForgetWindowRecords(uint64_t windowId)
    {
        DropToggles(windowId);
        DropWindowFetches(windowId);
        DropModuleRecords(windowId);
        // The node its head scripts last wrote into its body need not outlive the window.
        if (m_headWriteWindow == windowId)
        {
            m_headWriteWindow = 0;
            m_headWriteBodyLast = javascript::Value();
        }
        core::Array<core::String> revoked;
        for (auto& entry : m_blobURLs)
            if (entry.value.ownerWindowId == windowId)
                revoked.PushBack(entry.key);
        for (const core::String& url : revoked)
            m_blobURLs.Remove(url);
    }
}
