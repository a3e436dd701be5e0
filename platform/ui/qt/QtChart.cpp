/*
 * Draws a model chart by mapping change kinds to work: a caption change sets the title, while an
 * item change rebuilds the bars and both axes from scratch, with nothing kept from the previous
 * drawing.
 */
#include "platform/ui/qt/QtChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>
#include <algorithm>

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

void TQtChart::ApplyBars() {
    QChart& view = *chart();
    view.removeAllSeries();
    // Removing an axis hands its ownership back to the caller, so each one is deleted here;
    // otherwise every redraw would leak two.
    for (QAbstractAxis* axis : view.axes()) {
        view.removeAxis(axis);
        delete axis;
    }
    auto* bars = new QBarSet(QString());
    QStringList categories;
    double top = 0;
    // Values sets the count, so Categories needs an entry for each value.
    for (std::size_t i = 0; i < FChart.Values().size(); ++i) {
        *bars << FChart.Values()[i];
        categories << ToQString(FChart.Categories()[i]);
        top = std::max(top, FChart.Values()[i]);
    }
    auto* series = new QBarSeries();
    series->setBarWidth(0.9);
    series->append(bars);
    view.addSeries(series);
    auto* x = new QBarCategoryAxis();
    x->append(categories);
    x->setLabelsAngle(-90);
    auto* y = new QValueAxis();
    // The floor of 1 keeps the range from collapsing: all zeros give 0 to 1, while 3 and 7 give 0
    // to 7.
    y->setRange(0, top < 1 ? 1 : top);
    y->setLabelFormat(QStringLiteral("%.0f"));
    view.addAxis(x, Qt::AlignBottom);
    view.addAxis(y, Qt::AlignLeft);
    // A series can attach only to axes the chart already holds, hence after addAxis.
    series->attachAxis(x);
    series->attachAxis(y);
}

void TQtChart::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FChart, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) chart()->setTitle(ToQString(FChart.Title()));
    if ((kinds & KindBit(TChangeKind::Items)) != 0) ApplyBars();
}

}  // namespace blinket
