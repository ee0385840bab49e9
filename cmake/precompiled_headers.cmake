# Precompiled headers: the Qt, QCoro and JSON headers that nearly every
# source file pulls in are parsed once per library instead of once per file.
# One set per layer, so core code still never sees a widget header: core (Qt
# Core/Network), gui (adds Qt Widgets), and each with QtTest for the two test
# support libraries, whose sets every test program and stand-in reuses.
# ccache caches these compiles too (sloppiness set beside its launcher).

set(ORVEX_PCH_CORE
  <algorithm> <chrono> <functional> <memory> <optional> <stdexcept> <string> <utility> <vector>
  <QByteArray> <QDateTime> <QDebug> <QDir> <QFile> <QHash> <QList> <QMap> <QObject>
  <QPointer> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl>
  <QNetworkAccessManager> <QNetworkReply> <QTcpSocket>
  <QCoro/QCoroTask> <nlohmann/json.hpp>)
set(ORVEX_PCH_GUI ${ORVEX_PCH_CORE}
  <QApplication> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)
set(ORVEX_PCH_TEST_HEADERS <QtTest> <QSignalSpy> <QTemporaryDir> <QTcpServer> <QStandardPaths>)
set(ORVEX_PCH_CORE_TESTS ${ORVEX_PCH_CORE} ${ORVEX_PCH_TEST_HEADERS})
set(ORVEX_PCH_GUI_TESTS ${ORVEX_PCH_GUI} ${ORVEX_PCH_TEST_HEADERS})

# orvex_precompile(<target> CORE|GUI|CORE_TESTS|GUI_TESTS) gives the target its own set;
# orvex_reuse_precompiled(<target> <from>) shares another target's (the
# compile flags must match, as they do for every program linking <from>).
function(orvex_precompile target set)
  if(ORVEX_PCH)
    target_precompile_headers(${target} PRIVATE ${ORVEX_PCH_${set}})
  endif()
endfunction()

function(orvex_reuse_precompiled target from)
  if(ORVEX_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
