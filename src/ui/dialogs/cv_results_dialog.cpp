/*
 * Turns the data of one sweep into four pages of text and shows them in tabs. The constructor
 * moves the input into members, creates the views and only then fills them, because _populate_all
 * reads those members and writes to those views. The report body is read back from the views, so
 * it carries the text on screen.
 */
#include "ui/dialogs/cv_results_dialog.h"

#include <QVBoxLayout>

#include "analyses/cv_results_text.h"
#include "app/fonts_qt.h"

namespace laminode {

CVResultsDialog::CVResultsDialog(QWidget* parent, CVResultsDialogInput input)
    : ReportExportMixin(parent) {
    report_basename = "cv_results";
    geometry_settings_key = "cv_results_geometry";
    setWindowTitle(QString::fromUtf8(cv_results::WINDOW_TITLE.data(),
                                     static_cast<qsizetype>(cv_results::WINDOW_TITLE.size())));
    setModal(false);
    // Closing deletes the object, so it must be created with new, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    if (!restore_persistent_geometry()) resize(900, 600);

    _cv = std::move(input.cv);
    _settings = std::move(input.settings);
    _out0 = std::move(input.out0);
    _report_sim = std::move(input.sim);
    _report_materials_path = std::move(input.materials_path);

    tabs = new QTabWidget(this);
    txt_summary = _make_text_tab();
    txt_analysis = _make_text_tab();
    txt_depl = _make_text_tab();
    txt_raw = _make_text_tab(true);
    // The depletion page ends in notes of a paragraph each, read at the window's width.
    txt_depl->setLineWrapMode(QTextEdit::WidgetWidth);
    tabs->addTab(txt_summary, "Summary");
    tabs->addTab(txt_analysis, QString::fromUtf8("1/C² Analysis"));
    tabs->addTab(txt_depl, "Depletion / Field");
    tabs->addTab(txt_raw, "Raw Data");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(make_export_button_row());

    _populate_all();
}

// The view is returned without a parent; addTab gives it one, and with it an owner.
QTextEdit* CVResultsDialog::_make_text_tab(bool monospace) {
    auto* edit = new QTextEdit;
    edit->setReadOnly(true);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    // Comes after setReadOnly, which resets these flags and would drop selection by keyboard.
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (monospace) edit->setFont(monospace_font());
    return edit;
}

void CVResultsDialog::_populate_all() {
    // Absent optionals travel as null pointers, so the text builder can tell them from empty
    // values.
    const ValueMap sdict = cv_results::_settings_to_dict(_settings ? &*_settings : nullptr);
    const cv_results::CVResultsTexts texts = cv_results::build_cv_results_texts(
        _cv, sdict, _out0 ? &*_out0 : nullptr, _report_sim ? &*_report_sim : nullptr);
    txt_summary->setPlainText(QString::fromStdString(texts.summary));
    txt_analysis->setPlainText(QString::fromStdString(texts.analysis));
    txt_depl->setPlainText(QString::fromStdString(texts.depletion));
    txt_raw->setPlainText(QString::fromStdString(texts.raw));
}

// Plain text holds no soft line breaks, so the wrapping of the depletion page does not reach the
// report.
std::string CVResultsDialog::_report_body() const {
    return cv_results::report_body(
        txt_summary->toPlainText().toStdString(), txt_analysis->toPlainText().toStdString(),
        txt_depl->toPlainText().toStdString(), txt_raw->toPlainText().toStdString());
}

}  // namespace laminode
