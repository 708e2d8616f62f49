// The WMA station end to end on 127.0.0.1: ovserver headless with ovwma.so and the WMA encoder
// plug-in in its program folder and a WMA configuration, ffmpeg pushing MP3, Ogg Vorbis or
// WMA, and ffmpeg and ffprobe playing over plain HTTP and the mmsh:// handshake. Then the module
// alone, refusing to start with an encoder plug-in it cannot use.
#include "headless_server.h"
#include "ovstream/test_client.h"
#include "platform/registry_hive.h"
#include "service/service_host.h"
#include "stream/asf.h"
#include "test_process.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using test::Process;

using test::WaitForFileText;

class WmaStationTest : public test::HeadlessServerTest {
protected:
    void SetUp() override {
        if (!test::HaveTool("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is installed by scripts/deps.sh";
        }
        MakeProgramFolder({"ovserver", "ovwma.so", "ovwmaenc.so"});
        // The operator chose 64 kbit/s in the plug-in's dialog, which keeps it here.
        platform::RegistryValue bitrate{platform::kRegDword, std::vector<uint8_t>(4)};
        const uint32_t bits = 64000;
        std::memcpy(bitrate.data.data(), &bits, 4);
        ASSERT_TRUE(platform::RegistrySetValue(platform::RegistryRoot::CurrentUser,
                                               "Software\\KELVO\\OVServer\\Plugins\\OVWmaEnc",
                                               "Bitrate", bitrate));
        StartServer("[Media]\nFormat=WMA\n", 8000);
    }

    // ffmpeg pushing `seconds` of a tone at 96 kbit/s, once the station has it on air.
    std::unique_ptr<Process> Encoder(const std::string& codec, const std::string& type,
                                     const std::string& format, int seconds) {
        const size_t before = test::ReadFile(m_dir.File("server.out")).size();
        auto encoder = HeadlessServerTest::Encoder({codec, type, format, seconds, "96k"});
        EXPECT_TRUE(WaitForFileText(m_dir.File("server.out"), "source connected", 10000, before))
            << test::ReadFile(m_dir.File("encoder.err"));
        return encoder;
    }

    // Standard output and error of a tool that must end by itself within a minute.
    std::string Run(const std::vector<std::string>& command) {
        const std::string out = m_dir.File("tool.out");
        Process tool(command[0], {command.begin() + 1, command.end()}, out, out);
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

TEST_F(WmaStationTest, Mp3SourcePlaysAsWmaOverHttpAndMmshWithTitles) {
    auto encoder = Encoder("libmp3lame", "audio/mpeg", "mp3", 40);
    // Encoded at the bitrate the operator chose, not the source's.
    const std::string probe = Probe(Url("http"), "stream=codec_name,bit_rate,sample_rate");
    EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=64000"), std::string::npos) << probe;

    // Ten seconds each (less the start of the first packet), decoded without an error; both
    // players join a stream under way.
    const uintmax_t nearlyTenSeconds = 98u * 44100u * 2u * 2u / 10u;
    EXPECT_GE(Play(Url("mmsh"), 10, "mmsh.wav"), nearlyTenSeconds);
    EXPECT_GE(Play(Url("http"), 10, "http.wav"), nearlyTenSeconds);
    // The panel counted them.
    EXPECT_TRUE(WaitForFileText(m_dir.File("server.out"), "listeners 1 / 5", 1000));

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
    encoder->Signal(SIGTERM);
    encoder->Wait(5000);
}

TEST_F(WmaStationTest, OggVorbisIsEncodedAndWmaPassesThroughUntouched) {
    {
        auto encoder = Encoder("libvorbis", "application/ogg", "ogg", 8);
        const std::string probe = Probe(Url("mmsh"), "stream=codec_name,bit_rate");
        EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
        EXPECT_NE(probe.find("bit_rate=64000"), std::string::npos) << probe;
        EXPECT_EQ(encoder->Wait(20000), 0);
    }
    const size_t ended = test::ReadFile(m_dir.File("server.out")).size();
    ASSERT_TRUE(WaitForFileText(m_dir.File("server.out"), "source not connected", 10000, ended));
    // An encoder of its own WMA, framed for streaming: its 96 kbit/s reach players as sent.
    auto encoder = Encoder("wmav2", "video/x-ms-asf", "asf_stream", 30);
    const std::string probe = Probe(Url("http"), "stream=codec_name,bit_rate");
    EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=96000"), std::string::npos) << probe;
    EXPECT_GE(Play(Url("mmsh"), 5, "pass.wav"), 4u * 44100u * 2u);
    encoder->Signal(SIGTERM);
    encoder->Wait(5000);
}

// The service host, recording what it would show the operator.
class RecordingUi : public IServiceHostUi {
public:
    void ShowHostMessage(const std::string& text) override { shown += text + "\n"; }
    bool HasMainWindow() override { return false; }
    Answer AskYesNoCancel(const std::string&) override { return kAnswerNo; }
    void EnableWindows(bool) override {}
    void PumpMessages() override {}
    std::string shown;
};

// The real host hands a WMA configuration over to the real module: it starts only with an
// encoder plug-in of the program folder that takes the values, says why not otherwise, and
// the values it was handed are the stream's.
TEST(WmaModuleTest, TheHostsEncoderChoiceReachesTheStreamOrIsRefusedWithTheReason) {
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
    RecordingUi ui;
    CServiceHost host(modules, config, status, ui, program.Folder());

    struct Case {
        const char* plugin;
        int32_t value55, value56;
        const char* reason;
    };
    for (const Case& bad : {Case{"missing.so", 0, 0, "missing.so cannot be loaded"},
                            Case{"ovstream.so", 0, 0, "is not a WMA encoder plug-in"},
                            Case{"../ovwmaenc.so", 0, 0, "not a file name of the program folder"},
                            Case{"ovwmaenc.so", 12345, 441002, "refuses 12 kbit/s"}}) {
        config.EncoderModule = bad.plugin;
        config.EncoderValue55 = bad.value55;
        config.EncoderValue56 = bad.value56;
        ui.shown.clear();
        EXPECT_FALSE(host.Start()) << bad.plugin;
        EXPECT_NE(ui.shown.find(bad.reason), std::string::npos) << ui.shown;
    }

    config.EncoderModule = "ovwmaenc.so";
    config.EncoderValue55 = 32000;
    config.EncoderValue56 = 220501;
    for (int attempt = 0; attempt < 20 && !host.IsRunning(); ++attempt) {
        config.Port += 2;
        host.Start();
    }
    ASSERT_TRUE(host.IsRunning()) << ui.shown;
    test::TestClient source(static_cast<uint16_t>(config.Port + 1));
    source.Send("hackme\r\n\r\n" + test::Mp3Frames(40));
    // Once the source is on air (its first frames checked), a listener gets the header.
    std::string answer;
    for (int attempt = 0; attempt < 50 && answer.rfind("HTTP/1.0 200", 0) != 0; ++attempt) {
        std::this_thread::sleep_for(100ms);
        test::TestClient listener(static_cast<uint16_t>(config.Port));
        listener.Send("GET /stream HTTP/1.0\r\n\r\n");
        answer = listener.ReadAll(1000);
    }
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    engine::AsfStreamFacts facts;
    std::string why;
    ASSERT_EQ(engine::ParseAsfHeader(std::string_view(answer).substr(body + 4), facts, &why),
              engine::AsfParse::kDone)
        << why;
    EXPECT_EQ(facts.bitrate, 32000);
    EXPECT_EQ(facts.sampleRate, 22050);
    EXPECT_EQ(facts.channels, 1);
    host.Stop();
    ::unsetenv("ORVANTA_USER_HIVE");
}

}  // namespace
}  // namespace orvanta
