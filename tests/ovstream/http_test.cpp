// The request, login and chunked readers on the exact bytes real encoders and players send.
// How the parsers behave on split reads and arbitrary bytes is the fuzzers' part.
#include "http/chunked.h"
#include "http/icy_login.h"
#include "http/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::engine {
namespace {

// The first bytes of an MP3 frame, as a source's first write often carries them behind its head.
const std::string kAudio("\xFF\xFB\x90\x64\x00\x0F", 6);

const std::string kFfmpegPut =
    "PUT /live HTTP/1.1\r\nUser-Agent: Lavf/59.27.100\r\nExpect: 100-continue\r\n"
    "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\nContent-Type: audio/mpeg\r\n"
    "Ice-Name: Night Shift\r\nIce-Description: Jazz after dark\r\n"
    "Ice-URL: http://radio.example.org/\r\nIce-Public: 0\r\n\r\n";

const std::string kMpg123Get =
    "GET / HTTP/1.0\r\nUser-Agent: mpg123/1.31.2\r\nHost: 127.0.0.1:8000\r\n"
    "Accept: audio/mpeg, audio/x-mpeg, */*\r\nIcy-MetaData: 1\r\n\r\n";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(RequestHeadTest, EncodersAndPlayersWithEveryLineEnd) {
    for (const char* lineEnd : {"\r\n", "\n", "\r\r\n"}) {
        const std::string put = ReplaceAll(kFfmpegPut, "\r\n", lineEnd);
        const HeadResult head = ParseRequestHead(put + kAudio);
        ASSERT_EQ(head.status, ParseStatus::Complete) << head.error;
        EXPECT_EQ(head.consumed, put.size()) << "the audio is left to the caller";
        EXPECT_EQ(head.request.method + head.request.path + head.request.version,
                  "PUT/liveHTTP/1.1");
        EXPECT_EQ(*head.request.Find("expect"), "100-continue");
        const SourceInfo info = SourceInfoFromHeaders(head.request.headers);
        EXPECT_EQ(info.name + "|" + info.url + "|" + info.description + "|" + info.contentType,
                  "Night Shift|http://radio.example.org/|Jazz after dark|audio/mpeg");
        EXPECT_EQ(info.isPublic, 0);
        const auto credentials = ParseBasicAuth(*head.request.Find("Authorization"));
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->user + ":" + credentials->password, "source:hackme");
    }
    EXPECT_TRUE(WantsIcyMetadata(ParseRequestHead(kMpg123Get).request));
    for (const char* value : {"0", "yes", "", "-1", "1x"}) {
        const std::string text =
            ReplaceAll(kMpg123Get, "Icy-MetaData: 1", std::string("icy-metadata: ") + value);
        EXPECT_FALSE(WantsIcyMetadata(ParseRequestHead(text).request)) << value;
    }
    // A keep-alive client's stray CRLF after a body comes before the next request line.
    EXPECT_EQ(ParseRequestHead("\r\n" + kMpg123Get).consumed, kMpg123Get.size() + 2);
    EXPECT_EQ(ParseRequestHead("GET /stream\r\n\r\n").request.version, "");
    EXPECT_EQ(ParseRequestHead("GET / HTTP/1.2\r\n\r\n").request.version, "HTTP/1.1");
    const HeadResult absolute = ParseRequestHead("GET http://host:8000/live?x=1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(absolute.request.path + "?" + absolute.request.query, "/live?x=1");
    EXPECT_EQ(ParseRequestHead("GET /my%20mount+1 HTTP/1.0\r\n\r\n").request.path, "/my mount+1");
}

TEST(RequestHeadTest, FloodsAndBadLinesAreRefused) {
    std::string many = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) {
        many += "X-Pad: " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(ParseRequestHead(many + "\r\n").status, ParseStatus::Complete);
    EXPECT_EQ(ParseRequestHead(many + "X-Pad: one more\r\n").status, ParseStatus::TooLarge);
    const std::string endless = "GET / HTTP/1.1\r\nCookie: " + std::string(20000, 'a');
    EXPECT_EQ(ParseRequestHead(endless.substr(0, 16383)).status, ParseStatus::Incomplete);
    EXPECT_EQ(ParseRequestHead(endless.substr(0, 16384)).status, ParseStatus::TooLarge);
    // The cap covers the blank line too.
    EXPECT_EQ(ParseRequestHead(kMpg123Get, kMpg123Get.size()).status, ParseStatus::Complete);
    EXPECT_EQ(ParseRequestHead(kMpg123Get, kMpg123Get.size() - 1).status, ParseStatus::TooLarge);

    // Refused at once, without waiting for the blank line.
    // clang-format off
    for (const char* text : {
             "get / HTTP/1.1\r\n", "GET\r\n", "GET HTTP/1.1\r\n", "GET / HTTP/2.0\r\n",
             "GET /a\tb HTTP/1.1\r\n",
             "hackme\r\n",                        // a v1 password sent to the listen port
             "GET / HTTP/1.1\r\nHost\r\n", "GET / HTTP/1.1\r\nHost : x\r\n",
             "GET / HTTP/1.1\r\nA: b\r\n c\r\n",  // folded continuation
             "GET / HTTP/1.1\r\nA: b\rX-Injected: 1\r\n"}) {
        EXPECT_EQ(ParseRequestHead(text).status, ParseStatus::Invalid) << text;
    }
    // clang-format on
}

TEST(QueryTest, MetadataUpdatesWithRawAndEncodedPasswords) {
    // butt: raw password (holding a space, '+' and a stray '%'), pass first, empty url=.
    const HeadResult butt = ParseRequestHead(
        "GET /admin.cgi?pass=p w+x%d&mode=updinfo&song=Nina%20Simone%20-%20Sinnerman&url= "
        "HTTP/1.0\r\nUser-Agent: ShoutcastDSP (Mozilla Compatible)\r\n\r\n");
    ASSERT_EQ(butt.status, ParseStatus::Complete) << butt.error;
    const auto pairs = ParseQuery(butt.request.query);
    EXPECT_EQ(QueryValue(pairs, "song"), "Nina Simone - Sinnerman");
    EXPECT_EQ(QueryValue(pairs, "url"), "");
    EXPECT_EQ(QueryValue(pairs, "URL"), std::nullopt);
    EXPECT_EQ(RawQueryValue(butt.request.query, "pass"), "p w+x%d");
    // libshout: mode first, everything encoded.
    const auto encoded = ParseQuery("mode=updinfo&pass=p%20w%2Bx%25d&song=Caf%C3%A9+Blue");
    EXPECT_EQ(QueryValue(encoded, "pass"), "p w+x%d");
    EXPECT_EQ(QueryValue(encoded, "song"), "Caf\xC3\xA9 Blue");

    EXPECT_EQ(PercentDecode("100%-%4%zz%41%", false), "100%-%4%zzA%");
    EXPECT_EQ(ParseQuery("&&a=1=2&&flag&"),
              (std::vector<std::pair<std::string, std::string>>{{"a", "1=2"}, {"flag", ""}}));
    std::string flood;
    for (int i = 0; i < 100; ++i) {
        flood += "k" + std::to_string(i) + "=v&";
    }
    EXPECT_EQ(ParseQuery(flood).size(), kMaxQueryPairs);
}

TEST(QueryTest, CookiesAsBrowsersSendThem) {
    const std::string header = "theme=dark; ovadmin=5f3a; empty=; quoted=\"a b\";ovadmin=later";
    EXPECT_EQ(CookieValue(header, "ovadmin"), "5f3a") << "the first of a repeated name";
    EXPECT_EQ(CookieValue(header, "empty"), "");
    EXPECT_EQ(CookieValue(header, "quoted"), "a b");
    EXPECT_EQ(CookieValue(header, "theme"), "dark");
    EXPECT_EQ(CookieValue(header, "admin"), std::nullopt) << "names match whole";
    EXPECT_EQ(CookieValue("ovadmin", "ovadmin"), std::nullopt) << "no '=': no cookie";
    EXPECT_EQ(CookieValue("", "ovadmin"), std::nullopt);
}

TEST(AuthTest, BasicCredentialsAndPasswordComparison) {
    const auto withColon = ParseBasicAuth("basic \t c291cmNlOmE6Yg");  // source:a:b, unpadded
    ASSERT_TRUE(withColon);
    EXPECT_EQ(withColon->user + "|" + withColon->password, "source|a:b");
    for (const char* bad : {"YQ=", "Y", "YQ==YQ==", "c291 cmNl", "c29-cmNl", "===="}) {
        EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
    }
    for (const char* bad :
         {"Basic c291cmNl", "Basicc291cmNlOmhhY2ttZQ==", "Digest c291cmNlOmhhY2ttZQ=="}) {
        EXPECT_FALSE(ParseBasicAuth(bad)) << bad;
    }
    EXPECT_FALSE(ConstantTimeEquals("hackme", "hackm"));
    EXPECT_FALSE(ConstantTimeEquals("hackme", "hackmf"));
    EXPECT_FALSE(ConstantTimeEquals("caf\xC3\xA9", "caf\x43\xA9"));  // differs in the top bit only
    EXPECT_FALSE(ConstantTimeEquals(std::string("a\0", 2), "a"));
}

TEST(IcyLoginTest, EveryEncodersLoginReadsTheSame) {
    struct Case {
        std::string wire;
        std::string name, genre, url, contentType;
        int bitrate, isPublic;
    };
    // clang-format off
    const Case cases[] = {
        {"pw\r\nHost: x\r\nicy-name:a\r\nicy-genre:Rock\r\nicy-pub:1\r\nicy-br:128\r\n"
         "content-type:audio/mpeg\r\n\r\n", "a", "Rock", "", "audio/mpeg", 128, 1},  // butt
        {"pw\r\r\nicy-name:Night\r\r\nicy-url:http://r.example\r\r\nicy-br:96\r\r\nicy-pub:0\r\r\n"
         "\r\r\n", "Night", "", "http://r.example", "", 96, 0},                   // NSV
        {"pw\n\r\n", "", "", "", "", 0, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string wire = c.wire + kAudio;
        const LineResult login = ReadLine(wire);
        ASSERT_EQ(login.status, ParseStatus::Complete);
        EXPECT_TRUE(IcyPasswordMatches(login.line, "pw"));
        EXPECT_FALSE(LooksLikeHttpRequestLine(login.line));
        const HeaderBlockResult headers =
            ParseHeaderBlock(std::string_view(wire).substr(login.consumed));
        ASSERT_EQ(headers.status, ParseStatus::Complete);
        EXPECT_EQ(wire.substr(login.consumed + headers.consumed), kAudio);
        const SourceInfo info = SourceInfoFromHeaders(headers.headers);
        EXPECT_EQ(info.name + "|" + info.genre + "|" + info.url + "|" + info.contentType,
                  c.name + "|" + c.genre + "|" + c.url + "|" + c.contentType);
        EXPECT_EQ(info.bitrate, c.bitrate);
        EXPECT_EQ(info.isPublic, c.isPublic);
    }
    // libshout's poke probe is no login; an HTTP request on the source port is told apart.
    EXPECT_TRUE(IsPokeProbe(ReadLine("!POKE\nicy-name:libshout server poke request\n\n").line));
    EXPECT_FALSE(IcyPasswordMatches("!POKE", "pw"));
    EXPECT_TRUE(LooksLikeHttpRequestLine("GET /admin.cgi?mode=updinfo&pass=pw&song=x HTTP/1.1"));
    for (const char* password : {"GETAWAY", "GET", "put it", "get /x"}) {
        EXPECT_FALSE(LooksLikeHttpRequestLine(password)) << password;
    }
    EXPECT_EQ(SourceInfoFromHeaders({{"ICY-BR", "128kbps"}, {"ice-bitrate", "0"}}).bitrate, 128);
    EXPECT_EQ(SourceInfoFromHeaders({{"icy-br", "99999999999999999999"}}).bitrate, 0);
}

TEST(IcyLoginTest, PasswordFormsAndLimits) {
    for (const char* right : {"user:pw:#2", "pw:#2", "source:pw", "pw"}) {
        EXPECT_TRUE(IcyPasswordMatches(right, "pw")) << right;
    }
    EXPECT_TRUE(IcyPasswordMatches("a:b", "a:b"));  // a password holding ':' typed alone
    EXPECT_TRUE(IcyPasswordMatches("source:a:b:#3", "a:b"));
    for (const char* wrong : {"pw:#", "pw:#2x", "pw2", "pw:", "user:pw:x", "", " pw"}) {
        EXPECT_FALSE(IcyPasswordMatches(wrong, "pw")) << wrong;
    }
    // A station without a password takes no source at all.
    EXPECT_FALSE(IcyPasswordMatches("", ""));
    EXPECT_FALSE(IcyPasswordMatches("user:", ""));

    EXPECT_EQ(ReadLine(std::string(1024, 'x')).status, ParseStatus::TooLarge);
    EXPECT_EQ(ReadLine(std::string(1023, 'x') + "\n").status, ParseStatus::Complete);
    const HeaderBlockResult garbage =
        ParseHeaderBlock("no colon here\n:x\nicy-name:a\rb\n icy-genre : Pop \n\n");
    ASSERT_EQ(garbage.headers.size(), 1u);
    EXPECT_EQ(garbage.headers[0].name + "=" + garbage.headers[0].value, "icy-genre=Pop");
    std::string flood;
    for (int i = 0; i < 101; ++i) {
        flood += "junk\n";
    }
    EXPECT_EQ(ParseHeaderBlock(flood).status, ParseStatus::TooLarge);
}

TEST(ChunkedTest, LiquidsoapBodiesDecodeAndMalformedOnesFail) {
    const std::string body = "6\r\n" + kAudio + "\r\nA;name=x\r\r\n0123456789\n4\nabcd\r\r\n" +
                             "0\r\nX-Trailer: 1\r\n\r\n";
    ChunkedDecoder decoder;
    std::string out;
    EXPECT_EQ(decoder.Feed(body + "PUT /next", out), body.size());
    EXPECT_TRUE(decoder.Done());
    EXPECT_EQ(out, kAudio + "0123456789abcd");

    for (const std::string bad :
         {"g\r\n", ";x\r\n", "2\r\nabc\r\n", "1000001\r\n", "4\r\r\r\nabcd\r\n", "1 2\r\n"}) {
        ChunkedDecoder refused;
        refused.Feed(bad, out);
        EXPECT_TRUE(refused.Failed()) << bad;
    }
    ChunkedDecoder biggest;
    EXPECT_EQ(biggest.Feed("01000000\r\n", out), 10u);  // exactly 16 MiB is allowed
    EXPECT_FALSE(biggest.Failed());
}

}  // namespace
}  // namespace orvanta::engine
