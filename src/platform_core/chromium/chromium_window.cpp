/*
 * Wraps one page target of a shared ChromiumConnection as a browser window. The address and title
 * are fixed when the window is built, while documents, activation and scripts reach the page
 * through the connection by target id.
 */
#include "platform_core/chromium/chromium_window.h"

#include <utility>

#include "platform_core/driven/page_document.h"

namespace fav {

ChromiumWindow::ChromiumWindow(std::shared_ptr<ChromiumConnection> connection, std::string targetId,
                               std::string url, std::string title)
    : connection_(std::move(connection)),
      targetId_(std::move(targetId)),
      url_(std::move(url)),
      title_(std::move(title)) {}

std::shared_ptr<HtmlDocument> ChromiumWindow::Document() {
    // Builds a new document object on every call, with an empty frame path and no bound address.
    return std::make_shared<PageDocument>(connection_, targetId_, std::vector<std::size_t>{},
                                          std::nullopt);
}

void ChromiumWindow::BringToFront() {
    connection_->Call("Target.activateTarget", {{"targetId", targetId_}});
}

nlohmann::json ChromiumWindow::Evaluate(const std::string& expression) {
    return connection_->Evaluate(targetId_, expression);
}

}  // namespace fav
