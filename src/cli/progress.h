// Progress of long work on standard error: a bar redrawn in place on a terminal, one plain
// line per step otherwise; and Ctrl-C asking the work to stop after the step under way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace laminode::cli {

// "[#######-----------]  7/20  <label>", cut to `width` columns.
std::string progress_bar_text(std::size_t done, std::size_t total, std::string_view label,
                              std::size_t width);

class Progress {
  public:
    // Silent when `quiet`; a bar when standard error is a terminal.
    explicit Progress(bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done, std::size_t total, std::string_view label);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void finish();

  private:
    bool quiet_;
    bool bar_;
    bool drawn_ = false;
};

// While one lives, the first Ctrl-C asks the work to stop (a second one ends the program at
// once, as usual); requested() tells whether it came.
class StopOnInterrupt {
  public:
    StopOnInterrupt();
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

    static bool requested();
};

}  // namespace laminode::cli
