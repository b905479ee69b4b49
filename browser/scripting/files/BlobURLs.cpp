// The engine's blob URL store, which resolves a URL only for the origin that made it, the URLs
// script elements hold while their loads run, reading a blob URL for the page's loader, and which
// windows may read local files.

#include "browser/Page.h"
#include "browser/net/FetchText.h"
#include "browser/page/PageLoaders.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/workers/Workers.h"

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
            copy.origin = entry.origin;
            copy.parts = BlobData(entry.parts);
            copy.type = entry.type;
            return copy;
        }

        bool IsLocalFileURL(core::StringView url) noexcept
        {
            return fetchtext::StartsWithIgnoringAsciiCase(url, "file:"_sv);
        }

        constexpr core::StringView OpaqueOriginText = "null"_sv;
        // Workers started by workers, as far as an opaque origin is followed to the document it
        // came from; a longer chain has an origin of its own.
        constexpr int MaxOwnerSteps = 1024;
    }

    ScriptEngine::BlobOrigin ScriptEngine::BlobOriginOfPage(Page* page) const
    {
        BlobOrigin origin;
        origin.text = page->SerializedOrigin();
        if (origin.text.View() == OpaqueOriginText)
            origin.opaque = page->OriginPage();
        return origin;
    }

    ScriptEngine::BlobOrigin ScriptEngine::BlobOriginOf(const Window& window) const
    {
        if (!window.IsWorker())
        {
            if (window.page != nullptr)
                return BlobOriginOfPage(window.page);
            BlobOrigin origin;
            origin.text = core::String(OpaqueOriginText);
            origin.opaque = &window;
            return origin;
        }
        BlobOrigin origin;
        origin.text =
            window.workerState->origin.IsEmpty() ? core::String(OpaqueOriginText) : window.workerState->origin;
        if (origin.text.View() != OpaqueOriginText)
            return origin;
        // A worker has its owner's opaque origin, but for one of a "data:" script, whose own it is,
        // and a parallel worker's, which this engine knows no owner of.
        const Window* step = &window;
        for (int steps = 0; steps < MaxOwnerSteps; ++steps)
        {
            const WorkerState& state = *step->workerState;
            if (fetchtext::StartsWithIgnoringAsciiCase(state.scriptURL.View(), "data:"_sv) || state.owner == nullptr)
                break;
            step = state.owner;
            if (!step->IsWorker())
            {
                origin.opaque = BlobOriginOf(*step).opaque;
                return origin;
            }
        }
        origin.opaque = step;
        return origin;
    }

    bool ScriptEngine::MayResolveBlobURL(const BlobURLEntry& entry, const BlobOrigin& client) const
    {
        if (!entry.origin.View().Equals(client.text.View()))
            return false;
        if (entry.origin.View() != OpaqueOriginText)
            return true;
        // Two opaque origins are one only when they are the same: the maker's, while it lives.
        const Window* owner = FindWindowById(entry.ownerWindowId);
        if (owner == nullptr || client.opaque == nullptr)
            return false;
        return BlobOriginOf(*owner).opaque == client.opaque;
    }

    void ScriptEngine::RegisterBlobURL(core::StringView url, const javascript::Value& blob, const Window* owner,
                                       const BlobData& parts, core::StringView type)
    {
        BlobURLEntry entry;
        entry.blob = blob;
        entry.ownerWindowId = owner != nullptr ? owner->id : 0;
        entry.origin = owner != nullptr ? BlobOriginOf(*owner).text : core::String(OpaqueOriginText);
        entry.parts = BlobData(parts);
        entry.type = core::String(type);
        m_blobURLs.InsertOrAssign(core::String(WithoutBlobFragment(url)), static_cast<BlobURLEntry&&>(entry));
    }

    bool ScriptEngine::RevokeBlobURL(core::StringView url)
    {
        return m_blobURLs.Remove(core::String(WithoutBlobFragment(url)));
    }

    const ScriptEngine::BlobURLEntry* ScriptEngine::LookUpBlobURL(core::StringView url, const Window* client) const
    {
        if (client == nullptr)
            return nullptr;
        const BlobURLEntry* entry = m_blobURLs.Find(core::String(WithoutBlobFragment(url)));
        return entry != nullptr && MayResolveBlobURL(*entry, BlobOriginOf(*client)) ? entry : nullptr;
    }

    void ScriptEngine::HoldBlobURL(core::StringView url)
    {
        const BlobURLEntry* entry = m_blobURLs.Find(core::String(WithoutBlobFragment(url)));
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
        // Asked for a frame's navigation to the URL, which any origin may start.
        const BlobURLEntry* entry = m_blobURLs.Find(core::String(WithoutBlobFragment(url)));
        Window* owner = entry != nullptr ? FindWindowById(entry->ownerWindowId) : nullptr;
        if (owner == nullptr)
            return {};
        if (owner->IsWorker())
            return owner->workerState->addressSpace;
        if (owner->page != nullptr)
            return owner->page->AddressSpace();
        return {};
    }

    const ScriptEngine::BlobURLEntry* ScriptEngine::FindReadableBlobURL(core::StringView url,
                                                                        const BlobOrigin* reader) const
    {
        const BlobURLEntry* entry = m_blobURLs.Find(core::String(WithoutBlobFragment(url)));
        if (entry == nullptr)
            for (const HeldBlobURL& held : m_heldBlobURLs)
                if (held.url.View() == url)
                {
                    entry = &held.entry;
                    break;
                }
        if (entry == nullptr || (reader != nullptr && !MayResolveBlobURL(*entry, *reader)))
            return nullptr;
        return entry;
    }

    bool ScriptEngine::ReadBlobEntry(const BlobURLEntry* entry, core::Array<uint8_t>& bytes, core::String& type) const
    {
        if (entry == nullptr || !entry->blob.IsObject())
            return false;
        // Copied first: reading a file's bytes may take a while, and the entry is only borrowed.
        const BlobData parts = BlobData(entry->parts);
        type = entry->type;
        return parts.ReadAll(bytes);
    }

    bool ScriptEngine::ReadBlobURLFor(const Window* client, core::StringView url, core::Array<uint8_t>& bytes,
                                      core::String& type)
    {
        if (client == nullptr)
            return false;
        const BlobOrigin reader = BlobOriginOf(*client);
        if (const BlobURLEntry* entry = FindReadableBlobURL(url, &reader))
            return ReadBlobEntry(entry, bytes, type);
        // A worker on a thread of its own was given its blob: script by its owner, who read it
        // for it; the store the URL is in is the owner's. That script answers the worker's own
        // asking for it (its module graph's first module).
        if (client->IsWorker() && client->workerState->link)
        {
            const WorkerLink& link = *client->workerState->link;
            if (link.prefetched && link.url.View() == url && fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv))
            {
                bytes = link.prefetchedResponse.body;
                type = ResponseContentType(link.prefetchedResponse);
                return link.prefetchOk;
            }
        }
        return false;
    }

    bool ScriptEngine::ReadBlobURL(Page* frame, core::StringView url, core::Array<uint8_t>& bytes, core::String& type)
    {
        if (frame == nullptr)
            return ReadBlobEntry(FindReadableBlobURL(url, nullptr), bytes, type);
        const BlobOrigin reader = BlobOriginOfPage(frame);
        return ReadBlobEntry(FindReadableBlobURL(url, &reader), bytes, type);
    }

    bool ScriptEngine::ReadBlobResponse(const Window* client, core::StringView url, ResourceResponse& response)
    {
        core::String type;
        if (!ReadBlobURLFor(client, url, response.body, type))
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
