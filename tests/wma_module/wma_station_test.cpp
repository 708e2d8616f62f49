// The WMA station end to end on 127.0.0.1: ovserver headless with ovwma.so and the WMA encoder
// plug-in in its program folder and a WMA configuration, ffmpeg pushing MP3, Ogg Vorbis or
// WMA, and ffmpeg and ffprobe playing over plain HTTP and the mmsh:// handshake. Then the module
// alone, refusing to start with an encoder plug-in it cannot use, and ovserver saying why.
#include "headless_server.h"
#include "ovstream/test_client.h"
#include "platform/registry_hive.h"
#include "service/service_host.h"
#include "support/recording_host_ui.h"
#include "test_process.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

namespace orvanta {
namespace {

class WmaStationTest : public test::HeadlessServerTest {
protected:
    void SetUp() override {
        if (!test::HaveTool("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is installed by scripts/deps.sh";
        }
        MakeProgramFolder({"ovserver", "ovwma.so", "ovwmaenc.so"});
        // The operator chose 64 kbit/s in the plug-in's dialog, which keeps it here; the
        // console hands it over to the module, the module to the plug-in.
        platform::RegistryValue bitrate{platform::kRegDword, std::vector<uint8_t>(4)};
        const uint32_t bits = 64000;
        std::memcpy(bitrate.data.data(), &bits, 4);
        ASSERT_TRUE(platform::RegistrySetValue(platform::RegistryRoot::CurrentUser,
                                               "Software\\KELVO\\OVServer\\Plugins\\OVWmaEnc",
                                               "Bitrate", bitrate));
        StartServer("[Media]\nFormat=WMA\n", 8000);
    }

    // ffmpeg pushing `seconds` of a tone at 96 kbit/s, once the station has it on air.
    std::unique_ptr<test::Process> Encoder(const std::string& codec, const std::string& type,
                                           const std::string& format, int seconds) {
        const size_t before = test::ReadFile(m_dir.File("server.out")).size();
        auto encoder = HeadlessServerTest::Encoder({codec, type, format, seconds, "96k"});
        EXPECT_TRUE(
            test::WaitForFileText(m_dir.File("server.out"), "source connected", 10000, before))
            << test::ReadFile(m_dir.File("encoder.err"));
        return encoder;
    }

    // Standard output and error of a tool that must end by itself within a minute.
    std::string Run(const std::vector<std::string>& command) {
        const std::string out = m_dir.File("tool.out");
        test::Process tool(command[0], {command.begin() + 1, command.end()}, out, out);
        EXPECT_EQ(tool.Wait(60000), 0) << command[0] << ": " << test::ReadFile(out);
        return test::ReadFile(out);
    }

    std::string Probe(const std::string& url, const std::string& entries) {
        return Run(
            {"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", url});
    }

    // Plays `seconds` of the station into a WAV file; its size in bytes.
    uintmax_t Play(const std::string& url, int seconds, const std::string& wav) {
        EXPECT_EQ(Run({"ffmpeg", "-nostdin", "-v", "error", "-i", url, "-t",
                       std::to_string(seconds), "-y", m_dir.File(wav)}),
                  "");
        std::error_code none;  // no file: nothing played
        const uintmax_t size = std::filesystem::file_size(m_dir.File(wav), none);
        return none ? 0 : size;
    }

    std::string Url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + "/stream";
    }
};

// One station, three sources in turn: MP3 and Ogg Vorbis are encoded with the operator's
// choice, WMA passes through untouched.
TEST_F(WmaStationTest, Mp3AndOggArePlayedAsWmaOverHttpAndMmshWithTitlesAndWmaPassesThrough) {
    auto encoder = Encoder("libmp3lame", "audio/mpeg", "mp3", 40);
    const std::string probe = Probe(Url("http"), "stream=codec_name,bit_rate,sample_rate,channels");
    for (const char* fact :
         {"codec_name=wmav2", "bit_rate=64000", "sample_rate=44100", "channels=2"}) {
        EXPECT_NE(probe.find(fact), std::string::npos) << probe;
    }
    // Ten seconds each (less the start of the first packet), decoded without an error; both
    // players join a stream under way.
    const uintmax_t nearlyTenSeconds = 98u * 44100u * 2u * 2u / 10u;
    EXPECT_GE(Play(Url("mmsh"), 10, "mmsh.wav"), nearlyTenSeconds);
    EXPECT_GE(Play(Url("http"), 10, "http.wav"), nearlyTenSeconds);
    // The panel counted them.
    EXPECT_TRUE(test::WaitForFileText(m_dir.File("server.out"), "listeners 1 / 5", 1000));
    {
        test::TestClient update(static_cast<uint16_t>(m_port));
        // "c291cmNlOmhhY2ttZQ==" is source:hackme.
        update.Send(
            "GET /admin/metadata?mode=updinfo&mount=/stream&song=Owl%20-%20Night%20%C3%9Cber "
            "HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n\r\n");
        EXPECT_NE(update.ReadAll(3000).find("Metadata update successful"), std::string::npos);
    }
    EXPECT_NE(Probe(Url("mmsh"), "format_tags=title")
                  .find("title=Owl - Night \xC3\x9C"
                        "ber"),
              std::string::npos);
    for (const auto& [codec, type, format, rate] :
         {std::tuple{"libvorbis", "application/ogg", "ogg", "bit_rate=64000"},
          // AAC in ADTS is taken and goes on the same WMA stream.
          std::tuple{"aac", "audio/aac", "adts", "bit_rate=64000"},
          // An encoder of its own WMA, framed for streaming: its 96 kbit/s reach players as sent.
          std::tuple{"wmav2", "video/x-ms-asf", "asf_stream", "bit_rate=96000"}}) {
        const size_t before = test::ReadFile(m_dir.File("server.out")).size();
        encoder->Signal(SIGTERM);
        encoder->Wait(5000);
        ASSERT_TRUE(
            test::WaitForFileText(m_dir.File("server.out"), "source not connected", 10000, before));
        encoder = Encoder(codec, type, format, 30);
        const std::string next = Probe(Url("mmsh"), "stream=codec_name,bit_rate");
        EXPECT_NE(next.find("codec_name=wmav2"), std::string::npos) << next;
        EXPECT_NE(next.find(rate), std::string::npos) << next;
        // Longer than the burst a joining player gets, which still holds the last source's
        // audio: the new source's own must follow it.
        const std::string wav = std::string(format) + ".wav";
        EXPECT_GT(Play(Url("mmsh"), 11, wav), 0u);
        const std::string played = Probe(m_dir.File(wav), "format=duration");
        EXPECT_GE(std::atof(played.substr(played.find('=') + 1).c_str()), 10.0) << format;
    }
    encoder->Signal(SIGTERM);
    encoder->Wait(5000);
}

// A WMA station with an MP3 fallback file: the fallback goes through the station's encoder like
// any source, and a player joined while it played hears it, the live source and it again
// without a break.
TEST_F(WmaStationTest, APlayerStaysThroughTheFallbackAndALiveSourceThatDrops) {
    Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=880:duration=2",
         "-c:a", "libmp3lame", "-b:a", "96k", "-y", m_dir.File("gap.mp3")});
    RestartServer("[Media]\nFormat=WMA\n[Fallback]\nFile=gap.mp3\n");
    ASSERT_TRUE(test::WaitForFileText(m_dir.File("server.out"), "fallback file", 10000));
    test::Process player(
        "ffmpeg",
        {"-nostdin", "-v", "error", "-i", Url("http"), "-t", "12", "-y", m_dir.File("heard.wav")},
        m_dir.File("player.out"), m_dir.File("player.err"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto encoder = Encoder("libmp3lame", "audio/mpeg", "mp3", 30);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const size_t before = test::ReadFile(m_dir.File("server.out")).size();
    encoder->Signal(SIGKILL);
    encoder->Wait(5000);
    EXPECT_TRUE(test::WaitForFileText(m_dir.File("server.out"),
                                      "source not connected | fallback file", 5000, before));
    EXPECT_EQ(player.Wait(30000), 0) << test::ReadFile(m_dir.File("player.err"));
    EXPECT_EQ(test::ReadFile(m_dir.File("player.err")), "");
    const std::string played = Probe(m_dir.File("heard.wav"), "format=duration");
    EXPECT_GE(std::atof(played.substr(played.find('=') + 1).c_str()), 11.5) << played;
}

// The real host hands a WMA configuration over to the real module: it starts only with an
// encoder plug-in of the program folder that takes the values, and says why not otherwise.
TEST(WmaModuleTest, AnEncoderChoiceTheModuleCannotUseIsRefusedWithTheReason) {
    // The catalogue finds the module here; the host loads it, and it its plug-in, from beside
    // the test program, as from the program folder.
    test::TempDir program;
    std::filesystem::copy_file(std::string(ORV_PROGRAM_DIR) + "/ovwma.so",
                               program.File("ovwma.so"));
    ::setenv("ORVANTA_USER_HIVE", program.File("user.reg").c_str(), 1);
    CServiceModuleCache modules;
    ASSERT_TRUE(modules.Init(program.Folder(), true));
    StationConfig config;
    config.SetDefaults();
    config.Format = kFormatWma;
    config.Password = "hackme";
    config.Port = static_cast<int32_t>(20000 + (::getpid() % 10000) * 2);
    ServiceStatus status;
    test::RecordingUi ui;
    CServiceHost host(modules, config, status, ui, program.Folder());

    struct Case {
        const char* plugin;
        int32_t value55, value56;
        const char* reason;
    };
    for (const Case& bad : {Case{"missing.so", 0, 0, "missing.so cannot be loaded"},
                            Case{"ovstream.so", 0, 0, "is not a WMA encoder plug-in"},
                            Case{"../ovwmaenc.so", 0, 0, "not a file name of the program folder"},
                            Case{"ovwmaenc.so", 12345, 441002, "refuses 12 kbit/s"},
                            Case{"ovwmaenc.so", 128000, 441003, "44100 Hz, 3 channel(s)"},
                            Case{"ovwmaenc.so", -1, -1, "refuses 0 kbit/s"}}) {
        config.EncoderModule = bad.plugin;
        config.EncoderValue55 = bad.value55;
        config.EncoderValue56 = bad.value56;
        ui.messages = {""};
        EXPECT_FALSE(host.Start()) << bad.plugin;
        EXPECT_NE(ui.messages.back().find(bad.reason), std::string::npos) << ui.messages.back();
    }

    host.Stop();
    ::unsetenv("ORVANTA_USER_HIVE");
}

// ovserver headless, told to start and failing: it says the module's reason, and points at the
// port only when another program holds it.
class FailedStartTest : public test::HeadlessServerTest {
protected:
    // The server's standard error once it has said that the start failed and been stopped.
    std::string FailedStart(const std::string& config) {
        test::WriteFile(m_dir.File("Config.ini"), "[Broadcast]\nPassword=hackme\n[Network]\nPort=" +
                                                      std::to_string(m_port) + "\n" + config);
        test::Process server(m_dir.File("ovserver"), {"--headless", "/start"},
                             m_dir.File("server.out"), m_dir.File("server.err"), m_dir.Path());
        EXPECT_TRUE(test::WaitForFileText(m_dir.File("server.err"), "did not start", 10000));
        // The port message, when it comes, follows at once; the first status line comes later.
        test::WaitForFileText(m_dir.File("server.err"), "occupied", 500);
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(10000), 0);
        return test::ReadFile(m_dir.File("server.err"));
    }
};

TEST_F(FailedStartTest, AMissingEncoderIsNamedAndATakenPortIsTheOnlyOneCalledTaken) {
    MakeProgramFolder({"ovserver", "ovwma.so", "ovstream.so"});
    // A port of the kernel's choice on 127.0.0.1; its pair above is not looked at here.
    uint16_t port = 0;
    const int held = test::LoopbackSocket(port, 0);
    m_port = port;
    ::close(held);
    // The WMA encoder plug-in is not in the program folder.
    std::string err = FailedStart("[Media]\nFormat=WMA\n");
    EXPECT_NE(err.find("The streaming service did not start: the WMA encoder plug-in "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ovwmaenc.so cannot be loaded"), std::string::npos) << err;
    EXPECT_EQ(err.find("occupied"), std::string::npos) << err;

    // An MP3 station on a port another program listens on.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    err = FailedStart("");
    ::close(taken);
    EXPECT_NE(err.find("Address already in use"), std::string::npos) << err;
    EXPECT_NE(err.find("Orvanta Server: Critical error occurred - TCP " + std::to_string(m_port) +
                       " port is already occupied by another application."),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace orvanta
