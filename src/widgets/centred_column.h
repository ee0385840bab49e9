#pragma once

#include <QMargins>

class QVBoxLayout;
class QWidget;

// How wide a page's content grows in a wide window.
inline constexpr int kPageColumnMax = 680;

// Lays `host` out as a column of at most `maxWidth` pixels, centred, with
// `margins` around it; returns the column's layout (its parentWidget() is the
// column).
QVBoxLayout *centredColumn(QWidget *host, const QMargins &margins, int spacing, int maxWidth = kPageColumnMax);
