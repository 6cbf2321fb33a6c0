// "Copy Report" and "Save Results…" for result windows: the report is the window title, the
// provenance line, the layer structure of the input behind the results and the window's body
// (report_export.h), built afresh for every copy and save.
#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/report_export.h"
#include "model/simulation_input.h"

namespace laminode {

// The button row: a stretch, then "Copy Report" and "Save Results…" connected to the
// given actions. The caller adds it to its layout, which gives the buttons their parent.
QHBoxLayout* _make_export_button_row(QPushButton*& btn_copy, QPushButton*& btn_save,
                                     const std::function<void()>& copy,
                                     const std::function<void()>& save);
// A table as report lines: "  header | header" (line feeds in headers as blanks), then
// "  cell | cell" per row; a missing header or cell item reads as an empty text.
void _table_report_lines(const QTableWidget& table, QStringList& lines);
// Puts the text on the application's clipboard.
void _copy_report_text(const std::string& text);
// Asks for a file (proposing "<basename>.txt"), settles the final ".txt" name, asks before
// replacing an existing file the dialog did not ask about, then builds the report and
// writes it whole. Cancelling writes nothing.
void _save_report(QWidget* host, const std::string& basename,
                  const std::function<std::string()>& build_text);

// Mixed into a result window ahead of the geometry persistence and the dialog class:
// ReportExportMixin<PersistentGeometryMixin<QDialog>>. Hosts supply _report_body, set
// report_basename, and set _report_sim (and _report_materials_path, the materials file the
// solve read) when they receive their results.
template <class Base>
class ReportExportMixin : public Base {
  public:
    using Base::Base;

    std::string report_basename = "results";
    std::optional<SimulationInput> _report_sim;
    std::optional<std::filesystem::path> _report_materials_path;
    QPushButton* btn_copy = nullptr;
    QPushButton* btn_save = nullptr;

    QHBoxLayout* make_export_button_row() {
        return _make_export_button_row(
            btn_copy, btn_save, [this] { copy_report(); }, [this] { save_report(); });
    }

    // The body of the report; every host has its own.
    virtual std::string _report_body() const = 0;

    std::string build_report_text() const {
        return _assemble_report(this->windowTitle().toStdString(),
                                report_provenance(_report_materials_path),
                                _report_sim ? &*_report_sim : nullptr, _report_body());
    }

    void copy_report() { _copy_report_text(build_report_text()); }

    void save_report() {
        _save_report(this, report_basename, [this] { return build_report_text(); });
    }
};

}  // namespace laminode
