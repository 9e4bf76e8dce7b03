// The Linux build has its own program file on the site, next to the Windows one.
#include "update/site_files.h"

namespace fernwalk {

UpdateSiteFiles update_site_files() {
  return {"/download/linux/version.json", "/download/linux/fernwalk"};
}

}  // namespace fernwalk
