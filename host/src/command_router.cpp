/*
 * Dispatches a host command by name. Two commands without arguments call the data store directly,
 * and three commands read one string argument (the key from argument_key) and pass it on. An
 * unknown name returns false without answering. Each handled name answers through req.reply once:
 * a rejection when the argument cannot be read, otherwise resolve or reject according to the
 * result's ok.
 */
#include <string>

#include "command_args.h"
#include "command_request.h"
#include "data_store.h"

namespace kestrune {
namespace {

// The argument key of a command that takes one.
const char* argument_key(const std::string& name) {
  if (name == "save_app_data") return "data";
  if (name == "export_data" || name == "import_data") return "path";
  return nullptr;
}

CommandResult run_with_argument(const CommandRequest& req, const std::string& value) {
  if (req.name == "save_app_data") return save_app_data(value);
  if (req.name == "export_data") return export_data(value, req.file_scope);
  // Only three names pass argument_key, so any name reaching this line is import_data.
  return import_data(value, req.file_scope);
}

}  // namespace

bool command_router(CommandRequest& req) {
  CommandResult result{false, {}};
  if (req.name == "load_app_data") {
    result = load_app_data();
  } else if (req.name == "get_data_location") {
    result = get_data_location();
  } else if (const char* key = argument_key(req.name)) {
    std::string value;
    if (auto rejection = read_string_arg(req, key, value)) {
      req.reply.reject(std::move(*rejection));
      return true;
    }
    // Swapping with an empty string releases the capacity, which clear() would keep.
    std::string().swap(req.args_json);  // the document is held once, in value
    result = run_with_argument(req, value);
  } else {
    return false;
  }
  if (result.ok)
    req.reply.resolve(std::move(result.text));
  else
    req.reply.reject(std::move(result.text));
  return true;
}

bool command_router_entry(CommandRequest req) {
  CommandRequest owned = std::move(req);
  return command_router(owned);
}

}  // namespace kestrune
