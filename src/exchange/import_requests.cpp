#include "exchange/import_requests.h"

#include <exception>
#include <string>

#include "service/cipher.h"
#include "service/request_wrappers.h"

namespace fav {
namespace {

// Sends one item through `add`, watching only its own requests' answers.
template <typename Add>
ImportAnswer Send(const ServiceClient& service, Add add) {
    bool noAnswer = false;
    const ServiceClient watched = service.WithFetch([&](const std::string& url) {
        std::string answer = service.Get(url);
        noAnswer = answer.empty();
        return answer;
    });
    const std::int32_t index = add(watched);
    return ImportAnswer{index, index < 1 && noAnswer};
}

}  // namespace

ImportRequests ServiceImportRequests(const ServiceClient& service, std::int32_t category) {
    return ImportRequests{[&service, category](std::int32_t parent, std::string& name) {
                              return Send(service, [&](const ServiceClient& watched) {
                                  return AddFolderNamed(watched, category, parent, name);
                              });
                          },
                          [&service, category](std::int32_t parent, const ImportStep& site) {
                              return Send(service, [&](const ServiceClient& watched) {
                                  SiteCipherTexts texts;
                                  try {
                                      texts = SiteCipherTexts{EncryptText(site.name),
                                                              EncryptText(site.url), "", "", ""};
                                  } catch (const std::exception&) {
                                      return 0;  // nothing sent: this site fails alone
                                  }
                                  return AddSite(watched, category, parent, texts);
                              });
                          }};
}

}  // namespace fav
