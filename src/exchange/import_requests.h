#pragma once

#include <cstdint>

#include "exchange/import_run.h"
#include "service/service_client.h"

namespace fav {

// The import's two requests bound to `service`, as the program sends them:
// a folder through AddFolderNamed, a site through AddSite with its name and
// address enciphered and the other texts empty. Each request watches its own
// answer, as several may be under way at once: none at all is a lost
// connection; any other answer that is not the success word (the service's
// "ERROR …" among them) refuses that one item, and so does a text the cipher
// refuses. Safe on several threads at once when `service`'s fetch is;
// `service` must outlive the requests.
ImportRequests ServiceImportRequests(const ServiceClient& service, std::int32_t category);

}  // namespace fav
