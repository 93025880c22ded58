/*
 * Builds a ServiceClient whose plain, streamed, header-reading and posting fetches and HTTP/2
 * query all call the transport with the same options, so each request runs on the caller's thread.
 */
#include "service/transport_client.h"

#include <memory>
#include <utility>

namespace fav {

ServiceClient TransportServiceClient(std::string baseUrl, HttpOptions options) {
    auto note = std::make_shared<TransportFailureNote>();
    // Each failure's kind goes into the client's shared note first, then to the caller's own
    // callback, moved in here, when one was given.
    options.onFailure = [note,
                         tell = std::move(options.onFailure)](const TransportFailure& failure) {
        note->Record(failure.kind);
        if (tell)
            tell(failure);
    };
    ServiceClient client(
        std::move(baseUrl), [options](const std::string& url) { return HttpGetWith(options, url); },
        [options](const std::string& url, const AnswerSink& sink) {
            return HttpGetStreamed(options, url, sink);
        });
    client.SetHeadersFetch([options](const std::string& url, AnswerHeaders& headers) {
        return HttpGetWithHeaders(options, url, headers);
    });
    client.SetPostFetch(
        [options](const std::string& url, std::string_view body, AnswerHeaders& headers) {
            return HttpPostWithHeaders(options, url, body, headers);
        });
    client.SetOneConnectionQuery(
        [options, base = client.BaseUrl()] { return SpeaksHttp2(options, base); });
    client.SetFailureNote(std::move(note));
    return client;
}

}  // namespace fav
