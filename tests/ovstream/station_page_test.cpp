// The station's own page on a real engine: the page and what it links (its compiled-in files,
// the manifest and the icons, the document its script polls), with the headers that keep them
// safe and cached as they should be; text from the source escaped; and an operator's own pages
// still first.
#include "engine/engine.h"
#include "ovstream/engine_ports.h"
#include "ovstream/test_client.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace orvanta::engine {
namespace {

using test::ExpectHas;
using test::Mp3Frames;
using test::StartsWith;

class StationPageTest : public test::EngineFixture {
protected:
    void SetUp() override {
        m_settings.contentDirectory = m_content.Folder();
        m_settings.indexPage = "index.html";
        m_settings.languageCode = 0x412;  // Korean
    }

    // A source announcing markup everywhere it can, and a title that is a script.
    std::unique_ptr<test::TestClient> MarkupSource() {
        auto source = V1Source(
            "icy-name:Night <b>Owl</b>\r\nicy-genre:Jazz & \"Blues\"\r\n"
            "icy-url:javascript:alert(1)\r\nicy-br:128\r\n\r\n");
        source->Send(Mp3Frames(40));
        return source;
    }
    void Title(const std::string& song) {
        EXPECT_PRED2(
            StartsWith,
            Get("GET /admin.cgi?pass=hackme&mode=updinfo&song=" + song + " HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 200");
    }
    // GET `path` as a browser on radio.example asks for it.
    std::string Browse(const std::string& path) {
        return Get("GET " + path +
                   " HTTP/1.1\r\nHost: radio.example:8000\r\nUser-Agent: Mozilla/5.0\r\n"
                   "Accept: text/html\r\nConnection: close\r\n\r\n");
    }
    static std::string Head(const std::string& answer) {
        return answer.substr(0, answer.find("\r\n\r\n") + 2);
    }
    static std::string Body(const std::string& answer) {
        const size_t end = answer.find("\r\n\r\n");
        return end == std::string::npos ? "" : answer.substr(end + 4);
    }
    // The first address in `text` that `pattern` (one group) finds.
    static std::string Find(const std::string& text, const std::string& pattern) {
        std::smatch match;
        return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
    }

    test::TempDir m_content;
};

TEST_F(StationPageTest, ThePageItsFilesAndItsDocumentAreSafeAndCachedAsTheyShouldBe) {
    test::WriteFile(m_content.File("logo.png"), "\x89PNG the station's logo");
    Start();
    auto source = MarkupSource();
    ASSERT_TRUE(WaitForSource());
    Title("First%20Song");
    Title("%3Cscript%3Ealert(1)%3C/script%3E");

    const std::string page = Browse("/");
    ExpectHas(Head(page), {"HTTP/1.0 200", "Content-Type: text/html; charset=utf-8\r\n",
                           "Content-Security-Policy: default-src 'self'; media-src 'self' blob:; "
                           "connect-src 'self';",
                           "Cache-Control: no-cache\r\n"});
    ExpectHas(Head(page), {"unsafe-inline"}, false);
    const std::string html = Body(page);
    ExpectHas(html, {"<html lang=\"ko\">", "<title>Night &lt;b&gt;Owl&lt;/b&gt;</title>",
                     "<p id=\"station-title\">&lt;script&gt;alert(1)&lt;/script&gt;</p>",
                     "<li>First Song</li>", "Jazz &amp; &quot;Blues&quot;",
                     "<audio id=\"station-audio\" controls preload=\"none\" src=\"/stream\">",
                     "<img id=\"station-logo\" src=\"/logo.png\"",
                     "property=\"og:image\" content=\"http://radio.example:8000/logo.png\"",
                     "property=\"og:audio\" content=\"http://radio.example:8000/stream\"",
                     "<link rel=\"manifest\" href=\"/manifest.webmanifest\">"});
    // Nothing from the source as markup, no script or style inline, no link that runs script.
    ExpectHas(html, {"<b>Owl", "<script>", "<style", " style=", "javascript:", "onclick"}, false);

    // The script and the style sheet: versioned addresses kept a year, their plain names (for
    // operators' own pages) checked on each use; together with the page under 60 kB.
    const std::string script = Find(html, "src=\"(/assets/player\\.[0-9a-f]{12}\\.js)\"");
    const std::string style = Find(html, "href=\"(/assets/station\\.[0-9a-f]{12}\\.css)\"");
    ASSERT_FALSE(script.empty() || style.empty()) << html;
    size_t total = html.size();
    for (const auto& [path, type] :
         {std::pair{script, "text/javascript"}, std::pair{style, "text/css"}}) {
        const std::string versioned = Browse(path);
        ExpectHas(Head(versioned), {"HTTP/1.0 200", std::string("Content-Type: ") + type,
                                    "Cache-Control: public, max-age=31536000, immutable\r\n"});
        total += Body(versioned).size();
        const std::string plain = std::regex_replace(path, std::regex("\\.[0-9a-f]{12}\\."), ".");
        const std::string unversioned = Browse(plain);
        ExpectHas(Head(unversioned), {"HTTP/1.0 200", "Cache-Control: no-cache\r\n"});
        EXPECT_EQ(Body(unversioned), Body(versioned)) << plain;
        // The check again costs no body.
        const std::string etag = Find(Head(unversioned), "ETag: (\"[0-9a-f]{12}\")");
        const std::string again =
            Get("GET " + plain + " HTTP/1.0\r\nIf-None-Match: " + etag + "\r\n\r\n");
        EXPECT_PRED2(StartsWith, again, "HTTP/1.0 304 Not Modified") << etag;
        EXPECT_EQ(Body(again), "");
    }
    EXPECT_LT(total, 60u * 1024);
    EXPECT_PRED2(StartsWith, Browse("/assets/player.000000000000.js"), "HTTP/1.0 404");

    // The manifest and the icons it names, which the page's Media Session also uses.
    const std::string manifest = Browse("/manifest.webmanifest");
    ExpectHas(manifest, {"Content-Type: application/manifest+json", "\"name\":\"Night <b>Owl</b>\"",
                         "\"start_url\":\"/\"", "\"display\":\"standalone\"",
                         "\"sizes\":\"192x192\"", "\"sizes\":\"512x512\""});
    for (const char* size : {"192", "512"}) {
        const std::string icon = Find(
            manifest, "\"src\":\"(/assets/icon-" + std::string(size) + "\\.[0-9a-f]{12}\\.png)\"");
        const std::string png = Browse(icon);
        ExpectHas(Head(png), {"HTTP/1.0 200", "Content-Type: image/png"});
        EXPECT_PRED2(StartsWith, Body(png), "\x89PNG\r\n") << icon;
    }

    // What the script polls: fresh every time, titles as JSON text, no addresses.
    const std::string now = Browse("/nowplaying.json");
    ExpectHas(Head(now), {"Content-Type: application/json", "Cache-Control: no-cache\r\n"});
    ExpectHas(Body(now),
              {"\"title\":\"<script>alert(1)</script>\"", "\"on_air\":true", "\"listeners\":0",
               "\"recent\":[{\"title\":\"<script>alert(1)</script>\",\"start\":",
               "{\"title\":\"First Song\"", "\"stream\":\"http://radio.example:8000/stream\"",
               "\"hls\":\"http://radio.example:8000/live.m3u8\""});
    ExpectHas(Body(now), {"127.0.0.1"}, false);
    auto listener = std::make_unique<test::TestClient>(m_port);
    listener->Send("GET /stream HTTP/1.0\r\n\r\n");
    listener->ReadUntil("\r\n\r\n");
    Title("Next");
    ExpectHas(Browse("/nowplaying.json"), {"\"title\":\"Next\"", "\"listeners\":1,"});
    listener.reset();

    // Off air, the page and the document say so.
    source.reset();
    ASSERT_TRUE(WaitForSource(false));
    ExpectHas(Browse("/nowplaying.json"), {"\"on_air\":false", "\"on_air_seconds\":0"});
    ExpectHas(Browse("/"), {"<span id=\"station-onair\">Off air</span>"});
}

TEST_F(StationPageTest, AnOperatorsOwnPagesWinAndAMountCannotHideThePagesFiles) {
    test::WriteFile(m_content.File("index.html"),
                    "<!DOCTYPE html><title>Our own</title><script src=\"/assets/player.js\">");
    test::WriteFile(m_content.File("manifest.webmanifest"), "{\"name\":\"our own app\"}");
    Start();
    ExpectHas(Browse("/"), {"<title>Our own</title>"});
    ExpectHas(Browse("/manifest.webmanifest"), {"{\"name\":\"our own app\"}"});
    // Its page reuses the engine's player.
    ExpectHas(Browse("/assets/player.js"), {"HTTP/1.0 200", "getElementById('station-audio')"});

    // A source whose mount is the polled document's path: the document stays the document,
    // and the generated page sends players to /stream, which reaches the stream.
    std::remove(m_content.File("index.html").c_str());
    test::TestClient source(m_port);
    source.Send(
        "SOURCE /nowplaying.json HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
        "Content-Type: audio/mpeg\r\n\r\n");
    EXPECT_PRED2(StartsWith, source.ReadUntil("\r\n\r\n"), "HTTP/1.0 200");
    source.Send(Mp3Frames(40));
    ASSERT_TRUE(WaitForSource());
    ExpectHas(Browse("/nowplaying.json"), {"\"on_air\":true", "/stream\""});
    ExpectHas(Browse("/"), {"data-stream=\"/stream\""});
    test::TestClient player(m_port);
    player.Send("GET /stream HTTP/1.0\r\n\r\n");
    ExpectHas(player.ReadUntil("\r\n\r\n"), {"HTTP/1.0 200", "Content-Type: audio/mpeg"});
}

}  // namespace
}  // namespace orvanta::engine
