#pragma once

#include "memorystores.h"
#include "testservice.h"

#include <memory>

namespace zav::test {

struct SessionOptions
{
    double durationScale = 1.0; // every client duration multiplied by this
    bool signedIn = false; // as token "tok", user 5, "ana"
    bool scriptedService = true; // false: the test points Api::base at a service of its own
};

// What a test of the client needs around it, fresh for each test: a scripted loopback service the
// client talks to, in-memory stores, the Api session and the duration scale. Test classes inherit it
// (after QObject) so that their bodies reach svc, prefs and creds directly; init() calls startSession()
// and cleanup() endSession(), which puts every global back.
class SessionFixture
{
public:
    virtual ~SessionFixture();

    void startSession(const SessionOptions &options = {});
    void endSession();

    // Points the client at a service of the test's own (the development service), trusting the CA that
    // signs its certificate; for a session started without the scripted service.
    static void useService(const QString &origin, const QList<QSslCertificate> &ca);

    // The test CA joins the client's trusted CAs once per process, however many sessions start.
    static void trustTestCa();

    std::unique_ptr<TestService> svc;
    std::shared_ptr<MemoryPreferences> prefs;
    std::shared_ptr<MemoryCredentials> creds;
};

} // namespace zav::test
