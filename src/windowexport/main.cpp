/*
 * Hands the command text built from argc and argv to the window export run and returns its result
 * as the exit code.
 */
#include "platform/platform.hpp"
#include "windowexport/window_export_run.hpp"

int main(int argc, char** argv) {
    return rill::windowexport::RunWindowExport(rill::platform::CommandText(argc, argv));
}
