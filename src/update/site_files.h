// Where the companion site keeps this platform's update: the version file and the program.
#pragma once

namespace fernwalk {

struct UpdateSiteFiles {
  const char* version_file;  // JSON with "version" and "sha256"
  const char* program_file;  // the complete program file
};

UpdateSiteFiles update_site_files();

}  // namespace fernwalk
