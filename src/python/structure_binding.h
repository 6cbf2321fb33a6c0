// The structure as the compiled module hands it to Python and takes it back: a structure
// document, opened as the window opens one, and the simulation inputs Run builds from it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/structure_io.h"
#include "app/structure_run.h"
#include "model/simulation_input.h"

namespace laminode::python {

// One simulation input, immutable once built; every run works on its own copy.
struct InputHandle {
    std::shared_ptr<const SimulationInput> sim;
};

// A structure document read through build_document_run: the table and form as the window
// shows them after opening it, its C-V settings and run choices, and the input of each
// state of the C-V switch, built when first asked for.
class DocumentHandle {
  public:
    DocumentHandle(const UIStructureDoc& doc, std::string materials_path);

    const DocumentRun& run() const { return run_; }
    const std::string& materials_path() const { return materials_path_; }
    // The input Run builds with the C-V switch as given; raises the refusing box's
    // exception.
    InputHandle input(bool enable_cv);
    // The document the window would save: the table and form as they show now, with the
    // C-V settings while the switch is on.
    UIStructureDoc document() const;

  private:
    DocumentRun run_;
    std::string materials_path_;
    std::map<bool, InputHandle> inputs_;
};

}  // namespace laminode::python
