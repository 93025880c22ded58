#pragma once

// Certificates made in the test: a certificate authority of its own and
// server certificates it signs, for TLS servers on loopback. Nothing is read
// from or trusted by the system.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace fav::testing {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A key and its certificate, both also as PEM text.
struct Credential {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
    std::unique_ptr<X509, CertDeleter> cert;

    std::string CertPem() const {
        std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_X509(bio.get(), cert.get());
        return Drain(bio.get());
    }
    std::string KeyPem() const {
        std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        return Drain(bio.get());
    }

private:
    static std::string Drain(BIO* bio) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(length));
    }
};

namespace detail {

inline void Require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `commonName` valid from `fromSeconds` to `toSeconds`
// around now, signed by `issuer` (itself when null).
inline Credential MakeCredential(const char* commonName, const Credential* issuer, bool authority,
                                 const char* altNames, long fromSeconds, long toSeconds) {
    static long serial = 1;
    Credential made;
    made.key.reset(EVP_EC_gen("P-256"));
    Require(made.key != nullptr, "key");
    made.cert.reset(X509_new());
    X509* cert = made.cert.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), toSeconds);
    X509_set_pubkey(cert, made.key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCert = issuer != nullptr ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer != nullptr)
        AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, issuerCert, NID_subject_alt_name, altNames);
    }
    EVP_PKEY* signer = issuer != nullptr ? issuer->key.get() : made.key.get();
    Require(X509_sign(cert, signer, EVP_sha256()) > 0, "signature");
    return made;
}

}  // namespace detail

inline constexpr long kDay = 24 * 60 * 60;

// A certificate authority of the test's own, valid for a day either side.
inline Credential MakeAuthority(const char* commonName) {
    return detail::MakeCredential(commonName, nullptr, true, nullptr, -kDay, kDay);
}

// A server certificate signed by `authority` for `altNames`
// ("IP:127.0.0.1", "DNS:a.example,IP:10.0.0.1"), valid between the two
// offsets from now in seconds.
inline Credential IssueServerCertificate(const Credential& authority, const char* altNames,
                                         long fromSeconds = -kDay, long toSeconds = kDay) {
    return detail::MakeCredential("favorite test server", &authority, false, altNames, fromSeconds,
                                  toSeconds);
}

}  // namespace fav::testing
