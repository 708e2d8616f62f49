// The WMA station end to end on 127.0.0.1: ovserver headless with ovwma.so and the WMA encoder
// plug-in in its program folder and a WMA configuration, ffmpeg pushing MP3, Ogg Vorbis or
// WMA, and ffmpeg and ffprobe playing over plain HTTP and the mmsh:// handshake. Then the module
// alone, refusing to start with an encoder plug-in it cannot use.
#include "ovstream/test_client.h"
#include "platform/registry_hive.h"
#include "support/module_holder.h"
#include "test_process.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <orvanta/service_options.h>
#include <random>
#include <string>
#include <thread>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using test::Process;

// Whether `text` appears in the file beyond its first `from` bytes within the time.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs, size_t from = 0) {
    for (int i = 0; i < timeoutMs / 50; ++i) {
        const std::string content = test::ReadFile(path);
        if (content.size() > from && content.find(text, from) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class WmaStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "ffmpeg is installed by scripts/deps.sh";
        }
        for (const char* file : {"ovserver", "ovwma.so", "ovwmaenc.so"}) {
            std::filesystem::copy_file(std::string(ORV_PROGRAM_DIR) + "/" + file, m_dir.File(file));
        }
        ::setenv("ORVANTA_USER_HIVE", m_dir.File("user.reg").c_str(), 1);
        ::setenv("ORVANTA_MACHINE_HIVE", m_dir.File("machine.reg").c_str(), 1);
        // The operator chose 64 kbit/s in the plug-in's dialog, which keeps it here.
        platform::RegistryValue bitrate{platform::kRegDword, std::vector<uint8_t>(4)};
        const uint32_t bits = 64000;
        std::memcpy(bitrate.data.data(), &bits, 4);
        ASSERT_TRUE(platform::RegistrySetValue(platform::RegistryRoot::CurrentUser,
                                               "Software\\KELVO\\OVServer\\Plugins\\OVWmaEnc",
                                               "Bitrate", bitrate));
        std::mt19937 random(static_cast<unsigned>(::getpid()) * 3u);
        for (int attempt = 0; attempt < 5 && !m_server; ++attempt) {
            m_port = 20001 + static_cast<int>(random() % 20000) * 2;
            test::WriteFile(
                m_dir.File("Config.ini"),
                "[Broadcast]\nPassword=hackme\n[Network]\nPort=" + std::to_string(m_port) +
                    "\n[Limits]\nMaxClient=5\nTimeout=3\n[Media]\nFormat=WMA\n");
            m_server = std::make_unique<Process>(
                m_dir.File("ovserver"),
                std::vector<std::string>{"--headless", "/start", "--status-interval=1"},
                m_dir.File("server.out"), m_dir.File("server.err"), m_dir.Path());
            if (!WaitForText(m_dir.File("server.out"), "Service started", 8000)) {
                m_server->Signal(SIGTERM);
                m_server->Wait(5000);
                m_server.reset();
            }
        }
        ASSERT_TRUE(m_server) << test::ReadFile(m_dir.File("server.err"));
    }
    void TearDown() override {
        if (m_server) {
            m_server->Signal(SIGTERM);
            EXPECT_EQ(m_server->Wait(10000), 0) << test::ReadFile(m_dir.File("server.err"));
        }
        ::unsetenv("ORVANTA_USER_HIVE");
        ::unsetenv("ORVANTA_MACHINE_HIVE");
    }

    // ffmpeg pushing `seconds` of a tone with `codec` over the Icecast protocol.
    std::unique_ptr<Process> Encoder(const std::string& codec, const std::string& type,
                                     const std::string& format, int seconds) {
        const size_t before = test::ReadFile(m_dir.File("server.out")).size();
        auto encoder = std::make_unique<Process>(
            "ffmpeg",
            std::vector<std::string>{
                "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=" + std::to_string(seconds), "-c:a", codec, "-b:a",
                "96k", "-content_type", type, "-f", format,
                "icecast://source:hackme@127.0.0.1:" + std::to_string(m_port) + "/stream"},
            m_dir.File("encoder.out"), m_dir.File("encoder.err"));
        EXPECT_TRUE(WaitForText(m_dir.File("server.out"), "source connected", 10000, before))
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

    test::TempDir m_dir;
    std::unique_ptr<Process> m_server;
    int m_port = 0;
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
    EXPECT_TRUE(WaitForText(m_dir.File("server.out"), "listeners 1 / 5", 1000));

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
    ASSERT_TRUE(WaitForText(m_dir.File("server.out"), "source not connected", 10000, ended));
    // An encoder of its own WMA, framed for streaming: its 96 kbit/s reach players as sent.
    auto encoder = Encoder("wmav2", "video/x-ms-asf", "asf_stream", 30);
    const std::string probe = Probe(Url("http"), "stream=codec_name,bit_rate");
    EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=96000"), std::string::npos) << probe;
    EXPECT_GE(Play(Url("mmsh"), 5, "pass.wav"), 4u * 44100u * 2u);
    encoder->Signal(SIGTERM);
    encoder->Wait(5000);
}

// The module as the console's host hands WMA over to it: it starts only with an encoder
// plug-in of the program folder that takes the values, and says why not otherwise.
TEST(WmaModuleTest, StartsOnlyWithAnEncoderItCanUse) {
    test::TempDir dir;
    for (const char* file : {"ovwma.so", "ovwmaenc.so", "ovstream.so"}) {
        std::filesystem::copy_file(std::string(ORV_PROGRAM_DIR) + "/" + file, dir.File(file));
    }
    ::setenv("ORVANTA_USER_HIVE", dir.File("user.reg").c_str(), 1);
    CModuleHolder holder;
    IServiceController* c = holder.LoadServiceModule(dir.File("ovwma.so"), "");
    ASSERT_NE(c, nullptr) << holder.Error();
    ServiceModuleInfo info{};
    c->Describe(&info);
    EXPECT_EQ(info.formatMask, 4u);
    EXPECT_STREQ(info.fileName, "ovwma.so");
    const auto startError = reinterpret_cast<OrvantaServiceStartErrorFunction>(
        holder.Symbol(ORVANTA_SERVICE_START_ERROR_NAME));
    ASSERT_NE(startError, nullptr);

    const auto port = [] { return static_cast<int32_t>(20000 + (::getpid() % 10000) * 2); };
    struct Case {
        const char* plugin;
        int32_t value56, value55;
    };
    for (const Case& bad : {Case{"missing.so", 0, 0}, Case{"ovstream.so", 0, 0},
                            Case{"../ovwmaenc.so", 0, 0}, Case{"ovwmaenc.so", 441002, 12345}}) {
        c->SetEncoderPlugin(bad.plugin);
        c->SetEncoderValues(bad.value56, bad.value55, 0);
        EXPECT_EQ(c->Start(port(), 0), 0) << bad.plugin << " " << bad.value55;
        EXPECT_EQ(c->IsRunning(), 0);
        // The reason the console shows, naming what is wrong.
        const std::string why = startError(c);
        EXPECT_NE(why.find(bad.value55 != 0 ? "refuses 12 kbit/s" : bad.plugin), std::string::npos)
            << why;
    }
    c->SetEncoderPlugin("ovwmaenc.so");
    c->SetEncoderValues(220501, 32000, 0);
    int32_t started = 0;
    for (int32_t p = port(), tries = 0; tries < 20 && started == 0; ++tries, p += 2) {
        started = c->Start(p, 0);
    }
    EXPECT_EQ(started, 1);
    EXPECT_STREQ(startError(c), "");
    c->Stop();
    EXPECT_EQ(c->IsRunning(), 0);
    ::unsetenv("ORVANTA_USER_HIVE");
}

}  // namespace
}  // namespace orvanta
