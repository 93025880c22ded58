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
    // there. So another form is sent, made here from nothing: the address
    // the checks read, the method, and each value the page's form would
    // send, as plain fields. Nothing of the page's goes along (a copy of its
    // form would take inline "on…" handlers with it, page code that runs in
    // the page's world). It is kept in a closed shadow tree of its own that
    // "formdata" never leaves (it does not cross a shadow root). Custom
    // elements are the one way the page's code could run as the values are
    // read: a form holding any is not sent.
    return ElementBody(index, seen,
                       R"(const fields = getter(HTMLFormElement.prototype, 'elements').call(e);
for (const p of [e, ...Element.prototype.querySelectorAll.call(e, '*'), ...fields]) {
  if (getter(Element.prototype, 'localName').call(p).includes('-') ||
      Element.prototype.hasAttribute.call(p, 'is'))
    throw new Error('the form holds elements of the page\'s own making');
}
const target = )" + Literal(seen.target) +
                           R"(;
if (targetOf(e) !== target) throw new Error('the form changed as it was to be sent');
const setter = (proto, n) => Object.getOwnPropertyDescriptor(proto, n).set;
const make = tag => Document.prototype.createElement.call(d, tag);
const set = (el, n, v) => Element.prototype.setAttribute.call(el, n, v);
const has = (el, n) => Element.prototype.hasAttribute.call(el, n);
const matches = (el, selector) => Element.prototype.matches.call(el, selector);
const append = (parent, child) => Node.prototype.appendChild.call(parent, child);
// The method and encoding of the button whose address the checks read, when
// it was a button's; else the form's own.
let method = String(getter(HTMLFormElement.prototype, 'method').call(e));
let enctype = String(getter(HTMLFormElement.prototype, 'enctype').call(e));
if (String(getter(HTMLFormElement.prototype, 'action').call(e)) !== target) {
  for (const b of fields) {
    const k = kind(b);
    if ((k !== 'HTMLButtonElement' && k !== 'HTMLInputElement') || !has(b, 'formaction')) continue;
    const proto = k === 'HTMLButtonElement' ? HTMLButtonElement.prototype : HTMLInputElement.prototype;
    if (String(getter(proto, 'formAction').call(b)) !== target) continue;
    if (has(b, 'formmethod')) method = String(getter(proto, 'formMethod').call(b));
    if (has(b, 'formenctype')) enctype = String(getter(proto, 'formEnctype').call(b));
    break;
  }
}
const sent = make('form');
set(sent, 'action', target);
set(sent, 'method', method);
set(sent, 'enctype', enctype);
set(sent, 'target', '_self');
if (has(e, 'accept-charset')) set(sent, 'accept-charset', attr(e, 'accept-charset'));
const add = (name, value) => {
  const field = make('textarea');
  set(field, 'name', name);
  setter(HTMLTextAreaElement.prototype, 'value').call(field, value);
  append(sent, field);
};
const direction = f => {
  const name = attr(f, 'dirname');
  if (!name) return;
  let rtl = false;
  try { rtl = matches(f, ':dir(rtl)'); } catch (err) { rtl = false; }
  add(name, rtl ? 'rtl' : 'ltr');
};
const input = HTMLInputElement.prototype;
for (const f of fields) {
  if (Element.prototype.closest.call(f, 'datalist') || matches(f, ':disabled')) continue;
  const k = kind(f);
  const name = attr(f, 'name');
  if (!name) continue;
  if (k === 'HTMLInputElement') {
    const type = String(getter(input, 'type').call(f));
    if (['submit', 'reset', 'button', 'image'].includes(type)) continue;
    if ((type === 'checkbox' || type === 'radio') && !getter(input, 'checked').call(f)) continue;
    if (type === 'file' || (type === 'hidden' && name.toLowerCase() === '_charset_')) {
      // The browser fills these in as it sends: the chosen files, the charset.
      const own = make('input');
      set(own, 'type', type);
      set(own, 'name', name);
      if (type === 'file') setter(input, 'files').call(own, getter(input, 'files').call(f));
      append(sent, own);
      continue;
    }
    add(name, String(getter(input, 'value').call(f)));
    direction(f);
  } else if (k === 'HTMLSelectElement') {
    for (const o of getter(HTMLSelectElement.prototype, 'options').call(f)) {
      if (getter(HTMLOptionElement.prototype, 'selected').call(o) && !matches(o, ':disabled'))
        add(name, String(getter(HTMLOptionElement.prototype, 'value').call(o)));
    }
  } else if (k === 'HTMLTextAreaElement') {
    add(name, String(getter(HTMLTextAreaElement.prototype, 'value').call(f)));
    direction(f);
  }
  // Buttons (submit() has no submitter), fieldsets, outputs and objects
  // send nothing.
}
const host = make('span');
set(host, 'hidden', '');
const shade = Element.prototype.attachShadow.call(host, { mode: 'closed' });
append(shade, sent);
append(d.body ?? d.documentElement, host);
if (!getter(Node.prototype, 'isConnected').call(sent) || targetOf(sent) !== target)
  throw new Error('the form changed as it was to be sent');
HTMLFormElement.prototype.submit.call(sent);)");
}

}  // namespace fav
