/*
 * Wraps OpenSSL for AES-CBC and AES-256-GCM, SHA-256 and HMAC-SHA-256, RSA signing and
 * verification with SHA-256, Base64, and secure random bytes. Every OpenSSL object is held by a
 * unique_ptr with its matching free function, so each early throw still releases it. Failures
 * throw CryptoError; _fail first clears OpenSSL's per-thread error queue, so the error does not
 * linger for a later call. Input lengths go through _len, which refuses sizes that would not fit
 * OpenSSL's int parameters.
 */
#include "platform/crypto/crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <array>
#include <limits>
#include <memory>

namespace {

struct _CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct _MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct _PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct _BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using _CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, _CipherCtxFree>;
using _MdCtx = std::unique_ptr<EVP_MD_CTX, _MdCtxFree>;
using _Pkey = std::unique_ptr<EVP_PKEY, _PkeyFree>;
using _Bio = std::unique_ptr<BIO, _BioFree>;

// AES block size in bytes, which is also the CBC IV length and the most that PKCS#7 padding can
// add.
constexpr int _aesBlock = 16;

const unsigned char *_u(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
unsigned char *_u(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

// OpenSSL's lengths are ints; refuse anything that would not fit rather than
// truncating silently.
int _len(const QByteArray &b)
{
    // The 64-byte margin keeps the input plus one extra 16-byte block representable as an int
    // output length.
    if (b.size() > std::numeric_limits<int>::max() - 64)
        throw CryptoError("input too large");
    return static_cast<int>(b.size());
}

[[noreturn]] void _fail(const char *what)
{
    ERR_clear_error();
    throw CryptoError(what);
}

_CipherCtx _newCipherCtx()
{
    _CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        _fail("cannot allocate cipher context");
    return ctx;
}

// The key length alone picks AES-128 or AES-256; any other key length, or an IV that is not
// exactly 16 bytes, throws before a context is made.
const EVP_CIPHER *_cbcCipher(const QByteArray &key, const QByteArray &iv)
{
    if (iv.size() != _aesBlock)
        throw CryptoError("AES-CBC IV must be 16 bytes");
    if (key.size() == 16)
        return EVP_aes_128_cbc();
    if (key.size() == 32)
        return EVP_aes_256_cbc();
    throw CryptoError("AES key must be 16 or 32 bytes");
}

QByteArray _cbc(const QByteArray &key, const QByteArray &iv, const QByteArray &in, bool pkcs7, bool encrypt)
{
    const EVP_CIPHER *cipher = _cbcCipher(key, iv);
    // Without padding, OpenSSL handles only whole blocks in either direction, so a 20-byte input
    // is refused here rather than failing in the final step.
    if (!pkcs7 && in.size() % _aesBlock != 0)
        throw CryptoError("AES-CBC data is not a whole number of 16-byte blocks");
    // With padding, decryption needs at least one whole block: an empty or 20-byte ciphertext
    // cannot hold a valid PKCS#7 tail.
    if (!encrypt && (in.isEmpty() || in.size() % _aesBlock != 0) && pkcs7)
        throw CryptoError("AES-CBC ciphertext is not a whole number of 16-byte blocks");
    _CipherCtx ctx = _newCipherCtx();
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, _u(key), _u(iv), encrypt ? 1 : 0) != 1)
        _fail("AES-CBC initialisation failed");
    EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7 ? 1 : 0);
    // The one extra block covers the full padding block PKCS#7 adds when encrypting; for example,
    // 32 plaintext bytes give 48 ciphertext bytes.
    QByteArray out(in.size() + _aesBlock, Qt::Uninitialized);
    int n = 0;
    int total = 0;
    if (EVP_CipherUpdate(ctx.get(), _u(out), &n, _u(in), _len(in)) != 1)
        _fail("AES-CBC failed");
    total = n;
    if (EVP_CipherFinal_ex(ctx.get(), _u(out) + total, &n) != 1)
        _fail(encrypt ? "AES-CBC failed" : "AES-CBC bad padding");
    total += n;
    // The buffer was sized for the worst case, so it is cut to what was actually produced; for
    // example, 48 ciphertext bytes ending in a full padding block decrypt to 32.
    out.truncate(total);
    return out;
}

void _checkGcm(const QByteArray &key, const QByteArray &nonce)
{
    if (key.size() != 32)
        throw CryptoError("AES-256-GCM key must be 32 bytes");
    if (nonce.size() != 12)
        throw CryptoError("AES-GCM nonce must be 12 bytes");
}

_Pkey _parsePublicKey(const QByteArray &pem)
{
    _Bio bio(BIO_new_mem_buf(pem.constData(), _len(pem)));
    if (!bio)
        _fail("cannot allocate buffer");
    _Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        _fail("malformed RSA public key (PEM SubjectPublicKeyInfo expected)");
    // PEM_read_bio_PUBKEY accepts any key algorithm, so a non-RSA key is refused explicitly here.
    if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA)
        throw CryptoError("public key is not an RSA key");
    return key;
}

// OpenSSL 3's PEM decoders cost far more than the verification itself, and the
// client verifies with one fixed key, so the last parsed key is kept.
_Pkey _readPublicKey(const QByteArray &pem)
{
    // The cache is per thread, so it needs no locking. A different PEM replaces it, and a parse
    // that throws leaves the previous key and PEM in place.
    thread_local QByteArray cachedPem;
    thread_local _Pkey cachedKey;
    if (!cachedKey || cachedPem != pem) {
        cachedKey = _parsePublicKey(pem);
        cachedPem = pem;
    }
    // The cache keeps its own reference, and the returned _Pkey owns the extra one taken by
    // up_ref, so freeing it leaves the cached key alive.
    if (EVP_PKEY_up_ref(cachedKey.get()) != 1)
        _fail("cannot share the public key");
    return _Pkey(cachedKey.get());
}

// A private key must never be read through a passphrase prompt on a terminal.
int _noPassword(char *, int, int, void *) { return -1; }

} // namespace

QByteArray Crypto::aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain, bool pkcs7)
{
    return _cbc(key, iv, plain, pkcs7, true);
}

QByteArray Crypto::aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, bool pkcs7)
{
    return _cbc(key, iv, cipher, pkcs7, false);
}

QByteArray Crypto::aesGcmDecrypt(const QByteArray &key32, const QByteArray &nonce12, const QByteArray &ciphertext,
                                 const QByteArray &tag16, const QByteArray &aad)
{
    _checkGcm(key32, nonce12);
    // Only a full 16-byte tag is accepted; shortened tags are refused.
    if (tag16.size() != 16)
        throw CryptoError("AES-GCM tag must be 16 bytes");
    _CipherCtx ctx = _newCipherCtx();
    // The cipher is set first, then the 12-byte IV length, then the key and nonce, because the IV
    // length must be known before the nonce is loaded.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, _u(key32), _u(nonce12)) != 1)
        _fail("AES-GCM initialisation failed");
    int n = 0;
    // AAD is fed with a null output buffer before any ciphertext, and the call is skipped when the
    // AAD is empty.
    if (!aad.isEmpty() && EVP_DecryptUpdate(ctx.get(), nullptr, &n, _u(aad), _len(aad)) != 1)
        _fail("AES-GCM failed");
    QByteArray out(ciphertext.size() + 16, Qt::Uninitialized);
    if (EVP_DecryptUpdate(ctx.get(), _u(out), &n, _u(ciphertext), _len(ciphertext)) != 1)
        _fail("AES-GCM failed");
    int total = n;
    QByteArray tag = tag16; // the ctrl call takes a non-const pointer
    // The expected tag must be set before the final step, which is where GCM checks it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, _u(tag)) != 1)
        _fail("AES-GCM failed");
    if (EVP_DecryptFinal_ex(ctx.get(), _u(out) + total, &n) != 1) {
        // Plaintext decrypted before the check is zeroed, so unauthenticated data is not left in
        // memory, and nothing is returned.
        out.fill('\0');
        _fail("AES-GCM authentication failed (tag mismatch)");
    }
    total += n;
    out.truncate(total);
    return out;
}

std::pair<QByteArray, QByteArray> Crypto::aesGcmEncrypt(const QByteArray &key32, const QByteArray &nonce12,
                                                        const QByteArray &plain, const QByteArray &aad)
{
    _checkGcm(key32, nonce12);
    _CipherCtx ctx = _newCipherCtx();
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, _u(key32), _u(nonce12)) != 1)
        _fail("AES-GCM initialisation failed");
    int n = 0;
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &n, _u(aad), _len(aad)) != 1)
        _fail("AES-GCM failed");
    // GCM adds no padding, so the output is as long as the plaintext and the buffer is truncated
    // to that length.
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    if (EVP_EncryptUpdate(ctx.get(), _u(out), &n, _u(plain), _len(plain)) != 1)
        _fail("AES-GCM failed");
    int total = n;
    if (EVP_EncryptFinal_ex(ctx.get(), _u(out) + total, &n) != 1)
        _fail("AES-GCM failed");
    total += n;
    out.truncate(total);
    // The tag can be read only after the final step; it is returned apart from the ciphertext,
    // which does not include it.
    QByteArray tag(16, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, _u(tag)) != 1)
        _fail("AES-GCM failed");
    return {out, tag};
}

QByteArray Crypto::sha256(const QByteArray &data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int n = 0;
    // EVP_Digest takes a size_t length, so _len's int limit is not needed here.
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), _u(out), &n, EVP_sha256(), nullptr) != 1 ||
        n != 32)
        _fail("SHA-256 failed");
    return out;
}

QByteArray Crypto::hmacSha256(const QByteArray &key, const QByteArray &data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int n = 0;
    if (!HMAC(EVP_sha256(), key.constData(), _len(key), _u(data), static_cast<size_t>(data.size()), _u(out), &n) ||
        n != 32)
        _fail("HMAC-SHA-256 failed");
    return out;
}

bool Crypto::rsaVerifySha256(const QByteArray &pemPublicKey, const QByteArray &data, const QByteArray &signature)
{
    // Failures in reading the key still throw; only the signature check itself is reported as
    // false.
    _Pkey key = _readPublicKey(pemPublicKey);
    _MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        _fail("cannot allocate digest context");
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        _fail("RSA verification initialisation failed");
    // PKCS #1 v1.5 is the default padding for RSA keys.
    const int rc = EVP_DigestVerify(ctx.get(), _u(signature), static_cast<size_t>(signature.size()), _u(data),
                                    static_cast<size_t>(data.size()));
    // 0 = mismatch; < 0 = malformed signature (wrong length etc.): both are
    // simply "does not verify".
    ERR_clear_error();
    return rc == 1;
}

QByteArray Crypto::rsaSignSha256(const QByteArray &pemPrivateKey, const QByteArray &data)
{
    _Bio bio(BIO_new_mem_buf(pemPrivateKey.constData(), _len(pemPrivateKey)));
    if (!bio)
        _fail("cannot allocate buffer");
    // _noPassword refuses any passphrase, so an encrypted key fails here as malformed instead of
    // prompting.
    _Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, _noPassword, nullptr));
    if (!key)
        _fail("malformed private key");
    if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA)
        throw CryptoError("private key is not an RSA key");
    _MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        _fail("RSA signing initialisation failed");
    size_t len = 0;
    // The first call, with a null buffer, asks for the signature length and the second writes the
    // signature; the final length may be smaller, hence the truncate.
    if (EVP_DigestSign(ctx.get(), nullptr, &len, _u(data), static_cast<size_t>(data.size())) != 1)
        _fail("RSA signing failed");
    QByteArray sig(static_cast<qsizetype>(len), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), _u(sig), &len, _u(data), static_cast<size_t>(data.size())) != 1)
        _fail("RSA signing failed");
    sig.truncate(static_cast<qsizetype>(len));
    return sig;
}

QString Crypto::base64Encode(const QByteArray &data, bool urlSafe, bool pad)
{
    // urlSafe swaps + and / for - and _, and pad=false drops the trailing '=' signs; for example,
    // a 1-byte input gives 2 symbols instead of 4.
    QByteArray::Base64Options opts = urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding;
    if (!pad)
        opts |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(data.toBase64(opts));
}

namespace {
// Value of each Base64 symbol; -1 = not a symbol, -2 = white space, -3 = '='.
// Subscriptions are megabytes of Base64, so this runs per byte.
constexpr std::array<signed char, 256> _base64Table(bool urlSafe)
{
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        t[static_cast<unsigned char>('A' + i)] = static_cast<signed char>(i);
        t[static_cast<unsigned char>('a' + i)] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t[static_cast<unsigned char>('0' + i)] = static_cast<signed char>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    // The URL-safe table keeps + and / as well, so it accepts both alphabets.
    if (urlSafe) {
        t['-'] = 62;
        t['_'] = 63;
    }
    for (char c : {' ', '\t', '\n', '\r', '\f', '\v'})
        t[static_cast<unsigned char>(c)] = -2;
    t['='] = -3;
    return t;
}
constexpr std::array<signed char, 256> _base64Standard = _base64Table(false);
constexpr std::array<signed char, 256> _base64UrlSafe = _base64Table(true);
} // namespace

QByteArray Crypto::base64Decode(const QByteArray &text, bool urlSafe)
{
    const std::array<signed char, 256> &table = urlSafe ? _base64UrlSafe : _base64Standard;
    // Every 4 symbols give at most 3 bytes; the +3 covers rounding for unpadded input, and white
    // space only makes this estimate larger.
    QByteArray out(text.size() * 3 / 4 + 3, Qt::Uninitialized);
    char *dst = out.data();
    qsizetype written = 0;
    quint32 acc = 0;
    int bits = 0;
    qsizetype symbols = 0;
    qsizetype padding = 0;
    for (char c : text) {
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0) {
            if (v == -2)
                continue;
            if (v == -3) {
                ++padding;
                continue;
            }
            // An invalid byte that appears after an '=' is reported as data after padding.
            if (padding > 0)
                throw CryptoError("invalid Base64: data after padding");
            throw CryptoError("invalid Base64 character");
        }
        // Once an '=' has been seen, only white space and more '=' may follow.
        if (padding > 0)
            throw CryptoError("invalid Base64: data after padding");
        // acc may wrap as it shifts, but only its low bits are ever read, so unsigned wrap-around
        // does not change the output.
        acc = (acc << 6) | static_cast<quint32>(v);
        bits += 6;
        ++symbols;
        // A byte is emitted each time 8 bits have gathered; the 2 or 4 bits left at the end are
        // dropped.
        if (bits >= 8) {
            bits -= 8;
            dst[written++] = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    out.truncate(written);
    // One leftover symbol carries only 6 bits, less than a byte, so it is invalid. Two or three
    // leftover symbols give 1 or 2 bytes and allow at most 2 or 1 '='; for example, 6 symbols
    // leave rest 2 and allow up to 2 '='.
    const qsizetype rest = symbols % 4;
    if (rest == 1)
        throw CryptoError("invalid Base64 length");
    // Padding may be missing or partial, never more than the group needs.
    if (padding > (rest == 0 ? 0 : 4 - rest))
        throw CryptoError("invalid Base64 padding");
    return out;
}

QByteArray Crypto::randomBytes(qsizetype n)
{
    // Zero is allowed and returns an empty array without calling RAND_bytes; the upper bound
    // exists because RAND_bytes takes an int count.
    if (n < 0 || n > std::numeric_limits<int>::max())
        throw CryptoError("invalid random length");
    QByteArray out(n, Qt::Uninitialized);
    if (n > 0 && RAND_bytes(_u(out), static_cast<int>(n)) != 1) {
        // Whatever the failed call may have written is zeroed before throwing.
        out.fill('\0');
        _fail("secure random source failed");
    }
    return out;
}
