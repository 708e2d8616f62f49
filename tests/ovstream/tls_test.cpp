// TLS on the engine's ports, with certificates the tests make with the openssl command.
#include "engine/engine.h"
#include "engine/transport.h"
#include "ovstream/engine_ports.h"
#include "ovstream/test_client.h"
#include "ovstream/tls_test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace orvanta::engine {
namespace {

using namespace std::chrono_literals;
using test::Mp3Frames;
using test::TestClient;
using test::TlsTestClient;

class TlsTest : public test::EngineFixture {
protected:
    void SetUp() override {
        if (!m_certificates.Ok() || !m_certificates.Issue("first", 0x1001)) {
            GTEST_SKIP() << "the openssl command is installed by scripts/deps.sh";
        }
        // The files the engine serves, replaced in place as certbot would.
        std::filesystem::copy_file(m_certificates.Certificate("first"), Served("pem"));
        std::filesystem::copy_file(m_certificates.Key("first"), Served("key"));
        m_settings.maxClients = 50;
        m_settings.tlsCertificate = Served("pem");
        m_settings.tlsPrivateKey = Served("key");
        m_settings.tlsCheckInterval = 100ms;
        m_settings.logDirectory = m_dir.File("log");
        m_settings.logFileName = "station.log";
    }
    std::string Served(const std::string& extension) const {
        return m_dir.File("live." + extension);
    }

    // A v1 source on the air with a few seconds of frames.
    std::unique_ptr<TestClient> Source() {
        auto source = V1Source("icy-name:Secure Owl\r\n\r\n" + Mp3Frames(60));
        EXPECT_TRUE(WaitForSource());
        return source;
    }

    std::unique_ptr<TlsTestClient> Listener() {
        auto client = std::make_unique<TlsTestClient>(m_port, m_certificates.Ca());
        EXPECT_TRUE(client->Connected());
        client->Send("GET /stream HTTP/1.0\r\n\r\n");
        EXPECT_PRED2(test::StartsWith, client->ReadUntil("\r\n\r\n"), "HTTP/1.0 200 OK");
        return client;
    }

    std::string Log() const { return test::ReadFile(m_dir.File("log/station.log")); }

    // Replaces the served pair with `name`'s, as a renewal does.
    void Replace(const std::string& certificate, const std::string& key) {
        std::filesystem::copy_file(certificate, Served("pem.new"));
        std::filesystem::copy_file(key, Served("key.new"));
        std::filesystem::rename(Served("pem.new"), Served("pem"));
        std::filesystem::rename(Served("key.new"), Served("key"));
    }

    test::TempDir m_dir;
    test::TestCertificates m_certificates;
};

TEST_F(TlsTest, HttpAndHttpsShareOnePortTheTlsPortSpeaksOnlyTlsAndAddressesFollowTheScheme) {
    std::mt19937 random(static_cast<unsigned>(::getpid()) + 3u);
    // Below the kernel's range for outgoing connections (32768 up) and the engine ports the
    // tests take (20000 up): a port there may be held by another test's client socket.
    m_settings.tlsPort = 10000 + static_cast<int>(random() % 10000);
    Start();
    auto source = Source();
    TestClient plain(m_port);
    plain.Send("GET /stream HTTP/1.0\r\n\r\n");
    test::ExpectHas(plain.ReadUntil("\r\n\r\n"), {"icy-name:Secure Owl"});
    auto secure = Listener();
    source->Send(Mp3Frames(40));
    EXPECT_EQ(plain.Read(417 * 20).size(), 417u * 20);
    const std::string audio = secure->Read(417 * 20);
    ASSERT_EQ(audio.size(), 417u * 20);
    EXPECT_EQ(audio.substr(0, 4), "\xFF\xFB\x90\x64") << "starts on a frame";
    for (const char* page : {"/status-json.xsl", "/listen.pls"}) {
        TlsTestClient client(m_port, m_certificates.Ca());
        client.Send(std::string("GET ") + page + " HTTP/1.0\r\nHost: radio.example:8443\r\n\r\n");
        test::ExpectHas(client.Read(100000, 3000), {"https://radio.example:8443/stream"});
    }

    const auto tlsPort = static_cast<uint16_t>(m_settings.tlsPort);
    EXPECT_TRUE(TlsTestClient(tlsPort, m_certificates.Ca()).Connected());
    TestClient plainOnTls(tlsPort);
    plainOnTls.Send("GET /stream HTTP/1.0\r\n\r\n");
    EXPECT_PRED2(test::StartsWith, plainOnTls.ReadAll(3000),
                 "HTTP/1.0 400 This port speaks only HTTPS");
    // TLS 1.1 is refused even to a client willing to speak it; 1.2 and 1.3 are served.
    const std::string connect = "openssl s_client -connect 127.0.0.1:" + std::to_string(m_port) +
                                " -CAfile '" + m_certificates.Ca() + "' </dev/null";
    EXPECT_FALSE(test::Run(connect + " -tls1_1 -cipher DEFAULT@SECLEVEL=0"));
    EXPECT_TRUE(test::Run(connect + " -tls1_2 -verify_return_error"));
    EXPECT_TRUE(test::Run(connect + " -tls1_3 -verify_return_error"));

    // An Icecast-style source may come over TLS too ("c291cmNlOmhhY2ttZQ==" is source:hackme).
    source.reset();
    WaitForSource(false);
    TlsTestClient put(m_port, m_certificates.Ca());
    put.Send(
        "PUT /secure HTTP/1.1\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\nContent-Type: "
        "audio/mpeg\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(put.Read(25), "HTTP/1.1 100 Continue\r\n\r\n");
    put.Send(Mp3Frames(40));
    EXPECT_TRUE(WaitForSource());
}

// The content folder is the program folder, where an operator keeps the key under a name of a
// web file type and where the log once went: what the engine was told is private is never served
// over either scheme, however it is spelt, named or linked.
TEST_F(TlsTest, NoFileTheEngineWasToldIsPrivateIsServedWhateverItIsCalled) {
    const std::string key = test::ReadFile(m_certificates.Key("first"));
    ASSERT_NE(key.find("PRIVATE KEY"), std::string::npos);
    std::filesystem::copy_file(m_certificates.Certificate("first"), m_dir.File("fullchain.txt"));
    std::filesystem::copy_file(m_certificates.Key("first"), m_dir.File("privkey.txt"));
    test::WriteFile(m_dir.File("settings.txt"), "Password=hackme\n");
    test::WriteFile(m_dir.File("index.html"), "<h1>on air</h1>");
    for (const char* name : {"backup.pem", "site.key", "site.crt", "bundle.p12"}) {
        test::WriteFile(m_dir.File(name), key);
    }
    m_settings.tlsCertificate = m_dir.File("fullchain.txt");
    m_settings.tlsPrivateKey = m_dir.File("privkey.txt");
    m_settings.privateFiles = {m_dir.File("settings.txt")};
    m_settings.contentDirectory = m_dir.Folder();
    m_settings.logDirectory = m_dir.File("old");
    m_settings.logFileName = "station.txt";
    Start();
    ASSERT_TRUE(
        test::WaitUntil([&] { return std::filesystem::exists(m_dir.File("old/station.txt")); }));
    // The log moves on and its old file is renamed: still what the engine wrote.
    m_settings.logDirectory = m_dir.File("log");
    m_settings.logFileName = "station.log";
    m_engine.UpdateSettings(m_settings);
    ASSERT_TRUE(
        test::WaitUntil([&] { return std::filesystem::exists(m_dir.File("log/station.log")); }));
    std::filesystem::rename(m_dir.File("old/station.txt"), m_dir.File("old/archive.txt"));
    // A link under an innocent name and a copy of the same name elsewhere are the key too.
    std::filesystem::create_hard_link(m_dir.File("privkey.txt"), m_dir.File("notes.txt"));
    std::filesystem::create_directories(m_dir.File("copy"));
    std::filesystem::copy_file(m_dir.File("privkey.txt"), m_dir.File("copy/privkey.txt"));

    const auto fetch = [this](const std::string& path, bool secure) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        if (!secure) {
            return Get(request);
        }
        TlsTestClient client(m_port, m_certificates.Ca());
        client.Send(request);
        return client.Read(SIZE_MAX, 3000);
    };
    // A file's head carries its length, and so does the head alone a HEAD gets.
    test::ExpectHas(fetch("/index.html", false), {"Content-Length: 15\r\n", "\r\n\r\n<h1>"});
    const std::string head = Get("HEAD /index.html HTTP/1.0\r\n\r\n");
    test::ExpectHas(head, {"Content-Length: 15\r\n"});
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
    for (const bool secure : {false, true}) {
        EXPECT_PRED2(test::StartsWith, fetch("/index.html", secure), "HTTP/1.0 200") << secure;
        for (const char* path :
             {"/privkey.txt", "/./privkey.txt", "/%70rivkey.txt", "/PRIVKEY.TXT", "/fullchain.txt",
              "/settings.txt", "/notes.txt", "/copy/privkey.txt", "/old/archive.txt", "/backup.pem",
              "/site.key", "/site.crt", "/bundle.p12"}) {
            const std::string answer = fetch(path, secure);
            EXPECT_PRED2(test::StartsWith, answer, "HTTP/1.0 404") << path << " " << secure;
            test::ExpectHas(answer, {"PRIVATE KEY", "BEGIN CERTIFICATE", "hackme", "Started"},
                            false);
        }
    }
}

TEST_F(TlsTest, AListenerWhoseSocketFillsGetsEveryRecordWhole) {
    Start();
    auto source = Source();
    // A tiny window: the server's socket fills and its writes wait half way through records.
    TlsTestClient slow(m_port, m_certificates.Ca(), 4096);
    ASSERT_TRUE(slow.Connected());
    slow.Send("GET /stream HTTP/1.0\r\n\r\n");
    ASSERT_PRED2(test::StartsWith, slow.ReadUntil("\r\n\r\n"), "HTTP/1.0 200 OK");
    for (int i = 0; i < 8; ++i) {
        source->Send(Mp3Frames(120));
        std::this_thread::sleep_for(100ms);
    }
    const std::string audio = slow.Read(417 * 900, 10000);
    ASSERT_EQ(audio.size(), 417u * 900) << "the stream broke off";
    for (size_t at = 0; at < audio.size(); at += 417) {
        ASSERT_EQ(audio.substr(at, 4), "\xFF\xFB\x90\x64") << "frame at byte " << at;
    }
}

// Records are sealed and sent in batches, the plain stream in gather writes: a TLS listener and a
// plain one that join together hear the same bytes, every frame in its place.
TEST_F(TlsTest, ATlsAndAPlainListenerThatJoinTogetherHearTheSameBytes) {
    Start();
    auto source = Source();
    // Frames that differ, so that a record lost, doubled or out of order shows.
    const auto numbered = [](int from, int count) {
        std::string frames = Mp3Frames(count);
        for (int i = 0; i < count; ++i) {
            frames.replace(static_cast<size_t>(i) * 417 + 4, 4, std::to_string(1000 + from + i));
        }
        return frames;
    };
    TestClient plain(m_port);
    plain.Send("GET /stream HTTP/1.0\r\n\r\n");
    ASSERT_PRED2(test::StartsWith, plain.ReadUntil("\r\n\r\n"), "HTTP/1.0 200 OK");
    auto secure = Listener();
    for (int i = 0; i < 6; ++i) {
        source->Send(numbered(i * 150, 150));
        std::this_thread::sleep_for(100ms);
    }
    const size_t bytes = 417 * 900;
    const std::string heard = plain.Read(bytes, 10000);
    ASSERT_EQ(heard.size(), bytes);
    EXPECT_TRUE(heard == secure->Read(bytes, 10000)) << "the two streams differ";
    EXPECT_NE(heard.find(numbered(700, 1)), std::string::npos) << "the numbered frames came";
}

TEST_F(TlsTest, ARenewedCertificateReachesNewConnectionsWhileOldOnesStream) {
    ASSERT_TRUE(m_certificates.Issue("second", 0x2002));
    ASSERT_TRUE(m_certificates.Issue("expired", 0x3003, -1));
    Start();
    auto source = Source();
    auto listener = Listener();
    EXPECT_EQ(TlsTestClient(m_port, m_certificates.Ca()).PeerSerial(), "1001");

    Replace(m_certificates.Certificate("second"), m_certificates.Key("second"));
    std::string serial;
    for (int i = 0; i < 100 && serial != "2002"; ++i) {
        std::this_thread::sleep_for(50ms);
        serial = TlsTestClient(m_port, m_certificates.Ca()).PeerSerial();
    }
    EXPECT_EQ(serial, "2002");

    // Replacements that do not load leave the renewed pair in use: a key of another
    // certificate, garbage, an expired certificate.
    Replace(m_certificates.Certificate("second"), m_certificates.Key("first"));
    for (const std::string& garbage :
         {std::string("-----BEGIN CERTIFICATE-----\ngarbage\n"), std::string(1 << 20, 'A')}) {
        std::this_thread::sleep_for(400ms);
        test::WriteFile(Served("pem"), garbage);
    }
    std::this_thread::sleep_for(400ms);
    std::filesystem::remove(Served("pem"));
    std::filesystem::remove(Served("key"));
    Replace(m_certificates.Certificate("expired"), m_certificates.Key("expired"));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(TlsTestClient(m_port, m_certificates.Ca()).PeerSerial(), "2002");

    // The first listener never noticed.
    source->Send(Mp3Frames(40));
    EXPECT_EQ(listener->Read(417 * 40, 3000).size(), 417u * 40);
    test::ExpectHas(Log(), {"TLS certificate renewed: /CN=localhost, serial 2002",
                            "the private key does not belong to the certificate; the one loaded "
                            "before stays in use",
                            "the certificate expired on", "is not a PEM file of at most 256 KiB"});
}

// A player that reconnects offers the TLS ticket it was given and skips the full handshake; after
// a renewal the same ticket gets a full handshake with the new certificate, never the old keys.
TEST_F(TlsTest, AReconnectSkipsTheFullHandshakeUntilTheCertificateIsRenewed) {
    ASSERT_TRUE(m_certificates.Issue("second", 0x2002));
    Start();
    const auto sessionOf = [this](SSL_SESSION* resume) {
        TlsTestClient client(m_port, m_certificates.Ca(), 0, resume);
        client.Send("GET /status-json.xsl HTTP/1.0\r\n\r\n");
        client.Read(SIZE_MAX, 3000);  // the answer, and the tickets the server sends with it
        return std::make_tuple(client.Resumed(), client.PeerSerial(), client.Session());
    };
    auto [firstResumed, firstSerial, first] = sessionOf(nullptr);
    EXPECT_FALSE(firstResumed);
    EXPECT_TRUE(SSL_SESSION_is_resumable(first)) << "the server sent a ticket";
    auto [resumed, serial, again] = sessionOf(first);
    EXPECT_TRUE(resumed) << "a reconnect with its session";
    EXPECT_EQ(serial, "1001");
    SSL_SESSION_free(again);

    Replace(m_certificates.Certificate("second"), m_certificates.Key("second"));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return TlsTestClient(m_port, m_certificates.Ca()).PeerSerial() == "2002"; }));
    auto [afterResumed, afterSerial, after] = sessionOf(first);
    EXPECT_FALSE(afterResumed) << "a session of the certificate renewed away";
    EXPECT_EQ(afterSerial, "2002");
    SSL_SESSION_free(after);
    SSL_SESSION_free(first);
}

// The server picks the cipher this machine runs fastest over the order a client offers, unless
// the client puts ChaCha20 first (no AES instructions), in TLS 1.3 and 1.2 alike.
TEST_F(TlsTest, TheFastestCipherIsChosenUnlessTheClientHasNoAesInstructions) {
    Start();
    // OpenSSL's own client offers AES-256 first.
    EXPECT_EQ(TlsTestClient(m_port, m_certificates.Ca()).Cipher(), "TLS_AES_128_GCM_SHA256");
    const auto chosen = [this](const std::string& options) {
        const std::string command =
            "openssl s_client -connect 127.0.0.1:" + std::to_string(m_port) + " " + options +
            " </dev/null 2>/dev/null";
        const std::string out = test::CommandOutput(command);
        const size_t at = out.find("Cipher is ");
        return at == std::string::npos ? out : out.substr(at + 10, out.find('\n', at) - at - 10);
    };
    EXPECT_EQ(chosen("-tls1_3 -ciphersuites "
                     "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256"),
              "TLS_CHACHA20_POLY1305_SHA256");
    EXPECT_EQ(chosen("-tls1_2"), "ECDHE-ECDSA-AES128-GCM-SHA256");
    EXPECT_EQ(chosen("-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256"),
              "ECDHE-ECDSA-CHACHA20-POLY1305");
    // An old player's CBC cipher still connects.
    EXPECT_EQ(chosen("-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA"), "ECDHE-ECDSA-AES128-SHA");
}

TEST_F(TlsTest, BadTlsIsDroppedInTimeWhileListenersKeepStreaming) {
    m_settings.headerTimeout = 1s;
    m_settings.tlsPort = 0;
    Start();
    auto source = Source();
    auto listener = Listener();

    // Garbage after a TLS record header, a ClientHello that stops half way, silence after the
    // first byte, TLS on the v1 port: each gone within the time-out.
    std::vector<std::unique_ptr<TestClient>> bad;
    for (const std::string& bytes :
         {std::string("\x16\x03\x01\x00\x20", 5) + std::string(32, '\xEE'),
          std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03", 11),
          std::string("\x16", 1)}) {
        bad.push_back(std::make_unique<TestClient>(m_port));
        bad.back()->Send(bytes);
    }
    bad.push_back(std::make_unique<TestClient>(m_port + 1, 0, "127.0.0.2"));
    bad.back()->Send(std::string("\x16\x03\x01\x00\x05hello", 10));
    // A flood of handshakes from another address, left hanging.
    std::vector<std::unique_ptr<TestClient>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<TestClient>(m_port, 0, "127.0.0.3"));
        flood.back()->Send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03", 11));
    }
    for (const auto* clients : {&bad, &flood}) {
        for (const auto& client : *clients) {
            EXPECT_TRUE(client->WaitClosed(4000));
        }
    }
    source->Send(Mp3Frames(40));
    EXPECT_GE(listener->Read(417 * 40, 3000).size(), 417u * 30) << "the stream went on";
    EXPECT_TRUE(TlsTestClient(m_port, m_certificates.Ca()).Connected()) << "and TLS still works";
    m_engine.Stop();
    const std::string log = Log();
    // Each address's first refusal says why; the rest are counted, not written one by one.
    test::ExpectHas(Log(),
                    {"Refused 127.0.0.1 (the TLS handshake", "Refused 127.0.0.1 2 more times",
                     "Refused 127.0.0.2 (TLS on the SHOUTcast-v1 source port, which is plain)",
                     "Refused 127.0.0.3 (too many TLS handshakes under way)"});
}

TEST_F(TlsTest, HandshakesHeldOpenFromManyNetworksGiveWayToClientsThatCompleteTheirs) {
    // Per address, per network, in all: lowered so a flood of a hundred sockets fills them.
    m_settings.handshakeLimits = {4, 8, 48};
    Start();
    const std::string partialHello("\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03", 11);
    // 8 networks of 4 addresses, each address at its limit: 16 a network, twice its share.
    constexpr int kNetworks = 8;
    constexpr int kPerNetwork = 16;
    auto from = [](int index) {
        return "127.0." + std::to_string(1 + index / kPerNetwork) + "." +
               std::to_string(2 + index % kPerNetwork / 4);
    };
    std::vector<std::unique_ptr<TestClient>> held;
    std::vector<std::string> addresses;
    const uint64_t statesBefore = TlsStatesMade();
    for (int i = 0; i < kNetworks * kPerNetwork; ++i) {
        addresses.push_back(from(i));
        held.push_back(std::make_unique<TestClient>(m_port, 0, addresses.back().c_str()));
        held.back()->Send(partialHello);
        std::this_thread::sleep_for(2ms);  // arrival order is the order of the books
    }
    std::this_thread::sleep_for(300ms);
    int open = 0;
    int openInLastNetwork = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        if (!held[i]->WaitClosed(2)) {
            ++open;
            openInLastNetwork += i >= held.size() - kPerNetwork ? 1 : 0;
        }
    }
    EXPECT_EQ(open, 48) << "the whole table is held";
    EXPECT_EQ(openInLastNetwork, 8) << "the newest network keeps its share, no more";
    EXPECT_EQ(TlsStatesMade(), statesBefore) << "a ClientHello that never ends costs no TLS state";

    // The flood goes on: every socket the engine closes is opened again, at about the pace of
    // the deadline closing them (40 a second), for as long as the clients below take.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const auto until = std::chrono::steady_clock::now() + 15s;
        for (size_t i = 0; !stop && std::chrono::steady_clock::now() < until;
             i = (i + 1) % held.size()) {
            if (held[i]->WaitClosed(2)) {
                held[i] = std::make_unique<TestClient>(m_port, 0, addresses[i].c_str());
                held[i]->Send(partialHello);
                std::this_thread::sleep_for(25ms);
            }
        }
    });
    int served = 0;
    for (int i = 0; i < 6; ++i) {
        TlsTestClient client(m_port, m_certificates.Ca());
        client.Send("GET /status-json.xsl HTTP/1.0\r\n\r\n");
        served += test::StartsWith(client.ReadUntil("\r\n"), "HTTP/1.0 200") ? 1 : 0;
    }
    stop = true;
    flood.join();
    EXPECT_EQ(served, 6) << "every client that completes its handshake is served";
    EXPECT_GE(TlsStatesMade(), statesBefore + 6);
    m_engine.Stop();
    test::ExpectHas(Log(), {"Refused 127.0.1.2 (its TLS handshake dropped for a newer one"});
}

TEST_F(TlsTest, ARelayPullsFromAnHttpsUpstreamItTrusts) {
    Start();
    auto source = Source();
    auto relayed = [&](const std::string& trusted, const std::string& log,
                       const std::string& host = "127.0.0.1") {
        EngineSettings settings;
        settings.relayHost = "https://" + host;
        settings.relayPort = m_port;
        settings.relayStreamUrl = "/stream";
        settings.tlsTrustedCertificates = trusted;
        settings.logDirectory = m_dir.File("relay-log");
        settings.logFileName = log;
        Engine relay;
        EXPECT_NE(test::StartOnFreePorts(relay, settings), 0);
        bool onAir = false;
        for (int i = 0; i < 150 && !onAir; ++i) {
            source->Send(Mp3Frames(5));
            std::this_thread::sleep_for(20ms);
            onAir = relay.SourceConnected();
        }
        relay.Stop();
        return onAir;
    };
    EXPECT_TRUE(relayed(m_certificates.Ca(), "trusting.log"));
    EXPECT_FALSE(relayed(m_certificates.Ca(), "other-address.log", "127.0.0.2"))
        << "a certificate for 127.0.0.1 and localhost does not vouch for 127.0.0.2";
    EXPECT_FALSE(relayed("", "untrusting.log")) << "an upstream nobody vouches for";
    test::ExpectHas(test::ReadFile(m_dir.File("relay-log/untrusting.log")), {"certificate verify"});
}

}  // namespace
}  // namespace orvanta::engine
