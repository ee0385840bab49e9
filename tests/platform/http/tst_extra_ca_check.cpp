// Trusting an extra CA for a peer the system CAs refused: the chain must lead
// to that CA, for the host asked for, within its dates.

#include "platform/http/extra_ca_check.h"
#include "support/loopback_http_core.h"

#include <QTest>

namespace {
// Reads a PEM file from the test key directory, failing if it is missing. It parses every
// certificate in the file, so a chain file yields a list with the leaf first.
QList<QSslCertificate> pem(const char *file)
{
    return QSslCertificate::fromData(LoopbackHttpCore::readKeyFile(file, /*required=*/true), QSsl::Pem);
}
} // namespace

class TstExtraCaCheck : public QObject {
    Q_OBJECT
private slots:
    void chain_data();
    void chain();
};

// Each row gives the trusted CAs, the chain the peer sent and the host asked for. Only rows whose
// chain reaches that exact CA, names the host and is in date expect true.
void TstExtraCaCheck::chain_data()
{
    QTest::addColumn<QList<QSslCertificate>>("trusted");
    QTest::addColumn<QList<QSslCertificate>>("peerChain");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("expected");

    const auto ca = pem("ca.pem");
    const auto server = pem("server.pem");
    const auto withIntermediate = pem("intermediate_chain.pem"); // leaf, then the CA below ca.pem
    QTest::newRow("its host") << ca << server << "localhost" << true;
    QTest::newRow("host in another case") << ca << server << "LocalHost" << true;
    QTest::newRow("its address") << ca << server << "127.0.0.1" << true;
    QTest::newRow("a host it does not name") << ca << server << "panel.example" << false;
    QTest::newRow("an address it does not name") << ca << server << "127.0.0.2" << false;
    // An empty host matches no certificate.
    QTest::newRow("no host") << ca << server << "" << false;
    // A CA sharing the name but not the certificate is refused, so the name alone decides nothing.
    QTest::newRow("another CA of the same name") << pem("other_ca.pem") << server << "localhost" << false;
    QTest::newRow("expired") << ca << pem("expired_server.pem") << "localhost" << false;
    // The CA presented as the server's own certificate is refused even for a host it could
    // otherwise vouch for.
    QTest::newRow("the CA itself as the server") << ca << ca << "localhost" << false;
    QTest::newRow("through an intermediate the peer sends") << ca << withIntermediate << "localhost" << true;
    // mid(0, 1) keeps only the leaf, leaving nothing that links it to ca.pem.
    QTest::newRow("intermediate not sent") << ca << withIntermediate.mid(0, 1) << "localhost" << false;
    QTest::newRow("no chain") << ca << QList<QSslCertificate>() << "localhost" << false;
    QTest::newRow("no CA") << QList<QSslCertificate>() << server << "localhost" << false;
}

void TstExtraCaCheck::chain()
{
    QFETCH(QList<QSslCertificate>, trusted);
    QFETCH(QList<QSslCertificate>, peerChain);
    QFETCH(QString, host);
    QFETCH(bool, expected);
    // The check is a plain function of its three inputs, so no sockets or servers are needed.
    QCOMPARE(ExtraCaCheck::chainTrusted(trusted, peerChain, host), expected);
}

QTEST_GUILESS_MAIN(TstExtraCaCheck)
#include "tst_extra_ca_check.moc"
