#pragma once

#include <QColor>

// The home tab's fixed status colours, the same in both themes.
struct StatusColors {
    static QColor green() { return QColor(0x22, 0xC5, 0x5E); } // connected, download, short latency
    static QColor amber() { return QColor(0xF5, 0x9E, 0x0B); } // connecting, medium latency
    static QColor red() { return QColor(0xEF, 0x44, 0x44); }   // failures, long latency
    static QColor blue() { return QColor(0x3B, 0x82, 0xF6); }  // protocol tags, upload

    // Latency in whole milliseconds: green below 100, amber to 249, red from 250.
    static QColor forLatency(int ms) { return ms < 100 ? green() : (ms < 250 ? amber() : red()); }
};
