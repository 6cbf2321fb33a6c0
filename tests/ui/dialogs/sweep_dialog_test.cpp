#include "ui/dialogs/sweep_dialog.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "app/feature_flags.h"
#include "app/qt_test_support.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "common/test_dirs.h"
#include "orchestration/heterostructure_fixture.h"
#include "ui/plots/sweep_plot.h"

namespace laminode {
namespace {

// As in the program, the photoresponse extension is off before anything in this process reads
// the flags, whichever suite runs first.
[[maybe_unused]] const int kExtensionOff = setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);

const char* const kNoStructureListing =
    "(no structure loaded -- build a device in the main window, then press Refresh from "
    "structure)";
const char* const kNoStructureStatus =
    "No structure loaded -- build a device in the main window first, then Refresh from "
    "structure.";

// What the sweep window sees of the main window: a builder that gives the 2DEG stack, gives
// none (after its own box), gives an input without layers, or throws.
struct FakeMainWindow {
    enum class Mode { STACK, NONE, NO_LAYERS, THROWS };
    Mode mode = Mode::STACK;
    SimulationInput stack = testing::heterostructure_input();
    int calls = 0;

    SimInputSource source() {
        return [this]() -> std::optional<SimulationInput> {
            ++calls;
            switch (mode) {
                case Mode::STACK:
                    return stack;
                case Mode::NONE:
                    return std::nullopt;
                case Mode::NO_LAYERS: {
                    SimulationInput empty = stack;
                    empty.layers.clear();
                    return empty;
                }
                case Mode::THROWS:
                    throw ValueError("repeat block without an end row");
            }
            return std::nullopt;
        };
    }
};

// Looks at the progress dialogs of a window: how many widgets the window took as children
// (during a run, only its progress dialog), and, whenever a sweep lets events through, the
// labels shown in order and the most dialogs alive at once; `on_tick` acts on the one shown.
class ProgressWatch : public QObject {
  public:
    explicit ProgressWatch(QWidget& window) {
        window.installEventFilter(this);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, &window] {
            const auto dialogs = window.findChildren<QProgressDialog*>();
            most_dialogs = std::max(most_dialogs, int(dialogs.size()));
            if (dialogs.size() != 1) return;
            QProgressDialog& progress = *dialogs.front();
            if (labels.empty() || labels.back() != progress.labelText())
                labels.push_back(progress.labelText());
            if (on_tick) on_tick(progress);
        });
        timer_.start();
    }

    std::vector<QString> labels;
    int most_dialogs = 0;
    int child_widgets = 0;
    std::function<void(QProgressDialog&)> on_tick;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded &&
            static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++child_widgets;
        return false;
    }

  private:
    QTimer timer_;
};

QPushButton* button_named(QWidget& window, const QString& text) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The figure of merit the plot shows now, read from its title.
QString plot_title(const SweepDialog& dlg) {
    const auto axes = dlg.canvas->axes();
    return axes.empty() ? QString() : axes.front()->title();
}

class SweepDialogTest : public ::testing::Test {
  protected:
    // Types a command and presses Run.
    static void run(SweepDialog& dlg, const QString& command) {
        dlg.cmd_edit->setText(command);
        dlg.run_btn->click();
    }

    // What a refused or failed run must leave as it was.
    struct Shown {
        std::optional<ValueMap> result;
        QStringList combo;
        int combo_index;
        QString title, table;
        bool buttons;
    };
    static Shown shown(const SweepDialog& dlg) {
        QStringList combo;
        for (int i = 0; i < dlg.fom_combo->count(); ++i) combo << dlg.fom_combo->itemText(i);
        return {dlg._result,
                combo,
                dlg.fom_combo->currentIndex(),
                plot_title(dlg),
                dlg._table_view ? dlg._table_view->toPlainText() : QString(),
                dlg.btn_table->isEnabled() && dlg.btn_png->isEnabled() &&
                    dlg.btn_csv->isEnabled()};
    }
    static void expect_unchanged(const SweepDialog& dlg, const Shown& before) {
        const Shown now = shown(dlg);
        EXPECT_TRUE(now.result == before.result);
        EXPECT_EQ(now.combo, before.combo);
        EXPECT_EQ(now.combo_index, before.combo_index);
        EXPECT_EQ(now.title, before.title);
        EXPECT_EQ(now.table, before.table);
        EXPECT_EQ(now.buttons, before.buttons);
        EXPECT_TRUE(dlg.findChildren<QProgressDialog*>().empty()) << "progress dialog not freed";
        EXPECT_FALSE(dlg._running);
    }

    LaminodeApplication& app_ = test_app();  // before any widget
    RecordingProvider dialogs_;
    FakeMainWindow main_;
    TempDir dir_;
};

TEST_F(SweepDialogTest, NewWindowListsTheLayersAndHasNothingToSave) {
    ASSERT_FALSE(ENABLE_PHOTOCATHODE());
    SweepDialog dlg(main_.source());

    EXPECT_EQ(main_.calls, 1);
    EXPECT_EQ(dlg.windowTitle(), "Parameter Sweep");
    EXPECT_EQ(dlg.size(), QSize(840, 760));
    EXPECT_FALSE(dlg.isModal());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.canvas->size(), sweep_figure_size(*dlg.canvas)) << "until a layout sizes it";

    EXPECT_EQ(dlg.layer_box->toPlainText().toStdString(), layer_table_text(main_.stack.layers));
    EXPECT_TRUE(dlg.layer_box->isReadOnly());
    EXPECT_EQ(dlg.layer_box->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(dlg.layer_box->minimumHeight(), 120);
    EXPECT_EQ(dlg.layer_box->maximumHeight(), 120);
    EXPECT_TRUE(QFontInfo(dlg.layer_box->font()).fixedPitch());
    EXPECT_EQ(dlg.layer_box->font(), dlg._mono);

    EXPECT_EQ(dlg.cmd_edit->text(), "--layer 0 --param temperature --start 77 --stop 400 --num 12");
    QStringList labels;
    for (QLabel* label : dlg.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("Current structure (layer index is 0-based from the surface):"));
    EXPECT_TRUE(labels.contains("Plot:"));
    EXPECT_TRUE(labels.contains(QString::fromStdString(sweep_hint_text(false))));
    EXPECT_EQ(dlg.status->text(), "");
    EXPECT_TRUE(dlg.status->wordWrap());

    EXPECT_FALSE(dlg.fom_combo->isEnabled());
    EXPECT_EQ(dlg.fom_combo->count(), 0);
    EXPECT_EQ(dlg.fom_combo->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    for (QPushButton* b : {dlg.btn_table, dlg.btn_png, dlg.btn_csv}) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_EQ(dlg.btn_table->text(), "Data table...");
    EXPECT_EQ(dlg.btn_png->text(), "Save Plot (PNG)...");
    EXPECT_EQ(dlg.btn_csv->text(), "Save Data (CSV)...");
    EXPECT_EQ(dlg.run_btn->text(), "Run");
    for (const char* name : {"Refresh from structure", "Run", "Close"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(button_named(dlg, name), nullptr);
        EXPECT_TRUE(button_named(dlg, name)->isEnabled());
    }
    EXPECT_TRUE(dlg.cmd_edit->isEnabled());
    // Tool tips on these two buttons only.
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->text().toStdString());
        const QString expected = b->text() == "Refresh from structure"
                                     ? "Re-read the layer table after editing the main window."
                                 : b == dlg.btn_table ? "Show the sweep numbers in a separate window"
                                                      : "";
        EXPECT_EQ(b->toolTip(), expected);
    }

    // The toolbar above the canvas, the canvas the one stretched item.
    auto* root = qobject_cast<QVBoxLayout*>(dlg.layout());
    ASSERT_NE(root, nullptr);
    const int toolbar_at = root->indexOf(dlg.toolbar), canvas_at = root->indexOf(dlg.canvas);
    EXPECT_EQ(toolbar_at + 1, canvas_at);
    for (int i = 0; i < root->count(); ++i) EXPECT_EQ(root->stretch(i), i == canvas_at ? 1 : 0);
    EXPECT_TRUE(dlg.canvas->axes().empty()) << "the figure starts blank";

    EXPECT_EQ(dlg._default_stem(), "qe_sweep");
    dlg._show_table();
    dlg._save_png();
    dlg._save_csv();
    EXPECT_EQ(dlg._table_win, nullptr);
    EXPECT_TRUE(dialogs_.file_dialogs.empty()) << "nothing to save before a sweep";
}

TEST_F(SweepDialogTest, LayerListingAsksTheMainWindowAtEveryRefresh) {
    main_.mode = FakeMainWindow::Mode::NONE;
    SweepDialog dlg(main_.source());
    EXPECT_EQ(dlg.layer_box->toPlainText(), kNoStructureListing);
    QPushButton* refresh = button_named(dlg, "Refresh from structure");
    ASSERT_NE(refresh, nullptr);

    const struct {
        const char* name;
        FakeMainWindow::Mode mode;
        std::string listing;
    } cases[] = {
        {"corrected table", FakeMainWindow::Mode::STACK, layer_table_text(main_.stack.layers)},
        {"no layers", FakeMainWindow::Mode::NO_LAYERS, kNoStructureListing},
        {"builder throws", FakeMainWindow::Mode::THROWS,
         "(could not read the structure: repeat block without an end row)"},
        {"refused table", FakeMainWindow::Mode::NONE, kNoStructureListing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main_.mode = c.mode;
        const int calls = main_.calls;
        refresh->click();
        EXPECT_EQ(main_.calls, calls + 1);
        EXPECT_EQ(dlg.layer_box->toPlainText().toStdString(), c.listing);
        EXPECT_EQ(dlg.status->text(), "") << "the listing writes nothing to the status line";
    }
}

TEST_F(SweepDialogTest, TypedDopingSweepOfThe2degStackIsPlottedTabulatedAndSaved) {
    SweepDialog dlg(main_.source());
    dlg.show();
    ProgressWatch watch(dlg);
    struct Seen {
        QString title;
        Qt::WindowModality modality;
        int maximum, minimum_duration;
        QString cancel_text;
    };
    std::vector<Seen> seen;
    watch.on_tick = [&](QProgressDialog& p) {
        QPushButton* cancel = p.findChild<QPushButton*>();
        seen.push_back({p.windowTitle(), p.windowModality(), p.maximum(), p.minimumDuration(),
                        cancel ? cancel->text() : QString()});
    };
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 3e18 --num 3");

    EXPECT_EQ(dlg.status->text(), "Done.");
    EXPECT_EQ(main_.calls, 2);
    EXPECT_EQ(watch.labels, (std::vector<QString>{"Point 1 of 3:  doping = 1e+18",
                                                  "Point 2 of 3:  doping = 2e+18",
                                                  "Point 3 of 3:  doping = 3e+18"}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().title, "Parameter Sweep");
    EXPECT_EQ(seen.front().modality, Qt::WindowModal);
    EXPECT_EQ(seen.front().maximum, 3);
    EXPECT_EQ(seen.front().minimum_duration, 0);
    EXPECT_EQ(seen.front().cancel_text, "Cancel");
    EXPECT_TRUE(dlg.findChildren<QProgressDialog*>().empty()) << "progress dialog not freed";
    EXPECT_FALSE(dlg._running);

    // The engine's own result for the input, layer, knob, values, mesh and database of the
    // command; the donors of the supply layer fill the channel.
    ASSERT_TRUE(dlg._result);
    const ValueMap expected =
        sweep_from_sim(testing::heterostructure_input(), 0, "doping", {1e18, 2e18, 3e18},
                       {.dx_nm = 1.0, .materials_path = "materials.json"});
    EXPECT_TRUE(*dlg._result == expected);
    const MapList& rows = dlg._result->at("rows").as_maps();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(rows[i].get_double("nsheet_cm2"), rows[i - 1].get_double("nsheet_cm2"));
        EXPECT_LT(rows[i].get_double("Rsheet_ohm_sq"), rows[i - 1].get_double("Rsheet_ohm_sq"));
    }

    // Combo, plot and buttons.
    QStringList entries;
    for (int i = 0; i < dlg.fom_combo->count(); ++i) entries << dlg.fom_combo->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Sheet resistance", "Sheet electron density",
                                    "Sheet hole density", "Sheet electron density (swept layer)",
                                    "Sheet hole density (swept layer)", "Peak electric field",
                                    "Ionised fraction (swept layer)"}));
    EXPECT_EQ(dlg.fom_combo->currentData().toString(), "Rsheet_ohm_sq");
    EXPECT_TRUE(dlg.fom_combo->isEnabled());
    ASSERT_EQ(dlg.canvas->axes().size(), 1u);
    EXPECT_EQ(plot_title(dlg), "Sheet resistance vs doping");
    EXPECT_EQ(dlg.canvas->axes().front()->lines().front()->xdata(),
              (std::vector<double>{1e18, 2e18, 3e18}));
    for (QPushButton* b : {dlg.btn_table, dlg.btn_png, dlg.btn_csv}) EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(dlg._default_stem(), "qe_sweep_L0_doping");

    // Data window.
    dlg.btn_table->click();
    ASSERT_NE(dlg._table_win, nullptr);
    EXPECT_TRUE(dlg._table_win->isVisible());
    EXPECT_EQ(dlg._table_win->windowTitle(), "Parameter Sweep - Data");
    EXPECT_EQ(dlg._table_win->size(), QSize(560, 380));
    EXPECT_EQ(dlg._table_win->parentWidget(), &dlg);
    EXPECT_FALSE(dlg._table_win->isModal());
    EXPECT_TRUE(dlg._table_view->isReadOnly());
    EXPECT_EQ(dlg._table_view->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(dlg._table_view->font(), dlg._mono);
    const std::string table = dlg._table_view->toPlainText().toStdString();
    EXPECT_EQ(table, format_table(expected));
    const std::vector<std::string> lines = split(table, "\n");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Layer  : 0 (AlGaAs)");
    EXPECT_EQ(lines[1], "Sweep  : " + expected.get_string("label"));
    EXPECT_EQ(lines[5].substr(0, 22), std::string(17, ' ') + "1e+18");
    EXPECT_EQ(lines[7].substr(0, 22), std::string(17, ' ') + "3e+18");

    // CSV: the header, then per point the value and each figure of merit read back exactly.
    const auto csv_path = dir_.path() / "doping.csv";
    dialogs_.save_names.push_back(QString::fromStdString(csv_path.string()));
    dlg.btn_csv->click();
    ASSERT_EQ(dialogs_.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs_.file_dialogs[0].parent, &dlg);
    EXPECT_EQ(dialogs_.file_dialogs[0].caption, "Save data");
    EXPECT_EQ(dialogs_.file_dialogs[0].dir, "qe_sweep_L0_doping.csv");
    EXPECT_EQ(dialogs_.file_dialogs[0].filter, "CSV (*.csv)");
    EXPECT_EQ(dlg.status->text(), "Saved data to " + QString::fromStdString(csv_path.string()));
    const std::vector<std::string> records = split(file_bytes(csv_path), "\r\n");
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0],
              "Nd_cm3,Rsheet_ohm_sq,nsheet_cm2,psheet_cm2,nsheet_swept_cm2,psheet_swept_cm2,"
              "peak_field_Vpcm,ionised_fraction_swept");
    EXPECT_EQ(records[4], "") << "every record ends with CR LF";
    const std::vector<std::string> keys = split(records[0], ",");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        const std::vector<std::string> fields = split(records[r + 1], ",");
        ASSERT_EQ(fields.size(), keys.size());
        EXPECT_EQ(fields[0], split("1e+18 2e+18 3e+18", " ")[r]);
        for (std::size_t k = 1; k < keys.size(); ++k)
            EXPECT_EQ(parse_float(fields[k]), rows[r].get_double(keys[k])) << keys[k];
    }

    // PNG of the figure as laid out on screen, at 130 dpi.
    const auto png_path = dir_.path() / "doping.png";
    dialogs_.save_names.push_back(QString::fromStdString(png_path.string()));
    dlg.btn_png->click();
    ASSERT_EQ(dialogs_.file_dialogs.size(), 2u);
    EXPECT_EQ(dialogs_.file_dialogs[1].caption, "Save plot");
    EXPECT_EQ(dialogs_.file_dialogs[1].dir, "qe_sweep_L0_doping.png");
    EXPECT_EQ(dialogs_.file_dialogs[1].filter, "PNG image (*.png)");
    EXPECT_EQ(dlg.status->text(), "Saved plot to " + QString::fromStdString(png_path.string()));
    const QImage image(QString::fromStdString(png_path.string()));
    ASSERT_FALSE(image.isNull());
    const double scale = 130.0 / dlg.canvas->logicalDpiX();
    EXPECT_EQ(image.width(), qRound(dlg.canvas->width() * scale));
    EXPECT_EQ(image.height(), qRound(dlg.canvas->height() * scale));
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 130.0, 0.5);
}

TEST_F(SweepDialogTest, FailedOrCancelledSavesKeepTheResult) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    const Shown before = shown(dlg);
    const std::string missing = (dir_.path() / "no-such-folder").string();

    const struct {
        const char* name;
        QPushButton* button;
        std::optional<std::string> path;  // none: the dialog is cancelled
        std::string status;
    } cases[] = {
        {"cancelled PNG", dlg.btn_png, std::nullopt, "Done."},
        {"cancelled CSV", dlg.btn_csv, std::nullopt, "Done."},
        {"PNG into a missing folder", dlg.btn_png, missing + "/plot.png",
         "Save error: could not write the plot image '" + missing + "/plot.png'"},
        {"CSV into a missing folder", dlg.btn_csv, missing + "/data.csv",
         "Save error: [Errno 2] No such file or directory: '" + missing + "/data.csv'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path) dialogs_.save_names.push_back(QString::fromStdString(*c.path));
        c.button->click();
        EXPECT_EQ(dlg.status->text().toStdString(), c.status);
        EXPECT_EQ(dialogs_.file_dialogs.back().dir.left(22), "qe_sweep_L2_thickness.");
        expect_unchanged(dlg, before);
        dlg._status("Done.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(SweepDialogTest, RefusedRunsReportInTheStatusLineAndKeepTheLastResult) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    dlg._show_table();
    const Shown before = shown(dlg);
    const QString good = "--layer 0 --param thickness --start 30 --stop 40 --num 2";
    using Mode = FakeMainWindow::Mode;

    const struct {
        const char* name;
        Mode mode;
        QString command;
        std::string status;
        bool reads_structure, shows_progress;
    } cases[] = {
        {"empty command", Mode::STACK, "", "Command error: empty command", false, false},
        {"blank command", Mode::STACK, " \t ", "Command error: empty command", false, false},
        {"unclosed quote", Mode::STACK, "--layer 0 --param 'doping",
         "Command error: could not parse command: No closing quotation", false, false},
        {"unknown flag", Mode::STACK, good + " --verbose",
         "Command error: unrecognised token: --verbose", false, false},
        {"missing value", Mode::STACK, good + " --dx", "Command error: --dx needs a value", false,
         false},
        {"zero mesh spacing", Mode::STACK, good + " --dx 0", "Command error: --dx must be > 0",
         false, false},
        {"refused table", Mode::NONE, good, kNoStructureStatus, true, false},
        {"no layers", Mode::NO_LAYERS, good, kNoStructureStatus, true, false},
        {"builder throws", Mode::THROWS, good,
         "Could not read the structure: repeat block without an end row", true, false},
        {"log range through zero", Mode::STACK,
         "--layer 0 --param doping --start 0 --stop 1e18 --log",
         "Range error: log spacing needs positive start and stop", true, false},
        {"one point", Mode::STACK, good + " --num 1", "Range error: number of points must be >= 2",
         true, false},
        {"too many points", Mode::STACK, good + " --num 10001",
         "Range error: number of points must be <= 10000", true, false},
        {"layer beyond the stack", Mode::STACK,
         "--layer 3 --param thickness --start 10 --stop 20 --num 2",
         "Sweep error: layer 3 out of range: the structure has 3 layers (0..2).", true, true},
        {"negative layer", Mode::STACK, "--layer -1 --param thickness --start 10 --stop 20",
         "Sweep error: layer -1 out of range: the structure has 3 layers (0..2).", true, true},
        {"composition of a binary", Mode::STACK, "--layer 2 --param x --start 10 --stop 20",
         "Sweep error: layer 'GaAs' has no alloy fraction to sweep (it is a binary, not a "
         "ternary alloy).",
         true, true},
        {"temperature through zero", Mode::STACK, "--param temperature --start 0 --stop 300",
         "Sweep error: temperature must be greater than zero (got 0 K)", true, true},
        {"doping of an undoped layer", Mode::STACK,
         "--layer 1 --param doping --start 1e17 --stop 1e18",
         "Sweep error: layer 'AlGaAs' is undoped; a doping sweep follows the layer's own type, "
         "so set a single dopant (Na or Nd) on it in the structure table first.",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main_.mode = c.mode;
        const int calls = main_.calls;
        ProgressWatch watch(dlg);
        run(dlg, c.command);
        EXPECT_EQ(dlg.status->text().toStdString(), c.status);
        EXPECT_EQ(main_.calls, calls + (c.reads_structure ? 1 : 0));
        EXPECT_EQ(watch.child_widgets, c.shows_progress ? 1 : 0);
        expect_unchanged(dlg, before);
    }
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(SweepDialogTest, CancelBetweenPointsKeepsThePreviousResultAndRefusesReentry) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    dlg._show_table();
    const Shown before = shown(dlg);
    const int calls = main_.calls;

    ProgressWatch watch(dlg);
    int reentries = 0;
    watch.on_tick = [&](QProgressDialog& progress) {
        if (progress.labelText().startsWith("Point 1 ") && reentries++ == 0) {
            // Run and Return while a sweep runs do nothing.
            dlg.run_btn->click();
            emit dlg.cmd_edit->returnPressed();
            dlg._run();
        } else if (progress.labelText().startsWith("Point 2 ")) {
            QPushButton* cancel = progress.findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            cancel->click();
        }
    };
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 3e18 --num 5");

    EXPECT_EQ(dlg.status->text(), "Sweep cancelled.");
    EXPECT_EQ(watch.labels, (std::vector<QString>{"Point 1 of 5:  doping = 1e+18",
                                                  "Point 2 of 5:  doping = 1.5e+18"}))
        << "the sweep stops at the point where Cancel was seen";
    EXPECT_EQ(main_.calls, calls + 1);
    EXPECT_EQ(watch.most_dialogs, 1);
    EXPECT_EQ(watch.child_widgets, 1);
    expect_unchanged(dlg, before);
    EXPECT_EQ(plot_title(dlg), "Sheet resistance vs thickness");

    // Saves after the cancel write the earlier result under its own name.
    const auto path = dir_.path() / "after_cancel.csv";
    dialogs_.save_names.push_back(QString::fromStdString(path.string()));
    dlg.btn_csv->click();
    EXPECT_EQ(dialogs_.file_dialogs.back().dir, "qe_sweep_L2_thickness.csv");
    EXPECT_EQ(file_bytes(path).substr(0, 13), "thickness_nm,");

    // A new run after the cancel works again.
    watch.on_tick = nullptr;
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    EXPECT_EQ(dlg.status->text(), "Done.");
    EXPECT_EQ(plot_title(dlg), "Sheet resistance vs doping");
}

TEST_F(SweepDialogTest, FailedSolveGoesToTheErrorReportAndKeepsTheWindow) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    const Shown before = shown(dlg);

    main_.stack.layers[0].material = "Unobtainium";
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");

    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs_.boxes[0].text, "An unexpected error occurred.");
    EXPECT_TRUE(dialogs_.boxes[0].informative.contains("Unobtainium"));
    EXPECT_EQ(dlg.status->text(), "Done.") << "the status line is not changed";
    expect_unchanged(dlg, before);
}

TEST_F(SweepDialogTest, PlotChoiceSurvivesRerunsThatHaveIt) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    const int calls = main_.calls;

    dlg.fom_combo->setCurrentIndex(dlg.fom_combo->findData("peak_field_Vpcm"));
    EXPECT_EQ(plot_title(dlg), "Peak electric field vs doping");
    EXPECT_EQ(main_.calls, calls) << "a new choice redraws the stored result";

    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    EXPECT_EQ(dlg.fom_combo->currentData().toString(), "peak_field_Vpcm");
    EXPECT_EQ(dlg.fom_combo->currentText(), "Peak electric field");
    EXPECT_EQ(plot_title(dlg), "Peak electric field vs thickness");

    // Refills from results of other keys: the choice, else the default, else the first entry.
    // A refill never redraws.
    const auto result_with = [](std::vector<std::string> keys) {
        ValueMap row{{"value", 1.0}};
        for (const std::string& key : keys) row.set(key, 2.0);
        return ValueMap{{"rows", MapList{row}}};
    };
    const struct {
        const char* name;
        ValueMap result;
        QString current_key, current_text;
        int count;
    } cases[] = {
        {"choice kept", result_with({"Rsheet_ohm_sq", "peak_field_Vpcm"}), "peak_field_Vpcm",
         "Peak electric field", 2},
        {"choice gone: the default", result_with({"nsheet_cm2", "Rsheet_ohm_sq"}),
         "Rsheet_ohm_sq", "Sheet resistance", 2},
        {"neither: the first entry", result_with({"nsheet_cm2", "extra_key"}), "nsheet_cm2",
         "Sheet electron density", 2},
        {"a key without a label", result_with({"extra_key"}), "extra_key", "extra_key", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.fom_combo->setCurrentIndex(dlg.fom_combo->findData("peak_field_Vpcm"));
        const QString title = plot_title(dlg);
        dlg._populate_fom_combo(c.result);
        EXPECT_EQ(dlg.fom_combo->currentData().toString(), c.current_key);
        EXPECT_EQ(dlg.fom_combo->currentText(), c.current_text);
        EXPECT_EQ(dlg.fom_combo->count(), c.count);
        EXPECT_TRUE(dlg.fom_combo->isEnabled());
        EXPECT_EQ(plot_title(dlg), title);
        dlg._populate_fom_combo(*dlg._result);
    }
    dlg._populate_fom_combo(ValueMap{{"rows", MapList{}}});
    EXPECT_EQ(dlg.fom_combo->count(), 0);
    EXPECT_FALSE(dlg.fom_combo->isEnabled());
}

TEST_F(SweepDialogTest, DataWindowFollowsEverySweepWhileHidden) {
    SweepDialog dlg(main_.source());
    dlg.show();
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    dlg.btn_table->click();
    QDialog* table_win = dlg._table_win;
    ASSERT_NE(table_win, nullptr);
    EXPECT_EQ(dlg._table_view->toPlainText().toStdString(), format_table(*dlg._result));
    table_win->close();
    EXPECT_FALSE(table_win->isVisible());

    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    EXPECT_FALSE(table_win->isVisible());
    EXPECT_EQ(dlg._table_view->toPlainText().toStdString(), format_table(*dlg._result));
    EXPECT_NE(dlg._table_view->toPlainText().indexOf("Sweep  : thickness"), -1);

    dlg.btn_table->click();
    EXPECT_EQ(dlg._table_win, table_win) << "one data window for the life of the sweep window";
    EXPECT_TRUE(table_win->isVisible());
    int data_windows = 0;
    for (QDialog* d : dlg.findChildren<QDialog*>())
        if (d->windowTitle() == "Parameter Sweep - Data") ++data_windows;
    EXPECT_EQ(data_windows, 1);
}

TEST_F(SweepDialogTest, CloseOnlyHidesTheWindowWithItsState) {
    SweepDialog dlg(main_.source());
    dlg.show();
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    dlg.fom_combo->setCurrentIndex(dlg.fom_combo->findData("nsheet_cm2"));
    const Shown before = shown(dlg);

    button_named(dlg, "Close")->click();
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    expect_unchanged(dlg, before);
    EXPECT_EQ(dlg.cmd_edit->text(), "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    EXPECT_EQ(dlg.status->text(), "Done.");
}

TEST_F(SweepDialogTest, ReturnInTheCommandLineRunsOnceAndPressesNoButton) {
    main_.mode = FakeMainWindow::Mode::NONE;
    SweepDialog dlg(main_.source());
    dlg.show();
    dlg.activateWindow();
    dlg.cmd_edit->setFocus();
    const int calls = main_.calls;

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(dlg.cmd_edit, &press);

    EXPECT_EQ(dlg.status->text(), kNoStructureStatus);
    EXPECT_EQ(main_.calls, calls + 1) << "the main window was asked once for the one Return";
    EXPECT_TRUE(dlg.isVisible());
}

}  // namespace
}  // namespace laminode
