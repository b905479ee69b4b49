#pragma once

// The two loaders a page fetches through. A top page's BlobResources serves "blob:" URLs from the
// script engine's blob store and hands everything else, after the page's admission checks, to the
// application's loader. A child frame's FrameResources resolves each URL against the frame's own
// base URL and forwards it to the top page's loader; a frame that does not stand exactly where
// the top page stands (origin, address space, grants, "file:" or not) is checked as itself first
// and only full fetches go through. Each serves "blob:" URLs to its own page's document, which
// reads only those its origin made.
//
// Failures are results: false, or a callback called with false and an empty response of status
// 0. Nothing throws except core::OutOfMemory. Neither loader keeps state beyond its page; both
// run on the page's thread and forward synchronously.

#include "browser/Page.h"
#include "browser/net/ResourceLoader.h"

namespace browser
{
    // The last "Content-Type" header's value (names compared ASCII case-insensitively), untrimmed;
    // empty without one.
    core::String ResponseContentType(const ResourceResponse& response);

    class Page::BlobResources final : public ResourceLoader
    {
    public:
        explicit BlobResources(Page& page) noexcept : m_page(page) {}

        bool LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes) override;
        bool LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        bool FetchResource(const ResourceRequest& request, ResourceResponse* response) override;
        void Prefetch(core::StringView url) override;
        bool TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        void Preload(core::StringView url, core::Function<void(bool)> done) override;
        void StartFetch(const ResourceRequest& request,
                        core::Function<void(bool ok, ResourceResponse* response)> done) override;
        bool IsReady() override;
        bool CanDeferFetch(core::StringView url) override;
        bool Pump() override;
        bool HasPendingWork() override;

    private:
        Page& m_page;
    };

    class Page::FrameResources final : public ResourceLoader
    {
    public:
        explicit FrameResources(Page& page) noexcept : m_page(page) {}

        bool LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes) override;
        bool LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        bool FetchResource(const ResourceRequest& request, ResourceResponse* response) override;
        void Prefetch(core::StringView url) override;
        bool TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        void Preload(core::StringView url, core::Function<void(bool)> done) override;
        void StartFetch(const ResourceRequest& request,
                        core::Function<void(bool ok, ResourceResponse* response)> done) override;
        bool IsReady() override;
        bool CanDeferFetch(core::StringView url) override;
        bool Pump() override;
        bool HasPendingWork() override;

        // The frame's origin, policy record and "file:" test equal the top page's.
        bool MatchesTopPage();
        // A checked GET through the top loader; a status of 400 or more fails.
        bool LoadThroughFetch(ResourceLoader& top, core::StringView url, core::Array<uint8_t>* bytes,
                              core::String* type);

    private:
        ResourceLoader* TopLoader() noexcept;
        core::String Resolve(core::StringView url);

        Page& m_page;
    };
}
