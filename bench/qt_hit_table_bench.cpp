// The Qt front's hit table under load: a burst of queued hits (one grid row
// each, as the request handler hands them to the UI thread) drained as one
// batch, shown through the model/view table, with the table already holding
// many rows. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "app/HitGrid.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/qt/QtFront.h"
#include "platform/ui/qt/QtGridModel.h"
#include "platform/ui/qt/QtGridView.h"
#include "platform/ui/qt/QtMainWindow.h"

namespace {

using namespace blinket;

class TTableForm : public TForm {
public:
    explicit TTableForm(TComponent* owner) : TForm(owner) {
        SetClientSize(318, 379);
        Grid = new TStringGrid(this, this);
        Grid->SetName("Grid");
        Grid->SetBounds(8, 144, 301, 145);
        DefineHitGrid(*Grid);
        ShowHitGridHeader(*Grid);
    }
    TStringGrid* Grid;
};

int gArgc = 1;
char gName[] = "qt_hit_table_bench";
char* gArgv[] = {gName, nullptr};

// Arguments: hits per burst, rows already in the table.
void BM_QueuedHitBurst(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    const int existing = static_cast<int>(state.range(1));
    TApplication app;
    TQtFront front(gArgc, gArgv);
    app.SetFront(&front);
    auto* form = app.CreateForm<TTableForm>();
    form->Show();
    front.FlushNow();
    TStringGrid* grid = form->Grid;
    const auto append = [grid](int i) {
        const int row = grid->RowCount() - 1;
        grid->SetRowCells(row, {"ads" + std::to_string(i) + ".example.com", "http://news.example.org/page.html",
                                "/banners/468x60.gif"});
        grid->SetRowCount(row + 2);
    };
    for (int i = 0; i < existing; ++i) app.Queue([append, i] { append(i); });
    app.ProcessQueue();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) app.Queue([append, i] { append(i); });
        app.ProcessQueue();
        QCoreApplication::processEvents();  // the view's update and repaint
    }
    state.SetItemsProcessed(state.iterations() * burst);
    state.counters["rows"] = grid->RowCount();
}
BENCHMARK(BM_QueuedHitBurst)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(gArgc, gArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
