#include "platform/ui/qt/QtChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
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
    QStringList categories;
    double top = 0;
    const std::size_t count = FChart.Values().size();
    const std::size_t every = std::max<std::size_t>(1, (count + kShownLabels - 1) / kShownLabels);
    for (std::size_t i = 0; i < count; ++i) {
        *bars << FChart.Values()[i];
        // Categories must differ: a label left out is a run of spaces of its own length.
        categories << (i % every == 0 ? ToQString(FChart.Categories()[i]) : QString(static_cast<int>(i) + 1, ' '));
        top = std::max(top, FChart.Values()[i]);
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
    auto* x = new QBarCategoryAxis();
    x->append(categories);
    x->setLabelsAngle(0);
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
