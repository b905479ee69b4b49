/*
 * Supplies the behaviour a loader has when it implements only the pure virtual operations. A
 * preload becomes a blocking load, a streamed fetch is built on StartFetch, and the other optional
 * operations do nothing or answer that they have nothing to offer. These defaults keep no state in
 * the loader, so a loader that overrides StartStreamedFetch or OpenSocket to return real ids also
 * has to override the calls that take those ids.
 */
#include "browser/net/ResourceLoader.h"

#include "core/Pointer.h"

namespace browser
{
    void ResourceLoader::Prefetch(core::StringView)
    {
    }

    bool ResourceLoader::TakePreload(core::StringView, core::Array<uint8_t>*, core::String*)
    {
        return false;
    }

    void ResourceLoader::Preload(core::StringView url, core::Function<void(bool)> done)
    {
        // Both are dropped on return: done learns only whether the load succeeded.
        core::Array<uint8_t> bytes;
        core::String type;
        const bool ok = LoadLocalFileTyped(url, &bytes, &type);
        done(ok);
    }

    namespace
    {
        // The handlers of an adapted streamed fetch, shared by the copies of its callback.
        struct AdaptedStreamHandlers : core::detail::CountedRecord
        {
            FetchStreamHandlers handlers;
        };
    }

    uint64_t ResourceLoader::StartStreamedFetch(const ResourceRequest& request, FetchStreamHandlers handlers)
    {
        // StartFetch may call back after this function has returned, so the handlers live in a
        // counted record that the callback keeps alive.
        core::RCPtr<AdaptedStreamHandlers> box(new AdaptedStreamHandlers());
        box->handlers = static_cast<FetchStreamHandlers&&>(handlers);
        StartFetch(request, [box](bool ok, ResourceResponse* response) {
            // The head the headers handler sees carries no body.
            core::Array<uint8_t> body = static_cast<core::Array<uint8_t>&&>(response->body);
            response->body = core::Array<uint8_t>();
            box->handlers.headers(ok, response);
            if (!ok)
                return;
            // An empty body skips the body handler: five bytes give headers, body, end; none give
            // headers, end.
            if (!body.IsEmpty())
                box->handlers.body(static_cast<core::Array<uint8_t>&&>(body));
            box->handlers.end(true);
        });
        return 0;
    }

    void ResourceLoader::CancelFetch(uint64_t)
    {
    }

    void ResourceLoader::PauseFetch(uint64_t)
    {
    }

    void ResourceLoader::ResumeFetch(uint64_t)
    {
    }

    void ResourceLoader::AcknowledgeFetch(uint64_t, uint64_t)
    {
    }

    uint64_t ResourceLoader::OpenSocket(core::StringView, uint16_t, bool, const LocalNetworkAccessPolicy&,
                                        SocketHandlers)
    {
        return 0;
    }

    void ResourceLoader::SocketSend(uint64_t, core::Array<uint8_t>)
    {
    }

    void ResourceLoader::SocketClose(uint64_t)
    {
    }

    bool ResourceLoader::HasFlowingStream()
    {
        return false;
    }

    bool ResourceLoader::WaitForStreams(uint64_t)
    {
        return false;
    }

    bool ResourceLoader::CanDeferFetch(core::StringView)
    {
        return false;
    }
}
