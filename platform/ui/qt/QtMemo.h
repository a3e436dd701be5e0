// TQtMemo: a model memo (TMemo) shown as a QPlainTextEdit: its lines, its
// first shown line, read-only and word-wrap settings. A memo that does not wrap
// keeps a horizontal scroll bar and no vertical one, and is drawn without a
// frame, as the window's detail box is. Internal to the Qt front.
#pragma once

#include <QPlainTextEdit>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TMemo;

class TQtMemo : public QPlainTextEdit, public TQtBinding {
public:
    TQtMemo(TQtRegistry& registry, TMemo& memo, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TMemo& FMemo;
    QString FShown;
};

}  // namespace blinket
