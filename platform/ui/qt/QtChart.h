// TQtChart: a model chart (TChart) shown as a Qt Charts view: its title, one
// bar per category with the category labels below and a value axis from zero,
// no legend, no animation (a live chart redraws every few seconds). Internal
// to the Qt front.
#pragma once

#include <QChartView>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TChart;

class TQtChart : public QChartView, public TQtBinding {
public:
    TQtChart(TQtRegistry& registry, TChart& chart, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    void ApplyBars();

    TChart& FChart;
};

}  // namespace blinket
