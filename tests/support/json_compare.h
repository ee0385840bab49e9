#pragma once

#include "platform/json/json.h"

#include <QtTest>

// QCOMPARE of two JSON values prints them as JSON text when they differ.
// (Without it QtTest looks for a QDebug printer, and on Windows that search
// runs into the system's MSG type and does not build.)
template <> inline char *QTest::toString(const Json &value) { return qstrdup(value.dump().c_str()); }
