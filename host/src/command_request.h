// One page command as the platform hands it to the host's handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_scope.h"

namespace kestrune {

// Answers one page call exactly once; later answers are ignored.
class ReplyChannel {
 public:
  // ok = true resolves the page's promise with text, false rejects it with text.
  using Sink = std::function<void(bool ok, std::string text)>;

  ReplyChannel() = default;
  explicit ReplyChannel(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(std::string text) { send(true, std::move(text)); }
  void reject(std::string text) { send(false, std::move(text)); }
  bool answered() const { return !state_ || state_->done; }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    bool done = false;
  };
  void send(bool ok, std::string text) {
    if (!state_ || state_->done) return;
    state_->done = true;
    if (state_->sink) state_->sink(ok, std::move(text));
  }
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  std::string name;       // exactly as the page gave it
  std::string args_json;  // the arguments object as JSON text (when !is_bytes)
  bool is_bytes = false;  // the call carried a raw byte payload instead
  std::vector<unsigned char> bytes;
  // A string argument carried beside the arguments object, already decoded
  // (with json_padding spare capacity): read as the member `text_key` would be.
  std::string text_key;
  std::string text_value;
  ReplyChannel reply;
  FileScope file_scope;  // of the calling page: bounds the paths of export and import
};

// Runs one of the host's commands and answers through req.reply.
// Returns false (without replying) for a name it does not know; the caller
// then rejects with "Command " + name + " not found".
bool command_router(CommandRequest& req);
// By-value entry of the installed handler: takes ownership, then routes.
bool command_router_entry(CommandRequest req);

}  // namespace kestrune
