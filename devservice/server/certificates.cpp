/*
 * Issues a throwaway CA and a localhost server certificate by running the openssl command line
 * tool, and turns a chain and key on disk into a TLS configuration for a server. Issuing writes a
 * config file, creates the CA, creates a server key with a signing request, signs that request and
 * joins the leaf and the CA into one chain file. The steps share state only through files in one
 * directory, so their order matters: later commands read what earlier ones wrote. Failures come
 * back as a false or empty result, with a text in the optional error string.
 */
#include "certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace zav::server {

namespace {

// Our own config keeps the result independent of the system's openssl.cnf defaults.
constexpr char OpensslConfig[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
nameConstraints = critical, permitted;IP:127.0.0.1/255.255.255.255, permitted;DNS:localhost
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
)";

// Blocks the calling thread until openssl ends. Success needs three things: it finished within 60
// seconds, it did not crash, and its exit code was 0.
bool runOpenssl(const QStringList &arguments, QString *error)
{
    QProcess process;
    // Merging stderr into stdout lets the readAll() below pick up openssl's complaints for the
    // error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted()) {
        if (error)
            *error = QStringLiteral("cannot run openssl: %1").arg(process.errorString());
        return false;
    }
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // The first argument is the subcommand, so a failed signing reads "openssl x509 failed:
        // ...".
        if (error)
            *error = QStringLiteral("openssl %1 failed: %2")
                         .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// An empty result can mean an empty file or a failed open. Only the failed open sets *error, which
// is how loadServerConfiguration() tells the two apart.
QByteArray readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

} // namespace

// Only composes paths and never touches the disk. The values are matched to the members of
// CertificateFiles by position, so reordering either side alone would swap files.
CertificateFiles certificateFilesIn(const QString &directory)
{
    const QDir dir(directory);
    return { dir.filePath(QStringLiteral("ca.pem")), dir.filePath(QStringLiteral("ca.key")),
        dir.filePath(QStringLiteral("server-chain.pem")), dir.filePath(QStringLiteral("server.key")) };
}

bool makeDevelopmentCertificates(const QString &directory, QString *error)
{
    if (!QDir().mkpath(directory)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(directory);
        return false;
    }
    const QDir dir(directory);
    const CertificateFiles files = certificateFilesIn(directory);
    const QString config = dir.filePath(QStringLiteral("openssl.cnf"));
    const QString request = dir.filePath(QStringLiteral("server.csr"));
    // The bare leaf is an intermediate file: it is merged into the chain and then removed.
    const QString leaf = dir.filePath(QStringLiteral("server.pem"));
    if (!writeFile(config, OpensslConfig, error))
        return false;

    // Both key-generating commands reuse these options, each getting its own P-256 key. With
    // -nodes the keys are stored unencrypted, so openssl asks for no passphrase and the server key
    // loads without one.
    const QStringList ecKey { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    // A random serial keeps browsers from confusing certificates of successive runs.
    const QString serial
        = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 16, 16, QLatin1Char('0'));
    // The && chain stops at the first failure, so signing is not attempted without a CA and a
    // request. -subj replaces the placeholder CN from the config, and the leaf's extensions come
    // from server_ext at signing time rather than from the request.
    const bool ok = runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ecKey
                            + QStringList { QStringLiteral("-keyout"), files.caKey, QStringLiteral("-out"),
                                files.caCertificate, QStringLiteral("-days"), QStringLiteral("3650"),
                                QStringLiteral("-config"), config, QStringLiteral("-extensions"),
                                QStringLiteral("ca_ext"), QStringLiteral("-subj"),
                                QStringLiteral("/CN=Z.A.V. development CA") },
                        error)
        && runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-new") } + ecKey
                + QStringList { QStringLiteral("-keyout"), files.serverKey, QStringLiteral("-out"), request,
                    QStringLiteral("-config"), config, QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost") },
            error)
        && runOpenssl(
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                QStringLiteral("-CA"), files.caCertificate, QStringLiteral("-CAkey"), files.caKey,
                QStringLiteral("-set_serial"), serial, QStringLiteral("-days"), QStringLiteral("825"),
                QStringLiteral("-extfile"), config, QStringLiteral("-extensions"),
                QStringLiteral("server_ext"), QStringLiteral("-out"), leaf },
            error);
    // The removals come before the check of ok, so a failed run goes through them too, the CA key
    // included.
    QFile::remove(request);
    QFile::remove(config);
    // The CA signs this one certificate and nothing else: without its key nobody can mint another
    // certificate that the demo client would trust. A new server certificate means a new CA.
    QFile::remove(files.caKey);
    if (!ok)
        return false;
    // The leaf has to come first, because a TLS server presents its own certificate ahead of the
    // issuer's.
    const QByteArray chain = readFile(leaf, error) + readFile(files.caCertificate, error);
    QFile::remove(leaf);
    return writeFile(files.serverCertificate, chain, error);
}

std::optional<QSslConfiguration> loadServerConfiguration(
    const QString &chainFile, const QString &keyFile, QString *error)
{
    QString readError;
    const QList<QSslCertificate> chain
        = QSslCertificate::fromData(readFile(chainFile, &readError), QSsl::Pem);
    if (chain.isEmpty()) {
        if (error)
            *error
                = readError.isEmpty() ? QStringLiteral("no PEM certificate in %1").arg(chainFile) : readError;
        return std::nullopt;
    }
    // readError is still empty here, since a non-empty chain implies a successful read, so it can
    // be reused for the key file.
    const QByteArray keyPem = readFile(keyFile, &readError);
    // The key type is not recorded in a PKCS#8 PEM header, so try the types openssl produces.
    QSslKey key;
    // Parsing with the wrong algorithm yields a null key, so the loop ends at the first type that
    // fits. EC matches the keys made above.
    for (QSsl::KeyAlgorithm algorithm : { QSsl::Ec, QSsl::Rsa }) {
        key = QSslKey(keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        if (error)
            *error = readError.isEmpty() ? QStringLiteral("no usable private key in %1").arg(keyFile)
                                         : readError;
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // On the server side this means that clients are not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace zav::server
