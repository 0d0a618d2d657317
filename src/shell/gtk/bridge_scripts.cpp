/*
 * Supplies the two JavaScript texts that link a page to the native side. A call leaves the page
 * script's send() as a "ky-shell:request" event; the bridge script posts it to the native handler
 * and returns the answer as "ky-shell:reply" under the same id. Events from the native side enter
 * through __kyDeliver and go on as "ky-shell:event". The event names, the field names and the line
 * break between head and body are used by both scripts, so a change to one needs the same change
 * in the other.
 */
#include "shell/gtk/bridge_scripts.h"

#include <fmt/format.h>

namespace ky::shell::gtk {

// The two worlds share the document but no script objects, so they talk by DOM
// events on the document that carry JSON text only. A frame of another origin
// (the plugin frames) cannot reach this document at all, and these scripts are
// injected into the top frame of our own scheme only.

const char* bridge_world_script()
{
    // The arguments travel as JSON text inside the request's JSON, so the bridge passes them on
    // without parsing them. A reply is a pair of success flag and value: for id 7, the text
    // [true,"Main"] is sent to the page as "7", a line break and that text. A reply that is not a
    // string and a rejected post both become a [false, message] pair, so the page's promise still
    // settles. A malformed request is dropped without an answer. Without the channel the script
    // stops early and __kyDeliver is never defined.
    return R"JS((function () {
  'use strict';
  if (window.top !== window || location.protocol !== 'ky:') return;
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const channel = messageHandlers && messageHandlers.kyInvoke;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  // The id, a line break, then the reply's own JSON text: a reply of several megabytes
  // is then parsed once on the page's side and never escaped into a second string.
  function answer(id, replyText) {
    dispatch.call(document, new Custom('ky-shell:reply', { detail: String(id) + '\n' + replyText }));
  }
  document.addEventListener('ky-shell:request', function (event) {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let request;
    try { request = parse(text); } catch (error) { return; }
    if (!request || typeof request.id !== 'number' || typeof request.name !== 'string' || typeof request.args !== 'string') return;
    post({ name: request.name, args: request.args }).then(function (reply) {
      answer(request.id, typeof reply === 'string' ? reply : stringify([false, 'The command channel gave no reply']));
    }, function (error) {
      answer(request.id, stringify([false, String(error && error.message ? error.message : error)]));
    });
  });
  // The event's name as JSON text, a line break, then the payload's JSON text as sent.
  globalThis.__kyDeliver = function (name, payload) {
    if (typeof payload !== 'string') return false;
    dispatch.call(document, new Custom('ky-shell:event', { detail: stringify(String(name)) + '\n' + payload }));
    return true;
  };
})();
)JS";
}

// The label is pasted into the script as source text, so it must arrive as a finished JSON string
// with its quotes and escapes; a bare word would be read as a variable name. The script is a
// format template: "{{" and "}}" stand for single braces, and the lone "{}" after LABEL is the
// only placeholder. A single brace added elsewhere would break the formatting.
std::string page_interface_script(const std::string& label_json)
{
    // send() stores its promise under a new id before it dispatches the request, so the reply
    // finds it. The reply "7", line break, [true,"Main"] is cut at index 1, resolves waiter 7 with
    // "Main" and removes it, so a second reply with that id is ignored. Handlers run over a copy
    // of the set, which lets one unlisten while the event is being handed out, and an exception in
    // one does not stop the others. unlisten drops the handler at once and ignores a failed call
    // to the shell.
    return fmt::format(R"JS((function () {{
  'use strict';
  if (window.top !== window || location.protocol !== 'ky:' || window.kyShell) return;
  const LABEL = {};
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  function send(name, args) {{
    return new Promise(function (resolve, reject) {{
      const id = nextId++;
      pending.set(id, {{ resolve: resolve, reject: reject }});
      let argsText;
      try {{ argsText = JSON.stringify(args === undefined ? {{}} : args); }} catch (error) {{ argsText = 'null'; }}
      if (argsText === undefined) argsText = 'null';
      document.dispatchEvent(new CustomEvent('ky-shell:request', {{ detail: JSON.stringify({{ id: id, name: String(name), args: argsText }}) }}));
    }});
  }}
  // A reply is its id, a line break and the reply's JSON text.
  document.addEventListener('ky-shell:reply', function (event) {{
    const text = event.detail;
    if (typeof text !== 'string') return;
    const cut = text.indexOf('\n');
    if (cut < 1) return;
    const id = Number(text.slice(0, cut));
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    let reply;
    try {{ reply = JSON.parse(text.slice(cut + 1)); }} catch (error) {{ reply = [false, 'The reply is not JSON']; }}
    if (Array.isArray(reply) && reply[0] === true) waiter.resolve(reply[1]);
    else waiter.reject(Array.isArray(reply) ? reply[1] : 'The reply is not JSON');
  }});
  // An event is its name as JSON text, a line break and the payload's JSON text.
  document.addEventListener('ky-shell:event', function (event) {{
    const text = event.detail;
    if (typeof text !== 'string') return;
    const cut = text.indexOf('\n');
    if (cut < 0) return;
    let name;
    let payload = null;
    try {{
      name = JSON.parse(text.slice(0, cut));
      payload = JSON.parse(text.slice(cut + 1));
    }} catch (error) {{ return; }}
    const handlers = listeners.get(name);
    if (!handlers) return;
    for (const handler of Array.from(handlers)) {{
      try {{ handler({{ event: name, windowLabel: LABEL, payload: payload }}); }} catch (error) {{ console.error(error); }}
    }}
  }});
  function unlisten(name, handler) {{
    const handlers = listeners.get(name);
    if (handlers) handlers.delete(handler);
    send('plugin:event|unlisten', {{ event: String(name) }}).catch(function () {{ }});
  }}
  // The shell decides whether this window may listen; the handler is kept only
  // once it has said yes.
  function listen(name, handler) {{
    if (typeof handler !== 'function') return Promise.reject('listen needs a function');
    return send('plugin:event|listen', {{ event: String(name) }}).then(function () {{
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return function () {{ unlisten(name, handler); }};
    }});
  }}
  const shell = Object.freeze({{
    invoke: function (name, args) {{ return send(name, args); }},
    listen: listen,
    unlisten: unlisten,
    openUrl: function (url) {{ return send('plugin:opener|open_url', {{ url: String(url) }}); }},
    window: Object.freeze({{
      label: LABEL,
      isVisible: function () {{ return send('plugin:window|is_visible', {{}}); }},
      title: function () {{ return send('plugin:window|title', {{}}); }}
    }})
  }});
  Object.defineProperty(window, 'kyShell', {{ value: shell, writable: false, configurable: false, enumerable: false }});
  // Links meant for a browser (target "_blank", or Ctrl or Shift held) go to the
  // desktop's handler; a page never navigates away from our scheme.
  const EXTERNAL = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', function (event) {{
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {{ url = new URL(link.href, document.baseURI); }} catch (error) {{ return; }}
    if (EXTERNAL.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    send('plugin:opener|open_url', {{ url: url.href }}).catch(function () {{ }});
  }}, true);
}})();
)JS",
        label_json);
}

}
