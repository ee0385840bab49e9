/*
 * Builds a fixed fake installer body and serves it from the panel host's /download/ paths. The
 * file name picks how the body goes out: whole in timed pieces, chunked with no size, stalled
 * after a third, or cut short under a full Content-Length. Unknown names get a 404.
 */
#include "support/standin_downloads.h"

QByteArray StandinDownloads::installerBytes()
{
    // Starts with "MZ" and fills up to kInstallerSize from a fixed formula, so every call gives
    // the same 327680 bytes and a test can compare a download with installerBytes().
    QByteArray bytes("MZ");
    bytes.reserve(kInstallerSize);
    for (qsizetype i = bytes.size(); i < kInstallerSize; ++i)
        bytes.append(char((i * 31 + 7) % 251));
    return bytes;
}

StandinReply StandinDownloads::reply(const StandinRequest &request)
{
    // Strips the "/download/" prefix by its length; handlePanelHost only sends paths with that
    // prefix here.
    const QString name = request.path.mid(QStringLiteral("/download/").size());
    StandinReply r = StandinReply::bytes(installerBytes(), "application/octet-stream");
    // Pieces a few milliseconds apart: the client sees its progress move.
    r.chunkSize = 32 * 1024;
    r.pieceDelayMs = 5;
    if (name == QLatin1String("orvex-setup.exe") || name == QLatin1String("orvex-setup.msi"))
        return r;
    if (name == QLatin1String("unsized.exe")) {
        r.chunked = true;
        return r;
    }
    if (name == QLatin1String("stalling.exe")) {
        // 327680 / 3 gives 109226 bytes before the body stops while the connection stays open.
        r.stallAfterBytes = kInstallerSize / 3;
        return r;
    }
    if (name == QLatin1String("cut.exe")) {
        // Announces all 327680 bytes but sends only the first 109226 and then closes, so the
        // client sees a short body.
        r.header("Content-Length", QByteArray::number(kInstallerSize));
        r.body = r.body.left(kInstallerSize / 3);
        r.closeAfter = true;
        return r;
    }
    return StandinReply::bytes("not found", "text/plain", 404);
}
