/*
 * Fills a tab widget with the pages of one solve and turns the same widgets back into report text.
 * The constructor gets rows and table cells from the text functions, builds the pages from them
 * and adds the export buttons below. For the report, _report_body walks the tabs and _collect_text
 * reads each page's layout. A page made of another kind of widget would show on screen yet be
 * missing from the report, so a new kind needs a branch there too.
 */
#include "ui/dialogs/vurazez_results_dialog.h"

#include <QFont>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "analyses/report_lines.h"

namespace laminode {
namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Values are shown as written: a note or a material name is never read as markup.
QLabel* value_label(const std::string& text, bool word_wrap) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(word_wrap);
    return label;
}

// A spanning row shows its value across both columns, and its label text is not used.
QWidget* form_page(const std::vector<ResultRow>& rows) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    for (const ResultRow& row : rows) {
        QLabel* value = value_label(row.value, row.word_wrap);
        if (row.spans)
            form->addRow(value);
        else
            form->addRow(QString::fromStdString(row.label), value);
    }
    return page;
}

// The column count comes from the headers, so no row of cells may be longer than they are; a
// shorter one leaves its last cells without an item. The widget owns the items set here.
QTableWidget* transport_widget(const TransportTable& table) {
    auto* widget = new QTableWidget(int(table.cells.size()), int(table.headers.size()));
    QStringList headers;
    for (const std::string& header : table.headers) headers << QString::fromStdString(header);
    widget->setHorizontalHeaderLabels(headers);
    for (std::size_t r = 0; r < table.cells.size(); ++r)
        for (std::size_t c = 0; c < table.cells[r].size(); ++c)
            widget->setItem(int(r), int(c),
                            new QTableWidgetItem(QString::fromStdString(table.cells[r][c])));
    widget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    widget->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    return widget;
}

// Null and widgets other than labels both give an empty string, since qobject_cast passes null
// through.
QString widget_text(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label ? label->text() : QString();
}

QString line(const QString& label, const QString& value) {
    return QString::fromStdString(report_row_line(label.toStdString(), value.toStdString()));
}

void collect_form(const QFormLayout* form, QStringList& lines) {
    for (int row = 0; row < form->rowCount(); ++row) {
        // A form layout returns an item for this role only on a spanning row, which tells the two
        // kinds of row apart.
        if (const QLayoutItem* span = form->itemAt(row, QFormLayout::SpanningRole)) {
            if (const auto* label = qobject_cast<const QLabel*>(span->widget()))
                lines << line(QString(), label->text());
            continue;
        }
        // Either side may be missing; it then counts as empty text and the row still gives its
        // line.
        const QLayoutItem* label_item = form->itemAt(row, QFormLayout::LabelRole);
        const QLayoutItem* field_item = form->itemAt(row, QFormLayout::FieldRole);
        lines << line(widget_text(label_item ? label_item->widget() : nullptr),
                      widget_text(field_item ? field_item->widget() : nullptr));
    }
}

}  // namespace

VurazezResultsDialog::VurazezResultsDialog(const SimulationInput& sim, const ValueMap& out,
                                           const TransportEstimate& transport_report,
                                           QWidget* parent)
    : Base(parent) {
    report_basename = "vurazez_results";
    // Creates the tab widget and the layout, so it must come before tabs is set and the first page
    // is added.
    ui_.setupUi(this);
    tabs = ui_.tabs;
    restore_geometry_or_resize(*this, "vurazez_results_geometry", QSize(900, 600));
    _report_sim = sim;
    // The call order is the tab order, and so the order of the blocks in the report.
    _build_electrostatics_tab(sim, out);
    _build_boundary_tab(sim, out);
    _build_transport_tab(transport_report);
    _build_derived_tab(sim, out);
    _build_polarization_tab(out);
    ui_.layout->addLayout(make_export_button_row());
}

void VurazezResultsDialog::_build_electrostatics_tab(const SimulationInput& sim,
                                                     const ValueMap& out) {
    tabs->addTab(form_page(electrostatics_rows(sim, out)), qtext(results_pages::ELECTROSTATICS));
}

void VurazezResultsDialog::_build_boundary_tab(const SimulationInput& sim, const ValueMap& out) {
    tabs->addTab(form_page(boundary_rows(sim, out)), qtext(results_pages::BOUNDARY));
}

void VurazezResultsDialog::_build_transport_tab(const TransportEstimate& transport_report) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Without a result the page holds the unavailable text and, if there is one, the error. Both
    // are plain labels, so the report repeats them.
    if (!transport_report.result) {
        layout->addWidget(value_label(std::string(kTransportUnavailable), false));
        // Why the estimate is missing, when it failed rather than was not asked for; both
        // texts at the top of the page.
        if (!transport_report.error.empty()) {
            layout->addWidget(value_label(transport_report.error, true));
            layout->addStretch(1);
        }
        tabs->addTab(page, qtext(results_pages::TRANSPORT));
        return;
    }
    const TransportTable table = transport_table(*transport_report.result);
    // The sheet resistance stands above the table as a label of its own, so it becomes a separate
    // report line before the table's lines.
    auto* total = value_label(table.sheet_resistance, false);
    QFont bold;
    bold.setBold(true);
    total->setFont(bold);
    layout->addSpacing(10);
    layout->addWidget(total);
    layout->addSpacing(10);
    layout->addWidget(transport_widget(table));
    tabs->addTab(page, qtext(results_pages::TRANSPORT));
}

void VurazezResultsDialog::_build_derived_tab(const SimulationInput& sim, const ValueMap& out) {
    tabs->addTab(form_page(derived_rows(sim, out)), qtext(results_pages::DERIVED));
}

void VurazezResultsDialog::_build_polarization_tab(const ValueMap& out) {
    const std::vector<ResultRow> rows = polarization_rows(out);
    // No rows means no tab, and therefore no block in the report.
    if (!rows.empty()) tabs->addTab(form_page(rows), qtext(results_pages::POLARIZATION));
}

std::string VurazezResultsDialog::_report_body() const {
    QStringList blocks;
    for (int i = 0; i < tabs->count(); ++i) {
        QStringList lines{"== " + tabs->tabText(i) + " =="};
        // A page without a layout adds nothing here, so its block is the title line alone.
        _collect_text(tabs->widget(i)->layout(), lines);
        blocks << lines.join('\n');
    }
    return blocks.join("\n\n").toStdString();
}

void VurazezResultsDialog::_collect_text(const QLayout* layout, QStringList& lines) {
    if (!layout) return;
    // Tested first because a form is also a plain layout: the loop below would visit its items one
    // by one and lose which label belongs to which value.
    if (const auto* form = qobject_cast<const QFormLayout*>(layout)) {
        collect_form(form, lines);
        return;
    }
    // Goes through the items in layout order and descends into nested layouts and container
    // widgets. Spacings and stretches have neither a widget nor a layout, so they add no line.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        QWidget* widget = item->widget();
        if (const auto* table = qobject_cast<const QTableWidget*>(widget))
            _table_report_lines(*table, lines);
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            lines << line(QString(), label->text());
        else if (widget && widget->layout())
            _collect_text(widget->layout(), lines);
        else if (item->layout())
            _collect_text(item->layout(), lines);
    }
}

}  // namespace laminode
