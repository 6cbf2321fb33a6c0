// Starts a program on the X display of $DISPLAY, waits until it maps a top-level window whose
// title begins with a given text, reports how long that took and whether the window carries
// an icon, then closes the window as a window manager would (WM_DELETE_WINDOW) and waits for
// the program to end. Used by the installed-application test and the start-up timing script.
//
//   laminode_window_probe [--title-prefix TEXT] [--timeout SECONDS] [--runs N]
//                         [--script FILE] -- PROGRAM ARGS...
//
// A script, played once the window is shown and before it is closed, works the program as a
// user does: real key presses through the XTEST extension, one step per line ("#" starts a
// comment line):
//   focus TITLE      gives the keyboard to the window whose title begins with TITLE, as a
//                    click on it would under a window manager, and waits until the screen
//                    has settled
//   keys KEY...      presses keys: Tab, S-Tab, Return, space, Escape, C-a, A-f, ... (S- Shift,
//                    C- Control, A- Alt; a single character is its own key)
//   type TEXT        types the rest of the line
//   wait TITLE       waits until a window whose title begins with TITLE is shown
//   active TITLE     waits until that window has the keyboard
//   gone TITLE       waits until no window whose title begins with TITLE is shown
//   close TITLE      closes that window as the window manager's close button does
//   shot FILE        saves the whole screen as a binary PPM picture once it stops changing
//
// Exit status: 0 when every run showed its window and ended with status 0; 3 when the program
// failed (no window in time, ended early, did not end after the close, a step that could not
// be done, non-zero status); 4 for a usage error, no display or a program that cannot be
// started.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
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
    std::string script_path;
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

// --- scripted input ---

struct KeyStroke {
    xcb_keycode_t code = 0;
    bool shift = false;
};

// The keyboard map of the display: for each keysym the key that gives it, and whether Shift
// is needed for it.
class Keyboard {
  public:
    explicit Keyboard(xcb_connection_t* c) : c_(c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        min_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        map_ = own(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, min_, static_cast<uint8_t>(count)), nullptr));
    }

    std::optional<KeyStroke> find(xcb_keysym_t keysym) const {
        if (!map_) return std::nullopt;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map_.get());
        const int per_code = map_->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(map_.get());
        for (int column = 0; column < std::min(per_code, 2); ++column)
            for (int i = column; i < total; i += per_code)
                if (syms[i] == keysym)
                    return KeyStroke{static_cast<xcb_keycode_t>(min_ + i / per_code), column == 1};
        return std::nullopt;
    }

    void press(xcb_keycode_t code, bool down) const {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    }

  private:
    xcb_connection_t* c_;
    xcb_keycode_t min_ = 0;
    XcbReply<xcb_get_keyboard_mapping_reply_t> map_{nullptr, &std::free};
};

constexpr xcb_keysym_t kShiftL = 0xffe1, kControlL = 0xffe3, kAltL = 0xffe9;

std::optional<xcb_keysym_t> keysym_named(const std::string& name) {
    static const std::pair<const char*, xcb_keysym_t> names[] = {
        {"Tab", 0xff09},    {"Return", 0xff0d}, {"Escape", 0xff1b}, {"BackSpace", 0xff08},
        {"Delete", 0xffff}, {"Up", 0xff52},     {"Down", 0xff54},   {"Left", 0xff51},
        {"Right", 0xff53},  {"Home", 0xff50},   {"End", 0xff57},    {"space", 0x20},
    };
    for (const auto& [n, sym] : names)
        if (name == n) return sym;
    // A printable ASCII character is its own keysym.
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7f)
        return static_cast<xcb_keysym_t>(name[0]);
    return std::nullopt;
}

// Presses one key with its modifiers and lets it go again; false when the display has no
// such key.
bool stroke(xcb_connection_t* c, const Keyboard& keyboard, xcb_keysym_t keysym, bool shift,
            bool control, bool alt) {
    const std::optional<KeyStroke> key = keyboard.find(keysym);
    const std::optional<KeyStroke> shift_key = keyboard.find(kShiftL);
    const std::optional<KeyStroke> control_key = keyboard.find(kControlL);
    const std::optional<KeyStroke> alt_key = keyboard.find(kAltL);
    if (!key || !shift_key || !control_key || !alt_key) return false;
    shift = shift || key->shift;
    if (control) keyboard.press(control_key->code, true);
    if (alt) keyboard.press(alt_key->code, true);
    if (shift) keyboard.press(shift_key->code, true);
    keyboard.press(key->code, true);
    keyboard.press(key->code, false);
    if (shift) keyboard.press(shift_key->code, false);
    if (alt) keyboard.press(alt_key->code, false);
    if (control) keyboard.press(control_key->code, false);
    xcb_flush(c);
    return true;
}

// A key token: NAME with any of the prefixes S- (Shift), C- (Control) and A- (Alt).
bool press_token(xcb_connection_t* c, const Keyboard& keyboard, std::string token) {
    bool shift = false, control = false, alt = false;
    while (token.size() > 2 && token[1] == '-' &&
           (token[0] == 'S' || token[0] == 'C' || token[0] == 'A')) {
        (token[0] == 'S' ? shift : token[0] == 'C' ? control : alt) = true;
        token.erase(0, 2);
    }
    const std::optional<xcb_keysym_t> keysym = keysym_named(token);
    return keysym && stroke(c, keyboard, *keysym, shift, control, alt);
}

// The window whose title begins with `prefix`, waited for up to the timeout.
std::optional<xcb_window_t> await_window(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms,
                                         const std::string& prefix, double timeout_s,
                                         std::string& title) {
    const auto start = Clock::now();
    while (seconds_since(start) < timeout_s) {
        if (auto w = find_window(c, root, atoms, prefix, title)) return w;
        std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
}

bool await_focus(xcb_connection_t* c, xcb_window_t window, double timeout_s) {
    const auto start = Clock::now();
    while (seconds_since(start) < timeout_s) {
        auto focus = own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (focus && focus->focus == window) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

// The screen's pixels, 32 bits each with blue first; empty when they cannot be read.
std::vector<uint8_t> grab_screen(xcb_connection_t* c, xcb_window_t root, int& width, int& height) {
    auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    if (!geometry || geometry->depth != 24) return {};
    width = geometry->width;
    height = geometry->height;
    auto image = own(xcb_get_image_reply(c,
                                         xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0,
                                                       geometry->width, geometry->height, ~0u),
                                         nullptr));
    if (!image) return {};
    const uint8_t* data = xcb_get_image_data(image.get());
    return {data, data + xcb_get_image_data_length(image.get())};
}

// Waits until the screen has not changed for 200 ms (the program has drawn what it was asked
// to) or the timeout has passed; gives the last picture.
std::vector<uint8_t> settled_screen(xcb_connection_t* c, xcb_window_t root, double timeout_s,
                                    int& width, int& height) {
    std::vector<uint8_t> pixels = grab_screen(c, root, width, height);
    const auto start = Clock::now();
    while (seconds_since(start) < timeout_s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<uint8_t> again = grab_screen(c, root, width, height);
        const bool settled = again == pixels;
        pixels = std::move(again);
        if (settled) break;
    }
    return pixels;
}

bool save_screen(xcb_connection_t* c, xcb_window_t root, const std::string& path,
                 double timeout_s) {
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = settled_screen(c, root, timeout_s, width, height);
    if (pixels.empty() || pixels.size() < static_cast<std::size_t>(4 * width * height))
        return false;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int i = 0; i < width * height; ++i) {
        const char rgb[3] = {static_cast<char>(pixels[4 * i + 2]),
                             static_cast<char>(pixels[4 * i + 1]),
                             static_cast<char>(pixels[4 * i])};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

// Plays the script's steps; false, with a message, at the first step that cannot be done.
bool play_script(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms, const Options& options,
                 int run) {
    std::ifstream in(options.script_path);
    if (!in) {
        std::fprintf(stderr, "cannot read the script %s\n", options.script_path.c_str());
        std::exit(kSetupFailed);
    }
    const Keyboard keyboard(c);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        const std::string step = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        bool done = true;
        std::string title;
        if (step == "focus" || step == "wait" || step == "active" || step == "close") {
            const std::optional<xcb_window_t> w =
                await_window(c, root, atoms, rest, options.timeout_s, title);
            done = w.has_value();
            if (done && step == "focus") {
                const uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c, *w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, *w, XCB_CURRENT_TIME);
                xcb_flush(c);
                done = await_focus(c, *w, options.timeout_s);
                // The program takes the keyboard only once it has handled the focus change,
                // which it shows by drawing; keys sent before that may be dropped.
                int width = 0, height = 0;
                settled_screen(c, root, options.timeout_s, width, height);
            } else if (done && step == "active") {
                done = await_focus(c, *w, options.timeout_s);
            } else if (done && step == "close") {
                send_delete_window(c, *w, atoms);
            }
            if (done && step == "wait")
                std::printf("run %d: window \"%s\" shown\n", run, title.c_str());
        } else if (step == "gone") {
            const auto start = Clock::now();
            while (find_window(c, root, atoms, rest, title) &&
                   seconds_since(start) < options.timeout_s)
                std::this_thread::sleep_for(kPollInterval);
            done = !find_window(c, root, atoms, rest, title);
        } else if (step == "keys") {
            std::istringstream tokens(rest);
            for (std::string token; done && tokens >> token;)
                done = press_token(c, keyboard, token);
        } else if (step == "type") {
            for (const char ch : rest)
                if (done) done = press_token(c, keyboard, ch == ' ' ? "space" : std::string(1, ch));
        } else if (step == "shot") {
            done = save_screen(c, root, rest, options.timeout_s);
        } else {
            done = false;
        }
        if (!done) {
            std::fprintf(stderr, "run %d: script line %d could not be done: %s\n", run, number,
                         line.c_str());
            return false;
        }
        std::fflush(stdout);
    }
    return true;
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
    std::fflush(stdout);
    if (!options.script_path.empty() && !play_script(c, root, atoms, options, run)) {
        kill_and_reap(child);
        return std::nullopt;
    }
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
                 "[--runs N] [--script FILE] -- PROGRAM [ARGS...]\n");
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
        else if (flag == "--script")
            options.script_path = value;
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
