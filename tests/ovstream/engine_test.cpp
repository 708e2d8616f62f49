// The engine on 127.0.0.1, driven with the exact bytes real encoders and players send.
#include "engine/engine.h"

#include "engine/login_guard.h"
#include "ovstream/engine_ports.h"
#include "ovstream/fake_directory.h"
#include "ovstream/test_client.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace orvanta::engine {
namespace {

using namespace std::chrono_literals;
using test::AdtsFrames;
using test::ExpectHas;
using test::Mp3Frames;
using test::StartsWith;
using test::TestClient;
using test::WaitUntil;

class EngineTest : public test::EngineFixture {
protected:
    void SetUp() override {
        m_settings.timeout = 2;
        m_settings.logDirectory = m_logFolder.File("logs");
        m_settings.logFileName = "station.log";
    }

    // A v1 source on port + 1, logged in and sending its headers.
    std::unique_ptr<TestClient> V1Source() {
        return EngineFixture::V1Source(
            "icy-name:Night Owl\r\nicy-genre:Jazz\r\nicy-br:128\r\nicy-pub:1\r\n\r\n");
    }
    // A listener of `path` whose response head has been read.
    std::unique_ptr<TestClient> Listener(const std::string& path = "/stream",
                                         const std::string& more = "",
                                         std::string* head = nullptr) {
        auto listener = std::make_unique<TestClient>(m_port);
        listener->Send("GET " + path + " HTTP/1.0\r\n" + more + "\r\n");
        const std::string answer = listener->ReadUntil("\r\n\r\n");
        if (head != nullptr) {
            *head = answer;
        }
        return listener;
    }
    std::string UpdateTitle(const std::string& song, const std::string& password = "hackme") {
        return Get("GET /admin.cgi?pass=" + password + "&mode=updinfo&song=" + song +
                   " HTTP/1.0\r\n\r\n");
    }

    // The log's text once the engine has stopped.
    std::string StoppedLog() {
        m_engine.Stop();
        return test::ReadFile(m_settings.logDirectory + "/" + m_settings.logFileName);
    }
    bool WaitForListeners(int count) {
        return WaitUntil([this, count] { return m_engine.ListenerCount() == count; });
    }

    test::TempDir m_logFolder;
};

TEST_F(EngineTest, V1SourcesLogInAndReachListenersOnAFrameBoundaryWithTitles) {
    Start();
    for (const char* login : {"wrong\r\n", "!POKE\nicy-name:libshout server poke request\n\n"}) {
        TestClient refused(m_port + 1);
        refused.Send(login);
        EXPECT_EQ(refused.ReadAll(), "invalid password\r\n") << login;
    }
    auto source = V1Source();
    source->Send(std::string("\x12\x34", 2) + Mp3Frames(20));  // junk before the first frame
    ASSERT_TRUE(WaitForSource());
    // A second one is told, in a way every encoder reads as a refusal but none as a wrong
    // password.
    TestClient second(m_port + 1);
    second.Send("hackme\r\n");
    EXPECT_EQ(second.ReadAll(3000), "Stream in use\r\n");

    std::string head;
    auto listener = Listener("/", "User-Agent: mpg123/1.31\r\n", &head);
    EXPECT_PRED2(StartsWith, head, "HTTP/1.0 200 OK\r\n");
    ExpectHas(head, {"Content-Type: audio/mpeg\r\n", "icy-name:Night Owl\r\n", "icy-br:128\r\n",
                     "icy-pub:1\r\n"});
    ExpectHas(head, {"icy-metaint"}, false);  // not asked for
    const std::string audio = listener->Read(417 * 3);
    ASSERT_EQ(audio.size(), 417u * 3);
    EXPECT_EQ(audio.substr(0, 4), "\xFF\xFB\x90\x64") << "starts on a frame";
    EXPECT_EQ(m_engine.ListenerCount(), 1);
    EXPECT_GE(m_engine.ReceivedBytes(), 417u * 20);

    // Titles reach listeners who ask for them every 8192 bytes.
    source->Send(Mp3Frames(80));
    EXPECT_PRED2(StartsWith, UpdateTitle("It%27s%3B%20Abc&url="), "HTTP/1.0 200 OK");
    EXPECT_PRED2(StartsWith, UpdateTitle("x", "nope"), "HTTP/1.0 401");  // nothing changes
    auto icy = Listener("/;", "Icy-MetaData: 1\r\n", &head);
    ExpectHas(head, {"icy-metaint:8192\r\n"});
    const std::string body = icy->Read(8192 + 1);
    ASSERT_EQ(body.size(), 8193u);
    const std::string block = icy->Read(static_cast<unsigned char>(body[8192]) * 16u);
    EXPECT_PRED2(StartsWith, block, "StreamTitle='");
    EXPECT_EQ(block.find("';", 13), block.find("';")) << "the title cannot end the field early";
    ExpectHas(block, {"Abc"});
    const std::string next = icy->Read(8192 + 1);
    ASSERT_EQ(next.size(), 8193u);
    EXPECT_EQ(next[8192], '\0') << "the next block says no change";

    // The Liquidsoap form of the password, LF-only and pipelined, once the station is free.
    source.reset();
    ASSERT_TRUE(WaitForSource(false));
    TestClient liquidsoap(m_port + 1);
    liquidsoap.Send("source:hackme:#1\nicy-name:x\ncontent-type:audio/mpeg\n\n" + Mp3Frames(4));
    EXPECT_EQ(liquidsoap.Read(20), "OK2\r\nicy-caps:11\r\n\r\n");
    EXPECT_TRUE(WaitForSource());

    // libshout's update (ezstream, Mixxx) names artist and title, and comes to the source port.
    TestClient libshout(m_port + 1);
    libshout.Send(
        "GET /admin.cgi?mode=updinfo&pass=hackme&charset=UTF%2d8&artist=Tone&"
        "title=Track%201 HTTP/1.0\r\nUser-Agent: libshout/2.4.6\r\n\r\n");
    EXPECT_PRED2(StartsWith, libshout.ReadUntil("\r\n\r\n"), "HTTP/1.0 200");
    ExpectHas(Get("GET /status-json.xsl HTTP/1.0\r\n\r\n"), {"\"title\":\"Tone - Track 1\""});
}

TEST_F(EngineTest, SlowListenersGarbageAndWrongFormatsGoAndListenersWaitForTheNextSource) {
    m_settings.timeout = 20;  // listeners wait this long for a source to come back
    Start();
    auto source = V1Source();
    source->Send(Mp3Frames(30));
    ASSERT_TRUE(WaitForSource());

    // Never reads, with a tiny receive window: it must fall behind and be let go.
    TestClient slow(m_port, 4096);
    slow.Send("GET /stream HTTP/1.0\r\n\r\n");
    auto listener = Listener();
    ASSERT_TRUE(WaitForListeners(2));
    // 12 MB, well past the queue and every socket buffer on the way.
    const std::string block = Mp3Frames(2400);
    size_t received = 0;
    for (int round = 0; round < 12; ++round) {
        source->Send(block);
        received += listener->Read(block.size(), 5000).size();
    }
    EXPECT_TRUE(WaitForListeners(1)) << "the slow listener is still held";
    EXPECT_GE(received, block.size() * 12 - 64 * 1024) << "the fast listener fell behind";

    for (uint16_t port : {m_port, static_cast<uint16_t>(m_port + 1)}) {
        TestClient junk(port);
        junk.Send(std::string(4096, '\x01') + "\r\n\r\n");
        EXPECT_TRUE(junk.WaitClosed(3000));
    }
    // A flood of header lines is cut off at its limit.
    TestClient flood(m_port);
    flood.Send("GET / HTTP/1.0\r\n" + std::string(40000, 'a'));
    EXPECT_PRED2(StartsWith, flood.ReadAll(3000), "HTTP/1.0 431");

    source->Send(Mp3Frames(30));
    EXPECT_EQ(listener->Read(417 * 10, 3000).size(), 417u * 10) << "the stream went on";
    source.reset();
    WaitForSource(false);

    // A source that declares MP3 and sends something else is refused within seconds, and the
    // listeners waiting for the station's source are still there for the next one.
    for (const size_t noise : {size_t{16 * 1024}, size_t{300 * 1024}}) {
        TestClient wrong(m_port + 1);
        wrong.Send("hackme\r\ncontent-type:audio/mpeg\r\n\r\n");
        wrong.Read(20);
        const auto sent = std::chrono::steady_clock::now();
        wrong.Send(std::string(noise, '\x55'));
        EXPECT_TRUE(wrong.WaitClosed(6000)) << noise;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 6s) << noise;
        EXPECT_FALSE(m_engine.SourceConnected());
    }
    // Garbage on the source port (a scanner, a TLS client on the wrong port) is no password
    // guess: more of it than the free failures leave the address free to log in.
    for (int i = 0; i < 2 * LoginGuard::kFreeFailures; ++i) {
        TestClient garbage(m_port + 1);
        garbage.Send(i % 2 == 0 ? std::string("\x05\x01\x00\x03 scan\r\n", 11) : "\r\n");
        EXPECT_EQ(garbage.ReadAll(3000), "invalid password\r\n");
    }
    auto back = V1Source();
    back->Send(Mp3Frames(30));
    EXPECT_EQ(listener->Read(417 * 10, 3000).size(), 417u * 10) << "the listener was kept";

    m_engine.Stop();
    // A v1 source is named by the path its listeners use, not by the "/" it logs in on.
    const std::string log = test::ReadFile(m_settings.logDirectory + "/" + m_settings.logFileName);
    ExpectHas(log, {"Source from 127.0.0.1 on /stream refused: its first",
                    "Source connected from 127.0.0.1 on /stream (audio/mpeg",
                    "source login: invalid password (not a login line"});
    ExpectHas(log, {" on / ", "Holding back"}, false);
    EXPECT_FALSE(m_engine.IsRunning());
    EXPECT_TRUE(listener->WaitClosed(3000));
    EXPECT_EQ(m_engine.ListenerCount(), 0);
    // The ports are free again at once.
    EXPECT_TRUE(m_engine.Start(m_port, m_settings));
}

TEST_F(EngineTest, StatusPagesReadTheWayTheirConsumersReadThem) {
    m_settings.songHistoryMax = 2;
    Start();
    // No source: the Icecast-shaped status has no source member.
    ExpectHas(Get("GET /status-json.xsl HTTP/1.0\r\n\r\n"), {"\"server_id\":\"Orvanta Server\"}}"});
    // No bitrate announced: the frames tell it.
    auto source = EngineFixture::V1Source("icy-name:Night Owl\r\n\r\n");
    source->Send(Mp3Frames(30));
    ASSERT_TRUE(WaitForSource());
    for (const char* song :
         {"First", "Second", "Second", "Third%2C%20with%20%3Cb%3E%22quotes%22%0D%0Aand%20%FF"}) {
        UpdateTitle(song);
    }
    std::string head;
    auto listener = Listener("/stream", "", &head);
    ExpectHas(head, {"\r\nicy-br:128\r\n", "\r\nicy-sr:44100\r\n",
                     "\r\nice-audio-info:ice-bitrate=128;ice-channels=2;ice-samplerate=44100\r\n"});
    WaitForListeners(1);

    const std::string seven = Get("GET /7.html HTTP/1.0\r\nUser-Agent: Mozilla\r\n\r\n");
    const std::string prefix =
        "<HTML><meta http-equiv=\"Pragma\" content=\"no-cache\"></head><body>";
    const size_t body = seven.find(prefix);
    ASSERT_NE(body, std::string::npos) << seven;
    const std::string fields =
        seven.substr(body + prefix.size(), seven.rfind("</body></html>") - body - prefix.size());
    // The title last, commas kept, no tag, no line break (one line for the scrapers), Latin-1
    // turned into UTF-8.
    EXPECT_EQ(fields, "1,1,1,3,1,128,Third, with &lt;b&gt;\"quotes\"  and \xC3\xBF");

    const std::string played = Get("GET /played.html HTTP/1.0\r\n\r\n");
    ExpectHas(played,
              {"&lt;b&gt;&quot;quotes&quot;", "</td><td><b>Current Song</b></td></tr>", "Second"});
    ExpectHas(played, {"First"}, false);  // two songs kept
    ExpectHas(Get("GET /status-json.xsl HTTP/1.0\r\nHost: radio.example:8000\r\n\r\n"),
              {"\"source\":{", "\"listeners\":1,", "\"bitrate\":128,", "\"samplerate\":44100,",
               "\"listenurl\":\"http://radio.example:8000/stream\"", "\\\"quotes\\\"  and"});
    ExpectHas(Get("GET /status.json HTTP/1.0\r\n\r\n"), {"\"source\":[{"});
    ExpectHas(Get("GET /listen.pls HTTP/1.0\r\nHost: radio.example:8000\r\n\r\n"),
              {"[playlist]\nNumberOfEntries=1\nFile1=http://radio.example:8000/stream\n"});
    ExpectHas(Get("GET /listen.m3u HTTP/1.0\r\nHost: a b\r\n\r\n"),
              {"\r\n\r\n#EXTM3U\n#EXTINF:-1,Night Owl\nhttp://127.0.0.1:" + std::to_string(m_port) +
               "/stream\n"});
    const std::string page = Get("GET /index.html HTTP/1.0\r\n\r\n");
    ExpectHas(page, {"<h1 id=\"station-name\">Night Owl</h1>", "id=\"station-listeners\">1<"});
    ExpectHas(page, {"<b>\"quotes"}, false);  // nothing from a source unescaped

    // A title that is a script stays text, and every generated page tells browsers to run
    // nothing in it anyway but the station page's own script file.
    UpdateTitle("%3Cscript%3Ealert(1)%3C/script%3E%00x");
    for (const char* path : {"/7.html", "/played.html", "/index.html"}) {
        const std::string html = Get(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        const std::string pageHead = html.substr(0, html.find("\r\n\r\n"));
        ExpectHas(pageHead, {path == std::string("/index.html")
                                 ? "\r\nContent-Security-Policy: default-src 'self';"
                                 : "\r\nContent-Security-Policy: default-src 'none';"});
        const std::string nosniff = "\r\nX-Content-Type-Options: nosniff";
        EXPECT_NE(pageHead.find(nosniff), std::string::npos) << path;
        EXPECT_EQ(pageHead.find(nosniff), pageHead.rfind(nosniff)) << "said once\n" << pageHead;
        ExpectHas(html, {"<script>", std::string_view("\0", 1)}, false);
    }

    // The next source is Liquidsoap with chunked=true (HTTP/1.1, the 100 first), sends no title
    // and has its own mount; what it says of its audio is kept whole. No other may take over.
    source.reset();
    WaitForSource(false);
    const std::string challenge = Get("SOURCE /night HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    ExpectHas(
        challenge,
        {"HTTP/1.0 401", "WWW-Authenticate: Basic realm=", "Allow: GET, PUT, OPTIONS, SOURCE\r\n"});
    TestClient next(m_port);
    next.Send(
        "PUT /night HTTP/1.1\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\nContent-Type: "
        "audio/mpeg\r\nIce-Audio-Info: channels=2;samplerate=44100;bitrate=128\r\n"
        "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(next.Read(25), "HTTP/1.1 100 Continue\r\n\r\n");
    const std::string frames = Mp3Frames(29);
    for (size_t at = 0; at < frames.size(); at += 139) {  // three chunks a frame, 0x8b bytes each
        next.Send("8b\r\n" + frames.substr(at, 139) + "\r\n");
    }
    ASSERT_TRUE(WaitForSource());
    EXPECT_PRED2(StartsWith,
                 Get("SOURCE /other HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n\r\n"),
                 "HTTP/1.0 403");
    auto night = Listener("/night");
    const std::string audio = night->Read(417 * 20);
    ASSERT_EQ(audio.size(), 417u * 20);
    EXPECT_EQ(audio.substr(417 * 19, 4), "\xFF\xFB\x90\x64") << "no chunk framing in the audio";
    ExpectHas(Get("GET /status-json.xsl HTTP/1.0\r\nHost: radio.example:8000\r\n\r\n"),
              {"\"title\":\"\"", "\"audio_info\":\"channels=2;samplerate=44100;bitrate=128\"",
               "\"listenurl\":\"http://radio.example:8000/night\""});
}

TEST_F(EngineTest, ARelayFollowsItsUpstreamWithTitlesAndComesBackAfterItFails) {
    Start();  // the upstream
    auto source = V1Source();
    source->Send(Mp3Frames(60));
    ASSERT_TRUE(WaitForSource());
    UpdateTitle("Upstream%20Song");

    EngineSettings relaySettings = m_settings;
    relaySettings.relayHost = "127.0.0.1";
    relaySettings.relayPort = m_port;
    relaySettings.relayStreamUrl = "/stream";
    Engine relay;
    const uint16_t relayPort = test::StartOnFreePorts(relay, relaySettings);
    ASSERT_NE(relayPort, 0);
    ASSERT_TRUE(WaitUntil([&] { return relay.SourceConnected(); }));
    source->Send(Mp3Frames(60));

    TestClient listener(relayPort);
    listener.Send("GET /stream HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    ExpectHas(listener.ReadUntil("\r\n\r\n"), {"icy-metaint:8192"});
    const std::string body = listener.Read(8193);
    ASSERT_EQ(body.size(), 8193u);
    EXPECT_EQ(body.substr(0, 4), "\xFF\xFB\x90\x64") << "the upstream's ICY blocks are gone";
    const std::string block = listener.Read(static_cast<unsigned char>(body[8192]) * 16u);
    EXPECT_PRED2(StartsWith, block, "StreamTitle='Upstream Song';");

    // The upstream fails and comes back: the relay finds it again by itself.
    source.reset();
    m_engine.Stop();
    EXPECT_TRUE(WaitUntil([&] { return !relay.SourceConnected(); }));
    ASSERT_TRUE(m_engine.Start(m_port, m_settings));
    source = V1Source();
    source->Send(Mp3Frames(60));
    for (int i = 0; i < 600 && !relay.SourceConnected(); ++i) {
        std::this_thread::sleep_for(10ms);
        if (i % 50 == 0) {
            source->Send(Mp3Frames(10));
        }
    }
    EXPECT_TRUE(relay.SourceConnected());
    relay.Stop();
}

// A POST carries a form: its whole body is read before the answer, however it arrives; one
// without a length or longer than a form is refused before any of it is read.
TEST_F(EngineTest, PostBodiesAreReadWholeOrRefused) {
    Start();
    ExpectHas(Get("POST /form HTTP/1.1\r\nHost: x\r\n\r\n"), {"411 Length Required"});
    ExpectHas(Get("POST /form HTTP/1.1\r\nContent-Length: 99999\r\n\r\n"),
              {"413 Payload Too Large"});
    ExpectHas(Get("POST /form HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"), {"400 Bad Request"});

    TestClient slow(m_port);
    slow.Send("POST /form HTTP/1.1\r\nContent-Length: 10\r\n\r\nuser=");
    EXPECT_EQ(slow.Read(1, 300), "") << "answered before the body was whole";
    slow.Send("admin");
    EXPECT_TRUE(StartsWith(slow.ReadAll(3000), "HTTP/1.0 405"));

    TestClient polite(m_port);
    polite.Send("POST /form HTTP/1.1\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(polite.ReadUntil("\r\n\r\n", 3000), "HTTP/1.1 100 Continue\r\n\r\n");
    polite.Send("user=admin");
    EXPECT_TRUE(StartsWith(polite.ReadAll(3000), "HTTP/1.0 405"));
}

// The fallback stream: another station relayed while no live source is connected, given up
// the moment one connects and taken up again when it leaves; listeners stay throughout.
TEST_F(EngineTest, TheFallbackStreamPlaysWhileNoLiveSourceDoes) {
    Start();  // the automation
    auto automation = V1Source();
    automation->Send(Mp3Frames(60));
    ASSERT_TRUE(WaitForSource());
    UpdateTitle("Automation%20Song");

    EngineSettings stationSettings = m_settings;
    stationSettings.fallbackUrl = "http://127.0.0.1:" + std::to_string(m_port) + "/stream";
    Engine station;
    const uint16_t stationPort = test::StartOnFreePorts(station, stationSettings);
    ASSERT_NE(stationPort, 0);
    // The automation keeps sending: the relay needs audio to go on air.
    const auto feed = [&](const std::function<bool()>& until) {
        return WaitUntil([&] {
            automation->Send(Mp3Frames(4));
            return until();
        });
    };
    ASSERT_TRUE(feed([&] { return station.Fallback() == 2; }));
    EXPECT_FALSE(station.SourceConnected()) << "a fallback is no live source";

    TestClient listener(stationPort);
    listener.Send("GET /stream HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    ExpectHas(listener.ReadUntil("\r\n\r\n"), {"200 OK", "icy-metaint:8192"});
    const std::string body = listener.Read(8193);
    ASSERT_EQ(body.size(), 8193u);
    EXPECT_PRED2(StartsWith, listener.Read(static_cast<unsigned char>(body[8192]) * 16u),
                 "StreamTitle='Automation Song';");

    // A live source overrides it at once, and when it leaves the fallback stream comes back.
    auto live = std::make_unique<TestClient>(static_cast<uint16_t>(stationPort + 1));
    live->Send("hackme\r\n");
    ASSERT_TRUE(StartsWith(live->ReadUntil("\r\n"), "OK2"));
    live->Send("icy-name:Live\r\n\r\n");
    ASSERT_TRUE(feed([&] {
        live->Send(Mp3Frames(4));
        return station.SourceConnected();
    }));
    EXPECT_EQ(station.Fallback(), 0);
    live.reset();
    EXPECT_TRUE(feed([&] { return station.Fallback() == 2 && !station.SourceConnected(); }));
    EXPECT_EQ(station.ListenerCount(), 1) << "the listener stayed through both changes";
    station.Stop();
}

// An upstream that labels its AAC audio/mpeg, as some encoders do: the relay goes by the audio.
TEST_F(EngineTest, ARelayTakesAacLabelledAudioMpegForAac) {
    const std::string adts = AdtsFrames(40, 6);  // LC, 24 kHz
    FakeDirectory upstream;  // answers every request with the stream, then closes
    upstream.Answer([&](const YpRequest&) {
        return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + adts;
    });
    m_settings.relayHost = "127.0.0.1";
    m_settings.relayPort = upstream.Port();
    m_settings.relayStreamUrl = "/stream";
    Start();
    const std::string log = m_settings.logDirectory + "/" + m_settings.logFileName;
    EXPECT_TRUE(test::WaitForFileText(log, " on air (audio/aac)\n", 3000)) << test::ReadFile(log);
}

TEST_F(EngineTest, PasswordGuessingIsHeldBackPrivateStreamsAreLimitedAndNoPasswordIsLogged) {
    m_settings.maxClients = 1;
    m_settings.privateBroadcast = 1;
    m_settings.privateUsers = {{"ann", "pw"}};
    Start();
    // Encoders ask without credentials first to learn the scheme: normal, and not counted.
    for (int i = 0; i < 2 * LoginGuard::kFreeFailures; ++i) {
        EXPECT_PRED2(StartsWith, Get("SOURCE /live HTTP/1.0\r\n\r\n"), "HTTP/1.0 401");
    }
    for (int i = 0; i < LoginGuard::kFreeFailures; ++i) {
        TestClient guess(m_port + 1);
        guess.Send("guess-" + std::to_string(i) + "\r\n");
        EXPECT_EQ(guess.ReadAll(3000), "invalid password\r\n");
    }
    // Held back now, on every login path, whatever it sends.
    TestClient held(m_port + 1);
    held.Send("hackme\r\n");
    EXPECT_EQ(held.ReadAll(3000), "invalid password\r\n");
    // "c291cmNlOmhhY2ttZQ==" is source:hackme, "YW5uOnB3" ann:pw.
    const std::string put =
        Get("PUT /live HTTP/1.1\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
            "Content-Type: audio/mpeg\r\n\r\n");
    EXPECT_PRED2(StartsWith, put, "HTTP/1.0 429 Too Many Requests\r\n");
    ExpectHas(put, {"\r\nRetry-After: "});
    EXPECT_EQ(Get("GET /stream HTTP/1.0\r\nAuthorization: Basic YW5uOnB3\r\n\r\n")
                  .rfind("HTTP/1.0 429", 0),
              0u);

    // Another address gets in at once.
    TestClient other(m_port + 1, 0, "127.0.0.2");
    other.Send("hackme\r\n\r\n" + Mp3Frames(20));
    EXPECT_EQ(other.Read(20), "OK2\r\nicy-caps:11\r\n\r\n");
    ASSERT_TRUE(WaitForSource());
    Get("GET /admin.cgi?pass=hackme&mode=updinfo&song=Night%20Song HTTP/1.0\r\n\r\n", "127.0.0.2");
    Get("GET /admin.cgi?pass=guess-4711&mode=updinfo&song=x HTTP/1.0\r\n\r\n", "127.0.0.4");
    // A known listener with another's password is no listener; with its own it is.
    // "YW5uOmhhY2ttZQ==" is ann:hackme.
    EXPECT_PRED2(
        StartsWith,
        Get("GET /stream HTTP/1.0\r\nAuthorization: Basic YW5uOmhhY2ttZQ==\r\n\r\n", "127.0.0.3"),
        "HTTP/1.0 401");
    {
        TestClient ann(m_port, 0, "127.0.0.3");
        ann.Send(
            "GET /stream HTTP/1.0\r\nUser-Agent: mpg123/1.31\r\n"
            "Authorization: Basic YW5uOnB3\r\n\r\n");
        EXPECT_PRED2(StartsWith, ann.ReadUntil("\r\n\r\n"), "HTTP/1.0 200");
        ann.Read(417 * 4);
        WaitForListeners(1);
        EXPECT_PRED2(
            StartsWith,
            Get("GET /stream HTTP/1.0\r\nAuthorization: Basic YW5uOnB3\r\n\r\n", "127.0.0.3"),
            "HTTP/1.0 503");
        // Pages and updates never count against the limit; a browser gets the page.
        ExpectHas(Get("GET / HTTP/1.1\r\nConnection: close\r\nUser-Agent: Mozilla/5.0\r\nAccept: "
                      "text/html\r\n\r\n",
                      "127.0.0.3"),
                  {"<main id=\"station\""});
        EXPECT_PRED2(StartsWith, Get("OPTIONS /; HTTP/1.1\r\n\r\n", "127.0.0.3"), "HTTP/1.0 204");
        EXPECT_PRED2(StartsWith, Get("GET /nothing-here HTTP/1.0\r\n\r\n", "127.0.0.3"),
                     "HTTP/1.0 404");
    }
    WaitForListeners(0);

    const std::string log = StoppedLog();
    ExpectHas(log, {"Started: listeners and Icecast-style sources on port",
                    "Source connected from 127.0.0.2", "Title: Night Song",
                    "Refused 127.0.0.4 GET /admin.cgi: HTTP/1.0 401",
                    "Listener connected from 127.0.0.3 (mpg123/1.31)",
                    "Listener disconnected from 127.0.0.3 after 0 s,", "Stopped"});
    // One line when the hold begins, one with the count of the refusals it made.
    const std::string hold = "Holding back logins from 127.0.0.0/24 ";
    ExpectHas(log, {hold + "after 5 wrong passwords in a row from 127.0.0.1, held for 2 s\n",
                    hold + "3 more times in the last 60 s"});
    EXPECT_EQ(log.find(hold, log.find(hold) + 1), log.rfind(hold)) << "two lines\n" << log;
    // The scheme probe is no refusal, and no password is ever written.
    ExpectHas(log,
              {"SOURCE /live: HTTP/1.0 401 Unauthorized\n", "hackme", "guess-", "YW5u", "c291"},
              false);
}

// A reload hands the log's folder and file name over one at a time; the log moves to the new
// pair once, and no file appears under the pair in between.
TEST_F(EngineTest, AReloadMovesTheLogToTheNewFolderAndNameAndNowhereElse) {
    Start();
    UpdateTitle("Before");
    const std::string before = m_settings.logDirectory + "/" + m_settings.logFileName;
    ASSERT_TRUE(
        WaitUntil([&] { return test::ReadFile(before).find("Before") != std::string::npos; }));
    m_settings.logDirectory = m_logFolder.File("moved");
    m_engine.UpdateSettings(m_settings);
    m_settings.logFileName = "moved.log";
    m_engine.UpdateSettings(m_settings);
    const std::string after = m_logFolder.File("moved/moved.log");
    int update = 0;
    ASSERT_TRUE(WaitUntil([&] {
        UpdateTitle("After" + std::to_string(++update));
        return test::ReadFile(after).find("Title: After") != std::string::npos;
    }));
    EXPECT_FALSE(std::filesystem::exists(m_logFolder.File("moved/station.log")));
    EXPECT_FALSE(std::filesystem::exists(m_logFolder.File("logs/moved.log")));
}

// A guesser that rotates thousands of addresses gets no more checks than the station-wide
// budget, washes out no hold, and fills no log, while a new address with the right password
// gets in within a few seconds.
TEST_F(EngineTest, GuessingFromThousandsOfAddressesStaysWithinTheBudget) {
    Start();
    const auto guess = [this](const std::string& password, const std::string& from) {
        return Get("GET /admin.cgi?pass=" + password + "&mode=updinfo&song=x HTTP/1.0\r\n\r\n",
                   from.c_str());
    };
    // 401 when the password was checked, 429 with how long to wait when it was not.
    const auto retryAfter = [](const std::string& answer) {
        const size_t at = answer.find("\r\nRetry-After: ");
        return at == std::string::npos ? -1 : std::stoi(answer.substr(at + 15));
    };
    // Retries after each wait it is told until it is checked; the answer then.
    const auto checked = [&](const std::string& password, const std::string& from) {
        std::string answer = guess(password, from);
        for (int i = 0; i < 3 && StartsWith(answer, "HTTP/1.0 429"); ++i) {
            const int wait = retryAfter(answer);
            if (wait < 1 || wait > LoginGuard::kLongestBudgetWait.count()) {
                ADD_FAILURE() << "asked to wait " << wait << " s:\n" << answer;
                break;
            }
            std::this_thread::sleep_for(std::chrono::seconds(wait));
            answer = guess(password, from);
        }
        return answer;
    };
    for (int i = 0; i < LoginGuard::kFreeFailures; ++i) {
        EXPECT_PRED2(StartsWith, guess("guess", "127.0.0.1"), "HTTP/1.0 401");
    }
    const auto start = std::chrono::steady_clock::now();
    int wrong = 0;
    int tries = 0;
    // The time bound only stops a machine too slow for the test within ctest's two minutes; the
    // budget below is reckoned from the time it took.
    for (; tries < 5000 && std::chrono::steady_clock::now() - start < 90s; ++tries) {
        const std::string from =
            "127.0." + std::to_string(1 + tries / 250) + "." + std::to_string(1 + tries % 250);
        const std::string answer = guess("guess-" + std::to_string(tries), from);
        wrong += StartsWith(answer, "HTTP/1.0 401");
        ASSERT_TRUE(StartsWith(answer, "HTTP/1.0 401") || retryAfter(answer) > 0) << answer;
        if (tries == 2500) {
            ExpectHas(checked("hackme", "127.0.11.251"), {"Update successful"});
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(tries, 5000);
    EXPECT_LE(wrong, LoginGuard::kBudgetBurst + LoginGuard::kReserve +
                         LoginGuard::kBudgetPerSecond * seconds + 1)
        << " in " << seconds << " s";
    // The held address kept its count: one check, and its next hold is the doubled one (less
    // a second that may have passed), where the budget would ask for one second.
    EXPECT_PRED2(StartsWith, checked("guess", "127.0.0.1"), "HTTP/1.0 401");
    EXPECT_GE(retryAfter(guess("guess", "127.0.0.1")), 2 * LoginGuard::kFirstHold.count() - 1);

    const std::string log = StoppedLog();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 200) << log;
}

// The body of an HTTP answer, read by a real XML parser: the string value of `path`, or the
// parser's complaint when the document is not well-formed.
std::string XPath(const test::TempDir& dir, const std::string& answer, const std::string& path) {
    const std::string file = dir.File("answer.xml");
    test::WriteFile(file, answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)));
    const std::string command = "xmllint --xpath 'string(" + path + ")' " + file + " 2>&1";
    std::string out = test::CommandOutput(command);
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();  // xmllint ends its answer with one
    }
    return out;
}

// What listener counters, station managers and browsers ask of a station besides its stream.
// None of it is a refusal: only a wrong password and a file that is never served are logged.
TEST_F(EngineTest, StatisticsForOtherServersToolsAndTheIconWriteNoLogLines) {
    if (!test::HaveTool("xmllint")) {
        GTEST_SKIP() << "xmllint is installed by scripts/deps.sh";
    }
    test::TempDir content;
    test::WriteFile(content.File("notes.key"), "not for the web");
    m_settings.contentDirectory = content.Folder();
    Start();
    auto source = V1Source();
    source->Send(Mp3Frames(40));
    ASSERT_TRUE(WaitForSource());
    EXPECT_PRED2(StartsWith, UpdateTitle("Owl%20%3C%26%3E%20%22Jazz%22"), "HTTP/1.0 200");
    auto first = std::make_unique<TestClient>(m_port, 0, "127.0.0.2");
    first->Send("GET /stream HTTP/1.0\r\nUser-Agent: mpg123/1.31 <x>\r\n\r\n");
    auto second = std::make_unique<TestClient>(m_port, 0, "127.0.0.2");
    second->Send("GET /stream HTTP/1.0\r\n\r\n");
    auto third = std::make_unique<TestClient>(m_port, 0, "127.0.0.3");
    third->Send("GET /stream HTTP/1.0\r\nUser-Agent: VLC/3.0\r\n\r\n");
    ASSERT_TRUE(WaitForListeners(3));

    for (const char* path : {"/stats", "/statistics?sid=1"}) {
        const std::string stats = Get("GET " + std::string(path) + " HTTP/1.0\r\n\r\n");
        EXPECT_PRED2(StartsWith, stats, "HTTP/1.0 200");
        const std::string root = "/SHOUTCASTSERVER/";
        EXPECT_EQ(XPath(m_logFolder, stats, root + "CURRENTLISTENERS"), "3") << stats;
        EXPECT_EQ(XPath(m_logFolder, stats, root + "UNIQUELISTENERS"), "2");
        EXPECT_EQ(XPath(m_logFolder, stats, root + "PEAKLISTENERS"), "3");
        EXPECT_EQ(XPath(m_logFolder, stats, root + "STREAMHITS"), "3");
        EXPECT_EQ(XPath(m_logFolder, stats, root + "SONGTITLE"), "Owl <&> \"Jazz\"");
        EXPECT_EQ(XPath(m_logFolder, stats, root + "SERVERTITLE"), "Night Owl");
        EXPECT_EQ(XPath(m_logFolder, stats, root + "STREAMSTATUS"), "1");
        EXPECT_EQ(XPath(m_logFolder, stats, root + "BITRATE"), "128");
        EXPECT_EQ(XPath(m_logFolder, stats, root + "CONTENT"), "audio/mpeg");
        ExpectHas(stats, {"hackme", "127.0.0."}, false);
    }

    // The admin's documents show who listens: the source password, as for title updates.
    const std::string right = "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n";  // source:hackme
    for (const char* path : {"/admin/stats", "/admin/listclients?mount=/stream"}) {
        const std::string ask = "GET " + std::string(path) + " HTTP/1.0\r\n";
        ExpectHas(Get(ask + "\r\n"), {"HTTP/1.0 401", "WWW-Authenticate: Basic"});
        const std::string wrong = Get(ask + "Authorization: Basic c291cmNlOmd1ZXNz\r\n\r\n");
        EXPECT_PRED2(StartsWith, wrong, "HTTP/1.0 401");
        ExpectHas(wrong, {"127.0.0."}, false);
    }
    const std::string stats = Get("GET /admin/stats HTTP/1.0\r\n" + right + "\r\n");
    EXPECT_EQ(XPath(m_logFolder, stats, "/icestats/source[@mount=\"/stream\"]/listeners"), "3")
        << stats;
    EXPECT_EQ(XPath(m_logFolder, stats, "/icestats/source/server_type"), "audio/mpeg");
    EXPECT_EQ(XPath(m_logFolder, stats, "/icestats/source/title"), "Owl <&> \"Jazz\"");
    const std::string clients = Get("GET /admin/listclients HTTP/1.0\r\n" + right + "\r\n");
    EXPECT_EQ(XPath(m_logFolder, clients, "count(/icestats/source/listener)"), "3") << clients;
    EXPECT_EQ(XPath(m_logFolder, clients, "count(//listener[IP=\"127.0.0.2\"])"), "2");
    EXPECT_EQ(XPath(m_logFolder, clients, "//listener[IP=\"127.0.0.3\"]/UserAgent"), "VLC/3.0");
    EXPECT_EQ(XPath(m_logFolder, clients,
                    "count(//listener[IP=\"127.0.0.2\"][UserAgent=\"mpg123/1.31 <x>\"])"),
              "1");
    EXPECT_EQ(XPath(m_logFolder, clients, "count(//listener[Connected >= 0])"), "3");

    // The icon: built in while the content folder has none, then the folder's own.
    std::string icon = Get("GET /favicon.ico HTTP/1.1\r\nConnection: close\r\nHost: x\r\n\r\n");
    ExpectHas(icon, {"HTTP/1.0 200", "Content-Type: image/x-icon\r\n"});
    EXPECT_EQ(icon.substr(icon.find("\r\n\r\n") + 4, 4), std::string("\0\0\1\0", 4));
    test::WriteFile(content.File("favicon.ico"), "the station's own");
    icon = Get("GET /favicon.ico HTTP/1.0\r\n\r\n");
    ExpectHas(icon, {"Content-Type: image/x-icon\r\n", "\r\n\r\nthe station's own"});
    EXPECT_PRED2(StartsWith, Get("GET /nothing-here HTTP/1.0\r\n\r\n"), "HTTP/1.0 404");
    // Another address: each address has one refusal line a minute.
    EXPECT_PRED2(StartsWith, Get("GET /notes.key HTTP/1.0\r\n\r\n", "127.0.0.5"), "HTTP/1.0 404");

    first.reset();
    second.reset();
    third.reset();
    WaitForListeners(0);
    const std::string log = StoppedLog();
    ExpectHas(log, {"Refused 127.0.0.1 GET /admin/stats: HTTP/1.0 401",
                    "Refused 127.0.0.5 GET /notes.key: HTTP/1.0 404 Not Found (a file that is "
                    "never served)"});
    ExpectHas(log,
              {"favicon", "GET /stats", "GET /statistics", "nothing-here",
               "GET /admin/stats: HTTP/1.0 401 Unauthorized\n"},
              false);
}

TEST_F(EngineTest, AFloodOfRefusalsWritesAHandfulOfLogLines) {
    Start();
    for (int i = 0; i < 2000; ++i) {
        TestClient junk(m_port);
        junk.Send("\x16\x03\x01 garbage\r\n\r\n");
        ASSERT_TRUE(junk.WaitClosed(3000)) << i;
    }
    const std::string log = StoppedLog();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 5) << log;
    ExpectHas(log, {"Refused 127.0.0.1 1999 more times in the last 60 s"});
}

}  // namespace
}  // namespace orvanta::engine
