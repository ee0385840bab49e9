#pragma once

#include <QImage>

// A Gaussian blur of `source` with standard deviation `sigma` (in the image's
// pixels), approximated by three box blurs over a copy scaled down so that
// the work stays small for a large sigma; the result has the source's size.
QImage gaussianBlurred(const QImage &source, double sigma);
