/*
 * Sets up and tears down the process-wide client state around a test. Starting a session first
 * ends the previous one, then sets the duration scale, the CA, the service, fresh stores and the
 * sign-in state. Ending it drops the service and signs out, and the destructor does so again for a
 * test that never did.
 */
#include "sessionfixture.h"

#include "api.h"
#include "durations.h"

using namespace Qt::Literals::StringLiterals;

namespace zav::test {

SessionFixture::~SessionFixture()
{
    endSession();
}

void SessionFixture::trustTestCa()
{
    static const bool trusted = [] {
        Api::trustCertificates(TestService::caCertificates());
        return true;
    }();
    Q_UNUSED(trusted);
}

void SessionFixture::useService(const QString &origin, const QList<QSslCertificate> &ca)
{
    Api::base = origin;
    Api::trustCertificates(ca);
}

void SessionFixture::startSession(const SessionOptions &options)
{
    endSession();
    durations::setScaleForTests(options.durationScale);
    trustTestCa();
    // Otherwise svc stays null and Api::base keeps its present value until useService() sets
    // another.
    if (options.scriptedService) {
        svc = std::make_unique<TestService>();
        Api::base = svc->origin();
    }
    prefs = std::make_shared<MemoryPreferences>();
    creds = std::make_shared<MemoryCredentials>();
    Api::setStores(prefs, creds);
    if (options.signedIn)
        Api::setSession(u"tok"_s, 5, u"ana"_s);
    else
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
}

// Also works with no session running; prefs and creds stay readable until the next start replaces
// them.
void SessionFixture::endSession()
{
    svc.reset();
    Api::setSession(std::nullopt, std::nullopt, std::nullopt);
    durations::setScaleForTests(1.0);
}

} // namespace zav::test
