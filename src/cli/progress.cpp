#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>

namespace laminode::cli {
namespace {

constexpr std::size_t kBarCells = 24;
constexpr std::size_t kDefaultColumns = 80;

// A signal handler may only set a flag of this kind; signals belong to the whole process.
volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_previous {};

extern "C" void on_interrupt(int) { g_interrupted = 1; }

std::size_t terminal_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

// Cuts at a whole UTF-8 character of at most `columns` characters.
std::string first_columns(std::string_view text, std::size_t columns) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == columns) return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

}  // namespace

std::string progress_bar_text(std::size_t done, std::size_t total, std::string_view label,
                              std::size_t width) {
    const std::size_t filled = total == 0 ? kBarCells : std::min(done, total) * kBarCells / total;
    std::string text = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '-') +
                       "]  " + std::to_string(std::min(done, total)) + "/" + std::to_string(total) +
                       "  " + std::string(label);
    return first_columns(text, width);
}

Progress::Progress(bool quiet) : quiet_(quiet), bar_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { finish(); }

void Progress::update(std::size_t done, std::size_t total, std::string_view label) {
    if (quiet_) return;
    if (!bar_) {
        std::cerr << label << std::endl;
        return;
    }
    // The last column stays free, so the cursor never wraps to a line below the bar.
    std::cerr << '\r' << progress_bar_text(done, total, label, terminal_columns() - 1) << "\x1b[K"
              << std::flush;
    drawn_ = true;
}

void Progress::finish() {
    if (drawn_) std::cerr << std::endl;
    drawn_ = false;
}

StopOnInterrupt::StopOnInterrupt() {
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, &g_previous);
    // A program started with Ctrl-C ignored (in the background of a script) keeps it so.
    if (g_previous.sa_handler == SIG_IGN) ::sigaction(SIGINT, &g_previous, nullptr);
}

StopOnInterrupt::~StopOnInterrupt() { ::sigaction(SIGINT, &g_previous, nullptr); }

bool StopOnInterrupt::requested() { return g_interrupted != 0; }

}  // namespace laminode::cli
