/*
 * Tests writing and sending a room message against a local test service, from the composer's state
 * up to real key presses in the field. Each test starts with a fresh fixture and an open room
 * holding three messages, sets the service's answer to a post, sends, and then checks the recorded
 * requests, the text left, the reply target and the signals. Delayed answers hold a post in flight
 * while the test changes something. Tests that need the field itself open a RoomView, and the
 * length limit is checked on ComposerKeys alone, without a window.
 */
#include "awaitsync.h"
#include "composerkeys.h"
#include "inputlimits.h"
#include "roomfixture.h"
#include "roomview.h"

#include <QSignalSpy>
#include <QStyleHints>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A body that is not a JSON object gives an empty one, so a lookup in it yields a default value
// and the comparison fails instead of crashing.
QJsonObject bodyOf(const Recorded &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

class RoomComposerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;
    // Uses the service owned by fx, so cleanup() resets it before the fixture. Tests that open a
    // RoomView of their own mostly reset it early, leaving the view's state as the one under test.
    std::unique_ptr<RoomScreenState> room;

    // Reads what the service has recorded so far, so a post just sent may not be in it yet;
    // callers wait with QTRY_COMPARE or for sending() to end.
    QList<Recorded> posts() const { return fx->svc->requests(u"/group/r/post"_s); }

    void postAnswers(const Reply &reply) { fx->svc->on("POST", u"/group/r/post"_s, reply); }

private slots:
    // Runs before every test and every data row. The history holds records 1 to 3, which is why
    // the tests choose reply targets among those ids.
    void init()
    {
        fx = std::make_unique<RoomFixture>();
        fx->svc->on("GET", u"/group/r/history"_s, page(records(1, 3)));
        room = fx->openLive();
    }
    void cleanup()
    {
        room.reset();
        fx.reset();
    }

    void blankTextIsNotSent()
    {
        postAnswers(Reply::json(200, "{}"));
        QSignalSpy notice(room.get(), &RoomScreenState::notice);
        QSignalSpy focus(room.get(), &RoomScreenState::focusField);
        // This spy makes the check immediate: an empty posts() alone could also mean that a
        // request was still on its way.
        QSignalSpy sending(room->composer(), &ComposerState::sendingChanged);
        room->composer()->setInput(u"  \n\t "_s);
        room->composer()->send();
        // Refused before any wait: no post was ever started.
        QVERIFY(sending.isEmpty());
        QVERIFY(posts().isEmpty());
        QCOMPARE(room->composer()->input(), u"  \n\t "_s);
        QVERIFY(notice.isEmpty());
        QVERIFY(focus.isEmpty());
    }

    void trimsOnlyTheEndsAndSendsTheReplyId()
    {
        postAnswers(Reply::json(200, "{}"));
        QSignalSpy focus(room.get(), &RoomScreenState::focusField);
        room->chooseReply(2);
        room->composer()->setInput(u"\n  prima\n\na doua  \n"_s);
        room->composer()->send();
        QTRY_COMPARE(posts().size(), 1);
        // Comparing the raw body pins down the exact content: the blank line inside the text
        // survives, while the outer spaces and line breaks are gone.
        QCOMPARE(
            QString::fromUtf8(posts().first().body), u"{\"content\":\"prima\\n\\na doua\",\"reply_to\":2}"_s);
        // The service records the request before its answer gets back to the composer, so the
        // field and reply target are checked only once sending has ended.
        QTRY_VERIFY(!room->composer()->sending());
        QCOMPARE(room->composer()->input(), QString());
        QVERIFY(!room->composer()->hasReplyTo());
        QCOMPARE(focus.size(), 1);
    }

    void secondSendWhileOneIsInFlightIsDropped()
    {
        Reply slow = Reply::json(200, "{}");
        slow.delayMs = 300;
        postAnswers(slow);
        QSignalSpy sending(room->composer(), &ComposerState::sendingChanged);
        room->composer()->setInput(u"o dată"_s);
        room->composer()->send();
        room->composer()->send();
        // Both calls to send() run without returning to the event loop, so sending must already be
        // on when the second one comes; waiting for the network to set it would let a duplicate
        // through.
        QVERIFY(room->composer()->sending());
        QTRY_VERIFY_WITH_TIMEOUT(!room->composer()->sending(), 5000);
        // One attempt only (on, then off), and it is the one request.
        QCOMPARE(sending.size(), 2);
        QCOMPARE(posts().size(), 1);
    }

    // What the user does while the post is in flight survives its success.
    void editsDuringThePostSurviveSuccess_data()
    {
        QTest::addColumn<QString>("typedMeanwhile");
        QTest::addColumn<QString>("fieldAfter");
        // The text sent is "salut". If the field still begins with it, just that part is removed,
        // leaving " și încă ceva" here; "Salut!" differs in its first letter, so it counts as a
        // new text and is kept whole.
        QTest::newRow("appended") << u"salut și încă ceva"_s << u" și încă ceva"_s;
        QTest::newRow("untouched") << u"salut"_s << QString();
        QTest::newRow("edited") << u"Salut!"_s << u"Salut!"_s;
        QTest::newRow("cleared") << QString() << QString();
    }
    void editsDuringThePostSurviveSuccess()
    {
        QFETCH(QString, typedMeanwhile);
        QFETCH(QString, fieldAfter);
        Reply slow = Reply::json(200, "{}");
        slow.delayMs = 300;
        postAnswers(slow);
        room->chooseReply(1);
        room->composer()->setInput(u"salut"_s);
        room->composer()->send();
        // Asks for one request more than those already recorded, so that the post has left with
        // the old text before the field is changed.
        QVERIFY(fx->svc->waitForRequests(int(fx->svc->requests().size()) + 1));
        room->composer()->setInput(typedMeanwhile);
        QTRY_VERIFY_WITH_TIMEOUT(!room->composer()->sending(), 5000);
        QCOMPARE(room->composer()->input(), fieldAfter);
        // The target was part of the message sent, so it goes even when the text was edited
        // meanwhile.
        QVERIFY(!room->composer()->hasReplyTo());
    }

    void replyTargetChosenDuringThePost()
    {
        Reply slow = Reply::json(200, "{}");
        slow.delayMs = 300;
        postAnswers(slow);
        room->chooseReply(1);
        room->composer()->setInput(u"salut"_s);
        room->composer()->send();
        // Chosen straight after send(), with no wait between: the body must carry the id taken
        // when send() was called, not the one current when the request goes out.
        room->chooseReply(3);
        QTRY_VERIFY_WITH_TIMEOUT(!room->composer()->sending(), 5000);
        QCOMPARE(bodyOf(posts().first()).value("reply_to"_L1).toInteger(), 1);
        // Not the one that was sent: it stays for the next message.
        QVERIFY(room->composer()->hasReplyTo());
        // A missing id becomes 0, which fails against 3 with a readable message.
        QCOMPARE(room->composer()->replyTo()->id().value_or(0), 3);
    }

    void failuresKeepTextAndTarget_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice"); // empty: the session ends instead
        QTest::newRow("banned") << 403 << QByteArray(R"({"detail":"BANNED"})")
                                << u"Nu poți scrie în camere."_s;
        QTest::newRow("stickers only") << 403 << QByteArray(R"({"detail":"STICKERSHOP_IMAGE_ONLY"})")
                                       << u"În camera asta se pun doar stickere, din aplicația de telefon."_s;
        QTest::newRow("rules") << 403 << QByteArray(R"({"detail":"RULES_NOT_ACCEPTED"})")
                               << u"Acceptă regulile camerelor din aplicația de telefon."_s;
        QTest::newRow("email") << 403 << QByteArray(R"({"detail":"EMAIL_NOT_VERIFIED"})")
                               << u"Confirmă-ți emailul din aplicația de telefon."_s;
        QTest::newRow("talk to zav")
            << 403 << QByteArray(R"({"detail":"TALK_TO_ZAV_FIRST"})")
            << u"Scrie-i o dată lui Zav din aplicația de telefon, apoi poți vorbi aici."_s;
        QTest::newRow("rate") << 429 << QByteArray(R"({"detail":"RATE_LIMITED"})")
                              << u"Prea multe încercări. Mai așteaptă puțin."_s;
        QTest::newRow("unknown status") << 500 << QByteArray("{}") << u"Ceva n-a mers (500)."_s;
        // The one row without a notice: a 401 is expected to emit sessionChanged and show no text.
        QTest::newRow("expired") << 401 << QByteArray("{}") << QString();
    }
    void failuresKeepTextAndTarget()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        postAnswers(Reply::json(status, body.constData()));
        QSignalSpy notices(room.get(), &RoomScreenState::notice);
        QSignalSpy session(room.get(), &RoomScreenState::sessionChanged);
        QSignalSpy focus(room.get(), &RoomScreenState::focusField);
        room->chooseReply(2);
        room->composer()->setInput(u"mesaj"_s);
        room->composer()->send();
        // The request for focus marks the end of the failed attempt, both with a notice and with
        // an ended session, so the checks below need no waiting of their own.
        QTRY_COMPARE(focus.size(), 1);
        QVERIFY(!room->composer()->sending());
        QCOMPARE(room->composer()->input(), u"mesaj"_s);
        QVERIFY(room->composer()->hasReplyTo());
        if (notice.isEmpty()) {
            QCOMPARE(session.size(), 1);
            QVERIFY(notices.isEmpty());
        } else {
            QCOMPARE(notices.size(), 1);
            // The first emission's first argument, which is the text shown to the user.
            QCOMPARE(notices.first().first().toString(), notice);
            QVERIFY(session.isEmpty());
        }
    }

    void aFailureThatIsNotTheServicesSaysNotSent()
    {
        // A certificate nobody trusts: a TLS failure, which is not a service answer.
        TestService untrusted(TestService::Cert::Untrusted);
        // Changed only after init() has opened the room, so the room loaded from the fixture's
        // service and just the post meets the bad certificate.
        Api::base = untrusted.origin();
        QSignalSpy notices(room.get(), &RoomScreenState::notice);
        room->composer()->setInput(u"mesaj"_s);
        room->composer()->send();
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        QCOMPARE(notices.first().first().toString(), u"Nu s-a trimis."_s);
        QCOMPARE(room->composer()->input(), u"mesaj"_s);
        // Waits again because the notice may be emitted before sending is switched off.
        QTRY_VERIFY(!room->composer()->sending());
    }

    // A focused field in a room where nothing happens redraws only for its blinking cursor: at most one
    // frame per blink phase, not a second series from another timer.
    void focusedIdleFieldDrawsOnlyItsCursor()
    {
        // The flash time covers a whole cycle, cursor shown and hidden, so a phase is half of it:
        // 1000 ms gives 500. A platform that does not blink reports 0, which the next check stops
        // before it is used as a divisor.
        const int phaseMs = QGuiApplication::styleHints()->cursorFlashTime() / 2;
        QVERIFY(phaseMs > 0);
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *field = rv.item(u"field"_s);
        QVERIFY(field);
        rv.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        // The load's and the click's own frames pass first: until a blink phase goes by with at most one.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QSignalSpy phase(&rv.view, &QQuickWindow::frameSwapped);
                QTest::qWait(phaseMs);
                return phase.size() <= 1;
            },
            10000));

        QSignalSpy frames(&rv.view, &QQuickWindow::frameSwapped);
        constexpr int measureMs = 3000;
        QTest::qWait(measureMs);
        // With a 500 ms phase this allows 3000 / 500 + 1 = 7 frames; the extra one covers a
        // measurement that starts just before a blink.
        QVERIFY2(frames.size() <= measureMs / phaseMs + 1, qPrintable(QString::number(frames.size())));
        // The cursor still blinks.
        QVERIFY(!frames.isEmpty());
    }

    // Enter in the field: on blank text, and again while a post is in flight, it sends nothing and the text
    // stays as typed (no line break either); the post in flight still ends as usual.
    void enterSendsNothingWhenBlankOrBusy()
    {
        Reply slow = Reply::json(200, "{}");
        slow.delayMs = 400;
        postAnswers(slow);
        room.reset();
        RoomView rv;
        rv.activate();
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *field = rv.item(u"field"_s);
        rv.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        const auto text = [field] { return field->property("text").toString(); };

        typeText(&rv.view, u"   "_s);
        QTest::keyClick(&rv.view, Qt::Key_Return);
        // Both Enter keys are tried, as they arrive with different key codes and modifiers.
        QTest::keyClick(&rv.view, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(text(), u"   "_s);

        typeText(&rv.view, u"unu"_s);
        QTest::keyClick(&rv.view, Qt::Key_Return);
        // The post must have reached the service before more is typed, or the later text could not
        // be told apart from the one sent.
        QTRY_COMPARE(posts().size(), 1);
        QVERIFY(rv.state->composer()->sending());
        typeText(&rv.view, u" doi"_s);
        QTest::keyClick(&rv.view, Qt::Key_Return);
        QCOMPARE(text(), u"   unu doi"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!rv.state->composer()->sending(), 5000);
        // Only the first post, with the first text; what was typed after it stays.
        QCOMPARE(posts().size(), 1);
        QCOMPARE(bodyOf(posts().first()).value(u"content"_s).toString(), u"unu"_s);
        // The field held "   unu doi". The part present at sending, "   unu" with its leading
        // spaces, is removed although the content sent was the trimmed "unu".
        QCOMPARE(text(), u" doi"_s);
    }

    void postAfterDisposalTouchesNothing()
    {
        // A failure is used because its handling would touch the most state: the notice, the focus
        // and the sending flag of a room that is gone by then.
        Reply slow = Reply::json(500, "{}");
        slow.delayMs = 300;
        postAnswers(slow);
        room->composer()->setInput(u"mesaj"_s);
        room->composer()->send();
        // Without this wait the room could be destroyed before the request was sent, and no answer
        // would arrive after its end.
        QVERIFY(fx->svc->waitForRequests(int(fx->svc->requests().size()) + 1));
        room.reset();
        // A later post with the same delay has come back, so the first one's answer has been handled too.
        QVERIFY_THROWS_EXCEPTION(ApiError, awaitSync(Api::post(u"r"_s, u"după"_s)));
    }

    // The limit counts characters, not UTF-16 units: what went over it is taken back from just before the
    // cursor, an emoji whole; a text set whole loses its end.
    void lengthLimit_data()
    {
        QTest::addColumn<QString>("text");
        // The cursor is a position in UTF-16 units, so an emoji moves it by two: 499 letters and
        // one emoji put it at 501, though they are 500 characters.
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("kept");
        const QString a498(498, u'a');
        const QString a499(499, u'a');
        const QString a500(500, u'a');
        const QString smile = u"😀"_s;
        QTest::newRow("fits") << a500 << 500 << a500;
        QTest::newRow("emoji fits") << a499 + smile << 501 << a499 + smile;
        QTest::newRow("typed at the end") << a498 + u"bcdef"_s << 503 << a498 + u"bc"_s;
        QTest::newRow("emoji over") << a500 + smile << 502 << a500;
        QTest::newRow("pasted emoji") << a498 + smile + smile + smile << 504 << a498 + smile + smile;
        // 2 + 499 + 1 = 502 characters with the cursor before the "z": the two in excess are taken
        // from the end of the b's, and the "z" stays.
        QTest::newRow("pasted in the middle")
            << u"xy"_s + QString(499, u'b') + u"z"_s << 501 << u"xy"_s + QString(497, u'b') + u"z"_s;
        // With the cursor at 0 there is nothing before it to take back, so the end is cut.
        QTest::newRow("set whole") << QString(600, u'c') << 0 << QString(500, u'c');
        QTest::newRow("set whole, emoji at the cut") << a499 + smile + smile << 0 << a499 + smile;
        // Ten over the limit but only five characters before the cursor, so the cut there cannot
        // be enough and the rest has to come off elsewhere.
        QTest::newRow("more than was put in") << QString(510, u'd') << 5 << QString(500, u'd');
    }
    void lengthLimit()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, kept);
        // As the field does: remove, and look again at what is left, with the cursor where the cut began.
        for (int pass = 0; pass < 3; ++pass) {
            // An empty span means that the text fits. The three passes bound the loop, so a cut
            // that never settles shows up as a wrong text, not as a hang.
            const ComposerKeys::Span cut = ComposerKeys::overflow(text, cursor);
            if (cut.start == cut.end)
                break;
            QVERIFY(cut.start >= 0 && cut.start < cut.end && cut.end <= text.size());
            text.remove(cut.start, cut.end - cut.start);
            // A cut before the cursor pulls it back to where the cut began, as from 503 to 500; a
            // cut behind it leaves it in place.
            cursor = int(std::min<qsizetype>(cursor, cut.start));
        }
        QCOMPARE(text, kept);
        QVERIFY(ComposerKeys::characters(text) <= limits::messageCharacters);
    }

    // The keys the field's helper takes, and the ones it leaves to the field.
    void fieldKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // These words are matched against the ones fieldKeys() puts together from what it
        // observes, so both have to be spelled the same; the number after "page" or "room" is the
        // signal's argument.
        QTest::addColumn<QString>("outcome");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << u"post"_s;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << u"post"_s;
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << u"line break"_s;
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << int(Qt::NoModifier) << u"page -1"_s;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << u"page 1"_s;
        QTest::newRow("Ctrl+K") << int(Qt::Key_K) << int(Qt::ControlModifier) << u"switcher"_s;
        QTest::newRow("Alt+Up") << int(Qt::Key_Up) << int(Qt::AltModifier) << u"room -1"_s;
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << u"room 1"_s;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << u"reply cleared"_s;
        QTest::newRow("K alone") << int(Qt::Key_K) << int(Qt::NoModifier) << u"typed"_s;
    }
    void fieldKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, outcome);
        postAnswers(Reply::json(200, "{}"));
        room.reset();
        RoomView rv;
        QTRY_VERIFY(rv.state->listening());
        QQuickItem *field = rv.item(u"field"_s);
        QVERIFY(field);
        auto *keys = field->findChild<ComposerKeys *>();
        QVERIFY(keys);
        rv.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        // Gives Escape something to clear, and lets the other rows show that their key left the
        // reply target alone.
        rv.state->chooseReply(2);
        typeText(&rv.view, u"ab"_s);
        QCOMPARE(rv.state->composer()->input(), u"ab"_s);

        QSignalSpy page(keys, &ComposerKeys::pageRequested);
        QSignalSpy switcher(keys, &ComposerKeys::switcherRequested);
        QSignalSpy step(keys, &ComposerKeys::roomStepRequested);
        QTest::keyClick(&rv.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QStringList seen;
        // Only a post needs time to show its effect; the helper's signals and the field's text are
        // read right after the key press.
        if (outcome == u"post"_s) {
            QTRY_COMPARE(posts().size(), 1);
            QTRY_VERIFY(!rv.state->composer()->sending());
        }
        for (const auto &args : std::as_const(page))
            seen << u"page %1"_s.arg(args.first().toInt());
        for (const auto &args : std::as_const(step))
            seen << u"room %1"_s.arg(args.first().toInt());
        if (!switcher.isEmpty())
            seen << u"switcher"_s;
        const QString text = field->property("text").toString();
        // Tested before the reply target, since a successful post clears that too and would
        // otherwise be reported as "reply cleared".
        if (!posts().isEmpty()) {
            // Sent: the field is emptied and the reply target cleared with it.
            QCOMPARE(text, QString());
            QVERIFY(!rv.state->composer()->hasReplyTo());
            seen << u"post"_s;
        } else if (!rv.state->composer()->hasReplyTo()) {
            seen << u"reply cleared"_s;
        }
        if (text == u"ab\n"_s)
            seen << u"line break"_s;
        else if (text == u"abk"_s)
            seen << u"typed"_s;
        else if (posts().isEmpty())
            QCOMPARE(text, u"ab"_s);
        // The room's text follows the field's.
        QCOMPARE(rv.state->composer()->input(), text);
        // The whole list is compared, so a key that does its own job and a second one as well
        // fails with two entries.
        QCOMPARE(seen, QStringList { outcome });
    }
};

QTEST_MAIN(RoomComposerTest)
#include "tst_room_composer.moc"
