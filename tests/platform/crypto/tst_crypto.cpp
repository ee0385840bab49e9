/*
 * Checks the Crypto functions for AES-CBC, AES-GCM, SHA-256, HMAC-SHA-256, RSA signatures, Base64
 * and random bytes. Each is held to fixed known-answer data, and where the openssl command-line
 * program can be run, also to that program's output for the same random inputs, so both the
 * algorithms and the settings passed to them (padding, key size, encoding) are pinned down. Errors
 * are expected as CryptoError exceptions; only a wrong RSA signature or wrong signed data must
 * give a plain false. Key and certificate files come from a folder fixed at build time.
 */
#include <QtTest>

#include "platform/crypto/crypto.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include "support/wine_detect.h"
#endif

// Known-answer vectors (NIST SP 800-38A, the GCM submission's test cases,
// FIPS 180-2, RFC 4231, RFC 4648) plus cross-checks against the openssl
// command line, so both the primitives and the way they are driven are right.

namespace {

// Every vector is written in hex and compared as hex, so a mismatch prints readably.
QByteArray hex(const char *h) { return QByteArray::fromHex(QByteArray(h)); }

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // qFatal ends the whole test program: a missing key file means the build's test setup is
    // broken, not that one case failed.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

QString keysDir() { return QStringLiteral(ORVEX_TEST_KEYS_DIR); }

// Under Wine the Windows side has no openssl program (the machine's own is a
// Linux one, which the Windows programs do not see); the known vectors run
// there all the same.
bool opensslCliMissing()
{
#ifdef Q_OS_WIN
    // Only Wine with no openssl on the search path counts as missing; everywhere else the program
    // is taken to exist, and if it does not, openssl() ends the run through qFatal.
    return runningUnderWine() && QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
#else
    return false;
#endif
}

constexpr char noOpensslCli[] = "no openssl command line under Wine to check against";

// Runs the openssl command line with stdin; fails the test on a non-zero exit.
QByteArray openssl(const QStringList &args, const QByteArray &input = {})
{
    // Any failure here is fatal to the whole run, with openssl's stderr in the message, because a
    // cross-check cannot be judged without the program's output.
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(30000))
        qFatal("openssl did not start");
    p.write(input);
    // Closing stdin marks the end of input; without it openssl would keep waiting for more data
    // until the 60-second limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        qFatal("openssl did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// The plaintext shared by both CBC vectors: 64 bytes, four 16-byte blocks.
const char *const sp80038aPlain = "6bc1bee22e409f96e93d7e117393172a"
                                  "ae2d8a571e03ac9c9eb76fac45af8e51"
                                  "30c81c46a35ce411e5fbc1191a0a52ef"
                                  "f69f2445df4f9b17ad2b417be66c3710";

} // namespace

class TestCrypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cbcKnownVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("SP800-38A F.2.1 CBC-AES128")
            << hex("2b7e151628aed2a6abf7158809cf4f3c")
            << hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                   "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
        QTest::newRow("SP800-38A F.2.5 CBC-AES256")
            << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
            << hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                   "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    }
    void cbcKnownVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, cipher);
        // The IV, shared plaintext and both keys together give the listed ciphertexts; the key
        // alone sets AES-128 (16 bytes) or AES-256 (32 bytes).
        const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = hex(sp80038aPlain);
        QCOMPARE(Crypto::aesCbcEncrypt(key, iv, plain, false).toHex(), cipher.toHex());
        QCOMPARE(Crypto::aesCbcDecrypt(key, iv, cipher, false).toHex(), plain.toHex());
        // With padding a whole-block text gains one full block of 0x10.
        const QByteArray padded = Crypto::aesCbcEncrypt(key, iv, plain);
        QCOMPARE(padded.size(), plain.size() + 16);
        // The padded output starts with the unpadded ciphertext because each CBC block depends
        // only on the blocks before it; only the added 17th..20th... the added fifth block
        // differs.
        QCOMPARE(padded.left(plain.size()).toHex(), cipher.toHex());
        // With padding removal off, decrypt returns the pad block untouched, which shows the
        // padding added by the three-argument encrypt.
        QCOMPARE(Crypto::aesCbcDecrypt(key, iv, padded, false).right(16), QByteArray(16, '\x10'));
        QCOMPARE(Crypto::aesCbcDecrypt(key, iv, padded).toHex(), plain.toHex());
    }

    // Our output must equal the command line's, and we must read what it wrote.
    void cbcAgainstOpensslCli_data()
    {
        QTest::addColumn<int>("keyBytes");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("pkcs7");
        // Lengths 0, 1, 15 and 16 sit around one block: padded they give 16, 16, 16 and 32 bytes,
        // e.g. 15 bytes gain one pad byte 0x01 while 16 gain a whole block. 1000 becomes 1008 and
        // 33 becomes 48. The unpadded rows use whole blocks, as -nopad needs.
        QTest::newRow("aes128 empty padded") << 16 << 0 << true;
        QTest::newRow("aes128 1 byte padded") << 16 << 1 << true;
        QTest::newRow("aes128 15 bytes padded") << 16 << 15 << true;
        QTest::newRow("aes128 16 bytes padded") << 16 << 16 << true;
        QTest::newRow("aes128 1000 bytes padded") << 16 << 1000 << true;
        QTest::newRow("aes128 48 bytes no padding") << 16 << 48 << false;
        QTest::newRow("aes256 33 bytes padded") << 32 << 33 << true;
        QTest::newRow("aes256 64 bytes no padding") << 32 << 64 << false;
    }
    void cbcAgainstOpensslCli()
    {
        if (opensslCliMissing())
            QSKIP(noOpensslCli);
        QFETCH(int, keyBytes);
        QFETCH(int, length);
        QFETCH(bool, pkcs7);
        // Fresh random key, IV and text on each run; -K and -iv hand openssl the raw key and IV in
        // hex, so no password derivation is involved.
        const QByteArray key = Crypto::randomBytes(keyBytes);
        const QByteArray iv = Crypto::randomBytes(16);
        const QByteArray plain = Crypto::randomBytes(length);
        QStringList args{
            QStringLiteral("enc"), keyBytes == 16 ? QStringLiteral("-aes-128-cbc") : QStringLiteral("-aes-256-cbc"),
            QStringLiteral("-K"),  QString::fromLatin1(key.toHex()),
            QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())};
        if (!pkcs7)
            args << QStringLiteral("-nopad");
        // Three directions are checked: our encryption equals openssl's, we decrypt openssl's
        // output, and openssl decrypts ours.
        const QByteArray theirs = openssl(args, plain);
        QCOMPARE(Crypto::aesCbcEncrypt(key, iv, plain, pkcs7).toHex(), theirs.toHex());
        QCOMPARE(Crypto::aesCbcDecrypt(key, iv, theirs, pkcs7).toHex(), plain.toHex());
        // QStringList(args) is a copy, so "-d" goes only into the decrypting call.
        QCOMPARE(
            openssl(QStringList(args) << QStringLiteral("-d"), Crypto::aesCbcEncrypt(key, iv, plain, pkcs7)).toHex(),
            plain.toHex());
    }

    void cbcErrors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("pkcs7");
        QTest::addColumn<bool>("decrypt");
        const QByteArray k(16, 'k');
        const QByteArray iv(16, 'i');
        // Only 16- and 32-byte keys are accepted, so a 24-byte key fails even though AES has a
        // 192-bit form. The IV must be exactly 16 bytes, encryption without padding needs whole
        // blocks, and decryption needs whole blocks and, with padding, at least one block.
        QTest::newRow("AES-192 key refused") << QByteArray(24, 'k') << iv << QByteArray(16, 'a') << true << false;
        QTest::newRow("15-byte key") << QByteArray(15, 'k') << iv << QByteArray(16, 'a') << true << true;
        QTest::newRow("15-byte IV") << k << QByteArray(15, 'i') << QByteArray(16, 'a') << true << true;
        QTest::newRow("8 random bytes as IV") << k << QByteArray(8, 'i') << QByteArray(16, 'a') << true << false;
        QTest::newRow("partial block decrypt") << k << iv << QByteArray(17, 'a') << true << true;
        QTest::newRow("partial block decrypt no padding") << k << iv << QByteArray(17, 'a') << false << true;
        QTest::newRow("partial block encrypt no padding") << k << iv << QByteArray(15, 'a') << false << false;
        QTest::newRow("empty ciphertext with padding") << k << iv << QByteArray() << true << true;
    }
    void cbcErrors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, data);
        QFETCH(bool, pkcs7);
        QFETCH(bool, decrypt);
        // The decrypt column picks which direction is called; either way the bad size must surface
        // as CryptoError, not as output.
        if (decrypt)
            QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesCbcDecrypt(key, iv, data, pkcs7));
        else
            QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesCbcEncrypt(key, iv, data, pkcs7));
    }

    // A last block whose padding is not PKCS #7 is refused, not cut short.
    void cbcBadPadding_data()
    {
        QTest::addColumn<QByteArray>("lastBlock");
        // Valid PKCS #7 padding needs a last byte n from 1 to 16 and n bytes all equal to n: 0 and
        // 17 are out of range, and a last byte 02 preceded by 01 is inconsistent.
        QTest::newRow("pad byte 0") << hex("000102030405060708090a0b0c0d0e00");
        QTest::newRow("pad byte 17") << hex("000102030405060708090a0b0c0d0e11");
        QTest::newRow("inconsistent pad bytes") << hex("000102030405060708090a0b0c0d0102");
    }
    void cbcBadPadding()
    {
        QFETCH(QByteArray, lastBlock);
        const QByteArray key(16, 'k');
        const QByteArray iv(16, 'i');
        // Encrypting without padding puts the hand-made block last in the ciphertext, so padding
        // removal on decryption meets exactly that block.
        const QByteArray cipher = Crypto::aesCbcEncrypt(key, iv, QByteArray(16, 'x') + lastBlock, false);
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesCbcDecrypt(key, iv, cipher));
        // The caller can still take the raw blocks and judge the padding itself.
        QCOMPARE(Crypto::aesCbcDecrypt(key, iv, cipher, false).right(16), lastBlock);
    }

    void gcmKnownVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("aad");
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QByteArray>("tag");
        const QByteArray zeroKey(32, '\0');
        const QByteArray zeroNonce(12, '\0');
        // Both vectors use 32-byte keys and 12-byte nonces. The aad row reuses the first 60 bytes
        // of the full row's text and ciphertext, since the GCM ciphertext byte at each position
        // depends only on the key, nonce and plaintext byte there; the aad and the shorter length
        // change only the tag.
        const QByteArray k15 = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
        const QByteArray n15 = hex("cafebabefacedbaddecaf888");
        const QByteArray p15 = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                   "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
        const QByteArray c15 = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                   "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
        QTest::newRow("test case 13 (empty)") << zeroKey << zeroNonce << QByteArray() << QByteArray() << QByteArray()
                                              << hex("530f8afbc74536b9a963b4f1c4cb738b");
        QTest::newRow("test case 14") << zeroKey << zeroNonce << QByteArray(16, '\0') << QByteArray()
                                      << hex("cea7403d4d606b6e074ec5d3baf39d18")
                                      << hex("d0d1c8a799996bf0265b98b5d48ab919");
        QTest::newRow("test case 15") << k15 << n15 << p15 << QByteArray() << c15
                                      << hex("b094dac5d93471bdec1a502270e3cc6c");
        QTest::newRow("test case 16 (aad)")
            << k15 << n15 << p15.left(60) << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2") << c15.left(60)
            << hex("76fc6ece0f4e1768cddf8853bb2d551b");
    }
    void gcmKnownVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, aad);
        QFETCH(QByteArray, cipher);
        QFETCH(QByteArray, tag);
        // Encryption returns ciphertext and tag as a pair; decryption takes the tag separately and
        // returns only the plaintext.
        const auto [c, t] = Crypto::aesGcmEncrypt(key, nonce, plain, aad);
        QCOMPARE(c.toHex(), cipher.toHex());
        QCOMPARE(t.toHex(), tag.toHex());
        QCOMPARE(Crypto::aesGcmDecrypt(key, nonce, cipher, tag, aad).toHex(), plain.toHex());
    }

    void gcmRefusesTampering_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("ciphertext bit flipped") << 0;
        QTest::newRow("tag bit flipped") << 1;
        QTest::newRow("aad changed") << 2;
        QTest::newRow("wrong key") << 3;
        QTest::newRow("ciphertext truncated") << 4;
    }
    void gcmRefusesTampering()
    {
        QFETCH(int, what);
        // The key is not const so the wrong-key row can flip one of its bits.
        QByteArray key = Crypto::randomBytes(32);
        const QByteArray nonce = Crypto::randomBytes(12);
        QByteArray aad("header");
        auto [cipher, tag] = Crypto::aesGcmEncrypt(key, nonce, QByteArray("{\"data\":{}}"), aad);
        // Each case alters one input after encryption; every one must make decryption throw
        // instead of returning altered plaintext. Truncation changes the length the tag covers, so
        // it fails as well.
        switch (what) {
        case 0: cipher[3] = char(cipher[3] ^ 0x01); break;
        case 1: tag[15] = char(tag[15] ^ 0x80); break;
        case 2: aad = "Header"; break;
        case 3: key[0] = char(key[0] ^ 0x01); break;
        case 4: cipher.chop(1); break;
        }
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesGcmDecrypt(key, nonce, cipher, tag, aad));
    }

    void gcmSizeErrors()
    {
        const QByteArray k(32, 'k');
        const QByteArray n(12, 'n');
        const QByteArray t(16, 't');
        // The size rules: the key must be 32 bytes (16 fails), the nonce 12 (16 and 11 fail) and
        // the tag 16 (12 fails); encryption checks the nonce as well.
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesGcmDecrypt(QByteArray(16, 'k'), n, "x", t));
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesGcmDecrypt(k, QByteArray(16, 'n'), "x", t));
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesGcmDecrypt(k, n, "x", QByteArray(12, 't')));
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::aesGcmEncrypt(k, QByteArray(11, 'n'), "x"));
    }

    void digests_data()
    {
        QTest::addColumn<QByteArray>("key"); // empty: plain SHA-256
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("SHA-256 abc") << QByteArray() << QByteArray("abc")
                                     << hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("SHA-256 empty") << QByteArray() << QByteArray()
                                       << hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("SHA-256 448 bits")
            << QByteArray() << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
            << hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        QTest::newRow("RFC 4231 case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                         << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        QTest::newRow("RFC 4231 case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                         << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("RFC 4231 case 3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                                         << hex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
        // A 131-byte key is longer than SHA-256's 64-byte block, so HMAC hashes it down first;
        // these rows check that path.
        QTest::newRow("RFC 4231 case 6 (long key)")
            << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
            << hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
        QTest::newRow("RFC 4231 case 7") << QByteArray(131, '\xaa')
                                         << QByteArray(
                                                "This is a test using a larger than block-size key and a larger than "
                                                "block-size data. The key needs to be hashed before being used by the "
                                                "HMAC algorithm.")
                                         << hex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
    }
    void digests()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        const QByteArray got = key.isEmpty() ? Crypto::sha256(data) : Crypto::hmacSha256(key, data);
        QCOMPARE(got.toHex(), expected.toHex());
    }

    void hmacAgainstOpensslCli()
    {
        if (opensslCliMissing())
            QSKIP(noOpensslCli);
        // The subscription key derivation: salt text as key, e-mail as message.
        const QByteArray salt = "0123456789abcdef0123456789abcdef01234567";
        // The salt's bytes go to openssl as a hex key, so both sides use the 40 text characters as
        // raw key bytes. A non-ASCII e-mail checks that the message is hashed as UTF-8, and
        // -binary yields the raw 32-byte MAC.
        const QByteArray mail = QStringLiteral("用户@example.com").toUtf8();
        const QByteArray out =
            openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-mac"), QStringLiteral("HMAC"),
                     QStringLiteral("-macopt"), QStringLiteral("hexkey:") + QString::fromLatin1(salt.toHex()),
                     QStringLiteral("-binary")},
                    mail);
        QCOMPARE(Crypto::hmacSha256(salt, mail).toHex(), out.toHex());
    }

    void rsaAgainstOpensslCli()
    {
        if (opensslCliMissing())
            QSKIP(noOpensslCli);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString keyPath = keysDir() + QStringLiteral("/config_sign.key");
        const QString pubPath = keysDir() + QStringLiteral("/config_sign_pub.pem");
        const QByteArray pub = readFile(pubPath);
        const QByteArray data = QStringLiteral("{\"a\":1,\"名\":\"值\"}").toUtf8();

        // Signed by the command line, verified by us.
        const QByteArray theirSig =
            openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), keyPath}, data);
        // A 256-byte signature shows the signing key has a 2048-bit modulus.
        QCOMPARE(theirSig.size(), 256);
        QVERIFY(Crypto::rsaVerifySha256(pub, data, theirSig));

        // Signed by us (deterministic for PKCS #1 v1.5), verified by the command line.
        const QByteArray ourSig = Crypto::rsaSignSha256(readFile(keyPath), data);
        QCOMPARE(ourSig.toHex(), theirSig.toHex());
        QFile sigFile(dir.filePath(QStringLiteral("sig")));
        QVERIFY(sigFile.open(QIODevice::WriteOnly));
        // The signature goes into a file because openssl's dgst -verify reads it from one; close()
        // writes it out before openssl opens the file.
        sigFile.write(ourSig);
        sigFile.close();
        const QByteArray verdict =
            openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"), pubPath,
                     QStringLiteral("-signature"), sigFile.fileName()},
                    data);
        QVERIFY2(verdict.contains("Verified OK"), verdict.constData());

        // Wrong data or signature: a plain "no", not an exception.
        QByteArray altered = data;
        // One changed data byte, one flipped signature bit, a signature a byte short and an empty
        // one must each give false; only a bad key throws.
        altered[2] = 'b';
        QVERIFY(!Crypto::rsaVerifySha256(pub, altered, theirSig));
        QByteArray badSig = theirSig;
        badSig[100] = char(badSig[100] ^ 0x01);
        QVERIFY(!Crypto::rsaVerifySha256(pub, data, badSig));
        QVERIFY(!Crypto::rsaVerifySha256(pub, data, theirSig.left(255)));
        QVERIFY(!Crypto::rsaVerifySha256(pub, data, QByteArray()));
    }

    void rsaMalformedKeys_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not PEM") << QByteArray("hello");
        QByteArray pub = readFile(keysDir() + QStringLiteral("/config_sign_pub.pem"));
        QByteArray broken = pub;
        // One character changed and 20 removed from the public key file, so the PEM no longer
        // yields a key.
        broken[40] = broken[40] == 'A' ? 'B' : 'A';
        broken.remove(60, 20);
        QTest::newRow("damaged body") << broken;
        // A private key or certificate in PEM form is refused where a public key is expected, and
        // that refusal is an exception, not false.
        QTest::newRow("private key given") << readFile(keysDir() + QStringLiteral("/config_sign.key"));
        QTest::newRow("certificate given") << readFile(keysDir() + QStringLiteral("/ca.pem"));
    }
    void rsaMalformedKeys()
    {
        QFETCH(QByteArray, pem);
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::rsaVerifySha256(pem, "data", QByteArray(256, 'x')));
    }

    void rsaRefusesNonRsaKey()
    {
        if (opensslCliMissing())
            QSKIP(noOpensslCli);
        // A fresh P-256 key from openssl, converted to public-key PEM: well-formed but not RSA, so
        // verification must throw instead of returning false.
        const QByteArray ecKey = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                                          QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256")});
        const QByteArray ecPub = openssl({QStringLiteral("pkey"), QStringLiteral("-pubout")}, ecKey);
        QVERIFY(ecPub.startsWith("-----BEGIN PUBLIC KEY-----"));
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::rsaVerifySha256(ecPub, "data", QByteArray(64, 'x')));
    }

    void base64Encode_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("urlSafe");
        QTest::addColumn<bool>("pad");
        QTest::addColumn<QString>("expected");
        const char *rfc[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
        for (const auto &v : rfc)
            QTest::addRow("RFC 4648 \"%s\"", v[0]) << QByteArray(v[0]) << false << true << QString::fromLatin1(v[1]);
        // These inputs end up as the last two symbols of each alphabet, so the swap of "+/" for
        // "-_" shows in the output.
        QTest::newRow("standard alphabet") << hex("fbefff") << false << true << QStringLiteral("++//");
        QTest::newRow("url-safe alphabet") << hex("fbefff") << true << true << QStringLiteral("--__");
        QTest::newRow("url-safe padded") << hex("fbff") << true << true << QStringLiteral("-_8=");
        // Turning padding off drops the "==" that "f" gets in the padded rows.
        QTest::newRow("unpadded") << QByteArray("f") << false << false << QStringLiteral("Zg");
    }
    void base64Encode()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, urlSafe);
        QFETCH(bool, pad);
        QFETCH(QString, expected);
        QCOMPARE(Crypto::base64Encode(data, urlSafe, pad), expected);
        // Each encoding must decode back to its input with the same alphabet flag, unpadded text
        // included.
        QCOMPARE(Crypto::base64Decode(expected.toLatin1(), urlSafe), data);
    }

    void base64DecodeTolerant_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("urlSafe");
        QTest::addColumn<QByteArray>("expected");
        // Blanks and line breaks are skipped anywhere, missing or partial padding is accepted, and
        // url-safe mode reads both alphabets, even mixed within one text.
        QTest::newRow("line breaks") << QByteArray("Zm9v\r\nYmFy\n") << false << QByteArray("foobar");
        QTest::newRow("blanks around and inside") << QByteArray("  Zm9v YmE =\t") << false << QByteArray("fooba");
        QTest::newRow("missing padding") << QByteArray("Zm9vYg") << false << QByteArray("foob");
        QTest::newRow("partial padding") << QByteArray("Zm9vYg=") << false << QByteArray("foob");
        QTest::newRow("url-safe text") << QByteArray("-_8") << true << hex("fbff");
        QTest::newRow("standard text in url-safe mode") << QByteArray("+/8=") << true << hex("fbff");
        QTest::newRow("mixed alphabets in url-safe mode") << QByteArray("+_8") << true << hex("fbff");
        // Empty and blank-only text decode to empty bytes rather than an error.
        QTest::newRow("empty") << QByteArray("") << false << QByteArray();
        QTest::newRow("blank only") << QByteArray(" \n") << false << QByteArray();
    }
    void base64DecodeTolerant()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, urlSafe);
        QFETCH(QByteArray, expected);
        QCOMPARE(Crypto::base64Decode(text, urlSafe).toHex(), expected.toHex());
    }

    void base64DecodeErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("urlSafe");
        // Standard mode rejects '-' and '_'. "Zm9vY" leaves one symbol after a group of four, and
        // a lone symbol holds only 6 bits, less than one byte. Padding must close a partial group
        // and nothing may follow it.
        QTest::newRow("url-safe text in standard mode") << QByteArray("-_8=") << false;
        QTest::newRow("invalid character") << QByteArray("Zm9v*mFy") << true;
        QTest::newRow("non-ASCII") << QByteArray("Zm9v\xc3\xa9") << true;
        QTest::newRow("one leftover symbol") << QByteArray("Zm9vY") << false;
        QTest::newRow("data after padding") << QByteArray("Zg==Zg==") << false;
        QTest::newRow("too much padding") << QByteArray("Zg===") << false;
        QTest::newRow("padding on a whole group") << QByteArray("Zm9v=") << false;
        QTest::newRow("padding only") << QByteArray("==") << false;
    }
    void base64DecodeErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, urlSafe);
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::base64Decode(text, urlSafe));
    }

    void randomBytes()
    {
        // Zero bytes gives an empty result and a negative count throws; two 32-byte draws must
        // differ, which a fixed output would fail.
        QCOMPARE(Crypto::randomBytes(0).size(), 0);
        const QByteArray a = Crypto::randomBytes(32);
        const QByteArray b = Crypto::randomBytes(32);
        QCOMPARE(a.size(), 32);
        QVERIFY(a != b);
        QVERIFY(a != QByteArray(32, '\0'));
        QVERIFY_THROWS_EXCEPTION(CryptoError, Crypto::randomBytes(-1));
    }
};

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
