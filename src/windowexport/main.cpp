#include "platform/platform.hpp"
#include "windowexport/window_export_run.hpp"

int main(int argc, char** argv) {
    return rill::RunWindowExport(rill::platform::CommandText(argc, argv));
}
