#pragma once

namespace mirrowvale::app {

// Builds the application, opens the window on the embedded page and runs until the
// window has closed. Returns the process exit code: 0, or 101 when start-up failed.
int run(int argc, char** argv);

// The close listener: stops the services that may be running before the window goes.
void stop_services_on_close();

} // namespace mirrowvale::app
