#include "bridge/replies.h"

#include "bridge/host_object.h"
#include "foundation/json.h"

namespace fernwalk {

std::string reply_ok() { return "{\"ok\":true}"; }

std::string reply_error(std::string_view text) {
  JsonWriter writer;
  // value_string, not member_string: an error text is always a string, never null.
  writer.begin_object().member_bool("ok", false).key("error").value_string(text).end_object();
  return writer.take();
}

std::string reply_host(const AppContext& context) {
  JsonWriter writer;
  writer.begin_object().member_bool("ok", true).key("host").value_raw(host_object(context));
  writer.end_object();
  return writer.take();
}

}  // namespace fernwalk
