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
    "PUT /live HTTP/1.1\r\n"
    "User-Agent: Lavf/59.27.100\r\n"
    "Accept: */*\r\n"
    "Expect: 100-continue\r\n"
    "Connection: close\r\n"
    "Host: 127.0.0.1:8000\r\n"
    "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
    "Content-Type: audio/mpeg\r\n"
    "Icy-MetaData: 1\r\n"
    "Ice-Name: Night Shift\r\n"
    "Ice-Description: Jazz after dark\r\n"
    "Ice-URL: http://radio.example.org/\r\n"
    "Ice-Genre: Jazz\r\n"
    "Ice-Public: 0\r\n"
    "\r\n";

const std::string kMpg123Get =
    "GET / HTTP/1.0\r\n"
    "User-Agent: mpg123/1.31.2\r\n"
    "Host: 127.0.0.1:8000\r\n"
    "Accept: audio/mpeg, audio/x-mpeg, audio/mp3, audio/x-mp3, application/octet-stream, */*\r\n"
    "Icy-MetaData: 1\r\n"
    "\r\n";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(RequestHeadTest, FfmpegPutLeavesItsAudioToTheCaller) {
    const HeadResult head = ParseRequestHead(kFfmpegPut + kAudio);
    ASSERT_EQ(head.status, ParseStatus::Complete) << head.error;
    EXPECT_EQ(head.consumed, kFfmpegPut.size());
    const Request& request = head.request;
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/live");
    EXPECT_EQ(request.version, "HTTP/1.1");
    ASSERT_NE(request.Find("expect"), nullptr);
    EXPECT_EQ(*request.Find("expect"), "100-continue");
    EXPECT_EQ(*request.Find("ice-name"), "Night Shift");
    const SourceInfo info = SourceInfoFromHeaders(request.headers);
    EXPECT_EQ(info.name, "Night Shift");
    EXPECT_EQ(info.url, "http://radio.example.org/");
    EXPECT_EQ(info.description, "Jazz after dark");
    EXPECT_EQ(info.isPublic, 0);
    EXPECT_EQ(info.contentType, "audio/mpeg");
    const auto credentials = ParseBasicAuth(*request.Find("Authorization"));
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->user, "source");
    EXPECT_EQ(credentials->password, "hackme");
}

TEST(RequestHeadTest, LibshoutChallengeAndPlayers) {
    const HeadResult challenge = ParseRequestHead(
        "SOURCE /mount HTTP/1.0\r\nHost: localhost:8000\r\nUser-Agent: libshout/2.4.3\r\n"
        "Content-Length: 0\r\nConnection: Keep-Alive\r\n\r\n");
    ASSERT_EQ(challenge.status, ParseStatus::Complete);
    EXPECT_EQ(challenge.request.method, "SOURCE");
    EXPECT_EQ(challenge.request.Find("Authorization"), nullptr);

    const HeadResult mpg123 = ParseRequestHead(kMpg123Get);
    ASSERT_EQ(mpg123.status, ParseStatus::Complete);
    EXPECT_EQ(mpg123.request.path, "/");
    EXPECT_TRUE(WantsIcyMetadata(mpg123.request));
    for (const char* value : {"0", "yes", "", "-1", "1x"}) {
        const std::string text =
            ReplaceAll(kMpg123Get, "Icy-MetaData: 1", std::string("icy-metadata: ") + value);
        EXPECT_FALSE(WantsIcyMetadata(ParseRequestHead(text).request)) << value;
    }
    const HeadResult browser =
        ParseRequestHead("GET /;stream.mp3 HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
    EXPECT_FALSE(WantsIcyMetadata(browser.request));
    EXPECT_EQ(browser.request.path, "/;stream.mp3");
}

TEST(RequestHeadTest, HeadSplitAcrossReadsIsIncompleteUntilTheBlankLine) {
    for (size_t cut = 0; cut < kMpg123Get.size(); ++cut) {
        const HeadResult partial = ParseRequestHead(kMpg123Get.substr(0, cut));
        ASSERT_EQ(partial.status, ParseStatus::Incomplete) << cut;
        EXPECT_EQ(partial.consumed, 0u);
    }
    EXPECT_EQ(ParseRequestHead(kMpg123Get).status, ParseStatus::Complete);
}

TEST(RequestHeadTest, EveryLineEndGivesTheSameRequest) {
    const HeadResult crlf = ParseRequestHead(kMpg123Get);
    for (const char* lineEnd : {"\n", "\r\r\n"}) {
        const std::string text = ReplaceAll(kMpg123Get, "\r\n", lineEnd);
        const HeadResult other = ParseRequestHead(text);
        ASSERT_EQ(other.status, ParseStatus::Complete);
        EXPECT_EQ(other.consumed, text.size());
        EXPECT_EQ(other.request.headers.size(), crlf.request.headers.size());
        EXPECT_EQ(*other.request.Find("Accept"), *crlf.request.Find("Accept"));
    }
    // A keep-alive client's stray CRLF after a body comes before the next request line.
    EXPECT_EQ(ParseRequestHead("\r\n" + kMpg123Get).consumed, kMpg123Get.size() + 2);
}

TEST(RequestHeadTest, FloodsAreTooLargeAtTheirCap) {
    std::string many = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) {
        many += "X-Pad: " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(ParseRequestHead(many + "\r\n").status, ParseStatus::Complete);
    EXPECT_EQ(ParseRequestHead(many + "X-Pad: one more\r\n").status, ParseStatus::TooLarge);

    const std::string endless = "GET / HTTP/1.1\r\nCookie: " + std::string(20000, 'a');
    EXPECT_EQ(ParseRequestHead(endless.substr(0, 16383)).status, ParseStatus::Incomplete);
    EXPECT_EQ(ParseRequestHead(endless.substr(0, 16384)).status, ParseStatus::TooLarge);
    // The cap covers the blank line too: a head of exactly maxBytes fits, one more does not.
    EXPECT_EQ(ParseRequestHead(kMpg123Get, kMpg123Get.size()).status, ParseStatus::Complete);
    EXPECT_EQ(ParseRequestHead(kMpg123Get, kMpg123Get.size() - 1).status, ParseStatus::TooLarge);
}

TEST(RequestHeadTest, BadLinesAreRefusedWithoutWaitingForTheBlankLine) {
    for (const char* text : {
             "get / HTTP/1.1\r\n",                // methods are upper case
             "GET\r\n",                           // no target
             "GET HTTP/1.1\r\n",                  // no target before the version
             "GET / HTTP/2.0\r\n",                // not a version we speak
             "GET /a\tb HTTP/1.1\r\n",            // control character
             "hackme\r\n",                        // a v1 password sent to the listen port
             "GET / HTTP/1.1\r\nHost\r\n",        // header line without ':'
             "GET / HTTP/1.1\r\nHost : x\r\n",    // space before ':'
             "GET / HTTP/1.1\r\nA: b\r\n c\r\n",  // folded continuation
             "GET / HTTP/1.1\r\nA: b\rX-Injected: 1\r\n",
         }) {
        EXPECT_EQ(ParseRequestHead(text).status, ParseStatus::Invalid) << text;
    }
}

TEST(RequestHeadTest, VersionAndTargetForms) {
    const HeadResult noVersion = ParseRequestHead("GET /stream\r\n\r\n");
    ASSERT_EQ(noVersion.status, ParseStatus::Complete);
    EXPECT_EQ(noVersion.request.version, "");
    EXPECT_EQ(ParseRequestHead("GET / HTTP/1.2\r\n\r\n").request.version, "HTTP/1.1");
    const HeadResult absolute = ParseRequestHead("GET http://host:8000/live?x=1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(absolute.request.path, "/live");
    EXPECT_EQ(absolute.request.query, "x=1");
    EXPECT_EQ(ParseRequestHead("GET /my%20mount+1 HTTP/1.0\r\n\r\n").request.path, "/my mount+1");
}

TEST(QueryTest, AdminCgiWithRawAndEncodedPasswords) {
    // butt: raw password (holding a space, '+' and a stray '%'), pass first, empty url=.
    const HeadResult butt = ParseRequestHead(
        "GET /admin.cgi?pass=p w+x%d&mode=updinfo&song=Nina%20Simone%20-%20Sinnerman&url= "
        "HTTP/1.0\r\nUser-Agent: ShoutcastDSP (Mozilla Compatible)\r\nHost: "
        "127.0.0.1:8000\r\n\r\n");
    ASSERT_EQ(butt.status, ParseStatus::Complete) << butt.error;
    EXPECT_EQ(butt.request.path, "/admin.cgi");
    const auto pairs = ParseQuery(butt.request.query);
    EXPECT_EQ(QueryValue(pairs, "mode"), "updinfo");
    EXPECT_EQ(QueryValue(pairs, "song"), "Nina Simone - Sinnerman");
    EXPECT_EQ(QueryValue(pairs, "url"), "");
    EXPECT_EQ(QueryValue(pairs, "URL"), std::nullopt);
    EXPECT_EQ(RawQueryValue(butt.request.query, "pass"), "p w+x%d");

    // libshout, on the source port: mode first, everything encoded.
    const HeadResult libshout = ParseRequestHead(
        "GET /admin.cgi?mode=updinfo&pass=p%20w%2Bx%25d&song=Caf%C3%A9+Blue HTTP/1.0\r\n"
        "User-Agent: libshout/2.4.3 (Mozilla compatible)\r\n\r\n");
    const auto encoded = ParseQuery(libshout.request.query);
    EXPECT_EQ(QueryValue(encoded, "pass"), "p w+x%d");
    EXPECT_EQ(QueryValue(encoded, "song"), "Caf\xC3\xA9 Blue");
}

TEST(QueryTest, AdminMetadataAndOddQueries) {
    const HeadResult mixxx = ParseRequestHead(
        "GET /admin/metadata?mode=updinfo&mount=%2Flive&artist=Nina+Simone&title=Sinnerman"
        "&charset=ISO-8859-1 HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n\r\n");
    const auto pairs = ParseQuery(mixxx.request.query);
    EXPECT_EQ(QueryValue(pairs, "mount"), "/live");
    EXPECT_EQ(QueryValue(pairs, "artist"), "Nina Simone");
    EXPECT_EQ(QueryValue(pairs, "title"), "Sinnerman");
    EXPECT_EQ(QueryValue(pairs, "charset"), "ISO-8859-1");
    EXPECT_EQ(QueryValue(pairs, "song"), std::nullopt);

    EXPECT_EQ(PercentDecode("100%-%4%zz%41%", false), "100%-%4%zzA%");
    EXPECT_EQ(ParseQuery("&&a=1=2&&flag&"),
              (std::vector<std::pair<std::string, std::string>>{{"a", "1=2"}, {"flag", ""}}));
    std::string flood;
    for (int i = 0; i < 100; ++i) {
        flood += "k" + std::to_string(i) + "=v&";
    }
    EXPECT_EQ(ParseQuery(flood).size(), kMaxQueryPairs);
}

TEST(AuthTest, BasicCredentials) {
    const auto withColon = ParseBasicAuth("basic \t c291cmNlOmE6Yg");  // source:a:b, unpadded
    ASSERT_TRUE(withColon);
    EXPECT_EQ(withColon->user, "source");
    EXPECT_EQ(withColon->password, "a:b");
    EXPECT_EQ(Base64Decode("YQ=="), "a");
    EXPECT_EQ(Base64Decode("YQ"), "a");
    EXPECT_EQ(Base64Decode(""), "");
    for (const char* bad : {"YQ=", "Y", "YQ==YQ==", "c291 cmNl", "c29-cmNl", "===="}) {
        EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
    }
    EXPECT_FALSE(ParseBasicAuth("Basic c291cmNl"));             // "source": no ':'
    EXPECT_FALSE(ParseBasicAuth("Basicc291cmNlOmhhY2ttZQ=="));  // no space after the scheme
    EXPECT_FALSE(ParseBasicAuth("Digest c291cmNlOmhhY2ttZQ=="));

    EXPECT_TRUE(ConstantTimeEquals("hackme", "hackme"));
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    EXPECT_FALSE(ConstantTimeEquals("hackme", "hackm"));
    EXPECT_FALSE(ConstantTimeEquals("hackme", "hackmf"));
    EXPECT_FALSE(ConstantTimeEquals("caf\xC3\xA9", "caf\x43\xA9"));  // differs in the top bit only
    EXPECT_FALSE(ConstantTimeEquals(std::string("a\0", 2), "a"));
}

TEST(IcyLoginTest, ButtPipelinesEverythingBeforeTheReply) {
    const std::string block =
        "Host: x\r\nicy-name:a\r\nicy-genre:Rock\r\nicy-pub:1\r\nicy-br:128\r\n"
        "content-type:audio/mpeg\r\n\r\n";
    const std::string wire = "pw\r\n" + block + kAudio;
    const LineResult login = ReadLine(wire);
    ASSERT_EQ(login.status, ParseStatus::Complete);
    EXPECT_EQ(login.line, "pw");
    EXPECT_FALSE(LooksLikeHttpRequestLine(login.line));
    EXPECT_TRUE(IcyPasswordMatches(login.line, "pw"));

    const HeaderBlockResult headers =
        ParseHeaderBlock(std::string_view(wire).substr(login.consumed));
    ASSERT_EQ(headers.status, ParseStatus::Complete);
    EXPECT_EQ(headers.consumed, block.size());
    EXPECT_EQ(wire.substr(login.consumed + headers.consumed), kAudio);
    const SourceInfo info = SourceInfoFromHeaders(headers.headers);
    EXPECT_EQ(info.name, "a");
    EXPECT_EQ(info.genre, "Rock");
    EXPECT_EQ(info.isPublic, 1);
    EXPECT_EQ(info.bitrate, 128);
    EXPECT_EQ(info.contentType, "audio/mpeg");
}

TEST(IcyLoginTest, DarkiceLfOnlyAndNsvCrCrLf) {
    const std::string darkice =
        "pw\nicy-name:Night Shift\nicy-url:http://radio.example.org\nicy-genre:jazz\n"
        "icy-irc:\nicy-aim:\nicy-icq:\nicy-br:96\nicy-pub:0\n\n";
    const LineResult login = ReadLine(darkice);
    EXPECT_EQ(login.line, "pw");
    const HeaderBlockResult headers = ParseHeaderBlock(darkice.substr(login.consumed));
    ASSERT_EQ(headers.status, ParseStatus::Complete);
    EXPECT_EQ(login.consumed + headers.consumed, darkice.size());
    const SourceInfo info = SourceInfoFromHeaders(headers.headers);
    EXPECT_EQ(info.contentType, "");  // the caller's audio/mpeg default applies
    EXPECT_EQ(info.bitrate, 96);
    EXPECT_EQ(info.isPublic, 0);
    EXPECT_EQ(info.url, "http://radio.example.org");

    const std::string nsv = ReplaceAll(darkice, "\n", "\r\r\n");
    EXPECT_EQ(ReadLine(nsv).line, "pw");
    const HeaderBlockResult nsvHeaders = ParseHeaderBlock(nsv.substr(ReadLine(nsv).consumed));
    EXPECT_EQ(nsvHeaders.status, ParseStatus::Complete);
    EXPECT_EQ(SourceInfoFromHeaders(nsvHeaders.headers).name, "Night Shift");
}

TEST(IcyLoginTest, PokeProbeAndHttpOnTheSourcePort) {
    const std::string poke = "!POKE\nicy-name:libshout server poke request\n\n";
    const LineResult line = ReadLine(poke);
    EXPECT_TRUE(IsPokeProbe(line.line));
    EXPECT_FALSE(IcyPasswordMatches(line.line, "pw"));
    EXPECT_EQ(ParseHeaderBlock(poke.substr(line.consumed)).consumed, poke.size() - line.consumed);

    const LineResult update =
        ReadLine("GET /admin.cgi?mode=updinfo&pass=pw&song=x HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(LooksLikeHttpRequestLine(update.line));
    for (const char* password : {"GETAWAY", "GET", "put it", "get /x"}) {
        EXPECT_FALSE(LooksLikeHttpRequestLine(password)) << password;
    }
}

TEST(IcyLoginTest, PasswordForms) {
    EXPECT_TRUE(IcyPasswordMatches(ReadLine("user:pw:#2\r\n").line, "pw"));
    EXPECT_TRUE(IcyPasswordMatches("pw:#2", "pw"));
    EXPECT_TRUE(IcyPasswordMatches("source:pw", "pw"));
    EXPECT_TRUE(IcyPasswordMatches("a:b", "a:b"));  // a password holding ':' typed alone
    EXPECT_TRUE(IcyPasswordMatches("source:a:b:#3", "a:b"));
    EXPECT_TRUE(IcyPasswordMatches("pw:#2", "pw:#2"));
    for (const char* wrong : {"pw:#", "pw:#2x", "pw2", "pw:", "user:pw:x", "", " pw"}) {
        EXPECT_FALSE(IcyPasswordMatches(wrong, "pw")) << wrong;
    }
    // A station without a password takes no source at all.
    EXPECT_FALSE(IcyPasswordMatches("", ""));
    EXPECT_FALSE(IcyPasswordMatches("user:", ""));
}

TEST(IcyLoginTest, LineAndBlockLimits) {
    EXPECT_EQ(ReadLine("hackm").status, ParseStatus::Incomplete);
    EXPECT_EQ(ReadLine(std::string(1024, 'x')).status, ParseStatus::TooLarge);
    EXPECT_EQ(ReadLine(std::string(1023, 'x') + "\n").status, ParseStatus::Complete);

    const HeaderBlockResult empty = ParseHeaderBlock("\r\n" + kAudio);
    EXPECT_EQ(empty.status, ParseStatus::Complete);
    EXPECT_EQ(empty.consumed, 2u);
    const HeaderBlockResult garbage =
        ParseHeaderBlock("no colon here\n:x\nicy-name:a\rb\n icy-genre : Pop \n\n");
    ASSERT_EQ(garbage.headers.size(), 1u);
    EXPECT_EQ(garbage.headers[0].name, "icy-genre");
    EXPECT_EQ(garbage.headers[0].value, "Pop");
    EXPECT_EQ(ParseHeaderBlock("icy-name:a\n").status, ParseStatus::Incomplete);
    std::string flood;
    for (int i = 0; i < 101; ++i) {
        flood += "junk\n";
    }
    EXPECT_EQ(ParseHeaderBlock(flood).status, ParseStatus::TooLarge);
}

TEST(IcyLoginTest, SourceInfoFromIceHeaders) {
    const SourceInfo libshout = SourceInfoFromHeaders({
        {"ice-public", "1"},
        {"ice-name", "Caf\xC3\xA9"},
        {"Content-Type", " Audio/OGG; codecs=vorbis "},
        {"ice-audio-info", "samplerate=44100;bitrate=%31%32%38;channels=2"},
    });
    EXPECT_EQ(libshout.isPublic, 1);
    EXPECT_EQ(libshout.contentType, "audio/ogg");
    EXPECT_EQ(libshout.bitrate, 128);
    const SourceInfo butt = SourceInfoFromHeaders({
        {"icy-br", "0"},
        {"icy-name", ""},
        {"ice-name", "Second"},
        {"ice-audio-info", "ice-bitrate=192;ice-channels=2;ice-samplerate=48000"},
    });
    EXPECT_EQ(butt.bitrate, 192);
    EXPECT_EQ(butt.name, "Second");
    EXPECT_EQ(butt.isPublic, -1);
    EXPECT_EQ(SourceInfoFromHeaders({{"ICY-BR", "128kbps"}, {"ice-bitrate", "0"}}).bitrate, 128);
    EXPECT_EQ(SourceInfoFromHeaders({{"icy-br", "99999999999999999999"}}).bitrate, 0);
}

const std::string kLiquidsoapBody = "6\r\n" + kAudio + "\r\n" + "A;name=x\r\n0123456789\r\n" +
                                    "4\n" + "abcd\n" + "0\r\nX-Trailer: 1\r\n\r\n";
const std::string kDecoded = kAudio + "0123456789" + "abcd";

TEST(ChunkedTest, ByteByByteMatchesAllAtOnce) {
    ChunkedDecoder whole;
    std::string wholeOut;
    const std::string withNext = kLiquidsoapBody + "PUT /next";
    EXPECT_EQ(whole.Feed(withNext, wholeOut), kLiquidsoapBody.size());
    EXPECT_TRUE(whole.Done());
    EXPECT_EQ(wholeOut, kDecoded);
    EXPECT_EQ(whole.Feed("more", wholeOut), 0u);

    ChunkedDecoder bytes;
    std::string bytesOut;
    for (size_t i = 0; i < kLiquidsoapBody.size(); ++i) {
        ASSERT_FALSE(bytes.Done()) << i;
        ASSERT_EQ(bytes.Feed(kLiquidsoapBody.substr(i, 1), bytesOut), 1u) << i;
    }
    EXPECT_TRUE(bytes.Done());
    EXPECT_EQ(bytesOut, kDecoded);
}

TEST(ChunkedTest, MalformedBodiesFail) {
    for (const std::string body :
         {"g\r\n", ";x\r\n", "2\r\nabc\r\n", "1000001\r\n", "4\r\r\r\nabcd\r\n", "1 2\r\n"}) {
        ChunkedDecoder decoder;
        std::string out;
        decoder.Feed(body, out);
        EXPECT_TRUE(decoder.Failed()) << body;
        EXPECT_FALSE(decoder.Done());
    }
    ChunkedDecoder biggest;
    std::string out;
    EXPECT_EQ(biggest.Feed("01000000\r\n", out), 10u);  // exactly 16 MiB is allowed
    EXPECT_FALSE(biggest.Failed());
}

}  // namespace
}  // namespace orvanta::engine
