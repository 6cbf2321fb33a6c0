// What the tests of runs from the main window share: stacks typed as a user types them, the
// windows a run leaves behind, the C-V settings dialog answered once it is up, and a watcher
// that reads the progress dialog of a sweep and presses its Stop button.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialogs/cv_results_dialog.h"
#include "ui/dialogs/cv_settings_dialog.h"
#include "ui/dialogs/vurazez_results_dialog.h"
#include "ui/main/editor_fixture.h"
#include "ui/main/user_input.h"
#include "ui/plots/band_diagram_window.h"
#include "ui/plots/cv_plot_window.h"
#include "ui/plots/schrodinger_window.h"

namespace laminode::testing {

// Modulation-doped AlGaAs/GaAs: cap, doped barrier, spacer, channel, p- substrate.
inline const TypedRows kTwoDegRows = {
    {"GaAs", "10", "", "", "3e18"}, {"AlGaAs", "35", "30", "", "1.5e18"}, {"AlGaAs", "15", "30"},
    {"GaAs", "400", "", "1e14"},    {"substrate: GaAs", "", "", "1e14"},
};

// n-GaAs under a Schottky contact on an n+ substrate.
inline const TypedRows kSchottkyRows = {
    {"GaAs", "300", "", "", "1e17"},
    {"substrate: GaAs", "", "", "", "1e18"},
};

// The 2DEG's form: barrier 0.75 eV, bound states from 50 to 105 nm on a 1 Å mesh with
// quantum feedback.
inline void set_two_deg_form(MainWindow& w) {
    w.ui.barrierBox->setCurrentText("schottky");
    w.ui.heightEdit->setPlainText("0.75");
    w.ui.schQuantBox->setChecked(true);
    w.ui.schFeedbackBox->setChecked(true);
    w.ui.schStartEdit->setPlainText("50");
    w.ui.schEndEdit->setPlainText("105");
    w.ui.schMeshEdit->setPlainText("1");
    w.ui.schScaleBox->setCurrentIndex(0);
}

// The result windows of `window` of type T, in creation order. By dynamic type: several
// window classes share their toolkit class.
template <class T>
std::vector<T*> windows_of(const MainWindow& window) {
    std::vector<T*> out;
    for (QWidget* w : window.result_windows())
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}

// Runs the deletions that closed windows scheduled.
inline void flush_deletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What the settings dialog is given to do once it is shown modally.
struct CVAnswer {
    std::string v_start = "0";
    std::string v_stop = "-0.2";
    std::string v_step = "-0.05";
    std::string contact_type;  // key; empty keeps the dialog's choice
    std::string barrier;       // eV; empty keeps the dialog's
    bool cancel = false;
    std::function<void(CVSettingsDialog&)> inspect;  // sees the dialog as it opened
};

// Answers the next C-V settings dialog; `answered` is set once it was seen.
inline void answer_cv_settings(const CVAnswer& answer, bool& answered) {
    answered = false;
    QTimer::singleShot(0, [answer, &answered] {
        auto* dlg = dynamic_cast<CVSettingsDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        answered = true;
        if (answer.inspect) answer.inspect(*dlg);
        const Ui::CVSettingsDialog& ui = dlg->ui();
        if (answer.cancel) {
            ui.btn_cancel->click();
            return;
        }
        ui.le_vstart->setText(QString::fromStdString(answer.v_start));
        ui.le_vstop->setText(QString::fromStdString(answer.v_stop));
        ui.le_vstep->setText(QString::fromStdString(answer.v_step));
        if (!answer.contact_type.empty())
            ui.combo_contact->setCurrentIndex(
                ui.combo_contact->findData(QString::fromStdString(answer.contact_type)));
        if (!answer.barrier.empty())
            ui.le_schottky_Bn->setText(QString::fromStdString(answer.barrier));
        ui.btn_run->click();
    });
}

// One state of the progress dialog as the event loop saw it.
struct ProgressState {
    std::string label;
    int value;
    int maximum;
    bool operator==(const ProgressState&) const = default;
};

// Watches the progress dialogs of `owner` on every pass of the event loop while it lives:
// records each new label with the bar, and presses "Stop" the first time a label starts with
// `stop_at` (never when empty).
class ProgressWatcher {
  public:
    explicit ProgressWatcher(const QObject& owner, std::string stop_at = {})
        : owner_(owner), stop_at_(std::move(stop_at)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    std::vector<ProgressState> states;
    bool stopped = false;
    std::function<void()> during;
    QString window_title;
    Qt::WindowModality modality = Qt::NonModal;
    QString cancel_text;

  private:
    void look() {
        for (QProgressDialog* dialog : owner_.findChildren<QProgressDialog*>()) {
            window_title = dialog->windowTitle();
            modality = dialog->windowModality();
            QPushButton* stop = dialog->findChild<QPushButton*>();
            if (stop) cancel_text = stop->text();
            ProgressState now{dialog->labelText().toStdString(), dialog->value(),
                              dialog->maximum()};
            // The callback sets the bar before the label: a new label comes with its bar.
            if (states.empty() || states.back().label != now.label) states.push_back(now);
            if (during) std::exchange(during, nullptr)();
            if (!stopped && !stop_at_.empty() && now.label.rfind(stop_at_, 0) == 0 && stop) {
                stopped = true;
                click(stop);
            }
        }
    }

    const QObject& owner_;
    std::string stop_at_;
    QTimer timer_;
};

// A window with the two-stack helpers and a Run pressed as the user presses it.
class RunTest : public EditorTest {
  protected:
    void press_run() { window->ui.runButton->click(); }

    // Types the rows, applies the form settings and presses Run.
    void run(const TypedRows& rows, const std::function<void(MainWindow&)>& form = {}) {
        type_rows(table(), rows);
        if (form) form(*window);
        press_run();
    }

    // A C-V run of the typed rows with the settings dialog answered.
    void run_cv(const TypedRows& rows, const CVAnswer& answer = {},
                const std::function<void(MainWindow&)>& form = {}) {
        type_rows(table(), rows);
        if (form) form(*window);
        window->ui.cvButton->setChecked(true);
        bool answered = false;
        answer_cv_settings(answer, answered);
        press_run();
        EXPECT_TRUE(answered) << "no C-V settings dialog was shown";
    }

    std::vector<std::string> box_titles() const {
        std::vector<std::string> out;
        for (const RecordedBox& box : dialogs_.boxes) out.push_back(box.title.toStdString());
        return out;
    }
};

}  // namespace laminode::testing
