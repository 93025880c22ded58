#include "platform_core/driven/page_scripts.h"

#include <sodium.h>

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

namespace fav {
namespace {

// A JavaScript string literal (JSON strings are valid JavaScript).
std::string Literal(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Helpers every script gets. Reads go through the prototypes: a form's named
// inputs shadow its own properties (an input named "id" or "action" is
// common on login forms), and the raw attributes are what the page wrote.
// A form's target is where the browser would send it: its resolved action,
// or a submit button's own formaction when that leads to another origin.
constexpr const char* kHelpers = R"(
const attr = (e, n) => Element.prototype.getAttribute.call(e, n) ?? '';
const kind = e => Object.prototype.toString.call(e).slice(8, -1);
const all = doc => Document.prototype.querySelectorAll.call(doc, 'input, form');
const getter = (proto, n) => Object.getOwnPropertyDescriptor(proto, n).get;
const originOf = u => { try { return new URL(u).origin; } catch (err) { return ''; } };
const targetOf = f => {
  const own = String(getter(HTMLFormElement.prototype, 'action').call(f));
  for (const b of getter(HTMLFormElement.prototype, 'elements').call(f)) {
    const k = kind(b);
    if (k !== 'HTMLButtonElement' && k !== 'HTMLInputElement') continue;
    if (!Element.prototype.hasAttribute.call(b, 'formaction')) continue;
    const type = String(b.type ?? '');
    if (type !== 'submit' && type !== 'image') continue;
    const other = String(getter(k === 'HTMLButtonElement' ? HTMLButtonElement.prototype
                                                          : HTMLInputElement.prototype,
                                'formAction').call(b));
    if (originOf(other) !== originOf(own)) return other;
  }
  return own;
};
const ownerForm = e => getter(HTMLInputElement.prototype, 'form').call(e);
const describe = e => {
  const k = kind(e);
  if (k === 'HTMLFormElement')
    return [k, attr(e, 'name'), attr(e, 'id'), '', attr(e, 'action'), targetOf(e)];
  const f = k === 'HTMLInputElement' ? ownerForm(e) : null;
  return [k, String(e.name ?? ''), String(e.id ?? ''), String(e.type ?? ''), '',
          f ? targetOf(f) : ''];
};
)";

// Puts values into a script template: each "@NAME@" becomes its text. One
// pass over the template only, so a value (a page's field name, an address)
// that happens to contain "@NAME@" is never substituted in turn.
std::string Substitute(std::string_view script,
                       std::initializer_list<std::pair<std::string_view, std::string>> values) {
    std::string out;
    out.reserve(script.size());
    std::size_t pos = 0;
    while (pos < script.size()) {
        bool replaced = false;
        if (script[pos] == '@') {
            for (const auto& [name, text] : values) {
                if (script.substr(pos).starts_with(name)) {
                    out += text;
                    pos += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.push_back(script[pos++]);
    }
    return out;
}

constexpr const char* kDocumentScript = R"((() => {
@HELPERS@
let d = document;
for (const i of @PATH@) {
  try { d = d.defaultView.frames[i].document; } catch (err) { d = null; }
  if (!d) break;
}
if (!d) throw new Error('the document is gone');
const bound = @BOUND@;
if (bound !== null && d.URL !== bound) throw new Error('the document has changed');
const value = (() => {
@BODY@
})();
return [d.URL, value];
})())";

constexpr const char* kElementBody = R"(const e = all(d)[@INDEX@];
if (!e || JSON.stringify(describe(e)) !== JSON.stringify(@EXPECTED@))
  throw new Error('the element has changed');
@ACTION@
return true;)";

std::string ElementBody(std::size_t index, const ElementSnapshot& seen, std::string_view action) {
    const std::string expected = "[" + Literal(seen.typeName) + "," + Literal(seen.name) + "," +
                                 Literal(seen.id) + "," + Literal(seen.type) + "," +
                                 Literal(seen.action) + "," + Literal(seen.target) + "]";
    return Substitute(kElementBody, {{"@INDEX@", std::to_string(index)},
                                     {"@EXPECTED@", expected},
                                     {"@ACTION@", std::string(action)}});
}

}  // namespace

std::string DocumentScript(const std::vector<std::size_t>& framePath,
                           const std::optional<std::string>& boundUrl, std::string_view body) {
    std::string path = "[";
    for (std::size_t i = 0; i < framePath.size(); ++i)
        path += (i ? "," : "") + std::to_string(framePath[i]);
    path += "]";
    return Substitute(kDocumentScript,
                      {{"@HELPERS@", kHelpers},
                       {"@PATH@", path},
                       {"@BOUND@", boundUrl ? Literal(*boundUrl) : std::string("null")},
                       {"@BODY@", std::string(body)}});
}

std::string UrlBody() {
    return "return d.URL;";
}

std::string ReadyStateBody() {
    return "return d.readyState;";
}

std::string FrameCountBody() {
    return "return d.defaultView ? d.defaultView.length : 0;";
}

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
    // The value is a password as often as not, and the script passes through
    // buffers of the JSON writer and the browser's socket that are freed
    // unwiped: it goes as hex of its UTF-8 bytes masked with a pad drawn for
    // this call alone, and the script in our own world takes the mask off.
    // Neither text left behind holds the password.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string masked;
    std::string pad;
    masked.reserve(value.size() * 2);
    pad.reserve(value.size() * 2);
    for (const char c : value) {
        unsigned char random = 0;
        randombytes_buf(&random, 1);
        const auto byte = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ random);
        masked += kDigits[byte >> 4];
        masked += kDigits[byte & 15];
        pad += kDigits[random >> 4];
        pad += kDigits[random & 15];
    }
    return ElementBody(index, seen,
                       "e.value = ((m, p) => new TextDecoder().decode(Uint8Array.from("
                       "m.match(/../g) || [], (h, i) => parseInt(h, 16) ^ "
                       "parseInt(p.substr(2 * i, 2), 16))))('" +
                           masked + "', '" + pad + "');");
}

std::string SubmitBody(std::size_t index, const ElementSnapshot& seen) {
    // submit() fires no "submit" event, but collecting the values fires
    // "formdata" at the form, and Firefox reads the form's action only
    // after that: a handler of the page's could turn the form elsewhere
    // there. So a copy is sent, made with the values as they stand (a copy
    // takes no listeners along), kept in a closed shadow tree of its own
    // that "formdata" never leaves (it does not cross a shadow root), with
    // the action the checks read. Custom elements are the one way the
    // page's code could run as the copy is made and reach it: a form holding
    // any is not sent.
    return ElementBody(index, seen,
                       R"(for (const p of [e, ...Element.prototype.querySelectorAll.call(e, '*')]) {
  if (getter(Element.prototype, 'localName').call(p).includes('-') ||
      Element.prototype.hasAttribute.call(p, 'is'))
    throw new Error('the form holds elements of the page\'s own making');
}
const copy = Node.prototype.cloneNode.call(e, true);
const host = Document.prototype.createElement.call(d, 'span');
Element.prototype.setAttribute.call(host, 'hidden', '');
const shade = Element.prototype.attachShadow.call(host, { mode: 'closed' });
Node.prototype.appendChild.call(shade, copy);
Element.prototype.setAttribute.call(copy, 'action',
                                    String(getter(HTMLFormElement.prototype, 'action').call(e)));
Node.prototype.appendChild.call(d.body ?? d.documentElement, host);
if (!getter(Node.prototype, 'isConnected').call(copy) || targetOf(copy) !== )" +
                           Literal(seen.target) + R"()
  throw new Error('the form changed as it was to be sent');
HTMLFormElement.prototype.submit.call(copy);)");
}

}  // namespace fav
