#pragma once

#include "support/standin_http_server.h"

#include <QByteArray>

// The installer downloads of the stand-in service, under /download/ on its
// panel host. The file name picks how the body comes:
//   orvex-setup.exe, orvex-setup.msi  whole, with its size, in pieces
//   unsized.exe                       whole, chunked, no size given
//   stalling.exe                      a third, then silence (connection open)
//   cut.exe                           a third of the announced size, then closed
// Anything else is 404. The bytes are no real installer and carry no code
// signature.
class StandinDownloads {
public:
    static constexpr qsizetype kInstallerSize = 320 * 1024;
    static QByteArray installerBytes();
    static StandinReply reply(const StandinRequest &request);
};
