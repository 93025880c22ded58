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

// The import's bulk requests bound to `service`: names and addresses
// enciphered as the single adds send them, the stored folders' names read
// once from the category's folder list (asked one by one should that read
// fail), and each bulk posted with favorite_bulk_add, whose answer must name
// every entry's index. Call them from one thread; `service` must outlive
// them.
ImportBulkRequests ServiceImportBulkRequests(const ServiceClient& service, std::int32_t category);

}  // namespace fav
