// The first song's title, in the orders encoders really send it: before the source connects,
// and between the source request and its first audio; and the title a new source must not take
// over from the one before it. Driven on 127.0.0.1 with the bytes ezstream sends.
#include "ovstream/engine_ports.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvanta::engine {
namespace {

using test::ExpectHas;
using test::Mp3Frames;
using test::TestClient;

class FirstTitleTest : public test::EngineFixture {
protected:
    // "c291cmNlOmhhY2ttZQ==" is source:hackme.
    static constexpr const char* kAuthorization = "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n";

    // An Icecast-style source whose request has been answered; no audio sent yet.
    std::unique_ptr<TestClient> Source() {
        auto source = std::make_unique<TestClient>(m_port);
        source->Send(std::string("SOURCE /stream HTTP/1.0\r\n") + kAuthorization +
                     "Content-Type: audio/mpeg\r\nice-name: Night Owl\r\n\r\n");
        EXPECT_NE(source->ReadUntil("\r\n\r\n").find(" 200 "), std::string::npos);
        return source;
    }
    // The update ezstream sends for a song with artist and title tags.
    void Update(const std::string& title) {
        ExpectHas(Get("GET /admin/metadata?mode=updinfo&mount=%2fstream&charset=UTF%2d8"
                      "&artist=Band&title=" +
                      title + " HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1\r\n" +
                      kAuthorization + "\r\n"),
                  {" 200 OK\r\n"});
    }
    std::string StatusTitle() {
        const std::string status = Get("GET /status-json.xsl HTTP/1.0\r\n\r\n");
        const size_t at = status.find("\"title\":\"");
        if (at == std::string::npos) {
            return "<no title in " + status + ">";
        }
        const size_t from = at + 9;
        return status.substr(from, status.find('"', from) - from);
    }
};

TEST_F(FirstTitleTest, ATitleSentAroundTheLoginIsTheSourcesAndTheNextSourceStartsWithout) {
    Start();
    // Before the source connects: the station is silent, the title waits for it.
    Update("One");
    auto source = Source();
    source->Send(Mp3Frames(40));
    ASSERT_TRUE(WaitForSource());
    EXPECT_EQ(StatusTitle(), "Band - One");
    Update("Two");
    EXPECT_EQ(StatusTitle(), "Band - Two");

    // The next source says nothing: the last one's title is not its own.
    source.reset();
    ASSERT_TRUE(WaitForSource(false));
    source = Source();
    source->Send(Mp3Frames(40));
    ASSERT_TRUE(WaitForSource());
    EXPECT_EQ(StatusTitle(), "");

    // ezstream's order: the request is answered, the update comes, then the first audio, which
    // the engine verifies before the source goes on air.
    source.reset();
    ASSERT_TRUE(WaitForSource(false));
    source = Source();
    Update("Three");
    source->Send(Mp3Frames(2));
    source->Send(Mp3Frames(40));
    ASSERT_TRUE(WaitForSource());
    EXPECT_EQ(StatusTitle(), "Band - Three");
    // Listeners asking for titles get it in their first metadata block too.
    TestClient listener(m_port);
    listener.Send("GET /stream HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    ExpectHas(listener.ReadUntil("\r\n\r\n"), {"icy-metaint:8192\r\n"});
    source->Send(Mp3Frames(40));
    const std::string audio = listener.Read(8192 + 1);
    ASSERT_EQ(audio.size(), 8193u);
    ExpectHas(listener.Read(static_cast<unsigned char>(audio[8192]) * 16u),
              {"StreamTitle='Band - Three';"});
}

}  // namespace
}  // namespace orvanta::engine
