#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/plots/plot_internal.h"

namespace laminode {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ticks and tick labels for one axis from a scale, two locators and an optional label
// function. The axis works in axis coordinates (symmetric-log values mapped); locators and
// labels see data values.
class ScaleTicker : public QCPAxisTicker {
  public:
    ScaleTicker(Scale scale, TickLocator major, TickLocator minor, TickLabelFn label_fn)
        : scale_(scale),
          major_(std::move(major)),
          minor_(std::move(minor)),
          label_fn_(std::move(label_fn)) {}

    void generate(const QCPRange& range, const QLocale& locale, QChar format_char, int precision,
                  QVector<double>& ticks, QVector<double>* sub_ticks,
                  QVector<QString>* tick_labels) override {
        const double lo = from_axis(scale_, range.lower);
        const double hi = from_axis(scale_, range.upper);
        double step = 0.0;
        std::vector<double> major;
        bool sub_decade = false;
        QVector<QString> labels;
        const int wanted_count = mTickCount;
        // Labels too long for the axis take fewer, wider steps until they fit side by side.
        for (;;) {
            step = 0.0;
            stride_ = 1;
            major = locate(major_, lo, hi, &step);
            ticks = to_axis_in_range(major, range);
            // A log axis spanning less than about a decade holds at most one power of ten and
            // would show no numbers: linear steps inside the range are labelled instead.
            sub_decade = scale_.kind == ScaleKind::LOG && major_.kind == TickLocator::Kind::LOG &&
                         ticks.size() < 2;
            if (sub_decade) {
                major = locate(TickLocator::automatic(), lo, hi, nullptr);
                ticks = to_axis_in_range(major, range);
            }
            labels = make_labels(ticks, locale, sub_decade ? QChar('g') : format_char,
                                 sub_decade ? 6 : precision);
            const bool stepped = sub_decade || major_.kind == TickLocator::Kind::AUTO;
            if (!stepped || label_room_ <= 0 || ticks.size() <= 2 || mTickCount <= 2 ||
                fits(labels))
                break;
            --mTickCount;
        }
        mTickCount = wanted_count;
        if (sub_ticks) {
            sub_ticks->clear();
            if (sub_decade) {
            } else if (minor_.kind == TickLocator::Kind::AUTO && step > 0.0) {
                const QVector<double> stepped =
                    createTickVector(step, QCPRange(range.lower - step, range.upper + step));
                *sub_ticks = createSubTickVector(getSubTickCount(step), stepped);
                trimTicks(range, *sub_ticks, false);
            } else {
                // Between thinned decades the minor ticks mark the decades left out.
                const TickLocator minor = stride_ > 1 && minor_.kind == TickLocator::Kind::LOG
                                              ? TickLocator::log()
                                              : minor_;
                std::vector<double> minor_values = locate(minor, lo, hi, nullptr);
                std::erase_if(minor_values, [&](double v) {
                    return std::find(major.begin(), major.end(), v) != major.end();
                });
                *sub_ticks = to_axis_in_range(minor_values, range);
            }
        }
        if (tick_labels) *tick_labels = labels;
    }

    // Room along the axis for its labels, in characters; 0 for an axis whose labels stack.
    void set_label_room(int characters) { label_room_ = characters; }

  private:
    // The label texts of the ticks: the label function's, or numbers with as many significant
    // digits as it takes for each to read as its own tick's value (up to what a double holds):
    // labels that are merely distinct could still round 2.5-steps to the wrong neighbour.
    QVector<QString> make_labels(const QVector<double>& ticks, const QLocale& locale,
                                 QChar format_char, int precision) {
        QVector<QString> out;
        std::vector<double> values;
        for (double tick : ticks) values.push_back(from_axis(scale_, tick));
        if (label_fn_) {
            for (std::size_t i = 0; i < values.size(); ++i)
                out.push_back(label_fn_(values[i], int(i)));
            return out;
        }
        // A label may miss its value by a hundredth of the closest spacing of the ticks.
        double spacing = std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < values.size(); ++i)
            spacing = std::min(spacing, std::fabs(values[i] - values[i - 1]));
        for (int digits = precision;; ++digits) {
            out.clear();
            bool exact = true;
            for (double value : values) {
                out.push_back(getTickLabel(value, locale, format_char, digits));
                bool ok = false;
                const double read = locale.toDouble(out.back(), &ok);
                const double tolerance =
                    std::isfinite(spacing) ? 0.01 * spacing : 1e-6 * std::fabs(value);
                exact = exact && ok && std::fabs(read - value) <= tolerance;
            }
            if (exact || digits >= 17) return out;
        }
    }

    bool fits(const QVector<QString>& labels) const {
        qsizetype characters = 0;
        for (const QString& label : labels) characters += label.size() + 3;  // a gap between
        return characters <= label_room_;
    }

    std::vector<double> locate(const TickLocator& locator, double lo, double hi, double* step) {
        if (!(std::isfinite(lo) && std::isfinite(hi)) || !(hi > lo)) return {};
        switch (locator.kind) {
            case TickLocator::Kind::AUTO: {
                const QCPRange data(lo, hi);
                const double s = getTickStep(data);
                if (!(s > 0.0) || (hi - lo) / s > 1000.0) return {};
                if (step) *step = scale_.kind == ScaleKind::LINEAR ? s : 0.0;
                const QVector<double> v = createTickVector(s, data);
                return std::vector<double>(v.begin(), v.end());
            }
            case TickLocator::Kind::LOG:
                return decade_ticks(locator.subs, lo, hi, step != nullptr);
            case TickLocator::Kind::FIXED:
                return locator.values;
            case TickLocator::Kind::NONE:
                break;
        }
        return {};
    }

    // Multiples `subs` of the powers of ten in [lo, hi] (both signs on a symmetric-log axis,
    // zero included there). Major decades are thinned so that about tickCount + 3 remain.
    std::vector<double> decade_ticks(const std::vector<double>& subs, double lo, double hi,
                                     bool major) {
        std::vector<double> out;
        auto add_side = [&](double a, double b, double sign) {
            if (!(b > 0.0)) return;
            if (scale_.kind == ScaleKind::SYMLOG) a = std::max(a, scale_.linthresh);
            if (!(a > 0.0)) a = b * 1e-300;
            const int k0 = int(std::floor(std::log10(a))) - 1;
            const int k1 = int(std::ceil(std::log10(b))) + 1;
            const int stride = major ? std::max(1, (k1 - k0) / (mTickCount + 3) + 1) : 1;
            if (major) stride_ = std::max(stride_, stride);
            for (int k = k0; k <= k1; ++k) {
                if (major && k % stride != 0) continue;
                for (double s : subs) {
                    const double v = sign * s * std::pow(10.0, k);
                    // Inside the linear band of a symmetric-log axis only zero is marked.
                    if (scale_.kind == ScaleKind::SYMLOG && std::fabs(v) < scale_.linthresh)
                        continue;
                    if (std::isfinite(v) && v != 0.0) out.push_back(v);
                }
            }
        };
        if (scale_.kind == ScaleKind::SYMLOG) {
            add_side(std::max(lo, 0.0), hi, 1.0);
            add_side(std::max(-hi, 0.0), -lo, -1.0);
            if (major && lo <= 0.0 && hi >= 0.0) out.push_back(0.0);
        } else {
            add_side(lo, hi, 1.0);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    QVector<double> to_axis_in_range(const std::vector<double>& values,
                                     const QCPRange& range) const {
        // Compared in decades on a log axis, where the range's linear span says nothing.
        const bool log = scale_.kind == ScaleKind::LOG;
        auto coord = [log](double v) { return log ? std::log10(v) : v; };
        const double lo = coord(range.lower), hi = coord(range.upper);
        const double tol = 1e-9 * (hi - lo);
        QVector<double> out;
        for (double v : values) {
            const double c = to_axis(scale_, v);
            const double p = coord(c);
            if (p >= lo - tol && p <= hi + tol) out.push_back(c);
        }
        return out;
    }

    Scale scale_;
    TickLocator major_, minor_;
    TickLabelFn label_fn_;
    int stride_ = 1;  // decades between major ticks at the last generation
    int label_room_ = 0;
};

}  // namespace

void style_axis(QCPAxis* axis, const PlotCanvas& canvas) {
    const double px = canvas.points_to_pixels(1.0);
    QPen pen(Qt::black, 0.8 * px);
    pen.setCapStyle(Qt::FlatCap);
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(QPen(Qt::black, 0.6 * px));
    axis->setTickLength(0, qRound(3.5 * px));
    axis->setSubTickLength(0, qRound(2.0 * px));
    axis->setTickLabelPadding(qRound(3.5 * px));
    axis->setLabelPadding(qRound(4.0 * px));
    QFont font = canvas.font();
    font.setPointSizeF(10.0);
    axis->setTickLabelFont(font);
    axis->setLabelFont(font);
    axis->grid()->setVisible(false);
    axis->grid()->setSubGridVisible(false);
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->setOffset(0);
}

void style_frame_axis(QCPAxis* axis, const PlotCanvas& canvas) {
    style_axis(axis, canvas);
    axis->setVisible(true);
    axis->setTicks(false);
    axis->setSubTicks(false);
    axis->setTickLabels(false);
}

void apply_ticker(QCPAxis* axis, const Scale& scale, const TickLocator& major,
                  const TickLocator& minor, const TickLabelFn& fn) {
    axis->setScaleType(scale.kind == ScaleKind::LOG ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    auto ticker = QSharedPointer<ScaleTicker>::create(scale, major, minor, fn);
    const int old_count = axis->ticker() ? axis->ticker()->tickCount() : 5;
    ticker->setTickCount(old_count);
    axis->setTicker(ticker);
    // Labels from a function are shown as written; default labels write powers of ten
    // with raised exponents.
    if (fn) {
        axis->setNumberFormat("g");
        axis->setNumberPrecision(6);
    } else if (scale.kind == ScaleKind::LOG) {
        axis->setNumberFormat("eb");
        axis->setNumberPrecision(0);
    } else {
        axis->setNumberFormat("gb");
        axis->setNumberPrecision(6);
    }
}

void set_tick_label_room(QCPAxis* axis, int characters) {
    if (auto* ticker = dynamic_cast<ScaleTicker*>(axis->ticker().data()))
        ticker->set_label_room(characters);
}

TickLocator default_major(const Scale& scale) {
    return scale.kind == ScaleKind::LINEAR ? TickLocator::automatic() : TickLocator::log();
}

TickLocator default_minor(const Scale& scale) {
    switch (scale.kind) {
        case ScaleKind::LOG:
            return TickLocator::log({2, 3, 4, 5, 6, 7, 8, 9});
        case ScaleKind::SYMLOG:
            return TickLocator::log();
        case ScaleKind::LINEAR:
            break;
    }
    return TickLocator::none();
}

}  // namespace laminode
