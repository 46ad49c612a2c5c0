// The remote control through its real listeners against the emulator: the
// HTTP routes and their statuses, the token and the address rules, the
// WebSocket feed with many clients (OSC and remote.ini: tst_oscremote).
// Everything talks to 127.0.0.1 only.

#include "corerig.h"
#include "remote/httphead.h"
#include "remote/httpremote.h"
#include "remote/oscremote.h"
#include "remote/remotecontrol.h"
#include "remote/runnergateway.h"
#include "state/readbackscheduler.h"
#include "state/requestrunner.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <sys/socket.h>

using namespace qx;
using namespace qxtest;

namespace {
const QByteArray kToken = "0123456789abcdef0123456789abcdef";
const QByteArray kUpgrade =
    "GET /api/v1/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

struct Reply {
    int status = 0;
    QJsonObject json;
    QByteArray head;
};

// The panel with its remote control, connected to an emulator over TCP.
struct RemoteRig : CoreRig {
    explicit RemoteRig(bool allowOthers = false, const QList<OscRemote::Target> &feedback = {},
                       const qx7emu::Options &device = {})
        : CoreRig(device)
    {
        settings.enabled = true;
        settings.port = 0; // each listener takes a free port
        settings.allowOthers = allowOthers;
        settings.token = QString::fromLatin1(kToken);
        settings.oscFeedback = feedback;
        remote.apply(settings);
    }
    quint16 httpPort() const { return remote.http()->boundPort(); }

    // One HTTP request, written as a client writes it (`head` adds header
    // lines, its own Host line replacing ours), and its answer, read once it is complete.
    void send(QTcpSocket &socket, const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
              const QByteArray &head = {})
    {
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(httpPort()) + "\r\n";
        socket.connectToHost(QHostAddress::LocalHost, httpPort());
        socket.write(method + ' ' + path + " HTTP/1.1\r\n" + (head.startsWith("Host:") ? "" : host) + head +
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    static Reply answer(QTcpSocket &socket)
    {
        QByteArray in;
        const auto complete = [&] {
            in += socket.readAll();
            const qsizetype end = in.indexOf("\r\n\r\n");
            const qsizetype at = in.indexOf("Content-Length: ");
            return end > 0 && at > 0 && in.size() >= end + 4 + in.mid(at + 16, end - at).split('\r').first().toInt();
        };
        if (!QTest::qWaitFor(complete, 20000))
            return {};
        const qsizetype end = in.indexOf("\r\n\r\n");
        return {in.mid(9, 3).toInt(), QJsonDocument::fromJson(in.mid(end + 4)).object(), in.left(end)};
    }
    Reply http(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
               const QByteArray &head = {})
    {
        QTcpSocket socket;
        send(socket, method, path, body, head);
        return answer(socket);
    }

    AppState &state = core.state;
    RunnerGateway gateway{core};
    RemoteControl remote{gateway};
    RemoteSettings settings; // as remote.ini gives them
};

// Reads `socket` into `in` until `what` came `count` times or more.
bool readUntil(QTcpSocket &socket, QByteArray &in, const QByteArray &what, int count = 1, int ms = 10000)
{
    return QTest::qWaitFor([&] { return (in += socket.readAll()).count(what) >= count; }, ms);
}

QByteArray smallBmp()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer; // opened by the writer
    image.save(&buffer, "BMP");
    return buffer.data();
}
} // namespace

class TestRemote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The HTTP routes and their statuses, and who may call them: the token and the Host and Origin rules.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("request"); // the method, a space, the path
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("sent"); // what reaches the device (nobody watches: no read-back)
        QTest::addColumn<QByteArray>("head");  // header lines beside "Content-Type: application/json"
        QTest::addColumn<bool>("allowOthers");
        const auto row = [](const char *name, const QByteArray &request, const char *body, int status,
                            const QStringList &sent = {}, const QByteArray &head = {}, bool allowOthers = false) {
            QTest::newRow(name) << request << QByteArray(body) << status << sent << head << allowOthers;
        };
        row("window 2 input 5", "POST /api/v1/window/2/source", R"({"input": 5})", 200,
            {"#Y 0,300,4,1", "#Y 0,337,0,1"});
        row("background live input", "POST /api/v1/background/source", R"({"input": 1})", 200,
            {"#Y 0,337,0,4", "#Y 0,204,1"});
        row("window 1 disabled", "POST /api/v1/window/1/enabled", R"({"on": false})", 200, {"#Y 0,302,0,0"});
        row("window 4 full screen", "POST /api/v1/window/4/fullscreen", R"({"on": true})", 200,
            {"#Y 0,302,1,3", "#Y 0,201,1"});
        const QByteArray state = "GET /api/v1/state", bearer = "Authorization: Bearer " + kToken + "\r\n";
        row("this computer, no token", state, "", 200);
        row("this computer, foreign host name", state, "", 403, {}, "Host: qx7.example:5007\r\n");
        row("another web page", state, "", 403, {}, "Origin: http://site.example\r\n");
        row("others, no token", state, "", 401, {}, {}, true);
        row("others, wrong token", state, "", 401, {}, "Authorization: Bearer 1123456789abcdef0123456789abcdef\r\n",
            true);
        row("others, bearer", state, "", 200, {}, bearer, true);
        row("others, query", state + "?token=" + kToken, "", 200, {}, {}, true);
        row("others, bearer in lower case", state, "", 200, {}, bearer.toLower(), true);
        row("others, cookie", state, "", 200, {}, "Cookie: a=b; qx7token=" + kToken + "\r\n", true);
    }

    void routes()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, sent);
        QFETCH(QByteArray, head);
        QFETCH(bool, allowOthers);
        RemoteRig rig(allowOthers);
        const qsizetype space = request.indexOf(' ');
        const Reply reply =
            rig.http(request.left(space), request.mid(space + 1), body, head + "Content-Type: application/json\r\n");
        QCOMPARE(reply.status, status);
        QCOMPARE(request.startsWith("GET /api/v1/state") ? reply.json["link"]["state"] == "connected"
                                                         : reply.json["ok"].toBool(),
                 status == 200);
        QCOMPARE(reply.json["error"].toString().isEmpty(), status == 200);
        QCOMPARE(rig.emu.commands().mid(0, sent.size()), sent);
        QCOMPARE(rig.emu.commands().isEmpty(), sent.isEmpty());
    }

    // A request's bytes through the reader (ParseHttpHead) and the route table (ParseApiCall): 200 when it runs.
    void requests_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // "\n" stands for CR LF
        QTest::addColumn<int>("status");
        const auto row = [](const char *name, const QByteArray &bytes, int status) {
            QTest::newRow(name) << QByteArray(bytes).replace("\n", "\r\n") << status;
        };
        const QByteArray h = " HTTP/1.1\nHost: 127.0.0.1\n";
        row("absolute form, its host counts", "POST http://127.0.0.1/api/v1/preset/1 HTTP/1.1\nHost: qx7.example\n\n",
            200);
        row("HEAD of a GET route", "HEAD /api/v1/state" + h + "\n", 200);
        row("preset 17", "POST /api/v1/preset/17" + h + "\n", 400);
        row("preset +3", "POST /api/v1/preset/+3" + h + "\n", 400);
        row("window 0", "POST /api/v1/window/0/enabled" + h + "\n{\"on\": true}", 400);
        row("input as text", "POST /api/v1/window/1/source" + h + "\n{\"input\": \"5\"}", 400);
        row("input 2.5", "POST /api/v1/window/1/source" + h + "\n{\"input\": 2.5}", 400);
        row("input 17", "POST /api/v1/window/1/source" + h + "\n{\"input\": 17}", 400);
        row("background input 2", "POST /api/v1/background/source" + h + "\n{\"input\": 2}", 400);
        row("broken JSON", "POST /api/v1/window/1/enabled" + h + "\n{\"on\": tru", 400);
        row("on as number", "POST /api/v1/window/1/enabled" + h + "\n{\"on\": 1}", 400);
        row("GET a preset", "GET /api/v1/preset/3" + h + "\n", 405);
        row("unknown route", "POST /api/v1/reboot" + h + "\n", 404);
        row("over-long path", "POST /api/v1/preset/" + QByteArray(5000, '1') + h + "\n", 400);
        row("two lengths, a request as the body",
            "POST /api/v1/preset/1" + h + "Content-Length: 0\nContent-Length: 71\n\n", 400);
        row("two equal lengths", "POST /api/v1/preset/1" + h + "Content-Length: 0\nContent-Length: 0\n\n", 400);
        row("a blank before the colon", "POST /api/v1/preset/1" + h + "Content-Length : 60\n\n", 400);
        row("an empty Transfer-Encoding", "POST /api/v1/preset/1" + h + "Transfer-Encoding:\n\n", 411);
        row("chunked", "PUT /api/v1/bank/1" + h + "Transfer-Encoding: chunked\n\n", 411);
        row("CR in a value", "GET /api/v1/state" + h + "X-A: 1\r2\n\n", 400);
        row("two hosts", "GET /api/v1/state" + h + "Host: 127.0.0.1\n\n", 400);
        row("no host", "GET /api/v1/state HTTP/1.1\n\n", 400);
        row("HTTP/1.1x", "GET /api/v1/state HTTP/1.1x\nHost: 127.0.0.1\n\n", 400);
        row("a path after two slashes", "POST //127.0.0.1/api/v1/preset/9" + h + "\n", 400);
        row("an encoded slash", "POST /api/v1/preset%2F4" + h + "\n", 400);
        row("a path that is not UTF-8", "GET /api/v1/st%FEte" + h + "\n", 400);
        row("a backslash in a path", "GET /api/v1\\state" + h + "\n", 400);
        row("a dot segment", "GET /api/v1/../v1/state" + h + "\n", 400);
    }

    void requests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        const HttpHead head = ParseHttpHead(bytes, HttpRemote::kMaxHeadBytes);
        const bool read = head.verdict == HttpHead::Verdict::Complete;
        const ApiCall call = ParseApiCall(MatchApiRoute(head.method, head.path), bytes.mid(head.size));
        QCOMPARE(!read ? head.status : (call.kind == ApiCall::Kind::Refusal ? call.status : 200), status);
        if (status == 200)
            QCOMPARE(head.host, "127.0.0.1");
    }

    // A pairing link gives the page the token as its cookie once, and pairs nothing else.
    void pairing()
    {
        RemoteRig rig(true);
        const QByteArray code = rig.remote.pairing().code().toLatin1();
        QByteArray wrong = code;
        wrong[0] = wrong[0] == 'Z' ? 'Y' : 'Z'; // one letter off, never the code itself
        QCOMPARE(rig.http("GET", "/?pair=" + wrong).status, 403);
        QCOMPARE(rig.http("GET", "/api/v1/state?pair=" + code).status, 401);
        QVERIFY(rig.http("GET", "/?pair=" + code)
                    .head.contains("Set-Cookie: qx7token=" + kToken + "; Path=/; HttpOnly; SameSite=Strict"));
        QCOMPARE(rig.http("GET", "/?pair=" + code).status, 403);
        // A link asked for by a script replaces the one the panel shows.
        const QByteArray shown = rig.remote.pairing().code().toLatin1();
        const Reply asked = rig.http("POST", "/api/v1/pair", {}, "Authorization: Bearer " + kToken + "\r\n");
        QVERIFY(asked.json["path"].toString().endsWith(rig.remote.pairing().code()));
        QVERIFY(rig.remote.pairing().code() != shown);
        QCOMPARE(rig.http("GET", "/?pair=" + shown).status, 403);
        // So does a new token: the listeners restart and the link before pairs no more.
        const QString before = rig.remote.pairing().code();
        rig.settings.token = QString(32, QLatin1Char('b'));
        rig.remote.apply(rig.settings);
        QVERIFY(rig.remote.pairing().code() != before);
        RemotePairing shortLived(50);
        const QString old = shortLived.code();
        QVERIFY(QSignalSpy(&shortLived, &RemotePairing::changed).wait());
        QVERIFY(!shortLived.redeem(old) && shortLived.redeem(shortLived.code()));
        // The address a tablet opens, and its QR code (a white quiet zone around a dark finder's corner).
        const QList<QHostAddress> found{QHostAddress("fe80::1"), QHostAddress("2001:db8::5"),
                                        QHostAddress("192.0.2.10")};
        QCOMPARE(RemotePageAddress(false, 5007, found), "http://127.0.0.1:5007/");
        QCOMPARE(RemotePageAddress(true, 5007, found), "http://192.0.2.10:5007/");
        QCOMPARE(RemotePageAddress(true, 5007, found.mid(0, 2)), "http://[2001:db8::5]:5007/");
        const QImage qr = QrCodeImage(rig.remote.pairingLink());
        QVERIFY(qr.pixelColor(3, 3) == Qt::white && qr.pixelColor(4, 4) == Qt::black);
    }

    void boundAddress()
    {
        // Only the addresses the listeners are bound to are looked at: nothing dials another computer.
        RemoteRig local;
        QCOMPARE(local.remote.http()->boundAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(local.remote.osc()->boundAddress(), QHostAddress(QHostAddress::LocalHost));
        RemoteRig others(true);
        QCOMPARE(others.remote.http()->boundAddress(), QHostAddress(QHostAddress::Any));
        QCOMPARE(others.remote.osc()->boundAddress(), QHostAddress(QHostAddress::Any));

        // A port in use is a note, never a crash, and nothing half runs.
        RemoteSettings s;
        s.enabled = true;
        s.port = local.httpPort();
        RemoteControl clash(local.gateway);
        clash.apply(s);
        QCOMPARE(clash.status(), RemoteControl::Status::Failed);
        QVERIFY(!clash.error().isEmpty() && !clash.http() && !clash.osc());
    }

    void bankUpload_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("loadRunning");
        QTest::addColumn<int>("status");
        QTest::newRow("BMP into bank 2") << smallBmp() << false << 200;
        QTest::newRow("while a load runs") << smallBmp() << true << 409;
        QTest::newRow("not a picture") << QByteArray("hello") << false << 415;
        QTest::newRow("damaged BMP") << QByteArray("BM" + QByteArray(60, '\x7f')) << false << 422;
    }

    void bankUpload()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, loadRunning);
        QFETCH(int, status);
        RemoteRig rig;
        QTcpSocket client, first;
        const auto put = [&] { rig.send(client, "PUT", "/api/v1/bank/2?name=/x/logo%0A.bmp", body); };
        // While the load pauses for the device, the listener answers at once: the state, and a preset refused.
        QElapsedTimer paused;
        QList<int> answered; // GET state, POST preset, within the pause
        seams().pauseLength = [&](int ms) {
            if (ms == 5000 && loadRunning && !paused.isValid()) {
                paused.start();
                QTimer::singleShot(0, this, [&] {
                    answered << rig.http("GET", "/api/v1/state").status << rig.http("POST", "/api/v1/preset/3").status
                             << int(paused.elapsed() < 3000 && rig.emu.packetsReceived() == 0);
                });
            }
            return ms == 5000 && loadRunning ? 3000 : 1;
        };
        if (loadRunning) {
            // While another load into bank 1 runs (its waits let the listener answer), this one comes.
            connect(&rig.runner, &RequestRunner::loadStarted, this, put);
            rig.send(first, "PUT", "/api/v1/bank/1", smallBmp());
        } else {
            put();
        }
        const Reply reply = RemoteRig::answer(client);
        QCOMPARE(reply.status, status);
        QCOMPARE(answered, loadRunning ? QList<int>({200, 409, 1}) : QList<int>());
        QVERIFY(rig.emu.commands().filter("PRST").isEmpty());
        const QString error = reply.json.value(QLatin1String("error")).toString();
        QVERIFY((status == 200) == error.isEmpty() && !error.contains(QDir::tempPath())); // said, never where kept
        const bool loaded = status == 200;
        QCOMPARE(rig.remote.http()->bodyBytesHeld(), 0); // given back, also after an upload that ran
        QCOMPARE(rig.emu.bank(1).complete, loaded);
        // The record as the load button leaves it: the bare file name, never a line break.
        QCOMPARE(rig.state.settings.BankFileLoaded[2], loaded ? QStringLiteral("logo.bmp") : QString());
        if (loaded)
            QCOMPARE(rig.http("GET", "/api/v1/state").json["banks"][1]["file"].toString(), "logo.bmp");
    }

    // Unknown values are null and not sent over OSC until a read-back: a client that polls asks for one (one for
    // all its polls), and a value the device did not answer stays null; full screen per window as the Switching
    // page ticks it (its queries: tst_switching:readBack), the input names, the bank question. A lost link forgets it
    // all, the last preset too.
    void state()
    {
        qx7emu::Options o; // windows read as 2, 1, not answered and 1, the device's full screen on
        o.readings = {
            {"#Y 1,302,0", "2"}, {"#Y 1,302,1", "1"}, {"#Y 1,302,2", ""}, {"#Y 1,302,3", "1"}, {"#Y 1,201", "1"}};
        RemoteRig rig(false, {}, o);
        {
            // The unanswered read waits 1.6 s or more; the others have at least 80 ms, however busy the machine.
            const DeviceSession::Lease lease = rig.core.session.lease();
            lease.exchange().setPollMs(CommandExchange::kPollMs);
            lease.exchange().setPollBudget(40);
        }
        rig.state.settings.LabelIn[16] = QStringLiteral("Camera 16");
        QJsonObject json;
        const auto windows = [&] {
            json = rig.http("GET", "/api/v1/state").json;
            QString t = QString::number(OscFeedback(rig.gateway.state()).size());
            for (const QJsonValue w : json[QLatin1String("windows")].toArray())
                t += QJsonDocument(QJsonArray{w["source"], w["enabled"], w["fullscreen"]})
                         .toJson(QJsonDocument::Compact);
            return t;
        };
        const QString unknown = "3[null,null,null][null,null,null][null,null,null][null,null,null]";
        const QString read =
            R"(12[{"input":1},true,false][{"input":1},true,true][{"input":1},null,null][{"input":1},true,true])";
        QCOMPARE(windows(), unknown);
        QTRY_COMPARE(windows(), read); // over a second and a half of polls: each starts the watch again
        QVERIFY(rig.gateway.pollWatchLeftMs() > RunnerGateway::kPollWatchMs - 1000);
        QCOMPARE(rig.emu.commands().count("# "), 1);
        QCOMPARE(rig.http("POST", "/api/v1/readback").status, 200);
        QCOMPARE(json["inputs"][15]["name"].toString(), "Camera 16");
        QCOMPARE(json["bankQuestion"].toObject(),
                 QJsonObject({{"text", rig.state.msg(14)}, {"title", rig.state.msg(15)}}));
        QCOMPARE(rig.http("POST", "/api/v1/preset/3").status, 200);
        QTRY_VERIFY(windows().startsWith("12[{\"input\":3}"));
        QCOMPARE(json["presetLast"].toInt(), 3);
        rig.emu.stopTcp();
        QTRY_COMPARE(windows(), unknown);
        QCOMPARE(json["presetLast"].toInt(), 0);
    }

    void connections_data()
    {
        QTest::addColumn<bool>("allowOthers");
        QTest::addColumn<int>(
            "others"); // connections that each send `theirs` first; time-outs long with them, else 300 ms
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status"); // 0: closed unanswered
        const QByteArray host = " HTTP/1.1\r\nHost: 127.0.0.1\r\n", state = "GET /api/v1/state" + host + "\r\n";
        const QByteArray upload = "PUT /api/v1/bank/1" + host + "Content-Length: ", none;
        const auto row = [](const char *name, int others, const QByteArray &theirs, const QByteArray &request,
                            int status, bool allowOthers = false) {
            QTest::newRow(name) << allowOthers << others << theirs << request << status;
        };
        const int all = HttpRemote::kMaxConnections;
        row("answered, then closed when idle", 0, none, state, 200);
        row("slow headers", 0, none, state.left(20), 408);
        // Its first window brings enough, the second nothing.
        row("slow body", 0, none, upload + "100000\r\n\r\nBM" + QByteArray(30000, 'B'), 408);
        // Refused on its head: the body it announces is never waited for.
        row("an unknown route announcing a body", 0, none,
            "POST /api/v1/reboot" + host + "Content-Length: 1000\r\n\r\n", 404);
        row("JSON over 4 KiB", 0, none, "POST /api/v1/preset/1" + host + "Content-Length: 5000\r\n\r\n", 413);
        // Refused on its headers: none of the 60 MiB it announces is held (checked below).
        row("no token, a big body", 0, none, upload + "62914560\r\n\r\n" + QByteArray(1 << 20, 'B'), 401, true);
        row("a fourth upload at once", 3, upload + "67108864\r\n\r\nBM", upload + "67108864\r\n\r\nBM", 503);
        row("slots held by slow headers", all, state.left(20), state, 200);
        row("slots held by idle connections", all, state, state, 200);
        // A new connection keeps its slot until its first request: the newcomer is the one told.
        row("slots held by new connections", all, none, state, 503);
        row("slots held by bodies", all, upload + "1000\r\n\r\nBM", state, 503);
    }

    void connections()
    {
        QFETCH(bool, allowOthers);
        QFETCH(int, others);
        QFETCH(QByteArray, theirs);
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RemoteRig rig(allowOthers);
        HttpRemote &http = *rig.remote.http();
        const int t = others ? 20000 : 300;
        http.setTimeouts({t, t, t, 64 * 1024, t, 60000});
        std::vector<std::unique_ptr<QTcpSocket>> held(size_t(others) + 1);
        for (auto &c : held) {
            if (&c == &held.back())
                QTest::qWait(300); // the others' bytes are read first
            c = std::make_unique<QTcpSocket>();
            c->connectToHost(QHostAddress::LocalHost, rig.httpPort());
            c->write(&c == &held.back() ? request : theirs);
            const int open = std::min(int(&c - &held.front()) + 1, HttpRemote::kMaxConnections);
            QVERIFY(QTest::qWaitFor([&] { return http.httpConnections() == open; }, 10000));
        }
        QTcpSocket &probe = *held.back();
        QByteArray in;
        const auto closed = [&] {
            in += probe.readAll();
            return probe.state() == QAbstractSocket::UnconnectedState;
        };
        QVERIFY(QTest::qWaitFor([&] { return closed() || (status && in.contains("\r\n\r\n")); }, 10000));
        QCOMPARE(in.mid(9, 3).toInt(), status);
        QVERIFY(http.bodyBytesHeld() <= (allowOthers ? 0 : HttpRemote::kBodyMemory));
        QVERIFY(others || QTest::qWaitFor(closed, 5000));
        QByteArray oldest; // the one that made room for a newcomer is told so
        const auto told = [&] { return (oldest += held.front()->readAll()).contains("HTTP/1.1 503 "); };
        QVERIFY(status != 200 || !others || QTest::qWaitFor(told, 10000));
    }

    // A client that pipelines requests and never reads: its answers pile up to a few and what it sends is read 64 KiB
    // ahead at most; once it reads, every page comes.
    void unreadAnswers()
    {
        RemoteRig rig;
        const HttpRemote &http = *rig.remote.http();
        QTcpSocket client;
        client.setReadBufferSize(4096);
        client.connectToHost(QHostAddress::LocalHost, rig.httpPort());
        client.write(QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(1000) +
                     QByteArray(16 << 20, 'x'));
        QVERIFY(QTest::qWaitFor([&] { return http.answerBytesHeld() > HttpRemote::kAnswerBacklog; }, 20000));
        QTest::qWait(500); // and it still does not read
        QVERIFY(http.answerBytesHeld() < HttpRemote::kAnswerBacklog + 20 * 1024);
        QVERIFY(client.bytesToWrite() > 8 << 20);
        client.setReadBufferSize(0);
        QByteArray in;
        QVERIFY(readUntil(client, in, "HTTP/1.1 431 ", 1, 20000));
        QCOMPARE(in.count("HTTP/1.1 200 "), 1000);
    }

    // The built-in limits and time-outs are those the README gives (tests shorten the time-outs).
    void builtInLimits()
    {
        const QString text = QString::fromUtf8(ReadFile(QX_TEST_DATA_DIR "/../../README.md")).simplified();
        const HttpRemote::Timeouts t;
        const QStringList claims =
            QStringLiteral(
                "at most %1 HTTP connections and %2 WebSocket|headers within %3 s|a "
                "body at %4 KiB/s at least over every %5 s|idle connection closed after "
                "%6 s|answers not taken past %7 KiB|ping within %8 s|dropped for %9 s|pairs one browser "
                "once and lasts %10 s|for %11 s after each poll|question waits this long (0 to %12)|pairing code "
                "of %13 characters")
                .arg(HttpRemote::kMaxConnections)
                .arg(HttpRemote::kMaxWebSockets)
                .arg(t.headMs / 1000)
                .arg(t.minBodyRate / 1024)
                .arg(t.bodyWindowMs / 1000)
                .arg(t.idleMs / 1000)
                .arg(HttpRemote::kAnswerBacklog / 1024)
                .arg(t.pingMs / 1000)
                .arg(t.lingerMs / 1000)
                .arg(kPairingSeconds)
                .arg(RunnerGateway::kPollWatchMs / 1000)
                .arg(kMaxQuestionWaitSeconds)
                .arg(kPairingCodeLength)
                .split(QLatin1Char('|'));
        for (const QString &claim : claims)
            QVERIFY2(text.contains(claim), qPrintable(claim));
    }

    void webSocketSlots()
    {
        RemoteRig rig;
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1/api/v1/ws").arg(rig.httpPort()));
        // More sessions than either limit, opened and closed: the slots come back (the watcher below gets one).
        std::vector<std::unique_ptr<QWebSocket>> clients(HttpRemote::kMaxWebSockets + 1);
        QList<QStringList> heard(clients.size());
        for (auto &c : clients) {
            c = std::make_unique<QWebSocket>();
            connect(c.get(), &QWebSocket::textMessageReceived, this,
                    [&heard, i = &c - &clients.front()](const QString &m) { heard[i] << m; });
            c->open(url);
        }
        const auto heardFrom = [&](const QString &what) {
            return std::count_if(heard.begin(), heard.end(),
                                 [&](const QStringList &l) { return l.join(' ').contains(what); });
        };
        QVERIFY(QTest::qWaitFor([&] { return heardFrom("presetLast") == HttpRemote::kMaxWebSockets; }, 20000));
        QTest::qWait(300);
        QCOMPARE(heardFrom("presetLast"), HttpRemote::kMaxWebSockets);
        // Each client gets the state on connect and after every change; one that is refused, none.
        QCOMPARE(rig.http("POST", "/api/v1/preset/7").status, 200);
        QVERIFY(QTest::qWaitFor([&] { return heardFrom("\"presetLast\":7,") == HttpRemote::kMaxWebSockets; }, 20000));
        clients.clear();
        QVERIFY(QTest::qWaitFor([&] { return rig.remote.http()->webSocketClients() == 0; }, 20000));
        QCOMPARE(rig.http("GET", "/api/v1/state").status, 200);
        // The state goes out when it changed, not on every signal. Known first, so the client coming as a watcher
        // asks for no read-back whose answer would change it.
        QVERIFY(rig.runner.execute(Request::readBack(RequestOrigin::Operator)).done());
        rig.remote.http()->setTimeouts({15000, 5000, 5000, 16 * 1024, 2000, 100}); // it answers its pings
        QWebSocket ws;
        QStringList got;
        connect(&ws, &QWebSocket::textMessageReceived, this, [&got](const QString &m) { got << m; });
        ws.open(url);
        QVERIFY(QTest::qWaitFor([&] { return got.size() == 1; }, 10000));
        Q_EMIT rig.gateway.changed();
        QTest::qWait(100);
        QCOMPARE(got.size(), 1);
        // A client whose upgrade is taken while a change is still to go out gets it at once, and the others all the
        // same.
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, rig.httpPort());
        QVERIFY(late.waitForConnected(5000));
        QTest::qWait(50);
        late.write(kUpgrade);
        QVERIFY(late.waitForBytesWritten(5000));
        QThread::msleep(100);
        QCoreApplication::processEvents(); // the request is read: the upgrade is taken in the next turn
        QVERIFY(rig.runner.execute(Request::recall(9, RequestOrigin::Key)).done());
        const QRegularExpression unknownAt9(
            R"("background":\{"source":null\}.*"presetLast":9,)"); // before its read-back
        QVERIFY(QTest::qWaitFor([&] { return got.join('\n').contains(unknownAt9); }, 20000));
        QTest::qWait(300);
        QCOMPARE(ws.state(), QAbstractSocket::ConnectedState);

        // Another user of this computer, without the token, is closed at once.
        seams().peerUser = [](quint16, quint16) { return OwnUser() + 1; };
        QWebSocket stranger;
        QSignalSpy closed(&stranger, &QWebSocket::disconnected);
        stranger.open(url);
        QVERIFY(closed.wait(10000));
        QCOMPARE(stranger.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }

    void webSocketClient_data()
    {
        QTest::addColumn<QByteArray>("sends"); // frames, after the handshake
        QTest::addColumn<int>("pingMs");
        QTest::addColumn<bool>("closed");
        const QByteArray mask(4, '\0'); // frames of a client, masked with 0
        QTest::newRow("reads late: the newest state") << QByteArray() << 60000 << false;
        QTest::newRow("answers no ping") << QByteArray() << 300 << true;
        QTest::newRow("pings, never reads the answers")
            << ("\x89\xFD" + mask + QByteArray(125, 'p')).repeated(3000) << 60000 << true;
        QTest::newRow("a message over 4 KiB") << "\x81\xFE\x13\x88" + mask + QByteArray(5000, 'm') << 60000 << true;
    }

    void webSocketClient()
    {
        QFETCH(QByteArray, sends);
        QFETCH(int, pingMs);
        QFETCH(bool, closed);
        RemoteRig rig;
        rig.remote.http()->setTimeouts({15000, 5000, 5000, 16 * 1024, 2000, pingMs});
        // Known first: the client arriving as a watcher brings no read-back whose states would close it instead.
        QVERIFY(rig.runner.execute(Request::readBack(RequestOrigin::Operator)).done());
        QTcpSocket client; // a client that reads only when it wants to
        client.connectToHost(QHostAddress::LocalHost, rig.httpPort());
        QVERIFY(client.waitForConnected(5000));
        client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        client.write(kUpgrade);
        QVERIFY(QTest::qWaitFor([&] { return client.bytesAvailable() > 0; }, 10000));
        client.setReadBufferSize(4096);
        client.write(sends);
        for (int i = 0; i < 400 && !closed; ++i) { // changes faster than the client takes them, each told
            rig.runner.execute(Request::recall(i % 2 + 1, RequestOrigin::Operator));
            QTest::qWait(1);
        }
        QVERIFY(QTest::qWaitFor([&] { return rig.remote.http()->webSocketClients() == (closed ? 0 : 1); }, 10000));
        if (!closed) {
            rig.runner.execute(Request::recall(9, RequestOrigin::Operator));
            client.setReadBufferSize(0);
            QByteArray in;
            QVERIFY(readUntil(client, in, "\"presetLast\":9,"));
        }
    }

    void waitingRequests()
    {
        RemoteRig rig;
        QTcpSocket client, leaves, a, b;
        const auto request = [](const QByteArray &line) { return line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; };
        QByteArray in;
        {
            // A question open in the window: remote requests wait, also of a client that has closed its sending
            // side; one whose client has gone (reset) is dropped.
            const DialogOpen question;
            client.connectToHost(QHostAddress::LocalHost, rig.httpPort());
            client.write(request("POST /api/v1/preset/4") + request("HEAD /api/v1/state") +
                         request("GET /api/v1/state") + request("POST /api/v1/preset/99"));
            QVERIFY(client.waitForBytesWritten(5000));
            ::shutdown(int(client.socketDescriptor()), SHUT_WR);
            rig.send(leaves, "POST", "/api/v1/preset/3");
            QVERIFY(QTest::qWaitFor([&] { return rig.runner.queued() == 2; }, 10000));
            const linger reset{1, 0};
            ::setsockopt(int(leaves.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            leaves.abort();
            QVERIFY(QTest::qWaitFor([&] { return rig.runner.queued() == 1; }, 10000));
        }
        // Pipelined requests are answered in their order; HEAD without the body.
        QVERIFY(readUntil(client, in, "HTTP/1.1 ", 4));
        QVERIFY(in.indexOf("{\"ok\":true}") < in.indexOf("\"link\"") && in.indexOf("\"link\"") < in.indexOf(" 400 "));
        QCOMPARE(in.count("\"link\""), 1);
        QCOMPARE(rig.emu.commands(), QStringList{"#PRST-RCL 4"});
        {
            // Behind a question longer than remote.ini's QuestionWaitSeconds (here 0, not the 5 s a panel waits
            // unless told): refused before the default could pass (and never sent).
            const DialogOpen question;
            rig.settings.questionWaitSeconds = 0;
            rig.remote.apply(rig.settings);
            QTcpSocket waits;
            rig.send(waits, "POST", "/api/v1/preset/5");
            QVERIFY(QTest::qWaitFor([&] { return waits.bytesAvailable() > 0; }, 3000));
            const Reply late = RemoteRig::answer(waits);
            QCOMPARE(late.status, 409);
            QCOMPARE(late.json["error"].toString(), rig.state.msg(57));
            QVERIFY(StateJson(rig.gateway.state())["question"].toBool()); // the reason, for a page to show
            rig.gateway.setQuestionWaitSeconds(kDefaultQuestionWaitSeconds);
        }
        // The end comes while requests wait: each is answered 503 at once, also those read behind them. Beside them
        // the gateway takes 30 more.
        QList<RequestOutcome::Reason> early;
        const DialogOpen question;
        a.connectToHost(QHostAddress::LocalHost, rig.httpPort());
        a.write(request("POST /api/v1/preset/2") + request("GET /api/v1/state") + request("POST /api/v1/preset/6"));
        rig.send(b, "POST", "/api/v1/preset/3");
        QVERIFY(QTest::qWaitFor([&] { return rig.runner.queued() == 2; }, 10000));
        for (int i = 2; i <= RunnerGateway::kQueueLimit; ++i)
            rig.gateway.submit(RemoteRequest(), this, [&early](const RequestOutcome &o) { early << o.reason; });
        QCOMPARE(early, QList<RequestOutcome::Reason>{RequestOutcome::Reason::Busy});
        rig.remote.answerWaiting();
        QCOMPARE(RemoteRig::answer(b).status, 503);
        in.clear();
        QVERIFY(readUntil(a, in, "HTTP/1.1 503 ", 3));
    }

    void pictureNames_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("kept"); // "" keeps "remote upload"
        QTest::newRow("dot dot") << QString("/x/..") << QString();
        QTest::newRow("100 wide letters") << QString(100, QChar(0x65E5)) << QString(66, QChar(0x65E5));
    }

    void pictureNames()
    {
        QFETCH(QString, sent);
        QTEST(CleanFileName(sent), "kept");
    }
};

QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"
