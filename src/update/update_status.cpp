#include "update/update_status.h"

#include "bridge/page_push.h"
#include "bridge/app_state.h"
#include "foundation/json.h"

namespace fernwalk {

std::string update_status_message(std::string_view state, std::string_view detail) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("t").value_string("update");
  writer.key("state").value_string(state);
  writer.key("detail").value_string(detail);
  writer.end_object();
  return writer.take();
}

void update_status(AppState& app, std::string_view state, std::string_view detail) {
  // Sent whether or not the page said hello or the offline page shows: the user started this.
  post_status_to_page(app, update_status_message(state, detail));
}

void update_status(std::string_view state, std::string_view detail) {
  update_status(app_state(), state, detail);
}

}  // namespace fernwalk
