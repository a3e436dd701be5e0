#include "platform/ui/qt/QtChart.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCursor>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "platform/ui/Chart.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtChart::TQtChart(TQtRegistry& registry, TChart& chart, QWidget* parent)
    : QChartView(new QChart(), parent), TQtBinding(registry, chart, chart), FChart(chart) {
    setObjectName(QString::fromStdString(chart.Name()));
    setRenderHint(QPainter::Antialiasing, false);
    this->chart()->legend()->hide();
    this->chart()->setAnimationOptions(QChart::NoAnimation);
    this->chart()->setMargins(QMargins(2, 2, 2, 2));
    Apply(kAllKinds);
}

namespace {

// At most this many category labels under the bars, so each can be read
// horizontally; the rest are told by a bar's tooltip.
constexpr int kShownLabels = 8;

// A step of 1, 2 or 5 times a power of ten that divides top into at most
// five whole steps, so the axis reads 0, 50, 100, 150 rather than 0, 73, 145.
double NiceStep(double top) {
    double step = 1;
    while (top / step > 5) {
        if (top / (step * 2) <= 5) return step * 2;
        if (top / (step * 5) <= 5) return step * 5;
        step *= 10;
    }
    return step;
}

}  // namespace

void TQtChart::ApplyBars() {
    QChart& view = *chart();
    view.removeAllSeries();
    for (QAbstractAxis* axis : view.axes()) {
        view.removeAxis(axis);
        delete axis;
    }
    auto* bars = new QBarSet(QString());
    double top = 0;
    for (const double value : FChart.Values()) {
        *bars << value;
        top = std::max(top, value);
    }
    auto* series = new QBarSeries();
    series->setBarWidth(0.9);
    series->append(bars);
    view.addSeries(series);
    connect(series, &QBarSeries::hovered, this, [this](bool over, int index, QBarSet*) {
        if (!over || index < 0 || static_cast<std::size_t>(index) >= FChart.Values().size()) {
            QToolTip::hideText();
            return;
        }
        QToolTip::showText(QCursor::pos(), ToQString(FChart.Categories()[static_cast<std::size_t>(index)]) +
                                               QStringLiteral(": ") +
                                               QString::number(FChart.Values()[static_cast<std::size_t>(index)], 'f', 0),
                           this);
    });
    // Bar i stands at x = i. Every few bars one label, drawn at its bar with
    // the room of all the bars up to the next, so a label such as "14:00"
    // is never cut to "..." for the width of one bar.
    const std::size_t count = FChart.Values().size();
    const std::size_t every = std::max<std::size_t>(1, (count + kShownLabels - 1) / kShownLabels);
    auto* x = new QCategoryAxis();
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setRange(-0.5, std::max<double>(0, static_cast<double>(count) - 0.5));
    x->setStartValue(-0.5);
    for (std::size_t i = 0; i < count; i += every) x->append(ToQString(FChart.Categories()[i]), static_cast<double>(i));
    x->setLabelsAngle(0);
    x->setGridLineVisible(false);
    auto* y = new QValueAxis();
    const double step = NiceStep(top);
    const double high = std::max(step, std::ceil(top / step) * step);
    y->setRange(0, high);
    y->setTickCount(static_cast<int>(high / step) + 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    view.addAxis(x, Qt::AlignBottom);
    view.addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

void TQtChart::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FChart, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) chart()->setTitle(ToQString(FChart.Title()));
    if ((kinds & KindBit(TChangeKind::Items)) != 0) ApplyBars();
}

}  // namespace blinket
