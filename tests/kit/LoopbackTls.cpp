/*
 * Makes a self-signed certificate with OpenSSL and runs the HTTP server over TLS with it. The
 * public HttpsServer constructor builds the certificate and passes it to the private one, which
 * gives the raw pointers to the base class first and only then moves the ownership into its
 * member. A test can write the certificate out as PEM for a client to trust.
 */
#include "LoopbackServers.h"

#include <fstream>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace vantrel::test {

// ----------------------------------------------------------- TestCertificate

TestCertificate::TestCertificate(const std::string& commonName,
                                 const std::vector<std::string>& dnsNames,
                                 const std::vector<std::string>& ipAddresses)
{
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("certificate: out of memory");
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago, so a small clock difference does no harm, until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(cert, name);

    std::string san;
    for (const auto& d : dnsNames)
        san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& ip : ipAddresses)
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    auto addExtension = [&](int nid, const std::string& value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext)
            throw std::runtime_error("certificate: bad extension " + value);
        // X509_add_ext stores a copy, so the original is freed here.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    };
    addExtension(NID_basic_constraints, "critical,CA:TRUE");
    if (!san.empty())
        addExtension(NID_subject_alt_name, san);
    // Signing comes last because the signature covers all the fields set above.
    if (X509_sign(cert, key, EVP_sha256()) == 0)
        throw std::runtime_error("certificate: signing failed");
}

TestCertificate::~TestCertificate()
{
    X509_free(cert);
    EVP_PKEY_free(key);
}

std::string TestCertificate::Pem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the text is copied before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

void TestCertificate::WritePem(const std::string& path) const
{
    std::ofstream(path, std::ios::binary) << Pem();
}

// --------------------------------------------------------------- HttpsServer

HttpsServer::HttpsServer(const std::string& commonName, const std::vector<std::string>& dnsNames,
                         const std::vector<std::string>& ipAddresses)
    : HttpsServer(std::make_unique<TestCertificate>(commonName, dnsNames, ipAddresses))
{
}

// SSLServer takes its own references to the certificate and key.
HttpsServer::HttpsServer(std::unique_ptr<TestCertificate> certificate)
    : HttpServer(std::make_unique<httplib::SSLServer>(certificate->cert, certificate->key), true),
      m_certificate(std::move(certificate))
{
}

// m_certificate goes before the base class stops its server, which works because the server has
// its own references.
HttpsServer::~HttpsServer() = default;

std::string HttpsServer::LocalhostUrl(const std::string& path) const
{
    return "https://localhost:" + std::to_string(Port()) + path;
}

}  // namespace vantrel::test
