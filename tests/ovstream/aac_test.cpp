// AAC sources on 127.0.0.1: a file ffmpeg encoded as AAC-LC in ADTS, pushed faster than real
// time, as audio/aac and under the audio/mpeg label some encoders give it; ffprobe and ffmpeg
// read the stream and the HLS window, a listener reads ICY titles, the status tells the audio.
#include "ovstream/engine_ports.h"
#include "ovstream/test_client.h"
#include "test_process.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>

namespace orvanta::engine {
namespace {

using namespace std::chrono_literals;
using test::TestClient;

class AacEngineTest : public test::EngineFixture {
protected:
    void SetUp() override {
        if (!test::HaveTool("ffmpeg") || !test::HaveTool("ffprobe")) {
            GTEST_SKIP() << "ffmpeg is installed by scripts/deps.sh";
        }
        m_settings.timeout = 5;
        m_settings.hlsSegmentSeconds = 2;
        m_settings.hlsWindow = 10;
        // 12 s of a 440 Hz tone, mono, 44.1 kHz; ffmpeg encodes it in a fraction of a second.
        test::Process encoder("ffmpeg",
                              {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=12", "-c:a", "aac", "-b:a", "96k",
                               "-f", "adts", m_dir.File("tone.aac")},
                              m_dir.File("make.out"), m_dir.File("make.err"));
        ASSERT_EQ(encoder.Wait(30000), 0) << test::ReadFile(m_dir.File("make.err"));
        m_aac = test::ReadFile(m_dir.File("tone.aac"));
        ASSERT_GT(m_aac.size(), 100'000u);
    }

    // A source on /stream announcing `type`, sending the first `bytes` of the file.
    std::unique_ptr<TestClient> Source(const std::string& type, size_t bytes) {
        auto source = std::make_unique<TestClient>(m_port);
        source->Send(
            "SOURCE /stream HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
            "Content-Type: " +
            type + "\r\nIce-Name: Night Owl\r\n\r\n");
        EXPECT_PRED2(test::StartsWith, source->ReadUntil("\r\n\r\n"), "HTTP/1.0 200");
        source->Send(m_aac.substr(0, bytes));
        return source;
    }

    // What the tool prints, run on `url` of the engine; its errors in `name`.err.
    std::string Run(const std::string& tool, std::vector<std::string> args,
                    const std::string& name) {
        test::Process process(tool, args, m_dir.File(name + ".out"), m_dir.File(name + ".err"));
        EXPECT_EQ(process.Wait(30000), 0)
            << name << ": " << test::ReadFile(m_dir.File(name + ".err"));
        return test::ReadFile(m_dir.File(name + ".out"));
    }

    std::string Probe(const std::string& path, const std::string& name) {
        return Run("ffprobe",
                   {"-hide_banner", "-loglevel", "error", "-show_entries",
                    "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
                    "http://127.0.0.1:" + std::to_string(m_port) + path},
                   name);
    }

    // Decodes `seconds` of `path` with ffmpeg stopping at the first decode error: its error
    // output, which must be empty.
    std::string DecodeErrors(const std::string& path, int seconds, const std::string& name,
                             std::vector<std::string> before = {}) {
        std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error",
                                         "-xerror"};
        args.insert(args.end(), before.begin(), before.end());
        args.insert(args.end(), {"-i", "http://127.0.0.1:" + std::to_string(m_port) + path, "-t",
                                 std::to_string(seconds), "-f", "null", "-"});
        Run("ffmpeg", args, name);
        return test::ReadFile(m_dir.File(name + ".err"));
    }

    test::TempDir m_dir;
    std::string m_aac;
};

// The first ICY title in what a listener asking for them reads within a few seconds.
std::string FirstIcyTitle(TestClient& listener) {
    const std::string head = listener.ReadUntil("\r\n\r\n");
    const size_t at = head.find("icy-metaint:");
    if (at == std::string::npos) {
        return "no icy-metaint in " + head;
    }
    const size_t interval = std::stoul(head.substr(at + 12));
    for (int block = 0; block < 20; ++block) {
        if (listener.Read(interval).size() != interval) {
            return "stream ended";
        }
        const std::string length = listener.Read(1);
        if (length.empty()) {
            return "stream ended";
        }
        const std::string meta = listener.Read(static_cast<unsigned char>(length[0]) * 16u);
        std::smatch match;
        if (std::regex_search(meta, match, std::regex("StreamTitle='([^']*)';"))) {
            return match[1];
        }
    }
    return "no title";
}

TEST_F(AacEngineTest, ListenersHlsAndTheStatusGetTheSourcesAac) {
    Start();
    // About 4 s of audio first: what a listener joining gets at once.
    auto source = Source("audio/aac", 48'000);
    ASSERT_TRUE(WaitForSource(true));
    EXPECT_NE(Get("GET /admin.cgi?pass=hackme&mode=updinfo&song=Night%20Song HTTP/1.0\r\n\r\n")
                  .find("200 OK"),
              std::string::npos);

    TestClient listener(m_port);
    listener.Send("GET /stream HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    source->Send(m_aac.substr(48'000));  // the rest, at once
    EXPECT_EQ(FirstIcyTitle(listener), "Night Song");

    EXPECT_EQ(Probe("/stream", "probe_stream"), "aac,44100,1\n");
    EXPECT_EQ(DecodeErrors("/stream", 3, "decode_stream"), "");

    const std::string head = Get("HEAD /stream HTTP/1.0\r\n\r\n");
    EXPECT_NE(head.find("Content-Type: audio/aac\r\n"), std::string::npos) << head;
    const std::string status = Get("GET /status-json.xsl HTTP/1.0\r\n\r\n");
    for (const char* fact :
         {"\"server_type\":\"audio/aac\"", "\"samplerate\":44100", "\"channels\":1"}) {
        EXPECT_NE(status.find(fact), std::string::npos) << fact << " in " << status;
    }
    // Measured from the frames, as no bitrate was announced: about the 96k asked of ffmpeg
    // (its encoder spends less on a pure tone).
    std::smatch bitrate;
    ASSERT_TRUE(std::regex_search(status, bitrate, std::regex("\"bitrate\":([0-9]+)"))) << status;
    EXPECT_GT(std::stoi(bitrate[1]), 20) << status;
    EXPECT_LT(std::stoi(bitrate[1]), 140) << status;

    // 12 s in 2 s segments: five published, the sixth under way.
    std::string playlist;
    test::WaitUntil([&] {
        playlist = Get("GET /live.m3u8 HTTP/1.0\r\n\r\n");
        return std::count(playlist.begin(), playlist.end(), '\n') > 14;
    });
    const size_t named = playlist.find("live/");
    ASSERT_NE(named, std::string::npos) << playlist;
    const std::string segment = "/" + playlist.substr(named, playlist.find('\n', named) - named);
    EXPECT_EQ(segment.substr(segment.size() - 4), ".aac") << playlist;
    const std::string answer = Get("GET " + segment + " HTTP/1.0\r\n\r\n");
    EXPECT_NE(answer.find("Content-Type: audio/aac\r\n"), std::string::npos) << answer;
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.substr(0, 3), "ID3");
    EXPECT_NE(body.find(std::string("com.apple.streaming.transportStreamTimestamp\0", 45)),
              std::string::npos);
    const std::string master = Get("GET /live/master.m3u8 HTTP/1.0\r\n\r\n");
    EXPECT_NE(master.find(",CODECS=\"mp4a.40.2\"\n../live.m3u8\n"), std::string::npos) << master;

    // The playlist's program gets a line of its own.
    EXPECT_NE(Probe("/live.m3u8", "probe_hls").find("aac,44100,1\n"), std::string::npos);
    EXPECT_EQ(DecodeErrors("/live.m3u8", 8, "decode_hls", {"-live_start_index", "0"}), "");
}

// Encoders that label AAC audio/mpeg (and v1 sources, which name no type) are taken by the
// first bytes, not refused for holding no MP3.
TEST_F(AacEngineTest, AacLabelledAudioMpegIsTakenForWhatItIs) {
    Start();
    auto source = Source("audio/mpeg", 48'000);
    ASSERT_TRUE(WaitForSource(true));
    const std::string head = Get("HEAD /stream HTTP/1.0\r\n\r\n");
    EXPECT_NE(head.find("Content-Type: audio/aac\r\n"), std::string::npos) << head;
    EXPECT_EQ(Probe("/stream", "probe_labelled"), "aac,44100,1\n");
    EXPECT_EQ(DecodeErrors("/stream", 2, "decode_labelled"), "");
}

}  // namespace
}  // namespace orvanta::engine
