#pragma once

namespace rill::windowexport::ftp {

// Loads libcurl, which the program is not linked with, so that only a run that publishes loads
// it. Throws RunError saying why it cannot be loaded.
void LoadLibcurl();

} // namespace rill::windowexport::ftp
