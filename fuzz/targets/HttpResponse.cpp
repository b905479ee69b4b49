// HTTP/1.1 responses as the client reads them off a connection: FeedRun over the received bytes as
// Client::Process calls it, the next response on the same connection after a complete one, and
// the close at the end. The first byte says whether the request was HEAD and whether the body
// goes to a sink (as for streamed fetches) or into the response.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "vyr/net/http/Message.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool head = (data[0] & 1) != 0;
    const bool streamed = (data[0] & 2) != 0;
    const uint8_t* bytes = data + 1;
    const uint64_t count = size - 1;
    uint64_t sunk = 0;
    vyr::net::http::BodySink sink = [&sunk](const vyr::net::http::Response*, const unsigned char*, uint64_t length) {
        sunk += length;
        return true;
    };
    vyr::net::http::ResponseParser parser;
    // The client's limits.
    parser.maximumHeadSize = 32768;
    parser.maximumReasonLength = 1024;
    parser.maximumHeaderNameLength = 256;
    parser.maximumHeaderValueLength = 8192;
    try
    {
        uint64_t used = 0;
        parser.SetHeadRequest(head);
        parser.SetBodySink(streamed ? &sink : nullptr);
        while (used < count)
        {
            used += parser.FeedRun(bytes + used, count - used);
            const vyr::net::http::ParserState state = parser.State();
            if (state == vyr::net::http::ParserState::Failed || state == vyr::net::http::ParserState::Aborted)
                return 0;
            if (parser.HeadersComplete())
            {
                const vyr::net::http::Response& response = parser.GetResponse();
                (void)response.GetHeader("Content-Type");
            }
            if (state == vyr::net::http::ParserState::Complete)
            {
                parser.Reset();
                parser.SetHeadRequest(head);
                parser.SetBodySink(streamed ? &sink : nullptr);
            }
        }
        parser.FinishAtClose();
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
