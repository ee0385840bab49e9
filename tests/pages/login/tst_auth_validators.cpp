/*
 * Table-driven checks of the shared form validators: validators_data gives, per field kind, a raw
 * input and the error text expected, and validators runs the matching AuthValidators call and
 * compares its result. codeAddress_data and codeAddress do the same for isCodeAddress, which takes
 * text its caller has already trimmed.
 */
#include <QtTest>

#include "pages/shared/auth_validators.h"

// The forms check raw, untrimmed text: blanks count as characters.
class TestAuthValidators : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so nothing here touches the user's real
    // settings or data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void validators_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: passes
        // The error column is compared with the validator's optional mapped through value_or, so
        // an empty string here means the validator returned no error.
        QTest::newRow("empty e-mail") << "email"
                                      << ""
                                      << "请输入有效邮箱";
        QTest::newRow("no @") << "email"
                              << "user.example.com"
                              << "请输入有效邮箱";
        // The e-mail check only asks for an @ in a non-empty text, so a lone @ or an address with
        // nothing after it is accepted.
        QTest::newRow("bare @ passes") << "email"
                                       << "@"
                                       << "";
        QTest::newRow("nothing after @") << "email"
                                         << "user@"
                                         << "";
        QTest::newRow("blanks around pass") << "email"
                                            << "  a@b.c  "
                                            << "";
        // Length is counted as QString length: 12345 fails, 123456 passes, and six blanks or six
        // Chinese characters count as six.
        QTest::newRow("five characters") << "password"
                                         << "12345"
                                         << "密码不能少于6位";
        QTest::newRow("six characters") << "password"
                                        << "123456"
                                        << "";
        QTest::newRow("empty password") << "password"
                                        << ""
                                        << "密码不能少于6位";
        QTest::newRow("six blanks count") << "password"
                                          << "      "
                                          << "";
        QTest::newRow("six Chinese characters") << "password"
                                                << "密码密码密码"
                                                << "";
        // The code check only rejects empty text; one blank is enough to pass.
        QTest::newRow("empty code") << "code"
                                    << ""
                                    << "请输入验证码";
        QTest::newRow("blank code passes") << "code"
                                           << " "
                                           << "";
        QTest::newRow("code") << "code"
                              << "123456"
                              << "";
    }
    void validators()
    {
        QFETCH(QString, which);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // Any kind other than email or password falls through to resetCode, so a misspelt which in
        // a new row would test the code check.
        std::optional<QString> got = which == "email"      ? AuthValidators::email(text)
                                     : which == "password" ? AuthValidators::password(text)
                                                           : AuthValidators::resetCode(text);
        QCOMPARE(got.value_or(QString()), error);
    }

    void codeAddress_data()
    {
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no @") << "abc" << false;
        QTest::newRow("address") << "a@b.c" << true;
    }
    void codeAddress()
    {
        QFETCH(QString, trimmed);
        QFETCH(bool, ok);
        QCOMPARE(AuthValidators::isCodeAddress(trimmed), ok);
    }
};

// GUI-less main: QCoreApplication suffices because no widget is created here.
QTEST_GUILESS_MAIN(TestAuthValidators)
#include "tst_auth_validators.moc"
