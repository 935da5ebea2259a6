#pragma once

// Descriptors the app opens are its own: a program it starts gets only its standard
// streams. Each child closes the rest before it runs (process_linux.cpp); marking them
// close-on-exec as well covers programs a library starts on its own.

namespace mirrowvale::platform {

// Marks a descriptor that a library opened without close-on-exec (Boost.Asio's listening
// and accepted sockets). It can fail only for a descriptor that is not open, which the
// next use of that descriptor reports anyway, so nothing is answered.
void set_close_on_exec(int fd);

} // namespace mirrowvale::platform
