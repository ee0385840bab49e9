#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

class QWidget;

// Resolves once `window` has been exposed, and so painted, for the first
// time, or after `cap` if no exposure comes (a window shown minimised);
// at once when it is not shown. Start-up awaits it so that the window is on
// the screen before the work that does not need to precede it.
QCoro::Task<void> firstFrameOf(QWidget *window, std::chrono::milliseconds cap);
