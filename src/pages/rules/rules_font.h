#pragma once

#include <QFont>

// The fixed-width font of rule texts, domains, addresses and log rows.
QFont rulesMonospace(int pixelSize);
