#include <QtTest>

#include "config/build_settings.h"

// The demo settings file is the default build input; this checks the values
// arrive intact and well-formed, since every later layer trusts their shapes.
class TestBuildSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compiledValuesHaveTheirShapes()
    {
        const BuildSettings &s = BuildSettings::compiled();
        QVERIFY(!s.apiDomain.isEmpty());
        QVERIFY(!s.subscribeDomain.isEmpty());
        QVERIFY(!s.middlewareDomain.isEmpty());
        QCOMPARE(s.configMirrors.size(), 2);
        for (const QString &url : s.configMirrors)
            QVERIFY2(url.startsWith(QLatin1String("https://")) && url.endsWith(QLatin1String("/config.bin")),
                     qPrintable(url));
        QCOMPARE(s.middlewareKey.toUtf8().size(), 16);
        QCOMPARE(s.subscriptionSalt.size(), 40);
        QCOMPARE(s.configKey.size(), 64);
        QVERIFY(QByteArray::fromHex(s.configKey.toLatin1()).size() == 32);
        QVERIFY(s.configVerifyKey.startsWith("-----BEGIN PUBLIC KEY-----"));
        QVERIFY(!s.ruleSetMirrors.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBuildSettings)
#include "tst_build_settings.moc"
