// Starts a program on the X display of $DISPLAY, waits until it maps a top-level window whose
// title begins with a given text, reports how long that took and whether the window carries
// an icon, then closes the window as a window manager would (WM_DELETE_WINDOW) and waits for
// the program to end. Used by the installed-application test and the start-up timing script.
//
//   laminode_window_probe [--title-prefix TEXT] [--timeout SECONDS] [--runs N] -- PROGRAM ARGS...
//
// Exit status: 0 when every run showed its window and ended with status 0; 3 when the program
// failed (no window in time, ended early, did not end after the close, non-zero status);
// 4 for a usage error, no display or a program that cannot be started.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProgramFailed = 3;
constexpr int kSetupFailed = 4;
constexpr auto kPollInterval = std::chrono::milliseconds(5);

struct Options {
    std::string title_prefix = "Laminode";
    double timeout_s = 60.0;
    int runs = 1;
    std::vector<char*> command;
};

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XcbReply<T> own(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto reply = own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

struct Atoms {
    xcb_atom_t net_wm_name, utf8_string, net_wm_icon, wm_protocols, wm_delete_window;
};

std::optional<std::string> text_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name,
                                         xcb_atom_t type) {
    auto reply =
        own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool has_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
    return reply && reply->type != XCB_ATOM_NONE && xcb_get_property_value_length(reply.get()) > 0;
}

std::string title_of(xcb_connection_t* c, xcb_window_t w, const Atoms& atoms) {
    if (auto name = text_property(c, w, atoms.net_wm_name, atoms.utf8_string)) return *name;
    return text_property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING).value_or("");
}

// The first mapped child of the root window whose title begins with the prefix.
std::optional<xcb_window_t> find_window(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms,
                                        const std::string& prefix, std::string& title) {
    auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto attributes = own(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        std::string name = title_of(c, children[i], atoms);
        if (name.rfind(prefix, 0) == 0) {
            title = name;
            return children[i];
        }
    }
    return std::nullopt;
}

void send_delete_window(xcb_connection_t* c, xcb_window_t w, const Atoms& atoms) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atoms.wm_protocols;
    event.data.data32[0] = atoms.wm_delete_window;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits for the child to end; its wait status, or none after the timeout.
std::optional<int> wait_for_exit(pid_t child, double timeout_s) {
    const auto start = Clock::now();
    while (seconds_since(start) < timeout_s) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

void kill_and_reap(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// One start, show and close. The time from the start to the window shown, or none on failure.
std::optional<double> probe_once(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms,
                                 const Options& options, int run) {
    std::vector<char*> argv = options.command;
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        std::exit(kSetupFailed);
    }
    std::string title;
    std::optional<xcb_window_t> window;
    while (!(window = find_window(c, root, atoms, options.title_prefix, title))) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "run %d: the program ended before its window was shown (%s)\n",
                         run, describe_status(status).c_str());
            return std::nullopt;
        }
        if (seconds_since(start) > options.timeout_s) {
            std::fprintf(stderr, "run %d: no window titled \"%s...\" within %.0f s\n", run,
                         options.title_prefix.c_str(), options.timeout_s);
            kill_and_reap(child);
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    const double shown_s = seconds_since(start);
    const bool icon = has_property(c, *window, atoms.net_wm_icon);
    std::printf("run %d: window \"%s\" shown after %.3f s, icon: %s\n", run, title.c_str(), shown_s,
                icon ? "yes" : "no");
    send_delete_window(c, *window, atoms);
    const std::optional<int> status = wait_for_exit(child, options.timeout_s);
    if (!status) {
        std::fprintf(stderr, "run %d: the program did not end after its window was closed\n", run);
        kill_and_reap(child);
        return std::nullopt;
    }
    std::printf("run %d: %s\n", run, describe_status(*status).c_str());
    std::fflush(stdout);
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return shown_s;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: laminode_window_probe [--title-prefix TEXT] [--timeout SECONDS] "
                 "[--runs N] -- PROGRAM [ARGS...]\n");
    std::exit(kSetupFailed);
}

Options parse_options(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (flag == "--title-prefix")
            options.title_prefix = value;
        else if (flag == "--timeout")
            options.timeout_s = std::atof(value);
        else if (flag == "--runs")
            options.runs = std::max(1, std::atoi(value));
        else
            usage();
    }
    if (i + 1 >= argc) usage();
    options.command.assign(argv + i + 1, argv + argc);
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the X display \"%s\"\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return kSetupFailed;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int s = 0; s < screen_number; ++s) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const Atoms atoms{atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), atom(c, "_NET_WM_ICON"),
                      atom(c, "WM_PROTOCOLS"), atom(c, "WM_DELETE_WINDOW")};

    std::vector<double> shown_s;
    for (int run = 1; run <= options.runs; ++run) {
        const std::optional<double> t = probe_once(c, root, atoms, options, run);
        if (!t) {
            xcb_disconnect(c);
            return kProgramFailed;
        }
        shown_s.push_back(*t);
    }
    xcb_disconnect(c);
    if (shown_s.size() > 1) {
        std::sort(shown_s.begin(), shown_s.end());
        std::printf("window shown after: min %.3f s, median %.3f s, max %.3f s (%zu runs)\n",
                    shown_s.front(), shown_s[shown_s.size() / 2], shown_s.back(), shown_s.size());
    }
    return 0;
}
