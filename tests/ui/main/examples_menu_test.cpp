// The delivered examples: each one opens through the window as a template, builds its
// simulation input and solves with the delivered materials file.
#include <QMenu>
#include <chrono>

#include "app/example_structures.h"
#include "common/value_convert.h"
#include "document_fixture.h"
#include "orchestration/schrodinger_region.h"
#include "orchestration/solver_adapter.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(DocumentTest, EveryDeliveredExampleOpensAsATemplateAndSolves) {
    MainWindow& w = make_window();
    const fs::path root = MainWindow::_bundled_structures_dir();
    int count = 0;
    for (const ExampleCategory& category : example_categories()) {
        const ExampleFolder listing = list_examples(root / category.folder);
        EXPECT_FALSE(listing.files.empty()) << category.folder;
        for (const ExampleFile& example : listing.files) {
            SCOPED_TRACE(example.path.string());
            ++count;
            w.load_structure_from_path(example.path);
            ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
            EXPECT_EQ(w.windowTitle().toStdString(),
                      "Laminode - Untitled (from " + example.path.filename().string() + ")");
            std::optional<SimulationInput> sim = w.build_sim_input();
            ASSERT_TRUE(sim) << (dialogs.boxes.empty() ? "" : dialogs.boxes.front().text.toStdString());
            const auto t0 = std::chrono::steady_clock::now();
            const ValueMap out =
                run_vurazez(*sim, {.materials_path = "materials.json", .dx_nm = w._selected_mesh_dx_nm()});
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::cerr << example.path.filename() << " " << s << " s nodes " << out.get_array("x_nm").size()
                      << " conv " << to_text(out.get("converged")) << "\n";
            if (const Value* q = out.find("quantum_feedback")) std::cerr << "  qfb " << to_text(*q) << "\n";
            if (const Value* q = out.find("schrodinger_error")) std::cerr << "  serr " << to_text(*q) << "\n";
            if (const Value* q = out.find("schrodinger")) {
                auto r = q->record_as<SchrodingerRegionResult>();
                std::cerr << "  levels";
                for (double e : r->E_levels_eV()) std::cerr << " " << e;
                std::cerr << " ns " << r->n_sheet_m2().value_or(-1) * 1e-4 << " cm-2\n";
            }
            for (const char* key : {"bgn_warnings", "gradient_warnings", "warnings"})
                if (const Value* q = out.find(key)) std::cerr << "  " << key << " " << to_text(*q) << "\n";
        }
    }
    EXPECT_EQ(count, 6);
}

}  // namespace
}  // namespace laminode::testing
