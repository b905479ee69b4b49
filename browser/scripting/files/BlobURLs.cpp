// The engine's blob URLs, kept in the store of its agent cluster and resolved only for the origin
// that made them, the URLs script elements hold while their loads run, reading a blob URL for the
// page's loader, and which windows may read local files.

#include "browser/Page.h"
#include "browser/net/FetchText.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/files/BlobURLStore.h"
#include "browser/scripting/files/FileBindings.h"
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
            copy.elsewhere = entry.elsewhere;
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
        if (entry.elsewhere)
            return false;
        // Two opaque origins are one only when they are the same: the maker's, while it lives.
        const Window* owner = FindWindowById(entry.ownerWindowId);
        if (owner == nullptr || client.opaque == nullptr)
            return false;
        return BlobOriginOf(*owner).opaque == client.opaque;
    }

    void ScriptEngine::RegisterBlobURL(core::StringView url, const javascript::Value& blob, const Window* owner,
                                       const BlobData& parts, core::StringView type)
    {
        const core::String key(WithoutBlobFragment(url));
        BlobURLEntry entry;
        entry.blob = blob;
        entry.ownerWindowId = owner != nullptr ? owner->id : 0;
        entry.origin = owner != nullptr ? BlobOriginOf(*owner).text : core::String(OpaqueOriginText);
        entry.parts = BlobData(parts);
        entry.type = core::String(type);
        const core::RCPtr<BlobURLRecord> record(new BlobURLRecord());
        record->maker = m_blobMaker;
        record->makerWindow = entry.ownerWindowId;
        record->origin = entry.origin;
        record->crossesEngines = IsBlobValue(blob) && entry.origin.View() != OpaqueOriginText;
        record->parts = BlobData(parts);
        record->type = entry.type;
        if (owner != nullptr && owner->IsWorker())
            record->creatorSpace = owner->workerState->addressSpace;
        else if (owner != nullptr && owner->page != nullptr)
            record->creatorSpace = owner->page->AddressSpace();
        record->makerLink = m_agentLink;
        m_blobURLs.InsertOrAssign(key, static_cast<BlobURLEntry&&>(entry));
        // A worker already terminated makes a URL that names nothing.
        if (!m_blobStore->Add(key.View(), record, m_hostedLink.Get()))
            m_blobURLs.Remove(key.View());
    }

    bool ScriptEngine::RevokeBlobURL(core::StringView url)
    {
        const core::String key(WithoutBlobFragment(url));
        const core::RCPtr<BlobURLRecord> record = m_blobStore->Take(key.View());
        const bool own = m_blobURLs.Remove(key.View());
        // Gone for every engine at once; the maker lets go of its object when it next turns.
        if (record && record->maker != m_blobMaker && record->makerLink)
        {
            const core::RCPtr<AgentLink> maker = record->makerLink;
            maker->Post([maker, key]() {
                if (ScriptEngine* engine = maker->Engine())
                    engine->DropRevokedBlobURL(key.View());
            });
        }
        return own || record;
    }

    void ScriptEngine::DropRevokedBlobURL(core::StringView key)
    {
        if (!m_blobStore->Find(key))
            m_blobURLs.Remove(key);
    }

    core::Optional<ScriptEngine::BlobURLEntry> ScriptEngine::LookUpBlobURL(core::StringView url,
                                                                         const Window* client) const
    {
        if (client == nullptr)
            return {};
        const BlobOrigin reader = BlobOriginOf(*client);
        return FindBlobURL(url, &reader, false);
    }

    void ScriptEngine::HoldBlobURL(core::StringView url)
    {
        core::Optional<BlobURLEntry> entry = FindBlobURL(url, nullptr, false);
        if (!entry)
            return;
        HeldBlobURL held;
        held.url = core::String(url);
        held.entry = static_cast<BlobURLEntry&&>(*entry);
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
        const core::RCPtr<BlobURLRecord> record = m_blobStore->Find(WithoutBlobFragment(url));
        if (!record || (record->maker != m_blobMaker && !record->crossesEngines))
            return {};
        return record->creatorSpace;
    }

    core::Optional<ScriptEngine::BlobURLEntry> ScriptEngine::FindBlobURL(core::StringView url, const BlobOrigin* reader,
                                                                       bool orHeld) const
    {
        const core::StringView key = WithoutBlobFragment(url);
        core::Optional<BlobURLEntry> found;
        // The cluster's store says whether the URL names something now, for every engine; the
        // maker's own engine has the object.
        if (const core::RCPtr<BlobURLRecord> record = m_blobStore->Find(key))
        {
            if (record->maker == m_blobMaker)
            {
                if (const BlobURLEntry* own = m_blobURLs.Find(key))
                    found = CopyOf(*own);
            }
            else if (record->crossesEngines)
            {
                BlobURLEntry elsewhere;
                elsewhere.origin = record->origin;
                elsewhere.parts = BlobData(record->parts);
                elsewhere.type = record->type;
                elsewhere.elsewhere = true;
                found = static_cast<BlobURLEntry&&>(elsewhere);
            }
        }
        if (!found && orHeld)
            for (const HeldBlobURL& held : m_heldBlobURLs)
                if (held.url.View() == url)
                {
                    found = CopyOf(held.entry);
                    break;
                }
        if (!found || (reader != nullptr && !MayResolveBlobURL(*found, *reader)))
            return {};
        return found;
    }

    bool ScriptEngine::ReadBlobEntry(const core::Optional<BlobURLEntry>& entry, core::Array<uint8_t>& bytes,
                                     core::String& type) const
    {
        if (!entry || !(entry->blob.IsObject() || entry->elsewhere))
            return false;
        // Read from the copy: a file's bytes may take a while, and the store is not held meanwhile.
        type = entry->type;
        return entry->parts.ReadAll(bytes);
    }

    bool ScriptEngine::FindBlobPartsFor(const Window* client, core::StringView url, BlobData& parts,
                                        core::String& type)
    {
        if (client == nullptr)
            return false;
        const BlobOrigin reader = BlobOriginOf(*client);
        const core::Optional<BlobURLEntry> entry = FindBlobURL(url, &reader, true);
        if (!entry || !(entry->blob.IsObject() || entry->elsewhere))
            return false;
        parts = BlobData(entry->parts);
        type = entry->type;
        return true;
    }

    bool ScriptEngine::ReadBlobURLFor(const Window* client, core::StringView url, core::Array<uint8_t>& bytes,
                                      core::String& type)
    {
        if (client == nullptr)
            return false;
        const BlobOrigin reader = BlobOriginOf(*client);
        if (const core::Optional<BlobURLEntry> entry = FindBlobURL(url, &reader, true))
            return ReadBlobEntry(entry, bytes, type);
        // A worker on a thread of its own was given its blob: script's Blob by its owner, who
        // resolved it for it: that Blob answers the worker's own asking for its script (its module
        // graph's first module) even once the URL was revoked.
        if (client->IsWorker() && client->workerState->link)
        {
            const WorkerLink& link = *client->workerState->link;
            if (link.prefetched && link.url.View() == url && fetchtext::StartsWithIgnoringAsciiCase(url, "blob:"_sv))
            {
                if (!link.prefetchOk)
                    return false;
                type = link.prefetchedBlobType;
                return link.prefetchedBlob.ReadAll(bytes);
            }
        }
        return false;
    }

    bool ScriptEngine::ReadBlobURL(Page* frame, core::StringView url, core::Array<uint8_t>& bytes, core::String& type)
    {
        if (frame == nullptr)
            return ReadBlobEntry(FindBlobURL(url, nullptr, true), bytes, type);
        const BlobOrigin reader = BlobOriginOfPage(frame);
        return ReadBlobEntry(FindBlobURL(url, &reader, true), bytes, type);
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
        m_blobStore->RemoveMadeBy(m_blobMaker, windowId);
        for (auto it = m_blobURLs.begin(); it != m_blobURLs.end();)
            if (it->value.ownerWindowId == windowId)
                it = m_blobURLs.RemoveAt(it);
            else
                ++it;
    }
}
