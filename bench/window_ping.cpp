// Measures from outside, without changing the app, how long the app's window thread is
// busy. It sends the app's top-level window the ping a window manager sends (_NET_WM_PING)
// every 5 ms; GTK answers each ping from its main loop by sending it back to the root
// window, so the delay of an answer is how long that loop could not run.
//   bench-window-ping TITLE SECONDS
// It waits for a top-level window titled TITLE that takes pings and prints "window 0x<id>",
// then one line per ping, "<sent ms> <latency ms>", the sent time on the steady clock
// (CLOCK_MONOTONIC, the clock of node's process.hrtime). It stops when its standard input
// closes, after SECONDS, or when the window is gone; pings still unanswered then are
// printed with the time they have waited and the word "unanswered".

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kInterval = std::chrono::milliseconds(5);
// A blocked loop answers nothing, and the oldest waiting ping already measures the block,
// so past this many waiting pings no more are sent until answers come.
constexpr size_t kMostWaiting = 2000;

struct Atoms {
    Atom protocols;
    Atom ping;
};

// A window destroyed between two pings makes the next send fail with BadWindow, and Xlib's
// own handler would end the program before it has printed what it measured.
XID g_failed_resource = 0;

int note_error(Display*, XErrorEvent* error) {
    g_failed_resource = error->resourceid;
    return 0;
}

double milliseconds(Clock::time_point time) {
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

bool has_title(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return false;
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    return match;
}

bool takes_pings(Display* display, Window window, const Atoms& atoms) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    const bool found = std::find(protocols, protocols + count, atoms.ping) != protocols + count;
    XFree(protocols);
    return found;
}

// Under a bare X server nothing reparents the app's windows, so its top-level window is a
// child of the root window. GTK's hidden leader window carries the program's name, not the
// title, and does not take pings.
Window find_window(Display* display, const char* title, const Atoms& atoms) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        if (has_title(display, children[i], title) && takes_pings(display, children[i], atoms))
            found = children[i];
    if (children)
        XFree(children);
    return found;
}

void send_ping(Display* display, Window window, const Atoms& atoms, long counter) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms.protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atoms.ping);
    event.xclient.data.l[1] = counter;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

class Pinger {
  public:
    Pinger(Display* display, const char* title, Clock::time_point deadline)
        : m_display(display), m_title(title),
          m_deadline(deadline), m_atoms{XInternAtom(display, "WM_PROTOCOLS", False),
                                        XInternAtom(display, "_NET_WM_PING", False)} {}

    // Returns whether the window was found.
    bool run() {
        // GTK sends its answer to the root window, to whoever listens to the root's
        // substructure (a window manager would).
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        auto next_send = Clock::now();
        while (m_input_open && !m_window_gone && Clock::now() < m_deadline) {
            if (!m_window)
                find();
            if (m_window && Clock::now() >= next_send) {
                if (m_waiting.size() < kMostWaiting) {
                    m_waiting[m_counter] = Clock::now();
                    send_ping(m_display, m_window, m_atoms, m_counter++);
                }
                next_send = std::max(next_send + kInterval, Clock::now());
            }
            wait_until(m_window ? next_send : Clock::now() + kInterval);
            read_events();
            std::fflush(stdout);
        }
        const auto end = Clock::now();
        for (const auto& [counter, sent] : m_waiting)
            std::printf("%.3f %.3f unanswered\n", milliseconds(sent), milliseconds(end) - milliseconds(sent));
        return m_window != 0;
    }

  private:
    void find() {
        m_window = find_window(m_display, m_title, m_atoms);
        if (m_window)
            std::printf("window 0x%lx\n", m_window);
    }

    // Sleeps until `time`, waking early for the X connection or the standard input.
    void wait_until(Clock::time_point time) {
        if (XPending(m_display) > 0)
            return;
        const double left = std::chrono::duration<double, std::milli>(time - Clock::now()).count();
        pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, std::max(0, static_cast<int>(std::ceil(left))));
        if (fds[1].revents != 0) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                m_input_open = false;
        }
    }

    void read_events() {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == m_window && m_window)
                m_window_gone = true;
            if (event.type != ClientMessage || event.xclient.message_type != m_atoms.protocols ||
                static_cast<Atom>(event.xclient.data.l[0]) != m_atoms.ping ||
                static_cast<Window>(event.xclient.data.l[2]) != m_window)
                continue;
            const auto answered = Clock::now();
            const auto found = m_waiting.find(event.xclient.data.l[1]);
            if (found == m_waiting.end())
                continue;
            std::printf("%.3f %.3f\n", milliseconds(found->second),
                        milliseconds(answered) - milliseconds(found->second));
            m_waiting.erase(found);
        }
        if (m_window && g_failed_resource == m_window)
            m_window_gone = true;
    }

    Display* m_display;
    const char* m_title;
    Clock::time_point m_deadline;
    Atoms m_atoms;
    Window m_window = 0;
    bool m_input_open = true;
    bool m_window_gone = false;
    long m_counter = 1;
    std::map<long, Clock::time_point> m_waiting;
};

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc == 3 ? std::atof(argv[2]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench-window-ping TITLE SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(note_error);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const bool found = Pinger(display, argv[1], deadline).run();
    XCloseDisplay(display);
    if (!found) {
        std::fprintf(stderr, "no window titled %s that takes pings\n", argv[1]);
        return 1;
    }
    return 0;
}
