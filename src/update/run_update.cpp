#include "update/run_update.h"

#include <system_error>
#include <thread>

#include "bridge/app_state.h"
#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/processes.h"
#include "foundation/thread_name.h"
#include "update/restart_refused.h"
#include "update/sha256.h"
#include "update/update_signature.h"
#include "update/version_compare.h"

namespace fernwalk {
namespace {

// The page shows these texts as they are. They name the Windows program and Windows itself
// on every platform, because the page and its users know them in that form.
constexpr std::string_view text_checking = "Checking the latest version\u2026";
constexpr std::string_view text_current = "You already have the latest version.";
constexpr std::string_view text_unreadable = "The version file could not be read.";
constexpr std::string_view text_checksum =
    "The download did not match the published checksum, so it was not used.";
constexpr std::string_view text_not_in_place =
    "The new version could not be put in place. Close Fernwalk, then start the Fernwalk.exe "
    "from the download page or the shared folder.";
constexpr std::string_view text_not_saved =
    "The new version could not be saved next to Fernwalk (is the folder read-only?).";
constexpr std::string_view text_not_signed =
    "This update is not signed by Fernwalk's publisher, so it was not installed. Nothing was "
    "changed; the site may have been tampered with.";

// The log's words for a refused signature.
std::string_view refusal_reason(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::missing: return "the version file carries no signature";
    case SignatureCheck::malformed: return "its signature is not one at all";
    case SignatureCheck::not_ours:
      return "its signature is not by a key of this build over this version and checksum";
    case SignatureCheck::good: break;
  }
  return "";
}

class UpdateRun {
 public:
  UpdateRun(AppState& app, const UpdateContext& context) : app_(app), context_(context) {}

  void run() {
    context_.send_status("checking", text_checking);

    std::string body;
    std::string error;
    JsonValue manifest;
    if (!context_.http_get(context_.version_path, body, error) || !parse_json(body, manifest)) {
      fail(error.empty() ? text_unreadable : std::string_view(error));
      return;
    }
    const std::string published = get_string(manifest, "version", "");
    const std::string checksum = get_string(manifest, "sha256", "");
    // The one comparison every way of installing goes through, the program already in place
    // included: nothing that is not newer than this copy is ever put in place or started.
    if (!is_newer_version(read_version(published), read_version(context_.own_version))) {
      context_.send_status("current", text_current);
      finish();
      return;
    }
    if (!signed_by_publisher(published, checksum, get_string(manifest, "signature", ""))) return;

    if (context_.installed_by_package_manager()) {
      // The program's folder belongs to the system: nothing is downloaded or written.
      context_.log("Update " + published + " not installed: this copy came from a package");
      fail("Version " + published +
           " is out. This copy was installed by a package manager, which updates it; or get it "
           "from the download page: " +
           context_.download_page);
      return;
    }
    context_.send_status("downloading", "Downloading version " + published + "\u2026");
    std::string program;
    error.clear();
    if (!context_.http_get(context_.program_download_path, program, error)) {
      fail(error);  // a body that broke off leaves the text empty, and the page gets it so
      return;
    }
    install(program, published, checksum);
  }

 private:
  // With keys built in, the version text and checksum must carry one of their signatures before
  // anything is downloaded; the version compared above and the checksum checked below are then
  // the publisher's.
  bool signed_by_publisher(const std::string& published, const std::string& checksum,
                           const std::string& signature) {
    if (context_.update_keys.empty() && !context_.signatures_required) return true;
    const SignatureCheck check =
        check_update_signature(context_.update_keys, published, checksum, signature);
    if (check == SignatureCheck::good) return true;
    context_.log("Update " + published + " refused: " + std::string(refusal_reason(check)));
    fail(text_not_signed);
    return false;
  }

  void install(const std::string& bytes, const std::string& published,
               const std::string& checksum) {
    // The checksum comes from the same site as the program, so it proves that the download
    // arrived whole and unchanged (not cut at the size cap, not damaged), not who published
    // it: that trust rests on the site's TLS certificate, which every request verifies. The
    // messages therefore never call the download "signed" or "verified", only "not matching".
    if (sha256_hex(bytes) != checksum) {
      fail(text_checksum);
      return;
    }

    const std::string& program_path = context_.program_path;
    if (program_path.empty()) {
      // The system could not tell where the program lives; there is nowhere to save it.
      context_.log("Update could not replace the exe: wrote=0 moved=0 error=0");
      fail(text_not_saved);
      return;
    }
    const std::string new_path = program_path + ".new";
    std::string old_path;

    std::string current;
    if (read_whole_file(program_path, program_file_limit_bytes, current) == WholeRead::Read &&
        sha256_hex(current) == checksum) {
      restart(published, old_path);
      return;
    }

    if (!write_program_file(new_path, bytes, program_path)) {
      swap_failed(new_path, false, false, last_system_error());
      return;
    }

    std::uint32_t error = 0;
    for (int attempt = 0; attempt < old_copy_names; ++attempt) {
      const std::string candidate = old_copy_path(program_path, attempt);
      remove_file(candidate);
      if (set_aside_program_file(context_.set_aside, program_path, candidate)) {
        old_path = candidate;
        break;
      }
      error = last_system_error();
    }
    if (old_path.empty()) {
      swap_failed(new_path, true, false, error);
      return;
    }

    if (!context_.replace_file(new_path, program_path)) {
      error = last_system_error();
      bool keep_new = false;
      if (context_.set_aside == SetAside::keep_in_place && is_file(program_path)) {
        remove_file(old_path);  // the previous version never left; its second name goes
      } else if (!context_.replace_file(old_path, program_path)) {
        // Without this the program file would be missing with nobody told where it went.
        context_.log("The previous version could not be put back, error " +
                     std::to_string(last_system_error()));
        keep_new = !put_new_version_in_place(new_path, old_path);
      }
      swap_failed(new_path, true, true, error, keep_new);
      return;
    }
    restart(published, old_path);
  }

  // The last resort when the previous version cannot go back to the program's path: that path
  // must not stay empty, so the new version goes there after all. When it cannot either, both
  // files stay where they are and the log says where. True when the new version is in place.
  bool put_new_version_in_place(const std::string& new_path, const std::string& old_path) {
    if (context_.replace_file(new_path, context_.program_path)) {
      context_.log("The new version is in place instead");
      return true;
    }
    context_.log("Neither version could be put in place; the new one is kept as " + new_path +
                 ", the previous one as " + old_path);
    return false;
  }

  void swap_failed(const std::string& new_path, bool wrote, bool moved, std::uint32_t error,
                   bool keep_new = false) {
    if (!keep_new) remove_file(new_path);
    context_.log("Update could not replace the exe: wrote=" + std::to_string(wrote ? 1 : 0) +
                 " moved=" + std::to_string(moved ? 1 : 0) + " error=" + std::to_string(error));
    fail(wrote ? text_not_in_place : text_not_saved);
  }

  void restart(const std::string& published, const std::string& old_path) {
    context_.log("Updated to " + published + ", restarting");
    context_.send_status("restarting", "Restarting with version " + published + "\u2026");

    std::vector<std::string> arguments = context_.extra_restart_args;
    arguments.push_back("--updated");
    arguments.push_back(std::to_string(current_process_id()));
    std::uint32_t error = 0;
    if (context_.start_program(context_.program_path, arguments, error)) {
      context_.post_step_aside();
      return;  // update_running stays set: this copy exits and the new one takes over
    }

    context_.log("Updated exe did not start, error " + std::to_string(error));
    if (!old_path.empty()) put_previous_version_back(old_path);
    fail(restart_refused_text(error));
  }

  // After a failed start the previous version goes back to the program's path, also when the
  // new file is not there any more (security software may take it away as it refuses to start
  // it): the path must never be left without a program.
  void put_previous_version_back(const std::string& old_path) {
    const std::string& program_path = context_.program_path;
    const std::string new_path = program_path + ".new";
    if (context_.set_aside == SetAside::keep_in_place) {
      // One rename over whatever is there: the path is never empty on the way.
      if (context_.replace_file(old_path, program_path)) return;
      context_.log("The previous version could not be put back, error " +
                   std::to_string(last_system_error()));
      if (is_file(program_path)) context_.log("The new version is in place instead");
      return;
    }
    const bool new_aside = context_.replace_file(program_path, new_path);
    if ((new_aside || !is_file(program_path)) && move_file(old_path, program_path)) {
      remove_file(new_path);
      return;
    }
    context_.log("The previous version could not be put back, error " +
                 std::to_string(last_system_error()));
    // A new version that never left the program's path is simply still there.
    if (!new_aside) {
      if (is_file(program_path)) context_.log("The new version is in place instead");
    } else {
      put_new_version_in_place(new_path, old_path);
    }
  }

  void fail(std::string_view detail) {
    context_.send_status("failed", detail);
    finish();
  }

  void finish() { app_.update_running.store(false); }

  AppState& app_;
  const UpdateContext& context_;
};

}  // namespace

void run_update(AppState& app, const UpdateContext& context) { UpdateRun(app, context).run(); }

void launch_update_worker(AppState& app, UpdateContext context) {
  try {
    std::thread([&app, context = std::move(context)] {
      name_this_thread("fw-update");
      run_update(app, context);
    }).detach();
  } catch (const std::system_error&) {
    app.update_running.store(false);
  }
}

bool start_update_worker(AppState& app, UpdateContext context) {
  if (app.update_running.exchange(true)) return false;
  launch_update_worker(app, std::move(context));
  return app.update_running.load();
}

}  // namespace fernwalk
