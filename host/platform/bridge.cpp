// The bridge: the calls the page posts to the local scheme. Each body is read
// as it arrives, the calls are dispatched in their order of arrival (to a test
// seam, a service or the host's command handler), and answered.
//
// A call is one request, or, when the binding carries a long string argument
// beside the arguments object, a head (the command and the other arguments,
// answered with the outcome) followed by the string's parts, each a request
// of its own under the call's id: the engine carries one large body much
// slower than the same bytes as several bodies at once. The call takes its
// place in the order when its head arrives, and is dispatched, as one call,
// once every part is read; a part missing, cut or unreadable fails the call
// and nothing runs. A long answer goes back to the page as the argument of a
// call of the binding's receiver (much quicker than a response body of that
// size), then the head's response says where it went.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bridge_text.h"
#include "json_check.h"
#include "platform_internal.h"
#include "test_seams.h"

namespace kestrune {

// One bridge call while its bodies are read.
struct BridgeCall {
  Platform* platform = nullptr;
  WebKitURISchemeRequest* request = nullptr;  // the head's, answered with the outcome
  WebKitWebView* view = nullptr;              // of the page that posted it; compared only
  std::string name;
  std::string id;  // the binding's id of the call, or ""
  CallOrigin origin;
  bool is_bytes = false;
  // The head's body as read so far: its first `size` bytes. It grows with
  // what has arrived, up to the length the binding announces (and its
  // padding) when that is in sight, so that a body of that length is read in
  // place and handed on without a copy.
  std::string text;
  size_t size = 0;
  size_t announced = 0;
  // The string argument carried in parts: its key, the parts, those still
  // to come, and those that have arrived and wait for their turn to be read.
  std::string text_key;
  TextParts parts;
  size_t parts_to_come = 0;
  std::vector<WebKitURISchemeRequest*> parts_waiting;
  bool reading_part = false;
  int bodies_reading = 0;
  std::string failure;  // why the call cannot run, once known

  bool ready() const {
    return bodies_reading == 0 && parts_to_come == 0 &&
           (!failure.empty() || text_key.empty() || parts.current() == parts.parts());
  }
};

namespace {

// One request's body while it is read: the head's, or a part of the text.
struct BridgeBody {
  BridgeCall* call;
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  bool part;
};

// Room behind the arguments for the JSON reader's padding.
constexpr size_t args_padding = 64;
// Largest announced length that is taken into account.
constexpr size_t most_announced = size_t{1} << 30;
// Answers from this length on go to the page's receiver.
constexpr size_t script_answer_min = 1 << 20;
constexpr const char* read_failure = "failed to read the call: ";

const char* header(SoupMessageHeaders* headers, const char* name) {
  return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

// A count in a header, or nothing when there is none.
std::optional<size_t> header_count(SoupMessageHeaders* headers, const char* name) {
  const char* value = header(headers, name);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(value, &end, 10);
  if (*end || value[0] == '-') return std::nullopt;
  return static_cast<size_t>(std::min<unsigned long long>(n, most_announced));
}

// The binding's id of a call: letters, digits and dots; "" when absent or of another form.
std::string call_id(SoupMessageHeaders* headers) {
  const char* value = header(headers, "Kestrune-Call");
  if (!value) return {};
  const std::string_view id(value);
  const bool plain = id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.';
                     });
  return plain ? std::string(id) : std::string();
}

// Answers a request; `where` tells the binding where the answer's text is:
// "json" or "text" in the body, "script" handed to the page already.
void finish_reply(WebKitURISchemeRequest* request, BridgeReply reply, const char* where = nullptr) {
  if (!where) where = reply.json ? "json" : "text";
  finish(request, 200, reply.json ? "application/json" : "text/plain; charset=utf-8", std::move(reply.body),
         {{"Kestrune-Outcome", reply.ok ? "ok" : "error"}, {"Kestrune-Reply", where}});
}

using PendingRequest = std::shared_ptr<WebKitURISchemeRequest>;

// A long answer on its way to the page through a call of its receiver.
struct ScriptAnswer {
  PendingRequest request;
  bool ok;
  std::shared_ptr<const std::string> text;
};

// The page has taken the answer (its receiver says true): the response says
// so; otherwise the answer goes in the response as usual.
void script_answer_ran(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptAnswer> answer(static_cast<ScriptAnswer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  finish_reply(answer->request.get(), {answer->ok, false, taken ? std::string() : *answer->text},
               taken ? "script" : nullptr);
}

// The text as a GVariant string over its own bytes (and its terminating
// NUL), or null when it cannot be one: not UTF-8, or holding a NUL.
GVariant* string_variant(const std::shared_ptr<const std::string>& text) {
  if (text->find('\0') != std::string::npos || !is_valid_utf8(*text)) return nullptr;
  auto* owner = new std::shared_ptr<const std::string>(text);
  GBytes* bytes = g_bytes_new_with_free_func(
      text->c_str(), text->size() + 1,
      [](gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }, owner);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

// Hands a long answer to the page's receiver, false when it cannot go that way.
bool answer_by_script(WebKitWebView* view, const std::string& id, const PendingRequest& request, BridgeReply& reply) {
  auto text = std::make_shared<const std::string>(std::move(reply.body));
  GVariant* variant = string_variant(text);
  if (!variant) {
    reply.body = *text;
    return false;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "id", "s", id.c_str());
  g_variant_dict_insert_value(&args, "text", variant);
  // Owned here and let go after the call: the engine never takes a floating
  // argument's reference, which would keep the answer's bytes for good.
  GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
  webkit_web_view_call_async_javascript_function(view, "return window.__KESTRUNE_ANSWER__(id, text);", -1, arguments,
                                                 nullptr, nullptr, nullptr, script_answer_ran,
                                                 new ScriptAnswer{request, reply.ok, text});
  g_variant_unref(arguments);
  return true;
}

// Answers a bridge call; the request (and its view) stay referenced until then.
BridgeAnswer answer_for(WebKitURISchemeRequest* request, const std::string& id) {
  g_object_ref(request);
  auto pending = PendingRequest(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  return [pending, id](BridgeReply reply) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(pending.get());
    if (view && !id.empty() && !reply.json && reply.body.size() >= script_answer_min &&
        answer_by_script(view, id, pending, reply))
      return;
    finish_reply(pending.get(), std::move(reply));
  };
}

void run_host_command(Platform& p, CommandRequest req) {
  const std::string name = req.name;
  ReplyChannel reply = req.reply;
  if (!p.builder.handler(std::move(req))) reply.reject(not_found_refusal(name));
}

void dispatch(Platform& p, WebKitWebView* view, const CallOrigin& origin, CommandRequest req,
              const BridgeAnswer& answer) {
  if (std::string seam_answer; seam_command(req.name, view, seam_answer)) {
    answer({true, false, std::move(seam_answer)});
    return;
  }
  switch (route_bridge_call(req.name, origin, p.ctx.config.window_list.front().label)) {
    case BridgeRoute::service: run_service_command(p, origin, std::move(req), answer); return;
    case BridgeRoute::refused: answer({false, false, acl_refusal(req.name)}); return;
    case BridgeRoute::host_command: {
      req.file_scope = p.file_scope;
      // A load reads the data file only once the saves of a program that is
      // ending are written; the window stays responsive meanwhile.
      if (req.name == "load_app_data")
        return after_ending_programs(view,
                                     [&p, req = std::move(req)]() mutable { run_host_command(p, std::move(req)); });
      run_host_command(p, std::move(req));
      return;
    }
  }
}

void call_ready(std::unique_ptr<BridgeCall> call) {
  const BridgeAnswer answer = answer_for(call->request, call->id);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(call->request);
  g_object_unref(call->request);
  if (!call->failure.empty()) return answer({false, false, std::move(call->failure)});
  CommandRequest req;
  req.name = call->name;
  req.is_bytes = call->is_bytes;
  std::string& body = call->text;
  body.resize(call->size);
  if (call->is_bytes) {
    req.bytes.assign(body.begin(), body.end());
  } else {
    if (body.capacity() < body.size() + args_padding) body.reserve(body.size() + args_padding);
    req.args_json = std::move(body);
  }
  if (!call->text_key.empty()) {
    if (auto why = call->parts.finish(req.text_value)) return answer({false, false, read_failure + *why});
    req.text_key = call->text_key;
  }
  req.reply = ReplyChannel([answer](bool ok, std::string text) { answer({ok, false, std::move(text)}); });
  dispatch(*call->platform, view, call->origin, std::move(req), answer);
}

// Calls are dispatched in the order they arrived, however long their bodies
// took to read.
void dispatch_ready_calls(Platform& p) {
  auto& queue = p.bridge_calls;
  while (!queue.empty() && queue.front()->ready()) {
    std::unique_ptr<BridgeCall> next(queue.front());
    queue.pop_front();
    call_ready(std::move(next));
  }
  close_work_done(p);
}

// Answers a part's request, which is then let go.
void answer_part(WebKitURISchemeRequest* request, std::string failure) {
  finish_reply(request, {failure.empty(), false, std::move(failure)});
  g_object_unref(request);
}

// The call fails with `why` (its first failure counts); the parts waiting to
// be read are not read.
void fail_call(BridgeCall& call, std::string why) {
  if (call.failure.empty()) call.failure = read_failure + why;
  for (WebKitURISchemeRequest*& waiting : call.parts_waiting) {
    if (waiting) answer_part(waiting, call.failure);
    waiting = nullptr;
  }
}

std::span<char> body_room(const BridgeBody& body) {
  BridgeCall& call = *body.call;
  if (body.part) return call.parts.room();
  if (call.size == call.text.size()) call.text.resize(next_room(call.size, call.announced));
  return {call.text.data() + call.size, call.text.size() - call.size};
}

void read_more(BridgeBody* body);

void start_reading(BridgeCall& call, WebKitURISchemeRequest* request, bool part) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) stream = g_memory_input_stream_new();
  ++call.bodies_reading;
  read_more(new BridgeBody{&call, request, stream, part});
}

// The parts are read in their order, each once the one before it is read.
void read_next_part(BridgeCall& call) {
  const size_t next = call.parts.current();
  if (call.reading_part || !call.failure.empty() || next == call.parts.parts() || !call.parts_waiting[next]) return;
  call.reading_part = true;
  start_reading(call, std::exchange(call.parts_waiting[next], nullptr), true);
}

std::string part_name(const BridgeCall& call) {
  return "part " + std::to_string(call.parts.current() + 1) + " of " + std::to_string(call.parts.parts());
}

void body_read(BridgeBody* body, GError* error) {
  std::unique_ptr<BridgeBody> done(body);
  BridgeCall& call = *body->call;
  g_object_unref(body->stream);
  --call.bodies_reading;
  if (error) {
    fail_call(call, error->message);
    g_error_free(error);
  } else if (body->part && !call.parts.part_done()) {
    fail_call(call, part_name(call) + " is not the text it announced");
  }
  // A part is answered once read; the call's outcome goes to its head.
  if (body->part) {
    answer_part(body->request, call.failure);
    call.reading_part = false;
    read_next_part(call);
  }
  dispatch_ready_calls(*call.platform);
}

void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* body = static_cast<BridgeBody*>(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n <= 0) return body_read(body, error);
  if (body->part)
    body->call->parts.took(static_cast<size_t>(n));
  else
    body->call->size += static_cast<size_t>(n);
  read_more(body);
}

void read_more(BridgeBody* body) {
  const std::span<char> room = body_room(*body);
  g_input_stream_read_async(body->stream, room.data(), room.size(), G_PRIORITY_DEFAULT, nullptr, chunk_read, body);
}

// The text argument a head announces: its key (percent-encoded), its length
// in UTF-16 units and its number of parts.
void expect_text(BridgeCall& call, SoupMessageHeaders* headers, const char* key) {
  call.text_key = percent_decode(key);
  const auto units = header_count(headers, "Kestrune-Text-Units");
  const auto parts = header_count(headers, "Kestrune-Text-Parts");
  if (call.id.empty() || call.text_key.empty() || !units || !parts || !call.parts.begin(*units, *parts))
    return fail_call(call, "its text is announced wrongly");
  call.parts_to_come = *parts;
  call.parts_waiting.assign(*parts, nullptr);
}

// The call a part belongs to: the one of that id from that page whose parts are still to come.
BridgeCall* call_of_part(Platform& p, WebKitWebView* view, const std::string& id) {
  if (id.empty()) return nullptr;
  for (BridgeCall* call : p.bridge_calls)
    if (call->view == view && call->id == id && call->parts_to_come > 0) return call;
  return nullptr;
}

// Takes a part (referenced) of a call's text ("index at units") into its call.
void place_text_part(Platform& p, BridgeCall& call, WebKitURISchemeRequest* request, const char* place) {
  unsigned long long index = 0, at = 0, units = 0;
  char rest = 0;
  const bool read = std::sscanf(place, "%llu %llu %llu%c", &index, &at, &units, &rest) == 3;
  if (!read || !call.parts.announce(index, at, units)) {
    fail_call(call, "a part of its text is announced wrongly");
    call.parts_to_come = 0;  // the others are not waited for
  } else {
    --call.parts_to_come;
  }
  if (!call.failure.empty()) {
    answer_part(request, call.failure);
  } else {
    call.parts_waiting[index] = request;
    read_next_part(call);
  }
  dispatch_ready_calls(p);
}

// A part of a call's text. One that comes before its head is held for it.
void take_text_part(Platform& p, WebKitURISchemeRequest* request, SoupMessageHeaders* headers, const char* place) {
  g_object_ref(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::string id = call_id(headers);
  if (BridgeCall* call = call_of_part(p, view, id)) return place_text_part(p, *call, request, place);
  if (id.empty()) return answer_part(request, std::string(read_failure) + "no call takes this part");
  p.early_parts.push_back({request, view, std::move(id), place});
}

// The parts held for a call whose head has just come.
void take_early_parts(Platform& p, BridgeCall& call) {
  if (call.id.empty() || p.early_parts.empty()) return;
  std::vector<EarlyPart> own;
  std::erase_if(p.early_parts, [&](EarlyPart& part) {
    if (part.view != call.view || part.id != call.id) return false;
    own.push_back(std::move(part));
    return true;
  });
  for (EarlyPart& part : own) {
    if (call.parts_to_come > 0)
      place_text_part(p, call, part.request, part.place.c_str());
    else
      answer_part(part.request, std::string(read_failure) + "no call takes this part");
  }
}

// The parts held for calls of a page that has gone: no head comes for them.
void end_early_parts_of(Platform& p, WebKitWebView* view) {
  std::erase_if(p.early_parts, [&](EarlyPart& part) {
    if (part.view != view) return false;
    answer_part(part.request, std::string(read_failure) + "its page has gone");
    return true;
  });
}

// The page of a view has gone (its web process ended, or it loads another
// page): the parts its calls still wait for never come, so those calls fail.
void end_calls_of(Platform& p, WebKitWebView* view) {
  end_early_parts_of(p, view);
  bool ended = false;
  for (BridgeCall* call : p.bridge_calls) {
    if (call->view != view || call->parts_to_come == 0) continue;
    fail_call(*call, "its page has gone");
    call->parts_to_come = 0;
    ended = true;
  }
  if (ended) dispatch_ready_calls(p);
}

void view_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  end_calls_of(*static_cast<Platform*>(data), view);
}

void view_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) end_calls_of(*static_cast<Platform*>(data), view);
}

void view_gone(gpointer data, GObject* view) {
  end_calls_of(*static_cast<Platform*>(data), reinterpret_cast<WebKitWebView*>(view));
}

}  // namespace

bool changes_data_file(const BridgeCall* call) { return call->name == "save_app_data" || call->name == "import_data"; }

void start_bridge_call(Platform& p, WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (const char* place = header(headers, "Kestrune-Text-Part")) return take_text_part(p, request, headers, place);
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  const char* name = header(headers, "Kestrune-Command");
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* call = new BridgeCall{};
  call->platform = &p;
  call->request = request;
  call->view = view;
  call->name = percent_decode(name ? name : "");
  call->id = call_id(headers);
  call->origin = call_origin(p, view, header(headers, "Origin"));
  call->is_bytes = type && std::strcmp(type, "application/octet-stream") == 0;
  if (const auto length = header_count(headers, "Kestrune-Length"); length && *length)
    call->announced = *length + args_padding;
  if (const char* key = header(headers, "Kestrune-Text-Key")) expect_text(*call, headers, key);
  g_object_ref(request);
  p.bridge_calls.push_back(call);
  start_reading(*call, request, false);
  take_early_parts(p, *call);
}

void watch_bridge_calls(Platform& p, WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(view_process_ended), &p);
  g_signal_connect(view, "load-changed", G_CALLBACK(view_load_changed), &p);
  g_object_weak_ref(G_OBJECT(view), view_gone, &p);
}

}  // namespace kestrune
