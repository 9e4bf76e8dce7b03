// What the web view's browser needs before the Windows program creates it: its folder free
// from a browser of an earlier copy still closing, and no profiles of earlier versions left
// behind in the roaming application-data folder.
#pragma once

#include <string>

namespace fernwalk {

// Waits, up to 60 tries 200 ms apart, until the browser's lock file under `web_folder`
// (EBWebView\lockfile) can be opened with no sharing, or it or its folder does not exist. False
// when it was still in use after the last try (the caller starts anyway).
bool wait_for_browser_lock_file(const std::string& web_folder);

// Deletes the folders "Fernwalk*.exe" in the roaming application-data folder that hold an
// "EBWebView" folder (browser profiles of earlier versions), logging each one removed.
void remove_old_browser_profiles();

}  // namespace fernwalk
