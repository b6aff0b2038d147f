#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace zav::server {

struct CertificateFiles
{
    QString caCertificate; // what clients must trust
    QString caKey; // deleted once the server certificate is signed
    QString serverCertificate; // server certificate followed by the CA, ready to serve as a chain
    QString serverKey;
};

// Where makeDevelopmentCertificates() puts its files inside directory.
CertificateFiles certificateFilesIn(const QString &directory);

// Creates a private CA and a server certificate it signs (valid for IP 127.0.0.1 and localhost)
// in directory, using the openssl command line tool because Qt cannot issue certificates.
// Existing files are overwritten; the CA key is deleted after signing. On failure returns false and describes
// why in *error.
bool makeDevelopmentCertificates(const QString &directory, QString *error = nullptr);

// Loads a PEM chain (leaf first) and its PEM private key. Needs an existing application object.
std::optional<QSslConfiguration> loadServerConfiguration(
    const QString &chainFile, const QString &keyFile, QString *error = nullptr);

} // namespace zav::server
