// The structure table read into a simulation input.
#include "ui/main/main_window.h"

namespace laminode {

std::optional<SimulationInput> MainWindow::build_sim_input() { return std::nullopt; }

}  // namespace laminode
