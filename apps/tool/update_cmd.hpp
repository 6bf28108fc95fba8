#pragma once
// quorvix-tool update: the update manifest and a headless update run with the
// same worker as the launcher's update window.
#include "app/app_settings.hpp"

// argv[0] is "update". Exit codes: 0 done, 1 the manifest could not be had,
// 2 usage error, 3 a download ended in a download error.
int run_update_command(int argc, char** argv, const quorvix::AppSettings& settings);
