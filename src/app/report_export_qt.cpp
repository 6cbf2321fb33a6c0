/*
 * Builds the export buttons of a result window and carries out what they do. ReportExportMixin
 * passes in two actions; a click runs one of them, and it comes back here, to _copy_report_text
 * with a finished text or to _save_report with a function that builds it. _table_report_lines
 * turns a table widget into plain report lines. Nothing is remembered between calls.
 */
#include "app/report_export_qt.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include "analyses/report_lines.h"
#include "app/dialog_seam_qt.h"
#include "common/file_io.h"

namespace laminode {

QHBoxLayout* _make_export_button_row(QPushButton*& btn_copy, QPushButton*& btn_save,
                                     const std::function<void()>& copy,
                                     const std::function<void()>& save) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btn_copy = new QPushButton("Copy Report");
    // The lambda holds its own copy of the action, because the caller's function object may be
    // gone by the time of the click. The button is also the connection's context, so the
    // connection ends with it.
    QObject::connect(btn_copy, &QPushButton::clicked, btn_copy, [copy] { copy(); });
    btn_save = new QPushButton(QString::fromUtf8("Save Results\u2026"));
    QObject::connect(btn_save, &QPushButton::clicked, btn_save, [save] { save(); });
    row->addWidget(btn_copy);
    row->addWidget(btn_save);
    return row;
}

void _table_report_lines(const QTableWidget& table, QStringList& lines) {
    const auto text = [](const QTableWidgetItem* item) {
        return item ? item->text().toStdString() : std::string();
    };
    std::vector<std::string> headers;
    for (int c = 0; c < table.columnCount(); ++c)
        headers.push_back(text(table.horizontalHeaderItem(c)));
    std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(table.rowCount()));
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            rows[static_cast<std::size_t>(r)].push_back(text(table.item(r, c)));
    for (const std::string& line : report_table_lines(headers, rows))
        lines << QString::fromStdString(line);
}

void _copy_report_text(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void _save_report(QWidget* host, const std::string& basename,
                  const std::function<std::string()>& build_text) {
    const QString chosen = dialog_provider().save_file_name(
        host, "Save Results", QString::fromStdString(basename) + ".txt",
        "Text files (*.txt);;All files (*)");
    if (chosen.isEmpty()) return;
    QString name = chosen;
    // Case does not count: "run" becomes "run.txt", while "run.TXT" stays as chosen and skips the
    // second question.
    if (!name.endsWith(".txt", Qt::CaseInsensitive)) name += ".txt";
    // The file dialog asked only about the name it returned; the suffixed name may be another
    // existing file.
    if (name != chosen && QFileInfo::exists(name)) {
        const auto answer =
            ask(host, "Save Results",
                QFileInfo(name).fileName() + " already exists.\nDo you want to replace it?",
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    // Built only after the last question and before the file is touched: a build that throws
    // leaves an existing file as it was.
    const std::string text = build_text();
    write_file_atomically(std::filesystem::path(name.toStdString()), text);
}

}  // namespace laminode
