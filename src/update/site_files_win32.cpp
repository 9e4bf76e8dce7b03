/*
 * Names the Windows build's files as absolute paths on the site.
 */
#include "update/site_files.h"

namespace fernwalk {

UpdateSiteFiles update_site_files() { return {"/download/version.json", "/download/Fernwalk.exe"}; }

}  // namespace fernwalk
