// The headless road against the window's: every delivered example opened in the main window
// and run with Run, and run by laminode-run, gives the same solver output and the same report
// texts, and the same boxes become the same notices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/feature_flags.h"
#include "app/result_files.h"
#include "cli/cli_support.h"
#include "common/test_dirs.h"
#include "orchestration/solver_adapter.h"
#include "ui/main/run_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> delivered_examples() {
    std::vector<fs::path> paths;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(LAMINODE_RUNTIME_DIR) / "structures"))
        if (entry.path().extension() == ".pjson") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A report with its provenance line's time taken out.
std::string timeless(const std::string& report) {
    static const std::regex time("  ·  \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}\n");
    return std::regex_replace(report, time, "  ·  (time)\n");
}

// Presses Run in the C-V settings dialog as it opened, once it is up.
void accept_cv_settings_as_opened(bool& answered) {
    answered = false;
    QTimer::singleShot(0, [&answered] {
        auto* dlg = dynamic_cast<CVSettingsDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        answered = true;
        dlg->ui().btn_run->click();
    });
}

class HeadlessPath : public RunTest {
  protected:
    void SetUp() override {
        // As both programs start: the extension off before anything reads the flags.
        switch_extension_off();
        RunTest::SetUp();
    }
};

TEST_F(HeadlessPath, EveryDeliveredExampleGivesTheWindowsNumbersAndTexts) {
    const std::vector<fs::path> examples = delivered_examples();
    ASSERT_GE(examples.size(), 6u);
    for (const fs::path& example : examples) {
        SCOPED_TRACE(example.filename().string());
        const std::string stem = example.stem().string();
        TempDir dir;
        const CliRun cli = run_cli({"run", example.string()}, dir.path());
        ASSERT_EQ(cli.status, 0) << cli.err;
        const auto file = [&](const std::string& suffix) {
            return read_file(dir.path() / (stem + suffix));
        };

        window = make_window();
        dialogs_.boxes.clear();
        window->load_structure_from_path(example);
        ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
        bool answered = false;
        if (window->ui.cvButton->isChecked()) accept_cv_settings_as_opened(answered);
        press_run();
        // The window's boxes are the runner's notices.
        for (const RecordedBox& box : dialogs_.boxes)
            EXPECT_NE(cli.err.find(box.title.toStdString() + ":"), std::string::npos)
                << box.title.toStdString();

        if (window->ui.cvButton->isChecked()) {
            EXPECT_TRUE(answered);
            const std::vector<CVResultsDialog*> results = windows_of<CVResultsDialog>(*window);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(timeless(results[0]->build_report_text()), timeless(file("_cv_results.txt")));
            ASSERT_TRUE(results[0]->_out0);
            EXPECT_EQ(solver_output_text(*results[0]->_out0), file("_cv_first_point.json"));
            continue;
        }
        ASSERT_TRUE(window->_results_dlg);
        EXPECT_EQ(timeless(window->_results_dlg->build_report_text()),
                  timeless(file("_results.txt")));
        std::optional<SimulationInput> sim = window->build_sim_input();
        ASSERT_TRUE(sim);
        const ValueMap out = run_vurazez(
            *sim, {.materials_path = "materials.json", .dx_nm = window->_selected_mesh_dx_nm()});
        EXPECT_EQ(solver_output_text(out), file("_output.json"));
        EXPECT_EQ(node_arrays_csv(out), file("_nodes.csv"));
        if (window->schr_dlg && window->schr_dlg->isVisible()) {
            EXPECT_EQ(timeless(window->schr_dlg->build_report_text()),
                      timeless(file("_bound_states.txt")));
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / (stem + "_bound_states.txt")));
        }
    }
}

}  // namespace
}  // namespace laminode::testing
