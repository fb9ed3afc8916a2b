// About: what Help → About Tovrel says: the version, the program's licence
// and whose the ROMs are that the machines run.
//
//   platform.show_about(about::text());
#pragma once

#include <string>
#include <string_view>

namespace tovrel::about {

// The version of this build, "0.1.0".
extern const std::string_view VERSION;

std::string text();

}  // namespace tovrel::about
