/*
 * Tests fill a table of entries, and the loader's overrides answer from that table without any
 * real I/O. FetchResource is the central path: it resolves the address, records the request, then
 * looks up the entry, and StartFetch goes through it, so both kinds of fetch share the same
 * counters. Prefetch, Preload and TakePreload keep separate records and leave the fetch counts
 * alone. The state is public, so a test can set the switches before loading starts and read the
 * records afterwards.
 */
#pragma once

// An in-memory loader for the page tests: serves fixed bodies by exact URL (404 for any other),
// answers asynchronous fetches at once, and records what it was asked for.

#include "browser/net/ResourceLoader.h"
#include "browser/net/URLResolution.h"

#include "core/HashMap.h"

namespace browser::tests
{
    // A 4 x 3 opaque red PNG (RGB, 8 bits).
    inline constexpr uint8_t kRedPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x3b, 0x96, 0x39, 0x91, 0x00, 0x00, 0x00,
        0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x47, 0x0c, 0x38, 0x39, 0x00, 0xf5,
        0x31, 0x0b, 0xf5, 0xdd, 0x7a, 0x54, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
        0x82};

    // Serves fixed bodies by exact URL and counts the requests for each.
    class SheetServer : public browser::ResourceLoader
    {
    public:
        struct Entry
        {
            uint32_t status = 200;
            core::String type;
            core::String body;
            // Served instead of body when not empty (pictures, fonts).
            core::Array<uint8_t> bytes;
        };

        // The URL must match the address as looked up, which for fetches is the resolved one once
        // documentAddress is set.
        void Serve(const char* url, const char* body, const char* type = "text/css", uint32_t status = 200)
        {
            entries.Insert(core::String(url), Entry{status, core::String(type), core::String(body), {}});
        }

        void ServeBytes(const char* url, const core::Array<uint8_t>& bytes, const char* type, uint32_t status = 200)
        {
            // The text body stays empty here; FetchResource picks the bytes because they are not
            // empty. An empty array therefore gives an empty response body with the chosen status.
            entries.Insert(core::String(url), Entry{status, core::String(type), core::String(), bytes});
        }

        void ServeBytes(const char* url, const uint8_t* data, uint64_t count, const char* type, uint32_t status = 200)
        {
            core::Array<uint8_t> bytes;
            for (uint64_t i = 0; i < count; ++i)
                bytes.PushBack(data[i]);
            ServeBytes(url, bytes, type, status);
        }

        // Gives 0 for a URL that was never fetched. Preloads and prefetches do not count, while
        // fetches that ended in 404 do.
        uint32_t RequestsFor(const char* url) const
        {
            const uint32_t* count = requests.Find(core::StringView(url));
            return count != nullptr ? *count : 0;
        }

        // Local loads are refused and only counted; the output array is left untouched.
        bool LoadLocalFile(core::StringView, core::Array<uint8_t>*) override
        {
            ++localCalls;
            return false;
        }
        bool LoadLocalFileTyped(core::StringView, core::Array<uint8_t>*, core::String*) override
        {
            ++localCalls;
            return false;
        }
        void Prefetch(core::StringView url) override
        {
            prefetched.PushBack(core::String(url));
            if (prefetchesFinish)
                finishedPrefetches.PushBack(core::String(url));
        }
        // A finished prefetch of a served URL hands its body over once.
        bool TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override
        {
            // Counted before the lookup, so attempts that find nothing are included.
            ++takeCalls;
            const Entry* entry = entries.Find(url);
            for (uint64_t i = 0; i < finishedPrefetches.Count(); ++i)
                if (entry != nullptr && finishedPrefetches[i].View().Equals(url))
                {
                    // Only one record is removed, so a URL prefetched twice can be taken twice.
                    // The return below ends the loop, so the shifted indexes are never used.
                    finishedPrefetches.RemoveAt(i);
                    bytes->Clear();
                    for (char c : entry->body.View())
                        bytes->PushBack(static_cast<uint8_t>(c));
                    *type = entry->type;
                    return true;
                }
            return false;
        }
        // Without holdPreloads, done runs before this returns and reports whether an entry exists,
        // whatever its status: an entry served with 500 still gives true. When held, done waits
        // until the test calls it.
        void Preload(core::StringView url, core::Function<void(bool)> done) override
        {
            preloaded.PushBack(core::String(url));
            if (holdPreloads)
                heldPreloads.PushBack(static_cast<core::Function<void(bool)>&&>(done));
            else
                done(entries.Find(url) != nullptr);
        }
        bool FetchResource(const browser::ResourceRequest& asked, browser::ResourceResponse* response) override
        {
            ++total;
            // Relative texts resolve against the document, as the application's loader does.
            browser::ResourceRequest request = asked;
            if (!documentAddress.IsEmpty())
                request.url = browser::ResolveURL(documentAddress.View(), asked.url.View());
            lastRequest = request;
            // Keyed by the resolved address and counted before the entry lookup, so a relative and
            // an absolute text for the same resource share one count.
            if (uint32_t* count = requests.Find(request.url.View()))
                ++*count;
            else
                requests.Insert(request.url, 1u);
            const Entry* entry = entries.Find(request.url.View());
            if (entry == nullptr)
            {
                // A missing entry is still a completed fetch: the result is true and the failure
                // shows only in the status.
                response->status = 404;
                return true;
            }
            response->url = request.url;
            response->status = entry->status;
            if (!entry->type.View().IsEmpty())
                response->headers.PushBack(core::StringPair{core::String("Content-Type"), entry->type});
            if (!entry->bytes.IsEmpty())
            {
                response->body = entry->bytes;
                return true;
            }
            const core::StringView text = entry->body.View();
            for (char c : text)
                response->body.PushBack(static_cast<uint8_t>(c));
            return true;
        }
        void StartFetch(const browser::ResourceRequest& request,
                        core::Function<void(bool ok, browser::ResourceResponse* response)> done) override
        {
            // The response lives on this stack frame, so done may use the pointer only during the
            // call. Callers must also cope with done running before StartFetch returns.
            browser::ResourceResponse response;
            const bool ok = FetchResource(request, &response);
            done(ok, &response);
        }
        // Fetches complete inside the call that starts them, so there is nothing to pump.
        // Completions waiting in heldPreloads are not reported as pending.
        bool IsReady() override { return true; }
        bool Pump() override { return false; }
        bool HasPendingWork() override { return false; }

        // Set: request texts are resolved against it.
        core::String documentAddress;
        core::HashMap<core::String, Entry> entries;
        core::HashMap<core::String, uint32_t> requests;
        core::Array<core::String> prefetched;
        // Set: every prefetch finishes at once and waits in finishedPrefetches for TakePreload.
        bool prefetchesFinish = false;
        core::Array<core::String> finishedPrefetches;
        uint32_t takeCalls = 0;
        // Preloads asked for; with holdPreloads their completions wait in heldPreloads.
        core::Array<core::String> preloaded;
        bool holdPreloads = false;
        core::Array<core::Function<void(bool)>> heldPreloads;
        // Two fetches of one URL and one of another make this 3, while requests holds 2 and 1.
        uint32_t total = 0;
        uint32_t localCalls = 0;
        // The last request fetched, resolved.
        browser::ResourceRequest lastRequest;
    };

}
