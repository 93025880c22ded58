#pragma once

#include <string>

#include "service/http_get.h"
#include "service/service_client.h"

namespace fav {

// A client whose requests go straight through the transport on the calling
// thread: for work run on a worker thread (a bulk paste or import), where
// any number of requests may be under way at once. `options.onFailure` is
// called on the requesting thread; the client's failure note records the
// kind as well.
ServiceClient TransportServiceClient(std::string baseUrl, HttpOptions options = {});

}  // namespace fav
