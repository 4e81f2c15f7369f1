// The bridge: the calls the page posts to the local scheme. Each body is read
// as it arrives, the calls are dispatched in their order of arrival (to a test
// seam, a service or the host's command handler), and answered.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform_internal.h"
#include "test_seams.h"

namespace kestrune {

// One bridge call while its body is read.
struct BridgeCall {
  Platform* platform;
  WebKitURISchemeRequest* request;
  std::string name;
  CallOrigin origin;
  bool is_bytes;
  GInputStream* body;
  // The body as read so far: its first `size` bytes. It grows with what has
  // arrived, up to the length the binding announces (and its padding) when
  // that is in sight, so that a body of that length is read in place and
  // handed on without a copy.
  std::string text;
  size_t size = 0;
  size_t announced = 0;
  bool ready = false;
  GError* error = nullptr;
};

namespace {

// Answers a bridge call; the request stays referenced until then.
BridgeAnswer answer_for(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  auto pending = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  return [pending](BridgeReply reply) {
    finish(pending.get(), 200, reply.json ? "application/json" : "text/plain; charset=utf-8", std::move(reply.body),
           {{"Kestrune-Outcome", reply.ok ? "ok" : "error"}, {"Kestrune-Reply", reply.json ? "json" : "text"}});
  };
}

constexpr size_t first_read = 64 * 1024;
// Room behind the arguments for the JSON reader's padding.
constexpr size_t args_padding = 64;
// Largest announced length that is taken into account.
constexpr size_t most_announced = size_t{1} << 30;

// The body length in bytes the binding announces, or 0.
size_t announced_length(SoupMessageHeaders* headers) {
  const char* value = headers ? soup_message_headers_get_one(headers, "Kestrune-Length") : nullptr;
  if (!value) return 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(value, &end, 10);
  if (end == value || *end) return 0;
  return static_cast<size_t>(std::min<unsigned long long>(n, most_announced));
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
  GError* error = call->error;
  const BridgeAnswer answer = answer_for(call->request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(call->request);
  g_object_unref(call->request);
  g_object_unref(call->body);
  std::string& body = call->text;
  body.resize(call->size);
  if (error) {
    answer({false, false, std::string("failed to read the call: ") + error->message});
    g_error_free(error);
    return;
  }
  CommandRequest req;
  req.name = call->name;
  req.is_bytes = call->is_bytes;
  if (call->is_bytes) {
    req.bytes.assign(body.begin(), body.end());
  } else {
    if (body.capacity() < body.size() + args_padding) body.reserve(body.size() + args_padding);
    req.args_json = std::move(body);
  }
  req.reply = ReplyChannel([answer](bool ok, std::string text) { answer({ok, false, std::move(text)}); });
  dispatch(*call->platform, view, call->origin, std::move(req), answer);
}

void read_more(BridgeCall* call);

void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<BridgeCall*>(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n > 0) {
    call->size += static_cast<size_t>(n);
    read_more(call);
    return;
  }
  call->ready = true;
  call->error = error;
  // Calls are dispatched in the order they arrived, however long their
  // bodies took to read.
  Platform& p = *call->platform;
  auto& queue = p.bridge_calls;
  while (!queue.empty() && queue.front()->ready) {
    std::unique_ptr<BridgeCall> next(queue.front());
    queue.pop_front();
    call_ready(std::move(next));
  }
  close_work_done(p);
}

// Room for the next read: eight times what has arrived (few moves of a large
// body, measured in make bench), but no more than the announced length with
// its padding while that is not reached (so a body of that length read in
// full needs no move to see its end); past it, a quarter more at a time.
// Nothing is reserved on the announced length alone.
void make_room(BridgeCall& call) {
  size_t next = std::max(call.size * 8, first_read);
  if (call.size < call.announced) {
    next = std::min(next, call.announced);
  } else if (call.announced) {
    next = call.size + std::max(call.size / 4, first_read);
  }
  call.text.resize(next);
}

void read_more(BridgeCall* call) {
  if (call->size == call->text.size()) make_room(*call);
  g_input_stream_read_async(call->body, call->text.data() + call->size, call->text.size() - call->size,
                            G_PRIORITY_DEFAULT, nullptr, chunk_read, call);
}

}  // namespace

bool changes_data_file(const BridgeCall* call) { return call->name == "save_app_data" || call->name == "import_data"; }

void start_bridge_call(Platform& p, WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  const char* name = headers ? soup_message_headers_get_one(headers, "Kestrune-Command") : nullptr;
  auto* call = new BridgeCall{&p,
                              request,
                              percent_decode(name ? name : ""),
                              call_origin(p, webkit_uri_scheme_request_get_web_view(request), origin_header),
                              type && std::strcmp(type, "application/octet-stream") == 0,
                              webkit_uri_scheme_request_get_http_body(request),
                              {}};
  if (const size_t length = announced_length(headers)) call->announced = length + args_padding;
  g_object_ref(request);
  if (!call->body) call->body = g_memory_input_stream_new();
  p.bridge_calls.push_back(call);
  read_more(call);
}

}  // namespace kestrune
