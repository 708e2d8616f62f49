// The whole product end to end on 127.0.0.1: ovserver started headless with the engine
// module in its program folder, ffmpeg as the encoder, mpg123 and ffmpeg as players.
#include "headless_server.h"
#include "ovstream/test_client.h"
#include "ovstream/tls_test_support.h"
#include "test_process.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using test::HaveTool;
using test::Process;

class EndToEndTest : public test::HeadlessServerTest {
protected:
    void SetUp() override {
        if (!HaveTool("ffmpeg") || !HaveTool("mpg123")) {
            GTEST_SKIP() << "ffmpeg and mpg123 are installed by scripts/deps.sh";
        }
        MakeProgramFolder({"ovserver", "ovstream.so"});
        StartServer("", 5000);
    }

    std::string Url(const std::string& path = "/stream", int port = 0) const {
        return "http://127.0.0.1:" + std::to_string(port != 0 ? port : m_port) + path;
    }
    bool ServerSays(const std::string& text, int timeoutMs = 8000) {
        return test::WaitForFileText(m_dir.File("server.out"), text, timeoutMs);
    }
    std::string Get(const std::string& request) {
        test::TestClient client(static_cast<uint16_t>(m_port));
        client.Send(request);
        return client.ReadAll(3000);
    }
    // `player` run to its end within 20 s, writing `wav`: the file's size.
    uintmax_t Play(const std::vector<std::string>& player, const std::string& wav) {
        Process run(player[0], {player.begin() + 1, player.end()}, m_dir.File("player.out"),
                    m_dir.File("player.err"));
        EXPECT_EQ(run.Wait(20000), 0) << test::ReadFile(m_dir.File("player.err"));
        std::error_code none;
        return std::filesystem::file_size(m_dir.File(wav), none);
    }
    // Headless Chromium with `more` switches, started on `url` and dumping its DOM.
    std::unique_ptr<Process> Browser(const std::string& url, std::vector<std::string> more = {}) {
        more.insert(more.begin(), {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + m_dir.File("browser")});
        more.insert(more.end(), {"--dump-dom", url});
        return std::make_unique<Process>("chromium", more, m_dir.File("dom.html"),
                                         m_dir.File("browser.err"));
    }
};

TEST_F(EndToEndTest, FfmpegMp3ReachesMpg123AndABrowserWithTitles) {
    auto encoder = Encoder({.seconds = 25});
    ASSERT_TRUE(ServerSays("source connected")) << test::ReadFile(m_dir.File("encoder.err"));
    Process player("mpg123", {"-v", "-n", "400", "-w", m_dir.File("out.wav"), Url()},
                   m_dir.File("mpg123.out"), m_dir.File("mpg123.err"));
    std::this_thread::sleep_for(1500ms);
    // "c291cmNlOmhhY2ttZQ==" is source:hackme.
    test::ExpectHas(Get("GET /admin/metadata?mode=updinfo&mount=/stream&artist=Owl&title=Night%20"
                        "Song HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n\r\n"),
                    {"Metadata update successful"});
    EXPECT_EQ(player.Wait(20000), 0) << test::ReadFile(m_dir.File("mpg123.err"));
    test::ExpectHas(test::ReadFile(m_dir.File("mpg123.err")), {"StreamTitle='Owl - Night Song'"});
    // 400 frames of 1152 mono 16-bit samples (the sine is mono), after the WAV header.
    EXPECT_GE(std::filesystem::file_size(m_dir.File("out.wav")), 44u + 400u * 1152u * 2u);
    EXPECT_TRUE(ServerSays("listeners 0 / 5", 5000));
    // ffmpeg announces no bitrate: the status has it from the stream itself.
    test::ExpectHas(Get("GET /status-json.xsl HTTP/1.0\r\n\r\n"), {"\"bitrate\":128,"});

    // Players open the station through its playlist too.
    EXPECT_GE(
        Play({"mpg123", "-q", "-n", "40", "-w", m_dir.File("listed.wav"), "-@", Url("/listen.pls")},
             "listed.wav"),
        44u + 40u * 1152u * 2u);

    // A browser shows the station page with the live title, escaped.
    if (HaveTool("chromium")) {
        Get("GET /admin.cgi?pass=hackme&mode=updinfo&song=Owl%20%3C3%20Jazz HTTP/1.0\r\n\r\n");
        ASSERT_EQ(Browser(Url("/"))->Wait(30000), 0) << test::ReadFile(m_dir.File("browser.err"));
        test::ExpectHas(
            test::ReadFile(m_dir.File("dom.html")),
            {"id=\"station-title\">Owl &lt;3 Jazz</p>", "On air for", "href=\"/listen.pls\""});
    }
}

TEST_F(EndToEndTest, OggVorbisListenersJoiningMidStreamDecodeFromTheirFirstByte) {
    auto encoder = Encoder({"libvorbis", "application/ogg", "ogg", 12});
    ASSERT_TRUE(ServerSays("source connected")) << test::ReadFile(m_dir.File("encoder.err"));
    std::this_thread::sleep_for(2500ms);  // well into the stream
    EXPECT_GE(Play({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-xerror", "-i",
                    Url(), "-t", "2", "-f", "wav", m_dir.File("out.wav")},
                   "out.wav"),
              44u + 44100u * 2u * 2u);
}

// Opus and FLAC in Ogg from ffmpeg: the status tells the codec, the sample rate and channels
// from the headers and a bitrate measured from the stream (neither announces one); listeners
// are told the codec; one joining seconds in decodes from its first byte; the comment's title
// shows.
struct OggCodecCase {
    const char* encoder;
    // An encoder option: enough bytes a second that the 64 KiB a listener gets at once is a
    // few seconds, so a listener joining later really joins mid-stream.
    const char* option;
    const char* value;
    const char* type;
    const char* subtype;
    int sampleRate;
    int lowKbps, highKbps;
};

void PrintTo(const OggCodecCase& c, std::ostream* out) {
    *out << c.subtype;
}

class OggCodecTest : public EndToEndTest, public ::testing::WithParamInterface<OggCodecCase> {};

TEST_P(OggCodecTest, DescribedInTheStatusAndJoinersDecode) {
    const OggCodecCase& c = GetParam();
    auto encoder = Encoder({.codec = c.encoder,
                            .type = "audio/ogg",
                            .format = "ogg",
                            .seconds = 14,
                            .bitrate = "192k",
                            .more = {c.option, c.value, "-metadata", "artist=Owl", "-metadata",
                                     std::string("title=") + c.subtype}});
    ASSERT_TRUE(ServerSays("source connected")) << test::ReadFile(m_dir.File("encoder.err"));
    std::this_thread::sleep_for(5000ms);  // well into the stream, past the measuring
    const std::string status = Get("GET /status-json.xsl HTTP/1.0\r\n\r\n");
    // The sine is mono.
    test::ExpectHas(status, {std::string("\"server_type\":\"") + c.type + "\"",
                             std::string("\"subtype\":\"") + c.subtype + "\"", "\"channels\":1,",
                             "\"samplerate\":" + std::to_string(c.sampleRate) + ",",
                             std::string("\"title\":\"Owl - ") + c.subtype + "\""});
    const size_t at = status.find("\"bitrate\":");
    ASSERT_NE(at, std::string::npos) << status;
    const int kbps = std::atoi(status.c_str() + at + 10);
    EXPECT_GE(kbps, c.lowKbps) << status;
    EXPECT_LE(kbps, c.highKbps) << status;

    test::TestClient listener(static_cast<uint16_t>(m_port));
    listener.Send("GET /stream HTTP/1.0\r\n\r\n");
    test::ExpectHas(listener.ReadUntil("\r\n\r\n"),
                    {std::string("Content-Type: ") + c.type + "\r\n"});
    // A joiner starts with the identification page and the comment page: some decoders start
    // without the comments, players that show them do not.
    std::string start = listener.Read(1024) + "|title=" + c.subtype;
    std::transform(start.begin(), start.end(), start.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_PRED2(test::StartsWith, start, "oggs");
    const std::string title = start.substr(start.rfind('|') + 1);
    EXPECT_LT(start.find(title), start.rfind('|')) << "no comment page first";
    // -xerror: a missing or wrong header page makes the first packet an error.
    EXPECT_GE(Play({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-xerror", "-i",
                    Url(), "-t", "2", "-f", "wav", m_dir.File("out.wav")},
                   "out.wav"),
              44u + 3u * 44100u);  // 1.5 s of mono 16-bit at least
    EXPECT_EQ(test::ReadFile(m_dir.File("player.err")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, OggCodecTest,
    ::testing::Values(
        // Opus decodes at 48 kHz whatever it was fed; 192 kbit/s plus the pages' framing.
        OggCodecCase{"libopus", "-vbr", "off", "audio/ogg; codecs=opus", "Opus", 48000, 185, 215},
        // FLAC of a sine at 96 kHz: about 210 kbit/s.
        OggCodecCase{"flac", "-ar", "96000", "audio/ogg; codecs=flac", "FLAC", 96000, 120, 400}),
    [](const ::testing::TestParamInfo<OggCodecCase>& param) {
        return std::string(param.param.subtype);
    });

// After one run and exit, the default content folder is the program folder itself: a restarted
// station serves none of the files there that hold or reveal something private.
TEST_F(EndToEndTest, ARestartedStationServesNoFileThatHoldsASecret) {
    StopServer();
    test::ExpectHas(test::ReadFile(m_dir.File("Config.ini")),
                    {"ContentDir=" + m_dir.Folder() + "\n"});
    for (const char* name : {"OVTService.cache", "ovserver.KOR", ".env", "user.reg"}) {
        test::WriteFile(m_dir.File(name), "Password=hackme\n");
    }
    // What a save cut short by a power cut left behind.
    test::WriteFile(m_dir.File(".Config.ini.x7Rq2Z"), "Password=hackme\n");
    RestartServer(nullptr);
    for (const char* path :
         {"/Config.ini", "/./Config.ini", "/%43onfig.ini", "/%2e/Config.ini", "/Config.ini?x=1",
          "/OVTService.cache", "/ovserver.KOR", "/ovstream.so", "/ovserver", "/user.reg", "/.env",
          "/log/ovserver.log", "/server.out", "/.Config.ini.x7Rq2Z"}) {
        const std::string answer = Get(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        test::ExpectHas(answer, {"HTTP/1.0 200", "hackme"}, false);
    }
}

// An operator sets the two [TLS] paths (relative ones are the program folder's) and restarts:
// from then on the same port serves https:// to players, browsers and encoders alike.
TEST_F(EndToEndTest, HttpsOnTheSamePortForEncodersPlayersAndBrowsers) {
    test::TestCertificates certificates;
    if (!certificates.Ok() || !certificates.Issue("station", 0x51)) {
        GTEST_SKIP() << "the openssl command is installed by scripts/deps.sh";
    }
    std::filesystem::create_directories(m_dir.File("tls"));
    std::filesystem::copy_file(certificates.Certificate("station"), m_dir.File("tls/cert.pem"));
    std::filesystem::copy_file(certificates.Key("station"), m_dir.File("tls/key.pem"));
    // A page of the station's own web site that plays the stream, reporting how far it got.
    test::WriteFile(m_dir.File("Contents/player.html"),
                    "<!DOCTYPE html><html><body><audio id=\"a\" src=\"/stream\" autoplay></audio>"
                    "<p id=\"t\">0</p><script>setInterval(() => { document.getElementById('t')"
                    ".textContent = document.getElementById('a').currentTime.toFixed(1); }, 200);"
                    "</script><script async src=\"/listen?keeps-the-page-loading\"></script>"
                    "</body></html>");
    RestartServer("[TLS]\nCertificate=tls/cert.pem\nPrivateKey=tls/key.pem\n");

    // ffmpeg pushes its source over TLS.
    auto encoder = Encoder({.seconds = 25, .more = {"-tls", "1"}});
    ASSERT_TRUE(ServerSays("source connected")) << test::ReadFile(m_dir.File("encoder.err"))
                                                << test::ReadFile(m_dir.File("log/ovserver.log"));
    const std::string https = "https://127.0.0.1:" + std::to_string(m_port);

    Process curl("curl",
                 {"-sS", "--max-time", "3", "--cacert", certificates.Ca(), "-o",
                  m_dir.File("curl.mp3"), https + "/stream"},
                 m_dir.File("curl.out"), m_dir.File("curl.err"));
    Process player("ffmpeg",
                   {"-nostdin", "-hide_banner", "-loglevel", "error", "-xerror", "-ca_file",
                    certificates.Ca(), "-tls_verify", "1", "-i", https + "/stream", "-t", "2", "-f",
                    "wav", m_dir.File("https.wav")},
                   m_dir.File("player.out"), m_dir.File("player.err"));
    auto browser =
        Browser(https + "/player.html",
                {"--ignore-certificate-errors", "--autoplay-policy=no-user-gesture-required",
                 "--disable-audio-output", "--enable-logging=stderr", "--timeout=12000"});
    EXPECT_EQ(curl.Wait(10000), 28) << "cut off by --max-time while streaming, as a player would be"
                                    << test::ReadFile(m_dir.File("curl.err"));
    EXPECT_GE(std::filesystem::file_size(m_dir.File("curl.mp3")), 32u * 1024u);
    EXPECT_EQ(player.Wait(20000), 0) << test::ReadFile(m_dir.File("player.err"));
    EXPECT_GE(std::filesystem::file_size(m_dir.File("https.wav")), 44u + 44100u * 2u);
    EXPECT_EQ(browser->Wait(40000), 0) << test::ReadFile(m_dir.File("browser.err"));
    const std::string dom = test::ReadFile(m_dir.File("dom.html"));
    const std::string marker = "<p id=\"t\">";
    const size_t at = dom.find(marker);
    ASSERT_NE(at, std::string::npos) << dom;
    EXPECT_GT(std::atof(dom.c_str() + at + marker.size()), 1.0) << "the audio element played\n"
                                                                << dom;
    test::ExpectHas(test::ReadFile(m_dir.File("browser.err")), {"Mixed Content"}, false);
}

// Debian's icecast2 relays our stream from one of its mounts; then we relay another of its mounts,
// where ffmpeg is the source.
TEST_F(EndToEndTest, Icecast2RelaysUsAndWeRelayIt) {
    if (!HaveTool("icecast2")) {
        GTEST_SKIP() << "icecast2 is installed by scripts/deps.sh";
    }
    auto encoder = Encoder({.seconds = 15});
    ASSERT_TRUE(ServerSays("source connected"));
    // icecast2 on a port of its own, run as nobody with its files in a folder of its own.
    test::TempDir ice;
    const int icePort = m_port + 4;
    std::filesystem::create_directories(ice.File("log"));
    std::filesystem::permissions(ice.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(ice.File("log"), std::filesystem::perms::all);
    test::WriteFile(
        ice.File("icecast.xml"),
        "<icecast><limits><clients>20</clients><sources>4</sources></limits><authentication>"
        "<source-password>hackme</source-password><admin-user>admin</admin-user><admin-password>"
        "hackme</admin-password></authentication><hostname>127.0.0.1</hostname><listen-socket>"
        "<port>" +
            std::to_string(icePort) +
            "</port><bind-address>127.0.0.1</bind-address></listen-socket><relay><server>127.0.0.1"
            "</server><port>" +
            std::to_string(m_port) +
            "</port><mount>/stream</mount><local-mount>/relayed</local-mount><on-demand>0"
            "</on-demand></relay><fileserve>0</fileserve><paths><logdir>" +
            ice.File("log") +
            "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/"
            "admin</adminroot></paths><logging><accesslog>access.log</accesslog><errorlog>"
            "error.log</errorlog><loglevel>2</loglevel></logging><security><chroot>0</chroot>"
            "<changeowner><user>nobody</user><group>nogroup</group></changeowner></security>"
            "</icecast>");
    Process icecast("icecast2", {"-c", ice.File("icecast.xml")}, ice.File("icecast.out"),
                    ice.File("icecast.err"));
    std::this_thread::sleep_for(2000ms);
    EXPECT_GE(Play({"mpg123", "-q", "-n", "100", "-w", m_dir.File("relayed.wav"),
                    Url("/relayed", icePort)},
                   "relayed.wav"),
              44u + 100u * 1152u * 2u)
        << test::ReadFile(ice.File("log/error.log"));

    // Our server again, now relaying the mount ffmpeg feeds on icecast2.
    encoder = test::ToneEncoder(icePort, ice.Path(), {.seconds = 15, .mount = "/upstream"});
    std::this_thread::sleep_for(1500ms);
    RestartServer(
        ("[Relay]\nHostname=127.0.0.1\nPort=" + std::to_string(icePort) + "\nStreamUrl=/upstream\n")
            .c_str());
    ASSERT_TRUE(ServerSays("source connected", 10000)) << test::ReadFile(m_dir.File("server.err"));
    EXPECT_GE(Play({"mpg123", "-q", "-n", "100", "-w", m_dir.File("ours.wav"), Url()}, "ours.wav"),
              44u + 100u * 1152u * 2u);
    icecast.Signal(SIGTERM);
    icecast.Wait(5000);
}

}  // namespace
}  // namespace orvanta
