/*
 * Awaits a dialog's result without a nested event loop: both finishing and destruction feed one
 * shared result, and destruction reports Rejected.
 */
#include "widgets/dialog_wait.h"

#include "platform/async/one_shot.h"

#include <QDialog>

QCoro::Task<int> openDialog(QDialog *dialog)
{
    OneShot<int> result;
    QObject::connect(dialog, &QDialog::finished, dialog, [result](int code) { result.deliver(code); });
    QObject::connect(dialog, &QObject::destroyed, [result] { result.deliver(QDialog::Rejected); });
    dialog->open();
    co_return co_await result;
}
