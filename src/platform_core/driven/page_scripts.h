#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// The scripts the adapter evaluates in a page, in a world of their own (a
// DevTools isolated world, a BiDi sandbox): they share the page's document
// but none of its scripts' objects, so what the page does to prototypes or
// to its elements' properties never reaches what they read. Each runs against one
// document, reached from the page's top document through a path of frame
// indices; a frame of another origin cannot be reached (the browser refuses),
// so it reads as a missing document.
//
// Every script answers [document address, value]. Once a document object has
// seen an address it is bound to it: a script against a document that has
// meanwhile navigated elsewhere fails instead of acting on the new page.

// What the snapshot saw of one element; scripts list the fields in this order.
struct ElementSnapshot {
    std::string typeName;
    std::string name;
    std::string id;
    std::string type;
    std::string action;
    std::string target;  // where a submission would send it (see HtmlElement::FormTarget)
};

std::string DocumentScript(const std::vector<std::size_t>& framePath,
                           const std::optional<std::string>& boundUrl, std::string_view body);

// Bodies; each returns its value.
std::string UrlBody();
std::string ReadyStateBody();
std::string FrameCountBody();
// The address of a child frame's document, or null when it cannot be reached.
std::string FrameUrlBody(std::size_t index);
// Every input and form in document order, each as an array of the
// ElementSnapshot fields.
std::string ElementsBody();

// Bodies acting on the element at `index` of the snapshot, after checking it
// is still the element the snapshot saw.
std::string SetValueBody(std::size_t index, const ElementSnapshot& seen, std::string_view value);
// Sends the form, with the values it holds and to the target the checks
// read, without any event of the page's running first or while it goes.
std::string SubmitBody(std::size_t index, const ElementSnapshot& seen);

}  // namespace fav
