/*
 * Builds JavaScript source that runs inside a page. DocumentScript wraps a body in a function that
 * walks a frame path down from the top document, checks the reached document's URL against an
 * optional bound one, runs the body with `d` as that document and yields [d.URL, value]. The
 * bodies read the URL, the ready state, frame counts and frame URLs, or list every input and form.
 * The element actions first check that the element at an index still matches the snapshot taken
 * when it was listed, then act. Every text goes in as a JSON literal.
 */
#include "platform/chromium/page_scripts.h"

#include <nlohmann/json.hpp>

namespace fav {
namespace {

// A JavaScript string literal (JSON strings are valid JavaScript).
std::string Literal(std::string_view text) {
    // Bytes that are not UTF-8 become U+FFFD instead of throwing. Other characters are left as
    // they are, so "a'b" becomes "a'b" in double quotes.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Helpers every script gets. Reads go through the prototypes: a form's named
// inputs shadow its own properties (an input named "id" or "action" is
// common on login forms), and the raw attributes are what the page wrote.
constexpr const char* kHelpers = R"(
const attr = (e, n) => Element.prototype.getAttribute.call(e, n) ?? '';
const kind = e => Object.prototype.toString.call(e).slice(8, -1);
const all = doc => Document.prototype.querySelectorAll.call(doc, 'input, form');
const describe = e => {
  const k = kind(e);
  if (k === 'HTMLFormElement') return [k, attr(e, 'name'), attr(e, 'id'), '', attr(e, 'action')];
  return [k, String(e.name ?? ''), String(e.id ?? ''), String(e.type ?? ''), ''];
};
)";

// `index` counts in all(d) order, the same order ElementsBody lists. The whole five-slot
// description is compared, so a changed name, id, type or form action throws before `action` runs.
// `seen` must follow describe's layout: an input {HTMLInputElement, "user", "", "text", ""} is
// expected as ["HTMLInputElement","user","","text",""].
std::string ElementBody(std::size_t index, const ElementSnapshot& seen, std::string_view action) {
    const std::string expected = "[" + Literal(seen.typeName) + "," + Literal(seen.name) + "," +
                                 Literal(seen.id) + "," + Literal(seen.type) + "," +
                                 Literal(seen.action) + "]";
    return "const e = all(d)[" + std::to_string(index) +
           "];\n"
           "if (!e || JSON.stringify(describe(e)) !== JSON.stringify(" +
           expected + ")) throw new Error('the element has changed');\n" + std::string(action) +
           "\nreturn true;";
}

}  // namespace

std::string DocumentScript(const std::vector<std::size_t>& framePath,
                           const std::optional<std::string>& boundUrl, std::string_view body) {
    // A path {1, 0} becomes "[1,0]". An empty path gives "[]", which leaves `d` as the top
    // document.
    std::string path = "[";
    for (std::size_t i = 0; i < framePath.size(); ++i)
        path += (i ? "," : "") + std::to_string(framePath[i]);
    path += "]";
    // A frame whose document cannot be read (a missing index, or another origin) makes `d` null,
    // which ends the walk with 'the document is gone'. A null `bound` skips the URL check. The
    // body runs in its own arrow function, so its `return` gives `value`.
    return std::string("(() => {\n") + kHelpers +
           "let d = document;\n"
           "for (const i of " +
           path +
           ") {\n"
           "  try { d = d.defaultView.frames[i].document; } catch (err) { d = null; }\n"
           "  if (!d) break;\n"
           "}\n"
           "if (!d) throw new Error('the document is gone');\n"
           "const bound = " +
           (boundUrl ? Literal(*boundUrl) : std::string("null")) +
           ";\n"
           "if (bound !== null && d.URL !== bound) throw new Error('the document has changed');\n"
           "const value = (() => {\n" +
           std::string(body) +
           "\n})();\n"
           "return [d.URL, value];\n"
           "})()";
}

std::string UrlBody() {
    return "return d.URL;";
}

std::string ReadyStateBody() {
    return "return d.readyState;";
}

std::string FrameCountBody() {
    // A window's length is its number of child frames; without a window the count is 0.
    return "return d.defaultView ? d.defaultView.length : 0;";
}

// Null when the index is out of range or the frame's document cannot be read.
std::string FrameUrlBody(std::size_t index) {
    return "let f = null;\n"
           "try { f = d.defaultView.frames[" +
           std::to_string(index) +
           "].document; } catch (err) { f = null; }\n"
           "return f ? f.URL : null;";
}

std::string ElementsBody() {
    return "return Array.from(all(d), describe);";
}

std::string SetValueBody(std::size_t index, const ElementSnapshot& seen, std::string_view value) {
    return ElementBody(index, seen, "e.value = " + Literal(value) + ";");
}

std::string FireEventBody(std::size_t index, const ElementSnapshot& seen,
                          std::string_view eventName) {
    // "onsubmit" names the handler; the event itself is "submit". Dispatching
    // it runs the page's handlers but sends nothing.
    std::string_view type = eventName;
    // A name without the prefix, such as "change", is used as it stands.
    if (type.starts_with("on"))
        type.remove_prefix(2);
    return ElementBody(
        index, seen,
        "e.dispatchEvent(new Event(" + Literal(type) + ", { bubbles: true, cancelable: true }));");
}

std::string SubmitBody(std::size_t index, const ElementSnapshot& seen) {
    // The prototype's submit is used because an input named "submit" would shadow the form's own
    // method. submit() sends the form without firing its submit event.
    return ElementBody(index, seen, "HTMLFormElement.prototype.submit.call(e);");
}

}  // namespace fav
