#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <utility>

// Thrown for misuse (wrong key/IV length, partial blocks), bad padding, a GCM
// tag mismatch, malformed keys and invalid Base64. The message never carries
// key material.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thin, stateless wrapper over OpenSSL 3 (EVP interfaces only).
class Crypto {
public:
    // AES-CBC. A 16-byte key selects AES-128, a 32-byte key AES-256; the IV is
    // 16 bytes. With pkcs7 = false no padding is added or removed and the input
    // must be a whole number of blocks, so callers can handle padding themselves.
    static QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain,
                                    bool pkcs7 = true);
    static QByteArray aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher,
                                    bool pkcs7 = true);

    // AES-256-GCM with a 12-byte nonce and a 16-byte tag. Decryption throws on
    // a tag mismatch and never returns unauthenticated plaintext.
    static QByteArray aesGcmDecrypt(const QByteArray &key32, const QByteArray &nonce12, const QByteArray &ciphertext,
                                    const QByteArray &tag16, const QByteArray &aad = {});
    // Returns {ciphertext, tag16}.
    static std::pair<QByteArray, QByteArray> aesGcmEncrypt(const QByteArray &key32, const QByteArray &nonce12,
                                                           const QByteArray &plain, const QByteArray &aad = {});

    static QByteArray sha256(const QByteArray &data);
    static QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);

    // RSASSA-PKCS1-v1_5 with SHA-256. The key is a PEM "PUBLIC KEY"
    // (SubjectPublicKeyInfo). A malformed or non-RSA key throws; a signature
    // that does not verify returns false.
    static bool rsaVerifySha256(const QByteArray &pemPublicKey, const QByteArray &data, const QByteArray &signature);
    // For stand-ins and tests: signs with a PEM private key (PKCS #8 or PKCS #1).
    static QByteArray rsaSignSha256(const QByteArray &pemPrivateKey, const QByteArray &data);

    // Base64 (RFC 4648). urlSafe selects the "-_" alphabet; pad adds "=".
    static QString base64Encode(const QByteArray &data, bool urlSafe = false, bool pad = true);
    // Tolerant (pass QString text as text.toLatin1()): ASCII whitespace is ignored and missing padding is accepted.
    // With urlSafe = false only the standard alphabet is accepted; with
    // urlSafe = true both alphabets are. Other characters, misplaced "=" or an
    // impossible length (one leftover character) throw.
    static QByteArray base64Decode(const QByteArray &text, bool urlSafe = false);

    // Cryptographically secure random bytes (RAND_bytes); throws on failure.
    static QByteArray randomBytes(qsizetype n);
};
