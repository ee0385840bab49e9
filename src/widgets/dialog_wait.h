#pragma once

#include <QCoro/QCoroTask>

class QDialog;

// Opens `dialog` (modal, without a nested event loop) and resumes once it has
// finished, with its result code; a dialog destroyed before it finished
// counts as rejected. The caller checks its screen guard afterwards.
//
//     const int r = co_await openDialog(dialog);
//     if (!guard || r != QDialog::Accepted) co_return;
QCoro::Task<int> openDialog(QDialog *dialog);
